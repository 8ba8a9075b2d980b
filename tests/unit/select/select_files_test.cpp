// The file criteria, FILES and FILEAGE, over a scratch directory with an old and a
// new file, in block and direct mode, with the flag directory, macros and
// expressions; and that they work with no message in memory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "select/select.h"
#include "config/settings.h"
#include "platform/fs.h"
#include "select_fixture.h"
#include "support/temp_dir.h"

namespace vorla {
namespace {

using select_testing::kDay;
using select_testing::kNow;
using select_testing::Outcome;
using select_testing::run_select;
using select_testing::SelectTest;

class SelectFilesTest : public SelectTest {
 protected:
  void SetUp() override {
    SelectTest::SetUp();
    dir_ = files_.dir();
    testing_support::spit(files_ / "old.flg", "");
    testing_support::spit(files_ / "new.flg", "");
    testing_support::spit(files_ / "Mixed.Flg", "");
    ASSERT_TRUE(platform::set_mtime(files_ / "old.flg", kNow - 10 * kDay));
    ASSERT_TRUE(platform::set_mtime(files_ / "new.flg", kNow - 60));
    ASSERT_TRUE(platform::set_mtime(files_ / "Mixed.Flg", kNow - 60));
    settings().flag_dir = dir_;
    setenv("SELECT_TEST_DIR", files_.path().c_str(), 1);
  }
  void TearDown() override {
    unsetenv("SELECT_TEST_DIR");
    SelectTest::TearDown();
  }

