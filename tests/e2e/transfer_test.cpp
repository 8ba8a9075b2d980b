// Creating, bouncing, changing, copying, moving and killing mail from scripts, over
// *.MSG areas built here, checked in the bytes of the files written and in the log.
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

// Two own addresses, one per zone, decide which one signs a mail: 2:5020/1 for a destination in
// zone 2 and 1:234/1 for one in zone 1, which the Bounce and echomail-to-netmail tests rely on.
// NET and ARCH are netmail areas, ECHO and ECHOARCH carry echomail, and TXT is a plain text file.
// The tests repeat these area names in expected log lines, so a rename has to be made in both
// places.
const char* const kConfig =
    "LOGFILE vorlA.log\n"
    "DEBUG 4\n"
    "MAINADDRESS 2:5020/1 fidonet\n"
    "CHAT off\n"
    "TEMPLATEPATH tpl\n"
    "DATA SYSTEM OWN\n"
    "1:234/1 fidonet 1\n"
    "2:5020/1 fidonet 2\n"
    "#END#\n"
    "DATA SUBJECT SUBJ\n"
    "Subject from a block\n"
    "#END#\n"
    "DATA TEXTSTRING GREET\n"
    "Greetings from a block\n"
    "#END#\n"
    "FIDOAREA net NET OWN\n"
    "FIDOAREA echo ECHO OWN echomail\n"
    "FIDOAREA arch ARCH OWN\n"
    "FIDOAREA echoarch ECHOARCH OWN echomail\n"
    "TEXTAREA text/out.txt TXT\n";

const char kPid[] = "\x01PID: vorlA 1.32 (REXX-based Pendro clone)\r";

// Calls the three-argument harness function of the same name. The area directories hold no
// messages at first, so the first mail added to one is expected as 1.msg.
void make_tree(const TempDir& dir) {
  e2e::make_tree(dir, {"net", "echo", "arch", "echoarch", "text", "tpl"}, kConfig);
}

// The zone string follows the POSIX sign rule, where a negative offset lies east of Greenwich, so
// XXX-3 gives UTC+3. via_pattern has that suffix fixed in its text and fails under another zone.
RunResult run(const TempDir& dir, const std::string& body) {
  return run_init(dir, body, tz_options("XXX-3"));  // no daylight saving time: Via stamps end in "UTC+3"
}

using msg_files::text_lines;

// regex_match has to cover the whole string, so a missing carriage return or anything extra at the
// end of a line fails the test.
bool matches(const std::string& text, const std::string& pattern) {
  return std::regex_match(text, std::regex(pattern));
}

// The own Via line of address (with its domain) written by this package.
std::string via_pattern(const std::string& address) {
  // The address goes into the expression unescaped. That works for 2:5020/1@fidonet, but in a
  // point address such as 2:5020/1.3 the dot would match any character unless the caller escapes
  // it. Date and time are checked by digit count alone, since they change with each run.
  return "\x01Via " + address + " @[0-9]{8}\\.[0-9]{6}\\.UTC\\+3 vorlA 1\\.32\r";
}

// Makes lines printable for failure messages: the control byte 0x01 becomes a caret, and a newline
// follows each line because a bare carriage return would let the next line overwrite it on a
// terminal.
std::string show(const std::vector<std::string>& lines) {
  std::string out;
  // Taken by value, so the replacement below leaves the caller's lines intact.
  for (std::string l : lines) {
    for (char& c : l)
      if (c == '\x01') c = '^';
    out += l + "\n";
  }
  return out;
}

// A netmail from 1:234/56.7 to 2:5020/1 with every kind of netmail control line.
MsgFile interzone_netmail() {
  // The header fields hold net and node only. Zones come from INTL and points from FMPT and TOPT
  // in the text, so the full addresses are 1:234/56.7 and 2:5020/1.2, as the log line in the Move
  // test shows.
  MsgFile m;
  m.from = "Far Sender";
  m.to = "Sysop";
  m.subject = "Netmail";
  m.orig_net = 234;
  m.orig_node = 56;
  m.dest_net = 5020;
  m.dest_node = 1;
  m.attributes = 0x0003;  // PRIVATE CRASH
  // Literals are split after \x01 where the next letter is a hex digit, as F and D are; unsplit,
  // the letter would be read as part of the escape. In FLAGS, DIR is a word the program knows as
  // an attribute and ODD is one it doesn't, so tests can tell how each is treated.
  m.text = "\x01INTL 2:5020/1 1:234/56\r\x01" "FMPT 7\r\x01TOPT 2\r"
           "\x01" "DOMAIN fidonet 2:5020/1 fidonet 1:234/56\r\x01" "FLAGS DIR ODD\r"
           "\x01MSGID: 1:234/56.7 12345678\rHello\r"
           "\x01Via 1:234/56.7 @20240101.000000.UTC other 1.0\r";
  return m;
}

