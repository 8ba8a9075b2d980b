// Readdressing, attributes, flavour, dates and file attach paths changed by scripts
// in *.MSG areas, checked in the bytes of the files written back.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/msg_files.h"
#include "util/text.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using msg_files::MsgFile;

// The SENTDONE block turns SENT on and KILLSENT off. A script can name it in SetAttribute instead
// of giving an inline '@attribute' list, and the test that does so writes the name in lower case.
const char* const kConfig =
    "LOGFILE vorlA.log\n"
    "DEBUG 4\n"
    "MAINADDRESS 2:5020/1 fidonet\n"
    "CHAT off\n"
    "FIDOAREA net NET\n"
    "FIDOAREA echo ECHO echomail\n"
    "DATA ATTRIBUTE SENTDONE\n"
    "SENT !KILLSENT\n"
    "#END#\n";

// "files" is a plain directory that the configuration does not declare as an area; it holds the
// attachment CheckPath has to find.
void make_tree(const TempDir& dir) { e2e::make_tree(dir, {"net", "echo", "files"}, kConfig); }

// The zone is pinned because the Via stamp shows it. In POSIX notation XXX-3 lies three hours east
// of Greenwich, hence the "UTC+3" that is_own_via expects whatever the machine's own zone is.
RunResult run(const TempDir& dir, const std::string& body) {
  return run_init(dir, body, tz_options("XXX-3"));
}

using msg_files::text_lines;

// The date and time of the stamp differ from run to run, so only their digit counts are checked.
// regex_match must cover the whole line, including the closing carriage return.
bool is_own_via(const std::string& line) {
  return std::regex_match(line, std::regex("\x01Via 2:5020/1@fidonet @[0-9]{8}\\.[0-9]{6}\\.UTC\\+3 "
                                           "vorlA 1\\.32\r"));
}

// A netmail from 1:234/56.7 to 2:5020/1 through a zone gate of its INTL line.
MsgFile interzone_netmail() {
  MsgFile m;
  m.orig_net = 234;
  m.orig_node = 56;
  m.dest_net = 5020;
  m.dest_node = 1;
  m.attributes = 0x0001;  // PRIVATE
  // The header fields set above hold only net and node; the zones come from INTL and the sender's
  // point from FMPT. The literal is split before "FMPT" because F is a hex digit and "\x01F" would
  // be read as the single character 0x1F.
  m.text = "\x01INTL 2:5020/1 1:234/56\r\x01" "FMPT 7\r\x01MSGID: 1:234/56.7 12345678\rHello\r";
  return m;
}

