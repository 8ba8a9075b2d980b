// Interop with the real binkd: two nodes on 127.0.0.1, ours (2:5020/1) answering
// with the outbound that scripts filled and DoBinkOutbound merged, the other
// (2:5020/2 with its point and an address in another zone) calling. Everything
// arrives byte for byte; file attaches are sent and then deleted or truncated as
// their flow lines say; our busy flag makes binkd refuse the node, and no flag of
// ours is left afterwards. With MultiDomain binkd finds each domain's mail where
// the package puts it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "e2e/binkd.h"
#include "e2e/harness.h"
#include "e2e/packets.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

std::multiset<std::string> contents_of(const std::vector<std::string>& files) {
  std::multiset<std::string> out;
  for (const std::string& f : files) out.insert(read_file(f));
  return out;
}

// Every packet and flow file below dir, our busy flags and binkd's too.
std::vector<std::string> outbound_files(const std::string& dir) {
  return binkd::files_ending(dir, {"ut", "lo", ".bsy", ".csy"});
}

// The outbound once binkd's own session has ended: a stopped server's session
// process may still be removing its busy flags for a moment (bounded wait).
std::vector<std::string> settled_outbound_files(const std::string& dir) {
  for (int i = 0; i < 100 && !binkd::files_ending(dir, {".bsy", ".csy"}).empty(); ++i)
    ::usleep(50 * 1000);
  return outbound_files(dir);
}

