// Shared set-up of the nodelist tests: a temporary nodelist directory, clean blocks,
// settings and nodelist state, the log read back, fatal outcomes and standard
// output captured.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "address/address.h"
#include "config/blocks.h"
#include "config/settings.h"
#include "nodelist/nodelist_state.h"
#include "package/fatal.h"
#include "package/log.h"
#include "support/debug_log.h"
#include "support/temp_dir.h"

namespace vorla {

inline std::string shared_nodelist(const std::string& name) {
  return std::string(VORLA_SHARED_DATA) + "/nodelist/" + name;
}

struct Outcome {
  bool fatal = false;
  std::string what;  // the message of the fatal error
  std::string out;   // standard output
};

class NodelistTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset();
    EXPECT_TRUE(debug_log_state().open(home.dir(), "vorlA.log"));
    debug_log_state().level = 5;
    settings().chat = false;
    settings().main_address = FidoAddress(2, 5020, 1, 0);
  }
  void TearDown() override { reset(); }
  void reset() {
    clear_blocks();
    nodelists().clear();
    settings() = Settings();
    debug_log_state().reset();
  }

  // Copies a file of the shared data into the nodelist directory; false (the test
  // should skip) when the shared data is not there.
  bool copy_shared(const std::string& name, const std::string& as = "") {
    std::error_code ec;
    std::filesystem::copy_file(shared_nodelist(name), home / (as.empty() ? name : as),
                               std::filesystem::copy_options::overwrite_existing, ec);
    if (!ec)
      std::filesystem::permissions(home / (as.empty() ? name : as),
                                   std::filesystem::perms::owner_write,
                                   std::filesystem::perm_options::add, ec);
    return !ec;
  }
  void write(const std::string& name, const std::string& text) {
    std::ofstream(home / name, std::ios::binary) << text;
  }
  std::string read(const std::string& name) { return testing_support::slurp(home / name); }

  // Runs body, capturing standard output and a fatal error.
  static Outcome run(const std::function<void()>& body) {
    Outcome o;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    try {
      body();
    } catch (const FatalError& e) {
      o.fatal = true;
      o.what = e.what();
    }
    testing::internal::GetCapturedStderr();
    o.out = testing::internal::GetCapturedStdout();
    return o;
  }

  // A data line of a NODELIST or VERSION9 block, run as the configuration does.
  Outcome define(const char* type, const std::string& tag, const std::string& line) {
    return run([&] { parse_block_line(find_block_type(type), tag, line, "test,"); });
  }

  // The log texts since the last call.
  std::vector<std::string> log_since() {
    std::vector<std::string> all = testing_support::reread_debug_log(home.dir());
    std::vector<std::string> fresh(all.begin() + static_cast<long>(seen_), all.end());
    seen_ = all.size();
    return fresh;
  }
  bool logged(const std::string& text) {
    for (const std::string& l : log_since())
      if (l == text) return true;
    return false;
  }

  // Lets the look-ups' recheck interval pass, so that the next look-up compares
  // the files again.
  static void settle() { std::this_thread::sleep_for(2 * kRecheckInterval); }

  static FidoAddress addr(const char* text) {
    FidoAddress a;
    EXPECT_TRUE(parse_address(text, a)) << text;
    return a;
  }

  testing_support::TempDir home;
  std::size_t seen_ = 0;
};

#define SKIP_WITHOUT_SHARED_DATA()                               \
  if (!std::filesystem::exists(shared_nodelist("NODELIST.299"))) \
  GTEST_SKIP() << "shared nodelists not found at " << shared_nodelist("")

}  // namespace vorla
