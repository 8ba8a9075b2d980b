// Unpack with the real archivers: every packet arrives once, and an archive is
// deleted only when all of it is safe.
#include "archive/unpack.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "archive/detect.h"
#include "archive_fixture.h"
#include "platform/fs.h"
#include "support/faults.h"
#include "util/text.h"

namespace vorla {
namespace {

namespace fs = std::filesystem;
using testing_support::slurp;

class UnpackTest : public ArchiveTest {
 protected:
  void SetUp() override {
    ArchiveTest::SetUp();
    fs::create_directories(home / "in");
    fs::create_directories(home / "src");
    inbound = home.dir() + "in/";
  }

  // Runs argv in src/ (where the members are written); false when it failed.
  bool make(const std::vector<std::string>& argv) {
    return platform::run_program(argv, home / "src") == 0;
  }
  void member(const std::string& name, const std::string& data) {
    fs::create_directories(fs::path(home / ("src/" + name)).parent_path());
    write("src/" + name, data);
  }
  std::vector<std::string> inbound_names() {
    std::vector<std::string> out;
    for (const std::string& n : platform::list_directory(inbound))
      if (n != kUnpackLock) out.push_back(n);
    return out;
  }

  std::string inbound;
};

const std::string kUpper = "upper-case packet";
const std::string kLower = "lower-case packet";

// Each archiver packs a packet with an upper-case name and one with a lower-case
// name; Unpack with the example configuration gets both out and deletes the archive.
TEST_F(UnpackTest, EveryArchiverOfTheExample) {
  read_example_config();
  struct Case {
    const char* tool;  // must be installed (the extractor too)
    const char* extractor;
    std::vector<std::string> argv;  // ARCHIVE is replaced
    const char* expected;
  } cases[] = {
      {"zip", "unzip", {"zip", "-q", "ARCHIVE", "0D73F767.PKT", "abc.pkt"}, "ZIP"},
      {"7z", "7z", {"7z", "a", "-t7z", "-bso0", "ARCHIVE", "0D73F767.PKT", "abc.pkt"}, "7Z"},
      {"arj", "arj", {"arj", "a", "-y", "ARCHIVE", "0D73F767.PKT", "abc.pkt"}, "ARJ"},
      {"lha", "lhasa", {"lha", "aq", "ARCHIVE", "0D73F767.PKT", "abc.pkt"}, "LHA"},
      {"arc", "arc", {"arc", "an", "ARCHIVE", "0D73F767.PKT", "abc.pkt"}, "ARC"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.tool);
    if (!have(c.tool) || !have(c.extractor)) {
      std::printf("skipped: %s or %s is not installed\n", c.tool, c.extractor);
      continue;
    }
    fs::remove_all(home / "src");
    fs::create_directories(home / "src");
    member("0D73F767.PKT", kUpper);
    member("abc.pkt", kLower);
    for (std::string& w : c.argv)
      if (w == "ARCHIVE") w = home / "src/1234abcd.fr7";
    ASSERT_TRUE(make(c.argv));
    fs::rename(home / "src/1234abcd.fr7", home / "in/1234abcd.fr7");
    ASSERT_STREQ(detect_arctype(home / "in/1234abcd.fr7")->name.c_str(), c.expected);

    EXPECT_EQ(unpack_inbound(inbound), 1);
    auto names = inbound_names();
    ASSERT_EQ(names.size(), 2u) << testing::PrintToString(names);
    // lhasa gives the names of DOS archives in lower case.
    EXPECT_TRUE(iequals(names[0], "0D73F767.PKT")) << names[0];
    EXPECT_EQ(names[1], "abc.pkt");
    EXPECT_EQ(slurp(inbound + names[0]), kUpper);
    EXPECT_EQ(slurp(inbound + names[1]), kLower);
    EXPECT_TRUE(logged("Unpacking archive: 1234abcd.fr7 - ok"));
    fs::remove(inbound + names[0]);
    fs::remove(inbound + names[1]);
  }
}

TEST_F(UnpackTest, RealArcmail) {
  const std::string real = VORLA_SHARED_DATA "/arcmail/00000001.we0";
  if (!platform::exists(real)) GTEST_SKIP() << "shared data not found: " << real;
  if (!have("unzip")) GTEST_SKIP() << "unzip is not installed";
  read_example_config();
  fs::copy_file(real, inbound + "00000001.we0");
  write("in/1234ABCD.PKT", "not an archive");
  write("in/1234ABCD.MO1", "");  // empty: left alone
  EXPECT_EQ(unpack_inbound(inbound), 1);
  EXPECT_EQ(inbound_names(), (std::vector<std::string>{"0d73f767.pkt", "1234ABCD.MO1", "1234ABCD.PKT"}));
  EXPECT_EQ(slurp(inbound + "0d73f767.pkt"), slurp(VORLA_SHARED_DATA "/pkt/wwiv-mystic-0d73f767.pkt"));
}

// The cases where an archiver cannot be trusted with the inbound: nothing is lost,
// nothing escapes, and the archive stays unless every packet is in.
TEST_F(UnpackTest, NothingLostNothingEscapes) {
  if (!have("zip") || !have("unzip")) GTEST_SKIP() << "zip or unzip is not installed";
  read_example_config();
  // A packet of that name is already in the inbound: the new one gets a new name.
  member("0d73f767.pkt", kLower);
  ASSERT_TRUE(make({"zip", "-q", home / "in/00000001.MO0", "0d73f767.pkt"}));
  write("in/0D73F767.PKT", kUpper);
  EXPECT_EQ(unpack_inbound(inbound), 1);
  auto names = inbound_names();
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(slurp(inbound + "0D73F767.PKT"), kUpper);
  std::string other = names[0] == "0D73F767.PKT" ? names[1] : names[0];
  EXPECT_EQ(slurp(inbound + other), kLower);
  EXPECT_TRUE(platform::wildcard_match("????????.PKT", other)) << other;
  fs::remove(inbound + "0D73F767.PKT");
  fs::remove(inbound + other);

  // Kept: a link member, a sub-directory member.
  fs::create_symlink("/etc/passwd", home / "src/link.pkt");
  ASSERT_TRUE(make({"zip", "-q", "--symlinks", home / "in/00000002.TU0", "link.pkt"}));
  member("sub/deep.pkt", kLower);
  ASSERT_TRUE(make({"zip", "-q", "-r", home / "in/00000003.WE0", "sub"}));
  EXPECT_EQ(unpack_inbound(inbound), 0);
  EXPECT_EQ(inbound_names(), (std::vector<std::string>{"00000002.TU0", "00000003.WE0"}));
  EXPECT_TRUE(logged("Unpacking archive: 00000002.TU0 - error: member `link.pkt' is no plain file, archive kept"));
  EXPECT_TRUE(logged("Unpacking archive: 00000003.WE0 - error: member `sub' is no plain file, archive kept"));
}

TEST_F(UnpackTest, FailingArchiverKeepsTheArchive) {
  write("compress.cfg",
        "Archiver FAIL\n Extension F\n Ident 0,50\n Add sh -c \"exit 2\" %a %f\n"
        " Extract sh -c \"echo x > a.pkt && exit 2\" %a %f\nEnd Archiver\n"
        "Archiver NONE\n Extension N\n Ident 0,4e\n Add sh -c \"exit 0\" %a %f\n"
        " Extract sh -c \"exit 0\" %a %f\nEnd Archiver\n"
        "Archiver GONE\n Extension G\n Ident 0,47\n Add vorla-none %a %f\n"
        " Extract vorla-none %a %f\nEnd Archiver\n");
  ASSERT_TRUE(read_compress_cfg(home / "compress.cfg"));
  write("in/00000001.MO0", "PK");
  write("in/00000002.MO0", "NOTHING");
  write("in/00000003.MO0", "GONE");
  write("in/00000004.MO0", "?unknown");
  EXPECT_EQ(unpack_inbound(inbound), 0);
  EXPECT_EQ(inbound_names(), (std::vector<std::string>{"00000001.MO0", "00000002.MO0",
                                                      "00000003.MO0", "00000004.MO0"}));
  EXPECT_TRUE(logged("Unpacking archive: 00000001.MO0 - error: packer reported 2"));
  EXPECT_TRUE(logged("Unpacking archive: 00000002.MO0 - error: no packet extracted, archive kept"));
  EXPECT_TRUE(logged(home / "compress.cfg -- line #17, archiver not found in curdir or PATH: `vorla-none'"));
  EXPECT_TRUE(logged("Unpack: error fetching arcer for file `00000003.MO0'"));
  EXPECT_TRUE(logged("fetch_arcer: couldn't detect archive type for `00000004.MO0'"));
}

// What a killed run leaves: before the commit the extraction is thrown away (the
// archive is still in the inbound), after it the packets are moved in.
TEST_F(UnpackTest, LeftoversOfAKilledRun) {
  read_example_config();
  fs::create_directories(inbound + kUnpackFiles);
  write(std::string("in/") + kUnpackFiles + "half.pkt", "torn");
  EXPECT_EQ(unpack_inbound(inbound), 0);
  EXPECT_EQ(inbound_names(), std::vector<std::string>{});

  fs::create_directories(inbound + kUnpackFiles);
  write(std::string("in/") + kUnpackDir + "00000001.MO0", "PK\x03\x04 the committed archive");
  write(std::string("in/") + kUnpackFiles + "done.pkt", kLower);
  EXPECT_EQ(unpack_inbound(inbound), 0);
  EXPECT_EQ(inbound_names(), std::vector<std::string>{"done.pkt"});
  EXPECT_EQ(slurp(inbound + "done.pkt"), kLower);
}

// A failed fsync before the commit keeps the archive; a failed move after it
// leaves the packet in the private directory, stops the run (the next archive is
// not touched) and is finished by the next Unpack.
TEST_F(UnpackTest, FailuresAroundTheCommit) {
  if (!have("zip") || !have("unzip")) GTEST_SKIP() << "zip or unzip is not installed";
  read_example_config();
  member("a.pkt", "A");
  member("b.pkt", "B");
  member("c.pkt", "C");
  ASSERT_TRUE(make({"zip", "-q", home / "in/00000001.MO0", "a.pkt", "b.pkt"}));
  ASSERT_TRUE(make({"zip", "-q", home / "in/00000002.MO0", "c.pkt"}));
  {
    testing_support::Faults f(testing_support::Faults::kFsync, 1);
    EXPECT_EQ(unpack_inbound(inbound), 1);
  }
  EXPECT_TRUE(logged("Unpacking archive: 00000001.MO0 - error: packets cannot be synced, archive kept"));
  EXPECT_EQ(inbound_names(), (std::vector<std::string>{"00000001.MO0", "c.pkt"}));
  fs::remove(inbound + "c.pkt");
  ASSERT_TRUE(make({"zip", "-q", home / "in/00000002.MO0", "c.pkt"}));
  testing::internal::CaptureStderr();
  {
    testing_support::Faults f(testing_support::Faults::kRename, 3);  // commit, a.pkt, b.pkt
    EXPECT_EQ(unpack_inbound(inbound), 1);
  }
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(inbound_names(), (std::vector<std::string>{".vorla-unpack", "00000002.MO0", "a.pkt"}));
  EXPECT_EQ(unpack_inbound(inbound), 1);
  EXPECT_EQ(inbound_names(), (std::vector<std::string>{"a.pkt", "b.pkt", "c.pkt"}));
  EXPECT_EQ(slurp(inbound + "b.pkt"), "B");
}

TEST_F(UnpackTest, SecondUnpackOfTheInboundSkips) {
  read_example_config();
  // The lock is held by another process (within one process a second open shares
  // the first one's lock).
  int ready[2], done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  pid_t child = ::fork();
  if (child == 0) {
    platform::File lock;
    char c = lock.open(inbound + kUnpackLock, platform::File::kOpenOrCreate) && lock.lock(0, 1);
    (void)!::write(ready[1], &c, 1);
    (void)!::read(done[0], &c, 1);
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 1);
  write("in/00000001.MO0", "PK\x03\x04");
  EXPECT_EQ(unpack_inbound(inbound), 0);
  (void)!::write(done[1], &c, 1);
  ::waitpid(child, nullptr, 0);
  EXPECT_TRUE(platform::exists(inbound + "00000001.MO0"));
  EXPECT_TRUE(logged("Unpack: `" + inbound + "' is being unpacked by another process, skipped"));
}

}  // namespace
}  // namespace vorla
