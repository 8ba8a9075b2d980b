// Arcmail end to end with the real binkd: PackPkt bundles the packets of a pkt
// area, binkd sends the archive and truncates it ("#"), the next PackPkt packs into
// a new archive and binkd sends that too; the other node's inbound is unpacked by
// a script and every message arrives exactly once.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "e2e/binkd.h"
#include "e2e/harness.h"
#include "e2e/packets.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

TEST(ArcmailBinkd, PackedSentTruncatedPackedAgainUnpackedOnce) {
  VORLA_REQUIRE_BINKD();
  if (!fs::exists("/usr/bin/zip") || !fs::exists("/usr/bin/unzip"))
    GTEST_SKIP() << "zip or unzip is not installed";
  TempDir dir;
  for (const char* d : {"a/out", "a/pkt"}) fs::create_directories(dir / d);
  write_file(dir / "x.cfg",
             "LOGFILE vorlA.log\nDEBUG 4\nMAINADDRESS 2:5020/1 fidonet\nCHAT off\n"
             "COMPRESSFILE " VORLA_SOURCE_DIR "/examples/compress.cfg\n"
             "DATA ADDRESSPACKER ZIPS\n2:5020/2 zip -\n#END#\n"
             "PKTAREA a/pkt PKT\nBINKAREA a/out OUT\n");
  // Node b is made first because a's node line needs the port b was given; a's port is known only
  // afterwards, so b gets its line through add_peer.
  binkd::Node b = binkd::make_node(dir / "b", {"fidonet " + (dir / "b/out") + " 2"},
                                   "2:5020/2@fidonet", {});
  binkd::Node a = binkd::make_node(dir / "a", {"fidonet " + (dir / "a/out") + " 2"},
                                   "2:5020/1@fidonet", {binkd::peer("2:5020/2@fidonet", b)});
  binkd::add_peer(b, binkd::peer("2:5020/1@fidonet", a));
  // One pass from mail to delivery: round(1) writes messages 1 to 4 and round(5) messages 5 to 8,
  // so each subject is unique over both rounds.
  auto round = [&](int first) {
    std::string body;
    for (int i = first; i < first + 4; ++i)
      body += "call CreateMail 'PKT', '@2:5020/2 Sysop', '-s @Message " + std::to_string(i) +
              "', '-l @Body " + std::to_string(i) + "'\n";
    RunResult r = run_init(dir, body + "call PackPkt 'PKT', 'OUT', 'ZIPS'\ncall DeInitVorla\n");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(binkd::files_ending(dir / "a/pkt", {".pkt"}).empty()) << "every packet packed";
    // The flow file is named after net and node in hex, four digits each: 5020 is 139C and 2 is
    // 0002. It is read before the server starts, since the session changes it.
    std::string flow = read_file(dir / "a/out/139C0002.FLO");
    ASSERT_EQ(flow.substr(0, 1), "#") << flow;
    // Hold and try files from an earlier session could keep b from calling a again at once.
    for (const std::string& f : binkd::files_ending(dir / "b/out", {".hld", ".try"})) fs::remove(f);
    // The server stops when the lambda returns, so the archive sizes are checked after that.
    binkd::Server server(a);
    binkd::poll(b, "2:5020/1@fidonet");
  };
  round(1);
  // binkd truncated the archive and emptied the flow file.
  auto archives = [&] {
    std::vector<std::string> out;
    // Eight characters, a dot and three more make 12; the flow file has the same shape and is left
    // out by its extension.
    for (const auto& e : fs::directory_iterator(dir / "a/out"))
      if (e.path().filename().string().size() == 12 && e.path().extension() != ".FLO")
        out.push_back(e.path().string());
    return out;
  };
  for (const std::string& f : archives()) EXPECT_EQ(fs::file_size(f), 0u) << f << a.log();
  round(5);
  for (const std::string& f : archives()) EXPECT_EQ(fs::file_size(f), 0u) << f << a.log();
  // One file per round: the second round's mail has to arrive as an archive of its own beside the
  // first.
  ASSERT_EQ(binkd::arrived(b).size(), 2u) << b.log();

  // The inbound is given as a path because x.cfg defines no area for it.
  RunResult u = run_init(dir, "call Unpack '@path b/in'\ncall DeInitVorla\n");
  ASSERT_EQ(u.exit_code, 0) << u.err;
  std::map<std::string, int> subjects;
  for (const std::string& f : binkd::files_ending(dir / "b/in", {".pkt"})) {
    packets::Packet p = packets::decode(read_file(f));
    ASSERT_TRUE(p.ok) << f;
    for (const packets::Message& m : p.messages) ++subjects[m.subject];
  }
  // A count of 0 means a lost message, 2 a duplicated one. Looking up a missing subject also
  // inserts it, so the size check below catches only subjects outside these eight.
  for (int i = 1; i <= 8; ++i) EXPECT_EQ(subjects["Message " + std::to_string(i)], 1) << i;
  EXPECT_EQ(subjects.size(), 8u);
  for (const auto& e : fs::directory_iterator(dir / "b/in")) {
    std::string n = e.path().filename().string();
    // Only the lock file and unpacked packets may remain; an archive still here fails the test.
    EXPECT_TRUE(n == ".vorla-unpack.lock" || n.substr(n.size() - 4) == ".pkt" ||
                n.substr(n.size() - 4) == ".PKT")
        << "left in the inbound: " << n;
  }
}

}  // namespace
}  // namespace e2e
