// The configuration reader: line syntax, comments, includes, data blocks and the
// errors that belong to the reader itself.
#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>

#include "config/reader.h"
#include "config_fixture.h"

namespace vorla {
namespace {

// Only the character directly before a semicolon is looked at, so the semicolon in a\\;b is kept
// although two backslashes stand before it. Blanks before a cut stay in the result, as in "DEBUG 4
// "; trimming them is left to the later steps.
TEST(StripComment, CutsAtTheFirstSemicolonNotAfterABackslash) {
  struct Case {
    const char* line;
    const char* kept;
  } cases[] = {
      {"DEBUG 4", "DEBUG 4"},
      {"DEBUG 4 ; four", "DEBUG 4 "},
      {"; the whole line", ""},
      {"LOGINCLUDE a\\;b", "LOGINCLUDE a\\;b"},        // the backslash stays
      {"LOGINCLUDE a\\;b;c", "LOGINCLUDE a\\;b"},      // the next plain one cuts
      {"LOGINCLUDE a\\\\;b", "LOGINCLUDE a\\\\;b"},    // no escape for the backslash
      {"x;;y", "x"},
      {"\\;", "\\;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(strip_comment(c.line), c.kept);
  }
}

class ReaderTest : public ConfigTest {
 protected:
  // LOGINCLUDE appends its pattern without dropping duplicates, so this list doubles as a trace of
  // which lines were carried out and in what order. The include tests below rely on that.
  std::vector<std::string> include_patterns() {
    std::vector<std::string> out;
    for (const auto& p : debug_log_state().include) out.push_back(p->text());
    return out;
  }
  // A read that ends normally also comes back as an outcome, with fatal false, so callers must
  // check that field. The home path is taken from the state at the time of the call, which lets
  // the same helper serve the case after clear(), where there is none.
  FatalOutcome read_fatal(const std::string& name) {
    return run_expecting_fatal([&] { read_config(state().home_path, name); });
  }
};

// The value 100 is the default. Had the commented-out last line been read, it would be 5, and a
// lone X taken as a keyword would have ended the read with an error.
TEST_F(ReaderTest, CommentsBlankAndOneCharacterLinesSetNothing) {
  use_home();
  write("vorlA.cfg",
        "; a comment\n"
        "\n"
        "   \t\n"
        "X\n"
        "\r\n"
        "   ; indented comment\n"
        ";DUPESMAXMSG 5\n");
  FatalOutcome o = read_fatal("vorlA.cfg");
  EXPECT_FALSE(o.fatal) << o.what;
  EXPECT_EQ(settings().dupes_max_msg, 100);
}

// The keyword matches in any case and may be indented, and the carriage return does not end up in
// the argument. Quotes around an argument are removed, while the backslash that protected a
// semicolon remains part of the pattern.
TEST_F(ReaderTest, KeywordIsTheFirstWordAndTheTrimmedRestItsArgument) {
  use_home();
  write("vorlA.cfg",
        "  dupesMaxMsg \t 42 ; forty-two\r\n"
        "LOGINCLUDE  a\\;b  \n"
        "LOGEXCLUDE \"quoted text\"\n");
  read_config(state().home_path, "vorlA.cfg");
  EXPECT_EQ(settings().dupes_max_msg, 42);
  EXPECT_EQ(include_patterns(), std::vector<std::string>{"a\\;b"});
  ASSERT_EQ(debug_log_state().exclude.size(), 1u);
  EXPECT_EQ(debug_log_state().exclude[0]->text(), "quoted text");
}

TEST_F(ReaderTest, LongLinesAreReadIn254CharacterPiecesEachCountingAsALine) {
  use_home();
  // 254 characters end the first read in the middle of the blanks; the rest of the
  // physical line is the second line.
  std::string first = "DUPESMAXMSG 7";
  // The first setting takes 13 characters, so 241 of the 244 blanks fill the first piece up to
  // 254. The second piece starts with the 3 blanks left over, followed by DUPESMAXOPEN. SHARING is
  // therefore reported as line #3 although it stands on the second physical line.
  std::string line = first + std::string(254 - first.size() + 3, ' ') + "DUPESMAXOPEN 9\n";
  write("vorlA.cfg", line + "SHARING maybe\n");
  FatalOutcome o = read_fatal("vorlA.cfg");
  // Settings take effect line by line, so those read before the fatal line keep their new values.
  EXPECT_EQ(settings().dupes_max_msg, 7);
  EXPECT_EQ(settings().dupes_max_open, 9);
  ASSERT_TRUE(o.fatal);
  EXPECT_EQ(o.what, home.dir() + "vorlA.cfg -- line #3, syntax: `maybe'\n");
}

TEST_F(ReaderTest, AMissingFileIsNotAnErrorAndNeitherIsADirectory) {
  use_home();
  std::filesystem::create_directory(home / "adir");
  for (const char* name : {"absent.cfg", "adir"}) {
    SCOPED_TRACE(name);
    FatalOutcome o = read_fatal(name);
    EXPECT_FALSE(o.fatal) << o.what;
  }
}

// A device or a FIFO is no configuration file: it is not read (reading /dev/zero
// would never end, a FIFO without a writer would wait for ever).
TEST_F(ReaderTest, DevicesAndFifosAreNotRead) {
  use_home();
  ASSERT_EQ(mkfifo((home / "fifo").c_str(), 0600), 0);
  // Pattern a1 comes after both includes, so finding it shows that reading went on past them and
  // did not stop at the first one.
  write("a.cfg", "LOGINCLUDE a0\n$include /dev/zero\n$include fifo\nLOGINCLUDE a1\n");
  FatalOutcome o = read_fatal("a.cfg");
  EXPECT_FALSE(o.fatal) << o.what;
  EXPECT_EQ(include_patterns(), (std::vector<std::string>{"a0", "a1"}));
}

// Editors that save UTF-8 put a byte order mark before the first keyword; it is
// skipped at the start of every file, included ones too, and nowhere else.
TEST_F(ReaderTest, AByteOrderMarkAtTheStartOfAFileIsSkipped) {
  use_home();
  write("a.cfg", "\xEF\xBB\xBFLOGINCLUDE a0\n$include b.cfg\n");
  // The literal is split because a hex escape takes in every hex digit that follows: joined, the D
  // of DUPESMAXMSG would become part of \xBF. The L of LOGINCLUDE above is no hex digit and needs
  // no split.
  write("b.cfg", "\xEF\xBB\xBF" "DUPESMAXMSG 5\n");
  read_config(state().home_path, "a.cfg");
  EXPECT_EQ(include_patterns(), std::vector<std::string>{"a0"});
  EXPECT_EQ(settings().dupes_max_msg, 5);
  // Here the mark opens the second line, where it is not skipped, so that line is refused.
  write("c.cfg", "DUPESMAXMSG 6\n\xEF\xBB\xBF" "DUPESMAXOPEN 9\n");
  FatalOutcome o = read_fatal("c.cfg");
  ASSERT_TRUE(o.fatal);
  EXPECT_NE(o.what.find("line #2"), std::string::npos) << o.what;
}

TEST_F(ReaderTest, TheHomePathIsTriedFirstAndLocationsNameTheFileAsOpened) {
  use_home();
  write("where.cfg", "SHARING perhaps\n");
  FatalOutcome o = read_fatal("where.cfg");
  ASSERT_TRUE(o.fatal);
  EXPECT_EQ(o.what, home.dir() + "where.cfg -- line #1, syntax: `perhaps'\n");
  EXPECT_EQ(o.err, "\a" + o.what);

  // Without a home path the name is opened as given.
  clear();
  // The two empty lines set nothing but still count, which puts the error on line #3.
  std::string path = write("plain.cfg", "\n\nSHARING perhaps\n");
  o = read_fatal(path);
  ASSERT_TRUE(o.fatal);
  EXPECT_EQ(o.what, path + " -- line #3, syntax: `perhaps'\n");
}

// The expected order follows the nesting: b.cfg runs between a0 and a1, and c.cfg between b0 and
// b1. The missing file and the directory add nothing and do not stop a.cfg, so a2 is still
// reached.
TEST_F(ReaderTest, IncludesAreReadInPlaceAndReadingGoesOnWhereItLeft) {
  use_home();
  write("a.cfg",
        "LOGINCLUDE a0\n"
        "$include b.cfg\n"
        "LOGINCLUDE a1\n"
        "$Include missing.cfg\n"
        "$INCLUDE adir\n"
        "LOGINCLUDE a2\n");
  write("b.cfg",
        "LOGINCLUDE b0\n"
        "$include c.cfg\n"
        "LOGINCLUDE b1\n");
  write("c.cfg", "LOGINCLUDE c0\n");
  std::filesystem::create_directory(home / "adir");
  read_config(state().home_path, "a.cfg");
  EXPECT_EQ(include_patterns(),
            (std::vector<std::string>{"a0", "b0", "c0", "b1", "a1", "a2"}));
}

// Each level adds its pattern before it includes the next, so 299 patterns mean 299 files were
// being read when the following include failed. Unlike the errors with a location, this message
// goes to standard output and leaves the error output empty.
TEST_F(ReaderTest, AFileIncludingItselfEndsInStackOverflowAfter299Files) {
  use_home();
  write("self.cfg", "LOGINCLUDE x\n$include self.cfg\n");
  FatalOutcome o = read_fatal("self.cfg");
  ASSERT_TRUE(o.fatal);
  EXPECT_EQ(o.what, "Stack overflow\n");
  EXPECT_EQ(o.out, "\n\aStack overflow\n");
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(debug_log_state().include.size(), 299u);
}

// An open block belongs to the reader as a whole, not to one file: body.cfg fills a block that
// main.cfg opened, and main.cfg closes one that opens.cfg began. The final DUPESMAXMSG shows that
// the reader is back outside any block. Words after the tag on a DATA line are ignored.
TEST_F(ReaderTest, ADataBlockMayStartAndEndInDifferentFiles) {
  use_home();
  std::string sys = fresh_tag("SPLITSYS"), addr = fresh_tag("SPLITADDR");
  write("main.cfg",
        "DATA SYSTEM " + sys + "\n"
        "$include body.cfg\n"
        "#END#\n"
        "$include opens.cfg\n"
        "#end#\n"
        "DUPESMAXMSG 3\n");
  write("body.cfg", "2:5020/1 fidonet 2\n");
  write("opens.cfg", "DATA ADDRESS " + addr + " ignored words\n2:5020/*\n");
  FatalOutcome o = read_fatal("main.cfg");
  ASSERT_FALSE(o.fatal) << o.what;
  EXPECT_EQ(block_type_of_tag(sys), find_block_type("SYSTEM"));
  EXPECT_EQ(block_type_of_tag(addr), find_block_type("ADDRESS"));
  EXPECT_EQ(settings().dupes_max_msg, 3);
}

TEST_F(ReaderTest, ReservedBlockTypesAreLoggedPerLineAndIgnored) {
  use_home();
  write("vorlA.log", "");
  ASSERT_TRUE(debug_log_state().open(state().home_path, "vorlA.log"));
  std::string tag = fresh_tag("ALIASBLK");
  write("vorlA.cfg", "DATA alias " + tag + "\nfirst line\nsecond line\n#END#\n");
  FatalOutcome o = read_fatal("vorlA.cfg");
  ASSERT_FALSE(o.fatal) << o.what;
  debug_log_state().close();
  std::string log = testing_support::slurp(home / "vorlA.log");
  std::size_t n = 0;
  // Each search resumes one character past the last match, so no message is counted twice. Two are
  // expected, one for each body line; the DATA and #END# lines log none, and the tag stays free.
  for (std::size_t at = 0; (at = log.find("config error: DATA ALIAS not yet implemented, ignored\n", at)) != std::string::npos; ++at) ++n;
  EXPECT_EQ(n, 2u) << log;
  EXPECT_TRUE(is_tag_free(tag));
}

// The errors of the reader's own line structure, with their exact messages.
TEST_F(ReaderTest, StructureErrorsNameTheLocationAndTheLine) {
  use_home();
  std::string taken = fresh_tag("TAKEN");
  const std::string loc = home.dir() + "e.cfg -- line #2,";
  struct Case {
    std::string text;  // second line of the file (the first is a comment)
    std::string what;
    std::string err;   // printed form when it differs from "\a" + what
  } cases[] = {
      {"SHARING\n", loc + " syntax: `SHARING'\n", ""},
      {"#END#\n", loc + " syntax: `#END#'\n", ""},
      {"#end# now\n", loc + " not expected : `#end#'\n", ""},
      {"NOSUCH thing\n", loc + " unknown keyword: `NOSUCH thing'\n", ""},
      {"TIMEZONE +3\n", loc + " unknown keyword: `TIMEZONE +3'\n", ""},
      {"DATA ADDRESS\n", loc + " syntax: `DATA ADDRESS'\n", ""},
      {"DATA NAME " + taken + "\n",
       loc + " DATA NAME " + taken + ", tag already defined: `" + taken + "'\n", ""},
      {"DATA ADDRESS emptyblk\n#END#\n",
       home.dir() + "e.cfg -- line #3, empty Data Block: `#END#'\n", ""},
      {"DATA NOSUCHTYPE t1\nsomething\n",
       home.dir() + "e.cfg -- line #3, unknown data type: `NOSUCHTYPE'\n",
       "\a" + home.dir() + "e.cfg -- line #3, unknown data type: `NOSUCHTYPE'\n\n"},
      {"DATA ADDRESS " + fresh_tag("OPEN") + "\n2:5020/*\n   2:5020/2  \n",
       home.dir() + "e.cfg -- line #4, expected `#END#', got: `2:5020/2'\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Every case starts from a cleared state, since the fatal error before it may have left a
    // block open. The taken tag is then defined again as an ADDRESS; the DATA NAME case needs it
    // to show that a tag clashes even across block types.
    clear();
    use_home();
    define_block("ADDRESS", taken, "2:5020/*");
    write("e.cfg", "; first line\n" + c.text);
    FatalOutcome o = read_fatal("e.cfg");
    ASSERT_TRUE(o.fatal);
    EXPECT_EQ(o.what, c.what);
    EXPECT_EQ(o.err, c.err.empty() ? "\a" + c.what : c.err);
  }
}

// The message is printed before the file's own lines take effect, so b.cfg is still announced
// although it turns CHAT off, and c.cfg is not. The name appears as it was given, without the home
// path.
TEST_F(ReaderTest, ChatPrintsEveryFileRead) {
  use_home();
  settings().chat = true;
  write("a.cfg", "$include b.cfg\n");
  write("b.cfg", "CHAT off\n$include c.cfg\n");
  write("c.cfg", "; nothing\n");
  FatalOutcome o = read_fatal("a.cfg");
  EXPECT_FALSE(o.fatal);
  EXPECT_EQ(o.out, "reading configuration file `a.cfg'\nreading configuration file `b.cfg'\n");
}

TEST_F(ReaderTest, BinaryGarbageEndsInAnErrorOrIsRead) {
  use_home();
  std::string junk;
  // The multiplier is odd, so every run of 256 bytes holds each byte value once, zero bytes and
  // line ends included, and the content is the same on each run. Either outcome passes; a crash or
  // an endless read would not.
  for (int i = 0; i < 4096; ++i) junk += static_cast<char>((i * 7919) & 0xFF);
  write("junk.cfg", junk);
  FatalOutcome o = read_fatal("junk.cfg");
  // Whatever the first line that is not skipped says, it is refused with a message.
  if (o.fatal) {
    EXPECT_NE(o.what.find("junk.cfg -- line #"), std::string::npos) << o.what;
  }
}

}  // namespace
}  // namespace vorla
