// Shared set-up of the message model tests: a fixed time zone, a diagnostic log
// whose lines can be read back, a main address and SYSTEM blocks.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "address/address.h"
#include "config/blocks.h"
#include "config/settings.h"
#include "package/log.h"
#include "package/package.h"
#include "support/debug_log.h"
#include "support/temp_dir.h"

namespace vorla::message_testing {

// Sets TZ for the life of the object and puts the old value back afterwards.
class ScopedTz {
 public:
  explicit ScopedTz(const char* zone) {
    if (const char* old = std::getenv("TZ")) {
      had_ = true;
      old_ = old;
    }
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTz() {
    if (had_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  ScopedTz(const ScopedTz&) = delete;
  ScopedTz& operator=(const ScopedTz&) = delete;

 private:
  bool had_ = false;
  std::string old_;
};

inline FidoAddress addr(const char* text) {
  FidoAddress a;
  EXPECT_TRUE(parse_address(text, a)) << text;
  return a;
}

// A log at level 6 in a temporary directory, the main address 2:5020/1@fidonet,
// no data blocks. Everything is put back afterwards.
class MessageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings().main_address = addr("2:5020/1@fidonet");
    settings().main_address_set = true;
    ASSERT_TRUE(debug_log_state().open(dir_.dir(), "vorlA.log"));
    debug_log_state().level = 6;
  }

  // A SYSTEM block line: "address domain zone...".
  void add_system_line(const std::string& tag, const std::string& line) {
    parse_block_line(kBtSystem, tag, line, "test");
  }

  // The texts logged so far (without their time of day); the log goes on.
  std::vector<std::string> log_texts() { return testing_support::reread_debug_log(dir_.dir()); }
  bool logged(const std::string& text) {
    for (const std::string& line : log_texts())
      if (line == text) return true;
    return false;
  }

 private:
  testing_support::TempDir dir_;
  ScopedPackage package_;  // a fresh package for each test, gone before the scratch tree
};

}  // namespace vorla::message_testing
