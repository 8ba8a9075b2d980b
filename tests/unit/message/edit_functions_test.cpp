// The REXX entries that change the text of the message in memory: AddLine,
// AddHeader, DeleteLine, KillKludge and SubstText.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "config/blocks.h"
#include "config/settings.h"
#include "message/active_message.h"
#include "message/attributes.h"
#include "message_fixture.h"
#include "support/fatal.h"
#include "package/call.h"
#include "package/fatal.h"
#include "package/handlers.h"
#include "package/state.h"
#include "support/temp_dir.h"
#include "support/map_pool.h"

namespace vorla {
namespace {

using message_testing::MessageTest;
using testing_support::MapPool;

// Each string becomes an argument that is present. A missing argument cannot be made this way;
// tests that need one write std::nullopt into the args themselves. The pool is kept as a bare
// pointer and has to outlive the call.
Call make_call(const char* name, std::vector<std::string> args, VariablePool* pool = nullptr) {
  Call c;
  c.name = name;
  for (auto& a : args) c.args.emplace_back(std::move(a));
  c.pool = pool;
  return c;
}

struct Outcome {
  bool fatal = false;
  std::string what;  // the logged form of the fatal message
  std::string err;   // standard error
  std::string result;
};

// Calls a handler and gathers what a script and its user would see. A fatal error is turned into
// fields of the outcome, so tests can compare its text; any other exception passes through and
// fails the test.
Outcome run(Handler fn, const char* name, std::vector<std::string> args,
            VariablePool* pool = nullptr) {
  Outcome o;
  Call c = make_call(name, std::move(args), pool);
  ::testing::internal::CaptureStderr();
  try {
    fn(c);
  } catch (const FatalError& e) {
    // Has to run while standard error is still captured, as the text compared in err comes from
    // here.
    report_fatal(e);  // as the entry point does
    o.fatal = true;
    o.what = e.what();
  }
  o.err = ::testing::internal::GetCapturedStderr();
  o.result = c.result;
  // The return code stays 0 after a fatal error too, so it says nothing about success.
  EXPECT_EQ(c.rc, 0);
  return o;
}

// An echomail message in memory: area line, MSGID, three body lines, tear,
// origin, SEEN-BY and PATH. Its stored length was computed already.
class EditFunctionsTest : public MessageTest {
 protected:
  void SetUp() override {
    MessageTest::SetUp();
    state().home_path.clear();
    reset_message();
  }
  // Tests refer to these lines by index: 0 is the area line, 1 the MSGID, 2 to 4 the body, 5 the
  // tear line, 6 the origin, 7 SEEN-BY and 8 PATH. Changing the list means changing the expected
  // indexes in the tests below.
  static void reset_message() {
    clear_active_message();
    state().current_message = 1;
    text() = {"AREA:TEST\r",   "\x01MSGID: 2:5020/1 1\r", "one\r",
              "two hello\r",   "Hello\r",                "--- tear\r",
              " * Origin: x (2:5020/1)\r", "SEEN-BY: 5020/1\r", "\x01PATH: 5020/1\r"};
    // Any number but 0 would do: an edit must set the length to 0, and this value shows that a
    // refused call left it alone.
    active_message().length = 1234;
  }
  void TearDown() override {
    // A check shared by all tests of this fixture: whatever an edit did, no stored line may exceed
    // the limit. It must run before the message is cleared.
    for (const std::string& line : text()) EXPECT_LE(line.size(), kMaxLineLength) << line;
    state().current_message = 0;
    state().home_path.clear();
    clear_active_message();
    MessageTest::TearDown();
  }
  static TextLines& text() { return held_message().text_lines; }
  static bool changed() { return (active_message().status & kStatusChanged) != 0; }
  // Changed set and the stored length forgotten, or neither.
  static void expect_changed(bool yes) {
    EXPECT_EQ(changed(), yes);
    EXPECT_EQ(active_message().length, yes ? 0 : 1234);
  }
  // Adds the strings to one block in order, a line for each. Calling it again with the same tag
  // would extend the block.
  static void text_block(const std::string& tag, const std::vector<std::string>& lines) {
    for (const std::string& l : lines) parse_block_line(kBtTextString, tag, l, "test");
  }
};

struct PrologueCase {
  Handler fn;
  const char* name;
  std::size_t min, max;  // argument counts accepted
  int no_message_level;
};

// The 99 stands for "more than is tested": AddLine and AddHeader ignore surplus arguments, so
// there is no count above the range to try.
const PrologueCase kPrologue[] = {
    {fn_AddLine, "AddLine", 1, 99, 3},     {fn_AddHeader, "AddHeader", 1, 99, 3},
    {fn_DeleteLine, "DeleteLine", 1, 1, 2}, {fn_KillKludge, "KillKludge", 0, 1, 3},
    {fn_SubstText, "SubstText", 1, 2, 3},
};

// Tries one argument more than allowed and, where at least one is needed, one fewer. SubstText
// takes 1 or 2, so it is called with 3 and with 0.
TEST_F(EditFunctionsTest, ArgumentCountsAndMissingArguments) {
  for (const PrologueCase& c : kPrologue) {
    SCOPED_TRACE(c.name);
    const std::string prefix = std::string("REXX (") + c.name + "),";
    std::vector<std::size_t> wrong = {c.max + 1};
    if (c.min > 0) wrong.push_back(c.min - 1);
    for (std::size_t argc : wrong) {
      // Skips the 100 arguments that come from a maximum of 99, since those calls would be
      // accepted.
      if (argc > 50) continue;
      Outcome o = run(c.fn, c.name, std::vector<std::string>(argc, "x"));
      EXPECT_TRUE(o.fatal);
      EXPECT_EQ(o.what, prefix + " argument count\n");
      EXPECT_EQ(o.err, "\a" + prefix + " argument count\n");
    }
    if (c.max == 0) continue;
    Call call = make_call(c.name, {});
    // The count is within range but the arguments are missing, so the call gets past the count
    // check and must fail on the next one.
    call.args.assign(c.max > 2 ? 2 : c.max, std::nullopt);
    ::testing::internal::CaptureStderr();
    EXPECT_THROW(testing_support::reporting([&] { c.fn(call); }), FatalError);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "\a" + prefix + " argument invalid or missing\n");
  }
  EXPECT_EQ(text().size(), 9u);
  expect_changed(false);
}

// The nine lines are still in memory; the zero in current_message alone stops the functions from
// editing them.
TEST_F(EditFunctionsTest, NoMessageIsLoggedAndChangesNothing) {
  state().current_message = 0;
  for (const PrologueCase& c : kPrologue) {
    SCOPED_TRACE(c.name);
    Outcome o = run(c.fn, c.name, std::vector<std::string>(c.min == 0 ? 0 : 1, "~+hello"));
    EXPECT_FALSE(o.fatal) << o.what;
    EXPECT_EQ(o.result, "");
    EXPECT_TRUE(logged(std::string("REXX (") + c.name + "), no active message in memory"));
  }
  EXPECT_EQ(text().size(), 9u);
  expect_changed(false);
}

// The log is collected over the test, so the call at level 1 has to come first. After the level 2
// call the line would be there and its absence could no longer be shown.
TEST_F(EditFunctionsTest, DeleteLineLogsNoMessageAtLevelTwo) {
  state().current_message = 0;
  debug_log_state().level = 1;
  run(fn_DeleteLine, "DeleteLine", {"1"});
  EXPECT_FALSE(logged("REXX (DeleteLine), no active message in memory"));
  debug_log_state().level = 2;
  run(fn_DeleteLine, "DeleteLine", {"1"});
  EXPECT_TRUE(logged("REXX (DeleteLine), no active message in memory"));
}

// ---- AddLine ----

TEST_F(EditFunctionsTest, AddLinePositions) {
  struct Case {
    std::vector<std::string> args;
    std::size_t at;
  };
  const Case cases[] = {
      {{"new"}, 2},           // default 1: after the area line and the kludges
      {{"new", "1"}, 2},      // the area line is not counted
      {{"new", "3"}, 4},      // before the third body line
      {{"new", "-1"}, 7},     // after the origin, before SEEN-BY
      {{"new", "0"}, 0},      // before the area line
      {{"new", "2", "more arguments are ignored"}, 3},
      {{"new", ""}, 0},       // an empty number reads as 0
      {{"new", "1234"}, 5},   // its first three characters: 123, stops at the tear line
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1 < c.args.size() ? 1 : 0]);
    // Without a fresh message each row would find the lines added by the ones before it, and the
    // indexes would be off.
    reset_message();
    Outcome o = run(fn_AddLine, "AddLine", c.args);
    EXPECT_FALSE(o.fatal) << o.what;
    EXPECT_EQ(o.result, "");
    ASSERT_EQ(text().size(), 10u);
    EXPECT_EQ(text()[c.at], "new\r");
    expect_changed(true);
  }
}

