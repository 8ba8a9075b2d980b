// The CRC-32 of a file, as GetCRC and the nodelist checks take it (util/crc32.h
// computes it over bytes).
#pragma once

#include <cstdint>
#include <string_view>

namespace vorla {

// The standard CRC-32 of the whole file at path (looked up without regard to case),
// read in chunks of 16384 bytes. When the file cannot be opened: prints the path
// and the C library's error text on standard error, logs "crc32 error: can`t open
// file `%s'\n" at level 0 and returns 0. A read error part way is reported the same
// way with "crc32 error: can`t read file `%s'\n" and also returns 0, so that a
// partial checksum is never taken for the file's.
std::uint32_t crc32(std::string_view path);

}  // namespace vorla