  testing_support::TempDir files_;
  std::string dir_;  // ends with '/'
};

struct FileCase {
  const char* type;   // nullptr: direct criterion
  std::string lines;  // "D/" stands for the scratch directory
  std::string criterion;
  int rc;
  std::string out = "";  // standard output ("fsearch rc=..." lines of FILES)
};

std::string with_dir(std::string text, const std::string& dir) {
  // Search on after each replacement: the directory itself may hold "D/".
  for (std::size_t at = 0; (at = text.find("D/", at)) != std::string::npos; at += dir.size())
    text.replace(at, 2, dir);
  return text;
}

TEST_F(SelectFilesTest, FilesAndFileAge) {
  const FileCase cases[] = {
      // FILEAGE: some matching file older than the age
      {"FILEAGE", "7 D/old.flg", "T", 1},
      {"FILEAGE", "7 D/new.flg", "T", 0},
      {"FILEAGE", "11 D/old.flg", "T", 0},
      {"FILEAGE", "0:30 D/*.flg", "T", 1},
      {"FILEAGE", "0:2 D/n*.flg D/m*", "T", 0},
      {"FILEAGE", "0:30 D/missing.flg", "T", 0},
      {"FILEAGE", "7 # missing.flg old.flg", "T", 1},
      {"FILEAGE", "7 D/missing.flg\n1 D/OLD.FLG", "T", 1},  // names in any case
      {"FILEAGE", "7 %SELECT_TEST_DIR%/old.flg", "T", 1},
      {nullptr, "", "@FILEAGE 7 D/old.flg", 1},
      {nullptr, "", "@FILEAGE 0:1 D/new.flg", 0},
      {nullptr, "", "@FILEAGE 0:0 D/new.flg", 1},
      {nullptr, "", "@FILEAGE 7 # old.flg", 1},
      {nullptr, "", "@FILEAGE 7 # new.flg D/old.flg", 1},
      {nullptr, "", "@FILEAGE 7 # new.flg old.flg", 0},  // "#" covers the next word only
      {nullptr, "", "@FILEAGE 7", 0},
      {nullptr, "", "!@FILEAGE 7 D/old.flg", 0},
      // FILES: entries of a line ANDed, lines ORed; '!' asks for absence
      {"FILES", "D/old.flg", "T", 1, "fsearch rc=1\n"},
      {"FILES", "D/old.flg D/missing.flg", "T", 0, "fsearch rc=1\nfsearch rc=0\n"},
      {"FILES", "!D/missing.flg D/*.flg", "T", 1, "fsearch rc=1\nfsearch rc=1\n"},
      {"FILES", "!D/old.flg", "T", 0, "fsearch rc=0\n"},
      {"FILES", "# old.flg !busy.flg", "T", 1, "fsearch rc=1\nfsearch rc=1\n"},
      {"FILES", "D/missing.flg\nD/new.flg", "T", 1, "fsearch rc=0\nfsearch rc=1\n"},
      {"FILES", "%SELECT_TEST_DIR%/mixed.flg", "T", 1, "fsearch rc=1\n"},
      {"FILES", "!%SELECT_TEST_DIR%/old.flg", "T", 0, "fsearch rc=0\n"},
      {nullptr, "", "@FILES D/old.flg", 1},
      {nullptr, "", "@FILES #D/ old.flg !missing.flg", 1},
      {nullptr, "", "@FILES #D/ !old.flg", 0},
      {nullptr, "", "@FILES # new.flg", 1},
      {nullptr, "", "@FILES # missing.flg", 0},
      {nullptr, "", "@FILES '# *.flg'", 1},
      {nullptr, "", "@FILES #/no/such/dir old.flg", 0},
      {nullptr, "", "!@FILES #/no/such/dir old.flg", 1},
  };
  for (const FileCase& c : cases) {
    const std::string lines = with_dir(c.lines, dir_);
    const std::string criterion = with_dir(c.criterion, dir_);
    SCOPED_TRACE(criterion + " " + lines);
    clear_blocks();
    if (c.type) define(c.type, "T", lines);
    Outcome o = run_select(criterion, kSideFrom);
    EXPECT_FALSE(o.fatal) << o.what;
    EXPECT_EQ(o.rc, c.rc);
    EXPECT_EQ(o.out, c.out);
  }
}

TEST_F(SelectFilesTest, FileCriteriaNeedNoMessage) {
  define("FILES", "F", dir_ + "old.flg");
  define("FILEAGE", "A", "7 " + dir_ + "old.flg");
  clear_active_message();
  state().current_message = 0;
  EXPECT_EQ(run_select("F", kSideFrom).rc, 1);
  EXPECT_EQ(run_select("A", kSideTo).rc, 1);
  EXPECT_EQ(run_select("@FILES " + dir_ + "new.flg", kSideFrom).rc, 1);
}

TEST_F(SelectFilesTest, Logging) {
  define("FILEAGE", "A", "7 " + dir_ + "*.flg");
  run_select("A", kSideFrom);
  EXPECT_TRUE(logged("select_fage: `" + dir_ + "old.flg' is older than 7 days"));
  run_select("@FILES #/no/such/dir old.flg", kSideFrom);
  EXPECT_TRUE(logged("select_files error: path doesn't exist : `/no/such/dir'"));
}

// FILES entries with expressions match the names of the files of their directory.
TEST_F(SelectFilesTest, FilesWithExpressions) {
  settings().use_regexp = true;
  const FileCase cases[] = {
      {"FILES", "#D/ ^ol", "T", 1, "fsearch rc=1\n"},
      {"FILES", "#D/ ^zz", "T", 0, "fsearch rc=0\n"},
      {"FILES", "#D/ !^zz ^new\\.", "T", 1, "fsearch rc=1\nfsearch rc=1\n"},
      {"FILES", "#D/ !\\.flg$", "T", 0, "fsearch rc=0\n"},
      {"FILES", "#D/ ^mixed", "T", 0, "fsearch rc=0\n"},
  };
  for (const FileCase& c : cases) {
    const std::string lines = with_dir(c.lines, dir_);
    SCOPED_TRACE(lines);
    clear_blocks();
    define(c.type, "T", lines);
    Outcome o = run_select(c.criterion, kSideFrom);
    EXPECT_EQ(o.rc, c.rc);
    EXPECT_EQ(o.out, c.out);
  }
  // Case folding is that of the time the line was read.
  clear_blocks();
  settings().rx_ignore_case = true;
  define("FILES", "T", "#" + dir_ + " ^mixed");
  EXPECT_EQ(run_select("T", kSideFrom).rc, 1);
  settings().use_regexp = false;
  settings().rx_ignore_case = false;
}

}  // namespace
}  // namespace vorla
