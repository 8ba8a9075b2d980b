// *.MSG areas shared with other processes: two scripts stamping one netmail area
// with shifted file lists, a mover beside a stamper, a tosser (our own and
// crashmail) adding files while a script creates and moves mail there, kill -9 in
// the middle of Move and CopyArea, and the rights of the user running the script.
// After each, every message exists exactly once (or, after kill -9, at least once)
// and every message file is complete.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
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
#include "e2e/msg_files.h"
#include "util/text.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using msg_files::MsgFile;

const char* const kConfig =
    "LOGFILE vorlA.log\n"
    "DEBUG 1\n"
    "MAINADDRESS 2:5020/1 fidonet\n"
    "CHAT off\n"
    "DATA SYSTEM OWN\n"
    "2:5020/1 fidonet 1\n"
    "#END#\n"
    "FIDOAREA net NET OWN\n"
    "FIDOAREA arch ARCH OWN\n"
    "FIDOAREA echo ECHO OWN echomail\n"
    "FIDOAREA echoarch ECHOARCH OWN echomail\n";

void make_tree(const TempDir& dir) {
  e2e::make_tree(dir, {"net", "arch", "echo", "echoarch", "hold"}, kConfig);
}

// Message k: its id at the start of the text and its end mark at the end, so that a
// torn or mixed-up file shows. Netmail to us, so that reading stamps it.
std::string message_text(int k, bool netmail) {
  std::string text = netmail ? "\x01INTL 2:5020/1 2:5020/2\r\x01MSGID: 2:5020/2 " +
                                   vorla::strfmt("%08x", k) + "\r"
                             : "AREA:TEST.ECHO\r";
  text += "ID:" + std::to_string(k) + "\r";
  for (int i = 0; i < 8; ++i) text += "A line of text to give the message some body.\r";
  return text + "END:" + std::to_string(k) + "\r";
}

void fill(const TempDir& dir, const std::string& area, int count, bool netmail, int first = 1) {
  for (int k = first; k < first + count; ++k) {
    MsgFile m;
    m.subject = "message " + std::to_string(k);
    m.text = message_text(k, netmail);
    write_file(dir / (area + "/" + std::to_string(k) + ".msg"), msg_files::encode(m));
  }
}

// What the areas hold: how often each id occurs, and every file that is not a
// complete message (empty, undecodable, or without its end mark).
struct Census {
  std::map<int, int> ids;
  std::vector<std::string> bad;

  int missing(int first, int last) const {
    int n = 0;
    for (int k = first; k <= last; ++k) n += ids.count(k) ? 0 : 1;
    return n;
  }
  int duplicated() const {
    int n = 0;
    for (const auto& [k, c] : ids) n += c > 1 ? c - 1 : 0;
    return n;
  }
};

Census census(const TempDir& dir, std::initializer_list<const char*> areas) {
  Census c;
  for (const char* area : areas) {
    for (const auto& e : fs::directory_iterator(dir / area)) {
      std::string name = e.path().filename();
      if (!e.is_regular_file() || name[0] == '.' || !vorla::iequals(fs::path(name).extension().string(), ".msg")) continue;
      std::string bytes = read_file(e.path());
      MsgFile m;
      std::size_t id = std::string::npos;
      if (msg_files::decode(bytes, m)) id = m.text.find("\rID:");
      if (id == std::string::npos) {
        c.bad.push_back(e.path().string() + " (" + std::to_string(bytes.size()) + " bytes)");
        continue;
      }
      int k = std::atoi(m.text.c_str() + id + 4);
      if (m.text.find("END:" + std::to_string(k) + "\r") == std::string::npos) {
        c.bad.push_back(e.path().string() + " (torn)");
        continue;
      }
      ++c.ids[k];
    }
  }
  return c;
}

RunOptions named(const std::string& name) {
  RunOptions o = tz_options("XXX-3");
  o.name = name;
  return o;
}

std::string script(const std::string& body) {
  return std::string(kLoad) + kInitConfig + "say '--'\n" + body;
}

