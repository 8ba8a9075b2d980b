// Text editing seen from scripts: AddLine, AddHeader, DeleteLine, KillKludge and
// SubstText change messages of *.MSG areas, and the files written back are checked
// byte by byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/msg_files.h"
#include "util/text.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using msg_files::MsgFile;

// The Swap block holds a pattern and then its replacement: colo+r matches the word color in the
// message from echomail(), and colour is written in its place.
const char* const kConfig =
    "LOGFILE vorlA.log\n"
    "DEBUG 4\n"
    "MAINADDRESS 2:5020/1 fidonet\n"
    "CHAT off\n"
    "TEMPLATEPATH tpl\n"
    "FIDOAREA net NET\n"
    "FIDOAREA echo ECHO echomail\n"
    "DATA TEXTSTRING Greeting\nhello\n#END#\n"
    "DATA KLUDGE Junk\nPID: TID:\n#END#\n"
    "USEREGEXP YES\n"
    "DATA TEXTSTRING Swap\ncolo+r\ncolour\n#END#\n";

void make_tree(const TempDir& dir) { e2e::make_tree(dir, {"net", "echo", "tpl"}, kConfig); }

// The '--' line is said once initialisation is over, so answers() returns just what body says.
RunResult run(const TempDir& dir, const std::string& body) {
  return run_init(dir, "say '--'\n" + body, tz_options("UTC0"));
}

MsgFile echomail() {
  MsgFile m;
  m.subject = "Colours";
  // PID and TID are there for the Junk block, color for Swap, and both Hello world and hello for
  // Greeting, to show which of two matches is deleted.
  m.text =
      "AREA:TEST.ECHO\r\x01MSGID: 2:5020/2 abcd1234\r\x01PID: x 1\r\x01TID: y\r"
      "Hello world\rThe color is red\rhello\r--- \r * Origin: Test (2:5020/2)\r"
      "SEEN-BY: 5020/1 2\r\x01PATH: 5020/2\r";
  return m;
}

