// Compiled expressions of item texts, the file and path checks of the parsers,
// and the word readers they share.
#include "config/block_parsers.h"

#include <gtest/gtest.h>

#include "config/block_test_support.h"
#include "config/blocks.h"
#include "support/fatal_text.h"

namespace vorla {
namespace {

using Texts = std::vector<std::string>;

// Feeds configuration lines to the block parsers through the fixture's parse() and inspects the
// items that end up in the store, then calls the shared word readers directly. Expression settings
// take effect while a line is parsed, so a test has to set them before the parse they should
// influence. Refusals surface as FatalError and are captured by run_block_code(), while warnings
// are read back through logged(). The word reader tests need no fixture, since they only look at
// return values and output variables.
const char* const kFlagDir = "/flags/";

// Asks the C library for its own wording of a compile error, so the expected messages hold
// whatever library the tests run on. The pattern must be invalid, because regerror() only has an
// error to describe when regcomp() returned non-zero.
std::string regcomp_error(const char* pattern) {
  regex_t re;
  int rc = regcomp(&re, pattern, REG_EXTENDED | REG_NOSUB);
  EXPECT_NE(rc, 0);
  char buf[100];
  regerror(rc, &re, buf, sizeof buf);
  return buf;
}

TEST_F(BlockTest, ExpressionsAreCompiledOnlyWhileUseRegExpIsOn) {
  // Parsed before use_regexp is switched on: the text looks like an expression but is stored
  // without a compiled one.
  parse("NAME", "PLAIN", "^Vas.*kin$");
  EXPECT_EQ(only_item<TextItem>(*find_block(kBtName, "PLAIN")).regex, nullptr);

  settings().use_regexp = true;
  settings().flag_dir = kFlagDir;
  // 35 x's plus "yz$" make 38 characters, three more than the stored text keeps, so a match on
  // "yz" proves that the expression saw the uncut text.
  const std::string long_text = std::string(35, 'x') + "yz$";
  parse("NAME", "RX", "^Vas.*kin$");
  parse("NAME", "LONG", long_text);
  parse("KLUDGE", "KL", "!MSG.D");
  parse("ADDRESSNAME", "AN", "2:5020/1 ^Vasya");
  parse("FILES", "FL", "# !bu.*\\.flg");
  // Has to come after the other parses. RX was compiled without case folding and must stay that
  // way, which is why "vasya pupkin" is still expected not to match below.
  settings().rx_ignore_case = true;
  parse("SUBJECT", "FOLD", "'^re:'");

  const auto& rx = only_item<TextItem>(*find_block(kBtName, "RX"));
  ASSERT_NE(rx.regex, nullptr);
  EXPECT_TRUE(rx.regex->search("Vasya Pupkin"));
  EXPECT_FALSE(rx.regex->search("vasya pupkin"));
  EXPECT_EQ(rx.text, "^Vas.*kin$");

  // Compiled from the whole text, before it is cut to the width.
  const auto& lg = only_item<TextItem>(*find_block(kBtName, "LONG"));
  EXPECT_EQ(lg.text, std::string(35, 'x'));
  EXPECT_EQ(lg.regex->source(), long_text);
  EXPECT_TRUE(lg.regex->search(std::string(35, 'x') + "yz"));
  EXPECT_FALSE(lg.regex->search(std::string(35, 'x')));

  const auto& kl = only_item<KludgeItem>(*find_block(kBtKludge, "KL")).entries.at(0);
  EXPECT_FALSE(kl.wanted);
  EXPECT_TRUE(kl.regex->search("\x01MSGID:"));
  EXPECT_FALSE(kl.regex->search("MSGID:"));  // the 0x01 is part of the expression

  const auto& an = only_item<AddressNameItem>(*find_block(kBtAddressName, "AN"));
  EXPECT_TRUE(an.regex->search("Vasya Pupkin"));

  const auto& fl = only_item<FilesItem>(*find_block(kBtFiles, "FL")).entries.at(0);
  // The line "# !bu.*\.flg" takes its directory from flag_dir. The '!' is moved in front of the
  // joined path, giving "!/flags/bu.*\.flg", while directory holds the folder without it.
  EXPECT_EQ(fl.path, "!/flags/bu.*\\.flg");
  EXPECT_EQ(fl.directory, "/flags/");
  EXPECT_EQ(fl.regex->source(), "bu.*\\.flg");  // without the '!'
  EXPECT_TRUE(fl.regex->search("busy.flg"));

  const auto& fold = only_item<TextItem>(*find_block(kBtSubject, "FOLD"));
  EXPECT_EQ(fold.text, "^re:");
  EXPECT_TRUE(fold.regex->search("RE: hello"));
}

TEST_F(BlockTest, ABadExpressionIsRefused) {
  settings().use_regexp = true;
  const std::string err = regcomp_error("a(");
  // Each message quotes just the expression that failed, without the address, the quotes or the
  // '!' around it. KLUDGE shows its added 0x01 and fails on the second word although "ok"
  // compiles. The FILES message is the one that ends in a newline.
  struct Case {
    const char* type;
    const char* line;
    std::string message;
  } cases[] = {
      {"NAME", "a(", "test, regular expression syntax : `a(' (" + err + ")"},
      {"ECHONAME", "'a('", "test, regular expression syntax : `a(' (" + err + ")"},
      {"SUBJECT", "a(", "test, regular expression syntax : `a(' (" + err + ")"},
      {"TEXTSTRING", "a(", "test, regular expression syntax : `a(' (" + err + ")"},
      {"ADDRESSNAME", "2:*/* a(", "test, regular expression syntax : `a(' (" + err + ")"},
      {"KLUDGE", "ok a(", "test, regular expression syntax : `\x01" "a(' (" + err + ")"},
      {"FILES", "!a(", "test, regular expression syntax : `a(' (" + err + ")\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // Every case reuses the tag TAG with another type, so an entry left from the previous round
    // would be refused as a duplicate name before the expression is looked at.
    clear_blocks();
    BlockOutcome o = run_block_code([&] { parse(c.type, "TAG", c.line); });
    EXPECT_TRUE(o.fatal);
    EXPECT_EQ(o.what, c.message);
    EXPECT_EQ(o.err, printed_fatal(c.message));
  }
}

TEST_F(BlockTest, FilesWarnsAboutMissingPlainFilesOnly) {
  testing_support::spit(home / "here.flg", "");
  // Five words, of which one may warn: here.flg exists, missing.flg does not, neg.flg is negated,
  // HERE.FLG is here.flg in other capitals, and h*.flg is a wildcard. The blanks inside the
  // literals separate the words.
  std::string line = home / "here.flg " + home / "missing.flg !" + home / "neg.flg " +
                     home / "HERE.FLG " + home / "h*.flg";
  Texts log = logged(4, [&] { parse("FILES", "F", line); });
  EXPECT_EQ(log, (Texts{"Tag defined: `F' (FILES)",
                        "warning! DATA FILES: file `" + home / "missing.flg" + "' doesn't exist"}));
  // The warning does not drop the word: the missing file is kept as an entry along with the other
  // four.
  EXPECT_EQ(only_item<FilesItem>(*find_block(kBtFiles, "F")).entries.size(), 5u);

  // A directory word names a real directory and keeps its normalised spelling.
  parse("FILES", "D", "#" + home.path() + " here.flg");
  EXPECT_EQ(only_item<FilesItem>(*find_block(kBtFiles, "D")).entries.at(0).path,
            home / "here.flg");

  // With expressions on, "missing.*" is a pattern rather than a plain name, so no existence
  // warning is expected.
  settings().use_regexp = true;
  log = logged(4, [&] { parse("FILES", "R", home / "missing.*"); });
  EXPECT_EQ(log, Texts{"Tag defined: `R' (FILES)"});
}

TEST_F(BlockTest, PathIsCheckedAndKeptEvenWhenMissing) {
  // At level 0 the "Tag defined" lines disappear but the path warning is still logged.
  Texts log = logged(0, [&] {
    parse("PATH", "P", home.path());
    parse("PATH", "P", "'/no/such/dir'");
  });
  EXPECT_EQ(log, Texts{"test, Warning! path doesn't exist : `/no/such/dir'"});
  const auto& items = find_block(kBtPath, "P")->items_as<PathItem>();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].path, home.dir());
  EXPECT_EQ(items[1].path, "/no/such/dir");
}

TEST(BlockWords, NumberLengthAndAgeWords) {
  // A bare number counts as bytes for a length and as days for an age, so 16 is also 16 * 86400
  // seconds. The suffixes k and m multiply by 1024 and 1048576. With a colon, days stand before it
  // and minutes after: "1:30" is 86400 + 30 * 60, and ":30" is 1800.
  struct Case {
    const char* word;
    bool number;
    long number_value;
    bool length;
    long length_value;
    bool age;
    long age_value;
  } cases[] = {
      {"16", true, 16, true, 16, true, 16 * 86400},
      {"-1", true, -1, true, -1, true, -86400},
      {"16k", false, 0, true, 16384, false, 0},
      {"16K", false, 0, true, 16384, false, 0},
      {"2m", false, 0, true, 2097152, false, 0},
      {"10x", false, 0, false, 0, false, 0},
      {"", false, 0, false, 0, false, 0},
      {"1:30", false, 0, false, 0, true, 86400 + 1800},
      {":30", false, 0, false, 0, true, 1800},
      {"1 ", false, 0, false, 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    // 12345 is a marker no case produces. The length and age readers must leave it untouched when
    // they refuse a word; for the number reader the value is checked only on success.
    long v = 12345;
    EXPECT_EQ(read_number_word(c.word, v), c.number);
    if (c.number) {
      EXPECT_EQ(v, c.number_value);
    }
    v = 12345;
    EXPECT_EQ(read_length_word(c.word, v), c.length);
    EXPECT_EQ(v, c.length ? c.length_value : 12345);
    v = 12345;
    EXPECT_EQ(read_age_word(c.word, v), c.age);
    EXPECT_EQ(v, c.age ? c.age_value : 12345);
  }
}

TEST(BlockWords, AttributeWords) {
  // Case is ignored and one leading '!' is accepted as part of the word.
  for (const char* w : {"AUDIT", "update", "!Npd", "K/S", "zaloop", "Changed", "!CHANGED"})
    EXPECT_TRUE(is_attribute_word(w)) << w;
  // A '!' needs a word behind it and may not be doubled, and a known word with something appended,
  // such as AUDIT2, does not count.
  for (const char* w : {"", "!", "NONE", "!!AUDIT", "AUDIT2", "Direct"})
    EXPECT_FALSE(is_attribute_word(w)) << w;
}

}  // namespace
}  // namespace vorla
