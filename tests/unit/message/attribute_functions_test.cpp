// SetAttribute, SetFlavor, SetMessageTime and CheckPath on the message in memory.
#include "message/attribute_functions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/blocks.h"
#include "message/attributes.h"
#include "message/dates.h"
#include "package/handlers.h"
#include "readdress_fixture.h"
#include "support/temp_dir.h"

namespace vorla {
namespace {

using message_testing::FatalEnd;
using message_testing::HeldMessageFixture;
using message_testing::make_call;
using message_testing::run_fatal;
using message_testing::ScopedTz;

// The header line that the log shows ahead of the attribute and flavour changes tested here. It is
// compared whole, so it has to agree with the names and addresses that the fixture's netmail()
// gives its message.
const char kHeader[] = "1 Sender (1:234/56.7) -> Sysop (2:345/67)";

// Every entry point of this file: argument counts, missing arguments, and what each
// says without a message in memory.
class AttributeCallTest : public HeldMessageFixture {};

// Shows the order of the checks: argument count and missing arguments end the script even with no
// message in memory, so they come before the test for a message. A call with good arguments then
// logs the lack of a message and returns an empty result.
TEST_F(AttributeCallTest, ArgumentRulesAndNoMessage) {
  struct Case {
    Handler fn;
    // Goes into the call and into the expected "REXX (name)," prefix. fn_SetFlavor runs under two
    // spellings, and its messages have to repeat the spelling the script used.
    const char* name;
    std::vector<std::optional<std::string>> args;
    const char* fatal_text;  // "" when the call returns
  };
  const Case cases[] = {
      {fn_SetAttribute, "SetAttribute", {"@ Private"}, ""},
      {fn_SetAttribute, "SetAttribute", {}, " argument count\n"},
      {fn_SetAttribute, "SetAttribute", {"a", "b"}, " argument count\n"},
      {fn_SetAttribute, "SetAttribute", {std::nullopt}, " argument invalid or missing\n"},
      {fn_SetFlavor, "SetFlavor", {}, ""},
      {fn_SetFlavor, "SetFlavour", {"crash"}, ""},
      {fn_SetFlavor, "SetFlavour", {"a", "b"}, " argument count\n"},
      {fn_SetFlavor, "SetFlavor", {std::nullopt}, " argument invalid or missing\n"},
      {fn_SetMessageTime, "SetMessageTime", {}, ""},
      {fn_SetMessageTime, "SetMessageTime", {"x"}, ""},
      {fn_SetMessageTime, "SetMessageTime", {"a", "b"}, " argument count\n"},
      {fn_SetMessageTime, "SetMessageTime", {std::nullopt}, " argument invalid or missing\n"},
      {fn_CheckPath, "CheckPath", {"@path ."}, ""},
      {fn_CheckPath, "CheckPath", {"a", "b", "c"}, ""},
      {fn_CheckPath, "CheckPath", {}, " argument count\n"},
      {fn_CheckPath, "CheckPath", {"a", std::nullopt}, " argument invalid or missing\n"},
  };
  // Zero means no message in memory. It is set once, before the loop, because no row brings a
  // message in.
  state().current_message = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " with " + std::to_string(c.args.size()));
    Call call = make_call(c.name, c.args);
    const std::string prefix = "REXX (" + std::string(c.name) + "),";
    FatalEnd end = run_fatal([&] { c.fn(call); });
    // An empty fatal_text marks the rows that must return. ASSERT is used for the fatal flag so
    // that the result and the log are not judged after an unexpected end.
    if (std::string(c.fatal_text).empty()) {
      ASSERT_FALSE(end.fatal) << end.what;
      EXPECT_EQ(call.result, "");
      EXPECT_TRUE(logged(prefix + " no active message in memory"));
    } else {
      EXPECT_EQ(end.what, prefix + c.fatal_text);
    }
  }
  // Checked after the whole table: neither the refused calls nor the accepted ones may touch the
  // status word of the message.
  EXPECT_EQ(held_message().message.status, 0u);
}

