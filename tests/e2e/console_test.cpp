// Output for cron and logs: every line the package prints ends with a line end,
// a failing system call names the operation and the file, and the log of a fatal
// error says where the script was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "e2e/harness.h"
#include "e2e/msg_files.h"

namespace e2e {
namespace {

const char* const kConfig =
    "MAINADDRESS 2:5020/9999 fidonet\n"
    "CHAT OFF\n"
    "FIDOAREA net NETMAIL\n";

void make_area(const TempDir& dir, int messages) {
  make_tree(dir, {"net"}, kConfig);
  for (int i = 1; i <= messages; ++i) {
    msg_files::MsgFile m;
    m.from = "Sender " + std::to_string(i);
    m.text = "\x01MSGID: 2:5020/2 0000000" + std::to_string(i) + "\rHello\r";
    write_file(dir / ("net/" + std::to_string(i) + ".msg"), msg_files::encode(m));
  }
}

TEST(Console, FatalMessagesWithoutTheirOwnLineEndGetOneOnTheScreen) {
  // The regular expression message has no line end of its own; the next output
  // (here the shell's) must not run onto it.
  TempDir dir;
  make_area(dir, 0);
  RunResult r = run_init(dir, "say rxSearch('x', '(')\n");
  EXPECT_EQ(r.exit_code, 1);
  ASSERT_FALSE(r.err.empty());
  EXPECT_EQ(r.err.back(), '\n') << r.err;
  EXPECT_NE(r.err.find("regular expression syntax : `('"), std::string::npos) << r.err;
}

TEST(Console, TheLogOfAFatalErrorNamesTheCallAreaAndMessage) {
  struct Case {
    const char* body;
    const char* logged;
  } cases[] = {
      {"say Select('!!x')\n", "fatal error in REXX (SELECT), no area current, no message in memory"},
      {"call Scan 'NETMAIL'\ncall ReadMsg\ncall ReadMsg\nsay Select('!!x')\n",
       "fatal error in REXX (SELECT), area NETMAIL, message 2 "
       "(Sender 2 (2:5020/2) -> Recipient Name (2:5020/1))"},
      {"call Scan 'NETMAIL'\ndo while ReadMsg() = 1; end\ncall CreateMail 'NOWHERE', '@2:5020/1'\n",
       "fatal error in REXX (CREATEMAIL), area NETMAIL, no message in memory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    TempDir dir;
    make_area(dir, 2);
    RunResult r = run_init(dir, c.body);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    std::vector<std::string> log = log_texts(read_file(dir / "vorlA.log"));
    EXPECT_TRUE(contains_line(log, c.logged)) << read_file(dir / "vorlA.log");
    // Before the clean-up: the abort line follows it.
    auto at = std::find(log.begin(), log.end(), c.logged);
    ASSERT_NE(at, log.end());
    ASSERT_NE(at + 1, log.end());
    EXPECT_EQ(*(at + 1), "program aborted ");
  }
}

TEST(Console, AnUnreadableMessageFileIsReportedWithOperationAndName) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file: no permission error to see";
  TempDir dir;
  make_area(dir, 2);
  ASSERT_EQ(chmod((dir / "net/1.msg").c_str(), 0444), 0);
  RunResult r = run_init(dir, "call Scan 'NETMAIL'\nsay ReadMsg() GetFrom()\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "vorlA: can't open `net/1.msg': Permission denied\n");
  EXPECT_TRUE(logged(dir, "vorlA: can't open `net/1.msg': Permission denied")) << read_file(dir / "vorlA.log");
  EXPECT_EQ(answers(r).back(), "1 2:5020/2 Sender 2");
}

}  // namespace
}  // namespace e2e
