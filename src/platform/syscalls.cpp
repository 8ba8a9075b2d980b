/*
 * Thin wrappers forward to the system calls and fill a constant table; callers go through a
 * second, writable copy of it, whose entries can be swapped one by one.
 */
#include "platform/syscalls.h"

#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <unistd.h>

namespace vorla::platform {

namespace {

ssize_t real_write(int fd, const void* buf, std::size_t n) { return ::write(fd, buf, n); }
ssize_t real_pwrite(int fd, const void* buf, std::size_t n, off_t offset) {
  return ::pwrite(fd, buf, n, offset);
}
int real_fsync(int fd) { return ::fsync(fd); }
int real_ftruncate(int fd, off_t length) { return ::ftruncate(fd, length); }
int real_rename(const char* from, const char* to) { return ::rename(from, to); }
int real_renameat2(int from_dir, const char* from, int to_dir, const char* to,
                   unsigned int flags) {
  return ::renameat2(from_dir, from, to_dir, to, flags);
}
int real_link(const char* existing, const char* name) { return ::link(existing, name); }
int real_unlink(const char* path) { return ::unlink(path); }

// Filled by position, so the order must follow the fields of Syscalls: rename and link share one
// type, and swapping those two would still compile.
const Syscalls kReal = {&real_write,  &real_pwrite,    &real_fsync, &real_ftruncate,
                        &real_rename, &real_renameat2, &real_link,  &real_unlink};

}  // namespace

const Syscalls& real_syscalls() { return kReal; }

// The copy is made on the first call; later changes to it leave kReal intact, so assigning
// real_syscalls() to the result restores every entry.
Syscalls& syscalls() {
  static Syscalls table = kReal;
  return table;
}

}  // namespace vorla::platform
