// File identity and whole-file replacement for bases that replace their files
// (a packed JAM base is written as new files renamed over the old ones).
//
// A lock is taken on an open file, not on a name: once another process has renamed
// a new file over the name, a lock on the old file excludes nobody. So a writer
// locks, then checks with names_open_file that the name still leads to its file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/fs.h"
#include "platform/syscalls.h"

namespace vorla::platform {

bool names_open_file(std::string_view path, const File& file) {
  struct stat by_name, by_fd;
  std::string real = resolve(path);
  if (::stat(real.c_str(), &by_name) != 0 || ::fstat(file.fd(), &by_fd) != 0) return false;
  return by_name.st_dev == by_fd.st_dev && by_name.st_ino == by_fd.st_ino;
}

bool copy_owner_and_mode(const File& from, const File& to) {
  struct stat st;
  if (::fstat(from.fd(), &st) != 0) return false;
  int saved = errno;
  if (::fchown(to.fd(), st.st_uid, st.st_gid) != 0) errno = saved;  // not ours to give away
  return ::fchmod(to.fd(), st.st_mode & 07777) == 0;
}

bool rename_over(std::string_view from, std::string_view to) {
  std::string source = resolve(from);
  std::string target = resolve(to);
  if (syscalls().rename(source.c_str(), target.c_str()) != 0) return false;
  std::string dir = dir_part(target);
  if (dir.empty()) dir = ".";
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);  // Best effort: the rename itself has happened.
    ::close(fd);
  }
  return true;
}

bool exists_exactly(std::string_view path) {
  struct stat st;
  return ::lstat(native_path(path).c_str(), &st) == 0;
}

bool link_new(std::string_view from, std::string_view to) {
  return syscalls().link(resolve(from).c_str(), native_path(to).c_str()) == 0;
}

}  // namespace vorla::platform
