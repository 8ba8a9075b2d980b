// Outbound areas in scripts: flow files as another mailer wrote them read, killed
// and rewritten; busy flags of other programs respected; no flag of ours left after
// a fatal end or a SIGTERM; kill -9 inside moves, merges and flow-file rewrites;
// two scripts adding to and merging one outbound at once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "e2e/binkd.h"
#include "e2e/harness.h"
#include "e2e/packets.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using binkd::files_ending;

const char* const kConfig =
    "LOGFILE vorlA.log\nDEBUG 1\nMAINADDRESS 2:5020/1 fidonet\nCHAT off\n"
    "FIDOAREA net NETMAIL\nBINKAREA out OUT\n";

// The milliseconds over which the kill trials spread their kills: nine tenths of
// the quicker of two runs of script in dir (each after fresh()), at least one, so
// that a run on a loaded machine does not stretch it past the runs it kills.
long kill_span_ms(const TempDir& dir, const std::string& script,
                  const std::function<void()>& fresh) {
  long quickest = 0;
  for (int run = 0; run < 2; ++run) {
    fresh();
    auto t0 = std::chrono::steady_clock::now();
    RunResult r = run_rexx(dir, script);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    long took = static_cast<long>(ms.count());
    quickest = run == 0 ? took : std::min(quickest, took);
  }
  return std::max(1L, quickest * 9 / 10);
}

std::vector<std::string> flags_below(const TempDir& dir) { return files_ending(dir.path(), {".bsy"}); }

// How often each subject is found in the packets of the outbound; a packet that
// does not decode fails the test.
std::map<std::string, int> subjects_in_outbound(const TempDir& dir) {
  std::map<std::string, int> seen;
  for (const std::string& f : files_ending(dir / "out", {"ut"})) {
    packets::Packet p = packets::decode(read_file(f));
    EXPECT_TRUE(p.ok) << "torn packet " << f;
    for (const packets::Message& m : p.messages) ++seen[m.subject];
  }
  return seen;
}

TEST(OutboundScripts, FlowFilesOfOtherMailersAreReadKilledAndRewritten) {
  TempDir dir;
  make_tree(dir, {"net", "out", "out/139c0002.pnt", "out.003"}, kConfig);
  // binkd's own style (LF), a Windows tosser's (CR LF) and a point's hold file.
  write_file(dir / "out/139c0002.flo", "^/var/spool/a.pkt\n#/var/spool/b.tic\n/var/spool/keep\n");
  write_file(dir / "out.003/00010001.CLO", "/x/one\r\n/x/two\r\n");
  write_file(dir / "out/139c0002.pnt/00000007.HLO", "^/x/point\r\n");
  write_file(dir / "out/139c0002.dlo", "");  // a poll
  RunResult r = run_init(dir,
                         "say '--'\n"
                         "call Scan 'OUT'\n"
                         "do while ReadMsg() = 1\n"
                         "  say GetSubject() GetRouting() GetAttribute()\n"
                         "  if pos('keep', GetSubject()) = 0 then call Kill\n"
                         "end\n"
                         "call DeInitVorla\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(answers(r), (std::vector<std::string>{
                            "/var/spool/a.pkt 2:5020/2 FILE LOCAL PRIVATE KFS DUMMYATTACH",
                            "/var/spool/b.tic 2:5020/2 FILE LOCAL PRIVATE TFS DUMMYATTACH",
                            "/var/spool/keep 2:5020/2 FILE LOCAL PRIVATE DUMMYATTACH",
                            "/x/point 2:5020/2.7 FILE LOCAL PRIVATE KFS DUMMYATTACH",
                            "/x/one 3:1/1 FILE LOCAL PRIVATE DUMMYATTACH",
                            "/x/two 3:1/1 FILE LOCAL PRIVATE DUMMYATTACH"}));
  EXPECT_EQ(read_file(dir / "out/139c0002.flo"), "/var/spool/keep\n");
  EXPECT_FALSE(fs::exists(dir / "out.003/00010001.CLO"));
  EXPECT_FALSE(fs::exists(dir / "out/139c0002.pnt/00000007.HLO"));
  EXPECT_TRUE(fs::exists(dir / "out/139c0002.dlo"));
  EXPECT_TRUE(flags_below(dir).empty());
}

