/*
 * Advances a 32-bit register byte by byte through a table built at the first update and then
 * reused.
 */
#include "util/crc32.h"

#include <array>

namespace vorla {

namespace {

using Table = std::array<std::uint32_t, 256>;

Table make_table() {
  Table table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    // Low bit first: 0x80 reaches 1 after seven shifts, and the eighth gives 0xEDB88320.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

const Table& table() {
  static const Table t = make_table();
  return t;
}

}  // namespace

std::uint32_t crc32_update(std::uint32_t crc, const void* data, std::size_t length) {
  const Table& t = table();
  const auto* p = static_cast<const std::uint8_t*>(data);
  for (std::size_t i = 0; i < length; ++i) crc = t[(crc ^ p[i]) & 0xFFu] ^ (crc >> 8);
  return crc;
}

}  // namespace vorla
