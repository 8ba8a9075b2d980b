// Set-up shared by the readdressing and attribute tests: a message in memory in a
// current area, calls of the entry points, and a way to look at fatal ends.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bases/area_block.h"
#include "bases/base_table.h"
#include "config/areas.h"
#include "message/active_message.h"
#include "message_fixture.h"
#include "package/call.h"
#include "package/fatal.h"
#include "package/log.h"
#include "package/state.h"

namespace vorla::message_testing {

struct FatalEnd {
  bool fatal = false;
  std::string what;  // the logged form
  std::string err;   // what standard error got
};

inline FatalEnd run_fatal(const std::function<void()>& body) {
  FatalEnd end;
  ::testing::internal::CaptureStderr();
  try {
    body();
  } catch (const FatalError& e) {
    report_fatal(e);  // as the entry point does
    end.fatal = true;
    end.what = e.what();
  }
  end.err = ::testing::internal::GetCapturedStderr();
  return end;
}

inline Call make_call(const std::string& name, const std::vector<std::optional<std::string>>& args) {
  Call call;
  call.name = name;
  call.args = args;
  return call;
}

// A netmail *.MSG area "NETMAIL" and an echomail one "ECHO" are defined; the message
// in memory is number 1 of the current area (NETMAIL unless a test scans another).
class HeldMessageFixture : public MessageTest {
 protected:
  void SetUp() override {
    MessageTest::SetUp();
    reset_areas();
    areas().fido.push_back(MsgAreaDef{"", "NETMAIL", "", false});
    areas().fido.push_back(MsgAreaDef{"", "ECHO", "", true});
    clear_active_message();
    scan("NETMAIL", kFidoArea);
    state().current_message = 1;
  }
  void TearDown() override {
    clear_active_message();
    state().current_message = 0;
    area_block() = AreaBlock();
    reset_areas();
    MessageTest::TearDown();
  }

  // Makes tag the current area with an open base of its kind, as Scan does.
  static void scan(const std::string& tag, int kind) {
    AreaBlock& area = area_block();
    area = AreaBlock();
    area.tag = tag;
    area.kind = kind;
    get_area_path(tag, area.path);
    const BaseKind* row = find_base_kind(kind);
    if (!row || !row->open) return;
    area.base = row->open();
    AreaContext context;
    context.kind = kind;
    context.tag = tag;
    context.path = area.path;
    std::size_t count = 0;
    // Quietly: the tests read back only the lines of the operations they run.
    const int level = debug_log_state().level;
    debug_log_state().level = -1;
    try {
      area.base->select(context, count);
    } catch (const FatalError&) {
      // A base kind whose files are missing here (JAM): the area is current all
      // the same, which is all these tests look at.
    }
    debug_log_state().level = level;
  }
  static ActiveMessage& msg() { return held_message().message; }
  static TextLines& text() { return held_message().text_lines; }

  // A netmail from 1:234/56.7 (Sender) to 2:345/67 (Sysop).
  static void netmail(TextLines lines) {
    ActiveMessage& m = msg();
    m.from_address = addr("1:234/56.7");
    m.to_address = addr("2:345/67");
    m.from_name = "Sender";
    m.to_name = "Sysop";
    m.subject = "Hello";
    m.flavour = 0x01;
    text() = std::move(lines);
  }
};

}  // namespace vorla::message_testing
