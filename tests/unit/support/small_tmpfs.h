// A small tmpfs mounted on a scratch directory, for tests of a full disk and of a
// read-only directory that even root cannot write. Mounting needs root (or the
// capability); where it cannot be done, mounted() is false and the test skips.
#pragma once

#include <sys/mount.h>

#include <string>

#include "support/temp_dir.h"

namespace testing_support {

class SmallTmpfs {
 public:
  explicit SmallTmpfs(const std::string& size = "64k") {
    std::string options = "size=" + size + ",mode=0777";
    mounted_ = ::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallTmpfs() {
    if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
  }
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& path() const { return dir_.path(); }
  std::string operator/(const std::string& name) const { return dir_ / name; }
  // From now on nothing in it can be changed, by root neither.
  bool make_read_only() {
    return ::mount(nullptr, dir_.path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }

 private:
  TempDir dir_;
  bool mounted_ = false;
};

}  // namespace testing_support
