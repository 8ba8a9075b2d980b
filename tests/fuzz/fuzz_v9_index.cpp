// A ver9idx is outside input: damaged on disk, cut short by a crash of another
// program, or written by a version that disagrees. Checks it as a look-up does and,
// when it passes, searches it: every search stays inside the buffer (the sanitizers
// see to that) and answers one of the four results, with out values only when
// listed.
//
// Input layout: the first 6 bytes are the zone, net and node searched (little-
// endian); the rest is the index file. The index is also searched for every net of
// its own net table, in any zone and in its zone.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "nodelist/v9_index.h"
#include "util/endian.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

void search(const vorla::V9Index& index, std::uint16_t zone, std::uint16_t net,
            std::uint16_t node) {
  std::uint16_t z = 0xAAAA, r = 0xAAAA, h = 0xAAAA;
  int rc = index.search(zone, net, node, &z, &r, &h);
  check(rc >= -2 && rc <= 1);
  if (rc < 0) check(z == 0xAAAA && r == 0xAAAA && h == 0xAAAA);
  if (rc >= 0 && zone != 0) check(z == zone);
  if (net == 0) check(rc == -1);
  check(index.search(zone, net, node, nullptr, nullptr, nullptr) == rc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 6) return 0;
  const std::uint16_t zone = vorla::DecodeFixed16(data), net = vorla::DecodeFixed16(data + 2),
                      node = vorla::DecodeFixed16(data + 4);
  std::string bytes(reinterpret_cast<const char*>(data) + 6, size - 6);
  std::optional<vorla::V9Index> index = vorla::V9Index::parse(bytes);
  if (!index) return 0;
  search(*index, zone, net, node);
  search(*index, 0, net, node);
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  for (std::size_t i = 0; i < index->net_count() && i < 64; ++i) {
    const std::uint8_t* rec = p + vorla::kV9Header + vorla::kV9NetRecord * i;
    std::uint16_t n = vorla::DecodeFixed16(rec + vorla::kV9NetNet);
    std::uint16_t z = vorla::DecodeFixed16(rec + vorla::kV9NetZone);
    search(*index, z, n, 0);
    search(*index, 0, n, node);
    search(*index, z, n, node);
  }
  return 0;
}
