// CRC-32 with the reflected polynomial 0xEDB88320 (the CRC of zip, PNG and FidoNet
// tools) over bytes, as the package uses it for file checksums, nodelist index records, JAM
// name hashes, arcmail names and dupe keys.
//
// crc32_update is the bare table-driven register: it applies no initial value and
// no final complement, because the callers differ there (the standard file CRC
// starts at all ones and complements the result; message checksums and hashes
// start at 0 or all ones and keep the register as it is). The table is built on
// first use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vorla {

// Runs the register crc over length bytes of data and returns the new register.
std::uint32_t crc32_update(std::uint32_t crc, const void* data, std::size_t length);
inline std::uint32_t crc32_update(std::uint32_t crc, std::string_view data) {
  return crc32_update(crc, data.data(), data.size());
}

// The standard CRC-32 of a byte string: register 0xFFFFFFFF, update, complement.
inline std::uint32_t crc32_bytes(std::string_view data) {
  return ~crc32_update(0xFFFFFFFFu, data);
}

}  // namespace vorla
