// PackPkt: arcmail names, size limits, flavours and attach flags, packet mode,
// Brake-style names and what happens when an archiver or binkd gets in the way.
#include "archive/packpkt.h"

#include <filesystem>

#include "archive/arcnames.h"
#include "archive_fixture.h"
#include "bases/pkt/packet_names.h"
#include "config/areas.h"
#include "config/blocks.h"
#include "config/keywords.h"
#include "package/fatal.h"
#include "package/handlers.h"
#include "util/endian.h"
#include "util/text.h"

namespace vorla {
namespace {

namespace fs = std::filesystem;
using testing_support::slurp;

// Monday 21 December 2026, noon UTC (the tests run with the zone of the machine:
// noon is Monday in every zone from -11 to +11).
std::time_t monday() { return 1797854400; }

// A packet header to the address (zone at 48 and 36, net 22, node 2, point 52)
// with size bytes in all.
std::string packet_to(std::uint16_t zone, std::uint16_t net, std::uint16_t node,
                      std::uint16_t point = 0, std::size_t size = 60, bool stone_age = false) {
  // Never shorter than the 58 bytes of a header, all zero at first, so a field that is not set
  // below reads as 0.
  std::string p(std::max<std::size_t>(size, 58), '\0');
  auto* b = reinterpret_cast<std::uint8_t*>(p.data());
  EncodeFixed16(b + 2, node);
  EncodeFixed16(b + 18, 2);
  EncodeFixed16(b + 22, net);
  EncodeFixed16(b + 36, zone);
  // A stone-age header leaves the zone at 48 zero, so the reader has to look at offset 36.
  if (!stone_age) EncodeFixed16(b + 48, zone);
  EncodeFixed16(b + 52, point);
  // The last two bytes stay zero as the end of the packet; with the default size of 60 there is no
  // filler at all. The letters depend only on the position (M at 58, B at 59), so a second call
  // with the same arguments gives the same bytes to compare with.
  for (std::size_t i = 58; i + 2 < p.size(); ++i) p[i] = static_cast<char>('A' + (i * 7919) % 26);
  return p;
}

// Runs PackPkt on real directories under home: packets go into pkt/, and archives and flow files
// are looked for in out/ or, for the Brake style, brake/. The areas are defined through the
// configuration keywords, so the tags PKT, OUT and BRAKE work as they would from a configuration
// file.
class PackPktTest : public ArchiveTest {
 protected:
  void SetUp() override {
    ArchiveTest::SetUp();
    // Fixes the day code at MO, on which the archive names expected below depend.
    set_arcmail_clock(&monday);
    fs::create_directories(home / "pkt");
    fs::create_directories(home / "out");
    fs::create_directories(home / "brake");
    keyword("MAINADDRESS", "2:5020/1 fidonet");
    keyword("PKTAREA", home / "pkt PKT");
    keyword("BINKAREA", home / "out OUT");
    keyword("BINKAREA", home / "brake BRAKE BrakeOutbound");
    read_example_config();
  }
  // The clock is shared by the whole process; left set, it would make later tests run on this
  // Monday too.
  void TearDown() override {
    set_arcmail_clock(nullptr);
    ArchiveTest::TearDown();
  }
  static void keyword(const char* name, const std::string& arg) {
    apply_keyword(find_keyword(name), arg, "x.cfg,");
  }
  static void block(const std::string& tag, const std::vector<std::string>& lines) {
    for (const std::string& l : lines) parse_block_line(kBtAddressPacker, tag, l, "x.cfg,");
  }
  void pack(std::vector<std::optional<std::string>> args) {
    Call c;
    c.name = "PackPkt";
    c.args = std::move(args);
    fn_PackPkt(c);
  }
  std::vector<std::string> names(const std::string& dir) { return platform::list_directory(home / dir); }
  // The lines of a flow file.
  std::vector<std::string> flow(const std::string& path) {
    // Cuts at each CR LF, leaving pos after the last one. An unfinished line is not returned but
    // fails the check below: with "a\r\nb" pos stops at 3 while the size is 4.
    std::vector<std::string> out;
    std::string all = slurp(home / path);
    std::size_t pos = 0, end;
    while ((end = all.find("\r\n", pos)) != std::string::npos) {
      out.push_back(all.substr(pos, end - pos));
      pos = end + 2;
    }
    EXPECT_EQ(pos, all.size()) << "every line ends with CR LF";
    return out;
  }
  // PackPkt needs zip to build the archives, and the tests need unzip to look into them.
  bool have_zip() { return have("zip") && have("unzip"); }
};

TEST_F(PackPktTest, ArcmailNames) {
  EXPECT_EQ(arcmail_stem(FidoAddress(2, 451, 12, 0)), "D20034EC");
  EXPECT_NE(arcmail_stem(FidoAddress(2, 451, 12, 1)), "D20034EC") << "a point has its own";
  EXPECT_EQ(today_code(), "MO");
  // The character after the highest one in use is taken, whatever the case of the names, and other
  // days do not count: MO0 and mo1 give 2 in spite of TU7. After z the search starts again at 0
  // for a free character or an empty archive.
  struct Case {
    std::vector<std::string> present;  // names in the directory; "!" in front: empty
    char next;
  } cases[] = {
      {{}, '0'},
      {{"D20034EC.MO0", "D20034EC.mo1", "D20034EC.TU7"}, '2'},
      {{"D20034EC.MO9"}, 'a'},
      {{"D20034EC.MOz", "D20034EC.MO0", "D20034EC.MO1"}, '2'},
      {{"D20034EC.MOz", "D20034EC.MO0", "!D20034EC.MO1"}, '1'},
  };
  for (const Case& c : cases) {
    fs::remove_all(home / "d");
    fs::create_directories(home / "d");
    for (const std::string& n : c.present)
      write("d/" + (n[0] == '!' ? n.substr(1) : n), n[0] == '!' ? "" : "x");
    EXPECT_EQ(get_last_char(home.dir() + "d/", "D20034EC.MO?"), c.next)
        << testing::PrintToString(c.present);
  }
  // Looks at the directory of the last case, which the loop leaves in place.
  EXPECT_FALSE(fs::exists(home / "d/D20034EC.MO1")) << "the empty one was deleted to be used";
  // Every character taken: no name.
  fs::remove_all(home / "d");
  fs::create_directories(home / "d");
  // Goes from 9 straight to a, so the 36 names end in 0-9 and a-z. The result expected below is
  // the number 0, not the character '0'.
  for (char c = '0'; c <= 'z'; c = (c == '9' ? 'a' : c + 1)) write(std::string("d/D20034EC.MO") + c, "x");
  EXPECT_EQ(get_last_char(home.dir() + "d/", "D20034EC.MO?"), 0);
}

TEST_F(PackPktTest, SizeReckoning) {
  write("a.mo0", std::string(1000, 'a'));
  write("p.pkt", std::string(32000, 'p'));
  // The packet counts as its size times 10 divided by the ratio: 32000 * 10 / 32 = 10000, plus
  // 1000 for the archive, is exactly the limit of 11000. The limit itself still fits; one byte
  // less does not.
  EXPECT_TRUE(is_size_ok(home / "a.mo0", home / "p.pkt", 11000, 32));
  EXPECT_FALSE(is_size_ok(home / "a.mo0", home / "p.pkt", 10999, 32));
  EXPECT_TRUE(is_size_ok(home / "a.mo0", home / "p.pkt", 1000 + 320000 / 25, 25));
  // 64-bit: a packet of 300 MB times 10 does not wrap.
  fs::resize_file(home / "p.pkt", 300ull * 1024 * 1024);
  // 3145728000 would be negative in a signed 32-bit number and so seem to fit; reckoned properly
  // the packet counts as 98304000 bytes, far above 1 MB.
  EXPECT_FALSE(is_size_ok(home / "a.mo0", home / "p.pkt", 1024 * 1024, 32));
  // The packet alone would fit into this limit, so it is the missing archive that makes the answer
  // false.
  EXPECT_FALSE(is_size_ok(home / "none.mo0", home / "p.pkt", 1 << 30, 32));
}

TEST_F(PackPktTest, PacketHeaders) {
  FidoAddress a;
  write("pkt/1.PKT", packet_to(21, 1, 141, 0, 60, true));
  ASSERT_TRUE(get_pkt_to(home / "pkt/1.PKT", a));
  EXPECT_EQ(format_address(a), "21:1/141") << "zone from offset 36";
  write("pkt/2.PKT", packet_to(0, 5020, 7, 3, 60, true));
  ASSERT_TRUE(get_pkt_to(home / "pkt/2.PKT", a));
  EXPECT_EQ(format_address(a), "2:5020/7.3") << "no zone anywhere: the main zone";
  // One byte short of a full header.
  write("pkt/3.PKT", std::string(57, '\0'));
  EXPECT_FALSE(get_pkt_to(home / "pkt/3.PKT", a));
}

// Packet mode: the flavour of the flow file and the attach flag from the attributes.
TEST_F(PackPktTest, FlavoursAndAttachFlags) {
  // Each line gives the address, the archiver, the size limit, then flavour and flags; "-" as the
  // archiver attaches the packet itself. Nodes 2 to 5 must get their own line and not the
  // wildcard, which is left for node 6. The prefix tells the mailer what to do after sending: "^"
  // deletes the file, "#" truncates it and none leaves it alone. "^" is the default here, !KFS
  // turns it off and TFS asks for "#".
  block("FLAV", {"2:5020/2 - - HOLD", "2:5020/3 - - CRASH !KFS TFS", "2:5020/4 - - IMM",
                 "2:5020/5 - - DIR !KFS", "2:5020/* - -"});
  struct Case {
    int node;
    const char* flow;
    const char* prefix;
  } cases[] = {
      {2, "out/139C0002.HLO", "^"}, {3, "out/139C0003.CLO", "#"}, {4, "out/139C0004.ILO", "^"},
      {5, "out/139C0005.DLO", ""},  {6, "out/139C0006.FLO", "^"},
  };
  // The flow files are named by net and node in hex: 5020 is 139C, so node 2 has 139C0002. The
  // packet for it is 00000102.PKT.
  for (const Case& c : cases)
    write(strfmt("pkt/%08X.PKT", 0x100 + c.node), packet_to(2, 5020, c.node));
  pack({"PKT", "OUT", "FLAV"});
  pack({"PKT", "OUT", "FLAV"});  // a second run attaches nothing twice
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flow);
    // Compares the whole file, so a line doubled by the second run would fail here.
    EXPECT_EQ(flow(c.flow), std::vector<std::string>{std::string(c.prefix) + home.path() +
                                                      strfmt("/pkt/%08X.PKT", 0x100 + c.node)});
  }
  EXPECT_EQ(names("pkt").size(), 5u) << "attached packets stay where they are";
  EXPECT_TRUE(logged("   Created pkt attach for 2:5020/2"));
}

