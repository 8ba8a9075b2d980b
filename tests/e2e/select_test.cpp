// Select, SelectFrom and SelectTo seen from a script: a small *.MSG area read
// message by message and tested against a configuration of blocks (one of them of
// regular expressions) and direct criteria; criteria that need no message; and
// criteria that end the script.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/msg_files.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using msg_files::MsgFile;

std::string config(const TempDir& dir) {
  return "LOGFILE vorlA.log\n"
         "DEBUG 4\n"
         "MAINADDRESS 2:5020/1 fidonet\n"
         "CHAT off\n"
         "FLAGDIR " + dir.path() + "/flags\n"
         "FIDOAREA net NET\n"
         "DATA ADDRESS Friends\n2:5030/*\n#END#\n"
         "DATA KLUDGE HasPid\nPID:\n#END#\n"
         "DATA FILES Flag\n# here.flg !busy.flg\n#END#\n"
         "DATA DATE Always\n*.*.*\n#END#\n"
         "DATA NAME Literal\n^petya\n#END#\n"
         "USEREGEXP YES\n"
         "RXIGNORECASE ON\n"
         "DATA NAME Rx\n^petya\n#END#\n"
         "USEREGEXP NO\n";
}

MsgFile message(const std::string& from, std::uint16_t orig_net, std::uint16_t orig_node,
                const std::string& to, std::uint16_t dest_net, std::uint16_t dest_node,
                std::uint16_t attributes, const std::string& text) {
  MsgFile m;
  m.from = from;
  m.to = to;
  m.subject = "Subject of " + from;
  m.orig_net = orig_net;
  m.orig_node = orig_node;
  m.dest_net = dest_net;
  m.dest_node = dest_node;
  m.attributes = attributes;
  m.text = text;
  return m;
}

void make_area(const TempDir& dir) {
  fs::create_directories(dir / "net");
  fs::create_directories(dir / "flags");
  write_file(dir / "flags/here.flg", "");
  write_file(dir / "x.cfg", config(dir));
  // 1: a friend writes to us, private.
  write_file(dir / "net/1.msg",
             msg_files::encode(message("Vasya Pupkin", 5030, 7, "Sysop", 5020, 1, 0x0001,
                                       "\x01INTL 2:5020/1 2:5030/7\r"
                                       "\x01MSGID: 2:5030/7 11111111\rHello Sysop\r")));
  // 2: someone writes to the friend, with a PID kludge.
  write_file(dir / "net/2.msg",
             msg_files::encode(message("Petya Ivanov", 5040, 3, "Vasya Pupkin", 5030, 7, 0,
                                       "\x01INTL 2:5030/7 2:5040/3\r"
                                       "\x01PID: test 1\rMoney please\r")));
  // 3: our point writes to Petya, local and crash.
  write_file(dir / "net/3.msg",
             msg_files::encode(message("Point User", 5020, 1, "Petya Ivanov", 5040, 3, 0x0102,
                                       "\x01INTL 2:5040/3 2:5020/1\r\x01" "FMPT 5\rHi\r")));
}

RunResult run(const TempDir& dir, const std::string& body) {
  return run_init(dir, body);
}

// The lines of standard output that the script said with the marker in front.
std::vector<std::string> said(const RunResult& r, const std::string& marker) {
  std::vector<std::string> lines;
  for (const std::string& line : split_lines(r.out))
    if (line.rfind(marker, 0) == 0) lines.push_back(line.substr(marker.size()));
  return lines;
}

TEST(Select, ScriptSelectsOverAMsgArea) {
  TempDir dir;
  make_area(dir);
  RunResult r = run(dir,
                    "call Scan 'NET'\n"
                    "do while ReadMsg() = '1'\n"
                    "  say 'msg:' SelectFrom('Friends') SelectTo('friends') Select('Friends'),\n"
                    "    Select('!Friends') Select('~@NAME pupkin') SelectTo('@ADDRESS 2:5020/1'),\n"
                    "    SelectFrom('~ @ADDRESS 2:5020/1') Select('HasPid') Select('Rx'),\n"
                    "    Select('Literal') Select('@ATTRIBUTE private') Select('@ATTRIBUTE local crash'),\n"
                    "    Select('@KLUDGE !PID: MSGID:') SelectTo('@ADDRESSNAME 2:5040/3 Petya Ivanov')\n"
                    "  f = Select('Flag')\n"
                    "  say 'flag:' f\n"
                    "end\n"
                    "say 'after:' Select('Friends') Select('!Friends') Select('NoSuchTag'),\n"
                    "  Select('Always') Select('@DAYOFWEEK Sun Mon Tue Wed Thu Fri Sat') Select('Flag')\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::vector<std::string> expected = {
      // From  To  Either  !  ~name  To@  ~From@  Pid  Rx  Lit  priv  l+c  kl  an
      "1 0 1 1 1 1 0 0 0 0 1 0 1 0",
      "0 1 1 1 1 0 0 1 1 0 0 0 0 0",
      "0 0 0 1 0 0 1 0 1 0 0 1 0 1",
  };
  EXPECT_EQ(said(r, "msg: "), expected);
  EXPECT_EQ(said(r, "flag: "), std::vector<std::string>(3, "1"));
  EXPECT_EQ(said(r, "after: "), std::vector<std::string>{"0 0 0 1 1 1"});
  // Every entry test of a FILES line is reported on standard output.
  int reports = 0;
  for (const std::string& line : split_lines(r.out)) reports += line == "fsearch rc=1";
  EXPECT_EQ(reports, 8);
  std::vector<std::string> log = log_texts(read_file(dir / "vorlA.log"));
  EXPECT_TRUE(contains_line(log, "select address: compare `2:5030/7' in msg and `2:5030/*' in block"));
}

struct FatalCase {
  const char* call;
  const char* message;  // Regina hands the package the function name in capitals
};

TEST(Select, MalformedCriteriaEndTheScript) {
  const FatalCase cases[] = {
      {"Select('!!Friends')", "REXX (SELECT), syntax: `!!Friends'"},
      {"SelectTo('NoSuchTag')", "REXX (SELECTTO), block undefined : `NoSuchTag'"},
      {"SelectFrom('@SYSTEM 2:5020/1')",
       "REXX (SELECTFROM), no direct data select possible with this token:`SYSTEM'"},
      {"Select('@NAME')", "REXX (SELECT), argument missing: `@NAME'"},
      {"Select('@MESSAGELENGTH 2k')", "select_msglen error: incorrect length: 2k"},
      {"Select('Friends', 'x')", "REXX (SELECT), argument count"},
  };
  for (const FatalCase& c : cases) {
    SCOPED_TRACE(c.call);
    TempDir dir;
    make_area(dir);
    RunResult r = run(dir, std::string("call Scan 'NET'\ncall ReadMsg\nsay 'rc:' ") + c.call +
                               "\nsay 'not reached'\n");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(said(r, "not reached").size(), 0u);
    EXPECT_NE(r.err.find(std::string("\a") + c.message), std::string::npos) << r.err;
    EXPECT_TRUE(contains_line(log_texts(read_file(dir / "vorlA.log")), c.message));
  }
}

}  // namespace
}  // namespace e2e
