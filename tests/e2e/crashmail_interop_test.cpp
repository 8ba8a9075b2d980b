// *.MSG areas shared with a real tosser, crashmail: a netmail it tosses from a
// packet into its netmail directory is read by a script, and a netmail a script
// creates is exported by crashmail's scan into an outbound packet.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/msg_files.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

bool have_crashmail() { return std::system("command -v crashmail >/dev/null 2>&1") == 0; }

// A crashmail configuration whose every path lies in dir, with one *.MSG netmail
// area "netmail" for the address aka.
void write_crashmail_prefs(const TempDir& dir, const std::string& aka, const std::string& extra = "") {
  for (const char* d : {"in", "out", "tmp", "pkt", "netmail", "bad"}) fs::create_directories(dir / d);
  auto q = [&](const std::string& name) { return "\"" + (dir / name) + "\""; };
  write_file(dir / "cm.prefs",
             "SYSOP \"Test Sysop\"\n"
             "LOGFILE " + q("cm.log") + "\nLOGLEVEL 6\n"
             "DUPEFILE " + q("cm.dupes") + " 200\nDUPEMODE IGNORE\n"
             "INBOUND " + q("in") + "\nOUTBOUND " + q("out") + "\n"
             "TEMPDIR " + q("tmp") + "\nCREATEPKTDIR " + q("tmp") + "\n"
             "PACKETDIR " + q("pkt") + "\nSTATSFILE " + q("cm.stats") + "\n"
             "AKA " + aka + "\nDOMAIN \"fidonet\"\n" + extra +
             "NETMAIL \"NETMAIL\" " + aka + " MSG " + q("netmail") + "\n"
             "AREA \"BAD\" " + aka + " MSG " + q("bad") + "\n");
}

// Runs crashmail with the configuration of dir; its console output is returned.
std::string run_crashmail(const TempDir& dir, const std::string& args) {
  const std::string cmd = "cd '" + dir.path() + "' && crashmail SETTINGS cm.prefs " + args +
                          " >cm.console 2>&1 </dev/null";
  int rc = std::system(cmd.c_str());
  EXPECT_EQ(rc, 0) << cmd;
  return read_file(dir / "cm.console");
}

std::string cstring(const std::string& in, std::size_t& pos) {
  std::size_t nul = in.find('\0', pos);
  if (nul == std::string::npos) nul = in.size();
  std::string s = in.substr(pos, nul - pos);
  pos = nul + 1;
  return s;
}

// The first message of a type 2 packet.
struct PackedMessage {
  std::uint16_t orig_node = 0, dest_node = 0, orig_net = 0, dest_net = 0;
  std::string date, to, from, subject, text;
};

bool first_packed_message(const std::string& pkt, PackedMessage& m) {
  if (pkt.size() < 58 + 14 + 5 || msg_files::get16(pkt, 18) != 2 || msg_files::get16(pkt, 58) != 2)
    return false;
  m.orig_node = msg_files::get16(pkt, 60);
  m.dest_node = msg_files::get16(pkt, 62);
  m.orig_net = msg_files::get16(pkt, 64);
  m.dest_net = msg_files::get16(pkt, 66);
  std::size_t pos = 72;
  m.date = cstring(pkt, pos);
  m.to = cstring(pkt, pos);
  m.from = cstring(pkt, pos);
  m.subject = cstring(pkt, pos);
  m.text = cstring(pkt, pos);
  return pos <= pkt.size();
}

std::vector<std::string> files_with_extension(const std::string& dir, const std::string& ext) {
  std::vector<std::string> found;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file() && e.path().extension() == ext) found.push_back(e.path().string());
  return found;
}

