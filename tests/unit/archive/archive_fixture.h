// Shared set-up of the archiver tests: a fresh package, a scratch directory with
// the log open at level 6, and the archivers of the Debian packages.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archive/archivers.h"
#include "config/settings.h"
#include "package/state.h"
#include "package/package.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "support/debug_log.h"
#include "support/temp_dir.h"

namespace vorla {

class ArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings().chat = false;
    ASSERT_TRUE(debug_log_state().open(home.dir(), "vorlA.log"));
    debug_log_state().level = 6;
  }
  void TearDown() override { debug_log_state().close(); }

  std::string write(const std::string& name, const std::string& text) {
    std::string path = home / name;
    testing_support::spit(path, text);
    return path;
  }

  std::vector<std::string> log() { return testing_support::reread_debug_log(home.dir()); }
  // Whether the log holds the line; on a miss the log is shown.
  testing::AssertionResult logged(const std::string& text) {
    auto lines = log();
    if (std::find(lines.begin(), lines.end(), text) != lines.end())
      return testing::AssertionSuccess();
    std::string all;
    for (const std::string& l : lines) all += "  " + l + "\n";
    return testing::AssertionFailure() << "not in the log:\n" << all;
  }

  // The example configuration of the tree, read into the package.
  void read_example_config() {
    ASSERT_TRUE(read_compress_cfg(VORLA_SOURCE_DIR "/examples/compress.cfg"));
  }

  static bool have(const char* program) { return !platform::find_on_path(program).empty(); }

  ScopedPackage package_;
  testing_support::TempDir home;
};

}  // namespace vorla
