// Message creation and transfer: the building blocks (new_kludges, build_text,
// strip_for_echomail, readjust_kludges, is_echo_area) and the entry points over
// *.MSG areas in a temporary directory, above all their failures.
#include "message/transfer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "bases/area_block.h"
#include "bases/fido_base.h"
#include "e2e/msg_files.h"
#include "config/areas.h"
#include "config/blocks.h"
#include "message/attribute_functions.h"
#include "message/attributes.h"
#include "package/handlers.h"
#include "package/state.h"
#include "readdress_fixture.h"
#include "support/temp_dir.h"

namespace vorla {
namespace {

namespace fs = std::filesystem;
using message_testing::addr;
using message_testing::FatalEnd;
using message_testing::HeldMessageFixture;
using message_testing::make_call;
using message_testing::run_fatal;

// The pattern has to cover the whole text, with the leading control character and the closing CR.
// A dot in an address needs a backslash, or it would accept any character.
bool matches(const std::string& text, const char* pattern) {
  return std::regex_match(text, std::regex(pattern));
}

// Expected in full by the test of new_kludges, so a change of the program name or version in that
// line must be repeated here.
const char kPid[] = "\x01PID: vorlA 1.32 (REXX-based Pendro clone)\r";

// ---- Building blocks ----

class TransferBlocksTest : public HeldMessageFixture {};

TEST_F(TransferBlocksTest, NewKludgesForNetmailAndEchomail) {
  ActiveMessage m;
  m.to_address = addr("1:234/56.7");
  m.from_address = addr("2:5020/1.3@fidonet");
  // The expected line reads "CFM DIR": the order of the words is fixed by the code that writes
  // them, since a bit mask has none.
  m.flags_attributes = kFlagDir | kFlagCfm;
  // The second argument says whether the message is echomail; false asks for the netmail lines.
  TextLines k = new_kludges(m, false);
  ASSERT_EQ(k.size(), 6u);
  // Addressee first, both without points. The points follow in their own lines, 3 from the sender
  // and 7 from the addressee.
  EXPECT_EQ(k[0], "\x01INTL 1:234/56 2:5020/1\r");
  EXPECT_EQ(k[1], "\x01" "FMPT 3\r");
  EXPECT_EQ(k[2], "\x01TOPT 7\r");
  EXPECT_EQ(k[3], "\x01" "FLAGS CFM DIR\r");  // after the address kludges
  EXPECT_TRUE(matches(k[4], "\x01MSGID: 2:5020/1\\.3@fidonet [0-9a-f]{8}\r")) << k[4];
  EXPECT_EQ(k[5], kPid);

  // Without flag bits no FLAGS line is written, not even an empty one.
  m.flags_attributes = 0;
  m.from_address.set_domain("");
  k = new_kludges(m, true);
  // The points are still set, yet INTL, FMPT and TOPT are missing: in echomail just the MSGID and
  // PID lines remain.
  ASSERT_EQ(k.size(), 2u);
  EXPECT_TRUE(matches(k[0], "\x01MSGID: 2:5020/1\\.3 [0-9a-f]{8}\r")) << k[0];
  EXPECT_EQ(k[1], kPid);
  // Two new messages never share a MSGID.
  EXPECT_NE(new_kludges(m, true)[0], k[0]);
}

TEST_F(TransferBlocksTest, BuildTextPutsEveryPartInItsPlace) {
  // Control lines stand at both ends of the body, because insertion positions and the place of the
  // tear line depend on them.
  const TextLines body = {"\x01MSGID: 1:2/3 1\r", "one\r", "two\r", "three\r",
                          "SEEN-BY: 1/2\r", "\x01PATH: 1/2\r"};
  NewMailArgs args;
  args.template_lines = {"T1\r", "T2\r"};
  // Counts lines of the body as passed in, control lines included: MSGID, "one" and "two" make
  // three, so the template goes before "three". The text inserted at 0 does not shift this.
  args.template_position = 3;
  args.text_lines = {"L\r"};
  // Position 0 is above the control lines at the head, not above the first visible line.
  args.text_position = 0;
  // The tag is given in lower case and expected in upper case. Its AREA line precedes everything,
  // even text at position 0.
  args.area_tag = "my.echo";
  args.tear_text = "tear";
  args.origin_text = "Home";
  TextLines text = build_text(body, args, addr("2:5020/1.5"));
  // Tear and origin lines go above SEEN-BY and PATH, which have to stay at the end, and the origin
  // carries the sender's point.
  const TextLines expected = {"AREA: MY.ECHO\r", "L\r", "\x01MSGID: 1:2/3 1\r", "one\r", "two\r",
                              "T1\r", "T2\r", "three\r", "--- tear\r",
                              " * Origin: Home (2:5020/1.5)\r", "SEEN-BY: 1/2\r", "\x01PATH: 1/2\r"};
  EXPECT_EQ(text, expected);
  // Default arguments add nothing, so a caller need not test for empty options first.
  EXPECT_EQ(build_text(body, NewMailArgs(), addr("1:2/3")), body);

  // With a tear and an origin line present, new ones go after them.
  args = NewMailArgs();
  // Only the origin is requested, so the text must come back without a new tear line.
  args.origin_text = "Second";
  text = build_text({"body\r", "--- old\r", " * Origin: First (1:2/3)\r", "SEEN-BY: 1/2\r"}, args,
                    addr("1:2/4"));
  EXPECT_EQ(text, (TextLines{"body\r", "--- old\r", " * Origin: First (1:2/3)\r",
                             " * Origin: Second (1:2/4)\r", "SEEN-BY: 1/2\r"}));
}

TEST_F(TransferBlocksTest, StripForEchomail) {
  struct Case {
    const char* line;
    const char* after;  // nullptr: removed
  } cases[] = {
      {"\x01INTL 2:1/1 2:1/2\r", nullptr},
      {"\x01" "FMPT 3\r", nullptr},
      {"\x01TOPT 4\r", nullptr},
      {"\x01" "DOMAIN fidonet 2:1/1 fidonet 2:1/2\r", nullptr},
      {"\x01Via 2:1/1 @20240101.000000.UTC x 1\r", nullptr},
      {"\x01via lower case\r", nullptr},
      {"\x01" "FLAGS DIR CFM\r", nullptr},
      {"\x01" "FLAGS DIR  ODD\tcfm Other\r", "\x01" "FLAGS ODD Other\r"},
      {"\x01" "flags: odd dir\r", "\x01" "FLAGS odd\r"},
      {"\x01MSGID: 2:1/2 1234abcd\r", "\x01MSGID: 2:1/2 1234abcd\r"},
      {"@Via invalidated\r", "@Via invalidated\r"},
      {"INTL in the body\r", "INTL in the body\r"},
      {"SEEN-BY: 1/2\r", "SEEN-BY: 1/2\r"},
  };
  // Known flag words are dropped in either case and unknown ones keep their spelling, so "DIR
  // ODD\tcfm Other" leaves "ODD Other" with single blanks between. A line whose words are all
  // known disappears. "@Via" stays, because it no longer starts with the control character that
  // marks a kludge.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TextLines lines = {c.line};
    strip_for_echomail(lines);
    if (c.after)
      EXPECT_EQ(lines, (TextLines{c.after}));
    else
      EXPECT_TRUE(lines.empty());
  }
  // A FLAGS line of full length keeps its unknown words within one line.
  std::string words;
  while (words.size() < 300) words += " XYZ";
  // The loop above stops at 75 words of four characters, so this line has 6 + 300 + 1 = 307
  // characters.
  TextLines lines = {"\x01" "FLAGS" + words + "\r"};
  strip_for_echomail(lines);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_LE(lines[0].size(), kMaxLineLength);
  // Shortening has to spare the line end: a cut that simply dropped the tail would lose the CR.
  EXPECT_EQ(lines[0].back(), '\r');
}

TEST_F(TransferBlocksTest, EchoAreasByKind) {
  // Drops the NETMAIL and ECHO areas of the fixture, so that the lookups see nothing but the
  // definitions below.
  reset_areas();
  areas().fido.push_back(MsgAreaDef{"a/", "F", "", true});
  areas().squish.push_back(MsgAreaDef{"s", "S", "", false});
  areas().jam.push_back(MsgAreaDef{"j", "J", "", true});
  PktAreaDef pkt;
  pkt.path = "p/";
  pkt.tag = "P";
  pkt.echomail = true;
  areas().pkt.push_back(pkt);
  struct Case {
    int kind;
    const char* tag;
    bool echo;
  } cases[] = {
      {kFidoArea, "f", true},  {kFidoArea, "J", false},  // only fido definitions
      {kSquishArea, "S", false}, {kSquishArea, "J", true}, {kSquishArea, "P", true},
      {kJamArea, "J", true},   {kJamArea, "P", true},    {kJamArea, "S", false},
      {kPktArea, "P", true},   {kBinkArea, "P", false},  {kTextArea, "F", false},
      {kFidoArea, "NONE", false},
  };
  // A Squish kind finds J and P, although they are defined as a JAM and a packet area, and a JAM
  // kind finds P as well. P is echomail, but not when asked for as a Bink area.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tag) + " kind " + std::to_string(c.kind));
    // Takes kind and tag directly, so unlike the test of current_area_is_echo no area has to be
    // scanned first.
    EXPECT_EQ(is_echo_area(c.kind, c.tag), c.echo);
  }
}

