// The one rule from an address to its directory, base name and busy flag, the
// address read back from a path, and the flavours of file names.
#include "outbound/outbound_names.h"

#include <gtest/gtest.h>

#include "config/blocks.h"
#include "message/attributes.h"
#include "outbound/outbound_fixture.h"

namespace vorla::outbound_testing {
namespace {

using outbound::bink_place;

// Adds two AKAS lines to the shared set-up. The MultiDomain cases depend on them: they tie zones
// 10 and 11 to othernet and zones 2 and 1 to fidonet, and the system's own address in each domain
// decides which zone gets the directory without extension.
class NamesTest : public OutboundTest {
 protected:
  void SetUp() override {
    OutboundTest::SetUp();
    parse_block_line(find_block_type("SYSTEM"), "AKAS", "10:100/1 othernet 10 11", "test,");
    parse_block_line(find_block_type("SYSTEM"), "AKAS", "2:5020/1 fidonet 2 1", "test,");
  }
};

// The base name is net and node as four hex digits each: 451 is 1C3 and 12 is C, so 2:451/12 gives
// 01C3000C. A point goes one level down into a .pnt directory, named by its number in eight
// digits. Without MultiDomain the zone is a hex extension of three digits or more (10 gives .00a,
// 4660 gives .1234), left out for the main address's own zone unless NoMainZone is set. Flag names
// are lower case even where the base name is upper case.
TEST_F(NamesTest, AddressToZoneDirectoryBaseNameAndFlag) {
  struct Case {
    const char* main;  // main address
    const char* options;
    const char* address;
    const char* base;  // relative to the scratch directory
    const char* flag;
  } cases[] = {
      {"2:5020/1@fidonet", "", "2:451/12", "out/01C3000C", "out/01c3000c.bsy"},
      {"1:1/1@fidonet", "", "2:451/12", "out.002/01C3000C", "out.002/01c3000c.bsy"},
      {"2:5020/1@fidonet", "", "2:451/12.7", "out/01c3000c.pnt/00000007",
       "out/01c3000c.pnt/00000007.bsy"},
      {"2:5020/1@fidonet", "NoMainZone", "2:451/12", "out.002/01C3000C", "out.002/01c3000c.bsy"},
      {"2:5020/1@fidonet", "", "4660:1/2", "out.1234/00010002", "out.1234/00010002.bsy"},
      {"2:5020/1@fidonet", "", "10:65535/65535", "out.00a/FFFFFFFF", "out.00a/ffffffff.bsy"},
      // MultiDomain: a domain directory inside the outbound; the zone of this
      // system's address in the domain is its directory without extension, as
      // binkd reads "domain othernet <dir> 10".
      {"2:5020/1@fidonet", "MultiDomain AKAS", "2:451/12", "out/fidonet/01C3000C",
       "out/fidonet/01c3000c.bsy"},
      {"2:5020/1@fidonet", "MultiDomain AKAS", "1:451/12", "out/fidonet.001/01C3000C",
       "out/fidonet.001/01c3000c.bsy"},
      {"2:5020/1@fidonet", "MultiDomain AKAS", "10:451/12.3", "out/othernet/01c3000c.pnt/00000003",
       "out/othernet/01c3000c.pnt/00000003.bsy"},
      {"2:5020/1@fidonet", "MultiDomain AKAS", "11:451/12", "out/othernet.00b/01C3000C",
       "out/othernet.00b/01c3000c.bsy"},
      {"2:5020/1@fidonet", "MultiDomain", "3:451/12", "out/fidonet.003/01C3000C",
       "out/fidonet.003/01c3000c.bsy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.address) + " " + c.options);
    ASSERT_TRUE(parse_address(c.main, settings().main_address));
    // Forgets the area of the previous case, so that the tag OUT finds the one defined with this
    // case's options.
    areas() = AreaLists();
    std::string options = c.options;
    define_bink("out", "OUT", options);
    FidoAddress a;
    ASSERT_TRUE(parse_address(c.address, a));
    outbound::OutboundPlace p = bink_place(a, *find_bink_area("OUT"));
    EXPECT_EQ(p.base, dir / c.base);
    EXPECT_EQ(p.flag, dir / c.flag);
    // The reader finds the same address in the path the writer makes.
    FidoAddress back;
    // Paths with a domain directory are not read back. In the others the zone may be missing from
    // the path: out/01C3000C has none, yet must give 2:451/12 again.
    if (options.find("MultiDomain") == std::string::npos) {
      ASSERT_TRUE(outbound::address_of_flow_path(p.base + ".OUT", back));
      EXPECT_EQ(format_address(back), format_address(a));
    }
  }
}

TEST_F(NamesTest, MakingAPlaceCreatesZoneAndPointDirectoriesOnly) {
  define_bink("out", "OUT");
  FidoAddress a;
  ASSERT_TRUE(parse_address("1:451/12.7", a));
  outbound::OutboundPlace p;
  ASSERT_TRUE(outbound::make_bink_place(a, *find_bink_area("OUT"), p));
  EXPECT_TRUE(fs::is_directory(dir / "out.001/01c3000c.pnt"));
  // tree() lists regular files, so an empty result shows that no busy flag or flow file was
  // written along with the directories.
  EXPECT_TRUE(tree().empty());
  // A file where the zone directory belongs is not ours to delete.
  areas() = AreaLists();
  define_bink("x", "X");
  testing_support::spit(dir / "x.001", "not a dir");
  // Zone 1 needs the directory x.001, which cannot be created while a file has that name; the
  // caller learns of it from the return value.
  EXPECT_FALSE(outbound::make_bink_place(a, *find_bink_area("X"), p));
  EXPECT_EQ(testing_support::slurp(dir / "x.001"), "not a dir");
}

// The test creates none of these paths, so the address has to come from the text alone. In
// OUT.00A/01C3000C.PNT/00000007.CUT, 00A is zone 10, 01C3 net 451, 000C node 12 and the last name
// point 7.
TEST_F(NamesTest, AddressOfFlowPathReadsAnyCaseAndRefusesNonHexNames) {
  struct Case {
    const char* path;
    bool ok;
    const char* address;
  } cases[] = {
      {"/o/out/01C3000C.FLO", true, "2:451/12"},
      {"/o/out.003/01c3000c.hlo", true, "3:451/12"},
      {"/o/OUT.00A/01C3000C.PNT/00000007.CUT", true, "10:451/12.7"},
      {"/o/binkd.out/01C3000C.FLO", true, "2:451/12"},  // not a zone extension
      {"/o/out/0000000G.FLO", false, ""},
      {"/o/out/01c3000c.pnt/0000000Z.FLO", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    FidoAddress a;
    ASSERT_EQ(outbound::address_of_flow_path(c.path, a), c.ok);
    if (c.ok) {
      EXPECT_EQ(format_address(a), c.address);
    }
  }
}

TEST_F(NamesTest, FlavoursAndBrakeNames) {
  EXPECT_EQ(outbound::flavour_of_file("/o/01C3000C.CUT"), kFlavourCrash);
  EXPECT_EQ(outbound::flavour_of_file("/o/01c3000c.hlo"), kFlavourHold);
  EXPECT_EQ(outbound::flavour_of_file("/o.x/01C3000C.DUT"), kFlavourDirect);
  EXPECT_EQ(outbound::flavour_of_file("/o/01C3000C.ILO"), kFlavourImmediate);
  EXPECT_EQ(outbound::flavour_of_file("/o/01C3000C.OUT"), kFlavourNormal);
  EXPECT_EQ(outbound::flavour_of_file("/o.c/name"), kFlavourNormal);  // a dot in the directory
  EXPECT_EQ(outbound::flavour_name_of_letter('c'), "Crash");
  EXPECT_EQ(outbound::flavour_name_of_letter('F'), "Normal");
  // Just the last path component is lowered and its extension replaced; the directory keeps its
  // case, as it must on a case-sensitive file system. A name without extension gets .bsy appended.
  EXPECT_EQ(outbound::bsy_name("/O.X/01C3000C.FLO"), "/O.X/01c3000c.bsy");
  EXPECT_EQ(outbound::bsy_name("/o/name"), "/o/name.bsy");
  define_bink("brake", "BRAKE");
  FidoAddress a;
  ASSERT_TRUE(parse_address("10:451/12.7", a));
  // Brake names use decimal numbers joined by dots, and start with fidonet although the address
  // text names no domain.
  EXPECT_EQ(outbound::brake_base(a, *find_bink_area("BRAKE")), dir / "brake/fidonet.10.451.12.7");
}

}  // namespace
}  // namespace vorla::outbound_testing
