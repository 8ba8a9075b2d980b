// Every registered function called with odd arguments, with and without a message
// in memory: the package may end the script with its designed message (exit code
// 1) or go on, but it never crashes, and the sanitizer build finds no fault.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/msg_files.h"

namespace e2e {
namespace {

// Every registered name, in table order, from the registration table itself.
const char* const kFunctions[] = {
#define VORLA_FUNCTION(rexx_name, entry_name) #rexx_name,
#include "package/function_list.h"
#undef VORLA_FUNCTION
};

// Argument lists as REXX expressions.
const char* const kShapes[] = {
    "",
    "copies('A', 5000) || '00'x || 'B'",
    ",",
    "'x', copies('%', 300), '2:5020/1.2@fidonet'",
    "'S.', '-1:-2/*.#'",
    "'\"''quoted''\"', ' ', '~!@', '@ADDRESS *:*/*.*', '-t 2:5020/1 -f x -s y -a z'",
};

const char* const kConfig =
    "MAINADDRESS 2:5020/9999 fidonet\n"
    "CHAT OFF\n"
    "FIDOAREA net NETMAIL\n"
    "FIDOAREA echo ECHO echomail\n"
    "TEXTAREA out/#.txt PRINT\n";

std::string netmail() {
  msg_files::MsgFile m;
  m.text = "\x01INTL 2:5020/1 2:5020/2\r\x01MSGID: 2:5020/2 12345678\rHello\r"
           "\x01Via 2:5020/2 @20240101.000000.UTC x\r";
  return msg_files::encode(m);
}

class BadArguments : public ::testing::TestWithParam<const char*> {};

TEST_P(BadArguments, NoCrashOnOddArguments) {
  const char* fn = GetParam();
  for (bool with_message : {false, true}) {
    for (const char* shape : kShapes) {
      std::string call = std::string(fn) + "(" + shape + ")";
      SCOPED_TRACE(call + (with_message ? " with a message" : ""));
      TempDir dir;
      write_file(dir / "x.cfg", kConfig);
      write_file(dir / "net/1.msg", netmail());
      write_file(dir / "echo/.keep", "");
      write_file(dir / "out/.keep", "");
      std::string script = std::string(kLoad) +
                           "call InitVorla 'x.cfg'\n"
                           "S.0 = 2; S.1 = copies('z', 600); S.2 = ''\n";
      if (with_message) script += "call Scan 'NETMAIL'\ncall ReadMsg\n";
      script += "r = " + call + "\nsay 'survived'\ncall DeInitVorla\n";
      RunResult r = run_rexx(dir, script);
      // 0: the script went on; 1: the package ended it; regina itself reports a
      // rejected stem name as an incorrect call (40) -- anything else is a crash.
      EXPECT_TRUE(r.exit_code == 0 || r.exit_code == 1 || r.exit_code == 40)
          << "exit " << r.exit_code << "\n" << r.err;
      // A fatal end always says why on standard error.
      if (r.exit_code == 1) {
        EXPECT_FALSE(r.err.empty());
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryFunction, BadArguments, ::testing::ValuesIn(kFunctions),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

}  // namespace
}  // namespace e2e
