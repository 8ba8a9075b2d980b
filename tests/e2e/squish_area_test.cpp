// Squish areas seen from scripts: the real base read whole and moved into a new
// area and back, an echo message from a *.MSG area, timestamps east and west of
// UTC, kill -9 during adds, write backs, deletes and packs, and two processes
// adding to one base at once. Every base is also read by the independent checker
// (tests/tools/squish_check.py).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness.h"
#include "e2e/msg_files.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using msg_files::MsgFile;

const std::string kRealBase = std::string(VORLA_SHARED_DATA) + "/squish/ru.linux.chainik";

std::string config(const TempDir& dir, const std::string& extra = "") {
  return "LOGFILE vorlA.log\nDEBUG 3\nMAINADDRESS 2:5020/1 fidonet\nCHAT off\n"
         "FIDOAREA net NET\n"
         "SQUISHAREA " + dir / "sq" + " SQ\n" + extra;
}

void make_squish_tree(const TempDir& dir, const std::string& extra = "") {
  make_tree(dir, {"net"}, config(dir, extra));
}

// Output of a command, its first line alone when first is set.
std::string command_output(const std::string& cmd, bool first = true) {
  std::FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return "";
  std::string out;
  char buf[4096];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  ::pclose(p);
  if (first) out = out.substr(0, out.find('\n'));
  return out;
}

bool have_checker() { return command_output("python3 -c 'print(1)'") == "1"; }

// "OK <n>" or the checker's fault line.
std::string check(const std::string& base) {
  return command_output("python3 " + std::string(VORLA_SOURCE_DIR) +
                        "/tests/tools/squish_check.py '" + base + "'");
}

// Per message in index order: to name and digest of control information and text.
std::vector<std::string> contents(const std::string& base) {
  std::vector<std::string> lines = split_lines(command_output(
      "python3 " + std::string(VORLA_SOURCE_DIR) + "/tests/tools/squish_check.py '" + base +
          "' --dump",
      false));
  std::vector<std::string> out;
  for (std::size_t i = 1; i < lines.size(); ++i) out.push_back(lines[i].substr(lines[i].find('\t') + 1));
  return out;
}

std::vector<std::string> split_fields(const std::string& line) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
    out.push_back(line.substr(start, tab - start));
  out.push_back(line.substr(start));
  return out;
}

void put_netmail(const TempDir& dir, int n, const std::string& subject) {
  MsgFile m;
  m.subject = subject;
  m.text = "\x01MSGID: 2:5020/2 " + subject + "\rBody of " + subject + "\r";
  write_file(dir / ("net/" + std::to_string(n) + ".msg"), msg_files::encode(m));
}

// What a script reading SQ says: the count of Scan, then per message its subject
// and number of body lines.
const char* const kListSq =
    "say '--'\n"
    "say Scan('SQ')\n"
    "do while ReadMsg() = 1\n"
    "  call GetText 't.'\n"
    "  say GetSubject() t.0\n"
    "end\n"
    "call DeInitVorla\n";

