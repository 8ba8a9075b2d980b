// The accessors of the message in memory, RouteTo, GetUplink, GetEchoName and the
// message side of the built-in macros.
#include "message/accessors.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "address/uplinks.h"
#include "bases/area_block.h"
#include "config/areas.h"
#include "config/blocks.h"
#include "config/macros.h"
#include "message/attributes.h"
#include "message/message_macros.h"
#include "message/parse.h"
#include "message_fixture.h"
#include "support/fatal.h"
#include "package/call.h"
#include "package/fatal.h"
#include "package/handlers.h"
#include "package/state.h"
#include "support/map_pool.h"
#include "util/crc32.h"
#include "util/text.h"

namespace vorla {
namespace {

using message_testing::addr;
using message_testing::MessageTest;
using testing_support::MapPool;

// The pool is held as a plain pointer, so the caller's MapPool has to outlive the call. Without
// one it is null, which suits only handlers that set no variables or that stop before they would.
Call make_call(const char* name, std::vector<std::string> args, VariablePool* pool = nullptr) {
  Call c;
  c.name = name;
  for (auto& a : args) c.args.emplace_back(std::move(a));
  c.pool = pool;
  return c;
}

// Gives a Via control line as it stands in memory, with the leading \x01 and the closing CR. The
// time and the program are fixed, so a test can compare the whole line and vary just the address.
std::string via(const char* address) {
  return std::string("\x01Via ") + address + " @20240101.000000.UTC other 1.0\r";
}

// A sample message in memory in a fido area without a system block, the macro
// source installed, no nodelist.
class AccessorsTest : public MessageTest {
 protected:
  // The areas, the area block, the held message and the state are shared by the whole process, so
  // each test starts by putting them back. clear_active_message() has to come before the fields
  // are filled, as it empties the record and its lines.
  void SetUp() override {
    MessageTest::SetUp();
    install_message_macros();
    set_nodelist_lookup(nullptr);
    reset_areas();
    area_block() = AreaBlock();
    area_block().kind = kSquishArea;
    area_block().tag = "MAIL";
    clear_active_message();
    // Handlers take a nonzero value as a message being in memory. Tests of the other answer set it
    // to 0 and leave the record filled.
    state().current_message = 1;
    ActiveMessage& m = active_message();
    m.to_address = addr("2:345/67.1");
    m.from_address = addr("2:5020/1");
    m.to_name = "Sysop";
    m.from_name = "Joe Doe";
    m.subject = "Hello there";
    m.date = "05 Apr 98  13:07:42";
    m.attributes = kAttrPrivate;
    m.route_to = addr("2:345/67");
    held_message().text_lines = {"\x01MSGID: 2:5020/1 12345678\r", "Hi.\r", "--- x\r"};
  }
  // clear_active_message() keeps the saved copy, so old_message is emptied here by itself;
  // otherwise the OLD... values of one test would reach the next. The base class goes last, the
  // reverse of SetUp().
  void TearDown() override {
    state().current_message = 0;
    clear_active_message();
    held_message().old_message = ActiveMessage();
    area_block() = AreaBlock();
    reset_areas();
    MessageTest::TearDown();
  }
  // Runs a handler that is expected to succeed and gives its result. A nonzero rc fails the test
  // but does not stop it, so the caller's own comparison still runs. Handlers that fill a stem
  // need the pool argument.
  static std::string run(Handler fn, const char* name, std::vector<std::string> args = {},
                         VariablePool* pool = nullptr) {
    Call c = make_call(name, std::move(args), pool);
    fn(c);
    EXPECT_EQ(c.rc, 0);
    return c.result;
  }
};

// One row for each handler, read by both the argument count test and the test without a message. A
// null no_message means that no log line is expected.
struct PrologueCase {
  Handler fn;
  const char* name;
  std::size_t argc;           // the exact count it takes
  const char* no_message;     // level-3 line without a message; "%s" is the prefix
};

// The texts can't be derived from the names: GetSubject logs "getSubj", and the first six rows
// have fixed texts while the next six begin with the "REXX (name)," prefix.
const PrologueCase kPrologue[] = {
    {fn_GetTo, "GetTo", 0, "getTo: no active message in memory"},
    {fn_GetFrom, "GetFrom", 0, "getFrom: no active message in memory"},
    {fn_GetTime, "GetTime", 0, "getTime: no active message in memory"},
    {fn_GetSubject, "GetSubject", 0, "getSubj: no active message in memory"},
    {fn_GetCRC, "GetCRC", 0, "getCRC: no active message in memory"},
    {fn_GetRouting, "GetRouting", 0, "getRouting: no active message in memory"},
    {fn_GetAttribute, "GetAttribute", 0, "%s no active message in memory"},
    {fn_GetHdr, "GetHdr", 1, "%s no active message in memory"},
    {fn_GetText, "GetText", 1, "%s no active message in memory"},
    {fn_GetKludges, "GetKludges", 1, "%s no active message in memory"},
    {fn_GetVias, "GetVias", 1, "%s no active message in memory"},
    {fn_RouteTo, "RouteTo", 1, "%s no active message in memory"},
    {fn_GetEchoName, "GetEchoName", 0, nullptr},  // needs a message, says nothing
    {fn_GetUplink, "GetUplink", 1, nullptr},      // needs no message
};

TEST_F(AccessorsTest, ArgumentCountsAreExact) {
  for (const PrologueCase& c : kPrologue) {
    // Tries one argument too many and, where that is possible, one too few. A handler that takes 0
    // gets 1 and 2; a handler that takes 1 gets 2 and 0.
    for (std::size_t argc : {c.argc + 1, c.argc == 0 ? std::size_t{2} : std::size_t{0}}) {
      SCOPED_TRACE(std::string(c.name) + " with " + std::to_string(argc));
      Call call = make_call(c.name, std::vector<std::string>(argc, "x"));
      const std::string prefix = std::string("REXX (") + c.name + "),";
      ::testing::internal::CaptureStderr();
      // A plain try block is used because the text of the exception is compared too. The report
      // has to be written inside the catch, before the capture of stderr is read below.
      try {
        c.fn(call);
        ADD_FAILURE() << "not fatal";
      } catch (const FatalError& e) {
        report_fatal(e);  // as the entry point does
        EXPECT_EQ(std::string(e.what()), prefix + " argument count\n");
      }
      // The bell character belongs to the report on stderr only; what() does not have it.
      EXPECT_EQ(::testing::internal::GetCapturedStderr(), "\a" + prefix + " argument count\n");
    }
  }
}

TEST_F(AccessorsTest, WithoutAMessageEachLogsItsOwnLineAndAnswersNothing) {
  // The log texts so far without the header lines that reopening the log writes.
  auto texts = [this] {
    std::vector<std::string> lines = log_texts();
    // The log can be reopened between two readings, and its header line would then shift the count
    // taken in "before" and turn up among the new lines.
    std::erase_if(lines, [](const std::string& l) { return l.ends_with(", vorlA 1.32"); });
    return lines;
  };
  state().current_message = 0;
  MapPool pool;
  for (const PrologueCase& c : kPrologue) {
    // GetUplink works without a message, so it has no such line to check.
    if (c.fn == fn_GetUplink) continue;
    SCOPED_TRACE(c.name);
    // The log keeps the lines of the earlier rows, so only those after this count belong to the
    // handler under test.
    const std::size_t before = texts().size();
    Call call = make_call(c.name, std::vector<std::string>(c.argc, "s"), &pool);
    c.fn(call);
    EXPECT_EQ(call.result, "");
    const std::vector<std::string> all = texts();
    const std::vector<std::string> lines(all.begin() + before, all.end());
    std::vector<std::string> expected;
    if (c.no_message) {
      expected.push_back(c.no_message);
      // For GetHdr, "%s no active message in memory" becomes "REXX (GetHdr), no active message in
      // memory".
      if (auto at = expected[0].find("%s"); at != std::string::npos)
        expected[0].replace(at, 2, std::string("REXX (") + c.name + "),");
    }
    EXPECT_EQ(lines, expected);
    // The same call once more at level 2 must add nothing, which shows that the line is written at
    // level 3 or above. The level goes back to 6 so that the next row's line gets through.
    debug_log_state().level = 2;
    Call again = make_call(c.name, std::vector<std::string>(c.argc, "s"), &pool);
    c.fn(again);
    EXPECT_EQ(texts().size(), all.size()) << "logged below level 3";
    debug_log_state().level = 6;
  }
  // Checked once after all rows: the pool is shared by them, so a variable set by one handler
  // would still be there.
  EXPECT_TRUE(pool.vars.empty());
  EXPECT_EQ(active_message().route_to.net, 345) << "RouteTo changed nothing";
}

TEST_F(AccessorsTest, ResultStrings) {
  // PRIVATE comes from the attributes set in SetUp() and DIR from this second field; GetAttribute
  // joins both into one text.
  held_message().message.flags_attributes = kFlagDir;
  struct Case {
    Handler fn;
    const char* name;
    const char* result;
  } cases[] = {
      {fn_GetTo, "GetTo", "2:345/67.1 Sysop"},
      {fn_GetFrom, "GetFrom", "2:5020/1 Joe Doe"},  // no ".0" for a node
      {fn_GetTime, "GetTime", "05 Apr 98  13:07:42"},
      {fn_GetSubject, "GetSubject", "Hello there"},
      {fn_GetRouting, "GetRouting", "2:345/67"},
      {fn_GetAttribute, "GetAttribute", "PRIVATE DIR"},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.fn, c.name), c.result) << c.name;
}

// Element 6 is three texts, for attributes, flags and status, with a blank between them even where
// a text is empty. PRIVATE alone therefore ends in two blanks, nothing set gives two blanks, and
// DIR alone has one on each side.
TEST_F(AccessorsTest, GetHdrSetsSevenElementsAndNoCount) {
  struct Case {
    std::uint16_t attributes, flags;
    std::uint32_t status;
    const char* element6;
  } cases[] = {
      {kAttrPrivate, 0, 0, "PRIVATE  "},
      {0, 0, 0, "  "},
      {0, kFlagDir, 0, " DIR "},
      {kAttrLocal | kAttrPrivate, kFlagImm, kStatusChanged, "LOCAL PRIVATE IMM CHANGED"},
  };
  for (const Case& c : cases) {
    ActiveMessage& m = active_message();
    m.attributes = c.attributes;
    m.flags_attributes = c.flags;
    m.status = c.status;
    // A new pool for each case, because the comparison below takes in the whole map and would also
    // see leftovers.
    MapPool pool;
    run(fn_GetHdr, "GetHdr", {"hdr"}, &pool);
    // Comparing the whole map also shows that there is no eighth element and that HDR.0 holds the
    // sender's name instead of a count. The stem was given as "hdr" and is set in capitals.
    EXPECT_EQ(pool.vars, (std::map<std::string, std::string>{
                             {"HDR.0", "Joe Doe"},
                             {"HDR.1", "2:5020/1"},
                             {"HDR.2", "Sysop"},
                             {"HDR.3", "2:345/67.1"},
                             {"HDR.4", "Hello there"},
                             {"HDR.5", "05 Apr 98  13:07:42"},
                             {"HDR.6", c.element6},
                         }));
  }
  // Relies on the fields that the last case left in the message. GetAttribute gives the same words
  // here, but it leaves no blanks for empty parts, as "PRIVATE DIR" in ResultStrings shows.
  EXPECT_EQ(run(fn_GetAttribute, "GetAttribute"), "LOCAL PRIVATE IMM CHANGED");
}

// One text is shared out among the stems. GetText takes the AREA line and the body, including the
// empty line, and stops at the tear line. GetKludges takes the \x01 lines and SEEN-BY, which has
// no \x01. The tear and Origin lines go to neither.
TEST_F(AccessorsTest, StemsOfTextKludgesAndVias) {
  TextLines text = {"AREA:TEST.ECHO\r",
                    "\x01MSGID: 2:5020/1 1a2b3c4d\r",
                    "First line.\r",
                    "\r",
                    "Second line.\r\n",
                    "--- tear\r",
                    " * Origin: somewhere (2:5020/1)\r",
                    "SEEN-BY: 5020/1 2\r",
                    "\x01PATH: 5020/1\r"};
  held_message().text_lines = text;
  // The Via lines are kept apart from the text. GetVias takes off the "\x01Via " in front and the
  // CR at the end.
  held_message().via_lines = {via("2:5020/2"), "\x01Via 2:5020/1 @20240102.000000.UTC vorlA 1.32\r"};

  // The three stems share one pool and differ in spelling: "t.", "Kl" and "v" become T., KL. and
  // V., so a final dot is optional and small letters are raised.
  MapPool pool;
  run(fn_GetText, "GetText", {"t."}, &pool);
  run(fn_GetKludges, "GetKludges", {"Kl"}, &pool);
  run(fn_GetVias, "GetVias", {"v"}, &pool);
  EXPECT_EQ(pool.vars, (std::map<std::string, std::string>{
                           {"T.0", "4"},
                           {"T.1", "AREA:TEST.ECHO"},
                           {"T.2", "First line."},
                           {"T.3", ""},
                           {"T.4", "Second line."},
                           {"KL.0", "3"},
                           {"KL.1", "MSGID: 2:5020/1 1a2b3c4d"},
                           {"KL.2", "SEEN-BY: 5020/1 2"},
                           {"KL.3", "PATH: 5020/1"},
                           {"V.0", "2"},
                           {"V.1", "2:5020/2 @20240101.000000.UTC other 1.0"},
                           {"V.2", "2:5020/1 @20240102.000000.UTC vorlA 1.32"},
                       }));
}

// A piece of 255 characters without a line end is continued by the next piece. For 600 letters,
// the \x01 and the CR make 602 characters, stored as 255, 255 and 92, and they come back as one
// line of 600. The cut at 1023 counts the \x01, which leaves 1022 letters.
TEST_F(AccessorsTest, SplitKludgeLinesAreJoined) {
  // Splits a line just as a stored text is split, so these cases follow the real piece length. The
  // cases that write their pieces by hand do so to choose what follows a full piece.
  auto pieces = [](const std::string& line) { return split_text_lines(line); };
  struct Case {
    const char* name;
    TextLines text;
    std::vector<std::string> expected;
  } cases[] = {
      {"ThreePieces", pieces("\x01" + std::string(600, 'a') + "\r"), {std::string(600, 'a')}},
      // The joined text stops at 1023 characters; the pieces after it that are
      // no kludges are not listed.
      {"CutAt1023", pieces("\x01" + std::string(1500, 'b') + "\r"), {std::string(1022, 'b')}},
      // Whatever the following line looks like, it is the rest of the line.
      {"ContinuationLooksLikeAKludge",
       {"\x01" + std::string(254, 'c'), "\x01MSGID: x\r", "\x01PID: y\r"},
       {std::string(254, 'c') + "\x01MSGID: x", "PID: y"}},
      // A full line that ends with its CR (or LF) was not split.
      {"FullLineWithItsEnd",
       {"\x01" + std::string(253, 'd') + "\r", "\x01TID: z\r"},
       {std::string(253, 'd'), "TID: z"}},
      {"FullLineEndingWithLf",
       {"\x01" + std::string(253, 'e') + "\n", "\x01TID: z\r"},
       {std::string(253, 'e'), "TID: z"}},
      // Nothing follows: the line stands as it is.
      {"LastLineWithoutEnd", {"\x01" + std::string(254, 'f')}, {std::string(254, 'f')}},
      {"SeenByIsSplitToo", pieces("SEEN-BY: " + std::string(300, '1') + "\r"),
       {"SEEN-BY: " + std::string(300, '1')}},
  };
  for (const Case& c : cases) EXPECT_EQ(kludge_lines(c.text), c.expected) << c.name;
}

// The AREA line counts as text, so the count is 3: "AREA:X", "one" and "two". With S.0 that makes
// four variables.
TEST_F(AccessorsTest, WorkedExampleOfGetText) {
  held_message().text_lines = {"AREA:X\r",   "one\r",  "two\r", "--- t\r", " * Origin: o (1:2/3)\r",
                               "SEEN-BY: 2/3\r", "\x01PATH: 2/3\r"};
  MapPool pool;
  run(fn_GetText, "GetText", {"S"}, &pool);
  EXPECT_EQ(pool.vars["S.0"], "3");
  EXPECT_EQ(pool.vars.size(), 4u);
}

TEST_F(AccessorsTest, ARejectedStemNameStopsAtOnce) {
  held_message().text_lines = {"a\r", "b\r", "c\r"};
  MapPool pool;
  // The pool refuses these two names, one in the middle of each stem.
  pool.reject = {"H.3", "T.2"};
  Call hdr = make_call("GetHdr", {"h"}, &pool);
  fn_GetHdr(hdr);
  Call text = make_call("GetText", {"t"}, &pool);
  fn_GetText(text);
  EXPECT_EQ(hdr.rc, 1);
  EXPECT_EQ(text.rc, 1);
  // H.4 to H.6 are missing because GetHdr ends at the refused H.3. T.0 is missing although T.1 is
  // there: GetText sets the count after the lines, so a stem that was broken off has none.
  EXPECT_EQ(pool.vars, (std::map<std::string, std::string>{
                           {"H.0", "Joe Doe"}, {"H.1", "2:5020/1"}, {"H.2", "Sysop"}, {"T.1", "a"}}));
}

// parse_msg() moves the Via line out of the text into via_lines and adds the program's own stamp
// after it, which makes two. GetVias then reads the list that parsing left.
TEST_F(AccessorsTest, GetViasOfAFreshlyStampedNetmail) {
  HeldMessage& held = held_message();
  held.message.from_address = FidoAddress(0, 5020, 2);
  held.message.to_address = FidoAddress(0, 345, 67);
  held.text_lines = {"Hi.\r", via("2:5020/2")};
  parse_msg(held.message, held.text_lines, held.via_lines, ParseContext{});
  MapPool pool;
  run(fn_GetVias, "GetVias", {"v"}, &pool);
  ASSERT_EQ(pool.vars["V.0"], "2");
  // Only the beginning is compared, because the time of the stamp follows it.
  EXPECT_EQ(pool.vars["V.2"].rfind("2:5020/1@fidonet @", 0), 0u) << pool.vars["V.2"];
}

// The checksum runs over all text lines in order, with their CR and LF, starting from 0. A second
// call gives the same value, so nothing is carried over from one call to the next, and changing
// one letter changes the result.
TEST_F(AccessorsTest, GetCRCOfATextInMemory) {
  held_message().text_lines = {"ab\r", "cd\r\n"};
  const std::uint32_t expected = crc32_update(0, "ab\rcd\r\n");
  const std::string first = run(fn_GetCRC, "GetCRC");
  EXPECT_EQ(first, strfmt("%x", expected));
  EXPECT_EQ(run(fn_GetCRC, "GetCRC"), first);
  held_message().text_lines[1] = "ce\r\n";
  EXPECT_NE(run(fn_GetCRC, "GetCRC"), first);
  held_message().text_lines.clear();
  EXPECT_EQ(run(fn_GetCRC, "GetCRC"), "0");  // no leading zeros, and 0 as "0"
  // Small letters: the register over "abc" from 0 has hexadecimal letters in it.
  held_message().text_lines = {"abc"};
  EXPECT_EQ(run(fn_GetCRC, "GetCRC"), strfmt("%x", crc32_update(0, "abc")));
  EXPECT_EQ(run(fn_GetCRC, "GetCRC"), to_lower(run(fn_GetCRC, "GetCRC")));
}

// The argument may be an address, the name of an address block or a macro that gives an address.
// Blanks and tabs around it are dropped, and the block name is found in either case, as "hubs" for
// "Hubs" shows.
TEST_F(AccessorsTest, RouteTo) {
  parse_block_line(kBtAddress, "Hubs", "2:5020/100", "test");
  parse_block_line(kBtAddress, "Hubs", "2:5020/200", "test");
  // These are the systems the message has already passed. A new route to one of them, as in the
  // second case, sets the loop flag.
  held_message().via_lines = {via("2:5020/1"), via("2:5020/9")};
  struct Case {
    const char* argument;
    const char* route_to;  // format_address
    const char* domain;
    bool za_loop;
  } cases[] = {
      {"2:345/67", "2:345/67", "", false},           // the value it had: still changed
      {" 2:5020/9@fidonet\t", "2:5020/9", "fidonet", true},  // went 2:5020/1 -> 2:5020/9
      {"hubs", "2:5020/100", "", false},              // the first line of the block
      {"%%TO%%", "2:345/67.1", "", false},            // macros are expanded
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    ActiveMessage& m = active_message();
    // The loop flag is set before each call and the changed flag is cleared with it. A route
    // outside the Via lines must therefore clear the first, and each call must set the second
    // anew.
    m.status = kStatusZaLoop;
    EXPECT_EQ(run(fn_RouteTo, "RouteTo", {c.argument}), "");
    EXPECT_EQ(format_address(m.route_to), c.route_to);
    EXPECT_EQ(m.route_to.domain(), c.domain);
    EXPECT_EQ((m.status & kStatusZaLoop) != 0, c.za_loop);
    EXPECT_NE(m.status & kStatusChanged, 0u);
    EXPECT_EQ(run(fn_GetRouting, "GetRouting"), c.route_to);
  }
}

TEST_F(AccessorsTest, RouteToNeitherAddressNorBlockEndsTheScript) {
  // Starts from 0 so that a changed flag set before the failure would show. The route and the
  // status must both be as they were when the handler throws.
  active_message().status = 0;
  Call call = make_call("RouteTo", {"nowhere"});
  ::testing::internal::CaptureStderr();
  try {
    fn_RouteTo(call);
    ADD_FAILURE() << "not fatal";
  } catch (const FatalError& e) {
    report_fatal(e);  // as the entry point does
    EXPECT_EQ(std::string(e.what()), "REXX (RouteTo), no such <Data Address> : `nowhere'\n");
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "\aREXX (RouteTo), no such <Data Address> : `nowhere'\n");
  EXPECT_TRUE(logged("REXX (RouteTo), no such <Data Address> : `nowhere'"));
  EXPECT_EQ(format_address(active_message().route_to), "2:345/67");
  EXPECT_EQ(active_message().status, 0u);
}

// NODELIST blocks answering from a map of zone:net/node to the uplink.
class MapLookup : public NodelistLookup {
 public:
  // The key has neither point nor domain, such as "2:5020/77". The value is only the node number
  // of the uplink; its zone and net are those of the address asked for.
  std::map<std::string, std::uint16_t> uplinks;
  // With no blocks of this kind, the answers have to come from nodelist_lookup() below.
  std::size_t v9_block_count() const override { return 0; }
  bool v9_lookup(std::size_t, const FidoAddress&, V9Listing&) override { return false; }
  std::size_t nodelist_block_count() const override { return 1; }
  std::uint16_t nodelist_lookup(std::size_t, const FidoAddress& a) override {
    // The address is rebuilt from zone, net and node, so 2:5020/77.3@fidonet finds the entry of
    // 2:5020/77.
    auto it = uplinks.find(format_address(FidoAddress(a.zone, a.net, a.node)));
    // 0xFFFF stands for not listed. It can't be 0, because 0 is a real answer: 2:5020/5 has the
    // uplink 2:5020/0.
    return it == uplinks.end() ? 0xFFFF : it->second;
  }
};

TEST_F(AccessorsTest, GetUplinkNeedsNoMessage) {
  state().current_message = 0;
  EXPECT_EQ(run(fn_GetUplink, "GetUplink", {"2:5020/77"}), "") << "no nodelist";
  MapLookup lookup;
  lookup.uplinks = {{"2:5020/77", 100}, {"2:5020/100", 100}, {"2:5020/5", 0}};
  // The lookup is a local object that is set by its address, so it has to be taken out again
  // below, before the test returns.
  set_nodelist_lookup(&lookup);
  struct Case {
    const char* argument;
    const char* result;
  } cases[] = {
      {"2:5020/77", "2:5020/100"}, {"2:5020/77.3@fidonet", "2:5020/100"},
      {"2:5020/100", "2:5020/100"}, {"2:5020/5", "2:5020/0"},
      {"2:5020/6", ""},
  };
  // For 2:5020/77 the map gives 100, which becomes 2:5020/100. A node that is its own uplink is
  // returned as it is, and one that is not listed gives an empty text.
  for (const Case& c : cases) EXPECT_EQ(run(fn_GetUplink, "GetUplink", {c.argument}), c.result);
  set_nodelist_lookup(nullptr);

  // An address without a node is fatal, unlike an unknown node, which gives an empty result.
  Call call = make_call("GetUplink", {"2:5020"});
  ::testing::internal::CaptureStderr();
  EXPECT_THROW(testing_support::reporting([&] { fn_GetUplink(call); }), FatalError);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "\aREXX (GetUplink), incorrect address : `2:5020'\n");
}