// A packet this run may still append messages to gets a fresh name before binkd
// is told to send it.
TEST_F(PackPktTest, PacketModeRenamesACachedPacket) {
  write("pkt/00000ABC.PKT", packet_to(2, 5020, 2));
  // Stands for a packet written earlier in this run: the entry has the name and directory of the
  // file above, and 60 is the length packet_to gives it.
  pkt::packet_name_cache().push_back({FidoAddress(2, 5020, 2, 0), FidoAddress(2, 5020, 1, 0),
                                      "00000ABC.PKT", home.dir() + "pkt/", 60});
  pack({"PKT", "OUT"});
  auto in = names("pkt");
  ASSERT_EQ(in.size(), 1u);
  EXPECT_NE(in[0], "00000ABC.PKT");
  // An entry left here would name a file that no longer exists.
  EXPECT_TRUE(pkt::packet_name_cache().empty());
  EXPECT_EQ(flow("out/139C0002.FLO"), std::vector<std::string>{"^" + home.path() + "/pkt/" + in[0]});
}

// binkd opens the path of a flow line as written: a packet keeps its spelling.
TEST_F(PackPktTest, AttachedPacketKeepsItsSpelling) {
  write("pkt/abcdef01.pkt", packet_to(2, 5020, 2));
  pack({"PKT", "OUT"});
  EXPECT_EQ(flow("out/139C0002.FLO"), std::vector<std::string>{"^" + home.path() + "/pkt/abcdef01.pkt"});
}