TEST_F(TransferBlocksTest, ReadjustKludgesForTheTarget) {
  // The header before the transfer. readjust_kludges compares it with the new one, and the
  // differences decide which lines are rewritten.
  ActiveMessage old;
  old.from_address = addr("2:5020/2");
  old.to_address = addr("2:5020/1");
  old.flags_attributes = kFlagDir;
  const TextLines netmail = {"\x01INTL 2:5020/1 2:5020/2\r", "\x01" "FLAGS DIR\r",
                             "\x01MSGID: 2:5020/2 12345678\r", "Body\r",
                             "\x01Via 2:5020/2 @20240101.000000.UTC x 1\r"};
  // The first name heads the log lines, as in "move: changing echomail kludges".
  const TransferLogNames names{"move", "move", false};

  // Netmail to netmail, addresses unchanged: nothing to do.
  ActiveMessage m = old;
  TextLines lines = netmail;
  // The first member of the target marks echomail and the second a text area. The bool after the
  // lines says whether the message comes from echomail.
  readjust_kludges(old, m, lines, TransferTarget{false, false, ""}, false, names);
  EXPECT_EQ(lines, netmail);

  // To echomail: the netmail lines go; the sender is the same, so the MSGID stays.
  m.flags_attributes = 0;
  // Refilled before each case, because the call edits the lines in place.
  lines = netmail;
  readjust_kludges(old, m, lines, TransferTarget{true, false, ""}, false, names);
  EXPECT_EQ(lines, (TextLines{"\x01MSGID: 2:5020/2 12345678\r", "Body\r"}));

  // A new sender of echomail renews MSGID and origin.
  m.from_address = addr("2:5020/3");
  lines = {"\x01MSGID: 2:5020/2 12345678\r", "Body\r", " * Origin: X (2:5020/2)\r"};
  // The sender now differs from the one in old, which is what sets off the renewal; in the case
  // before, the same target left the MSGID alone.
  readjust_kludges(old, m, lines, TransferTarget{true, false, ""}, false, names);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(matches(lines[0], "\x01MSGID: 2:5020/3 [0-9a-f]{8}\r")) << lines[0];
  EXPECT_EQ(lines[2], " * Origin: X (2:5020/3)\r\n");
  EXPECT_TRUE(logged("move: changing echomail kludges"));

  // A new addressee of netmail rewrites INTL; new flags rewrite FLAGS; the
  // invalidations follow the status.
  m = old;
  m.to_address = addr("1:234/56.7");
  m.flags_attributes = kFlagImm;
  // Invalidating a line replaces its leading control character with "@", so that it stays readable
  // but no longer works as a kludge.
  m.status = kStatusInvalidvias | kStatusInvkludges;
  lines = netmail;
  readjust_kludges(old, m, lines, TransferTarget{false, false, ""}, false,
                   {"copyarea", "copyarea", true});
  // Five lines and the new TOPT, needed because the addressee now has point 7.
  ASSERT_EQ(lines.size(), 6u) << ::testing::PrintToString(lines);
  // INTL keeps its control character in spite of the invalidation, as do TOPT and MSGID below: a
  // netmail target still needs them. FLAGS is turned into plain text.
  EXPECT_EQ(lines[0], "\x01INTL 1:234/56 2:5020/2\r");
  EXPECT_EQ(lines[1], "\x01TOPT 7\r");
  EXPECT_EQ(lines[2], "@FLAGS IMM\r");  // invalidated with the other kludges
  EXPECT_TRUE(matches(lines[3], "\x01MSGID: 2:5020/2 [0-9a-f]{8}\r")) << lines[3];
  EXPECT_EQ(lines[5].substr(0, 4), "@Via");
  EXPECT_EQ(m.intl, "1:234/56 2:5020/2");
  for (const char* text : {"copyarea: changing netmail kludges", "copyarea: adjust FLAGS kludge",
                           "copyarea: invalidate vias", "copyarea: invalidate kludges"})
    EXPECT_TRUE(logged(text)) << text;

  // Echomail into netmail gains the netmail lines: INTL first, the own Via last.
  m = old;
  const TextLines echo = {"AREA:ECHO\r", "\x01MSGID: 2:5020/2 12345678\r", "Body\r"};
  lines = echo;
  // The addresses are the same as in old; the true for an echomail source is what brings in the
  // INTL and Via lines here.
  readjust_kludges(old, m, lines, TransferTarget{false, false, ""}, true, names);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "\x01INTL 2:5020/1 2:5020/2\r");
  // The AREA line is not removed here; it just moves down by one.
  EXPECT_EQ(lines[1], "AREA:ECHO\r");
  EXPECT_TRUE(matches(lines[4], "\x01Via 2:5020/1@fidonet @[0-9.]+UTC.* vorlA 1\\.32\r")) << lines[4];

  // Every kludge is invalidated for a text area.
  m = old;
  m.status = kStatusInvkludges;
  lines = netmail;
  readjust_kludges(old, m, lines, TransferTarget{false, true, ""}, false, names);
  // INTL, MSGID and Via all lose their control character. The same status on a netmail target
  // above left INTL and MSGID valid.
  for (std::size_t i : {0u, 2u, 4u}) EXPECT_EQ(lines[i][0], '@') << lines[i];
}

