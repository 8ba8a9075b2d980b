// Path spelling, wildcards and the lookup without regard to case.
#include <gtest/gtest.h>

#include <string>

#include "platform/fs.h"
#include "unit/platform/scratch.h"

namespace vorla::platform {
namespace {

using test_util::ScratchCwd;

// Checks path handling from plain string work up to lookups on disk. The first two tests run
// tables of literals through the splitting and wildcard functions and need no files. The later
// ones share a fixture that makes a fresh scratch directory the current one and fills it with
// mixed-case names before each test, so relative paths start there. The spellings they expect are
// those of the entries created on disk, or the caller's own where nothing matches.
TEST(PlatformPathParts, SeparatorsAndParts) {
  struct Case {
    const char* path;
    const char* native;
    const char* dir;
    const char* file;
    bool absolute;
  };
  const Case cases[] = {
      {"name.msg", "name.msg", "", "name.msg", false},
      {"a/b/c.pkt", "a/b/c.pkt", "a/b/", "c.pkt", false},
      {"a\\b\\c.pkt", "a/b/c.pkt", "a/b/", "c.pkt", false},
      {"/var/spool/", "/var/spool/", "/var/spool/", "", true},
      {"\\in\\x", "/in/x", "/in/", "x", true},
      {"./1.msg", "./1.msg", "./", "1.msg", false},
      {"C:\\MAIL", "C:/MAIL", "C:/", "MAIL", false},  // no drives: "C:" is a name
      {"", "", "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(native_path(c.path), c.native);
    // The directory part keeps its trailing '/', so in every row dir and file joined give native
    // back: "a/b/" + "c.pkt" is "a/b/c.pkt".
    EXPECT_EQ(dir_part(c.path), c.dir);
    EXPECT_EQ(file_part(c.path), c.file);
    // A leading backslash counts as a root just as '/' does, so "\in\x" is absolute.
    EXPECT_EQ(is_absolute(c.path), c.absolute);
  }
}

TEST(PlatformWildcard, MatchTable) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  const Case cases[] = {
      {"*", "anything.at.all", true},
      {"*", "", true},
      {"*.msg", "1.msg", true},
      {"*.msg", "1.MSG", true},
      {"*.MSG", "123.Msg", true},
      {"*.msg", "1.msgx", false},
      {"*.msg", "msg", false},
      {"*.msg", ".msg", true},  // the caller filters hidden names, not the pattern
      {"*.?UT", "01C3000C.CUT", true},
      {"*.?UT", "00000007.out", true},
      {"*.?UT", "x.ut", false},
      {"*.?LO", "01c3000c.hlo", true},
      {"*.?IP", "0000abcd.OIP", true},
      {"?", "x", true},
      {"?", "", false},
      {"?", "xy", false},
      {"??.pkt", "ab.PKT", true},
      {"a*b*c", "aXXbYYc", true},
      {"a*b*c", "aXXbYY", false},
      {"a*b", "abab", true},  // needs the backtrack to the last '*'
      {"*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaa", false},
      {"outbound.*", "OUTBOUND.003", true},
      {"outbound.*", "outbound", false},
      {"nodelist.???", "NODELIST.123", true},
      {"", "", true},
      {"", "a", false},
      // Only ASCII letters fold: the bytes of other code pages stay distinct.
      {"\xc3\xa9.txt", "\xc3\x89.txt", false},
      {"\x82.txt", "\x90.TXT", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.name);
    // Letters match in either case, but '?' must take exactly one character: for "*.?UT" against
    // "x.ut" it takes the 'u', and 'U' then meets 't' and fails. The long run of 'a' has no 'b' to
    // end on, so a matcher that tried each split for each '*' would take very many steps before
    // giving up.
    EXPECT_EQ(wildcard_match(c.pattern, c.name), c.match);
  }
}

class PlatformResolve : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.write("Mail/Net/File.TXT", "x");
    dir_.write("Mail/Net/12.msg", "y");
  }
  // Built before SetUp runs and destroyed after the test, when it changes back to the old
  // directory and deletes the tree.
  ScratchCwd dir_;
};