const char* const kStampLoop =
    "n = Scan('NET')\n"
    "do while ReadMsg() = 1; end\n"
    "call DeInitVorla\n";

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Two scripts read and stamp one netmail area; the second one starts after a file
// was taken away, so their lists are shifted by one.
TEST(MsgSharing, TwoStampersWithShiftedListsLoseNothing) {
  const int kTrials = 4, kCount = 400;
  for (int t = 0; t < kTrials; ++t) {
    SCOPED_TRACE("trial " + std::to_string(t));
    TempDir dir;
    make_tree(dir);
    fill(dir, "net", kCount, true);
    pid_t a = start_rexx(dir, script(kStampLoop), named("a"));
    sleep_ms(30);
    fs::rename(dir / "net/1.msg", dir / "hold/1.msg");
    pid_t b = start_rexx(dir, script(kStampLoop), named("b"));
    RunResult ra = finish_rexx(dir, a, "a"), rb = finish_rexx(dir, b, "b");
    EXPECT_EQ(ra.exit_code, 0) << ra.err;
    EXPECT_EQ(rb.exit_code, 0) << rb.err;
    Census c = census(dir, {"net", "hold"});
    EXPECT_EQ(c.missing(1, kCount), 0);
    EXPECT_EQ(c.duplicated(), 0);
    EXPECT_TRUE(c.bad.empty()) << c.bad.front();
    EXPECT_TRUE(fs::is_empty(dir / "arch"));
  }
}

// One script moves every netmail to another area while a second stamps them: no
// message may come back to the area it was moved from.
TEST(MsgSharing, MoverBesideStamperLeavesEachMessageInOneArea) {
  const int kTrials = 4, kCount = 400;
  for (int t = 0; t < kTrials; ++t) {
    SCOPED_TRACE("trial " + std::to_string(t));
    TempDir dir;
    make_tree(dir);
    fill(dir, "net", kCount, true);
    pid_t a = start_rexx(dir, script(kStampLoop), named("a"));
    pid_t b = start_rexx(dir, script("n = Scan('NET')\n"
                                     "do while ReadMsg() = 1; call Move 'ARCH'; end\n"
                                     "call DeInitVorla\n"),
                         named("b"));
    RunResult ra = finish_rexx(dir, a, "a"), rb = finish_rexx(dir, b, "b");
    EXPECT_EQ(ra.exit_code, 0) << ra.err;
    EXPECT_EQ(rb.exit_code, 0) << rb.err;
    Census c = census(dir, {"net", "arch"});
    EXPECT_EQ(c.missing(1, kCount), 0);
    EXPECT_EQ(c.duplicated(), 0);
    EXPECT_TRUE(c.bad.empty()) << c.bad.front();
  }
}

// A tosser of our own making: it takes one more than the largest number it lists
// and creates that file exclusively, retrying with a new listing when the number
// was taken, as tossers do.
void toss_files(const std::string& dir, int first_id, int count) {
  for (int k = first_id; k < first_id + count; ++k) {
    MsgFile m;
    m.text = message_text(k, true);
    std::string bytes = msg_files::encode(m);
    for (int attempt = 0; attempt < 1000; ++attempt) {
      long largest = 0;
      for (const auto& e : fs::directory_iterator(dir)) largest = std::max(largest, std::atol(e.path().filename().c_str()));
      std::string path = dir + "/" + std::to_string(largest + 1) + ".msg";
      int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      if (fd < 0) continue;
      bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
      close(fd);
      if (ok) break;
    }
  }
}

