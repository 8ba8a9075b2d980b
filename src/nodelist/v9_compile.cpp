// Compiling nodelists into a ver9idx, and writing ver9idx and ver9inc.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>

#include "config/settings.h"
#include "nodelist/index_format.h"
#include "nodelist/ndl_index.h"
#include "nodelist/nodelist_line.h"
#include "nodelist/v9_index.h"
#include "package/fatal.h"
#include "package/log.h"
#include "platform/process.h"
#include "util/crc32.h"
#include "util/endian.h"
#include "util/text.h"

namespace vorla {

namespace {

// A hub index is the position in hubs counted from 1, and 0 means no hub.
struct NetBuild {
  std::uint16_t net = 0, zone = 0, region = 0;
  std::vector<std::pair<std::uint16_t, std::uint8_t>> nodes;  // node, hub index
  std::vector<std::uint16_t> hubs;                            // at most 255
};

// The compile state of one build.
class Compiler {
 public:
  // Makes the net of the current zone the target of the following nodes. A net met again returns
  // to its existing record, which keeps the region it was first opened with. The hub is reset, so
  // nodes before the next Hub line have none, and node 0 is added each time; finish() drops the
  // repeats.
  void open_net(std::uint16_t net) {
    auto [it, added] = index_.emplace(key(zone, net), nets_.size());
    if (added) {
      NetBuild n;
      n.net = net;
      n.zone = zone;
      n.region = region;
      nets_.push_back(std::move(n));
    }
    current_ = it->second;
    hub_index_ = 0;
    add_node(0);
  }
  void add_node(std::uint16_t node) { nets_[current_].nodes.emplace_back(node, hub_index_); }
  // The hub is itself a node under its own index: after Hub 100 as first hub, the net holds node
  // 100 with index 1, and a following node 101 gets index 1 too. The index has one byte, so a hub
  // beyond the 255th is kept as a plain node, and it and the nodes after it get index 0.
  void add_hub(std::uint16_t node) {
    std::vector<std::uint16_t>& hubs = nets_[current_].hubs;
    if (hubs.size() < kV9MaxHubsPerNet) {
      hubs.push_back(node);
      hub_index_ = static_cast<std::uint8_t>(hubs.size());
    } else {
      hub_index_ = 0;
    }
    add_node(node);
  }
  // A zone number also serves as region and net number until a Region or Host line changes them,
  // so zone must be set before open_net() builds its key.
  void zone_line(std::uint16_t z) {
    zone = region = z;
    open_net(z);
    std::printf("Zone %-5u Region %-5u\r", zone, region);
  }
  void region_line(std::uint16_t r) {
    region = r;
    open_net(r);
    std::printf("Zone %-5u Region %-5u\r", zone, region);
  }
  bool file(const std::string& path, std::string_view text, std::uint16_t dz, std::uint16_t dr);
  std::optional<std::string> finish(std::uint32_t now);

  std::uint16_t zone = 0, region = 0;

