// The examples of docs/reference for the file functions and IsDupe, run as they
// are written there, with what each says it prints and leaves behind.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/msg_files.h"

namespace e2e {
namespace {

// The first ```rexx block of a reference page.
std::string example_of(const std::string& page) {
  std::string text = read_file(std::string(VORLA_SOURCE_DIR) + "/docs/reference/" + page);
  std::size_t start = text.find("```rexx\n");
  // An empty result stands for a page without such a block; the test rejects it before running
  // anything.
  if (start == std::string::npos) return "";
  // Skips the opening fence: three backticks, "rexx" and the newline make 8 characters.
  start += 8;
  // The count runs up to the next fence. Without one, find gives npos and substr takes the rest of
  // the page.
  return text.substr(start, text.find("```", start) - start);
}

struct Example {
  const char* page;
  // Runs before the script, in the same directory that check looks at afterwards.
  std::function<void(const TempDir&)> setup;
  std::vector<std::string> out;  // standard output after the banner and its empty line
  std::function<void(const TempDir&)> check;
};

std::vector<std::string> after_banner(const RunResult& r) {
  std::vector<std::string> lines = split_lines(r.out);
  // The size test keeps begin() + 2 within the vector; two lines or fewer give an empty list.
  return lines.size() > 2 ? std::vector<std::string>(lines.begin() + 2, lines.end())
                          : std::vector<std::string>{};
}

TEST(ReferenceExamples, RunAsDocumented) {
  const Example examples[] = {
      {"IsDupe.md",
       [](const TempDir& dir) {
         make_tree(dir, {"echo"}, "");
         msg_files::MsgFile m;
         m.subject = "Twice";
         // The AREA line carries the name that returns in the expected output and in the name of
         // the .dup file.
         m.text = "AREA:R50.SYSOP\r\x01MSGID: 2:5020/2 0000abcd\rHello\r * Origin: x (2:5020/2)\r";
         write_file(dir / "echo/1.msg", msg_files::encode(m));
         // The same bytes as 1.msg, MSGID included, so this is the copy that must be gone
         // afterwards while 1.msg stays.
         write_file(dir / "echo/2.msg", msg_files::encode(m));
       },
       {"dupe in R50.SYSOP: Twice"},
       [](const TempDir& dir) {
         EXPECT_EQ(read_file(dir / "R50.SYSOP.dup").size(), 40u);
         EXPECT_TRUE(file_exists(dir / "echo/1.msg"));
         EXPECT_FALSE(file_exists(dir / "echo/2.msg"));
       }},
      {"KillFile.md", [](const TempDir&) {}, {"1", "0", "1", "1"},
       [](const TempDir& dir) { EXPECT_FALSE(file_exists(dir / "run.flg")); }},
      {"CreateFile.md",
       [](const TempDir& dir) {
         make_tree(dir, {"flags"}, "");
         write_file(dir / "vorlA.cfg", "FLAGDIR flags\nDATA FILES Busy\n# run.flg !stop.flg\n#END#\n");
       },
       {"reading configuration file `vorlA.cfg'", "working"}, [](const TempDir& dir) { EXPECT_FALSE(file_exists(dir / "flags/run.flg")); }},
      {"WriteString.md", [](const TempDir&) {}, {},
       [](const TempDir& dir) {
         EXPECT_EQ(read_file(dir / "report.txt"), "Messages: 42\r\nfirst\r\nsecond\r\n\r\n");
       }},
  };
  for (const Example& e : examples) {
    SCOPED_TRACE(e.page);
    std::string script = example_of(e.page);
    // An ASSERT leaves the whole test, so the examples after this one do not run either.
    ASSERT_FALSE(script.empty());
    // Made anew on each pass, so files left by one example cannot affect the next one's checks.
    TempDir dir;
    e.setup(dir);
    RunResult r = run_rexx(dir, script);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(after_banner(r), e.out);
    e.check(dir);
  }
}

}  // namespace
}  // namespace e2e