// Just digits, with a minus sign allowed in front, make a line number; a blank or a plus sign is
// refused. The message is not reset between the values because a refused call must leave it alone.
TEST_F(EditFunctionsTest, AddLineRefusesAnIncorrectLineNumber) {
  for (const char* bad : {"x", " 1", "1a", "+1"}) {
    SCOPED_TRACE(bad);
    Outcome o = run(fn_AddLine, "AddLine", {"new", bad});
    EXPECT_TRUE(o.fatal);
    EXPECT_EQ(o.what, std::string("REXX (AddLine), incorrect lineNo: `") + bad + "'\n");
    EXPECT_EQ(o.err, "\a" + o.what);
  }
  EXPECT_EQ(text().size(), 9u);
  expect_changed(false);
}

// A text ending with a period is tried as a stem: NAME.0 gives the count and NAME.1 onwards the
// lines. If the pool has no such stem the text is added as it stands, so ordinary sentences still
// work.
TEST_F(EditFunctionsTest, AddLineStemsAndTextsEndingWithAPeriod) {
  MapPool pool;
  pool.vars = {{"LINES.0", "2"}, {"LINES.1", "first"}, {"LINES.2", "second"}};
  run(fn_AddLine, "AddLine", {"LINES.", "-1"}, &pool);
  ASSERT_EQ(text().size(), 11u);
  // The lines of a stem go in as a group and keep their order, even when placed from the end.
  EXPECT_EQ(text()[7], "first\r");
  EXPECT_EQ(text()[8], "second\r");
  // No such stem: the text is its own line.
  run(fn_AddLine, "AddLine", {"see you."}, &pool);
  EXPECT_EQ(text()[2], "see you.\r");
  // An empty stem adds nothing.
  pool.vars = {{"NONE.0", "0"}};
  run(fn_AddLine, "AddLine", {"NONE.", "-1"}, &pool);
  // Two lines from the stem and one sentence on top of nine make 12, so the empty stem added
  // nothing.
  EXPECT_EQ(text().size(), 12u);
}

