// The JAM back end behind the message-base interface: selecting and reading an
// area, and its row of the base table.
#include "bases/jam/jam_base.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "bases/timestamps.h"
#include "config/areas.h"
#include "package/fatal.h"
#include "package/log.h"
#include "util/text.h"

namespace vorla::jam {

namespace {

// An undefined tag counts as not echomail.
bool echomail_area(const std::string& tag) {
  const MsgAreaDef* def = find_msg_area(kJamArea, tag);
  return def && def->echomail;
}

// A system error while reading ends the run, as the design has it for every read
// failure other than the end of the area.
[[noreturn]] void read_error() {
  // The text is formatted from jam_error(), so callers set the error number before they call this.
  std::string line = strfmt("read_msg error: JAM area read failed with errno: %d\n", jam_error());
  throw FatalError(line, "\a" + line);
}

}  // namespace

// Returns a copy of the number, in the plain function form that the table row points to.
int jam_error_number() { return jam_error(); }

BaseStatus JamBase::select(const AreaContext& context, std::size_t& count) {
  jam_error() = kErrNone;
  context_ = context;
  echomail_ = echomail_area(context.tag);
  // The three files must come from one state of the base: not from both sides of
  // the renames of a pack running in another process, which keeps its marker file
  // from before its first rename to after its last.
  const std::string marker = pack_marker_name(context.path);
  // Each round closes and reopens all three files, because a handle opened before a rename stays
  // on the old file. With 250 pauses of 20 ms the wait is about 5 seconds, after which the files
  // are used even if the marker is still there. Recovery runs again in each round, so a pack whose
  // process died meanwhile can be completed.
  for (int attempt = 0;; ++attempt) {
    recover_pack(context.path);
    open_jam(context.path, files_);
    if (!platform::exists_exactly(marker) || attempt >= 250) break;
    files_.close();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  BaseHeader bh;
  if (!read_base_header(files_, bh)) {
    debug_logf(0, "JAMselect error: init failed with errno: %d\n", jam_error());
    return BaseStatus::Make(BaseCode::kCorrupt, context.path + ".jhr");
  }
  count = bh.active_msgs;
  // Needs the opened files, since it measures the index.
  rewind();
  return BaseStatus::Ok();
}

// Measures the index again, so messages added since the last pass become readable. Numbering
// restarts, and update and kill are refused until another message has been read.
void JamBase::rewind() {
  limit_ = index_records(files_);
  next_ = 0;
  read_count_ = 0;
  held_ = false;
}

BaseStatus JamBase::read_next(const std::string& prefix, HeldMessage& held, ReadResult& result) {
  jam_error() = kErrNone;
  held_ = false;
  const std::string& base = context_.path;
  const bool timestamps = timestamp_file_open();
  while (next_ < limit_) {
    // Advanced before any check, so a skipped record is not looked at again in this pass.
    const std::uint64_t index = next_++;
    IndexRecordBytes ib;
    long got = files_.jdx.read_some(index * kIndexRecordSize, ib.data(), ib.size());
    if (got < 0) {
      jam_error() = kErrRead;
      read_error();
    }
    if (static_cast<std::size_t>(got) < ib.size()) break;  // the index shrank
    const IndexRecord record = decode_index_record(ib.data());
    if (record.empty()) continue;

    // Taken after the index record was read, so whatever was appended before that record was
    // written is within these sizes.
    const std::int64_t jhr_size = files_.jhr.size();
    const std::int64_t jdt_size = files_.jdt.size();
    if (jhr_size < 0 || jdt_size < 0) {
      jam_error() = kErrRead;
      read_error();
    }
    const std::uint64_t offset = record.header_offset;
    // Only notes the error and logs it; the continue after each call does the skipping.
    auto skip = [&](int error, const char* what) {
      jam_error() = error;
      debug_logf(0, "JAM area `%s': %s, index record %llu (header at %llu) skipped\n",
                 base.c_str(), what, static_cast<unsigned long long>(index),
                 static_cast<unsigned long long>(offset));
    };
    // The front of the header file belongs to the base header, so no message header can start
    // there.
    if (offset < kBaseHeaderSize ||
        offset + kMessageHeaderSize > static_cast<std::uint64_t>(jhr_size)) {
      skip(kErrRead, "index record points outside the header file");
      continue;
    }
    MessageHeaderBytes hb;
    // The range was checked above, so a failure here is a system error and ends the run instead of
    // skipping one record.
    if (!files_.jhr.read_at(offset, hb.data(), hb.size())) {
      jam_error() = kErrRead;
      read_error();
    }
    const MessageHeader header = decode_message_header(hb.data());
    if (!header.signature_ok()) {
      skip(kErrSignature, "message header without signature");
      continue;
    }
    if (header.revision != kRevision) {
      skip(kErrRevision, "message header of another revision");
      continue;
    }
    // Tested after signature and revision, since the attribute means nothing in a header that
    // fails those.
    if (header.attribute & attr::kDeleted) continue;

    // Both sums are made in 64 bits. A text offset of 4294967290 with length 10 gives 4294967300
    // and is rejected, where 32 bits would wrap to 4 and pass. Checking before the buffers are
    // sized also keeps a damaged length from asking for more memory than the file has bytes.
    const std::uint64_t sub_end = offset + kMessageHeaderSize + header.subfield_len;
    const std::uint64_t text_end =
        static_cast<std::uint64_t>(header.text_offset) + header.text_len;
    if (sub_end > static_cast<std::uint64_t>(jhr_size)) {
      skip(kErrRead, "subfields run past the end of the header file");
      continue;
    }
    if (text_end > static_cast<std::uint64_t>(jdt_size)) {
      skip(kErrRead, "text runs past the end of the text file");
      continue;
    }
    // Counted before the timestamp test, so a number is the position among live messages, whatever
    // the filter drops. If the first three live messages are too old, the fourth is returned as
    // number 4.
    ++read_count_;
    // The first nonzero date counts: processed 0, received 0 and written 500 give 500. A message
    // dated exactly at the area's timestamp is not newer and is passed over.
    std::uint32_t t = header.date_processed;
    if (t == 0) t = header.date_received;
    if (t == 0) t = header.date_written;
    if (timestamps && !(t > context_.timestamp)) continue;
    std::string sub_bytes(header.subfield_len, '\0');
    std::string text(header.text_len, '\0');
    if (!files_.jhr.read_at(offset + kMessageHeaderSize, sub_bytes.data(), sub_bytes.size()) ||
        !files_.jdt.read_at(header.text_offset, text.data(), text.size())) {
      jam_error() = kErrRead;
      read_error();
    }
    Subfields subfields;
    // Damage here does not drop the message; the subfields decoded before it are used.
    if (!decode_subfields(sub_bytes, subfields))
      debug_logf(3, "JAM area `%s': damaged subfields of index record %llu, read up to the damage\n",
                 base.c_str(), static_cast<unsigned long long>(index));

    // Starts from a fresh record so that nothing of the previous message remains. update and kill
    // later hand it to the writing functions, and held_ is set only once it is complete.
    stored_ = StoredMessage();
    stored_.index = index;
    stored_.header_offset = record.header_offset;
    jam_to_message(header, subfields, text, held.message, held.text_lines, &stored_.original);
    held_ = true;
    result.number = read_count_;
    result.stamp = t;
    return BaseStatus::Ok();
  }
  jam_error() = kErrEnd;
  debug_logf(3, "%s end of JAM area found\n", prefix.c_str());
  return BaseStatus::End();
}

BaseStatus JamBase::add(const ActiveMessage& message, const TextLines& text, long& number) {
  return jam_add(files_, message, text, echomail_, number);
}

// A message must be held, and it stays held afterwards, so it can be updated again.
BaseStatus JamBase::update(const ActiveMessage& message, const TextLines& text) {
  BaseStatus s = held_ ? jam_update(files_, stored_, message, text, echomail_)
                       : BaseStatus::Make(BaseCode::kNotFound);
  if (!s.ok()) debug_log(0, "update_msg: failed to update JAM message\n");
  return s;
}

BaseStatus JamBase::kill() {
  if (!held_) return BaseStatus::Make(BaseCode::kNotFound);
  BaseStatus s = jam_delete(files_, stored_);
  // Cleared only on success: a failed delete can be tried again, while a second kill after a good
  // one gives kNotFound. The read position does not move.
  if (s.ok()) held_ = false;
  return s;
}

void JamBase::close(bool) {
  files_.close();
  held_ = false;
}

// Works on its own JamFiles, so an area being read keeps its files, position and held message.
long add_to_jam_area(const std::string& tag, const ActiveMessage& message,
                     const TextLines& text) {
  jam_error() = kErrNone;
  std::string path;
  if (!get_area_path(tag, path)) return 0;
  recover_pack(path, false);  // per message: no directory listing
  JamFiles files;
  open_jam(path, files);
  long number = 0;
  // Whatever jam_add left in number, a failure is reported as 0.
  if (!jam_add(files, message, text, echomail_area(tag), number).ok()) number = 0;
  return number;
}

namespace {

// Can only return true, because create_new_jambase ends in a fatal error when a file cannot be
// made.
bool create_empty(const std::string& path) {
  create_new_jambase(path);
  return true;
}

// Returns nothing to the caller, so the log line is the only report of a failed pack.
void pack_area(const std::string& tag) {
  if (!jam_pack(tag))
    debug_logf(0, "REXX (Renumber), error: pack failed for JAM area `%s', errno %d'\n",
               to_upper(tag).c_str(), jam_error());
}

}  // namespace

BaseKind jam_base_kind() {
  BaseKind row;
  row.kind = kJamArea;
  row.name = "JAM";
  row.open = [] { return std::unique_ptr<MessageBase>(std::make_unique<JamBase>()); };
  row.add_to_area = &add_to_jam_area;
  row.create_empty = &create_empty;
  row.pack = &pack_area;
  // The %d takes the value from error_number, so the two entries belong together.
  row.add_failure_line = "add_msg error: failed to add mail to JAM area, errno %d\n";
  row.error_number = &jam_error_number;
  row.numbered = true;
  return row;
}

}  // namespace vorla::jam
