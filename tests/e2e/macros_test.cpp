// Macros, package-wide variables and rxSearch seen from a script.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "util/text.h"

namespace e2e {
namespace {

// Saves config as vorlA.cfg in dir, then runs body after the package is loaded and InitVorla
// called, so a body can use the package functions at once. The '--' line separates whatever
// InitVorla prints from the output of body.
RunResult run_with_config(const TempDir& dir, const std::string& config, const std::string& body,
                          const RunOptions& opt = {}) {
  write_file(dir / "vorlA.cfg", config);
  return run_rexx(dir, std::string(kLoad) + "call InitVorla\nsay '--'\n" + body, opt);
}

TEST(Macros, ExpandMacroAndTheLogWithoutAMessage) {
  TempDir dir;
  RunOptions opt;
  // Log asks for this as %vorla_t_who%, so the lookup has to ignore case.
  opt.env["VORLA_T_WHO"] = "tester";
  // The value names itself, so expansion would never end without a recursion limit. The text must
  // then come out as it went in.
  opt.env["VORLA_T_LOOP"] = "%VORLA_T_LOOP%";
  // Two steps are needed here: %VORLA_T_NAME% gives localtime, which ExpandMacro then takes as the
  // name to look up.
  opt.env["VORLA_T_NAME"] = "localtime";
  // With the 230 y's this makes 260 characters, so 5 of the 30 L's are lost at the bound of 255.
  opt.env["VORLA_T_LONG"] = std::string(30, 'L');
  // ExpandMacro('TZ') answers 0 while %TZ% in a logged text gives UTC0: the two forms do not read
  // the same source.
  opt.env["TZ"] = "UTC0";
  RunResult r = run_with_config(dir, "DEBUG 3\nMAINADDRESS 2:5020/1234 fidonet\n",
                                "say ExpandMacro('program')\n"
                                "say '<'ExpandMacro('SUBJECT')'>'\n"
                                "say ExpandMacro(' system ')\n"
                                "say ExpandMacro('TZ')\n"
                                "say ExpandMacro('%VORLA_T_NAME%')\n"
                                "call Log '%%PROGRAM%% by %vorla_t_who% in %TZ%'\n"
                                "call Log 'loop a%VORLA_T_LOOP%b'\n"
                                "call Log 'stays %NO_SUCH_NAME_T% and %%SUBJECT%%'\n"
                                "call Log copies('y', 230) || '%VORLA_T_LONG%'\n"
                                "call DeInitVorla\n",
                                opt);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> out = answers(r);
  // Has to be fatal, because the five answers are indexed below.
  ASSERT_EQ(out.size(), 5u) << r.out;
  EXPECT_EQ(out[0], "vorlA 1.32");
  // No message has been read, so a message macro asked for by name is empty. In a logged text the
  // same macro stays as written.
  EXPECT_EQ(out[1], "<>");
  // The blanks around the name in the script are ignored.
  EXPECT_EQ(out[2], "2:5020/1234");
  EXPECT_EQ(out[3], "0");
  EXPECT_EQ(out[4].size(), 8u) << out[4];  // HH:MM:SS
  EXPECT_EQ(out[4][2], ':');

  std::vector<std::string> texts = log_texts(read_file(dir / "vorlA.log"));
  EXPECT_TRUE(contains_line(texts, "vorlA 1.32 by tester in UTC0"));
  EXPECT_TRUE(contains_line(texts, "loop a%VORLA_T_LOOP%b"));
  // The text passed in ends with the line end that Log appended.
  EXPECT_TRUE(contains_line(texts, "recursion level exceeded for a macro in `loop a%VORLA_T_LOOP%b"));
  EXPECT_TRUE(contains_line(texts, "stays %NO_SUCH_NAME_T% and %%SUBJECT%%"));
  // One unknown %name% leaves two reports, one for each place it was looked up.
  EXPECT_TRUE(contains_line(texts, "no such env: `NO_SUCH_NAME_T'"));
  EXPECT_TRUE(contains_line(texts, "no such macro: `NO_SUCH_NAME_T'"));
  // The value overflows the bound: the line is cut to 255 characters, its line end
  // with it, and is still a line of its own.
  EXPECT_TRUE(contains_line(texts, std::string(230, 'y') + std::string(25, 'L')));
  // The overflow report quotes the text before expansion, with the macro still in it.
  EXPECT_TRUE(contains_line(texts, "expanded string for `" + std::string(230, 'y') +
                                       "%VORLA_T_LONG%"));
}

TEST(Macros, PackageWideVariables) {
  TempDir dir;
  RunResult r = run_with_config(dir, "",
                                "call SetGlobalVar 'greeting', 'hello'\n"
                                "call SetGlobalVar 'FROM', 'no message, so me'\n"
                                "say GetGlobalVar('GREETING')\n"
                                "say '<'GetGlobalVar('nobody')'>'\n"
                                "call Log '%%greeting%% %GREETING% / %%FROM%%'\n"
                                "call UnSetGlobalVar 'Greeting'\n"
                                "say '<'GetGlobalVar('greeting')'>'\n"
                                "call SetFboxPath 'boxes'\n"
                                "call SetFboxPath\n"
                                "say 'done'\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Each GetGlobalVar call first prints the variables that are set, then the script says the
  // answer. The list is sorted by name, not by time of setting: FROM was set second but comes
  // first. An unknown or removed name gives an empty string.
  EXPECT_EQ(answers(r), (std::vector<std::string>{
                            "FROM = no message, so me",
                            "greeting = hello",
                            "hello",
                            "FROM = no message, so me",
                            "greeting = hello",
                            "<>",
                            "FROM = no message, so me",
                            "<>",
                            "done",
                        }));
  std::vector<std::string> texts = log_texts(read_file(dir / "vorlA.log"));
  // Both %%name%% and %name% find a package variable in either case, and with no message in memory
  // FROM resolves to the variable of that name.
  EXPECT_TRUE(contains_line(texts, "hello hello / no message, so me"));
}

TEST(Macros, RxSearch) {
  TempDir dir;
  // A leading ~ makes one pattern ignore case, while RXIGNORECASE does so for the later calls:
  // '^re:' fails on 'RE:' before the switch and matches after it. The %%PROGRAM%% case matches
  // only if the searched text is expanded first.
  RunResult r = run_with_config(dir, "",
                                "say rxSearch('Re: about it', '^Re:')\n"
                                "say rxSearch('RE: about it', '~^re:')\n"
                                "say rxSearch('RE: about it', '^re:')\n"
                                "say rxSearch('%%PROGRAM%%', 'vorlA [0-9]+\\.[0-9]+$')\n"
                                "call DefKeyWord 'RXIGNORECASE', 'ON'\n"
                                "say rxSearch('RE: about it', '^re:')\n"
                                "say rxSearch('text', '(unclosed')\n"
                                "say 'still running'\n");
  EXPECT_EQ(r.exit_code, 1);
  // Five answers and no 'still running': the bad pattern ends the script inside the sixth call.
  EXPECT_EQ(answers(r), (std::vector<std::string>{"1", "1", "0", "1", "1"}));
  // Regina passes the name as the script spelled it; compare without case.
  const std::string start = vorla::to_upper("REXX (rxSearch), regular expression syntax : `(unclosed' (");
  // Standard error has a bell character before the message; the log entry, checked below, starts
  // without one.
  EXPECT_NE(vorla::to_upper(r.err).find("\a" + start), std::string::npos) << r.err;
  std::vector<std::string> texts = log_texts(read_file(dir / "vorlA.log"));
  bool logged = false;
  // Only the start is compared, as the words after the opening bracket are not fixed by this test.
  for (const auto& t : texts) logged = logged || vorla::to_upper(t).rfind(start, 0) == 0;
  EXPECT_TRUE(logged);
  EXPECT_TRUE(contains_line(texts, "program aborted "));
}

}  // namespace
}  // namespace e2e
