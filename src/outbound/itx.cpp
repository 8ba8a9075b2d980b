#include "outbound/itx.h"

#include <cerrno>
#include <cstdio>
#include <unordered_map>

#include "address/aka.h"
#include "bases/pkt/packet_format.h"
#include "bases/pkt/packet_header.h"
#include "config/areas.h"
#include "message/attributes.h"
#include "outbound/bink_base.h"
#include "outbound/flow_file.h"
#include "outbound/outbound_dirs.h"
#include "outbound/outbound_names.h"
#include "package/log.h"
#include "platform/atomic_file.h"
#include "platform/fs.h"
#include "util/endian.h"
#include "util/text.h"

namespace vorla::outbound {

namespace {

// The name cache of the run, keyed by everything that decides the file.
std::unordered_map<std::string, std::string>& oip_names() {
  static std::unordered_map<std::string, std::string> names;
  return names;
}

std::string cache_key(const FidoAddress& route, const FidoAddress& own, const std::string& dir,
                      char letter, char mode) {
  return strfmt("%u:%u/%u.%u|%u:%u/%u.%u|%c%c|", route.zone, route.net, route.node, route.point,
                own.zone, own.net, own.node, own.point, letter, mode) +
         to_lower(dir);
}

// Serial numbers of new names: the first from the clock, then one more each time,
// so that a run making many names never waits for the clock to move on.
// (unique_serial waits for the clock's next hundredth of a second: a run that made
// its names from it alone could make at most a hundred a second).
std::uint32_t next_serial() {
  static std::uint32_t last = 0;
  last = last == 0 ? unique_serial() : last + 1;
  return last;
}

enum class Append { kOk, kRetry, kFailed };

// One append of payload (head first when the file is new or empty) to dir/name,
// under a no-wait lock. kRetry: the file is locked by a merge, or gone: the caller
// takes a new name.
Append append_locked(const std::string& path, bool create, const std::string& head,
                     const std::string& payload, const char* who, const std::string& route) {
  platform::File f;
  if (!f.open(path, create ? platform::File::kCreateExclusive : platform::File::kReadWrite)) {
    int err = platform::last_error();
    if (err == EEXIST || err == ENOENT) return Append::kRetry;
    std::fprintf(stderr, "%s: %s\n", path.c_str(), platform::last_error_text().c_str());
    std::fprintf(stderr, "\a%s: error opening file: `%s'\n", who, path.c_str());
    debug_logf(0, "%s: error opening file: `%s'\n", who, path.c_str());
    return Append::kFailed;
  }
  if (!f.lock(0, 0, true)) return Append::kRetry;
  // A merge may have taken and deleted the file between our open and our lock.
  if (!platform::is_same_file(f.fd(), f.path())) return Append::kRetry;
  std::int64_t size = f.size();
  if (size < 0) return Append::kFailed;
  // A merge that was killed half-way left its record: the file is the next
  // merge's now.
  if (size >= static_cast<std::int64_t>(kMergeRecordSize)) {
    std::string tail(kMergeRecordSize, '\0');
    std::uint64_t offset;
    if (f.read_at(static_cast<std::uint64_t>(size) - kMergeRecordSize, tail.data(), tail.size()) &&
        read_merge_record(tail, offset))
      return Append::kRetry;
  }
  std::string bytes = size == 0 ? head + payload : payload;
  if (!f.write_at(static_cast<std::uint64_t>(size), bytes.data(), bytes.size())) {
    debug_logf(0, "%s: error writing target file `%s'\n", who, path.c_str());
    f.truncate(static_cast<std::uint64_t>(size));
    return Append::kFailed;
  }
  if (size == 0)
    debug_logf(1, "   %s created for %s\n", platform::file_part(path).c_str(), route.c_str());
  f.close();
  if (!platform::sync_or_defer(path, create)) {
    debug_logf(0, "%s: error writing target file `%s'\n", who, path.c_str());
    return Append::kFailed;
  }
  return Append::kOk;
}

// Appends to the intermediate file for key, choosing (and remembering) a new
// name whenever the cached one cannot take it.
bool append_intermediate(const std::string& dir, const std::string& key, char letter, char mode,
                         const std::string& head, const std::string& payload, const char* who,
                         const std::string& route) {
  auto& names = oip_names();
  for (int tries = 0; tries < 100; ++tries) {
    auto it = names.find(key);
    bool create = it == names.end();
    std::string name;
    if (create) {
      name = strfmt("%08x.%cI%c", next_serial(), letter, mode);
      debug_logf(4, "get_oip_name: add new name to cache, `%s'\n", name.c_str());
    } else {
      name = it->second;
      debug_logf(4, "get_oip_name: get name from cache, `%s'\n", name.c_str());
    }
    switch (append_locked(dir + "/" + name, create, head, payload, who, route)) {
      case Append::kOk:
        names[key] = name;
        return true;
      case Append::kFailed:
        return false;
      case Append::kRetry:
        names.erase(key);
        break;
    }
  }
  debug_log(4, "get_oip_name: fail to get a new name\n");
  return false;
}

constexpr char kMergeMark[] = "\x01VMERGE\x01";  // 8 bytes

std::string fif_head(const FidoAddress& route) {
  std::uint8_t h[8];
  EncodeFixed16(h, route.zone);
  EncodeFixed16(h + 2, route.net);
  EncodeFixed16(h + 4, route.node);
  EncodeFixed16(h + 6, route.point);
  return std::string(reinterpret_cast<const char*>(h), 8);
}

}  // namespace

std::string itx_directory(const BinkAreaDef& area) {
  std::string p = platform::native_path(area.path);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (p.empty()) p = ".";
  return p + ".ITX";
}

int write_oip(const std::string& tag, const ActiveMessage& message, const TextLines& text) {
  const BinkAreaDef* area = find_bink_area(tag);
  if (area == nullptr) return 0;
  std::string dir = itx_directory(*area);
  if (!ensure_directory(dir)) return 0;
  const FidoAddress& route = message.route_to;
  FidoAddress own;
  match_aka(area->system, route, own);
  std::string subject = message.subject.str();

  if ((message.attributes & kAttrFile) && !(message.status & kStatusIgnoreattach)) {
    if (!(message.attributes & kAttrLocal)) {
      // Arrived from elsewhere: its subject must not make the mailer send (and
      // delete) files of this system.
      debug_logf(1, "writeOIP: file attach not made here, no flow line for `%s'\n",
                 subject.c_str());
    } else {
      const char* prefix = (message.flags_attributes & kFlagKfs)   ? "^"
                           : (message.flags_attributes & kFlagTfs) ? "#"
                                                                   : "";
      std::vector<std::string> paths;
      const std::string* whole = flow_line_in_memory();
      if (whole != nullptr && istarts_with(flow_path(*whole), subject) && !subject.empty())
        paths.push_back(std::string(flow_path(*whole)));  // one path, whole, blanks and all
      else
        paths = split_words(subject);
      std::string lines, bare;
      for (const std::string& p : paths) {
        if (!flow_line_acceptable(p)) {
          debug_logf(0, "writeOIP: refused flow line `%s'\n", p.c_str());
          return 0;
        }
        debug_logf(1, "   FIF : %s%s\n", prefix, p.c_str());
        lines += prefix + p + "\r\n";
        if (!bare.empty()) bare += ' ';
        bare += platform::file_part(platform::native_path(p));
      }
      if (!lines.empty()) {
        char letter = flavour_letter(message.flavour, 'F');
        if (!append_intermediate(dir, cache_key(route, own, dir, letter, 'F'), letter, 'F',
                                 fif_head(route), lines, "write_FIF", format_address(route))) {
          debug_log(0, "write_FIF: the attach could not be recorded\n");
          return 0;
        }
        subject = bare;
      }
    }
  }
  if (message.status & kStatusDummyattach) return 1;

  pkt::PackedHeader packed;
  packed.cost = 0;
  pkt::message_to_packed(message, packed);
  std::string body = pkt::encode_packed_message(packed, message.to_name, message.from_name,
                                                subject, text);
  pkt::PacketHeaderBytes head = pkt::encode_packet_header(pkt::make_pkt_header(message, own, tag));
  char letter = flavour_letter(message.flavour, 'O');
  if (!append_intermediate(dir, cache_key(route, own, dir, letter, 'P'), letter, 'P',
                           std::string(reinterpret_cast<const char*>(head.data()), head.size()),
                           body, "writeOIP", format_address(route)))
    return 0;
  debug_logf(1, "   written to Bundle %s\n", to_upper(tag).c_str());
  return 1;
}

std::string merge_record(std::uint64_t offset) {
  return std::string(kMergeMark, 8) + strfmt("%016llx", static_cast<unsigned long long>(offset));
}

bool read_merge_record(std::string_view bytes, std::uint64_t& offset) {
  if (bytes.size() < kMergeRecordSize) return false;
  std::string_view r = bytes.substr(bytes.size() - kMergeRecordSize);
  if (r.substr(0, 8) != std::string_view(kMergeMark, 8)) return false;
  std::uint64_t v = 0;
  for (char c : r.substr(8)) {
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (d < 0) return false;
    v = v << 4 | static_cast<std::uint64_t>(d);
  }
  offset = v;
  return true;
}

void reset_oip_names() { oip_names().clear(); }

}  // namespace vorla::outbound
