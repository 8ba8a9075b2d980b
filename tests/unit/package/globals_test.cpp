/*
 * Exercises the run's global variables, the fbox path override and the regular expression search,
 * both directly and through the REXX handlers built on them. A handler takes its arguments from a
 * Call and leaves its answer in the call's result; a wrong argument count or a bad pattern raises
 * FatalError instead. Variables, override, settings and log state are shared by the whole process,
 * so the fixture clears or restores them around each test.
 */
#include "package/globals.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "config/settings.h"
#include "support/fatal.h"
#include "package/call.h"
#include "package/fatal.h"
#include "package/handlers.h"
#include "package/log.h"
#include "package/state.h"
#include "support/temp_dir.h"

namespace vorla {
namespace {

// The name matters beyond labelling, because the fatal messages quote it, as in "REXX (rxSearch),
// argument count".
Call make_call(const char* name, std::vector<std::optional<std::string>> args) {
  Call call;
  call.name = name;
  call.args = std::move(args);
  return call;
}

// Runs fn and returns what it printed on standard output.
std::string printed_by(Handler fn, Call& call) {
  ::testing::internal::CaptureStdout();
  // The handler works on the caller's Call, so a test can check the printed text and call.result
  // from the same run.
  fn(call);
  return ::testing::internal::GetCapturedStdout();
}

// Starts each test with no variables, no override and no active message, and puts the earlier
// settings and message number back afterwards. A test that changes further process-wide state has
// to undo it here or itself.
class GlobalsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clear_global_vars();
    set_fbox_override(std::nullopt);
    saved_settings_ = settings();
    saved_message_ = state().current_message;
    state().current_message = 0;
  }
  void TearDown() override {
    clear_global_vars();
    set_fbox_override(std::nullopt);
    settings() = saved_settings_;
    state().current_message = saved_message_;
    // Covers the test that opens a log in a temporary directory, also when a failed ASSERT makes
    // it return before its own close.
    debug_log_state().reset();
  }
  Settings saved_settings_;
  long saved_message_ = 0;
};

// After the first two calls the list is Beta, alpha. Setting ALPHA changes the value of the
// existing entry, which keeps both its position and its first spelling.
TEST_F(GlobalsTest, NamesIgnoreCaseAndNewEntriesGoInFront) {
  set_global_var("alpha", "1");
  set_global_var("Beta", "2");
  set_global_var("ALPHA", "3");  // replaces, keeps its place
  std::string value;
  ASSERT_TRUE(get_global_var("ALPHA", value));
  EXPECT_EQ(value, "3");
  ASSERT_TRUE(get_global_var("beta", value));
  EXPECT_EQ(value, "2");
  ASSERT_EQ(global_vars().size(), 2u);
  EXPECT_EQ(global_vars()[0].name, "Beta");
  EXPECT_EQ(global_vars()[1].name, "alpha");

  // A failed lookup must leave the output argument alone, so a caller can preset a default.
  value = "unchanged";
  EXPECT_FALSE(get_global_var("gamma", value));
  EXPECT_EQ(value, "unchanged");
  unset_global_var("gamma");  // no entry: no error
  unset_global_var("aLpHa");
  EXPECT_FALSE(get_global_var("alpha", value));
  EXPECT_EQ(global_vars().size(), 1u);
}

// Removing an entry from the middle leaves every other one found and in its place.
TEST_F(GlobalsTest, UnsetInTheMiddleKeepsTheOthers) {
  // The loop leaves v4, v3, v2, v1, v0, newest first. Removing V2 closes the gap, v3 is changed
  // where it stands, and v5 goes to the front.
  for (int i = 0; i < 5; ++i) set_global_var("v" + std::to_string(i), std::to_string(i));
  unset_global_var("V2");
  set_global_var("v3", "three");
  set_global_var("v5", "5");
  std::vector<std::string> order;
  for (const GlobalVar& v : global_vars()) order.push_back(v.name + "=" + v.value);
  EXPECT_EQ(order, (std::vector<std::string>{"v5=5", "v4=4", "v3=three", "v1=1", "v0=0"}));
  std::string value;
  EXPECT_FALSE(get_global_var("v2", value));
  ASSERT_TRUE(get_global_var("v4", value));
  EXPECT_EQ(value, "4");
}

// Storing, lookup and removal all cut the name the same way; otherwise a name of 300 characters
// could be set but not found or removed again.
TEST_F(GlobalsTest, NamesAndValuesAreCutTo255) {
  const std::string name(300, 'n');
  set_global_var(name, std::string(300, 'v'));
  std::string value;
  ASSERT_TRUE(get_global_var(name, value));  // the same long name finds its entry
  EXPECT_EQ(value, std::string(255, 'v'));
  EXPECT_TRUE(get_global_var(name.substr(0, 255), value));
  // One character less is a different name: the comparison covers the whole stored name, not a
  // prefix.
  EXPECT_FALSE(get_global_var(name.substr(0, 254), value));
  EXPECT_EQ(global_vars()[0].name.size(), 255u);
  unset_global_var(name);
  EXPECT_TRUE(global_vars().empty());
}

