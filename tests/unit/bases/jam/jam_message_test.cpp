// A JAM message to the message in memory and back: control lines built from
// subfields, subfields built from control lines, and what a write back keeps.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "bases/jam/jam_message.h"
#include "message/attributes.h"
#include "message/dates.h"

namespace vorla::jam {
namespace {

Subfields subs(std::vector<std::pair<std::uint16_t, std::string>> list) {
  Subfields out;
  for (auto& [id, data] : list) out.push_back({id, 0, data});
  return out;
}

struct Read {
  ActiveMessage message;
  TextLines lines;
  JamOriginal original;
};

Read read(const MessageHeader& h, const Subfields& s, const std::string& text) {
  Read r;
  jam_to_message(h, s, text, r.message, r.lines, &r.original);
  return r;
}

MessageHeader header(std::uint32_t attribute) {
  MessageHeader h;
  h.attribute = attribute;
  h.date_written = 1000000000;
  return h;
}

// Written back without a change, a message keeps its subfields byte for byte.
JamImage write_back(const Read& r, bool echomail) {
  return message_to_jam(r.message, r.lines, r.original.header, echomail, &r.original, 1700000000);
}

TEST(JamMessage, NetmailAddressesBecomeIntlAndFmptAndDoNotComeBackAsSubfields) {
  const Subfields stored = subs({{0, "2:123/45.6"}, {1, "2:123/7"}, {2, "Point"}, {3, "Boss"},
                                 {6, "Hi"}, {4, "2:123/45.6 0badcafe"}});
  Read r = read(header(attr::kTypeNet | attr::kPrivate), stored, "Body\r");
  ASSERT_GE(r.lines.size(), 4u);
  EXPECT_EQ(r.lines[0], "\x01INTL 2:123/7 2:123/45\r");
  EXPECT_EQ(r.lines[1], "\x01" "FMPT 6\r");
  EXPECT_EQ(r.lines[2], "\x01MSGID: 2:123/45.6 0badcafe\r");
  EXPECT_EQ(r.lines[3], "Body\r");
  EXPECT_EQ(r.message.attributes, kAttrPrivate);
  EXPECT_EQ(r.message.from_name.str(), "Point");

  // Parsing gives the origin the domain of the own address: the stored address
  // subfield stays as it was all the same.
  r.message.from_address.set_domain("fidonet");
  JamImage img = write_back(r, false);
  std::vector<std::uint16_t> ids;
  for (const Subfield& s : img.subfields) ids.push_back(s.id);
  EXPECT_EQ(ids, (std::vector<std::uint16_t>{0, 1, 2, 3, 6, 4}));
  EXPECT_EQ(img.subfield_bytes, encode_subfields(stored));
  EXPECT_EQ(img.text, "Body\r");
  EXPECT_EQ(img.header.attribute, attr::kTypeNet | attr::kPrivate);
  EXPECT_EQ(img.header.msgid_crc, jam_crc("2:123/45.6 0badcafe"));
  EXPECT_EQ(img.to_crc, jam_crc("Boss"));

  // A changed address is written anew, with its domain.
  r.message.from_address = FidoAddress(2, 123, 46, 0, "fidonet");
  EXPECT_EQ(write_back(r, false).subfields[0].data, "2:123/46@fidonet");
}

TEST(JamMessage, FlagsTravelAsBitsAndWordsBothWays) {
  ActiveMessage m;
  m.to_name = "x";
  JamImage img = message_to_jam(m, {"\x01" "FLAGS DIR HUB\r", "Text\r"}, MessageHeader(), false,
                                nullptr, 1700000000);
  EXPECT_EQ(img.header.attribute & (attr::kDirect | attr::kImmediate), attr::kDirect);
  ASSERT_EQ(img.subfields.back().id, sub::kFlags);
  EXPECT_EQ(img.subfields.back().data, "HUB");
  EXPECT_EQ(img.text, "Text\r");

  Read r = read(img.header, img.subfields, img.text);
  EXPECT_EQ(r.lines[1], "\x01" "FLAGS DIR HUB\r");  // after the INTL line of netmail

  // Bits that another tossers set without a FLAGS subfield come back as a line,
  // and a write back neither loses them nor adds an empty subfield.
  Read bits = read(header(attr::kTypeNet | attr::kImmediate | attr::kDirect | 0x00080000u),
                   subs({{3, "x"}}), "T\r");
  EXPECT_EQ(bits.lines[0], "\x01" "FLAGS DIR IMM\r");
  JamImage back = write_back(bits, false);
  EXPECT_EQ(back.header.attribute,
            attr::kTypeNet | attr::kImmediate | attr::kDirect | 0x00080000u);
  for (const Subfield& s : back.subfields) EXPECT_NE(s.id, sub::kFlags);
}

TEST(JamMessage, TrailingLinesComeInSubfieldOrderAfterTheText) {
  Read r = read(header(attr::kTypeEcho),
                subs({{2000, "TID: x 1"}, {2001, "5020/1 2"}, {2002, "5020/1"},
                      {2000, "Via 2:5020/1 @20240101.000000.UTC"}, {2000, "CHRS: CP866 2"}}),
                "Hello\r");
  EXPECT_EQ(r.lines, (TextLines{"\x01TID: x 1\r", "\x01" "CHRS: CP866 2\r", "Hello\r",
                                "SEEN-BY: 5020/1 2\r", "\x01PATH: 5020/1\r",
                                "\x01Via 2:5020/1 @20240101.000000.UTC\r"}));
  JamImage img = write_back(r, true);
  std::vector<std::pair<std::uint16_t, std::string>> got;
  for (const Subfield& s : img.subfields)
    if (s.id >= 2000) got.push_back({s.id, s.data});
  EXPECT_EQ(got, (std::vector<std::pair<std::uint16_t, std::string>>{
                     {2000, "TID: x 1"}, {2000, "CHRS: CP866 2"}, {2001, "5020/1 2"},
                     {2002, "5020/1"}, {2000, "Via 2:5020/1 @20240101.000000.UTC"}}));
  EXPECT_EQ(img.text, "Hello\r");
}

TEST(JamMessage, ControlLinesAreMatchedByWholeName) {
  ActiveMessage m;
  JamImage img = message_to_jam(m,
                                {"\x01REPLYADDR sysop@example.org\r", "\x01REPLYTO 2:5020/1 UUCP\r",
                                 "\x01REPLY: 2:5020/2 ABCDEF01\r", "\x01MSGID: 2:5020/1@FidoNet 1A2B3C4D\r",
                                 "\x01PIDGIN x\r", "\x01PID: Tool 1\r", "\x01INTL 2:1/1 2:1/2\r",
                                 "Text\r"},
                                MessageHeader(), false, nullptr, 1700000000);
  std::vector<std::pair<std::uint16_t, std::string>> got;
  for (const Subfield& s : img.subfields)
    if (s.id >= 4 && s.id != 6) got.push_back({s.id, s.data});
  EXPECT_EQ(got, (std::vector<std::pair<std::uint16_t, std::string>>{
                     {2000, "REPLYADDR sysop@example.org"},
                     {2000, "REPLYTO 2:5020/1 UUCP"},
                     {5, "2:5020/2 ABCDEF01"},
                     {4, "2:5020/1@FidoNet 1A2B3C4D"},
                     {2000, "PIDGIN x"},
                     {7, "Tool 1"}}));
  // Stored as given, the checksum over the lower-cased value.
  EXPECT_EQ(img.header.msgid_crc, jam_crc("2:5020/1@fidonet 1a2b3c4d"));
  EXPECT_EQ(img.header.reply_crc, jam_crc("2:5020/2 abcdef01"));
}

// The subfields of ids 2000 and above.
Subfields kludges(const Subfields& all) {
  Subfields out;
  for (const Subfield& s : all)
    if (s.id >= 2000) out.push_back(s);
  return out;
}

TEST(JamMessage, LongControlLinesStayWhole) {
  const std::string value = "X-LONG: " + std::string(600, 'v');
  Read r = read(header(attr::kTypeEcho), subs({{2000, value}, {2001, std::string(300, '1')}}), "T\r");
  // The model holds lines of 255 characters; the pieces are joined again.
  for (const std::string& l : r.lines) EXPECT_LE(l.size(), 255u);
  JamImage img = write_back(r, true);
  EXPECT_EQ(encode_subfields(kludges(img.subfields)), encode_subfields(r.original.subfields));
  EXPECT_EQ(img.text, "T\r");

  // A control line of exactly 255 characters is followed by its line end alone.
  const std::string exact = std::string(254, 'e');  // SOH + 254 = 255
  Read e = read(header(attr::kTypeEcho), subs({{2000, exact}}), "Body\r");
  EXPECT_EQ(e.lines, (TextLines{"\x01" + exact, "\r", "Body\r"}));
  EXPECT_EQ(encode_subfields(kludges(write_back(e, true).subfields)),
            encode_subfields(e.original.subfields));
}

TEST(JamMessage, OnlyTheTrailingSeenByBlockBecomesSubfields) {
  ActiveMessage m;
  JamImage img = message_to_jam(m,
                                {"Quoted:\r", "SEEN-BY: 1/1 in the body\r", "More\r",
                                 "SEEN-BY: 5020/1 2\r", "SEEN-BY: 5020/3\r", "\x01PATH: 5020/1\r"},
                                MessageHeader(), true, nullptr, 1700000000);
  EXPECT_EQ(img.text, "Quoted:\rSEEN-BY: 1/1 in the body\rMore\r");
  std::vector<std::pair<std::uint16_t, std::string>> got;
  for (const Subfield& s : img.subfields)
    if (s.id >= 2000) got.push_back({s.id, s.data});
  EXPECT_EQ(got, (std::vector<std::pair<std::uint16_t, std::string>>{
                     {2001, "5020/1 2"}, {2001, "5020/3"}, {2002, "5020/1"}}));
  EXPECT_EQ(img.header.attribute & (attr::kTypeEcho | attr::kTypeNet), attr::kTypeEcho);
}

TEST(JamMessage, AWriteBackKeepsWhatItDoesNotModel) {
  const Subfields stored = subs({{0, "2:5063/88"}, {2, "Mithgol the Webmaster"}, {3, "All"},
                                 {6, "Subject"}, {2004, "+0300"}, {1000, std::string("\0\1\2", 3)},
                                 {2000, "CHRS: CP866 2"}});
  MessageHeader h = header(attr::kTypeEcho | attr::kLocal | 0x20000000u);
  h.times_read = 3;
  h.reply_to = 17;
  h.date_received = 1234;
  h.cost = 5;
  Read r = read(h, stored, "Text\r");
  r.message.attributes |= kAttrSent;
  JamImage img = write_back(r, true);
  EXPECT_EQ(img.header.attribute, attr::kTypeEcho | attr::kLocal | attr::kSent | 0x20000000u);
  EXPECT_EQ(img.header.times_read, 3u);
  EXPECT_EQ(img.header.reply_to, 17u);
  EXPECT_EQ(img.header.date_received, 1234u);
  EXPECT_EQ(img.header.cost, 5u);
  std::vector<std::uint16_t> ids;
  for (const Subfield& s : img.subfields) ids.push_back(s.id);
  // Echomail stored without a destination stays without.
  ASSERT_EQ(ids, (std::vector<std::uint16_t>{0, 2, 3, 6, 2000, 2004, 1000}));
  EXPECT_EQ(img.subfields[5].data, "+0300");
  EXPECT_EQ(img.subfields[6].data, std::string("\0\1\2", 3));
  EXPECT_EQ(img.subfield_bytes.size(), encode_subfields(stored).size());
}

// Dates are wall-clock seconds of the zone, with the offset of the moment itself:
// west of Greenwich and on both sides of summer time.
TEST(JamMessage, DatesUseTheZoneOffsetOfTheirMoment) {
  const char* old = std::getenv("TZ");
  std::string saved = old ? old : "";
  setenv("TZ", "America/New_York", 1);
  tzset();
  struct Case {
    std::time_t utc;
    std::int64_t offset;
  } cases[] = {{1704067200 + 3 * 3600, -5 * 3600},   // 2024-01-01 03:00 UTC, EST
               {1719792000 + 2 * 3600, -4 * 3600}};  // 2024-07-01 02:00 UTC, EDT
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utc);
    EXPECT_EQ(to_jam_time(c.utc), static_cast<std::uint32_t>(c.utc + c.offset));
    EXPECT_EQ(from_jam_time(static_cast<std::uint32_t>(c.utc + c.offset)), c.utc);
    MessageHeader h = header(attr::kTypeNet);
    h.date_written = static_cast<std::uint32_t>(c.utc + c.offset);
    Read r = read(h, {}, "");
    EXPECT_EQ(r.message.time, c.utc);
    EXPECT_EQ(r.message.date.str(), format_msg_date(c.utc));
  }
  if (old) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
  tzset();
}

}  // namespace
}  // namespace vorla::jam

namespace vorla::jam {
namespace {

// Found by fuzzing: a damaged kludge value holding a CR made a line of its own in
// the middle of the control lines, and each write back reordered the subfields.
TEST(JamMessage, AValueWithALineEndIsCutThere) {
  Read r = read(header(attr::kTypeEcho), subs({{2000, "TID: x\rSEEN-BY: 1/1"}, {2001, "2/2\n3/3"}}),
                "Body\r");
  EXPECT_EQ(r.lines, (TextLines{"\x01TID: x\r", "Body\r", "SEEN-BY: 2/2\r"}));
}

}  // namespace
}  // namespace vorla::jam
