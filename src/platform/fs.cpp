// Whole-file and directory operations: tests, search, stdio streams, delete,
// rename, make directory, whole-file read and atomic replace.
#include "platform/expected_file.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/syscalls.h"
#include "platform/write_all.h"

#include <dirent.h>
#include <stdio.h>  // renameat2
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vorla::platform {

bool exists(std::string_view path) {
  if (path.empty()) return false;
  struct stat st;
  return stat(resolve(path).c_str(), &st) == 0;
}

bool is_directory(std::string_view path) {
  if (path.empty()) return false;
  struct stat st;
  return stat(resolve(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_regular_file(std::string_view path) {
  if (path.empty()) return false;
  struct stat st;
  return stat(resolve(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool can_enter_directory(std::string_view path) {
  if (path.empty()) return false;
  std::string real = resolve(path);
  struct stat st;
  return stat(real.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         access(real.c_str(), X_OK) == 0;
}

static void fill_entry(const std::string& name, const struct stat& st, DirEntry& out) {
  out.name = name;
  out.size = static_cast<std::uint64_t>(st.st_size);
  out.mtime = st.st_mtime;
  out.is_dir = S_ISDIR(st.st_mode);
}

std::vector<DirEntry> find(std::string_view dir, std::string_view pattern, FindKind kind,
                           FindStatus status, FindOrder order) {
  std::vector<DirEntry> found;
  std::string base = dir.empty() ? std::string() : resolve(dir);
  if (!base.empty() && base.back() != '/') base += '/';
  DIR* d = opendir(base.empty() ? "." : base.c_str());
  if (d == nullptr) return found;
  while (struct dirent* e = readdir(d)) {
    std::string_view name(e->d_name);
    if (name == "." || name == "..") continue;
    if (!wildcard_match(pattern, name)) continue;
    struct stat st = {};
    if (status == FindStatus::kWithout && e->d_type == DT_REG) {
      st.st_mode = S_IFREG;
    } else if (status == FindStatus::kWithout && e->d_type == DT_DIR) {
      st.st_mode = S_IFDIR;
    } else {
      // stat, not lstat: a symbolic link counts as what it points to, and a
      // dangling one is nothing.
      if (stat((base + e->d_name).c_str(), &st) != 0) continue;
      if (status == FindStatus::kWithout) st.st_size = 0, st.st_mtime = 0;
    }
    bool want = false;
    if (S_ISREG(st.st_mode))
      want = kind != FindKind::kDirectories && name[0] != '.';
    else if (S_ISDIR(st.st_mode))
      want = kind != FindKind::kFiles;
    if (!want) continue;
    DirEntry entry;
    fill_entry(std::string(name), st, entry);
    found.push_back(std::move(entry));
  }
  closedir(d);
  if (order == FindOrder::kByName)
    std::sort(found.begin(), found.end(),
              [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return found;
}

bool stat_entry(std::string_view path, DirEntry& out) {
  if (path.empty()) return false;
  std::string real = resolve(path);
  struct stat st;
  if (stat(real.c_str(), &st) != 0) return false;
  fill_entry(file_part(real), st, out);
  return true;
}

bool file_identity(std::string_view path, FileIdentity& out) {
  if (path.empty()) return false;
  std::string name = native_path(path);
  struct stat st;
  if (::stat(name.c_str(), &st) != 0) {
    std::string real = resolve(name);
    if (real == name || ::stat(real.c_str(), &st) != 0) return false;
  }
  if (!S_ISREG(st.st_mode)) return false;
  out = identity_from(st);
  return true;
}

FileIdentity identity_from(const struct stat& st) {
  FileIdentity id;
  id.device = static_cast<std::uint64_t>(st.st_dev);
  id.inode = static_cast<std::uint64_t>(st.st_ino);
  id.size = static_cast<std::uint64_t>(st.st_size);
  id.mtime_sec = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  id.mtime_nsec = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
  id.uid = st.st_uid;
  id.gid = st.st_gid;
  id.mode = st.st_mode & 07777;
  id.valid = true;
  return id;
}

std::FILE* open_stream(std::string_view path, const char* mode) {
  // Always binary; 'e' keeps the descriptor out of programs we start (glibc).
  std::string m(mode);
  if (m.find('b') == std::string::npos) m += 'b';
  if (m.find('e') == std::string::npos) m += 'e';
  if (m[0] != 'r') return std::fopen(resolve(path).c_str(), m.c_str());
  // A file to read must be a regular file (platform/expected_file.h).
  bool update = m.find('+') != std::string::npos;
  int fd = ::open(resolve(path).c_str(), (update ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0 || !keep_if_regular(fd)) return nullptr;
  std::FILE* f = ::fdopen(fd, m.c_str());
  if (!f) {
    int saved = errno;
    ::close(fd);
    errno = saved;
  }
  return f;
}

bool remove_file(std::string_view path) {
  // A name spelled as on disk, the common case, needs no lookup first.
  std::string given = native_path(path);
  if (syscalls().unlink(given.c_str()) == 0) return true;
  if (errno != ENOENT) return false;
  std::string real = resolve(given);
  if (real == given) return false;  // no entry of any spelling: ENOENT stands
  return syscalls().unlink(real.c_str()) == 0;
}

// The name a rename should give to: an existing entry of any spelling, or the new
// spelling inside the resolved directory.
static std::string target_name(std::string_view to) {
  std::string native = native_path(to);
  return resolve(dir_part(native)) + file_part(native);
}

static bool same_entry(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return lstat(a.c_str(), &sa) == 0 && lstat(b.c_str(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool rename_file(std::string_view from, std::string_view to) {
  std::string src = resolve(from);
  std::string spelled = target_name(to);
  std::string existing = resolve(spelled);
  struct stat st;
  if (lstat(existing.c_str(), &st) == 0) {
    // The target exists in some spelling. Renaming onto it would destroy it, so
    // that fails, unless it is the source itself (a change of case only).
    if (!same_entry(src, existing)) {
      errno = EEXIST;
      return false;
    }
    if (src == spelled) return true;
  }
  if (syscalls().renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, spelled.c_str(), RENAME_NOREPLACE) == 0)
    return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // This file system cannot refuse to replace; the check above has to do.
  return syscalls().rename(src.c_str(), spelled.c_str()) == 0;
}

bool make_directory(std::string_view path) {
  std::string real = resolve(path);
  if (!real.empty() && real.back() == '/') real.pop_back();
  return ::mkdir(real.c_str(), 0777) == 0;
}

bool make_writable(std::string_view path) {
  std::string real = resolve(path);
  struct stat st;
  if (stat(real.c_str(), &st) != 0) return false;
  if (st.st_mode & S_IWUSR) return true;
  return ::chmod(real.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0;
}

bool set_mtime(std::string_view path, std::time_t t) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = t;
  times[1].tv_nsec = 0;
  return ::utimensat(AT_FDCWD, resolve(path).c_str(), times, 0) == 0;
}

bool read_file(std::string_view path, std::string& out) {
  out.clear();
  int fd = ::open(resolve(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0 || !keep_if_regular(fd)) return false;
  char buf[65536];
  for (;;) {
    ssize_t got = ::read(fd, buf, sizeof buf);
    if (got < 0) {
      if (errno == EINTR) continue;
      int saved = errno;
      ::close(fd);
      out.clear();
      errno = saved;
      return false;
    }
    if (got == 0) break;
    out.append(buf, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return true;
}

static void sync_directory(const std::string& file) {
  std::string dir = dir_part(file);
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);  // Best effort: the data itself is already safe.
  ::close(fd);
}

// Gives the new file fd the owner, group and mode of the file it replaces. A file
// that does not exist yet keeps what it was created with.
static bool keep_owner_and_mode(int fd, const std::string& replaced) {
  struct stat old;
  if (::stat(replaced.c_str(), &old) != 0) return true;
  struct stat now;
  if (::fstat(fd, &now) != 0) return false;
  // The owner can be set only by root, the group by a member of it: what cannot be
  // set stays ours (as for a write back of a message); the mode is the original's.
  if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) &&
      ::fchown(fd, old.st_uid, old.st_gid) != 0)
    (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
  return ::fchmod(fd, old.st_mode & 07777) == 0;
}

bool replace_file(std::string_view final_path, std::string_view temp_path,
                  std::string_view data, ReplaceStep* failed_at) {
  if (failed_at) *failed_at = ReplaceStep::kNone;
  std::string temp = resolve(temp_path);
  std::string final_name = target_name(final_path);
  std::string existing = resolve(final_name);  // replace an existing spelling, no twin
  // O_NONBLOCK only so that a fifo of that name cannot hang us; it changes nothing
  // for a regular file.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) {  // Nothing of ours to remove.
    if (failed_at) *failed_at = ReplaceStep::kOpen;
    return false;
  }
  // What we remove on failure must be a plain file we wrote, never a device or
  // whatever else the name led to.
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    if (failed_at) *failed_at = ReplaceStep::kOpen;
    return false;
  }
  bool ok = write_all(fd, data.data(), data.size()) && keep_owner_and_mode(fd, existing) &&
            syscalls().fsync(fd) == 0;
  int saved = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (ok && syscalls().rename(temp.c_str(), existing.c_str()) != 0) {
    ok = false;
    saved = errno;
  }
  if (!ok) {
    syscalls().unlink(temp.c_str());
    errno = saved;
    if (failed_at) *failed_at = ReplaceStep::kWrite;
    return false;
  }
  sync_directory(existing);
  return true;
}

std::string process_temp_path(std::string_view path) {
  return std::string(path) + "." + std::to_string(process_id()) + ".tmp";
}

std::string last_error_text() { return std::strerror(errno); }
int last_error() { return errno; }

}  // namespace vorla::platform
