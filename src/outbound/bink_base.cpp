/*
 * Reads an outbound tree as one message area and writes back what the reader leaves in it. select
 * lists the files, read_next loads them one at a time under a busy flag and hands out their
 * messages or lines, and update, kill or the next read_next settles the one in memory. These steps
 * share one cursor: kept bytes gather in new_image, a removal sets dropped, and finish_file uses
 * both to leave, replace or delete the file before it clears the flag. A sync group spans the time
 * from select to close and is committed before a source file is changed.
 */
#include "outbound/bink_base.h"

#include <cctype>
#include <climits>
#include <ctime>

#include "address/aka.h"
#include "config/areas.h"
#include "config/blocks.h"
#include "config/settings.h"
#include "message/attributes.h"
#include "message/dates.h"
#include "message/transfer.h"
#include "message/via.h"
#include "outbound/busy_flags.h"
#include "outbound/itx.h"
#include "outbound/outbound_dirs.h"
#include "outbound/outbound_names.h"
#include "package/log.h"
#include "platform/atomic_file.h"
#include "platform/fs.h"
#include "util/text.h"

namespace vorla {

namespace outbound {

namespace {

// The base selected last, not owned. close and the destructor reset it only if it still points to
// them, so an older base cannot clear a newer one.
BinkBase* g_open = nullptr;

// The cast is needed because isxdigit is undefined for negative char values.
bool all_hex(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// A zone directory's extension: none, or the zone in 3 or 4 hex digits.
bool valid_zone_extension(const std::string& name, bool extension_required) {
  // Takes everything after the first dot, so "fidonet.002" yields "002" and passes, while
  // "a.b.002" yields "b.002" and fails on its length.
  std::size_t dot = name.find('.');
  if (dot == std::string::npos) return !extension_required;
  std::string ext = name.substr(dot + 1);
  return (ext.size() == 3 || ext.size() == 4) && all_hex(ext);
}

// Besides the SYSTEM blocks, the domain of the main address counts as known.
bool is_known_domain(const std::string& name) {
  bool known = iequals(name, settings().main_address.domain()) && !name.empty();
  for (const DataBlock* block : blocks_of_type(kBtSystem))
    for (const SystemItem& item : block->items_as<SystemItem>())
      if (iequals(item.domain, name) || iequals(item.address.domain(), name)) known = true;
  debug_logf(5, known ? "is_known_domain: known domain `%s'\n" : "is_known_domain: unknown domain `%s'\n",
             name.c_str());
  return known;
}

// dir must end in a slash, as names are appended to it directly. Results are sorted within one
// call only, so the order of calls sets the order in which files are read.
void search_dir(const std::string& dir, const char* pattern, std::vector<std::string>& out) {
  debug_logf(4, "search_dir: search for filepattern `%s'\n", (dir + pattern).c_str());
  std::vector<std::string> names;
  for (const platform::DirEntry& e : platform::find(dir, pattern)) {
    // The length is tested first, which makes the look at index 8 valid. The patterns alone would
    // also let through names of other lengths.
    if (e.name.size() != 12 || e.name[8] != '.' || !all_hex(e.name.substr(0, 8)) || e.size == 0)
      continue;
    names.push_back(e.name);
  }
  sort_names(names);
  for (const std::string& n : names) {
    debug_logf(5, "search_dir: found bink file `%s'\n", (dir + n).c_str());
    out.push_back(dir + n);
  }
}

void search_zone_dir(const std::string& dir, std::vector<std::string>& out) {
  search_dir(dir, "*.?UT", out);
  search_dir(dir, "*.?LO", out);
  std::vector<std::string> points;
  for (const platform::DirEntry& e : platform::find(dir, "*.PNT", platform::FindKind::kDirectories))
    points.push_back(e.name);
  sort_names(points);
  for (const std::string& p : points) {
    search_dir(dir + p + "/", "*.?UT", out);
    search_dir(dir + p + "/", "*.?LO", out);
  }
}

}  // namespace

std::vector<std::string> select_bink(const std::string& outbound_path) {
  // Compares the path as configured, before native_path changes it. A path that matches no
  // definition is treated as having neither option.
  const BinkAreaDef* area = nullptr;
  for (const BinkAreaDef& def : areas().bink)
    if (iequals(def.path, outbound_path)) area = &def;
  bool multi = area && area->multi_domain;
  bool nmz = area && area->no_main_zone;
  std::vector<std::string> files;
  std::string path = platform::native_path(outbound_path);
  if (!multi) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path.size() > 1 && path.back() == '.') path.pop_back();
    if (path.empty() || path == ".") path = platform::file_part(platform::resolve("."));
    std::string parent = platform::dir_part(path);
    std::string name = platform::file_part(path);
    debug_logf(4, "select_bink: search for zonedir (nomultid): `%s'\n", (path + ".*").c_str());
    std::vector<std::string> dirs;
    for (const platform::DirEntry& e :
         platform::find(parent, name + ".*", platform::FindKind::kDirectories))
      dirs.push_back(e.name);
    // The pattern above asks for a dot after the name, so the outbound directory itself is added
    // here.
    if (platform::is_directory(path)) dirs.push_back(platform::file_part(platform::resolve(path)));
    sort_names(dirs);
    for (const std::string& d : dirs) {
      std::string ext_part = d.size() > name.size() ? d.substr(name.size()) : "";
      if (nmz && ext_part.empty()) {
        debug_logf(4, "select_bink: not nmz-compliant zdir `%s'\n", d.c_str());
        continue;
      }
      // The x stands in for the outbound's own name, which may contain a dot: for "my.out.002" the
      // check sees "x.002" and not "out.002" as the extension.
      if (!ext_part.empty() && !valid_zone_extension("x" + ext_part, true)) {
        debug_logf(4, "select_bink: not valid zdir `%s'\n", d.c_str());
        continue;
      }
      debug_logf(4, "select_bink: valid zdir found `%s'\n", d.c_str());
      search_zone_dir(parent + d + "/", files);
    }
  } else {
    if (!path.empty() && path.back() != '/') path += '/';
    debug_logf(4, "select_bink: search for zonedir (multid): `%s'\n", (path + "*").c_str());
    std::vector<std::string> dirs;
    for (const platform::DirEntry& e : platform::find(path, "*", platform::FindKind::kDirectories))
      dirs.push_back(e.name);
    sort_names(dirs);
    for (const std::string& d : dirs) {
      std::string domain = d.substr(0, d.find('.'));
      if (!is_known_domain(domain) || !valid_zone_extension(d, false)) {
        debug_logf(4, "select_bink: multid, not valid mzdir `%s'\n", d.c_str());
        continue;
      }
      debug_logf(4, "select_bink: multid, valid mzdir found `%s'\n", d.c_str());
      search_zone_dir(path + d + "/", files);
    }
  }
  return files;
}

// Does not write back a loaded file or clear its busy flag; that is the work of close, which also
// resets grouped_ so that the group is not ended twice.
BinkBase::~BinkBase() {
  if (grouped_) platform::end_sync_group();
  if (g_open == this) g_open = nullptr;
}

// Starts over with a fresh cursor, so a file still loaded must be closed first or its flag is
// forgotten. count stays 0 because messages are only counted as files are loaded.
BaseStatus BinkBase::select(const AreaContext& context, std::size_t& count) {
  cursor_ = BinkCursor();
  area_tag_ = context.tag;
  cursor_.files = select_bink(context.path);
  count = 0;
  g_open = this;
  // What is written for the messages of a file is synced together before the
  // file is rewritten.
  if (!grouped_) platform::begin_sync_group();
  grouped_ = true;
  return BaseStatus::Ok();
}

// Moves next_file on before anything can fail, so a busy or unreadable file is passed over and not
// tried again in this scan. After true the busy flag is held until finish_file or close clears it.
bool BinkBase::load(const std::string& prefix) {
  BinkCursor& c = cursor_;
  c.path = c.files[c.next_file++];
  c.flag = bsy_name(c.path);
  debug_logf(3, "read_msg (bink): setting bsy: `%s'\n", c.flag.c_str());
  // Taken before the file is read and held until it is written back, because the new image is
  // built from the bytes read now.
  BusyResult busy = set_bsy(c.flag);
  if (busy != BusyResult::kTaken) {
    debug_logf(1, "Skipping busy ?ut/?lo: `%s'\n", c.path.c_str());
    return false;
  }
  char last = c.path.empty() ? 0 : c.path.back();
  c.is_flow = last == 'o' || last == 'O';
  bool ok = false;
  bool damaged = false;
  if (c.is_flow) {
    FidoAddress to;
    // The destination of a flow file comes from its path; a packet has it in the header.
    if (!address_of_flow_path(c.path, to)) {
      debug_logf(0, "read_FLO: no address in the name of `%s'\n", c.path.c_str());
    } else {
      // Taken before the read, so the identity that finish_file passes on is not newer than the
      // bytes in memory.
      c.flow_identity = platform::file_version(c.path);
      if (!platform::read_file(c.path, c.flow)) {
        debug_logf(0, "read_FLO: error reading FLO file: `%s'\n", c.path.c_str());
      } else {
        c.entries = parse_flow(c.flow);
        c.destination = to;
        FidoAddress own;
        match_aka(find_bink_area(area_tag_) ? find_bink_area(area_tag_)->system : "", to, own);
        c.origin = own;
        debug_logf(1, "Opening ?LO `%s'  from %s to %s", c.path.c_str(),
                   format_address(own).c_str(), format_address(to).c_str());
        ok = true;
      }
    }
  } else {
    pkt::LoadCode code = pkt::load_packet(c.path, c.packet);
    ok = code == pkt::LoadCode::kOk;
    damaged = code == pkt::LoadCode::kDamaged;
    if (ok) {
      c.origin = pkt::packet_origin(c.packet.header);
      c.destination = pkt::packet_destination(c.packet.header);
    }
  }
  if (!ok) {
    debug_logf(3, "%s error reading file `%s'\n", prefix.c_str(), c.path.c_str());
    // Only a damaged packet is renamed, and while the flag is still held. After other errors the
    // file keeps its name and can be tried in a later scan.
    if (damaged) pkt::rename_bad(c.path);
    debug_logf(3, "read_msg (bink): killing bsy: `%s'\n", c.flag.c_str());
    clear_bsy(c.flag);
    c.packet = pkt::LoadedPacket();
    c.flow.clear();
    c.entries.clear();
    return false;
  }
  c.loaded = true;
  c.next = 0;
  c.in_memory = -1;
  c.new_image.clear();
  c.dropped = false;
  return true;
}

void BinkBase::fill_flow_message(HeldMessage& held, const std::string& line) {
  BinkCursor& c = cursor_;
  ActiveMessage& m = held.message;
  m.to_address = c.destination;
  m.from_address = c.origin;
  m.from_name = std::string(kViaProgramName) + " " + std::string(kViaProgramVersion);
  m.to_name = "Sysop";
  m.time = std::time(nullptr);
  m.date = format_msg_date(m.time);
  m.attributes = kAttrPrivate | kAttrFile | kAttrLocal;
  // A line starting with '^' gets kFlagKfs and one starting with '#' gets kFlagTfs; with other
  // prefixes no flag is set.
  char prefix = flow_prefix(line);
  m.flags_attributes = prefix == '^' ? kFlagKfs : prefix == '#' ? kFlagTfs : 0;
  m.status = kStatusDummyattach;
  m.subject = flow_path(line);
  m.route_to = c.destination;
  m.flavour = flavour_of_file(c.path);
  held.text_lines = new_kludges(m, false);
}

// A message from the previous call that was neither updated nor killed is first kept as it was.
// The loop then goes on across files until one yields a message, so files that are skipped or have
// no entries do not end the scan.
BaseStatus BinkBase::read_next(const std::string& prefix, HeldMessage& held, ReadResult& result) {
  BinkCursor& c = cursor_;
  touch_busy_flags();
  keep_in_memory_message("read_msg");
  while (c.loaded || c.next_file < c.files.size()) {
    if (!c.loaded) {
      if (!load(prefix)) continue;
    }
    if (c.is_flow) {
      // after_message finishes a file with its last entry, so this is reached when a flow file has
      // no entries or ends in lines that were too long.
      if (c.next >= c.entries.size()) {
        finish_file("read_msg");
        continue;
      }
      const FlowEntry& e = c.entries[c.next];
      std::string line = c.flow.substr(e.offset, e.length);
      if (line.size() >= PATH_MAX) {
        // No file can have such a name: the line stays in the file, unread.
        debug_logf(0, "read_FLO: line of %zu bytes in `%s' is beyond the path limit, kept\n",
                   line.size(), c.path.c_str());
        // Copies up to e.next and not just e.length bytes, so what follows the text of the line is
        // kept too.
        c.new_image.append(c.flow, e.offset, e.next - e.offset);
        ++c.next;
        continue;
      }
      fill_flow_message(held, line);
      line_in_memory_ = line;
    } else {
      if (c.next >= c.packet.messages.size()) {
        finish_file("read_msg");
        continue;
      }
      const pkt::MessageSpan& span = c.packet.messages[c.next];
      pkt::PackedMessage m;
      const auto* data = reinterpret_cast<const std::uint8_t*>(c.packet.bytes.data());
      pkt::decode_packed_message(data, span.offset + span.size, span.offset, m);  // checked
      // A result of 0 means the format did not match; the second format and then the current time
      // are tried. The date set here changes only the decoded message, since
      // keep_in_memory_message copies the original bytes.
      std::time_t t = parse_msg_date(m.header.date);
      if (t == 0) t = parse_seadog_date(m.header.date);
      if (t == 0) {
        debug_logf(0, "read_pkt_msg error: invalid date `%s', set current\n", m.header.date.c_str());
        t = std::time(nullptr);
      }
      std::string date = format_msg_date(t);
      c.packed = m.header;
      c.packed.date = date;
      held.text_lines = split_text_lines(m.text);
      pkt::packed_to_message(m, date, held.message);
      line_in_memory_.clear();
    }
    // next now points behind the message in memory: for the third one in_memory is 2 and next is
    // 3. finish_file counts on this to find where the unread part starts.
    c.in_memory = static_cast<long>(c.next++);
    debug_log(4, "read_msg (bink): next ?lo/?ut msg read OK\n");
    result.number = ++c.messages_read;
    result.stamp = 0;
    return BaseStatus::Ok();
  }
  debug_logf(3, "%s end of bink area found\n", prefix.c_str());
  return BaseStatus::End();
}

// The bytes of the message or line in memory as read.
void BinkBase::keep_in_memory_message(const char* who) {
  BinkCursor& c = cursor_;
  // Does nothing when update or kill has already settled the message, so read_next can call it
  // every time.
  if (!c.loaded || c.in_memory < 0) return;
  auto i = static_cast<std::size_t>(c.in_memory);
  if (c.is_flow)
    c.new_image.append(c.flow, c.entries[i].offset, c.entries[i].next - c.entries[i].offset);
  else
    c.new_image.append(c.packet.bytes, c.packet.messages[i].offset, c.packet.messages[i].size);
  after_message(who);
}

// Call it only after the bytes were kept or dropped was set, because for the last message it
// finishes the file at once. The cursor may then have no loaded file.
void BinkBase::after_message(const char* who) {
  BinkCursor& c = cursor_;
  c.in_memory = -1;
  line_in_memory_.clear();
  std::size_t total = c.is_flow ? c.entries.size() : c.packet.messages.size();
  if (c.loaded && c.next >= total) {
    debug_logf(4, "%s: eof, saving file: `%s'\n", who, c.path.c_str());
    finish_file(who);
  }
}

BaseStatus BinkBase::update(const ActiveMessage& message, const TextLines& text) {
  BinkCursor& c = cursor_;
  if (!c.loaded || c.in_memory < 0) return BaseStatus::Make(BaseCode::kNotFound);
  if (!(message.status & kStatusChanged)) {
    keep_in_memory_message("update_msg");
    return BaseStatus::Ok();
  }
  // The changed message is written elsewhere first and dropped from this file only on success, so
  // a failed write leaves the original in place.
  if (write_oip(area_tag_, message, text) == 1) {
    c.dropped = true;
    after_message("update_msg");
    return BaseStatus::Ok();
  }
  debug_log(0, "update_msg error: failed to write mail to bink area\n");
  keep_in_memory_message("update_msg");  // it stays where it was, as it was
  return BaseStatus::Make(BaseCode::kIoError, c.path);
}

// Removal means that the bytes are not copied to new_image; dropped makes finish_file act on the
// gap.
BaseStatus BinkBase::kill() {
  BinkCursor& c = cursor_;
  if (!c.loaded || c.in_memory < 0) return BaseStatus::Make(BaseCode::kNotFound);
  c.dropped = true;
  after_message("kill_msg");
  return BaseStatus::Ok();
}

// Leaves the cursor alone, so no file needs to be loaded. number receives the result of write_oip,
// where 1 means success, not a position in the area.
BaseStatus BinkBase::add(const ActiveMessage& message, const TextLines& text, long& number) {
  number = write_oip(area_tag_, message, text);
  return number == 1 ? BaseStatus::Ok() : BaseStatus::Make(BaseCode::kIoError);
}

void BinkBase::finish_file(const char* who) {
  BinkCursor& c = cursor_;
  if (!c.loaded) return;
  debug_logf(4, "update_pkt: end of pkt/?ut, updating the original file `%s'\n", c.path.c_str());
  std::string_view unread;
  platform::FileVersion identity;
  if (c.is_flow) {
    // With entries at 0, 20 and 45 in a flow of 60 bytes and next at 1, the 40 bytes from 20 on
    // are unread. Once all entries were read, from is 60 and nothing is.
    std::size_t from = c.next < c.entries.size() ? c.entries[c.next].offset : c.flow.size();
    unread = std::string_view(c.flow).substr(from);
    identity = c.flow_identity;
  } else {
    std::size_t from = c.next < c.packet.messages.size() ? c.packet.messages[c.next].offset
                                                         : c.packet.end_offset;
    unread = std::string_view(c.packet.bytes).substr(from, c.packet.end_offset - from);
    identity = c.packet.identity;
  }
  // What left this file reached the disk before the file loses it.
  bool synced = platform::commit_sync_group();
  // dropped decides, not a comparison of bytes: without a removal the kept and unread parts would
  // only rebuild the same file.
  if (!c.dropped) {
    // Nothing left: the file keeps its bytes.
  } else if (!synced) {
    debug_logf(0, "update_pkt: error syncing the files written, `%s' left as it is\n",
               c.path.c_str());
  } else if (c.new_image.empty() && unread.empty()) {
    debug_logf(4, "update_pkt: kill empty file `%s'\n", c.path.c_str());
    if (!platform::remove_checked(c.path, identity))
      debug_logf(0, "update_pkt: error deleting pkt/?ut file `%s' (%s)\n", c.path.c_str(),
                 platform::last_error_text().c_str());
  } else {
    // Kept entries come before unread ones, which preserves the original order. unread points into
    // the loaded buffers, so these may be cleared only after the image is built.
    std::string image = c.is_flow ? c.new_image + std::string(unread)
                                  : pkt::packet_image(c.packet, c.new_image, unread);
    if (!platform::replace_checked(c.path, identity, image))
      debug_logf(0, "update_pkt: error writing pkt/?ut file `%s' (%s)\n", c.path.c_str(),
                 platform::last_error_text().c_str());
  }
  debug_logf(3, "%s: killing bsy: `%s'\n", who, c.flag.c_str());
  // Cleared after the rewrite, and also when it failed, so the file is not left marked busy.
  clear_bsy(c.flag);
  c.loaded = false;
  c.in_memory = -1;
  c.packet = pkt::LoadedPacket();
  c.flow.clear();
  c.entries.clear();
  c.new_image.clear();
  c.dropped = false;
}

// With save, an unsettled message is kept and the file written back; without it, the file is not
// rewritten and only its flag is cleared.
void BinkBase::close(bool save) {
  BinkCursor& c = cursor_;
  if (c.loaded) {
    if (save) {
      if (c.in_memory >= 0) {
        debug_logf(4, "reset_globals: unread block left, saving file: `%s'\n", c.path.c_str());
        // keep_in_memory_message finishes the file when it was the last one.
        keep_in_memory_message("reset_globals");
      }
      // Returns at once if the call above has already finished the file.
      finish_file("reset_globals");
    } else {
      debug_logf(3, "reset_globals: killing bsy: `%s'\n", c.flag.c_str());
      clear_bsy(c.flag);
    }
  }
  c.loaded = false;
  // Has to follow finish_file, which commits this group before it changes the source.
  if (grouped_) platform::end_sync_group();
  grouped_ = false;
  if (g_open == this) g_open = nullptr;
}

// Gives the destination of the loaded file as a whole. It fails once the last message is settled,
// as the file is finished by then.
bool BinkBase::container_route(FidoAddress& out) const {
  if (!cursor_.loaded) return false;
  out = cursor_.destination;
  return true;
}

bool BinkBase::container_flavour(std::uint16_t& out) const {
  if (!cursor_.loaded) return false;
  out = flavour_of_file(cursor_.path);
  return true;
}

// Points to a member that is overwritten or emptied when the entry is settled or the next one is
// read, so copy the string to keep it longer.
const std::string* BinkBase::flow_line() const {
  if (!cursor_.loaded || !cursor_.is_flow || cursor_.in_memory < 0) return nullptr;
  return &line_in_memory_;
}

const std::string* flow_line_in_memory() { return g_open ? g_open->flow_line() : nullptr; }

long add_to_bink_area(const std::string& tag, const ActiveMessage& message, const TextLines& text) {
  return write_oip(tag, message, text);
}

}  // namespace outbound

// Each open makes a separate BinkBase, but flow_line_in_memory sees only the one selected last.
BaseKind bink_base_kind() {
  BaseKind row;
  row.kind = kBinkArea;
  row.name = "bink";
  row.open = []() -> std::unique_ptr<MessageBase> { return std::make_unique<outbound::BinkBase>(); };
  row.add_to_area = &outbound::add_to_bink_area;
  row.add_failure_line = "add_msg error: failed to add mail to bink area\n";
  row.write_back_always = true;
  return row;
}

}  // namespace vorla