// CreateMail and Move into a netmail area while another program adds files there:
// no call fails and every message is there once.
TEST(MsgSharing, CreateAndMoveBesideATosser) {
  const int kTrials = 3, kCount = 150;
  for (int t = 0; t < kTrials; ++t) {
    SCOPED_TRACE("trial " + std::to_string(t));
    TempDir dir;
    make_tree(dir);
    fill(dir, "echo", kCount, false, 1);
    pid_t a = start_rexx(dir, script("n = Scan('ECHO')\n"
                                     "do while ReadMsg() = 1\n"
                                     "  call Move 'NET'\n"
                                     "  call CreateMail 'NET', '@2:5020/1 Sysop', '-l @ID:0 created END:0'\n"
                                     "end\n"
                                     "call DeInitVorla\n"),
                         named("a"));
    pid_t tosser = fork();
    if (tosser == 0) {
      toss_files(dir / "net", 10001, kCount);
      _exit(0);
    }
    int status = 0;
    waitpid(tosser, &status, 0);
    RunResult ra = finish_rexx(dir, a, "a");
    EXPECT_EQ(ra.exit_code, 0) << ra.err;
    Census c = census(dir, {"net", "echo"});
    EXPECT_EQ(c.missing(1, kCount), 0);
    EXPECT_EQ(c.missing(10001, 10000 + kCount), 0);
    EXPECT_EQ(c.ids[0], kCount);  // every CreateMail made its message
    c.ids.erase(0);
    EXPECT_EQ(c.duplicated(), 0);
    EXPECT_TRUE(c.bad.empty()) << c.bad.front();
    EXPECT_FALSE(logged(dir, "error: Move failed"));
  }
}

// A type 2 packet from 2:5020/2 to 2:5020/1 holding netmail first_id ... first_id +
// count - 1 for 2:5020/1.
std::string netmail_packet(int first_id, int count) {
  std::string p(58, '\0');
  msg_files::put16(p, 0, 2);      // origin node
  msg_files::put16(p, 2, 1);      // destination node
  msg_files::put16(p, 4, 2026);
  msg_files::put16(p, 18, 2);     // packet type
  msg_files::put16(p, 20, 5020);  // origin net
  msg_files::put16(p, 22, 5020);  // destination net
  msg_files::put16(p, 34, 2);     // zones
  msg_files::put16(p, 36, 2);
  msg_files::put16(p, 40, 0x0100);  // capability word, validation copy
  msg_files::put16(p, 44, 0x0001);  // capability word: type 2+
  msg_files::put16(p, 46, 2);
  msg_files::put16(p, 48, 2);
  for (int k = first_id; k < first_id + count; ++k) {
    std::string m(14, '\0');
    msg_files::put16(m, 0, 2);
    msg_files::put16(m, 2, 2);
    msg_files::put16(m, 4, 1);
    msg_files::put16(m, 6, 5020);
    msg_files::put16(m, 8, 5020);
    std::string date = "01 Jan 98  12:00:00";
    p += m + date + std::string(20 - date.size(), '\0') + "Sysop" + '\0' + "Sender" + '\0' +
         "tossed" + '\0' + message_text(k, true) + '\0';
  }
  return p + std::string(2, '\0');
}

