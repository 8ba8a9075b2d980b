/*
 * Runs REXX scripts under regina as child processes and gives the tests their exit code, output
 * and log. A test lays out a tree in a TempDir, and run_init puts the loading and initialising
 * lines before the script body. start_rexx writes the script, sends both output streams to hidden
 * files in that directory and spawns the child; finish_rexx waits for it and reads the files back.
 * The two share just the directory, the pid and the script's name, so finish_rexx needs the name
 * that was set in RunOptions. The log readers look at what the run left on disk, so they belong
 * after finish_rexx and within the life of the TempDir.
 */
#include "e2e/harness.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "util/text.h"

extern char** environ;

namespace e2e {

namespace fs = std::filesystem;

const char* const kLoad =
    "call RxFuncAdd 'InitVorla', 'vorla', 'InitVorla'\n";

TempDir::TempDir() {
  std::string base = fs::temp_directory_path().string() + "/vorla-e2e-XXXXXX";
  // mkdtemp writes the chosen name over the X's, so it needs a writable buffer with its own
  // closing zero byte.
  std::vector<char> buf(base.begin(), base.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}

TempDir::~TempDir() {
  if (std::getenv("VORLA_KEEP_TMP")) return;
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

// A file that can't be opened reads as an empty string, without an error.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const std::string& path, const std::string& data) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
}

bool file_exists(const std::string& path) { return fs::exists(path); }

bool wait_for_file(const std::string& path, int timeout_ms) {
  for (int waited = 0; waited < timeout_ms; waited += 10) {
    if (fs::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // One more look after the last sleep; with a timeout of 0 it is the only one.
  return fs::exists(path);
}

// A closing newline adds no empty line, but empty lines inside count: "a\n\nb\n" gives a, an empty
// string and b.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string cur;
  for (char c : text) {
    if (c == '\n') {
      lines.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) lines.push_back(cur);
  return lines;
}

std::vector<std::string> log_texts(const std::string& log) {
  std::vector<std::string> out;
  for (const auto& l : split_lines(log)) {
    // "HH:MM:SS  text"
    if (l.size() >= 10 && l[2] == ':' && l[5] == ':' && l.compare(8, 2, "  ") == 0)
      out.push_back(l.substr(10));
    else
      out.push_back(l);
  }
  return out;
}

bool contains_line(const std::vector<std::string>& lines, const std::string& line) {
  for (const auto& l : lines)
    if (l == line) return true;
  return false;
}

namespace {

std::vector<std::string> child_environment(const RunOptions& opt) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    auto eq = kv.find('=');
    if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  env.erase("VORLA");
  std::string libdir = VORLA_LIB_DIR;
  // The right side is evaluated before the index on the left creates the entry, so count() tells
  // whether the parent had the variable. Without that test an unset variable would leave a
  // trailing colon.
  env["LD_LIBRARY_PATH"] = libdir + (env.count("LD_LIBRARY_PATH") ? ":" + env["LD_LIBRARY_PATH"] : "");
  // regina looks in its add-on directory before the library path: once the package
  // is installed there, only this keeps the tests on the library just built.
  env["REGINA_ADDON_DIR"] = libdir;
#ifdef VORLA_ASAN_RUNTIME
  // The interpreter is not instrumented: the runtime must come first.
  env["LD_PRELOAD"] = VORLA_ASAN_RUNTIME;
  env["ASAN_OPTIONS"] = "detect_leaks=1:abort_on_error=0:exitcode=99";
  env["UBSAN_OPTIONS"] = "print_stacktrace=1:halt_on_error=1:exitcode=99";
  // The programs a script starts (the archivers) inherit the preloaded runtime.
  env["LSAN_OPTIONS"] = "suppressions=" VORLA_SOURCE_DIR "/tests/e2e/lsan_archivers.supp";
#endif
  // Applied last, so a test can replace or unset even the library paths set above.
  for (const auto& [k, v] : opt.env) {
    if (v.empty())
      env.erase(k);
    else
      env[k] = v;
  }
  std::vector<std::string> out;
  for (const auto& [k, v] : env) out.push_back(k + "=" + v);
  return out;
}

}  // namespace

pid_t start_rexx(const TempDir& dir, const std::string& script, const RunOptions& opt) {
  write_file(dir / (opt.name + ".rex"), script);
  std::string cwd = opt.cwd.empty() ? dir.path() : dir / opt.cwd;
  std::string out = dir / ("." + opt.name + ".stdout"), err = dir / ("." + opt.name + ".stderr");
  std::string script_path = dir / (opt.name + ".rex");

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // A script that reads input gets end of file at once and can't hang on the terminal.
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());

  std::vector<std::string> env = child_environment(opt);
  std::vector<char*> envp;
  // The pointers lead into the strings themselves, so env, and words below, must stay unchanged
  // until posix_spawnp returns. Both arrays have to end with a null pointer.
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> words = opt.wrapper;
  words.push_back("regina");
  words.push_back(script_path);
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) ADD_FAILURE() << "cannot start regina: " << rc;
  return rc == 0 ? pid : -1;
}

RunResult finish_rexx(const TempDir& dir, pid_t pid, const std::string& name) {
  RunResult r;
  // A failed start was already reported by start_rexx; the result keeps exit code -1.
  if (pid <= 0) return r;
  int status = 0;
  // A signal can interrupt the wait before the child has ended, so the wait is repeated.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by SIGKILL, signal 9, gives 137.
  if (WIFEXITED(status))
    r.exit_code = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    r.exit_code = 128 + WTERMSIG(status);
  r.out = read_file(dir / ("." + name + ".stdout"));
  r.err = read_file(dir / ("." + name + ".stderr"));
  for (const char* marker : {"AddressSanitizer", "LeakSanitizer", "runtime error:"})
    if (r.err.find(marker) != std::string::npos)
      ADD_FAILURE() << "sanitizer report:\n" << r.err;
  return r;
}

RunResult run_rexx(const TempDir& dir, const std::string& script, const RunOptions& opt) {
  return finish_rexx(dir, start_rexx(dir, script, opt));
}

const char* const kInitConfig = "call InitVorla 'x.cfg'\n";

void make_tree(const TempDir& dir, std::initializer_list<const char*> dirs, const std::string& config) {
  for (const char* d : dirs) fs::create_directories(dir / d);
  write_file(dir / "x.cfg", config);
}

RunResult run_init(const TempDir& dir, const std::string& body, const RunOptions& opt) {
  return run_rexx(dir, std::string(kLoad) + kInitConfig + body, opt);
}

RunOptions tz_options(const std::string& tz) {
  RunOptions opt;
  opt.env["TZ"] = tz;
  return opt;
}

std::vector<std::string> answers(const RunResult& r) {
  std::vector<std::string> out = split_lines(r.out);
  // The line has to be exactly '--', and the first one counts; a later one stays in the answers.
  auto mark = std::find(out.begin(), out.end(), "--");
  return mark == out.end() ? out : std::vector<std::string>(mark + 1, out.end());
}

// The whole text of a log line has to match, not a part of it; without a log file the answer is
// false.
bool logged(const TempDir& dir, const std::string& text) {
  for (const std::string& t : log_texts(read_file(dir / "vorlA.log")))
    if (vorla::iequals(t, text)) return true;
  return false;
}

// Searching backwards from position 0 tests the prefix alone. Unlike logged, this comparison minds
// the case.
int count_logged_starting(const TempDir& dir, const std::string& start) {
  int n = 0;
  for (const std::string& t : log_texts(read_file(dir / "vorlA.log"))) n += t.rfind(start, 0) == 0;
  return n;
}

msg_files::MsgFile read_msg_file(const std::string& path) {
  msg_files::MsgFile m;
  // The check is not fatal: the caller still gets m, in whatever state decode left it.
  EXPECT_TRUE(msg_files::decode(read_file(path), m)) << path;
  return m;
}

}  // namespace e2e
