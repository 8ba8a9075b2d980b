// Data blocks seen from a script: blocks of every parser type read from the
// configuration, DefDataBlock and GetBlockList, and the refusals of the parsers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/harness.h"

namespace e2e {
namespace {

// Loads the package with the configuration my.cfg of the temp dir.
std::string init_script(const std::string& body) {
  // The configuration is named explicitly because InitVorla without an argument reads vorlA.cfg.
  // The body starts on its own line, so REXX statements can be passed as they are.
  return std::string(kLoad) + "call InitVorla 'my.cfg'\n" + body;
}

// Output lines after the banner, its empty line and the chat line of the reader.
std::vector<std::string> script_lines(const RunResult& r) {
  // Stops at nothing on short output: with fewer than two lines the loop below does not run and
  // the result is empty, which the size checks of the callers then report.
  std::vector<std::string> out = split_lines(r.out);
  std::vector<std::string> rest;
  // Index 2 steps over the banner and its empty line; rfind with position 0 is a prefix test, so
  // the file name in the chat line does not matter.
  for (std::size_t i = 2; i < out.size(); ++i)
    if (out[i].rfind("reading configuration file", 0) != 0) rest.push_back(out[i]);
  return rest;
}

// A log text of a line of the configuration: its location, then the text.
bool has_line_ending(const std::vector<std::string>& log, const std::string& text) {
  // The line number between prefix and text is deliberately left open. The size comparison must
  // come before the subtraction, since an unsigned difference would wrap for a log line shorter
  // than the text.
  for (const std::string& t : log)
    if (t.rfind("my.cfg -- line #", 0) == 0 && t.size() > text.size() &&
        t.compare(t.size() - text.size(), text.size(), text) == 0)
      return true;
  return false;
}

// Prints a block list as one line: the count, a colon, then the tags in list order. Two blocks X
// and Y, with Y listed first, give "2 : Y X", because REXX joins terms with one blank.
const char* const kListAll =
    "call GetBlockList 'all'\n"
    "line = all.0 ':'; do i = 1 to all.0; line = line all.i; end; say line\n";

// Covers the 23 parser types that register a block, plus ALIAS, which is read over without
// stopping the configuration.
TEST(DataBlocks, OneBlockOfEveryParserTypeFromTheConfiguration) {
  TempDir dir;
  // This file exists while missing.flg does not, so the FILES block below has one name that must
  // stay quiet and one that must draw a warning.
  write_file(dir / "here.flg", "");
  // LOGFILE and DEBUG come before the blocks, because the log lines checked at the end are written
  // while those blocks are read. FLAGDIR is the temp dir itself, where here.flg lies.
  std::string cfg =
      "MAINADDRESS 2:5020/999 fidonet\n"
      "CHAT OFF\n"
      "LOGFILE vorlA.log\n"
      "DEBUG 5\n"
      "FLAGDIR " + dir.path() + "\n"
      "DATA ADDRESS Friends\n2:5020/*\n2:5030/1.*\n#END#\n"
      "DATA ADDRESSNAME AdrName\n2:5020/1 Vasya Pupkin\n#END#\n"
      "DATA ADDRESSPACKER Packer\n2:*/* - 512k TFS !KFS\n#END#\n"
      "DATA ATTRIBUTE Attr\nprivate !sent\ncrash\n#END#\n"
      "DATA DATE Xmas\n*.12.* Mon\n#END#\n"
      "DATA DAYOFWEEK Weekend\nSun Sat\n#END#\n"
      "DATA ECHONAME Echo\n'SU.GENERAL'\n#END#\n"
      "DATA FILEAGE OldFlag\n0:30 # here.flg\n#END#\n"
      "DATA FILES Flags\n# here.flg !busy.flg\n" + dir.path() + "/missing.flg\n#END#\n"
      "DATA KLUDGE Kl\nMSGID: !PID:\n#END#\n"
      "DATA LENGTHADDRESS LenAdr\n16k 2:5020/*\n#END#\n"
      "DATA PKTLENGTH PktLen\n2m 2:*/*.*\n#END#\n"
      "DATA MESSAGEAGE Old\n7 2:5020/*\n#END#\n"
      "DATA MESSAGELENGTH Long\n16k\n#END#\n"
      "DATA NAME Names\n\"Vasya Pupkin\"\n#END#\n"
      "DATA PASSWORDADDRESS Pwd\nsecret 2:5020/1\n#END#\n"
      "DATA PASSWORDNAME PwdName\nsecret Vasya Pupkin\n#END#\n"
      "DATA PATH Inbound\n" + dir.path() + "\n/no/such/dir\n#END#\n"
      "DATA READDRESSLIST Readdr\n2:5020/* 2:5020/1\n#END#\n"
      "DATA ROUTING Route\ncrash 2:5020/1 2:5020/* 2:5030/*\n#END#\n"
      "DATA SUBJECT Subj\n'Re: hello'\n#END#\n"
      "DATA SYSTEM Aka\n2:5020/999 fidonet 2 1\n#END#\n"
      "DATA TEXTSTRING Text\nhello world\n#END#\n"
      "DATA ALIAS Al\nanything at all\n#END#\n";
  // The file holds 24 DATA blocks; the last, ALIAS, is ignored, which leaves the 23 that the list
  // must count.
  write_file(dir / "my.cfg", cfg);
  // The type argument is matched without regard to case, and the stem may be given with its dot
  // ('adr.') or without it ('res').
  RunResult r = run_rexx(dir, init_script(std::string(kListAll) +
                                          "call GetBlockList 'adr.', 'address'\n"
                                          "say adr.0 adr.1\n"
                                          "call GetBlockList 'res', 'Alias'\n"
                                          "say res.0\n"));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The missing path and the missing file are warnings: they go to the log, leave standard error
  // empty and do not change the exit code.
  EXPECT_EQ(r.err, "");
  std::vector<std::string> out = script_lines(r);
  // An ASSERT, since the indexed reads that follow would run past the end of a shorter vector.
  ASSERT_EQ(out.size(), 3u) << r.out;
  // The list runs from the last defined block to the first. The stored spelling depends on the
  // type: Friends of ADDRESS becomes FRIENDS, while Aka of SYSTEM keeps its case.
  EXPECT_EQ(out[0],
            "23 : Text Aka Subj ROUTE READDR Inbound PwdName PWD Names Long OLD PktLen LenAdr KL "
            "FLAGS OLDFLAG Echo Weekend Xmas ATTR Packer AdrName FRIENDS");
  // The filter by type leaves out ADDRESSNAME and the other types whose names merely begin with or
  // contain ADDRESS.
  EXPECT_EQ(out[1], "1 FRIENDS");
  // ALIAS is accepted as a type name here, but its block was not registered, so the count is 0 and
  // the script goes on.
  EXPECT_EQ(out[2], "0");

  // The log uses the stored spelling of a tag, so the ADDRESS block written as Friends must be
  // searched for as FRIENDS.
  std::vector<std::string> log = log_texts(read_file(dir / "vorlA.log"));
  for (const char* t : {"Tag defined: `FRIENDS' (ADDRESS)", "Tag defined: `Aka' (SYSTEM)",
                        "Tag defined: `ROUTE' (ROUTING)",
                        "config error: DATA ALIAS not yet implemented, ignored"})
    EXPECT_TRUE(contains_line(log, t)) << t;
  // The PATH warning carries the location of its line; the FILES warning checked next is expected
  // without one.
  EXPECT_TRUE(has_line_ending(log, ", Warning! path doesn't exist : `/no/such/dir'"));
  EXPECT_TRUE(contains_line(
      log, "warning! DATA FILES: file `" + dir.path() + "/missing.flg' doesn't exist"));
  // The text differs from the one just found in the file name alone, so this shows that an
  // existing file draws no warning.
  EXPECT_FALSE(contains_line(log, "warning! DATA FILES: file `" + dir.path() + "/here.flg' doesn't exist"));
}

// Follows blocks made at run time through registration, appending, a change of type and a
// definition by prefix, and reads the outcome back through GetBlockList.
TEST(DataBlocks, DefDataBlockFromScriptStems) {
  TempDir dir;
  // Boss stays untouched as the oldest block; Moved starts as a NAME block so that the script can
  // turn it into an ADDRESS block.
  write_file(dir / "my.cfg",
             "LOGFILE vorlA.log\nDEBUG 4\n"
             "DATA ADDRESS Boss\n2:5020/1\n#END#\n"
             "DATA NAME Moved\nVasya\n#END#\n");
  // Five blocks result: BOSS from the configuration, MORE (two calls, one block), MOVED with its
  // new type, and FRIENDS and SPAM from the prefix. A stem whose element 0 is 0, as in
  // blk.subject.none, defines nothing.
  std::string body =
      // Two arguments: the type and the stem, whose name is the tag.
      "more.0 = 2; more.1 = '2:5030/*'; more.2 = '2:5040/*'\n"
      "call DefDataBlock 'Address', 'More.'\n"
      // The same tag and type again appends.
      "more.0 = 1; more.1 = '2:5050/*'\n"
      "call DefDataBlock 'ADDRESS', 'more'\n"
      // A tag of the configuration re-registered with another type.
      "moved.0 = 1; moved.1 = '2:5020/2'\n"
      "call DefDataBlock 'address', 'moved'\n"
      // One argument: every P.type.tag.0 under the prefix.
      "blk.name.friends.0 = 2; blk.name.friends.1 = 'Vasya'; blk.name.friends.2 = 'Petya'\n"
      "blk.subject.spam.0 = 1; blk.subject.spam.1 = 'Buy now'\n"
      "blk.subject.none.0 = 0\n"
      "call DefDataBlock ' blk '\n" +
      std::string(kListAll) +
      "call GetBlockList 'a', 'ADDRESS'\n"
      "line = a.0 ':'; do i = 1 to a.0; line = line a.i; end; say line\n"
      "call GetBlockList 'n', 'name'\n"
      "line = n.0 ':'; do i = 1 to n.0; line = line n.i; end; say line\n";
  RunResult r = run_rexx(dir, init_script(body));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> out = script_lines(r);
  ASSERT_EQ(out.size(), 3u) << r.out;
  // The order of the one-argument definitions is the interpreter's enumeration order.
  std::string all = out[0];
  // Only the count is fixed at the start, because FRIENDS and SPAM may stand in either order.
  EXPECT_EQ(all.rfind("5 : ", 0), 0u) << all;
  EXPECT_NE(all.find("FRIENDS"), std::string::npos) << all;
  EXPECT_NE(all.find("SPAM"), std::string::npos) << all;
  // NONE had a count of zero, so it must not appear even as an empty block.
  EXPECT_EQ(all.find("NONE"), std::string::npos) << all;
  // The tail is 16 characters long, " MOVED MORE BOSS" with its leading blank. The size test comes
  // first, as substr would throw if the subtraction wrapped on a short line.
  EXPECT_TRUE(all.size() > 16 && all.substr(all.size() - 16) == " MOVED MORE BOSS") << all;
  // MOVED stands first since the change of type registered it anew, after MORE. The second call
  // for MORE added data without adding a second entry.
  EXPECT_EQ(out[1], "3 : MOVED MORE BOSS");
  // MOVED is gone from the NAME blocks: a tag belongs to one type at a time.
  EXPECT_EQ(out[2], "1 : FRIENDS");

  // The same "reset" message is logged for appending and for changing the type, with the tag as
  // the script spelled it; "Tag defined" shows the stored capitals.
  std::vector<std::string> log = log_texts(read_file(dir / "vorlA.log"));
  EXPECT_TRUE(contains_line(log, "REXX (DEFDATABLOCK), tag more has already been defined, reset"));
  EXPECT_TRUE(contains_line(log, "REXX (DEFDATABLOCK), tag moved has already been defined, reset"));
  EXPECT_TRUE(contains_line(log, "Tag defined: `MOVED' (ADDRESS)"));
}

// Refusals at run time end the script like every fatal error. (The interpreter
// passes the function name in capitals: the script calls it by a symbol.)
TEST(DataBlocks, DefDataBlockRefusalsAreFatal) {
  // A message may end with a line end or not, as the program words it; the log check below removes
  // that difference.
  struct Case {
    const char* body;
    const char* message;
  } cases[] = {
      {"s.0 = 1; s.1 = 'x'\ncall DefDataBlock 'alias', 's'\n",
       "REXX (DEFDATABLOCK), unknown data type: `alias'\n"},
      {"s.0 = 1; s.1 = 'pw 2:5020/*'\ncall DefDataBlock 'PASSWORDADDRESS', 's'\n",
       "REXX (DEFDATABLOCK), incorrect address : `2:5020/*'\n"},
      // P.ADDRESS.0 has a type but no tag.
      {"p.address.0 = 1; p.address.1 = '2:5020/1'\ncall DefDataBlock 'p'\n",
       "REXX (DEFDATABLOCK), incorrect data block name : `'"},
  };
  // One run per case, in a fresh directory, because the first refusal ends the script.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    TempDir dir;
    // The ALIAS block in the configuration is ignored, so start-up succeeds and the exit code 1
    // comes from the call in the script. The same type passed to DefDataBlock is fatal.
    write_file(dir / "my.cfg", "LOGFILE vorlA.log\nDATA ALIAS Al\nxyz\n#END#\n");
    RunResult r = run_rexx(dir, init_script(std::string(c.body) + "say 'still running'\n"));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out.find("still running"), std::string::npos);
    // The bell directly before the message marks the fatal text. A search is used, so other output
    // around it does not matter.
    EXPECT_NE(r.err.find(std::string("\a") + c.message), std::string::npos) << r.err;
    // In the log the message is a line of its own, so a trailing line end has to be cut before
    // comparing.
    std::string m = c.message;
    if (!m.empty() && m.back() == '\n') m.pop_back();
    std::vector<std::string> log = log_texts(read_file(dir / "vorlA.log"));
    EXPECT_TRUE(contains_line(log, m)) << read_file(dir / "vorlA.log");
    EXPECT_TRUE(contains_line(log, "program aborted "));
  }
}