// A run killed between packing and attaching left an archive no flow line names:
// the next packet goes into it and it is attached.
TEST_F(PackPktTest, UnattachedArchiveIsUsedAgain) {
  if (!have_zip()) GTEST_SKIP() << "zip or unzip is not installed";
  block("ZIPS", {"2:451/12 zip -"});
  write("pkt/00000001.PKT", packet_to(2, 451, 12));
  // Run inside pkt/, so the member has no directory in its name. The packet is not removed, just
  // as after a kill, so PackPkt meets it again; it must still come out of the archive only once.
  // The 3 at the end shows that this archive was used, as a new one would have another character.
  ASSERT_EQ(platform::run_program({"zip", "-q", home / "out/D20034EC.MO3", "00000001.PKT"},
                                  home / "pkt"), 0);
  write("pkt/00000002.PKT", packet_to(2, 451, 12, 0, 80));
  pack({"PKT", "OUT", "ZIPS"});
  EXPECT_EQ(flow("out/01C3000C.FLO"), std::vector<std::string>{"#" + home.path() + "/out/D20034EC.MO3"});
  EXPECT_EQ(platform::run_program({"unzip", "-qq", home / "out/D20034EC.MO3", "-d", home / "x"}), 0);
  EXPECT_EQ(names("x"), (std::vector<std::string>{"00000001.PKT", "00000002.PKT"}));
  EXPECT_TRUE(names("pkt").empty());
}

