// A temporary directory for unit tests, removed afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace testing_support {

// Makes a uniquely named directory when constructed and deletes it with its contents when
// destroyed; copying is disabled because two owners would remove the same tree.
class TempDir {
 public:
  TempDir() {
    std::string base = std::filesystem::temp_directory_path().string() + "/vorla-unit-XXXXXX";
    // mkdtemp overwrites the trailing X's in place, so it needs a writable, NUL-terminated copy.
    std::vector<char> buf(base.begin(), base.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload reports a failed removal through ec, not by throwing from the
    // destructor.
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // Path with a trailing '/', as the package stores directories.
  std::string dir() const { return path_ + "/"; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Binary mode keeps every byte as stored; a file that cannot be opened yields an empty string,
// just as an empty one does.
inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Replaces any earlier contents; the stream closes on return, so a following slurp reads the
// flushed data.
inline void spit(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
}

}  // namespace testing_support
