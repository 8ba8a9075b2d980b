// Uplinks, hub segments and the zone-level and region-level patterns, answered by a
// fake nodelist lookup.
#include "address/uplinks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "address/address.h"
#include "package/log.h"

namespace vorla {
namespace {

using Key = std::tuple<std::uint16_t, std::uint16_t, std::uint16_t>;

Key key_of(const FidoAddress& a) { return {a.zone, a.net, a.node}; }

// VERSION9 blocks answer from maps of zone:net/node; NODELIST blocks likewise with
// the uplink. Points are looked up by their node, as the real indexes do.
class FakeLookup : public NodelistLookup {
 public:
  std::vector<std::map<Key, V9Listing>> v9;
  std::vector<std::map<Key, std::uint16_t>> lists;
  int queries = 0;

  std::size_t v9_block_count() const override { return v9.size(); }
  bool v9_lookup(std::size_t i, const FidoAddress& a, V9Listing& out) override {
    ++queries;
    auto it = v9.at(i).find(key_of(a));
    if (it == v9.at(i).end()) return false;
    out = it->second;
    return true;
  }
  std::size_t nodelist_block_count() const override { return lists.size(); }
  std::uint16_t nodelist_lookup(std::size_t i, const FidoAddress& a) override {
    ++queries;
    auto it = lists.at(i).find(key_of(a));
    return it == lists.at(i).end() ? 0xFFFF : it->second;
  }
};

FidoAddress addr(const char* text) {
  FidoAddress a;
  EXPECT_TRUE(parse_address(text, a)) << text;
  return a;
}

FidoAddress pat(const char* text) {
  FidoAddress a;
  EXPECT_TRUE(parse_address_pattern(text, a)) << text;
  return a;
}

// Zone 2 with its zone net 2, region 24 holding net 345 with hub 100; a second
// VERSION9 block disagreeing on some entries; two ordinary nodelists.
class UplinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake.v9 = {
        {
            {{2, 2, 0}, {2, 2, 0}},
            {{2, 2, 20}, {2, 2, 0}},
            {{2, 24, 0}, {2, 24, 0}},
            {{2, 24, 5}, {2, 24, 0}},
            {{2, 24, 7}, {2, 24, 5}},  // under hub 5 of the region's own net
            {{2, 2, 30}, {2, 2, 30}},  // a hub in the zone's own net
            {{2, 345, 0}, {2, 24, 0}},
            {{2, 345, 67}, {2, 24, 0}},     // before the first hub line
            {{2, 345, 100}, {2, 24, 100}},  // the hub: its own uplink
            {{2, 345, 101}, {2, 24, 100}},
            {{2, 345, 102}, {2, 24, 100}},
            {{2, 60, 0}, {2, 50, 0}},  // net 60 under region 50 here...
            {{2, 61, 0}, {2, 61, 7}},  // ...net 61 with a hub here
        },
        {
            {{2, 345, 102}, {2, 24, 7}},  // the first block wins for the uplink
            {{2, 345, 103}, {2, 24, 7}},
            {{2, 60, 0}, {2, 60, 0}},  // ...and as its own region in this one
            {{2, 61, 0}, {2, 61, 0}},
        },
    };
    fake.lists = {
        {
            {{2, 345, 200}, 200},
            {{2, 345, 201}, 200},
            {{2, 345, 101}, 999},  // disagrees with the VERSION9 blocks
            {{2, 77, 0}, 0},
            {{2, 78, 0}, 0},
        },
        {
            {{2, 77, 0}, 5},  // a later block is not asked once one answered
            {{2, 345, 300}, 300},
        },
    };
    set_nodelist_lookup(&fake);
  }
  void TearDown() override { set_nodelist_lookup(nullptr); }

  FakeLookup fake;
};

