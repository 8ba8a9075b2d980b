// KillFile, CreateFile and WriteString called by a REXX script: a FILES block of
// the configuration shared with Select, a real stem, the bytes of the file, and
// the fatal end of a call with a file that cannot be opened; scripts killed while
// they append, and two scripts that append to one file and race for flag files.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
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
  EXPECT_EQ(r.err, "vorlA: can't open `missing/out.txt': No such file or directory\n" + fatal);
  EXPECT_TRUE(logged(dir, "kill_file: error deleting  file `flags/none.flg'"));
  EXPECT_TRUE(logged(dir, "program aborted "));
}

// Every line of the file is whole: "<who> <n> <result> " and dashes to 64 bytes.
std::string line_text(const std::string& who, int n, const std::string& result) {
  std::string text = who + " " + std::to_string(n) + " " + result + " ";
  return text + std::string(64 - text.size(), '-');
}

// A script that appends lines as `who` to root/shared.txt and tries to create
// root/flags/f<i>.flg for each of its lines, writing the answer into the line.
std::string append_script(const std::string& root, const std::string& who, int lines) {
  return std::string(kLoad) + kInitConfig + "who = '" + who + "'\n" +
         "do i = 1 to " + std::to_string(lines) + "\n"
         "  r = CreateFile('@f " + root + "/flags/f'i'.flg')\n"
         "  call WriteString '@f " + root + "/shared.txt', left(who i r' ', 64, '-')\n"
         "end\n"
         "call DeInitVorla\n";
}

// The lines of shared.txt by writer, in file order; a torn line fails the test.
std::map<std::string, std::vector<std::pair<int, std::string>>> read_lines(const std::string& path) {
  std::map<std::string, std::vector<std::pair<int, std::string>>> by_who;
  std::string all = read_file(path);
  EXPECT_EQ(all.size() % 66, 0u) << "a partial line";
  for (std::size_t at = 0; at + 66 <= all.size(); at += 66) {
    std::string line = all.substr(at, 66);
    std::istringstream in(line);
    std::string who, result;
    int n = 0;
    in >> who >> n >> result;
    EXPECT_EQ(line, line_text(who, n, result) + "\r\n") << "a torn line at " << at;
    by_who[who].push_back({n, result});
  }
  return by_who;
}

TEST(FileFunctions, TwoScriptsAppendToOneFileAndRaceForFlags) {
  TempDir shared, one, two;
  make_tree(shared, {"flags"}, "");
  for (const TempDir* d : {&one, &two}) write_file(*d / "x.cfg", "LOGFILE vorlA.log\nCHAT off\n");
  constexpr int kLines = 400;
  pid_t a = start_rexx(one, append_script(shared.path(), "A", kLines));
  pid_t b = start_rexx(two, append_script(shared.path(), "B", kLines));
  RunResult ra = finish_rexx(one, a), rb = finish_rexx(two, b);
  ASSERT_EQ(ra.exit_code, 0) << ra.err;
  ASSERT_EQ(rb.exit_code, 0) << rb.err;
  auto by_who = read_lines(shared / "shared.txt");
  ASSERT_EQ(by_who["A"].size(), static_cast<std::size_t>(kLines));
  ASSERT_EQ(by_who["B"].size(), static_cast<std::size_t>(kLines));
  // Each writer's lines in its own order, and each flag created by exactly one.
  std::map<int, int> created;
  for (const auto& [who, lines] : by_who) {
    for (int i = 0; i < kLines; ++i) {
      EXPECT_EQ(lines[i].first, i + 1) << who;
      created[i + 1] += lines[i].second == "1";
    }
  }
  for (int i = 1; i <= kLines; ++i) EXPECT_EQ(created[i], 1) << "flag " << i;
}

TEST(FileFunctions, KilledWhileAppendingLeavesWholeLines) {
  TempDir dir;
  make_tree(dir, {"flags"}, "LOGFILE vorlA.log\nCHAT off\n");
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> ms(20, 200);
  std::size_t before = 0;
  for (int round = 0; round < 8; ++round) {
    pid_t pid = start_rexx(dir, append_script(dir.path(), "K" + std::to_string(round), 100000));
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms(rng)));
    kill(pid, SIGKILL);
    finish_rexx(dir, pid);
    read_lines(dir / "shared.txt");
    if (::testing::Test::HasFailure()) return;
    std::size_t now = read_file(dir / "shared.txt").size();
    EXPECT_GE(now, before) << "lines of earlier rounds lost";
    before = now;
  }
  EXPECT_GT(before, 0u) << "nothing was ever written";
}

}  // namespace
}  // namespace e2e
