// The Select engine's driver: modifiers, block and direct mode, the messages of
// malformed criteria, the no-message rule, the trace it logs, and the three REXX
// entries Select, SelectFrom and SelectTo.
#include "select/select.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "select/select_compare.h"
#include "config/blocks.h"
#include "package/call.h"
#include "package/handlers.h"
#include "select_fixture.h"

namespace vorla {
namespace {

using select_testing::Outcome;
using select_testing::run_select;
using select_testing::SelectTest;

struct ModifierCase {
  std::string criterion;
  int from;
  int to;
};

// Block FRIENDS lists the sender only.
TEST_F(SelectTest, ModifiersNegateAndRelax) {
  define("ADDRESS", "Friends", "2:5020/*");
  const ModifierCase cases[] = {
      {"FRIENDS", 0, 0},  // the sender is a point, the block lists nodes
      {"friends", 0, 0},
      {"~FRIENDS", 1, 0},
      {"!FRIENDS", 1, 1},
      {"!~FRIENDS", 0, 1},
      {"~!FRIENDS", 0, 1},
      {"! ~\tFRIENDS", 0, 1},  // blanks and tabs after a modifier are dropped
      {"  ~friends  ", 1, 0},
      {"@ADDRESS 2:5020/1.5", 1, 0},
      {"!@ADDRESS 2:5020/1.5", 0, 1},
      {"@!ADDRESS 2:5020/1.5", 0, 1},
      {"@ ~ ! ADDRESS 2:5020/1", 0, 1},
  };
  for (const ModifierCase& c : cases) {
    EXPECT_EQ(answer(c.criterion, kSideFrom), c.from) << c.criterion;
    EXPECT_EQ(answer(c.criterion, kSideTo), c.to) << c.criterion;
  }
}

// The type name of direct data is found without regard to case, and the data
// loses one pair of enclosing quotes (only one).
TEST_F(SelectTest, DirectTypeNameAndQuotes) {
  EXPECT_EQ(answer("@name Vasya Pupkin", kSideFrom), 1);
  EXPECT_EQ(answer("@NaMe\t\"Vasya Pupkin\"", kSideFrom), 1);
  EXPECT_EQ(answer("@NAME ''Vasya Pupkin''", kSideFrom), 0);
  EXPECT_EQ(answer("~@NAME ''Vasya Pupkin''", kSideFrom), 0);
  EXPECT_EQ(answer("@NAME 'Vasya Pupkin\"", kSideFrom), 0);
}

struct SyntaxCase {
  std::string criterion;
  std::string message;  // "%s" stands for the prefix
};

TEST_F(SelectTest, MalformedCriteriaEndWithTheirMessage) {
  define("NAME", "T", "x");
  const SyntaxCase cases[] = {
      {"!!T", "%s syntax: `!!T'\n"},
      {"! ~ !T", "%s syntax: `! ~ !T'\n"},
      {"~~T", "%s syntax: `~~T'\n"},
      {"@ @NAME x", "%s syntax: `@ @NAME x'\n"},
      {"", "%s argument missing: `'\n"},
      {"   ", "%s argument missing: `   '\n"},
      {"!~@", "%s argument missing: `!~@'\n"},
      {"@NAME", "%s argument missing: `@NAME'\n"},
      {"@NAME  \t ", "%s argument missing: `@NAME  \t '\n"},
      {"@FOO bar", "%s incorrect data type `FOO' in string: `@FOO bar'\n"},
      {"!@ADDRESS2:5020/1", "%s argument missing: `!@ADDRESS2:5020/1'\n"},  // one word: no data
      {"@SYSTEM 2:5020/1", "%s no direct data select possible with this token:`SYSTEM'\n"},
      {"@routing x", "%s no direct data select possible with this token:`routing'\n"},
      {"@READDRESSLIST x", "%s no direct data select possible with this token:`READDRESSLIST'\n"},
      {"@NODELIST x", "%s no direct data select possible with this token:`NODELIST'\n"},
      {"@VERSION9 x", "%s no direct data select possible with this token:`VERSION9'\n"},
      {"@PATH x", "%s no direct data select possible with this token:`PATH'\n"},
      {"@PKTLENGTH 1 2:*/*", "%s no direct data select possible with this token:`PKTLENGTH'\n"},
      {"@ALIAS x", "%s no direct data select possible with this token:`ALIAS'\n"},
      {"NOSUCHTAG", "%s block undefined : `NOSUCHTAG'\n"},
      {"!NOSUCHTAG", "%s block undefined : `NOSUCHTAG'\n"},
  };
  for (const SyntaxCase& c : cases) {
    std::string expected = c.message;
    expected.replace(expected.find("%s"), 2, select_testing::kPrefix);
    Outcome o = run_select(c.criterion, kSideFrom);
    EXPECT_TRUE(o.fatal) << c.criterion;
    EXPECT_EQ(o.what, expected) << c.criterion;
    EXPECT_EQ(o.err, "\a" + expected) << c.criterion;
  }
}

// A PKTLENGTH tag is reported like an unknown one; the types without a comparer
// select nothing (and "!" turns that into 1).
TEST_F(SelectTest, BlocksOfTypesWithoutComparer) {
  define("PKTLENGTH", "Pkt", "2m 2:*/*.*");
  define("LENGTHADDRESS", "Len", "16k 2:5020/*");
  define("ADDRESSPACKER", "Pack", "2:*/* - 512k");
  define("PATH", "Dir", "/");
  Outcome o = run_select("pkt", kSideFrom);
  EXPECT_TRUE(o.fatal);
  EXPECT_EQ(o.what, std::string(select_testing::kPrefix) + " block undefined : `pkt'\n");
  for (const char* tag : {"Len", "Pack", "Dir"}) {
    EXPECT_EQ(answer(tag, kSideFrom), 0) << tag;
    EXPECT_EQ(answer(std::string("!") + tag, kSideFrom), 1) << tag;
  }
}

// Without a message, criteria that need one give 0, even negated or unknown; the
// date and file criteria still work.
TEST_F(SelectTest, NoMessageInMemory) {
  define("ADDRESS", "Friends", "2:5020/*.*");
  define("DATE", "March", "*.3.*");
  define("DAYOFWEEK", "Friday", "Fri");
  clear_active_message();
  state().current_message = 0;
  const ModifierCase cases[] = {
      {"FRIENDS", 0, 0},       {"!FRIENDS", 0, 0},     {"NOSUCHTAG", 0, 0},
      {"!NOSUCHTAG", 0, 0},    {"@NAME x", 0, 0},      {"!@ADDRESS 2:*/*", 0, 0},
      {"MARCH", 1, 1},         {"!march", 0, 0},       {"@DATE *.3.*", 1, 1},
      {"FRIDAY", 1, 1},        {"@DAYOFWEEK Sat", 0, 0}, {"!@DAYOFWEEK Sat", 1, 1},
  };
  for (const ModifierCase& c : cases) {
    EXPECT_EQ(answer(c.criterion, kSideFrom), c.from) << c.criterion;
    EXPECT_EQ(answer(c.criterion, kSideTo), c.to) << c.criterion;
  }
  EXPECT_TRUE(logged("select: no active message in memory"));
  // Syntax is checked before the message is looked for.
  EXPECT_TRUE(run_select("!!FRIENDS", kSideFrom).fatal);
  EXPECT_TRUE(run_select("@SYSTEM 2:5020/1", kSideFrom).fatal);
  EXPECT_FALSE(run_select("@ADDRESS bad", kSideFrom).fatal);  // no message: not looked at
}

// The criterion's macros are expanded (once more after the entries' own
// expansion) before the modifiers are read.
TEST_F(SelectTest, CriterionMacrosAreExpanded) {
  define("ADDRESS", "Friends", "2:5020/*.*");
  setenv("SELECT_TEST_TAG", "friends", 1);
  setenv("SELECT_TEST_CRIT", "! %SELECT_TEST_TAG%", 1);
  EXPECT_EQ(answer("%SELECT_TEST_TAG%", kSideFrom), 1);
  EXPECT_EQ(answer("  %SELECT_TEST_CRIT%", kSideFrom), 0);
  EXPECT_EQ(answer("@NAME %%FROMNAME%%", kSideFrom), 1);
  Outcome o = run_select("!%SELECT_TEST_CRIT%", kSideFrom);
  EXPECT_TRUE(o.fatal);
  // The message quotes the criterion as it came in.
  EXPECT_EQ(o.what, std::string(select_testing::kPrefix) + " syntax: `!%SELECT_TEST_CRIT%'\n");
  unsetenv("SELECT_TEST_TAG");
  unsetenv("SELECT_TEST_CRIT");
}

// The "select..." lines logged since the log held mark lines; mark moves on.
class SelectTraceTest : public SelectTest {
 protected:
  std::vector<std::string> new_select_lines() {
    std::vector<std::string> all = log_texts(), lines;
    for (std::size_t i = mark_; i < all.size(); ++i)
      if (all[i].rfind("select", 0) == 0) lines.push_back(all[i]);
    mark_ = all.size();
    return lines;
  }
  std::size_t mark_ = 0;
};

// The trace of one evaluation, level by level.
TEST_F(SelectTraceTest, TraceLines) {
  new_select_lines();
  EXPECT_EQ(answer(" ~ @NAME  'pupkin' ", kSideFrom), 1);
  const std::vector<std::string> expected = {
      "select: initial string to select:` ~ @NAME  'pupkin' '",
      "select: string to select after expanding:` ~ @NAME  'pupkin' '",
      "select: string to select after stripping blanks:`~ @NAME  'pupkin''",
      "select: do relaxed comparing for string:`~ @NAME  'pupkin''",
      "select: do direct comparing for string:`@NAME  'pupkin''",
      "select: direct comparing with token:`NAME' and data:`'pupkin''",
      "select: string to select after removing quotes:`pupkin'",
      "select: rc = 1",
  };
  EXPECT_EQ(new_select_lines(), expected);

  define("ADDRESS", "Friends", "2:5020/*.*\n2:5030/*");
  new_select_lines();
  EXPECT_EQ(answer("!Friends", kSideTo), 0);
  const std::vector<std::string> block_trace = {
      "select: initial string to select:`!Friends'",
      "select: string to select after expanding:`!Friends'",
      "select: string to select after stripping blanks:`!Friends'",
      "select: do negative comparing for string:`!Friends'",
      "select: do block comparing for string:`Friends'",
      "select address: compare `2:5030/7' in msg and `2:5020/*.*' in block",
      "select address: compare `2:5030/7' in msg and `2:5030/*' in block",
      "select: rc = 0",
  };
  EXPECT_EQ(new_select_lines(), block_trace);
}

// Select tries the recipient only when the sender does not match.
TEST_F(SelectTraceTest, SelectStopsAtTheFirstMatch) {
  define("ADDRESS", "Sender", "2:5020/*.*");
  for (const char* criterion : {"Sender", "!Sender"}) {
    new_select_lines();
    Call call;
    call.name = "Select";
    call.args.emplace_back(criterion);
    fn_Select(call);
    int evaluations = 0;
    for (const std::string& line : new_select_lines())
      if (line.rfind("select: rc = ", 0) == 0) ++evaluations;
    EXPECT_EQ(evaluations, criterion[0] == '!' ? 2 : 1) << criterion;
  }
}

TEST_F(SelectTest, AddressTypesLogTheirComparisons) {
  define("SYSTEM", "Aka", "2:5020/1 fidonet 2");
  define("READDRESSLIST", "Re", "2:5030/* 2:5030/1");
  answer("Aka", kSideFrom);
  answer("Re", kSideTo);
  EXPECT_TRUE(logged("select_system: compare `2:5020/1.5' in msg and `2:5020/1' in block "));
  EXPECT_TRUE(
      logged("select_readdresslist: compare `2:5030/7' in msg and `2:5030/*' in block "));
}

// A tag that another type re-registered (DefDataBlock) is compared by the new type.
TEST_F(SelectTest, ReRegisteredTagUsesTheNewType) {
  define("ADDRESS", "X", "2:5020/*.*");
  unregister_block_tag("X");
  define("NAME", "X", "Petya Ivanov");
  EXPECT_EQ(answer("X", kSideFrom), 0);
  EXPECT_EQ(answer("X", kSideTo), 1);
}

Call make_call(const char* name, std::vector<std::string> args) {
  Call c;
  c.name = name;
  for (auto& a : args) c.args.emplace_back(std::move(a));
  return c;
}

struct EntryCase {
  Handler fn;
  const char* name;
  std::string criterion;
  const char* result;
};

TEST_F(SelectTest, EntriesSelectFromSelectTo) {
  define("ADDRESS", "Sender", "2:5020/*.*");
  define("ADDRESS", "Both", "2:5020/*.*\n2:5030/7");
  const EntryCase cases[] = {
      {fn_SelectFrom, "SelectFrom", "Sender", "1"},
      {fn_SelectTo, "SelectTo", "Sender", "0"},
      {fn_Select, "Select", "Sender", "1"},
      {fn_Select, "Select", "!Sender", "1"},  // the recipient is not in the block
      {fn_Select, "Select", "!Both", "0"},    // both are
      {fn_SelectFrom, "SelectFrom", "!Sender", "0"},
      {fn_SelectTo, "SelectTo", "!Sender", "1"},
      {fn_Select, "Select", "@NAME Petya Ivanov", "1"},
      {fn_Select, "Select", " \t@ADDRESS 2:5030/7\t ", "1"},
      {fn_SelectTo, "SelectTo", "%SELECT_TEST_ENTRY%", "1"},
  };
  setenv("SELECT_TEST_ENTRY", "@ADDRESS 2:5030/*", 1);
  for (const EntryCase& c : cases) {
    Call call = make_call(c.name, {c.criterion});
    c.fn(call);
    EXPECT_EQ(call.result, c.result) << c.name << " " << c.criterion;
  }
  unsetenv("SELECT_TEST_ENTRY");
}

// The argument is read into 255 characters: what lies beyond is never seen.
TEST_F(SelectTest, EntryArgumentIsCutTo255) {
  std::string criterion = "@NAME " + std::string(249, 'x');  // 255 characters
  Call call = make_call("SelectFrom", {criterion + " Vasya Pupkin"});
  fn_SelectFrom(call);
  EXPECT_EQ(call.result, "0");
  Call relaxed = make_call("SelectFrom", {"~@NAME Vasya" + std::string(250, ' ') + "!!"});
  fn_SelectFrom(relaxed);
  EXPECT_EQ(relaxed.result, "1");  // the "!!" past the bound is gone
}

TEST_F(SelectTest, EntriesTakeExactlyOneArgument) {
  for (Handler fn : {fn_Select, fn_SelectFrom, fn_SelectTo}) {
    for (std::size_t n : {0u, 2u}) {
      Call call = make_call("Select", std::vector<std::string>(n, "x"));
      testing::internal::CaptureStderr();
      bool fatal = false;
      try {
        fn(call);
      } catch (const FatalError& e) {
        report_fatal(e);  // as the entry point does
        fatal = true;
        EXPECT_EQ(std::string(e.what()), "REXX (Select), argument count\n");
      }
      testing::internal::GetCapturedStderr();
      EXPECT_TRUE(fatal) << n;
    }
  }
}

}  // namespace
}  // namespace vorla
