// The calling contract of the entry points whose work is not built yet: argument
// count rules, the missing-argument rule, the order of the checks and what each
// says when no message is in memory.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "package/call.h"
#include "package/fatal.h"
#include "package/handlers.h"
#include "package/log.h"
#include "package/state.h"

namespace vorla {
namespace {

constexpr int kNone = -1;  // no omitted argument

enum class Expect {
  kOk,         // returns normally
  kCount,      // "%s argument count\n"
  kCountBell,  // ReadMsg's "\a%s argument count\n"
  kMissing,    // "%s argument invalid or missing\n"
};

struct CountCase {
  Handler fn;
  const char* name;  // REXX name the call is made under
  int argc;
  int omitted;  // index of the argument passed as omitted, or kNone
  Expect expect;
  const char* result = "";  // result of a call that returns (no message in memory)
};

Call make_call(const char* name, int argc, int omitted) {
  Call call;
  call.name = name;
  for (int i = 0; i < argc; ++i) {
    if (i == omitted)
      call.args.emplace_back(std::nullopt);
    else
      call.args.emplace_back("x");
  }
  return call;
}

std::string describe(const CountCase& c) {
  std::ostringstream os;
  os << c.name << " with " << c.argc << " argument(s)";
  if (c.omitted != kNone) os << ", argument " << c.omitted << " omitted";
  return os.str();
}

// Keeps the process-wide state these handlers read in a known shape: no message
// in memory and the log closed unless a test opens it.
class PendingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_message_ = state().current_message;
    state().current_message = 0;
    debug_log_state().reset();
    char pattern[] = "/tmp/pending_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    debug_log_state().reset();
    state().current_message = saved_message_;
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Runs fn with the log open at level, and returns what the call wrote to the
  // log: each line's text without the time of day, the header line left out.
  std::string logged_by(Handler fn, Call& call, int level) {
    const std::string name = "case.log";
    std::filesystem::remove(dir_ + "/" + name);
    DebugLog& log = debug_log_state();
    EXPECT_TRUE(log.open(dir_ + "/", name));
    log.level = level;
    fn(call);
    log.close();
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    std::string line, text;
    std::getline(in, line);  // header
    while (std::getline(in, line)) text += (line.size() > 10 ? line.substr(10) : line) + "\n";
    return text;
  }

  long saved_message_ = 0;
  std::string dir_;
};

// Every entry point of the pending file, each at least once with a count it
// accepts and (unless it accepts any count) once with one it refuses; around each
// bound, and with an omitted argument where that matters. A function's rows leave
// with it when its work is built and it moves to its subsystem.
const CountCase kCountCases[] = {
    {fn_Unpack, "Unpack", 0, kNone, Expect::kCount},
    {fn_Unpack, "Unpack", 2, kNone, Expect::kCount},
    {fn_PackPkt, "PackPkt", 1, kNone, Expect::kCount},
    {fn_PackPkt, "PackPkt", 5, kNone, Expect::kCount},
    {fn_PackPkt, "PackPkt", 3, 2, Expect::kMissing},
    {fn_PackPkt, "PackPkt", 5, 2, Expect::kCount},
};

TEST_F(PendingTest, ArgumentRulesWithoutMessage) {
  for (const CountCase& c : kCountCases) {
    SCOPED_TRACE(describe(c));
    Call call = make_call(c.name, c.argc, c.omitted);
    const std::string prefix = std::string("REXX (") + c.name + "),";
    std::string what;
    bool threw = false;
    ::testing::internal::CaptureStderr();
    try {
      c.fn(call);
    } catch (const FatalError& e) {
      report_fatal(e);  // as the entry point does
      threw = true;
      what = e.what();
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    switch (c.expect) {
      case Expect::kOk:
        EXPECT_FALSE(threw) << what;
        EXPECT_EQ(call.result, c.result);
        EXPECT_EQ(call.rc, 0);
        EXPECT_EQ(err, "");
        break;
      case Expect::kCount:
        EXPECT_TRUE(threw);
        EXPECT_EQ(what, prefix + " argument count\n");
        EXPECT_EQ(err, "\a" + prefix + " argument count\n");
        break;
      case Expect::kCountBell:
        EXPECT_TRUE(threw);
        // The bell belongs to this message's own text, so it is logged as well.
        EXPECT_EQ(what, "\a" + prefix + " argument count\n");
        EXPECT_EQ(err, "\a" + prefix + " argument count\n");
        break;
      case Expect::kMissing:
        EXPECT_TRUE(threw);
        EXPECT_EQ(what, prefix + " argument invalid or missing\n");
        EXPECT_EQ(err, "\a" + prefix + " argument invalid or missing\n");
        break;
    }
  }
}

}  // namespace
}  // namespace vorla
