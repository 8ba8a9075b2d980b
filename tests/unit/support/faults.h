// The fault-injecting platform for tests: while a Faults object lives, the n-th
// call of one system call (write, fsync, rename or truncate; every write is one of
// write and pwrite) fails with an errno, and every call is counted.
#pragma once

#include <cerrno>

#include "platform/syscalls.h"

namespace testing_support {

class Faults {
 public:
  enum Op { kWrite, kFsync, kRename, kTruncate, kOpCount };

  // The nth call (1-based) of op from now on fails with error; 0: none fails.
  Faults(Op op, int nth, int error = EIO) : op_(op), nth_(nth), error_(error) {
    saved_ = vorla::platform::syscalls();
    active() = this;
    vorla::platform::Syscalls& s = vorla::platform::syscalls();
    s.write = [](int fd, const void* b, std::size_t n) -> ssize_t {
      return active()->fail(kWrite) ? -1 : active()->saved_.write(fd, b, n);
    };
    s.pwrite = [](int fd, const void* b, std::size_t n, off_t o) -> ssize_t {
      return active()->fail(kWrite) ? -1 : active()->saved_.pwrite(fd, b, n, o);
    };
    s.fsync = [](int fd) { return active()->fail(kFsync) ? -1 : active()->saved_.fsync(fd); };
    s.ftruncate = [](int fd, off_t l) {
      return active()->fail(kTruncate) ? -1 : active()->saved_.ftruncate(fd, l);
    };
    s.rename = [](const char* a, const char* b) {
      return active()->fail(kRename) ? -1 : active()->saved_.rename(a, b);
    };
    s.renameat2 = [](int da, const char* a, int db, const char* b, unsigned int f) {
      return active()->fail(kRename) ? -1 : active()->saved_.renameat2(da, a, db, b, f);
    };
  }
  ~Faults() {
    vorla::platform::syscalls() = saved_;
    active() = nullptr;
  }
  Faults(const Faults&) = delete;
  Faults& operator=(const Faults&) = delete;

  int calls(Op op) const { return calls_[op]; }
  bool fired() const { return fired_; }

 private:
  static Faults*& active() {
    static Faults* current = nullptr;
    return current;
  }
  bool fail(Op op) {
    if (++calls_[op] != nth_ || op != op_) return false;
    fired_ = true;
    errno = error_;
    return true;
  }

  Op op_;
  int nth_;
  int error_;
  bool fired_ = false;
  int calls_[kOpCount] = {};
  vorla::platform::Syscalls saved_{};
};

}  // namespace testing_support
