// Packet areas read, passed on, changed and written by scripts: the real packets
// of the shared data folder read field by field and passed through byte for byte,
// messages killed, moved and changed, and damaged packets put aside.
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
using packets::Packet;

const char* const kRealPackets[] = {
    "crashmail-15bba400.pkt", "python-ftn-sample.pkt", "wwiv-mystic-0d73f767.pkt",
    "wwiv-mystic-0e7c5b69.pkt", "fsxnet/9e9f245c.pkt", "fsxnet/9e9f2d64.pkt",
    "fsxnet/9e9f3a5b.pkt", "fsxnet/9eb21961.pkt", "fsxnet/9eb27d61.pkt",
    "fsxnet/9eb2955c.pkt", "fsxnet/9eb8365c.pkt", "fsxnet/9ec7935b.pkt",
    "fsxnet/9ed84100.pkt", "fsxnet/9ed93700.pkt", "fsxnet/bundle.pkt",
};

std::string shared(const std::string& name) { return std::string(VORLA_SHARED_DATA) + "/pkt/" + name; }

bool have_shared() { return file_exists(shared("fsxnet/bundle.pkt")); }

const char* const kConfig =
    "LOGFILE vorlA.log\n"
    "DEBUG 4\n"
    "MAINADDRESS 2:5020/1 fidonet\n"
    "CHAT off\n"
    "PKTAREA in IN\n"
    "PKTAREA echoin ECHOIN echomail\n"
    "PKTAREA out OUT\n"
    "FIDOAREA echo ECHO echomail\n"
    "FIDOAREA net NET\n";

void make_tree(const TempDir& dir) {
  e2e::make_tree(dir, {"in", "echoin", "out", "echo", "net"}, kConfig);
}

// The script's lines for every message: its header fields, the packet's addresses,
// the route and each kludge.
const char* const kListAll =
    "say '--'\n"
    "say 'count' Scan('ECHOIN')\n"
    "n = 0\n"
    "do while ReadMsg() = 1\n"
    "  n = n + 1\n"
    "  say 'm|'GetFrom()'|'GetTo()'|'GetSubject()'|'ExpandMacro('PKTFROM')'|'ExpandMacro('PKTTO')'|'GetRouting()\n"
    "  call GetKludges 'k'\n"
    "  do i = 1 to k.0; say 'k|'k.i; end\n"
    "end\n"
    "say 'total' n\n"
    "call DeInitVorla\n";