TEST(Crashmail, NetmailTossedByCrashmailIsReadByAScript) {
  if (!have_crashmail()) GTEST_SKIP() << "crashmail is not installed (scripts/deps.sh installs it)";
  const std::string sample = std::string(VORLA_SHARED_DATA) + "/pkt/python-ftn-sample.pkt";
  if (!file_exists(sample)) GTEST_SKIP() << "shared test data missing: " << sample;

  // The sample packet holds one netmail from 1:322/761 to 99:99/99.
  TempDir dir;
  write_crashmail_prefs(dir, "99:99/99");
  write_file(dir / "in/0000abcd.pkt", read_file(sample));  // crashmail tosses only *.pkt names
  std::string out = run_crashmail(dir, "TOSS NOSECURITY");
  ASSERT_NE(out.find("Area NETMAIL -- 1 messages"), std::string::npos) << out;
  // crashmail leaves stack bytes after the NUL of the header's text fields, which
  // the reader must cut there.
  ASSERT_EQ(files_with_extension(dir / "netmail", ".msg").size(), 1u);

  write_file(dir / "x.cfg",
             "LOGFILE vorlA.log\nDEBUG 4\nMAINADDRESS 99:99/99 fidonet\nCHAT OFF\n"
             "FIDOAREA netmail NETMAIL\n");
  RunResult r = run_init(dir,
                         "say '--'\n"
                         "say 'count' Scan('NETMAIL')\n"
                         "say 'read' ReadMsg()\n"
                         "say 'from [' || GetFrom() || ']'\n"
                         "say 'to [' || GetTo() || ']'\n"
                         "say 'subject [' || GetSubject() || ']'\n"
                         "say 'time [' || GetTime() || ']'\n"
                         "call GetKludges 'k'\n"
                         "do i = 0 to k.0; say 'kludge.'i '['k.i']'; end\n"
                         "call GetText 't.'\n"
                         "do i = 0 to t.0; say 'text.'i '['t.i']'; end\n"
                         "say 'next' ReadMsg()\n"
                         "call DeInitVorla\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::vector<std::string> got = answers(r);
  std::vector<std::string> expected = {
      "count 1",
      "read 1",
      "from [1:322/761 Lars]",
      "to [99:99/99 Someone Else]",
      "subject [This is a sample message.]",
      "time [25 Feb 11  21:57:27]",
      "kludge.0 [4]",
      "kludge.1 [INTL 99:99/99 1:322/761]",
      "kludge.2 [PID: fidonet.makemsg]",
      "kludge.3 [MSGID: 1:322/761 ea6ec1dd]",
      // kludge.4 is the package's own Via line, stamped on reading a netmail
      "text.0 [1]",
      "text.1 [This is a sample message.]",
      "next 0",
  };
  for (const std::string& line : expected) EXPECT_TRUE(contains_line(got, line)) << line << "\n" << r.out;
  bool own_via = false;
  for (const std::string& l : got) own_via |= l.rfind("kludge.4 [Via 99:99/99@fidonet @", 0) == 0;
  EXPECT_TRUE(own_via) << r.out;
}

TEST(Crashmail, NetmailCreatedByAScriptIsExportedByCrashmail) {
  if (!have_crashmail()) GTEST_SKIP() << "crashmail is not installed (scripts/deps.sh installs it)";

  TempDir dir;
  write_crashmail_prefs(dir, "2:5020/9999", "ROUTE \"*:*/*.*\" \"1:234/56.0\" 2:5020/9999\n");
  // crashmail never exports 1.msg (it keeps that number for its highwater mark),
  // so the area starts with a placeholder there and the new netmail becomes 2.msg.
  msg_files::MsgFile placeholder;
  placeholder.text = "";
  write_file(dir / "netmail/1.msg", msg_files::encode(placeholder));

  write_file(dir / "x.cfg",
             "LOGFILE vorlA.log\nDEBUG 4\nMAINADDRESS 2:5020/9999 fidonet\nCHAT OFF\n"
             "FIDOAREA netmail NETMAIL\n");
  RunResult r = run_init(dir,
                         "call CreateMail 'NETMAIL', '@1:234/56.7 John Doe', '-s @Interop subject',"
                         " '-l @Hello from the script'\n"
                         "call DeInitVorla\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  ASSERT_TRUE(file_exists(dir / "netmail/2.msg")) << read_file(dir / "vorlA.log");

  std::string out = run_crashmail(dir, "SCAN");
  EXPECT_NE(out.find("Exporting message #2 from \"vorlA\" to \"John Doe\" at 1:234/56.7"),
            std::string::npos) << out;
  EXPECT_NE(out.find("1 message exported"), std::string::npos) << out;
  // crashmail marks what it exported as sent in the file itself.
  EXPECT_NE(read_msg_file(dir / "netmail/2.msg").attributes & 0x0008, 0) << out;

  std::vector<std::string> packets = files_with_extension(dir.path(), ".out");
  ASSERT_EQ(packets.size(), 1u) << out;
  PackedMessage m;
  ASSERT_TRUE(first_packed_message(read_file(packets[0]), m)) << packets[0];
  EXPECT_EQ(m.from, "vorlA");
  EXPECT_EQ(m.to, "John Doe");
  EXPECT_EQ(m.subject, "Interop subject");
  EXPECT_EQ(m.orig_net, 5020);
  EXPECT_EQ(m.orig_node, 9999);
  EXPECT_EQ(m.dest_net, 234);
  EXPECT_EQ(m.dest_node, 56);
  std::vector<std::string> lines = msg_files::text_lines(m.text);
  for (const std::string& line : {std::string("\x01INTL 1:234/56 2:5020/9999\r"), std::string("\x01TOPT 7\r"),
                                  std::string("Hello from the script\r")})
    EXPECT_TRUE(contains_line(lines, line)) << line;
  bool msgid = false;
  for (const std::string& l : lines) msgid |= l.rfind("\x01MSGID: 2:5020/9999@fidonet ", 0) == 0;
  EXPECT_TRUE(msgid) << m.text;
}

}  // namespace
}  // namespace e2e
