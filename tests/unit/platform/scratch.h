// Test helpers for the platform layer: a fresh temporary directory per test
// (optionally made the current directory), and environment variables put back
// afterwards.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace vorla::platform::test_util {

class ScratchDir {
 public:
  ScratchDir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/vorla-platform-XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = tmpl;
  }
  ~ScratchDir() {
    std::error_code ec;
    // Lift any permission a test took away so that everything can go.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  // The directory, without a trailing '/'.
  const std::string& path() const { return path_; }
  std::string at(const std::string& rel) const { return path_ + "/" + rel; }

  // Creates rel (and its parent directories) holding content.
  void write(const std::string& rel, const std::string& content) const {
    std::filesystem::path p(at(rel));
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << content;
  }
  void make_dir(const std::string& rel) const { std::filesystem::create_directories(at(rel)); }
  // A shell script that exits with code.
  void write_script(const std::string& rel, int code) const {
    write(rel, "#!/bin/sh\nexit " + std::to_string(code) + "\n");
    chmod(at(rel).c_str(), 0755);
  }
  // The content of rel, or nullopt when it cannot be opened.
  std::optional<std::string> read(const std::string& rel) const {
    std::ifstream in(at(rel), std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool has(const std::string& rel) const {
    struct stat st;
    return lstat(at(rel).c_str(), &st) == 0;
  }

 private:
  std::string path_;
};

// A ScratchDir that is the current directory while the test runs.
class ScratchCwd : public ScratchDir {
 public:
  ScratchCwd() {
    char buf[4096];
    if (getcwd(buf, sizeof buf) != nullptr) old_ = buf;
    if (chdir(path().c_str()) != 0) ADD_FAILURE() << "chdir failed";
  }
  ~ScratchCwd() {
    if (!old_.empty() && chdir(old_.c_str()) != 0) ADD_FAILURE() << "chdir back failed";
  }

 private:
  std::string old_;
};

// Sets (or with nullopt unsets) an environment variable and restores it.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) setenv(name, value->c_str(), 1);
    else unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace vorla::platform::test_util
