// Word splitting and running programs.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/process.h"
#include "unit/platform/scratch.h"

namespace vorla::platform {
namespace {

using test_util::ScopedEnv;
using test_util::ScratchCwd;

// Checks how a command line becomes words and how a program is found and run. The splitter is
// tested alone; the other tests mostly hand over ready-made word lists and judge by the return
// code. Shell snippets built on "test" give 0 when the child saw what was expected and 1 when it
// did not. These tests run in a scratch current directory, and the lookup fixture adds its own
// PATH and same-named scripts with different exit codes, so the code tells which file ran.
TEST(PlatformSplitCommand, WordsTable) {
  using V = std::vector<std::string>;
  struct Case {
    const char* line;
    V words;
  };
  const Case cases[] = {
      {"", V{}},
      {" \t ", V{}},
      {"zip", V{"zip"}},
      {"-m -j 0001.SU0 *.pkt", V{"-m", "-j", "0001.SU0", "*.pkt"}},
      {"  a\t\tb  ", V{"a", "b"}},
      {"\"My Files\\in box\" x", V{"My Files\\in box", "x"}},
      {"a\"b c\"d", V{"ab cd"}},
      {"\"\"", V{""}},
      {"x \"\" y", V{"x", "", "y"}},
      {"\"\"\"\"", V{""}},
      {"\"tab\tinside\"", V{"tab\tinside"}},
      {"'single quotes' group nothing", V{"'single", "quotes'", "group", "nothing"}},
      {"a;b|c $(d) `e`", V{"a;b|c", "$(d)", "`e`"}},  // no shell: plain text
      {"\"open to the end", V{"open to the end"}},
      {"c:\\arc\\pkzip.exe -a", V{"c:\\arc\\pkzip.exe", "-a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Quotes group and then vanish, even inside a word: a"b c"d is the one word "ab cd". An opened
    // quote makes a word even if nothing follows, so "" gives an empty word, and two such pairs
    // side by side join into one. A backslash is an ordinary character, which keeps DOS paths
    // whole.
    EXPECT_EQ(split_command(c.line), c.words);
  }
}

class PlatformRun : public ::testing::Test {
 protected:
  ScratchCwd dir_;
};

TEST_F(PlatformRun, ExitStatusIsTheReturnCode) {
  struct Case {
    std::vector<std::string> argv;
    int code;
  };
  const Case cases[] = {
      {{"true"}, 0},
      {{"false"}, 1},
      {{"sh", "-c", "exit 3"}, 3},
      {{"sh", "-c", "exit 255"}, 255},
      {{"/bin/sh", "-c", "exit 7"}, 7},
      {{"sh", "-c", "kill -TERM $$"}, -1},  // killed by a signal
      {{"sh", "-c", "kill -KILL $$"}, -1},
      {{"no-such-program-for-vorla"}, -1},
      {{"/no/such/dir/prog"}, -1},
      {{}, -1},
      {{""}, -1},
  };
  for (const Case& c : cases) {
    // The guard is needed because back() on an empty vector is undefined.
    SCOPED_TRACE(c.argv.empty() ? "(empty)" : c.argv.back());
    // -1 covers both a program that could not be started and one ended by a signal, and stays
    // distinct from a real exit status of 255. In the kill rows $$ is the shell's own process, so
    // the shell itself dies.
    EXPECT_EQ(run_program(c.argv), c.code);
  }
}

TEST_F(PlatformRun, ArgumentsArriveUnchangedWithoutAShell) {
  const std::string tricky = "a b;c \"$HOME\" `x` *";
  // The word after the script becomes $0, so the arguments start at $1. Were the text split at
  // blanks, $1 would be "a" and $2 "b;c", and the test would fail.
  EXPECT_EQ(run_program({"sh", "-c", "test \"$1\" = \"$2\"", "sh", tricky, tricky}), 0);
  // $# leaves out $0; a dropped empty word would make it 2.
  EXPECT_EQ(run_program({"sh", "-c", "test $# -eq 3", "sh", "*", "", "x"}), 0);
  // Gives the pattern something to match: with globbing, $1 would arrive as "a.pkt".
  dir_.write("a.pkt", "");
  EXPECT_EQ(run_program({"sh", "-c", "test \"$1\" = '*.pkt'", "sh", "*.pkt"}), 0)
      << "no globbing of words";
}

TEST_F(PlatformRun, ChildGetsItsOwnWorkingDirectory) {
  dir_.write("Inbound/marker", "");
  // The marker is not visible from here, so the zeros below can only come from the change of
  // directory.
  EXPECT_EQ(run_program({"sh", "-c", "test -f marker"}), 1);
  EXPECT_EQ(run_program({"sh", "-c", "test -f marker"}, "Inbound"), 0);
  EXPECT_EQ(run_program({"sh", "-c", "test -f marker"}, "inbound\\"), 0) << "any case";
  EXPECT_EQ(run_program({"sh", "-c", "test -f marker"}, dir_.at("Inbound")), 0);
  // "true" succeeds in any directory, so -1 shows that a missing one stops the run.
  EXPECT_EQ(run_program({"true"}, "NoSuchDir"), -1);
  char buf[4096];
  ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
  EXPECT_EQ(std::string(buf), dir_.path()) << "our own directory never changes";
}

TEST_F(PlatformRun, EnvironmentIsPassedOn) {
  ScopedEnv env("VORLA_TEST_VALUE", "seen");
  EXPECT_EQ(run_program({"sh", "-c", "test \"$VORLA_TEST_VALUE\" = seen"}), 0);
}

class PlatformRunLookup : public PlatformRun {
 protected:
  void SetUp() override {
    dir_.write_script("tool", 7);
    dir_.write_script("bin/tool", 5);
    dir_.write_script("bin/other", 6);
    dir_.write_script("bin/Mixed", 8);
    // Would return 9 if it were run after all.
    dir_.write("notexec", "#!/bin/sh\nexit 9\n");  // no execute bit
    dir_.write_script("bin/notexec", 4);
    dir_.make_dir("bin/adir");
    dir_.make_dir("adir");
    dir_.write_script("bin2/adir", 3);
    dir_.write_script("Inbound/tool", 99);  // never looked at: only our own directory is
  }
  // Declared in the derived class, so it is built after the dir_ it reads; the directories it
  // names are filled later, in SetUp.
  ScopedEnv path_{"PATH", dir_.at("bin") + ":" + dir_.at("bin2") + ":/usr/bin:/bin"};
};

TEST_F(PlatformRunLookup, CurrentDirectoryThenPath) {
  struct Case {
    const char* name;
    const char* cwd;
    int code;
  };
  const Case cases[] = {
      {"tool", "", 7},         // the current directory comes first
      {"tool", "Inbound", 7},  // ...our current directory, not the child's
      {"other", "", 6},        // then PATH
      {"other", "Inbound", 6},
      {"notexec", "", 4},      // a file we may not execute is passed over
      {"adir", "", 3},         // and so are directories
      {"./tool", "Inbound", 7},  // a name with '/' is relative to our directory
      {"bin/other", "Inbound", 6},
      {"bin\\other", "", 6},
      {"BIN/OTHER", "", 6},  // resolved without regard to case
      {"mixed", "", 8},      // a PATH entry in another spelling
      {"MIXED", "Inbound", 8},
      {"./notexec", "", -1},
      {"./adir", "", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " in " + c.cwd);
    // "adir" shows the whole walk: a directory here, a directory in bin, then the script in bin2,
    // which returns 3. A name with a separator gets no such walk, so "./notexec" fails although
    // bin holds a runnable one.
    EXPECT_EQ(run_program({c.name}, c.cwd), c.code);
  }
}

TEST_F(PlatformRunLookup, ExactSpellingAlongPathBeatsACaseTwinHere) {
  dir_.write_script("OTHER", 1);
  // Only "OTHER" is here, while bin has "other" spelled exactly, so 6 is returned rather than 1.
  EXPECT_EQ(run_program({"other"}), 6);
  EXPECT_EQ(run_program({"OTHER"}), 1);
}

TEST_F(PlatformRunLookup, FindOnPathNeverLooksHere) {
  EXPECT_EQ(find_on_path("tool"), dir_.at("bin") + "/tool") << "PATH, not the current directory";
  EXPECT_EQ(find_on_path("MIXED"), dir_.at("bin") + "/Mixed");
  EXPECT_EQ(find_on_path("notexec"), dir_.at("bin") + "/notexec");
  EXPECT_EQ(find_on_path("adir"), dir_.at("bin2") + "/adir");
  dir_.write_script("only-here", 2);
  // The script is executable and in the current directory, yet the result is empty, which stands
  // for not found.
  EXPECT_EQ(find_on_path("only-here"), "");
  EXPECT_EQ(find_on_path("bin/tool"), "") << "a name with a separator is no bare name";
}

// An archiver that asks a question reads end of file, and holds none of our files.
TEST_F(PlatformRun, ChildGetsNullInputAndNoDescriptorOfOurs) {
  EXPECT_EQ(run_program({"sh", "-c", "test -z \"$(cat)\""}), 0);
  int fd = ::open("/dev/null", O_RDONLY);  // deliberately without close-on-exec
  // Descriptors 0 to 2 are the standard streams, which the child has anyway, so the check below
  // needs a higher number.
  ASSERT_GE(fd, 3);
  EXPECT_EQ(run_program({"sh", "-c", "test ! -e /proc/self/fd/" + std::to_string(fd)}), 0);
  ::close(fd);
}

TEST_F(PlatformRunLookup, ScriptWithoutInterpreterLineIsNotRunThroughAShell) {
  dir_.write("bin/plain", "exit 0\n");
  // The execute bit rules out missing permission as the cause. execvp would hand such a file to
  // /bin/sh and return 0; -1 shows that this does not happen.
  chmod(dir_.at("bin/plain").c_str(), 0755);
  EXPECT_EQ(run_program({"plain"}), -1);
}

}  // namespace
}  // namespace vorla::platform
