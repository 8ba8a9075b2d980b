/*
 * Writes through the process-wide debug log into a temporary directory, closes it and compares the
 * text of the file with what the levels and patterns should let through. Because the log object is
 * shared, the fixture resets it both before and after its tests. The serial number and directory
 * helper tests stand apart from the fixture and open no log.
 */
#include "package/log.h"

#include <gtest/gtest.h>

#include "package/fatal.h"
#include "support/debug_log.h"
#include "support/temp_dir.h"

namespace vorla {
namespace {

using testing_support::slurp;
using testing_support::TempDir;

// Opens a fresh log in a temp dir and strips the time stamps when reading back.
class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    debug_log_state().reset();
    ASSERT_TRUE(debug_log_state().open(dir.dir(), "vorlA.log"));
  }
  void TearDown() override { debug_log_state().reset(); }
  // Texts of the lines after the header, without "HH:MM:SS  ".
  std::vector<std::string> texts() {
    // Closing first completes the file before it is read. Messages logged later are dropped, so
    // this call belongs at the end of a test.
    debug_log_state().close();
    return testing_support::log_texts_of(slurp(dir / "vorlA.log"));
  }
  TempDir dir;
};

TEST_F(LogTest, HeaderNamesModuleAndVersion) {
  debug_log_state().close();
  std::string all = slurp(dir / "vorlA.log");
  EXPECT_EQ(all.rfind("--------  ", 0), 0u);
  EXPECT_NE(all.find(", vorlA 1.32\n"), std::string::npos) << all;
}

TEST_F(LogTest, LevelsIncludeAndExclude) {
  DebugLog& log = debug_log_state();
  debug_log(0, "level zero\n");
  debug_log(3, "hidden warning\n");
  log.include.push_back(std::make_unique<LogPattern>("wanted"));
  debug_log(3, "a wanted warning\n");
  debug_log(5, "other trace\n");
  log.exclude.push_back(std::make_unique<LogPattern>("secret"));
  debug_log(0, "a secret notice\n");
  debug_log(0, "no line end");
  // The raw writer bypasses the exclude list: this text contains "secret" and is still expected
  // below, on its own line although the message before it had no line end.
  log.write_raw("secret from Log\n");
  EXPECT_EQ(texts(), (std::vector<std::string>{"level zero", "a wanted warning", "no line end",
                                               "secret from Log"}));
}

TEST_F(LogTest, RegexPatterns) {
  DebugLog& log = debug_log_state();
  std::string error;
  auto ok = LogPattern::compile("^Tag [a-z]+", true, error);
  ASSERT_TRUE(ok) << error;
  // Matching ignores case here, as "TAG" satisfies "Tag", while ^ still rejects a match further
  // into the text.
  EXPECT_TRUE(ok->matches("TAG defined"));
  EXPECT_FALSE(ok->matches("a Tag defined"));
  EXPECT_FALSE(LogPattern::compile("(unclosed", false, error));
  EXPECT_FALSE(error.empty());
  // The list takes ownership and leaves ok empty, so the direct checks on it have to come first.
  log.include.push_back(std::move(ok));
  debug_log(4, "tag abc\n");
  debug_log(4, "other\n");
  EXPECT_EQ(texts(), (std::vector<std::string>{"tag abc"}));
}

TEST_F(LogTest, SummaryIsFollowedByAnEmptyLineAndCloses) {
  debug_log_state().close_with_summary(3, 10, 7);
  EXPECT_FALSE(debug_log_state().is_open());
  debug_log(0, "after close\n");
  std::string all = slurp(dir / "vorlA.log");
  // Skips the header and its newline, then the 10 characters of "HH:MM:SS  " (8 for the time, 2
  // spaces).
  std::string tail = all.substr(all.find('\n') + 1 + 10);
  EXPECT_EQ(tail, "Runtime: 3 Seconds - Messages  Read : 10  Written : 7\n\n");
}

TEST(UniqueSerial, StrictlyIncreasing) {
  std::uint32_t last = unique_serial();
  for (int i = 0; i < 20; ++i) {
    std::uint32_t v = unique_serial();
    EXPECT_GT(v, last);
    last = v;
  }
}

TEST(FixPath, CreatesDirectoryAndReplacesPlainFile) {
  TempDir dir;
  fix_path(dir / "new");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "new"));
  fix_path(dir / "new/");  // exists already
  testing_support::spit(dir / "plain", "x");
  fix_path(dir / "plain");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "plain"));
  // One missing level is created, but not a missing parent as well.
  EXPECT_THROW(fix_path(dir / "missing/parent"), FatalError);
}

}  // namespace
}  // namespace vorla