// These handlers do not trim, unquote or expand macros, unlike rxSearch. Blanks are therefore part
// of the name: "  SPACED  " finds the entry and "spaced" does not.
TEST_F(GlobalsTest, RexxFunctionsTakeTheirArgumentsAsPassed) {
  Call set1 = make_call("SetGlobalVar", {"  spaced  ", "%PROGRAM%"});
  fn_SetGlobalVar(set1);
  EXPECT_EQ(set1.result, "");
  Call set2 = make_call("SetGlobalVar", {"lower", "'quoted'"});
  fn_SetGlobalVar(set2);

  Call get = make_call("GetGlobalVar", {"LOWER"});
  // GetGlobalVar prints the whole list, newest first, whatever name was asked for. The three
  // blanks before the equals sign are two from the name and one from the separator.
  EXPECT_EQ(printed_by(fn_GetGlobalVar, get), "lower = 'quoted'\n  spaced   = %PROGRAM%\n");
  EXPECT_EQ(get.result, "'quoted'");
  Call spaced = make_call("GetGlobalVar", {"  SPACED  "});
  printed_by(fn_GetGlobalVar, spaced);
  EXPECT_EQ(spaced.result, "%PROGRAM%");
  Call trimmed = make_call("GetGlobalVar", {"spaced"});
  printed_by(fn_GetGlobalVar, trimmed);
  EXPECT_EQ(trimmed.result, "");

  // An unknown name: empty result, and the listing all the same.
  Call unknown = make_call("GetGlobalVar", {"nobody"});
  EXPECT_EQ(printed_by(fn_GetGlobalVar, unknown), "lower = 'quoted'\n  spaced   = %PROGRAM%\n");
  EXPECT_EQ(unknown.result, "");

  Call unset = make_call("UnSetGlobalVar", {"Lower"});
  fn_UnSetGlobalVar(unset);
  Call after = make_call("GetGlobalVar", {"lower"});
  EXPECT_EQ(printed_by(fn_GetGlobalVar, after), "  spaced   = %PROGRAM%\n");
  EXPECT_EQ(after.result, "");

  // Omitted arguments are empty texts.
  Call omitted = make_call("SetGlobalVar", {std::nullopt, std::nullopt});
  fn_SetGlobalVar(omitted);
  // Preset to a non-empty text, so that the empty value checked below must have come from the
  // lookup. The empty name is a valid key.
  std::string value = "x";
  EXPECT_TRUE(get_global_var("", value));
  EXPECT_EQ(value, "");
}

// SetFboxPath appears with two arguments alone, since none and one are both valid for it.
TEST_F(GlobalsTest, ArgumentCountsAreFatal) {
  struct Case {
    Handler fn;
    const char* name;
    std::size_t argc;
  } cases[] = {
      {fn_SetGlobalVar, "SetGlobalVar", 1}, {fn_SetGlobalVar, "SetGlobalVar", 3},
      {fn_GetGlobalVar, "GetGlobalVar", 0}, {fn_GetGlobalVar, "GetGlobalVar", 2},
      {fn_UnSetGlobalVar, "UnSetGlobalVar", 0}, {fn_UnSetGlobalVar, "UnSetGlobalVar", 2},
      {fn_SetFboxPath, "SetFboxPath", 2},   {fn_rxSearch, "rxSearch", 1},
      {fn_rxSearch, "rxSearch", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Builds argc copies of "x"; a count of zero gives a call without arguments.
    Call call = make_call(c.name, std::vector<std::optional<std::string>>(c.argc, "x"));
    ::testing::internal::CaptureStderr();
    EXPECT_THROW(testing_support::reporting([&] { c.fn(call); }), FatalError);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              std::string("\aREXX (") + c.name + "), argument count\n");
  }
  // The count is checked before anything is stored: SetGlobalVar with three arguments must leave
  // no variable behind.
  EXPECT_TRUE(global_vars().empty());
}

// The path is kept exactly as passed, with its blanks and backslash. A call with no argument and
// one with an omitted argument both remove the override.
TEST_F(GlobalsTest, FboxOverride) {
  EXPECT_FALSE(fbox_override().has_value());
  Call set = make_call("SetFboxPath", {" boxes\\in "});
  fn_SetFboxPath(set);
  ASSERT_TRUE(fbox_override().has_value());
  EXPECT_EQ(*fbox_override(), " boxes\\in ");
  EXPECT_EQ(set.result, "");
  Call other = make_call("SetFboxPath", {"other"});
  fn_SetFboxPath(other);
  EXPECT_EQ(*fbox_override(), "other");
  Call off = make_call("SetFboxPath", {});
  fn_SetFboxPath(off);
  EXPECT_FALSE(fbox_override().has_value());
  // Sets the override again, so that the omitted argument below has something to remove.
  fn_SetFboxPath(other);
  Call omitted = make_call("SetFboxPath", {std::nullopt});
  fn_SetFboxPath(omitted);
  EXPECT_FALSE(fbox_override().has_value());
}