// ---- Entry points ----

// Three *.MSG areas in a temporary directory; the message in memory is number 1 of
// NETMAIL, its file net/1.msg.
class TransferCallTest : public HeldMessageFixture {
 protected:
  // Bytes of the file as first written. Tests compare the file with this to show that a failed or
  // refused call did not touch the original.
  const std::string kStored = msg_files::encode(msg_files::MsgFile());

  void SetUp() override {
    HeldMessageFixture::SetUp();
    // The base fixture has defined areas of the same names without a path. They must go, or the
    // tags would be defined twice.
    reset_areas();
    // Cleared here and in TearDown, so that nothing cached about one test's directories is carried
    // into the next.
    reset_highwater_cache();
    for (const char* d : {"net", "echo", "arch"}) fs::create_directory(dir_ / d);
    areas().fido.push_back(MsgAreaDef{dir_.dir() + "net/", "NETMAIL", "", false});
    areas().fido.push_back(MsgAreaDef{dir_.dir() + "echo/", "ECHO", "", true});
    areas().fido.push_back(MsgAreaDef{dir_.dir() + "arch/", "ARCH", "", false});
    // Written before scan, which selects the base over this directory.
    testing_support::spit(dir_ / "net/1.msg", kStored);
    scan("NETMAIL", kFidoArea);
    ReadResult read;
    // Read through the base and not merely set by hand, because Kill and Move later work on the
    // message through the current area.
    ASSERT_TRUE(area_block().base->read_next("p", held_message(), read).ok());
    state().current_message = read.number;
    // Replaces header and text in memory only. net/1.msg keeps the bytes of kStored until an
    // operation writes or deletes it.
    netmail({"\x01INTL 2:345/67 1:234/56\r", "\x01" "FMPT 7\r", "Hello\r"});
    // The counter belongs to the global state and is not reset between tests, so a starting value
    // is kept.
    saved_written_ = state().messages_written;
  }
  void TearDown() override {
    reset_highwater_cache();
    HeldMessageFixture::TearDown();
  }
  // Runs an entry point as a script would and turns a fatal end into a value. The result string of
  // the call is not passed on.
  FatalEnd call(Handler fn, const char* name, std::vector<std::optional<std::string>> args) {
    Call c = make_call(name, args);
    return run_fatal([&] { fn(c); });
  }
  // Messages written since SetUp, not since the start of the process.
  long written() const { return state().messages_written - saved_written_; }

