// The keyword handlers as the reader and DefKeyWord reach them.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>

#include "config/keywords.h"
#include "config_fixture.h"
#include "package/call.h"
#include "package/handlers.h"
#include "support/fatal_text.h"

namespace vorla {
namespace {

// Looks keywords up by name and runs their handlers with a given argument, then checks the
// settings, the debug log state or the fatal message that results. The tests go through apply(),
// which captures a fatal end and hands it back as an outcome for the caller to inspect. The last
// test enters through fn_DefKeyWord() instead, the route by which a script call reaches the same
// handlers. Settings persist between calls within a test, so the order of the applied keywords is
// often part of what is tested.
class KeywordTest : public ConfigTest {
 protected:
  // A fatal handler leaves the lambda by exception, so the check that it returned true applies to
  // successful calls only. The ASSERT_GE for an unknown keyword also leaves just the lambda, and
  // the outcome then reads as not fatal although the test has been marked failed.
  FatalOutcome apply(const char* keyword, const std::string& arg) {
    return run_expecting_fatal([&] {
      int index = find_keyword(keyword);
      ASSERT_GE(index, 0) << keyword;
      EXPECT_TRUE(apply_keyword(index, arg, "here,"));
    });
  }
};

TEST_F(KeywordTest, TableHoldsThe27KeywordsInOrderFoundWithoutRegardToCase) {
  EXPECT_EQ(kKeywordCount, 27);
  // Expected values are places in the keyword table, from 0 to 26, so inserting a keyword shifts
  // those behind it.
  EXPECT_EQ(find_keyword("mainaddress"), 0);
  EXPECT_EQ(find_keyword("#end#"), 2);
  EXPECT_EQ(find_keyword("JamArea"), 13);
  EXPECT_EQ(find_keyword("DupesMaxMsg"), 26);
  // One letter short of the last keyword: abbreviations are not accepted.
  EXPECT_EQ(find_keyword("DUPESMAXMS"), -1);
  EXPECT_STREQ(keyword_name(5), "TIMEZONE");
  // Keywords the reader handles itself, or refuses, have no handler.
  for (int index : {int(kKwData), int(kKwEnd), int(kKwTimeZone), int(kKeywordCount), -1})
    EXPECT_FALSE(apply_keyword(index, "x", "here,")) << index;
}

TEST_F(KeywordTest, TwoValuedKeywordsTakeTheirWordsOnlyAndSayWhichAreWanted) {
  struct Case {
    const char* keyword;
    // A pointer to member lets one loop check a different flag of Settings for each keyword.
    bool Settings::*field;
    const char* on;
    const char* off;
    const char* complaint;  // suffix of the syntax message
  } cases[] = {
      {"SHARING", &Settings::sharing, "yes", "No", ""},
      {"CHAT", &Settings::chat, "on", "OFF", ""},
      {"IGNOREBSY", &Settings::ignore_bsy, "On", "off", " (On/Off required)"},
      {"TOUCHECHOMAIL", &Settings::touch_echomail, "YES", "no", " (Yes/No required)"},
      {"USEREGEXP", &Settings::use_regexp, "Yes", "NO", " (Yes/No required)"},
      {"RXIGNORECASE", &Settings::rx_ignore_case, "ON", "Off", " (On/Off required)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyword);
    // Switching on and then off forces the flag through both values, so a default that happens to
    // match cannot hide a handler that does nothing.
    EXPECT_FALSE(apply(c.keyword, c.on).fatal);
    EXPECT_TRUE(settings().*c.field);
    EXPECT_FALSE(apply(c.keyword, c.off).fatal);
    EXPECT_FALSE(settings().*c.field);
    FatalOutcome o = apply(c.keyword, "true");
    ASSERT_TRUE(o.fatal);
    EXPECT_EQ(o.what, std::string("here, syntax: `true'") + c.complaint + "\n");
    EXPECT_EQ(o.err, printed_fatal(o.what));
  }
}

TEST_F(KeywordTest, NumbersAreReadAsLeadingDigitsAndZeroKeepsTheDupeDefaults) {
  // Reading stops at the first character that is not a digit, so "4x" is 4. Without leading digits
  // the result is 0, and a number too large for an int is held at INT_MAX.
  apply("DEBUG", "4x");
  EXPECT_EQ(debug_log_state().level, 4);
  apply("DEBUG", "none");
  EXPECT_EQ(debug_log_state().level, 0);
  apply("DEBUG", "99999999999999999999");
  EXPECT_EQ(debug_log_state().level, INT_MAX);

  // Zero is not stored here, unlike for DEBUG: the default of 15 stays. "abc" for DUPESMAXMSG also
  // reads as 0 and so leaves 100 in place.
  apply("DUPESMAXOPEN", "0");
  EXPECT_EQ(settings().dupes_max_open, 15);
  apply("DUPESMAXOPEN", "25");
  EXPECT_EQ(settings().dupes_max_open, 25);
  apply("DUPESMAXMSG", "abc");
  EXPECT_EQ(settings().dupes_max_msg, 100);
  apply("DUPESMAXMSG", "500 entries");
  EXPECT_EQ(settings().dupes_max_msg, 500);
}

TEST_F(KeywordTest, MainAddressNeedsADomainWrittenEitherWay) {
  EXPECT_FALSE(apply("MAINADDRESS", "2:5020/1.3 fidonet").fatal);
  FidoAddress a = settings().main_address;
  EXPECT_TRUE(settings().main_address_set);
  EXPECT_EQ(a.domain(), "fidonet");
  // Clears the address set by the first spelling, so that the second has to set it by itself; a
  // keeps its own copy for the comparison.
  settings() = Settings();
  EXPECT_FALSE(apply("MAINADDRESS", "2:5020/1.3@fidonet").fatal);
  EXPECT_TRUE(same_address(settings().main_address, a));
  EXPECT_EQ(settings().main_address.domain(), "fidonet");

  FatalOutcome o = apply("MAINADDRESS", "2:5020/1");
  ASSERT_TRUE(o.fatal);
  // A well-formed address without a domain gets this message, which lacks the "here," prefix. A
  // malformed or empty one is reported as a syntax error with the prefix.
  EXPECT_EQ(o.what, "you MUST specify domain for MainAddress\n");
  EXPECT_EQ(o.err, "\ayou MUST specify domain for MainAddress\n");
  o = apply("MAINADDRESS", "2:50x20/1 fidonet");
  ASSERT_TRUE(o.fatal);
  EXPECT_EQ(o.what, "here, syntax: `2:50x20/1 fidonet'\n");
  o = apply("MAINADDRESS", "");
  ASSERT_TRUE(o.fatal);
  EXPECT_EQ(o.what, "here, syntax: `'\n");
}

TEST_F(KeywordTest, DirectoryKeywordsLookBelowTheHomePathFirst) {
  // Created as Tpl but asked for as tpl: the search ignores case and the setting receives the real
  // spelling with a slash at the end.
  std::filesystem::create_directories(home / "Tpl");
  testing_support::TempDir elsewhere;
  use_home();
  struct Case {
    const char* keyword;
    std::string Settings::*field;
    const char* failure;
  } cases[] = {
      {"TEMPLATEPATH", &Settings::template_path, " template path not found : `"},
      {"FLAGDIR", &Settings::flag_dir, " flag directory not found : `"},
      {"TIMESTAMPPATH", &Settings::timestamp_path, " timestamp path not found : `"},
      {"DUPEBASEPATH", &Settings::dupebase_path, " path not found : `"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyword);
    EXPECT_FALSE(apply(c.keyword, "tpl").fatal);
    EXPECT_EQ(settings().*c.field, home.dir() + "Tpl/");
    // A full path outside the home directory is accepted as given, and its closing backslash is
    // stored as a slash.
    EXPECT_FALSE(apply(c.keyword, elsewhere.path() + "\\").fatal);
    EXPECT_EQ(settings().*c.field, elsewhere.dir());
    FatalOutcome o = apply(c.keyword, "no/such/dir");
    ASSERT_TRUE(o.fatal);
    // After both places have been tried, the message quotes the argument as written, not the path
    // built from the home directory.
    EXPECT_EQ(o.what, std::string("here,") + c.failure + "no/such/dir'\n");
  }
}

TEST_F(KeywordTest, CompressFileMustExistBelowTheHomePathOrAsGiven) {
  use_home();
  write("compress.cfg", "");
  EXPECT_FALSE(apply("COMPRESSFILE", "compress.cfg").fatal);
  EXPECT_EQ(settings().compress_file, home.dir() + "compress.cfg");
  testing_support::TempDir elsewhere;
  testing_support::spit(elsewhere / "arc.cfg", "");
  // This file is not below the home path, so the argument has to be tried as it stands.
  EXPECT_FALSE(apply("COMPRESSFILE", elsewhere / "arc.cfg").fatal);
  EXPECT_EQ(settings().compress_file, elsewhere / "arc.cfg");
  FatalOutcome o = apply("COMPRESSFILE", "none.cfg");
  ASSERT_TRUE(o.fatal);
  EXPECT_EQ(o.what, "here, can't find compress file : `none.cfg'\n");
  // Two lines are printed: the system error first, then the fatal message. The bell precedes the
  // second line, and the logged form holds only that one.
  EXPECT_EQ(o.err, "vorlA: can't find `none.cfg': No such file or directory\n\a" + o.what);
}

TEST_F(KeywordTest, LogPatternsArePlainUntilRegularExpressionsAreSwitchedOn) {
  // The open bracket would not compile as an expression, so this line is accepted only because
  // USEREGEXP is still off.
  apply("LOGINCLUDE", "'plain [text'");
  apply("USEREGEXP", "yes");
  apply("LOGINCLUDE", "^abc");
  apply("RXIGNORECASE", "on");
  apply("LOGINCLUDE", "\"^def\"");
  apply("LOGEXCLUDE", "^ghi");
  DebugLog& log = debug_log_state();
  ASSERT_EQ(log.include.size(), 3u);
  // Switching expressions on later does not convert patterns that are already stored.
  EXPECT_FALSE(log.include[0]->is_regex());
  EXPECT_EQ(log.include[0]->text(), "plain [text");
  EXPECT_TRUE(log.include[1]->matches("abc here"));
  EXPECT_FALSE(log.include[1]->matches("ABC here"));  // compiled before RXIGNORECASE
  EXPECT_TRUE(log.include[2]->matches("DEF here"));
  ASSERT_EQ(log.exclude.size(), 1u);
  EXPECT_TRUE(log.exclude[0]->matches("ghi"));
  EXPECT_FALSE(log.exclude[0]->matches("GHI"));  // exclusions never fold case

  FatalOutcome o = apply("LOGEXCLUDE", "(unclosed");
  ASSERT_TRUE(o.fatal);
  // The text in the parentheses comes from the regular expression library, so only the beginning
  // and the closing parenthesis are compared.
  EXPECT_EQ(o.what.rfind("here, regular expression syntax : `(unclosed' (", 0), 0u) << o.what;
  EXPECT_EQ(o.what.back(), ')');
  EXPECT_EQ(o.err, printed_fatal(o.what));
}

TEST_F(KeywordTest, LogFileOpensAtOnceAndOnlyOnce) {
  use_home();
  EXPECT_FALSE(apply("LOGFILE", "first.log").fatal);
  EXPECT_TRUE(debug_log_state().is_open());
  // Accepted without complaint but without effect while a log is open: second.log is never
  // created.
  EXPECT_FALSE(apply("LOGFILE", "second.log").fatal);
  debug_log(0, "written\n");
  // Closing makes the written text readable from the file. It also lets the LOGFILE further down
  // try to open its path, where an open log would have made it a silent no-op.
  debug_log_state().close();
  EXPECT_NE(testing_support::slurp(home / "first.log").find("written"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(home / "second.log"));

  FatalOutcome o = apply("LOGFILE", "no/such/dir/x.log");
  ASSERT_TRUE(o.fatal);
  EXPECT_EQ(o.what, "here, can't open logfile : `no/such/dir/x.log'\n");
  EXPECT_EQ(o.err, "vorlA: can't open `no/such/dir/x.log': No such file or directory\n\a" + o.what);
}

Call make_call(const char* name, std::vector<std::string> args) {
  Call call;
  call.name = name;
  for (auto& a : args) call.args.emplace_back(a);
  return call;
}

TEST_F(KeywordTest, DefKeyWordTrimsItsArgumentsAndNamesTheCallInMessages) {
  Call ok = make_call("DefKeyWord", {"  dupesmaxmsg\t", "\t77  "});
  EXPECT_FALSE(run_expecting_fatal([&] { fn_DefKeyWord(ok); }).fatal);
  // Blanks and tabs around both arguments are removed first: "\t77  " is read as 77.
  EXPECT_EQ(settings().dupes_max_msg, 77);
  EXPECT_EQ(ok.result, "");

  // DATA and TimeZone are in the keyword table but have no handler, so this route reports them
  // like a name it does not know. The message shows the name trimmed but in the caller's capitals.
  // In the last case a keyword without a value fails on the argument count.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"SHARING", "maybe"}, "\aREXX (DefKeyWord), syntax: `maybe'\n"},
      {{"nosuch", "x"}, "\aREXX (DefKeyWord), unknown keyword: `nosuch'\n\n"},
      {{" DATA ", "ADDRESS X"}, "\aREXX (DefKeyWord), unknown keyword: `DATA'\n\n"},
      {{"TimeZone", "+3"}, "\aREXX (DefKeyWord), unknown keyword: `TimeZone'\n\n"},
      {{"DefKeyWord"}, "\aREXX (DefKeyWord), argument count\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    Call call = make_call("DefKeyWord", c.args);
    FatalOutcome o = run_expecting_fatal([&] { fn_DefKeyWord(call); });
    ASSERT_TRUE(o.fatal);
    EXPECT_EQ(o.err, c.err);
  }
}

}  // namespace
}  // namespace vorla
