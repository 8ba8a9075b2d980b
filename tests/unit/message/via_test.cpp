#include "message/via.h"

#include <gtest/gtest.h>

#include "message/attributes.h"
#include "message_fixture.h"

namespace vorla {
namespace {

using message_testing::addr;
using message_testing::MessageTest;
using message_testing::ScopedTz;

// 16 Jan 2024 03:00:00 UTC: 22:00 of the 15th five hours west of Greenwich.
constexpr std::time_t kWinterNight = 1705374000;

std::string via(const char* address) {
  return std::string("\x01Via ") + address + " @20240101.000000.UTC vorlA 1.32\r";
}

TEST(ViaStampTest, WestOfGreenwichLateInTheEvening) {
  // The universal hour is already 03:00 of the next day: the zone's offset is -5,
  // not the +19 that local hour minus universal hour plus 24 would give.
  ScopedTz tz("EST5EDT,M3.2.0,M11.1.0");
  EXPECT_EQ(format_via_stamp(kWinterNight), "@20240115.220000.UTC-5");
  // In summer the same zone is four hours behind.
  EXPECT_EQ(format_via_stamp(kWinterNight + 182 * 86400), "@20240715.230000.UTC-4");
}

TEST(ViaStampTest, EastOfGreenwichAndUtc) {
  {
    ScopedTz tz("NZST-12NZDT,M9.5.0,M4.1.0");  // 16:00 local, +13 in January
    EXPECT_EQ(format_via_stamp(kWinterNight), "@20240116.160000.UTC+13");
  }
  {
    ScopedTz tz("MSK-3");
    EXPECT_EQ(format_via_stamp(kWinterNight), "@20240116.060000.UTC+3");
  }
  {
    ScopedTz tz("UTC0");
    EXPECT_EQ(format_via_stamp(kWinterNight), "@20240116.030000.UTC");  // no offset when 0
  }
}

TEST(MakeViaLineTest, Form) {
  ScopedTz tz("EST5EDT,M3.2.0,M11.1.0");
  EXPECT_EQ(make_via_line(addr("2:5020/1.7@fidonet"), kWinterNight),
            "\x01Via 2:5020/1.7@fidonet @20240115.220000.UTC-5 vorlA 1.32\r");
  EXPECT_EQ(make_via_line(addr("2:5020/1"), kWinterNight),
            "\x01Via 2:5020/1 @20240115.220000.UTC-5 vorlA 1.32\r");
  // The current time form is a Via line of the same shape.
  std::string now = make_via_line(addr("2:5020/1"));
  EXPECT_EQ(now.rfind("\x01Via 2:5020/1 @", 0), 0u);
  EXPECT_EQ(now.substr(now.size() - 12), " vorlA 1.32\r");
}

TEST(ViaAddressTest, FirstAddressOfTheLine) {
  struct Case {
    std::string line;
    bool found;
    const char* address;
  };
  const Case cases[] = {
      {via("2:5020/1"), true, "2:5020/1"},
      {via("2:5020/1.3@fidonet"), true, "2:5020/1.3"},
      {"\x01Via 2:5020/1\r", true, "2:5020/1"},  // address at the line end
      {"\x01Via 2:5020/1", true, "2:5020/1"},
      {"\x01Via squish 2:5020/2, 2:5020/3\r", true, "2:5020/2"},
      {"\x01Via\r", false, ""},
      {"\x01Via no address here\r", false, ""},
      {"\x01", false, ""},
  };
  for (const Case& c : cases) {
    FidoAddress a;
    ASSERT_EQ(via_address(c.line, a), c.found) << c.line;
    if (c.found) {
      EXPECT_TRUE(same_address(a, addr(c.address))) << c.line;
    }
  }
}

TEST(AnalyseViasTest, SeenLoopsAndLastvia) {
  struct Case {
    const char* name;
    TextLines vias;
    std::uint32_t status;
    int loops;
  };
  const char* own = "2:5020/1";
  const Case cases[] = {
      {"None", {}, 0, 0},
      {"OthersOnly", {via("2:5020/2"), via("2:5020/3")}, 0, 0},
      {"OwnLast", {via("2:5020/2"), via(own)}, kStatusSeen | kStatusLastvia, 0},
      {"OwnOtherOwnOther",
       {via(own), via("2:5020/2"), via(own), via("2:5020/3")},
       kStatusSeen | kStatusLoop | kStatusLoop2,
       2},
      {"ThreeLoops",
       {via(own), via("2:5020/2"), via(own), via("2:5020/2"), via(own), via("2:5020/2")},
       kStatusSeen | kStatusLoop | kStatusLoop2 | kStatusLoop3,
       3},
      {"FourLoopsSetNoFurtherBit",
       {via(own), via("2:5020/2"), via(own), via("2:5020/2"), via(own), via("2:5020/2"),
        via(own), via("2:5020/2")},
       kStatusSeen | kStatusLoop | kStatusLoop2 | kStatusLoop3,
       4},
      {"LinesWithoutAddressAreSkipped",
       {via(own), "\x01Via nothing\r", via("2:5020/2")},
       kStatusSeen | kStatusLoop,
       1},
      {"OwnPointIsAnotherSystem", {via("2:5020/1.1")}, 0, 0},
      {"OwnWithOtherDomainIsOwn", {via("2:5020/1@othernet")}, kStatusSeen | kStatusLastvia, 0},
  };
  for (const Case& c : cases) {
    ViaAnalysis result = analyse_vias(c.vias, addr(own));
    EXPECT_EQ(result.status, c.status) << c.name;
    EXPECT_EQ(result.loop_count, c.loops) << c.name;
  }
}

TEST(AnalyseViasTest, AllZeroOwnAddressIsNotLastWithoutViaLines) {
  // Without a main address the own address is 0:0/0; a message without Via lines
  // must still be stamped, and a first foreign Via is no loop.
  FidoAddress none;
  EXPECT_EQ(analyse_vias({}, none).status, 0u);
  ViaAnalysis r = analyse_vias({via("2:5020/2")}, none);
  EXPECT_EQ(r.status, 0u);
  EXPECT_EQ(r.loop_count, 0);
}

class RoutingLoopTest : public MessageTest {};

TEST_F(RoutingLoopTest, RouteTargetAfterTheOwnAddress) {
  FidoAddress uplink = addr("2:5020/10");
  // The main address 2:5020/1 speaks when the area has no SYSTEM block.
  EXPECT_TRUE(is_routing_loop({via("2:5020/1"), via("2:5020/10")}, uplink, ""));
  EXPECT_TRUE(is_routing_loop({via("2:5020/1"), via("2:5020/5"), via("2:5020/10")}, uplink, ""));
  EXPECT_FALSE(is_routing_loop({via("2:5020/10"), via("2:5020/1")}, uplink, ""));
  EXPECT_FALSE(is_routing_loop({via("2:5020/1"), via("2:5020/11")}, uplink, ""));
  EXPECT_FALSE(is_routing_loop({}, uplink, ""));
}

TEST_F(RoutingLoopTest, OwnAddressChosenForTheRouteTarget) {
  add_system_line("MYSYS", "2:5020/1 fidonet 2");
  add_system_line("MYSYS", "1:234/5 othernet 1");
  FidoAddress zone1_uplink = addr("1:234/10");
  // For a zone 1 target the own address is 1:234/5, not the main address.
  EXPECT_TRUE(is_routing_loop({via("1:234/5"), via("1:234/10")}, zone1_uplink, "MYSYS"));
  EXPECT_FALSE(is_routing_loop({via("2:5020/1"), via("1:234/10")}, zone1_uplink, "MYSYS"));
}

}  // namespace
}  // namespace vorla