// The first line that is neither a \x01 line nor SEEN-BY decides. It must begin with AREA: in
// capitals; the name is trimmed but keeps its case. An AREA: line after body text does not count,
// so the message is netmail.
TEST_F(AccessorsTest, GetEchoName) {
  struct Case {
    const char* name;
    TextLines text;
    const char* result;
  } cases[] = {
      {"Netmail", {"Hello\r", "AREA:NOT.FIRST\r"}, ""},
      {"AfterControlLines", {"\x01PID: x\r", "SEEN-BY: 1/2\r", "AREA: SU.GENERAL \t\r\n", "x\r"},
       "SU.GENERAL"},
      {"CaseSensitive", {"area:SU.GENERAL\r"}, ""},
      {"AsWritten", {"AREA:Mixed.Case"}, "Mixed.Case"},
      {"Empty", {}, ""},
  };
  for (const Case& c : cases) {
    held_message().text_lines = c.text;
    EXPECT_EQ(run(fn_GetEchoName, "GetEchoName"), c.result) << c.name;
  }
}

// The macro values for the sample message, its saved copy and a system block.
TEST_F(AccessorsTest, MessageMacros) {
  // The block gives one address and domain for each zone, and the area NET below names it. The
  // destination 2:345/67.1 therefore picks 2:5020/1.5 for SYSTEM, and the sender 21:1/5 gets the
  // domain fsxnet.
  add_system_line("AKAS", "2:5020/1.5@fidonet fidonet 2");
  add_system_line("AKAS", "21:1/100@fsxnet fsxnet 21");
  areas().fido.push_back(MsgAreaDef{"", "NET", "AKAS", false});
  area_block().kind = kFidoArea;
  area_block().tag = "NET";
  HeldMessage& held = held_message();
  held.message.from_address = addr("21:1/5");
  // The destination comes first and the origin second, so INTLTO is the first word and INTLFROM
  // the last.
  held.message.intl = "2:345/67 21:1/5";
  held.message.reply = "2:345/67 abcd";
  held.message.msgid = "21:1/5 12345678";
  held.message.line_count = 2;
  held.message.status = kStatusChanged;
  // 0 means not yet computed, so MSGLENGTH has to count the text.
  held.message.length = 0;
  // The copy is taken here and then changed field by field, so that the OLD... macros can be told
  // from the others. Fields left alone, such as msgid and reply, give the same value in both.
  held.old_message = held.message;
  held.old_message.subject = "Old subject";
  held.old_message.from_name = "Old Joe";
  held.old_message.to_address = addr("21:1/7");
  held.old_message.from_address = addr("2:5020/3");
  held.old_message.route_to = addr("21:1/100");
  held.old_message.intl = "21:1/7 2:5020/3";
  held.old_message.line_count = 9;
  held.old_message.length = 0;
  // Cleared in the copy only, so the PRIVATE expected for OLDATTRIBUTES can come only from the
  // message itself.
  held.old_message.attributes = 0;
  const std::int32_t length = text_length(held.text_lines);

  struct Case {
    const char* name;
    std::string value;
  } cases[] = {
      {"ATTRIBUTES", "PRIVATE CHANGED"},
      {"FROM", "21:1/5"},
      {"FROMDOMAIN", "fsxnet"},
      {"FROMNAME", "Joe Doe"},
      {"INTLFROM", "21:1/5"},
      {"INTLTO", "2:345/67"},
      {"LINECOUNT", "2"},
      {"MSGIDFROM", "21:1/5 12345678"},
      {"MSGLENGTH", std::to_string(length)},
      {"REPLYTO", "2:345/67 abcd"},
      {"ROUTETO", "2:345/67"},
      {"SUBJECT", "Hello there"},
      {"SYSTEM", "2:5020/1.5"},  // the AKA for the destination's zone
      {"TIME", "05 Apr 98  13:07:42"},
      {"TO", "2:345/67.1"},
      {"TODOMAIN", "fidonet"},
      {"toname", "Sysop"},
      {"OLDATTRIBUTES", "PRIVATE CHANGED"},  // the message's own, not the copy's
      {"OLDFROM", "2:5020/3"},
      {"OLDFROMDOMAIN", "fidonet"},
      {"OLDFROMNAME", "Old Joe"},
      {"OLDINTLFROM", "2:5020/3"},
      {"OLDINTLTO", "21:1/7"},
      {"OLDLINECOUNT", "9"},
      {"OLDMSGIDFROM", "21:1/5 12345678"},
      {"OLDMSGLENGTH", "0"},  // as stored
      {"OLDREPLYTO", "2:345/67 abcd"},
      {"OLDROUTETO", "21:1/100"},
      {"OLDSUBJECT", "Old subject"},
      {"OLDTIME", "05 Apr 98  13:07:42"},
      {"OLDTO", "21:1/7"},
      {"OLDTODOMAIN", "fsxnet"},
      {"OLDTONAME", "Sysop"},
      {"PKTFROM", ""},  // not a packet area
      {"PKTTO", ""},
  };
  for (const Case& c : cases) {
    // Filled beforehand so that a macro that succeeds with an empty value, as PKTFROM does here,
    // differs from one that sets nothing.
    std::string value = "unset";
    EXPECT_TRUE(expand_macro(c.name, value)) << c.name;
    EXPECT_EQ(value, c.value) << c.name;
  }
  EXPECT_EQ(held.message.length, length) << "MSGLENGTH stores what it computed";
  EXPECT_EQ(held.old_message.length, 0);
  EXPECT_EQ(expand_macros("%%FROMNAME%% -> %%TONAME%%"), "Joe Doe -> Sysop");
}

