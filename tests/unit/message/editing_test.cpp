// The line operations of text editing and the deletion and replacement passes.
#include "message/editing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "config/block_items.h"
#include "message/active_message.h"
#include "message_fixture.h"

namespace vorla {
namespace {

using message_testing::MessageTest;

// An echomail text with every kind of line, by index:
// 0 area, 1 MSGID, 2 and 3 body, 4 tear, 5 origin, 6 SEEN-BY, 7 PATH.
TextLines echo_text() {
  // The expected indexes in the InsertLines and DeleteLine tables refer to this order, so a line
  // added or moved here shifts them. SEEN-BY has no SOH in front, unlike MSGID and PATH, yet the
  // editing functions treat it as a control line.
  return {"AREA:TEST\r", "\x01MSGID: 2:5020/1 1\r", "one\r", "two\r", "--- tear\r",
          " * Origin: x (2:5020/1)\r", "SEEN-BY: 5020/1\r", "\x01PATH: 5020/1\r"};
}

// A netmail text: 0 INTL, 1 body, 2 Via.
TextLines net_text() {
  return {"\x01INTL 2:5020/2 2:5020/1\r", "hello\r", "\x01Via 2:5020/1 @20240101.000000.UTC x 1\r"};
}

// Checks the length limit with the CR counted in, because the lines are stored with their ends.
void expect_line_shape(const TextLines& text) {
  for (const std::string& line : text) EXPECT_LE(line.size(), kMaxLineLength) << line;
}

// Lets a test compare contents without fixing where long lines were split.
std::string joined(const TextLines& text) { return join_text_lines(text); }

// One insertion of two lines. The position counts body lines, or all lines when count_all is set,
// and negative values have meanings of their own.
struct InsertCase {
  const char* what;
  TextLines text;
  long position;
  bool count_all;
  std::size_t at;  // index the new line lands at
};

TEST(InsertLines, Positions) {
  // Without count_all, position n lands before the n-th body line, and neither the area line nor
  // the kludges count: in echo_text 2 gives index 3, before "two". With count_all it is plain
  // counting from 1, so 5 gives index 4. Positions too large are clamped to the end of the body or
  // of the text, not refused.
  const InsertCase cases[] = {
      {"0 is before everything, the area line too", echo_text(), 0, false, 0},
      {"1 is after the area line and the kludges", echo_text(), 1, false, 2},
      {"2 is before the second body line", echo_text(), 2, false, 3},
      {"past the body stops at the tear line", echo_text(), 3, false, 4},
      {"far past the body too", echo_text(), 99, false, 4},
      {"-1 goes after origin, before SEEN-BY", echo_text(), kAfterOrigin, false, 6},
      {"other negative positions stop at the tear line", echo_text(), -2, false, 4},
      {"count_all 1 is the first line", echo_text(), 1, true, 0},
      {"count_all counts every line", echo_text(), 5, true, 4},
      {"count_all past the end appends", echo_text(), 99, true, 8},
      {"count_all -1 is never reached", echo_text(), kAfterOrigin, true, 8},
      {"netmail: 1 is before the first body line", net_text(), 1, false, 1},
      {"netmail: past the body stops at the Via line", net_text(), 5, false, 2},
      {"netmail: -1 stops at the Via line", net_text(), kAfterOrigin, false, 2},
      {"nothing stops: append", {"a\r", "b\r"}, 9, false, 2},
      {"empty text", {}, 1, false, 0},
      {"a body line that begins with PATH is no kludge", {"PATH ahead\r", "x\r"}, kAfterOrigin,
       false, 2},
      {"only the first line can be an area line", {"x\r", "AREA:foo\r", "y\r"}, 2, false, 1},
      {"a lone --- line is a tear line", {"a\r", "---\r", "b\r"}, 5, false, 1},
  };
  for (const InsertCase& c : cases) {
    SCOPED_TRACE(c.what);
    TextLines text = c.text;
    insert_lines(text, {"NEW1\r", "NEW2\r"}, c.position, c.count_all);
    // The size has to be right before the indexing below. ASSERT leaves the whole test, so the
    // remaining cases do not run after a failure here.
    ASSERT_EQ(text.size(), c.text.size() + 2);
    EXPECT_EQ(text[c.at], "NEW1\r");
    EXPECT_EQ(text[c.at + 1], "NEW2\r");
    // Taking the two new lines out again must give back the original text, which shows that
    // nothing else was changed or moved.
    text.erase(text.begin() + static_cast<long>(c.at), text.begin() + static_cast<long>(c.at) + 2);
    EXPECT_EQ(text, c.text) << "the other lines keep their order";
  }
}

// One deletion from echo_text; n counts from 1, while removed is an index from 0.
struct DeleteCase {
  const char* what;
  long n;
  bool count_all;
  long removed;  // index removed, -1 for none
};

TEST(DeleteLine, CountsBodyLinesOrEveryLine) {
  // Unlike in insert_lines, the area line counts here: 1 is AREA, 2 is "one" at index 2, 3 is
  // "two", and 4 finds nothing because the tear line and what follows are not counted. With
  // count_all, n removes index n - 1.
  const DeleteCase cases[] = {
      {"the area line counts as a body line", 1, false, 0},
      {"kludges are not counted", 2, false, 2},
      {"tear, origin, SEEN-BY and PATH are not counted", 4, false, -1},
      {"count_all counts the kludges", 2, true, 1},
      {"count_all reaches the last line", 8, true, 7},
      {"past the end", 9, true, -1},
      {"0 removes nothing", 0, false, -1},
      {"negative removes nothing", -1, true, -1},
  };
  for (const DeleteCase& c : cases) {
    SCOPED_TRACE(c.what);
    TextLines text = echo_text();
    // The return value tells whether a line was removed; when none was, the text must be
    // unchanged.
    EXPECT_EQ(delete_line(text, c.n, c.count_all), c.removed >= 0);
    TextLines expected = echo_text();
    if (c.removed >= 0) expected.erase(expected.begin() + c.removed);
    EXPECT_EQ(text, expected);
  }
}

struct FlagsCase {
  const char* what;
  TextLines text;
  const char* flags;
  TextLines expected;
};

TEST(SetFlagsLine, ReplacesOrPlacesAfterTheAddressLines) {
  // The literals are split after \x01 wherever the next letter is a hex digit, as in FLAGS and
  // FMPT: a hex escape takes in all hex digits that follow, so the F would become part of the
  // number. MSGID and INTL need no split.
  const FlagsCase cases[] = {
      {"after INTL and FMPT",
       {"\x01INTL 2:1/2 2:1/1\r", "\x01" "FMPT 1\r", "\x01MSGID: x\r", "body\r"},
       "DIR",
       {"\x01INTL 2:1/2 2:1/1\r", "\x01" "FMPT 1\r", "\x01" "FLAGS DIR\r", "\x01MSGID: x\r",
        "body\r"}},
      {"no address line: first line",
       {"\x01MSGID: x\r", "body\r"},
       "IMM CFM",
       {"\x01" "FLAGS IMM CFM\r", "\x01MSGID: x\r", "body\r"}},
      {"an existing line keeps its place, in any case",
       {"\x01INTL a b\r", "\x01MSGID: x\r", "\x01" "flags HUB\r", "body\r"},
       "DIR",
       {"\x01INTL a b\r", "\x01MSGID: x\r", "\x01" "FLAGS DIR\r", "body\r"}},
      {"every FLAGS line of the control lines goes",
       {"\x01" "FLAGS A\r", "\x01MSGID: x\r", "\x01" "FLAGS B\r", "body\r"},
       "DIR",
       {"\x01" "FLAGS DIR\r", "\x01MSGID: x\r", "body\r"}},
      {"empty text only deletes",
       {"\x01INTL a b\r", "\x01" "FLAGS DIR\r", "body\r"},
       "",
       {"\x01INTL a b\r", "body\r"}},
      {"a FLAGS line after the body is not one of them",
       {"\x01" "FMPT 1\r", "body\r", "\x01" "FLAGS X\r"},
       "DIR",
       {"\x01" "FMPT 1\r", "\x01" "FLAGS DIR\r", "body\r", "\x01" "FLAGS X\r"}},
      {"FLAGS without a blank is another kludge",
       {"\x01" "FLAGSX\r", "body\r"},
       "DIR",
       {"\x01" "FLAGS DIR\r", "\x01" "FLAGSX\r", "body\r"}},
      {"the area line of echomail stays first",
       {"AREA:ECHO\r", "\x01MSGID: x\r", "body\r"},
       "DIR",
       {"AREA:ECHO\r", "\x01" "FLAGS DIR\r", "\x01MSGID: x\r", "body\r"}},
      {"empty text", {}, "DIR", {"\x01" "FLAGS DIR\r"}},
  };
  for (const FlagsCase& c : cases) {
    SCOPED_TRACE(c.what);
    TextLines text = c.text;
    // The new line takes the place of the first FLAGS line among the control lines, and further
    // ones there are dropped. If there is none, it goes behind the leading area, INTL and FMPT
    // lines.
    set_flags_line(text, c.flags);
    EXPECT_EQ(text, c.expected);
  }
}

TEST(SetFlagsLine, LongWordListIsCutToOneLine) {
  TextLines text = {"body\r"};
  set_flags_line(text, std::string(400, 'W'));
  ASSERT_EQ(text.size(), 2u);
  // The word list loses its tail, but the CR is kept inside the limit, so the line is still
  // properly ended.
  EXPECT_EQ(text[0].size(), kMaxLineLength);
  EXPECT_EQ(text[0].back(), '\r');
  // rfind with position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(text[0].rfind("\x01" "FLAGS W", 0), 0u);
}

TEST(Invalidation, ViasAndKludges) {
  const TextLines text = {"\x01INTL a b\r",   "\x01" "FMPT 1\r", "\x01TOPT 2\r",
                          "\x01MSGID: x\r",   "\x01" "DOMAIN x\r", "\x01PID: y\r",
                          "\x01REPLY: z\r",   "\x01XYZZY\r",   "Via in the body\r",
                          "SEEN-BY: 1/2\r",   "\x01PATH: 1/2\r", "\x01Via 1:2/3\r",
                          "\x01VIA 1:2/4\r"};
  TextLines vias = text;
  // Marking a line overwrites its first byte with '@', so its length stays the same. Upper and
  // lower case Via both count, but index 8 has no SOH and is left as body text.
  EXPECT_EQ(invalidate_vias(vias), 2u);
  TextLines expected = text;
  expected[11] = "@Via 1:2/3\r";
  expected[12] = "@VIA 1:2/4\r";
  EXPECT_EQ(vias, expected);

  TextLines some = text;
  // With false, the addressing kludges INTL, FMPT, TOPT, MSGID and DOMAIN survive, and so do the
  // Via lines, which have their own pass. The five marked are PID, REPLY, XYZZY, SEEN-BY and PATH.
  EXPECT_EQ(invalidate_kludges(some, false), 5u);
  expected = text;
  for (std::size_t i : {5u, 6u, 7u, 10u}) expected[i][0] = '@';
  // SEEN-BY has no SOH to give up, so the '@' replaces its S.
  expected[9] = "@EEN-BY: 1/2\r";
  EXPECT_EQ(some, expected);

  TextLines all = text;
  // With true, 12 of the 13 lines are marked; the body line at index 8 is the exception.
  EXPECT_EQ(invalidate_kludges(all, true), 12u);
  for (std::size_t i = 0; i < all.size(); ++i)
    EXPECT_EQ(all[i][0] == '@', i != 8) << i;
}

TEST(TextLineShape, LongTextsAreSplitNotCut) {
  struct Case {
    std::size_t length;
    std::vector<std::size_t> sizes;
  };
  // The sizes add up to the length plus one for the CR. With 255 characters the first line is full
  // without a CR, and the CR alone makes the second line; 600 gives 255 + 255 + 91 = 601.
  const Case cases[] = {{0, {1}}, {254, {255}}, {255, {255, 1}}, {600, {255, 255, 91}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    std::string text;
    // A running alphabet instead of one repeated letter makes a lost or swapped piece show up in
    // the joined text.
    for (std::size_t i = 0; i < c.length; ++i) text += static_cast<char>('a' + i % 26);
    TextLines lines = as_text_lines(text);
    ASSERT_EQ(lines.size(), c.sizes.size());
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].size(), c.sizes[i]);
    // Only the last piece carries the CR, so joining gives the text back with a single line end.
    EXPECT_EQ(joined(lines), text + "\r");
  }
}

struct TemplateCase {
  const char* what;
  std::string contents;
  TextLines lines;
};

TEST(TemplateLines, LineEndsPiecesAndMacros) {
  // Macros take their values from the environment, so the variable must be set before
  // template_lines runs. It is removed at the end to keep it from other tests in the same process.
  setenv("VORLA_EDIT_WHO", "World", 1);
  std::string long_line(300, 'x');
  // Here each piece of a long line gets its own CR, unlike in as_text_lines: 300 characters become
  // 254 and 46, each plus CR. The NUL case passes the length 9 explicitly, since a string built
  // from the bare literal would stop at the NUL; "cd" behind it is dropped up to the line end.
  const TemplateCase cases[] = {
      {"LF, CR LF, empty line, no end", "a\nb\r\n\nc", {"a\r", "b\r", "\r", "c\r"}},
      {"nothing after the last line end", "x\n", {"x\r"}},
      {"empty file", "", {}},
      {"a long line goes on in the next one", long_line + "\n",
       {std::string(254, 'x') + "\r", std::string(46, 'x') + "\r"}},
      {"a NUL byte ends the line", std::string("ab\0cd\nef\n", 9), {"ab\r", "ef\r"}},
      {"macros are expanded", "Hello %VORLA_EDIT_WHO%!\n", {"Hello World!\r"}},
  };
  for (const TemplateCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(template_lines(c.contents), c.lines);
  }
  unsetenv("VORLA_EDIT_WHO");
}

TEST(TemplateLines, ExpansionToTheLimitKeepsTheLineShape) {
  // The value alone is longer than a line may be, so the limit has to hold after expansion and not
  // just for the template's own text.
  setenv("VORLA_EDIT_BIG", std::string(300, 'y').c_str(), 1);
  TextLines lines = template_lines("%VORLA_EDIT_BIG%\n");
  unsetenv("VORLA_EDIT_BIG");
  expect_line_shape(lines);
  // back() on an empty vector is undefined, so the test must stop here if there are no lines.
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().back(), '\r');
}