TEST_F(EditFunctionsTest, AddLineLongTextKeepsTheLineShape) {
  std::string long_text(400, 'L');
  run(fn_AddLine, "AddLine", {long_text});
  // The first 255 characters are taken; with the CR they need two lines.
  EXPECT_EQ(text()[2], std::string(255, 'L'));
  // An entry without a CR runs on into the next one. The two entries are therefore still one line
  // of the message.
  EXPECT_EQ(text()[3], "\r");
}

TEST_F(EditFunctionsTest, AddLineExpandsMacros) {
  setenv("VORLA_EDIT_WHO", "World", 1);
  run(fn_AddLine, "AddLine", {"Hello %VORLA_EDIT_WHO%"});
  // The environment belongs to the whole test program, so the variable is removed before a failed
  // comparison could leave it behind.
  unsetenv("VORLA_EDIT_WHO");
  EXPECT_EQ(text()[2], "Hello World\r");
}

// ---- AddHeader ----

class AddHeaderTest : public EditFunctionsTest {
 protected:
  // Writes a file into the temporary directory and returns its full path, for tests that name the
  // file directly.
  std::string put(const std::string& name, const std::string& contents) {
    std::string path = dir_ / name;
    testing_support::spit(path, contents);
    return path;
  }
  testing_support::TempDir dir_;
};

// A name without an extension gets .tpl. Line ends of both kinds become a single CR, and the empty
// line in the file is kept, so three lines are added to nine.
TEST_F(AddHeaderTest, TemplateFromTheTemplateDirectory) {
  settings().template_path = dir_.dir();
  put("hdr.tpl", "Hi there,\r\n\nsecond\n");
  Outcome o = run(fn_AddHeader, "AddHeader", {"hdr"});
  EXPECT_FALSE(o.fatal) << o.what;
  ASSERT_EQ(text().size(), 12u);
  EXPECT_EQ(text()[2], "Hi there,\r");
  EXPECT_EQ(text()[3], "\r");
  EXPECT_EQ(text()[4], "second\r");
  EXPECT_EQ(text()[5], "one\r");
  expect_changed(true);
}

