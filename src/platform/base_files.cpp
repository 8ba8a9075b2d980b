/*
 * Supports swapping a base's files while others hold them open: copy owner and mode to the new
 * file, then rename it over the old. Comparing descriptor and name reveals such a swap. The
 * _exactly calls bypass resolve().
 */
#include "platform/base_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/syscalls.h"

namespace vorla::platform {

bool is_same_file(const File& file, std::string_view path) {
  struct stat a, b;
  if (!file.is_open() || ::fstat(file.fd(), &a) != 0) return false;
  if (::stat(resolve(path).c_str(), &b) != 0) return false;
  // After a swap the descriptor keeps the old inode while the name gives the new one.
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool copy_owner_and_mode(const File& from, const File& to) {
  struct stat st;
  if (::fstat(from.fd(), &st) != 0) return false;
  // Owner first: chown may clear set-id bits, which fchmod then puts back.
  if (::fchown(to.fd(), st.st_uid, st.st_gid) != 0 && errno != EPERM) return false;
  // The mask drops the file type: 0100644 becomes 0644.
  return ::fchmod(to.fd(), st.st_mode & 07777) == 0;
}

bool exists_exactly(std::string_view path) {
  struct stat st;
  return ::stat(std::string(path).c_str(), &st) == 0;
}

bool create_exactly(std::string_view path) {
  // O_EXCL makes test and creation one step, so only one racing process succeeds.
  int fd = ::open(std::string(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool remove_exactly(std::string_view path) {
  return syscalls().unlink(std::string(path).c_str()) == 0;
}

bool rename_replacing(std::string_view from, std::string_view to) {
  std::string source = resolve(from);
  std::string target = resolve(to);
  if (syscalls().rename(source.c_str(), target.c_str()) != 0) return false;
  std::string dir = dir_part(target);
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    syscalls().fsync(fd);  // Best effort: the file itself was synced before.
    ::close(fd);
  }
  // Still true when the directory sync fails, as the rename already took effect.
  return true;
}

}  // namespace vorla::platform
