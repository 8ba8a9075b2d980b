// Replacement and publication of whole files, and the deferred fsyncs of a group.
//
// A temporary file is named ".vorla-<pid>-<n>.tmp" in the directory of the file it
// stands for: hidden, so that directory searches of this package (and the "*.pkt"
// searches of tossers) never take it, unique to this process, and created with
// O_EXCL so that it is never someone else's file. rename() within one directory is
// atomic; link() refuses an existing name, which rename() would silently replace.
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>

#include "platform/fs.h"
#include "platform/syscalls.h"
#include "platform/write_all.h"

namespace vorla::platform {

namespace {

std::string temp_name_beside(const std::string& path) {
  static unsigned counter = 0;
  return dir_part(path) + ".vorla-" + std::to_string(::getpid()) + "-" +
         std::to_string(++counter) + ".tmp";
}

// Creates a temporary file beside path exclusively and writes data to it.
// Returns its descriptor (temp holds its name) or -1 with errno kept and nothing
// left behind.
int write_temp(const std::string& path, std::string_view data, std::string& temp, mode_t mode) {
  int fd = -1;
  for (int tries = 0; tries < 100 && fd < 0; ++tries) {
    temp = temp_name_beside(path);
    fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) return -1;
  }
  if (fd < 0) return -1;
  if (!write_all(fd, data.data(), data.size())) {
    int saved = errno;
    ::close(fd);
    syscalls().unlink(temp.c_str());
    errno = saved;
    return -1;
  }
  return fd;
}

bool fail_removing(int fd, const std::string& temp) {
  int saved = errno;
  if (fd >= 0) ::close(fd);
  syscalls().unlink(temp.c_str());
  errno = saved;
  return false;
}

bool sync_directory_of(const std::string& file) {
  std::string dir = dir_part(file);
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = syscalls().fsync(fd) == 0;
  int saved = errno;
  ::close(fd);
  errno = saved;
  return ok;
}

bool same_identity(const struct stat& st, const FileVersion& id) {
  return id.valid && static_cast<std::uint64_t>(st.st_dev) == id.device &&
         static_cast<std::uint64_t>(st.st_ino) == id.inode &&
         static_cast<std::uint64_t>(st.st_size) == id.size;
}

// From this many files on, a commit syncs whole file systems instead.
constexpr std::size_t kSyncfsFrom = 16;

struct SyncGroup {
  int depth = 0;
  std::set<std::string> files;
  std::set<std::string> dirs;
};

SyncGroup& group() {
  static SyncGroup g;
  return g;
}

}  // namespace

FileVersion file_version(std::string_view path) {
  FileVersion id;
  struct stat st;
  if (::stat(resolve(path).c_str(), &st) != 0) return id;
  id.device = static_cast<std::uint64_t>(st.st_dev);
  id.inode = static_cast<std::uint64_t>(st.st_ino);
  id.size = static_cast<std::uint64_t>(st.st_size);
  id.valid = true;
  return id;
}

bool is_same_file(int fd, std::string_view path) {
  struct stat open_st, path_st;
  if (::fstat(fd, &open_st) != 0 || ::stat(resolve(path).c_str(), &path_st) != 0) return false;
  return open_st.st_dev == path_st.st_dev && open_st.st_ino == path_st.st_ino;
}

bool replace_checked(std::string_view path, const FileVersion& expected, std::string_view data) {
  std::string real = resolve(path);
  struct stat st;
  if (::stat(real.c_str(), &st) != 0) return false;
  if (!S_ISREG(st.st_mode) || !same_identity(st, expected)) {
    errno = ESTALE;
    return false;
  }
  std::string temp;
  int fd = write_temp(real, data, temp, 0600);
  if (fd < 0) return false;
  // The replacement is the same file to everyone else: owner, group and mode.
  // Only root may give a file away; a group we belong to is kept where we can.
  if (::fchown(fd, st.st_uid, st.st_gid) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), st.st_gid);
  if (::fchmod(fd, st.st_mode & 07777) != 0 || syscalls().fsync(fd) != 0) return fail_removing(fd, temp);
  if (::close(fd) != 0) return fail_removing(-1, temp);
  // Another program may have removed or rewritten the file while we wrote: then
  // our copy must not bring it back or undo its change.
  struct stat now;
  if (::stat(real.c_str(), &now) != 0 || !same_identity(now, expected)) {
    syscalls().unlink(temp.c_str());
    errno = ESTALE;
    return false;
  }
  if (syscalls().rename(temp.c_str(), real.c_str()) != 0) return fail_removing(-1, temp);
  sync_directory_of(real);  // the data is safe either way; the name follows
  return true;
}

