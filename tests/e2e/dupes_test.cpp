// IsDupe seen from scripts: the echomail message of a real packet (written by
// crashmail, which uses it for its own dupe test) read twice from a *.MSG area,
// bases written back at DeInitVorla and on eviction, scripts killed while they
// write bases back, and two scripts sharing the bases at once.
//
// Packet areas are not readable by the package yet, so the packet's message is
// decoded here by a small reader of the test's own and stored as *.MSG echomail.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness.h"
#include "e2e/msg_files.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using msg_files::MsgFile;

const std::string kPacket = std::string(VORLA_SHARED_DATA) + "/pkt/crashmail-15bba400.pkt";

std::uint16_t le16(const std::string& b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                    (static_cast<unsigned char>(b[at + 1]) << 8));
}

// NUL-terminated text at pos, at most limit bytes; pos moves past the NUL.
bool take_text(const std::string& b, std::size_t& pos, std::size_t limit, std::string& out) {
  std::size_t end = b.find('\0', pos);
  if (end == std::string::npos || end - pos > limit) return false;
  out = b.substr(pos, end - pos);
  pos = end + 1;
  return true;
}

// The packed messages of a type 2+ packet as *.MSG files: the 58-byte packet
// header (zones at 0x22 and 0x24), then per message its type 2, six words,
// the 20-byte date, to, from, subject and text, up to the 0 type that ends them.
std::vector<MsgFile> read_packet(const std::string& bytes) {
  std::vector<MsgFile> out;
  if (bytes.size() < 60) return out;
  std::uint16_t orig_zone = le16(bytes, 0x22), dest_zone = le16(bytes, 0x24);
  std::size_t pos = 58;
  while (pos + 34 <= bytes.size() && le16(bytes, pos) == 2) {
    MsgFile m;
    m.orig_node = le16(bytes, pos + 2);
    m.dest_node = le16(bytes, pos + 4);
    m.orig_net = le16(bytes, pos + 6);
    m.dest_net = le16(bytes, pos + 8);
    m.attributes = le16(bytes, pos + 10);
    m.cost = le16(bytes, pos + 12);
    m.orig_zone = orig_zone;
    m.dest_zone = dest_zone;
    m.date = bytes.substr(pos + 14, 19);
    pos += 34;
    if (!take_text(bytes, pos, 36, m.to) || !take_text(bytes, pos, 36, m.from) ||
        !take_text(bytes, pos, 72, m.subject) || !take_text(bytes, pos, bytes.size(), m.text))
      return {};
    out.push_back(m);
  }
  return out;
}

