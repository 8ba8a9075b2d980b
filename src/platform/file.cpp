// File: one descriptor with positioned reads and writes and byte-range locks.
//
// The locks are open-file-description locks (F_OFD_SETLK). Classic POSIX record
// locks belong to the process: they never conflict within it, and closing *any*
// descriptor of the file drops all of them, so a second handle opened on a base
// (a reader, a size check) would silently unlock it. OFD locks belong to the open
// file description of this File alone and go away only with its close.
//
// Every descriptor is opened O_CLOEXEC: a program we start (an archiver) must not
// inherit it, or it would keep our locks alive after we close.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/expected_file.h"
#include "platform/fs.h"
#include "platform/syscalls.h"
#include "platform/write_all.h"

namespace vorla::platform {

// The descriptors of files that this process holds locked, by inode (SQLite keeps
// the same table for the same reason: a second description of a locked file
// would conflict with our own lock, and POSIX locks would even be dropped by its
// close).
struct File::Shared {
  dev_t dev;
  ino_t ino;
  int fd;
  int access;  // O_RDONLY, O_WRONLY or O_RDWR
  int users;
};

namespace {

std::mutex& table_mutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}

std::vector<File::Shared*>& shared_table() {
  static std::vector<File::Shared*>* table = new std::vector<File::Shared*>;
  return *table;
}

bool covers(int held, int wanted) {
  return held == O_RDWR || held == wanted;
}

}  // namespace

File::~File() { close(); }

bool keep_if_regular(int fd, struct stat* out) {
  struct stat st = {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    int error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    errno = error;
    return false;
  }
  // O_NONBLOCK changes nothing for a regular file (Linux ignores it there), so it
  // may stay: clearing it would cost two more system calls per file.
  if (out) *out = st;
  return true;
}

File::File(File&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      shared_(std::exchange(other.shared_, nullptr)),
      opened_(std::exchange(other.opened_, FileIdentity())) {
  other.path_.clear();
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    shared_ = std::exchange(other.shared_, nullptr);
    opened_ = std::exchange(other.opened_, FileIdentity());
    other.path_.clear();
  }
  return *this;
}

void File::share_for_locks() {
  if (shared_ || fd_ < 0) return;
  struct stat st;
  int flags = ::fcntl(fd_, F_GETFL);
  if (::fstat(fd_, &st) != 0 || flags < 0 || (flags & O_APPEND)) return;
  std::lock_guard<std::mutex> hold(table_mutex());
  shared_ = new Shared{st.st_dev, st.st_ino, fd_, flags & O_ACCMODE, 1};
  shared_table().push_back(shared_);
}

bool File::open(std::string_view path, Mode mode) {
  close();
  int flags = O_CLOEXEC;
  switch (mode) {
    case kRead: flags |= O_RDONLY; break;
    case kReadWrite: flags |= O_RDWR; break;
    case kCreate: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    case kCreateExclusive: flags |= O_RDWR | O_CREAT | O_EXCL; break;
    case kOpenOrCreate: flags |= O_RDWR | O_CREAT; break;
    case kAppend: flags |= O_WRONLY | O_CREAT | O_APPEND; break;
  }
  // resolve() gives the existing entry of any spelling, or the name as given when
  // there is none, so a new file keeps its spelling, an existing one is opened
  // (or truncated) rather than twinned, and O_EXCL fails on any spelling.
  // An existing file spelled as on disk, the common case, opens without a lookup.
  // O_NONBLOCK so that opening a FIFO cannot wait for a writer; keep_if_regular
  // refuses it and clears the flag for a regular file.
  if (mode != kAppend) flags |= O_NONBLOCK;
  std::string real = native_path(path);
  int fd = -1;
  if (mode == kRead || mode == kReadWrite) fd = ::open(real.c_str(), flags, 0666);
  if (fd < 0) {
    real = resolve(path);
    fd = ::open(real.c_str(), flags, 0666);
  }
  if (fd < 0) return false;
  struct stat st;
  if (mode != kAppend && !keep_if_regular(fd, &st)) return false;
  fd_ = fd;
  path_ = std::move(real);
  if (mode != kAppend) {
    opened_ = identity_from(st);
    const int wanted = flags & O_ACCMODE;
    std::lock_guard<std::mutex> hold(table_mutex());
    if (!shared_table().empty()) {
      for (Shared* s : shared_table()) {
        if (s->dev != st.st_dev || s->ino != st.st_ino || !covers(s->access, wanted)) continue;
        ::close(fd_);  // the locked descriptor serves this File too
        fd_ = s->fd;
        shared_ = s;
        ++s->users;
        break;
      }
    }
  }
  return true;
}

