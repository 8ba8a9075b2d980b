// Building and checking the NODELIST index files.
#include <cstdio>
#include <limits>

#include "config/settings.h"
#include "nodelist/ndl_index.h"
#include "nodelist/nodelist_line.h"
#include "package/log.h"
#include "platform/process.h"
#include "files/file_crc.h"
#include "util/crc32.h"
#include "util/text.h"

namespace vorla {

namespace {

// Tallies of one nodelist file, kept only for the summary that ndl_build prints; none of them
// reaches the index files.
struct Counts {
  int zones = 0, regions = 0, hosts = 0, hubs = 0, nodes = 0, pvt = 0, hold = 0, down = 0;
};

void say(int level, const std::string& text) {
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
  debug_log(level, text);
}

// Appends the records of one nodelist text (file number file, from 1).
void index_text(std::string_view text, std::uint8_t file, std::string& idx, Counts& n) {
  // NodelistLines yields each line with the offset at which it starts, which is what a record
  // stores so that a look-up can begin reading right at the net's line.
  NodelistLines lines(text);
  std::string_view line;
  std::size_t offset = 0;
  while (lines.next(line, offset)) {
    NodelistLine l = parse_nodelist_line(line);
    IdxRecord r;
    switch (l.kind) {
      case NodelistKind::kMalformed:
        debug_logf(3, "ndl_build: error parsing string `%s'\n", std::string(line).c_str());
        // Inside the switch, continue moves on to the next line and so skips the record written
        // below; only the three cases that end in break get one.
        continue;
      case NodelistKind::kBadNumber:
        debug_logf(3, "ndl_build: incorrect number in `%s'\n", std::string(line).c_str());
        continue;
      case NodelistKind::kZone:
        ++n.zones;
        r.kind = kIdxZone;
        break;
      case NodelistKind::kRegion:
        ++n.regions;
        r.kind = kIdxRegion;
        break;
      case NodelistKind::kHost:
        ++n.hosts;
        r.kind = kIdxHost;
        break;
      case NodelistKind::kHub:
        // Hubs and nodes are counted but not indexed: the look-up finds them by parsing the text
        // from their net's offset onwards.
        ++n.hubs;
        continue;
      case NodelistKind::kNode:
        ++n.nodes;
        continue;
      case NodelistKind::kPvt:
        ++n.pvt;
        continue;
      case NodelistKind::kHold:
        ++n.hold;
        continue;
      case NodelistKind::kDown:
        ++n.down;
        continue;
      default:
        continue;
    }
    r.number = l.number;
    r.file = file;
    // The cast cannot overflow because ndl_build refuses larger texts. Host 5020 at byte 1234 of
    // the third file becomes the ten bytes 02, 9C 13 00 00, 03, D2 04 00 00.
    r.offset = static_cast<std::int32_t>(offset);
    std::uint8_t buf[kNodeIdxRecord];
    encode_idx(buf, r);
    idx.append(reinterpret_cast<const char*>(buf), sizeof buf);
  }
}

// The temporary file lies beside its target, so the rename stays within one directory, and the
// process id keeps two simultaneous builds from writing to the same name.
std::string temp_name(const std::string& path) {
  return strfmt("%s.%ld.tmp", path.c_str(), platform::process_id());
}

}  // namespace

// dir is joined as it stands and must already end in a separator: "/ndl/" with extension "ndl"
// gives "/ndl/nodeidx.ndl".
std::string index_file(const NodelistEntry& entry, const char* base) {
  return entry.dir + base + "." + entry.ext;
}

bool inc_names_file(const IncRecord& record, const std::string& name) {
  if (!iequals(record.name, std::string_view(name).substr(0, kIncNameWidth))) return false;
  // A name that fits the field has been compared whole by now. A longer one also needs its length,
  // capped at 255 as when stored: "nodelist.z2.365" is kept as "nodelist.z2." with length 15, so
  // "nodelist.z2.366" matches too and only the CRC can tell them apart.
  return name.size() <= kIncNameWidth || record.length == inc_record_for(name, 0).length;
}

bool ndl_build(const std::vector<std::string>& names, const std::string& dir,
               const std::string& ext) {
  // Both indexes are gathered in memory and written after the last nodelist was read, so an
  // unreadable nodelist leaves the old index files untouched.
  std::string idx, inc;
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::string path = dir + names[i];
    std::string text;
    // Offsets are stored in 31 bits.
    if (!platform::read_file(path, text) ||
        text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
      debug_logf(0, "ndl_build: error opening nodelist file `%s'\n", path.c_str());
      return false;
    }
    Counts n;
    // File numbers count from 1: names[0] is file 1 in nodeidx and the first record of nodeinc.
    // Both indexes depend on this shared order.
    index_text(text, static_cast<std::uint8_t>(i + 1), idx, n);
    say(1, names[i] + ":\n");
    say(1, strfmt("         found %d zones, %d regions, %d hosts, %d hubs, %d nodes\n", n.zones,
                  n.regions, n.hosts, n.hubs, n.nodes));
    say(1, strfmt("         Pvt:%d Hold:%d Down:%d\n", n.pvt, n.hold, n.down));
    std::uint8_t buf[kIncRecord];
    // The CRC is taken from the same bytes that gave the offsets, not from a second read, so
    // nodeinc describes exactly the text that nodeidx points into.
    encode_inc(buf, inc_record_for(names[i], crc32_bytes(text)));
    inc.append(reinterpret_cast<const char*>(buf), sizeof buf);
  }
  NodelistEntry where;
  where.dir = dir;
  where.ext = ext;
  // nodeinc last: the check trusts it.
  const std::pair<const char*, const std::string*> files[] = {{"nodeidx", &idx}, {"nodeinc", &inc}};
  for (const auto& [base, data] : files) {
    std::string path = index_file(where, base);
    if (!platform::replace_file(path, temp_name(path), *data)) {
      debug_logf(0, "ndl_build: error creating index file `%s'\n", path.c_str());
      return false;
    }
  }
  return true;
}

