// Shared set-up of the message base tests: a scratch directory, the main address,
// a diagnostic log at level 6 that can be read back, no areas, an empty area block,
// and fatal errors caught with what they printed.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bases/area_block.h"
#include "bases/fido_base.h"
#include "config/areas.h"
#include "config/blocks.h"
#include "config/settings.h"
#include "e2e/msg_files.h"
#include "package/call.h"
#include "package/fatal.h"
#include "bases/cursor.h"
#include "package/lifecycle.h"
#include "package/log.h"
#include "package/package.h"
#include "package/state.h"
#include "support/debug_log.h"
#include "support/temp_dir.h"

namespace vorla::bases_testing {

struct Fatal {
  bool thrown = false;
  std::string what;
  std::string err;
};

inline Fatal catch_fatal(const std::function<void()>& body) {
  Fatal f;
  ::testing::internal::CaptureStderr();
  try {
    body();
  } catch (const FatalError& e) {
    report_fatal(e);  // as the entry point does
    f.thrown = true;
    f.what = e.what();
  }
  f.err = ::testing::internal::GetCapturedStderr();
  return f;
}

inline Call make_call(const char* name, std::vector<std::optional<std::string>> args = {}) {
  Call c;
  c.name = name;
  c.args = std::move(args);
  return c;
}

class BasesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings().chat = false;
    ASSERT_TRUE(parse_address("2:5020/1@fidonet", settings().main_address));
    settings().main_address_set = true;
    log_dir_ = dir.path() + "/log/";
    std::filesystem::create_directories(log_dir_);
    ASSERT_TRUE(debug_log_state().open(log_dir_, "vorlA.log"));
    debug_log_state().level = 6;
  }
  void TearDown() override { reset_globals(area_block().kind); }

  // A directory of the scratch tree with the trailing '/'.
  std::string make_dir(const std::string& name) {
    std::filesystem::create_directories(dir / name);
    return dir / name + "/";
  }
  // FIDOAREA <scratch>/name TAG options
  std::string define_fido(const std::string& name, const std::string& tag,
                          const std::string& options = "") {
    std::string path = make_dir(name);
    def_fido_area(path + " " + tag + (options.empty() ? "" : " " + options), "test,");
    return path;
  }
  void write_msg(const std::string& path, const msg_files::MsgFile& m, std::time_t mtime = 0) {
    testing_support::spit(path, msg_files::encode(m));
    if (mtime) set_mtime(path, mtime);
  }
  static void set_mtime(const std::string& path, std::time_t t) {
    struct utimbuf times {t, t};
    ASSERT_EQ(utime(path.c_str(), &times), 0) << path;
  }

  // The texts logged so far, without their time of day; the log goes on.
  std::vector<std::string> log_texts() { return testing_support::reread_debug_log(log_dir_); }
  bool logged(const std::string& text) {
    for (const std::string& line : log_texts())
      if (line == text) return true;
    return false;
  }
  bool logged_containing(const std::string& part) {
    for (const std::string& line : log_texts())
      if (line.find(part) != std::string::npos) return true;
    return false;
  }

  testing_support::TempDir dir;

 private:
  std::string log_dir_;
  ScopedPackage package_;  // a fresh package for each test, gone after the scratch tree
};

}  // namespace vorla::bases_testing