// Every real packet read by a script: every message with its names, subject,
// packet addresses, route and kludges as an independent reading of the bytes gives
// them; and with nothing changed every file is byte-identical afterwards. (The area
// is an echomail area: in a netmail area reading stamps netmail with the own Via
// line, which is a change; see NetmailStampedOnReadingLeavesItsPacket.)
TEST(PktArea, RealPacketsAreReadFieldByFieldAndPassedThroughUnchanged) {
  if (!have_shared()) GTEST_SKIP() << "shared test data missing: " << shared("");
  TempDir dir;
  make_tree(dir);
  std::vector<std::string> names;
  std::vector<std::string> expected;
  std::vector<std::vector<std::string>> expected_kludges;
  int i = 0;
  for (const char* real : kRealPackets) {
    std::string name = "p" + std::to_string(10 + i++) + ".pkt";
    std::string bytes = read_file(shared(real));
    write_file(dir / ("echoin/" + name), bytes);
    names.push_back(name);
    Packet p = packets::decode(bytes);
    ASSERT_TRUE(p.ok) << real;
    std::string from = packets::address(p.orig_zone, p.orig_net, p.orig_node, p.orig_point);
    std::string to = packets::address(p.dest_zone, p.dest_net, p.dest_node, p.dest_point);
    for (const packets::Message& m : p.messages) {
      expected.push_back(m.from + "|" + m.to + "|" + m.subject + "|" + from + "|" + to + "|" + to);
      expected_kludges.push_back(packets::kludges(m.text));
    }
  }
  ASSERT_EQ(expected.size(), 45u);
  RunResult r = run_init(dir, kListAll);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::vector<std::string> got = answers(r);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got[0], "count 0");
  EXPECT_EQ(got.back(), "total 45");
  // One "m|" line per message, its kludge lines after it.
  std::size_t n = 0;
  std::vector<std::string> kl;
  auto check_kludges = [&] {
    if (n == 0) return;
    for (const std::string& k : expected_kludges[n - 1])
      EXPECT_TRUE(contains_line(kl, k)) << "message " << n << ": " << k;
    kl.clear();
  };
  for (const std::string& line : got) {
    if (line.rfind("m|", 0) == 0) {
      check_kludges();
      ASSERT_LT(n, expected.size());
      // GetFrom and GetTo give "address name"; the names must end them.
      std::vector<std::string> f, e;
      std::size_t a = 2, b;
      while ((b = line.find('|', a)) != std::string::npos) {
        f.push_back(line.substr(a, b - a));
        a = b + 1;
      }
      f.push_back(line.substr(a));
      a = 0;
      while ((b = expected[n].find('|', a)) != std::string::npos) {
        e.push_back(expected[n].substr(a, b - a));
        a = b + 1;
      }
      e.push_back(expected[n].substr(a));
      ASSERT_EQ(f.size(), 6u) << line;
      SCOPED_TRACE(line);
      EXPECT_TRUE(f[0].size() >= e[0].size() && f[0].ends_with(" " + e[0])) << e[0];
      EXPECT_TRUE(f[1].ends_with(" " + e[1])) << e[1];
      EXPECT_EQ(f[2], e[2]);
      EXPECT_EQ(f[3], e[3]);
      EXPECT_EQ(f[4], e[4]);
      EXPECT_EQ(f[5], e[5]);
      ++n;
    } else if (line.rfind("k|", 0) == 0) {
      kl.push_back(line.substr(2));
    }
  }
  check_kludges();
  EXPECT_EQ(n, 45u);
  i = 0;
  for (const char* real : kRealPackets)
    EXPECT_TRUE(read_file(dir / ("echoin/" + names[i++])) == read_file(shared(real))) << real;
  EXPECT_EQ(packets::files_with_extension(dir / "echoin", ".pkt").size(), 15u);
  EXPECT_TRUE(logged(dir, "Opening 2+ Pkt `echoin/p24.pkt'  from 21:1/141 to 21:1/100"));
}

