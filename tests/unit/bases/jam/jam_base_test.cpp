// The JAM back end on scratch bases: reading past empty records, deleted and
// damaged headers, adding, writing back in place and moved, deleting, the lock,
// and packing with its recovery after a crash.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bases/bases_fixture.h"
#include "bases/dispatch.h"
#include "bases/jam/jam_base.h"
#include "e2e/jam_files.h"
#include "config/settings.h"
#include "message/attributes.h"

namespace vorla::bases_testing {
namespace {

namespace fs = std::filesystem;
using jam_testing::TestBase;
using jam_testing::TestMessage;
using jam_testing::build_base;
using jam_testing::get32;
using jam_testing::put32;

TestMessage msg(const std::string& subject, const std::string& text, std::uint32_t attr = 0x01000000) {
  TestMessage m;
  m.subfields = {{0, "2:5020/1"}, {2, "Sender"}, {3, "All"}, {6, subject}};
  m.text = text;
  m.attribute = attr;
  return m;
}

// The lock of another process on the first byte of a header file: a description
// of its own, opened past the platform layer (which lets this process share the
// descriptors it holds locked).
class ForeignLock {
 public:
  explicit ForeignLock(const std::string& path) : fd_(::open(path.c_str(), O_RDWR)) {
    struct flock fl = {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_len = 1;
    locked_ = fd_ >= 0 && ::fcntl(fd_, F_OFD_SETLK, &fl) == 0;
  }
  ~ForeignLock() { release(); }
  void release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  bool locked() const { return locked_; }

 private:
  int fd_;
  bool locked_ = false;
};

class JamBaseTest : public BasesTest {
 protected:
  // JAMAREA <scratch>/name TAG options; the base is created when missing.
  std::string define(const std::string& name, const std::string& tag, const std::string& opts = "") {
    std::string path = dir / name;
    def_jam_area(path + " " + tag + (opts.empty() ? "" : " " + opts), "test,");
    return path;
  }
  AreaContext context(const std::string& path, const std::string& tag) {
    AreaContext c;
    c.kind = kJamArea;
    c.tag = tag;
    c.path = path;
    return c;
  }
  // Every subject read from the base, in order.
  std::vector<std::string> subjects(jam::JamBase& base) {
    std::vector<std::string> out;
    HeldMessage held;
    ReadResult r;
    base.rewind();
    while (base.read_next("p", held, r).ok()) out.push_back(held.message.subject.str());
    return out;
  }
  std::vector<std::string> subjects_of(const std::string& path, const std::string& tag) {
    jam::JamBase base;
    std::size_t count = 0;
    EXPECT_TRUE(base.select(context(path, tag), count).ok());
    std::vector<std::string> out = subjects(base);
    base.close(true);
    return out;
  }
};

TEST_F(JamBaseTest, NewBaseIsEmpty) {
  std::string path = define("new", "NEW");
  jam::JamBase base;
  std::size_t count = 9;
  ASSERT_TRUE(base.select(context(path, "NEW"), count).ok());
  EXPECT_EQ(count, 0u);
  HeldMessage held;
  ReadResult r;
  EXPECT_EQ(base.read_next("REXX (ReadMsg),", held, r).code, BaseCode::kEnd);
  EXPECT_EQ(jam::jam_error_number(), 18);
  EXPECT_TRUE(logged("REXX (ReadMsg), end of JAM area found"));
}

// Empty records, deleted headers and damaged ones are skipped; the message number
// counts the live messages met. A message to an empty name (checksum all ones) is
// read, and reading is bounded by the index, not by a wrong active count.
TEST_F(JamBaseTest, ReadSkipsEmptyDeletedAndDamagedRecords) {
  std::string path = dir / "b";
  std::vector<TestMessage> ms = {msg("gone", "x\r"), msg("deleted", "y\r"), msg("one", "1\r"),
                                 msg("bad sig", "z\r"), msg("past end", "w\r"), msg("huge", "h\r"),
                                 msg("to nobody", "2\r"), msg("three", "3\r")};
  ms[0].empty_index = true;
  ms[1].deleted = true;
  ms[6].subfields[2].second = "";
  ms[6].to_crc = 0xFFFFFFFF;
  TestBase b = build_base(ms, 1, 0);  // the active count says 0
  // Byte surgery: a header without signature, a record past the end of .jhr, a
  // subfield length beyond the file.
  std::uint32_t bad = get32(b.jdx, 3 * 8 + 4);
  b.jhr[bad] = 'X';
  put32(b.jdx, 4 * 8 + 4, static_cast<std::uint32_t>(b.jhr.size()) - 10);
  put32(b.jhr, get32(b.jdx, 5 * 8 + 4) + 8, 0xFFFFFFF0u);
  jam_testing::write_base(path, b);
  def_jam_area(path + " B", "test,");

  jam::JamBase base;
  std::size_t count = 0;
  ASSERT_TRUE(base.select(context(path, "B"), count).ok());
  EXPECT_EQ(count, 0u);
  HeldMessage held;
  ReadResult r;
  std::vector<std::pair<std::string, long>> got;
  while (base.read_next("p", held, r).ok()) got.push_back({held.message.subject.str(), r.number});
  EXPECT_EQ(got, (std::vector<std::pair<std::string, long>>{{"one", 1}, {"to nobody", 2}, {"three", 3}}));
  EXPECT_TRUE(logged_containing("message header without signature, index record 3"));
  EXPECT_TRUE(logged_containing("index record points outside the header file, index record 4"));
  EXPECT_TRUE(logged_containing("subfields run past the end of the header file, index record 5"));
  EXPECT_EQ(jam_testing::read_base(path).jhr, b.jhr);  // nothing damaged is changed
}

TEST_F(JamBaseTest, AddsGoAfterTheLastRecordAndAreNotReadInTheSamePass) {
  std::string path = define("a", "A", "echomail");
  jam::JamBase base;
  std::size_t count = 0;
  ASSERT_TRUE(base.select(context(path, "A"), count).ok());
  ActiveMessage m;
  m.subject = "first";
  m.to_name = "All";
  long number = 0;
  ASSERT_TRUE(base.add(m, {"Hello\r"}, number).ok());
  EXPECT_EQ(number, 1);
  HeldMessage held;
  ReadResult r;
  EXPECT_EQ(base.read_next("p", held, r).code, BaseCode::kEnd);  // bounded at select
  m.subject = "second";
  EXPECT_EQ(jam::add_to_jam_area("A", m, {"Hello\r"}), 2);
  EXPECT_EQ(subjects(base), (std::vector<std::string>{"first", "second"}));

  TestBase b = jam_testing::read_base(path);
  EXPECT_EQ(get32(b.jhr, 8), 2u);   // modification counter
  EXPECT_EQ(get32(b.jhr, 12), 2u);  // active messages
  EXPECT_EQ(b.jdt, "Hello\rHello\r");
  std::uint32_t h = get32(b.jdx, 12);
  EXPECT_EQ(get32(b.jhr, h + 48), 2u);
  EXPECT_EQ(get32(b.jhr, h + 52) & 0x03000000u, 0x01000000u);  // echomail area
  EXPECT_EQ(get32(b.jdx, 8), jam::jam_crc("All"));
}

class JamWriteBack : public JamBaseTest {
 protected:
  void SetUp() override {
    JamBaseTest::SetUp();
    path_ = dir / "w";
    std::vector<TestMessage> ms = {msg("one", "Text of one\r"), msg("two", "Text of two\r")};
    ms[0].subfields.push_back({2004, "+0300"});
    jam_testing::write_base(path_, build_base(ms));
    def_jam_area(path_ + " W echomail", "test,");
    std::size_t count = 0;
    ASSERT_TRUE(base_.select(context(path_, "W"), count).ok());
    ReadResult r;
    ASSERT_TRUE(base_.read_next("p", held_, r).ok());
    before_ = jam_testing::read_base(path_);
    offset_ = get32(before_.jdx, 4);
  }
  void TearDown() override {
    base_.close(true);
    JamBaseTest::TearDown();
  }
  std::string path_;
  jam::JamBase base_;
  HeldMessage held_;
  TestBase before_;
  std::uint32_t offset_ = 0;
};

TEST_F(JamWriteBack, SameSizeStaysInPlace) {
  held_.message.attributes |= kAttrSent;
  ASSERT_TRUE(base_.update(held_.message, held_.text_lines).ok());
  TestBase after = jam_testing::read_base(path_);
  EXPECT_EQ(after.jhr.size(), before_.jhr.size());
  EXPECT_EQ(after.jdt, before_.jdt);
  EXPECT_EQ(get32(after.jdx, 4), offset_);
  EXPECT_EQ(get32(after.jhr, offset_ + 52), 0x01000010u);
  EXPECT_EQ(get32(after.jhr, 8), get32(before_.jhr, 8) + 1);  // modification counter
  // The subfields, the time-zone one included, are the same bytes.
  EXPECT_EQ(after.jhr.substr(offset_ + 76, get32(after.jhr, offset_ + 8)),
            before_.jhr.substr(offset_ + 76, get32(before_.jhr, offset_ + 8)));
}

TEST_F(JamWriteBack, AChangedTextGoesToTheEndAndTheOldStaysWhole) {
  held_.text_lines = {"Short\r"};
  ASSERT_TRUE(base_.update(held_.message, held_.text_lines).ok());
  TestBase after = jam_testing::read_base(path_);
  EXPECT_EQ(get32(after.jdx, 4), offset_);  // header in place
  EXPECT_EQ(after.jdt, before_.jdt + "Short\r");
  EXPECT_EQ(get32(after.jhr, offset_ + 60), before_.jdt.size());
  EXPECT_EQ(get32(after.jhr, offset_ + 64), 6u);
  EXPECT_EQ(subjects_of(path_, "W"), (std::vector<std::string>{"one", "two"}));
}

TEST_F(JamWriteBack, GrownSubfieldsMoveTheHeaderAndOnlyThenMarkTheOldDeleted) {
  held_.message.subject = "a longer subject than before";
  ASSERT_TRUE(base_.update(held_.message, held_.text_lines).ok());
  TestBase after = jam_testing::read_base(path_);
  std::uint32_t moved = get32(after.jdx, 4);
  EXPECT_EQ(moved, before_.jhr.size());
  EXPECT_EQ(get32(after.jhr, offset_ + 52) & 0x80000000u, 0x80000000u);
  EXPECT_EQ(get32(after.jhr, offset_ + 64), 0u);
  EXPECT_EQ(get32(after.jhr, moved + 48), 1u);  // the number stays
  EXPECT_EQ(get32(after.jhr, 12), 2u);          // still two active messages
  EXPECT_EQ(subjects_of(path_, "W"),
            (std::vector<std::string>{"a longer subject than before", "two"}));
  // A second write back of the same message works on the new copy.
  held_.message.attributes |= kAttrSent;
  ASSERT_TRUE(base_.update(held_.message, held_.text_lines).ok());
  EXPECT_EQ(get32(jam_testing::read_base(path_).jdx, 4), moved);
}

TEST_F(JamWriteBack, DeleteMarksHeaderAndIndexRecord) {
  ASSERT_TRUE(base_.kill().ok());
  TestBase after = jam_testing::read_base(path_);
  EXPECT_EQ(get32(after.jdx, 0), 0xFFFFFFFFu);
  EXPECT_EQ(get32(after.jdx, 4), 0xFFFFFFFFu);
  EXPECT_EQ(get32(after.jhr, offset_ + 52) & 0x80000000u, 0x80000000u);
  EXPECT_EQ(get32(after.jhr, 12), 1u);
  EXPECT_EQ(after.jdt, before_.jdt);
  EXPECT_EQ(subjects_of(path_, "W"), (std::vector<std::string>{"two"}));
}

// Another process holding the lock: the write back fails with the designed lines
// and the base is exactly as it was.
TEST_F(JamWriteBack, UpdateWhileTheBaseIsLockedFailsAndChangesNothing) {
  ForeignLock other(path_ + ".jhr");
  ASSERT_TRUE(other.locked());
  held_.message.subject = "a longer subject than before";
  BaseStatus s = base_.update(held_.message, held_.text_lines);
  EXPECT_EQ(s.code, BaseCode::kBusy);
  EXPECT_EQ(jam::jam_error_number(), 15);
  EXPECT_TRUE(logged("error locking JAM base"));
  EXPECT_TRUE(logged("update_msg: failed to update JAM message"));
  TestBase after = jam_testing::read_base(path_);
  EXPECT_EQ(after.jhr, before_.jhr);
  EXPECT_EQ(after.jdt, before_.jdt);
  EXPECT_EQ(after.jdx, before_.jdx);
  other.release();
  EXPECT_TRUE(base_.update(held_.message, held_.text_lines).ok());
}

// A message whose base was packed by another process since it was read is not
// written into the old, unnamed files.
TEST_F(JamWriteBack, UpdateAfterAPackByAnotherProcessIsRefused) {
  ASSERT_TRUE(jam::jam_pack("W"));
  held_.message.attributes |= kAttrSent;
  EXPECT_EQ(base_.update(held_.message, held_.text_lines).code, BaseCode::kNotFound);
  EXPECT_EQ(base_.kill().code, BaseCode::kNotFound);
  EXPECT_EQ(subjects_of(path_, "W"), (std::vector<std::string>{"one", "two"}));
}

class JamPack : public JamBaseTest {};

TEST_F(JamPack, RenumbersFromOneAndFollowsReplyLinks) {
  std::string path = dir / "p";
  std::vector<TestMessage> ms = {msg("a", "A\r"), msg("dead", "D\r"), msg("b", "B\r"),
                                 msg("c", "C\r"), msg("hole", "")};
  ms[1].deleted = true;
  ms[4].empty_index = true;
  ms[0].reply_1st = 102;   // b
  ms[2].reply_to = 100;    // a
  ms[2].reply_next = 101;  // the deleted one: gone
  ms[3].reply_to = 999;    // never there
  TestBase b = build_base(ms, 100);
  jam_testing::write_base(path, b);
  fs::permissions(path + ".jhr", fs::perms(0640));
  def_jam_area(path + " P", "test,");

  ASSERT_TRUE(jam::jam_pack("P"));
  TestBase after = jam_testing::read_base(path);
  EXPECT_EQ(get32(after.jhr, 20), 1u);                     // base message number
  EXPECT_EQ(get32(after.jhr, 12), 3u);                     // active
  EXPECT_EQ(get32(after.jhr, 8), get32(b.jhr, 8) + 1);     // raised, not reset
  EXPECT_EQ(get32(after.jhr, 4), get32(b.jhr, 4));         // date created kept
  EXPECT_EQ(after.jdx.size(), 24u);
  EXPECT_EQ(after.jdt, "A\rB\rC\r");
  std::vector<std::uint32_t> numbers, links;
  for (int i = 0; i < 3; ++i) {
    std::uint32_t h = get32(after.jdx, i * 8 + 4);
    numbers.push_back(get32(after.jhr, h + 48));
    for (int f : {24, 28, 32}) links.push_back(get32(after.jhr, h + f));
  }
  EXPECT_EQ(numbers, (std::vector<std::uint32_t>{1, 2, 3}));
  EXPECT_EQ(links, (std::vector<std::uint32_t>{0, 2, 0, 1, 0, 0, 0, 0, 0}));
  EXPECT_EQ(subjects_of(path, "P"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(fs::status(path + ".jhr").permissions() & fs::perms::all, fs::perms(0640));
  // No temporary file or marker is left.
  int files = 0;
  for (const auto& e : fs::directory_iterator(dir.path())) files += e.path().stem() == "p";
  EXPECT_EQ(files, 3);
}

// A pack killed after its files were complete is finished by the next select; one
// killed before is discarded and the base is as it was.
TEST_F(JamPack, AnInterruptedPackIsFinishedOrDiscarded) {
  std::string path = dir / "r";
  std::vector<TestMessage> ms = {msg("a", "A\r"), msg("dead", "D\r"), msg("b", "B\r")};
  ms[1].deleted = true;
  TestBase old_base = build_base(ms);
  jam_testing::write_base(path, old_base);
  def_jam_area(path + " R", "test,");
  ASSERT_TRUE(jam::jam_pack("R"));
  TestBase packed = jam_testing::read_base(path);

  // Killed between the renames of .jdt and .jdx: new .jdt, old .jdx and .jhr.
  jam_testing::write_base(path, old_base);
  testing_support::spit(path + ".jdt", packed.jdt);
  testing_support::spit(path + ".jdx.4242.pk", packed.jdx);
  testing_support::spit(path + ".jhr.4242.pk", packed.jhr);
  testing_support::spit(path + ".jpk", "4242\n");
  EXPECT_EQ(subjects_of(path, "R"), (std::vector<std::string>{"a", "b"}));
  TestBase finished = jam_testing::read_base(path);
  EXPECT_EQ(finished.jhr, packed.jhr);
  EXPECT_EQ(finished.jdx, packed.jdx);
  EXPECT_FALSE(fs::exists(path + ".jpk"));
  EXPECT_TRUE(logged_containing("an interrupted pack was finished"));

  // Killed while writing its files: no marker, the old base stays.
  jam_testing::write_base(path, old_base);
  testing_support::spit(path + ".jdt.4243.pk", packed.jdt);
  testing_support::spit(path + ".jhr.4243.pk", packed.jhr.substr(0, 100));
  EXPECT_EQ(subjects_of(path, "R"), (std::vector<std::string>{"a", "b"}));
  TestBase kept = jam_testing::read_base(path);
  EXPECT_EQ(kept.jhr, old_base.jhr);
  EXPECT_EQ(kept.jdx, old_base.jdx);
  EXPECT_FALSE(fs::exists(path + ".jdt.4243.pk"));
  EXPECT_FALSE(fs::exists(path + ".jhr.4243.pk"));

  // A pack while another process holds the lock does nothing.
  ForeignLock other(path + ".jhr");
  ASSERT_TRUE(other.locked());
  EXPECT_FALSE(jam::jam_pack("R"));
  EXPECT_EQ(jam::jam_error_number(), 15);
  EXPECT_EQ(jam_testing::read_base(path).jhr, old_base.jhr);
}

TEST_F(JamPack, ChatPrintsTheSizes) {
  std::string path = dir / "c";
  std::vector<TestMessage> ms = {msg("a", "AAAA\r"), msg("dead", "DDDD\r")};
  ms[1].deleted = true;
  jam_testing::write_base(path, build_base(ms));
  def_jam_area(path + " CH", "test,");
  settings().chat = true;
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(jam::jam_pack("CH"));
  std::string out = ::testing::internal::GetCapturedStdout();
  // Not a terminal: no progress dots.
  EXPECT_EQ(out, "\npacking JAM base (CH)  done.\nJAM area: CH.  Original size= 10. Packed size= 5.\n\n");
  EXPECT_TRUE(logged("JAM area: CH.  Original size= 10. Packed size= 5."));
}

}  // namespace
}  // namespace vorla::bases_testing