// Unlike 'Alias', which is a known type with no blocks and yields 0, an unknown name ends the
// script.
TEST(DataBlocks, GetBlockListRefusesAnUnknownType) {
  TempDir dir;
  write_file(dir / "my.cfg", "LOGFILE vorlA.log\n");
  RunResult r = run_rexx(dir, init_script("call GetBlockList 's', 'bogus'\nsay 'still running'\n"));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out.find("still running"), std::string::npos);
  EXPECT_NE(r.err.find("\aREXX (GETBLOCKLIST), incorrect block type `bogus'\n"), std::string::npos)
      << r.err;
}

// Every refusal of a data line: the message with the location of the line, on
// standard error after a bell, in the log, and the script never runs.
TEST(DataBlocks, EveryParserRefusalEndsTheConfiguration) {
  // The settings go in front of the block because USEREGEXP must already be on when the pattern in
  // the data line is parsed. Several messages are given only up to the point where variable text
  // begins.
  struct Case {
    const char* settings;  // keyword lines before the block
    const char* type;
    const char* line;
    const char* message;  // after the location
  } cases[] = {
      {"", "ADDRESS", "2:*", "incorrect address : `2:*'\n"},
      {"USEREGEXP YES\n", "NAME", "Vas(ya", "regular expression syntax : `Vas(ya' ("},
      {"", "ADDRESSPACKER", "2:*/* zip -", "packer undefined : `zip'\n"},
      {"", "ADDRESSPACKER", "2:*/* - 10x", "syntax (length): `10x'\n"},
      {"", "ATTRIBUTE", "private bogus", "incorrect attribute : `BOGUS'\n"},
      {"", "DATE", "10.10.2000", "incorrect date: `10.10.2000'"},
      {"", "DAYOFWEEK", "Sun Funday", "incorrect day of week: `Sun Funday'"},
      {"", "MESSAGEAGE", "7d", "syntax in age : `7d' -- should be days:mins"},
      {"", "FILEAGE", "7 #/no/such/dir f", "path doesn't exist : `/no/such/dir'"},
      {"", "FILEAGE", "7 #", "no filename defined"},
      {"", "FILES", "#/no/such/dir f", "path doesn't exist : `/no/such/dir'\n"},
      {"", "FILES", "#    ", "no filename defined\n"},  // blanks: a line needs 3 characters
      {"USEREGEXP YES\n", "FILES", "!a(", "regular expression syntax : `a(' ("},
      {"", "PKTLENGTH", "10x 2:*/*", "incorrect length (10x) for tagname T"},
      {"", "LENGTHADDRESS", "16k 2:5020", "incorrect address `2:5020' for tagname: `T'\n"},
      {"", "PASSWORDNAME", "secret", "syntax:`secret'"},
      {"", "ROUTING", "crash 2:5020/1", "incorrect argument count\n"},
      {"", "ROUTING", "2:5020 2:5020/*", "incorrect <dest> : `2:5020'\n"},
      {"", "ROUTING", "2:5020/1 2:x", "incorrect <target> : `2:x'\n"},
      {"", "SYSTEM", "2:5020/1 fidonet 0", "incorrect zone : `0'\n"},
      {"", "SYSTEM", "2:5020/1 fidonet", "no zones defined\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + ": " + c.line);
    TempDir dir;
    // The tag is fixed as T, since the PKTLENGTH and LENGTHADDRESS messages quote it. Exactly one
    // data line stands in the block, so the refusal can come from no other.
    std::string cfg = std::string("LOGFILE vorlA.log\n") + c.settings + "DATA " + c.type +
                      " T\n" + c.line + "\n#END#\n";
    write_file(dir / "my.cfg", cfg);
    int line_no = 3;
    for (const char* p = c.settings; *p; ++p) line_no += *p == '\n';
    std::string expected = "my.cfg -- line #" + std::to_string(line_no) + ", " + c.message;
    RunResult r = run_rexx(dir, init_script("say 'still running'\n"));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out.find("still running"), std::string::npos);
    EXPECT_NE(r.err.find("\a" + expected), std::string::npos) << r.err;
    // The log holds the message as its own line (its line end is the log's).
    std::string logged = expected;
    // back() is valid because the expected text begins with the location and so is not empty.
    if (logged.back() == '\n') logged.pop_back();
    std::string log = read_file(dir / "vorlA.log");
    bool found = false;
    // A prefix comparison, as the messages for bad patterns and some others are listed without
    // their endings.
    for (const std::string& t : log_texts(log)) found |= t.rfind(logged, 0) == 0;
    EXPECT_TRUE(found) << log;
    EXPECT_TRUE(contains_line(log_texts(log), "program aborted "));
  }
}

}  // namespace
}  // namespace e2e