// crashmail tosses netmail into the area while a script moves and creates mail
// there: no call of the script fails, and every tossed message is there once and
// complete. crashmail lists the area once per run and then creates its files
// without O_EXCL (O_TRUNC), so a file we published after its listing at a number
// it goes on to use is overwritten: those of ours are counted, not failed on
// (docs/formats/msg.md says what is safe beside such a tosser).
TEST(MsgSharing, CreateAndMoveBesideCrashmail) {
  if (std::system("command -v crashmail >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "crashmail is not installed (scripts/deps.sh installs it)";
  const int kTrials = 3, kCount = 150;
  for (int t = 0; t < kTrials; ++t) {
    SCOPED_TRACE("trial " + std::to_string(t));
    TempDir dir;
    make_tree(dir);
    for (const char* d : {"in", "out", "tmp", "pkt", "bad"}) fs::create_directories(dir / d);
    auto q = [&](const std::string& name) { return "\"" + (dir / name) + "\""; };
    write_file(dir / "cm.prefs",
               "SYSOP \"Test Sysop\"\nLOGFILE " + q("cm.log") + "\nLOGLEVEL 1\n"
               "DUPEFILE " + q("cm.dupes") + " 200\nDUPEMODE IGNORE\n"
               "INBOUND " + q("in") + "\nOUTBOUND " + q("out") + "\n"
               "TEMPDIR " + q("tmp") + "\nCREATEPKTDIR " + q("tmp") + "\n"
               "PACKETDIR " + q("pkt") + "\nSTATSFILE " + q("cm.stats") + "\n"
               "AKA 2:5020/1\nDOMAIN \"fidonet\"\n"
               "NETMAIL \"NETMAIL\" 2:5020/1 MSG " + q("net") + "\n"
               "AREA \"BAD\" 2:5020/1 MSG " + q("bad") + "\n");
    for (int p = 0; p < 3; ++p)
      write_file(dir / ("in/0000000" + std::to_string(p) + ".pkt"),
                 netmail_packet(20001 + p * kCount, kCount));
    fill(dir, "echo", kCount, false);
    pid_t a = start_rexx(dir, script("n = Scan('ECHO')\n"
                                     "do while ReadMsg() = 1\n"
                                     "  call Move 'NET'\n"
                                     "  call CreateMail 'NET', '@2:5020/1 Sysop', '-l @ID:0 created END:0'\n"
                                     "end\n"
                                     "call DeInitVorla\n"),
                         named("a"));
    std::string cmd = "cd '" + dir.path() + "' && crashmail SETTINGS cm.prefs TOSS NOSECURITY >cm.console 2>&1 </dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << read_file(dir / "cm.console");
    RunResult ra = finish_rexx(dir, a, "a");
    EXPECT_EQ(ra.exit_code, 0) << ra.err;
    Census c = census(dir, {"net", "echo"});
    EXPECT_EQ(c.missing(20001, 20000 + 3 * kCount), 0);
    const int overwritten = c.missing(1, kCount) + (kCount - c.ids[0]);
    std::printf("trial %d: %d of our %d messages overwritten by crashmail\n", t, overwritten,
                2 * kCount);
    c.ids.erase(0);
    EXPECT_EQ(c.duplicated(), 0);
    EXPECT_TRUE(c.bad.empty()) << c.bad.front();
    EXPECT_FALSE(logged(dir, "error: Move failed"));
    EXPECT_FALSE(logged(dir, "error: CreateMail"));
  }
}

// kill -9 at a random moment of a Move, CopyArea or stamping loop: no empty or
// partial file anywhere, no message lost; after a Move killed between the new copy
// and the delete of the original one message may exist twice.
TEST(MsgSharing, KillDuringMoveCopyOrStampLeavesOnlyCompleteFiles) {
  const int kTrials = 20, kCount = 300;
  struct Loop {
    const char* what;
    bool netmail;
    const char* body;
    int duplicates_allowed;
  } loops[] = {
      {"Move", false, "n = Scan('ECHO'); do while ReadMsg() = 1; call Move 'ECHOARCH'; end\n", 1},
      {"CopyArea", false, "n = Scan('ECHO'); do while ReadMsg() = 1; call CopyArea 'ECHOARCH'; end\n", kCount},
      {"stamp", true, "n = Scan('NET'); do while ReadMsg() = 1; end\n", 0},
  };
  std::mt19937 random(12345);
  for (const Loop& loop : loops) {
    for (int t = 0; t < kTrials; ++t) {
      SCOPED_TRACE(std::string(loop.what) + " trial " + std::to_string(t));
      TempDir dir;
      make_tree(dir);
      fill(dir, loop.netmail ? "net" : "echo", kCount, loop.netmail);
      pid_t a = start_rexx(dir, script(std::string(loop.body) + "call DeInitVorla\n"), named("a"));
      sleep_ms(20 + static_cast<int>(random() % 200));
      kill(a, SIGKILL);
      finish_rexx(dir, a, "a");
      Census c = census(dir, {"echo", "echoarch", "net"});
      EXPECT_TRUE(c.bad.empty()) << c.bad.front();
      EXPECT_EQ(c.missing(1, kCount), 0);
      EXPECT_LE(c.duplicated(), loop.duplicates_allowed);
    }
  }
}

// ---- Rights of the user running the script ------------------------------------

constexpr uid_t kNobody = 65534;  // nobody:nogroup on Debian

// Runs the script as nobody (root only, with setpriv).
RunOptions as_nobody(const std::string& name) {
  RunOptions o = named(name);
  o.wrapper = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  return o;
}

// A tree in which nobody may write the top directory (for the log) and the
// directories named, and only read everything else.
void open_to_nobody(const TempDir& dir, std::initializer_list<const char*> writable) {
  fs::permissions(dir.path(), fs::perms::all);
  for (const char* d : writable) fs::permissions(dir / d, fs::perms::all);
}

bool can_switch_user() {
  return geteuid() == 0 && std::system("command -v setpriv >/dev/null 2>&1") == 0;
}

// A user who may only read an area reads every message in it; the netmail that
// reading stamps cannot be written back and stays as it was.
TEST(MsgSharing, ReadOnlyUserReadsEveryMessage) {
  if (!can_switch_user()) GTEST_SKIP() << "needs root and setpriv to run a script as nobody";
  TempDir dir;
  make_tree(dir);
  fill(dir, "echo", 3, false);
  fill(dir, "net", 3, true);
  std::string before = read_file(dir / "net/2.msg");
  open_to_nobody(dir, {});
  pid_t a = start_rexx(dir, script("do a = 1 to 2\n"
                                   "  say 'count' Scan(word('ECHO NET', a))\n"
                                   "  n = 0; do while ReadMsg() = 1; n = n + 1; end\n"
                                   "  say 'read' n\n"
                                   "end\n"
                                   "call DeInitVorla\n"),
                       as_nobody("a"));
  RunResult r = finish_rexx(dir, a, "a");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(answers(r), (std::vector<std::string>{"count 3", "read 3", "count 3", "read 3"})) << r.out;
  EXPECT_EQ(read_file(dir / "net/2.msg"), before);
  EXPECT_TRUE(logged(dir, "update_msg: error writing tmp file for `net/2.msg'"));
}

// Move out of an area the user cannot write: the copy is taken back, so a script
// run again and again never adds another copy.
TEST(MsgSharing, MoveOutOfAnUnwritableAreaLeavesOneCopy) {
  if (!can_switch_user()) GTEST_SKIP() << "needs root and setpriv to run a script as nobody";
  TempDir dir;
  make_tree(dir);
  fill(dir, "echo", 3, false);
  open_to_nobody(dir, {"echoarch"});
  for (int run = 0; run < 3; ++run) {
    pid_t a = start_rexx(dir, script("call Scan 'ECHO'\n"
                                     "do while ReadMsg() = 1; call Move 'ECHOARCH'; end\n"
                                     "call DeInitVorla\n"),
                         as_nobody("a"));
    RunResult r = finish_rexx(dir, a, "a");
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
  Census c = census(dir, {"echo", "echoarch"});
  EXPECT_EQ(c.missing(1, 3), 0);
  EXPECT_EQ(c.duplicated(), 0);
  EXPECT_TRUE(fs::is_empty(dir / "echoarch"));
  EXPECT_TRUE(logged(dir, "   copy 1 removed from area ECHOARCH"));
}

// Root stamps netmail that belongs to the tosser's user: each file keeps its owner,
// group and mode, so the tosser can still rewrite its own mail.
TEST(MsgSharing, WriteBackKeepsOwnerGroupAndMode) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
  TempDir dir;
  make_tree(dir);
  fill(dir, "net", 2, true);
  ASSERT_EQ(chown((dir / "net/1.msg").c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(chmod((dir / "net/1.msg").c_str(), 0660), 0);
  ASSERT_EQ(chown((dir / "net/2.msg").c_str(), 0, kNobody), 0);
  ASSERT_EQ(chmod((dir / "net/2.msg").c_str(), 0640), 0);
  RunResult r = run_init(dir, kStampLoop, tz_options("XXX-3"));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  struct {
    const char* name;
    uid_t uid;
    gid_t gid;
    mode_t mode;
  } expected[] = {{"net/1.msg", kNobody, kNobody, 0660}, {"net/2.msg", 0, kNobody, 0640}};
  for (const auto& e : expected) {
    SCOPED_TRACE(e.name);
    struct stat st;
    ASSERT_EQ(stat((dir / e.name).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, e.uid);
    EXPECT_EQ(st.st_gid, e.gid);
    EXPECT_EQ(st.st_mode & 07777, e.mode);
    EXPECT_NE(read_file(dir / e.name).find("\x01Via 2:5020/1@fidonet"), std::string::npos);
  }
}

// ---- Odd names and the end of a script -----------------------------------------

// One stray name with a huge number does not use up the numbers of an area.
TEST(MsgSharing, StrayHugeNumberDoesNotStopAnArea) {
  TempDir dir;
  make_tree(dir);
  fill(dir, "net", 1, true);
  write_file(dir / "net/99999999999999999999.msg", msg_files::encode(MsgFile()));
  RunResult r = run_init(dir,
                         "say '--'\n"
                         "say Scan('NET')\n"
                         "call CreateMail 'NET', '@2:5020/1 Sysop', '-l @ID:0 created END:0'\n"
                         "call CreateMail 'NET', '@2:5020/1 Sysop', '-l @ID:0 created END:0'\n"
                         "call DeInitVorla\n",
                         tz_options("XXX-3"));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(answers(r), (std::vector<std::string>{"1"}));
  EXPECT_TRUE(file_exists(dir / "net/2.msg"));
  EXPECT_TRUE(file_exists(dir / "net/3.msg"));
  EXPECT_EQ(census(dir, {"net"}).ids[0], 2);
  EXPECT_TRUE(logged(dir, "fido area: message number out of range, file ignored: `net/99999999999999999999.msg'"));
}

// However a script ends, the changed message in memory is written back and the
// log gets its summary, once.
TEST(MsgSharing, EveryEndOfAScriptCleansUpOnce) {
  struct Case {
    const char* what;
    const char* ending;
    int exit_code;
  } cases[] = {
      {"DeInitVorla", "call DeInitVorla\nexit 0\n", 0},
      {"plain exit", "exit 0\n", 0},
      {"end of the script", "", 0},
      {"error while running", "x = 1 + 'a'\n", -1},
      {"DeInitVorla, then an error", "call DeInitVorla\nx = 1 + 'a'\n", -1},
      {"fatal error of a package call", "call ReadMsg 'x'\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    make_tree(dir);
    fill(dir, "net", 1, true);
    RunResult r = run_init(dir, std::string("call Scan 'NET'\ncall ReadMsg\n") + c.ending,
                           tz_options("XXX-3"));
    if (c.exit_code >= 0) {
      EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    }
    EXPECT_NE(read_file(dir / "net/1.msg").find("\x01Via 2:5020/1@fidonet"), std::string::npos);
    EXPECT_EQ(count_logged_starting(dir, "Runtime: "), 1);
  }
}

// Waits up to seconds for a script; one still running then is killed and fails
// the test, so that a call that never ends cannot hang the suite.
RunResult finish_within(const TempDir& dir, pid_t pid, const std::string& name, int seconds) {
  for (int i = 0; i < seconds * 20; ++i) {
    int status = 0;
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      RunResult r = finish_rexx(dir, -1, name);
      r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      r.out = read_file(dir / ("." + name + ".stdout"));
      r.err = read_file(dir / ("." + name + ".stderr"));
      return r;
    }
    sleep_ms(50);
  }
  kill(pid, SIGKILL);
  ADD_FAILURE() << "the script did not end within " << seconds << " s";
  return finish_rexx(dir, pid, name);
}

// A device or FIFO named as the timestamp file is refused like a file that cannot
// be opened: the run goes on without one, and the call ends.
TEST(MsgSharing, SpecialFileAsTimestampFileIsRefused) {
  TempDir dir;
  make_tree(dir);
  fill(dir, "echo", 2, false);
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  for (const char* name : {"/dev/zero", "fifo", "net"}) {
    SCOPED_TRACE(name);
    pid_t a = start_rexx(dir, script(std::string("say Scan('ECHO', '") + name + "')\n"
                                     "call DeInitVorla\n"),
                         named("a"));
    RunResult r = finish_within(dir, a, "a", 20);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(answers(r), std::vector<std::string>{"2"});
  }
}

}  // namespace
}  // namespace e2e
