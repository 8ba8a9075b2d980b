// Private directories: listing without lookups, tests that never follow a link,
// and removal of a whole tree.
//
// These serve directories the package made for itself (the extraction directory of
// an archive): whatever a program left there is taken as it is on disk. A member
// of an archive may be a symbolic link to anything, so nothing here follows one.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/fs.h"
#include "platform/syscalls.h"

namespace vorla::platform {

std::vector<std::string> list_directory(std::string_view dir) {
  std::vector<std::string> names;
  std::string base = dir.empty() ? std::string(".") : resolve(dir);
  DIR* d = opendir(base.c_str());
  if (d == nullptr) return names;
  while (struct dirent* e = readdir(d)) {
    std::string name(e->d_name);
    if (name == "." || name == "..") continue;
    names.push_back(std::move(name));
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

bool is_plain_regular_file(std::string_view path) {
  struct stat st;
  return lstat(std::string(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_plain_directory(std::string_view path) {
  struct stat st;
  return lstat(std::string(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

static bool remove_entry(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) return syscalls().unlink(path.c_str()) == 0 || errno == ENOENT;
  bool ok = true;
  int saved = 0;
  std::string base = path.back() == '/' ? path : path + "/";
  for (const std::string& name : list_directory(base)) {
    if (!remove_entry(base + name)) {
      ok = false;
      saved = errno;
    }
  }
  if (::rmdir(path.c_str()) != 0 && errno != ENOENT) return false;
  if (!ok) errno = saved;
  return ok;
}

bool remove_tree(std::string_view path) {
  if (path.empty()) return true;
  std::string real = resolve(path);
  while (real.size() > 1 && real.back() == '/') real.pop_back();
  return remove_entry(real);
}

std::string absolute_path(std::string_view path) {
  std::string native = native_path(path);
  if (is_absolute(native)) return native;
  std::string buf(4096, '\0');
  if (::getcwd(buf.data(), buf.size()) == nullptr) return native;
  buf.resize(std::char_traits<char>::length(buf.c_str()));
  std::string rel = native.compare(0, 2, "./") == 0 ? native.substr(2) : native;
  if (rel.empty()) return buf.back() == '/' ? buf : buf + "/";
  return buf == "/" ? "/" + rel : buf + "/" + rel;
}

}  // namespace vorla::platform
