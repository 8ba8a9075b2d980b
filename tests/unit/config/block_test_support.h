// Shared set-up of the data block tests: a clean block store and settings around
// each test, a log that can be read back, and fatal outcomes captured.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "config/blocks.h"
#include "config/settings.h"
#include "package/fatal.h"
#include "package/package.h"
#include "package/log.h"
#include "support/temp_dir.h"

namespace vorla {

struct BlockOutcome {
  bool fatal = false;
  std::string what;  // the message the error carries (its logged form)
  std::string err;   // standard error
};

inline BlockOutcome run_block_code(const std::function<void()>& body) {
  BlockOutcome o;
  testing::internal::CaptureStderr();
  try {
    body();
  } catch (const FatalError& e) {
    report_fatal(e);  // as the entry point does
    o.fatal = true;
    o.what = e.what();
  }
  o.err = testing::internal::GetCapturedStderr();
  return o;
}

// The item of a block with one line.
template <class Item>
const Item& only_item(const DataBlock& b) {
  const auto& items = b.items_as<Item>();
  static const Item none{};
  EXPECT_EQ(items.size(), 1u);
  return items.empty() ? none : items.front();
}

class BlockTest : public ::testing::Test {
 protected:

  // Runs body with the log open at level; returns the texts it logged (time of
  // day cut off, the header line left out).
  std::vector<std::string> logged(int level, const std::function<void()>& body) {
    DebugLog& log = debug_log_state();
    std::string name = "blocks" + std::to_string(++log_count_) + ".log";
    EXPECT_TRUE(log.open(home.dir(), name));
    log.level = level;
    run_block_code(body);
    log.close();
    std::vector<std::string> texts;
    std::string all = testing_support::slurp(home / name), line;
    std::size_t start = 0;
    bool header = true;
    for (std::size_t nl; (nl = all.find('\n', start)) != std::string::npos; start = nl + 1) {
      line = all.substr(start, nl - start);
      if (header) {
        header = false;
        continue;
      }
      texts.push_back(line.size() >= 10 ? line.substr(10) : line);
    }
    return texts;
  }

  static void parse(const char* type, const std::string& tag, const std::string& line) {
    int t = find_block_type(type);
    ASSERT_GE(t, 0) << type;
    parse_block_line(t, tag, line, "test,");
  }

  testing_support::TempDir home;
  int log_count_ = 0;
  ScopedPackage package_;  // a fresh package for each test
};

}  // namespace vorla
