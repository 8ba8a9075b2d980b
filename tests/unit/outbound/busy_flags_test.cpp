// Busy flags: ours are made exclusively and cleared, binkd's are respected and
// never removed, whatever IgnoreBsy says in between.
#include "outbound/busy_flags.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "outbound/outbound_fixture.h"

namespace vorla::outbound_testing {
namespace {

using outbound::BusyResult;
using outbound::clear_bsy;
using outbound::set_bsy;
using testing_support::slurp;
using testing_support::spit;

using BusyFlagsTest = OutboundTest;

// Takes and clears busy flags by file name and checks both the files on disk and the list of flags
// this process holds. set_bsy answers taken, busy or error, and clear_bsy removes a flag only if
// it is in that list. Flags written by the tests with pid 4711 stand for another program's and
// have to survive whatever is called on them.
TEST_F(BusyFlagsTest, OursHoldsOurPidAndIsClearedOnlyByUs) {
  std::string flag = make_dir("out") + "01c3000c.bsy";
  ASSERT_EQ(set_bsy(flag), BusyResult::kTaken);
  EXPECT_EQ(slurp(flag), std::to_string(getpid()) + "\n");
  EXPECT_EQ(set_bsy(flag), BusyResult::kBusy);  // taken is taken, even by ourselves
  clear_bsy(flag);
  EXPECT_FALSE(fs::exists(flag));
  EXPECT_TRUE(outbound::held_busy_flags().empty());
}

TEST_F(BusyFlagsTest, BinkdsFlagsInAnySpellingAndItsCsyMeanBusy) {
  std::string out = make_dir("out");
  spit(out + "01C3000C.BSY", "4711\n");  // another writer's spelling
  EXPECT_EQ(set_bsy(out + "01c3000c.bsy"), BusyResult::kBusy);
  // Clearing a flag that we were refused must do nothing, even though the name matches apart from
  // its case.
  clear_bsy(out + "01c3000c.bsy");
  EXPECT_EQ(slurp(out + "01C3000C.BSY"), "4711\n");

  spit(out + "01c3000d.csy", "4711\n");  // binkd setting up a call
  EXPECT_EQ(set_bsy(out + "01c3000d.bsy"), BusyResult::kBusy);
  EXPECT_FALSE(fs::exists(out + "01c3000d.bsy"));  // ours went again
  EXPECT_TRUE(fs::exists(out + "01c3000d.csy"));
  // The caller asks with the .bsy name, and a .csy beside it or another spelling counts as well.
  EXPECT_TRUE(outbound::flag_exists_for(out + "01c3000d.bsy"));
  EXPECT_TRUE(outbound::flag_exists_for(out + "01c3000c.bsy"));
  EXPECT_FALSE(outbound::flag_exists_for(out + "01c3000e.bsy"));
}

TEST_F(BusyFlagsTest, TogglingIgnoreBsyNeitherLeaksOursNorDeletesBinkds) {
  std::string out = make_dir("out");
  ASSERT_EQ(set_bsy(out + "00000001.bsy"), BusyResult::kTaken);
  // The setting is switched on while one flag is already held. clear_bsy therefore has to go by
  // what was really made and not by the current setting, or 00000001.bsy would stay behind.
  settings().ignore_bsy = true;
  spit(out + "00000002.bsy", "4711\n");
  EXPECT_EQ(set_bsy(out + "00000002.bsy"), BusyResult::kTaken);  // ignored: processed
  EXPECT_EQ(set_bsy(out + "00000003.bsy"), BusyResult::kTaken);
  EXPECT_FALSE(fs::exists(out + "00000003.bsy"));  // nothing made
  clear_bsy(out + "00000002.bsy");
  clear_bsy(out + "00000001.bsy");
  EXPECT_TRUE(fs::exists(out + "00000002.bsy"));  // binkd's stays
  EXPECT_FALSE(fs::exists(out + "00000001.bsy"));  // ours goes
  settings().ignore_bsy = false;
}

TEST_F(BusyFlagsTest, ReleaseClearsEveryFlagWeHoldAndErrorsAreNotBusy) {
  std::string out = make_dir("out");
  for (const char* f : {"00000001.bsy", "00000002.bsy", "fidonet.2.5020.1.0.Normal.Busy"})
    ASSERT_EQ(set_bsy(out + f), BusyResult::kTaken);
  EXPECT_EQ(outbound::held_busy_flags().size(), 3u);
  outbound::release_busy_flags();
  EXPECT_TRUE(tree().empty());
  // A missing directory is told apart from a busy system.
  EXPECT_EQ(set_bsy(dir / "missing/00000001.bsy"), BusyResult::kError);
  EXPECT_TRUE(logged_containing("set_bsy: error creating busy flag"));
}

}  // namespace
}  // namespace vorla::outbound_testing