TEST(Readdress, NetmailChangedByEveryFunctionIsWrittenBackWithItsControlLines) {
  TempDir dir;
  make_tree(dir);
  write_file(dir / "net/1.msg", msg_files::encode(interzone_netmail()));
  RunResult r = run(dir,
                    "call Scan 'NET'\n"
                    "if ReadMsg() = 1 then do\n"
                    "  say 'attr:' SetAttribute('@attribute Crash !Private')\n"
                    "  call ChangeTo '@ADDRESS 2:5020/1.5'\n"
                    "  call AddIntl\n"
                    "  call SetFlavor 'hold'\n"
                    "  call SetMessageTime '05 Apr 98  13:07:42'\n"
                    "end\n"
                    "call DeInitVorla\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // This answer is taken before the later calls, so it shows the state right after SetAttribute.
  // INTERZONE and INTL come from the message itself, which goes from zone 1 to zone 2 and carries
  // an INTL line.
  EXPECT_TRUE(contains_line(split_lines(r.out), "attr: CRASH  CHANGED INTERZONE INTL")) << r.out;

  MsgFile m = read_msg_file(dir / "net/1.msg");
  // The whole word is compared: CHANGED, INTERZONE, INTL and the later hold flavour must leave no
  // bit in the file.
  EXPECT_EQ(m.attributes, 0x0002);  // CRASH, no longer PRIVATE
  EXPECT_EQ(m.date, "05 Apr 98  13:07:42");
  // The new address differs from the old one only in its point, so net and node stay as they were
  // and the 5 shows up in the TOPT line alone.
  EXPECT_EQ(m.dest_net, 5020);
  EXPECT_EQ(m.dest_node, 1);
  std::vector<std::string> lines = text_lines(m.text);
  // Six lines are the five checked before the Via stamp plus the stamp; a second INTL from AddIntl
  // would make it seven.
  ASSERT_EQ(lines.size(), 6u) << m.text;
  EXPECT_EQ(lines[0], "\x01INTL 2:5020/1 1:234/56\r");
  EXPECT_EQ(lines[1], "\x01TOPT 5\r");
  EXPECT_EQ(lines[2], "\x01" "FMPT 7\r");
  // The serial is newly generated, so it can only be matched as eight hex digits. The address is
  // still the sender's, now followed by the domain.
  EXPECT_TRUE(std::regex_match(lines[3], std::regex("\x01MSGID: 1:234/56\\.7@fidonet [0-9a-f]{8}\r")))
      << lines[3];
  EXPECT_NE(lines[3], "\x01MSGID: 1:234/56.7 12345678\r");
  EXPECT_EQ(lines[4], "Hello\r");
  EXPECT_TRUE(is_own_via(lines[5])) << lines[5];

  // The logged header has the recipient without point 5, as the message was before ChangeTo.
  EXPECT_TRUE(logged(dir, "1 Sender Name (1:234/56.7) -> Recipient Name (2:5020/1)"));
  EXPECT_TRUE(logged(dir, "   Changed Attributes : CRASH  CHANGED INTERZONE INTL"));
  EXPECT_TRUE(logged(dir, "REXX (AddIntl), INTL already present (the attr set)"));
  EXPECT_TRUE(logged(dir, "   Changed Flavour to HOLD NORMAL"));
  EXPECT_TRUE(logged(dir, "   SetMessageTime: 05 Apr 98  13:07:42"));
  // Several changes are logged for this message, but its header line must introduce them only
  // once.
  int headers = 0;
  for (const std::string& t : log_texts(read_file(dir / "vorlA.log")))
    headers += t.rfind("1 Sender Name (", 0) == 0;
  EXPECT_EQ(headers, 1);
}

TEST(Readdress, AddIntlAndAttributeBlockOnANetmailWithoutIntl) {
  TempDir dir;
  make_tree(dir);
  MsgFile m;  // 5020/2 -> 5020/1, no control lines
  m.attributes = 0x0080;  // KILLSENT
  write_file(dir / "net/1.msg", msg_files::encode(m));
  RunResult r = run(dir,
                    "call Scan 'NET'\n"
                    "call ReadMsg\n"
                    "call AddIntl\n"
                    "call AddIntl\n"
                    "say 'attr:' SetAttribute('sentdone')\n"
                    "call DeInitVorla\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The first AddIntl has put the line into the text without setting the INTL attribute, so INTL
  // is absent here and the second call logs the error checked below.
  EXPECT_TRUE(contains_line(split_lines(r.out), "attr: SENT  CHANGED")) << r.out;
  MsgFile back = read_msg_file(dir / "net/1.msg");
  // The file started with 0x0080 alone; the block clears that bit and sets 0x0008.
  EXPECT_EQ(back.attributes, 0x0008);  // SENT
  std::vector<std::string> lines = text_lines(back.text);
  // Exactly three lines prove that the second AddIntl did not insert another INTL.
  ASSERT_EQ(lines.size(), 3u) << back.text;
  EXPECT_EQ(lines[0], "\x01INTL 2:5020/1 2:5020/2\r");
  EXPECT_EQ(lines[1], "Hello\r");
  EXPECT_TRUE(is_own_via(lines[2])) << lines[2];
  EXPECT_TRUE(logged(dir, "   INTL added"));
  EXPECT_TRUE(logged(dir, "REXX (AddIntl), error: INTL already present but the attribute NOT set ???"));
}

TEST(Readdress, ChangeFromInEchomailRenewsMsgidAndOrigin) {
  TempDir dir;
  make_tree(dir);
  MsgFile m;
  // The sender's address stands in both the MSGID and the Origin line, and ChangeFrom has to renew
  // both. The SEEN-BY line after them must survive untouched.
  m.text = "AREA:ECHO\r\x01MSGID: 2:5020/2 12345678\rHi all\r--- x\r"
           " * Origin: test (2:5020/2)\rSEEN-BY: 5020/2\r";
  write_file(dir / "echo/1.msg", msg_files::encode(m));
  RunResult r = run(dir,
                    "call Scan 'ECHO'\n"
                    "call ReadMsg\n"
                    "call ChangeFrom '@ADDRESS 2:5020/99'\n"
                    "say 'from:' GetFrom()\n"
                    "call Scan 'ECHO'\n"
                    "call ReadMsg\n"
                    "say 'again:' GetFrom()\n"
                    "k = GetKludges('k.')\n"
                    "do i = 1 to k.0; say 'kludge:' k.i; end\n"
                    "call DeInitVorla\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> out = split_lines(r.out);
  EXPECT_TRUE(contains_line(out, "from: 2:5020/99 Sender Name")) << r.out;
  // Read back, the origin gives the new sender, and SEEN-BY is still a control line.
  EXPECT_TRUE(contains_line(out, "again: 2:5020/99 Sender Name")) << r.out;
  EXPECT_TRUE(contains_line(out, "kludge: SEEN-BY: 5020/2")) << r.out;

  MsgFile back = read_msg_file(dir / "echo/1.msg");
  std::vector<std::string> lines = text_lines(back.text);
  ASSERT_EQ(lines.size(), 6u) << back.text;
  // Unlike the netmail case above, the renewed echomail MSGID carries no "@fidonet".
  EXPECT_TRUE(std::regex_match(lines[1], std::regex("\x01MSGID: 2:5020/99 [0-9a-f]{8}\r"))) << lines[1];
  // The rewritten Origin line ends in a carriage return and a line feed, while its neighbours keep
  // the bare carriage return. The line feed must stay with this line, so that the next one still
  // begins with SEEN-BY.
  EXPECT_EQ(lines[4], " * Origin: test (2:5020/99)\r\n");
  EXPECT_EQ(lines[5], "SEEN-BY: 5020/2\r");
  EXPECT_TRUE(logged(dir, "ChangeTo: changing echomail address kludges"));
}

TEST(Readdress, NotChangedMessageIsNotWrittenBack) {
  TempDir dir;
  make_tree(dir);
  MsgFile m;
  // Already stamped by this system: reading it changes nothing.
  m.text = "Hello\r\x01Via 2:5020/1@fidonet @20200101.000000.UTC+3 vorlA 1.32\r";
  const std::string bytes = msg_files::encode(m);
  write_file(dir / "net/1.msg", bytes);
  // "!Changed" drops the mark that causes a write-back, so Crash is set in memory only. The dot
  // joined to the result makes an empty answer visible: "attr: ." means SetAttribute returned
  // nothing.
  RunResult r = run(dir,
                    "call Scan 'NET'\n"
                    "call ReadMsg\n"
                    "say 'attr:' SetAttribute('@attribute !Changed Crash') || '.'\n"
                    "say 'attrs:' GetAttribute()\n"
                    "call DeInitVorla\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> out = split_lines(r.out);
  EXPECT_TRUE(contains_line(out, "attr: .")) << r.out;
  EXPECT_TRUE(contains_line(out, "attrs: CRASH LASTVIA SEEN")) << r.out;
  // The script saw CRASH, yet the file must equal the original bytes, Via line included.
  EXPECT_EQ(read_file(dir / "net/1.msg"), bytes);
}

TEST(Readdress, CheckPathCompletesTheAttachedFile) {
  TempDir dir;
  make_tree(dir);
  write_file(dir / "files/report.zip", "zip");
  MsgFile m;
  m.attributes = 0x0010;  // FILE
  // Two names in one subject, of which only the first exists below "files".
  m.subject = "report.zip missing.zip";
  write_file(dir / "net/1.msg", msg_files::encode(m));
  RunResult r = run(dir,
                    "call Scan 'NET'\n"
                    "call ReadMsg\n"
                    "say 'found:' CheckPath('@path files nowhere')\n"
                    "call DeInitVorla\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The answer is 0 because missing.zip was not found, even though report.zip was; the subject is
  // still updated for the file that was found.
  EXPECT_TRUE(contains_line(split_lines(r.out), "found: 0")) << r.out;
  EXPECT_EQ(read_msg_file(dir / "net/1.msg").subject, "files/report.zip missing.zip");
  EXPECT_TRUE(logged(dir, "   CheckPath: subject changed"));
  EXPECT_TRUE(logged(dir, "checkpath, path not found: `nowhere'"));
}

TEST(Readdress, MalformedArgumentsEndTheScript) {
  struct Case {
    const char* call;
    const char* message;  // as printed after the bell, call prefix in capitals
  };
  // Each call breaks a different rule: an unknown data type, an address without a node, an
  // undefined block, an unknown attribute and an unknown flavour. The last is tried under both
  // spellings, since the message repeats the name the script used.
  const Case cases[] = {
      {"call ChangeTo '@FOO 1:2/3'", "REXX (CHANGETO), incorrect data type: `FOO' in `@FOO 1:2/3'\n"},
      {"call ChangeFrom '@ADDRESS 1:2'", "REXX (CHANGEFROM), incorrect address: `1:2' in `@ADDRESS 1:2'\n"},
      {"call ChangeTo 'NOBLOCK'", "REXX (CHANGETO), data block not defined: `NOBLOCK' \n"},
      {"call SetAttribute '@ Private Bogus'", "SetAttribute error: incorrect `Bogus'\n"},
      {"call SetFlavor 'warp'", "REXX (SETFLAVOR), unknown flavor: `warp'\n"},
      {"call SetFlavour 'warp'", "REXX (SETFLAVOUR), unknown flavor: `warp'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    // Every case gets a fresh directory, so a message found in the log can only come from this
    // call.
    TempDir dir;
    make_tree(dir);
    write_file(dir / "net/1.msg", msg_files::encode(interzone_netmail()));
    RunResult r = run(dir, std::string("call Scan 'NET'\ncall ReadMsg\n") + c.call +
                               "\nsay 'not reached'\n");
    EXPECT_EQ(r.exit_code, 1);
    // Both sides are put in capitals so that letter case does not matter. Position 0 requires the
    // bell and message to open the error output; more text may follow.
    EXPECT_EQ(vorla::to_upper(r.err).find(vorla::to_upper(std::string("\a") + c.message)), 0u) << r.err;
    EXPECT_EQ(r.out.find("not reached"), std::string::npos);
    // The table's messages end in a newline for the error output; it is cut off here because the
    // log text is compared without it.
    EXPECT_TRUE(logged(dir, std::string(c.message).substr(0, std::string(c.message).size() - 1)));
  }
}

TEST(Readdress, UnreadableDateIsIgnored) {
  TempDir dir;
  make_tree(dir);
  MsgFile m = interzone_netmail();
  write_file(dir / "net/1.msg", msg_files::encode(m));
  RunResult r = run(dir,
                    "call Scan 'NET'\n"
                    "call ReadMsg\n"
                    "call SetMessageTime 'someday'\n"
                    "say 'date:' GetTime()\n"
                    "call DeInitVorla\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The date is still the one MsgFile starts with, and the zero exit code shows that a bad date,
  // unlike the malformed arguments above, does not end the script.
  EXPECT_TRUE(contains_line(split_lines(r.out), "date: 01 Jan 98  12:00:00")) << r.out;
  EXPECT_TRUE(logged(dir, "REXX (SetMessageTime), incorrect date format `someday', ignored"));
}

}  // namespace
}  // namespace e2e
