// The NODELIST look-up over indexes kept in memory between look-ups.
#include <algorithm>

#include "config/settings.h"
#include "nodelist/ndl_index.h"
#include "nodelist/nodelist_line.h"
#include "package/log.h"
#include "util/crc32.h"

namespace vorla {

namespace {

bool logging(int level) {
  const DebugLog& log = debug_log_state();
  return log.is_open() && (level <= log.level || !log.include.empty());
}

std::uint32_t net_key(std::uint16_t zone, std::uint16_t net) {
  return static_cast<std::uint32_t>(zone) << 16 | net;
}

// Which record a look-up of zone:net stops at: the first Zone, Region or Host
// record of that number, in index order, seen while the zone is the address's. A
// Zone record is a net too (the zone's own net, 1:1/19), as in the nodelist. A
// file whose first record is not a Zone record is in its entry's default zone (the
// main address's zone when none is given) until a Zone record says otherwise, and
// is passed over whole by a look-up in another zone.
void map_records(NdlLoaded& l, std::uint16_t default_zone) {
  l.first_record.clear();
  l.main_zone = settings().main_address.zone;
  std::uint16_t fallback = default_zone ? default_zone : l.main_zone;
  std::uint8_t file = 0;
  bool gated = false, have_zone = false;
  std::uint16_t gate = 0, zone = 0;
  for (std::size_t i = 0; i < l.records.size(); ++i) {
    const IdxRecord& r = l.records[i];
    if (r.file != file) {
      file = r.file;
      gated = r.kind != kIdxZone;
      gate = fallback;
      have_zone = gated;
      zone = fallback;
    }
    if (r.kind == kIdxZone) {
      zone = static_cast<std::uint16_t>(r.number);
      have_zone = true;
    }
    if (!have_zone || (gated && zone != gate)) continue;
    l.first_record.emplace(net_key(zone, static_cast<std::uint16_t>(r.number)), i);
  }
}

// Reads nodeidx and nodeinc and checks every record.
void load_index(NdlLoaded& l, const NodelistEntry& entry, const std::string& idx_path,
                const std::string& inc_path) {
  std::string idx, inc;
  if (!platform::read_file(idx_path, idx) || !platform::read_file(inc_path, inc) ||
      idx.size() % kNodeIdxRecord != 0 || inc.size() % kIncRecord != 0 || inc.empty()) {
    debug_logf(0, "is_listed: index files `%s' and `%s' cannot be read or are damaged\n",
               idx_path.c_str(), inc_path.c_str());
    return;
  }
  const auto* p = reinterpret_cast<const std::uint8_t*>(inc.data());
  for (std::size_t at = 0; at < inc.size(); at += kIncRecord) {
    IncRecord r = decode_inc(p + at);
    NdlFile f;
    std::size_t i = l.inc.size();
    // A name longer than the field is known only from the files chosen for the entry.
    std::string name = r.name;
    if (r.length > kIncNameWidth) {
      if (i >= entry.names.size() || !inc_names_file(r, entry.names[i])) {
        debug_logf(0, "is_listed: nodeinc `%s' names a file this entry did not choose\n",
                   inc_path.c_str());
        return;
      }
      name = entry.names[i];
    }
    // A name from the file is a name in the entry's directory, never a path.
    if (name.empty() || name.find_first_of("/\\") != std::string::npos || name == "." ||
        name == "..") {
      debug_logf(0, "is_listed: damaged record in index file `%s'\n", inc_path.c_str());
      return;
    }
    f.path = entry.dir + name;
    l.inc.push_back(r);
    l.files.push_back(std::move(f));
  }
  p = reinterpret_cast<const std::uint8_t*>(idx.data());
  for (std::size_t at = 0; at < idx.size(); at += kNodeIdxRecord) {
    IdxRecord r = decode_idx(p + at);
    // Records of other kinds are passed over by every look-up.
    if (r.kind > kIdxHost) continue;
    if (r.file < 1 || r.file > l.files.size() || r.offset < 0) {
      debug_logf(0, "is_listed: damaged record in index file `%s'\n", idx_path.c_str());
      return;
    }
    l.records.push_back(r);
  }
  map_records(l, entry.default_zone);
  l.good = true;
}

// The nodelist file of a record, read again when it changed. nullptr when it is
// missing or differs from the file the index was built from.
NdlFile* nodelist_file(NdlLoaded& l, std::size_t i) {
  NdlFile& f = l.files[i];
  if (f.loaded && !recheck_due(f.checked)) return f.good ? &f : nullptr;
  platform::FileIdentity id;
  if (!platform::file_identity(f.path, id)) {
    debug_logf(0, "is_listed: error opening nodelist file `%s'\n", f.path.c_str());
    f.loaded = false;
    return nullptr;
  }
  if (!f.loaded || !(id == f.id)) {
    f.loaded = true;
    f.id = id;
    f.checked = std::chrono::steady_clock::now();
    f.segments.clear();
    f.text.clear();
    f.good = platform::read_file(f.path, f.text) && crc32_bytes(f.text) == l.inc[i].crc;
    if (!f.good) f.text.clear();
  }
  if (!f.good) {
    debug_logf(0, "is_listed: nodelist file `%s' changed since its index was built\n",
               f.path.c_str());
    return nullptr;
  }
  return &f;
}

// The nodes of the net whose line starts at offset, with their uplinks: the net's
// line and those that follow, up to the next Zone, Region or Host line of another
// number. Hold and Down nodes are left out.
std::vector<std::pair<std::uint16_t, std::uint16_t>> parse_segment(std::string_view text,
                                                                   std::size_t offset,
                                                                   std::uint16_t net) {
  std::vector<std::pair<std::uint16_t, std::uint16_t>> nodes;
  NodelistLines lines(text, offset);
  std::string_view line;
  std::size_t at = 0;
  std::uint16_t uplink = 0;
  while (lines.next(line, at)) {
    NodelistLine l = parse_nodelist_line(line);
    if (l.kind == NodelistKind::kMalformed || l.kind == NodelistKind::kBadNumber) {
      debug_logf(3, "ndl_lookup: error parsing string `%s'\n", std::string(line).c_str());
      continue;
    }
    if (opens_segment(l.kind)) {
      if (l.number == net) continue;
      break;
    }
    if (l.kind == NodelistKind::kHub) uplink = l.number;
    if (l.kind == NodelistKind::kHub || l.kind == NodelistKind::kNode ||
        l.kind == NodelistKind::kPvt)
      nodes.emplace_back(l.number, uplink);
  }
  // The first line of a node number is the one a scan of the segment meets.
  std::stable_sort(nodes.begin(), nodes.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  nodes.erase(std::unique(nodes.begin(), nodes.end(),
                          [](const auto& a, const auto& b) { return a.first == b.first; }),
              nodes.end());
  return nodes;
}

// One entry's answer. A failure (missing or damaged index, missing or changed
// nodelist) sets stop: the look-up then answers "not listed" without trying further
// entries, as for a read error.
std::uint16_t lookup_entry(NodelistEntry& entry, const FidoAddress& a, bool& stop) {
  if (!entry.ndl || recheck_due(entry.ndl->checked)) {
    std::string idx_path = index_file(entry, "nodeidx");
    std::string inc_path = index_file(entry, "nodeinc");
    platform::FileIdentity inc_id, idx_id;
    bool have_inc = platform::file_identity(inc_path, inc_id);
    debug_logf(4, "trying to open index file `%s'... %s", inc_path.c_str(),
               have_inc ? "ok.\n" : "failed.\n");
    bool have_idx = have_inc && platform::file_identity(idx_path, idx_id);
    if (have_inc)
      debug_logf(4, "trying to open index file `%s'... %s", idx_path.c_str(),
                 have_idx ? "ok.\n" : "failed.\n");
    if (!have_idx) {
      debug_logf(0, "is_listed: index file `%s' not found, not listed\n",
                 (have_inc ? idx_path : inc_path).c_str());
      entry.ndl.reset();
      stop = true;
      return kNotListed;
    }
    if (!entry.ndl || !(entry.ndl->idx_id == idx_id) || !(entry.ndl->inc_id == inc_id)) {
      entry.ndl = std::make_shared<NdlLoaded>();
      entry.ndl->idx_id = idx_id;
      entry.ndl->inc_id = inc_id;
      entry.ndl->checked = std::chrono::steady_clock::now();
      load_index(*entry.ndl, entry, idx_path, inc_path);
    }
  }
  NdlLoaded& l = *entry.ndl;
  if (!l.good) {
    stop = true;
    return kNotListed;
  }
  if (l.main_zone != settings().main_address.zone) map_records(l, entry.default_zone);
  auto it = l.first_record.find(net_key(a.zone, a.net));
  if (it == l.first_record.end()) return kNotListed;
  if (a.node == 0) return 0;
  // The design stops at the net's record whatever the nodelist says.
  stop = true;
  const IdxRecord& r = l.records[it->second];
  NdlFile* f = nodelist_file(l, r.file - 1u);
  if (!f) return kNotListed;
  if (static_cast<std::size_t>(r.offset) >= f->text.size()) {
    debug_logf(4, "is_listed: seek error in nodelist file\n");
    return kNotListed;
  }
  auto seg = f->segments.find(r.offset);
  if (seg == f->segments.end())
    seg = f->segments.emplace(r.offset, parse_segment(f->text, r.offset, a.net)).first;
  const auto& nodes = seg->second;
  auto n = std::lower_bound(nodes.begin(), nodes.end(), a.node,
                            [](const auto& p, std::uint16_t v) { return p.first < v; });
  if (n == nodes.end() || n->first != a.node) {
    debug_logf(4, "is_listed: node %d not found in the current region/net (%d)\n", a.node, a.net);
    return kNotListed;
  }
  debug_logf(4, "is_listed: node found OK (uplink: /%d)\n", n->second);
  return n->second;
}

}  // namespace

std::uint16_t is_listed(NodelistBlock& block, const FidoAddress& address) {
  if (logging(4)) {
    debug_logf(4, "is_listed: nodelist look-up for address: %s\n", format_address(address).c_str());
    debug_logf(4, "is_listed: current nodelist block name: %s\n", block.tag.c_str());
  }
  if (!block.active) return kNotListed;
  for (NodelistEntry& entry : block.entries) {
    bool stop = false;
    std::uint16_t answer = lookup_entry(entry, address, stop);
    debug_logf(4, "is_listed: end of scanning current idx\n");
    if (answer != kNotListed) {
      debug_logf(4, "is_listed: node found, no need to go to next idx\n");
      return answer;
    }
    if (stop) break;
  }
  debug_logf(4, "is_listed: done scanning all nodelists\n");
  return kNotListed;
}

}  // namespace vorla
