/*
 * Checks how a message is held in memory: its header fields of fixed size, its saved copy, its
 * text as a list of lines, and its stored length. The text cases go through both split functions,
 * the one that returns a new list and the one that fills a used list, and expect the same lines.
 * The held message is shared by the whole process, so the test that changes it clears it first and
 * empties the saved copy at the end.
 */
#include "message/active_message.h"

#include <gtest/gtest.h>

#include <string>

#include "message/attributes.h"

namespace vorla {
namespace {

TEST(FixedTextTest, EveryFieldIsCutToItsSizeLessOne) {
  ActiveMessage m;
  // Longer than the largest of the fields, so each one has to cut.
  std::string long_text(300, 'x');
  m.from_name = long_text;
  m.to_name = long_text;
  m.subject = long_text;
  m.date = long_text;
  m.aka_domain = long_text;
  m.intl = long_text;
  m.reply = long_text;
  m.msgid = long_text;
  EXPECT_EQ(m.from_name.size(), 35u);
  EXPECT_EQ(m.to_name.size(), 35u);
  EXPECT_EQ(m.subject.size(), 71u);
  EXPECT_EQ(m.date.size(), 19u);
  EXPECT_EQ(m.aka_domain.size(), 127u);
  EXPECT_EQ(m.intl.size(), 127u);
  EXPECT_EQ(m.reply.size(), 127u);
  EXPECT_EQ(m.msgid.size(), 127u);
}

TEST(FixedTextTest, TakesTextUpToItsFirstNul) {
  FixedText<36> name;
  // The length is given because a plain literal would end at the NUL: 5 letters, the NUL and 7
  // more make 13.
  name = std::string("Sysop\0garbage", 13);
  EXPECT_EQ(name, "Sysop");
  EXPECT_EQ(std::string(name.c_str()), "Sysop");
  name = std::string(35, 'a');
  EXPECT_EQ(name.size(), 35u);  // exactly full is kept whole
}

TEST(FixedTextTest, CopyBetweenFieldsOfDifferentSizesCuts) {
  // 60 characters fit here, so the cut to 35 comes from the assignment alone.
  FixedText<72> subject(std::string(60, 's'));
  FixedText<36> name;
  name = subject;
  EXPECT_EQ(name.size(), 35u);
}

TEST(HeldMessageTest, ClearFreesTextAndRecordButKeepsTheSavedCopy) {
  clear_active_message();
  HeldMessage& held = held_message();
  held.message.subject = "hello";
  held.message.status = kStatusChanged;
  held.text_lines = {"line\r"};
  held.via_lines = {"\x01Via 2:5020/1 x\r"};
  // The copy is taken before the subject changes, so it must keep "hello" through the change and
  // through the clearing below.
  save_old_message();
  held.message.subject = "changed";
  EXPECT_EQ(held.old_message.subject, "hello");

  clear_active_message();
  EXPECT_TRUE(held.text_lines.empty());
  EXPECT_TRUE(held.via_lines.empty());
  EXPECT_TRUE(active_message().subject.empty());
  EXPECT_EQ(active_message().status, 0u);
  EXPECT_EQ(held.old_message.subject, "hello");
  EXPECT_EQ(held.old_message.status, kStatusChanged);
  // Clearing does not touch the copy, so it is emptied by hand for later tests.
  held.old_message = ActiveMessage();
}

struct SplitCase {
  const char* name;
  std::string text;
  std::vector<std::string> lines;
};

class SplitTextLinesTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTextLinesTest, SplitsAsStored) {
  const SplitCase& c = GetParam();
  TextLines lines = split_text_lines(c.text);
  EXPECT_EQ(lines, c.lines);
  for (const std::string& line : lines) EXPECT_LE(line.size(), kMaxLineLength);
  // Into lists left by other texts, longer and shorter: nothing of them remains.
  for (TextLines reused : {TextLines{}, TextLines{"old\r"}, TextLines(40, std::string(300, 'o'))}) {
    split_text_lines_into(c.text, reused);
    EXPECT_EQ(reused, c.lines);
  }
}

// One string fills a line completely; the other leaves room for just the CR.
const std::string k255(255, 'a');
const std::string k254(254, 'b');

// A CR ends a line and takes a following LF along only if the line still has room. With 253
// letters, CR and LF make exactly 255; with 254, the CR fills the line and the LF stands alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitTextLinesTest,
    ::testing::Values(
        SplitCase{"Empty", "", {}},
        SplitCase{"CrLines", "one\rtwo\r", {"one\r", "two\r"}},
        SplitCase{"CrLfKeptWithItsLine", "one\r\ntwo\r\n", {"one\r\n", "two\r\n"}},
        SplitCase{"LastLineWithoutEnd", "one\rtwo", {"one\r", "two"}},
        SplitCase{"EmptyLines", "\r\r", {"\r", "\r"}},
        SplitCase{"LoneLfIsNoLineEnd", "a\nb\r", {"a\nb\r"}},
        SplitCase{"EndsAtNul", std::string("one\rtwo\0three\r", 14), {"one\r", "two"}},
        SplitCase{"ExactlyFullLine", k254 + "\r", {k254 + "\r"}},
        SplitCase{"LongLineInPiecesOf255", k255 + k255 + "xy\r", {k255, k255, "xy\r"}},
        SplitCase{"CrAt256StartsNextLine", k255 + "\r", {k255, "\r"}},
        SplitCase{"LfAfterFullLineStandsAlone", k254 + "\r\nnext\r",
                  {k254 + "\r", "\n", "next\r"}},
        SplitCase{"CrLfFitsWhenRoom", std::string(253, 'c') + "\r\n",
                  {std::string(253, 'c') + "\r\n"}}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

TEST(SplitTextLinesTest, BinaryTextKeepsEveryByteUpToNul) {
  std::string text;
  // Starts at 1 because a NUL would end the text. Doubled, the 510 bytes split after each CR into
  // 13, 255 and 242.
  for (int i = 1; i < 256; ++i) text += static_cast<char>(i);
  text += text;
  TextLines lines = split_text_lines(text);
  EXPECT_EQ(join_text_lines(lines), text);
  for (const std::string& line : lines) EXPECT_LE(line.size(), kMaxLineLength);
}

// The lines hold 4 + 4 = 8 bytes. Adding 5 more makes 13, but message_length() goes on giving the
// stored 8, so code that changes the text has to reset the length to 0.
TEST(MessageLengthTest, ComputedOnceThenStored) {
  ActiveMessage m;
  TextLines lines = {"abc\r", "de\r\n"};
  EXPECT_EQ(message_length(m, lines), 8);
  EXPECT_EQ(m.length, 8);
  lines.push_back("more\r");
  EXPECT_EQ(message_length(m, lines), 8);  // stored value until it is reset to 0
  EXPECT_EQ(text_length(lines), 13);
}

}  // namespace
}  // namespace vorla