// There is no INTL line here, so zone 2 stands only in the MSGID, Origin and similar text lines.
// The MSGID address has no domain, which helps to tell this line from one renewed with @fidonet.
MsgFile echomail() {
  MsgFile m;
  m.from = "Ann";
  m.to = "All";
  m.subject = "Echo subject";
  m.orig_net = 5020;
  m.orig_node = 2;
  m.dest_net = 5020;
  m.dest_node = 1;
  m.text = "AREA:ECHO\r\x01MSGID: 2:5020/2 abcd1234\rEcho body\r--- \r * Origin: Test (2:5020/2)\r"
           "SEEN-BY: 5020/1 2\r\x01PATH: 5020/2\r";
  return m;
}

// ---- CreateMail ----------------------------------------------------------------

TEST(Transfer, CreateMailNetmailCarriesEveryLineInItsPlace) {
  TempDir dir;
  make_tree(dir);
  // A leading @ marks the value as literal text; without it the value names a configuration block,
  // as SUBJ and greet do in the next test. The area name is given in lower case and still finds
  // NET.
  RunResult r = run(dir,
                    "call CreateMail 'net', '@2:345/67.8 John Doe', '-f @2:5020/1.3',"
                    " '-s @Hi there', '-a @Crash DIR', '-l @hello line', '-r @tear',"
                    " '-o @My origin', '-d 05 Apr 98  13:07:42'\n"
                    "call DeInitVorla\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  MsgFile m = read_msg_file(dir / "net/1.msg");
  // The -f value holds an address without a name, so the program's own name fills the field.
  EXPECT_EQ(m.from, "vorlA");
  EXPECT_EQ(m.to, "John Doe");
  EXPECT_EQ(m.subject, "Hi there");
  EXPECT_EQ(m.date, "05 Apr 98  13:07:42");
  EXPECT_EQ(m.orig_net, 5020);
  // The header has no room for a point: sender 2:5020/1.3 is stored as 5020/1, and the 3 goes into
  // the FMPT line checked below.
  EXPECT_EQ(m.orig_node, 1);
  EXPECT_EQ(m.dest_net, 345);
  EXPECT_EQ(m.dest_node, 67);
  // 0x0100 + 0x0001 + 0x0002. Only Crash was asked for; LOCAL and PRIVATE come with creating
  // netmail. DIR has no bit here and appears in the FLAGS line instead.
  EXPECT_EQ(m.attributes, 0x0103);  // LOCAL PRIVATE CRASH
  std::vector<std::string> lines = text_lines(m.text);
  // An ASSERT, because the indexing below would run past the end of the vector if lines were
  // missing. The other tests guard their indexes the same way.
  ASSERT_EQ(lines.size(), 10u) << show(lines);
  EXPECT_EQ(lines[0], "\x01INTL 2:345/67 2:5020/1\r");
  EXPECT_EQ(lines[1], "\x01" "FMPT 3\r");
  EXPECT_EQ(lines[2], "\x01TOPT 8\r");
  EXPECT_EQ(lines[3], "\x01" "FLAGS DIR\r");
  // The serial number differs between runs, so its form is checked: eight lower-case hex digits.
  EXPECT_TRUE(matches(lines[4], "\x01MSGID: 2:5020/1\\.3@fidonet [0-9a-f]{8}\r")) << lines[4];
  EXPECT_EQ(lines[5], kPid);
  EXPECT_EQ(lines[6], "hello line\r");
  EXPECT_EQ(lines[7], "--- tear\r");
  EXPECT_EQ(lines[8], " * Origin: My origin (2:5020/1.3)\r");
  // The Via line carries the system's address, 2:5020/1, and not the sender's point address.
  EXPECT_TRUE(matches(lines[9], via_pattern("2:5020/1@fidonet"))) << lines[9];

  EXPECT_TRUE(logged(dir, "0 vorlA (2:5020/1.3) -> John Doe (2:345/67.8)"));
  EXPECT_TRUE(logged(dir, "   1 created in NET"));
  EXPECT_TRUE(logged(dir, "   Mail created in area NET"));
  EXPECT_NE(read_file(dir / "vorlA.log").find("Written : 1"), std::string::npos);
}

TEST(Transfer, CreateMailIntoTheCurrentEchoAreaHasNoNetmailLines) {
  TempDir dir;
  make_tree(dir);
  write_file(dir / "tpl/intro.tpl", "Template one\nTemplate two\n");
  // The empty area name means the current area, which Scan has just set to ECHO. The -e option
  // supplies the AREA line, and -h takes a template name to which the path and .tpl are added.
  RunResult r = run(dir,
                    "call Scan 'ECHO'\n"
                    "call CreateMail '', '@2:5020/9 All', '-e echo', '-s SUBJ', '-l greet',"
                    " '-h intro', '-o @Org'\n"
                    "call DeInitVorla\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  MsgFile m = read_msg_file(dir / "echo/1.msg");
  // PRIVATE is set for created netmail but not for echomail, so 0x0103 without Crash and PRIVATE
  // leaves 0x0100.
  EXPECT_EQ(m.attributes, 0x0100);  // LOCAL only
  EXPECT_EQ(m.to, "All");
  EXPECT_EQ(m.subject, "Subject from a block");
  std::vector<std::string> lines = text_lines(m.text);
  ASSERT_EQ(lines.size(), 7u) << show(lines);
  EXPECT_EQ(lines[0], "AREA: ECHO\r");
  EXPECT_TRUE(matches(lines[1], "\x01MSGID: 2:5020/1@fidonet [0-9a-f]{8}\r")) << lines[1];
  EXPECT_EQ(lines[2], kPid);
  // The text line goes before body line 1, which the template lines are.
  EXPECT_EQ(lines[3], "Greetings from a block\r");
  EXPECT_EQ(lines[4], "Template one\r");
  EXPECT_EQ(lines[5], "Template two\r");
  EXPECT_EQ(lines[6], " * Origin: Org (2:5020/1)\r");
  EXPECT_EQ(m.text.find("INTL"), std::string::npos);
  EXPECT_EQ(m.text.find("Via"), std::string::npos);
  EXPECT_TRUE(logged(dir, "   Mail created in area ECHO"));
}

TEST(Transfer, CreateMailIntoATextAreaWritesTheTextOnly) {
  TempDir dir;
  make_tree(dir);
  // A text area receives the body with CR LF line ends and no header or control lines, so the
  // whole file can be compared exactly.
  RunResult r = run(dir, "call CreateMail 'txt', '@2:5020/9', '-l @only this'\ncall DeInitVorla\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(read_file(dir / "text/out.txt"), "only this\r\n");
  EXPECT_TRUE(logged(dir, "   Mail created in area TXT"));
  // The per-message log entry is absent for text areas. The line checked above doesn't contain
  // this phrase, because "area" stands between "in" and "TXT".
  EXPECT_EQ(read_file(dir / "vorlA.log").find("created in TXT"), std::string::npos);
}

// ---- Move and CopyArea -----------------------------------------------------------

TEST(Transfer, NetmailMovedIntoEchomailLosesItsNetmailLines) {
  TempDir dir;
  make_tree(dir);
  write_file(dir / "net/1.msg", msg_files::encode(interzone_netmail()));
  // A moved message leaves memory, so GetSubject returns an empty string; the dot that follows
  // makes this visible in the output. ReadMsg then returns 0 because the area has no further
  // message.
  RunResult r = run(dir,
                    "call Scan 'NET'\n"
                    "if ReadMsg() = 1 then call Move 'echoarch', '-e echoarch', '-o @Moved here'\n"
                    "say 'after:' GetSubject() || '.'\n"
                    "say 'next:' ReadMsg()\n"
                    "call DeInitVorla\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(contains_line(split_lines(r.out), "after: .")) << r.out;
  EXPECT_TRUE(contains_line(split_lines(r.out), "next: 0")) << r.out;
  EXPECT_FALSE(file_exists(dir / "net/1.msg"));
  MsgFile m = read_msg_file(dir / "echoarch/1.msg");
  // PRIVATE and CRASH, 0x0003 in the source, are both dropped on the way into an echomail area.
  EXPECT_EQ(m.attributes, 0);
  EXPECT_EQ(m.from, "Far Sender");
  EXPECT_EQ(m.subject, "Netmail");
  std::vector<std::string> lines = text_lines(m.text);
  // Of the source's text, INTL, FMPT, TOPT, DOMAIN and Via are gone. Three lines remain, and -e
  // and -o add AREA and Origin: 3 + 2 = 5.
  ASSERT_EQ(lines.size(), 5u) << show(lines);
  EXPECT_EQ(lines[0], "AREA: ECHOARCH\r");
  EXPECT_EQ(lines[1], "\x01" "FLAGS ODD\r");  // DIR is a FLAGS word the attributes say
  EXPECT_EQ(lines[2], "\x01MSGID: 1:234/56.7 12345678\r");  // same sender: kept
  EXPECT_EQ(lines[3], "Hello\r");
  EXPECT_EQ(lines[4], " * Origin: Moved here (1:234/56.7)\r");
  EXPECT_TRUE(logged(dir, "1 Far Sender (1:234/56.7) -> Sysop (2:5020/1.2)"));
  EXPECT_TRUE(logged(dir, "   1 created in ECHOARCH"));
  EXPECT_TRUE(logged(dir, "   Moved to area ECHOARCH"));
  EXPECT_TRUE(logged(dir, "getSubj: no active message in memory"));
}

TEST(Transfer, EchomailMovedIntoNetmailGetsNetmailLines) {
  TempDir dir;
  make_tree(dir);
  write_file(dir / "echo/1.msg", msg_files::encode(echomail()));
  // Only a new addressee is given. Zone 1 and point 6 of 1:234/5.6 don't fit the header, so they
  // must turn up in the INTL and TOPT lines.
  RunResult r = run(dir,
                    "call Scan 'ECHO'\n"
                    "if ReadMsg() = 1 then call Move 'ARCH', '-t @1:234/5.6 Point Six'\n"
                    "call DeInitVorla\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(file_exists(dir / "echo/1.msg"));
  MsgFile m = read_msg_file(dir / "arch/1.msg");
  EXPECT_EQ(m.to, "Point Six");
  EXPECT_EQ(m.dest_net, 234);
  EXPECT_EQ(m.dest_node, 5);
  std::vector<std::string> lines = text_lines(m.text);
  ASSERT_EQ(lines.size(), 10u) << show(lines);
  EXPECT_EQ(lines[0], "\x01INTL 1:234/5 2:5020/2\r");
  EXPECT_EQ(lines[1], "\x01TOPT 6\r");
  // Without -e the old AREA line stays in the text, even in a netmail area.
  EXPECT_EQ(lines[2], "AREA:ECHO\r");
  // The MSGID is renewed here although the sender is the same, unlike in the move from netmail to
  // echomail, which keeps it.
  EXPECT_TRUE(matches(lines[3], "\x01MSGID: 2:5020/2@fidonet [0-9a-f]{8}\r")) << lines[3];
  EXPECT_NE(lines[3], "\x01MSGID: 2:5020/2 abcd1234\r");
  EXPECT_EQ(lines[4], "Echo body\r");
  // This line comes out with CR LF while the source had a bare CR, so the line end is part of what
  // is checked.
  EXPECT_EQ(lines[6], " * Origin: Test (2:5020/2)\r\n");
  EXPECT_EQ(lines[7], "SEEN-BY: 5020/1 2\r");
  // The new addressee is in zone 1, so the own address of that zone is used, although the mail
  // came from zone 2.
  EXPECT_TRUE(matches(lines[9], via_pattern("1:234/1@fidonet"))) << lines[9];
  EXPECT_TRUE(logged(dir, "move: changing netmail kludges"));
  EXPECT_TRUE(logged(dir, "   Moved to area ARCH"));
}

TEST(Transfer, MoveWithANewSenderRenewsMsgidAndOrigin) {
  TempDir dir;
  make_tree(dir);
  write_file(dir / "echo/1.msg", msg_files::encode(echomail()));
  // The -f option changes the address alone. MSGID gets a new serial, and the Origin line keeps
  // its text but takes the new address, so both agree with the header. No Via line is added, as
  // the target is echomail.
  RunResult r = run(dir,
                    "call Scan 'ECHO'\n"
                    "if ReadMsg() = 1 then call Move 'ECHOARCH', '-f @2:5020/68'\n"
                    "call DeInitVorla\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  MsgFile m = read_msg_file(dir / "echoarch/1.msg");
  EXPECT_EQ(m.orig_node, 68);
  std::vector<std::string> lines = text_lines(m.text);
  ASSERT_EQ(lines.size(), 7u) << show(lines);
  EXPECT_EQ(lines[0], "AREA:ECHO\r");
  EXPECT_TRUE(matches(lines[1], "\x01MSGID: 2:5020/68 [0-9a-f]{8}\r")) << lines[1];
  EXPECT_EQ(lines[4], " * Origin: Test (2:5020/68)\r\n");
  EXPECT_EQ(lines[5], "SEEN-BY: 5020/1 2\r");
  EXPECT_TRUE(logged(dir, "move: changing echomail kludges"));
}

TEST(Transfer, CopyAreaLeavesTheMessageWhereItIs) {
  TempDir dir;
  make_tree(dir);
  write_file(dir / "net/1.msg", msg_files::encode(interzone_netmail()));
  // An exclamation mark clears an attribute: 0x0003 without Crash, 0x0002, leaves 0x0001. IMM has
  // no header bit and joins the FLAGS line, where DIR and the unknown word ODD are kept. Unlike
  // Move, the copy leaves the message active, so GetSubject still answers.
  RunResult r = run(dir,
                    "call Scan 'NET'\n"
                    "if ReadMsg() = 1 then do\n"
                    "  call CopyArea 'ARCH', '-a @!Crash IMM'\n"
                    "  say 'still:' GetSubject()\n"
                    "end\n"
                    "call DeInitVorla\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(contains_line(split_lines(r.out), "still: Netmail")) << r.out;
  MsgFile copy = read_msg_file(dir / "arch/1.msg");
  EXPECT_EQ(copy.attributes, 0x0001);  // PRIVATE, no longer CRASH
  std::vector<std::string> lines = text_lines(copy.text);
  ASSERT_EQ(lines.size(), 9u) << show(lines);
  EXPECT_EQ(lines[0], "\x01INTL 2:5020/1 1:234/56\r");
  EXPECT_EQ(lines[4], "\x01" "FLAGS DIR IMM ODD\r");
  EXPECT_EQ(lines[5], "\x01MSGID: 1:234/56.7 12345678\r");
  EXPECT_TRUE(matches(lines[8], via_pattern("2:5020/1@fidonet"))) << lines[8];  // stamped at reading
  // The original is written back with its own Via line only.
  MsgFile original = read_msg_file(dir / "net/1.msg");
  EXPECT_EQ(original.attributes, 0x0003);
  // Compares just the leading part, as long as the source text, so the Via line appended on
  // reading doesn't disturb the check.
  EXPECT_EQ(original.text.compare(0, interzone_netmail().text.size(), interzone_netmail().text), 0);
  EXPECT_TRUE(logged(dir, "copyarea: adjust FLAGS kludge"));
  EXPECT_TRUE(logged(dir, "   Copied to area ARCH"));
  EXPECT_TRUE(logged(dir, "   1 updated in NET"));
}

TEST(Transfer, AFailedMoveLeavesTheSourceAsItWas) {
  TempDir dir;
  make_tree(dir);
  write_file(dir / "net/1.msg", msg_files::encode(interzone_netmail()));
  write_file(dir / "net/2.msg", msg_files::encode(interzone_netmail()));
  const std::string before = read_file(dir / "net/1.msg");
  // The area stays configured but its directory is removed, so adding the message there fails.
  // Even so the script goes on: the message leaves memory, and the next ReadMsg returns 1 for
  // 2.msg.
  RunResult r = run(dir,
                    "address system 'rmdir arch'\n"
                    "call Scan 'NET'\n"
                    "if ReadMsg() = 1 then call Move 'ARCH'\n"
                    "say 'after:' GetSubject() || '.'\n"
                    "say 'next:' ReadMsg()\n"
                    "call DeInitVorla\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // If the directory were still there, the move could succeed and the checks below would say
  // nothing about failure.
  ASSERT_FALSE(fs::exists(dir / "arch"));
  EXPECT_TRUE(contains_line(split_lines(r.out), "after: .")) << r.out;
  EXPECT_TRUE(contains_line(split_lines(r.out), "next: 1")) << r.out;
  EXPECT_EQ(read_file(dir / "net/1.msg"), before);  // not even stamped: nothing written
  EXPECT_TRUE(logged(dir, "error: Move failed (add)"));
  EXPECT_FALSE(logged(dir, "   Moved to area ARCH"));
}

TEST(Transfer, KillRemovesTheMessageAndLeavesNoneInMemory) {
  TempDir dir;
  make_tree(dir);
  write_file(dir / "net/1.msg", msg_files::encode(interzone_netmail()));
  write_file(dir / "net/2.msg", msg_files::encode(interzone_netmail()));
  // The second Kill finds no active message. It is logged and doesn't end the script, and 2.msg
  // must survive it, which shows that Kill doesn't go on to the next message by itself.
  RunResult r = run(dir,
                    "call Scan 'NET'\n"
                    "if ReadMsg() = 1 then call Kill\n"
                    "say 'after:' GetSubject() || '.'\n"
                    "call Kill\n"
                    "call DeInitVorla\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(contains_line(split_lines(r.out), "after: .")) << r.out;
  EXPECT_FALSE(file_exists(dir / "net/1.msg"));
  EXPECT_TRUE(file_exists(dir / "net/2.msg"));
  EXPECT_TRUE(logged(dir, "   Killed"));
  EXPECT_TRUE(logged(dir, "REXX (Kill), no active message in memory"));
}

// ---- Bounce and ChangeMail ---------------------------------------------------------

TEST(Transfer, BounceReplacesTheMessageWithAReplyToItsSender) {
  TempDir dir;
  make_tree(dir);
  MsgFile in;
  in.from = "Far Sender";
  in.to = "Sysop";
  in.subject = "Lost mail";
  in.orig_net = 234;
  in.orig_node = 56;
  in.dest_net = 5020;
  in.dest_node = 1;
  in.text = "\x01INTL 2:5020/1 1:234/56\r\x01MSGID: 1:234/56 11111111\rOriginal body\r"
            "--- Tosser\r * Origin: Far away (1:234/56)\r"
            "\x01Via 1:234/56 @20240101.000000.UTC other 1.0\r";
  write_file(dir / "net/1.msg", msg_files::encode(in));
  RunResult r = run(dir,
                    "call Scan 'NET'\n"
                    "if ReadMsg() = 1 then call Bounce '-l0 @Your mail could not be delivered'\n"
                    "say 'to:' GetTo()\n"
                    "call ReadMsg\n"
                    "call DeInitVorla\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  MsgFile m = read_msg_file(dir / "net/1.msg");
  EXPECT_EQ(m.from, "vorlA 1.32");
  EXPECT_EQ(m.to, "Far Sender");
  EXPECT_EQ(m.subject, "Lost mail");
  // The reply goes to 1:234/56, so its sender is the own address in zone 1, 1:234/1, and not
  // 2:5020/1, to which the mail was sent.
  EXPECT_EQ(m.orig_net, 234);
  EXPECT_EQ(m.orig_node, 1);
  EXPECT_EQ(m.dest_net, 234);
  EXPECT_EQ(m.dest_node, 56);
  EXPECT_EQ(m.attributes, 0x0101);  // LOCAL PRIVATE
  std::vector<std::string> lines = text_lines(m.text);
  ASSERT_EQ(lines.size(), 10u) << show(lines);
  EXPECT_EQ(lines[0], "Your mail could not be delivered\r");
  EXPECT_EQ(lines[1], "\x01INTL 1:234/56 1:234/1\r");
  EXPECT_TRUE(matches(lines[2], "\x01MSGID: 1:234/1@fidonet [0-9a-f]{8}\r")) << lines[2];
  EXPECT_EQ(lines[3], kPid);
  EXPECT_EQ(lines[4], "Original body\r");
  // Tear line, Origin and Via lines of the old mail are altered by a character each so that they
  // count as plain text in the reply: --- becomes -+-, the O of Origin becomes a zero, and the
  // control byte before Via becomes @.
  EXPECT_EQ(lines[5], "-+- Tosser\r");
  EXPECT_EQ(lines[6], " * 0rigin: Far away (1:234/56)\r");
  EXPECT_EQ(lines[7], "@Via 1:234/56 @20240101.000000.UTC other 1.0\r");
  // The own Via line that reading added, invalidated with the others, then this
  // system's line for the new sender's zone.
  EXPECT_TRUE(matches(lines[8], "@" + via_pattern("2:5020/1@fidonet").substr(1))) << lines[8];
  EXPECT_TRUE(matches(lines[9], via_pattern("1:234/1@fidonet"))) << lines[9];
  EXPECT_TRUE(contains_line(split_lines(r.out), "to: 1:234/56 Far Sender")) << r.out;
  EXPECT_TRUE(logged(dir, "   Bounced"));
  EXPECT_TRUE(logged(dir, "   1 updated in NET"));
}

TEST(Transfer, ChangeMailRewritesTheMessageInPlace) {
  TempDir dir;
  make_tree(dir);
  write_file(dir / "tpl/sig.tpl", "-- signature --\n");
  MsgFile in = interzone_netmail();
  in.text = "\x01INTL 2:5020/1 1:234/56\r\x01" "FMPT 7\r\x01MSGID: 1:234/56.7 12345678\r"
            "b1\rb2\rb3\rb4\rb5\rb6\r";
  write_file(dir / "net/1.msg", msg_files::encode(in));
  // The clear word drops all earlier attributes before local is set, so 0x0003 becomes 0x0100. The
  // 5 in -h5 counts body lines and not control lines.
  RunResult r = run(dir,
                    "call Scan 'NET'\n"
                    "if ReadMsg() = 1 then call ChangeMail '-t @2:5020/9 New Sysop', '-h5 sig',"
                    " '-s @Changed subject', '-a @clear local'\n"
                    "call DeInitVorla\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  MsgFile m = read_msg_file(dir / "net/1.msg");
  EXPECT_EQ(m.to, "New Sysop");
  EXPECT_EQ(m.dest_node, 9);
  EXPECT_EQ(m.subject, "Changed subject");
  EXPECT_EQ(m.attributes, 0x0100);
  std::vector<std::string> lines = text_lines(m.text);
  // Three control lines, b1 to b4 at 3 to 6, the template at 7, b5 and b6 at 8 and 9, and Via at
  // 10.
  ASSERT_EQ(lines.size(), 11u) << show(lines);
  EXPECT_EQ(lines[0], "\x01INTL 2:5020/9 1:234/56\r");
  EXPECT_EQ(lines[1], "\x01" "FMPT 7\r");
  EXPECT_TRUE(matches(lines[2], "\x01MSGID: 1:234/56\\.7@fidonet [0-9a-f]{8}\r")) << lines[2];
  EXPECT_EQ(lines[7], "-- signature --\r");  // before body line 5
  EXPECT_EQ(lines[8], "b5\r");
  EXPECT_TRUE(matches(lines[10], via_pattern("2:5020/1@fidonet"))) << lines[10];
  EXPECT_TRUE(logged(dir, "   Message Changed"));
  EXPECT_TRUE(logged(dir, "   1 updated in NET"));
}

// ---- CheckPath ----------------------------------------------------------------------

TEST(Transfer, CheckPathPutsTheFilesThatDoNotFitIntoExtraMails) {
  TempDir dir;
  make_tree(dir);
  fs::create_directory(dir / "att");
  std::string subject;
  for (int i = 1; i <= 9; ++i) {
    // The files have to exist, since CheckPath looks for them under the path it is given.
    write_file(dir / ("att/f" + std::to_string(i) + ".zip"), "x");
    subject += (i > 1 ? " " : "") + std::string("f") + std::to_string(i) + ".zip";
  }
  MsgFile in;
  in.subject = subject;
  in.attributes = 0x0010;  // FILE
  in.text = "\x01INTL 2:5020/1 2:5020/2\rFiles for you\r";
  write_file(dir / "net/1.msg", msg_files::encode(in));
  RunResult r = run(dir,
                    "call Scan 'NET'\n"
                    "if ReadMsg() = 1 then say 'found:' CheckPath('@path att')\n"
                    "call DeInitVorla\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(contains_line(split_lines(r.out), "found: 1")) << r.out;
  MsgFile first = read_msg_file(dir / "net/1.msg");
  // With the path added each name has 10 characters. Six names and five spaces make 65; a seventh
  // would make 76, more than the 71 a subject can hold. The other three go into a second mail.
  EXPECT_EQ(first.subject, "att/f1.zip att/f2.zip att/f3.zip att/f4.zip att/f5.zip att/f6.zip");
  MsgFile extra = read_msg_file(dir / "net/2.msg");
  EXPECT_EQ(extra.subject, "att/f7.zip att/f8.zip att/f9.zip");
  EXPECT_EQ(extra.attributes, 0x0010);
  EXPECT_EQ(extra.dest_node, 1);
  std::vector<std::string> lines = text_lines(extra.text);
  // The extra mail gets its own INTL, MSGID, PID and Via lines, but the body text of the first
  // mail is not repeated.
  ASSERT_EQ(lines.size(), 4u) << show(lines);
  EXPECT_EQ(lines[0], "\x01INTL 2:5020/1 2:5020/2\r");
  EXPECT_TRUE(matches(lines[1], "\x01MSGID: 2:5020/2@fidonet [0-9a-f]{8}\r")) << lines[1];
  EXPECT_EQ(lines[2], kPid);
  EXPECT_TRUE(matches(lines[3], via_pattern("2:5020/1@fidonet"))) << lines[3];
  // The number is that of the message, not a count: one mail was created here, and it became
  // 2.msg.
  EXPECT_TRUE(logged(dir, "   2 created in NET"));
  EXPECT_TRUE(logged(dir, "   Extra mail created by CheckPath in area NET"));
}

// ---- Bad input -----------------------------------------------------------------------

TEST(Transfer, MalformedArgumentsEndTheScriptWithTheirMessage) {
  struct Case {
    const char* call;
    const char* err;
  } cases[] = {
      {"call CreateMail 'NET', '@John Doe'", "REXX (CreateMail), To addr not defined: `@John Doe'"},
      {"call CreateMail 'NOPE', '@1:2/3'", "REXX (CreateMail), unknown area `NOPE'"},
      {"call CreateMail 'NET'", "REXX (CreateMail), argument count"},
      {"call CreateMail 'NET', '@1:2/3', '-s NOSUBJ'", "REXX (CreateMail), no such <Data Subject> : `NOSUBJ'"},
      {"call CreateMail 'NET', 'BOGUS'", "REXX (CreateMail), block undefinded : `BOGUS'"},
      {"call CreateMail 'NET', '@1:2/3', '-q x'", "REXX (CreateMail), incorrect argument : `-q x'"},
      {"call CreateMail 'NET', '@1:2/3', '-a @Bogus'", "SetAttribute error: incorrect `Bogus'"},
      {"call CreateMail 'NET', '@1:2/3', '-l NOTEXT'", "REXX (CreateMail), no such <Data TextString> : `NOTEXT'"},
      {"call CreateMail 'NET', '@1:2/3', '-a NOATTR'", "REXX (CreateMail), block undefined : `NOATTR'"},
      {"call CreateMail 'NET', '@1:2/3', '-h tpl/dir'", "read_tpl: can`t open template file: `tpl/dir.tpl'"},
      {"call Scan 'NET'; call ReadMsg; call Move 'NOWHERE'", "REXX (Move), unknown area `NOWHERE'"},
      {"call Scan 'NET'; call ReadMsg; call CopyArea 'ARCH', '-t5 @1:2/3'",
       "REXX (CopyArea), incorrect argument : `-t5 @1:2/3'"},
      {"call Scan 'NET'; call ReadMsg; call Kill 'x'", "REXX (Kill), argument count"},
  };
  // Each case has its own directory and process run, because an error ends the script and the log
  // must hold that case's message alone.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    TempDir dir;
    make_tree(dir);
    // A directory with the name of a template: the name exists but can't be read as a file, which
    // brings out the read_tpl error.
    fs::create_directory(dir / "tpl/dir.tpl");
    write_file(dir / "net/1.msg", msg_files::encode(interzone_netmail()));
    // The word is printed only if the script survives the bad call, so its absence shows that the
    // error stopped it.
    RunResult r = run(dir, std::string(c.call) + "\nsay 'alive'\n");
    EXPECT_EQ(r.exit_code, 1) << r.out;
    // The message is expected after a bell character and before a newline. Both sides are raised
    // to upper case, so differences in case don't matter.
    EXPECT_NE(vorla::to_upper(r.err).find(vorla::to_upper(std::string("\a") + c.err + "\n")), std::string::npos) << r.err;
    EXPECT_FALSE(contains_line(split_lines(r.out), "alive"));
    EXPECT_TRUE(logged(dir, c.err));
    // The CopyArea case must fail before anything is written to its target.
    EXPECT_TRUE(fs::is_empty(dir / "arch"));
  }
}

TEST(Transfer, LongAndOddValuesStayWithinTheirFields) {
  TempDir dir;
  make_tree(dir);
  const std::string name(200, 'N');
  const std::string subject(200, 'S');
  // The -f value is a name without an address, so the sender's address falls back to 2:5020/1, as
  // the Origin line shows. An addressee without an address is an error instead. A bad date is
  // logged and ignored, and the mail is still created.
  RunResult r = run(dir,
                    "call CreateMail 'NET', '@2:345/67 " + name + "', '-s @" + subject + "',"
                    " '-f @" + name + "', '-d not a date', '-o @" + std::string(100, 'O') + "'\n"
                    "call DeInitVorla\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string bytes = read_file(dir / "net/1.msg");
  MsgFile m = read_msg_file(dir / "net/1.msg");
  EXPECT_EQ(m.to, std::string(35, 'N'));
  EXPECT_EQ(m.from, std::string(35, 'N'));
  EXPECT_EQ(m.subject, std::string(71, 'S'));
  // Checked in the raw bytes: the addressee field starts at 36 and is 36 bytes long, the subject
  // starts at 72 and is 72 long. The last byte of each, 71 and 143, must stay zero, which leaves
  // room for 35 and 71 characters.
  EXPECT_EQ(bytes[36 + 35], '\0');
  EXPECT_EQ(bytes[72 + 71], '\0');
  EXPECT_EQ(m.dest_net, 345);
  // Of the 100 characters given for the origin 63 are kept, and the address still follows
  // complete.
  EXPECT_NE(m.text.find(" * Origin: " + std::string(63, 'O') + " (2:5020/1)\r"), std::string::npos);
  EXPECT_TRUE(logged(dir, "REXX (CreateMail), incorrect date format `not a date', ignored"));
}

}  // namespace
}  // namespace e2e
