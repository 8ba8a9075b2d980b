// ActiveNodelists and NdlReBuild.
#include <gtest/gtest.h>

#include <filesystem>

#include "address/uplinks.h"
#include "nodelist/nodelist_fixture.h"
#include "package/call.h"
#include "package/handlers.h"

namespace vorla {
namespace {

namespace fs = std::filesystem;

// Calls the two handlers the way a script would and checks the Outcome together with what the call
// left behind. The fixture compiles one small nodelist into three blocks, A and B as VERSION9 and
// C as NODELIST. The ActiveNodelists tests then read the blocks' shared active flags and the
// answers of find_uplink, while the NdlReBuild test compares write times of the index files on
// disk.
class FunctionsTest : public NodelistTest {
 protected:
  void SetUp() override {
    NodelistTest::SetUp();
    write("a.lst", "Zone,2,z\nHost,5020,n\n,1,a\n");
    for (const char* tag : {"A", "B"})
      ASSERT_FALSE(define("VERSION9", tag, std::string(tag) + " " + home.dir() + " a.lst").fatal);
    ASSERT_FALSE(define("NODELIST", "C", "c " + home.dir() + " a.lst").fatal);
  }
  Outcome call(Handler fn, const char* name, std::vector<std::optional<std::string>> args) {
    Call c;
    c.name = name;
    c.args = std::move(args);
    return run([&] { fn(c); });
  }
  // Gives one character per block, v9 blocks first, with "-" holding the place of an inactive one,
  // so A and C active reads "A-C".
  std::string states() {
    std::string s;
    for (auto* list : {&nodelists().v9_blocks, &nodelists().nodelist_blocks})
      for (auto& b : *list) s += b->active ? b->tag : "-";
    return s;
  }
};

TEST_F(FunctionsTest, ActiveNodelistsSwitches) {
  struct Case {
    const char* before;  // "ABC" all on, "-" for an inactive block
    const char* list;
    const char* after;
  };
  // Unsigned names replace the active set, so "A" turns "ABC" into "A--". A list of signed names
  // edits it instead, so "-A" leaves "-BC". Tags match in either case.
  const Case cases[] = {
      {"---", "+A", "A--"},    {"ABC", "A", "A--"},     {"ABC", "-A", "-BC"},
      {"---", "a b", "AB-"},   {"ABC", "+A -c", "AB-"}, {"---", "C +a", "A-C"},
      {"ABC", "  b  ", "-B-"},
  };
  for (const Case& c : cases) {
    for (std::size_t i = 0; i < 3; ++i) {
      // Flags are set directly, in the order states() prints them, so no case depends on the
      // result of the one before.
      auto& b = i < 2 ? nodelists().v9_blocks[i] : nodelists().nodelist_blocks[0];
      b->active = c.before[i] != '-';
    }
    Outcome o = call(fn_ActiveNodelists, "ActiveNodelists", {std::string(c.list)});
    EXPECT_FALSE(o.fatal) << o.what;
    EXPECT_EQ(states(), c.after) << c.list;
  }
  // An inactive block lists nothing anywhere.
  call(fn_ActiveNodelists, "ActiveNodelists", {std::string("C")});
  EXPECT_EQ(find_uplink(FidoAddress(2, 5020, 1, 0)), 0);
  call(fn_ActiveNodelists, "ActiveNodelists", {std::string("-C")});
  EXPECT_EQ(find_uplink(FidoAddress(2, 5020, 1, 0)), 0xFFFF);
}

TEST_F(FunctionsTest, ActiveNodelistsRefusals) {
  const std::pair<const char*, const char*> cases[] = {
      {"A nosuch", "REXX (ActiveNodelists), nodelist or v9 block undefined : `nosuch'\n"},
      {"-X A", "REXX (ActiveNodelists), nodelist or v9 block undefined : `-X'\n"},
      {"+", "REXX (ActiveNodelists), nodelist or v9 block undefined : `+'\n"},
      {"   ", "REXX (ActiveNodelists), syntax `'\n"},
  };
  for (const auto& [list, what] : cases) {
    Outcome o = call(fn_ActiveNodelists, "ActiveNodelists", {std::string(list)});
    EXPECT_TRUE(o.fatal) << list;
    EXPECT_EQ(o.what, what);
  }
  EXPECT_TRUE(call(fn_ActiveNodelists, "ActiveNodelists", {}).fatal);
}

TEST_F(FunctionsTest, NdlReBuildRewritesTheNamedBlocks) {
  auto stamp = [&](const char* f) { return fs::last_write_time(home / f); };
  // An hour is taken off so that a rewrite shows even where file times are coarse.
  auto old = stamp("ver9idx.A") - std::chrono::hours(1);
  for (const char* f : {"ver9idx.A", "ver9idx.B", "nodeidx.c"}) fs::last_write_time(home / f, old);
  // An unknown name is not an error here, unlike in ActiveNodelists, and A's index stays
  // untouched.
  EXPECT_FALSE(call(fn_NdlReBuild, "NdlReBuild", {std::string("nosuch")}).fatal);
  EXPECT_EQ(stamp("ver9idx.A"), old);
  EXPECT_FALSE(call(fn_NdlReBuild, "NdlReBuild", {std::string("b")}).fatal);
  EXPECT_EQ(stamp("ver9idx.A"), old);
  EXPECT_NE(stamp("ver9idx.B"), old);
  EXPECT_FALSE(call(fn_NdlReBuild, "NdlReBuild", {}).fatal);
  EXPECT_NE(stamp("ver9idx.A"), old);
  EXPECT_NE(stamp("nodeidx.c"), old);
  EXPECT_TRUE(call(fn_NdlReBuild, "NdlReBuild", {std::string("a"), std::string("b")}).fatal);

  // Comes last, because without its source no block can be compiled again.
  fs::remove(home / "a.lst");
  Outcome o = call(fn_NdlReBuild, "NdlReBuild", {std::string("C")});
  EXPECT_TRUE(o.fatal);
  EXPECT_EQ(o.what, "NdlReBuild error: nodelist file template not found: `a.lst'\n");
}

}  // namespace
}  // namespace vorla
