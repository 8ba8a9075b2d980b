// The configuration seen from a script: every keyword, includes, data blocks
// across files, every configuration error with its exact message, DefKeyWord,
// squish and JAM areas over missing bases, and GetAreaList.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// Runs InitVorla (reading vorlA.cfg) and then the rest of the script.
RunResult init_and_run(const TempDir& dir, const std::string& rest = "",
                       const RunOptions& opt = {}) {
  // The rest of the script starts on its own line and may be empty. The options carry the
  // environment, such as VORLA, into the run.
  return run_rexx(dir, std::string(kLoad) + "call InitVorla\n" + rest, opt);
}

// Counts whole-line matches; the comparison yields 0 or 1, which is added directly. The
// self-include test needs the exact number and not just presence.
std::size_t count_lines(const std::vector<std::string>& lines, const std::string& line) {
  std::size_t n = 0;
  for (const auto& l : lines) n += l == line;
  return n;
}

// The conversion from char to an unsigned byte keeps the bit pattern, so 0xFF compares as 255 even
// where char is signed.
std::vector<std::uint8_t> bytes_of(const std::string& path) {
  std::string s = read_file(path);
  return std::vector<std::uint8_t>(s.begin(), s.end());
}

// Reads four bytes with the lowest first: 01 02 00 00 gives 0x0201, or 513. The caller must ensure
// that at + 3 is inside the vector. The top byte is widened to unsigned before the shift, as a
// value of 0x80 or more would not fit a signed int.
std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// (a) Every keyword in one configuration spread over nested includes, with a data
// block that starts in one file and ends in another.
TEST(Configuration, EveryKeywordIncludesAndABlockAcrossFiles) {
  TempDir dir;
  // Templates is created with a capital while the configuration writes templates with a backslash,
  // so the path must be found without regard to case and with either separator.
  for (const char* d : {"Templates", "flags", "stamps", "dupes", "mail", "out", "in", "text",
                        "bases", "inc"})
    fs::create_directories(dir / d);
  // COMPRESSFILE refuses a file that is missing; one with nothing but a comment is accepted.
  write_file(dir / "compress.cfg", "; archivers\n");
  // The order matters. LOGFILE and DEBUG 5 come first so that the later lines are logged.
  // USEREGEXP and RXIGNORECASE precede LOGINCLUDE, whose pattern in capitals has to match a
  // message in lower case. DEBUG 4 then lowers the level with the filters in place.
  write_file(dir / "vorlA.cfg",
             "; the main configuration\n"
             "LOGFILE config.log ; opened at once\n"
             "DEBUG 5\n"
             "MAINADDRESS 2:5020/1 fidonet\n"
             "templatepath templates\\\n"
             "Sharing YES\n"
             "CHAT off\n"
             "IGNOREBSY On\n"
             "FLAGDIR flags\n"
             "TOUCHECHOMAIL no\n"
             "COMPRESSFILE compress.cfg\n"
             "TIMESTAMPPATH stamps\n"
             "DUPEBASEPATH dupes\n"
             "DUPESMAXOPEN 0\n"
             "DATA SYSTEM SYS1\n"
             "$include inc\\system.cfg\n"
             "#END#\n"
             "$include inc/areas.cfg\n"
             "LOGEXCLUDE \"rc=0\"\n"
             "USEREGEXP yes\n"
             "RXIGNORECASE on\n"
             "LOGINCLUDE '^PARSE CONFIG, GOT DEBUGLEVEL'\n"
             "DEBUG 4\n"
             "DUPESMAXMSG 250\n");
  // This single line is the body of the SYS1 block, whose DATA and #END# stand in the main file.
  // The comment is cut off before the data is logged and parsed.
  write_file(dir / "inc/system.cfg", "2:5020/1 fidonet 2 ; the AKA of the block\n");
  // The absent include in the middle shows that reading goes on after it: the text and JAM areas
  // that follow are still defined. SYS1 is known here because its block was closed before this
  // file was included.
  write_file(dir / "inc/areas.cfg",
             "FIDOAREA mail NETMAIL\n"
             "$include inc/more.cfg\n"
             "$include inc/absent.cfg\n"
             "TEXTAREA text\\out.txt TEXTOUT\n"
             "JAMAREA bases\\jam JAMBASE SYS1 echomail\n");
  // The PWD block has to come before PKTAREA, which refers to it by tag. This file is included
  // from an included file, so it is the second level of nesting.
  write_file(dir / "inc/more.cfg",
             "SQUISHAREA bases/echo ECHO SYS1 ECHOMAIL\n"
             "BINKAREA out OUTBOUND SYS1 NoMainZone BrakeOutbound\n"
             "DATA PASSWORDADDRESS PWD\nsecret 2:5020/2\n#END#\n"
             "PKTAREA in INBOUND PWD echomail b-box\n");
  RunOptions opt;
  // Relative paths in the configuration are resolved against this directory, as the expected log
  // lines show. The value ends with a slash here; another test passes it without one.
  opt.env["VORLA"] = dir.path() + "/";
  // A prefix word is printed before every tag, so that the areas can be told apart from the banner
  // and the chat lines.
  RunResult r = init_and_run(dir,
                             "call GetAreaList 'areas'\n"
                             "do i = 1 to areas.0; say 'area' areas.i; end\n"
                             "call DeInitVorla\n",
                             opt);
  ASSERT_EQ(r.exit_code, 0) << r.err << r.out;
  // The missing include is reported in the log alone, not on standard error.
  EXPECT_EQ(r.err, "");
  // Chat is on while the first file is opened; CHAT off silences the includes.
  std::vector<std::string> out = split_lines(r.out);
  // The two checks belong together: the chat line of the main file comes before CHAT is read, that
  // of areas.cfg after it.
  EXPECT_TRUE(contains_line(out, "reading configuration file `vorlA.cfg'")) << r.out;
  EXPECT_FALSE(contains_line(out, "reading configuration file `inc/areas.cfg'")) << r.out;
  std::vector<std::string> areas;
  for (const auto& l : out)
    if (l.rfind("area ", 0) == 0) areas.push_back(l.substr(5));
  // The order goes by kind: JAM, squish, PKT, bink, fido. ECHO and OUTBOUND were defined before
  // INBOUND, yet INBOUND stands between them. TEXTOUT is not listed.
  EXPECT_EQ(areas, (std::vector<std::string>{"JAMBASE", "ECHO", "INBOUND", "OUTBOUND", "NETMAIL"}));

  // LOGFILE names another file and is the first keyword, so the log called vorlA.log must not come
  // into being at all.
  EXPECT_FALSE(file_exists(dir / "vorlA.log"));
  std::vector<std::string> log = log_texts(read_file(dir / "config.log"));
  const std::string home = dir.path() + "/";
  // Presence is checked, not order. Values are logged as written ("On", "yes"), while paths appear
  // completed with the home directory, with forward slashes and in the spelling found on disk.
  for (const std::string& line : {
           std::string("parse config, got debuglevel: `5'"),
           std::string("parse config, got MainAddress: `2:5020/1@fidonet'"),
           "parse config, got template path: `" + home + "Templates/'",
           std::string("parse config, got sharing: `YES'"),
           std::string("parse config, got chat: `off'"),
           std::string("parse config, got ignoreBSY: `On'"),
           "parse config, got flag dir: `" + home + "flags/'",
           std::string("parse config, got TouchEchomail: `no'"),
           std::string("parse config, data type:`SYSTEM' tag:`SYS1'"),
           std::string("including cfg file `inc\\system.cfg'"),
           std::string("parse config, got data in datablock: `2:5020/1 fidonet 2'"),
           std::string("parse config, got #End# for Data block"),
           std::string("including cfg file `inc/areas.cfg'"),
           std::string("including cfg file `inc/more.cfg'"),
           std::string("config file `inc/absent.cfg' not found, rely on defaults"),
           "def_bink_area: try areapath: `" + home + "out'",
           std::string("PasswordAddress tag found: `PWD'"),
           "def_pkt_area: try areapath: `" + home + "in'",
           std::string("parse config, got UseRegExp: `yes'"),
           std::string("parse config, got rxIgnoreCase: `on'"),
           // Level 5, past DEBUG 4, but wanted by the case-blind include pattern.
           std::string("parse config, got debuglevel: `4'"),
           std::string("Configuration read"),
           std::string("RegisterREXX: total registered: 66 functions"),
       })
    EXPECT_TRUE(contains_line(log, line)) << line;
  // LOGEXCLUDE drops the per-function registration lines.
  EXPECT_FALSE(contains_line(log, "Scan, rc=0"));
  // Lines at level 5 after DEBUG 4 are dropped unless included.
  EXPECT_FALSE(contains_line(log, "parse config, 1st arg:`DUPESMAXMSG' tail:`250'"));
  // This level 5 line was logged while DEBUG was still 5. It shows that the line for DUPESMAXMSG
  // is missing because of the lower level and not because such lines are not written.
  EXPECT_TRUE(contains_line(log, "parse config, 1st arg:`RXIGNORECASE' tail:`on'"));

  // The squish and JAM bases were created over missing files.
  EXPECT_EQ(fs::file_size(dir / "bases/echo.sqd"), 256u);
  // A new base is just its fixed header, without messages. The configuration wrote this path with
  // a backslash.
  EXPECT_EQ(fs::file_size(dir / "bases/jam.jhr"), 1024u);
}

