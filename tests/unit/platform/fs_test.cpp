// Directory search, streams, rename, directories and atomic replace.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "unit/platform/scratch.h"

namespace vorla::platform {
namespace {

using test_util::ScratchCwd;
using test_util::ScratchDir;

// Keeps the order in which the entries were returned, so comparing the result with a list checks
// the sorting of find() as well as its selection.
std::vector<std::string> names(const std::vector<DirEntry>& entries) {
  std::vector<std::string> out;
  for (const DirEntry& e : entries) out.push_back(e.name);
  return out;
}

// Sets the process umask for one test.
class ScopedUmask {
 public:
  // umask() installs the new mask and returns the previous one, so this one call both sets and
  // saves. The mask belongs to the whole process; restoring it in the destructor also covers a
  // test that leaves early through a failed ASSERT.
  explicit ScopedUmask(mode_t mask) : old_(umask(mask)) {}
  ~ScopedUmask() { umask(old_); }

 private:
  mode_t old_;
};

// Builds one directory holding a mix of names and file types, so that each search has near misses
// to reject: hidden names, directories with file-like names, links and a fifo.
class PlatformFind : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* f : {"1.msg", "2.MSG", "10.Msg", "readme.txt", ".hidden.msg", "a.OUT",
                          "b.cut", "c.hut", "d.ut", "x", "yy", ".h"})
      dir_.write(std::string("Area/") + f, "data");
    // These directories match patterns meant for messages and packets, so a search by kind has to
    // look at the type of an entry and not just its name.
    dir_.make_dir("Area/dir.msg");
    dir_.make_dir("Area/0000ABCD.PNT");
    dir_.make_dir("Area/.hiddendir");
    // A relative link target is resolved from the directory of the link, so "1.msg" here means
    // Area/1.msg and not a file in the current directory.
    symlink("1.msg", dir_.at("Area/link.msg").c_str());
    symlink("dir.msg", dir_.at("Area/linkdir").c_str());
    symlink("nowhere", dir_.at("Area/dangling.msg").c_str());
    // A fifo is neither a regular file nor a directory; the table expects it to be left out even
    // under FindKind::kAll.
    mkfifo(dir_.at("Area/fifo.msg").c_str(), 0600);
  }
  ScratchCwd dir_;
};

TEST_F(PlatformFind, PatternsAndKinds) {
  using V = std::vector<std::string>;
  struct Case {
    const char* dir;
    const char* pattern;
    FindKind kind;
    V expected;
  };
  // The expected lists are in byte order, which is why "1.msg" precedes "10.Msg": '.' sorts before
  // '0'. In "*.?UT" the question mark stands for exactly one character, so "d.ut" is no match.
  const Case cases[] = {
      // Normal files only: no hidden names, directories, dangling links or fifos.
      {"Area", "*.msg", FindKind::kFiles, V{"1.msg", "10.Msg", "2.MSG", "link.msg"}},
      {"area/", "*.MSG", FindKind::kFiles, V{"1.msg", "10.Msg", "2.MSG", "link.msg"}},
      {"AREA", "*.?UT", FindKind::kFiles, V{"a.OUT", "b.cut", "c.hut"}},
      {"Area", "?", FindKind::kFiles, V{"x"}},
      {"Area", "??", FindKind::kFiles, V{"yy"}},
      {"Area", "*.pnt", FindKind::kFiles, V{}},
      // Real directories (a link to one counts); "." and ".." never.
      {"Area", "*", FindKind::kDirectories, V{".hiddendir", "0000ABCD.PNT", "dir.msg", "linkdir"}},
      {"Area", "*.pnt", FindKind::kDirectories, V{"0000ABCD.PNT"}},
      {"Area", "*.msg", FindKind::kAll, V{"1.msg", "10.Msg", "2.MSG", "dir.msg", "link.msg"}},
      {"Missing", "*", FindKind::kAll, V{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.dir) + " " + c.pattern);
    EXPECT_EQ(names(find(c.dir, c.pattern, c.kind)), c.expected);
    // Without status the same entries are found, from the directory's own types
    // where it has them (links are still followed).
    EXPECT_EQ(names(find(c.dir, c.pattern, c.kind, FindStatus::kWithout)), c.expected);
    // Entries as listed come in whatever order the file system gives them, so they are sorted here
    // before the comparison; the calls above rely on the sorting done by find().
    V listed = names(find(c.dir, c.pattern, c.kind, FindStatus::kWithout, FindOrder::kAsListed));
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, c.expected);
  }
}

