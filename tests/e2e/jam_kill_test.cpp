// kill -9 trials on a JAM area: a script moves *.MSG netmail in, writes messages
// back in place and moved, kills some and packs the base, again and again, and is
// killed at an arbitrary instant. After each kill the next selection completes
// what a pack left, and every message is there exactly once (an operation in
// flight done or not done), whole, and readable by an independent JAM reader.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness.h"
#include "e2e/jam_files.h"
#include "e2e/jam_peer.h"
#include "e2e/msg_files.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
namespace jt = vorla::jam_testing;

constexpr int kOld = 40;   // messages in the base at the start
constexpr int kMail = 20;  // netmail moved in from *.MSG

const char* const kConfig =
    "LOGFILE vorlA.log\n"
    "DEBUG 0\n"
    "MAINADDRESS 2:5020/1 fidonet\n"
    "CHAT off\n"
    "FIDOAREA net NET\n"
    "JAMAREA jam/net JAMNET\n";

const char* const kWork =
    "call Scan 'NET'\n"
    "do while ReadMsg() = 1; call Move 'JAMNET'; end\n"
    "do r = 1 to 8\n"
    "  call Scan 'JAMNET'\n"
    "  do while ReadMsg() = 1\n"
    "    s = GetSubject(); n = word(s, 2)\n"
    "    select\n"
    "      when word(s, 1) = 'Old' & n // 7 = 0 then call Kill\n"
    "      when n // 2 = 0 then call AddLine 'line' r\n"
    "      otherwise call AddHeader 'X-ROUND:' r\n"
    "    end\n"
    "  end\n"
    "  call Scan\n"
    "  call Renumber 'JAMNET'\n"
    "end\n"
    "call DeInitVorla\n";

const char* const kRead =
    "say '--'\n"
    "call Scan 'JAMNET'\n"
    "do while ReadMsg() = 1; say GetSubject(); end\n"
    "call DeInitVorla\n";

std::string script(const char* body) { return std::string(kLoad) + kInitConfig + body; }

void set_up(const TempDir& dir) {
  make_tree(dir, {"net", "jam"}, kConfig);
  std::vector<jt::TestMessage> old;
  for (int i = 1; i <= kOld; ++i) {
    jt::TestMessage m;
    std::string s = "Old " + std::to_string(i);
    m.subfields = {{0, "2:5020/9"}, {1, "2:5020/1"}, {2, "Writer"}, {3, "Sysop"}, {6, s},
                   {2000, "TID: other 1"}, {2004, "+0300"}};
    m.text = "Text of " + s + "\r";
    m.attribute = 0x02000000;
    old.push_back(m);
  }
  jt::write_base(dir / "jam/net", jt::build_base(old));
  for (int i = 1; i <= kMail; ++i) {
    msg_files::MsgFile m;
    m.from = "Sender";
    m.to = "Sysop";
    m.subject = "Mail " + std::to_string(i);
    m.orig_net = m.dest_net = 5020;
    m.orig_node = 2;
    m.dest_node = 1;
    m.text = "Hello from Mail " + std::to_string(i) + "\r";
    write_file(dir / ("net/" + std::to_string(i) + ".msg"), msg_files::encode(m));
  }
}

// The invariants after a kill, checked through a selection (which completes an
// interrupted pack) and then in the bytes.
void check(const TempDir& dir, bool with_peer) {
  RunResult r = run_rexx(dir, script(kRead), tz_options("XXX-3"));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::map<std::string, int> seen;
  for (const std::string& s : answers(r)) ++seen[s];

  bool ok = false;
  std::vector<jt::ReadMessage> ms = jt::live_messages(dir / "jam/net", &ok);
  ASSERT_TRUE(ok);
  std::map<std::string, int> stored;
  for (const jt::ReadMessage& m : ms) {
    std::string subject = m.value(6);
    ++stored[subject];
    // Added lines go in front of the body: the body must be there whole, once.
    std::string body = subject.rfind("Old", 0) == 0 ? "Text of " + subject + "\r"
                                                     : "Hello from " + subject + "\r";
    std::size_t at = m.text.find(body);
    EXPECT_TRUE(at != std::string::npos && m.text.find(body, at + 1) == std::string::npos)
        << "torn text of " << subject << ": " << m.text;
  }
  EXPECT_EQ(seen, stored);
  for (int i = 1; i <= kOld; ++i) {
    std::string s = "Old " + std::to_string(i);
    if (i % 7 == 0) EXPECT_LE(stored[s], 1) << s;
    else EXPECT_EQ(stored[s], 1) << s;
  }
  for (int i = 1; i <= kMail; ++i) {
    std::string s = "Mail " + std::to_string(i);
    bool source = fs::exists(dir / ("net/" + std::to_string(i) + ".msg"));
    EXPECT_LE(stored[s], 1) << s;
    // A kill between the add and the removal of the source leaves both: Move's
    // own order, never a loss.
    EXPECT_GE(stored[s] + (source ? 1 : 0), 1) << s;
  }
  EXPECT_FALSE(fs::exists(dir / "jam/net.jpk"));
  if (with_peer) expect_peer_reads_the_same(dir / "jam/net");
}