// AddLine takes 0 as "before the area line", but AddHeader treats it as 1. The name has an
// extension already, so .tpl is not added.
TEST_F(AddHeaderTest, LineNumberZeroMeansOne) {
  settings().template_path = dir_.dir();
  put("sig.txt", "-- sig\n");
  run(fn_AddHeader, "AddHeader", {"sig.txt", "0"});
  EXPECT_EQ(text()[2], "-- sig\r");
  run(fn_AddHeader, "AddHeader", {"sig.txt", "-1"});
  // The first call moved the origin from index 6 to 7, so the place behind it is now index 8.
  EXPECT_EQ(text()[8], "-- sig\r");
}

TEST_F(AddHeaderTest, HomePathComesFirstThenTheDirectoryThenTheName) {
  testing_support::TempDir home;
  mkdir((home / "tpl").c_str(), 0777);
  testing_support::spit(home / "tpl/a.tpl", "from home\n");
  state().home_path = home.dir();
  settings().template_path = "tpl/";
  // Relative template directory: only the home path finds it here.
  run(fn_AddHeader, "AddHeader", {"a"});
  EXPECT_EQ(text()[2], "from home\r");
  // An absolute name is found as it is.
  std::string path = put("b.tpl", "by name\n");
  // The template directory and home path are still set, so this shows that the plain name is tried
  // when the searches there fail.
  run(fn_AddHeader, "AddHeader", {path});
  EXPECT_EQ(text()[2], "by name\r");
}

// A template that is not there is no error for the script: the call logs the name, with its
// extension added, and leaves the message alone.
TEST_F(AddHeaderTest, MissingTemplateIsLoggedAndSkipped) {
  settings().template_path = dir_.dir();
  Outcome o = run(fn_AddHeader, "AddHeader", {"nope"});
  EXPECT_FALSE(o.fatal);
  EXPECT_EQ(text().size(), 9u);
  expect_changed(false);
  EXPECT_TRUE(logged("template file not found: `nope.tpl'"));
}

TEST_F(AddHeaderTest, UnreadableTemplateIsFatal) {
  settings().template_path = dir_.dir();
  // A directory of that name exists, so the search succeeds, but it cannot be read as a file. That
  // gives the fatal case without relying on file permissions, which do not hold back the
  // superuser.
  mkdir((dir_ / "dir.tpl").c_str(), 0777);
  Outcome o = run(fn_AddHeader, "AddHeader", {"dir"});
  EXPECT_TRUE(o.fatal);
  EXPECT_EQ(o.what, "read_tpl: can`t open template file: `" + dir_.dir() + "dir.tpl'\n");
  // The message is searched for and not compared whole, because other text may reach standard
  // error as well.
  EXPECT_NE(o.err.find("\a" + o.what), std::string::npos) << o.err;
  EXPECT_EQ(text().size(), 9u);
}

// The template is missing too, which would only be logged, so the fatal error proves that the line
// number is read first.
TEST_F(AddHeaderTest, BadLineNumberIsFatalBeforeTheFileIsLookedFor) {
  Outcome o = run(fn_AddHeader, "AddHeader", {"nope", "a1"});
  EXPECT_TRUE(o.fatal);
  EXPECT_EQ(o.what, "REXX (AddHeader), incorrect lineNo: `a1'\n");
}

// ---- DeleteLine ----

struct DeleteCase {
  const char* spec;
  const char* result;
  std::vector<std::size_t> removed;  // indexes of the original text
};

