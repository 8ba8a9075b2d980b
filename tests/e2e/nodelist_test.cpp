// Nodelists seen from scripts: GetUplink, Select, SetRouting, ActiveNodelists and
// NdlReBuild over the real FidoNet and fsxNet nodelists; the weekly nodelist swap
// under a running script; index rebuilds killed with kill -9 and run beside a
// second script that looks up all the while.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness.h"
#include "e2e/msg_files.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using msg_files::MsgFile;

// Joins a file name onto the nodelist directory of the shared data; an empty name yields the
// directory itself, as the skip message uses it.
std::string shared(const char* name) {
  return std::string(VORLA_SHARED_DATA) + "/nodelist/" + name;
}

// Puts a shared list into nl/ under the test's directory, replacing a file already there, under
// the name given by as or else its own. A failed copy is reported as false, so callers wrap the
// call in ASSERT_TRUE.
bool copy_nodelist(const TempDir& dir, const char* name, const char* as = nullptr) {
  std::error_code ec;
  fs::create_directories(dir / "nl");
  fs::copy_file(shared(name), dir / (std::string("nl/") + (as ? as : name)),
                fs::copy_options::overwrite_existing, ec);
  // The copy takes over the permission bits of its source, so owner write is added in case the
  // shared file is read-only. ec is reused here, which makes the return value cover both steps.
  if (!ec)
    fs::permissions(dir / (std::string("nl/") + (as ? as : name)), fs::perms::owner_write,
                    fs::perm_options::add, ec);
  return !ec;
}

// This has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper it
// would leave only the helper and the test would run on. Only NODELIST.299 is probed.
#define SKIP_WITHOUT_NODELISTS()           \
  if (!fs::exists(shared("NODELIST.299"))) \
  GTEST_SKIP() << "shared nodelists not found at " << shared("")

// The zone goes only into the INTL line of the text, while net and node go into the header fields
// as well. For example, netmail(21, 1, 103) starts with "INTL 21:1/103 2:5020/1" after the 0x01
// byte, and its origin equals MAINADDRESS in base_config.
MsgFile netmail(std::uint16_t zone, std::uint16_t net, std::uint16_t node) {
  MsgFile m;
  m.to = "Sysop";
  m.dest_net = net;
  m.dest_node = node;
  m.orig_net = 5020;
  m.orig_node = 1;
  m.text = "\x01INTL " + std::to_string(zone) + ":" + std::to_string(net) + "/" +
           std::to_string(node) + " 2:5020/1\rHello\r";
  return m;
}

// The block names Fsx, Fido and Hubs are what the script passes to SelectTo, ActiveNodelists,
// NdlReBuild and SetRouting, in differing case. The nodelist paths must point to the nl directory
// that copy_nodelist fills.
std::string base_config(const TempDir& dir) {
  return "LOGFILE vorlA.log\nDEBUG 4\nMAINADDRESS 2:5020/1 fidonet\nCHAT off\n"
         "FIDOAREA net NET\n"
         "DATA VERSION9 Fsx\nfsx " +
         dir.path() +
         "/nl FSXNET\n#END#\n"
         "DATA NODELIST Fido\nfdn " +
         dir.path() +
         "/nl NODELIST\n#END#\n"
         "DATA ROUTING Hubs\n*:*/#.* 1:*/* 21:*/*\ncrash 2:5020/1 2:*/*\n#END#\n";
}

