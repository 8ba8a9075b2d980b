// JAM areas seen from scripts: a new base, *.MSG netmail moved into JAM and read
// back with its control lines, write backs, kills and Renumber, echomail copied
// in, and a write back refused while another process holds the lock.
#include <gtest/gtest.h>

#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/jam_files.h"
#include "e2e/jam_peer.h"
#include "e2e/msg_files.h"
#include "bases/jam/jam_format.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
namespace jt = vorla::jam_testing;
using msg_files::MsgFile;

const char* const kConfig =
    "LOGFILE vorlA.log\n"
    "DEBUG 4\n"
    "MAINADDRESS 2:5020/1 fidonet\n"
    "CHAT off\n"
    "FIDOAREA net NET\n"
    "FIDOAREA echo ECHO echomail\n"
    "JAMAREA jam/net JAMNET\n"
    "JAMAREA jam/echo JAMECHO echomail\n";

void make_tree(const TempDir& dir) { e2e::make_tree(dir, {"net", "echo", "jam"}, kConfig); }

// No '--' line is added here, so a test that uses answers() has to say it itself. In TZ notation
// the sign is reversed: XXX-3 is three hours ahead of UTC.
RunResult run(const TempDir& dir, const std::string& body) {
  return run_init(dir, body, tz_options("XXX-3"));
}

// Makes the control byte 01 visible as ^, as the scripts do with translate, so that expected lines
// can be written in plain characters.
std::string show(std::string s) {
  for (char& c : s)
    if (c == '\x01') c = '^';
  return s;
}

// The point number goes into the sender's name, FMPT and MSGID, so each message can be told from
// the others: point 2 gives 'FMPT 2' and 'MSGID: 2:5020/1.2'.
MsgFile netmail(const std::string& subject, int point) {
  MsgFile m;
  m.from = "Point " + std::to_string(point);
  m.to = "Sysop";
  m.subject = subject;
  m.orig_net = 5020;
  m.orig_node = 1;
  m.dest_net = 5020;
  m.dest_node = 2;
  // The literals are split after \x01 where an F follows: F is a hex digit and would otherwise
  // become part of the escape.
  m.text = "\x01INTL 2:5020/2 2:5020/1\r\x01" "FMPT " + std::to_string(point) +
           "\r\x01MSGID: 2:5020/1." + std::to_string(point) + " AbCd0001\r\x01" "FLAGS DIR HUB\r"
           "Hello from " + subject + "\r";
  return m;
}

