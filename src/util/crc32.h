// CRC-32 with the reflected polynomial 0xEDB88320 (the CRC of zip, PNG and FidoNet
// tools), as the package uses it for file checksums, nodelist index records, JAM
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

// The standard CRC-32 of the whole file at path (looked up without regard to case),
// read in chunks of 16384 bytes. When the file cannot be opened: prints the path
// and the C library's error text on standard error, logs "crc32 error: can`t open
// file `%s'\n" at level 0 and returns 0. A read error part way is reported the same
// way with "crc32 error: can`t read file `%s'\n" and also returns 0, so that a
// partial checksum is never taken for the file's.
std::uint32_t crc32(std::string_view path);

}  // namespace vorla