  // Destroyed with the test object, thus after TearDown has replaced the area block that points
  // into it.
  testing_support::TempDir dir_;
  long saved_written_ = 0;
};

TEST_F(TransferCallTest, ArgumentRulesAndNoMessage) {
  struct Case {
    Handler fn;
    const char* name;
    std::vector<std::optional<std::string>> args;
    const char* fatal_text;  // "" when the call returns
  };
  // Arguments are checked before the message: the faulty rows end fatally even though no message
  // is in memory. CreateMail has no row that returns, because it makes a message of its own and
  // does not need one.
  const Case cases[] = {
      {fn_CopyArea, "CopyArea", {"ARCH"}, ""},
      {fn_CopyArea, "CopyArea", {}, " argument count\n"},
      {fn_CopyArea, "CopyArea", {"ARCH", std::nullopt}, " argument invalid or missing\n"},
      {fn_Move, "Move", {"ARCH"}, ""},
      {fn_Move, "Move", {}, " argument count\n"},
      {fn_Move, "Move", {std::nullopt}, " argument invalid or missing\n"},
      {fn_Bounce, "Bounce", {}, ""},
      {fn_Bounce, "Bounce", {"-s @x", std::nullopt}, " argument invalid or missing\n"},
      {fn_ChangeMail, "ChangeMail", {"-s @x"}, ""},
      {fn_ChangeMail, "ChangeMail", {}, " argument count\n"},
      {fn_ChangeMail, "ChangeMail", {std::nullopt}, " argument invalid or missing\n"},
      {fn_Kill, "Kill", {}, ""},
      {fn_Kill, "Kill", {"x"}, " argument count\n"},
      {fn_CreateMail, "CreateMail", {"NETMAIL"}, " argument count\n"},
      {fn_CreateMail, "CreateMail", {std::nullopt, "@1:2/3"}, " argument invalid or missing\n"},
  };
  // Set once for the whole table. Rows with valid arguments reach the message check and return
  // from there.
  state().current_message = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " with " + std::to_string(c.args.size()));
    FatalEnd end = call(c.fn, c.name, c.args);
    const std::string prefix = "REXX (" + std::string(c.name) + "),";
    if (std::string(c.fatal_text).empty()) {
      ASSERT_FALSE(end.fatal) << end.what;
      // Each of these entry points has one valid row, so the log line found cannot stem from an
      // earlier row.
      EXPECT_TRUE(logged(prefix + " no active message in memory"));
    } else {
      EXPECT_EQ(end.what, prefix + c.fatal_text);
      EXPECT_EQ(end.err, "\a" + prefix + c.fatal_text);
    }
  }
  EXPECT_EQ(testing_support::slurp(dir_ / "net/1.msg"), kStored);
  EXPECT_TRUE(fs::is_empty(dir_ / "arch"));
}