TEST_F(UplinkTest, NothingListedWithoutALookup) {
  set_nodelist_lookup(nullptr);
  EXPECT_EQ(nodelist_lookup(), nullptr);
  EXPECT_EQ(find_uplink(addr("2:345/101")), 0xFFFF);
  EXPECT_FALSE(is_in_hub_segment(addr("2:345/101"), addr("2:345/100")));
  EXPECT_FALSE(listed_at_zone_level(addr("2:2/0")));
  EXPECT_FALSE(listed_at_region_level(addr("2:24/0")));
}

TEST_F(UplinkTest, FindUplinkAsksVersion9FirstThenNodelistsInOrder) {
  EXPECT_EQ(nodelist_lookup(), &fake);
  const struct {
    const char* address;
    std::uint16_t uplink;
  } cases[] = {
      {"2:345/101", 100},    // VERSION9 answer beats the nodelist's 999
      {"2:345/100", 100},    // a hub is its own uplink
      {"2:345/67", 0},       // listed without a hub
      {"2:345/0", 0},
      {"2:345/102", 100},    // first VERSION9 block that lists it
      {"2:345/103", 7},      // only the second VERSION9 block lists it
      {"2:345/201", 200},    // only an ordinary nodelist lists it
      {"2:345/300", 300},    // only the second ordinary nodelist
      {"2:77/0", 0},         // 0 is an answer: the second nodelist's 5 is not asked
      {"2:345/999", 0xFFFF}, // nowhere
      {"3:345/101", 0xFFFF},
      {"2:345/101.5", 100},  // a point is looked up by its node
  };
  for (const auto& c : cases) EXPECT_EQ(find_uplink(addr(c.address)), c.uplink) << c.address;
}

TEST_F(UplinkTest, HubSegment) {
  const struct {
    const char* address;
    const char* hub;
    bool in;
  } cases[] = {
      {"2:345/101", "2:345/100", true},
      {"2:345/100", "2:345/100", true},
      {"2:345/101.5", "2:345/100", true},
      {"2:345/67", "2:345/100", false},   // no hub
      {"2:345/67", "2:345/0", true},      // listed directly under the net
      {"2:345/103", "2:345/7", true},     // second VERSION9 block
      {"2:345/201", "2:345/200", true},   // ordinary nodelist
      {"2:345/101", "2:345/999", true},   // any block naming the hub counts
      {"2:345/201", "2:345/201", false},
      {"2:345/999", "2:345/100", false},  // not listed
      {"3:345/101", "3:345/100", false},  // not listed in zone 3
      {"2:345/101", "3:345/100", false},  // zone differs
      {"2:345/101", "2:346/100", false},  // net differs
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_in_hub_segment(addr(c.address), addr(c.hub)), c.in)
        << c.address << " under " << c.hub;
}

TEST_F(UplinkTest, HubSegmentOfDifferentZoneOrNetAsksNoNodelist) {
  EXPECT_FALSE(is_in_hub_segment(addr("2:345/101"), addr("3:345/100")));
  EXPECT_FALSE(is_in_hub_segment(addr("2:345/101"), addr("2:346/100")));
  EXPECT_EQ(fake.queries, 0);
}

// An address written with -1 as its node has node 65535; the "not listed" answer of a
// nodelist (also 65535) must not be taken for that hub.
TEST_F(UplinkTest, NotListedIsNoUplinkEvenForHub65535) {
  FidoAddress a = addr("2:345/-1");
  EXPECT_FALSE(is_in_hub_segment(a, a));
  EXPECT_FALSE(comp_aadrs(a, pat("2:345/*.#")));
}

