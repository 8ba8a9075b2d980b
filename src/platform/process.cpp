// Starting programs: word splitting, program lookup and posix_spawn.
//
// No shell is ever involved. The words go to the program exactly as split, so a
// file name with blanks, quotes or semicolons in it stays one harmless argument.
#include "platform/process.h"

#include <signal.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/fs.h"
#include "util/text.h"

extern char** environ;

namespace vorla::platform {

std::vector<std::string> split_command(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;    // a word has started (it may still be empty: "")
  bool in_quotes = false;
  for (char c : line) {
    if (c == '"') {
      in_quotes = !in_quotes;
      in_word = true;
    } else if (!in_quotes && is_blank(c)) {
      if (in_word) {
        words.push_back(std::move(word));
        word.clear();
        in_word = false;
      }
    } else {
      word += c;
      in_word = true;
    }
  }
  // An unclosed quote runs to the end of the line.
  if (in_word) words.push_back(std::move(word));
  return words;
}

bool is_executable_file(std::string_view path_view) {
  std::string path(path_view);
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         access(path.c_str(), X_OK) == 0;
}

static std::string current_directory() {
  std::string buf(256, '\0');
  for (;;) {
    if (getcwd(buf.data(), buf.size()) != nullptr) {
      buf.resize(std::char_traits<char>::length(buf.c_str()));
      return buf;
    }
    if (errno != ERANGE) return std::string();
    buf.resize(buf.size() * 2);
  }
}

// The child changes its directory before exec, so a relative program path would
// be taken from the wrong place: make it absolute against our own directory.
static std::string absolute(const std::string& path) {
  if (is_absolute(path)) return path;
  std::string cwd = current_directory();
  if (cwd.empty()) return path;
  std::string rel = path.compare(0, 2, "./") == 0 ? path.substr(2) : path;
  return cwd == "/" ? "/" + rel : cwd + "/" + rel;
}

// A name without '/': the current directory, then each PATH entry. The exact
// spelling is looked for everywhere first; only then a spelling that differs in
// case, in the same order, so an odd twin in the current directory cannot shadow
// the real program further along PATH.
static std::string find_program(const std::string& name, bool current_first) {
  std::vector<std::string> dirs;
  if (current_first) dirs.push_back("./");
  std::string path_var;
  if (get_env("PATH", path_var)) {
    std::size_t pos = 0;
    for (;;) {
      std::size_t colon = path_var.find(':', pos);
      std::string_view entry = std::string_view(path_var).substr(
          pos, colon == std::string::npos ? std::string::npos : colon - pos);
      if (entry.empty()) entry = ".";  // POSIX: an empty entry is the current directory
      std::string dir(entry);
      if (dir.back() != '/') dir += '/';
      dirs.push_back(std::move(dir));
      if (colon == std::string::npos) break;
      pos = colon + 1;
    }
  }
  for (const std::string& dir : dirs)
    if (is_executable_file(dir + name)) return dir + name;
  for (const std::string& dir : dirs) {
    std::string candidate = resolve(dir + name);
    if (is_executable_file(candidate)) return candidate;
  }
  return std::string();
}

std::string find_on_path(std::string_view name) {
  if (name.empty() || name.find_first_of("/\\") != std::string_view::npos) return std::string();
  return find_program(std::string(name), false);
}

int run_program(const std::vector<std::string>& argv, const std::string& cwd) {
  if (argv.empty() || argv[0].empty()) return -1;
  std::string name = native_path(argv[0]);
  std::string program;
  if (name.find('/') != std::string::npos) {
    program = resolve(name);
    if (!is_executable_file(program)) return -1;
  } else {
    program = find_program(name, true);
    if (program.empty()) return -1;
  }
  program = absolute(program);

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return -1;
  std::string child_dir;
  if (!cwd.empty()) {
    child_dir = resolve(cwd);
    if (posix_spawn_file_actions_addchdir_np(&actions, child_dir.c_str()) != 0) {
      posix_spawn_file_actions_destroy(&actions);
      return -1;
    }
  }
  // Standard input from /dev/null; nothing of ours above standard error.
  if (posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) != 0 ||
      posix_spawn_file_actions_addclosefrom_np(&actions, 3) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return -1;
  }
  // The child starts with no signals blocked, whatever this process blocks.
  posix_spawnattr_t attr;
  if (posix_spawnattr_init(&attr) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return -1;
  }
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);

  // Our own buffered output comes before anything the program prints.
  std::fflush(stdout);
  std::fflush(stderr);

  pid_t pid = 0;
  int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    errno = rc;
    return -1;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    // ECHILD: someone set SIGCHLD to be ignored and the status is gone.
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return -1;  // killed by a signal
}

}  // namespace vorla::platform