TEST_F(TransferCallTest, ScriptErrorsEndTheCallBeforeAnythingIsWritten) {
  struct Case {
    Handler fn;
    const char* name;
    std::vector<std::optional<std::string>> args;
    const char* what;
  } cases[] = {
      {fn_CopyArea, "CopyArea", {"nowhere"}, "REXX (CopyArea), unknown area `NOWHERE'\n"},
      {fn_Move, "Move", {"a-tag-longer-than-nineteen"},
       "REXX (Move), unknown area `A-TAG-LONGER-THAN-N'\n"},
      {fn_CreateMail, "CreateMail", {"nowhere", "@1:2/3"}, "REXX (CreateMail), unknown area `NOWHERE'\n"},
      {fn_CreateMail, "CreateMail", {"ARCH", "@John Doe"},
       "REXX (CreateMail), To addr not defined: `@John Doe'\n"},
      {fn_CreateMail, "CreateMail", {"ARCH", ""}, "REXX (CreateMail), To addr not defined: `'\n"},
      {fn_Move, "Move", {"ARCH", "-q nothing"}, "REXX (Move), incorrect argument : `-q nothing'\n"},
      {fn_ChangeMail, "ChangeMail", {"-t NOBLOCK"}, "REXX (ChangeMail), block undefinded : `NOBLOCK'\n"},
      {fn_Bounce, "Bounce", {"-l NOBLOCK"}, "REXX (Bounce), no such <Data TextString> : `NOBLOCK'\n"},
  };
  // Area tags are reported in upper case and cut to 19 characters: "a-tag-longer-than-nineteen"
  // ends after the N of "nineteen".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FatalEnd end = call(c.fn, c.name, c.args);
    EXPECT_TRUE(end.fatal);
    EXPECT_EQ(end.what, c.what);
  }
  // Checked once after the loop, which covers every row. Unlike a Move that fails while adding, a
  // script error leaves the message in memory.
  EXPECT_TRUE(fs::is_empty(dir_ / "arch"));
  EXPECT_EQ(state().current_message, 1);
  EXPECT_EQ(text().size(), 3u);
  EXPECT_EQ(written(), 0);
}

