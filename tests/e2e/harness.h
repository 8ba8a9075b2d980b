// End-to-end harness: runs REXX scripts with the real regina interpreter in a
// temporary directory, with libvorla.so on the library path.
#pragma once

#include <sys/types.h>

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "e2e/msg_files.h"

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
  // Base name of the script and of its captured output in the temp dir, so that
  // several scripts can run in one tree at once.
  std::string name = "script";
  // Words run before regina (say setpriv ... to run as another user); empty: none.
  std::vector<std::string> wrapper;
};

// The lines every script starts with to load the package.
extern const char* const kLoad;

// Writes script.rex (the text as given) into dir and runs `regina script.rex`.
// A sanitizer report on standard error fails the calling test.
RunResult run_rexx(const TempDir& dir, const std::string& script, const RunOptions& opt = {});

// Starts the script without waiting; returns the child's pid.
pid_t start_rexx(const TempDir& dir, const std::string& script, const RunOptions& opt = {});
// Waits for a child started with start_rexx and collects its output (name: the
// RunOptions name it was started with).
RunResult finish_rexx(const TempDir& dir, pid_t pid, const std::string& name = "script");

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& data);
bool file_exists(const std::string& path);
// Waits up to timeout_ms for path to exist.
bool wait_for_file(const std::string& path, int timeout_ms);
std::vector<std::string> split_lines(const std::string& text);
// Log lines without their "HH:MM:SS  " time stamps.
std::vector<std::string> log_texts(const std::string& log);
bool contains_line(const std::vector<std::string>& lines, const std::string& line);

// ---- Scripts over a tree of areas --------------------------------------------

// The line that initialises the package with the configuration x.cfg of the temp dir.
extern const char* const kInitConfig;

// Creates the given directories in dir and writes config as x.cfg.
void make_tree(const TempDir& dir, std::initializer_list<const char*> dirs, const std::string& config);

// Loads the package, initialises it with x.cfg and runs body.
RunResult run_init(const TempDir& dir, const std::string& body, const RunOptions& opt = {});

// Options with nothing but the time zone set.
RunOptions tz_options(const std::string& tz);

// Standard output after the first line "--" (which scripts say after initialisation
// to mark the end of what it printed); all of it when there is no such line.
std::vector<std::string> answers(const RunResult& r);

// Whether vorlA.log in dir holds the text (after its time stamp), without regard to
// case: Regina passes function names as the script spells them, or in capitals for
// CALL, and they are part of the call prefix.
bool logged(const TempDir& dir, const std::string& text);
// How many texts of vorlA.log in dir start with start.
int count_logged_starting(const TempDir& dir, const std::string& start);

// The *.MSG file at path, decoded by the test encoder; a file that does not decode
// fails the calling test.
msg_files::MsgFile read_msg_file(const std::string& path);

}  // namespace e2e