bool remove_checked(std::string_view path, const FileVersion& expected) {
  std::string real = resolve(path);
  struct stat st;
  if (::stat(real.c_str(), &st) != 0) return false;
  if (!same_identity(st, expected)) {
    errno = ESTALE;
    return false;
  }
  if (syscalls().unlink(real.c_str()) != 0) return false;
  sync_directory_of(real);
  return true;
}

bool publish_new(std::string_view path, std::string_view data, bool sync) {
  std::string native = native_path(path);
  std::string dir = dir_part(native);
  std::string real = (dir.empty() ? std::string() : resolve(dir)) + file_part(native);
  if (exists(real)) {  // any spelling counts as taken
    errno = EEXIST;
    return false;
  }
  std::string temp;
  int fd = write_temp(real, data, temp, 0666);
  if (fd < 0) return false;
  if (sync && syscalls().fsync(fd) != 0) return fail_removing(fd, temp);
  if (::close(fd) != 0) return fail_removing(-1, temp);
  if (syscalls().link(temp.c_str(), real.c_str()) != 0) return fail_removing(-1, temp);
  syscalls().unlink(temp.c_str());
  if (sync) sync_directory_of(real);
  return true;
}

bool sync_path(std::string_view path) {
  int fd = ::open(resolve(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = syscalls().fsync(fd) == 0;
  int saved = errno;
  ::close(fd);
  errno = saved;
  return ok;
}

void begin_sync_group() { ++group().depth; }

bool commit_sync_group() {
  SyncGroup& g = group();
  bool ok = true;
  if (g.files.size() >= kSyncfsFrom) {
    // Many files (a message each): one syncfs per file system writes them all,
    // where an fsync each would cost a disk flush per message. It reports the
    // write-back errors of the file system since Linux 5.8.
    std::set<std::string> dirs;
    for (const std::string& f : g.files) dirs.insert(dir_part(f));
    std::set<dev_t> done;
    for (const std::string& d : dirs) {
      int fd = ::open(d.empty() ? "." : d.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0) continue;
      struct stat st;
      if (::fstat(fd, &st) == 0 && !done.count(st.st_dev)) {
        if (::syncfs(fd) != 0) ok = false;
        done.insert(st.st_dev);
      }
      ::close(fd);
    }
    g.files.clear();
  }
  for (const std::string& f : g.files)
    if (!sync_path(f) && errno != ENOENT) ok = false;  // a file a tosser took is its own
  for (const std::string& d : g.dirs) {
    int fd = ::open(d.empty() ? "." : d.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) continue;
    if (syscalls().fsync(fd) != 0) ok = false;
    ::close(fd);
  }
  g.files.clear();
  g.dirs.clear();
  return ok;
}

bool end_sync_group() {
  SyncGroup& g = group();
  if (g.depth == 0) return true;
  if (g.depth > 1) {
    --g.depth;
    return true;
  }
  bool ok = commit_sync_group();
  g.depth = 0;
  return ok;
}

bool sync_group_open() { return group().depth > 0; }

bool sync_or_defer(std::string_view file, bool new_name) {
  std::string real = resolve(file);
  SyncGroup& g = group();
  if (g.depth > 0) {
    g.files.insert(real);
    if (new_name) g.dirs.insert(dir_part(real));
    return true;
  }
  bool ok = sync_path(real);
  if (new_name && !sync_directory_of(real)) ok = false;
  return ok;
}

}  // namespace vorla::platform