// Moving every message to a *.MSG echo area empties the packets: they are deleted.
TEST(PktArea, MovingEveryMessageAwayDeletesThePackets) {
  if (!have_shared()) GTEST_SKIP() << "shared test data missing: " << shared("");
  TempDir dir;
  make_tree(dir);
  write_file(dir / "in/a.pkt", read_file(shared("wwiv-mystic-0e7c5b69.pkt")));
  write_file(dir / "in/b.pkt", read_file(shared("crashmail-15bba400.pkt")));
  RunResult r = run_init(dir,
               "call Scan 'IN'\n"
               "do while ReadMsg() = 1; call Move 'ECHO'; end\n"
               "call DeInitVorla\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(file_exists(dir / "in/a.pkt"));
  EXPECT_FALSE(file_exists(dir / "in/b.pkt"));
  EXPECT_TRUE(fs::is_empty(dir / "in"));
  std::vector<std::string> subjects;
  for (int n = 1; n <= 4; ++n) subjects.push_back(read_msg_file(dir / ("echo/" + std::to_string(n) + ".msg")).subject);
  EXPECT_EQ(subjects, (std::vector<std::string>{"test5", "test 6", "test 7", "Dupe check"})) << read_file(dir / "vorlA.log");
  EXPECT_TRUE(logged(dir, "update_pkt: kill empty file `in/a.pkt'"));
}

// In a netmail area the package stamps every netmail with its own Via line as it
// reads it: the stamped netmail leaves its packet for a new one (the Via line at its
// end), the echomail stays where it was, and every message is in exactly one packet.
TEST(PktArea, NetmailStampedOnReadingLeavesItsPacket) {
  if (!have_shared()) GTEST_SKIP() << "shared test data missing: " << shared("");
  TempDir dir;
  make_tree(dir);
  std::string bundle = read_file(shared("fsxnet/bundle.pkt"));
  write_file(dir / "in/bundle.pkt", bundle);
  RunResult r = run_init(dir, "call Scan 'IN'\ndo while ReadMsg() = 1; end\ncall DeInitVorla\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  Packet before = packets::decode(bundle);
  Packet kept = packets::decode(read_file(dir / "in/bundle.pkt"));
  ASSERT_TRUE(kept.ok);
  std::vector<std::string> all = packets::files_with_extension(dir / "in", ".pkt");
  ASSERT_EQ(all.size(), 2u);
  Packet moved = packets::decode(read_file(all[0].ends_with("/bundle.pkt") ? all[1] : all[0]));
  ASSERT_TRUE(moved.ok);
  EXPECT_EQ(kept.messages.size(), 24u);
  EXPECT_EQ(moved.messages.size(), 3u);
  std::size_t k = 0, m = 0;
  for (const packets::Message& msg : before.messages) {
    if (msg.text.rfind("AREA:", 0) == 0) {
      ASSERT_LT(k, kept.messages.size());
      EXPECT_EQ(kept.messages[k++].bytes, msg.bytes);
    } else {
      ASSERT_LT(m, moved.messages.size());
      const std::string& text = moved.messages[m++].text;
      EXPECT_EQ(text.substr(0, msg.text.size()), msg.text);
      EXPECT_EQ(text.substr(msg.text.size(), 24), "\x01Via 2:5020/1@fidonet @2");
    }
  }
}

// A message changed in place leaves its packet for another one of the same
// directory; the packet keeps the others byte for byte.
TEST(PktArea, ChangedMessageGoesToAnotherPacketOfTheArea) {
  if (!have_shared()) GTEST_SKIP() << "shared test data missing: " << shared("");
  TempDir dir;
  make_tree(dir);
  std::string original = read_file(shared("wwiv-mystic-0e7c5b69.pkt"));
  write_file(dir / "in/a.pkt", original);
  RunResult r = run_init(dir,
                         "call Scan 'IN'\n"
                         "n = 0\n"
                         "do while ReadMsg() = 1\n"
                         "  n = n + 1\n"
                         "  if n = 2 then call ChangeMail '-s @Changed subject'\n"
                         "end\n"
                         "call DeInitVorla\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  Packet before = packets::decode(original);
  Packet after = packets::decode(read_file(dir / "in/a.pkt"));
  ASSERT_TRUE(after.ok);
  ASSERT_EQ(after.messages.size(), 2u);
  EXPECT_EQ(after.messages[0].bytes, before.messages[0].bytes);
  EXPECT_EQ(after.messages[1].bytes, before.messages[2].bytes);
  std::vector<std::string> others = packets::files_with_extension(dir / "in", ".pkt");
  ASSERT_EQ(others.size(), 2u);
  std::string other = others[0].ends_with("/a.pkt") ? others[1] : others[0];
  Packet moved = packets::decode(read_file(other));
  ASSERT_TRUE(moved.ok);
  ASSERT_EQ(moved.messages.size(), 1u);
  EXPECT_EQ(moved.messages[0].subject, "Changed subject");
  EXPECT_EQ(packets::address(moved.orig_zone, moved.orig_net, moved.orig_node, 0), "21:1/2");
  EXPECT_TRUE(logged(dir, "   2 updated in IN"));
}

// A bounced netmail goes back to its sender: it leaves its packet for a packet of
// the area addressed to where the sender is.
TEST(PktArea, BouncedNetmailLeavesForAPacketToItsSender) {
  if (!have_shared()) GTEST_SKIP() << "shared test data missing: " << shared("");
  TempDir dir;
  make_tree(dir);
  write_file(dir / "in/s.pkt", read_file(shared("python-ftn-sample.pkt")));
  RunResult r = run_init(dir,
                         "call Scan 'IN'\n"
                         "call ReadMsg\n"
                         "call Bounce '-l @Nobody of that name here.'\n"
                         "call DeInitVorla\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(file_exists(dir / "in/s.pkt"));
  std::vector<std::string> all = packets::files_with_extension(dir / "in", ".pkt");
  ASSERT_EQ(all.size(), 1u);
  Packet p = packets::decode(read_file(all[0]));
  ASSERT_TRUE(p.ok);
  ASSERT_EQ(p.messages.size(), 1u);
  EXPECT_EQ(packets::address(p.dest_zone, p.dest_net, p.dest_node, p.dest_point), "1:322/761");
  EXPECT_EQ(p.messages[0].to, "Lars");
  EXPECT_NE(p.messages[0].text.find("Nobody of that name here."), std::string::npos);
}

// Damaged packets: the 60-byte one and the grunged one get .BAD names (the first
// beside an older .BAD of its name), the good one is read.
TEST(PktArea, DamagedPacketsArePutAsideAndReadingGoesOn) {
  if (!have_shared()) GTEST_SKIP() << "shared test data missing: " << shared("");
  TempDir dir;
  make_tree(dir);
  std::string good = read_file(shared("crashmail-15bba400.pkt"));
  write_file(dir / "in/a.pkt", good.substr(0, 58) + std::string(2, '\0'));
  write_file(dir / "in/A.BAD", "older");
  write_file(dir / "in/b.pkt", good.substr(0, good.size() - 3) + "xyz");
  write_file(dir / "in/c.pkt", good);
  RunResult r = run_init(dir,
                         "say '--'\n"
                         "call Scan 'IN'\n"
                         "do while ReadMsg() = 1; say GetSubject(); end\n"
                         "call DeInitVorla\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(answers(r), std::vector<std::string>{"Dupe check"});
  EXPECT_EQ(read_file(dir / "in/A.BAD"), "older");
  EXPECT_TRUE(file_exists(dir / "in/b.BAD"));
  EXPECT_EQ(read_file(dir / "in/c.pkt"), good);
  std::vector<std::string> bad = packets::files_with_extension(dir / "in", ".bad");
  EXPECT_EQ(bad.size(), 3u);
  EXPECT_TRUE(logged(dir, "read_pkt error: incorrect length of file: `in/a.pkt'"));
  EXPECT_TRUE(logged(dir, "read_pkt error: grunged pkt/?ut file: `in/b.pkt'"));
}

// A script that stops half way through a packet: the clean-up writes it back with
// what is left unread.
TEST(PktArea, ClosingHalfWayKeepsTheUnreadMessages) {
  if (!have_shared()) GTEST_SKIP() << "shared test data missing: " << shared("");
  TempDir dir;
  make_tree(dir);
  std::string original = read_file(shared("wwiv-mystic-0e7c5b69.pkt"));
  write_file(dir / "in/a.pkt", original);
  RunResult r = run_init(dir,
                         "call Scan 'IN'\n"
                         "call ReadMsg\n"
                         "call Kill\n"
                         "call ReadMsg\n"
                         "call DeInitVorla\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  Packet before = packets::decode(original);
  Packet after = packets::decode(read_file(dir / "in/a.pkt"));
  ASSERT_EQ(after.messages.size(), 2u);
  EXPECT_EQ(after.messages[0].bytes, before.messages[1].bytes);
  EXPECT_EQ(after.messages[1].bytes, before.messages[2].bytes);
}

}  // namespace
}  // namespace e2e
