/*
 * Advances a 16-bit register byte by byte through a 256-entry table, which the first update builds
 * and later ones share.
 */
#include "util/crc16.h"

#include <array>

namespace vorla {

namespace {

using Table = std::array<std::uint16_t, 256>;

Table make_table() {
  Table table{};
  for (unsigned n = 0; n < 256; ++n) {
    std::uint16_t c = static_cast<std::uint16_t>(n << 8);
    for (int k = 0; k < 8; ++k)
      c = (c & 0x8000u) ? static_cast<std::uint16_t>((c << 1) ^ 0x1021u)
                        : static_cast<std::uint16_t>(c << 1);
    table[n] = c;
  }
  return table;
}

const Table& table() {
  static const Table t = make_table();
  return t;
}

}  // namespace

std::uint16_t crc16_update(std::uint16_t crc, const void* data, std::size_t length) {
  const Table& t = table();
  const auto* p = static_cast<const std::uint8_t*>(data);
  // The register's high byte and the data byte choose the entry: from register 0, byte 0x01 gives
  // 0x1021.
  for (std::size_t i = 0; i < length; ++i)
    crc = static_cast<std::uint16_t>((crc << 8) ^ t[((crc >> 8) ^ p[i]) & 0xFFu]);
  return crc;
}

}  // namespace vorla
