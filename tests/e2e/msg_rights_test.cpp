// *.MSG areas and the user running the script: a read-only user, an area the user
// cannot write, files of another user stamped by root; and the odd inputs that
// once stopped an area or a call: a stray huge number, a script ending without
// DeInitVorla, a device or FIFO named as the timestamp file.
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
TEST(MsgRights, ReadOnlyUserReadsEveryMessage) {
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
TEST(MsgRights, MoveOutOfAnUnwritableAreaLeavesOneCopy) {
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
TEST(MsgRights, WriteBackKeepsOwnerGroupAndMode) {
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
TEST(MsgOddInput, StrayHugeNumberDoesNotStopAnArea) {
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
TEST(MsgOddInput, EveryEndOfAScriptCleansUpOnce) {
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
TEST(MsgOddInput, SpecialFileAsTimestampFileIsRefused) {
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