TEST(BinkdInterop, EverythingAScriptPutsIntoABinkAreaArrivesByteForByte) {
  VORLA_REQUIRE_BINKD();
  TempDir dir;
  fs::create_directories(dir / "a/out");
  fs::create_directories(dir / "a/files");
  write_file(dir / "a/files/kill.bin", std::string(5000, 'k') + "\x00\x01\xff");
  write_file(dir / "a/files/trunc.txt", "truncated after sending\n");
  write_file(dir / "a/files/keep.txt", "stays\n");
  write_file(dir / "x.cfg",
             "LOGFILE vorlA.log\nDEBUG 4\nMAINADDRESS 2:5020/1 fidonet\nCHAT off\n"
             "BINKAREA a/out OUT\n");
  binkd::Node b = binkd::make_node(dir / "b", {"fidonet " + (dir / "b/out") + " 2"},
                                   "2:5020/2@fidonet 2:5020/2.7@fidonet 1:100/2@fidonet", {});
  binkd::Node a = binkd::make_node(dir / "a", {"fidonet " + (dir / "a/out") + " 2"},
                                   "2:5020/1@fidonet", {binkd::peer("2:5020/2@fidonet", b)});
  binkd::add_peer(b, binkd::peer("2:5020/1@fidonet", a));
  const std::string files = dir / "a/files/";
  RunResult r = run_init(dir,
                         "do i = 1 to 3\n"
                         "  call CreateMail 'OUT', '@2:5020/2 Sysop', '-s @Normal' i, '-l @Body' i\n"
                         "end\n"
                         "call CreateMail 'OUT', '@2:5020/2 Sysop', '-s @Crash', '-a @CRASH'\n"
                         "call CreateMail 'OUT', '@2:5020/2 Sysop', '-s @Hold', '-a @HOLD'\n"
                         "call CreateMail 'OUT', '@2:5020/2 Sysop', '-s @Direct', '-a @DIR'\n"
                         "call CreateMail 'OUT', '@2:5020/2 Sysop', '-s @Immediate', '-a @IMM'\n"
                         "call CreateMail 'OUT', '@2:5020/2.7 Point', '-s @To the point'\n"
                         "call CreateMail 'OUT', '@1:100/2 Sysop', '-s @Other zone'\n"
                         "call CreateMail 'OUT', '@2:5020/2 Sysop', '-s @" + files +
                             "kill.bin', '-a @FILE KFS'\n"
                         "call CreateMail 'OUT', '@2:5020/2 Sysop', '-s @" + files +
                             "trunc.txt', '-a @FILE TFS'\n"
                         "call CreateMail 'OUT', '@2:5020/2 Sysop', '-s @" + files +
                             "keep.txt', '-a @FILE'\n"
                         "call DoBinkOutbound 'OUT'\n"
                         "call DeInitVorla\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> packets = binkd::files_ending(dir / "a", {"ut"});
  // .OUT .CUT .HUT .DUT .IUT for the node, one for the point, one in out.001.
  ASSERT_EQ(packets.size(), 7u);
  EXPECT_TRUE(fs::exists(dir / "a/out/139c0002.pnt"));
  EXPECT_TRUE(fs::exists(dir / "a/out.001/00640002.OUT"));
  std::multiset<std::string> sent = contents_of(packets);
  for (const std::string& p : packets) EXPECT_TRUE(packets::decode(read_file(p)).ok) << p;
  EXPECT_EQ(read_file(dir / "a/out/139C0002.FLO"),
            "^" + files + "kill.bin\r\n#" + files + "trunc.txt\r\n" + files + "keep.txt\r\n");

  {
    binkd::Server server(a);
    binkd::poll(b, "2:5020/1@fidonet");
  }
  std::map<std::string, std::string> got = binkd::arrived(b);
  std::multiset<std::string> received;
  for (const auto& [name, bytes] : got)
    if (name.size() > 4 && name.substr(name.size() - 4) == ".pkt") received.insert(bytes);
  EXPECT_EQ(received, sent) << a.log();
  EXPECT_EQ(got["kill.bin"], std::string(5000, 'k') + "\x00\x01\xff");
  EXPECT_EQ(got["trunc.txt"], "truncated after sending\n");
  EXPECT_EQ(got["keep.txt"], "stays\n");
  EXPECT_FALSE(fs::exists(dir / "a/files/kill.bin"));
  EXPECT_EQ(read_file(dir / "a/files/trunc.txt"), "");
  EXPECT_EQ(read_file(dir / "a/files/keep.txt"), "stays\n");
  EXPECT_EQ(settled_outbound_files(dir / "a"), std::vector<std::string>{}) << a.log();
}

TEST(BinkdInterop, OurBusyFlagMakesBinkdRefuseTheNodeUntilWeAreDone) {
  VORLA_REQUIRE_BINKD();
  TempDir dir;
  fs::create_directories(dir / "a/out");
  write_file(dir / "x.cfg",
             "LOGFILE vorlA.log\nDEBUG 4\nMAINADDRESS 2:5020/1 fidonet\nCHAT off\n"
             "BINKAREA a/out OUT\n");
  binkd::Node b = binkd::make_node(dir / "b", {"fidonet " + (dir / "b/out") + " 2"},
                                   "2:5020/2@fidonet", {});
  binkd::Node a = binkd::make_node(dir / "a", {"fidonet " + (dir / "a/out") + " 2"},
                                   "2:5020/1@fidonet", {binkd::peer("2:5020/2@fidonet", b)});
  binkd::add_peer(b, binkd::peer("2:5020/1@fidonet", a));
  RunResult made = run_init(dir,
                            "call CreateMail 'OUT', '@2:5020/2 Sysop', '-s @Waits'\n"
                            "call DoBinkOutbound 'OUT'\n");
  ASSERT_EQ(made.exit_code, 0) << made.err;
  std::string packet = read_file(dir / "a/out/139C0002.OUT");
  binkd::Server server(a);
  // While the script reads the node's packet it holds the node's flag; the
  // other node calls meanwhile.
  const std::string call = "timeout 30 " + binkd::program() + " -p -P 2:5020/1@fidonet " + b.cfg();
  RunResult r = run_init(dir,
                         "say '--'\n"
                         "call Scan 'OUT'\n"
                         "say ReadMsg() isBusy('OUT', '2:5020/2')\n"
                         "address system '" + call + " >/dev/null 2>&1'\n"
                         "call DeInitVorla\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(answers(r), std::vector<std::string>{"1 1"});
  EXPECT_NE(b.log().find("M_BSY"), std::string::npos) << b.log();
  EXPECT_TRUE(binkd::arrived(b).empty());
  EXPECT_EQ(read_file(dir / "a/out/139C0002.OUT"), packet);
  EXPECT_FALSE(fs::exists(dir / "a/out/139c0002.bsy"));
  // Our flag is gone: the next call takes the mail (once the caller's hold after
  // the refused session is over).
  for (const std::string& f : binkd::files_ending(dir / "b/out", {".hld", ".try"})) fs::remove(f);
  binkd::poll(b, "2:5020/1@fidonet");
  std::map<std::string, std::string> got = binkd::arrived(b);
  ASSERT_EQ(got.size(), 1u) << a.log();
  EXPECT_EQ(got.begin()->second, packet);
}

TEST(BinkdInterop, MultiDomainOutboundsAreFoundByBinkdForEachDomainAndZone) {
  VORLA_REQUIRE_BINKD();
  TempDir dir;
  fs::create_directories(dir / "a/mout");
  write_file(dir / "x.cfg",
             "LOGFILE vorlA.log\nDEBUG 4\nMAINADDRESS 2:5020/1 fidonet\nCHAT off\n"
             "DATA SYSTEM AKAS\n2:5020/1 fidonet 2 1\n10:100/1 othernet 10 11\n#END#\n"
             "BINKAREA a/mout OUT AKAS MultiDomain\n");
  binkd::Node b = binkd::make_node(
      dir / "b", {"fidonet " + (dir / "b/fidonet") + " 2", "othernet " + (dir / "b/othernet") + " 10"},
      "2:5020/2@fidonet 1:100/2@fidonet 10:100/2@othernet 11:100/2@othernet", {});
  binkd::Node a = binkd::make_node(
      dir / "a",
      {"fidonet " + (dir / "a/mout/fidonet") + " 2", "othernet " + (dir / "a/mout/othernet") + " 10"},
      "2:5020/1@fidonet 10:100/1@othernet", {binkd::peer("2:5020/2@fidonet", b)});
  binkd::add_peer(b, binkd::peer("2:5020/1@fidonet", a));
  RunResult r = run_init(dir,
                         "call CreateMail 'OUT', '@2:5020/2 Sysop', '-s @Main zone'\n"
                         "call CreateMail 'OUT', '@1:100/2 Sysop', '-s @Zone 1'\n"
                         "call CreateMail 'OUT', '@10:100/2 Sysop', '-s @Othernet'\n"
                         "call CreateMail 'OUT', '@11:100/2 Sysop', '-s @Othernet 11'\n"
                         "call DoBinkOutbound 'OUT'\n"
                         "call DeInitVorla\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  for (const char* f : {"a/mout/fidonet/139C0002.OUT", "a/mout/fidonet.001/00640002.OUT",
                        "a/mout/othernet/00640002.OUT", "a/mout/othernet.00b/00640002.OUT"})
    EXPECT_TRUE(fs::exists(dir / f)) << f;
  std::multiset<std::string> sent = contents_of(binkd::files_ending(dir / "a/mout", {"ut"}));
  {
    binkd::Server server(a);
    binkd::poll(b, "2:5020/1@fidonet");
  }
  std::multiset<std::string> received;
  for (const auto& [name, bytes] : binkd::arrived(b)) received.insert(bytes);
  EXPECT_EQ(received.size(), 4u) << a.log();
  EXPECT_EQ(received, sent);
  EXPECT_EQ(settled_outbound_files(dir / "a"), std::vector<std::string>{});
}

}  // namespace
}  // namespace e2e
