// Staged files: published only under a free name, swapped in only for the file
// expected, and never leaving a temporary file behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/scratch.h"
#include "platform/shared_files.h"

namespace vorla::platform {
namespace {

namespace fs = std::filesystem;
using test_util::ScratchDir;

// Names in dir that begin with '.' (temporary files).
std::vector<std::string> hidden(const ScratchDir& dir) {
  std::vector<std::string> out;
  // The iterator skips "." and ".." and does not descend, so only real entries directly in dir are
  // counted.
  for (const auto& e : fs::directory_iterator(dir.path()))
    if (e.path().filename().string()[0] == '.') out.push_back(e.path().filename());
  return out;
}

// Takes the identity through an open descriptor, so the file must exist; the tests call it just
// after writing the file.
FileIdentity identity_at(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY);
  FileIdentity id = identity_of(fd);
  ::close(fd);
  return id;
}

TEST(NameTaken, AnyEntryInAnySpelling) {
  ScratchDir dir;
  dir.write("5.MSG", "x");
  dir.make_dir("6.msg");
  // The link's target does not exist, so a check that followed links would call the name free.
  fs::create_symlink("nowhere", dir.at("7.msg"));
  dir.write("Longer-Name.Text", "x");
  struct Case {
    const char* name;
    bool taken;
  } cases[] = {
      {"5.msg", true},  {"5.Msg", true},  {"6.msg", true},  {"6.MSG", true},
      {"7.msg", true},  {"8.msg", false}, {"55.msg", false},
      {"longer-name.text", true},  // more letters than are tried one by one: listed
      {"longer-name.txt", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(name_taken(dir.at(c.name)), c.taken);
  }
}

TEST(StagedFile, PublishesOnlyUnderAFreeNameAndCanTryAgain) {
  ScratchDir dir;
  dir.write("1.msg", "old");
  dir.write("2.MSG", "other");
  StagedFile staged;
  ASSERT_TRUE(staged.write(dir.path() + "/", "new", "fresh"));
  EXPECT_EQ(hidden(dir).size(), 1u);
  for (const char* taken : {"1.msg", "2.msg"}) {
    EXPECT_FALSE(staged.publish(dir.at(taken)));
    // errno is read straight after the failed call, before another call can change it.
    EXPECT_EQ(errno, EEXIST);
  }
  EXPECT_EQ(dir.read("1.msg"), "old");
  EXPECT_EQ(dir.read("2.MSG"), "other");
  // The two refusals left the staged data intact, so the same object can still publish it. The
  // temporary name is gone afterwards.
  ASSERT_TRUE(staged.publish(dir.at("3.msg")));
  EXPECT_EQ(dir.read("3.msg"), "fresh");
  EXPECT_TRUE(hidden(dir).empty());
}

TEST(StagedFile, AnUnpublishedFileGoesWithItsObject) {
  ScratchDir dir;
  {
    StagedFile staged;
    ASSERT_TRUE(staged.write(dir.path(), "new", "data"));
    EXPECT_EQ(hidden(dir).size(), 1u);
  }
  EXPECT_TRUE(hidden(dir).empty());
  StagedFile nowhere;
  // The target directory is not created on demand.
  EXPECT_FALSE(nowhere.write(dir.at("missing/"), "new", "data"));
  EXPECT_EQ(errno, ENOENT);
}

TEST(StagedFile, ReplacesOnlyTheFileThatWasRead) {
  ScratchDir dir;
  dir.write("1.msg", "read");
  // Taken before the rename below, so it goes on describing the file that moves to "elsewhere".
  const FileIdentity read = identity_at(dir.at("1.msg"));

  // Gone: nothing is recreated.
  fs::rename(dir.at("1.msg"), dir.at("elsewhere"));
  {
    StagedFile a;
    ASSERT_TRUE(a.write(dir.path(), "1.msg", "stamped", &read));
    EXPECT_FALSE(a.replace(dir.at("1.msg"), read));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(dir.has("1.msg"));
  }

  // Another file under the name: it stays.
  dir.write("1.msg", "the tosser's");
  {
    StagedFile b;
    ASSERT_TRUE(b.write(dir.path(), "1.msg", "stamped", &read));
    // The file first read still exists as "elsewhere", so the newcomer cannot have been given its
    // inode number and pass for it.
    EXPECT_FALSE(b.replace(dir.at("1.msg"), read));
    EXPECT_EQ(errno, ESTALE);
    EXPECT_EQ(dir.read("1.msg"), "the tosser's");
  }

  // The file read: replaced, and its mode goes to the new file.
  ::chmod(dir.at("1.msg").c_str(), 0640);
  // A new identity is needed, since the earlier one belongs to the file now called "elsewhere".
  const FileIdentity now = identity_at(dir.at("1.msg"));
  StagedFile c;
  ASSERT_TRUE(c.write(dir.path(), "1.msg", "stamped", &now));
  ASSERT_TRUE(c.replace(dir.at("1.msg"), now));
  EXPECT_EQ(dir.read("1.msg"), "stamped");
  struct stat st;
  ASSERT_EQ(::stat(dir.at("1.msg").c_str(), &st), 0);
  // The mask drops the file type bits, leaving the permissions to compare with the 0640 set above.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // Covers all three attempts: the two refused ones cleaned up when their scopes ended, and the
  // successful one holds no temporary file even while its object lives.
  EXPECT_TRUE(hidden(dir).empty());
}

}  // namespace
}  // namespace vorla::platform