TEST(JamArea, NetmailMovedInIsReadBackWrittenBackKilledAndPacked) {
  TempDir dir;
  make_tree(dir);
  for (int i = 1; i <= 3; ++i)
    write_file(dir / ("net/" + std::to_string(i) + ".msg"), msg_files::encode(netmail("Mail " + std::to_string(i), i)));
  // The second pass marks Mail 1 as sent and kills Mail 2, so Renumber has a gap to close and a
  // changed message to carry over.
  RunResult r = run(dir,
                    "say '--'\n"
                    "say 'empty' Scan('JAMNET') ReadMsg()\n"
                    "say 'net' Scan('NET')\n"
                    "do while ReadMsg() = 1; call Move 'JAMNET'; end\n"
                    "say 'jam' Scan('JAMNET')\n"
                    "do while ReadMsg() = 1\n"
                    "  say GetSubject() '|' GetFrom() '|' GetTo() '|' GetAttribute()\n"
                    "  call GetKludges 'k'\n"
                    "  do i = 1 to k.0; say ' ' translate(k.i, '^', '01'x); end\n"
                    "end\n"
                    "call Rewind\n"
                    "call ReadMsg\n"
                    "call SetAttribute '@attribute Sent'\n"
                    "call ReadMsg\n"
                    "call Kill\n"
                    "call Scan\n"
                    "call Renumber 'JAMNET'\n"
                    "say 'packed' Scan('JAMNET')\n"
                    "do while ReadMsg() = 1; say GetSubject() GetAttribute(); end\n"
                    "call DeInitVorla\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::vector<std::string> got;
  for (const std::string& l : answers(r)) got.push_back(show(l));
  // Three lines for the scans, then six for each of three messages (a summary and five control
  // lines) make 21; 'packed 2' and the two messages left bring it to 24. That puts 'packed 2' at
  // index 21.
  ASSERT_EQ(got.size(), 24u);
  EXPECT_EQ(got[0], "empty 0 0");
  EXPECT_EQ(got[1], "net 3");
  EXPECT_EQ(got[2], "jam 3");
  EXPECT_EQ(got[3], "Mail 1 | 2:5020/1.1 Point 1 | 2:5020/2 Sysop |  DIR HUB INTL LASTVIA SEEN");
  EXPECT_EQ(got[4], "  INTL 2:5020/2 2:5020/1");
  EXPECT_EQ(got[5], "  FMPT 1");
  EXPECT_EQ(got[6], "  MSGID: 2:5020/1.1 AbCd0001");
  EXPECT_EQ(got[7], "  FLAGS DIR HUB");
  // Just the start is compared, because what follows the @ depends on the time of the run.
  EXPECT_EQ(got[8].rfind("  Via 2:5020/1@fidonet @", 0), 0u) << got[8];
  EXPECT_EQ(got[21], "packed 2");
  EXPECT_EQ(got[22], "Mail 1 SENT DIR HUB INTL LASTVIA SEEN");
  EXPECT_EQ(got[23], "Mail 3  DIR HUB INTL LASTVIA SEEN");
  EXPECT_TRUE(logged(dir, "   1 created in JAMNET"));
  EXPECT_TRUE(logged(dir, "   1 updated in JAMNET"));

  // The bytes: renumbered from 1; MSGID as given; DIR as the attribute bit and HUB
  // in the FLAGS subfield; no INTL or FMPT subfield; the own Via line kept once.
  bool ok = false;
  std::vector<jt::ReadMessage> ms = jt::live_messages(dir / "jam/net", &ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(ms.size(), 2u);
  EXPECT_EQ(ms[0].number, 1u);
  EXPECT_EQ(ms[1].number, 2u);
  EXPECT_EQ(ms[0].value(0), "2:5020/1.1@fidonet");
  EXPECT_EQ(ms[0].value(1), "2:5020/2");
  EXPECT_EQ(ms[0].value(4), "2:5020/1.1 AbCd0001");
  EXPECT_EQ(ms[0].value(2003), "HUB");
  // All three bits must be set; other bits are ignored.
  EXPECT_EQ(ms[0].attribute & 0x02000410u, 0x02000410u);  // netmail, direct, sent
  EXPECT_EQ(ms[0].to_crc, vorla::jam::jam_crc("Sysop"));
  // Mail 1 was moved in, written back and packed, and none of these steps may add a second Via
  // line.
  int vias = 0;
  for (const auto& [id, data] : ms[0].subfields) {
    EXPECT_FALSE(id == 2000 && (data.rfind("INTL", 0) == 0 || data.rfind("FMPT", 0) == 0)) << data;
    vias += id == 2000 && data.rfind("Via ", 0) == 0;
  }
  EXPECT_EQ(vias, 1);
  EXPECT_EQ(ms[1].text, "Hello from Mail 3\r");
  // Move takes the messages out of the source area, so no *.MSG file is left.
  EXPECT_TRUE(fs::is_empty(dir / "net"));
  expect_peer_reads_the_same(dir / "jam/net");
}

// An echomail copied from *.MSG into JAM: SEEN-BY and PATH go to subfields and
// come back at the end of the text in their order, the body's own SEEN-BY-looking
// line stays text.
TEST(JamArea, EchomailCopiedInKeepsItsTrailingLines) {
  TempDir dir;
  make_tree(dir);
  MsgFile m;
  m.from = "Echo Writer";
  m.to = "All";
  m.subject = "Echo";
  m.orig_net = 5020;
  m.orig_node = 2;
  // Three kinds of SEEN-BY: quoted in the middle of a line, at the start of a line within the
  // body, and the real one after the Origin line.
  m.text = "AREA:TEST.ECHO\r\x01MSGID: 2:5020/2 0000abcd\rQuote: SEEN-BY: 1/1\rSEEN-BY: nothing\r"
           "Body\r--- \r * Origin: Somewhere (2:5020/2)\rSEEN-BY: 5020/1 2\r\x01PATH: 5020/2\r";
  write_file(dir / "echo/1.msg", msg_files::encode(m));
  RunResult r = run(dir,
                    "say '--'\n"
                    "call Scan 'ECHO'\n"
                    "call ReadMsg\n"
                    "say 'copy' CopyArea('JAMECHO') <> ''\n"
                    "say 'jam' Scan('JAMECHO') ReadMsg()\n"
                    "call GetText 't'\n"
                    "do i = 1 to t.0; say translate(t.i, '^', '01'x); end\n"
                    "call DeInitVorla\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> got = answers(r);
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(got[1], "jam 1 1");
  std::string text;
  // Joining the lines with a bar lets one search check that two lines are neighbours.
  for (std::size_t i = 2; i < got.size(); ++i) text += got[i] + "|";
  // The script's view of the text goes from the quote straight to Body, without 'SEEN-BY:
  // nothing'; the check of the stored text below shows that the base does hold that line.
  EXPECT_NE(text.find("Quote: SEEN-BY: 1/1|Body|"), std::string::npos) << text;
  std::vector<jt::ReadMessage> ms = jt::live_messages(dir / "jam/echo");
  ASSERT_EQ(ms.size(), 1u);
  EXPECT_EQ(ms[0].value(2001), "5020/1 2");
  EXPECT_EQ(ms[0].value(2002), "5020/2");
  // The mask takes in both type bits, so this also proves that the netmail bit 0x02000000 is
  // clear.
  EXPECT_EQ(ms[0].attribute & 0x03000000u, 0x01000000u);
  expect_peer_reads_the_same(dir / "jam/echo");
  EXPECT_NE(ms[0].text.find("\rSEEN-BY: nothing\rBody\r--- \r * Origin: Somewhere (2:5020/2)\r"),
            std::string::npos);
  // These numbers occur just in the closing SEEN-BY line, so their absence shows that it was moved
  // to its subfield and not stored twice.
  EXPECT_EQ(ms[0].text.find("5020/1 2"), std::string::npos);
}

// Another process holds the header file's lock: the write back fails with the
// designed lines, the base is unchanged, and the script goes on.
TEST(JamArea, WriteBackWhileAnotherProcessHoldsTheLockLosesNothing) {
  TempDir dir;
  make_tree(dir);
  write_file(dir / "net/1.msg", msg_files::encode(netmail("Locked", 1)));
  // A first script creates the base and ends, so that there is a message to update and no process
  // of the package still has the files open.
  RunResult moved = run(dir, "call Scan 'NET'; call ReadMsg; call Move 'JAMNET'; call DeInitVorla\n");
  ASSERT_EQ(moved.exit_code, 0) << moved.err;
  // Read before the lock is taken: closing any descriptor of a file drops the classic locks this
  // process holds on it, so reading the base while locked would release the lock early.
  jt::TestBase before = jt::read_base(dir / "jam/net");

  // A write lock needs a descriptor that is open for writing.
  int fd = ::open((dir / "jam/net.jhr").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  struct flock fl = {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 1;
  // F_SETLK doesn't wait, so success also shows that the first script left no lock behind.
  ASSERT_EQ(::fcntl(fd, F_SETLK, &fl), 0);  // a classic lock, as other tossers take it
  // Classic locks belong to a process, so the script has to run in a child for the lock to stand
  // in its way. SetAttribute changes the message, which then has to be written back.
  pid_t child = start_rexx(dir, std::string(kLoad) + kInitConfig +
                                    "call Scan 'JAMNET'; call ReadMsg\n"
                                    "call SetAttribute '@attribute Sent'\n"
                                    "say 'next' ReadMsg()\n"
                                    "call DeInitVorla\n",
                           tz_options("XXX-3"));
  // The lock is held until the child has ended; closing the descriptor afterwards releases it.
  RunResult r = finish_rexx(dir, child);
  ::close(fd);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(logged(dir, "error locking JAM base"));
  EXPECT_TRUE(logged(dir, "update_msg: failed to update JAM message"));
  jt::TestBase after = jt::read_base(dir / "jam/net");
  // All three files are compared whole, so a partial update of any one of them would show.
  EXPECT_EQ(after.jhr, before.jhr);
  EXPECT_EQ(after.jdt, before.jdt);
  EXPECT_EQ(after.jdx, before.jdx);
}

}  // namespace
}  // namespace e2e
