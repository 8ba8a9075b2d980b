// KillFile, CreateFile and WriteString called by a REXX script: a FILES block of
// the configuration shared with Select, a real stem, the bytes of the file, and
// the fatal end of a call with a file that cannot be opened.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/harness.h"

namespace e2e {
namespace {

TEST(FileFunctions, FlagFilesAndLinesFromAScript) {
  TempDir dir;
  make_tree(dir, {"flags"},
            "LOGFILE vorlA.log\nDEBUG 4\nMAINADDRESS 2:5020/1 fidonet\nCHAT off\n"
            "FLAGDIR flags\n"
            "DATA FILES Busy\n# run.flg !stop.flg\n#END#\n");
  RunOptions opt;
  opt.env["GREETING"] = "hello";
  RunResult r = run_init(dir,
                         "say '--'\n"
                         "say CreateFile('Busy') CreateFile('busy')\n"
                         "say Select('Busy') CreateFile('@f flags/stop.flg') Select('Busy')\n"
                         "say KillFile('Busy') KillFile('@Files flags/stop.flg flags/none.flg')\n"
                         "l.1 = 'first line'; l.2 = ''; l.3 = 'third'; l.0 = 3\n"
                         "call WriteString '@f out.txt', 'l.'\n"
                         "call WriteString '@f out.txt', 'x = \\'\n"
                         "call WriteString '@f out.txt', '\"%GREETING%\"'\n"
                         "call WriteString '@f out.txt'\n"
                         "say '['WriteString('@f out.txt', 'l.')']'\n"
                         "call WriteString '@f missing/out.txt', 'x'\n"
                         "say 'not reached'\n",
                         opt);
  EXPECT_EQ(r.exit_code, 1);
  // Select prints its file tests ("fsearch rc=..."); the answers are the rest.
  std::vector<std::string> said;
  for (const std::string& line : answers(r))
    if (line.rfind("fsearch", 0) != 0) said.push_back(line);
  EXPECT_EQ(said, (std::vector<std::string>{"1 0", "1 1 0", "1 0", "[]"}));
  std::string stem = "first line\r\n\r\nthird\r\n";
  EXPECT_EQ(read_file(dir / "out.txt"), stem + "x = hello\r\n\r\n" + stem);
  EXPECT_FALSE(file_exists(dir / "flags/run.flg"));
  EXPECT_FALSE(file_exists(dir / "flags/stop.flg"));
  // CALL passes the name in capitals.
  const std::string fatal = "\aREXX (WRITESTRING), can`t open file `missing/out.txt'\n";
  EXPECT_EQ(r.err, "missing/out.txt: No such file or directory\n" + fatal);
  EXPECT_TRUE(logged(dir, "kill_file: error deleting  file `flags/none.flg'"));
  EXPECT_TRUE(logged(dir, "program aborted "));
}

}  // namespace
}  // namespace e2e