// ---- SetAttribute ----

class SetAttributeTest : public HeldMessageFixture {
 protected:
  // Runs one SetAttribute call and hands back its result. A fatal error passes straight through,
  // so tests that expect one wrap this helper in run_fatal.
  std::string set(const std::string& spec) {
    Call call = make_call("SetAttribute", {spec});
    fn_SetAttribute(call);
    return call.result;
  }
};

// The result lists the attributes the message has afterwards, not just the names given: LOCAL was
// set before the first row and is returned too. It has three parts joined by blanks, header names,
// FLAGS names and status names. With no FLAGS names two blanks meet, as in "CRASH  CHANGED", and
// with no header names either the text starts with both. If the words end as they began, as with
// "@ Crash !crash", the result is empty.
TEST_F(SetAttributeTest, DirectNamesChangeTheWordsAndReturnTheirTexts) {
  struct Case {
    const char* spec;
    std::uint16_t attributes_before;
    std::uint32_t status_before;
    std::uint16_t attributes_after;
    std::uint32_t status_after;
    const char* result;
  };
  const Case cases[] = {
      {"@attribute Private !Crash", kAttrCrash | kAttrLocal, 0, kAttrLocal | kAttrPrivate,
       kStatusChanged, "LOCAL PRIVATE  CHANGED"},
      {"@ATTR crash", 0, 0, kAttrCrash, kStatusChanged, "CRASH  CHANGED"},
      {"@ Crash !crash", 0, 0, 0, 0, ""},
      // "!Changed" leaves the message unmarked, so nothing is logged or returned.
      {"@attribute !Changed Crash", 0, 0, kAttrCrash, 0, ""},
      {"@attribute !Changed", 0, kStatusChanged, 0, 0, ""},
      // Intl says what the text holds: it cannot be cleared.
      {"@ !Intl", 0, kStatusIntl, 0, kStatusIntl, ""},
      {"@ Changed", 0, 0, 0, kStatusChanged, "  CHANGED"},
      {"@ User1 !Null", 0, kStatusNull, 0, kStatusUser1 | kStatusChanged, "  CHANGED USER1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    // A new message for each row, so that bits set by one row cannot leak into the next. The words
    // are overwritten afterwards with the row's starting values.
    netmail({"Body\r"});
    msg().attributes = c.attributes_before;
    msg().status = c.status_before;
    EXPECT_EQ(set(c.spec), c.result);
    EXPECT_EQ(msg().attributes, c.attributes_after);
    // The header-logged bit is bookkeeping for the log and may be set by the call itself. Masking
    // it out lets the table state just the bits the spec is about.
    EXPECT_EQ(msg().status & ~kStatusHeaderLogged, c.status_after);
    // None of these specs names a FLAGS attribute or an invalidation, so the text has to stay as
    // it was.
    EXPECT_EQ(text(), TextLines{"Body\r"});
  }
}

// A repeated call finds the bits already as asked: it returns nothing and logs no header or change
// line. The two trace lines about the argument still appear, since they are written before the
// outcome is known.
TEST_F(SetAttributeTest, SecondSameCallChangesAndLogsNothing) {
  netmail({"Body\r"});
  EXPECT_EQ(set("@attribute Private !Crash"), "PRIVATE  CHANGED");
  EXPECT_EQ(set("@attribute Private !Crash"), "");
  const std::vector<std::string> expected = {
      "SetAttribute: attrs string after all expansions: `@attribute Private !Crash'",
      "SetAttribute: set attribute directly: `Private !Crash'",
      kHeader,
      "   Changed Attributes : PRIVATE  CHANGED",
      "SetAttribute: attrs string after all expansions: `@attribute Private !Crash'",
      "SetAttribute: set attribute directly: `Private !Crash'",
  };
  // The whole log is compared, in order, so an extra line from the second call would fail here.
  EXPECT_EQ(log_texts(), expected);
}

// FLAGS attributes live in the text as well as in a word of the message. Setting them puts a FLAGS
// line after INTL, and clearing the last one takes the line out again. Names are written in table
// order, so "DIR Cfm" comes back as CFM DIR.
TEST_F(SetAttributeTest, FlagsNamesRewriteTheFlagsLine) {
  netmail({"\x01INTL 2:345/67 1:234/56\r", "Body\r"});
  EXPECT_EQ(set("@ DIR Cfm"), " CFM DIR CHANGED");
  EXPECT_EQ(msg().flags_attributes, kFlagDir | kFlagCfm);
  EXPECT_EQ(text(), (TextLines{"\x01INTL 2:345/67 1:234/56\r", "\x01" "FLAGS CFM DIR\r", "Body\r"}));
  set("@ !cfm !dir");
  EXPECT_EQ(msg().flags_attributes, 0);
  EXPECT_EQ(text(), (TextLines{"\x01INTL 2:345/67 1:234/56\r", "Body\r"}));
}

// Two block lines with the same tag add up to one list, and the tag is found in small letters too.
// From Crash, the list PRIVATE !CRASH HOLD gives Private and Hold.
TEST_F(SetAttributeTest, BlocksApplyTheirNamesInOrderOrInverted) {
  parse_block_line(kBtAttribute, "ATTRS", "PRIVATE !CRASH", "test");
  parse_block_line(kBtAttribute, "ATTRS", "HOLD", "test");
  netmail({"Body\r"});
  msg().attributes = kAttrCrash;
  EXPECT_EQ(set("attrs"), "HOLD PRIVATE  CHANGED");
  EXPECT_EQ(msg().attributes, kAttrPrivate | kAttrHold);

  netmail({"Body\r"});
  msg().attributes = kAttrPrivate | kAttrHold;
  msg().status = 0;
  set("!ATTRS");
  // The inverted block turns each name round: PRIVATE and HOLD are cleared and !CRASH sets Crash.
  // Starting from Private and Hold, Crash alone is left.
  EXPECT_EQ(msg().attributes, kAttrCrash);
  EXPECT_TRUE(logged("SetAttribute: set inversed block `ATTRS'"));
}

// Invalidation puts "@" over the first character of a line, so the line keeps its length but no
// longer reads as a control line. Invalidvias touches the Via line, Invkludges the PID and SEEN-BY
// lines; INTL stays intact in both cases.
TEST_F(SetAttributeTest, InvalidationFollowsTheNewStatus) {
  const TextLines lines = {"\x01INTL 2:345/67 1:234/56\r", "\x01PID: x\r", "Body\r",
                           "SEEN-BY: 1/1\r", "\x01Via 1:1/1 @x\r"};
  netmail(lines);
  set("@ Invalidvias");
  EXPECT_EQ(text(), (TextLines{lines[0], lines[1], lines[2], lines[3], "@Via 1:1/1 @x\r"}));
  EXPECT_TRUE(logged("SetAttribute: invalidate vias"));

  netmail(lines);
  msg().status = 0;
  set("@ Invkludges");
  // SEEN-BY has no control character in front, so its own S is overwritten and "@EEN-BY" is left.
  EXPECT_EQ(text(), (TextLines{lines[0], "@PID: x\r", lines[2], "@EEN-BY: 1/1\r", lines[4]}));
  EXPECT_TRUE(logged("SetAttribute: invalidate kludges"));

  // Not marked changed: no invalidation.
  netmail(lines);
  // Names are applied from left to right: the closing !Changed takes back the mark that
  // Invalidvias caused, and the text is then left alone although the invalidation was asked for.
  msg().status = 0;
  set("@ Invalidvias !Changed");
  EXPECT_EQ(text(), lines);
}

// The message repeats the argument with its outer blanks removed, so "  @  " is reported as "@". A
// wrong name is reported without its "!", which leaves nothing between the quotes for "@ !".
TEST_F(SetAttributeTest, BadArgumentsEndWithTheirMessage) {
  const std::string p = "REXX (SetAttribute),";
  struct Case {
    const char* spec;
    std::string message;
  };
  const Case cases[] = {
      {"@attribute", p + " syntax: `@attribute'\n"},
      {"  @  ", p + " syntax: `@'\n"},
      {"@ Private Bogus", "SetAttribute error: incorrect `Bogus'\n"},
      {"@ !", "SetAttribute error: incorrect `'\n"},
      {"NOBLOCK", p + " block undefined : `NOBLOCK'\n"},
      {"!NOBLOCK", p + " block undefined : `NOBLOCK'\n"},
      {"", p + " block undefined : `'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    netmail({"Body\r"});
    FatalEnd end = run_fatal([&] { set(c.spec); });
    ASSERT_TRUE(end.fatal);
    EXPECT_EQ(end.what, c.message);
    // Standard error gets the same text with a bell character in front; the exception itself
    // carries no bell.
    EXPECT_EQ(end.err, "\a" + c.message);
    // "@ Private Bogus" matters here: Private is a good name and comes first, yet it must not be
    // set. The names have to be read to the end before the message is written to.
    EXPECT_EQ(msg().attributes, 0);
    EXPECT_EQ(msg().status, 0u);
  }
}

// ---- SetFlavor ----

class SetFlavorTest : public HeldMessageFixture {};

// A name changes its own bit and leaves the others. "hold IMM" on a Normal message therefore gives
// 0x19, which is Hold, Immediate and the Normal bit that was there already; Normal goes away only
// through "!Normal".
TEST_F(SetFlavorTest, NamesSetAndClearBits) {
  struct Case {
    std::optional<std::string> arg;
    std::uint16_t before;
    std::uint16_t attributes;
    std::uint16_t after;
    const char* logged;
  };
  const Case cases[] = {
      {"Crash !Normal", kFlavourNormal, 0, kFlavourCrash, "CRASH"},
      {"hold IMM", kFlavourNormal, 0, 0x19, "HOLD IMM NORMAL"},
      {"dir !dir", kFlavourNormal, 0, kFlavourNormal, "NORMAL"},
      {"!normal", kFlavourNormal, 0, 0, ""},
      {"", kFlavourHold, 0, kFlavourHold, "HOLD"},
      // Without an argument the flavour follows the attributes again.
      {std::nullopt, kFlavourNormal, kAttrCrash | kAttrHold, 0x14, "CRASH HOLD"},
      {std::nullopt, kFlavourCrash, 0, kFlavourNormal, "NORMAL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg.value_or("(none)"));
    netmail({"Body\r"});
    msg().flavour = c.before;
    msg().attributes = c.attributes;
    msg().status = 0;
    // An empty string and no argument differ: the empty string names nothing and keeps the
    // flavour, while no argument works it out again from the attributes.
    Call call = c.arg ? make_call("SetFlavor", {*c.arg}) : make_call("SetFlavor", {});
    fn_SetFlavor(call);
    EXPECT_EQ(msg().flavour, c.after);
    EXPECT_EQ(call.result, "");
    // The flavour is not counted as a change to the message, so the changed mark stays off. The
    // log line is written even if the bits come out the same, as for "dir !dir".
    EXPECT_FALSE(msg().status & kStatusChanged);
    EXPECT_TRUE(logged("   Changed Flavour to " + std::string(c.logged)));
  }
  EXPECT_TRUE(logged(kHeader));
}

// The table knows the short name "dir", so the full word "direct" is refused like any other
// unknown one.
TEST_F(SetFlavorTest, UnknownNameEndsTheScript) {
  netmail({"Body\r"});
  for (const char* arg : {"crash bogus", "!bogus", "direct"}) {
    SCOPED_TRACE(arg);
    Call call = make_call("SetFlavour", {arg});
    FatalEnd end = run_fatal([&] { fn_SetFlavor(call); });
    // Takes the last word of the argument. Without a blank rfind gives npos, and npos + 1 wraps to
    // 0, so the whole argument is kept. The "!" is then dropped, as the message does not show it.
    std::string name = std::string(arg).substr(std::string(arg).rfind(' ') + 1);
    if (name[0] == '!') name.erase(0, 1);
    EXPECT_EQ(end.what, "REXX (SetFlavour), unknown flavor: `" + name + "'\n");
    // The flavour is still the one the message came with, so "crash" in "crash bogus" was not
    // applied before the bad name was met.
    EXPECT_EQ(msg().flavour, 0x01);
  }
}

// ---- SetMessageTime ----

class SetMessageTimeTest : public HeldMessageFixture {
 protected:
  // Being a member, it fixes the zone before the test body starts and holds it to the end. In a
  // zone with summer time, a date inside the skipped hour would not come back unchanged.
  ScopedTz tz_{"UTC0"};
};

// Whatever form is read, the message gets the header form: day in two digits, two blanks before
// the time. "Sun 5 Apr 98 13:07" has no seconds and gets 00, and quotes round a date are removed.
TEST_F(SetMessageTimeTest, DatesInEitherFormSetTimeAndDate) {
  struct Case {
    const char* arg;
    const char* date;
  };
  const Case cases[] = {
      {"05 Apr 98  13:07:42", "05 Apr 98  13:07:42"},
      {"5 apr 98 13:07:42", "05 Apr 98  13:07:42"},
      {"Sun 5 Apr 98 13:07", "05 Apr 98  13:07:00"},
      {"'01 Jan 25  00:00:01'", "01 Jan 25  00:00:01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    netmail({"Body\r"});
    msg().status = 0;
    Call call = make_call("SetMessageTime", {c.arg});
    fn_SetMessageTime(call);
    EXPECT_EQ(msg().date, c.date);
    // Date text and time value have to describe the same moment, because the message carries both.
    EXPECT_EQ(format_msg_date(msg().time), c.date);
    EXPECT_TRUE(msg().status & kStatusChanged);
    EXPECT_TRUE(logged("   SetMessageTime: " + std::string(c.date)));
  }
}

// A date that cannot be read is not fatal: the call logs it and leaves date, time and status
// alone. The empty string belongs here and does not mean "now"; that takes a call without any
// argument.
TEST_F(SetMessageTimeTest, UnreadableDateIsLoggedAndIgnored) {
  for (const char* arg : {"garbage", "", "Xyz 5 Apr 98 13:07", "05 Apr 98"}) {
    SCOPED_TRACE(arg);
    netmail({"Body\r"});
    msg().date = "01 Jan 20  00:00:00";
    msg().time = 1;
    msg().status = 0;
    Call call = make_call("SetMessageTime", {arg});
    fn_SetMessageTime(call);
    EXPECT_EQ(msg().date, "01 Jan 20  00:00:00");
    EXPECT_EQ(msg().time, 1);
    EXPECT_EQ(msg().status, 0u);
    EXPECT_TRUE(logged("REXX (SetMessageTime), incorrect date format `" + std::string(arg) +
                       "', ignored"));
  }
}

TEST_F(SetMessageTimeTest, NoArgumentTakesTheCurrentTime) {
  netmail({"Body\r"});
  const std::time_t before = std::time(nullptr);
  Call call = make_call("SetMessageTime", {});
  fn_SetMessageTime(call);
  const std::time_t after = std::time(nullptr);
  // The clock may tick during the call, so the time is only required to lie between readings taken
  // before and after it.
  EXPECT_GE(msg().time, before);
  EXPECT_LE(msg().time, after);
  EXPECT_EQ(msg().date, format_msg_date(msg().time));
}

// ---- CheckPath ----

std::vector<std::string> g_extra_subjects;
// Stands in for the code that would create further mails. It keeps the subjects in a global
// because a plain function has no fixture to store them in; a second call would replace the first
// list.
void capture_extra(const ActiveMessage& message, const std::vector<std::string>& subjects) {
  (void)message;
  g_extra_subjects = subjects;
}

class CheckPathTest : public HeldMessageFixture {
 protected:
  // The base class goes first, as it prepares the message state. B.ZIP is in capitals on purpose:
  // the tests ask for b.zip and expect the name as it is on disk.
  void SetUp() override {
    HeldMessageFixture::SetUp();
    std::filesystem::create_directory(root_ / "in");
    std::filesystem::create_directory(root_ / "out");
    testing_support::spit(root_ / "in/a.zip", "a");
    testing_support::spit(root_ / "out/B.ZIP", "b");
    std::filesystem::create_directory(root_ / "out/sub.zip");  // a directory is no file
    g_extra_subjects.clear();
    set_check_path_extra_mails(capture_extra);
  }
  // The hook outlives the fixture, so it is taken out again; otherwise later tests would still
  // call capture_extra.
  void TearDown() override {
    set_check_path_extra_mails(nullptr);
    HeldMessageFixture::TearDown();
  }
  std::string in() const { return root_.dir() + "in/"; }
  std::string out() const { return root_.dir() + "out/"; }

  // Makes a file attach with the given subject and returns the result of CheckPath. netmail() has
  // to come first, since it sets up a new message and the attribute and subject are written over
  // that.
  std::string check(const std::string& subject, const std::string& spec) {
    netmail({"Body\r"});
    msg().attributes = kAttrFile;
    msg().subject = subject;
    Call call = make_call("CheckPath", {spec});
    fn_CheckPath(call);
    return call.result;
  }

  testing_support::TempDir root_;
};

// The result is "0" as soon as one file is missing, here c.zip, though the others are still given
// their paths. Any directory in a word is cut off before the search, and the missing file keeps
// just its bare name.
TEST_F(CheckPathTest, FilesGetTheFullPathOfTheFirstDirectoryThatHasThem) {
  // Two full paths and a bare name have to share one subject. With a long temporary directory they
  // would be spread over extra mails and this comparison would mean nothing.
  if (root_.dir().size() > 24) GTEST_SKIP() << "temporary directory too long for one subject";
  EXPECT_EQ(check("a.zip /old/b.zip C:\\x\\c.zip", "@path " + in() + " " + out()), "0");
  EXPECT_EQ(msg().subject, in() + "a.zip " + out() + "B.ZIP c.zip");
  EXPECT_EQ(msg().status & (kStatusCheckedpath | kStatusChanged),
            kStatusCheckedpath | kStatusChanged);
  EXPECT_TRUE(logged("   CheckPath: subject changed"));
  EXPECT_TRUE(logged("   Old : `a.zip /old/b.zip C:\\x\\c.zip'"));
  EXPECT_TRUE(logged("   New : `" + msg().subject.str() + "'"));
  // The directories are tried in the order given, which is why b.zip is missed in the first before
  // it is found in the second.
  EXPECT_TRUE(logged("adjust_subj: looking for `" + in() + "b.zip'... not found"));
  EXPECT_TRUE(logged("adjust_subj: looking for `" + out() + "b.zip'...  ok"));
  EXPECT_TRUE(g_extra_subjects.empty());
}

TEST_F(CheckPathTest, UnchangedSubjectIsLeftAlone) {
  // Found everywhere, and the same subject but for case: nothing changes.
  EXPECT_EQ(check(in() + "A.ZIP", "@P " + in()), "1");
  EXPECT_EQ(msg().subject, in() + "A.ZIP");
  // Nothing was rewritten, so the message gets neither the checked-path mark nor the changed mark.
  EXPECT_EQ(msg().status, 0u);
  EXPECT_FALSE(logged("   CheckPath: subject changed"));
}

// The result is "0" here as well, so a script cannot tell these cases from a missing file; the log
// gives the reason. A subject of blanks has no files to look for and ends the same way.
TEST_F(CheckPathTest, WhatIsNotAFileAttachOrNotNetmailIsNotLookedAt) {
  netmail({"Body\r"});
  msg().subject = "a.zip";
  Call plain = make_call("CheckPath", {"@path " + in()});
  fn_CheckPath(plain);
  EXPECT_EQ(plain.result, "0");
  EXPECT_TRUE(logged("REXX (CheckPath), msg is not a fileattach, ignored"));

  scan("ECHO", kFidoArea);
  EXPECT_EQ(check("a.zip", "@path " + in()), "0");
  EXPECT_EQ(msg().subject, "a.zip");
  EXPECT_TRUE(logged("REXX (CheckPath), no CheckPath possible for echomail area"));

  scan("NETMAIL", kFidoArea);
  EXPECT_EQ(check("   ", "@path " + in()), "0");
  EXPECT_EQ(msg().status, 0u);
}

TEST_F(CheckPathTest, DirectoriesComeFromAPathBlockOrAreChecked) {
  parse_block_line(kBtPath, "FILEDIRS", out(), "test");
  EXPECT_EQ(check("b.zip", "filedirs"), "1");
  EXPECT_EQ(msg().subject, out() + "B.ZIP");

  // A directory that does not exist is logged and passed over, and the search goes on in the next
  // one. sub.zip exists but is a directory, so it counts as missing and makes the result "0".
  EXPECT_EQ(check("b.zip sub.zip", "@path " + root_.dir() + "nowhere " + out()), "0");
  EXPECT_TRUE(logged("checkpath, got path directly: `" + root_.dir() + "nowhere'"));
  EXPECT_TRUE(logged("checkpath, path not found: `" + root_.dir() + "nowhere'"));
  EXPECT_EQ(msg().subject, out() + "B.ZIP sub.zip");

  FatalEnd end = run_fatal([&] { check("a.zip", "NOPATHS"); });
  EXPECT_EQ(end.what, "REXX (CheckPath), block undefined : `NOPATHS'\n");
}

TEST_F(CheckPathTest, SubjectsThatDoNotFitGoToExtraMails) {
  // Nine files whose full paths do not fit one subject of 71 characters.
  const std::string dir = root_.dir() + "many/";
  std::filesystem::create_directory(dir);
  std::string subject;
  for (int i = 1; i <= 9; ++i) {
    const std::string name = "f" + std::to_string(i) + ".zip";
    testing_support::spit(dir + name, "x");
    subject += (i > 1 ? " " : "") + name;
  }
  // The bare names do fit: nine names of 6 characters and 8 blanks make 62. It is the directory
  // added to each of them that breaks the limit.
  ASSERT_LE(subject.size(), 71u);
  EXPECT_EQ(check(subject, "@path " + dir), "1");
  // The message keeps the first subject and the hook gets the rest in order, so putting them
  // together must give the full list back.
  std::vector<std::string> all = {msg().subject.str()};
  all.insert(all.end(), g_extra_subjects.begin(), g_extra_subjects.end());
  ASSERT_GT(all.size(), 1u);
  std::string joined;
  for (const std::string& s : all) {
    EXPECT_LE(s.size(), 71u) << s;
    joined += (joined.empty() ? "" : " ") + s;
  }
  std::string expected;
  for (int i = 1; i <= 9; ++i)
    expected += (i > 1 ? " " : "") + dir + "f" + std::to_string(i) + ".zip";
  // Shows that no file was lost, repeated, moved or cut in two where one subject ends and the next
  // starts.
  EXPECT_EQ(joined, expected);
}

// The directory is padded to at least 70 characters and a slash makes 71, so with a.zip the path
// has 76 or more and cannot fit a subject of 71. The file was found, hence "1", but the word stays
// as written, its old directory included.
TEST_F(CheckPathTest, PathsTooLongForTheSubjectKeepTheWord) {
  std::string dir = root_.dir();
  while (dir.size() < 70) dir += "d";
  dir += "/";
  std::filesystem::create_directory(dir);
  testing_support::spit(dir + "a.zip", "a");
  parse_block_line(kBtPath, "LONGDIR", dir, "test");
  EXPECT_EQ(check("/else/a.zip", "LONGDIR"), "1");
  EXPECT_EQ(msg().subject, "/else/a.zip");
}

}  // namespace
}  // namespace vorla
