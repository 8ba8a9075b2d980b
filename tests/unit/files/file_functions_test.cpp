// KillFile, CreateFile and WriteString over a scratch directory: the direct form
// and FILES blocks, the log lines, fatal calls, names in other case, wildcards,
// a read-only directory and a full disk (both on a small tmpfs).
#include "files/file_functions.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/blocks.h"
#include "config/settings.h"
#include "package/call.h"
#include "package/fatal.h"
#include "package/handlers.h"
#include "package/log.h"
#include "package/state.h"
#include "support/debug_log.h"
#include "support/map_pool.h"
#include "support/small_tmpfs.h"
#include "support/temp_dir.h"

namespace vorla {
namespace {

namespace fs = std::filesystem;
using testing_support::slurp;
using testing_support::spit;

// What one handler call left behind. After a fatal call, what holds the bare message, while err
// holds everything printed, the bell and any system error line before it included.
struct Outcome {
  bool fatal = false;
  std::string what;  // the fatal message
  std::string err;   // standard error
  std::string result;
};

// Calls a handler directly and turns a fatal error into data. An empty optional in args stands for
// an argument left out, which still counts towards their number. Standard error is captured until
// after report_fatal(), so err covers both the handler's output and the fatal report.
Outcome run(Handler fn, const char* name, std::vector<std::optional<std::string>> args,
            VariablePool* pool = nullptr) {
  Call call;
  call.name = name;
  call.args = std::move(args);
  call.pool = pool;
  Outcome o;
  ::testing::internal::CaptureStderr();
  try {
    fn(call);
  } catch (const FatalError& e) {
    report_fatal(e);  // as the entry point does
    o.fatal = true;
    o.what = e.what();
  }
  o.err = ::testing::internal::GetCapturedStderr();
  o.result = call.result;
  return o;
}

// The files under test live in f/ and the debug log in log/, so neither gets in the way of the
// other. FILEOPS_DIR points at f/ for the %FILEOPS_DIR% macros; a test may point it elsewhere, and
// SetUp sets it again. Blocks, settings and the log state are process-wide and are reset in
// TearDown.
class FileFunctionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings() = Settings();
    state().current_message = 0;
    fs::create_directories(dir / "log");
    fs::create_directories(dir / "f");
    debug_log_state().reset();
    ASSERT_TRUE(debug_log_state().open(dir / "log/", "vorlA.log"));
    debug_log_state().level = 6;
    setenv("FILEOPS_DIR", (dir / "f").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("FILEOPS_DIR");
    debug_log_state().close();
    debug_log_state().reset();
    clear_blocks();
    settings() = Settings();
  }
  std::string f(const std::string& name) { return dir / ("f/" + name); }
  // A FILES block of fresh tag with these lines.
  std::string files_block(std::initializer_list<std::string> lines) {
    // The counter lasts for the whole process, so no two calls share a tag and the lines of one
    // block cannot join those of another.
    static int n = 0;
    std::string tag = "FLAGS" + std::to_string(++n);
    for (const std::string& line : lines) parse_block_line(find_block_type("FILES"), tag, line, "t,");
    return tag;
  }
  std::vector<std::string> log() { return testing_support::reread_debug_log(dir / "log/"); }
  // True when some line equals the text as a whole. Lines are read back without their newline, so
  // the text must end in one. The log is that of the whole test, so a line from an earlier call
  // matches too.
  bool logged(const std::string& text) {
    for (const std::string& line : log())
      if (line + "\n" == text) return true;
    return false;
  }