TEST_F(PackPktTest, ArchivesWithASizeLimit) {
  if (!have_zip()) GTEST_SKIP() << "zip or unzip is not installed";
  // The first packet for 2:5020/2 fits, as 937 is below 1024. The second would need an archive of
  // at most 87 bytes, but the headers of a zip with one 12-character name already take 122, so it
  // starts MO1 however well the first one was compressed.
  block("ZIPS", {"2:5020/2 zip 1k", "2:451/12 zip -"});
  write("pkt/00000001.PKT", packet_to(2, 5020, 2, 0, 3000));
  write("pkt/00000002.PKT", packet_to(2, 5020, 2, 0, 3000));
  write("pkt/00000003.PKT", packet_to(2, 451, 12, 0, 3000));
  write("pkt/00000004.PKT", packet_to(2, 451, 12, 0, 3000));
  pack({"PKT", "OUT", "ZIPS"});
  EXPECT_TRUE(names("pkt").empty()) << testing::PrintToString(names("pkt"));
  // 2:5020/2: 3000 bytes reckoned as 937: with the first archive the second passes 1k.
  const std::string s = arcmail_stem(FidoAddress(2, 5020, 2, 0));
  EXPECT_EQ(flow("out/139C0002.FLO"), (std::vector<std::string>{"#" + home.path() + "/out/" + s + ".MO0",
                                                                "#" + home.path() + "/out/" + s + ".MO1"}));
  // 2:451/12: no limit, one archive for both.
  EXPECT_EQ(flow("out/01C3000C.FLO"), std::vector<std::string>{"#" + home.path() + "/out/D20034EC.MO0"});
  EXPECT_EQ(platform::run_program({"unzip", "-qq", home / "out/D20034EC.MO0", "-d", home / "x"}), 0);
  EXPECT_EQ(slurp(home / "x/00000003.PKT"), packet_to(2, 451, 12, 0, 3000));
  EXPECT_EQ(slurp(home / "x/00000004.PKT"), packet_to(2, 451, 12, 0, 3000));
  EXPECT_TRUE(logged("   Create arcmail attach for 2:451/12"));
}

// After binkd sent an archive and truncated it, the next packet goes into an
// archive with something in it, and its flow line is there again.
TEST_F(PackPktTest, SentArchiveIsNotAppendedTo) {
  if (!have_zip()) GTEST_SKIP() << "zip or unzip is not installed";
  block("ZIPS", {"2:451/12 zip -"});
  write("pkt/00000001.PKT", packet_to(2, 451, 12));
  pack({"PKT", "OUT", "ZIPS"});
  const std::string line = "#" + home.path() + "/out/D20034EC.MO0";
  ASSERT_EQ(flow("out/01C3000C.FLO"), std::vector<std::string>{line});
  // What binkd does with "#": the archive is truncated and the line removed.
  fs::resize_file(home / "out/D20034EC.MO0", 0);
  // Without this the old line would still be there, and the check for one line could not show that
  // PackPkt wrote it.
  write("out/01C3000C.FLO", "");
  write("pkt/00000002.PKT", packet_to(2, 451, 12, 0, 100));
  pack({"PKT", "OUT", "ZIPS"});
  EXPECT_TRUE(names("pkt").empty());
  auto lines = flow("out/01C3000C.FLO");
  ASSERT_EQ(lines.size(), 1u);
  // The name is read from the flow line after its "#", as the test leaves open whether MO0 is used
  // again or a new name is taken.
  std::string archive = lines[0].substr(1);
  EXPECT_GT(fs::file_size(archive), 0u);
  EXPECT_EQ(platform::run_program({"unzip", "-qq", archive, "-d", home / "x"}), 0);
  // The first packet was already sent and must not go out a second time.
  EXPECT_EQ(names("x"), std::vector<std::string>{"00000002.PKT"});
}