std::string replace(std::string s, const std::string& from, const std::string& to) {
  std::size_t at = s.find(from);
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

const char* const kScript =
    "call Scan 'ECHO'\n"
    "do while ReadMsg() = 1\n"
    "  say IsDupe()\n"
    "end\n"
    "call DeInitVorla\n";

TEST(Dupes, TheRealPacketsMessageTwice) {
  std::string bytes = read_file(kPacket);
  if (bytes.empty()) GTEST_SKIP() << kPacket << " is not there";
  std::vector<MsgFile> msgs = read_packet(bytes);
  ASSERT_EQ(msgs.size(), 1u);
  const MsgFile real = msgs[0];
  ASSERT_EQ(real.subject, "Dupe check");
  ASSERT_EQ(real.text.substr(0, 14), "AREA:testarea\r");

  MsgFile other_id = real, other_area = real, no_id = real, netmail = real;
  other_id.text = replace(real.text, "15bba400", "15bba401");
  other_area.text = replace(real.text, "AREA:testarea", "AREA:otherarea");
  no_id.text = replace(real.text, "\x01MSGID: 99:99/99.0 15bba400\r", "");
  no_id.subject = "No MSGID";
  netmail.text = replace(real.text, "AREA:testarea\r", "");
  const std::vector<std::pair<MsgFile, const char*>> area = {
      {real, "0"},     {real, "1"},  {other_id, "0"}, {other_area, "0"},
      {no_id, "0"},    {no_id, "1"}, {netmail, "0"},  {real, "1"},
  };
  // The same answers with every base kept and with one at a time, each check of
  // another echo writing the last one back and loading it again.
  for (const char* limit : {"", "DUPESMAXOPEN 1\n"}) {
    SCOPED_TRACE(*limit ? limit : "default limits");
    TempDir dir;
    make_tree(dir, {"echo", "dupes"},
              std::string("LOGFILE vorlA.log\nMAINADDRESS 99:99/99 fidonet\nCHAT off\n") +
                  "FIDOAREA echo ECHO echomail\nDUPEBASEPATH dupes\n" + limit);
    for (std::size_t i = 0; i < area.size(); ++i)
      write_file(dir / ("echo/" + std::to_string(i + 1) + ".msg"), msg_files::encode(area[i].first));
    RunResult r = run_init(dir, std::string("say '--'\n") + kScript);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> expected;
    for (const auto& m : area) expected.push_back(m.second);
    EXPECT_EQ(answers(r), expected);
    EXPECT_EQ(r.err, "");
    // testarea holds the real message, the other MSGID and the one without.
    std::string base = read_file(dir / "dupes/testarea.dup");
    ASSERT_EQ(base.size(), 120u);
    // The keys, computed apart from the package as the complement of zlib's crc32
    // of "99:99/1" "99:99/99" "Test User" "Test Sysop" "08 Feb 13  21:59:48"
    // "Dupe check" (one string) and of "99:99/99.0 15bba400".
    EXPECT_EQ(base.substr(0, 8), std::string("\x92\xc4\xaf\xd0\xe2\x98\x1d\x38", 8));
    EXPECT_EQ(base.substr(8, 32), std::string("99:99/99.0 15bba400") + std::string(13, '\0'));
    EXPECT_EQ(base.substr(48, 32), std::string("99:99/99.0 15bba401") + std::string(13, '\0'));
    EXPECT_EQ(base.substr(80 + 4), std::string("\xff\xff\xff\xff", 4) + std::string(32, '\0'))
        << "the MSGID key of no text is the start value";
    EXPECT_EQ(read_file(dir / "dupes/otherarea.dup").size(), 40u);
    EXPECT_EQ(fs::directory_iterator(dir / "dupes") == fs::directory_iterator(), false);
    for (const auto& e : fs::directory_iterator(dir / "dupes"))
      EXPECT_EQ(e.path().extension(), ".dup") << e.path();

    // The next run finds every echomail message in the bases it wrote.
    r = run_init(dir, std::string("say '--'\n") + kScript);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(answers(r), (std::vector<std::string>{"1", "1", "1", "1", "1", "1", "0", "1"}));
    EXPECT_EQ(read_file(dir / "dupes/testarea.dup"), base) << "nothing new, the same bytes";
  }
}

// ---- Writers killed and writers side by side ---------------------------------

constexpr int kTags = 6;
constexpr int kMessages = 240;
constexpr int kPrefill = 2000;  // records already in each base: each write is 80 KB

std::string tag_of(int i) { return "ECHO" + std::to_string(i % kTags); }

// Bases of kPrefill records each, so that every eviction writes a large file.
void prefill_bases(const std::string& root) {
  for (int t = 0; t < kTags; ++t) {
    std::string base;
    for (int k = 0; k < kPrefill; ++k) {
      std::string record(40, '\0');
      record[0] = static_cast<char>(k & 0xFF);
      record[1] = static_cast<char>(k >> 8);
      record[2] = static_cast<char>(t);
      record.replace(8, 7, "prefill");
      base += record;
    }
    write_file(root + "/dupes/" + tag_of(t) + ".dup", base);
  }
}

// An echomail area whose messages go round the echo tags, and prefilled bases.
void make_shared_tree(const std::string& root) {
  fs::create_directories(root + "/echo");
  fs::create_directories(root + "/dupes");
  for (int i = 0; i < kMessages; ++i) {
    MsgFile m;
    m.subject = "Message " + std::to_string(i);
    m.text = "AREA:" + tag_of(i) + "\r\x01MSGID: 2:5020/2 " + std::to_string(1000000 + i) +
             "\rHello\r * Origin: test (2:5020/2)\r";
    write_file(root + "/echo/" + std::to_string(i + 1) + ".msg", msg_files::encode(m));
  }
  prefill_bases(root);
}

std::string shared_config(const std::string& root) {
  return "LOGFILE vorlA.log\nMAINADDRESS 2:5020/1 fidonet\nCHAT off\nFIDOAREA " + root +
         "/echo ECHO echomail\nDUPEBASEPATH " + root + "/dupes\nDUPESMAXOPEN 2\nDUPESMAXMSG 100000\n";
}

// The bases after one complete run over a fresh tree.
std::map<std::string, std::string> complete_bases(double& seconds) {
  TempDir ref;
  make_shared_tree(ref.path());
  write_file(ref / "x.cfg", shared_config(ref.path()));
  auto t0 = std::chrono::steady_clock::now();
  RunResult r = run_init(ref, kScript);
  seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::map<std::string, std::string> bases;
  for (int t = 0; t < kTags; ++t) bases[tag_of(t)] = read_file(ref / ("dupes/" + tag_of(t) + ".dup"));
  return bases;
}

// Every base is a state the complete run passed through: whole records, and
// the complete base up to some record at or after the prefilled ones.
void expect_old_or_new(const std::string& root, const std::map<std::string, std::string>& complete) {
  for (const auto& [tag, full] : complete) {
    std::string now = read_file(root + "/dupes/" + tag + ".dup");
    EXPECT_EQ(now.size() % 40, 0u) << tag << " holds a partial record";
    EXPECT_GE(now.size(), kPrefill * 40u) << tag << " lost records";
    EXPECT_TRUE(now.size() <= full.size() && full.compare(0, now.size(), now) == 0)
        << tag << " is neither an old nor the new base";
  }
}

TEST(Dupes, KilledWhileWritingBasesBackLeavesOldOrNew) {
  double seconds = 0;
  std::map<std::string, std::string> complete = complete_bases(seconds);
  ASSERT_EQ(complete["ECHO0"].size(), (kPrefill + kMessages / kTags) * 40u);
  TempDir dir;
  make_shared_tree(dir.path());
  write_file(dir / "x.cfg", shared_config(dir.path()));
  std::mt19937 rng(9);
  std::uniform_real_distribution<double> when(0.05, 0.95);
  int kills = 0, temps = 0;
  for (int round = 0; round < 25; ++round) {
    // Now and then the bases start again from their prefilled state, so that the
    // runs keep having records to write back.
    if (round % 4 == 0) prefill_bases(dir.path());
    pid_t pid = start_rexx(dir, std::string(kLoad) + kInitConfig + kScript);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds * when(rng)));
    if (kill(pid, SIGKILL) == 0) ++kills;
    finish_rexx(dir, pid);
    expect_old_or_new(dir.path(), complete);
    if (::testing::Test::HasFailure()) return;
    // A temporary file left means the kill fell inside a write back. It is of no
    // use to anyone and removed here, so that the count is per round.
    for (const auto& e : fs::directory_iterator(dir / "dupes")) {
      if (e.path().extension() != ".tmp") continue;
      ++temps;
      fs::remove(e.path());
    }
  }
  EXPECT_GE(kills, 20);
  // How many kills fell inside a write back (counted over the rounds).
  ::testing::Test::RecordProperty("temporary_files_seen", temps);
  // Whatever the kills left, one more run completes every base.
  RunResult r = run_init(dir, kScript);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  for (const auto& [tag, full] : complete)
    EXPECT_EQ(read_file(dir / ("dupes/" + tag + ".dup")), full) << tag;
}

