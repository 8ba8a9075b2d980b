// The accessors of the message in memory seen from a script, over *.MSG areas.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/msg_files.h"
#include "util/crc32.h"
#include "util/text.h"

namespace e2e {
namespace {

using msg_files::MsgFile;

// A message with the names, date, addresses and attributes given; the rest is zero.
MsgFile message(const std::string& from, const std::string& to, const std::string& subject,
                const std::string& date, std::uint16_t orig_net, std::uint16_t orig_node,
                std::uint16_t dest_net, std::uint16_t dest_node, std::uint16_t attributes,
                const std::string& text) {
  MsgFile m;
  m.from = from;
  m.to = to;
  m.subject = subject;
  m.date = date;
  m.orig_net = orig_net;
  m.orig_node = orig_node;
  m.dest_net = dest_net;
  m.dest_node = dest_node;
  m.attributes = attributes;
  m.text = text;
  return m;
}

// Must stand before kEchomail, which copies it while being initialized. In these literals a \x
// escape runs on through hex digits, so a kludge name beginning with A to F would need a split
// literal.
const std::string kLongPid = "\x01PID: " + std::string(300, 'P') + "\r";  // split by the base

// The header has only net and node. The INTL line supplies the zones and TOPT the point, hence the
// expected recipient 2:345/67.1.
const MsgFile kNetmail = message("Joe Doe", "Sysop", "Hello there", "05 Apr 98  13:07:42",
                                 5020, 2, 345, 67, 0x0001,
                                 "\x01INTL 2:345/67 2:5020/2\r\x01TOPT 1\r"
                                 "\x01MSGID: 2:5020/2 1a2b3c4d\r"
                                 "Hello Sysop,\r\rsecond line\r--- \r"
                                 "\x01Via 2:5020/2 @20240101.000000.UTC other 1.0\r");

// The SEEN-BY line has no \x01 in front and is still expected among the kludges, while the AREA
// line is expected as the echo name and not as a kludge.
const MsgFile kEchomail = message("Ann", "All", "Echo subject", "06 May 99  01:02:03",
                                  5020, 2, 5020, 1, 0x0000,
                                  "AREA:TEST.ECHO\r\x01MSGID: 2:5020/2 abcd1234\r" + kLongPid +
                                      "Echo body\r--- \r * Origin: Test (2:5020/2)\r"
                                      "SEEN-BY: 5020/1 2\r\x01PATH: 5020/2\r");

// The main address is the one expected in the program's own Via line, and the area names are those
// the scripts pass to Scan.
const char* const kConfig =
    "CHAT OFF\n"  // no progress lines between the answers
    "MAINADDRESS 2:5020/1 fidonet\n"
    "FIDOAREA net NET\n"
    "FIDOAREA echo ECHO echomail\n";

// The '--' line parts the start-up from the answers of the body. The body must end with a newline,
// because the closing call is appended directly.
std::string script(const std::string& body) {
  return std::string(kLoad) + kInitConfig + "say '--'\n" + body +
         "call DeInitVorla\n";
}

// Lower case without leading zeros, as GetCRC is expected to print it: 0xBEEF gives "beef".
std::string hex(std::uint32_t v) { return vorla::strfmt("%x", v); }

class AccessorsE2E : public ::testing::Test {
 protected:
  // Runs before each test on a new fixture, so a message stamped or overwritten in one test does
  // not reach another.
  void SetUp() override {
    write_file(dir / "x.cfg", kConfig);
    write_file(dir / "net/1.msg", msg_files::encode(kNetmail));
    write_file(dir / "echo/1.msg", msg_files::encode(kEchomail));
  }
  TempDir dir;
};

// The header stem has no count, so its loop runs over the fixed items 0 to 6. The others keep
// their count in item 0, and starting there prints it too. The stem name is passed both with a dot
// ('text.') and without.
const char* const kPrintStems =
    "call GetHdr 'h'\n"
    "do i = 0 to 6; say 'hdr.'i '['h.i']'; end\n"
    "call GetText 'text.'\n"
    "do i = 0 to text.0; say 'text.'i '['text.i']'; end\n"
    "call GetKludges 'k'\n"
    "do i = 0 to k.0; say 'kludge.'i '['k.i']'; end\n"
    "call GetVias 'v'\n"
    "do i = 0 to v.0; say 'via.'i '['v.i']'; end\n";

TEST_F(AccessorsE2E, EveryAccessorOfANetmail) {
  // Taken before the run, while the file is still as SetUp wrote it. GetCRC must give this value
  // although the message in memory is already marked as changed.
  const std::uint32_t file_crc = vorla::crc32_bytes(read_file(dir / "net/1.msg"));
  RunResult r = run_rexx(dir, script("call Scan 'NET'\n"
                                     "say 'read' ReadMsg()\n"
                                     "say 'to [' || GetTo() || ']'\n"
                                     "say 'from [' || GetFrom() || ']'\n"
                                     "say 'time [' || GetTime() || ']'\n"
                                     "say 'subject [' || GetSubject() || ']'\n"
                                     "say 'attributes [' || GetAttribute() || ']'\n"
                                     "say 'crc' GetCRC() GetCRC()\n"
                                     "say 'routing' GetRouting()\n"
                                     "say 'echo [' || GetEchoName() || ']'\n"
                                     "say 'uplink [' || GetUplink('2:5020/9') || ']'\n" +
                                     std::string(kPrintStems) +
                                     "say 'route [' || RouteTo('2:5020/9@fidonet') || ']'\n"
                                     "say 'routing' GetRouting()\n"
                                     "say 'macros' ExpandMacro('from') ExpandMacro('routeto') "
                                     "ExpandMacro('oldrouteto') '[' || ExpandMacro('pktfrom') || ']'\n"));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> out = answers(r);
  // The script gives 33 answers in a full run, so one that broke off well before its end stops
  // here and shows its output.
  ASSERT_GE(out.size(), 30u) << r.out;
  // The empty line counts as text, but the kludges and the "--- " line do not, which makes three
  // lines. The five kludges are the four of the file and the own Via line. GetAttribute and hdr.6
  // differ in their blanks, and both spellings are expected exactly.
  std::vector<std::string> expected = {
      "read 1",
      "to [2:345/67.1 Sysop]",
      "from [2:5020/2 Joe Doe]",
      "time [05 Apr 98  13:07:42]",
      "subject [Hello there]",
      "attributes [PRIVATE CHANGED INTL]",  // stamped with the own Via line: changed
      "crc " + hex(file_crc) + " " + hex(file_crc),
      "routing 2:345/67.1",
      "echo []",
      "uplink []",  // no nodelist lists anything
      "hdr.0 [Joe Doe]",
      "hdr.1 [2:5020/2]",
      "hdr.2 [Sysop]",
      "hdr.3 [2:345/67.1]",
      "hdr.4 [Hello there]",
      "hdr.5 [05 Apr 98  13:07:42]",
      "hdr.6 [PRIVATE  CHANGED INTL]",
      "text.0 [3]",
      "text.1 [Hello Sysop,]",
      "text.2 []",
      "text.3 [second line]",
      "kludge.0 [5]",
      "kludge.1 [INTL 2:345/67 2:5020/2]",
      "kludge.2 [TOPT 1]",
      "kludge.3 [MSGID: 2:5020/2 1a2b3c4d]",
      "kludge.4 [Via 2:5020/2 @20240101.000000.UTC other 1.0]",
      // kludge.5 is the own Via line, checked below
      "via.0 [2]",
      "via.1 [2:5020/2 @20240101.000000.UTC other 1.0]",
  };
  // Checked one by one, so a failure names the missing line; the order of the answers is not
  // tested.
  for (const std::string& line : expected) EXPECT_TRUE(contains_line(out, line)) << line;
  // For the own Via line, whose part after the '@' is not known beforehand. rfind from position 0
  // can match at the beginning of a line only.
  auto starts = [&](const std::string& prefix) {
    return std::any_of(out.begin(), out.end(),
                       [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
  };
  EXPECT_TRUE(starts("kludge.5 [Via 2:5020/1@fidonet @")) << r.out;
  EXPECT_TRUE(starts("via.2 [2:5020/1@fidonet @")) << r.out;
  EXPECT_TRUE(contains_line(out, "route []"));
  // RouteTo changed the routing from 2:345/67.1, and the answer leaves out the domain that was
  // passed in.
  EXPECT_TRUE(contains_line(out, "routing 2:5020/9"));
  // After the RouteTo call routeto is the new address and oldrouteto the one it replaced.
  EXPECT_TRUE(contains_line(out, "macros 2:5020/2 2:5020/9 2:345/67.1 []"));
}

TEST_F(AccessorsE2E, EchomailKludgesAndEchoName) {
  RunResult r = run_rexx(dir, script("call Scan 'ECHO'\n"
                                     "say 'read' ReadMsg()\n"
                                     "say 'echo [' || GetEchoName() || ']'\n"
                                     "say 'from [' || GetFrom() || ']'\n"
                                     "call GetKludges 'k'\n"
                                     "do i = 0 to k.0; say 'kludge.'i '['k.i']'; end\n"
                                     "call GetVias 'v'\n"
                                     "say 'vias' v.0\n"));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> out = answers(r);
  // PATH counts as a kludge but not as a via, so the number of vias is 0.
  std::vector<std::string> expected = {
      "read 1",
      "echo [TEST.ECHO]",
      "from [2:5020/2 Ann]",  // the origin line's address
      "kludge.0 [4]",
      "kludge.1 [MSGID: 2:5020/2 abcd1234]",
      "kludge.2 [PID: " + std::string(300, 'P') + "]",  // the split line joined again
      "kludge.3 [SEEN-BY: 5020/1 2]",
      "kludge.4 [PATH: 5020/2]",
      "vias 0",
  };
  for (const std::string& line : expected) EXPECT_TRUE(contains_line(out, line)) << line;
}

// The checksum of a *.MSG message is that of its file as it lies on disk at the
// call, whatever the message in memory holds.
TEST_F(AccessorsE2E, GetCRCFollowsTheFileOnDisk) {
  const std::string path = dir / "echo/1.msg";
  const std::string body = "call Scan 'ECHO'\ncall ReadMsg\nsay 'crc' GetCRC()\n";
  const std::string before = read_file(path);
  RunResult first = run_rexx(dir, script(body));
  ASSERT_EQ(first.exit_code, 0) << first.err;
  EXPECT_TRUE(contains_line(answers(first), "crc " + hex(vorla::crc32_bytes(before)))) << first.out;
  // The next step builds on before, so the first run must have left the file alone.
  ASSERT_EQ(read_file(path), before) << "an unchanged echomail is not written back";

  std::string changed = before;
  // The text begins after the 190-byte header, so offset 200 is the first letter of "ECHO", and
  // the flipped bit makes it lower case. The length stays the same.
  changed[200] = static_cast<char>(changed[200] ^ 0x20);  // a letter of the area tag
  write_file(path, changed);
  RunResult second = run_rexx(dir, script(body));
  ASSERT_EQ(second.exit_code, 0) << second.err;
  EXPECT_TRUE(contains_line(answers(second), "crc " + hex(vorla::crc32_bytes(changed))))
      << second.out;
  // If both checksums were equal, the comparisons above would prove nothing.
  EXPECT_NE(vorla::crc32_bytes(changed), vorla::crc32_bytes(before));

  // Within one run too: the file changed behind the message in memory.
  RunResult third = run_rexx(dir, script("call Scan 'ECHO'\ncall ReadMsg\n"
                                         "say 'crc' GetCRC()\n"
                                         "call charout 'echo/1.msg', 'x', 250\n"
                                         "call stream 'echo/1.msg', 'c', 'close'\n"
                                         "say 'crc' GetCRC()\n"));
  ASSERT_EQ(third.exit_code, 0) << third.err;
  std::string after = read_file(path);
  // The same size shows that charout overwrote a byte in place and did not append. The script
  // closes the stream so that the byte is on disk before the second GetCRC.
  ASSERT_EQ(after.size(), changed.size());
  // REXX counts positions from 1, so its 250 is index 249 here, a 'P' of the long PID line.
  EXPECT_EQ(after[249], 'x');
  EXPECT_TRUE(contains_line(answers(third), "crc " + hex(vorla::crc32_bytes(changed))));
  // Both values come from one run with a single ReadMsg, so the second cannot be a checksum kept
  // from the first call.
  EXPECT_TRUE(contains_line(answers(third), "crc " + hex(vorla::crc32_bytes(after))));
}

// The error text is compared whole, with the bell in front and the newline at the end. GetTo has
// an argument too many and GetHdr one too few, and both get the same wording.
TEST_F(AccessorsE2E, DesignedErrorsEndTheScript) {
  struct Case {
    const char* call;
    const char* err;
  } cases[] = {
      {"call RouteTo 'nowhere'", "\aREXX (ROUTETO), no such <Data Address> : `nowhere'\n"},
      {"call GetUplink '2:5020'", "\aREXX (GETUPLINK), incorrect address : `2:5020'\n"},
      {"call GetTo 'x'", "\aREXX (GETTO), argument count\n"},
      {"call GetHdr", "\aREXX (GETHDR), argument count\n"},
  };
  for (const Case& c : cases) {
    // The cases share their assertions, so the trace tells which call failed.
    SCOPED_TRACE(c.call);
    RunResult r = run_rexx(dir, script(std::string("call Scan 'NET'\ncall ReadMsg\n") + c.call +
                                       "\nsay 'not reached'\n"));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, c.err);
    // Shows that the script ended at the faulty call and did not merely return 1 later.
    EXPECT_FALSE(contains_line(answers(r), "not reached"));
  }
}

TEST_F(AccessorsE2E, WithoutAMessageTheAnswersAreEmpty) {
  // The start-up is written out because there is neither a Scan nor a ReadMsg. The five answers
  // are joined between brackets, so a single one that is not empty would show.
  RunResult r = run_rexx(dir, "call RxFuncAdd 'InitVorla', 'vorla', 'InitVorla'\n"
                              "call InitVorla 'x.cfg'\n"
                              "say '--'\n"
                              "say '[' || GetTo() || GetCRC() || GetAttribute() || GetEchoName() ||"
                              " RouteTo('2:5020/9') || ']'\n"
                              "call GetText 't'\n"
                              "say symbol('T.0')\n"
                              "call DeInitVorla\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // LIT is REXX's answer for a variable never assigned: GetText sets no count, not even 0. The
  // whole list is compared, so an extra line fails too.
  EXPECT_EQ(answers(r), (std::vector<std::string>{"[]", "LIT"}));
}

}  // namespace
}  // namespace e2e
