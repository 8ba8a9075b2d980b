/*
 * Checks the reader of archiver definitions and what later uses them: command checks, program
 * search, argument building, and the keyword and block lines that name archivers. Small
 * configurations are written to the scratch directory and read into archivers(), a list shared by
 * the whole package, so it is cleared between readings that count on one entry. Bad syntax throws
 * FatalError, whose text names file and line, while a command that cannot run is logged at reading
 * and refused by check_command. A block line resolves its archiver by name, so the definitions
 * have to be read before it.
 */
#include <unistd.h>

#include <cstdlib>
#include <functional>

#include "archive/archivers.h"
#include "archive/detect.h"
#include "archive_fixture.h"
#include "config/blocks.h"
#include "config/keywords.h"
#include "package/fatal.h"
#include "support/fatal_text.h"

namespace vorla {
namespace {

// A section around the given lines, with a program that exists.
std::string section(const std::string& lines, const std::string& name = "ZIP") {
  return "Archiver " + name + "\n" + lines + "End Archiver\n";
}
// The four fields a section cannot do without; leaving one out is fatal at `End Archiver'. View
// and Ratio may be absent.
const char* const kComplete =
    "  Extension ZIP\n  Ident 0,504b0304\n  Add sh -c %a %f\n  Extract sh -c %a %f\n";

class CompressCfgTest : public ArchiveTest {
 protected:
  // Reads text that has to hold one section. The result refers into archivers(), so it must not be
  // used after the list is cleared; clear the list before a second call, or the count of one may
  // fail.
  const ArchiverDef& read_one(const std::string& text) {
    EXPECT_TRUE(read_compress_cfg(write("compress.cfg", text)));
    EXPECT_EQ(archivers().size(), 1u);
    return archivers().back();
  }
  // The text of the fatal error of reading text ("" when it reads).
  std::string fatal_of(const std::string& text) {
    archivers().clear();
    try {
      read_compress_cfg(write("compress.cfg", text));
    } catch (const FatalError& e) {
      return e.log_text();
    }
    return "";
  }
};

TEST_F(CompressCfgTest, FieldsAsWritten) {
  const ArchiverDef& a = read_one(
      "; comment\n\n"
      "Archiver ZIPPER-WITH-A-VERY-LONG-NAME\n"
      "\tExtension\tZIPX  ; the extension\r\n"
      "  Ident 2,2d6c6\n"
      "DOS Add pkzip -a %a %f\n"
      "OS2 Add sh -c \"x %a\" %f\n"
      "  Extract sh -c %a %f\n"
      "  View sh -c %a\n"
      "  Ratio 2.3\n"
      "DOS End Archiver\n");
  // Names are cut to 19 characters and extensions to 3.
  EXPECT_EQ(a.name, "ZIPPER-WITH-A-VERY-");
  EXPECT_EQ(a.extension, "ZIP");
  EXPECT_EQ(a.ident_offset, 2);
  // A digit left over at the end makes a byte of its own: 2d6c6 gives 2d, 6c, 06.
  EXPECT_EQ(a.ident, std::string("\x2d\x6c\x06", 3));
  EXPECT_EQ(a.add.text, "sh -c \"x %a\" %f") << "the later line wins";
  // Quotes group text into one word and are dropped, so `x %a' stays a single argument.
  EXPECT_EQ(a.add.words, (std::vector<std::string>{"sh", "-c", "x %a", "%f"}));
  EXPECT_EQ(a.view, "sh -c %a");
  // The ratio is kept in tenths and cut, not rounded. 2.3 has no exact binary form and is held a
  // little low, hence 22 rather than 23.
  EXPECT_EQ(a.ratio, 22);
}

TEST_F(CompressCfgTest, IdentsAndRatios) {
  struct Case {
    const char* ident;
    int offset;
    std::string bytes;
    const char* ratio;
    int tenths;
  } cases[] = {
      {"0,504b0304", 0, "PK\x03\x04", "2.5", 25},
      {"-22,504B0506", -22, "PK\x05\x06", "1.99", 19},
      {"-2,fe", -2, "\xfe", "32", 320},
      {"1,a", 1, "\x0a", "0.1", 1},
  };
  for (const Case& c : cases) {
    archivers().clear();
    const ArchiverDef& a = read_one(section(std::string("  Extension X\n  Ident ") + c.ident +
                                            "\n  Add sh %a %f\n  Extract sh %a %f\n  Ratio " +
                                            c.ratio + "\n"));
    EXPECT_EQ(a.ident_offset, c.offset) << c.ident;
    EXPECT_EQ(a.ident, c.bytes) << c.ident;
    EXPECT_EQ(a.ratio, c.tenths) << c.ratio;
  }
}

TEST_F(CompressCfgTest, SyntaxErrorsAreFatal) {
  // Must be the path that fatal_of writes to, as the reader puts it at the head of the message.
  const std::string f = home / "compress.cfg";
  // `Ident 0;504b' is reported as `Ident 0' because the semicolon starts a comment. A section cut
  // off by the end of the file is reported at its last line, 2, not one past it.
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {"Archiver A\n  Extension\n", f + " -- line #2, syntax error (empty argument): `Extension'\n"},
      {"Archiver A\nArchiver B\n", f + " -- line #2, no `End Archiver' found for `A'\n"},
      {"End Archiver\n", f + " -- line #1, unexpected `End Archiver' found\n"},
      {"Archiver A\n  Ident 0;504b\n", f + " -- line #2, Ident syntax: `Ident 0'\n"},
      {"Archiver A\n  Ident 504b\n", f + " -- line #2, Ident syntax: `Ident 504b'\n"},
      {"Archiver A\n  Ident 0,50zz\n", f + " -- line #2, Ident syntax: `Ident 0,50zz'\n"},
      {"Archiver A\n  Ratio fast\n", f + " -- line #2, incorrect ratio `fast'\n"},
      {"Archiver A\n  Ratio 0\n", f + " -- line #2, incorrect ratio `0'\n"},
      {"Archiver A\n  Ratio -3\n", f + " -- line #2, incorrect ratio `-3'\n"},
      {"Archiver A\n  Unpack x\n", f + " -- line #2, unknown keyword: `Unpack'\n"},
      {section("  Ident 0,1a\n  Add sh %a %f\n  Extract sh %a %f\n", "A"),
       f + " -- line #5, no `Extention' defined for `A'\n"},
      {section("  Extension A\n  Ident 0,1a\n  Extract sh %a %f\n", "A"),
       f + " -- line #5, no `Add' defined for `A'\n"},
      {section("  Extension A\n  Ident 0,1a\n  Add sh %a %f\n", "A"),
       f + " -- line #5, no `Extract' defined for `A'\n"},
      {section("  Extension A\n  Add sh %a %f\n  Extract sh %a %f\n", "A"),
       f + " -- line #5, no `Ident' defined for `A'\n"},
      {"Archiver A\n  Extension A\n", f + " -- line #2, unexpected end of file\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(fatal_of(c.text), c.message) << c.text;
}

// Checks of a command that cannot run here are logged while reading and fail its
// first use; they never stop the reading.
TEST_F(CompressCfgTest, CommandsAreCheckedAtUse) {
  const ArchiverDef& a = read_one(section(
      "  Extension ARJ\n  Ident 0,60ea\n"
      "OS2 Add --- arj not supported under OS/2 ---\n"
      "  Extract vorla-no-such-archiver e %a %f\n", "ARJ"));
  const std::string f = home / "compress.cfg";
  EXPECT_TRUE(logged(f + " -- line #4, %a or %f missing for `Add'"));
  EXPECT_TRUE(logged(f + " -- line #5, archiver not found in curdir or PATH: `vorla-no-such-archiver'"));
  std::string program;
  EXPECT_FALSE(check_command(a, true, program));
  EXPECT_FALSE(check_command(a, false, program));

  archivers().clear();
  const ArchiverDef& b = read_one(section("  Extension Z\n  Ident 0,1a\n  Add sh -c %a\n  Extract sh %a %f\n"));
  // The flag picks the command: true for Add, which lacks %f here, false for Extract, which is
  // complete and hands back the full path of sh in program.
  EXPECT_FALSE(check_command(b, true, program));
  ASSERT_TRUE(check_command(b, false, program));
  EXPECT_EQ(program, platform::find_on_path("sh"));
}

// A bare program name is never taken from the current directory, where a remote
// may have put a file of that name.
TEST_F(CompressCfgTest, BareNamesOnlyAlongPath) {
  std::string fake = write("vorla-fake-unzip", "#!/bin/sh\nexit 0\n");
  // Without the execute bit the file would be refused for that reason, and the bare-name check
  // would prove nothing.
  ASSERT_EQ(::chmod(fake.c_str(), 0755), 0);
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(::chdir(home.path().c_str()), 0);
  EXPECT_EQ(find_program("vorla-fake-unzip"), "");
  // The slash makes it a path, which is tried as given and returned as written.
  EXPECT_EQ(find_program("./vorla-fake-unzip"), "./vorla-fake-unzip");
  EXPECT_EQ(find_program("VORLA-FAKE-UNZIP"), "");
  // The working directory belongs to the whole process, so it is put back for the tests that
  // follow.
  ASSERT_EQ(::chdir(cwd), 0);
  EXPECT_EQ(find_program(home / "VORLA-fake-unzip"), fake) << "a path is found in any case";
  EXPECT_EQ(find_program(home / "vorlA.log"), "") << "not executable";
}

TEST_F(CompressCfgTest, SubstitutionAfterSplitting) {
  ArchiverCommand c;
  // The words are already split, so `A B.MO0' stays in one argument despite its space. A lone %f
  // becomes one argument per file, and the %a inside the file name x%a.pkt is left alone. Just the
  // first %a of the command is replaced: the one in --at=%a comes out as written.
  c.words = {"arc", "-x%a", "%f", "--at=%a"};
  EXPECT_EQ(build_command(c, "/bin/arc", "A B.MO0", {"x%a.pkt", "two"}),
            (std::vector<std::string>{"/bin/arc", "-xA B.MO0", "x%a.pkt", "two", "--at=%a"}));
  // Inside a longer word %f cannot spread over several arguments, so the names are joined with a
  // space.
  c.words = {"p", "%f,%a"};
  EXPECT_EQ(build_command(c, "p", "a", {"f1", "f2"}), (std::vector<std::string>{"p", "f1 f2,a"}));
  c.words = {"p", "%a:%f"};
  EXPECT_EQ(build_command(c, "p", "a", {"f"}), (std::vector<std::string>{"p", "a:f"}));
}

TEST_F(CompressCfgTest, RealSquishStyleFileReads) {
  const std::string real = VORLA_SHARED_DATA "/config/squish-style-compress.cfg";
  if (!platform::exists(real)) GTEST_SKIP() << "shared data not found: " << real;
  ASSERT_TRUE(read_compress_cfg(real));
  std::vector<std::string> names;
  for (const ArchiverDef& a : archivers()) names.push_back(a.name);
  // Guards the begin() + 7 below, which would run past the end of a shorter list.
  ASSERT_GE(names.size(), 7u);
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 7),
            (std::vector<std::string>{"ARC", "PAK", "ARJ", "ZOO", "LH113", "LHarc", "ZIP"}));
  // Lookup ignores case: `arj' finds the entry named ARJ.
  const ArchiverDef* arj = find_archiver("arj");
  ASSERT_NE(arj, nullptr);
  EXPECT_EQ(arj->add.text, "--- arj not supported under OS/2 ---");
  EXPECT_EQ(arj->extract.text, "unarj e %a %f");
  EXPECT_EQ(find_archiver("ZIP")->ident, "PK\x03\x04");
  EXPECT_EQ(find_archiver("PAK")->ident_offset, -2);
  std::string program;
  // The notice stored as the Add text has no %a or %f, so adding is refused although the file as a
  // whole reads.
  EXPECT_FALSE(check_command(*arj, true, program));
  EXPECT_TRUE(logged(real + " -- line #108, %a or %f missing for `Add'"));
}

TEST_F(CompressCfgTest, KeywordReadsAndBlocksNameArchivers) {
  write("compress.cfg", section(kComplete));
  // The relative name given to the keyword is looked for under home_path, so this has to be set
  // first.
  state().home_path = home.dir();
  apply_keyword(find_keyword("COMPRESSFILE"), "compress.cfg", "x.cfg -- line #1,");
  ASSERT_EQ(archivers().size(), 1u);
  // The archiver is looked up while the line is parsed, so ZIP must have been read by now; an
  // unknown name is fatal, as rar shows below.
  parse_block_line(find_block_type("ADDRESSPACKER"), "PACK", "2:5020/* zip 500k TFS", "x,");
  const DataBlock* b = find_block(kBtAddressPacker, "PACK");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->items_as<AddressPackerItem>().front().archiver, "ZIP");
  // The suffix k multiplies by 1024, so 500k gives 512000.
  EXPECT_EQ(b->items_as<AddressPackerItem>().front().max_size, 500 * 1024);
  try {
    parse_block_line(find_block_type("ADDRESSPACKER"), "PACK", "2:5020/* rar - TFS", "x,");
    ADD_FAILURE() << "an unknown archiver is refused";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.log_text(), "x, packer undefined : `rar'\n");
  }
  // A directory is found but cannot be read as the file.
  platform::make_directory(home / "dir.cfg");
  try {
    apply_keyword(find_keyword("COMPRESSFILE"), "dir.cfg", "x.cfg -- line #2,");
    ADD_FAILURE() << "a directory is no compress file";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.log_text(), "x.cfg -- line #2, error processing compress file : `dir.cfg'\n");
  }
}

}  // namespace
}  // namespace vorla