TEST_F(TransferCallTest, MoveThatCannotAddLeavesTheSourceAndDropsTheMessage) {
  // With the directory gone while its area is still defined, the tag resolves but the file cannot
  // be created.
  fs::remove(dir_ / "arch");
  FatalEnd end = call(fn_Move, "Move", {"arch"});
  ASSERT_FALSE(end.fatal) << end.what;
  EXPECT_EQ(testing_support::slurp(dir_ / "net/1.msg"), kStored);
  EXPECT_TRUE(logged("error: Move failed (add)"));
  EXPECT_FALSE(logged("   Moved to area ARCH"));
  // The message leaves memory although the move failed, so later calls in the script find none.
  // The file keeps it for another run.
  EXPECT_EQ(state().current_message, 0);
  EXPECT_TRUE(text().empty());
  EXPECT_EQ(msg().status, 0u);
  EXPECT_EQ(written(), 0);
}

TEST_F(TransferCallTest, MoveAddsThenKills) {
  // Set so that the check at the end can show that the record was cleared.
  msg().flags_attributes = kFlagDir;
  FatalEnd end = call(fn_Move, "Move", {"arch", "-s @Moved"});
  ASSERT_FALSE(end.fatal) << end.what;
  EXPECT_FALSE(fs::exists(dir_ / "net/1.msg"));
  ASSERT_TRUE(fs::exists(dir_ / "arch/1.msg"));
  // The subject given with -s must be in the file on disk, not just in the memory that is cleared
  // afterwards.
  EXPECT_NE(testing_support::slurp(dir_ / "arch/1.msg").find("Moved"), std::string::npos);
  for (const char* text : {"1 Sender (1:234/56.7) -> Sysop (2:345/67)", "   1 created in ARCH",
                           "   Moved to area ARCH"})
    EXPECT_TRUE(logged(text)) << text;
  EXPECT_EQ(state().current_message, 0);
  EXPECT_EQ(msg().flags_attributes, 0);
  // The copy counts as written; removing the original does not change the counter.
  EXPECT_EQ(written(), 1);

  // Kill or Move without the message: nothing more happens.
  end = call(fn_Kill, "Kill", {});
  EXPECT_FALSE(end.fatal);
  EXPECT_TRUE(logged("REXX (Kill), no active message in memory"));
}