void File::close() {
  if (fd_ >= 0) {
    int saved = errno;  // close() must not disturb a caller's error report
    bool last = true;
    if (shared_) {
      std::lock_guard<std::mutex> hold(table_mutex());
      last = --shared_->users == 0;
      if (last) {
        std::erase(shared_table(), shared_);
        delete shared_;
      }
      shared_ = nullptr;
    }
    if (last) ::close(fd_);
    errno = saved;
  }
  fd_ = -1;
  path_.clear();
  opened_ = FileIdentity();
}

// Offsets beyond off_t cannot be addressed; refuse them rather than wrap.
static bool fits_offset(std::uint64_t offset, std::uint64_t length) {
  constexpr std::uint64_t kMax = static_cast<std::uint64_t>(INT64_MAX);
  return offset <= kMax && length <= kMax - offset;
}

bool File::read_at(std::uint64_t offset, void* buf, std::size_t n) {
  long got = read_some(offset, buf, n);
  if (got < 0) return false;
  if (static_cast<std::size_t>(got) != n) {
    errno = 0;  // A short file, not a system error.
    return false;
  }
  return true;
}

long File::read_some(std::uint64_t offset, void* buf, std::size_t n) {
  if (!fits_offset(offset, n)) {
    errno = EINVAL;
    return -1;
  }
  char* p = static_cast<char*>(buf);
  std::size_t done = 0;
  while (done < n) {
    ssize_t got = ::pread(fd_, p + done, n - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<long>(done);
}

bool File::write_at(std::uint64_t offset, const void* buf, std::size_t n) {
  if (!fits_offset(offset, n)) {
    errno = EINVAL;
    return false;
  }
  const char* p = static_cast<const char*>(buf);
  std::size_t done = 0;
  while (done < n) {
    ssize_t put = syscalls().pwrite(fd_, p + done, n - done, static_cast<off_t>(offset + done));
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
  return true;
}

bool File::append(const void* buf, std::size_t n) {
  // With O_APPEND every write goes to the end by itself; otherwise seek there.
  if (::lseek(fd_, 0, SEEK_END) < 0) return false;
  return write_all(fd_, static_cast<const char*>(buf), n);
}

bool File::truncate(std::uint64_t size) {
  if (!fits_offset(size, 0)) {
    errno = EINVAL;
    return false;
  }
  for (;;) {
    if (syscalls().ftruncate(fd_, static_cast<off_t>(size)) == 0) return true;
    if (errno != EINTR) return false;
  }
}

bool File::sync() { return syscalls().fsync(fd_) == 0; }

std::int64_t File::size() const {
  struct stat st;
  if (::fstat(fd_, &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

static bool set_lock(int fd, short type, std::uint64_t offset, std::uint64_t length) {
  if (!fits_offset(offset, length)) {
    errno = EINVAL;
    return false;
  }
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  fl.l_len = static_cast<off_t>(length);
  fl.l_pid = 0;  // must be 0 for OFD locks
  // F_OFD_SETLK never waits: a lock held elsewhere fails at once (EAGAIN).
  return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

bool File::lock(std::uint64_t offset, std::uint64_t length, bool exclusive) {
  if (!set_lock(fd_, exclusive ? F_WRLCK : F_RDLCK, offset, length)) return false;
  share_for_locks();
  return true;
}

bool File::unlock(std::uint64_t offset, std::uint64_t length) {
  return set_lock(fd_, F_UNLCK, offset, length);
}

}  // namespace vorla::platform
