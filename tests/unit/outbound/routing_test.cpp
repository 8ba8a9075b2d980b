// SetRouting over a VERSION9 and a NODELIST block: every rule form, wildcards,
// flavours, hub routing through both kinds of block, the unrouted default, and the
// write-back of a routed message in packet and outbound areas.
#include "outbound/routing.h"

#include <gtest/gtest.h>

#include "bases/area_block.h"
#include "config/areas.h"
#include "message/active_message.h"
#include "message/attributes.h"
#include "nodelist/nodelist_fixture.h"
#include "package/call.h"
#include "package/handlers.h"
#include "package/state.h"

namespace vorla {
namespace {

// Zone 2: net 5020 with hub 100 (VERSION9 block), net 5030 with hub 7 (NODELIST
// block only).
class RoutingTest : public NodelistTest {
 protected:
  void SetUp() override {
    NodelistTest::SetUp();
    write("v9.lst", "Zone,2,z\nRegion,50,r\nHost,5020,n\n,1,a\nHub,100,h\n,101,b\n,102,c\n");
    write("nl.lst", "Zone,2,z\nHost,5030,n\n,3,a\nHub,7,h\n,8,b\n");
    ASSERT_FALSE(define("VERSION9", "V9", "v9 " + home.dir() + " v9.lst").fatal);
    ASSERT_FALSE(define("NODELIST", "NL", "nl " + home.dir() + " nl.lst").fatal);
    state().current_message = 1;
  }
  void TearDown() override {
    clear_active_message();
    state().current_message = 0;
    area_block() = AreaBlock();
    NodelistTest::TearDown();
  }
  void rules(const std::vector<std::string>& lines) {
    for (const std::string& l : lines) parse_block_line(kBtRouting, "R", l, "test,");
  }
  // Routes a message to the address; returns route_to in text form.
  std::string route(const char* to, std::uint16_t flavour = 0) {
    ActiveMessage& m = held_message().message;
    m.to_address = addr(to);
    m.flavour = flavour;
    m.status = 0;
    EXPECT_TRUE(set_routing("r"));
    return format_address(m.route_to);
  }
};

TEST_F(RoutingTest, RuleForms) {
  rules({"2:5020/1 2:5050/*",          // a fixed node
         "*:*/#.* 2:5020/* 2:5030/*",  // the uplink of the destination
         "*:*/*.0 2:*/*.*",            // the destination itself, point cut
         "2:5099/* 3:*/*"});           // the destination's node in another net
  struct Case {
    const char* to;
    const char* route;
  };
  const Case cases[] = {
      {"2:5050/9", "2:5020/1"},       {"2:5020/101", "2:5020/100"},  // under hub 100 (VERSION9)
      {"2:5020/100", "2:5020/100"},                                  // the hub itself
      {"2:5020/1", "2:5020/0"},                                      // no hub: its host
      {"2:5020/9", "2:5020/9"},                                      // not listed: direct
      {"2:5020/101.4", "2:5020/101"},  // the uplink rule covers point 0 only
      {"2:5030/8", "2:5030/7"},        // hub 7 (NODELIST)
      {"2:5030/3", "2:5030/0"},       {"2:5040/1.5", "2:5040/1"},
      {"3:1/2", "2:5099/2"},          {"4:1/2", "4:1/2"},  // no rule: direct
  };
  for (const Case& c : cases) EXPECT_EQ(route(c.to), c.route) << c.to;
  // The domain comes with the destination.
  held_message().message.to_address = FidoAddress(4, 1, 2, 0, "othernet");
  ASSERT_TRUE(set_routing("R"));
  EXPECT_EQ(held_message().message.route_to.domain(), "othernet");
  EXPECT_TRUE(logged("setrouting: no routing found, do direct routing to 4:1/2"));
}

TEST_F(RoutingTest, HubSegmentTargetsAndPoints) {
  rules({"2:5020/100 2:5020/100.#",  // the hub segment of 2:5020/100
         "2:5030/7 *:*/*.#",         // destinations that are their own uplink
         "2:9999/1 2:5020/1.3",      // one point only
         "2:9999/2 2:5020/1.*"});
  const std::pair<const char*, const char*> cases[] = {
      {"2:5020/101", "2:5020/100"}, {"2:5020/102.3", "2:5020/100"}, {"2:5020/100", "2:5020/100"},
      {"2:5030/7", "2:5030/7"},  // a hub (NODELIST)
      {"2:5030/0", "2:5030/7"},     {"2:5030/8", "2:5030/8"},       {"2:5020/1.3", "2:9999/1"},
      {"2:5020/1.4", "2:9999/2"},   {"2:5020/1", "2:9999/2"},       {"2:5050/1", "2:5050/1"},
  };
  for (const auto& [to, expect] : cases) EXPECT_EQ(route(to), expect) << to;
  std::vector<std::string> log = log_since();
  EXPECT_NE(std::find(log.begin(), log.end(),
                      "setrouting: check if node 2:5020/101 is in hub segment of 2:5020/100"),
            log.end());
}

TEST_F(RoutingTest, Flavours) {
  rules({"hold !crash 2:5020/1 2:5050/*",
         "normal dir crash imm hold normal dir crash imm hold !hold 2:5020/1 2:5060/*",
         "!hold !normal *:*/*.* 2:5070/*.*"});
  route("2:5050/1", 0x0004);
  EXPECT_EQ(held_message().message.flavour, 0x0010);
  route("2:5060/1", 0);  // the eleventh word is dropped
  EXPECT_EQ(held_message().message.flavour, 0x001F);
  EXPECT_EQ(route("2:5070/1.2", 0x0011), "2:5070/1.2");
  EXPECT_EQ(held_message().message.flavour, 0x0000);
  route("2:5080/1", 0x0002);  // no rule: untouched
  EXPECT_EQ(held_message().message.flavour, 0x0002);
}

TEST_F(RoutingTest, HashInTheRouteAddressIsRefused) {
  for (const char* line : {"#:5020/1 2:*/*", "2:#/1 2:*/*", "2:5020/1.# 2:*/*"}) {
    Outcome o = run([&] { parse_block_line(kBtRouting, "BAD", line, "test,"); });
    EXPECT_TRUE(o.fatal) << line;
    EXPECT_EQ(o.what, std::string("test, incorrect <dest> : `") +
                          std::string(line).substr(0, std::string(line).find(' ')) + "'\n");
  }
}

TEST_F(RoutingTest, ChangedInPacketAndOutboundAreasOnly) {
  rules({"crash 2:5020/1 2:5050/*"});
  struct Case {
    int kind;
    const char* to;
    bool changed;
  };
  const Case cases[] = {
      {kPktArea, "2:5050/1", true},
      {kBinkArea, "2:5050/1", true},
      {kFidoArea, "2:5050/1", false},
      {kPktArea, "2:5060/1", true},  // routed direct: route_to changed
  };
  for (const Case& c : cases) {
    area_block().kind = c.kind;
    area_block().tag = "AREA";
    ActiveMessage& m = held_message().message;
    m.route_to = FidoAddress();
    route(c.to);
    EXPECT_EQ((m.status & kStatusChanged) != 0, c.changed) << c.kind << " " << c.to;
    // Routed again the same way: nothing changed.
    m.status = 0;
    ASSERT_TRUE(set_routing("R"));
    EXPECT_EQ(m.status & kStatusChanged, 0u);
  }
}

TEST_F(RoutingTest, RoutingLoopIsSeenAndClearedAgain) {
  rules({"2:5020/1 2:5050/*", "*:*/#.* 2:5020/*"});
  held_message().via_lines = {"\x01Via 2:5020/1 @20261222.100000 vorlA\r",
                              "\x01Via 2:5020/100 @20261222.100100 other\r"};
  ActiveMessage& m = held_message().message;
  EXPECT_EQ(route("2:5020/101"), "2:5020/100");
  EXPECT_NE(m.status & kStatusZaLoop, 0u);
  EXPECT_NE(m.status & kStatusChanged, 0u);  // the status changed
  m.status = kStatusZaLoop;
  m.to_address = addr("2:5050/1");
  ASSERT_TRUE(set_routing("R"));
  EXPECT_EQ(m.status & kStatusZaLoop, 0u);
  EXPECT_NE(m.status & kStatusChanged, 0u);
}

TEST_F(RoutingTest, EntryPoint) {
  rules({"2:5020/1 2:5050/*"});
  held_message().message.to_address = addr("2:5050/3");
  Call call;
  call.name = "SetRouting";
  call.args = {std::string("  r  ")};
  Outcome o = run([&] { fn_SetRouting(call); });
  EXPECT_FALSE(o.fatal) << o.what;
  EXPECT_EQ(format_address(held_message().message.route_to), "2:5020/1");
  call.args = {std::string("nosuch")};
  o = run([&] { fn_SetRouting(call); });
  EXPECT_TRUE(o.fatal);
  EXPECT_EQ(o.what, "block not defined: `nosuch'\n");
  call.args = {};
  EXPECT_TRUE(run([&] { fn_SetRouting(call); }).fatal);
  // No message in memory: logged, nothing changes.
  state().current_message = 0;
  call.args = {std::string("nosuch")};
  EXPECT_FALSE(run([&] { fn_SetRouting(call); }).fatal);
  EXPECT_TRUE(logged("REXX (SetRouting), no active message in memory"));
}

}  // namespace
}  // namespace vorla
