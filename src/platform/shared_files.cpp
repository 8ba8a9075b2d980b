// Staged files: written whole under a hidden name of this process, then linked to
// a free name or exchanged with the file they replace.
//
// Why not "check, then write, then rename": every check of a shared directory is
// out of date the moment it returns. link() and renameat2(RENAME_EXCHANGE) make
// the decision in the kernel, at the moment of the change: link() refuses a taken
// name, and the exchange refuses a name that has gone. What the exchange took out
// is then compared with the file we read, so that a file some other program put
// under that name meanwhile is put back rather than replaced.
#include "platform/shared_files.h"
#include "platform/syscalls.h"

#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/write_all.h"

namespace vorla::platform {

namespace {

FileIdentity identity_at(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return FileIdentity();
  return identity_from(st);
}

bool entry_exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// Best effort: the data is already synced; this makes the new name durable too.
void sync_directory_of(const std::string& file) {
  std::string dir = dir_part(file);
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  syscalls().fsync(fd);
  ::close(fd);
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Names with at most this many letters are tried spelling by spelling (2^n lstat
// calls); "123.msg" takes 8. Beyond, listing the directory is cheaper.
constexpr int kMaxSpelledLetters = 4;

std::atomic<unsigned> g_sequence{0};

}  // namespace

FileIdentity identity_of(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return FileIdentity();
  return identity_from(st);
}

bool name_taken(std::string_view path) {
  std::string given = native_path(path);
  if (entry_exists(given)) return true;
  std::string dir = dir_part(given), name = file_part(given);
  std::vector<std::size_t> letters;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (is_ascii_letter(name[i])) letters.push_back(i);
  if (letters.empty()) return false;
  if (letters.size() > kMaxSpelledLetters) return entry_exists(resolve(given));
  // Each spelling is written over the name's letters in one path, in place.
  std::string spelled = dir + name;
  const std::size_t at = dir.size();
  for (unsigned mask = 0; mask < (1u << letters.size()); ++mask) {
    for (std::size_t b = 0; b < letters.size(); ++b) {
      char& c = spelled[at + letters[b]];
      c = (mask >> b) & 1 ? static_cast<char>(c & ~0x20) : static_cast<char>(c | 0x20);
    }
    if (spelled.compare(at, std::string::npos, name) != 0 && entry_exists(spelled)) return true;
  }
  return false;
}

StagedFile::~StagedFile() { discard(); }

void StagedFile::discard() {
  if (temp_.empty()) return;
  int saved = errno;
  syscalls().unlink(temp_.c_str());
  errno = saved;
  temp_.clear();
}

bool StagedFile::write(std::string_view dir, std::string_view stem, std::string_view data,
                       const FileIdentity* like) {
  discard();
  std::string base = native_path(dir);
  if (!base.empty() && base.back() != '/') base += '/';
  int fd = -1;
  std::string name;
  // The pid makes the name ours; the sequence makes it unique within the process.
  // A name left by an earlier process of the same pid is skipped, never reused.
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    name = base + "." + std::string(stem) + "." + std::to_string(::getpid()) + "-" +
           std::to_string(g_sequence.fetch_add(1)) + ".#";
    fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  temp_ = name;
  bool ok = write_all(fd, data.data(), data.size());
  if (ok && like && like->valid) {
    // The owner can be set only by root; the group by a member of it. What cannot
    // be set stays ours; the mode is always the original's. The common case, a
    // new file that has them already, changes nothing.
    struct stat st;
    bool known = ::fstat(fd, &st) == 0;
    if (!known || st.st_uid != like->uid || st.st_gid != like->gid) {
      if (::fchown(fd, like->uid, like->gid) != 0)
        (void)::fchown(fd, static_cast<uid_t>(-1), like->gid);
    }
    if (!known || (st.st_mode & 07777) != like->mode) ok = ::fchmod(fd, like->mode) == 0;
  }
  ok = ok && syscalls().fsync(fd) == 0;
  int saved = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (!ok) {
    discard();
    errno = saved;
  }
  return ok;
}

bool StagedFile::publish(std::string_view final_path, bool spellings_checked) {
  if (temp_.empty()) {
    errno = EINVAL;
    return false;
  }
  std::string target = native_path(final_path);
  if (!spellings_checked && name_taken(target)) {
    errno = EEXIST;
    return false;
  }
  if (syscalls().link(temp_.c_str(), target.c_str()) == 0) {
    discard();
  } else if (errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS || errno == EMLINK) {
    // No hard links here (some network and FAT file systems): a rename that
    // refuses to replace does the same in one step.
    if (syscalls().renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0)
      return false;
    temp_.clear();
  } else {
    return false;
  }
  sync_directory_of(target);
  return true;
}

bool StagedFile::replace(std::string_view final_path, const FileIdentity& expected) {
  if (temp_.empty()) {
    errno = EINVAL;
    return false;
  }
  std::string target = native_path(final_path);
  if (syscalls().renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0) {
    if (errno != EINVAL && errno != ENOSYS) return false;  // ENOENT: it has gone
    // This file system cannot exchange: check, then rename, with the window that
    // leaves.
    if (!identity_at(target).same_file(expected)) {
      errno = entry_exists(target) ? ESTALE : ENOENT;
      return false;
    }
    if (syscalls().rename(temp_.c_str(), target.c_str()) != 0) return false;
    temp_.clear();
    sync_directory_of(target);
    return true;
  }
  // temp_ now names what was at target.
  if (!identity_at(temp_).same_file(expected)) {
    // Another program's file: give it its name back (ours comes back to temp_ and
    // goes with discard()). Should the undo fail, a rename still puts it back over
    // our copy; and should that fail too, it stays under the temporary name: it is
    // never removed.
    if (syscalls().renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0) {
      (void)syscalls().rename(temp_.c_str(), target.c_str());
      temp_.clear();
    }
    errno = ESTALE;
    return false;
  }
  discard();  // the old file
  sync_directory_of(target);
  return true;
}

}  // namespace vorla::platform