TEST_F(PlatformFind, EmptyDirIsTheCurrentDirectory) {
  dir_.write("top.PKT", "");
  EXPECT_EQ(names(find("", "*.pkt")), std::vector<std::string>{"top.PKT"});
  EXPECT_EQ(names(find("", "*", FindKind::kDirectories)), std::vector<std::string>{"Area"});
}

TEST_F(PlatformFind, EntriesCarrySizeDateAndKind) {
  dir_.write("Area/big.pkt", std::string(1234, 'z'));
  // Setting a fixed time through another spelling checks the lookup too, and gives the comparisons
  // below an exact value instead of the time of creation.
  ASSERT_TRUE(set_mtime("area/BIG.PKT", 1000000000));
  std::vector<DirEntry> found = find("Area", "big.pkt", FindKind::kAll);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].name, "big.pkt");
  EXPECT_EQ(found[0].size, 1234u);
  EXPECT_EQ(found[0].mtime, 1000000000);
  EXPECT_FALSE(found[0].is_dir);

  DirEntry e;
  ASSERT_TRUE(stat_entry("AREA/Big.Pkt", e));
  // The entry reports the spelling on disk, not the one asked for.
  EXPECT_EQ(e.name, "big.pkt");
  EXPECT_EQ(e.size, 1234u);
  EXPECT_EQ(e.mtime, 1000000000);
  ASSERT_TRUE(stat_entry("area/DIR.MSG", e));
  EXPECT_TRUE(e.is_dir);
  EXPECT_FALSE(stat_entry("area/none", e));
}

class PlatformFiles : public ::testing::Test {
 protected:
  ScratchCwd dir_;
};

