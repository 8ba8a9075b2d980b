// End-to-end harness: runs REXX scripts with the real regina interpreter in a
// temporary directory, with libvorla.so on the library path.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace e2e {

// A fresh directory under $TMPDIR, removed with everything in it at destruction
// (kept when VORLA_KEEP_TMP is set, for debugging).
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

struct RunResult {
  int exit_code = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

struct RunOptions {
  // Extra environment (name -> value); an empty value unsets the variable.
  std::map<std::string, std::string> env;
  // Working directory relative to the temp dir ("" = the temp dir itself).
  std::string cwd;
};

// The lines every script starts with to load the package.
extern const char* const kLoad;

// Writes script.rex (the text as given) into dir and runs `regina script.rex`.
// A sanitizer report on standard error fails the calling test.
RunResult run_rexx(const TempDir& dir, const std::string& script, const RunOptions& opt = {});

// Starts the script without waiting; returns the child's pid.
pid_t start_rexx(const TempDir& dir, const std::string& script, const RunOptions& opt = {});
// Waits for a child started with start_rexx and collects its output.
RunResult finish_rexx(const TempDir& dir, pid_t pid);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& data);
bool file_exists(const std::string& path);
// Waits up to timeout_ms for path to exist.
bool wait_for_file(const std::string& path, int timeout_ms);
std::vector<std::string> split_lines(const std::string& text);
// Log lines without their "HH:MM:SS  " time stamps.
std::vector<std::string> log_texts(const std::string& log);
bool contains_line(const std::vector<std::string>& lines, const std::string& line);

}  // namespace e2e