TEST(JamKill, KilledAnywhereLosesTearsAndDuplicatesNothing) {
  TempDir dir;
  set_up(dir);
  std::mt19937 random(20261222);
  std::uniform_int_distribution<int> delay_us(0, 400000);
  int kills = 0, in_pack = 0;
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    pid_t pid = start_rexx(dir, script(kWork), tz_options("XXX-3"));
    ASSERT_GT(pid, 0);
    auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(delay_us(random));
    bool exited = false;
    while (!exited && std::chrono::steady_clock::now() < until) {
      int status;
      exited = waitpid(pid, &status, WNOHANG) == pid;
      if (!exited) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (!exited) {
      kill(pid, SIGKILL);
      ++kills;
    }
    finish_rexx(dir, pid);
    bool pack_in_flight = false;
    for (const auto& e : fs::directory_iterator(dir / "jam"))
      pack_in_flight |= e.path().extension() == ".pk" || e.path().extension() == ".jpk";
    in_pack += pack_in_flight;
    check(dir, round % 6 == 5);
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_GE(kills, 10) << "the script mostly finished before it could be killed";
  ::testing::Test::RecordProperty("kills", kills);
  // How many kills fell inside a pack (its temporary files or marker were left).
  ::testing::Test::RecordProperty("kills_during_pack", in_pack);
  // One run more, not killed, ends with a packed base that the peer reads.
  RunResult r = run_rexx(dir, script(kWork), tz_options("XXX-3"));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  check(dir, true);
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// Two scripts move mail into one JAM area at the same moment. The lock never
// waits, so an add that meets the other's lock fails and its source stays; runs
// are repeated until both sources are empty. No two messages ever share a slot:
// every message is in the base exactly once.
TEST(JamTwoProcesses, ConcurrentMovesIntoOneBaseTakeSeparateSlots) {
  TempDir dir;
  // Each script runs in a directory of its own (the harness keeps one script and
  // its output per directory); the configuration names the areas by absolute paths.
  TempDir run_a, run_b;
  const std::string config =
      "LOGFILE " + (dir / "vorlA.log") + "\nDEBUG 0\nMAINADDRESS 2:5020/1 fidonet\nCHAT off\n"
      "FIDOAREA " + (dir / "a") + " A\nFIDOAREA " + (dir / "b") + " B\nJAMAREA " +
      (dir / "jam/net") + " JAMNET\n";
  make_tree(dir, {"a", "b", "jam"}, config);
  make_tree(run_a, {}, config);
  make_tree(run_b, {}, config);
  constexpr int kEach = 150;
  for (const char* area : {"a", "b"})
    for (int i = 1; i <= kEach; ++i) {
      msg_files::MsgFile m;
      m.to = "Sysop";
      m.subject = std::string(area) + " " + std::to_string(i);
      m.text = "Body of " + m.subject + "\r";
      write_file(dir / (std::string(area) + "/" + std::to_string(i) + ".msg"), msg_files::encode(m));
    }
  auto mover = [](const char* tag) {
    return std::string(kLoad) + kInitConfig + "call Scan '" + tag +
           "'\ndo while ReadMsg() = 1; call Move 'JAMNET'; end\ncall DeInitVorla\n";
  };
  auto left = [&](const char* area) {
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir / area)) n += e.path().extension() == ".msg";
    return n;
  };
  for (int round = 0; round < 20 && left("a") + left("b") > 0; ++round) {
    pid_t a = start_rexx(run_a, mover("A"), tz_options("XXX-3"));
    pid_t b = start_rexx(run_b, mover("B"), tz_options("XXX-3"));
    RunResult ra = finish_rexx(run_a, a), rb = finish_rexx(run_b, b);
    ASSERT_EQ(ra.exit_code, 0) << ra.err;
    ASSERT_EQ(rb.exit_code, 0) << rb.err;
  }
  ASSERT_EQ(left("a") + left("b"), 0);
  bool ok = false;
  std::vector<jt::ReadMessage> ms = jt::live_messages(dir / "jam/net", &ok);
  ASSERT_TRUE(ok);
  std::map<std::string, int> seen;
  std::vector<std::uint32_t> numbers;
  for (const jt::ReadMessage& m : ms) {
    ++seen[m.value(6)];
    numbers.push_back(m.number);
    EXPECT_EQ(m.text.rfind("Body of " + m.value(6) + "\r", 0), 0u) << m.value(6);
  }
  EXPECT_EQ(seen.size(), 2u * kEach);
  for (const auto& [subject, n] : seen) EXPECT_EQ(n, 1) << subject;
  for (std::size_t i = 0; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], i + 1);
  expect_peer_reads_the_same(dir / "jam/net");
}

}  // namespace
}  // namespace e2e
