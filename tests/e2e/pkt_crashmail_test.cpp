// Packets shared with a real tosser, crashmail: packets a script writes into pkt
// areas (CreateMail with passwords, PKTLENGTH splits, file attaches and file boxes;
// echomail moved from real packets) are tossed by crashmail into *.MSG areas with
// every field right and no packet refused; a packet crashmail exports is read back.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/msg_files.h"
#include "e2e/packets.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using namespace packets;

std::string shared(const std::string& name) { return std::string(VORLA_SHARED_DATA) + "/pkt/" + name; }

// Copies every packet below dir into crashmail's inbound as "%08x.pkt" (crashmail
// tosses only that spelling). Returns how many.
int feed_crashmail(const TempDir& t, const std::string& dir) {
  static int serial = 0x100;
  int n = 0;
  for (const std::string& p : files_with_extension(dir, ".pkt")) {
    char name[32];
    std::snprintf(name, sizeof name, "%08x.pkt", serial++);
    ++n;
    write_file(t / ("cm/in/" + std::string(name)), read_file(p));
  }
  return n;
}

std::vector<msg_files::MsgFile> msgs_in(const TempDir& t, const std::string& dir) {
  std::vector<msg_files::MsgFile> out;
  for (const std::string& f : files_with_extension(t / dir, ".msg")) out.push_back(read_msg_file(f));
  return out;
}