RegexPtr regex(const char* text, bool ignore_case = false) {
  std::string error;
  // EXPECT is used because ASSERT needs a function returning void. A failed compile therefore
  // reports the error text and still returns the null pointer.
  RegexPtr r = BlockRegex::compile(text, ignore_case, error);
  EXPECT_TRUE(r) << error;
  return r;
}

TEST(DeleteMatchingLines, ExactLooseEveryAndExpressions) {
  // The lines differ in letter case, line end and surrounding text, so each combination of loose
  // and every removes a different set.
  const TextLines text = {"\x01MSGID: hello\r", "Hello\r", "hello\r\n", "say hello\r", "hello\r"};
  struct Case {
    const char* what;
    std::vector<LinePattern> patterns;
    bool loose, every;
    std::vector<std::size_t> removed;
  };
  // The patterns hold the raw pointer from get(), so this owner must outlive the case table.
  RegexPtr r = regex("^say");
  const Case cases[] = {
      {"exact: the first whole line, line end ignored", {{"hello", nullptr}}, false, false, {2}},
      {"exact, every line", {{"hello", nullptr}}, false, true, {2, 4}},
      {"loose: containment in any case, kludges too", {{"HELLO", nullptr}}, true, false, {0}},
      {"loose, every line", {{"hello", nullptr}}, true, true, {0, 1, 2, 3, 4}},
      {"any pattern of several", {{"nothing", nullptr}, {"Hello", nullptr}}, false, true, {1}},
      {"expression", {{"", r.get()}}, false, true, {3}},
      {"no match", {{"bye", nullptr}}, true, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TextLines t = text;
    EXPECT_EQ(delete_matching_lines(t, c.patterns, c.loose, c.every), c.removed.size());
    TextLines expected;
    for (std::size_t i = 0; i < text.size(); ++i) {
      bool gone = false;
      // == binds tighter than |=, so this collects whether i is among the removed indexes.
      for (std::size_t k : c.removed) gone |= k == i;
      if (!gone) expected.push_back(text[i]);
    }
    EXPECT_EQ(t, expected);
  }
}

// The fixture is needed for logged(), which a plain TEST does not have.
class KillKludgesTest : public MessageTest {};

TEST_F(KillKludgesTest, FirstWordAgainstNamesAndExpressions) {
  const TextLines text = {"\x01MSGID: 1\r", "\x01PID: x\r", "body\r", "\x01Via 2:1/1\r",
                          "SEEN-BY: 1/1\r", "\x01MSGIDX 2\r"};
  RegexPtr via = regex("^\x01V");
  struct Case {
    const char* what;
    KludgeSelection sel;
    std::vector<std::size_t> kept;
  };
  // Names are compared with the first word of a control line, SOH and colon included, so an exact
  // MSGID: leaves MSGIDX alone while loose "\x01msgid" takes both. Body text stays even when the
  // selection is inverted.
  const Case cases[] = {
      {"exact words: without its colon PID is another word", {{"\x01MSGID:", "\x01PID"}, {}, false, false},
       {1, 2, 3, 4, 5}},
      {"loose: containment", {{"\x01msgid"}, {}, true, false}, {1, 2, 3, 4}},
      {"inverted: keep only the named", {{"\x01MSGID:"}, {}, false, true}, {0, 2}},
      {"SEEN-BY is named with SOH like the others", {{"\x01SEEN-BY:"}, {}, false, false},
       {0, 1, 2, 3, 5}},
      {"expressions", {{}, {via.get()}, false, false}, {0, 1, 2, 4, 5}},
      {"names and expressions together", {{"\x01PID:"}, {via.get()}, false, false},
       {0, 2, 4, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TextLines t = text;
    EXPECT_EQ(kill_kludges(t, c.sel), text.size() - c.kept.size());
    TextLines expected;
    for (std::size_t i : c.kept) expected.push_back(text[i]);
    EXPECT_EQ(t, expected);
  }
  // Checked after the loop, so these messages come from several cases. The second shows that the
  // log quotes SEEN-BY as it stands in the text, without the SOH used to name it.
  EXPECT_TRUE(logged("kill_kludge: kill this kludge: `\x01MSGID:'"));
  EXPECT_TRUE(logged("kill_kludge: kill this kludge: `SEEN-BY:'"));
}

TEST(KillAllKludges, LeavesTheRest) {
  TextLines text = echo_text();
  // The three are MSGID, SEEN-BY and PATH; the area, tear and origin lines are not kludges.
  EXPECT_EQ(kill_all_kludges(text), 3u);
  EXPECT_EQ(text, (TextLines{"AREA:TEST\r", "one\r", "two\r", "--- tear\r",
                             " * Origin: x (2:5020/1)\r"}));
}

struct SubstCase {
  const char* what;
  TextLines text;
  const char* search;
  const char* replacement;
  bool loose, every;
  TextLines expected;
};

class SubstituteTest : public MessageTest {};

TEST_F(SubstituteTest, TextPasses) {
  // Loose finds a line by containment in any letter case, but replaces exact-case occurrences
  // only: "Foo foo FOO" becomes "Foo bar FOO". Without loose the whole line, less its end, must
  // equal the search text.
  const SubstCase cases[] = {
      {"exact: only a whole line", {"a foo\r", "foo\r", "foo\r"}, "foo", "bar", false, false,
       {"a foo\r", "bar\r", "foo\r"}},
      {"exact, every line", {"a foo\r", "foo\r", "foo\r"}, "foo", "bar", false, true,
       {"a foo\r", "bar\r", "bar\r"}},
      {"loose: the first occurrence of the first line", {"a foo foo\r", "foo\r"}, "foo", "bar",
       true, false, {"a bar foo\r", "foo\r"}},
      {"loose, everywhere", {"a foo foo\r", "foo\r"}, "foo", "bar", true, true,
       {"a bar bar\r", "bar\r"}},
      {"loose test, exact-case replacement", {"Foo foo FOO\r"}, "foo", "bar", true, true,
       {"Foo bar FOO\r"}},
      {"a line that has the text only in other letters is passed over",
       {"FOO here\r", "a foo\r"}, "foo", "bar", true, false, {"FOO here\r", "a bar\r"}},
      {"a replacement holding the text is not searched again", {"foo foo\r"}, "foo", "foofoo",
       true, true, {"foofoo foofoo\r"}},
      {"the line end becomes CR", {"foo\r\n", "x\r"}, "foo", "bar", false, false,
       {"bar\r", "x\r"}},
      {"empty replacement", {"a foo b\r"}, "foo ", "", true, false, {"a b\r"}},
      {"kludge lines are text too", {"\x01MSGID: 1:2/3 abc\r"}, "abc", "def", true, false,
       {"\x01MSGID: 1:2/3 def\r"}},
  };
  for (const SubstCase& c : cases) {
    SCOPED_TRACE(c.what);
    TextLines t = c.text;
    bool replaced = substitute_text(t, c.search, c.replacement, c.loose, c.every);
    // The result must be true exactly when the text changed, so finding a line in other letters
    // does not count as a replacement.
    EXPECT_EQ(replaced, c.expected != c.text);
    EXPECT_EQ(t, c.expected);
  }
}

// The loose test found the text in other letters and the rest was tested again
// and again without anything to replace: the pass must end.
TEST_F(SubstituteTest, RegressionLooseEveryWithOnlyOtherLettersEnds) {
  TextLines t = {"FOO and Foo\r", "nothing\r"};
  EXPECT_FALSE(substitute_text(t, "foo", "bar", true, true));
  EXPECT_EQ(t, (TextLines{"FOO and Foo\r", "nothing\r"}));
  // After "foo" is replaced the rest, " fOo", still passes the loose test with nothing to replace,
  // so the pass must end there too.
  t = {"FOO foo fOo\r"};
  EXPECT_TRUE(substitute_text(t, "foo", "bar", true, true));
  EXPECT_EQ(t, (TextLines{"FOO bar fOo\r"}));
}

TEST_F(SubstituteTest, EmptySearchReplacesNothing) {
  // An empty string is contained in every line and equals the empty one, so it has to be refused
  // in all four modes.
  for (bool loose : {false, true})
    for (bool every : {false, true}) {
      TextLines t = {"\r", "abc\r"};
      EXPECT_FALSE(substitute_text(t, "", "x", loose, every));
      EXPECT_EQ(t, (TextLines{"\r", "abc\r"}));
    }
}

TEST_F(SubstituteTest, GrownLineIsSplitAndTheNextLinesStillTested) {
  std::string head(200, 'h');
  // The first line grows to 200 + 1 + 100 + 1 = 302 bytes and is split in two. The pass must then
  // step over the added piece and still reach the second "foo", which gives three lines.
  TextLines t = {head + " foo\r", "foo\r"};
  std::string big(100, 'B');
  EXPECT_TRUE(substitute_text(t, "foo", big, true, true));
  expect_line_shape(t);
  EXPECT_EQ(joined(t), head + " " + big + "\r" + big + "\r");
  EXPECT_EQ(t.size(), 3u);
}

TEST_F(SubstituteTest, LogsWhatItFoundAndTheNewLine) {
  TextLines t = {"a foo\r"};
  substitute_text(t, "foo", "bar", true, false);
  // Both messages quote the line without its CR.
  EXPECT_TRUE(logged("SubstText, `foo' found in `a foo'"));
  EXPECT_TRUE(logged("SubstText, new string:`a bar'"));
}

TEST_F(SubstituteTest, ExpressionPasses) {
  struct Case {
    const char* what;
    const char* expression;
    bool ignore_case;
    const char* replacement;
    bool every;
    TextLines text, expected;
  };
  // After an empty match the search moves on by one character, so x* on "abc" matches at 0, 1, 2
  // and 3 and gives "-a-b-c-". The rest of a line is not a new line start: ^a removes one a from
  // "aaa", not all three.
  const Case cases[] = {
      {"first span", "b+", false, "X", false, {"abbcbb\r", "bb\r"}, {"aXcbb\r", "bb\r"}},
      {"every span of every line", "b+", false, "X", true, {"abbcbb\r", "bb\r"},
       {"aXcX\r", "X\r"}},
      {"^ only at the start of the line", "^", false, "> ", true, {"abc\r", "d\r"},
       {"> abc\r", "> d\r"}},
      {"^ with an empty replacement", "^a", false, "", true, {"aaa\r"}, {"aa\r"}},
      {"empty matches progress", "x*", false, "-", true, {"abc\r"}, {"-a-b-c-\r"}},
      {"case folding compiled in", "FOO", true, "bar", false, {"a foo\r"}, {"a bar\r"}},
      {"the line end is not searched", "c$", false, "C", true, {"abc\r\n"}, {"abC\r"}},
      {"no match", "zz", false, "y", true, {"abc\r"}, {"abc\r"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RegexPtr r = regex(c.expression, c.ignore_case);
    TextLines t = c.text;
    EXPECT_EQ(substitute_regex(t, *r, c.replacement, c.every), c.text != c.expected);
    EXPECT_EQ(t, c.expected);
  }
  // The first case produces this very line, so the check shows that the expression pass does not
  // write the text pass's message.
  EXPECT_FALSE(logged("SubstText, new string:`aXcbb'"));
}

TEST_F(SubstituteTest, ExpressionGrowthKeepsTheLineShape) {
  RegexPtr r = regex("a");
  // 200 matches grow to 600 characters plus the CR, so the result needs several lines, and the
  // join must show that no replacement was lost at a split.
  TextLines t = {std::string(200, 'a') + "\r"};
  EXPECT_TRUE(substitute_regex(t, *r, "xyz", true));
  expect_line_shape(t);
  std::string expected;
  for (int i = 0; i < 200; ++i) expected += "xyz";
  EXPECT_EQ(joined(t), expected + "\r");
}

}  // namespace
}  // namespace vorla