// The original cannot be deleted: the copy is taken back, so that the message
// exists once (a Move repeated by every run must not add a copy each time).
TEST_F(TransferCallTest, MoveWhoseKillFailsTakesBackTheCopy) {
  fs::remove(dir_ / "net/1.msg");  // another program took it
  FatalEnd end = call(fn_Move, "Move", {"ARCH"});
  ASSERT_FALSE(end.fatal) << end.what;
  // The add had succeeded before the kill failed, as the logged "copy 1 removed" confirms, so this
  // file existed for a moment.
  EXPECT_FALSE(fs::exists(dir_ / "arch/1.msg"));
  EXPECT_TRUE(logged("error: Move failed (kill)"));
  EXPECT_TRUE(logged("   copy 1 removed from area ARCH"));
  EXPECT_EQ(state().current_message, 0);
}

TEST_F(TransferCallTest, KillAndItsFailure) {
  ASSERT_FALSE(call(fn_Kill, "Kill", {}).fatal);
  EXPECT_FALSE(fs::exists(dir_ / "net/1.msg"));
  EXPECT_TRUE(logged("   Killed"));
  EXPECT_EQ(state().current_message, 0);
  EXPECT_TRUE(text().empty());

  // Puts a message number back by hand while net/1.msg is already deleted, so Kill gets past the
  // check for a message and fails at the file.
  state().current_message = 1;
  text() = {"again\r"};
  ASSERT_FALSE(call(fn_Kill, "Kill", {}).fatal);
  EXPECT_TRUE(logged("error: Kill failed"));
  // Kill drops the message from memory whether or not the file could be deleted.
  EXPECT_EQ(state().current_message, 0);
}

TEST_F(TransferCallTest, CopyAreaFailureIsLoggedAndTheMessageStays) {
  fs::remove(dir_ / "arch");
  ASSERT_FALSE(call(fn_CopyArea, "CopyArea", {"ARCH"}).fatal);
  EXPECT_TRUE(logged("error: CopyArea failed"));
  // CopyArea keeps the message after a failure, where Move and Kill drop it, so a script can go on
  // working with it.
  EXPECT_EQ(state().current_message, 1);
  EXPECT_EQ(text().size(), 3u);
}

TEST_F(TransferCallTest, CreateMailThatCannotBeWrittenEndsTheScript) {
  fs::remove(dir_ / "arch");
  FatalEnd end = call(fn_CreateMail, "CreateMail", {"ARCH", "@2:345/1"});
  // The failure of CreateMail is fatal, while CopyArea and Move log theirs and return. The text
  // has no "REXX (name)," in front, as it does not concern an argument.
  EXPECT_EQ(end.what, "error: CreateMail failed\n");
  // After what the *.MSG writer printed about the file.
  EXPECT_TRUE(end.err.ends_with("': No such file or directory\n\aerror: CreateMail failed\n"))
      << end.err;
  // The message in memory is as it was, header-logged bit included.
  EXPECT_EQ(state().current_message, 1);
  EXPECT_EQ(msg().from_name, "Sender");
  // The header of the new message was logged, but the bit is kept per message and must not be set
  // on the one in memory.
  EXPECT_EQ(msg().status & kStatusHeaderLogged, 0u);
  // The number is 0 because the message has not been given one in any area.
  EXPECT_TRUE(logged("0 vorlA (2:5020/1) -> Sysop (2:345/1)"));
}

TEST_F(TransferCallTest, CreateMailIntoTheCurrentAreaByAnEmptyTag) {
  // An empty tag stands for the current area. The second argument holds an address and a name, and
  // -s sets the subject.
  ASSERT_FALSE(call(fn_CreateMail, "CreateMail", {"", "@2:345/1 Joe", "-s @Hi"}).fatal);
  // Number 1 is taken by the stored message, so the new one becomes 2.
  ASSERT_TRUE(fs::exists(dir_ / "net/2.msg"));
  EXPECT_TRUE(logged("   2 created in NETMAIL"));
  EXPECT_TRUE(logged("   Mail created in area NETMAIL"));
  EXPECT_EQ(written(), 1);
  EXPECT_EQ(msg().from_name, "Sender");  // the message in memory is untouched
}