TEST_F(PackPktTest, NomoveAndBrakeStyle) {
  if (!have_zip()) GTEST_SKIP() << "zip or unzip is not installed";
  block("ZIPS", {"2:451/12 zip - HOLD"});
  write("pkt/00000001.PKT", packet_to(2, 451, 12));
  // With NoMove the archive is built and stays among the packets, and the flow line points there
  // instead of to the outbound.
  pack({"PKT", "OUT", "ZIPS", "NoMove"});
  EXPECT_EQ(flow("out/01C3000C.HLO"), std::vector<std::string>{"#" + home.path() + "/pkt/D20034EC.MO0"});
  EXPECT_EQ(names("pkt"), std::vector<std::string>{"D20034EC.MO0"});

  write("pkt/00000002.PKT", packet_to(2, 451, 12));
  // The free character is looked for in brake/, so the name is MO0 again although pkt/ still holds
  // an archive of that name.
  pack({"PKT", "BRAKE", "ZIPS"});
  EXPECT_EQ(flow("brake/fidonet.2.451.12.0.Hold.List"),
            std::vector<std::string>{"#" + home.path() + "/brake/D20034EC.MO0"});
  EXPECT_EQ(names("pkt"), std::vector<std::string>{"D20034EC.MO0"});

  // Three arguments, the third no block: the option.
  write("pkt/00000003.PKT", packet_to(2, 451, 12));
  pack({"PKT", "OUT", "nomove"});
  // With no block there is neither archiver nor flavour: the packet itself is attached in the
  // normal flow file, apart from the HLO above. With four arguments an unknown third one is a
  // fatal error instead, see ArgumentErrors.
  EXPECT_EQ(flow("out/01C3000C.FLO"), std::vector<std::string>{"^" + home.path() + "/pkt/00000003.PKT"});
}

TEST_F(PackPktTest, PacketStaysWhenItsTurnFails) {
  // FAIL reports an error by its exit code. LIAR reports success, but the archive it writes ($0 is
  // the %a after the command) holds "junk", which does not begin with its own ident 4c; an exit
  // code of 0 must not be enough to delete the packet.
  write("compress.cfg",
        "Archiver FAIL\n Extension F\n Ident 0,50\n Add sh -c \"exit 2\" %a %f\n"
        " Extract sh %a %f\nEnd Archiver\n"
        "Archiver LIAR\n Extension L\n Ident 0,4c\n Add sh -c \"echo junk > $0\" %a %f\n"
        " Extract sh %a %f\nEnd Archiver\n");
  ASSERT_TRUE(read_compress_cfg(home / "compress.cfg"));
  block("BAD", {"2:451/12 fail -", "2:451/13 liar -"});
  write("pkt/00000001.PKT", packet_to(2, 451, 12));
  write("pkt/00000002.PKT", packet_to(2, 451, 13));
  write("pkt/00000003.PKT", "short");
  pack({"PKT", "OUT", "BAD"});
  EXPECT_EQ(names("pkt"), (std::vector<std::string>{"00000001.PKT", "00000002.PKT", "00000003.PKT"}));
  EXPECT_FALSE(fs::exists(home / "out/01C3000C.FLO"));
  EXPECT_FALSE(fs::exists(home / "out/01C3000D.FLO"));
  // A failed archiver must leave no archive behind, nor a flow line that names one.
  EXPECT_FALSE(fs::exists(home / "out/D20034EC.MO0"));
  EXPECT_TRUE(logged("PackPkt: adding to archive: " + home.path() + "/out/D20034EC.MO0 - error: packer reported 2"));
  EXPECT_TRUE(logged("PackPkt: error reading pkt header, file `" + home.path() + "/pkt/00000003.PKT'"));
}

TEST_F(PackPktTest, BusySystemIsSkipped) {
  // Written in lower case on purpose: the busy file must be found although the flow file names are
  // in upper case.
  write("out/01c3000c.bsy", "4242\n");
  write("pkt/00000001.PKT", packet_to(2, 451, 12));
  pack({"PKT", "OUT"});
  EXPECT_FALSE(fs::exists(home / "out/01C3000C.FLO"));
  EXPECT_TRUE(logged("Skipping busy system: 2:451/12"));
}

TEST_F(PackPktTest, ArgumentErrors) {
  block("ZIPS", {"2:451/12 zip -"});
  struct Case {
    std::vector<std::optional<std::string>> args;
    const char* message;
  } cases[] = {
      {{"NOPE", "OUT"}, "REXX (PackPkt), PKT area undefined: `NOPE'\n"},
      {{"PKT", "NOPE"}, "REXX (PackPkt), binkarea undefined: `NOPE'\n"},
      {{"PKT", "OUT", "NOPE", "nomove"}, "REXX (PackPkt), no such Data AddressPacker block: `NOPE'\n"},
  };
  for (const Case& c : cases) {
    try {
      pack(c.args);
      // Reached only when PackPkt returns, that is when the expected fatal error did not come.
      ADD_FAILURE() << c.message;
    } catch (const FatalError& e) {
      EXPECT_EQ(e.log_text(), c.message);
    }
  }
}

}  // namespace
}  // namespace vorla
