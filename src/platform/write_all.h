// Internal to the platform layer: a full write to a descriptor.
#pragma once

#include <cerrno>
#include <cstddef>

#include <unistd.h>

#include "platform/syscalls.h"

namespace vorla::platform {

// Writes all n bytes, retrying after signals and short writes; false on error.
inline bool write_all(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t put = syscalls().write(fd, p, n);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += put;
    n -= static_cast<std::size_t>(put);
  }
  return true;
}

}  // namespace vorla::platform