TEST(SquishArea, RealBaseReadWholeAndMovedToANewAreaAndBack) {
  if (!fs::exists(kRealBase + ".sqd")) GTEST_SKIP() << "no shared test data at " << kRealBase;
  if (!have_checker()) GTEST_SKIP() << "python3 is needed for the squish checker";
  TempDir dir;
  make_tree(dir, {}, "LOGFILE vorlA.log\nDEBUG 1\nMAINADDRESS 2:5020/1 fidonet\nCHAT off\n"
                     "SQUISHAREA " + dir / "chainik" + " CHAINIK echomail\n"
                     "SQUISHAREA " + dir / "new" + " NEWSQ echomail\n");
  for (const char* ext : {".sqd", ".sqi"}) {
    fs::copy_file(kRealBase + ext, dir / (std::string("chainik") + ext));
    fs::permissions(dir / (std::string("chainik") + ext), fs::perms::owner_write, fs::perm_options::add);
  }
  RunResult r = run_init(dir,
                         "say '--'\n"
                         "say Scan('CHAINIK')\n"
                         "n = 0\n"
                         "do while ReadMsg() = 1\n"
                         "  n = n + 1\n"
                         "  if n = 1040 then do\n"
                         "    call GetKludges 'k.'\n"
                         "    do i = 1 to k.0\n"
                         "      if left(k.i, 6) = 'MSGID:' then say strip(strip(substr(k.i, 7), 'T', '0d'x))\n"
                         "    end\n"
                         "  end\n"
                         "  call Move 'NEWSQ'\n"
                         "end\n"
                         "say n\n"
                         "say Scan('NEWSQ')\n"
                         "do while ReadMsg() = 1; call Move 'CHAINIK'; end\n"
                         "say Scan('CHAINIK') Scan('NEWSQ')\n"
                         "call DeInitVorla\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(answers(r), (std::vector<std::string>{"1834", "2:5020/848 50c4a74e", "1834", "1834",
                                                  "1834 0"}));
  EXPECT_EQ(check(dir / "chainik"), "OK 1834");
  EXPECT_EQ(check(dir / "new"), "OK 0");
  // Every to name and text as in the original, in order, and the control
  // information too, but where a move to an echo area drops the FLAGS words meant
  // for netmail (three messages have such a line).
  std::vector<std::string> before = contents(kRealBase), after = contents(dir / "chainik");
  ASSERT_EQ(before.size(), 1834u);
  ASSERT_EQ(after.size(), 1834u);
  int flags = 0;
  for (std::size_t i = 0; i < before.size(); ++i) {
    std::vector<std::string> b = split_fields(before[i]), a = split_fields(after[i]);
    ASSERT_EQ(b.size(), 4u);
    ASSERT_EQ(a.size(), 4u);
    EXPECT_EQ(a[0], b[0]) << i;  // to name
    EXPECT_EQ(a[2], b[2]) << i;  // text
    if (b[3] == "F")
      ++flags;
    else
      EXPECT_EQ(a[1], b[1]) << i;  // control information
  }
  EXPECT_EQ(flags, 3);
}

TEST(SquishArea, EchoMessageFromAMsgAreaKeepsItsKludgesInTheControlInformation) {
  TempDir dir;
  make_squish_tree(dir, "FIDOAREA echo ECHO echomail\nSQUISHAREA " + dir / "esq" + " ESQ echomail\n");
  fs::create_directories(dir / "echo");
  MsgFile m;
  m.text = "AREA:RU.LINUX\r\x01MSGID: 2:5020/2 1234abcd\r\x01PID: x\rHello\r--- t\r * Origin: o (2:5020/2)\rSEEN-BY: 5020/1\r";
  write_file(dir / "echo/1.msg", msg_files::encode(m));
  RunResult r = run_init(dir, "call Scan 'ECHO'\ncall ReadMsg\ncall Move 'ESQ'\n"
                              "say '--'\nsay Scan('ESQ')\ncall ReadMsg\n"
                              "call GetKludges 'k.'\nsay k.0 left(k.1, 6) GetEchoName()'.'\n"
                              "call DeInitVorla\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::string sqd = read_file(dir / "esq.sqd");
  std::string stored = "\x01MSGID: 2:5020/2 1234abcd\x01PID: x";
  EXPECT_NE(sqd.find(stored + std::string(1, '\0') + "Hello\r"), std::string::npos);
  EXPECT_EQ(sqd.find("AREA:"), std::string::npos);
  // MSGID, PID and the SEEN-BY line, which stays at the end of the text.
  EXPECT_EQ(answers(r), (std::vector<std::string>{"1", "3 MSGID: ."}));
}

// A message written back is not read again, and one that arrives later is read,
// in a zone east and one west of UTC.
TEST(SquishArea, TimestampsOfWriteBacksAndArrivalsShareOneClock) {
  for (const char* tz : {"XXX-3", "XXX+5"}) {
    SCOPED_TRACE(tz);
    TempDir dir;
    make_squish_tree(dir);
    for (int i = 1; i <= 3; ++i) put_netmail(dir, i, "old" + std::to_string(i));
    RunOptions opt = tz_options(tz);
    RunResult r = run_init(dir, "call Scan 'NET'\ndo while ReadMsg() = 1; call Move 'SQ'; end\n"
                                "call Scan 'SQ', 'stamps.dat'\n"
                                "n = 0\ndo while ReadMsg() = 1\n  n = n + 1\n"
                                "  if n = 2 then call AddLine 'changed'\nend\n"
                                "say '--'\nsay n\ncall DeInitVorla\n", opt);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(answers(r), (std::vector<std::string>{"3"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));  // packed dates count 2 s
    put_netmail(dir, 9, "new");
    r = run_init(dir, "call Scan 'NET'\ndo while ReadMsg() = 1; call Move 'SQ'; end\n"
                      "say '--'\nsay Scan('SQ', 'stamps.dat')\n"
                      "do while ReadMsg() = 1; say GetSubject(); end\ncall DeInitVorla\n", opt);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(answers(r), (std::vector<std::string>{"4", "new"}));
  }
}

// ---- kill -9 ---------------------------------------------------------------------------

struct Listed {
  int count = -1;                        // what Scan said
  std::vector<std::string> subjects;     // in order
  std::map<std::string, int> body_lines;
};

Listed list_sq(const TempDir& dir) {
  RunResult r = run_init(dir, kListSq);
  Listed l;
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> a = answers(r);
  if (a.empty()) return l;
  l.count = std::stoi(a[0]);
  for (std::size_t i = 1; i < a.size(); ++i) {
    std::size_t blank = a[i].rfind(' ');
    std::string s = a[i].substr(0, blank);
    l.subjects.push_back(s);
    l.body_lines[s] = std::stoi(a[i].substr(blank + 1));
  }
  return l;
}

std::string numbered(const char* prefix, int i) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s%03d", prefix, i);
  return buf;
}

// A base of n messages named prefix001... (through a script), kept as a template.
void fill_sq(const TempDir& dir, const char* prefix, int n, const std::string& then = "") {
  for (int i = 1; i <= n; ++i) put_netmail(dir, i, numbered(prefix, i));
  RunResult r = run_init(dir, "call Scan 'NET'\ndo while ReadMsg() = 1; call Move 'SQ'; end\n" +
                                  then + "call DeInitVorla\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
}

// Starts script, kills it with SIGKILL after a random delay, waits for it.
void run_and_kill(const TempDir& dir, const std::string& body, std::mt19937& rng) {
  pid_t pid = start_rexx(dir, std::string(kLoad) + kInitConfig + body);
  std::uniform_int_distribution<int> delay(30, 400);
  std::this_thread::sleep_for(std::chrono::milliseconds(delay(rng)));
  ::kill(pid, SIGKILL);
  finish_rexx(dir, pid);
}

class SquishKill : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_checker()) GTEST_SKIP() << "python3 is needed for the squish checker";
  }
  std::mt19937 rng{12345};
