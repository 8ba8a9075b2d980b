// Shared set-up of the Select engine tests: a sample netmail message in memory, a
// fixed "now" in a fixed time zone, blocks defined through their parsers, and the
// outcome of a criterion (its answer for each side, or how it ended fatally).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "select/select.h"
#include "config/blocks.h"
#include "config/settings.h"
#include "message/active_message.h"
#include "message/attributes.h"
#include "message/message_fixture.h"
#include "package/fatal.h"
#include "package/state.h"

namespace vorla::select_testing {

using message_testing::addr;

// Friday, 15 March 2024, 12:00:00 UTC.
inline constexpr std::time_t kNow = 1710504000;
inline constexpr long kDay = 86400;

inline const char* const kPrefix = "REXX (Select),";

// The sample text; its length is the sum of the line lengths.
inline const TextLines& sample_text() {
  static const TextLines lines = {
      "\x01MSGID: 2:5020/1.5 12345678\r",
      "\x01" "FLAGS DIR\r",
      "Hello Petya!\r",
      "This is a test.\r",
      "--- \r",
  };
  return lines;
}

// From 2:5020/1.5 Vasya Pupkin to 2:5030/7 Petya Ivanov, ten days old, private and
// local, FLAGS DIR, status User1.
inline void fill_sample_message() {
  clear_active_message();
  HeldMessage& held = held_message();
  ActiveMessage& m = held.message;
  m.from_address = addr("2:5020/1.5");
  m.to_address = addr("2:5030/7");
  m.from_name = "Vasya Pupkin";
  m.to_name = "Petya Ivanov";
  m.subject = "Re: hello world";
  m.attributes = kAttrPrivate | kAttrLocal;
  m.flags_attributes = kFlagDir;
  m.status = kStatusUser1;
  m.time = kNow - 10 * kDay;
  held.text_lines = sample_text();
  state().current_message = 1;
}

struct Outcome {
  bool fatal = false;
  int rc = -1;
  std::string what;  // the message of the fatal end (its logged form)
  std::string err;   // standard error
  std::string out;   // standard output
};

inline Outcome run_select(const std::string& criterion, int side) {
  Outcome o;
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  try {
    o.rc = select(criterion, kPrefix, side);
  } catch (const FatalError& e) {
    report_fatal(e);  // as the entry point does
    o.fatal = true;
    o.what = e.what();
  }
  o.out = testing::internal::GetCapturedStdout();
  o.err = testing::internal::GetCapturedStderr();
  return o;
}

class SelectTest : public message_testing::MessageTest {
 protected:
  void SetUp() override {
    MessageTest::SetUp();
    set_select_time(kNow);
    fill_sample_message();
  }
  void TearDown() override {
    set_select_time(0);
    clear_active_message();
    state().current_message = 0;
    MessageTest::TearDown();
  }

  // Defines one block through its parser, one line per '\n'-separated part.
  static void define(const char* type, const std::string& tag, const std::string& lines) {
    int t = find_block_type(type);
    ASSERT_GE(t, 0) << type;
    std::size_t start = 0;
    while (true) {
      std::size_t nl = lines.find('\n', start);
      parse_block_line(t, tag, lines.substr(start, nl - start), "test,");
      if (nl == std::string::npos) break;
      start = nl + 1;
    }
  }

  // The answer for one side; a fatal end fails the test.
  static int answer(const std::string& criterion, int side) {
    Outcome o = run_select(criterion, side);
    EXPECT_FALSE(o.fatal) << criterion << ": " << o.what;
    return o.rc;
  }

  message_testing::ScopedTz tz_{"UTC0"};
};

}  // namespace vorla::select_testing