TEST_F(PlatformFiles, StreamsAndReadsFindExistingFilesInAnyCase) {
  // The explicit length of 6 is needed because the data holds a zero byte; built from the literal
  // alone, the string would end after "b" with 4 bytes.
  dir_.write("In/Sub/Data.BIN", std::string("a\r\nb\0c", 6));
  std::string content;
  ASSERT_TRUE(read_file("in/sub/data.bin", content));
  EXPECT_EQ(content, std::string("a\r\nb\0c", 6));  // bytes, no text translation

  std::FILE* f = open_stream("IN/SUB/DATA.BIN", "r");
  ASSERT_NE(f, nullptr);
  char buf[8] = {};
  EXPECT_EQ(std::fread(buf, 1, sizeof buf, f), 6u);
  std::fclose(f);

  // Backslashes work as separators, and appending goes to the existing file: 6 bytes become 7,
  // with no second file under the lower-case name.
  f = open_stream("in\\sub\\data.bin", "a");
  ASSERT_NE(f, nullptr);
  std::fputs("\n", f);
  std::fclose(f);
  EXPECT_EQ(dir_.read("In/Sub/Data.BIN"), std::string("a\r\nb\0c\n", 7));
  EXPECT_FALSE(dir_.has("In/Sub/data.bin"));

  // Writing anew truncates the existing file rather than making a case twin.
  f = open_stream("in/sub/DATA.bin", "w");
  ASSERT_NE(f, nullptr);
  std::fputs("new", f);
  std::fclose(f);
  EXPECT_EQ(dir_.read("In/Sub/Data.BIN"), "new");
  // A count of one shows that no file differing just in case was left beside the original.
  EXPECT_EQ(find("In/Sub", "*").size(), 1u);

  // A new file keeps the given spelling of its name.
  f = open_stream("in/sub/Fresh.TXT", "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_TRUE(dir_.has("In/Sub/Fresh.TXT"));

  // Cleared beforehand so that ENOENT below must come from this call and not from an earlier
  // failure.
  errno = 0;
  EXPECT_EQ(open_stream("in/sub/none.txt", "r"), nullptr);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(read_file("in/sub/none.txt", content));
}

TEST_F(PlatformFiles, NewFilesAndDirectoriesGetModesLessUmask) {
  // With mask 027 a directory gets 0777 less 027, which is 0750, and a file gets 0666 less 027,
  // which is 0640. Setting the mask here makes the result independent of the environment running
  // the tests.
  ScopedUmask mask(027);
  ASSERT_TRUE(make_directory("NewDir"));
  std::FILE* f = open_stream("NewDir/a.txt", "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  struct stat st;
  ASSERT_EQ(stat(dir_.at("NewDir").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  ASSERT_EQ(stat(dir_.at("NewDir/a.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(PlatformFiles, MakeDirectoryFailsOnAnySpelling) {
  // The trailing slash is accepted, and the directory made by this call is what the second attempt
  // collides with.
  ASSERT_TRUE(make_directory("Outbound/"));
  errno = 0;
  EXPECT_FALSE(make_directory("OUTBOUND"));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_FALSE(dir_.has("OUTBOUND"));
}

TEST_F(PlatformFiles, RemoveFindsAnySpelling) {
  dir_.write("Old.PKT", "x");
  EXPECT_TRUE(remove_file("old.pkt"));
  EXPECT_FALSE(dir_.has("Old.PKT"));
  // The second removal fails because the file is already gone; a missing file is reported, not
  // passed over.
  EXPECT_FALSE(remove_file("old.pkt"));
}

TEST_F(PlatformFiles, RenameNeverReplacesAnExistingFile) {
  dir_.write("Area/0001.PKT", "packet");
  dir_.write("Area/0001.bad", "earlier damage");
  // The target exists in another spelling: refused, both kept.
  errno = 0;
  // POSIX rename() would silently replace an existing target, and on a case-sensitive file system
  // it would not even notice "0001.bad". The refusal therefore depends on a check across spellings
  // before the rename.
  EXPECT_FALSE(rename_file("area/0001.pkt", "area/0001.BAD"));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(dir_.read("Area/0001.PKT"), "packet");
  EXPECT_EQ(dir_.read("Area/0001.bad"), "earlier damage");

  // A free name: the source is found in any case, the new name keeps its spelling.
  ASSERT_TRUE(rename_file("AREA/0001.pkt", "area/0002.BAD"));
  EXPECT_FALSE(dir_.has("Area/0001.PKT"));
  EXPECT_EQ(dir_.read("Area/0002.BAD"), "packet");

  // A source that exists in no spelling is a failure as well.
  EXPECT_FALSE(rename_file("area/none", "area/other"));
}

TEST_F(PlatformFiles, RenameCanChangeCaseOnly) {
  dir_.write("1.MSG", "m");
  // Here the existing spelling of the target is the source itself. It must not count as an
  // occupied name, or the rule that existing files are never replaced would forbid every change of
  // case.
  EXPECT_TRUE(rename_file("1.MSG", "1.msg"));
  EXPECT_FALSE(dir_.has("1.MSG"));
  EXPECT_EQ(dir_.read("1.msg"), "m");
  // Renaming a file to its own name succeeds and changes nothing.
  EXPECT_TRUE(rename_file("1.msg", "1.msg"));
  EXPECT_EQ(dir_.read("1.msg"), "m");
}

TEST_F(PlatformFiles, MakeWritableLiftsReadOnly) {
  dir_.write("ro.txt", "x");
  chmod(dir_.at("ro.txt").c_str(), 0444);
  ASSERT_TRUE(make_writable("RO.TXT"));
  struct stat st;
  ASSERT_EQ(stat(dir_.at("ro.txt").c_str(), &st), 0);
  // Just the owner's write bit is added: 0444 with 0200 gives 0644, and group and others stay
  // read-only.
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_FALSE(make_writable("none.txt"));
}

TEST_F(PlatformFiles, SetMtimeLeavesAccessTime) {
  dir_.write("t.txt", "x");
  // The first element is the access time, the second the modification time. Two different old
  // values, both unlike the new one, reveal a call that sets the wrong field or both.
  struct timespec times[2] = {{500000000, 0}, {600000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, dir_.at("t.txt").c_str(), times, 0), 0);
  ASSERT_TRUE(set_mtime("T.TXT", 700000000));
  struct stat st;
  ASSERT_EQ(stat(dir_.at("t.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 700000000);
  EXPECT_EQ(st.st_atime, 500000000);
}

class PlatformReplace : public ::testing::Test {
 protected:
  ScratchDir dir_;
};

TEST_F(PlatformReplace, ReplacesContentAndRemovesTemp) {
  dir_.write("base.sqi", "old");
  // The arguments are the final name, the temporary name and the content. The temporary file is
  // expected to be gone after success because it has become the final one.
  ASSERT_TRUE(replace_file(dir_.at("base.sqi"), dir_.at("base.$$$"), "new content"));
  EXPECT_EQ(dir_.read("base.sqi"), "new content");
  EXPECT_FALSE(dir_.has("base.$$$"));
}

TEST_F(PlatformReplace, CreatesAMissingFinalFile) {
  // The content starts with a zero byte, so its length must come from the string object; treating
  // it as C text would write nothing.
  ASSERT_TRUE(replace_file(dir_.at("fresh.dat"), dir_.at("fresh.tmp"), std::string("\0\1", 2)));
  EXPECT_EQ(dir_.read("fresh.dat"), std::string("\0\1", 2));
}

TEST_F(PlatformReplace, ReplacesTheExistingSpellingWithoutATwin) {
  dir_.write("Dupes.DAT", "old");
  ASSERT_TRUE(replace_file(dir_.at("dupes.dat"), dir_.at("dupes.tmp"), "new"));
  // The new content is found under the old spelling, although the call named the file in lower
  // case.
  EXPECT_EQ(dir_.read("Dupes.DAT"), "new");
  EXPECT_FALSE(dir_.has("dupes.dat"));
}

TEST_F(PlatformReplace, TempThatCannotBeWrittenLeavesFinalAlone) {
  dir_.write("base.sqi", "old");
  // The directory for the temporary file does not exist, so the call fails before the final file
  // is touched and does not create that directory.
  EXPECT_FALSE(replace_file(dir_.at("base.sqi"), dir_.at("missing/base.tmp"), "new"));
  EXPECT_EQ(dir_.read("base.sqi"), "old");
  EXPECT_FALSE(dir_.has("missing"));
}

TEST_F(PlatformReplace, FailedRenameRemovesTempAndLeavesFinalAlone) {
  // The final name is a directory with something in it: rename() must fail.
  dir_.write("final/keep", "kept");
  errno = 0;
  // By the time the rename fails the temporary file has been written, so this path has to clean it
  // up and still leave a meaningful errno for the caller.
  EXPECT_FALSE(replace_file(dir_.at("final"), dir_.at("final.tmp"), "new"));
  EXPECT_NE(errno, 0);
  EXPECT_FALSE(dir_.has("final.tmp"));
  EXPECT_EQ(dir_.read("final/keep"), "kept");
}

TEST_F(PlatformReplace, TempThatIsNoRegularFileIsRefusedAndKept) {
  // A temporary name that leads to a device must neither be written through nor
  // removed afterwards.
  dir_.write("base.sqi", "old");
  // The link itself can be opened for writing, so a refusal must come from looking at the type of
  // what it leads to. The link stays because the call did not create it.
  ASSERT_EQ(symlink("/dev/null", dir_.at("base.tmp").c_str()), 0);
  EXPECT_FALSE(replace_file(dir_.at("base.sqi"), dir_.at("base.tmp"), "new"));
  EXPECT_EQ(dir_.read("base.sqi"), "old");
  EXPECT_TRUE(dir_.has("base.tmp"));
}

TEST_F(PlatformReplace, KeepsTheModeOfTheReplacedFile) {
  dir_.write("ECHO.dup", "old");
  // Mode 0640 differs from the 0644 that a new file gets under the common mask 022, so a
  // replacement that kept its creation mode would be noticed there.
  ASSERT_EQ(chmod(dir_.at("ECHO.dup").c_str(), 0640), 0);
  ASSERT_TRUE(replace_file(dir_.at("echo.dup"), dir_.at("echo.tmp"), "new"));
  struct stat st;
  ASSERT_EQ(stat(dir_.at("ECHO.dup").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(dir_.read("ECHO.dup"), "new");
}

TEST_F(PlatformReplace, KeepsTheOwnerOfTheReplacedFile) {
  // Giving a file to another user takes privileges, so an ordinary test run skips this case
  // instead of failing in its setup.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another owner";
  dir_.write("base.dup", "old");
  ASSERT_EQ(chown(dir_.at("base.dup").c_str(), 4321, 4322), 0);
  ASSERT_TRUE(replace_file(dir_.at("base.dup"), dir_.at("base.tmp"), "new"));
  struct stat st;
  ASSERT_EQ(stat(dir_.at("base.dup").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 4321u);
  EXPECT_EQ(st.st_gid, 4322u);
}

// One variable serves all three calls, so each result also shows that the previous value was
// overwritten.
TEST_F(PlatformReplace, TellsWhichStepFailed) {
  ReplaceStep step = ReplaceStep::kNone;
  EXPECT_FALSE(replace_file(dir_.at("base.sqi"), dir_.at("missing/base.tmp"), "new", &step));
  EXPECT_EQ(step, ReplaceStep::kOpen);
  dir_.write("final/keep", "kept");
  EXPECT_FALSE(replace_file(dir_.at("final"), dir_.at("final.tmp"), "new", &step));
  // A failed rename is reported as kWrite too; kOpen is what a temporary file that cannot be
  // created gives.
  EXPECT_EQ(step, ReplaceStep::kWrite);
  EXPECT_TRUE(replace_file(dir_.at("good"), dir_.at("good.tmp"), "new", &step));
  // Success must store kNone explicitly, since the variable still held kWrite from the call
  // before.
  EXPECT_EQ(step, ReplaceStep::kNone);
}

}  // namespace
}  // namespace vorla::platform
