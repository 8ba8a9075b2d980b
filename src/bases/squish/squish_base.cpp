/*
 * Serves a squish area in two ways: as the current area, through a SquishBase that works against
 * an index copy held in memory, and as an area named by tag, through free functions that open a
 * store of their own for one job. select fills the copy, read_next walks it and sets the current
 * frame, and update and kill act on that frame, so they need a successful read first. Deleted
 * records stay in the copy with offset 0, which keeps positions stable until the next rewind or
 * select. Failures travel through the process-wide squish error number, which status_of_error
 * turns into a BaseStatus.
 */
#include "bases/squish/squish_base.h"

#include <cstdio>
#include <ctime>

#include "bases/squish/squish_error.h"
#include "bases/squish/squish_text.h"
#include "config/areas.h"
#include "config/settings.h"
#include "package/fatal.h"
#include "package/log.h"
#include "platform/fs.h"
#include "util/text.h"

namespace vorla {

using namespace squish;

namespace {

// Sorts the current error number: a locked base is kBusy, a failed seek, write or allocation is
// kIoError, and the rest, read errors included, becomes kCorrupt. It must run before anything
// resets the number.
BaseStatus status_of_error() {
  int e = squish_error();
  std::string text = squish_error_text(e);
  if (e == kSqBaseLocked) return BaseStatus::Make(BaseCode::kBusy, text, e);
  if (e == kSqdSeek || e == kSqdWrite || e == kSqiWrite || e == kSqNoMemory)
    return BaseStatus::Make(BaseCode::kIoError, text, e);
  return BaseStatus::Make(BaseCode::kCorrupt, text, e);
}

// Offset 0 can serve as the mark because the data file starts with the base header, so no frame
// lies there.
bool is_deleted(const IndexRecord& r) { return r.offset == 0; }

// The message the last add of this process stored, for remove_added: which base,
// the number the add answered, and the frame and UMSGID that name it.
struct LastAdd {
  std::string path;
  long number = 0;
  IndexRecord record;
};

// One memo for the whole process: a later successful add, to whatever squish area, replaces it,
// while a failed add leaves it alone.
LastAdd& last_add() {
  static LastAdd memo;
  return memo;
}

void remember_add(const std::string& path, long number, const IndexRecord& record) {
  last_add() = {path, number, record};
}

}  // namespace

BaseStatus SquishBase::failure() const { return status_of_error(); }

BaseStatus SquishBase::select(const AreaContext& context, std::size_t& count) {
  close(false);
  set_squish_error(kSqOk);
  tag_ = context.tag;
  path_ = context.path;
  timestamp_ = context.timestamp;
  if (!store_.open(context.path)) {
    // Saved first, because the log calls below may change the platform's last error.
    int saved = platform::last_error();
    debug_logf(0, "open_sqbases: can't open squish base `%s': %s\n", context.path.c_str(),
               platform::last_error_text().c_str());
    set_squish_error(3);
    debug_logf(0, "sqselect error: sqinit failed with errno: %d\n", squish_error());
    print_squish_error();
    return BaseStatus::Make(BaseCode::kIoError, context.path, saved);
  }
  if (!store_.select(header_, index_)) {
    store_.close();
    debug_logf(0, "sqselect error: sqinit failed with errno: %d\n", squish_error());
    print_squish_error();
    return failure();
  }
  // Counts all messages of the base, so read_next may hand out fewer when a timestamp filters old
  // ones.
  count = header_.num_msg;
  return BaseStatus::Ok();
}

BaseStatus SquishBase::read_next(const std::string& prefix, HeldMessage& held,
                                 ReadResult& result) {
  set_squish_error(kSqOk);
  current_frame_ = 0;
  while (next_ < index_.size()) {
    std::size_t pos = next_++;
    const IndexRecord& record = index_[pos];
    if (is_deleted(record)) continue;
    StoredMessage m;
    if (!store_.read_message(record.offset, m)) {
      // A damaged frame or one being written stays as it is; reading goes on.
      debug_logf(0, "read_squish_msg: message %zu of `%s' (frame %08X) skipped: %s",
                 pos + 1, tag_.c_str(), record.offset, squish_error_text(squish_error()).c_str());
      set_squish_error(kSqOk);
      continue;
    }
    std::uint32_t t = message_timestamp(m.header);
    if (timestamp_ != 0 && t <= timestamp_) continue;
    current_frame_ = record.offset;
    current_pos_ = pos;
    stored_ = m.header;
    header_to_message(m.header, held.message);
    held.text_lines = control_to_lines(m.control);
    TextLines body = split_text_lines(m.text);
    held.text_lines.insert(held.text_lines.end(), std::make_move_iterator(body.begin()),
                           std::make_move_iterator(body.end()));
    // The number is the position in the index copy plus one and does not shift with deletions:
    // position 4 is message 5 even after messages 1 and 2 were killed.
    result.number = static_cast<long>(pos + 1);
    result.stamp = t;
    return BaseStatus::Ok();
  }
  set_squish_error(kSqEnd);
  debug_logf(3, "%s end of squish area found\n", prefix.c_str());
  return BaseStatus::End();
}

// Reads into locals first, so a failed read leaves the running selection whole. Afterwards no
// message is current, and update or kill answer kNotFound until the next read_next; the timestamp
// filter stays in force.
void SquishBase::rewind() {
  BaseHeader header;
  std::vector<IndexRecord> index;
  if (!store_.is_open() || !store_.select(header, index)) return;
  header_ = header;
  index_ = std::move(index);
  next_ = 0;
  removed_ = 0;
  current_frame_ = 0;
}

// Turns a position in the index copy into the expected one in the file, where deleted records are
// closed up: with 2 records removed, position 5 becomes 3. This is exact only if the removed
// records lay before pos, so the store takes it as a hint.
std::size_t SquishBase::file_position(std::size_t pos) const {
  return pos >= removed_ ? pos - removed_ : 0;
}

// Marks a frame that the store deleted on its own, so that read_next skips it and file_position
// counts it.
void SquishBase::forget(std::uint32_t offset) {
  for (IndexRecord& r : index_) {
    if (r.offset == offset) {
      r.offset = 0;
      ++removed_;
      return;
    }
  }
}

// The new message is not entered in the index copy, so this selection does not reach it before a
// rewind.
BaseStatus SquishBase::add(const ActiveMessage& message, const TextLines& text, long& number) {
  MsgHeader header;
  message_to_header(message, std::time(nullptr), header);
  std::string control, body;
  text_to_sqbase(text, control, body);
  IndexRecord record;
  std::uint32_t killed = 0;
  number = store_.add(header, control, body, record, &killed);
  if (number != 0) remember_add(path_, number, record);
  if (killed != 0) {
    // The maximum rule may have deleted the very message in memory; a later update or kill must
    // then not touch its freed frame.
    if (killed == current_frame_) current_frame_ = 0;
    forget(killed);
  }
  return number != 0 ? BaseStatus::Ok() : failure();
}

BaseStatus SquishBase::update(const ActiveMessage& message, const TextLines& text) {
  if (current_frame_ == 0) {
    debug_log(2, "squish_update error: no active msg, cur_off = 0L\n");
    return BaseStatus::Make(BaseCode::kNotFound);
  }
  // Starts from the stored header, so that whatever message_to_header does not set survives the
  // rewrite.
  MsgHeader header = stored_;
  message_to_header(message, std::time(nullptr), header);
  std::string control, body;
  text_to_sqbase(text, control, body);
  IndexRecord record;
  if (!store_.update(current_frame_, file_position(current_pos_), header, control, body, record)) {
    debug_log(0, "update_msg: failed to update squish message\n");
    return failure();
  }
  // The store may have moved the message to another frame. Copy and current frame both follow it,
  // so a second update or a kill still finds the message.
  index_[current_pos_] = record;
  current_frame_ = record.offset;
  stored_ = header;
  return BaseStatus::Ok();
}

BaseStatus SquishBase::kill() {
  if (current_frame_ == 0) return BaseStatus::Make(BaseCode::kNotFound);
  if (!store_.kill(current_frame_, file_position(current_pos_))) {
    print_squish_error();
    return failure();
  }
  index_[current_pos_].offset = 0;
  ++removed_;
  current_frame_ = 0;
  return BaseStatus::Ok();
}

void SquishBase::close(bool) {
  // Nothing is pending: every change reached both files when it was made.
  store_.close();
  index_.clear();
  next_ = removed_ = 0;
  current_frame_ = 0;
}

// ---- Areas that are not current ----------------------------------------------------

long add_to_squish_area(const std::string& tag, const ActiveMessage& message,
                        const TextLines& text) {
  set_squish_error(kSqOk);
  const MsgAreaDef* def = find_msg_area(kSquishArea, tag);
  if (!def) {
    debug_logf(4, "add_squish_msg: no squish area `%s'\n", tag.c_str());
    return 0;
  }
  SquishStore store;
  if (!store.open(def->path))
    fatal(strfmt("add_squish_msg error: squish base(s) not opened: `%s': %s\n", def->path.c_str(),
                 platform::last_error_text().c_str()));
  MsgHeader header;
  message_to_header(message, std::time(nullptr), header);
  std::string control, body;
  text_to_sqbase(text, control, body);
  IndexRecord record;
  // No selection holds an index copy here, so nobody needs to hear which message the maximum rule
  // deleted.
  long n = store.add(header, control, body, record, nullptr);
  store.close();
  if (n != 0) remember_add(def->path, n, record);
  return n;
}

// Tag and number must match the memo, and success clears it, so the same message cannot be taken
// back twice. Number 0 is refused because it is also what an empty memo holds.
bool remove_added_squish_msg(const std::string& tag, long number) {
  const MsgAreaDef* def = find_msg_area(kSquishArea, tag);
  const LastAdd& last = last_add();
  if (!def || number == 0 || last.number != number || last.path != def->path) {
    debug_logf(0, "remove_added: no message %ld just added to squish area `%s'\n", number,
               tag.c_str());
    return false;
  }
  SquishStore store;
  // Number 7 gives position 6 as the hint; the UMSGID makes sure that the frame still holds the
  // added message and not a later one that reuses the space.
  bool ok = store.open(def->path) &&
            store.kill(last.record.offset, static_cast<std::size_t>(number - 1), last.record.umsgid);
  store.close();
  if (!ok)
    debug_logf(0, "remove_added: message %ld of squish area `%s' cannot be taken back, errno %d\n",
               number, tag.c_str(), squish_error());
  else
    last_add() = LastAdd();
  return ok;
}

bool sqpack(const std::string& tag) {
  set_squish_error(kSqOk);
  const MsgAreaDef* def = find_msg_area(kSquishArea, tag);
  if (!def) return false;
  SquishStore store;
  if (!store.open(def->path)) {
    debug_logf(0, "sqpack: can't open squish base `%s': %s\n", def->path.c_str(),
               platform::last_error_text().c_str());
    set_squish_error(3);
    return false;
  }
  BaseHeader header;
  std::vector<IndexRecord> index;
  // The index is read before packing, so a base that select rejects is never packed.
  bool ok = store.select(header, index) && store.pack(tag, settings().chat);
  store.close();
  return ok && squish_error() == kSqOk;
}

namespace {

// An existing file is left untouched. Exclusive creation also covers a file that appears after the
// exists check: that ends in the fatal error instead of an overwrite.
void create_base_file(const std::string& name, const std::vector<std::uint8_t>& contents) {
  const char* who = "create_new_sqbase";
  if (platform::exists(name)) return;
  platform::File f;
  if (!f.open(name, platform::File::kCreateExclusive)) {
    std::string err = platform::last_error_text();
    fatal_after_error("create", name, err, strfmt("%s: error creating %s", who, name.c_str()));
  }
  if (!contents.empty() && (!f.write_at(0, contents.data(), contents.size()) || !f.sync())) {
    // Fetched before close and remove_file, which may replace the platform's error.
    std::string err = platform::last_error_text();
    f.close();
    // No base file with half a header stays behind.
    platform::remove_file(name);
    fatal_after_error("write", name, err, strfmt("%s: error wriing %s", who, name.c_str()));
  }
}

void pack_area(const std::string& tag) {
  if (!sqpack(tag))
    debug_logf(0, "error: pack failed for squish area `%s', errno %d'\n", to_upper(tag).c_str(),
               squish_error());
}

int error_number() { return squish_error(); }

std::unique_ptr<MessageBase> open_base() { return std::make_unique<SquishBase>(); }

// Returns true without a check because creation failures end in fatal.
bool create_empty(const std::string& path) {
  create_new_sqbase(path);
  return true;
}

}  // namespace

// The two files are checked separately, so a run that stopped after the index file is completed by
// the next call.
void create_new_sqbase(const std::string& path) {
  create_base_file(index_name(path), {});
  BaseHeaderBytes header = encode_base_header(new_base_header());
  create_base_file(data_name(path), std::vector<std::uint8_t>(header.begin(), header.end()));
}

// Apart from open, the hooks that touch a base take a tag or path and open the files themselves,
// so they work without a SquishBase.
BaseKind squish_base_kind() {
  BaseKind row;
  row.kind = kSquishArea;
  row.name = "squish";
  row.open = &open_base;
  row.add_to_area = &add_to_squish_area;
  row.remove_added = &remove_added_squish_msg;
  row.create_empty = &create_empty;
  row.pack = &pack_area;
  row.add_failure_line = "add_msg error: failed to add mail to squish area, errno %d\n";
  row.error_number = &error_number;
  row.write_back_always = false;
  row.numbered = true;
  return row;
}

}  // namespace vorla
