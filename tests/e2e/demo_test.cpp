// The demo of the README runs on a copy of examples/ and does what it says.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/harness.h"

namespace e2e {
namespace {

// Runs the three example scripts one after another in a temporary copy of the examples, then
// checks what they printed and logged. They share one directory, so each script works on what the
// ones before it left there, and the order of the list matters.
TEST(Demo, ExampleScriptsRunOverTheSampleTree) {
  TempDir dir;
  // The path is joined to the macro at compile time, so VORLA_SOURCE_DIR must be a string literal.
  std::filesystem::copy(VORLA_SOURCE_DIR "/examples", dir.path(),
                        std::filesystem::copy_options::recursive);
  for (const char* script : {"makemail.rex", "demo.rex", "process.rex"}) {
    SCOPED_TRACE(script);
    std::string text = read_file(dir / script);
    RunResult r = run_rexx(dir, text);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    if (std::string(script) == "demo.rex") {
      EXPECT_NE(r.out.find("NETMAIL holds 7 messages"), std::string::npos) << r.out;
      EXPECT_NE(r.out.find("  1.msg:  Via 2:5020/9999@fidonet @"), std::string::npos) << r.out;
    }
    if (std::string(script) == "process.rex") {
      // Each text is searched for anywhere in the output, so neither the order nor the rest of the
      // line is checked.
      for (const char* line : {"  killed spam:        2:5020/666 Lucky Winner",
                               "  answered a ping:    2:5020/1234 Ann Remote",
                               "  bounced:            2:5020/1234 Ann Remote",
                               "(now to 2:5020/1234.7 Moved Point)",
                               "      | pong! Your ping reached 2:5020/9999.",
                               "Unpacked the inbound: 1"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    }
  }
  // Read after the last script, so a line may come from any of the three.
  std::vector<std::string> log = log_texts(read_file(dir / "vorlA.log"));
  EXPECT_TRUE(contains_line(log, "   Moved to area ARCHIVE"));
  EXPECT_TRUE(contains_line(log, "   Killed"));
  EXPECT_TRUE(contains_line(log, "   Copied to area ECHO.COPY"));
}

}  // namespace
}  // namespace e2e