  testing_support::TempDir dir;
};

TEST_F(FileFunctionsTest, ArgumentRules) {
  enum { kOk, kCount, kMissing };
  struct Case {
    Handler fn;
    const char* name;
    std::vector<std::optional<std::string>> args;
    int expect;
  } cases[] = {
      {fn_KillFile, "KillFile", {}, kCount},
      {fn_KillFile, "KillFile", {"@f x", "y"}, kCount},
      {fn_KillFile, "KillFile", {std::nullopt}, kMissing},
      {fn_CreateFile, "CreateFile", {}, kCount},
      {fn_CreateFile, "CreateFile", {"@f x", "y"}, kCount},
      {fn_CreateFile, "CreateFile", {std::nullopt}, kMissing},
      {fn_WriteString, "WriteString", {}, kCount},
      {fn_WriteString, "WriteString", {"@f x", "y", "z"}, kCount},
      {fn_WriteString, "WriteString", {"@f x", std::nullopt}, kMissing},
      {fn_WriteString, "WriteString", {std::nullopt}, kMissing},
  };
  // KillFile and CreateFile take exactly one argument, WriteString one or two. A list of the right
  // length with an empty optional in it passes the count and fails as missing: {"@f x", nullopt}
  // is a count of two for WriteString, so the second message is expected.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " with " + std::to_string(c.args.size()));
    Outcome o = run(c.fn, c.name, c.args);
    std::string prefix = std::string("REXX (") + c.name + "),";
    ASSERT_TRUE(o.fatal);
    EXPECT_EQ(o.what, prefix + (c.expect == kCount ? " argument count\n" : " argument invalid or missing\n"));
    EXPECT_EQ(o.err, "\a" + o.what);
  }
}

TEST_F(FileFunctionsTest, KillFileDirectNames) {
  spit(f("a.flg"), "a");
  spit(f("b.flg"), "b");
  // The outer blanks are trimmed before logging, while the tab between the names is kept and
  // separates them as a blank does.
  Outcome o = run(fn_KillFile, "KillFile", {" @files " + f("a.flg") + "\t" + f("b.flg") + " "});
  EXPECT_EQ(o.result, "1");
  EXPECT_FALSE(fs::exists(f("a.flg")));
  EXPECT_FALSE(fs::exists(f("b.flg")));
  EXPECT_TRUE(logged("kill_file: blockname or filespecs to kill after all expansions: `@files " +
                     f("a.flg") + "\t" + f("b.flg") + "'\n"));
  EXPECT_TRUE(logged("kill_file: got filespec directly: `" + f("a.flg") + "\t" + f("b.flg") + "'\n"));
  EXPECT_TRUE(logged("kill_file: file `" + f("b.flg") + "' deleted Ok\n"));

  // A missing first file: the second is deleted all the same, the result is "0".
  spit(f("b.flg"), "b");
  // Macros are expanded before the names are used, and the log gives the missing file by its
  // expanded path.
  o = run(fn_KillFile, "KillFile", {"@F %FILEOPS_DIR%/missing.flg %FILEOPS_DIR%/b.flg"});
  EXPECT_EQ(o.result, "0");
  EXPECT_FALSE(fs::exists(f("b.flg")));
  EXPECT_TRUE(logged("kill_file: error deleting  file `" + f("missing.flg") + "'\n"));
}

TEST_F(FileFunctionsTest, TheFirstWordDecidesTheForm) {
  spit(f("x"), "");
  // These three words, in any case, mark the direct form.
  for (const char* word : {"@", "@F", "@fIlEs"}) {
    spit(f("x"), "");
    EXPECT_EQ(run(fn_KillFile, "KillFile", {std::string(word) + " " + f("x")}).result, "1") << word;
  }
  struct Case {
    Handler fn;
    const char* name;
    std::string arg;
    std::string what;
  } fatal_cases[] = {
      {fn_KillFile, "KillFile", "@files", "REXX (KillFile), syntax: `@files'\n"},
      {fn_CreateFile, "CreateFile", " @f  ", "REXX (CreateFile), syntax: `@f'\n"},
      {fn_WriteString, "WriteString", "@", "REXX (WriteString), syntax: `@'\n"},
      {fn_KillFile, "KillFile", "@filesx a", "kill_file error:  no such <Data Files> : `@filesx a'\n"},
      {fn_CreateFile, "CreateFile", "NOBLOCK", "create_file: no such <Data Files> : `NOBLOCK'\n"},
      {fn_WriteString, "WriteString", "no block", "select, no such <Data Files> : `no block'\n"},
  };
  // A marker word with no name after it is a syntax error. Anything else is looked up whole as a
  // block tag: "@filesx a" is not cut at "@files" or at the blank. Each handler has its own
  // wording for an unknown block, so the texts are compared exactly.
  for (const auto& c : fatal_cases) {
    Outcome o = run(c.fn, c.name, {c.arg});
    EXPECT_TRUE(o.fatal) << c.arg;
    EXPECT_EQ(o.what, c.what);
    EXPECT_EQ(o.err, "\a" + c.what);
  }
}