TEST_F(UplinkTest, CompAadrsNodelistPatterns) {
  const struct {
    const char* address;
    const char* pattern;
    bool match;
  } cases[] = {
      // Zone level "zone:#/...": listed with no hub, net equal to zone and region.
      {"2:2/0", "2:#/*", true},
      {"2:2/20", "2:#/0", true},  // the rest of the pattern is not looked at
      {"2:2/0", "*:#/*.*", true},
      {"2:24/0", "2:#/*", false},     // region 24 is not the zone
      {"2:345/67", "2:#/*", false},
      {"2:345/101", "2:#/*", false},
      {"3:2/0", "2:#/*", false},      // zone decides first
      {"2:2/999", "2:#/*", false},    // not listed
      {"2:2/30", "2:#/*", false},     // listed with a hub
      // Region level "zone:net/#": listed with no hub, net equal to the region.
      {"2:24/0", "2:24/#", true},
      {"2:24/5", "2:24/#", true},
      {"2:24/5", "2:*/#", true},
      {"2:2/0", "2:2/#", true},
      {"2:345/67", "2:345/#", false},  // net 345 is in region 24
      {"2:345/67", "2:*/#", false},
      {"2:24/5", "2:25/#", false},     // net decides first
      {"2:24/7", "2:24/#", false},     // listed with a hub
      {"2:60/0", "2:60/#", true},      // second VERSION9 block lists it as a region
      {"2:61/0", "2:61/#", true},      // first block gives a hub, second none
      {"2:77/0", "2:77/#", false},     // ordinary nodelists take no part
      {"2:77/0", "2:#/*", false},
      // Hub segment "zone:net/node.#".
      {"2:345/101", "2:345/100.#", true},
      {"2:345/101.3", "2:345/100.#", true},
      {"2:345/100", "2:345/100.#", true},
      {"2:345/67", "2:345/100.#", false},
      {"2:345/201", "2:345/200.#", true},
      {"2:346/101", "2:345/100.#", false},
      {"3:345/101", "2:345/100.#", false},
      // Wildcards in the hub are the address's own values: "is it its own uplink".
      {"2:345/100", "*:*/*.#", true},
      {"2:345/0", "*:*/*.#", true},
      {"2:345/101", "*:*/*.#", false},
      {"2:345/201", "2:345/*.#", false},
      {"2:345/101", "#:345/100.#", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(comp_aadrs(addr(c.address), pat(c.pattern)), c.match)
        << c.address << " against " << c.pattern;
}

// The hub segment check is traced at level 5 with the two addresses.
class CompAadrsLogTest : public UplinkTest {
 protected:
  void SetUp() override {
    UplinkTest::SetUp();
    dir_ = std::filesystem::temp_directory_path() /
           ("vorla_address_log_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    debug_log_state().reset();
    ASSERT_TRUE(debug_log_state().open(dir_.string() + "/", "vorlA.log"));
    debug_log_state().level = 5;
  }
  void TearDown() override {
    debug_log_state().reset();
    std::filesystem::remove_all(dir_);
    UplinkTest::TearDown();
  }
  std::string log_text() {
    debug_log_state().close();
    std::ifstream in(dir_ / "vorlA.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::filesystem::path dir_;
};

TEST_F(CompAadrsLogTest, HubSegmentIsTracedAtLevel5) {
  EXPECT_TRUE(comp_aadrs(addr("2:345/101.5"), pat("*:*/100.#")));
  EXPECT_FALSE(comp_aadrs(addr("2:345/67"), pat("2:345/*.#")));
  EXPECT_TRUE(comp_aadrs(addr("2:345/67"), pat("2:345/*")));  // not traced
  std::string log = log_text();
  EXPECT_NE(log.find("  comp_aadrs: check if node 2:345/101.5 is in hub segment of 2:345/100\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("  comp_aadrs: addrs match ok\n"), std::string::npos) << log;
  EXPECT_NE(log.find("  comp_aadrs: check if node 2:345/67 is in hub segment of 2:345/67\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("  comp_aadrs: addrs don`t match\n"), std::string::npos) << log;
  // Two checks, each with its outcome, and nothing for the plain match.
  std::size_t lines = 0;
  for (std::size_t at = 0; (at = log.find("comp_aadrs:", at)) != std::string::npos; ++at) ++lines;
  EXPECT_EQ(lines, 4u) << log;
}

TEST_F(CompAadrsLogTest, NotTracedBelowLevel5) {
  debug_log_state().level = 4;
  EXPECT_TRUE(comp_aadrs(addr("2:345/101"), pat("2:345/100.#")));
  EXPECT_EQ(log_text().find("comp_aadrs"), std::string::npos);
}

}  // namespace
}  // namespace vorla