// The numbers here differ from AddLine: the area line is 1 and the MSGID is not counted, so "3"
// removes index 3, "two hello". The result tells whether something was removed, not how much:
// "+~hello" takes out two lines and still returns "1".
TEST_F(EditFunctionsTest, DeleteLineByNumberAndByText) {
  // Off, so the lines of the blocks are plain text and not expressions.
  settings().use_regexp = false;
  text_block("HELLO", {"hello"});
  text_block("TWO", {"nothing", "'Hello'"});
  const DeleteCase cases[] = {
      {"3", "1", {3}},           // the third body line; the area line counts
      {"1", "1", {0}},           // the area line itself
      {"0", "1", {0}},           // 0 is taken as 1
      {"9", "0", {}},            // no ninth body line
      {"-5", "0", {}},           // negative
      {"-n 2", "1", {2}},
      {"-n2", "1", {2}},
      {"-s ~hello", "1", {3}},   // block HELLO, loose: first line containing it
      {"-s hello", "0", {}},     // exact: no line is just "hello"
      {"-s +~hello", "1", {3, 4}},
      {"~@HELLO", "1", {3}},     // the text itself, loose
      {"@Hello", "1", {4}},
      {"@ ~ + \"o\"", "1", {2, 3, 4, 6}},  // blanks between modifiers, quotes removed
      {"two", "1", {4}},         // block TWO: its second line, quotes removed
      {"@SEEN-BY: 5020/1", "1", {7}},
      {"-s 3", "0", {}},         // -s: 3 is the name of a block, not a number
  };
  // Defined so that "-s 3" finds a block. No line equals "three", which gives "0"; without the
  // block the call would end the script.
  text_block("3", {"three"});
  for (const DeleteCase& c : cases) {
    SCOPED_TRACE(c.spec);
    reset_message();
    TextLines before = text();
    Outcome o = run(fn_DeleteLine, "DeleteLine", {c.spec});
    EXPECT_FALSE(o.fatal) << o.what;
    EXPECT_EQ(o.result, c.result);
    TextLines expected;
    // Builds the expected text from the untouched copy, so a line that was moved or altered fails
    // as well as one wrongly removed or kept.
    for (std::size_t i = 0; i < before.size(); ++i) {
      bool gone = false;
      for (std::size_t k : c.removed) gone |= k == i;
      if (!gone) expected.push_back(before[i]);
    }
    EXPECT_EQ(text(), expected);
    expect_changed(!c.removed.empty());
  }
}

// "^t.o" is tied to the start of a line, so "two hello" goes and "--- tear" stays. "Hello" then
// moves up to index 3.
TEST_F(EditFunctionsTest, DeleteLineWithExpressionBlock) {
  settings().use_regexp = true;
  settings().rx_ignore_case = true;
  text_block("RX", {"^t.o"});
  Outcome o = run(fn_DeleteLine, "DeleteLine", {"+rx"});
  EXPECT_EQ(o.result, "1");
  EXPECT_EQ(text().size(), 8u);
  EXPECT_EQ(text()[3], "Hello\r");
}

// A search text counts as empty after its modifiers and quotes are taken off, so "@~+" is refused
// like "". An unknown block is an error of its own, unlike a block whose lines match nothing.
TEST_F(EditFunctionsTest, DeleteLineRefusals) {
  struct Case {
    const char* spec;
    const char* what;
  };
  const Case cases[] = {
      {"-n x", "REXX (DeleteLine), syntax : `-n x'\n"},
      {"-n", "REXX (DeleteLine), syntax : `-n'\n"},
      {"-n 1 2", "REXX (DeleteLine), syntax : `-n 1 2'\n"},
      {"-s", "REXX (DeleteLine), syntax : `-s'\n"},
      {"-s   ", "REXX (DeleteLine), syntax : `-s'\n"},
      {"~@''", "REXX (DeleteLine), string to kill empty: `~@'''\n"},
      {"@~+", "REXX (DeleteLine), string to kill empty: `@~+'\n"},
      {"", "REXX (DeleteLine), string to kill empty: `'\n"},
      {"nosuch", "REXX (DeleteLine), no such <Data TextString> : `nosuch'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    Outcome o = run(fn_DeleteLine, "DeleteLine", {c.spec});
    EXPECT_TRUE(o.fatal);
    EXPECT_EQ(o.what, c.what);
    EXPECT_EQ(o.err, "\a" + o.what);
  }
  EXPECT_EQ(text().size(), 9u);
  expect_changed(false);
}

// ---- KillKludge ----

TEST_F(EditFunctionsTest, KillKludgeSelections) {
  text() = {"\x01MSGID: 1\r", "\x01PID: x\r", "body\r", "SEEN-BY: 1/1\r", "\x01Via 2:1/1\r"};
  // The entry with "!" protects PID only while the block is used directly. With "!kl" the lines to
  // keep are those the block would remove, so MSGID stays and PID goes with the rest.
  parse_block_line(kBtKludge, "KL", "MSGID: !PID:", "test");
  struct Case {
    std::vector<std::string> args;
    std::vector<std::size_t> kept;
  };
  const Case cases[] = {
      {{}, {2}},
      {{"@MSGID: PID:"}, {2, 3, 4}},
      {{"@MSGID PID"}, {0, 1, 2, 3, 4}},  // exact: the colons are missing
      {{"~@msgid pid"}, {2, 3, 4}},
      {{"!@MSGID:"}, {0, 2}},
      {{"@~!MSGID:"}, {0, 2}},
      {{"@SEEN-BY:"}, {0, 1, 2, 4}},
      {{"  KL  "}, {1, 2, 3, 4}},  // the "!" entry PID: removes nothing
      {{"!kl"}, {0, 2}},
  };
  const TextLines original = text();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
    text() = original;
    active_message().status = 0;
    // Status and length are put back for each row, or the change made by one row would hide what
    // the next one did.
    active_message().length = 1234;
    Outcome o = run(fn_KillKludge, "KillKludge", c.args);
    EXPECT_FALSE(o.fatal) << o.what;
    EXPECT_EQ(o.result, "");
    TextLines expected;
    for (std::size_t i : c.kept) expected.push_back(original[i]);
    EXPECT_EQ(text(), expected);
    expect_changed(c.kept.size() != original.size());
  }
  EXPECT_TRUE(logged("kill_kludge: direct kludge: `MSGID: PID:'"));
}