TEST_F(FileFunctionsTest, CreateFileDirectNames) {
  spit(f("old.flg"), "keep me");
  // One name that fails makes the result "0", but the other file is still created. The file
  // already there keeps its text, so creating never truncates.
  Outcome o = run(fn_CreateFile, "CreateFile", {"@f " + f("new.flg") + " " + f("old.flg")});
  EXPECT_EQ(o.result, "0");
  EXPECT_EQ(slurp(f("old.flg")), "keep me");
  ASSERT_TRUE(fs::exists(f("new.flg")));
  EXPECT_EQ(fs::file_size(f("new.flg")), 0u);
  EXPECT_TRUE(logged("createfile: got filespec directly: `" + f("new.flg") + " " + f("old.flg") + "'\n"));
  // The direct form logs success as "CreatelFile", the block form as "CreateFile"; the spelling is
  // part of the expected text.
  EXPECT_TRUE(logged("CreatelFile: file `" + f("new.flg") + "' created OK\n"));
  EXPECT_TRUE(logged("CreateFile: error creating  file `" + f("old.flg") + "'\n"));
  EXPECT_EQ(run(fn_KillFile, "KillFile", {"@f " + f("old.flg")}).result, "1");
  EXPECT_EQ(run(fn_CreateFile, "CreateFile", {"@f " + f("old.flg")}).result, "1");
  EXPECT_EQ(fs::file_size(f("old.flg")), 0u);
}

TEST_F(FileFunctionsTest, FilesBlocks) {
  // The '#' word gives the directory for the plain names after it, so two.flg means f/two.flg. Its
  // path is written out here, while one.flg gets its directory from the macro; the change of
  // FILEOPS_DIR below depends on that difference.
  std::string tag = files_block({"%FILEOPS_DIR%/one.flg !%FILEOPS_DIR%/busy.flg",
                                 "#" + dir / "f" + " two.flg !three.flg"});
  // busy.flg exists already, so the result would be "0" if its '!' entry were tried.
  spit(f("busy.flg"), "");
  Outcome o = run(fn_CreateFile, "CreateFile", {tag});
  EXPECT_EQ(o.result, "1");
  EXPECT_TRUE(fs::exists(f("one.flg")));
  EXPECT_TRUE(fs::exists(f("two.flg")));
  EXPECT_FALSE(fs::exists(f("three.flg"))) << "'!' entries are skipped";
  EXPECT_TRUE(logged("CreateFile: file `" + f("one.flg") + "' created OK\n"));
  // A failure names the entry as the block holds it, before expansion.
  EXPECT_EQ(run(fn_CreateFile, "CreateFile", {tag}).result, "0");
  EXPECT_TRUE(logged("CreateFile: error creating  file `%FILEOPS_DIR%/one.flg'\n"));

  // Macros in the entries are expanded at each call.
  fs::create_directories(dir / "g");
  spit(dir / "g/one.flg", "");
  setenv("FILEOPS_DIR", (dir / "g").c_str(), 1);
  // The entries now mean g/one.flg and f/two.flg, both present, hence "1". f/one.flg is out of
  // reach, and busy.flg stays because '!' entries are skipped when deleting too. The same call
  // again finds neither file and gives "0".
  EXPECT_EQ(run(fn_KillFile, "KillFile", {tag}).result, "1");
  EXPECT_FALSE(fs::exists(dir / "g/one.flg"));
  EXPECT_TRUE(fs::exists(f("one.flg")));
  EXPECT_FALSE(fs::exists(f("two.flg")));
  EXPECT_TRUE(fs::exists(f("busy.flg")));
  EXPECT_EQ(run(fn_KillFile, "KillFile", {tag}).result, "0");
}

