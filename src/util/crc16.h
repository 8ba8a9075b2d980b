// CRC-16 with the polynomial 0x1021, initial register 0, no reflection and no final
// step (the CRC that a nodelist's header line gives after the colon: the "Day number
// 299 : 59489" of a weekly nodelist is this CRC over every byte from the start of
// its second line up to, not including, the closing 0x1A).
//
// Byte-level only: the caller reads whatever it checks and chooses where to start
// and stop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vorla {

// Runs the register crc over length bytes of data and returns the new register.
std::uint16_t crc16_update(std::uint16_t crc, const void* data, std::size_t length);
inline std::uint16_t crc16_update(std::uint16_t crc, std::string_view data) {
  return crc16_update(crc, data.data(), data.size());
}

// The CRC-16 of a byte string: register 0, update.
inline std::uint16_t crc16_bytes(std::string_view data) { return crc16_update(0, data); }

}  // namespace vorla