// The alternatives take out the MSGID and Via lines, and the "!" entry leaves PID alone. The body
// line has no control character in front, so it cannot match.
TEST_F(EditFunctionsTest, KillKludgeWithExpressionBlock) {
  text() = {"\x01MSGID: 1\r", "\x01PID: x\r", "body\r", "\x01Via 2:1/1\r"};
  settings().use_regexp = true;
  // Each entry is compiled with its SOH in front.
  parse_block_line(kBtKludge, "RXK", "(MSGID|Via) !PID", "test");
  run(fn_KillKludge, "KillKludge", {"RXK"});
  EXPECT_EQ(text(), (TextLines{"\x01PID: x\r", "body\r"}));
}

// Each modifier may be given once, on either side of the "@"; a second "!" or "~" is a syntax
// error. So is an "@" with no names, or just blanks, behind it.
TEST_F(EditFunctionsTest, KillKludgeRefusals) {
  struct Case {
    const char* arg;
    const char* what;
  };
  const Case cases[] = {
      {"!!@MSGID:", "REXX (KillKludge), syntax: `!!@MSGID:'\n"},
      {"~@~MSGID:", "REXX (KillKludge), syntax: `~@~MSGID:'\n"},
      {"@", "REXX (KillKludge), syntax: `@'\n"},
      {"!@   ", "REXX (KillKludge), syntax: `!@'\n"},
      {"nosuch", "kill_kludge error:  no such <Data Kludge> : `nosuch'\n"},
      {"", "kill_kludge error:  no such <Data Kludge> : `'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    Outcome o = run(fn_KillKludge, "KillKludge", {c.arg});
    EXPECT_TRUE(o.fatal);
    EXPECT_EQ(o.what, c.what);
    EXPECT_EQ(o.err, "\a" + o.what);
  }
  EXPECT_EQ(text().size(), 9u);
  expect_changed(false);
}

// ---- SubstText ----

TEST_F(EditFunctionsTest, SubstTextWithTwoArguments) {
  struct Case {
    std::vector<std::string> args;
    const char* result;
    std::size_t line;
    const char* expected;
  };
  const Case cases[] = {
      {{"one", "1"}, "1", 2, "1\r"},
      {{"hello", "bye"}, "0", 3, "two hello\r"},   // exact: only a whole line
      {{"~hello", "bye"}, "1", 3, "two bye\r"},    // loose: inside a line
      {{"~hello", "bye"}, "1", 4, "Hello\r"},      // ... only the first line
      {{"+~hello", "bye"}, "1", 3, "two bye\r"},
      {{"~+ello", "ELLO"}, "1", 4, "HELLO\r"},
      {{"~Hello", "Bye"}, "1", 3, "two hello\r"},  // "two hello" has it in other letters
      {{"~Hello", "Bye"}, "1", 4, "Bye\r"},
      {{"'~two '", "2 "}, "0", 3, "two hello\r"},  // quotes come off after the modifiers
      {{"~'two '", "\"2: \""}, "1", 3, "2: hello\r"},
      {{"~", "x"}, "0", 2, "one\r"},                // empty search text
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " -> " + c.args[1]);
    reset_message();
    Outcome o = run(fn_SubstText, "SubstText", c.args);
    EXPECT_FALSE(o.fatal) << o.what;
    EXPECT_EQ(o.result, c.result);
    EXPECT_EQ(text()[c.line], c.expected);
    expect_changed(std::string(c.result) == "1");
  }
}

