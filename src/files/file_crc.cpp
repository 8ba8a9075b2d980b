/*
 * Computes a file's CRC-32 by feeding chunks through one running register, with open and read
 * failures both ending in file_error.
 */
#include "files/file_crc.h"

#include <cstdio>
#include <string>
#include <vector>

#include "package/fatal.h"
#include "package/log.h"
#include "platform/fs.h"
#include "util/crc32.h"

namespace vorla {

namespace {

constexpr std::size_t kChunk = 16384;

std::uint32_t file_error(const std::string& path, const char* what) {
  // Taken before any reporting, because later library calls may overwrite the error state.
  std::string err = platform::last_error_text();
  report_system_error(what, path, err);
  debug_logf(0, "crc32 error: can`t %s file `%s'\n", what, path.c_str());
  return 0;
}

}  // namespace

std::uint32_t crc32(std::string_view path) {
  const std::string name(path);
  platform::File file;
  if (!file.open(name, platform::File::kRead)) return file_error(name, "open");
  std::vector<std::uint8_t> buf(kChunk);
  std::uint32_t crc = 0xFFFFFFFFu;
  std::uint64_t offset = 0;
  for (;;) {
    long n = file.read_some(offset, buf.data(), buf.size());
    if (n < 0) return file_error(name, "read");
    if (n == 0) break;
    crc = crc32_update(crc, buf.data(), static_cast<std::size_t>(n));
    offset += static_cast<std::uint64_t>(n);
  }
  // An empty file leaves the register at 0xFFFFFFFF and so gives 0, the same value a failure
  // returns.
  return ~crc;
}

}  // namespace vorla