TEST_F(GlobalsTest, RxSearch) {
  // Stored with its quotes, so that the %%PAT%% case below can show that they are removed after
  // the macro is expanded, leaving a pattern that starts with ^re:.
  set_global_var("PAT", "'^re: '");
  struct Case {
    const char* text;
    const char* pattern;
    bool rx_ignore_case;
    const char* result;
  } cases[] = {
      {"Re: hello", "^Re: ", false, "1"},
      {"Re: hello", "~^RE: ", false, "1"},
      {"Re: hello", "^RE: ", false, "0"},
      {"Re: hello", "^RE: ", true, "1"},      // the setting folds case
      {"Fwd: Re: hello", "^Re: ", false, "0"},
      {"Fwd: Re: hello", "Re: ", false, "1"},   // anywhere in the text
      {"aaab", "^a+b$", false, "1"},            // extended syntax
      {"x", "a|x", false, "1"},
      {"  padded\t", "^padded$", false, "1"},   // blanks and tabs go
      {"'quoted'", "^quoted$", false, "1"},     // one pair of quotes goes
      {"%%PROGRAM%%", "^vorlA 1\\.32$", false, "1"},  // macros are expanded
      {"re: x", "%%PAT%%", false, "1"},         // quotes go after the expansion
      {"anything", "", false, "1"},
      {"", "^$", false, "1"},
      {"~literal", "~~", false, "1"},           // only the first "~" is a modifier
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.pattern);
    // Set for each case, so that the one case that folds case through the setting does not affect
    // those after it.
    settings().rx_ignore_case = c.rx_ignore_case;
    Call call = make_call("rxSearch", {c.text, c.pattern});
    fn_rxSearch(call);
    EXPECT_EQ(call.result, c.result);
  }
}

TEST_F(GlobalsTest, RxSearchBadPatternIsFatal) {
  testing_support::TempDir dir;
  // The log is opened so that the test can check that a fatal error reaches it as well as the
  // screen.
  ASSERT_TRUE(debug_log_state().open(dir.dir(), "vorlA.log"));
  for (const char* pattern : {"(unclosed", "~[z-a]", "a{2,1}"}) {
    SCOPED_TRACE(pattern);
    Call call = make_call("rxSearch", {"text", pattern});
    ::testing::internal::CaptureStderr();
    std::string what;
    // Caught by hand rather than with EXPECT_THROW, because the error must be reported while
    // standard error is captured and its text is compared afterwards. If nothing is thrown, what
    // stays empty and the prefix check fails.
    try {
      fn_rxSearch(call);
    } catch (const FatalError& e) {
      report_fatal(e);  // as the entry point does
      what = e.what();
    }
    std::string err = ::testing::internal::GetCapturedStderr();
    // The message shows the pattern without its modifier: "~[z-a]" is quoted as "[z-a]".
    std::string shown = pattern[0] == '~' ? pattern + 1 : pattern;
    std::string start = "REXX (rxSearch), regular expression syntax : `" + shown + "' (";
    EXPECT_EQ(what.rfind(start, 0), 0u) << what;
    EXPECT_EQ(what.back(), ')');
    // The start and the closing bracket alone make start.size() + 1 characters, so a greater
    // length means at least one character of reason.
    EXPECT_GT(what.size(), start.size() + 1);  // the library's reason is there
    EXPECT_EQ(err, "\a" + what + "\n");  // the line end is added on the screen only
    EXPECT_EQ(call.result, "");
  }
  // Closed before reading, so that everything written is in the file.
  debug_log_state().close();
  std::string log = testing_support::slurp(dir / "vorlA.log");
  EXPECT_NE(log.find("regular expression syntax : `(unclosed' ("), std::string::npos) << log;
}

// The result has three values: 1 for a match, 0 for none and -1 for a pattern that does not
// compile, in which case error holds the reason, at most 99 characters long. The third argument
// folds case.
TEST(RegexSearch, ReportsTheCompileError) {
  std::string error;
  EXPECT_EQ(regex_search("abc", "b", false, error), 1);
  EXPECT_EQ(regex_search("ABC", "b", true, error), 1);
  EXPECT_EQ(regex_search("ABC", "b", false, error), 0);
  EXPECT_EQ(regex_search("abc", "*[", false, error), -1);
  EXPECT_FALSE(error.empty());
  EXPECT_LE(error.size(), 99u);
}

}  // namespace
}  // namespace vorla
