// *.MSG areas shared with other processes: two scripts stamping one netmail area
// with shifted file lists, a mover beside a stamper, a tosser (our own and
// crashmail) adding files while a script creates and moves mail there, and kill -9
// in the middle of Move, CopyArea and stamping. After each, every message exists
// exactly once (or, after kill -9, at least once) and every message file is
// complete.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "e2e/msg_sharing.h"

namespace e2e {
namespace {

using namespace sharing;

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

}  // namespace
}  // namespace e2e
