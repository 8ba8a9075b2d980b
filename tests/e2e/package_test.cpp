// The package frame seen from a script: banner, registration, log, fatal ends,
// signals.
#include <signal.h>

#include <gtest/gtest.h>

#include "e2e/harness.h"

namespace e2e {
namespace {

// The functions InitVorla is expected to register, as one blank-separated string. It is pasted
// between single quotes into a Rexx script, so a name must not contain a quote, and each literal
// but the last ends in a blank so that the names do not run together. InitVorla itself is not in
// the list. Adding or removing a name also changes the count of 66 used in the test below.
const char* const kNames =
    "Scan ReadMsg SetRouting SelectFrom SelectTo Select CopyArea Move Bounce CreateMail "
    "ChangeMail Kill Log GetUplink GetAttribute SetAttribute SetFlavor SetFlavour "
    "DoBinkOutbound AddLine AddHeader Rewind DeleteLine GetTo GetFrom GetSubject GetHdr "
    "GetTime GetCRC GetRouting RouteTo GetText GetKludges GetVias ExpandMacro WriteString "
    "KillFile CreateFile IgnoreBsy isBusy AddIntl ChangeFrom ChangeTo CheckPath "
    "SetMessageTime ActiveNodelists KillKludge SubstText Renumber Unpack PackPkt rxSearch "
    "GetEchoName DefDataBlock DefKeyWord SetVar GetAreaList NdlReBuild SetGlobalVar "
    "GetGlobalVar UnSetGlobalVar SetFboxPath DoBrakeOutbound IsDupe GetBlockList DeInitVorla";

TEST(PackageLifecycle, InitRegistersEveryFunctionAndDeInitRemovesThem) {
  TempDir dir;
  // RxFuncQuery answers 0 for a registered function and 1 for an unknown one, so the good result
  // is a row of zeros after InitVorla and a row of ones after DeInitVorla. Appending to an empty
  // line leaves a leading blank, which space() removes before the comparison.
  std::string script = std::string(kLoad) +
                       "names = '" + kNames + "'\n"
                       "call InitVorla\n"
                       "line = ''\n"
                       "do i = 1 to words(names); line = line RxFuncQuery(word(names, i)); end\n"
                       "say 'after init:' words(names) space(line)\n"
                       "call DeInitVorla\n"
                       "line = ''\n"
                       "do i = 1 to words(names); line = line RxFuncQuery(word(names, i)); end\n"
                       "say 'after deinit:' space(line)\n";
  RunResult r = run_rexx(dir, script);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> out = split_lines(r.out);
  ASSERT_GE(out.size(), 4u) << r.out;
  EXPECT_EQ(out[0].rfind("vorlA 1.32", 0), 0u) << out[0];
  EXPECT_EQ(out[1], "");
  std::string zeros, ones;
  // Builds "0 0 ... 0" and "1 1 ... 1" with single blanks and no leading one, the form that
  // space() prints. A single function that was missed shows up as one wrong digit, and its
  // position gives the name in kNames.
  for (int i = 0; i < 66; ++i) {
    zeros += i ? " 0" : "0";
    ones += i ? " 1" : "1";
  }
  EXPECT_EQ(out[2], "after init: 66 " + zeros);
  EXPECT_EQ(out[3], "after deinit: " + ones);

  std::string log = read_file(dir / "vorlA.log");
  std::vector<std::string> lines = split_lines(log);
  ASSERT_FALSE(lines.empty());
  // "--------  Tue 22 Dec 26, vorlA 1.32"
  EXPECT_EQ(lines[0].rfind("--------  ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find(", vorlA 1.32"), std::string::npos) << lines[0];
  std::vector<std::string> texts = log_texts(log);
  EXPECT_TRUE(contains_line(texts, "Registering REXX functions"));
  EXPECT_TRUE(contains_line(texts, "DeRegistering REXX functions"));
  // The summary is the last text, followed by an empty line.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.back(), "");
  const std::string& summary = lines[lines.size() - 2];
  EXPECT_NE(summary.find("Runtime: "), std::string::npos) << summary;
  // The script touches no message, so both counters must be zero. The run time in front of this
  // text varies and is left out of the comparison.
  EXPECT_NE(summary.find(" Seconds - Messages  Read : 0  Written : 0"), std::string::npos)
      << summary;
}

// After DeInitVorla a further InitVorla still has to return without error, but Scan stays
// unregistered: the answers are 0, then 1. The exact count of four output lines also proves that
// the banner is printed just once for three calls.
TEST(PackageLifecycle, SecondInitDoesNothingAlsoAfterDeInit) {
  TempDir dir;
  std::string script = std::string(kLoad) +
                       "call InitVorla\n"
                       "call InitVorla\n"
                       "say 'scan' RxFuncQuery('Scan')\n"
                       "call DeInitVorla\n"
                       "call InitVorla\n"
                       "say 'scan' RxFuncQuery('Scan')\n";
  RunResult r = run_rexx(dir, script);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> out = split_lines(r.out);
  ASSERT_EQ(out.size(), 4u) << r.out;  // banner, empty line, two answers
  EXPECT_EQ(out[2], "scan 0");
  EXPECT_EQ(out[3], "scan 1");
  std::vector<std::string> texts = log_texts(read_file(dir / "vorlA.log"));
  int registering = 0;
  for (const auto& t : texts) registering += t == "Registering REXX functions";
  EXPECT_EQ(registering, 1);
}

// A wrong argument count ends the script: message with the call prefix after a
// bell, the log entry, "program aborted", the clean-up, exit code 1.
TEST(PackageLifecycle, ArgumentCountErrorsAreFatal) {
  // Log takes exactly one argument, so it is tried with two and with none. The InitVorla case is a
  // second call, since the script has already initialised the package: its arguments must be
  // checked even where a repeated init would otherwise do nothing.
  struct Case {
    const char* call;
    const char* prefix_name;
  } cases[] = {
      {"call InitVorla 'a', 'b'", "InitVorla"},
      {"call Log 'a', 'b'", "Log"},
      {"call Log", "Log"},
      {"call DeInitVorla 'x'", "DeInitVorla"},
      {"call GetTo 'x'", "GetTo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    // A new directory for each case, so that the log entries checked below cannot come from an
    // earlier case.
    TempDir dir;
    std::string script =
        std::string(kLoad) + "call InitVorla\n" + c.call + "\nsay 'still running'\n";
    RunResult r = run_rexx(dir, script);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out.find("still running"), std::string::npos);
    std::string expected = std::string("REXX (") + c.prefix_name + "), argument count";
    // Regina passes the name as the script spelled it; compare without case.
    std::string err_upper = r.err, exp_upper = "\a" + expected;
    for (auto& ch : err_upper) ch = static_cast<char>(toupper(ch));
    for (auto& ch : exp_upper) ch = static_cast<char>(toupper(ch));
    // The bell must stand directly before the message on stderr. The log is searched further down
    // for the same text without the bell.
    EXPECT_NE(err_upper.find(exp_upper), std::string::npos) << r.err;
    std::string log = read_file(dir / "vorlA.log");
    std::string log_upper = log;
    for (auto& ch : log_upper) ch = static_cast<char>(toupper(ch));
    std::string exp_log = expected;
    for (auto& ch : exp_log) ch = static_cast<char>(toupper(ch));
    EXPECT_NE(log_upper.find(exp_log), std::string::npos) << log;
    std::vector<std::string> texts = log_texts(log);
    EXPECT_TRUE(contains_line(texts, "program aborted ")) << log;
    // The summary line shows that the fatal end went through the clean-up and did not just leave
    // the process.
    EXPECT_NE(log.find("Runtime: "), std::string::npos) << log;
  }
}

TEST(PackageLifecycle, LogWritesScriptTextCutAndTerminated) {
  TempDir dir;
  // Of the 1000 characters 254 reach the log, and a text with a zero byte ends there, leaving
  // "before". The byte is made by Rexx from '00'x at run time, so the C++ string holds no NUL that
  // would cut the script itself. The last call follows DeInitVorla: the run must still exit with
  // 0, but its text must not appear.
  std::string script = std::string(kLoad) +
                       "call InitVorla\n"
                       "call Log 'hello from the script'\n"
                       "call Log copies('x', 1000)\n"
                       "call Log 'before' || '00'x || 'after'\n"
                       "call Log ''\n"
                       "call DeInitVorla\n"
                       "call Log 'after the end'\n";
  RunResult r = run_rexx(dir, script);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> texts = log_texts(read_file(dir / "vorlA.log"));
  EXPECT_TRUE(contains_line(texts, "hello from the script"));
  EXPECT_TRUE(contains_line(texts, std::string(254, 'x')));
  EXPECT_TRUE(contains_line(texts, "before"));
  EXPECT_FALSE(contains_line(texts, "after the end"));
}

// SIGINT while the interpreter runs script code, SIGTERM while a package call runs:
// both end the script through the clean-up with exit code 1.
TEST(PackageLifecycle, SignalsRunTheCleanUp) {
  struct Case {
    int sig;
    const char* loop;
  } cases[] = {
      {SIGINT, "do forever; nop; end"},
      {SIGTERM, "do forever; call Log 'tick'; end"},
      {SIGHUP, "do forever; call Log 'tick'; end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sig);
    TempDir dir;
    // The marker file is written only after InitVorla, so the signal cannot arrive before the
    // package is set up. The second lineout, without a text, closes the file.
    std::string script = std::string(kLoad) +
                         "call InitVorla\n"
                         "call lineout 'started', 'yes'\n"
                         "call lineout 'started'\n" +
                         c.loop + "\n";
    pid_t pid = start_rexx(dir, script);
    ASSERT_TRUE(wait_for_file(dir / "started", 20000));
    // The marker appears shortly before the loop starts; the pause lets the script get into the
    // loop, which is where the signal is meant to hit.
    usleep(100 * 1000);
    kill(pid, c.sig);
    RunResult r = finish_rexx(dir, pid);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    std::string log = read_file(dir / "vorlA.log");
    std::vector<std::string> texts = log_texts(log);
    EXPECT_TRUE(contains_line(texts, "program aborted ")) << log.substr(0, 2000);
    EXPECT_TRUE(contains_line(texts, "DeRegistering REXX functions"));
    std::vector<std::string> lines = split_lines(log);
    ASSERT_GE(lines.size(), 2u);
    // The summary has to be the last text even here, so nothing, not even another tick, may be
    // logged after the clean-up has finished.
    EXPECT_NE(lines[lines.size() - 2].find("Runtime: "), std::string::npos);
    // No line was cut in half by the signal.
    for (const auto& t : texts)
      if (t.rfind("tick", 0) == 0) {
        // A tick joined to the text of another entry, such as "ticktick", begins with "tick" but
        // is not equal to it and fails here. The SIGINT case logs no ticks and passes through this
        // loop unchecked.
        EXPECT_EQ(t, "tick");
      }
  }
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// TZ: a value that names a zone or passes the classic check stays; any other is
// replaced by MSK-3DST with a notice in the log. Unset TZ is left alone.
TEST(PackageLifecycle, TimeZoneRule) {
  // "UTC0" is kept while a bare "UTC", which has no offset, is replaced; "ABC-X" has a sign but no
  // digit after it. The default "MSK-3DST" is acceptable as a given value too, so it must not
  // cause the notice.
  struct Case {
    const char* tz;  // "" = unset
    bool replaced;
  } cases[] = {
      {"", false},          {"EST5EDT", false}, {"UTC0", false},  {"MSK-3DST", false},
      {":Europe/Moscow", false}, {"Asia/Tokyo", false}, {"UTC", true}, {"ABC-X", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tz);
    TempDir dir;
    RunOptions opt;
    opt.env["TZ"] = c.tz;
    RunResult r = run_rexx(dir,
                           std::string(kLoad) +
                               "call InitVorla\n"
                               "call Log ExpandMacro('TZ')\n"
                               "call DeInitVorla\n",
                           opt);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> texts = log_texts(read_file(dir / "vorlA.log"));
    // Compared as equality so that both directions are tested: the notice must be there for a
    // replaced value and must be absent for one that stays.
    EXPECT_EQ(contains_line(texts, "TZ not set or of incorrect format, setting `TZ=MSK-3DST'"),
              c.replaced);
  }
}

// A VORLA value that is no directory is reported and the current directory used.
TEST(PackageLifecycle, IncorrectHomePathFallsBackToTheCurrentDirectory) {
  TempDir dir;
  RunOptions opt;
  // The path lies inside the temporary directory but is never created, so it cannot exist by
  // chance.
  opt.env["VORLA"] = dir / "missing";
  RunResult r = run_rexx(dir, std::string(kLoad) + "call InitVorla\ncall DeInitVorla\n", opt);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The report goes to standard output and does not end the script, which still exits with 0. The
  // line break after the comma is part of the message.
  EXPECT_NE(r.out.find("incorrect path in VORLA variable `" + dir / "missing" +
                       "', \nassuming the current dir\n"),
            std::string::npos)
      << r.out;
  // The log in the script's own directory is the proof that the fallback was really used and not
  // only announced.
  EXPECT_TRUE(file_exists(dir / "vorlA.log"));
}

}  // namespace
}  // namespace e2e