TEST_F(FileFunctionsTest, WildcardsAndDirectoriesNameNoFile) {
  spit(f("a.flg"), "");
  fs::create_directories(f("sub"));
  // Both patterns would match a.flg if they were expanded.
  EXPECT_EQ(run(fn_KillFile, "KillFile", {"@f " + f("*.flg")}).result, "0");
  EXPECT_EQ(run(fn_KillFile, "KillFile", {"@f " + f("?.flg")}).result, "0");
  // The directory is empty, so a delete that also takes empty directories would have removed it.
  EXPECT_EQ(run(fn_KillFile, "KillFile", {"@f " + f("sub")}).result, "0");
  EXPECT_EQ(run(fn_CreateFile, "CreateFile", {"@f " + f("*.new")}).result, "0");
  EXPECT_TRUE(fs::exists(f("a.flg")));
  EXPECT_TRUE(fs::is_directory(f("sub")));
  EXPECT_FALSE(fs::exists(f("*.new")));
}

TEST_F(FileFunctionsTest, NamesInOtherCase) {
  // One match in other case is the file meant.
  spit(f("Single.FLG"), "");
  EXPECT_EQ(run(fn_KillFile, "KillFile", {"@f " + f("single.flg")}).result, "1");
  EXPECT_FALSE(fs::exists(f("Single.FLG")));
  // Several and none exact: the first in byte order goes, and that is logged.
  spit(f("a.flg"), "");
  spit(f("A.flg"), "");
  // The candidates are A.flg and a.flg, and 'A' sorts before 'a' in byte order, so A.flg goes.
  // That leaves a.flg as the single match for the CreateFile call below.
  EXPECT_EQ(run(fn_KillFile, "KillFile", {"@f " + f("A.FLG")}).result, "1");
  EXPECT_FALSE(fs::exists(f("A.flg")));
  EXPECT_TRUE(fs::exists(f("a.flg")));
  EXPECT_TRUE(logged("kill_file: no file `" + f("A.FLG") +
                     "' in this spelling; 2 in other case (`A.flg', `a.flg'), `A.flg' is taken\n"));
  // A name that exists in another spelling is not created again.
  EXPECT_EQ(run(fn_CreateFile, "CreateFile", {"@f " + f("A.Flg")}).result, "0");
  EXPECT_FALSE(fs::exists(f("A.Flg")));
  EXPECT_TRUE(logged("CreateFile: no file `" + f("A.Flg") +
                     "' in this spelling; 1 in other case (`a.flg'), `a.flg' is taken\n"));
}

TEST_F(FileFunctionsTest, WriteStringLines) {
  testing_support::MapPool pool;
  // Element 0 of the stem holds the number of lines, the elements from 1 on their text.
  pool.vars = {{"L.0", "2"}, {"L.1", "first"}, {"L.2", "second"}};
  std::string path = f("out.txt");
  // Each call appends to the file. Without a second argument it writes an empty line.
  run(fn_WriteString, "WriteString", {"@f " + path});
  // Outer blanks and then the quotes around the text are dropped.
  run(fn_WriteString, "WriteString", {"@f " + path, "  'quoted'  "});
  // The argument ends in one backslash, which is not written and holds back the line end, so the
  // next call goes on in the same line.
  run(fn_WriteString, "WriteString", {"@f " + path, "no end\\"});
  run(fn_WriteString, "WriteString", {"@f " + path, "continued"});
  run(fn_WriteString, "WriteString", {"@f " + path, "L."}, &pool);
  // This ends in a dot as "L." does, but is written as plain text.
  run(fn_WriteString, "WriteString", {"@f " + path, ".not.a.stem."}, &pool);
  run(fn_WriteString, "WriteString", {"@f " + path, "%FILEOPS_DIR%"});
  EXPECT_EQ(slurp(path), "\r\nquoted\r\nno endcontinued\r\nfirst\r\nsecond\r\n.not.a.stem.\r\n" +
                             dir / "f" + "\r\n");

  // The whole rest is the path, blanks included; a block gives its first entry.
  EXPECT_EQ(run(fn_WriteString, "WriteString", {"@f " + f("with blank.txt"), "x"}).result, "");
  EXPECT_EQ(slurp(f("with blank.txt")), "x\r\n");
  std::string tag = files_block({f("first.txt") + " " + f("second.txt"), f("third.txt")});
  run(fn_WriteString, "WriteString", {tag, "y"});
  EXPECT_EQ(slurp(f("first.txt")), "y\r\n");
  EXPECT_FALSE(fs::exists(f("second.txt")));
}