// The expected answers depend on the contents of these two particular nodelists, so replacing
// either file means checking the addresses below again.
TEST(Nodelists, UplinksSelectionAndRoutingOverRealNodelists) {
  SKIP_WITHOUT_NODELISTS();
  TempDir dir;
  ASSERT_TRUE(copy_nodelist(dir, "NODELIST.299"));
  ASSERT_TRUE(copy_nodelist(dir, "FSXNET.220"));
  fs::create_directories(dir / "net");
  write_file(dir / "x.cfg", base_config(dir));
  const MsgFile msgs[] = {netmail(1, 109, 567), netmail(21, 1, 103), netmail(21, 21, 0),
                          netmail(2, 5020, 9999)};
  // Files are numbered from 1 in array order, and the "msg" rows are expected in that same order.
  for (std::size_t i = 0; i < 4; ++i)
    write_file(dir / ("net/" + std::to_string(i + 1) + ".msg"), msg_files::encode(msgs[i]));
  RunResult r =
      run_init(dir,
               "say '--'\n"
               "list = '1:109/567 1:109/500 1:109/0 1:109/9999 21:1/103.2 21:1/10 1:1/100'\n"
               "do i = 1 to words(list)\n"
               "  a = word(list, i)\n"
               "  say a '->' GetUplink(a)\n"
               "end\n"
               "call Scan 'NET'\n"
               "do while ReadMsg() = 1\n"
               "  call SetRouting 'hubs'\n"
               "  say 'msg' SelectTo('Fido') SelectTo('FSX') SelectTo('@ADDRESS 21:#/*'),\n"
               "      SelectTo('@ADDRESS 21:21/#') SelectTo('@ADDRESS 21:1/100.#') GetRouting()\n"
               "end\n"
               "call ActiveNodelists '-fsx'\n"
               "say 'off' GetUplink('21:1/103') GetUplink('1:109/567')\n"
               "call ActiveNodelists 'fsx'\n"
               "say 'only' GetUplink('21:1/103') GetUplink('1:109/567')\n"
               "say 'rebuild[' || NdlReBuild('fido') || ']'\n");
  ASSERT_EQ(r.exit_code, 0) << r.err << r.out;
  // REXX puts one blank between terms, so an empty uplink shows only as spacing: "1:109/9999 -> "
  // ends in a blank, "off  1:109/500" has two in the middle, and "only 21:1/100 " ends in one.
  // These blanks are part of the check.
  const std::vector<std::string> expected = {
      "1:109/567 -> 1:109/500", "1:109/500 -> 1:109/500", "1:109/0 -> 1:109/0", "1:109/9999 -> ",
      "21:1/103.2 -> 21:1/100", "21:1/10 -> 21:1/0", "1:1/100 -> ",
      // NODELIST VERSION9 zone-level region-level hub-segment route
      "msg 1 0 0 0 0 1:109/500", "msg 0 1 0 0 1 21:1/100", "msg 0 1 1 1 0 21:21/0",
      "msg 0 0 0 0 0 2:5020/1", "off  1:109/500", "only 21:1/100 ", "rebuild[]"};
  std::vector<std::string> out = answers(r);
  std::vector<std::string> said;
  // Keeps only the lines the script says on purpose, in order. Other output is ignored, but a
  // missing, extra or reordered answer still fails the comparison.
  for (const std::string& l : out)
    if (l.find(" -> ") != std::string::npos || l.rfind("msg ", 0) == 0 || l.rfind("off", 0) == 0 ||
        l.rfind("only", 0) == 0 || l.rfind("rebuild", 0) == 0)
      said.push_back(l);
  EXPECT_EQ(said, expected) << r.out;
  EXPECT_TRUE(logged(dir, "setrouting: message to 1:109/567 routed to 1:109/500"));
  EXPECT_TRUE(logged(dir, "rebndl: rebuilding nodelist block `FIDO'"));
  EXPECT_TRUE(logged(dir, "setrouting: message to 2:5020/9999 routed to 2:5020/1"));
}

