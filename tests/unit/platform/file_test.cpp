// File: open modes and case, positioned I/O, and open-file-description locks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "platform/fs.h"
#include "unit/platform/scratch.h"

namespace vorla::platform {
namespace {

using test_util::ScratchCwd;

class PlatformFile : public ::testing::Test {
 protected:
  void SetUp() override { dir_.write("Bases/Sub/Echo.SQD", "0123456789"); }
  std::string read_all(File& f) {
    std::string s(static_cast<std::size_t>(f.size()), '\0');
    EXPECT_TRUE(f.read_at(0, s.data(), s.size()));
    return s;
  }
  ScratchCwd dir_;
};

TEST_F(PlatformFile, OpensExistingFilesInAnyCase) {
  File f;
  ASSERT_TRUE(f.open("bases/sub/echo.sqd", File::kRead));
  EXPECT_EQ(f.path(), "Bases/Sub/Echo.SQD");
  EXPECT_EQ(f.size(), 10);
  char buf[4] = {};
  ASSERT_TRUE(f.read_at(3, buf, 3));
  EXPECT_STREQ(buf, "345");

  File g;
  ASSERT_TRUE(g.open("BASES\\SUB\\ECHO.sqd", File::kReadWrite));
  ASSERT_TRUE(g.write_at(8, "AB", 2));
  EXPECT_EQ(read_all(f), "01234567AB");

  errno = 0;
  File h;
  EXPECT_FALSE(h.open("bases/sub/none.sqd", File::kRead));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(h.is_open());
}

TEST_F(PlatformFile, ExclusiveCreateFailsOnAnySpelling) {
  File f;
  errno = 0;
  EXPECT_FALSE(f.open("bases/sub/ECHO.sqd", File::kCreateExclusive));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_FALSE(dir_.has("Bases/Sub/ECHO.sqd"));
  EXPECT_EQ(dir_.read("Bases/Sub/Echo.SQD"), "0123456789");

  // A name free in every spelling is created with the spelling given.
  ASSERT_TRUE(f.open("bases/sub/New.FLG", File::kCreateExclusive));
  EXPECT_EQ(f.path(), "Bases/Sub/New.FLG");
  EXPECT_TRUE(dir_.has("Bases/Sub/New.FLG"));
  File again;
  EXPECT_FALSE(again.open("BASES/SUB/new.flg", File::kCreateExclusive));
}

TEST_F(PlatformFile, CreateModesOnAnExistingSpelling) {
  {
    File f;  // create-or-open keeps the content
    ASSERT_TRUE(f.open("bases/sub/echo.SQD", File::kOpenOrCreate));
    EXPECT_EQ(f.path(), "Bases/Sub/Echo.SQD");
    EXPECT_EQ(f.size(), 10);
  }
  {
    File f;  // append writes at the end of the existing file
    ASSERT_TRUE(f.open("bases/sub/echo.sqd", File::kAppend));
    ASSERT_TRUE(f.append("xy", 2));
  }
  EXPECT_EQ(dir_.read("Bases/Sub/Echo.SQD"), "0123456789xy");
  {
    File f;  // create truncates the existing file; no twin appears
    ASSERT_TRUE(f.open("bases/sub/ECHO.SQD", File::kCreate));
    EXPECT_EQ(f.size(), 0);
  }
  EXPECT_EQ(dir_.read("Bases/Sub/Echo.SQD"), "");
  EXPECT_EQ(find("Bases/Sub", "*").size(), 1u);
}

TEST_F(PlatformFile, NewFileGetsMode0666LessUmask) {
  mode_t old = umask(022);
  File f;
  bool opened = f.open("Bases/fresh.jhr", File::kCreate);
  umask(old);
  ASSERT_TRUE(opened);
  struct stat st;
  ASSERT_EQ(fstat(f.fd(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST_F(PlatformFile, ReadsWritesAndSizes) {
  File f;
  ASSERT_TRUE(f.open("Bases/data.jdt", File::kCreate));
  ASSERT_TRUE(f.write_at(4, "abcd", 4));  // a hole before it reads as zeros
  EXPECT_EQ(f.size(), 8);
  ASSERT_TRUE(f.append("ef", 2));
  EXPECT_EQ(read_all(f), std::string("\0\0\0\0abcdef", 10));

  char buf[16];
  EXPECT_EQ(f.read_some(6, buf, sizeof buf), 4);
  EXPECT_EQ(std::string(buf, 4), "cdef");
  EXPECT_EQ(f.read_some(100, buf, sizeof buf), 0);
  EXPECT_FALSE(f.read_at(8, buf, 3)) << "a short read is a failure";

  ASSERT_TRUE(f.truncate(5));
  EXPECT_EQ(f.size(), 5);
  EXPECT_TRUE(f.sync());
  EXPECT_FALSE(f.write_at(UINT64_MAX - 1, "x", 1));
  EXPECT_EQ(errno, EINVAL);
}

TEST_F(PlatformFile, MovesOwnershipOfTheDescriptor) {
  File a;
  ASSERT_TRUE(a.open("Bases/Sub/Echo.SQD", File::kRead));
  int fd = a.fd();
  File b(std::move(a));
  EXPECT_FALSE(a.is_open());
  EXPECT_EQ(b.fd(), fd);
  EXPECT_EQ(b.path(), "Bases/Sub/Echo.SQD");
  File c;
  ASSERT_TRUE(c.open("Bases/Sub/Echo.SQD", File::kRead));
  c = std::move(b);  // c's own descriptor is closed, b's taken over
  EXPECT_EQ(c.fd(), fd);
  EXPECT_FALSE(b.is_open());
  c.close();
  EXPECT_FALSE(c.is_open());
  EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "the descriptor must be closed";
}

TEST_F(PlatformFile, DescriptorsAreNotInheritedByPrograms) {
  File f;
  ASSERT_TRUE(f.open("Bases/Sub/Echo.SQD", File::kReadWrite));
  EXPECT_NE(fcntl(f.fd(), F_GETFD) & FD_CLOEXEC, 0);
  std::FILE* s = open_stream("bases/sub/echo.sqd", "r");
  ASSERT_NE(s, nullptr);
  EXPECT_NE(fcntl(fileno(s), F_GETFD) & FD_CLOEXEC, 0);
  std::fclose(s);
}

// Two File objects on one file in this one process: classic POSIX locks would not
// conflict here, and closing either descriptor would drop the other's locks.
class PlatformFileLock : public PlatformFile {
 protected:
  void SetUp() override {
    PlatformFile::SetUp();
    ASSERT_TRUE(a_.open("Bases/Sub/Echo.SQD", File::kReadWrite));
    ASSERT_TRUE(b_.open("bases/sub/echo.sqd", File::kReadWrite));
  }
  File a_, b_;
};

TEST_F(PlatformFileLock, ExclusiveLockConflictsWithinOneProcess) {
  ASSERT_TRUE(a_.lock(0, 1));
  errno = 0;
  EXPECT_FALSE(b_.lock(0, 1));
  EXPECT_EQ(errno, EAGAIN);
  EXPECT_FALSE(b_.lock(0, 1, false)) << "a shared lock conflicts with an exclusive one";
  EXPECT_TRUE(b_.lock(1, 4)) << "a range next to it is free";
  EXPECT_FALSE(a_.lock(2, 1));
}

TEST_F(PlatformFileLock, SharedLocksCoexist) {
  ASSERT_TRUE(a_.lock(0, 10, false));
  EXPECT_TRUE(b_.lock(0, 10, false));
  EXPECT_FALSE(b_.lock(0, 10, true)) << "no upgrade while another holds it shared";
}

TEST_F(PlatformFileLock, ReleasedByUnlockAndByClose) {
  ASSERT_TRUE(a_.lock(0, 1));
  ASSERT_TRUE(a_.unlock(0, 1));
  ASSERT_TRUE(b_.lock(0, 1));
  EXPECT_FALSE(a_.lock(0, 1));
  b_.close();
  EXPECT_TRUE(a_.lock(0, 1));
}

TEST_F(PlatformFileLock, ClosingAnotherDescriptorKeepsTheLock) {
  ASSERT_TRUE(a_.lock(0, 1));
  {
    File reader;
    ASSERT_TRUE(reader.open("Bases/Sub/Echo.SQD", File::kRead));
  }  // closed here: a classic POSIX lock of this process would be gone now
  int fd = ::open(dir_.at("Bases/Sub/Echo.SQD").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ::close(fd);
  EXPECT_FALSE(b_.lock(0, 1));
}

TEST_F(PlatformFileLock, LengthZeroLocksToTheEndAndBeyond) {
  ASSERT_TRUE(a_.lock(5, 0));
  EXPECT_FALSE(b_.lock(1000000, 1));
  EXPECT_TRUE(b_.lock(0, 5));
}

TEST_F(PlatformFileLock, ClosedFileCannotLock) {
  File closed;
  EXPECT_FALSE(closed.lock(0, 1));
  EXPECT_FALSE(closed.unlock(0, 1));
}

// A file this process holds locked is opened again (an add to the current base
// from another call): the new File shares the locked descriptor, so our own lock
// does not make it busy, while a description opened before the lock still
// conflicts. The descriptor lives until its last File closes.
TEST_F(PlatformFileLock, ALaterOpenOfALockedFileSharesItsLock) {
  ASSERT_TRUE(a_.lock(0, 1));
  File again;
  ASSERT_TRUE(again.open("BASES/SUB/ECHO.SQD", File::kRead));
  EXPECT_EQ(again.fd(), a_.fd());
  EXPECT_TRUE(again.lock(0, 1)) << "our own lock, not a conflict";
  EXPECT_FALSE(b_.lock(0, 1, false));

  File appending;  // appends never share: their writes go elsewhere
  ASSERT_TRUE(appending.open("bases/sub/echo.sqd", File::kAppend));
  EXPECT_NE(appending.fd(), a_.fd());

  a_.close();
  EXPECT_FALSE(b_.lock(0, 1, false)) << "the lock stays with the File still using it";
  char c;
  EXPECT_EQ(again.read_some(0, &c, 1), 1);
  again.close();
  EXPECT_TRUE(b_.lock(0, 1)) << "gone with the last close";
}

}  // namespace
}  // namespace vorla::platform
