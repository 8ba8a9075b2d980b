// Packet areas under kill -9 and shared by two scripts at once: every packet file
// stays a valid packet, and every message is still somewhere, at most twice after
// a kill, exactly once when two scripts work side by side.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness.h"
#include "e2e/msg_files.h"
#include "e2e/packets.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using namespace packets;

constexpr int kPackets = 20;
constexpr int kPerPacket = 40;

// The configuration, its areas below root ("" for the script's own directory).
std::string config(const std::string& root = "") {
  return "LOGFILE vorlA.log\nDEBUG 0\nMAINADDRESS 2:5020/1 fidonet\nCHAT off\n"
         "DATA PKTLENGTH LEN\n4000 2:5020/*\n#END#\n"
         "PKTAREA " + root + "in IN echomail\n"
         "PKTAREA " + root + "out OUT echomail LEN\n"
         "FIDOAREA " + root + "echo ECHO echomail\n";
}

std::string id_of(int p, int m) { return std::to_string(1000 * (p + 1) + m); }

void fill_inbound(const TempDir& dir) {
  fs::remove_all(dir / "in");
  fs::remove_all(dir / "out");
  fs::remove_all(dir / "echo");
  e2e::make_tree(dir, {"in", "out", "echo"}, config());
  for (int p = 0; p < kPackets; ++p) {
    std::vector<std::string> ids;
    for (int m = 0; m < kPerPacket; ++m) ids.push_back(id_of(p, m));
    char name[32];
    std::snprintf(name, sizeof name, "in/%08X.PKT", 0x1000 + p);
    write_file(dir / name, echo_packet(ids));
  }
}

// How often each id is found in the packets and *.MSG files of dir's areas. Every
// packet file must be a valid packet (a failed check fails the test).
std::map<std::string, int> census(const TempDir& dir) {
  std::map<std::string, int> seen;
  for (const char* area : {"in", "out"})
    for (const std::string& f : files_with_extension(dir / area, ".pkt")) {
      Packet p = decode(read_file(f));
      EXPECT_TRUE(p.ok) << "torn packet " << f;
      for (const Message& m : p.messages) ++seen[msgid_of(m.text)];
    }
  for (const std::string& f : files_with_extension(dir / "echo", ".msg"))
    ++seen[msgid_of(read_msg_file(f).text)];
  return seen;
}

// The script of the trials: in each packet every third message is changed (it
// leaves for another packet of the area), every fifth moved to another pkt area
// (with a PKTLENGTH limit), the rest passed on.
const char* const kWork =
    "call InitVorla 'x.cfg'\n"
    "call Scan 'IN'\n"
    "n = 0\n"
    "do while ReadMsg() = 1\n"
    "  n = n + 1\n"
    "  select\n"
    "    when n // 5 = 0 then call Move 'OUT'\n"
    "    when n // 3 = 0 then call ChangeMail '-s @Changed' n\n"
    "    otherwise nop\n"
    "  end\n"
    "end\n"
    "call DeInitVorla\n";

// kill -9 at a random moment of the work, many times: afterwards every packet is
// a valid one (the old or the new) and every message is somewhere, at most twice
// (a move in flight may have reached its target before its packet lost it).
TEST(PktCrash, KilledAnywhereLosesAndTearsNothing) {
  TempDir dir;
  std::mt19937 rng(12);
  const std::string script = std::string(kLoad) + kWork;
  // One run to the end tells how long the work takes; the kills fall anywhere in it.
  long span = 0;
  for (int warm = 0; warm < 2; ++warm) {  // the quicker of two runs
    fill_inbound(dir);
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(run_rexx(dir, script).exit_code, 0);
    long took = static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(
                                      std::chrono::steady_clock::now() - start).count());
    span = warm == 0 ? took : std::min(span, took);
  }
  span = span * 9 / 10;
  int kills = 0;
  for (int trial = 0; trial < 40; ++trial) {
    SCOPED_TRACE(testing::Message() << "trial " << trial);
    fill_inbound(dir);
    pid_t pid = start_rexx(dir, script);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % (span + 1)));
    int status;
    if (waitpid(pid, &status, WNOHANG) != pid) {
      kill(pid, SIGKILL);
      ++kills;
    }
    finish_rexx(dir, pid);
    std::map<std::string, int> in_packets = census(dir);
    if (::testing::Test::HasFailure()) return;
    for (int p = 0; p < kPackets; ++p)
      for (int m = 0; m < kPerPacket; ++m) {
        const std::string id = id_of(p, m);
        ASSERT_GE(in_packets[id], 1) << "lost " << id;
        ASSERT_LE(in_packets[id], 2) << "duplicated " << id;
      }
  }
  EXPECT_GE(kills, 10) << "the script finished before most kills";
  RecordProperty("kills", kills);
}