 private:
  // The net sits in the high half so that the map iterates by net and then zone, the order the net
  // table needs. Net 2 in zone 5 gives 131077, which comes before net 3 in zone 1 with 196609.
  static std::uint32_t key(std::uint16_t z, std::uint16_t n) {
    return static_cast<std::uint32_t>(n) << 16 | z;
  }
  std::vector<NetBuild> nets_;                  // in the order first met
  std::map<std::uint32_t, std::size_t> index_;  // net << 16 | zone -> position
  std::size_t current_ = 0;
  std::uint8_t hub_index_ = 0;
};

// Adds one file to the nets gathered so far. The zone and region left by the previous file do not
// carry over, because the first line that is not skipped either is a Zone line or brings in the
// defaults.
bool Compiler::file(const std::string& path, std::string_view text, std::uint16_t dz,
                    std::uint16_t dr) {
  NodelistLines lines(text);
  std::string_view line;
  std::size_t offset = 0;
  bool started = false;
  while (lines.next(line, offset)) {
    NodelistLine l = parse_nodelist_line(line);
    if (l.kind == NodelistKind::kSkip) continue;
    if (!started) {
      started = true;
      // A malformed first line counts as a start too and brings in the defaults. With defaults 2
      // and 50, nets 2 and 50 of zone 2 are opened before the line itself is handled.
      if (l.kind != NodelistKind::kZone) {
        if (dz == 0xFFFF || dr == 0xFFFF) {
          debug_logf(0, "no default zone/reg defined for nodelist `%s'\n", path.c_str());
          return false;
        }
        zone_line(dz);
        region_line(dr);
      }
    }
    switch (l.kind) {
      case NodelistKind::kMalformed:
      // A bad line costs only itself; the current net and hub stay, and the compile goes on.
      case NodelistKind::kBadNumber:
        debug_logf(3, "v9_compile: error parsing string `%s'\n", std::string(line).c_str());
        break;
      case NodelistKind::kZone:
        zone_line(l.number);
        break;
      case NodelistKind::kRegion:
        region_line(l.number);
        break;
      case NodelistKind::kHost:
        open_net(l.number);
        break;
      case NodelistKind::kHub:
        add_hub(l.number);
        break;
      case NodelistKind::kNode:
      case NodelistKind::kPvt:
      case NodelistKind::kHold:
      case NodelistKind::kDown:
        add_node(l.number);
        break;
      default:
        break;
    }
  }
  if (!started) {
    // Nothing but comments: the defaults stand for the file's first line.
    if (dz == 0xFFFF || dr == 0xFFFF) {
      debug_logf(0, "no default zone/reg defined for nodelist `%s'\n", path.c_str());
      return false;
    }
    zone_line(dz);
    region_line(dr);
  }
  // The closing net of every file.
  open_net(0xFFFF);
  return true;
}

// Lays out the file image: header, net table, then for each net its nodes followed by its hubs.
// Sizes are settled first, so the buffer is allocated once and every offset is known to fit.
std::optional<std::string> Compiler::finish(std::uint32_t now) {
  std::uint64_t records = 0;
  std::size_t max_hubs = 0;
  for (NetBuild& n : nets_) {
    // The sort must be stable: unique() keeps the first of equal nodes, which is then the one read
    // first. Nodes (5, hub 1), (0, hub 0), (5, hub 2) become (0, hub 0), (5, hub 1).
    std::stable_sort(n.nodes.begin(), n.nodes.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    n.nodes.erase(std::unique(n.nodes.begin(), n.nodes.end(),
                              [](const auto& a, const auto& b) { return a.first == b.first; }),
                  n.nodes.end());
    // Node numbers 0 to 65535 allow 65536 distinct nodes, one more than the 2-byte count can hold.
    if (n.nodes.size() > 0xFFFF) {
      debug_logf(0, "v9 compile error: net %u has more than 65535 nodes\n", n.net);
      return std::nullopt;
    }
    records += n.nodes.size() + n.hubs.size();
    max_hubs = std::max(max_hubs, n.hubs.size());
  }
  // Two nets with five node and hub records in all give a node base of 64 + 24 = 88 and a size of
  // 88 + 15 = 103. The sum is made in 64 bits because offsets are stored in 4 bytes.
  const std::uint64_t node_base = kV9Header + kV9NetRecord * nets_.size();
  const std::uint64_t size = node_base + kV9NodeRecord * records;
  if (size > 0xFFFFFFFFu) {
    debug_logf(0, "v9 compile error: index of %llu bytes too large\n",
               static_cast<unsigned long long>(size));
    return std::nullopt;
  }
  std::string out(static_cast<std::size_t>(size), '\0');
  auto* p = reinterpret_cast<std::uint8_t*>(out.data());
  EncodeFixed16(p + kV9Version, kV9FormatVersion);
  EncodeFixed32(p + kV9Magic, kV9MagicNumber);
  EncodeFixed32(p + kV9Nets, static_cast<std::uint32_t>(nets_.size()));
  EncodeFixed32(p + kV9Nodes, static_cast<std::uint32_t>(records));
  EncodeFixed16(p + kV9MaxHubs, static_cast<std::uint16_t>(max_hubs));
  EncodeFixed32(p + kV9Time, now);
  // Node groups in the order the nets were met; the net table sorted by net, zone.
  std::vector<std::uint64_t> first(nets_.size());
  std::uint64_t at = node_base;
  for (std::size_t i = 0; i < nets_.size(); ++i) {
    first[i] = at;
    for (const auto& [node, hub] : nets_[i].nodes) {
      EncodeFixed16(p + at, node);
      p[at + 2] = hub;
      at += kV9NodeRecord;
    }
    // Hub records are not part of the net's node count; they are found right behind its nodes.
    // With a first offset of 88 and four nodes, hub 1 lies at 100.
    for (std::size_t k = 0; k < nets_[i].hubs.size(); ++k) {
      EncodeFixed16(p + at, nets_[i].hubs[k]);
      p[at + 2] = static_cast<std::uint8_t>(k + 1);
      at += kV9NodeRecord;
    }
  }
  std::size_t row = 0;
  for (const auto& [key, i] : index_) {  // ascending net, then zone
    std::uint8_t* r = p + kV9Header + kV9NetRecord * row++;
    const NetBuild& n = nets_[i];
    EncodeFixed16(r + kV9NetNet, n.net);
    EncodeFixed16(r + kV9NetZone, n.zone);
    EncodeFixed16(r + kV9NetRegion, n.region);
    EncodeFixed16(r + kV9NetCount, static_cast<std::uint16_t>(n.nodes.size()));
    EncodeFixed32(r + kV9NetFirst, static_cast<std::uint32_t>(first[i]));
  }
  std::printf("%zu nets, %llu nodes       \n", nets_.size(),
              static_cast<unsigned long long>(records));
  std::fflush(stdout);
  return out;
}

// The process id keeps two processes from writing to the same temporary file, and the name stays
// in the target's directory.
std::string temp_name(const std::string& path) {
  return strfmt("%s.%ld.tmp", path.c_str(), platform::process_id());
}

}  // namespace

std::optional<std::string> v9_compile(const std::vector<std::string>& names, const std::string& dir,
                                      std::uint16_t default_zone, std::uint16_t default_region,
                                      std::uint32_t now, std::vector<std::uint32_t>* crcs) {
  // One compiler serves all files, so a net that appears in the same zone of several files ends up
  // as one record.
  Compiler c;
  if (crcs) crcs->clear();
  for (const std::string& name : names) {
    std::string path = dir + name;
    std::printf("compiling:`%s'\n", path.c_str());
    std::fflush(stdout);
    std::string text;
    if (!platform::read_file(path, text)) {
      std::fprintf(stderr, "%s: %s\n", path.c_str(), platform::last_error_text().c_str());
      std::fflush(stderr);
      debug_logf(0, "v9 compile, can't open nodelist file `%s'\n", path.c_str());
      return std::nullopt;
    }
    if (!c.file(path, text, default_zone, default_region)) return std::nullopt;
    // The checksum is taken from the text in memory, so it belongs to the compiled bytes even if
    // the file changes meanwhile.
    if (crcs) crcs->push_back(crc32_bytes(text));
  }
  return c.finish(now);
}

bool v9_build(const std::vector<std::string>& names, const std::string& dir, const std::string& ext,
              std::uint16_t default_zone, std::uint16_t default_region) {
  std::vector<std::uint32_t> crcs;
  std::optional<std::string> index =
      v9_compile(names, dir, default_zone, default_region,
                 static_cast<std::uint32_t>(std::time(nullptr)), &crcs);
  if (!index) return false;
  // A temporary entry that only carries the directory and extension to index_file().
  NodelistEntry where;
  where.dir = dir;
  where.ext = ext;
  std::string idx_path = index_file(where, "ver9idx");
  std::printf("writing %s\n", idx_path.c_str());
  if (!platform::replace_file(idx_path, temp_name(idx_path), *index))
    fatal(strfmt("v9_build: error writing version 9 index file `%s'\n", idx_path.c_str()));
  // The net count is read back from the image, as v9_compile() returns nothing but the bytes.
  std::size_t nets = DecodeFixed32(reinterpret_cast<const std::uint8_t*>(index->data()) + kV9Nets);
  std::printf("size: header %ld nets %ld nodes %ld\n", static_cast<long>(kV9Header),
              static_cast<long>(kV9NetRecord * nets),
              static_cast<long>(index->size() - kV9Header - kV9NetRecord * nets));
  debug_logf(4, "done making v9 nodelist\n");
  std::string inc_path = index_file(where, "ver9inc");
  bool chat = settings().chat;
  if (chat) std::printf("building v9 index `%s'...", inc_path.c_str());
  std::string inc;
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::uint8_t buf[kIncRecord];
    // On success crcs has one value per name in the same order, so the index i pairs them.
    encode_inc(buf, inc_record_for(names[i], crcs[i]));
    inc.append(reinterpret_cast<const char*>(buf), sizeof buf);
    debug_logf(4, "v9: crc done\n");
  }
  if (!platform::replace_file(inc_path, temp_name(inc_path), inc))
    fatal(strfmt("v9: error writing v9 index file `%s'\n", inc_path.c_str()));
  if (chat) std::printf("  done\n");
  std::fflush(stdout);
  return true;
}

}  // namespace vorla
