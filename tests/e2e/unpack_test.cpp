// Unpack called from scripts: the ways of naming the inbound, the fatal errors,
// and the script's own directory left as it was.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/harness.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// Runs short REXX scripts in temporary directory trees and judges Unpack by exit code, output, log
// and the files left behind. One test unpacks a copy of the shared archive once per way of naming
// the inbound; the other expects each bad call to end the run with its own message. Both take
// their configuration from config().
const std::string kArcmail = VORLA_SHARED_DATA "/arcmail/00000001.we0";

// Passing false drops the COMPRESSFILE line, which is how the first fatal case gets a run with no
// archivers defined.
std::string config(bool with_archivers = true) {
  return std::string("LOGFILE vorlA.log\nDEBUG 1\nMAINADDRESS 2:5020/1 fidonet\nCHAT on\n") +
         (with_archivers ? "COMPRESSFILE " VORLA_SOURCE_DIR "/examples/compress.cfg\n" : "") +
         "DATA PATH IN\ninbound\nother\n#END#\n";
}

bool have_unzip() { return fs::exists("/usr/bin/unzip") || fs::exists("/bin/unzip"); }

TEST(Unpack, InboundNamedDirectlyOrByBlock) {
  if (!fs::exists(kArcmail)) GTEST_SKIP() << "shared data not found: " << kArcmail;
  if (!have_unzip()) GTEST_SKIP() << "unzip is not installed";
  // In order: a block tag, keyword and path in one argument, the two as separate arguments, and a
  // shortened keyword with the path taken from the INBOX variable the script sets.
  for (const char* arg : {"'IN'", "'@path inbound'", "'@P' 'inbound'", "'\"@pa\" %INBOX%'"}) {
    SCOPED_TRACE(arg);
    TempDir dir;
    make_tree(dir, {"inbound", "other", "run"}, config());
    // Work on a copy, since a successful unpack is expected to delete the archive.
    fs::copy_file(kArcmail, dir / "inbound/00000001.WE0");
    RunResult r = run_init(dir,
                           "say '--'\n"
                           "call value 'INBOX', 'inbound', 'ENVIRONMENT'\n"
                           "here = directory()\n"
                           "call Unpack " + std::string(arg) + "\n"
                           "say directory() = here\n");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The final "1" is REXX's true: directory() still equals the value saved before the call.
    EXPECT_EQ(answers(r), (std::vector<std::string>{"", "", "Unpacking archive: 00000001.WE0", "1"}));
    EXPECT_TRUE(file_exists(dir / "inbound/0d73f767.pkt"));
    EXPECT_FALSE(file_exists(dir / "inbound/00000001.WE0"));
    EXPECT_FALSE(file_exists(dir / "inbound/.vorla-unpack"));
    EXPECT_TRUE(logged(dir, "Unpacking archive: 00000001.WE0 - ok"));
  }
}

TEST(Unpack, FatalErrors) {
  struct Case {
    bool archivers;
    const char* call;
    const char* message;
  } cases[] = {
      {false, "call Unpack 'IN'", "REXX (UNPACK), compress configuration not defined"},
      {true, "call Unpack '@path'", "REXX (UNPACK), syntax: `@path'"},
      {true, "call Unpack 'NOSUCH'", "REXX (UNPACK), block undefined : `NOSUCH'"},
      {true, "call Unpack '@pathx inbound'", "REXX (UNPACK), block undefined : `@pathx inbound'"},
      {true, "call Unpack '@path nowhere'", "REXX (UNPACK), Path not found : `nowhere'"},
      {true, "call Unpack", "REXX (UNPACK), argument count"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    // A new directory per case keeps an earlier case's log from satisfying the logged() check.
    TempDir dir;
    make_tree(dir, {"inbound", "other"}, config(c.archivers));
    RunResult r = run_init(dir, std::string(c.call) + "\nsay 'not reached'\n");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_TRUE(logged(dir, c.message));
  }
}

}  // namespace
}  // namespace e2e