TEST_F(FileFunctionsTest, WriteStringFileThatCannotBeOpenedIsFatal) {
  std::string path = f("missing/out.txt");
  // The missing directory is not created. The system's reason is printed first, then the bell and
  // the fatal message.
  Outcome o = run(fn_WriteString, "WriteString", {"@f " + path, "x"});
  ASSERT_TRUE(o.fatal);
  EXPECT_EQ(o.what, "REXX (WriteString), can`t open file `" + path + "'\n");
  EXPECT_EQ(o.err, "vorlA: can't open `" + path + "': No such file or directory\n\a" + o.what);
}

TEST_F(FileFunctionsTest, ReadOnlyDirectory) {
  testing_support::SmallTmpfs mnt;
  if (!mnt.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  spit(mnt / "old.flg", "x");
  // old.flg has to be written before this. The mount needs root, whom directory permission bits
  // would not stop, while a read-only mount stops root as well.
  ASSERT_TRUE(mnt.make_read_only());
  // The / operator binds tighter than +, so the full path is built before "@f " goes in front.
  EXPECT_EQ(run(fn_KillFile, "KillFile", {"@f " + mnt / "old.flg"}).result, "0");
  EXPECT_EQ(run(fn_CreateFile, "CreateFile", {"@f " + mnt / "new.flg"}).result, "0");
  EXPECT_TRUE(fs::exists(mnt / "old.flg"));
  EXPECT_FALSE(fs::exists(mnt / "new.flg"));
  EXPECT_TRUE(logged("kill_file: error deleting  file `" + mnt / "old.flg" + "'\n"));
  // A file that cannot be opened is fatal here, while the other two handlers answer "0" on the
  // same mount.
  Outcome o = run(fn_WriteString, "WriteString", {"@f " + mnt / "old.flg", "y"});
  EXPECT_TRUE(o.fatal);
  EXPECT_EQ(o.err, "vorlA: can't open `" + (mnt / "old.flg") + "': Read-only file system\n\a" + o.what);
}

TEST_F(FileFunctionsTest, WriteStringOnAFullDiskIsReported) {
  testing_support::SmallTmpfs mnt("8k");
  if (!mnt.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  std::string path = mnt / "log.txt";
  std::string line(200, 'x');
  std::string err;
  int written = 0;
  // A line takes 202 bytes with its CR and LF, so 40 of them (8080 bytes) fit in 8k and 100 rounds
  // are enough to fill it. The loop ends at the first output on standard error, and written counts
  // the calls before that one.
  for (int i = 0; i < 100 && err.empty(); ++i) {
    Outcome o = run(fn_WriteString, "WriteString", {"@f " + path, line});
    EXPECT_FALSE(o.fatal);
    EXPECT_EQ(o.result, "");
    err = o.err;
    if (err.empty()) ++written;
  }
  ASSERT_FALSE(err.empty()) << "the disk never filled";
  std::string message = "REXX (WriteString), can`t write file `" + path + "'\n";
  EXPECT_EQ(err, "vorlA: can't write `" + path + "': No space left on device\n\a" + message);
  // The debug log is in the fixture's own directory, not on the full disk, so the message can
  // still be logged.
  EXPECT_TRUE(logged(message));
  // At least, not exactly: part of the line that failed may have reached the file.
  EXPECT_GE(fs::file_size(path), written * 202u) << "every line before it is there";
}

}  // namespace
}  // namespace vorla