TEST_F(PlatformResolve, FindsEachComponentInAnyCase) {
  struct Case {
    const char* given;
    const char* resolved;
  };
  const Case cases[] = {
      {"Mail/Net/File.TXT", "Mail/Net/File.TXT"},
      {"mail/net/file.txt", "Mail/Net/File.TXT"},
      {"MAIL/NET/FILE.TXT", "Mail/Net/File.TXT"},
      {"./mail/NET/file.Txt", "./Mail/Net/File.TXT"},
      {"mail\\net\\12.MSG", "Mail/Net/12.msg"},
      {"mail/net/", "Mail/Net/"},
      {"mail//net/12.MSG", "Mail//Net/12.msg"},
      {"mail/net/../net/12.MSG", "Mail/Net/../Net/12.msg"},
      // Nothing matches from "missing" on: the rest stays as given.
      {"mail/missing/File.txt", "Mail/missing/File.txt"},
      {"mail/net/13.MSG", "Mail/Net/13.MSG"},
      {"nothing/at/ALL", "nothing/at/ALL"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    // Each component is matched on its own while the shape of the path stays: "//" and ".." are
    // kept, and a backslash becomes '/'. In "mail/missing/File.txt", "mail" becomes "Mail",
    // "missing" finds no entry, and the last part is left as given.
    EXPECT_EQ(resolve(c.given), c.resolved);
  }
}

TEST_F(PlatformResolve, KeepsAbsoluteForm) {
  EXPECT_EQ(resolve(dir_.path() + "/MAIL/net/file.txt"), dir_.path() + "/Mail/Net/File.TXT");
  EXPECT_EQ(resolve(dir_.path() + "\\mail\\NET"), dir_.path() + "/Mail/Net");
}

TEST_F(PlatformResolve, ExactSpellingWinsAndTwinsResolveTheSameWay) {
  dir_.write("Mail/Net/Twin.MSG", "1");
  // These are two files only where the file system tells case apart; elsewhere this write would
  // truncate the first one.
  dir_.write("Mail/Net/twin.msg", "2");
  EXPECT_EQ(resolve("Mail/Net/twin.msg"), "Mail/Net/twin.msg");
  EXPECT_EQ(resolve("Mail/Net/Twin.MSG"), "Mail/Net/Twin.MSG");
  // Neither spelled so: the smallest in byte order, whatever readdir says.
  EXPECT_EQ(resolve("Mail/Net/TWIN.msg"), "Mail/Net/Twin.MSG");
}

TEST_F(PlatformResolve, FoldsAsciiOnly) {
  dir_.write("\xc3\xa9t\xc3\xa9.txt", "x");  // "été" in UTF-8
  EXPECT_EQ(resolve("\xc3\xa9T\xc3\xa9.TXT"), "\xc3\xa9t\xc3\xa9.txt");
  // The bytes 0x89 and 0xa9 differ by 0x20, the same bit that separates ASCII cases, so folding by
  // that bit without first checking for a letter would wrongly match here.
  EXPECT_EQ(resolve("\xc3\x89T\xc3\x89.TXT"), "\xc3\x89T\xc3\x89.TXT");  // É is not é
}

TEST_F(PlatformResolve, TestsOfExistenceIgnoreCase) {
  EXPECT_TRUE(exists("MAIL/NET/FILE.txt"));
  EXPECT_TRUE(is_regular_file("mail/net/file.txt"));
  EXPECT_FALSE(is_directory("mail/net/file.txt"));
  EXPECT_TRUE(is_directory("MAIL\\NET"));
  EXPECT_TRUE(can_enter_directory("mail/net/"));
  EXPECT_FALSE(can_enter_directory("mail/net/file.txt"));
  EXPECT_FALSE(exists("mail/net/none.txt"));
  // An empty path names nothing; it does not stand for the current directory.
  EXPECT_FALSE(exists(""));
}

TEST_F(PlatformResolve, DirectoryWithoutSearchPermissionCannotBeEntered) {
  if (geteuid() == 0) GTEST_SKIP() << "root may enter any directory";
  dir_.make_dir("locked");
  // Mode 0600 leaves the owner read and write but no search bit. Looking at the directory itself
  // needs search permission only on its parent, so it still counts as a directory.
  chmod(dir_.at("locked").c_str(), 0600);
  EXPECT_TRUE(is_directory("LOCKED"));
  EXPECT_FALSE(can_enter_directory("LOCKED"));
}

}  // namespace
}  // namespace vorla::platform
