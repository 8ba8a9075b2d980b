// Loading, checking and searching ver9idx files.
#include "address/address.h"
#include "nodelist/ndl_index.h"
#include "nodelist/v9_index.h"
#include "package/log.h"
#include "util/endian.h"

namespace vorla {

namespace {

// Here first is a byte offset from the start of the file, not a record number.
struct NetRecord {
  std::uint16_t net, zone, region, count;
  std::uint32_t first;
};

NetRecord net_at(const std::uint8_t* p, std::size_t i) {
  const std::uint8_t* r = p + kV9Header + kV9NetRecord * i;
  return {DecodeFixed16(r + kV9NetNet), DecodeFixed16(r + kV9NetZone),
          DecodeFixed16(r + kV9NetRegion), DecodeFixed16(r + kV9NetCount),
          DecodeFixed32(r + kV9NetFirst)};
}

// Puts the net in the high 16 bits, so records sort by net and then by zone: net 1, zone 2 gives
// 65538. The zones of one net therefore lie side by side, which search relies on.
std::uint32_t net_key(std::uint16_t net, std::uint16_t zone) {
  return static_cast<std::uint32_t>(net) << 16 | zone;
}

}  // namespace

// Checks the offsets and the strict order that search relies on, since search does not check them
// again. The bytes move into the index only after the last check, so p stays valid until then.
std::optional<V9Index> V9Index::parse(std::string bytes) {
  if (bytes.size() < kV9Header) return std::nullopt;
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  if (static_cast<std::int16_t>(DecodeFixed16(p + kV9Version)) != kV9FormatVersion ||
      DecodeFixed32(p + kV9Magic) != kV9MagicNumber)
    return std::nullopt;
  std::int32_t nets = static_cast<std::int32_t>(DecodeFixed32(p + kV9Nets));
  std::int32_t records = static_cast<std::int32_t>(DecodeFixed32(p + kV9Nodes));
  if (nets < 0 || records < 0) return std::nullopt;
  // Computed in 64 bits, so large counts cannot wrap around to a size that matches. The fit must
  // be exact: a short file and one with extra bytes both fail.
  const std::uint64_t node_base = kV9Header + kV9NetRecord * static_cast<std::uint64_t>(nets);
  if (node_base + kV9NodeRecord * static_cast<std::uint64_t>(records) != bytes.size())
    return std::nullopt;
  for (std::size_t i = 0; i < static_cast<std::size_t>(nets); ++i) {
    NetRecord n = net_at(p, i);
    if (i > 0) {
      NetRecord prev = net_at(p, i - 1);
      if (net_key(prev.net, prev.zone) >= net_key(n.net, n.zone)) return std::nullopt;
    }
    if (n.first < node_base || (n.first - node_base) % kV9NodeRecord != 0) return std::nullopt;
    const std::uint64_t start = (n.first - node_base) / kV9NodeRecord;
    if (start + n.count > static_cast<std::uint64_t>(records)) return std::nullopt;
    for (std::uint64_t k = 0; k < n.count; ++k) {
      const std::uint8_t* r = p + n.first + kV9NodeRecord * k;
      if (k > 0 && DecodeFixed16(r - kV9NodeRecord) >= DecodeFixed16(r)) return std::nullopt;
      // A hub byte of 0 means none; otherwise it counts from 1 into the records just behind the
      // net's nodes. With start 10, count 5 and hub 2 the record is 16, so at least 17 must exist.
      std::uint8_t hub = r[2];
      if (hub != 0 && start + n.count + hub - 1 >= static_cast<std::uint64_t>(records))
        return std::nullopt;
    }
  }
  V9Index index;
  index.bytes_ = std::move(bytes);
  index.nets_ = static_cast<std::size_t>(nets);
  index.records_ = static_cast<std::size_t>(records);
  return index;
}

// Returns 0 when found, 1 when found for zone 0 in a net that several zones have, -1 when the net
// is 0 or missing, and -2 when only the node is missing. The out pointers may be null and are
// written only on success.
int V9Index::search(std::uint16_t zone, std::uint16_t net, std::uint16_t node,
                    std::uint16_t* out_zone, std::uint16_t* out_region,
                    std::uint16_t* out_hub) const {
  if (net == 0) return -1;
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes_.data());
  // First net record not below (net, zone); for zone 0, the net's lowest zone.
  std::size_t lo = 0, hi = nets_;
  const std::uint32_t want = net_key(net, zone);
  while (lo < hi) {
    std::size_t mid = lo + (hi - lo) / 2;
    NetRecord n = net_at(p, mid);
    if (net_key(n.net, n.zone) < want)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo == nets_) return -1;
  NetRecord first = net_at(p, lo);
  if (first.net != net || (zone != 0 && first.zone != zone)) return -1;
  // Records are sorted by net, so one look ahead tells whether several zones share it. The loop
  // then tries them upwards and the first with the node wins.
  const bool group = zone == 0 && lo + 1 < nets_ && net_at(p, lo + 1).net == net;
  for (std::size_t i = lo; i < nets_; ++i) {
    NetRecord n = net_at(p, i);
    if (n.net != net || (zone != 0 && n.zone != zone)) break;
    std::size_t a = 0, b = n.count;
    while (a < b) {
      std::size_t mid = a + (b - a) / 2;
      std::uint16_t v = DecodeFixed16(p + n.first + kV9NodeRecord * mid);
      if (v < node)
        a = mid + 1;
      else
        b = mid;
    }
    // Without a match a can equal n.count, and r then points behind the net's nodes, so a must be
    // tested before r is read.
    const std::uint8_t* r = p + n.first + kV9NodeRecord * a;
    if (a < n.count && DecodeFixed16(r) == node) {
      if (out_zone) *out_zone = n.zone;
      if (out_region) *out_region = n.region;
      if (out_hub) {
        std::uint8_t k = r[2];
        *out_hub = k == 0 ? 0 : DecodeFixed16(p + n.first + kV9NodeRecord * (n.count + k - 1u));
      }
      return group ? 1 : 0;
    }
    if (!group) break;
  }
  return -2;
}