#ifdef VORLA_SANITIZED
  int trials = 8;
#else
  int trials = 15;
#endif
};

TEST_F(SquishKill, AddsLeaveEveryMessageOnceInOrder) {
  for (int t = 0; t < trials; ++t) {
    SCOPED_TRACE(t);
    TempDir dir;
    make_squish_tree(dir);
    fill_sq(dir, "p", 5);
    for (int i = 1; i <= 300; ++i) put_netmail(dir, i, numbered("a", i));
    run_and_kill(dir, "call Scan 'NET'\ndo while ReadMsg() = 1; call CopyArea 'SQ'; end\n", rng);
    Listed l = list_sq(dir);
    ASSERT_GE(l.subjects.size(), 5u);
    EXPECT_EQ(l.count, static_cast<int>(l.subjects.size()));
    for (std::size_t i = 0; i < l.subjects.size(); ++i)
      EXPECT_EQ(l.subjects[i], i < 5 ? numbered("p", static_cast<int>(i) + 1)
                                      : numbered("a", static_cast<int>(i) - 4));
    EXPECT_EQ(check(dir / "sq"), "OK " + std::to_string(l.subjects.size()));
  }
}

TEST_F(SquishKill, WriteBacksLeaveEveryMessageOnceOldOrNew) {
  for (int t = 0; t < trials; ++t) {
    SCOPED_TRACE(t);
    TempDir dir;
    make_squish_tree(dir);
    fill_sq(dir, "w", 150);
    // Every message grows (a new frame) and every third shrinks back into it.
    run_and_kill(dir,
                 "call Scan 'SQ'\nn = 0\ndo while ReadMsg() = 1\n  n = n + 1\n"
                 "  call AddLine copies('x', 100)\nend\n"
                 "call Scan 'SQ'\ndo while ReadMsg() = 1\n  call AddLine 'more'\nend\n",
                 rng);
    Listed l = list_sq(dir);
    ASSERT_EQ(l.subjects.size(), 150u);
    for (int i = 1; i <= 150; ++i) {
      EXPECT_EQ(l.subjects[i - 1], numbered("w", i));
      int lines = l.body_lines[numbered("w", i)];
      EXPECT_TRUE(lines >= 1 && lines <= 3) << lines;
    }
    EXPECT_EQ(check(dir / "sq"), "OK 150");
  }
}

