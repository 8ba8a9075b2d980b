// The system calls that change files, as one table the platform layer calls
// through (SQLite keeps such a table for its VFS). The real calls are the default;
// a test installs its own entries to fail the n-th write, fsync, rename or
// truncate and so reach every failure path of a multi-file write
// (tests/unit/support/faults.h).
//
// REQUIRES: entries are replaced only while no other thread uses the platform.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace vorla::platform {

struct Syscalls {
  ssize_t (*write)(int fd, const void* buf, std::size_t n);
  ssize_t (*pwrite)(int fd, const void* buf, std::size_t n, off_t offset);
  int (*fsync)(int fd);
  int (*ftruncate)(int fd, off_t length);
  int (*rename)(const char* from, const char* to);
  int (*renameat2)(int from_dir, const char* from, int to_dir, const char* to,
                   unsigned int flags);
  int (*link)(const char* existing, const char* name);
  int (*unlink)(const char* path);
};

// The table in force.
Syscalls& syscalls();
// The real system calls.
const Syscalls& real_syscalls();

}  // namespace vorla::platform