TEST(Editing, EchomailEditedAndWrittenBack) {
  TempDir dir;
  make_tree(dir);
  // One CRLF and one bare LF: each ends one line, so the message gets 'Re: Colours' and an empty
  // line, written as two CRs.
  write_file(dir / "tpl/head.tpl", "Re: %%SUBJECT%%\r\n\n");
  MsgFile m = echomail();
  write_file(dir / "echo/1.msg", msg_files::encode(m));
  // The order of the calls shows in the result. Without a number AddLine puts its line below the
  // control lines and above the body, and AddHeader, called later, goes above that line. Line -1
  // is the end of the body: after the Origin line, still before SEEN-BY. DeleteLine takes out
  // Hello world, the first match, and leaves the later hello alone.
  RunResult r = run(dir,
                    "call Scan 'ECHO'\n"
                    "call ReadMsg\n"
                    "call AddLine 'first added'\n"
                    "call AddLine 'after origin', -1\n"
                    "call AddHeader 'head'\n"
                    "say DeleteLine('-s ~greeting')\n"
                    "call KillKludge 'Junk'\n"
                    "say SubstText('+swap')\n"
                    // Found in other letters only: nothing to replace, and the pass ends.
                    "say SubstText('~+RED', 'blue')\n"
                    "say SubstText('~+red', 'blue')\n"
                    "say ReadMsg()\n"
                    "call DeInitVorla\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // In order: one line deleted, color swapped, nothing replaced for RED, red replaced, and 0 from
  // ReadMsg because the area held a single message.
  EXPECT_EQ(answers(r), (std::vector<std::string>{"1", "1", "0", "1", "0"}));

  // Starting from a copy of m makes the comparison cover the message header too: only the text may
  // differ.
  MsgFile expected = m;
  expected.text =
      "AREA:TEST.ECHO\r\x01MSGID: 2:5020/2 abcd1234\r"
      "Re: Colours\r\rfirst added\rThe colour is blue\rhello\r--- \r"
      " * Origin: Test (2:5020/2)\rafter origin\r"
      "SEEN-BY: 5020/1 2\r\x01PATH: 5020/2\r";
  EXPECT_EQ(read_file(dir / "echo/1.msg"), msg_files::encode(expected));
  EXPECT_TRUE(logged(dir, "kill_kludge: kill this kludge: `\x01PID:'"));
  EXPECT_TRUE(logged(dir, "SubstText, `RED' found in `The colour is red'"));
  EXPECT_TRUE(logged(dir, "SubstText, new string:`The colour is blue'"));
}

TEST(Editing, NetmailStemsNumbersAndKludgesWrittenBack) {
  TempDir dir;
  make_tree(dir);
  MsgFile m;
  m.text =
      "\x01INTL 2:5020/1 2:5020/2\r\x01MSGID: 2:5020/2 1\rline one\rline two\rline three\r"
      "\x01Via 2:5020/2 @20240101.000000.UTC other 1.0\r";
  write_file(dir / "net/1.msg", msg_files::encode(m));
  RunResult r = run(dir,
                    "call Scan 'NET'\n"
                    "call ReadMsg\n"
                    "say DeleteLine('3')\n"
                    "say DeleteLine('-n 7')\n"
                    "say SubstText('line one', 'LINE ONE')\n"
                    "say SubstText('line', 'x')\n"
                    "st.0 = 2; st.1 = 'stem one'; st.2 = 'stem two'\n"
                    "call AddLine 'st.', 2\n"
                    "call AddLine 'see you.', -1\n"
                    // Every control line but INTL goes, the own Via line with them.
                    "call KillKludge '!@INTL'\n"
                    "say ReadMsg()\n"
                    "call DeInitVorla\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(answers(r), (std::vector<std::string>{"1", "0", "1", "0", "0"}));
  MsgFile expected = m;
  expected.text =
      "\x01INTL 2:5020/1 2:5020/2\rLINE ONE\rstem one\rstem two\rline two\rsee you.\r";
  EXPECT_EQ(read_file(dir / "net/1.msg"), msg_files::encode(expected));
}

TEST(Editing, WithoutMessageOrTemplateNothingChanges) {
  TempDir dir;
  make_tree(dir);
  MsgFile m = echomail();
  write_file(dir / "echo/1.msg", msg_files::encode(m));
  RunResult r = run(dir,
                    "call Scan 'ECHO'\n"
                    "call AddLine 'too early'\n"
                    "say '<'SubstText('~hello', 'bye')'>'\n"
                    "call ReadMsg\n"
                    "call AddHeader 'missing'\n"
                    "say SubstText('~nothing', 'bye')\n"
                    "say DeleteLine('@no such line')\n"
                    "call KillKludge '@NOSUCH:'\n"
                    "say ReadMsg()\n"
                    "call DeInitVorla\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The first answer comes from a call made before a message was read: SubstText returned an empty
  // string, not 0, and the brackets around it make that visible.
  EXPECT_EQ(answers(r), (std::vector<std::string>{"<>", "0", "0", "0"}));
  EXPECT_EQ(read_file(dir / "echo/1.msg"), msg_files::encode(m));
  EXPECT_TRUE(logged(dir, "REXX (AddLine), no active message in memory"));
  EXPECT_TRUE(logged(dir, "template file not found: `missing.tpl'"));
}

TEST(Editing, SyntaxErrorsEndTheScript) {
  struct Case {
    const char* call;
    const char* message;
  };
  const Case cases[] = {
      {"call DeleteLine '-n x'", "REXX (DeleteLine), syntax : `-n x'"},
      {"call KillKludge '!!@MSGID:'", "REXX (KillKludge), syntax: `!!@MSGID:'"},
      {"call SubstText 'nosuch'", "select, no such <Data TextString> : `nosuch'"},
      {"call AddLine 'x', 'abc'", "REXX (AddLine), incorrect lineNo: `abc'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    // A new tree for each case keeps a log line of one case from satisfying the check of the next.
    TempDir dir;
    make_tree(dir);
    MsgFile m = echomail();
    write_file(dir / "echo/1.msg", msg_files::encode(m));
    RunResult r = run(dir, std::string("call Scan 'ECHO'\ncall ReadMsg\n") + c.call +
                               "\nsay 'not reached'\n");
    EXPECT_EQ(r.exit_code, 1);
    // CALL passes the function name in capitals, so both sides are raised before the search.
    EXPECT_NE(vorla::to_upper(r.err).find(vorla::to_upper(std::string("\a") + c.message + "\n")), std::string::npos)
        << r.err;
    EXPECT_EQ(r.out.find("not reached"), std::string::npos);
    EXPECT_TRUE(logged(dir, c.message));
    EXPECT_EQ(read_file(dir / "echo/1.msg"), msg_files::encode(m));
  }
}

}  // namespace
}  // namespace e2e
