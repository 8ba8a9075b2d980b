// Own-address matching: the first line of the area's SYSTEM block that serves the
// message's zone wins; the main address stands in for everything else.
#include "address/aka.h"

#include <gtest/gtest.h>

#include "config/block_test_support.h"
#include "config/blocks.h"
#include "config/settings.h"

namespace vorla {
namespace {

using Texts = std::vector<std::string>;

class AkaTest : public BlockTest {
 protected:
  void SetUp() override {
    BlockTest::SetUp();
    ASSERT_TRUE(parse_address("2:5020/999@main", settings().main_address));
    parse("SYSTEM", "Aka", "2:5020/1.5@xnet fidonet 2 3");
    parse("SYSTEM", "aka", "1:5020/10 othernet 1 2");
  }
};

TEST_F(AkaTest, ChoosesByZoneOrFallsBackToTheMainAddress) {
  struct Case {
    const char* block;
    const char* address;
    int result;
    const char* chosen;  // format_address form
    const char* domain;
  } cases[] = {
      {"AKA", "2:1/1", 1, "2:5020/1.5", "fidonet"},   // the line's domain word wins
      {"aka", "3:1/1.7", 1, "2:5020/1.5", "fidonet"},
      {"Aka", "1:99/99", 1, "1:5020/10", "othernet"},  // second line; net and node unused
      {"Aka", "7:5020/1", 1, "2:5020/999", "main"},    // no line serves zone 7
      {"Nosuch", "2:5020/1", 0, "2:5020/999", "main"},
      {"", "2:5020/1", 0, "2:5020/999", "main"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.block) + " " + c.address);
    FidoAddress a, out(9, 9, 9, 9, "old");
    ASSERT_TRUE(parse_address(c.address, a));
    EXPECT_EQ(match_aka(c.block, a, out), c.result);
    EXPECT_EQ(format_address(out), c.chosen);
    EXPECT_EQ(out.domain(), c.domain);
  }
}

TEST_F(AkaTest, LogsItsSearch) {
  FidoAddress a, out;
  ASSERT_TRUE(parse_address("1:1/1", a));
  Texts log = logged(5, [&] { match_aka("aka", a, out); });
  EXPECT_EQ(log, (Texts{
                     "match_aka: data system `aka' found ok",
                     "match_aka: seeking match for line 1 (address: `2:5020/1.5', domain:`fidonet')",
                     "match_aka: next system zone: 2, compare to address zone: 1",
                     "match_aka: next system zone: 3, compare to address zone: 1",
                     "match_aka: seeking match for line 2 (address: `1:5020/10', domain:`othernet')",
                     "match_aka: next system zone: 1, compare to address zone: 1",
                     "match_aka: zones match ok (zone:1, domain:`othernet')",
                 }));

  ASSERT_TRUE(parse_address("4:1/1", a));
  log = logged(5, [&] {
    match_aka("aka", a, out);
    match_aka("other", a, out);
    match_aka("", a, out);
  });
  ASSERT_EQ(log.size(), 10u);
  EXPECT_EQ(log.at(7), "match_aka: no matching found for zone 4, using MainAddress");
  EXPECT_EQ(log.at(8), "match_aka: data system `other' not found, using MainAddress");
  EXPECT_EQ(log.at(9), "Data System not defined for this area, using MainAddress");

  // The empty name is said at level 4, the rest only at level 5.
  log = logged(4, [&] {
    match_aka("aka", a, out);
    match_aka("", a, out);
  });
  EXPECT_EQ(log, Texts{"Data System not defined for this area, using MainAddress"});
}

}  // namespace
}  // namespace vorla