TEST(Nodelists, WeeklySwapUnderARunningScript) {
  TempDir dir;
  fs::create_directories(dir / "nl");
  // Node 7 follows Hub 100 in this handwritten list, so its uplink is 2:5020/100. The test needs
  // no shared nodelists and is not skipped without them.
  write_file(dir / "nl/NODELIST.100", "Zone,2,z\r\nHost,5020,n\r\nHub,100,h\r\n,7,a\r\n");
  write_file(dir / "x.cfg",
             "LOGFILE vorlA.log\nDEBUG 4\nMAINADDRESS 2:5020/1 fidonet\nCHAT off\n"
             "DATA NODELIST N\nnl " +
                 dir.path() + "/nl NODELIST\n#END#\n");
  // The file is renamed between two lookups of one running script. The second must give an empty
  // string and a log line, not end the script; the brackets make the empty answer visible.
  RunResult r = run_init(dir,
                         "say '--'\n"
                         "say 'before' GetUplink('2:5020/7')\n"
                         "address system 'mv nl/NODELIST.100 nl/NODELIST.old'\n"
                         "say 'after[' || GetUplink('2:5020/7') || ']'\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> out = answers(r);
  ASSERT_EQ(out.size(), 2u) << r.out;
  EXPECT_EQ(out[0], "before 2:5020/100");
  EXPECT_EQ(out[1], "after[]");
  EXPECT_TRUE(
      logged(dir, "is_listed: error opening nodelist file `" + dir.path() + "/nl/NODELIST.100'"));

  // The next week's list: the next configuration read indexes it.
  write_file(dir / "nl/NODELIST.107", "Zone,2,z\r\nHost,5020,n\r\nHub,200,h\r\n,7,a\r\n");
  // Node 7 now sits under Hub 200, so 2:5020/200 can come only from the new file; the renamed list
  // would still give 2:5020/100.
  r = run_init(dir, "say '--'\nsay GetUplink('2:5020/7')\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(answers(r), std::vector<std::string>{"2:5020/200"});
  EXPECT_TRUE(logged(dir, "rebuilding nodelist indexes"));
}

TEST(Nodelists, ConfigurationErrorsEndTheScript) {
  struct Case {
    std::string block;
    std::string message;
  };
  TempDir dir;
  fs::create_directories(dir / "nl");
  // A segment without a Zone line, and the only file in nl, so the template NODELIST in the first
  // case matches nothing.
  write_file(dir / "nl/seg.lst", "Host,5020,n\r\n,1,a\r\n");
  const Case cases[] = {
      {"DATA NODELIST N\nnl " + dir.path() + "/nl NODELIST\n#END#\n",
       "nodelist file(s) template not found: `NODELIST'"},
      {"DATA VERSION9 V\nv9 " + dir.path() + "/nl seg.lst\n#END#\n",
       "v9 error: nodelist rebuild failed"},
      {"DATA VERSION9 V\nv9 2 x " + dir.path() + "/nl seg.lst\n#END#\n",
       "default region incorrect or missing  : `x'"},
  };
  for (const Case& c : cases) {
    // Each case overwrites x.cfg, so one directory serves them all. The error has to come while
    // the configuration is read, before the script's own say runs.
    write_file(dir / "x.cfg", "LOGFILE vorlA.log\nCHAT off\n" + c.block);
    RunResult r = run_init(dir, "say 'not reached'\n");
    EXPECT_EQ(r.exit_code, 1) << c.block;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("not reached"), std::string::npos);
  }
}

// kill -9 at random moments of a rebuild loop, a second script looking up all the
// while: every answer it gets is right, and the files left are always an index the
// next configuration read accepts or rebuilds.
TEST(Nodelists, RebuildsKilledAndBesideALookingScript) {
  SKIP_WITHOUT_NODELISTS();
  // Both scripts use the index files in dir/nl, since cfg names that path in full, but each has
  // its own directory for the log and the stop file.
  TempDir dir, other;
  ASSERT_TRUE(copy_nodelist(dir, "NODELIST.299"));
  const std::string cfg =
      "LOGFILE vorlA.log\nDEBUG 0\nMAINADDRESS 2:5020/1 fidonet\nCHAT off\n"
      "DATA NODELIST N\nnl " +
      dir.path() +
      "/nl NODELIST\n#END#\n"
      "DATA VERSION9 V\nv9 " +
      dir.path() + "/nl NODELIST\n#END#\n";
  write_file(dir / "x.cfg", cfg);
  write_file(other / "x.cfg", cfg);
  // One run with an empty script reads the configuration first, so the indexes exist before the
  // looking script starts.
  ASSERT_EQ(run_init(dir, "").exit_code, 0);
  // The second script looks up (VERSION9 first, then NODELIST) until told to stop.
  pid_t look =
      start_rexx(other, std::string(kLoad) + kInitConfig +
                            "n = 0; bad = 0\n"
                            "do until stream('stop', 'c', 'query exists') <> ''\n"
                            "  n = n + 1\n"
                            "  if GetUplink('1:109/567') <> '1:109/500' then bad = bad + 1\n"
                            "  if ActiveNodelists('-V') <> '' then bad = bad + 1\n"
                            "  if GetUplink('1:109/560') <> '1:109/500' then bad = bad + 1\n"
                            "  call ActiveNodelists '+V'\n"
                            "end\n"
                            "say 'looked' n 'bad' bad\n");
  // The loop never ends by itself, so the signal is what stops it.
  const std::string rebuild =
      std::string(kLoad) + kInitConfig + "do forever; call NdlReBuild; end\n";
  // The delay grows from 150 ms to 150 + 37 * 7 = 409 ms, so the kills fall at different points of
  // the rebuild loop.
  for (int round = 0; round < 8; ++round) {
    pid_t pid = start_rexx(dir, rebuild);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(150 + 37 * round));
    kill(pid, SIGKILL);
    RunResult killed = finish_rexx(dir, pid);
    // 128 + 9 = 137 shows that the script was still rebuilding when killed; one that had stopped
    // early on an error would give another code.
    EXPECT_EQ(killed.exit_code, 128 + SIGKILL);
    // What the kill left is an index the next configuration read accepts or
    // rebuilds, and it answers right.
    RunResult r = run_init(dir, "say '--'\nsay GetUplink('1:109/567') GetUplink('1:109/0')\n");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(answers(r), std::vector<std::string>{"1:109/500 1:109/0"});
  }
  // The looking script tests for this file at the end of each pass, so it must exist before
  // finish_rexx waits for that script.
  write_file(other / "stop", "");
  RunResult lr = finish_rexx(other, look);
  ASSERT_EQ(lr.exit_code, 0) << lr.err;
  // The count covers lookups with both blocks active and with V switched off. The leading blank
  // and the 0 right after "bad" keep a count such as 10 from matching.
  EXPECT_NE(lr.out.find(" bad 0"), std::string::npos)
      << lr.out.substr(lr.out.size() > 300 ? lr.out.size() - 300 : 0);
}

}  // namespace
}  // namespace e2e
