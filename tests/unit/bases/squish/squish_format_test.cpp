// The squish records and text codecs: the name hash, the real base's records
// decoded and encoded again, control information to lines and text to storage.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bases/squish/squish_format.h"
#include "bases/squish/squish_text.h"
#include "support/temp_dir.h"

namespace vorla::squish {
namespace {

const std::string kRealBase = std::string(VORLA_SHARED_DATA) + "/squish/ru.linux.chainik";

TEST(SquishHash, KnownValuesAndCase) {
  EXPECT_EQ(squish_hash(""), 0u);
  EXPECT_EQ(squish_hash("Alexander N. Skovpen"), 15718334u);
  EXPECT_EQ(squish_hash("Sysop"), squish_hash("SYSOP"));
  EXPECT_EQ(squish_hash("Sysop"), squish_hash("sysop"));
  // Bytes are unsigned and only A-Z fold: 0xFF counts 255, 0xC0 is not 0xE0.
  EXPECT_EQ(squish_hash("\xFF"), 255u);
  EXPECT_NE(squish_hash("\xC0"), squish_hash("\xE0"));
  // Long names keep 31 bits.
  EXPECT_EQ(squish_hash(std::string(40, 'z')) & 0x80000000u, 0u);
}

TEST(SquishRecords, RealBaseDecodesAndEncodesToTheSameBytes) {
  std::string sqd = testing_support::slurp(kRealBase + ".sqd");
  std::string sqi = testing_support::slurp(kRealBase + ".sqi");
  if (sqd.empty()) GTEST_SKIP() << "no shared test data at " << kRealBase;
  const auto* d = reinterpret_cast<const std::uint8_t*>(sqd.data());
  BaseHeader h = decode_base_header(d);
  EXPECT_EQ(h.length, 256);
  EXPECT_EQ(h.num_msg, 1834u);
  EXPECT_EQ(h.high_msg, 1834u);
  EXPECT_EQ(h.next_umsgid, 1835u);
  EXPECT_EQ(h.first_frame, 256u);
  EXPECT_EQ(h.first_free, 0u);
  EXPECT_EQ(h.end_frame, sqd.size());
  EXPECT_EQ(h.frame_header_size, 28);
  BaseHeaderBytes again = encode_base_header(h);
  EXPECT_EQ(std::string(again.begin(), again.end()), sqd.substr(0, 256));

  ASSERT_EQ(sqi.size(), 1834u * 12);
  int hashes = 0, non_ascii = 0;
  for (std::size_t i = 0; i < 1834; ++i) {
    IndexRecord r = decode_index_record(reinterpret_cast<const std::uint8_t*>(sqi.data() + 12 * i));
    IndexRecordBytes rb = encode_index_record(r);
    ASSERT_EQ(std::string(rb.begin(), rb.end()), sqi.substr(12 * i, 12));
    FrameHeader f = decode_frame_header(d + r.offset);
    ASSERT_EQ(f.id, kFrameId);
    ASSERT_EQ(f.type, kFrameMessage);
    FrameHeaderBytes fb = encode_frame_header(f);
    ASSERT_EQ(std::string(fb.begin(), fb.end()), sqd.substr(r.offset, 28));
    MsgHeader m = decode_msg_header(d + r.offset + 28);
    EXPECT_EQ(m.umsgid, r.umsgid);
    if (squish_hash(m.to) == r.hash) ++hashes;
    for (char c : m.to) non_ascii += static_cast<unsigned char>(c) >= 0x80 ? 1 : 0;
    if (i == 0) {
      EXPECT_EQ(m.fts_date.substr(0, 9), "19 Apr 12");
      // Names and dates that have their NULs encode to the bytes read.
      MsgHeaderBytes mb = encode_msg_header(m);
      EXPECT_EQ(std::string(mb.begin(), mb.end()), sqd.substr(r.offset + 28, 238));
    }
  }
  EXPECT_EQ(hashes, 1834);
  EXPECT_GT(non_ascii, 0);
}

TEST(SquishText, ControlInformationToLines) {
  struct Case {
    std::string control;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"\x01MSGID: 1\x01PID: x", {"\x01MSGID: 1\r", "\x01PID: x\r"}},
      // Read up to the NUL when there is one, to the end when there is none.
      {std::string("\x01" "A\0\x01" "B", 5), {"\x01" "A\r"}},
      // A longer line is cut at 255 characters, without a CR.
      {"\x01" + std::string(300, 'x'),
       {"\x01" + std::string(254, 'x'), std::string(46, 'x') + "\r"}},
      // One of exactly 255 is cut one short: its last piece has a CR.
      {"\x01" + std::string(254, 'x') + "\x01" "B",
       {"\x01" + std::string(253, 'x'), "x\r", "\x01" "B\r"}},
  };
  for (const Case& c : cases) EXPECT_EQ(control_to_lines(c.control), c.lines);
}

TEST(SquishText, LongControlLinesAreStoredWhole) {
  // The real base holds control lines of 531 characters.
  std::string control = "\x01MSGID: 2:5020/848 50c4a74e\x01REPLY: " + std::string(524, 'r') +
                        "\x01" "CHRS: CP866 2";
  TextLines lines = control_to_lines(control);
  ASSERT_EQ(lines.size(), 5u);  // MSGID, three pieces of REPLY, CHRS
  lines.push_back("Body\r");
  std::string stored_control, text;
  text_to_sqbase(lines, stored_control, text);
  EXPECT_EQ(stored_control, control);
  EXPECT_EQ(text, "Body\r");
}

// A control line of exactly 255 characters before the text: the first body line
// must not be taken for the rest of it.
TEST(SquishText, ControlLineOfTheLineLimitKeepsTheBodyApart) {
  std::string control = "\x01" + std::string(254, 'k');
  TextLines lines = control_to_lines(control);
  lines.push_back("\r");
  lines.push_back("Body\r");
  std::string stored_control, text;
  text_to_sqbase(lines, stored_control, text);
  EXPECT_EQ(stored_control, control);
  EXPECT_EQ(text, "\rBody\r");
}

TEST(SquishText, WhatGoesIntoTheControlInformation) {
  struct Case {
    const char* name;
    TextLines lines;
    std::string control;
    std::string text;
  } cases[] = {
      {"kludges then body", {"\x01MSGID: a\r\n", "\x01PID: b\r", "Hi\r", "\x01Late\r"},
       "\x01MSGID: a\x01PID: b", "Hi\r\x01Late\r"},
      {"SEEN-BY at the top stays text", {"SEEN-BY: 1/1\r", "\x01PATH: 1/1\r"}, "",
       "SEEN-BY: 1/1\r\x01PATH: 1/1\r"},
      {"a Via line ends the control lines", {"\x01via 1:1/1\r", "\x01MSGID: x\r"}, "",
       "\x01via 1:1/1\r\x01MSGID: x\r"},
      {"an echo message keeps its kludges, not its area line",
       {"AREA:RU.LINUX\r", "\x01MSGID: a\r", "Hi\r"}, "\x01MSGID: a", "Hi\r"},
      {"only a first area line goes", {"Hi\r", "AREA:X\r"}, "", "Hi\rAREA:X\r"},
      {"empty", {}, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string control, text;
    text_to_sqbase(c.lines, control, text);
    EXPECT_EQ(control, c.control);
    EXPECT_EQ(text, c.text);
  }
}

TEST(SquishText, HeaderToMessageAndBack) {
  MsgHeader h;
  h.attributes = 0x00020000u | 0x0101;
  h.from = "From";
  h.to = "To";
  h.subject = "Subj";
  h.orig = {2, 5020, 848, 0};
  h.dest = {2, 5020, 9696, 3};
  h.fts_date = "05 Apr 98  13:07:42";
  h.date_written = (18u << 9 | 4u << 5 | 5u) | ((13u << 11 | 7u << 5 | 21u) << 16);
  h.reply_to = 77;
  h.umsgid = 12;
  ActiveMessage m;
  header_to_message(h, m);
  EXPECT_EQ(m.to_address.node, 9696);
  EXPECT_EQ(m.to_address.point, 3);
  EXPECT_EQ(m.from_address.node, 848);
  EXPECT_EQ(m.attributes, 0x0101);
  EXPECT_EQ(m.date.str(), "05 Apr 98  13:07:42");
  m.attributes = 0x0002;
  m.subject = "New";
  MsgHeader back = h;
  message_to_header(m, m.time, back);
  EXPECT_EQ(back.attributes, 0x00020002u);  // high bits kept
  EXPECT_EQ(back.subject, "New");
  EXPECT_EQ(back.date_written, h.date_written);
  EXPECT_EQ(back.date_arrived, h.date_written);  // "now" was the message's own time
  EXPECT_EQ(back.reply_to, 77u);
  EXPECT_EQ(back.umsgid, 12u);
}

}  // namespace
}  // namespace vorla::squish
