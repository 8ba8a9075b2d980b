// JAM bases written by a real tosser, crashmail: echomail it tosses from packets
// into a JAM area is read by a script, each message exactly once, and the base a
// script then writes to is read by fidonet-jam. (crashmail's amd64 build writes
// some header fields and checksums wrong; the reader validates none of them.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/jam_files.h"
#include "e2e/jam_peer.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
namespace jt = vorla::jam_testing;

// Checks both directions of sharing a JAM base with crashmail. The one test lets crashmail toss a
// packet twice into an area, then runs a script that reads the messages, changes their attributes
// and copies one back into the same area. The base left on disk is then read without the package,
// first by the test's own reader and then by the peer. The steps depend on each other, so most
// checks along the way end the test at once.
bool have_crashmail() { return std::system("command -v crashmail >/dev/null 2>&1") == 0; }

TEST(CrashmailJam, EchomailTossedIntoJamIsReadOnceAndStaysReadableAfterOurWrites) {
  if (!have_crashmail()) GTEST_SKIP() << "crashmail is not installed (scripts/deps.sh installs it)";
  const std::string sample = std::string(VORLA_SHARED_DATA) + "/pkt/crashmail-15bba400.pkt";
  if (!file_exists(sample)) GTEST_SKIP() << "shared test data missing: " << sample;

  TempDir dir;
  for (const char* d : {"in", "out", "tmp", "pkt", "netmail", "bad", "jam"}) fs::create_directories(dir / d);
  auto q = [&](const std::string& name) { return "\"" + (dir / name) + "\""; };
  write_file(dir / "cm.prefs",
             "SYSOP \"Test Sysop\"\nLOGFILE " + q("cm.log") + "\nLOGLEVEL 6\n"
             "DUPEFILE " + q("cm.dupes") + " 200\nDUPEMODE IGNORE\n"
             "INBOUND " + q("in") + "\nOUTBOUND " + q("out") + "\n"
             "TEMPDIR " + q("tmp") + "\nCREATEPKTDIR " + q("tmp") + "\n"
             "PACKETDIR " + q("pkt") + "\nSTATSFILE " + q("cm.stats") + "\n"
             "AKA 99:99/1\nDOMAIN \"fidonet\"\n"
             "NETMAIL \"NETMAIL\" 99:99/1 MSG " + q("netmail") + "\n"
             "AREA \"BAD\" 99:99/1 MSG " + q("bad") + "\n"
             "AREA \"TESTAREA\" 99:99/1 JAM " + q("jam/test") + "\n");
  // The same packet tossed twice (dupes are not checked): two messages.
  for (int i = 0; i < 2; ++i) {
    // The packet is written anew for each pass, so the second toss finds one in the inbound
    // whatever the first did with it.
    write_file(dir / "in/0000abcd.pkt", read_file(sample));
    // The cd is needed because cm.prefs and cm.console are relative names. Appending with >> keeps
    // the output of both passes for the failure message.
    std::string cmd = "cd '" + dir.path() + "' && crashmail SETTINGS cm.prefs TOSS NOSECURITY >>cm.console 2>&1 </dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << read_file(dir / "cm.console");
  }
  ASSERT_TRUE(file_exists(dir / "jam/test.jhr")) << read_file(dir / "cm.console");

  write_file(dir / "x.cfg",
             "LOGFILE vorlA.log\nDEBUG 4\nMAINADDRESS 99:99/1 fidonet\nCHAT OFF\n"
             "JAMAREA jam/test TESTAREA echomail\n");
  // SetAttribute makes the script write to each message it has just read, while the loop is still
  // going. After Rewind the first message is copied into its own area, so the second scan has one
  // more to read.
  RunResult r = run_init(dir,
                         "say '--'\n"
                         "say 'count' Scan('TESTAREA')\n"
                         "do while ReadMsg() = 1\n"
                         "  say GetSubject() '|' GetFrom() '|' GetTo()\n"
                         "  call GetKludges 'k'\n"
                         "  do i = 1 to k.0; say ' ' translate(k.i, '^', '01'x); end\n"
                         "  call SetAttribute '@attribute Sent'\n"
                         "end\n"
                         "call Rewind\n"
                         "if ReadMsg() = 1 then call CopyArea 'TESTAREA'\n"
                         "say 'again' Scan('TESTAREA')\n"
                         "n = 0; do while ReadMsg() = 1; n = n + 1; end; say 'read' n\n"
                         "call DeInitVorla\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> got = answers(r);
  ASSERT_GE(got.size(), 3u);
  EXPECT_EQ(got[0], "count 2");
  std::size_t messages = 0;
  // Adding the result of a prefix test counts the matching lines; a message read twice or skipped
  // would give a number other than 2.
  for (const std::string& l : got) messages += l.rfind("Dupe check | ", 0) == 0;
  EXPECT_EQ(messages, 2u);
  // Two blanks lead the line: one is the literal ' ' and the other is what REXX puts between the
  // terms of say. A leftover 01 byte would show as '^' and spoil the match.
  EXPECT_NE(std::find(got.begin(), got.end(), "  MSGID: 99:99/99.0 15bba400"), got.end());
  // Two tossed messages and one copy make 3.
  EXPECT_EQ(got.back(), "read 3");

  bool ok = false;
  std::vector<jt::ReadMessage> ms = jt::live_messages(dir / "jam/test", &ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(ms.size(), 3u);
  for (const jt::ReadMessage& m : ms) {
    // Field 6 is compared with the subject and field 4 with the message id, without its MSGID:
    // label. The script's copy must carry both too.
    EXPECT_EQ(m.value(6), "Dupe check");
    EXPECT_EQ(m.value(4), "99:99/99.0 15bba400");
  }
  expect_peer_reads_the_same(dir / "jam/test");
}

}  // namespace
}  // namespace e2e
