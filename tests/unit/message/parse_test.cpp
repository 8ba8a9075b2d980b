/*
 * Runs parse_msg over hand-built messages and checks what it leaves behind: addresses completed
 * from kludges or the origin line, status bits, record fields, the text and the list of Via lines.
 * A test builds a Delivered, usually through netmail(), passes it to ParseMsgTest::parse and then
 * inspects the same object, because parsing changes it in place. The fixture's main address
 * 2:5020/1@fidonet is the own address unless a test adds SYSTEM lines, so it settles the default
 * zone and which Via lines count as ours. Log lines read back with logged() show which branch was
 * taken. get_echo_from is also tested alone, at the end.
 */
#include "message/parse.h"

#include <gtest/gtest.h>

#include "message/attributes.h"
#include "message/lines.h"
#include "message/via.h"
#include "message_fixture.h"

namespace vorla {
namespace {

using message_testing::addr;
using message_testing::MessageTest;

// Builds a Via line that names another program and a fixed time. Lines made with the own address
// still count as ours in the tests below, so the address alone decides.
std::string via(const char* address) {
  return std::string("\x01Via ") + address + " @20240101.000000.UTC other 1.0\r";
}

// A message as a *.MSG back end delivers it: nets and nodes, no zones, no points.
struct Delivered {
  ActiveMessage message;
  // Both input and output: parsing may complete the last line with a CR and append the own Via
  // line.
  TextLines text;
  // Output only: whatever it held before is discarded, then the Via lines of the text are copied
  // in, followed by the stamp if one was added.
  TextLines vias;
};

// The text is taken by value, so a const table row can be passed in and stays intact while the
// parser changes the copy.
Delivered netmail(std::uint16_t from_net, std::uint16_t from_node, std::uint16_t to_net,
                  std::uint16_t to_node, TextLines text) {
  Delivered d;
  // Zone 0 stands for "not given", which forces the parser to find the zone elsewhere.
  d.message.from_address = FidoAddress(0, from_net, from_node);
  d.message.to_address = FidoAddress(0, to_net, to_node);
  d.text = std::move(text);
  return d;
}

class ParseMsgTest : public MessageTest {
 protected:
  // The default context names no SYSTEM block and does not mark the area as echo, so a message
  // without an AREA line is handled as netmail.
  void parse(Delivered& d, ParseContext context = {}) {
    parse_msg(d.message, d.text, d.vias, context);
  }
};

struct ZoneCase {
  const char* name;
  std::uint16_t from_net, from_node, to_net, to_node;
  TextLines kludges;
  const char* from;  // expected addresses
  const char* to;
  // The test masks the status with both bits before comparing, so a row that lists only
  // kStatusIntl also demands that kStatusInterzone is clear.
  std::uint32_t bits;    // of kStatusIntl | kStatusInterzone
  const char* intl;      // expected record field
  const char* log_line;  // one line that must have been logged ("" none)
};

// A valid INTL line settles the zones and beats MSGID. Without it, the zone of a matching MSGID or
// REPLY address is used for both sender and addressee, and the main address's zone 2 is the last
// resort. MSGID must match the sender, REPLY the addressee; otherwise the line is logged and
// ignored.
TEST_F(ParseMsgTest, ZonesAndPoints) {
  // The MSGID comparison includes the point taken from FMPT: with FMPT 5, a sender 100/1 is
  // matched by 3:100/1.5 but not by 3:100/1, which leaves 2:100/1.5. In the zone gate row INTL
  // names 2:2/0 while the header says 345/67; the header's net and node stay and get the sender's
  // zone, giving 1:345/67 with no interzone bit.
  const ZoneCase cases[] = {
      {"NothingGivesTheMainZone", 5020, 2, 5020, 3, {}, "2:5020/2", "2:5020/3", 0, "",
       "parse_kludges: fetch def zone from MainAddress"},
      {"IntlBothZones", 234, 56, 345, 67, {"\x01INTL 2:345/67 1:234/56\r"}, "1:234/56",
       "2:345/67", kStatusIntl | kStatusInterzone, "2:345/67 1:234/56", ""},
      {"IntlThroughZoneGate", 234, 56, 345, 67, {"\x01INTL 2:2/0 1:234/56\r"}, "1:234/56",
       "1:345/67", kStatusIntl, "2:2/0 1:234/56",
       "parse_kludges: zonegating detected (who cares? ;-)"},
      {"IntlOneWordIgnored", 234, 56, 345, 67, {"\x01INTL 2:345/67\r"}, "2:234/56", "2:345/67", 0,
       "", "parse_kludges: INTL not valid, ignored"},
      {"IntlGarbageIgnored", 234, 56, 345, 67, {"\x01INTL x y\r"}, "2:234/56", "2:345/67", 0, "",
       "parse_kludges: INTL not valid, ignored"},
      {"IntlBeatsMsgid", 234, 56, 345, 67,
       {"\x01MSGID: 3:234/56 1234abcd\r", "\x01INTL 2:345/67 1:234/56\r"}, "1:234/56",
       "2:345/67", kStatusIntl | kStatusInterzone, "2:345/67 1:234/56", ""},
      {"MsgidGivesOriginZone", 100, 1, 200, 2, {"\x01MSGID: 3:100/1 1234abcd\r"}, "3:100/1",
       "3:200/2", 0, "", "parse_kludges: try to fetch zone from MSGID"},
      {"MsgidWithDomain", 100, 1, 200, 2, {"\x01MSGID: 3:100/1@fidonet 1234abcd\r"}, "3:100/1",
       "3:200/2", 0, "", ""},
      {"MsgidOfAnotherNode", 100, 1, 200, 2, {"\x01MSGID: 3:100/9 1234abcd\r"}, "2:100/1",
       "2:200/2", 0, "", "parse_kludges: MSGID not valid or doesn't match, ignored"},
      {"MsgidPointMustMatch", 100, 1, 200, 2,
       {"\x01" "FMPT 5\r", "\x01MSGID: 3:100/1 1234abcd\r"}, "2:100/1.5", "2:200/2", 0, "",
       "parse_kludges: MSGID not valid or doesn't match, ignored"},
      {"MsgidWithPoint", 100, 1, 200, 2, {"\x01" "FMPT 5\r", "\x01MSGID: 3:100/1.5 1234abcd\r"},
       "3:100/1.5", "3:200/2", 0, "", ""},
      {"ReplyGivesTheZoneOfTheAddressee", 100, 1, 200, 2, {"\x01REPLY: 4:200/2 abcd\r"},
       "4:100/1", "4:200/2", 0, "", "parse_kludges: try to fetch zone from REPLYTO"},
      {"ReplyOfAnotherNode", 100, 1, 200, 2, {"\x01REPLY: 4:100/1 abcd\r"}, "2:100/1",
       "2:200/2", 0, "", "parse_kludges: REPLYTO not valid or doesn't match, ignored"},
      {"PointsFromFmptAndTopt", 5020, 2, 5020, 3, {"\x01" "FMPT 7\r", "\x01TOPT 3\r"},
       "2:5020/2.7", "2:5020/3.3", 0, "", ""},
      {"LaterKludgeReplacesEarlier", 5020, 2, 5020, 3, {"\x01TOPT 3\r", "\x01TOPT 4\r"},
       "2:5020/2", "2:5020/3.4", 0, "", ""},
  };
  for (const ZoneCase& c : cases) {
    SCOPED_TRACE(c.name);
    TextLines text = c.kludges;
    text.push_back("Hello\r");
    Delivered d = netmail(c.from_net, c.from_node, c.to_net, c.to_node, text);
    parse(d);
    EXPECT_EQ(format_address(d.message.from_address), c.from);
    EXPECT_EQ(format_address(d.message.to_address), c.to);
    EXPECT_EQ(d.message.status & (kStatusIntl | kStatusInterzone), c.bits);
    EXPECT_EQ(d.message.intl, c.intl);
    // An empty log_line means that the row makes no claim about the log.
    if (*c.log_line) {
      EXPECT_TRUE(logged(c.log_line));
    }
  }
}

TEST_F(ParseMsgTest, ZonesAndPointsOfTheBackEndAreTheStartingPoint) {
  // A base that stores zones and points (squish, JAM): zones stay, points are
  // replaced by FMPT and TOPT.
  Delivered d;
  // Point 9 disappears because no FMPT line backs it up, and the addressee's 8 becomes 2 through
  // TOPT. The addressee's missing zone comes from the sender's zone 1, not from the main address,
  // whose zone is 2.
  d.message.from_address = FidoAddress(1, 234, 56, 9);
  d.message.to_address = FidoAddress(0, 345, 67, 8);
  d.text = {"\x01TOPT 2\r", "Hello\r"};
  parse(d);
  EXPECT_EQ(format_address(d.message.from_address), "1:234/56");
  EXPECT_EQ(format_address(d.message.to_address), "1:345/67.2");
  EXPECT_EQ(d.message.status & kStatusInterzone, 0u);
}

TEST_F(ParseMsgTest, KludgeValuesAndRecordFields) {
  Delivered d = netmail(5020, 2, 5020, 3,
                        {"\x01MSGID: 2:5020/2 1234abcd\r", "\x01REPLY: 2:5020/3 5678\r",
                         "\x01INTL 2:5020/3 2:5020/2\r", "Hello\r"});
  d.message.attributes = kAttrCrash | kAttrHold;
  d.message.status = kStatusUser1;  // preset by the back end: kept
  // A leftover value, set so that the check for 0 below proves the parser resets the field.
  d.message.length = 99;
  parse(d);
  const ActiveMessage& m = d.message;
  EXPECT_EQ(m.msgid, "2:5020/2 1234abcd");
  EXPECT_EQ(m.reply, "2:5020/3 5678");
  EXPECT_EQ(m.intl, "2:5020/3 2:5020/2");
  EXPECT_TRUE(m.status & kStatusUser1);
  EXPECT_TRUE(m.status & kStatusIntl);
  EXPECT_EQ(m.flavour, 0x14);
  EXPECT_TRUE(same_address(m.route_to, m.to_address));
  // The MSGID here carries no domain, so "fidonet" can only come from the own address; the
  // addressee gets none.
  EXPECT_EQ(m.from_address.domain(), "fidonet");  // the own address's domain
  EXPECT_EQ(m.to_address.domain(), "");
  EXPECT_EQ(m.aka_domain, "fidonet");
  EXPECT_EQ(m.length, 0);
  EXPECT_EQ(m.line_count, 1);
}

// A FLAGS line without a known word does not end the search. NOSUCH yields nothing, so the second
// line is read: DIR and CFM count despite the double blank, XX is skipped, and the later IMM line
// no longer has any effect.
TEST_F(ParseMsgTest, FirstFlagsLineWithAKnownWordWins) {
  Delivered d = netmail(5020, 2, 5020, 3,
                        {"\x01" "FLAGS NOSUCH\r", "\x01" "FLAGS DIR  CFM XX\r", "\x01" "FLAGS IMM\r",
                         "Hello\r"});
  parse(d);
  EXPECT_EQ(d.message.flags_attributes, kFlagDir | kFlagCfm);
  EXPECT_EQ(d.message.flavour, kFlavourDirect);

  Delivered preset = netmail(5020, 2, 5020, 3, {"\x01" "FLAGS DIR\r", "Hello\r"});
  preset.message.flags_attributes = kFlagImm;  // set by the base: FLAGS lines are not read
  parse(preset);
  EXPECT_EQ(preset.message.flags_attributes, kFlagImm);
  EXPECT_EQ(preset.message.flavour, kFlavourImmediate);
}

TEST_F(ParseMsgTest, NetmailIsStampedWithTheOwnViaLine) {
  Delivered d = netmail(5020, 2, 5020, 3, {"\x01MSGID: 2:5020/2 1\r", "Hello\r", "--- \r"});
  parse(d);
  ASSERT_EQ(d.text.size(), 4u);
  const std::string& own = d.text.back();
  // rfind with position 0 can match only at the start, so this is a prefix test. The time in the
  // stamp changes from run to run, hence only the two ends of the line are compared; " vorlA
  // 1.32\r" is 12 characters long.
  EXPECT_EQ(own.rfind("\x01Via 2:5020/1@fidonet @", 0), 0u) << own;
  EXPECT_EQ(own.substr(own.size() - 12), " vorlA 1.32\r");
  ASSERT_EQ(d.vias.size(), 1u);
  EXPECT_EQ(d.vias.back(), own);  // GetVias shows the stamp
  EXPECT_TRUE(d.message.status & kStatusChanged);
  // The status describes the text as it was delivered: the line just appended does not make the
  // message seen or its last Via ours.
  EXPECT_EQ(d.message.status & (kStatusSeen | kStatusLastvia), 0u);
  EXPECT_TRUE(logged("parse_msg: aka matching for Data System  : to=2:5020/3   aka=2:5020/1"));
}

TEST_F(ParseMsgTest, SecondReadingFindsItsOwnViaLast) {
  Delivered d = netmail(5020, 2, 5020, 3, {"Hello\r"});
  parse(d);
  ASSERT_TRUE(d.message.status & kStatusChanged);
  // Written back and read again: the text ends with the own Via line now.
  Delivered again = netmail(5020, 2, 5020, 3, d.text);
  // The second pass must leave the text alone. The stamp from the first pass is now the last Via,
  // which sets kStatusLastvia and prevents another one; without that, each reading would add a
  // line.
  parse(again);
  EXPECT_EQ(again.text, d.text);
  EXPECT_TRUE(again.message.status & kStatusLastvia);
  EXPECT_TRUE(again.message.status & kStatusSeen);
  EXPECT_FALSE(again.message.status & kStatusChanged);
}

// The own address stands first and third among four Via lines, which gives a loop count of 2. The
// last one belongs to 2:5020/8, so the message is stamped again: 5 text lines become 6, and 4 Vias
// become 5.
TEST_F(ParseMsgTest, LoopsAreCountedAndTheMessageStamped) {
  Delivered d = netmail(5020, 2, 5020, 3,
                        {"Hello\r", via("2:5020/1"), via("2:5020/9"), via("2:5020/1"),
                         via("2:5020/8")});
  parse(d);
  const std::uint32_t want = kStatusSeen | kStatusLoop | kStatusLoop2;
  // The mask also holds kStatusLoop3 and kStatusLastvia, which are not in want, so equality proves
  // that both are clear.
  EXPECT_EQ(d.message.status & (want | kStatusLoop3 | kStatusLastvia), want);
  EXPECT_EQ(d.message.loop_count, 2);
  EXPECT_EQ(d.text.size(), 6u);
  EXPECT_EQ(d.vias.size(), 5u);
}

TEST_F(ParseMsgTest, ViaLineWithoutCr) {
  Delivered d = netmail(5020, 2, 5020, 3,
                        {"Hello\r", "\x01Via 2:5020/9 @20240101.000000.UTC x", "\x01Via 2:5020/1"});
  parse(d);
  EXPECT_EQ(d.text[1], "\x01Via 2:5020/9 @20240101.000000.UTC x");  // not the last line: kept
  EXPECT_EQ(d.text[2], "\x01Via 2:5020/1\r");                        // last line: CR added
  // Copies in the Via list get their CR even where the line in the text stays without one.
  ASSERT_EQ(d.vias.size(), 2u);
  EXPECT_EQ(d.vias[0], "\x01Via 2:5020/9 @20240101.000000.UTC x\r");
  EXPECT_EQ(d.vias[1], "\x01Via 2:5020/1\r");
  EXPECT_TRUE(d.message.status & kStatusLastvia);  // the address at the line end counts
  // No stamp is added, because the last Via already carries the own address.
  EXPECT_EQ(d.text.size(), 3u);
  // The logged line is shown without its leading SOH.
  EXPECT_TRUE(logged("parse_msg: Via line without CR, CR added:`Via 2:5020/9 @20240101.000000.UTC x'"));
}

// A line may hold 255 characters including its CR: 254 characters still get one, 255 are left as
// they are. A lone LF is no line end, so "Hello\n" gets a CR after it.
TEST_F(ParseMsgTest, LastLineGetsItsCrWhenThereIsRoom) {
  struct Case {
    std::string last, after;
  };
  const Case cases[] = {
      {"Hello", "Hello\r"},
      {"Hello\r\n", "Hello\r\n"},  // CR LF is a line end
      {"Hello\n", "Hello\n\r"},
      {std::string(254, 'x'), std::string(254, 'x') + "\r"},
      {std::string(255, 'x'), std::string(255, 'x')},  // no room
  };
  for (const Case& c : cases) {
    Delivered d = netmail(5020, 2, 5020, 3, {"First\r", c.last});
    parse(d, ParseContext{"", true});  // echo area: no Via line follows
    ASSERT_EQ(d.text.size(), 2u);
    EXPECT_EQ(d.text[1], c.after);
    // Completing the last line does not mark the message as changed; in these tests that bit goes
    // with the Via stamp.
    EXPECT_FALSE(d.message.status & kStatusChanged);
  }
}

// kStatusNull means that no body line was found. Kludges, SEEN-BY, tear and origin lines do not
// count, while a bare CR does. In BodyLines the tearline in the middle is skipped without ending
// the count, so four lines give 3.
TEST_F(ParseMsgTest, NullAndLineCount) {
  struct Case {
    const char* name;
    TextLines text;
    bool null;
    int lines;
  };
  const Case cases[] = {
      {"KludgesOnly", {"\x01MSGID: 2:5020/2 1\r", "\x01PID: x\r"}, true, 0},
      {"Empty", {}, true, 0},
      {"TearAndOriginAreNoBody", {"--- x\r", " * Origin: y (2:5020/2)\r", "SEEN-BY: 5020/1\r"},
       true, 0},
      {"EmptyLineIsBody", {"\x01PID: x\r", "\r"}, false, 1},
      {"BodyLines", {"one\r", "two\r", "--- \r", "three\r"}, false, 3},
  };
  for (const Case& c : cases) {
    Delivered d = netmail(5020, 2, 5020, 3, c.text);
    parse(d);
    EXPECT_EQ((d.message.status & kStatusNull) != 0, c.null) << c.name;
    EXPECT_EQ(d.message.line_count, c.lines) << c.name;
  }
}

// An AREA line in first place is enough to make the message echomail, even with the default
// context. The sender then comes from the last of the two origin lines instead of the header's
// 5020/2, and the nine lines stay nine because echomail is not stamped.
TEST_F(ParseMsgTest, EchomailTakesTheOriginAndGetsNoVia) {
  Delivered d = netmail(5020, 2, 0, 0,
                        {"AREA:SU.GENERAL\r", "\x01MSGID: 2:5020/2 1\r", "Hello\r", "--- x\r",
                         " * Origin: Old origin (2:5020/66)\r", " * Origin: Somewhere (2:5020/77.3@fidonet)\r",
                         "SEEN-BY: 5020/1 2\r", "\x01PATH: 5020/1\r", via("2:5020/9")});
  parse(d);
  const ActiveMessage& m = d.message;
  EXPECT_TRUE(m.status & kStatusEchomail);
  EXPECT_EQ(format_address(m.from_address), "2:5020/77.3");  // the last origin line
  EXPECT_EQ(m.from_address.domain(), "fidonet");
  EXPECT_EQ(m.line_count, 2);  // the area line counts
  EXPECT_EQ(d.text.size(), 9u);
  EXPECT_FALSE(m.status & kStatusChanged);
  EXPECT_EQ(m.status & (kStatusSeen | kStatusLastvia | kStatusLoop), 0u);
  EXPECT_EQ(d.vias.size(), 1u);  // still copied
}

// The echo flag of the context and the AREA line work separately. The flag alone suppresses the
// stamp and starts the search for an origin line, but kStatusEchomail is set only for a message
// that has the AREA line.
TEST_F(ParseMsgTest, EchoAreaWithoutAreaLineGetsNoVia) {
  Delivered d = netmail(5020, 2, 5020, 3, {"Hello\r"});
  parse(d, ParseContext{"", true});
  EXPECT_EQ(d.text.size(), 1u);
  EXPECT_FALSE(d.message.status & kStatusEchomail);
  EXPECT_FALSE(d.message.status & kStatusChanged);
  // No origin line at all: logged, the header address stays.
  EXPECT_EQ(format_address(d.message.from_address), "2:5020/2");
  EXPECT_TRUE(logged("parse_msg error: origin not found or incorrect:`'"));
}

// Two messages are logged on this path: get_echo_from reports the text between the parentheses,
// then parse_msg reports the whole line without its CR. The sender keeps the header's net and
// node, with zone 2 from the main address.
TEST_F(ParseMsgTest, EchomailOriginThatDoesNotParse) {
  Delivered d = netmail(5020, 2, 0, 0,
                        {"AREA:X\r", "Hi\r", " * Origin: Here (2:5020/77 and more)\r"});
  parse(d);
  EXPECT_EQ(format_address(d.message.from_address), "2:5020/2");
  EXPECT_TRUE(logged("get_echo_from: error parsing origin address:`2:5020/77 and more'"));
  EXPECT_TRUE(logged("parse_msg error: origin not found or incorrect:` * Origin: Here (2:5020/77 and more)'"));
}

// Position, SOH and case all matter. With an SOH and at the top, AREA marks routed echo, which is
// not echomail; behind a body line it has no effect. A plain AREA line in second place or in lower
// case is ordinary text, so such a message remains netmail.
TEST_F(ParseMsgTest, AreaLinesAndRoutedEcho) {
  Delivered routed = netmail(5020, 2, 5020, 3, {"\x01" "AREA:NET.ROUTED\r", "Hello\r"});
  parse(routed);
  EXPECT_TRUE(routed.message.status & kStatusRoutedecho);
  EXPECT_FALSE(routed.message.status & kStatusEchomail);

  Delivered late = netmail(5020, 2, 5020, 3, {"Hello\r", "\x01" "AREA:NET.ROUTED\r"});
  parse(late);
  EXPECT_FALSE(late.message.status & kStatusRoutedecho);

  Delivered second = netmail(5020, 2, 5020, 3, {"Hello\r", "AREA:NOT.FIRST\r"});
  parse(second);
  EXPECT_FALSE(second.message.status & kStatusEchomail);
  EXPECT_TRUE(second.message.status & kStatusChanged);  // netmail: stamped

  Delivered small = netmail(5020, 2, 5020, 3, {"area:small\r"});
  parse(small);
  EXPECT_FALSE(small.message.status & kStatusEchomail);
}

TEST_F(ParseMsgTest, OwnAddressFromTheSystemBlock) {
  // The zones at the end of each line select the own address: 2:5020/1 serves zone 2, and 1:234/5
  // serves zones 1 and 3.
  add_system_line("MYSYS", "2:5020/1 fidonet 2");
  add_system_line("MYSYS", "1:234/5 othernet 1 3");

  // Netmail: chosen by the destination's zone.
  Delivered d = netmail(5020, 2, 234, 10, {"\x01INTL 1:234/10 2:5020/2\r", "Hello\r"});
  parse(d, ParseContext{"MYSYS", false});
  EXPECT_EQ(d.text.back().rfind("\x01Via 1:234/5@othernet @", 0), 0u) << d.text.back();
  EXPECT_EQ(d.message.aka_domain, "othernet");
  // The sender's domain follows the chosen own address, although the sender 2:5020/2 itself is in
  // zone 2.
  EXPECT_EQ(d.message.from_address.domain(), "othernet");
  EXPECT_TRUE(logged("parse_msg: aka matching for Data System MYSYS : to=1:234/10   aka=1:234/5"));

  // Our own zone 1 address is already the last Via: not stamped again.
  Delivered back = netmail(5020, 2, 234, 10,
                           {"\x01INTL 1:234/10 2:5020/2\r", "Hello\r", via("1:234/5")});
  parse(back, ParseContext{"MYSYS", false});
  EXPECT_TRUE(back.message.status & kStatusLastvia);
  EXPECT_EQ(back.text.size(), 3u);

  // Zone 2 destination: the zone 2 address; a Via of the zone 1 AKA is another system.
  Delivered two = netmail(5020, 2, 5020, 3, {"Hello\r", via("1:234/5")});
  parse(two, ParseContext{"MYSYS", false});
  EXPECT_FALSE(two.message.status & kStatusLastvia);
  EXPECT_EQ(two.text.back().rfind("\x01Via 2:5020/1@fidonet @", 0), 0u);

  // Echomail: chosen by the origin address of the header (zone 3 here, via MSGID),
  // before the origin line replaces it.
  Delivered echo = netmail(100, 1, 0, 0,
                           {"AREA:X\r", "\x01MSGID: 3:100/1 1\r", "Hi\r",
                            " * Origin: x (2:5020/77)\r"});
  parse(echo, ParseContext{"MYSYS", true});
  EXPECT_EQ(format_address(echo.message.from_address), "2:5020/77");
  // The new sender 2:5020/77 is in zone 2 and would select "fidonet". "othernet" shows that the
  // choice was made earlier, with the header's 3:100/1.
  EXPECT_EQ(echo.message.aka_domain, "othernet");
}

TEST_F(ParseMsgTest, ViaListIsRebuiltOnEachParse) {
  Delivered d = netmail(5020, 2, 5020, 3, {"Hello\r", via("2:5020/9")});
  d.vias = {"\x01Via stale\r", "\x01Via stale\r"};
  parse(d);
  // Appending to the stale entries would give 4 here.
  ASSERT_EQ(d.vias.size(), 2u);  // the text's Via and the own one
  EXPECT_EQ(d.vias[0], via("2:5020/9"));
}

TEST_F(ParseMsgTest, LongAndBinaryLinesAreHandled) {
  std::string binary;
  // 131 is odd, so 3000 steps produce every byte value, among them NUL, CR and SOH in the middle
  // of lines.
  for (int i = 0; i < 3000; ++i) binary += static_cast<char>((i * 131) & 0xFF);
  Delivered d = netmail(5020, 2, 5020, 3,
                        {"\x01INTL " + std::string(5000, '9') + " " + std::string(5000, '8') + "\r",
                         "\x01MSGID: " + binary, "\x01" "FMPT " + std::string(400, '9'),
                         "\x01Via " + binary, "\x01" "FLAGS " + binary, binary,
                         " * Origin: (" + binary + ")", std::string(100000, 'x')});
  parse(d);
  EXPECT_LE(d.message.intl.size(), 127u);
  EXPECT_LE(d.message.msgid.size(), 127u);
  EXPECT_TRUE(d.message.status & kStatusChanged);
  // Index 7 is the last of the eight delivered lines. It is far beyond 255 characters, so no CR is
  // added, yet the own Via line still follows it as a line of its own.
  EXPECT_EQ(d.text[7].size(), 100000u);  // a long last line is not touched
  EXPECT_TRUE(is_via(d.text.back()));
}

// The address is looked for between the last '(' and the last ')', and a word in front of it, such
// as "FidoNet", is passed over. Text after the address makes the line fail, as does a missing
// zone, so "(345/67)" is refused.
TEST(GetEchoFromTest, Cases) {
  struct Case {
    const char* origin;
    bool ok;
    const char* address;
    const char* domain;
  };
  const Case cases[] = {
      {" * Origin: Somewhere (2:345/67.1@fidonet)\r", true, "2:345/67.1", "fidonet"},
      {" * Origin: Somewhere (2:345/67)", true, "2:345/67", ""},
      {" * Origin: (old) Somewhere (FidoNet 2:345/67)\r", true, "2:345/67", ""},
      // between the last '(' and the last ')' stands "2:345/67)"
      {" * Origin: nested (a (2:345/67))\r", false, "", ""},
      {" * Origin: Somewhere (2:345/67 and more)\r", false, "", ""},
      {" * Origin: Somewhere 2:345/67\r", false, "", ""},
      {" * Origin: Somewhere )2:345/67(\r", false, "", ""},
      {" * Origin: Somewhere (no digits)\r", false, "", ""},
      {" * Origin: Somewhere (345/67)\r", false, "", ""},
      {"", false, "", ""},
  };
  for (const Case& c : cases) {
    // A valid address that no row expects, so a write to the output on a failing line would show
    // up.
    FidoAddress out(9, 9, 9, 9);
    ASSERT_EQ(get_echo_from(c.origin, out), c.ok) << c.origin;
    if (c.ok) {
      EXPECT_EQ(format_address(out), c.address) << c.origin;
      EXPECT_EQ(out.domain(), c.domain) << c.origin;
    } else {
      EXPECT_EQ(format_address(out), "9:9/9.9") << c.origin;  // unchanged
    }
  }
}

}  // namespace
}  // namespace vorla