// Netmail written by CreateMail into pkt areas: a password from a PASSWORDADDRESS
// block, which crashmail checks; a PKTLENGTH limit that splits the packets; a file
// attach whose subject loses its directory; a t-box and a b-box area. crashmail
// tosses every packet (none renamed .bad) and every message arrives as written.
TEST(PktCrashmail, NetmailWrittenByAScriptIsTossedByCrashmail) {
  if (!have_crashmail()) GTEST_SKIP() << "crashmail is not installed (scripts/deps.sh installs it)";
  TempDir dir;
  write_crashmail_prefs(dir, "2:5020/2", "NODE 2:5020/1 \"\" \"SECRET\"\n");
  e2e::make_tree(dir, {"out", "tbox", "bbox"},
                 "LOGFILE vorlA.log\nDEBUG 4\nMAINADDRESS 2:5020/1 fidonet\nCHAT off\n"
                 "DATA PASSWORDADDRESS PW\nSECRET 2:5020/2\n#END#\n"
                 "DATA PKTLENGTH LEN\n1500 2:5020/2\n#END#\n"
                 "PKTAREA out OUT PW LEN\n"
                 "PKTAREA tbox TBOX PW t-box\n"
                 "PKTAREA bbox BBOX PW b-box\n");
  RunResult r = run_init(dir,
                         "long = copies('x', 70)\n"
                         "do i = 1 to 12\n"
                         "  call CreateMail 'OUT', '@2:5020/2 John Doe', '-s @Netmail' i,"
                         "    '-l @Line' i long\n"
                         "end\n"
                         "call CreateMail 'OUT', '@2:5020/2 John Doe', '-s @/home/sysop/files/nodediff.a22',"
                         "  '-a @FILE', '-l @Attached'\n"
                         "call CreateMail 'TBOX', '@2:5020/2 Box Reader', '-s @Into a t-box', '-l @Boxed'\n"
                         "call CreateMail 'BBOX', '@2:5020/2 Box Reader', '-s @Into a b-box', '-l @Boxed'\n"
                         "call DeInitVorla\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::vector<std::string> out = files_with_extension(dir / "out", ".pkt");
  ASSERT_GE(out.size(), 2u) << "the PKTLENGTH limit splits the packets";
  for (const std::string& p : out) {
    EXPECT_LE(fs::file_size(p), 1500u + 2) << p;
    Packet pk = decode(read_file(p));
    ASSERT_TRUE(pk.ok) << p;
    EXPECT_EQ(pk.password, "SECRET");
  }
  ASSERT_EQ(files_with_extension(dir / "tbox/2.5020.2.0", ".pkt").size(), 1u);
  ASSERT_EQ(files_with_extension(dir / "bbox/fidonet.2.5020.2.0.Normal", ".pkt").size(), 1u);

  feed_crashmail(dir, dir / "out");
  feed_crashmail(dir, dir / "tbox");
  feed_crashmail(dir, dir / "bbox");
  std::string console = run_crashmail(dir, "TOSS");
  EXPECT_TRUE(files_with_extension(dir / "cm/in", ".bad").empty()) << console;
  EXPECT_TRUE(fs::is_empty(dir / "cm/bad")) << console;
  std::vector<msg_files::MsgFile> got = msgs_in(dir, "cm/netmail");
  std::vector<std::string> subjects;
  for (const auto& m : got) {
    subjects.push_back(m.subject);
    EXPECT_EQ(m.from, "vorlA");
    EXPECT_EQ(m.dest_net, 5020);
    EXPECT_EQ(m.dest_node, 2);
    EXPECT_EQ(m.orig_node, 1);
  }
  std::sort(subjects.begin(), subjects.end());
  std::vector<std::string> expected;
  for (int i = 1; i <= 12; ++i) expected.push_back("Netmail " + std::to_string(i));
  expected.push_back("nodediff.a22");
  expected.push_back("Into a t-box");
  expected.push_back("Into a b-box");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(subjects, expected) << console;
  for (const auto& m : got) {
    if (m.subject != "Netmail 7") continue;
    std::vector<std::string> lines = msg_files::text_lines(m.text);
    EXPECT_TRUE(contains_line(lines, "\x01INTL 2:5020/2 2:5020/1\r")) << m.text;
    EXPECT_TRUE(contains_line(lines, "Line 7 " + std::string(70, 'x') + "\r")) << m.text;
  }
}

// Echomail moved by a script from real packets into an echomail pkt area is tossed
// by crashmail into its echo area: the same messages, subjects and texts.
TEST(PktCrashmail, EchomailMovedIntoAPktAreaIsTossedByCrashmail) {
  if (!have_crashmail()) GTEST_SKIP() << "crashmail is not installed (scripts/deps.sh installs it)";
  if (!file_exists(shared("wwiv-mystic-0e7c5b69.pkt"))) GTEST_SKIP() << "shared test data missing";
  TempDir dir;
  write_crashmail_prefs(dir, "21:1/1");
  e2e::make_tree(dir, {"in", "out"},
                 "LOGFILE vorlA.log\nDEBUG 4\nMAINADDRESS 21:1/1 fsxnet\nCHAT off\n"
                 "PKTAREA in IN echomail\nPKTAREA out OUT echomail\n");
  std::string original = read_file(shared("wwiv-mystic-0e7c5b69.pkt"));
  write_file(dir / "in/a.pkt", original);
  RunResult r = run_init(dir,
                         "call Scan 'IN'\n"
                         "do while ReadMsg() = 1; call Move 'OUT'; end\n"
                         "call DeInitVorla\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(file_exists(dir / "in/a.pkt"));
  ASSERT_EQ(feed_crashmail(dir, dir / "out"), 1);
  std::string console = run_crashmail(dir, "TOSS NOSECURITY");
  EXPECT_TRUE(files_with_extension(dir / "cm/in", ".bad").empty()) << console;
  EXPECT_TRUE(fs::is_empty(dir / "cm/bad")) << console;
  std::vector<msg_files::MsgFile> got = msgs_in(dir, "cm/echo");
  Packet before = decode(original);
  ASSERT_EQ(got.size(), before.messages.size()) << console;
  std::vector<std::string> want, have;
  for (const Message& m : before.messages) want.push_back(m.subject + "|" + m.from + "|" + m.to);
  for (const auto& m : got) have.push_back(m.subject + "|" + m.from + "|" + m.to);
  std::sort(want.begin(), want.end());
  std::sort(have.begin(), have.end());
  EXPECT_EQ(have, want);
}

// A packet crashmail writes (its scan exports a *.MSG netmail) is read by a script.
TEST(PktCrashmail, PacketExportedByCrashmailIsReadByAScript) {
  if (!have_crashmail()) GTEST_SKIP() << "crashmail is not installed (scripts/deps.sh installs it)";
  TempDir dir;
  write_crashmail_prefs(dir, "2:5020/9999", "ROUTE \"*:*/*.*\" \"1:234/56.0\" 2:5020/9999\n");
  msg_files::MsgFile placeholder;  // crashmail never exports 1.msg
  write_file(dir / "cm/netmail/1.msg", msg_files::encode(placeholder));
  msg_files::MsgFile m;
  m.from = "Sender";
  m.to = "John Doe";
  m.subject = "From crashmail";
  m.date = "22 Dec 26  10:00:00";
  m.orig_net = 5020;
  m.orig_node = 9999;
  m.dest_net = 234;
  m.dest_node = 56;
  m.attributes = 0x0100;  // local
  m.text = "\x01INTL 1:234/56 2:5020/9999\r\x01MSGID: 2:5020/9999 12345678\rHello packet\r";
  write_file(dir / "cm/netmail/2.msg", msg_files::encode(m));
  std::string console = run_crashmail(dir, "SCAN");
  std::vector<std::string> exported = files_with_extension(dir / "cm", ".out");  // out.001/
  ASSERT_EQ(exported.size(), 1u) << console;
  e2e::make_tree(dir, {"in"},
                 "LOGFILE vorlA.log\nDEBUG 4\nMAINADDRESS 1:234/56 fidonet\nCHAT off\n"
                 "PKTAREA in IN\n");
  write_file(dir / "in/x.pkt", read_file(exported[0]));
  RunResult r = run_init(dir,
                         "say '--'\n"
                         "call Scan 'IN'\n"
                         "say ReadMsg()\n"
                         "say GetFrom()\n"
                         "say GetTo()\n"
                         "say GetSubject()\n"
                         "say ExpandMacro('PKTFROM') ExpandMacro('PKTTO')\n"
                         "call GetText 't.'\n"
                         "do i = 1 to t.0; say 't|'t.i; end\n"
                         "say ReadMsg()\n"
                         "call DeInitVorla\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> got = answers(r);
  ASSERT_GE(got.size(), 6u) << r.out;
  EXPECT_EQ(got[0], "1");
  EXPECT_EQ(got[1], "2:5020/9999 Sender");
  EXPECT_EQ(got[2], "1:234/56 John Doe");
  EXPECT_EQ(got[3], "From crashmail");
  EXPECT_EQ(got[4], "2:5020/9999 1:234/56");
  EXPECT_TRUE(contains_line(got, "t|Hello packet")) << r.out;
  EXPECT_EQ(got.back(), "0");
}

}  // namespace
}  // namespace e2e