// With "+" the search goes on through the text, yet of the three spellings in the first line only
// "hello" is replaced. A message with nothing but other spellings gives "0" and is not marked as
// changed.
TEST_F(EditFunctionsTest, RegressionSubstTextLooseEveryEndsOnOtherLetters) {
  text() = {"HELLO hello HeLLo\r", "HELLO\r"};
  Outcome o = run(fn_SubstText, "SubstText", {"~+hello", "bye"});
  EXPECT_EQ(o.result, "1");
  EXPECT_EQ(text(), (TextLines{"HELLO bye HeLLo\r", "HELLO\r"}));
  text() = {"HELLO\r"};
  // The first call set the changed mark; it is cleared so that the last check speaks for the
  // second call alone.
  active_message().status = 0;
  o = run(fn_SubstText, "SubstText", {"~+hello", "bye"});
  EXPECT_EQ(o.result, "0");
  EXPECT_FALSE(changed());
}

// Block lines are read in pairs, text and replacement, and the modifiers of the argument hold for
// the whole block. A "~" inside a block line is therefore an ordinary character.
TEST_F(EditFunctionsTest, SubstTextWithBlockPairs) {
  text_block("PAIRS", {"one", "ONE", "~two", "2", "Hello"});
  Outcome o = run(fn_SubstText, "SubstText", {"~pairs"});
  EXPECT_EQ(o.result, "1");
  EXPECT_EQ(text()[2], "ONE\r");
  EXPECT_EQ(text()[3], "two hello\r");  // "~two" is the text searched
  // Replacing the whole text with nothing empties the line but does not delete it.
  EXPECT_EQ(text()[4], "\r");           // the last line alone: replaced by nothing
}

TEST_F(EditFunctionsTest, SubstTextWithExpressionBlock) {
  settings().use_regexp = true;
  text_block("RXS", {"l+", "L", "^(one|two)", "#"});
  Outcome o = run(fn_SubstText, "SubstText", {"+RXS"});
  EXPECT_EQ(o.result, "1");
  EXPECT_EQ(text()[2], "#\r");
  // The pairs work one after the other: "l+" takes both letters at once and makes "two heLo", then
  // "^(one|two)" makes "# heLo".
  EXPECT_EQ(text()[3], "# heLo\r");
  EXPECT_EQ(text()[4], "HeLo\r");
  EXPECT_EQ(text()[7], "SEEN-BY: 5020/1\r");
}

// The block name is reported without the "~" that stood before it in the argument.
TEST_F(EditFunctionsTest, SubstTextUnknownBlockIsFatal) {
  Outcome o = run(fn_SubstText, "SubstText", {"~nosuch"});
  EXPECT_TRUE(o.fatal);
  EXPECT_EQ(o.what, "select, no such <Data TextString> : `nosuch'\n");
  EXPECT_EQ(o.err, "\a" + o.what);
  expect_changed(false);
}

TEST_F(EditFunctionsTest, SubstTextGrowthKeepsEveryLineShort) {
  text() = {std::string(250, 'a') + " x\r"};
  Outcome o = run(fn_SubstText, "SubstText", {"~x", std::string(300, 'R')});
  EXPECT_EQ(o.result, "1");
  // Of the 300 characters 255 are used, giving 250 + 1 + 255 and the CR, 507 in all. That is too
  // long for one entry, so the entries are joined before comparing, and TearDown checks the length
  // of each.
  EXPECT_EQ(join_text_lines(text()), std::string(250, 'a') + " " + std::string(255, 'R') + "\r");
}

}  // namespace
}  // namespace vorla
