/*
 * Moves mail from intermediate files into the packets and flow files a mailer reads. For each file
 * found, the bytes are read under a lock, an unfinished tail is cut off, and the destination gives
 * the target and its busy flag. With the flag taken, a merge record goes into the intermediate
 * file, then the target is written and synced, and only then is the intermediate file deleted.
 * That order is what lets a later run tell a finished merge from one that never reached the
 * target. Packets and lists take the same path and differ in header, target name and append
 * method.
 */
#include "outbound/conversion.h"

#include <cerrno>
#include <cstdio>
#include <functional>

#include "bases/pkt/packet_file.h"
#include "bases/pkt/packet_format.h"
#include "config/areas.h"
#include "config/settings.h"
#include "outbound/busy_flags.h"
#include "outbound/itx.h"
#include "outbound/outbound_dirs.h"
#include "outbound/outbound_names.h"
#include "package/log.h"
#include "package/state.h"
#include "platform/atomic_file.h"
#include "platform/fs.h"
#include "util/endian.h"
#include "util/text.h"

namespace vorla::outbound {

namespace {

// Two zero bytes stand where the next message would begin; readers stop there.
const char kEndMarker[2] = {0, 0};

void chat(const std::string& text) {
  if (!settings().chat) return;
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

// The length of the complete packed messages at the start of body (a message cut
// short by a killed writer is not complete).
std::size_t complete_messages(std::string_view body) {
  // An intermediate packet carries no end marker, so the walk stops at the end of the bytes or at
  // the first thing that is not a whole message.
  const auto* data = reinterpret_cast<const std::uint8_t*>(body.data());
  std::size_t pos = 0;
  while (pos < body.size()) {
    pkt::PackedMessage m;
    if (pkt::decode_packed_message(data, body.size(), pos, m) != pkt::PackedRead::kMessage) break;
    pos += m.size;
  }
  return pos;
}

// The offset of the end marker of the packet bytes, 0 when they are no packet.
std::size_t packet_end(std::string_view bytes) {
  // 0 can serve as the failure value because the walk starts behind the header, so a real end is
  // never 0.
  if (bytes.size() < pkt::kPacketHeaderSize + pkt::kPacketEndSize) return 0;
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  if (DecodeFixed16(data + pkt::pkt_offset::kType) != pkt::kPacketType) return 0;
  std::size_t pos = pkt::kPacketHeaderSize;
  for (;;) {
    pkt::PackedMessage m;
    switch (pkt::decode_packed_message(data, bytes.size(), pos, m)) {
      case pkt::PackedRead::kEnd: return pos;
      case pkt::PackedRead::kMessage: pos += m.size; break;
      case pkt::PackedRead::kGrunged: return 0;
    }
  }
}

// The last three characters are replaced: "1.OUT" becomes "1.BAD", and a Brake "1.Mail" becomes
// "1.MBAD". If that rename fails, pkt::rename_bad gets a try before the error is logged.
void set_aside(const std::string& target) {
  std::string bad = target.size() >= 3 ? target.substr(0, target.size() - 3) + "BAD" : target + ".BAD";
  debug_logf(0, "dobinkout: pkt file `%s' grunged, renaming to `%s'\n", target.c_str(), bad.c_str());
  if (platform::rename_file(target, bad)) return;
  if (pkt::rename_bad(target).empty())
    debug_logf(0, "dobinkout: error renaming grunged pkt file `%s' to `%s'\n", target.c_str(),
               bad.c_str());
}

// Appends body (complete packed messages) to the packet target, or creates it
// from header and body. The target is synced before true comes back.
// Called with the offset in the target where the mail will go, just before the
// target is written; false stops the merge.
using Recorder = std::function<bool(std::uint64_t)>;

// Whether the file at path already holds data at offset (a merge killed before it
// could delete its intermediate file).
bool already_merged(const std::string& path, std::uint64_t offset, std::string_view data) {
  std::string bytes;
  if (!platform::read_file(path, bytes)) return false;
  // The offset is compared first because the sizes are unsigned and the subtraction would wrap.
  // With offset 500 and 40 bytes of data, the file must have at least 540 bytes and hold the data
  // at 500 to 539.
  return offset <= bytes.size() && bytes.size() - offset >= data.size() &&
         std::string_view(bytes).substr(offset, data.size()) == data;
}

bool merge_into_packet(const std::string& target, std::string_view header, std::string_view body,
                       const Recorder& record) {
  // A round ends without a result in two cases: a bad target was set aside, or another program
  // created the target between our open and our publish. The next round then starts again with the
  // open; ten rounds bound this.
  for (int tries = 0; tries < 10; ++tries) {
    platform::File t;
    if (t.open(target, platform::File::kReadWrite)) {
      std::string bytes;
      std::int64_t size = t.size();
      if (size < 0) return false;
      bytes.resize(static_cast<std::size_t>(size));
      if (!t.read_at(0, bytes.data(), bytes.size())) {
        debug_logf(0, "dobinkout: error reading *.OUT file: `%s'\n", target.c_str());
        return false;
      }
      std::size_t end = packet_end(bytes);
      if (end == 0) {
        t.close();
        set_aside(target);
        continue;  // a new packet next time round
      }
      // The record has to precede every write to the target. Written afterwards, a kill between
      // the two would leave mail in the target that the next run could not recognise and would
      // append again.
      if (!record(end)) return false;
      // The body is split after two bytes, so it must hold at least one message. With the end at
      // 300 and a body of 100 bytes, the other 98 and the new marker fill 302 to 401, then the
      // first two bytes replace the old marker at 300 and 301.
      std::string tail(body.substr(2));
      tail.append(kEndMarker, 2);
      // Until the last write the old end marker stands: the file is the old packet
      // followed by bytes every reader ignores.
      if (!t.write_at(end + 2, tail.data(), tail.size()) || !t.write_at(end, body.data(), 2) ||
          !t.sync()) {
        debug_logf(0, "dobinkout: error writing *.OUT file: `%s'\n", target.c_str());
        // The old marker is put back before the cut, so the packet ends where it did even if the
        // truncate fails.
        t.write_at(end, kEndMarker, 2);
        t.truncate(static_cast<std::uint64_t>(size));
        return false;
      }
      return true;
    }
    if (platform::last_error() != ENOENT) {
      debug_logf(0, "dobinkout: error opening *.OUT file: `%s'\n", target.c_str());
      return false;
    }
    std::string whole(header);
    whole.append(body);
    whole.append(kEndMarker, 2);
    // In a new packet the mail starts right behind the header, so that is the offset to record.
    // Should another round follow, its record replaces this one.
    if (!record(pkt::kPacketHeaderSize)) return false;
    if (platform::publish_new(target, whole, true)) return true;
    if (platform::last_error() != EEXIST) {
      std::fprintf(stderr, "%s: %s\n", target.c_str(), platform::last_error_text().c_str());
      debug_logf(0, "dobinkout: can`t create new *.OUT file: `%s'\n", target.c_str());
      return false;
    }
  }
  return false;
}

// Appends lines (complete "...\r\n" lines) to the flow file; a last line without
// its line end gets one first. Synced before true comes back.
bool merge_into_flow(const std::string& flow, const std::string& lines, const Recorder& record) {
  platform::File f;
  if (!f.open(flow, platform::File::kOpenOrCreate)) {
    debug_logf(0, "dobinkFLO: error opening *.?LO file: `%s'\n", flow.c_str());
    return false;
  }
  std::int64_t size = f.size();
  if (size < 0) return false;
  std::string text = lines;
  // Starting from a line end means that an empty file, or one whose last byte cannot be read, gets
  // no separator.
  char last = '\n';
  if (size > 0 && !f.read_at(static_cast<std::uint64_t>(size) - 1, &last, 1)) last = '\n';
  if (last != '\n' && last != '\r') text = "\r\n" + text;
  // The recorded offset is where lines begin, behind an added separator: a 20-byte file without a
  // final line end gives 20 + 2 = 22.
  if (!record(static_cast<std::uint64_t>(size) + text.size() - lines.size())) return false;
  if (!f.write_at(static_cast<std::uint64_t>(size), text.data(), text.size()) || !f.sync()) {
    debug_logf(0, "dobinkFLO: error writing *.?LO file: `%s'\n", flow.c_str());
    f.truncate(static_cast<std::uint64_t>(size));
    return false;
  }
  if (size == 0) platform::sync_or_defer(flow, true);
  return true;
}

// Takes the character after the first dot, so "0000001a.HIP" gives 'H'; a name with nothing after
// a dot counts as 'O'. Expects a bare file name, as a dot in a directory name would be found
// first.
char letter_of(const std::string& name) {
  std::size_t dot = name.find('.');
  return dot != std::string::npos && dot + 1 < name.size() ? name[dot + 1] : 'O';
}

// The file to merge into and the busy flag that guards it. Both names are usable only when ok is
// true.
struct Target {
  std::string file;
  std::string flag;
  bool ok = false;
};

// Without brake, letter 'h' gives ".HUT" for a packet and ".HLO" for a list. ok stays false only
// when make_bink_place fails; the callers then leave the intermediate file where it is.
Target target_for(const BinkAreaDef& area, bool brake, const FidoAddress& to, char letter,
                  bool packet) {
  Target t;
  if (brake) {
    std::string base = brake_base(to, area);
    std::string flavour(flavour_name_of_letter(letter));
    t.file = base + "." + flavour + (packet ? ".Mail" : ".List");
    t.flag = base + "." + flavour + ".Busy";
    t.ok = true;
    return t;
  }
  OutboundPlace place;
  if (!make_bink_place(to, area, place)) return t;
  char upper = ascii_upper(letter);
  // Letter 'O' names a plain packet ".OUT", but a plain flow file is ".FLO".
  if (!packet && upper == 'O') upper = 'F';
  t.file = place.base + "." + upper + (packet ? "UT" : "LO");
  t.flag = place.flag;
  t.ok = true;
  return t;
}

// Takes the intermediate file at path for a merge: open and locked, its bytes read.
// false when it is in use (locked) or cannot be read (logged).
bool take(const std::string& path, platform::File& f, std::string& bytes, const char* what) {
  if (!f.open(path, platform::File::kReadWrite)) {
    // A file that has vanished since the directory was listed is no error, so it is passed over
    // without a log line.
    if (platform::last_error() != ENOENT)
      debug_logf(0, "%s: error opening %s file: `%s'\n", what, what[0] == 'r' ? "*.?IP" : "*.?IF",
                 path.c_str());
    return false;
  }
  // f belongs to the caller, so the lock outlives this call and covers the whole merge. A writer
  // that meets it in append_locked gets kRetry and goes on under a new name.
  if (!f.lock(0, 0, true)) {
    debug_logf(1, "Outbound handling: `%s' is in use, left for the next run\n", path.c_str());
    return false;
  }
  // Merged and deleted by another script between our open and our lock.
  if (!platform::is_same_file(f.fd(), f.path())) return false;
  std::int64_t size = f.size();
  bytes.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
  if (size < 0 || !f.read_at(0, bytes.data(), bytes.size())) {
    debug_logf(0, "%s: error reading %s file: `%s'\n", what, what[0] == 'r' ? "*.?IP" : "*.?IF",
               path.c_str());
    return false;
  }
  return true;
}

// A failed delete is only logged. After a merge the file still ends in its record, so the next run
// finds the mail in the target, if it is still there, and tries the delete again.
void remove_intermediate(const std::string& path, const char* kind) {
  if (!platform::remove_file(path))
    debug_logf(0, "dobinkout: error deleting %s file: `%s'\n", kind, path.c_str());
}

// Files with a short or foreign header stay in place, as do those with a busy system or a failed
// merge; a later run meets them again. Files without one complete message are deleted.
void convert_packet(const BinkAreaDef& area, bool brake, const std::string& path) {
  debug_logf(1, "Outbound handling: %s\n", path.c_str());
  platform::File ip;
  std::string bytes;
  if (!take(path, ip, bytes, "read_pkt")) return;
  if (bytes.empty()) {  // left by a writer killed before its first message
    remove_intermediate(path, "*.?IP");
    return;
  }
  if (bytes.size() < pkt::kPacketHeaderSize) {
    debug_logf(0, "read_pkt: error reading *.?IP file: `%s'\n", path.c_str());
    return;
  }
  pkt::PacketHeader header =
      pkt::decode_packet_header(reinterpret_cast<const std::uint8_t*>(bytes.data()));
  if (header.type != pkt::kPacketType) {
    debug_logf(0, "read_pkt: error: `%s' is no type 2 pkt file\n", path.c_str());
    return;
  }
  // Counts files, not messages, and includes those skipped below because their system is busy.
  ++state().messages_read;
  std::uint64_t recorded = 0;
  bool was_merging = read_merge_record(bytes, recorded);
  // body is a view into bytes, which must therefore stay unchanged until the merge is done. A
  // record left by an earlier merge is cut off here so that it is not taken for an unfinished
  // message.
  std::string_view body = std::string_view(bytes).substr(
      pkt::kPacketHeaderSize,
      bytes.size() - pkt::kPacketHeaderSize - (was_merging ? kMergeRecordSize : 0));
  std::size_t complete = complete_messages(body);
  if (complete < body.size())
    debug_logf(0, "dobinkout: %zu bytes of an unfinished message at the end of `%s' ignored\n",
               body.size() - complete, path.c_str());
  body = body.substr(0, complete);
  if (body.empty()) {
    remove_intermediate(path, "*.?IP");
    return;
  }
  FidoAddress origin = pkt::packet_origin(header), to = pkt::packet_destination(header);
  Target t = target_for(area, brake, to, letter_of(platform::file_part(path)), true);
  if (!t.ok) return;
  // Up to here nothing has been changed, so returning without the flag leaves the mail for the
  // next run.
  BusyResult busy = set_bsy(t.flag);
  if (busy != BusyResult::kTaken) {
    if (busy == BusyResult::kBusy) debug_logf(1, "Skipping busy system: %s\n", format_address(to).c_str());
    return;
  }
  // Cuts the file right behind the complete messages before writing, which drops an unfinished
  // message or an older record. The file thus ends in exactly one record, where read_merge_record
  // looks for it; offset 300 is stored as the digits 000000000000012c.
  auto record = [&](std::uint64_t offset) {
    std::string r = merge_record(offset);
    std::uint64_t at = pkt::kPacketHeaderSize + body.size();
    return ip.truncate(at) && ip.write_at(at, r.data(), r.size());
  };
  // A record alone proves nothing, since the kill may have come before the target was written. If
  // the mail is not found at the recorded offset, the merge below runs again.
  if (was_merging && already_merged(t.file, recorded, body)) {
    debug_logf(0, "dobinkout: `%s' was merged into `%s' before, deleted now\n", path.c_str(),
               t.file.c_str());
    remove_intermediate(path, "*.?IP");
    ++state().messages_written;
  } else if (merge_into_packet(t.file, std::string_view(bytes).substr(0, pkt::kPacketHeaderSize),
                               body, record)) {
    remove_intermediate(path, "*.?IP");
    ++state().messages_written;
    debug_logf(1, " Packet from %s to %s  added to %s\n", format_address(origin).c_str(),
               format_address(to).c_str(), t.file.c_str());
    chat(".");
  }
  // Closed only after the delete. If the lock went first, a writer could append to the file just
  // before it is removed, and that message would be lost.
  ip.close();
  clear_bsy(t.flag);
  // Our flag for this target is already gone; this renews other flags the process may hold during
  // a long run.
  touch_busy_flags();
}

void convert_list(const BinkAreaDef& area, bool brake, const std::string& path) {
  debug_logf(1, "Outbound handling %s\n", path.c_str());
  platform::File fif;
  std::string bytes;
  if (!take(path, fif, bytes, "get_attach_info")) return;
  if (bytes.empty()) {
    remove_intermediate(path, "*.?IF");
    return;
  }
  if (bytes.size() < 8) {
    debug_logf(0, "get_attach_info: error reading *.?IF file: `%s'\n", path.c_str());
    return;
  }
  ++state().messages_read;
  const auto* h = reinterpret_cast<const std::uint8_t*>(bytes.data());
  // The 8-byte head is the one fif_head writes: zone, net, node and point, 16 bits each.
  FidoAddress to(DecodeFixed16(h), DecodeFixed16(h + 2), DecodeFixed16(h + 4), DecodeFixed16(h + 6));
  std::uint64_t recorded = 0;
  bool was_merging = read_merge_record(bytes, recorded);
  std::string lines = bytes.substr(8, bytes.size() - 8 - (was_merging ? kMergeRecordSize : 0));
  // Everything after the last LF is unfinished: in "a\r\nb" it is found at 2, so 3 bytes are kept
  // and "b" is dropped.
  std::size_t last = lines.rfind('\n');
  std::size_t complete = last == std::string::npos ? 0 : last + 1;
  if (complete < lines.size())
    debug_logf(0, "dobinkout: unfinished line at the end of `%s' ignored\n", path.c_str());
  lines.resize(complete);
  if (lines.empty()) {
    remove_intermediate(path, "*.?IF");
    return;
  }
  Target t = target_for(area, brake, to, letter_of(platform::file_part(path)), false);
  if (!t.ok) return;
  BusyResult busy = set_bsy(t.flag);
  if (busy != BusyResult::kTaken) {
    if (busy == BusyResult::kBusy) debug_logf(1, "skipping busy system: %s\n", format_address(to).c_str());
    return;
  }
  auto record = [&](std::uint64_t offset) {
    std::string r = merge_record(offset);
    std::uint64_t at = 8 + lines.size();
    return fif.truncate(at) && fif.write_at(at, r.data(), r.size());
  };
  // Same test as for packets: only lines found at the recorded offset count as merged, otherwise
  // they are appended again.
  if (was_merging && already_merged(t.file, recorded, lines)) {
    debug_logf(0, "dobinkout: `%s' was merged into `%s' before, deleted now\n", path.c_str(),
               t.file.c_str());
    remove_intermediate(path, "*.?IF");
    ++state().messages_written;
  } else if (merge_into_flow(t.file, lines, record)) {
    ++state().messages_written;
    debug_logf(1, " attach to : %s,   added to: %s\n", format_address(to).c_str(), t.file.c_str());
    // lines is not empty here, so its first character exists; it is the prefix of the first entry
    // or the start of its path.
    chat(lines[0] == '#' || lines[0] == '^' ? std::string(1, lines[0]) : "A");
    remove_intermediate(path, "*.?IF");
  }
  fif.close();
  clear_bsy(t.flag);
  touch_busy_flags();
}

// The names are collected and sorted before any merge starts, so a file that appears later waits
// for the next run.
std::vector<std::string> intermediate_files(const std::string& dir, const char* pattern) {
  std::vector<std::string> names;
  for (const platform::DirEntry& e : platform::find(dir, pattern)) names.push_back(e.name);
  sort_names(names);
  for (std::string& n : names) n = dir + "/" + n;
  return names;
}

}  // namespace

// Each file is handled on its own, and one that is skipped or fails does not stop the rest.
void convert_outbound(const BinkAreaDef& area, bool brake) {
  std::string dir = itx_directory(area);
  for (const std::string& path : intermediate_files(dir, "*.?IP")) convert_packet(area, brake, path);
  for (const std::string& path : intermediate_files(dir, "*.?IF")) convert_list(area, brake, path);
}

}  // namespace vorla::outbound
