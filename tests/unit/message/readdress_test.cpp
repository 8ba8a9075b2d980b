// Readdressing (ChangeFrom, ChangeTo), the renewal of the address control lines and
// AddIntl.
#include "message/readdress.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <regex>
#include <string>
#include <vector>

#include "config/blocks.h"
#include "message/attributes.h"
#include "package/handlers.h"
#include "readdress_fixture.h"

namespace vorla {
namespace {

using message_testing::addr;
using message_testing::FatalEnd;
using message_testing::HeldMessageFixture;
using message_testing::make_call;
using message_testing::run_fatal;

// Handed to readdress as the name of the caller. The test of malformed arguments expects this text
// at the head of every fatal message, so a caller that passes another prefix changes what the
// script writer sees.
constexpr char kPrefix[] = "REXX (ChangeTo),";

// format_address gives zone, net, node and a non-zero point but no domain, so the domain is
// appended here. A comparison through this helper notices a domain that was wrongly kept or lost;
// one through format_address alone does not.
std::string full(const FidoAddress& a) {
  return format_address(a) + (a.domain().empty() ? "" : "@" + a.domain());
}

// ---- readdress ----

class ReaddressTest : public HeldMessageFixture {
 protected:
  void SetUp() override {
    HeldMessageFixture::SetUp();
    parse_block_line(kBtAddress, "NEWADDR", "2:5020/77.1@fidonet", "test");
    // Both MOVED lines land in one list and their order counts, because the second pattern also
    // covers the first. 1:234/5 matches both and must become 2:5020/10; with the lines swapped it
    // would become 2:5020/20. 1:300/1 fails the first test and takes the second line.
    parse_block_line(kBtReaddressList, "MOVED", "1:234/* 2:5020/10", "test");
    parse_block_line(kBtReaddressList, "MOVED", "1:*/* 2:5020/20", "test");
  }
};

TEST_F(ReaddressTest, AppliesTheAddressTheArgumentChooses) {
  struct Case {
    const char* spec;
    const char* before;
    // Expected return value of readdress. In the rows where it is false, after repeats before,
    // since an address that meets no rule has to come back unchanged.
    bool applied;
    const char* after;  // with "@domain" when it has one
  };
  const Case cases[] = {
      // Wildcards keep the old part; an address without point sets point 0; the domain
      // is always replaced, by nothing when none is written.
      {"@ADDRESS 2:345/*", "1:234/56.7@fidonet", true, "2:345/56"},
      {"~@ADDRESS 2:345/67", "1:234/56.7", true, "2:345/67.7"},
      {"@~ADDRESS 2:345/67", "1:234/56.7", true, "2:345/67.7"},  // modifiers in any order
      {"~ @ADDRESS 2:345/67", "1:234/56.7", true, "2:345/67.7"},
      {"@address 3:*/*.*@zone3", "1:234/56.7@fidonet", true, "3:234/56.7@zone3"},
      {"@ADDRESS 2:345/67 extra words", "1:234/56", true, "2:345/67"},
      {"@ADDRESS 2:345/#", "1:234/56", true, "2:345/56"},
      // Inline readdress list: applied when the pattern matches, the inverse with "!".
      {"@READDRESSLIST 1:234/* 2:5020/99", "1:234/56", true, "2:5020/99"},
      {"@readdresslist 1:234/* 2:5020/99", "1:999/56", false, "1:999/56"},
      {"!@READDRESSLIST 1:234/* 2:5020/99", "1:234/56", false, "1:234/56"},
      {"!@READDRESSLIST 1:234/* 2:5020/99", "1:999/56", true, "2:5020/99"},
      // Blocks: ADDRESS unconditionally ("!" changes nothing there), READDRESSLIST by
      // its first line whose test holds.
      {"NEWADDR", "1:234/56", true, "2:5020/77.1@fidonet"},
      {"newaddr", "1:234/56", true, "2:5020/77.1@fidonet"},
      {"!NEWADDR", "1:234/56", true, "2:5020/77.1@fidonet"},
      {"~NEWADDR", "1:234/56.3", true, "2:5020/77.3@fidonet"},
      {"MOVED", "1:234/5", true, "2:5020/10"},
      {"MOVED", "1:300/1", true, "2:5020/20"},
      {"MOVED", "3:1/1", false, "3:1/1"},
      {"!MOVED", "1:234/5", false, "1:234/5"},
      {"!MOVED", "1:300/1", true, "2:5020/10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    // Parsed anew for each row, because readdress changes the address in place and a wildcard
    // takes its value from what was there before.
    FidoAddress a = addr(c.before);
    bool applied = false;
    // The call runs inside run_fatal so that an unexpected fatal end is reported with its text
    // instead of leaving the test as an exception.
    FatalEnd end = run_fatal([&] { applied = readdress(c.spec, a, kPrefix); });
    ASSERT_FALSE(end.fatal) << end.what;
    EXPECT_EQ(applied, c.applied);
    EXPECT_EQ(full(a), c.after);
  }
}

TEST_F(ReaddressTest, MalformedArgumentsEndWithTheirMessage) {
  // Held as a std::string so that the rows can join it to literals with +.
  const std::string p = kPrefix;
  struct Case {
    std::string spec;
    std::string message;
  };
  // Texts are compared to the last character, including the blank before the line end in "data
  // block not defined". A modifier given twice is a syntax error, and an argument with nothing
  // after its modifiers is an empty one. The messages about syntax, addresses and types quote the
  // argument as written, modifiers included.
  const Case cases[] = {
      {"!!NEWADDR", p + " syntax: `!!NEWADDR'\n"},
      {"~!~@ADDRESS 1:2/3", p + " syntax: `~!~@ADDRESS 1:2/3'\n"},
      {"@@ADDRESS 1:2/3", p + " syntax: `@@ADDRESS 1:2/3'\n"},
      {"@", p + " empty data argument: `@'\n"},
      {"!~@", p + " empty data argument: `!~@'\n"},
      {"@ADDRESS 2:345", p + " incorrect address: `2:345' in `@ADDRESS 2:345'\n"},
      {"@ADDRESS", p + " incorrect address: `' in `@ADDRESS'\n"},
      {"@ADDRESS 1:2/3.4.5", p + " incorrect address: `1:2/3.4.5' in `@ADDRESS 1:2/3.4.5'\n"},
      {"@READDRESSLIST 1:2/3", p + " readdress syntax error: `@READDRESSLIST 1:2/3'\n"},
      {"@READDRESSLIST x 1:2/3", p + " readdress syntax error: `@READDRESSLIST x 1:2/3'\n"},
      {"@FOO 1:2/3", p + " incorrect data type: `FOO' in `@FOO 1:2/3'\n"},
      {"NOSUCH", p + " data block not defined: `NOSUCH' \n"},
      // A block name is its first 19 characters.
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", p + " data block not defined: `ABCDEFGHIJKLMNOPQRS' \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    FidoAddress a = addr("1:234/56.7");
    // The return value is dropped, since the call is expected to throw before it has one.
    FatalEnd end = run_fatal([&] { readdress(c.spec, a, kPrefix); });
    ASSERT_TRUE(end.fatal);
    EXPECT_EQ(end.what, c.message);
    // Standard error gets the logged text with a bell character in front, written by report_fatal
    // inside run_fatal.
    EXPECT_EQ(end.err, "\a" + c.message);
    // Parsing has to finish before the first part of the address is assigned. Otherwise a script
    // error would leave a half-changed address in the message.
    EXPECT_EQ(full(a), "1:234/56.7") << "changed before the error";
  }
}

// ---- control lines ----

TEST(MsgidLine, NamesTheSenderWithItsDomainAndAFreshSerial) {
  // One sender has a point and a domain, the other neither, which covers both the longest and the
  // shortest form of the address in the line.
  FidoAddress from = addr("2:5020/1.3@fidonet");
  const std::string a = make_msgid_line(from);
  const std::string b = make_msgid_line(addr("2:5020/1"));
  // regex_match must cover the whole string, so the leading control character and the closing CR
  // are tested too.
  EXPECT_TRUE(std::regex_match(a, std::regex("\x01MSGID: 2:5020/1\\.3@fidonet [0-9a-f]{8}\r")))
      << a;
  EXPECT_TRUE(std::regex_match(b, std::regex("\x01MSGID: 2:5020/1 [0-9a-f]{8}\r"))) << b;
  // The last nine characters are the eight serial digits and the CR. Comparing whole lines would
  // prove nothing here, as the two addresses differ anyway.
  EXPECT_NE(a.substr(a.size() - 9), b.substr(b.size() - 9));
}

// The tests on this fixture pass a line, message or text of their own to the functions under test
// and leave the message in memory aside. ChangeTest covers the same rewriting through the entry
// points.
class OriginTest : public HeldMessageFixture {};

TEST_F(OriginTest, ReplacesTheParenthesisedAddress) {
  struct Case {
    std::string line;
    bool changed;
    std::string after;
  };
  // Sized so that the old line fits and the new one does not: 245 characters and "(1:2/3)" with
  // its CR make 253, while "(2:5020/2.5)" with CR and LF would make 259. A change of
  // kMaxLineLength calls for another length here.
  const std::string long_text(245, 'x');
  // The last pair of parentheses decides. In "a (b) (2:5020/1)" it holds an address and is
  // replaced; in "(2:5020/1) (site)" it does not, and the earlier address is not tried. Words
  // before the address inside the parentheses survive, and the new address is written without its
  // domain although it has one.
  const Case cases[] = {
      {" * Origin: My BBS (2:5020/1)\r", true, " * Origin: My BBS (2:5020/2.5)\r\n"},
      {" * Origin: My BBS (fido 2:5020/1@fidonet)\r", true, " * Origin: My BBS (fido 2:5020/2.5)\r\n"},
      // The line keeps one line end: an existing LF is not doubled, a missing CR comes.
      {" * Origin: a (b) (2:5020/1)\r\n", true, " * Origin: a (b) (2:5020/2.5)\r\n"},
      {" * Origin: a (2:5020/1)", true, " * Origin: a (2:5020/2.5)\r\n"},
      {" * Origin: a (2:5020/1) tail\r", true, " * Origin: a (2:5020/2.5) tail\r\n"},
      // No parenthesised address that parses: the line stays.
      {" * Origin: none\r", false, " * Origin: none\r"},
      {" * Origin: a )2:5020/1(\r", false, " * Origin: a )2:5020/1(\r"},
      {" * Origin: a (abc)\r", false, " * Origin: a (abc)\r"},
      {" * Origin: a (2:5020)\r", false, " * Origin: a (2:5020)\r"},
      {" * Origin: a (2:5020/1) (site)\r", false, " * Origin: a (2:5020/1) (site)\r"},
      // A new line longer than a text line may be: the line stays.
      {long_text + "(1:2/3)\r", false, long_text + "(1:2/3)\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // A copy, because replace_origin edits its argument in place and the table is const.
    std::string line = c.line;
    EXPECT_EQ(replace_origin(line, addr("2:5020/2.5@fidonet")), c.changed);
    EXPECT_EQ(line, c.after);
    // Checked for unchanged rows as well, which also shows that the long row starts out as a
    // permitted line.
    EXPECT_LE(line.size(), kMaxLineLength);
  }
  // Parentheses without a usable address are not passed over in silence: the row with "(2:5020)",
  // which lacks a node, leaves this text in the log.
  EXPECT_TRUE(logged("replace_origin: error parsing origin address:`2:5020'"));
  EXPECT_TRUE(logged("replace_origin: error parsing origin address:`'"));
}

TEST_F(OriginTest, EchomailRenewalTouchesMsgidAndOriginOnly) {
  ActiveMessage m;
  m.from_address = addr("2:5020/3@fidonet");
  // Set to the old value so that the last check of this test can tell whether the renewal writes
  // to the field.
  m.msgid = "1:1/1 12345678";
  // Two MSGID lines, one of them in lower case and below the body, show that the lines are found
  // in either case and at any depth. REPLY names another message and so must keep its address.
  TextLines lines = {"AREA:TEST\r",       "\x01MSGID: 1:1/1 12345678\r", "\x01REPLY: 1:1/1 1\r",
                     "Body\r",            "\x01msgid: 1:1/1 1\r",        "--- \r",
                     " * Origin: o (1:1/1)\r", "SEEN-BY: 1/1\r"};
  renew_msgid_and_origin(m, lines);
  ASSERT_EQ(lines.size(), 8u);
  const std::regex msgid("\x01MSGID: 2:5020/3@fidonet [0-9a-f]{8}\r");
  EXPECT_TRUE(std::regex_match(lines[1], msgid)) << lines[1];
  EXPECT_TRUE(std::regex_match(lines[4], msgid)) << lines[4];
  EXPECT_EQ(lines[6], " * Origin: o (2:5020/3)\r\n");
  EXPECT_EQ(lines[0], "AREA:TEST\r");
  EXPECT_EQ(lines[3], "Body\r");
  EXPECT_EQ(lines[2], "\x01REPLY: 1:1/1 1\r");
  EXPECT_EQ(lines[7], "SEEN-BY: 1/1\r");
  // The renewal works on the text lines; the msgid field of the message keeps the old value, so
  // code that needs the new one must take it from the text.
  EXPECT_EQ(m.msgid, "1:1/1 12345678");
}

// Lines after renew_netmail_kludges; "MSGID" and "VIA" stand for the renewed
// MSGID line and the own Via line, whose serials and stamps vary.
struct NetmailCase {
  // Printed by SCOPED_TRACE, so it is what identifies the row when a check fails.
  const char* name;
  // Addressee before sender, the same order in which an INTL line gives the two addresses.
  const char* to;
  const char* from;
  TextLines before;
  TextLines after;
  // Stays empty in the rows whose text has no INTL line, because the field is filled along with
  // the rewritten line.
  const char* intl;  // message.intl afterwards
};

TEST_F(OriginTest, NetmailRenewalRewritesTheAddressLines) {
  // Points stay out of INTL and go into TOPT (addressee) and FMPT (sender); a zero point has no
  // line, so a sender 2:5020/1 makes an old "FMPT 5" disappear. A text without a Via line gets
  // none. Literals such as "\x01" "FMPT" are split because F and D are hex digits and would be
  // read as part of the escape.
  const NetmailCase cases[] = {
      {"INTL rewritten, FMPT removed, TOPT rewritten",
       "2:345/67.9",
       "2:5020/1",
       {"\x01INTL 1:1/1 1:1/2\r", "\x01" "FMPT 5\r", "\x01TOPT 3\r", "Hello\r"},
       {"\x01INTL 2:345/67 2:5020/1\r", "\x01TOPT 9\r", "Hello\r"},
       "2:345/67 2:5020/1"},
      {"new points get lines after INTL, TOPT first",
       "2:345/67.1",
       "2:5020/1.2",
       {"\x01INTL 1:1/1 1:1/2\r", "\x01MSGID: 1:1/2 00000001\r", "Hi\r"},
       {"\x01INTL 2:345/67 2:5020/1\r", "\x01TOPT 1\r", "\x01" "FMPT 2\r", "MSGID", "Hi\r"},
       "2:345/67 2:5020/1"},
      {"DOMAIN emptied and counted",
       "2:345/67.4",
       "2:5020/1",
       {"\x01" "DOMAIN fidonet 2:345/67 fidonet 2:5020/1\r", "\x01INTL 1:1/1 1:1/2\r", "Body\r"},
       {"", "\x01INTL 2:345/67 2:5020/1\r", "\x01TOPT 4\r", "Body\r"},
       "2:345/67 2:5020/1"},
      {"no INTL: nothing added for it, the point line goes first",
       "2:345/67.4",
       "2:5020/1",
       {"Body\r"},
       {"\x01TOPT 4\r", "Body\r"},
       ""},
      {"a second FMPT line is removed",
       "2:345/67",
       "2:5020/1.8",
       {"\x01" "FMPT 1\r", "\x01" "FMPT 2\r", "Body\r"},
       {"\x01" "FMPT 8\r", "Body\r"},
       ""},
      {"the last Via line and the origin line",
       "2:345/67",
       "2:5020/1.8",
       {"\x01Via 1:1/1 @20200101.000000.UTC x 1\r", "Body\r", " * Origin: o (1:1/1)\r",
        "\x01Via 1:1/2 @20200101.000000.UTC x 1\r"},
       {"\x01" "FMPT 8\r", "\x01Via 1:1/1 @20200101.000000.UTC x 1\r", "Body\r",
        " * Origin: o (2:5020/1.8)\r\n", "VIA"},
       ""},
      {"empty text", "2:345/67", "2:5020/1", {}, {}, ""},
  };
  for (const NetmailCase& c : cases) {
    SCOPED_TRACE(c.name);
    ActiveMessage m;
    m.to_address = addr(c.to);
    m.from_address = addr(c.from);
    // Copied because the renewal inserts, empties and removes lines in place.
    TextLines lines = c.before;
    renew_netmail_kludges(m, lines, "");
    // Must stop the test on a mismatch, as the loop uses one index for both lists. The emptied
    // DOMAIN line still counts: DOMAIN, INTL and Body plus the new TOPT make four.
    ASSERT_EQ(lines.size(), c.after.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // The serial differs from run to run, so the line is matched by pattern, with the address
      // taken from the sender of the row.
      if (c.after[i] == "MSGID") {
        EXPECT_TRUE(std::regex_match(
            lines[i], std::regex("\x01MSGID: " + format_address(m.from_address) + " [0-9a-f]{8}\r")))
            << lines[i];
      } else if (c.after[i] == "VIA") {
        // The own address of the main address's zone (no SYSTEM block).
        EXPECT_EQ(lines[i].rfind("\x01Via 2:5020/1@fidonet @", 0), 0u) << lines[i];
        // Only the start and the end of a Via line are fixed; the time stamp between them varies.
        EXPECT_NE(lines[i].find(" vorlA 1.32\r"), std::string::npos) << lines[i];
      } else {
        EXPECT_EQ(lines[i], c.after[i]) << "line " << i + 1;
      }
    }
    EXPECT_EQ(m.intl, c.intl);
  }
}

TEST_F(OriginTest, NetmailViaLineNamesTheOwnAddressOfTheSystemBlock) {
  // Gives the block an address unlike the sender, the addressee and the old Via line, so the check
  // below can be met from this block alone.
  add_system_line("SYS", "1:234/5 othernet 1");
  ActiveMessage m;
  m.to_address = addr("1:234/99");
  m.from_address = addr("2:5020/1");
  TextLines lines = {"Body\r", "\x01Via 9:9/9 @20200101.000000.UTC x 1\r"};
  // The third argument names the SYSTEM block that supplies the own address. The row above with ""
  // falls back to the main address.
  renew_netmail_kludges(m, lines, "SYS");
  // Still two lines: the old last Via line was replaced and no second one was added.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].rfind("\x01Via 1:234/5@othernet @", 0), 0u) << lines[1];
}

// ---- the current area ----

class CurrentAreaTest : public HeldMessageFixture {};

TEST_F(CurrentAreaTest, EchomailAreaFollowsTheDefinitionOfTheCurrentArea) {
  // These join the NETMAIL and ECHO definitions made by the fixture, so the lookups run with
  // several kinds of area defined at once.
  areas().jam.push_back(MsgAreaDef{"", "JAMECHO", "", true});
  areas().pkt.push_back(PktAreaDef{"", "PKTECHO", "", "", "", true, kNoBox});
  areas().squish.push_back(MsgAreaDef{"", "SQNET", "", false});
  struct Case {
    const char* tag;
    int kind;
    bool echo;
  };
  // The kind chooses which definitions are searched. A current Squish area also finds JAMECHO and
  // PKTECHO, defined as JAM and packet areas, whereas ECHO is not found for the Bink and text
  // kinds. Tags match in either case, and an empty or unknown tag counts as no echomail.
  const Case cases[] = {
      {"ECHO", kFidoArea, true},      {"echo", kFidoArea, true},     {"NETMAIL", kFidoArea, false},
      {"JAMECHO", kSquishArea, true}, {"PKTECHO", kSquishArea, true}, {"PKTECHO", kJamArea, true},
      {"SQNET", kSquishArea, false},  {"PKTECHO", kPktArea, true},   {"ECHO", kBinkArea, false},
      {"ECHO", kTextArea, false},     {"", kFidoArea, false},        {"NOSUCH", kFidoArea, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tag) + " kind " + std::to_string(c.kind));
    // scan starts from a new AreaBlock, so a row inherits nothing from the one before. Rows whose
    // base cannot be opened still count, as tag and kind are set first.
    scan(c.tag, c.kind);
    EXPECT_EQ(current_area_is_echo(), c.echo);
  }
}

// ---- entry points ----

class ChangeTest : public HeldMessageFixture {};

TEST_F(ChangeTest, ArgumentRules) {
  struct Case {
    Handler fn;
    const char* name;
    std::vector<std::optional<std::string>> args;
    // Begins with a blank, because the expected message puts it directly after the comma of "REXX
    // (name),".
    const char* fatal_text;  // "" when the call returns
  };
  // std::nullopt is an argument the script left out between commas. It passes the count but has no
  // value, so it ends with another message than an empty list does.
  const Case cases[] = {
      {fn_ChangeTo, "ChangeTo", {"@ADDRESS 1:2/3"}, ""},
      {fn_ChangeTo, "ChangeTo", {}, " argument count\n"},
      {fn_ChangeTo, "ChangeTo", {"a", "b"}, " argument count\n"},
      {fn_ChangeTo, "ChangeTo", {std::nullopt}, " argument invalid or missing\n"},
      {fn_ChangeFrom, "ChangeFrom", {"@ADDRESS 1:2/3"}, ""},
      {fn_ChangeFrom, "ChangeFrom", {}, " argument count\n"},
      {fn_ChangeFrom, "ChangeFrom", {std::nullopt}, " argument invalid or missing\n"},
      {fn_AddIntl, "AddIntl", {}, ""},
      {fn_AddIntl, "AddIntl", {"x"}, " argument count\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Call call = make_call(c.name, c.args);
    FatalEnd end = run_fatal([&] { c.fn(call); });
    const std::string expected = std::string(c.fatal_text);
    if (expected.empty()) {
      EXPECT_FALSE(end.fatal) << end.what;
      // A call that succeeds returns the empty string to the script, not a status.
      EXPECT_EQ(call.result, "");
    } else {
      EXPECT_EQ(end.what, "REXX (" + std::string(c.name) + ")," + expected);
    }
  }
}

TEST_F(ChangeTest, ChangeToRewritesTheNetmailAddressLines) {
  netmail({"\x01INTL 2:345/67 1:234/56\r", "\x01" "FMPT 7\r", "Body\r"});
  // Blanks and quotes around the argument have to be stripped before the "@" is looked for;
  // readdress itself takes the bare text.
  Call call = make_call("ChangeTo", {"  '@ADDRESS 3:456/78.9'  "});
  fn_ChangeTo(call);
  EXPECT_EQ(format_address(msg().to_address), "3:456/78.9");
  // Three lines became four: the addressee now has a point, so TOPT 9 is inserted after INTL. FMPT
  // 7 stays, because the sender is still 1:234/56.7.
  ASSERT_EQ(text().size(), 4u);
  EXPECT_EQ(text()[0], "\x01INTL 3:456/78 1:234/56\r");
  EXPECT_EQ(text()[1], "\x01TOPT 9\r");
  EXPECT_EQ(text()[2], "\x01" "FMPT 7\r");
  EXPECT_EQ(msg().intl, "3:456/78 1:234/56");
  EXPECT_TRUE(msg().status & kStatusChanged);
}

TEST_F(ChangeTest, ChangeToExpandsMacrosInItsArgument) {
  setenv("READDRESS_TEST_TARGET", "2:5020/55", 1);
  netmail({"Body\r"});
  // The name between percent signs is replaced from the environment, and this must happen before
  // the address is parsed.
  Call call = make_call("ChangeTo", {"@ADDRESS %READDRESS_TEST_TARGET%"});
  fn_ChangeTo(call);
  // Removed ahead of the check so that the variable does not reach later tests in the same
  // process.
  unsetenv("READDRESS_TEST_TARGET");
  EXPECT_EQ(format_address(msg().to_address), "2:5020/55");
}

TEST_F(ChangeTest, ChangeToInEchomailChangesOnlyTheAddress) {
  // Whether address lines are renewed as echomail or netmail depends on the current area, so it is
  // switched before the call.
  scan("ECHO", kFidoArea);
  const TextLines lines = {"AREA:ECHO\r", "\x01MSGID: 1:234/56.7 00000001\r", "Body\r",
                           " * Origin: o (1:234/56.7)\r"};
  netmail(lines);
  Call call = make_call("ChangeTo", {"@ADDRESS 2:*/99"});
  fn_ChangeTo(call);
  EXPECT_EQ(format_address(msg().to_address), "2:345/99");
  // MSGID and origin name the sender, which ChangeTo leaves alone, so the whole text must be
  // identical.
  EXPECT_EQ(text(), lines);
  EXPECT_TRUE(msg().status & kStatusChanged);
}

TEST_F(ChangeTest, ChangeFromInEchomailRenewsMsgidAndOrigin) {
  scan("ECHO", kFidoArea);
  netmail({"AREA:ECHO\r", "\x01MSGID: 1:234/56.7 00000001\r", "Body\r",
           " * Origin: o (1:234/56.7)\r"});
  // Given a value beforehand so that the later check for an empty field shows that the echomail
  // branch clears it.
  msg().intl = "2:345/67 1:234/56";
  Call call = make_call("ChangeFrom", {"@ADDRESS 2:5020/9@fidonet"});
  fn_ChangeFrom(call);
  EXPECT_EQ(full(msg().from_address), "2:5020/9@fidonet");
  EXPECT_TRUE(std::regex_match(text()[1], std::regex("\x01MSGID: 2:5020/9@fidonet [0-9a-f]{8}\r")))
      << text()[1];
  EXPECT_EQ(text()[3], " * Origin: o (2:5020/9)\r\n");
  EXPECT_EQ(msg().intl, "");
  EXPECT_TRUE(msg().status & kStatusChanged);
  EXPECT_TRUE(logged("ChangeTo: changing echomail address kludges"));
}

TEST_F(ChangeTest, ChangeFromInNetmailRenewsTheNetmailLines) {
  netmail({"\x01INTL 2:345/67 1:234/56\r", "\x01" "FMPT 7\r", "Body\r"});
  Call call = make_call("ChangeFrom", {"@ADDRESS 2:5020/9"});
  fn_ChangeFrom(call);
  // The new sender has no point, so the FMPT line goes and two lines remain.
  ASSERT_EQ(text().size(), 2u);
  EXPECT_EQ(text()[0], "\x01INTL 2:345/67 2:5020/9\r");
  EXPECT_EQ(text()[1], "Body\r");
  EXPECT_TRUE(logged("ChangeTo: changing netmail address kludges"));
}

TEST_F(ChangeTest, WithoutMessageTheClearedRecordChangesSilently) {
  // Number 0 means that no message is in memory. ChangeTo does not refuse then, unlike AddIntl: it
  // changes the cleared record, and neither an error nor a log line tells the script.
  state().current_message = 0;
  Call call = make_call("ChangeTo", {"@ADDRESS 2:5020/9"});
  FatalEnd end = run_fatal([&] { fn_ChangeTo(call); });
  EXPECT_FALSE(end.fatal) << end.what;
  EXPECT_EQ(format_address(msg().to_address), "2:5020/9");
  EXPECT_FALSE(logged("REXX (ChangeTo), no active message in memory"));
}

TEST_F(ChangeTest, AddIntlAddsTheLineOnce) {
  netmail({"\x01MSGID: 1:234/56.7 1\r", "Body\r"});
  // The point is there to show that INTL leaves it out: 2:345/67.8 appears as 2:345/67.
  msg().to_address = addr("2:345/67.8");
  Call first = make_call("AddIntl", {});
  fn_AddIntl(first);
  ASSERT_EQ(text().size(), 3u);
  EXPECT_EQ(text()[0], "\x01INTL 2:345/67 1:234/56\r");
  EXPECT_TRUE(msg().status & kStatusChanged);
  // Adding the line does not set the INTL bit. The second call therefore gets past the test of the
  // bit and must find the line in the text.
  EXPECT_FALSE(msg().status & kStatusIntl);

  // Cleared so that a change made by the second call would show.
  msg().status &= ~kStatusChanged;
  Call second = make_call("AddIntl", {});
  fn_AddIntl(second);
  EXPECT_EQ(text().size(), 3u);
  EXPECT_FALSE(msg().status & kStatusChanged);

  const std::vector<std::string> log = log_texts();
  // The complete log in order. The header line appears once, although two calls worked on the same
  // message.
  const std::vector<std::string> expected = {
      "1 Sender (1:234/56.7) -> Sysop (2:345/67.8)",
      "   INTL added",
      "REXX (AddIntl), error: INTL already present but the attribute NOT set ???",
  };
  EXPECT_EQ(log, expected);
}

TEST_F(ChangeTest, AddIntlTrustsTheIntlBitAndNeedsAMessage) {
  netmail({"Body\r"});
  // The bit is set while the text has no INTL line. AddIntl believes the bit and adds nothing.
  msg().status |= kStatusIntl;
  Call call = make_call("AddIntl", {});
  fn_AddIntl(call);
  EXPECT_EQ(text().size(), 1u);
  EXPECT_TRUE(logged("REXX (AddIntl), INTL already present (the attr set)"));

  // The INTL bit is still set, so the expected log line also shows that the message number is
  // looked at before the bit.
  state().current_message = 0;
  Call none = make_call("AddIntl", {});
  fn_AddIntl(none);
  EXPECT_TRUE(logged("REXX (AddIntl), no active message in memory"));
  EXPECT_EQ(text().size(), 1u);
}

}  // namespace
}  // namespace vorla