// Two scripts work on the same pkt area at once, each moving every message to the
// *.MSG area: every message arrives exactly once and the inbound ends empty.
// Each script of a two-process test runs in a directory of its own (the harness
// keeps one script and one output per directory), on the areas of dir.
void make_runner(const TempDir& runner, const TempDir& dir) {
  write_file(runner / "x.cfg", config(dir.path() + "/"));
}

TEST(PktCrash, TwoScriptsOnOneAreaMoveEachMessageOnce) {
  TempDir dir, one, two;
  fill_inbound(dir);
  make_runner(one, dir);
  make_runner(two, dir);
  const std::string script = std::string(kLoad) +
                             "call InitVorla 'x.cfg'\n"
                             "call Scan 'IN'\n"
                             "do while ReadMsg() = 1; call Move 'ECHO'; end\n"
                             "call DeInitVorla\n";
  pid_t a = start_rexx(one, script);
  pid_t b = start_rexx(two, script);
  RunResult ra = finish_rexx(one, a);
  RunResult rb = finish_rexx(two, b);
  ASSERT_EQ(ra.exit_code, 0) << ra.err;
  ASSERT_EQ(rb.exit_code, 0) << rb.err;
  // A packet one script held is left to it by the other; one more pass takes what
  // was left (a message whose add failed stays in its packet).
  RunResult rc = run_rexx(one, script);
  ASSERT_EQ(rc.exit_code, 0) << rc.err;
  EXPECT_TRUE(files_with_extension(dir / "in", ".pkt").empty());
  std::map<std::string, int> seen = census(dir);
  for (int p = 0; p < kPackets; ++p)
    for (int m = 0; m < kPerPacket; ++m) EXPECT_EQ(seen[id_of(p, m)], 1) << id_of(p, m);
}

// Two scripts write new mail for one destination into one pkt area at once: every
// packet is valid and every message is in exactly one of them.
TEST(PktCrash, TwoWritersIntoOneAreaKeepEveryMessageOnce) {
  TempDir dir, one, two;
  fill_inbound(dir);
  make_runner(one, dir);
  make_runner(two, dir);
  auto writer = [](const std::string& who) {
    return std::string(kLoad) +
           "call InitVorla 'x.cfg'\n"
           "do i = 1 to 150\n"
           "  call CreateMail 'OUT', '@2:5020/2 Sysop', '-s @" + who + "' i, '-l @Body " + who +
           "' i copies('y', 100)\n"
           "end\n"
           "call DeInitVorla\n";
  };
  pid_t a = start_rexx(one, writer("A"));
  pid_t b = start_rexx(two, writer("B"));
  RunResult ra = finish_rexx(one, a);
  RunResult rb = finish_rexx(two, b);
  ASSERT_EQ(ra.exit_code, 0) << ra.err;
  ASSERT_EQ(rb.exit_code, 0) << rb.err;
  std::map<std::string, int> subjects;
  for (const std::string& f : files_with_extension(dir / "out", ".pkt")) {
    Packet p = decode(read_file(f));
    ASSERT_TRUE(p.ok) << f;
    for (const Message& m : p.messages) ++subjects[m.subject];
  }
  for (const char* who : {"A", "B"})
    for (int i = 1; i <= 150; ++i) EXPECT_EQ(subjects[std::string(who) + " " + std::to_string(i)], 1);
}

}  // namespace
}  // namespace e2e