// Without a system block both domains fall back to fidonet. The rest of the test keeps apart two
// outcomes: a macro that has no value returns false, while one with an empty value returns true.
TEST_F(AccessorsTest, MessageMacrosWithoutSystemBlockOrMessage) {
  std::string value;
  struct Case {
    const char* name;
    const char* value;
  } cases[] = {{"FROMDOMAIN", "fidonet"}, {"TODOMAIN", "fidonet"}, {"SYSTEM", "2:5020/1"}};
  for (const Case& c : cases) {
    EXPECT_TRUE(expand_macro(c.name, value)) << c.name;
    EXPECT_EQ(value, c.value) << c.name;
  }
  // A packet area whose packet header nobody can give yet: no value.
  area_block().kind = kPktArea;
  // In a packet area without a lookup the macro fails; in MessageMacros, outside a packet area, it
  // succeeds with an empty text.
  EXPECT_FALSE(expand_macro("PKTFROM", value));
  // Supplies both addresses at once; PKTFROM takes the first and PKTTO the second. The point is
  // written only when there is one: 2:5020/9 but 2:5020/1.2.
  set_packet_address_lookup([](FidoAddress& from, FidoAddress& to) {
    from = FidoAddress(2, 5020, 9);
    to = FidoAddress(2, 5020, 1, 2);
    return true;
  });
  EXPECT_TRUE(expand_macro("PKTFROM", value));
  EXPECT_EQ(value, "2:5020/9");
  EXPECT_TRUE(expand_macro("PKTTO", value));
  EXPECT_EQ(value, "2:5020/1.2");
  // The lookup is shared state that SetUp() does not reset, so it is removed here.
  set_packet_address_lookup(nullptr);

  state().current_message = 0;
  // A macro that fails must leave the caller's text as it was.
  value = "kept";
  for (const char* name : {"FROM", "OLDFROM", "ATTRIBUTES", "PKTFROM"}) {
    EXPECT_FALSE(expand_macro(name, value)) << name;
    EXPECT_EQ(value, "kept");
  }
  // SYSTEM needs no message, so it still gives its address here.
  EXPECT_TRUE(expand_macro("SYSTEM", value));
  EXPECT_EQ(value, "2:5020/1");
}

}  // namespace
}  // namespace vorla