TEST(OutboundScripts, AnotherProgramsFlagsMakeIsBusyAnswerOneAndTheMergeWait) {
  TempDir dir;
  make_tree(dir, {"net", "out"}, kConfig);
  for (const char* flag : {"out/139c0002.bsy", "out/139c0002.csy", "out/139C0002.BSY"}) {
    SCOPED_TRACE(flag);
    write_file(dir / flag, "4711\n");
    RunResult r = run_init(dir,
                           "say '--'\n"
                           "call CreateMail 'OUT', '@2:5020/2 Sysop', '-s @Waits'\n"
                           "say isBusy('OUT', '2:5020/2') isBusy('OUT', '2:5020/3')\n"
                           "call DoBinkOutbound 'OUT'\n"
                           "call DeInitVorla\n");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(answers(r), std::vector<std::string>{"1 0"});
    EXPECT_TRUE(files_ending(dir / "out", {"ut"}).empty());
    EXPECT_EQ(read_file(dir / flag), "4711\n");
    fs::remove(dir / flag);
  }
  RunResult r = run_init(dir, "call DoBinkOutbound 'OUT'\ncall DeInitVorla\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(subjects_in_outbound(dir), (std::map<std::string, int>{{"Waits", 3}}));
  EXPECT_TRUE(files_ending(dir / "out.ITX", {"ip", "if"}).empty());
}

TEST(OutboundScripts, NoFlagOfOursIsLeftAfterAFatalEndOrASigterm) {
  TempDir dir;
  make_tree(dir, {"net", "out"}, kConfig);
  const std::string flow = "/x/a\r\n/x/b\r\n/x/c\r\n";
  write_file(dir / "out/139C0002.FLO", flow);
  RunResult fatal = run_init(dir, "call Scan 'OUT'\ncall ReadMsg\ncall Scan 'NOSUCH'\n");
  EXPECT_EQ(fatal.exit_code, 1);
  EXPECT_TRUE(flags_below(dir).empty());
  EXPECT_EQ(read_file(dir / "out/139C0002.FLO"), flow);

  // SIGTERM while the script runs its own code, the flag held.
  pid_t pid = start_rexx(dir, std::string(kLoad) + kInitConfig +
                                  "call Scan 'OUT'\ncall ReadMsg\ncall Kill\ncall ReadMsg\n"
                                  "call lineout 'ready', 'x'; call lineout 'ready'\n"
                                  "do forever; nop; end\n");
  ASSERT_TRUE(wait_for_file(dir / "ready", 10000));
  EXPECT_EQ(flags_below(dir).size(), 1u);
  ::kill(pid, SIGTERM);
  RunResult r = finish_rexx(dir, pid);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(flags_below(dir).empty());
  EXPECT_EQ(read_file(dir / "out/139C0002.FLO"), "/x/b\r\n/x/c\r\n");  // the kill stands
}

// kill -9 at a random moment while a script moves netmail into the outbound and
// merges it every few messages: afterwards (and after one more run) every
// message is in a valid packet, at most one of them twice.
TEST(OutboundScripts, KilledAnywhereInMovesAndMergesLosesAndTearsNothing) {
  TempDir dir;
  constexpr int kMessages = 60;
  const std::string fill = std::string(kLoad) + kInitConfig +
                           "do i = 1 to " + std::to_string(kMessages) + "\n"
                           "  call CreateMail 'NETMAIL', '@2:5020/' || (i // 12 + 2) || '.' || (i // 3) "
                           "'Sysop', '-s @M' || i, '-l @' || copies('body ', 40)\n"
                           "end\ncall DeInitVorla\n";
  const std::string work = std::string(kLoad) + kInitConfig +
                           "call Scan 'NETMAIL'\nn = 0\n"
                           "do while ReadMsg() = 1\n"
                           "  call Move 'OUT'\n"
                           "  n = n + 1; if n // 7 = 0 then call DoBinkOutbound 'OUT'\n"
                           "end\n"
                           "call DoBinkOutbound 'OUT'\ncall DeInitVorla\n";
  auto fresh = [&] {
    for (const char* d : {"net", "out", "out.ITX"}) fs::remove_all(dir / d);
    make_tree(dir, {"net", "out"}, kConfig);
    ASSERT_EQ(run_rexx(dir, fill).exit_code, 0);
  };
  const long whole = kill_span_ms(dir, work, fresh);
  std::mt19937 rng(14);
  int kills = 0;
  for (int trial = 0; trial < 25; ++trial) {
    SCOPED_TRACE(testing::Message() << "trial " << trial);
    fresh();
    pid_t pid = start_rexx(dir, work);
    std::this_thread::sleep_for(std::chrono::milliseconds(rng() % whole));
    int status;
    if (waitpid(pid, &status, WNOHANG) != pid) {
      ::kill(pid, SIGKILL);
      ++kills;
    }
    finish_rexx(dir, pid);
    // A flag of the killed run stays, as a killed binkd's does, until binkd's
    // stale-flag rule (kill-old-bsy) or the sysop removes it: until then its system
    // waits, its mail in the ITX directory.
    for (const std::string& f : flags_below(dir)) fs::remove(f);
    RunResult again = run_rexx(dir, work);
    ASSERT_EQ(again.exit_code, 0) << again.err;
    std::map<std::string, int> seen = subjects_in_outbound(dir);
    int twice = 0;
    for (int i = 1; i <= kMessages; ++i) {
      int n = seen["M" + std::to_string(i)];
      ASSERT_GE(n, 1) << "lost M" << i;
      ASSERT_LE(n, 2) << "M" << i;
      twice += n == 2;
    }
    EXPECT_LE(twice, 1) << "more than the one message in flight duplicated";
    EXPECT_TRUE(files_ending(dir / "out.ITX", {"ip", "if"}).empty());
    EXPECT_TRUE(flags_below(dir).empty());
  }
  EXPECT_GE(kills, 10) << "the script finished before most kills";
}

// kill -9 while a script kills every other line of many flow files: every flow
// file is whole (the old one or the new one), no kept line is lost or doubled.
TEST(OutboundScripts, KilledInFlowFileRewritesLeavesEveryFileWhole) {
  TempDir dir;
  constexpr int kFiles = 12, kLines = 40;
  auto line = [](int f, int l) { return "/files/f" + std::to_string(f) + "/line" + std::to_string(l); };
  const std::string work = std::string(kLoad) + kInitConfig +
                           "call Scan 'OUT'\n"
                           "do while ReadMsg() = 1\n"
                           "  parse value GetSubject() with . 'line' l\n"
                           "  if l // 2 = 1 then call Kill\n"
                           "end\ncall DeInitVorla\n";
  auto fresh = [&] {
    fs::remove_all(dir / "out");
    make_tree(dir, {"net", "out"}, kConfig);
    for (int f = 0; f < kFiles; ++f) {
      std::string text;
      for (int l = 0; l < kLines; ++l) text += line(f, l) + "\r\n";
      char name[32];
      std::snprintf(name, sizeof name, "out/%08X.FLO", 0x139C0002 + f);
      write_file(dir / name, text);
    }
  };
  const long whole = kill_span_ms(dir, work, fresh);
  std::mt19937 rng(41);
  int kills = 0;
  for (int trial = 0; trial < 25; ++trial) {
    SCOPED_TRACE(testing::Message() << "trial " << trial);
    fresh();
    pid_t pid = start_rexx(dir, work);
    std::this_thread::sleep_for(std::chrono::milliseconds(rng() % whole));
    int status;
    if (waitpid(pid, &status, WNOHANG) != pid) {
      ::kill(pid, SIGKILL);
      ++kills;
    }
    finish_rexx(dir, pid);
    for (int f = 0; f < kFiles; ++f) {
      char name[32];
      std::snprintf(name, sizeof name, "out/%08X.FLO", 0x139C0002 + f);
      std::vector<std::string> got = split_lines(read_file(dir / name));
      std::vector<std::string> all, kept;
      for (int l = 0; l < kLines; ++l) {
        all.push_back(line(f, l) + "\r");
        if (l % 2 == 0) kept.push_back(line(f, l) + "\r");
      }
      EXPECT_TRUE(got == all || got == kept) << name << " is neither the old nor the new file";
    }
    // Our flag of a killed run stays, as binkd's would: its process is gone.
    for (const std::string& f : flags_below(dir)) fs::remove(f);
  }
  EXPECT_GE(kills, 10);
}

// Two scripts write new mail for the same destinations into one outbound at
// once, one of them merging as it goes: every message arrives exactly once.
TEST(OutboundScripts, TwoScriptsAddingAndMergingAtOnceLoseNothing) {
  TempDir dir, one, two;
  make_tree(dir, {"net", "out"}, kConfig);
  std::string config = "LOGFILE vorlA.log\nDEBUG 0\nMAINADDRESS 2:5020/1 fidonet\nCHAT off\n"
                       "BINKAREA " + dir.path() + "/out OUT\n";
  write_file(one / "x.cfg", config);
  write_file(two / "x.cfg", config);
  auto writer = [](const std::string& who, bool merge) {
    return std::string(kLoad) + kInitConfig +
           "do i = 1 to 150\n"
           "  call CreateMail 'OUT', '@2:5020/' || (i // 5 + 2) 'Sysop', '-s @" + who + "' i, "
           "'-a @' || word('FILE CRASH HOLD', i // 3 + 1)\n" +
           (merge ? "  if i // 10 = 0 then call DoBinkOutbound 'OUT'\n" : "") +
           "end\ncall DeInitVorla\n";
  };
  pid_t a = start_rexx(one, writer("A", true));
  pid_t b = start_rexx(two, writer("B", true));
  RunResult ra = finish_rexx(one, a);
  RunResult rb = finish_rexx(two, b);
  ASSERT_EQ(ra.exit_code, 0) << ra.err;
  ASSERT_EQ(rb.exit_code, 0) << rb.err;
  ASSERT_EQ(run_rexx(one, std::string(kLoad) + kInitConfig + "call DoBinkOutbound 'OUT'\n").exit_code, 0);
  std::map<std::string, int> seen = subjects_in_outbound(dir);
  for (const char* who : {"A", "B"})
    for (int i = 1; i <= 150; ++i) EXPECT_EQ(seen[std::string(who) + " " + std::to_string(i)], 1) << who << i;
  EXPECT_TRUE(files_ending(dir / "out.ITX", {"ip", "if"}).empty());
  EXPECT_TRUE(flags_below(dir).empty());
}

}  // namespace
}  // namespace e2e
