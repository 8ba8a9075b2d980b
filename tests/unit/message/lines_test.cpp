/*
 * Checks the plain string functions that classify message lines and take them apart; no fixture or
 * state is shared between the tests. Tables of sample lines go through the class predicates, the
 * line-end helpers, find_kludge with kludge_value, and kludge_kind. The two lookups differ in
 * strictness: find_kludge ignores case and insists on the SOH byte, while kludge_kind wants exact
 * case and accepts "MSGID: x" without one. Very long and binary input comes last, to show that
 * results stay bounded.
 */
#include "message/lines.h"

#include <gtest/gtest.h>

#include <string>

namespace vorla {
namespace {

// The flags overlap: a Via line is both kludge and via, and SEEN-BY counts as a kludge although it
// has no SOH. In the table, body is true exactly where the other four are false.
struct ClassCase {
  std::string line;
  bool kludge, via, tear, origin, body;
};

TEST(LineClassesTest, Table) {
  const ClassCase cases[] = {
      {"\x01MSGID: 2:5020/1 12345678\r", true, false, false, false, false},
      {"\x01Via 2:5020/1 @20240101.000000.UTC vorlA 1.32\r", true, true, false, false, false},
      {"\x01VIA 2:5020/1\r", true, true, false, false, false},
      {"\x01via\r", true, true, false, false, false},
      {"\x01Vi", true, false, false, false, false},
      {"SEEN-BY: 5020/1 2\r", true, false, false, false, false},
      {"Seen-by: 5020/1\r", false, false, false, false, true},  // exact case only
      {"--- GoldED\r", false, false, true, false, false},
      {"---\r", false, false, true, false, false},
      {"---\r\n", false, false, false, false, true},  // "exactly --- and CR"
      {"----\r", false, false, false, false, true},
      {" * Origin: somewhere (2:5020/1)\r", false, false, false, true, false},
      {"* Origin: no blank first\r", false, false, false, false, true},
      {"AREA:SU.GENERAL\r", false, false, false, false, true},
      {"\r", false, false, false, false, true},
      {"", false, false, false, false, true},
      {std::string("\0\x01", 2), false, false, false, false, true},
  };
  for (const ClassCase& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(is_kludge(c.line), c.kludge);
    EXPECT_EQ(is_via(c.line), c.via);
    EXPECT_EQ(is_tearline(c.line), c.tear);
    EXPECT_EQ(is_origin(c.line), c.origin);
    EXPECT_EQ(is_body_line(c.line), c.body);
  }
  EXPECT_TRUE(is_area_line("AREA:X\r"));
  EXPECT_FALSE(is_area_line("area:X\r"));
  // The literal is split because a hex escape swallows every hex digit after it: "\x01AREA" would
  // start with the escape \x01A.
  EXPECT_FALSE(is_area_line("\x01" "AREA:X\r"));
}

TEST(LineEndTest, CrOrCrLf) {
  EXPECT_TRUE(has_line_end("a\r"));
  EXPECT_TRUE(has_line_end("a\r\n"));
  EXPECT_TRUE(has_line_end("\r"));
  EXPECT_FALSE(has_line_end("a\n"));
  EXPECT_FALSE(has_line_end("a"));
  EXPECT_FALSE(has_line_end(""));
  // A whole run of trailing CR and LF goes, not just one line end.
  EXPECT_EQ(strip_line_end("a\r\n\r"), "a");
  EXPECT_EQ(strip_line_end("\r\n"), "");
}

struct KludgeCase {
  std::string line;
  bool known;
  KludgeId id;
  std::string value;
};

// A name matches as a prefix, and the one character after it is dropped as a separator whatever it
// is. So REPLYADDR is found as REPLY and its value starts at "DDR".
TEST(FindKludgeTest, FirstPrefixWithoutRegardToCase) {
  const KludgeCase cases[] = {
      {"\x01MSGID: 2:345/67 1a2b3c4d\r", true, KludgeId::kMsgid, "2:345/67 1a2b3c4d"},
      {"\x01INTL 2:345/67 1:234/56\r\n", true, KludgeId::kIntl, "2:345/67 1:234/56"},
      {"\x01" "FMPT 7\r", true, KludgeId::kFmpt, "7"},
      {"\x01topt 3\r", true, KludgeId::kTopt, "3"},
      {"\x01REPLYADDR joe@example.com\r", true, KludgeId::kReply, "DDR joe@example.com"},
      {"\x01" "FLAGS DIR CFM\r", true, KludgeId::kFlags, "DIR CFM"},
      {"\x01" "AREA:NET.ROUTED\r", true, KludgeId::kArea, "ET.ROUTED"},
      {"\x01Via 2:5020/1 @x\r", true, KludgeId::kVia, "2:5020/1 @x"},
      {"\x01PID: GoldED\r", true, KludgeId::kPid, "GoldED"},
      {"\x01PATH: 5020/1\r", true, KludgeId::kPath, "5020/1"},
      {"\x01Recv 2:5020/1\r", true, KludgeId::kRecv, "2:5020/1"},
      {"\x01" "FMPT\r", true, KludgeId::kFmpt, ""},
      {"\x01" "FMPT:\r", true, KludgeId::kFmpt, ""},
      {"\x01" "CHRS: CP866 2\r", false, KludgeId::kArea, ""},
      {"\x01", false, KludgeId::kArea, ""},
      {"MSGID: 2:5020/1 1\r", false, KludgeId::kArea, ""},  // no SOH
      {"SEEN-BY: 5020/1\r", false, KludgeId::kArea, ""},
  };
  for (const KludgeCase& c : cases) {
    SCOPED_TRACE(c.line);
    const KludgeDef* def = find_kludge(c.line);
    ASSERT_EQ(def != nullptr, c.known);
    // Rows with known == false carry filler in id and value, which must not be compared.
    if (!def) continue;
    EXPECT_EQ(def->id, c.id);
    EXPECT_EQ(kludge_value(c.line, *def), c.value);
  }
}

TEST(FindKludgeTest, ValueComesFromTheFirst127Characters) {
  std::string line = "\x01MSGID: " + std::string(200, '7') + "\r";
  const KludgeDef* def = find_kludge(line);
  ASSERT_NE(def, nullptr);
  std::string value = kludge_value(line, *def);
  // SOH, "MSGID:" and the blank take 8 of the 127 characters, which leaves 119 sevens; the CR lies
  // beyond the cut.
  EXPECT_EQ(value, std::string(127 - 8, '7'));
}

TEST(KludgeKindTest, ExactCaseAfterSoh) {
  struct Case {
    std::string line;
    int kind;
  };
  const Case cases[] = {
      {"\x01MSGID: 2:5020/1 1\r", 1}, {"\x01" "AREA:X\r", 1},     {"\x01TOPT 1\r", 1},
      {"\x01PATH: 5020/1\r", 2},      {"SEEN-BY: 5020/1\r", 2},   {"\x01Via 2:5020/1\r", 2},
      {"\x01Recv x\r", 2},            {"\x01VIA 2:5020/1\r", 0},  {"\x01msgid: x\r", 0},
      {"\x01" "CHRS: CP866 2\r", 0},  {"MSGID: x\r", 1},          {"", 0},
      {"\x01", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(kludge_kind(c.line), c.kind) << c.line;
}

TEST(LineClassesTest, LongAndBinaryLines) {
  std::string binary;
  // 37 is odd, so the low byte runs through all 256 values, 16 times over, NUL, SOH and CR
  // included.
  for (int i = 0; i < 4096; ++i) binary += static_cast<char>(i * 37);
  std::string kludge = "\x01" + binary;
  // Nothing to assert about the bytes beyond "no crash, a definite answer".
  (void)is_kludge(binary);
  (void)is_via(binary);
  EXPECT_TRUE(is_kludge(kludge));
  const KludgeDef* def = find_kludge("\x01MSGID:" + binary);
  ASSERT_NE(def, nullptr);
  EXPECT_LE(kludge_value("\x01MSGID:" + binary, *def).size(), 127u);
  EXPECT_EQ(kludge_kind(std::string(100000, '\x01')), 0);
}

}  // namespace
}  // namespace vorla