TEST_F(TransferCallTest, ChangeMailAndBounceReplaceTheMessageInMemory) {
  text() = {"\x01INTL 2:345/67 1:234/56\r", "\x01" "FMPT 7\r", "Hello\r", "--- old\r",
            " * Origin: Old (1:234/56.7)\r", "\x01Via 1:234/56 @20240101.000000.UTC x 1\r"};
  ASSERT_FALSE(call(fn_ChangeMail, "ChangeMail", {"-s @Changed", "-l2 @added"}).fatal);
  EXPECT_EQ(msg().subject, "Changed");
  // Hello stays at index 2 and the new line follows it, ahead of the tear line.
  EXPECT_EQ(text()[3], "added\r");
  EXPECT_TRUE(msg().status & kStatusChanged);
  EXPECT_TRUE(logged("   Message Changed"));
  EXPECT_EQ(state().current_message, 1);

  // Works on the message as ChangeMail left it, so "added" turns up again in the bounced text.
  ASSERT_FALSE(call(fn_Bounce, "Bounce", {"-l0 @Your mail bounced"}).fatal);
  // The old sender, point included, becomes the addressee, and the program's own address and name
  // become the sender.
  EXPECT_EQ(format_address(msg().to_address), "1:234/56.7");
  EXPECT_EQ(format_address(msg().from_address), "2:5020/1");
  EXPECT_EQ(msg().to_name, "Sender");
  EXPECT_EQ(msg().from_name, "vorlA 1.32");
  EXPECT_EQ(msg().attributes, kAttrLocal | kAttrPrivate);
  EXPECT_TRUE(msg().status & kStatusChanged);
  const TextLines& t = text();
  // Printed in full on failure, because the checks below depend on exact positions.
  ASSERT_EQ(t.size(), 11u) << ::testing::PrintToString(t);
  // Text placed with -l0 stands above even the new control lines.
  EXPECT_EQ(t[0], "Your mail bounced\r");
  EXPECT_EQ(t[1], "\x01INTL 1:234/56 2:5020/1\r");
  EXPECT_EQ(t[2], "\x01TOPT 7\r");
  EXPECT_EQ(t[5], "Hello\r");
  EXPECT_EQ(t[6], "added\r");
  // The old tear and origin lines are disfigured, "---" to "-+-" and the O of Origin to a zero, so
  // that they are not taken for those of the new message.
  EXPECT_EQ(t[7], "-+- old\r");
  EXPECT_EQ(t[8], " * 0rigin: Old (1:234/56.7)\r");
  // The old Via line is kept as plain text; the valid one below starts the route of the bounce.
  EXPECT_EQ(t[9], "@Via 1:234/56 @20240101.000000.UTC x 1\r");
  EXPECT_TRUE(matches(t[10], "\x01Via 2:5020/1@fidonet .* vorlA 1\\.32\r")) << t[10];
  // The separate list of Via lines has to be rebuilt with the text, or it would still hold the
  // route of the old message.
  EXPECT_EQ(held_message().via_lines, (TextLines{t[10]}));
  EXPECT_TRUE(logged("   Bounced"));
  // ChangeMail and Bounce together raise the counter by two, although both replaced the message in
  // memory.
  EXPECT_EQ(written(), 2);
}

TEST_F(TransferCallTest, CheckPathExtraMailsGoToTheCurrentArea) {
  msg().attributes = kAttrFile;
  // One message is made for each name in the list, so two files give numbers 2 and 3 next to the
  // stored 1.
  check_path_extra_mails(msg(), {"second.zip", "third.zip"});
  EXPECT_TRUE(fs::exists(dir_ / "net/2.msg"));
  EXPECT_TRUE(fs::exists(dir_ / "net/3.msg"));
  EXPECT_TRUE(logged("   3 created in NETMAIL"));
  EXPECT_TRUE(logged("   Extra mail created by CheckPath in area NETMAIL"));
  EXPECT_EQ(written(), 2);

  // remove_all is needed because the directory holds messages by now; fs::remove takes empty
  // directories only.
  fs::remove_all(dir_ / "net");
  check_path_extra_mails(msg(), {"fourth.zip"});
  EXPECT_TRUE(logged("CheckPath error: failed to create extra mail(s)"));
  // A failed extra mail is logged and not counted, and the call returns normally.
  EXPECT_EQ(written(), 2);
}

}  // namespace
}  // namespace vorla
