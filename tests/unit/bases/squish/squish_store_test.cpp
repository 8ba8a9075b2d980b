// A squish base written and read by the back end: the new base, adds with the
// maximum rule and frame reuse, write backs in place and to a new frame, deletes,
// damaged files (byte surgery), the pack, the repair of a change cut short, and
// the independent checker over every base written.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bases/squish/squish_fixture.h"
#include "util/text.h"

namespace vorla::bases_testing {
namespace {

using namespace squish;
namespace fs = std::filesystem;

TEST_F(SquishTest, NewBaseIsEmptyAndScansAsZero) {
  EXPECT_EQ(data().size(), 256u);
  EXPECT_EQ(index(), "");
  EXPECT_EQ(check(base), "OK 0");
  SquishBase b;
  AreaContext c;
  c.path = base;
  std::size_t count = 99;
  ASSERT_TRUE(b.select(c, count).ok());
  EXPECT_EQ(count, 0u);
  HeldMessage held;
  ReadResult r;
  EXPECT_EQ(b.read_next("", held, r).code, BaseCode::kEnd);
  EXPECT_EQ(squish_error(), kSqEnd);
}

TEST_F(SquishTest, AddsAreReadBackInOrderWithTheirText) {
  EXPECT_EQ(add("Sysop", "one", "a"), 1);
  EXPECT_EQ(add("All", "two", "b"), 2);
  EXPECT_EQ(check(base), "OK 2");
  std::vector<IndexRecord> r = records();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].umsgid, 1u);
  EXPECT_EQ(r[1].umsgid, 2u);
  EXPECT_EQ(r[0].hash, squish_hash("SYSOP"));
  EXPECT_EQ(header().next_umsgid, 3u);

  SquishBase b;
  AreaContext c;
  c.path = base;
  std::size_t count = 0;
  ASSERT_TRUE(b.select(c, count).ok());
  EXPECT_EQ(count, 2u);
  HeldMessage held;
  ReadResult res;
  ASSERT_TRUE(b.read_next("", held, res).ok());
  EXPECT_EQ(res.number, 1);
  EXPECT_EQ(held.message.to_name.str(), "Sysop");
  EXPECT_EQ(held.message.to_address.node, 1);
  EXPECT_EQ(held.text_lines, (TextLines{"\x01MSGID: 2:5020/2 a\r", "one\r"}));
}

TEST_F(SquishTest, MaximumOfTenDeletesTheFirstAndReusesItsFrame) {
  poke32(base + ".sqd", 124, 10);  // maximum number of messages
  // Subjects of one length: every message needs a frame of the same size.
  for (int i = 1; i <= 10; ++i) ASSERT_EQ(add("All", "text", strfmt("m%02d", i)), i);
  std::uint32_t first = records()[0].offset;
  EXPECT_EQ(add("All", "text", "m11"), 10);
  EXPECT_EQ(header().num_msg, 10u);
  EXPECT_EQ(header().first_free, first);
  EXPECT_EQ(check(base), "OK 10");
  EXPECT_TRUE(logged(strfmt("high_msg(11) > max_msg(10), kill the 1st msg at %08x", first)));
  // The next add of a size that fits goes into the freed frame, and frees the
  // frame of the message that is now first.
  std::uint32_t second = records()[0].offset;
  EXPECT_EQ(add("All", "text", "m12"), 10);
  EXPECT_EQ(records().back().offset, first);
  EXPECT_EQ(header().first_free, second);
  EXPECT_EQ(check(base), "OK 10");
  std::vector<std::string> s = subjects();
  ASSERT_EQ(s.size(), 10u);
  EXPECT_EQ(s.front(), "m03");
  EXPECT_EQ(s.back(), "m12");
}