bool index_up_to_date(const std::string& idx_path, const std::string& inc_path,
                      const std::string& dir, const std::vector<std::string>& names,
                      const char* prefix, const char* chat_text) {
  // Only the presence of the index file is tested here; judging its contents is left to the
  // caller.
  bool found = platform::is_regular_file(idx_path);
  debug_logf(3, "trying to find index file `%s'... %s", idx_path.c_str(),
             found ? "ok\n" : "not found.\n");
  if (!found) return false;
  std::string inc;
  bool opened = platform::read_file(inc_path, inc);
  debug_logf(3, "trying to open index file `%s'... %s", inc_path.c_str(),
             opened ? "ok\n" : "failed.\n");
  if (!opened) return false;
  bool chat = settings().chat;
  if (chat) std::fputs(chat_text, stdout);
  // Finishes the line that chat_text began. Each return below goes through it, failures included.
  auto done = [&](bool result) {
    if (chat) {
      std::fputs("done\n", stdout);
      std::fflush(stdout);
    }
    return result;
  };
  std::size_t count = 0;
  for (std::size_t at = 0; at < inc.size(); at += kIncRecord) {
    // The loop condition keeps the subtraction from wrapping. With 40 bytes, records are read at 0
    // and 17, and the 6 bytes left at 34 fail the check.
    if (inc.size() - at < kIncRecord) {
      debug_logf(3, "%s: nodeinc record is of incorrect size\n", prefix);
      return done(false);
    }
    ++count;
    // Must come before names[count - 1], which a surplus record would read past the end.
    if (count > names.size()) {
      debug_logf(3, "%s: the number of nodelist files in config and indexfile don`t match\n",
                 prefix);
      return done(false);
    }
    IncRecord r = decode_inc(reinterpret_cast<const std::uint8_t*>(inc.data()) + at);
    const std::string& name = names[count - 1];
    if (!inc_names_file(r, name)) {
      debug_logf(2, "%s: nodelist names changed: old:`%s' new:`%s'\n", prefix, r.name.c_str(),
                 name.c_str());
      return done(false);
    }
    std::string path = dir + name;
    if (!platform::is_regular_file(path)) {
      debug_logf(3, "%s: incorrect filename stored in nodeinc : `%s'\n", prefix, path.c_str());
      return done(false);
    }
    // Catches a nodelist whose contents changed under an unchanged name. It comes last because it
    // has to go through the whole file.
    if (crc32(path) != r.crc) {
      debug_logf(3, "%s: CRC don`t match (%s)\n", prefix, path.c_str());
      return done(false);
    }
  }
  // The loop stops at surplus records; this finds too few, such as an empty inc file when files
  // were chosen.
  if (count != names.size()) {
    debug_logf(3, "%s: the number of nodelist files in config and indexfile don`t match\n", prefix);
    return done(false);
  }
  return done(true);
}

}  // namespace vorla
