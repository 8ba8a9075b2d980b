// Items whose texts are regular expressions (USEREGEXP, RXIGNORECASE) or macro
// references, in the block types that have them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "select/select.h"
#include "config/blocks.h"
#include "config/settings.h"
#include "select_fixture.h"

namespace vorla {
namespace {

using select_testing::SelectTest;

// Regular-expression items: searched anywhere in the text, with the case folding
// of the time the line was parsed; the relaxed modifier does not change them.
TEST_F(SelectTest, RegularExpressionBlocks) {
  struct RegexCase {
    const char* type;
    const char* line;
    bool ignore_case;
    std::string criterion;
    int from;
    int to;
  } cases[] = {
      {"NAME", "^Vas.*kin$", false, "T", 1, 0},
      {"NAME", "^vasya", false, "T", 0, 0},
      {"NAME", "^vasya", false, "~T", 0, 0},
      {"NAME", "^vasya", true, "T", 1, 0},
      {"NAME", "Ivanov|Pupkin", false, "T", 1, 1},
      {"SUBJECT", "^Re: .*world$", false, "T", 1, 1},
      {"TEXTSTRING", "^This is", false, "T", 1, 1},
      {"TEXTSTRING", "test\\.$", false, "T", 1, 1},  // the line end is not part of it
      {"TEXTSTRING", "^HELLO", true, "T", 1, 1},
      {"ADDRESSNAME", "2:5030/* ^P.*v$", false, "T", 0, 1},
      {"ADDRESSNAME", "2:5030/* ^P.*v$", false, "~T", 0, 1},
      {"KLUDGE", "MSG", false, "T", 1, 1},
      {"KLUDGE", "FL[AG]+S$", false, "T", 1, 1},  // compiled with the SOH in front
      {"KLUDGE", "^FLAGS", false, "T", 0, 0},     // so an anchor cannot match
      {"KLUDGE", "!MS.ID", false, "T", 0, 0},
      {"KLUDGE", "msgid", true, "T", 1, 1},
      {"KLUDGE", "msgid", false, "T", 0, 0},
  };
  for (const RegexCase& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " `" + c.line + "' " + c.criterion);
    clear_blocks();
    settings().use_regexp = true;
    settings().rx_ignore_case = c.ignore_case;
    define(c.type, "T", c.line);
    EXPECT_EQ(answer(c.criterion, kSideFrom), c.from);
    EXPECT_EQ(answer(c.criterion, kSideTo), c.to);
  }
  settings().use_regexp = false;
}

TEST_F(SelectTest, EchoNameRegex) {
  held_message().text_lines = {"AREA:SU.GENERAL\r", "Hello\r"};
  settings().use_regexp = true;
  define("ECHONAME", "T", "^SU\\.");
  define("ECHONAME", "U", "^RU\\.");
  EXPECT_EQ(answer("T", kSideFrom), 1);
  EXPECT_EQ(answer("U", kSideFrom), 0);
}

// A kludge item's expression is used only while USEREGEXP is on; otherwise its
// text is compared literally. Text items keep using theirs.
TEST_F(SelectTest, KludgeExpressionOnlyWhileRegexpIsOn) {
  settings().use_regexp = true;
  define("KLUDGE", "K", "MSG");
  define("NAME", "N", "^Vasya");
  settings().use_regexp = false;
  EXPECT_EQ(answer("K", kSideFrom), 0);
  EXPECT_EQ(answer("~K", kSideFrom), 1);  // relaxed literal: contains "\x01msg"
  EXPECT_EQ(answer("N", kSideFrom), 1);
}

// Blocks parsed before USEREGEXP was switched on are matched literally.
TEST_F(SelectTest, BlocksReadBeforeRegexpMatchLiterally) {
  define("NAME", "T", "^Vasya");
  settings().use_regexp = true;
  EXPECT_EQ(answer("T", kSideFrom), 0);
  EXPECT_EQ(answer("@NAME ^Vasya", kSideFrom), 0);  // direct data is never an expression
  settings().use_regexp = false;
}

// Item texts are expanded when they are compared, not when they are read.
TEST_F(SelectTest, ItemTextsAreExpandedAtComparisonTime) {
  define("NAME", "T", "%%TONAME%%");
  define("SUBJECT", "S", "%SELECT_TEST_SUBJECT%");
  define("TEXTSTRING", "X", "Hello %SELECT_TEST_WHO%!");
  define("ADDRESSNAME", "A", "2:5020/*.* %SELECT_TEST_WHO%");
  setenv("SELECT_TEST_SUBJECT", "Re: hello world", 1);
  setenv("SELECT_TEST_WHO", "Petya", 1);
  EXPECT_EQ(answer("T", kSideTo), 1);
  EXPECT_EQ(answer("T", kSideFrom), 0);
  EXPECT_EQ(answer("S", kSideFrom), 1);
  EXPECT_EQ(answer("X", kSideFrom), 1);
  EXPECT_EQ(answer("A", kSideFrom), 0);
  setenv("SELECT_TEST_WHO", "Vasya Pupkin", 1);
  EXPECT_EQ(answer("A", kSideFrom), 1);
  EXPECT_EQ(answer("X", kSideFrom), 0);
  unsetenv("SELECT_TEST_SUBJECT");
  unsetenv("SELECT_TEST_WHO");
}

}  // namespace
}  // namespace vorla
