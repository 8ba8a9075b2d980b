// A JAM base written by scripts served by a real JAM news server, jamnntpd (its
// i386 build: the 64-bit one misreads JAM): the group's article count is the
// number of live messages, after adds, a write back, a kill and a pack.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include "e2e/harness.h"
#include "e2e/jam_files.h"
#include "e2e/msg_files.h"

// POSIX leaves this declaration to the program. It is passed to posix_spawn so the server inherits
// the test's environment.
extern char** environ;

namespace e2e {
namespace {

namespace fs = std::filesystem;
namespace jt = vorla::jam_testing;

const char* const kServer = "/usr/sbin/jamnntpd";

bool is_i386(const char* path) {
  // Twenty bytes reach just past the machine field at offset 18, whose low byte is compared. The
  // size test keeps head[4] and head[18] in range for a short file. The literal is split after
  // \x7f because E is a hex digit and would join the escape.
  std::string head = read_file(path).substr(0, 20);
  // ELF, 32-bit class, machine 3 (Intel 80386).
  return head.size() >= 20 && head.compare(0, 4, "\x7f" "ELF") == 0 && head[4] == 1 && head[18] == 3;
}

// Connects to the server on port, sends GROUP, returns the reply line ("" when the
// server cannot be reached).
std::string group_reply(int port, const std::string& group) {
  // The server may not be listening yet when it has just been spawned: 100 tries with 50 ms pauses
  // give it about five seconds. Only a failed connect is tried again; once connected, whatever
  // reply comes is returned, even an empty one.
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Each try takes a new socket, as one whose connect failed cannot be portably reused.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<std::uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
      ::close(fd);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    // A server that accepts but stays silent makes recv fail after five seconds instead of hanging
    // the test.
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    // Reads byte by byte so that nothing after the newline is consumed. A closed connection or a
    // timeout ends the line too, with what has arrived so far.
    auto line = [&] {
      std::string s;
      char c;
      while (::recv(fd, &c, 1, 0) == 1 && c != '\n') s += c;
      if (!s.empty() && s.back() == '\r') s.pop_back();
      return s;
    };
    // The greeting comes before any command; left unread, it would be taken for the reply to
    // GROUP.
    line();  // greeting
    std::string cmd = "GROUP " + group + "\r\n";
    ::send(fd, cmd.data(), cmd.size(), 0);
    std::string reply = line();
    ::send(fd, "QUIT\r\n", 6, 0);
    ::close(fd);
    return reply;
  }
  return "";
}

// Five messages go in, one is rewritten and one killed, so four remain. After the pack they are
// expected as 1 to 4 without a gap, which the server must report as "211 4 1 4".
TEST(Jamnntpd, ServesTheBaseWithTheRightArticleCount) {
  if (!file_exists(kServer) || !is_i386(kServer))
    GTEST_SKIP() << "the i386 jamnntpd is not installed (scripts/deps.sh installs it as root)";
  TempDir dir;
  make_tree(dir, {"echo", "jam"},
            "LOGFILE vorlA.log\nDEBUG 0\nMAINADDRESS 2:5020/1 fidonet\nCHAT off\n"
            "FIDOAREA echo ECHO echomail\nJAMAREA jam/echo JAMECHO echomail\n");
  for (int i = 1; i <= 5; ++i) {
    msg_files::MsgFile m;
    m.from = "Writer";
    m.to = "All";
    m.subject = "Echo " + std::to_string(i);
    m.orig_net = 5020;
    m.orig_node = 2;
    m.text = "\x01MSGID: 2:5020/2 0000000" + std::to_string(i) + "\rBody\r--- \r * Origin: X (2:5020/2)\r"
             "SEEN-BY: 5020/1 2\r\x01PATH: 5020/2\r";
    write_file(dir / ("echo/" + std::to_string(i) + ".msg"), msg_files::encode(m));
  }
  // The first ReadMsg after the second Scan picks the message that is written back, the next one
  // the message that is killed.
  RunResult r = run_init(dir,
                         "call Scan 'ECHO'\n"
                         "do while ReadMsg() = 1; call Move 'JAMECHO'; end\n"
                         "call Scan 'JAMECHO'\n"
                         "call ReadMsg; call SetAttribute '@attribute Sent'\n"
                         "call ReadMsg; call Kill\n"
                         "call Scan\n"
                         "call Renumber 'JAMECHO'\n"
                         "call DeInitVorla\n",
                         tz_options("XXX-3"));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Checked with the tests' own reader first, so that a wrong count later points to how the server
  // sees the base.
  ASSERT_EQ(jt::live_messages(dir / "jam/echo").size(), 4u);

  write_file(dir / "groups", "TEST.ECHO A 2:5020/1 " + (dir / "jam/echo") + "\n");
  // group_reply connects over loopback, hence this address.
  write_file(dir / "allow", "127.0.0.1 A A\n");
  write_file(dir / "users", "");
  // Derived from the process id so that parallel tests rarely meet: 12345 gives 32345, and the
  // range is 20000 to 39999.
  const int port = 20000 + static_cast<int>(::getpid() % 20000);
  std::string port_text = std::to_string(port);
  std::vector<std::string> args = {kServer, "-p", port_text, "-g", dir / "groups", "-a", dir / "allow",
                                   "-u", dir / "users", "-l", dir / "nntp.log", "-noecholog"};
  // The pointers lead into the strings of args, which must stay unchanged until the spawn. The
  // null pointer ends the list.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, (dir / "nntp.out").c_str(), O_WRONLY | O_CREAT, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, (dir / "nntp.out").c_str(), O_WRONLY | O_CREAT, 0644);
  pid_t pid = 0;
  // posix_spawn returns the error number itself, with 0 for success.
  ASSERT_EQ(posix_spawn(&pid, kServer, &fa, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&fa);
  // The server is stopped and reaped before the reply is judged, so a failed assertion does not
  // leave it running.
  std::string reply = group_reply(port, "TEST.ECHO");
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  ASSERT_FALSE(reply.empty()) << read_file(dir / "nntp.out") << read_file(dir / "nntp.log");
  // A GROUP reply lists the code, the count, then the lowest and highest article numbers. The
  // fields are compared as text.
  std::istringstream in(reply);
  std::string code, count, first, last;
  in >> code >> count >> first >> last;
  EXPECT_EQ(code, "211") << reply;
  EXPECT_EQ(count, "4") << reply;
  EXPECT_EQ(first, "1") << reply;
  EXPECT_EQ(last, "4") << reply;
}

}  // namespace
}  // namespace e2e
