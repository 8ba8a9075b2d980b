// Shared set-up of the configuration tests: a scratch home directory, the
// process-wide configuration state cleared around each test, and a way to run code
// that should end fatally and look at what it printed.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "config/areas.h"
#include "config/blocks.h"
#include "config/reader.h"
#include "config/settings.h"
#include "package/fatal.h"
#include "package/package.h"
#include "package/log.h"
#include "package/state.h"
#include "support/temp_dir.h"

namespace vorla {

struct FatalOutcome {
  bool fatal = false;
  std::string what;    // the message the error carries (the logged form)
  std::string err;     // what was printed on standard error
  std::string out;     // what was printed on standard output
};

inline FatalOutcome run_expecting_fatal(const std::function<void()>& body) {
  FatalOutcome o;
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  try {
    body();
  } catch (const FatalError& e) {
    report_fatal(e);  // as the entry point does
    o.fatal = true;
    o.what = e.what();
  }
  o.out = testing::internal::GetCapturedStdout();
  o.err = testing::internal::GetCapturedStderr();
  return o;
}

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override { clear(); }

  // A fresh package; "reading configuration file" kept off the test output.
  void clear() {
    package_.renew();
    settings().chat = false;
  }

  // Makes the scratch directory the home path.
  void use_home() { state().home_path = home.dir(); }

  std::string write(const std::string& name, const std::string& text) {
    std::string path = home / name;
    testing_support::spit(path, text);
    return path;
  }

  // Block tags are registered for the life of the process: each test takes fresh ones.
  static std::string fresh_tag(const char* stem) {
    static int n = 0;
    return std::string(stem) + std::to_string(++n);
  }

  // Defines a block through its parser, as a DATA line would.
  static void define_block(const char* type, const std::string& tag, const std::string& line) {
    parse_block_line(find_block_type(type), tag, line, "test,");
  }
  static std::string system_block() {
    std::string tag = fresh_tag("SYS");
    define_block("SYSTEM", tag, "2:5020/1 fidonet 2");
    return tag;
  }

  testing_support::TempDir home;
  ScopedPackage package_;  // a fresh package for each test
};

}  // namespace vorla
