#include "config/macros.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <ctime>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "config/settings.h"
#include "package/call.h"
#include "package/handlers.h"
#include "package/log.h"
#include "package/state.h"
#include "platform/process.h"
#include "support/debug_log.h"
#include "support/temp_dir.h"
#include "package/globals.h"
#include "util/text.h"

namespace vorla {
namespace {

using testing_support::slurp;
using testing_support::TempDir;

// Environment variables set for one test and put back afterwards.
class EnvGuard {
 public:
  ~EnvGuard() {
    for (const auto& [name, old] : saved_) {
      if (old)
        setenv(name.c_str(), old->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }
  void set(const std::string& name, const std::optional<std::string>& value) {
    if (!saved_.count(name)) {
      const char* old = getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value)
      setenv(name.c_str(), value->c_str(), 1);
    else
      unsetenv(name.c_str());
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// A message model stand-in: answers from a map, and says which own address the
// current area's system block would choose.
class FakeMessage : public MessageMacroSource {
 public:
  std::map<MacroId, std::string> values;
  std::optional<FidoAddress> own;
  bool message_value(MacroId id, std::string& value) override {
    auto it = values.find(id);
    if (it == values.end()) return false;
    value = it->second;
    return true;
  }
  bool own_address(FidoAddress& address) override {
    if (!own) return false;
    address = *own;
    return true;
  }
};

// No message in memory, no package-wide variables, the log open at level 6 and
// the names the cases use absent from the environment unless a case sets them.
class MacrosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_message_ = state().current_message;
    saved_settings_ = settings();
    state().current_message = 0;
    clear_global_vars();
    for (const char* name : {"PROGRAM", "FROM", "SUBJECT", "SYSTEM", "VORLA_T_UNKNOWN"})
      env.set(name, std::nullopt);
    debug_log_state().reset();
    ASSERT_TRUE(debug_log_state().open(dir.dir(), "vorlA.log"));
    debug_log_state().level = 6;
  }
  void TearDown() override {
    set_message_macro_source(nullptr);
    state().current_message = saved_message_;
    settings() = saved_settings_;
    clear_global_vars();
    debug_log_state().reset();
  }
  // The log lines written so far ("level text" is not recorded, so the level is
  // checked by reopening at a lower one where it matters), without time stamps.
  std::vector<std::string> logged() {
    debug_log_state().close();
    std::vector<std::string> out = testing_support::log_texts_of(slurp(dir / "vorlA.log"));
    EXPECT_TRUE(debug_log_state().open(dir.dir(), "vorlA.log"));
    return out;
  }
  bool was_logged(const std::string& line) {
    for (const std::string& l : logged())
      if (l == line) return true;
    return false;
  }
  // Restarts the log at level, empty.
  void relog(int level) {
    debug_log_state().close();
    std::remove((dir / "vorlA.log").c_str());
    ASSERT_TRUE(debug_log_state().open(dir.dir(), "vorlA.log"));
    debug_log_state().level = level;
  }

  TempDir dir;
  EnvGuard env;
  long saved_message_ = 0;
  Settings saved_settings_;
};

TEST(AppendBounded, KeepsTheLimitAndReportsASpareCharacter) {
  struct Case {
    std::string dest, text;
    std::size_t limit;
    std::string after;
    bool whole;
  } cases[] = {
      {"", "abc", 5, "abc", true},
      {"ab", "c", 4, "abc", true},
      {"ab", "cd", 4, "abcd", false},  // fits, but nothing to spare
      {"ab", "cdef", 4, "abcd", false},
      {"abcd", "", 4, "abcd", false},
      {"", "", 1, "", true},
      {"abcde", "x", 4, "abcde", false},  // already over: left alone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dest + "+" + c.text);
    std::string dest = c.dest;
    EXPECT_EQ(append_bounded(dest, c.text, c.limit), c.whole);
    EXPECT_EQ(dest, c.after);
  }
}

TEST(MacroTable, FortyTwoNamesInIdentifierOrder) {
  ASSERT_EQ(kMacroCount, 42u);
  for (std::size_t i = 0; i < kMacroCount; ++i)
    EXPECT_EQ(static_cast<std::size_t>(kMacroTable[i].id), i) << kMacroTable[i].name;
  EXPECT_STREQ(kMacroTable[0].name, "ATTRIBUTES");
  EXPECT_STREQ(kMacroTable[23].name, "TZ");
  EXPECT_STREQ(kMacroTable[41].name, "PKTTO");
  ASSERT_NE(find_macro("oldSubject"), nullptr);
  EXPECT_EQ(find_macro("oldSubject")->id, MacroId::kOldSubject);
  EXPECT_EQ(find_macro("SUBJ"), nullptr);
}

TEST_F(MacrosTest, ReferencesWithoutAMessage) {
  env.set("VORLA_T_A", "alpha");
  env.set("VORLA_T_NAME", "program");
  set_global_var("gv", "gval");
  set_global_var("NEST", "<%VORLA_T_A%>");
  set_global_var("DOUBLE", "%%PROGRAM%%");
  set_global_var("EMPTY", "");
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"50% off", "50% off"},
      {"%%", "%%"},
      {"%%%", "%%%"},
      {"%%%%", "%%%%"},
      {"%%PROGRAM%%", "vorlA 1.32"},
      {"[%%program%%]", "[vorlA 1.32]"},
      {"%PROGRAM%", "vorlA 1.32"},
      {"%%PROGRAM%%%%PROGRAM%%", "vorlA 1.32vorlA 1.32"},
      {"%VORLA_T_A%", "alpha"},
      {"%vorla_t_a%", "alpha"},
      {"%VORLA_T_A%%VORLA_T_A%", "alphaalpha"},
      {"%%VORLA_T_A%%", "%%VORLA_T_A%%"},  // the double form never reads the environment
      {"%%GV%%", "gval"},
      {"%gv%", "gval"},
      {"<%EMPTY%>", "<>"},
      {"%%NEST%%", "<alpha>"},   // values of the first pass are scanned by the second
      {"%NEST%", "<alpha>"},     // and so are values of the second pass
      {"%%DOUBLE%%", "%%PROGRAM%%"},  // but a double reference in a value stays
      {"%%%VORLA_T_NAME%%%", "%%program%%"},
      {"%%SUBJECT%%", "%%SUBJECT%%"},  // message macros have no value now
      {"%Subject%", "%Subject%"},
      {"x%vorla_t_unknown%y", "x%vorla_t_unknown%y"},  // as written, case kept
      {"%VORLA_T_UNKNOWN% and %VORLA_T_A%", "%VORLA_T_UNKNOWN% and alpha"},
  };
  for (const Case& c : cases) EXPECT_EQ(expand_macros(c.in), c.out) << c.in;
}

TEST_F(MacrosTest, UnknownNamesAreLoggedAtLevelThree) {
  relog(3);
  expand_macros("x%vorla_t_unknown%y");
  expand_macros("%%nothing here%%");
  std::vector<std::string> lines = logged();
  EXPECT_EQ(lines, (std::vector<std::string>{"no such env: `VORLA_T_UNKNOWN'",
                                             "no such macro: `VORLA_T_UNKNOWN'",
                                             "no such macro: `nothing here'"}));
  relog(2);
  expand_macros("x%vorla_t_unknown%y");
  EXPECT_TRUE(logged().empty());
}

TEST_F(MacrosTest, EnvironmentOnlyForSinglePercentReferences) {
  env.set("TZ", "EST5EDT");  // only read as text here; the offset was taken before
  const std::string offset = std::to_string(package_utc_offset());
  EXPECT_EQ(expand_macros("%TZ%"), "EST5EDT");
  EXPECT_EQ(expand_macros("%%TZ%%"), offset);
  env.set("PROGRAM", "from the environment");
  EXPECT_EQ(expand_macros("%PROGRAM%"), "from the environment");
  EXPECT_EQ(expand_macros("%%PROGRAM%%"), "vorlA 1.32");
  // Values are cut to 255 characters.
  env.set("VORLA_T_LONG", std::string(300, 'e'));
  EXPECT_EQ(expand_macros("%VORLA_T_LONG%"), std::string(255, 'e'));
}

TEST_F(MacrosTest, SelfReferenceEndsWithTheRecursionMessage) {
  env.set("VORLA_T_LOOP", "%VORLA_T_LOOP%");
  relog(2);
  EXPECT_EQ(expand_macros("a%VORLA_T_LOOP%b"), "a%VORLA_T_LOOP%b");
  EXPECT_EQ(logged(), (std::vector<std::string>{
                          "recursion level exceeded for a macro in `a%VORLA_T_LOOP%b'"}));
  relog(1);
  expand_macros("a%VORLA_T_LOOP%b");
  EXPECT_TRUE(logged().empty());

  // Two names that refer to each other: 257 substitutions run before the guard
  // stops, the last of them leaving the other name.
  env.set("VORLA_T_LOOPA", "%VORLA_T_LOOPB%");
  env.set("VORLA_T_LOOPB", "%VORLA_T_LOOPA%");
  EXPECT_EQ(expand_macros("%VORLA_T_LOOPA% end"), "%VORLA_T_LOOPB% end");
  // A reference that keeps making progress is no recursion: it grows to the bound.
  set_global_var("GROW", "x%GROW%");
  relog(3);
  std::string grown = expand_macros("%GROW%");
  EXPECT_EQ(grown, std::string(249, 'x') + "%GROW%");
  EXPECT_TRUE(was_logged("expanded string for `%GROW%' too long, truncated"));
}

TEST_F(MacrosTest, BoundOf255Characters) {
  set_global_var("BIG", std::string(200, 'b'));
  env.set("VORLA_T_A", "alpha");
  struct Case {
    std::string in;
    std::string out;
    bool truncated;
  } cases[] = {
      {std::string(254, 'a'), std::string(254, 'a'), false},
      {std::string(300, 'a'), std::string(255, 'a'), true},
      // A text that fills the whole bound counts as cut.
      {std::string(255, 'a'), std::string(255, 'a'), true},
      {"%%BIG%%%%BIG%%", std::string(255, 'b'), true},
      {"%BIG% %BIG%", std::string(200, 'b') + " " + std::string(54, 'b'), true},
      {"%BIG%" + std::string(60, '.') + "%VORLA_T_A%",
       std::string(200, 'b') + std::string(55, '.'), true},
      // Cut in the first pass: the second pass is skipped.
      {"%VORLA_T_A% %%BIG%%" + std::string(100, 'z'),
       "%VORLA_T_A% " + std::string(200, 'b') + std::string(43, 'z'), true},
      {"%VORLA_T_A%" + std::string(200, 'z'), "alpha" + std::string(200, 'z'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    relog(3);
    std::string out = expand_macros(c.in);
    EXPECT_EQ(out, c.out);
    EXPECT_LE(out.size(), 255u);
    EXPECT_EQ(was_logged("expanded string for `" + c.in + "' too long, truncated"), c.truncated);
  }
}

TEST_F(MacrosTest, SystemMacrosAlwaysHaveAValue) {
  std::string value;
  ASSERT_TRUE(expand_macro("program", value));
  EXPECT_EQ(value, "vorlA 1.32");
  ASSERT_TRUE(expand_macro("TZ", value));
  EXPECT_EQ(value, std::to_string(package_utc_offset()));
  ASSERT_TRUE(expand_macro("LocalTime", value));
  EXPECT_TRUE(std::regex_match(value, std::regex("[0-2][0-9]:[0-5][0-9]:[0-6][0-9]"))) << value;
  ASSERT_TRUE(expand_macro("LOCALDATE", value));
  std::tm tm = platform::local_time(std::time(nullptr));
  EXPECT_TRUE(std::regex_match(value, std::regex("(0[1-9]|1[0-2])/[0-3][0-9]/[0-9][0-9]")));
  EXPECT_EQ(value.substr(6), strfmt("%02d", tm.tm_year % 100));
  ASSERT_TRUE(expand_macro("SYSTEMTIME", value));
  std::smatch m;
  ASSERT_TRUE(std::regex_match(value, m, std::regex("@20[0-9]{6}\\.[0-9]{6}\\.UTC(.*)")))
      << value;
  EXPECT_EQ(m[1], package_utc_offset() ? strfmt("%+d", package_utc_offset()) : "");

  settings().main_address = FidoAddress(2, 5020, 1234, 5, "fidonet");
  ASSERT_TRUE(expand_macro("SYSTEM", value));
  EXPECT_EQ(value, "2:5020/1234.5");
}

TEST(ViaTimeStamp, LocalDateAndTimeWithTheOffset) {
  std::time_t t = 1700000000;
  std::tm tm = platform::local_time(t);
  std::string expected = strfmt("@%04d%02d%02d.%02d%02d%02d.UTC", tm.tm_year + 1900,
                                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  if (package_utc_offset() != 0) expected += strfmt("%+d", package_utc_offset());
  EXPECT_EQ(via_time_stamp(t), expected);
}

TEST_F(MacrosTest, MessageMacrosWithoutAMessage) {
  FakeMessage msg;
  msg.values[MacroId::kSubject] = "hello";
  set_message_macro_source(&msg);
  std::string value = "unchanged";
  relog(4);
  EXPECT_FALSE(expand_macro("SUBJECT", value));
  EXPECT_FALSE(expand_macro("NODELIST", value));
  EXPECT_FALSE(expand_macro("NOSUCH", value));
  EXPECT_EQ(value, "unchanged");
  EXPECT_EQ(logged(), (std::vector<std::string>{
                          "macro to expand: `SUBJECT'",
                          "expanding macro: no active message in memory",
                          "macro to expand: `NODELIST'",
                          "expanding macro: no active message in memory",
                          "macro to expand: `NOSUCH'",
                      }));
  // A message number without a message model behind it is no message either.
  set_message_macro_source(nullptr);
  state().current_message = 1;
  EXPECT_FALSE(expand_macro("SUBJECT", value));
}

TEST_F(MacrosTest, MessageMacrosComeFromTheSource) {
  FakeMessage msg;
  msg.values[MacroId::kFrom] = "2:5020/1";
  msg.values[MacroId::kPktFrom] = "";
  msg.values[MacroId::kSubject] = std::string(300, 's');
  set_message_macro_source(&msg);
  set_global_var("FROM", "global from");
  set_global_var("TONAME", "global toname");
  settings().main_address = FidoAddress(2, 5020, 9);

  // Without a message the package-wide variable stands in for the macro.
  EXPECT_EQ(expand_macros("%%FROM%%"), "global from");
  EXPECT_EQ(expand_macros("%SYSTEM%"), "2:5020/9");

  state().current_message = 7;
  EXPECT_EQ(expand_macros("%%FROM%%"), "2:5020/1");
  EXPECT_EQ(expand_macros("%FROM%"), "2:5020/1");
  EXPECT_EQ(expand_macros("<%%PKTFROM%%>"), "<>");
  EXPECT_EQ(expand_macros("%%SUBJECT%%"), std::string(255, 's'));
  // The source has no value: the lookup fails and the variable answers.
  EXPECT_EQ(expand_macros("%%TONAME%%"), "global toname");
  env.set("FROM", "env from");
  EXPECT_EQ(expand_macros("%FROM%"), "env from");
  EXPECT_EQ(expand_macros("%%FROM%%"), "2:5020/1");

  // SYSTEM: the system block's choice, else the main address.
  EXPECT_EQ(expand_macros("%%SYSTEM%%"), "2:5020/9");
  msg.own = FidoAddress(2, 5020, 77, 1);
  EXPECT_EQ(expand_macros("%%SYSTEM%%"), "2:5020/77.1");

  relog(0);
  std::string value;
  EXPECT_FALSE(expand_macro("sysop", value));
  EXPECT_EQ(logged(), (std::vector<std::string>{"macro not yet implemented: `sysop'"}));
}

TEST_F(MacrosTest, ExpandMacroFunction) {
  env.set("VORLA_T_NAME", "program");
  set_global_var("GV", "gval");
  struct Case {
    const char* arg;
    const char* result;
  } cases[] = {
      {"PROGRAM", "vorlA 1.32"},
      {" \tprogram\t ", "vorlA 1.32"},
      {"%VORLA_T_NAME%", "vorlA 1.32"},  // the name may be built by references
      {"SUBJECT", ""},                   // no message in memory
      {"GV", ""},                        // package-wide variables are not macros
      {"VORLA_T_NAME", ""},              // nor is the environment
      {"'PROGRAM'", ""},                 // quotes are part of the name
      {"", ""},
  };
  for (const Case& c : cases) {
    Call call;
    call.name = "ExpandMacro";
    call.args.emplace_back(c.arg);
    fn_ExpandMacro(call);
    EXPECT_EQ(call.result, c.result) << c.arg;
  }
}

}  // namespace
}  // namespace vorla