TEST(Dupes, TwoScriptsShareTheBases) {
  double seconds = 0;
  std::map<std::string, std::string> complete = complete_bases(seconds);
  TempDir shared, one, two;
  make_shared_tree(shared.path());
  write_file(one / "x.cfg", shared_config(shared.path()));
  write_file(two / "x.cfg", shared_config(shared.path()));
  std::string script = std::string(kLoad) + kInitConfig + kScript;
  pid_t a = start_rexx(one, script);
  pid_t b = start_rexx(two, script);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  // While both write, every base stays whole.
  int samples = 0;
  auto running = [](pid_t pid) {
    siginfo_t info{};
    return waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
  };
  for (; running(a) && samples < 2000; ++samples) {
    expect_old_or_new(shared.path(), complete);
    if (::testing::Test::HasFailure()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  RunResult ra = finish_rexx(one, a), rb = finish_rexx(two, b);
  EXPECT_EQ(ra.exit_code, 0) << ra.err;
  EXPECT_EQ(rb.exit_code, 0) << rb.err;
  for (const auto& [tag, full] : complete)
    EXPECT_EQ(read_file(shared / ("dupes/" + tag + ".dup")), full) << tag;
  for (const auto& e : fs::directory_iterator(shared / "dupes"))
    EXPECT_EQ(e.path().extension(), ".dup") << "left behind: " << e.path();
}

}  // namespace
}  // namespace e2e