TEST_F(SquishKill, DeletesLeaveTheRestOnce) {
  for (int t = 0; t < trials; ++t) {
    SCOPED_TRACE(t);
    TempDir dir;
    make_squish_tree(dir);
    fill_sq(dir, "d", 300);
    run_and_kill(dir, "call Scan 'SQ'\ndo while ReadMsg() = 1; call Kill; end\n", rng);
    Listed l = list_sq(dir);
    EXPECT_EQ(l.count, static_cast<int>(l.subjects.size()));
    int first = 300 - static_cast<int>(l.subjects.size()) + 1;
    for (std::size_t i = 0; i < l.subjects.size(); ++i)
      EXPECT_EQ(l.subjects[i], numbered("d", first + static_cast<int>(i)));
    EXPECT_EQ(check(dir / "sq"), "OK " + std::to_string(l.subjects.size()));
  }
}

TEST_F(SquishKill, PacksLeaveTheBaseOldOrPacked) {
  TempDir model;
  make_squish_tree(model);
  // 200 messages, every other one deleted: free frames for every pack to drop.
  fill_sq(model, "k", 200,
          "call Scan 'SQ'\nn = 0\ndo while ReadMsg() = 1\n  n = n + 1\n"
          "  if n // 2 = 0 then call Kill\nend\ncall Scan\n");
  std::vector<std::string> expected = contents(model / "sq");
  ASSERT_EQ(expected.size(), 100u);
  for (int t = 0; t < trials; ++t) {
    SCOPED_TRACE(t);
    TempDir dir;
    make_squish_tree(dir);
    for (const char* ext : {".sqd", ".sqi"})
      fs::copy_file(model / (std::string("sq") + ext), dir / (std::string("sq") + ext));
    run_and_kill(dir, "do 1000; call Renumber 'SQ'; end\n", rng);
    Listed l = list_sq(dir);
    EXPECT_EQ(l.subjects.size(), 100u);
    EXPECT_EQ(check(dir / "sq"), "OK 100");
    EXPECT_EQ(contents(dir / "sq"), expected);
    EXPECT_FALSE(fs::exists(dir / "sq.sqd.pack"));
    EXPECT_FALSE(fs::exists(dir / "sq.sqi.pack"));
  }
}

// Two scripts move their own *.MSG areas into one squish base at once; an add
// refused because the other holds the lock leaves its message where it was, and
// the scripts go round until their areas are empty.
TEST(SquishArea, TwoProcessesAddingToOneBaseLoseNothing) {
  if (!have_checker()) GTEST_SKIP() << "python3 is needed for the squish checker";
  TempDir shared, one, two;
  const int n = 250;
  std::string cfg = "LOGFILE vorlA.log\nDEBUG 1\nMAINADDRESS 2:5020/1 fidonet\nCHAT off\n"
                    "FIDOAREA net NET\nSQUISHAREA " + shared / "sq" + " SQ\n";
  make_tree(one, {"net"}, cfg);
  make_tree(two, {"net"}, cfg);
  for (int i = 1; i <= n; ++i) {
    put_netmail(one, i, numbered("one", i));
    put_netmail(two, i, numbered("two", i));
  }
  // The base exists before both start (the first definition creates it).
  ASSERT_EQ(run_init(one, "call DeInitVorla\n").exit_code, 0);
  const std::string body =
      "left = 1\nrounds = 0\n"
      "do while left > 0 & rounds < 200\n"
      "  rounds = rounds + 1\n"
      "  call Scan 'NET'\n"
      "  do while ReadMsg() = 1; call Move 'SQ'; end\n"
      "  left = Scan('NET')\n"
      "end\n"
      "say '--'\nsay left\ncall DeInitVorla\n";
  pid_t a = start_rexx(one, std::string(kLoad) + kInitConfig + body);
  pid_t b = start_rexx(two, std::string(kLoad) + kInitConfig + body);
  RunResult ra = finish_rexx(one, a), rb = finish_rexx(two, b);
  ASSERT_EQ(ra.exit_code, 0) << ra.err;
  ASSERT_EQ(rb.exit_code, 0) << rb.err;
  EXPECT_EQ(answers(ra), (std::vector<std::string>{"0"}));
  EXPECT_EQ(answers(rb), (std::vector<std::string>{"0"}));
  EXPECT_EQ(check(shared / "sq"), "OK " + std::to_string(2 * n));
  Listed l = list_sq(one);
  std::set<std::string> seen(l.subjects.begin(), l.subjects.end());
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(2 * n));
  EXPECT_EQ(l.subjects.size(), static_cast<std::size_t>(2 * n));
}

}  // namespace
}  // namespace e2e