TEST_F(SquishTest, WriteBackLongerMovesShorterStays) {
  add("All", "first", "a");
  add("All", std::string(100, 's'), "b");
  add("All", "third", "c");
  SquishBase b;
  AreaContext c;
  c.path = base;
  std::size_t count = 0;
  ASSERT_TRUE(b.select(c, count).ok());
  HeldMessage held;
  ReadResult r;
  ASSERT_TRUE(b.read_next("", held, r).ok());
  std::uint32_t off1 = records()[0].offset;
  std::uint32_t len1 = frame(off1).frame_length;
  held.text_lines = {"short\r"};
  ASSERT_TRUE(b.update(held.message, held.text_lines).ok());
  EXPECT_EQ(records()[0].offset, off1);
  EXPECT_EQ(frame(off1).frame_length, len1);  // the frame does not shrink

  ASSERT_TRUE(b.read_next("", held, r).ok());
  std::uint32_t off2 = records()[1].offset;
  held.text_lines = {std::string(200, 'L') + "\r"};
  held.message.to_name = "Somebody Else";
  ASSERT_TRUE(b.update(held.message, held.text_lines).ok());
  std::vector<IndexRecord> idx = records();
  EXPECT_NE(idx[1].offset, off2);
  EXPECT_EQ(idx[1].umsgid, 2u);
  EXPECT_EQ(idx[1].hash, squish_hash("Somebody Else"));
  EXPECT_EQ(header().first_free, off2);
  EXPECT_EQ(check(base), "OK 3");

  // A longer write back of the first goes to the frame the second left, which
  // fits it.
  std::uint32_t moved2 = idx[1].offset;
  b.rewind();
  ASSERT_TRUE(b.read_next("", held, r).ok());
  held.text_lines = {std::string(60, 'f') + "\r"};
  ASSERT_TRUE(b.update(held.message, held.text_lines).ok());
  EXPECT_EQ(records()[0].offset, off2);
  EXPECT_EQ(header().first_free, off1);
  ASSERT_TRUE(b.read_next("", held, r).ok());
  EXPECT_EQ(held.text_lines.back(), std::string(200, 'L') + "\r");
  EXPECT_EQ(records()[1].offset, moved2);
  b.close(true);
  EXPECT_EQ(subjects(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(check(base), "OK 3");
}

TEST_F(SquishTest, KillRemovesTheIndexRecordAtOnce) {
  for (const char* s : {"a", "b", "c", "d"}) add("All", "x", s);
  SquishBase b;
  AreaContext c;
  c.path = base;
  std::size_t count = 0;
  ASSERT_TRUE(b.select(c, count).ok());
  HeldMessage held;
  ReadResult r;
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(b.read_next("", held, r).ok());
    if (i == 1 || i == 2) {
      ASSERT_TRUE(b.kill().ok());
      EXPECT_EQ(header().num_msg, static_cast<std::uint32_t>(i == 1 ? 3 : 2));
      EXPECT_EQ(records().size(), header().num_msg);  // never lags the data file
      EXPECT_EQ(check(base), i == 1 ? "OK 3" : "OK 2");
    }
  }
  b.close(true);
  EXPECT_EQ(subjects(), (std::vector<std::string>{"a", "d"}));
}

TEST_F(SquishTest, IndexRecordWithOffsetZeroRefusesTheBase) {
  for (const char* s : {"a", "b", "c"}) add("All", "x", s);
  poke32(base + ".sqi", 12, 0);
  std::string before = data() + index();
  SquishBase b;
  AreaContext c;
  c.path = base;
  std::size_t count = 0;
  EXPECT_EQ(b.select(c, count).code, BaseCode::kCorrupt);
  EXPECT_EQ(squish_error(), kSqiBadOffset);
  EXPECT_TRUE(logged("select_squish_area error: msg number, expected 3 got 1"));
  EXPECT_EQ(data() + index(), before);
}

TEST_F(SquishTest, IndexPaddedBeyondTheCountIsRead) {
  for (const char* s : {"a", "b"}) add("All", "x", s);
  testing_support::spit(base + ".sqi", index() + std::string(36, '\0'));
  EXPECT_EQ(subjects(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(add("All", "x", "c"), 3);
  EXPECT_EQ(subjects(), (std::vector<std::string>{"a", "b", "c"}));
}

// Damage to the second of three frames: it is logged and skipped, the others are
// read, and reading changes nothing.
TEST_F(SquishTest, DamagedFramesAreSkipped) {
  struct Case {
    const char* name;
    std::size_t field;  // offset in the frame header
    std::uint32_t value;
    bool sixteen;
    const char* log_part;
  } cases[] = {
      {"id", 0, 0x12345678, false, "invalid ID:12345678"},
      {"being written", 24, 3, true, "msg is locked at offset"},
      {"free", 24, 1, true, "expected: 0, got 1"},
      {"control longer than the message", 20, 5000, false, "lengths do not fit"},
      {"message longer than the frame", 16, 100000, false, "lengths do not fit"},
      {"frame past the end of the file", 12, 0x7FFFFFFF, false, "lengths do not fit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(base + ".sqd");
    fs::remove(base + ".sqi");
    create_new_sqbase(base);
    for (const char* s : {"a", "b", "c"}) add("All", "x", s);
    std::size_t at = records()[1].offset + c.field;
    if (c.sixteen)
      poke16(base + ".sqd", at, static_cast<std::uint16_t>(c.value));
    else
      poke32(base + ".sqd", at, c.value);
    std::string before = data() + index();
    EXPECT_EQ(subjects(), (std::vector<std::string>{"a", "c"}));
    EXPECT_TRUE(logged_containing(c.log_part));
    EXPECT_TRUE(logged_containing("read_squish_msg: message 2 of `SQ'"));
    EXPECT_EQ(data() + index(), before);
  }
}

TEST_F(SquishTest, ShortOrForeignHeaderRefusesTheBase) {
  add("All", "x", "a");
  poke16(base + ".sqd", 0, 200);
  SquishBase b;
  AreaContext c;
  c.path = base;
  std::size_t count = 0;
  EXPECT_FALSE(b.select(c, count).ok());
  EXPECT_EQ(squish_error(), kSqdRead);
  EXPECT_TRUE(logged("read_sqbase error: _sqbase corrupted (200 read)"));
  EXPECT_EQ(add("All", "x", "b"), 0);  // no write to a base we cannot read
}

TEST_F(SquishTest, AnotherWritersLockRefusesChanges) {
  add("All", "x", "a");
  // Another program's lock: its own open file description, as another process
  // has (the package's own opens of a file it holds locked share one).
  int other = ::open((base + ".sqd").c_str(), O_RDWR);
  ASSERT_GE(other, 0);
  struct flock fl = {};
  fl.l_type = F_WRLCK;
  fl.l_len = 1;
  ASSERT_EQ(::fcntl(other, F_OFD_SETLK, &fl), 0);
  std::string before = data() + index();
  EXPECT_EQ(add("All", "x", "b"), 0);
  EXPECT_EQ(squish_error(), kSqBaseLocked);
  EXPECT_TRUE(logged("error locking sqd file"));
  EXPECT_EQ(data() + index(), before);
  ::close(other);
  EXPECT_EQ(add("All", "x", "b"), 2);
}

TEST_F(SquishTest, PackLeavesNoFreeFramesAndKeepsIndexOrder) {
  for (const char* s : {"a", "b", "c", "d", "e"}) add("All", "x", s);
  {
    SquishBase b;
    AreaContext c;
    c.path = base;
    std::size_t count = 0;
    ASSERT_TRUE(b.select(c, count).ok());
    HeldMessage held;
    ReadResult r;
    ASSERT_TRUE(b.read_next("", held, r).ok());
    ASSERT_TRUE(b.kill().ok());
    ASSERT_TRUE(b.read_next("", held, r).ok());
    held.text_lines = {std::string(300, 'y') + "\r"};  // moves to the end
    ASSERT_TRUE(b.update(held.message, held.text_lines).ok());
    ASSERT_TRUE(b.read_next("", held, r).ok());
    ASSERT_TRUE(b.kill().ok());
    b.close(true);
  }
  ASSERT_NE(header().first_free, 0u);
  std::vector<IndexRecord> before = records();
  std::uint32_t uid = header().next_umsgid;
  ASSERT_TRUE(sqpack("SQ"));
  EXPECT_EQ(check(base), "OK 3");
  BaseHeader h = header();
  EXPECT_EQ(h.first_free, 0u);
  EXPECT_EQ(h.next_umsgid, uid);
  EXPECT_EQ(h.end_frame, data().size());
  std::vector<IndexRecord> after = records();
  ASSERT_EQ(after.size(), 3u);
  std::uint32_t expect = 256;
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(after[i].offset, expect);
    EXPECT_EQ(after[i].umsgid, before[i].umsgid);
    EXPECT_EQ(after[i].hash, before[i].hash);
    expect += 28 + frame(expect).frame_length;
    EXPECT_EQ(frame(after[i].offset).frame_length, frame(after[i].offset).msg_length);
  }
  EXPECT_EQ(subjects(), (std::vector<std::string>{"b", "d", "e"}));
  EXPECT_FALSE(fs::exists(base + ".sqd.pack"));
  EXPECT_FALSE(fs::exists(base + ".sqi.pack"));
}

TEST_F(SquishTest, PackCopiesAFrameNamedTwiceOnce) {
  for (const char* s : {"a", "b", "c"}) add("All", "x", s);
  poke32(base + ".sqi", 24, records()[0].offset);  // record 3 names frame 1
  ASSERT_TRUE(sqpack("SQ"));
  EXPECT_EQ(check(base), "OK 2");
  EXPECT_EQ(subjects(), (std::vector<std::string>{"a", "b"}));
}

TEST_F(SquishTest, PackLeftoversAreClearedOrFinished) {
  for (const char* s : {"a", "b"}) add("All", "x", s);
  // A temporary data file left: the pack did not finish, the base is the old one.
  testing_support::spit(base + ".sqd.pack", "half");
  testing_support::spit(base + ".sqi.pack", "x");
  EXPECT_EQ(subjects(), (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(fs::exists(base + ".sqd.pack"));
  EXPECT_FALSE(fs::exists(base + ".sqi.pack"));

  // Only the temporary index left: the new data file is in place, the index is
  // renamed to finish.
  std::string old_index = index();
  poke32(base + ".sqd", 124, 0);
  {
    SquishBase b;  // frees the first frame, then pack
    AreaContext c;
    c.path = base;
    std::size_t count = 0;
    ASSERT_TRUE(b.select(c, count).ok());
    HeldMessage held;
    ReadResult r;
    ASSERT_TRUE(b.read_next("", held, r).ok());
    ASSERT_TRUE(b.kill().ok());
  }
  ASSERT_TRUE(sqpack("SQ"));
  std::string packed_index = index();
  fs::rename(base + ".sqi", base + ".sqi.pack");
  testing_support::spit(base + ".sqi", std::string(24, '\x7f'));  // the old one, unusable
  EXPECT_EQ(subjects(), (std::vector<std::string>{"b"}));
  EXPECT_EQ(index(), packed_index);
  EXPECT_FALSE(fs::exists(base + ".sqi.pack"));
  EXPECT_EQ(check(base), "OK 1");
}

// The states a kill -9 can leave, built by hand: the marker file says "1", a change
// was under way, and the next writer rebuilds the base from its index.
TEST_F(SquishTest, RepairAfterADeleteCutShort) {
  for (const char* s : {"a", "b", "c", "d"}) add("All", "x", s);
  std::vector<IndexRecord> r = records();
  // The records after "b" moved up, the header not yet lowered: "d" twice.
  std::string x = index();
  testing_support::spit(base + ".sqi", x.substr(0, 12) + x.substr(24, 24) + x.substr(36, 12));
  testing_support::spit(base + ".sqj", "1");
  EXPECT_EQ(add("All", "x", "e"), 4);
  EXPECT_EQ(testing_support::slurp(base + ".sqj"), "0");
  EXPECT_EQ(check(base), "OK 4");
  EXPECT_EQ(subjects(), (std::vector<std::string>{"a", "c", "d", "e"}));
  EXPECT_TRUE(logged_containing("repairing after a change that did not finish"));
  // The frame of "b" became free space and was reused by the add.
  EXPECT_EQ(records()[3].offset, r[1].offset);
}

TEST_F(SquishTest, RepairAfterAnAddCutShort) {
  for (const char* s : {"a", "b"}) add("All", "x", s);
  std::string d = data(), x = index();
  add("All", "x", "c");
  // The new frame and its record written, the header not yet: as before the add,
  // with the new bytes beyond the end of data.
  std::string d3 = data(), x3 = index();
  testing_support::spit(base + ".sqd", d + d3.substr(d.size()));
  testing_support::spit(base + ".sqi", x3);
  testing_support::spit(base + ".sqj", "1");
  EXPECT_EQ(subjects(), (std::vector<std::string>{"a", "b"}));  // the reader repairs
  EXPECT_EQ(testing_support::slurp(base + ".sqj"), "0");
  EXPECT_EQ(check(base), "OK 2");
  EXPECT_EQ(add("All", "x", "c2"), 3);
  EXPECT_EQ(check(base), "OK 3");
}

}  // namespace
}  // namespace vorla::bases_testing

namespace vorla::bases_testing {
namespace {

TEST_F(SquishTest, PackWithChatSaysWhatItDid) {
  for (const char* s : {"a", "b"}) add("All", "x", s);
  settings().chat = true;
  std::size_t before = data().size();
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(sqpack("SQ"));
  std::string out = ::testing::internal::GetCapturedStdout();
  std::string err = ::testing::internal::GetCapturedStderr();
  // No progress dots: standard output is no terminal here.
  EXPECT_EQ(out, "\npacking squish base (SQ)  done.\n");
  std::string line = strfmt("Squish area: SQ.  Original size= %zu. Packed size= %zu.\n", before,
                            data().size());
  EXPECT_EQ(err, line + "\n");
  EXPECT_TRUE(logged(line.substr(0, line.size() - 1)));
}

}  // namespace
}  // namespace vorla::bases_testing

namespace vorla::bases_testing {
namespace {

// Bit 31 of a hash says the message was read; a write back keeps it, in place
// and in a new frame.
TEST_F(SquishTest, WriteBackKeepsTheReadBitOfTheHash) {
  for (std::size_t length : {1, 500}) {
    SCOPED_TRACE(length);
    fs::remove(base + ".sqd");
    fs::remove(base + ".sqi");
    create_new_sqbase(base);
    add("All", "x", "a");
    poke32(base + ".sqi", 8, records()[0].hash | 0x80000000u);
    SquishBase b;
    AreaContext c;
    c.path = base;
    std::size_t count = 0;
    ASSERT_TRUE(b.select(c, count).ok());
    HeldMessage held;
    ReadResult r;
    ASSERT_TRUE(b.read_next("", held, r).ok());
    held.message.to_name = "Sysop";
    held.text_lines = {std::string(length, 'n') + "\r"};
    ASSERT_TRUE(b.update(held.message, held.text_lines).ok());
    EXPECT_EQ(records()[0].hash, squish_hash("Sysop") | 0x80000000u);
  }
}

}  // namespace
}  // namespace vorla::bases_testing

namespace vorla::bases_testing {
namespace {

// A Move whose original stays takes its copy back: only the message just added.
TEST_F(SquishTest, TheLastAddCanBeTakenBack) {
  add("All", "x", "a");
  long n = add("All", "x", "b");
  EXPECT_FALSE(remove_added_squish_msg("SQ", n - 1));  // not the last add
  EXPECT_TRUE(remove_added_squish_msg("SQ", n));
  EXPECT_FALSE(remove_added_squish_msg("SQ", n));  // once
  EXPECT_EQ(subjects(), (std::vector<std::string>{"a"}));
  EXPECT_EQ(check(base), "OK 1");
}

}  // namespace
}  // namespace vorla::bases_testing