std::optional<V9Index> v9_load(const std::string& path) {
  std::string bytes;
  if (!platform::read_file(path, bytes)) return std::nullopt;
  return V9Index::parse(std::move(bytes));
}

// Asks the entries in order and stops at the first that lists the address. An entry whose file is
// missing or fails to load ends the whole search with false; later entries are not asked.
bool is_v9_listed(NodelistBlock& block, const FidoAddress& address, V9Listing& out) {
  const DebugLog& log = debug_log_state();
  const bool tracing = log.is_open() && (log.level >= 4 || !log.include.empty());
  std::string shown = tracing ? format_address(address) : std::string();
  if (!block.active) {
    debug_logf(4, "v9 nodelist `%s' is inactive, ignored\n", block.tag.c_str());
    return false;
  }
  for (NodelistEntry& entry : block.entries) {
    if (!entry.v9 || !entry.v9->index || recheck_due(entry.v9->checked)) {
      std::string path = index_file(entry, "ver9idx");
      platform::FileIdentity id;
      bool present = platform::file_identity(path, id);
      // Loads again only when the file's identity has changed. A file that failed to parse keeps
      // its identity without an index, so it is reported again but not parsed again until it
      // changes.
      if (present && (!entry.v9 || !(entry.v9->id == id))) {
        entry.v9 = std::make_shared<V9Loaded>();
        entry.v9->id = id;
        entry.v9->checked = std::chrono::steady_clock::now();
        entry.v9->index = v9_load(path);
      }
      if (!present || !entry.v9->index) {
        if (!present) entry.v9.reset();
        debug_logf(0, "is_v9_listed: error opening v9 nodelist:`%s'\n", path.c_str());
        return false;
      }
    }
    if (tracing)
      debug_logf(4, "looking for %s in %s\n", shown.c_str(), index_file(entry, "ver9idx").c_str());
    int rc = entry.v9->index->search(address.zone, address.net, address.node, &out.zone,
                                     &out.region, &out.hub);
    if (rc >= 0) {
      debug_logf(4, "v9 search ok\n");
      return true;
    }
    debug_logf(4, "v9 search failed\n");
  }
  return false;
}

}  // namespace vorla