// Inclusion has no check for a file already being read; the nesting depth is what ends it.
TEST(Configuration, AFileIncludingItselfEndsInStackOverflow) {
  TempDir dir;
  // Each pass meets LOGFILE and DEBUG again before it reaches the include, so the log must survive
  // being named anew many times.
  write_file(dir / "vorlA.cfg", "LOGFILE vorlA.log\nDEBUG 1\n$include vorlA.cfg\n");
  RunResult r = init_and_run(dir, "say 'still running'\n");
  EXPECT_EQ(r.exit_code, 1);
  // This message goes to standard output, unlike the configuration errors, which are written to
  // standard error.
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("\n\aStack overflow\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("still running"), std::string::npos);
  std::vector<std::string> log = log_texts(read_file(dir / "vorlA.log"));
  // The exact depth is pinned: the main file reads itself 299 times before the run is stopped.
  // Changing the limit of nesting means changing this number.
  EXPECT_EQ(count_lines(log, "including cfg file `vorlA.cfg'"), 299u);
  EXPECT_TRUE(contains_line(log, "Stack overflow"));
  EXPECT_TRUE(contains_line(log, "program aborted "));
}

// A configuration made of outside bytes ends with a designed message or is read.
TEST(Configuration, GarbageLongLinesAndOddIncludesNeverCrash) {
  // The text is a std::string built with an explicit length of 8 in the binary case, since a plain
  // C string would end at its first NUL byte. The start of the error text is looked at only for a
  // nonzero exit code.
  struct Case {
    const char* name;
    std::string text;
    int exit_code;
    const char* err_start;  // of standard error when the configuration is refused
  } cases[] = {
      // The text of a line ends at a NUL byte.
      {"binary", std::string("\x01\x02\xff\xfe\x00\x00;\x7f", 8) + std::string(600, '\xee') + "\n",
       1, "\avorlA.cfg -- line #1, syntax: `\x01\x02\xff\xfe'"},
      // A comment covers only the first 254 characters: the rest is the next line.
      {"long comment", ";" + std::string(5000, 'c') + "\n", 1, "\avorlA.cfg -- line #2, syntax: `ccc"},
      {"long blanks", std::string(3000, ' ') + "\n\t\t\t\n", 0, ""},
      {"directory include", "$include adir\n", 0, ""},
      {"empty include", "$include\n", 0, ""},
      {"open block", "DATA ADDRESS OPEN\n", 1, "\avorlA.cfg -- line #1, expected `#END#', got: `DATA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // Gives the "directory include" case a name that exists but is not a regular file; the reader
    // must pass over it and go on.
    fs::create_directory(dir / "adir");
    write_file(dir / "vorlA.cfg", c.text);
    RunResult r = init_and_run(dir, "say 'went on'\n");
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    if (c.exit_code == 0) {
      EXPECT_NE(r.out.find("went on"), std::string::npos);
    } else {
      // Compares the beginning only, as the quoted text of the overlong line is thousands of
      // characters long.
      EXPECT_EQ(r.err.rfind(c.err_start, 0), 0u) << r.err;
    }
  }
}

// (b) Every configuration error of the reader, the keywords and the area
// definitions: message and location on standard error after a bell, the log entry,
// exit code 1.
TEST(Configuration, EveryConfigurationErrorIsFatalWithItsMessage) {
  // Both the exact standard error and the log line are kept, because they differ in the bell and
  // in the number of line ends.
  struct Case {
    const char* name;
    std::string lines;  // after "LOGFILE vorlA.log" on line 1 (unless no_log)
    std::string err;    // standard error, exactly
    std::string logged; // the log line ("" when no log is open)
    bool no_log = false;
  };
  const std::string L2 = "vorlA.cfg -- line #2,";
  const std::string L3 = "vorlA.cfg -- line #3,";
  const std::string L4 = "vorlA.cfg -- line #4,";
  // Makes both expectations from one message. "m\n" and "m" both give "\am\n" on standard error
  // and "m" in the log, so a missing line end is added but an existing one is not doubled. The
  // message must not be empty, since back() is called on it.
  auto plain = [](const std::string& msg) {  // "\a" + message, ending with a line end
    Case c;
    c.err = "\a" + msg + (msg.back() == '\n' ? "" : "\n");
    c.logged = msg.back() == '\n' ? msg.substr(0, msg.size() - 1) : msg;
    return c;
  };
  // For messages that bring a line end and get another one: "m\n" becomes "\am\n\n" on standard
  // error. The log expectation stays "m", as plain() made it.
  auto with_nl = [&](const std::string& msg) {  // "\a" + message + "\n"
    Case c = plain(msg);
    c.err += "\n";
    return c;
  };
  // Adds the name and the configuration lines to a finished expectation. The name is kept as a
  // pointer, which suits the string literals passed here.
  auto make = [](const char* name, std::string lines, Case c) {
    c.name = name;
    c.lines = std::move(lines);
    return c;
  };
  std::vector<Case> cases = {
      // The reader.
      make("keyword alone", "SHARING\n", plain(L2 + " syntax: `SHARING'\n")),
      make("#END# alone", "#END#\n", plain(L2 + " syntax: `#END#'\n")),
      make("#END# outside a block", "#END# here\n", plain(L2 + " not expected : `#END#'\n")),
      make("unknown keyword", "NOSUCH  value\n", plain(L2 + " unknown keyword: `NOSUCH  value'\n")),
      make("TIMEZONE", "TIMEZONE MSK-3\n", plain(L2 + " unknown keyword: `TIMEZONE MSK-3'\n")),
      make("DATA without tag", "DATA ADDRESS\n", plain(L2 + " syntax: `DATA ADDRESS'\n")),
      make("tag already defined", "DATA ADDRESS T1\n2:5020/*\n#END#\nDATA name t1\n",
           plain("vorlA.cfg -- line #5, DATA name t1, tag already defined: `t1'\n")),
      make("empty data block", "DATA ADDRESS T2\n#END#\n",
           plain(L3 + " empty Data Block: `#END#'\n")),
      make("unknown data type", "DATA NOTYPE T3\nsome line\n",
           with_nl(L3 + " unknown data type: `NOTYPE'\n")),
      make("block left open", "DATA ADDRESS T4\n2:5020/*\n  2:5020/7 \n",
           plain(L4 + " expected `#END#', got: `2:5020/7'\n")),
      // The keywords.
      make("MAINADDRESS without domain", "MAINADDRESS 2:5020/1\n",
           plain("you MUST specify domain for MainAddress\n")),
      make("MAINADDRESS malformed", "MAINADDRESS 2:5020 fidonet\n",
           plain(L2 + " syntax: `2:5020 fidonet'\n")),
      make("TEMPLATEPATH", "TEMPLATEPATH notpl\n", plain(L2 + " template path not found : `notpl'\n")),
      make("FLAGDIR", "FLAGDIR noflags\n", plain(L2 + " flag directory not found : `noflags'\n")),
      make("TIMESTAMPPATH", "TIMESTAMPPATH nots\n",
           plain(L2 + " timestamp path not found : `nots'\n")),
      make("DUPEBASEPATH", "DUPEBASEPATH nodupes\n", plain(L2 + " path not found : `nodupes'\n")),
      make("SHARING", "SHARING maybe\n", plain(L2 + " syntax: `maybe'\n")),
      make("CHAT", "CHAT loud\n", plain(L2 + " syntax: `loud'\n")),
      make("IGNOREBSY", "IGNOREBSY yes\n", plain(L2 + " syntax: `yes' (On/Off required)\n")),
      make("TOUCHECHOMAIL", "TOUCHECHOMAIL on\n",
           plain(L2 + " syntax: `on' (Yes/No required)\n")),
      make("USEREGEXP", "USEREGEXP 1\n", plain(L2 + " syntax: `1' (Yes/No required)\n")),
      make("RXIGNORECASE", "RXIGNORECASE no\n", plain(L2 + " syntax: `no' (On/Off required)\n")),
      make("LOGINCLUDE regex", "USEREGEXP yes\nLOGINCLUDE \"a(b\"\n",
           plain(L3 + " regular expression syntax : `a(b' (Unmatched ( or \\()")),
      make("LOGEXCLUDE regex", "USEREGEXP yes\nLOGEXCLUDE x{2\n",
           plain(L3 + " regular expression syntax : `x{2' (Unmatched \\{)")),
      // The area definitions.
      make("fido path", "FIDOAREA nomail NET\n", with_nl(L2 + " path not found: `nomail'\n")),
      make("bink path", "BINKAREA noout OUT\n", with_nl(L2 + " path not found: `noout'\n")),
      make("pkt path", "PKTAREA noin IN\n", with_nl(L2 + " path not found: `noin'\n")),
      make("text path", "TEXTAREA nodir\\x.txt TXT\n", with_nl(L2 + " path not found: `nodir/'\n")),
      make("text file name", "TEXTAREA dir\\ TXT\n", plain(L2 + " incorrect filename `dir/'\n")),
      make("area tag", "FIDOAREA dir\n", plain(L2 + " incorrect area tag : `dir'")),
      make("system block undefined", "FIDOAREA dir NET NOSYS\n",
           plain(L2 + " data system block undefined : `NOSYS'")),
      make("unknown argument", "DATA SYSTEM SYS\n2:5020/1 fidonet 2\n#END#\nJAMAREA jam J SYS netmail\n",
           plain("vorlA.cfg -- line #5, unknown argument : `netmail'")),
      make("squish file missing", "SQUISHAREA half SQ\n",
           plain("squish area file not found:`half.sqi'\n")),
      make("JAM file missing", "JAMAREA half JAM\n", plain("JAM area file not found:`half.jdt'\n")),
      make("bink option", "BINKAREA dir OUT NoMainZone NOMAINZONE\n",
           plain(L2 + " data not found or syntax error: `NOMAINZONE'")),
      make("pkt option", "PKTAREA dir IN t-box b-box\n",
           plain(L2 + " data not found or syntax error: `b-box'")),
      make("fido duplicate", "FIDOAREA dir A\nFIDOAREA . a\n",
           with_nl(L3 + " fido area already defined: `A'\n")),
      make("squish duplicate", "SQUISHAREA sq A\nSQUISHAREA sq2 a\n",
           with_nl(L3 + " squish area already defined: `A'\n")),
      make("bink duplicate", "BINKAREA dir A\nBINKAREA dir a\n",
           with_nl(L3 + " bink area already defined: `A'\n")),
      make("text duplicate", "TEXTAREA t.txt A\nTEXTAREA u.txt a\n",
           with_nl(L3 + " text area already defined: `A'\n")),
      make("pkt duplicate", "PKTAREA dir A\nPKTAREA dir a\n",
           with_nl(L3 + " PKT area already defined: `A'\n")),
      make("JAM duplicate", "JAMAREA jam A\nJAMAREA jam2 a\n",
           with_nl(L3 + " JAM area already defined: `A'\n")),
  };
  {
    // These three are built by hand because a system error line precedes the fatal message on
    // standard error. That line has no bell in front of it.
    Case c = plain("create_new_sqbase: error creating nodir/base.sqi");
    c.err = "vorlA: can't create `nodir/base.sqi': No such file or directory\n" + c.err;
    cases.push_back(make("squish base cannot be made", "SQUISHAREA nodir/base SQ\n", c));
    Case l;
    l.err = "vorlA: can't open `nodir/x.log': No such file or directory\n\avorlA.cfg -- line #1, can't open logfile : "
            "`nodir/x.log'\n";
    l.no_log = true;
    cases.push_back(make("LOGFILE", "LOGFILE nodir/x.log\n", l));
    // Only the second message is expected in the log; the first one, with the system's reason, is
    // checked on standard error.
    Case z;
    z.err = "vorlA: can't find `none.cfg': No such file or directory\n\a" + L2 + " can't find compress file : `none.cfg'\n";
    z.logged = L2 + " can't find compress file : `none.cfg'";
    cases.push_back(make("COMPRESSFILE", "COMPRESSFILE none.cfg\n", z));
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // An existing directory for the area cases, so that they get past the path check and fail at
    // the tag, the block or the option they are about.
    fs::create_directory(dir / "dir");
    // One file of a squish base and one of a JAM base exist without their companions. An
    // incomplete base is an error, whereas one with all files missing is created.
    write_file(dir / "half.sqd", "");
    write_file(dir / "half.jhr", "");
    write_file(dir / "vorlA.cfg", (c.no_log ? "" : "LOGFILE vorlA.log\n") + c.lines);
    RunResult r = init_and_run(dir, "say 'still running'\n");
    EXPECT_EQ(r.exit_code, 1);
    // The whole of standard error is compared, so an extra line or a second line end also fails
    // the test.
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out.find("still running"), std::string::npos);
    // The remaining checks read the log, which was not opened in this case.
    if (c.no_log) continue;
    std::vector<std::string> log = log_texts(read_file(dir / "vorlA.log"));
    EXPECT_TRUE(contains_line(log, c.logged)) << read_file(dir / "vorlA.log");
    EXPECT_TRUE(contains_line(log, "program aborted "));
  }
}

// (c) DefKeyWord applies keywords at run time; its errors name the call.
TEST(Configuration, DefKeyWordAppliesKeywordsAndNamesTheCallInErrors) {
  TempDir dir;
  fs::create_directory(dir / "late");
  // EARLY is there for two purposes: as the older entry in the area list and as the tag that a
  // later call tries to define again.
  write_file(dir / "vorlA.cfg", "LOGFILE vorlA.log\nFIDOAREA . EARLY\n");
  // Keywords are accepted in any case and with outer blanks, and so is the argument text. DEBUG is
  // raised before the SHARING call, whose log line is checked. Called as a function, DefKeyWord
  // returns an empty string, hence length 0.
  RunResult ok = init_and_run(dir,
                              "call DefKeyWord ' fidoarea ', '  late LATE  '\n"
                              "call DefKeyWord 'Debug', '5'\n"
                              "call DefKeyWord 'SHARING', 'no'\n"
                              "r = DefKeyWord('DUPESMAXMSG', '9')\n"
                              "say 'result' length(r)\n"
                              "call GetAreaList 'a.'\n"
                              "say a.0 a.1 a.2\n");
  ASSERT_EQ(ok.exit_code, 0) << ok.err;
  EXPECT_TRUE(contains_line(split_lines(ok.out), "result 0"));
  // An area defined at run time joins the same list as those of the configuration and, being
  // newer, stands first.
  EXPECT_TRUE(contains_line(split_lines(ok.out), "2 LATE EARLY"));
  EXPECT_TRUE(contains_line(log_texts(read_file(dir / "vorlA.log")),
                            "parse config, got sharing: `no'"));

  // This takes the place of the file name and line number in a message, as there is no
  // configuration line to point to. The message about the missing domain has no location in either
  // situation.
  const std::string P = "REXX (DEFKEYWORD),";
  // DATA, #END# and TimeZone are refused as unknown keywords, so blocks cannot be opened this way.
  // An empty second argument is a syntax error of the keyword, while a missing or third argument
  // is an error of the call itself.
  struct Case {
    const char* call;
    std::string err;
  } cases[] = {
      {"call DefKeyWord 'SHARING', 'maybe'", "\a" + P + " syntax: `maybe'\n"},
      {"call DefKeyWord 'nosuch', 'x'", "\a" + P + " unknown keyword: `nosuch'\n\n"},
      {"call DefKeyWord 'DATA', 'ADDRESS X'", "\a" + P + " unknown keyword: `DATA'\n\n"},
      {"call DefKeyWord '#END#', 'x'", "\a" + P + " unknown keyword: `#END#'\n\n"},
      {"call DefKeyWord 'TimeZone', 'x'", "\a" + P + " unknown keyword: `TimeZone'\n\n"},
      {"call DefKeyWord 'FIDOAREA', 'nowhere NW'", "\a" + P + " path not found: `nowhere'\n\n"},
      {"call DefKeyWord 'FIDOAREA', '. early'", "\a" + P + " fido area already defined: `EARLY'\n\n"},
      {"call DefKeyWord 'MAINADDRESS', '1:2/3'", "\ayou MUST specify domain for MainAddress\n"},
      {"call DefKeyWord 'MAINADDRESS', ''", "\a" + P + " syntax: `'\n"},
      {"call DefKeyWord 'IGNOREBSY'", "\a" + P + " argument count\n"},
      {"call DefKeyWord 'IGNOREBSY', 'on', 'x'", "\a" + P + " argument count\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    // All cases share one directory, so the log of the run before is removed; otherwise its
    // entries, such as "program aborted ", could satisfy the checks. Removing a file that does not
    // exist is not an error here.
    fs::remove(dir / "vorlA.log");
    RunResult r = init_and_run(dir, std::string(c.call) + "\nsay 'still running'\n");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out.find("still running"), std::string::npos);
    // Drops the bell; the loop after it takes off one or two line ends, as the messages for
    // unknown keywords and paths carry two.
    std::string logged = c.err.substr(1);
    while (!logged.empty() && logged.back() == '\n') logged.pop_back();
    std::vector<std::string> log = log_texts(read_file(dir / "vorlA.log"));
    EXPECT_TRUE(contains_line(log, logged)) << logged;
  }
}

// (d) Squish and JAM areas whose files are all missing get empty bases.
TEST(Configuration, SquishAndJamAreasOverMissingFilesCreateEmptyBases) {
  TempDir dir;
  // The directories must exist beforehand: a base in a missing directory cannot be created and
  // ends the run.
  fs::create_directories(dir / "home/sq");
  fs::create_directories(dir / "abs");
  // One area has a relative path with a backslash and one an absolute path, to show that only the
  // first is placed under the home directory. The configuration itself also lies in that
  // directory, not in the one above it.
  write_file(dir / "home/vorlA.cfg",
             "SQUISHAREA sq\\Echo ECHO\n"
             "JAMAREA " + dir.path() + "/abs/Net NET echomail\n");
  RunOptions opt;
  opt.env["VORLA"] = dir.path() + "/home";
  // Taken before and after the run, these two times enclose the creation time stored in the JAM
  // header.
  std::time_t before = std::time(nullptr);
  RunResult r = init_and_run(dir, "call DeInitVorla\n", opt);
  std::time_t after = std::time(nullptr);
  ASSERT_EQ(r.exit_code, 0) << r.err;

  // The index of an empty squish base has no entries and no header, so the file exists with length
  // 0. The name keeps the capital of the configuration.
  EXPECT_EQ(read_file(dir / "home/sq/Echo.sqi"), "");
  // Numbers are stored lowest byte first. A 1 in byte 1 therefore means 256, and so does the 1 in
  // byte 121 of the field that starts at 120. Every byte not set here must be zero.
  std::vector<std::uint8_t> sqd(256, 0);
  sqd[1] = 0x01;    // header length 256
  sqd[20] = 0x01;   // next UMSGID 1
  sqd[121] = 0x01;  // end of data 256
  sqd[130] = 28;    // frame header size
  EXPECT_EQ(bytes_of(dir / "home/sq/Echo.sqd"), sqd);

  EXPECT_EQ(read_file(dir / "abs/Net.jdt"), "");
  EXPECT_EQ(read_file(dir / "abs/Net.jdx"), "");
  std::vector<std::uint8_t> jhr = bytes_of(dir / "abs/Net.jhr");
  // The size is asserted first, because le32 and the copy below index the vector without checking.
  ASSERT_EQ(jhr.size(), 1024u);
  std::uint32_t created = le32(jhr, 4);
  // Compared as 32-bit values, the width of the field in the header.
  EXPECT_GE(created, static_cast<std::uint32_t>(before));
  EXPECT_LE(created, static_cast<std::uint32_t>(after));
  std::vector<std::uint8_t> expected(1024, 0);
  expected[0] = 'J', expected[1] = 'A', expected[2] = 'M';
  // The creation time differs from run to run and was checked above, so it is copied from the
  // file. All other bytes are compared with fixed values.
  for (int i = 0; i < 4; ++i) expected[4 + i] = jhr[4 + i];
  // Four bytes of 0xFF make the checksum 0xFFFFFFFF, which stands for no password in a JAM base.
  for (int i = 16; i < 20; ++i) expected[i] = 0xFF;  // password checksum
  expected[20] = 1;                                   // base message number
  EXPECT_EQ(jhr, expected);

  // A second run finds the complete bases and leaves them as they are.
  struct stat st_before, st_after;
  // Asserted, since the structure has no usable contents when stat fails.
  ASSERT_EQ(stat((dir / "abs/Net.jhr").c_str(), &st_before), 0);
  RunResult again = init_and_run(dir, "call DeInitVorla\n", opt);
  ASSERT_EQ(again.exit_code, 0) << again.err;
  ASSERT_EQ(stat((dir / "abs/Net.jhr").c_str(), &st_after), 0);
  EXPECT_EQ(bytes_of(dir / "abs/Net.jhr"), jhr);
  // Equal bytes alone would not be enough: a base created again within the same second would have
  // the same header. The same inode shows that the file was not replaced by a new one.
  EXPECT_EQ(st_before.st_ino, st_after.st_ino);
}

// (e) GetAreaList: the last JAM area first, the first fido area last, no text areas.
TEST(Configuration, GetAreaListReturnsTheAreasLastDefinedFirst) {
  TempDir dir;
  fs::create_directory(dir / "d");
  // The kinds are mixed on purpose in the file, so that grouping by kind can be told from plain
  // reverse order. All tags differ, and one directory serves several areas.
  write_file(dir / "vorlA.cfg",
             "FIDOAREA d A\n"
             "SQUISHAREA sqc C\n"
             "JAMAREA jamj J1\n"
             "TEXTAREA d/t.txt TXT\n"
             "FIDOAREA d B\n"
             "PKTAREA d P\n"
             "BINKAREA d K\n"
             "JAMAREA jamj2 j2\n");
  // The faulty GetEchoName call must stay last, as it ends the script. Before it, the function is
  // called correctly and returns an empty string, because no echo has been selected yet.
  RunResult r = init_and_run(dir,
                             "call GetAreaList 'list'\n"
                             "line = list.0\n"
                             "do i = 1 to list.0; line = line list.i; end\n"
                             "say line\n"
                             "say 'echo [' || GetEchoName() || ']'\n"
                             "call GetEchoName 'x'\n");
  // The failing exit code is expected here, so the output is checked without an ASSERT on success.
  EXPECT_EQ(r.exit_code, 1);  // GetEchoName takes no argument
  std::vector<std::string> out = split_lines(r.out);
  // Seven of the eight areas are counted; TXT is left out. Within a kind the newest comes first,
  // J2 before J1 and B before A, and j2 is returned in capitals.
  EXPECT_TRUE(contains_line(out, "7 J2 J1 C P K B A")) << r.out;
  EXPECT_TRUE(contains_line(out, "echo []")) << r.out;
  // The whole of standard error is compared, which shows that reading the eight areas and listing
  // them reported nothing.
  EXPECT_EQ(r.err, "\aREXX (GETECHONAME), argument count\n");
}

}  // namespace
}  // namespace e2e
