// DefDataBlock and GetBlockList against a variable pool held in a map.
#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "config/block_test_support.h"
#include "config/blocks.h"
#include "package/call.h"
#include "package/handlers.h"
#include "util/text.h"

namespace vorla {
namespace {

using Texts = std::vector<std::string>;

// The caller's variables, in the order the script set them. Fetches fold the name
// to capitals as RXSHV_SYFET does; an unset name answers RXSHV_NEWV (1). Names with
// a blank are refused by set with RXSHV_BADN.
class MapPool : public VariablePool {
 public:
  // Names are stored in capitals. The order matters because next() walks this vector from front to
  // back.
  std::vector<std::pair<std::string, std::string>> vars;
  // Records the names exactly as asked for, before folding, so a test can check both their
  // spelling and their order.
  std::vector<std::string> fetched;

  // Setting a known name replaces its value in place, so the variable keeps its position in the
  // enumeration.
  void put(const std::string& name, const std::string& value) {
    for (auto& v : vars)
      if (v.first == to_upper(name)) {
        v.second = value;
        return;
      }
    vars.emplace_back(to_upper(name), value);
  }
  // Compares without folding, so the name must already be in capitals. The pointer is good until a
  // new variable is added, which may move the vector's contents.
  const std::string* get(const std::string& name) const {
    for (const auto& v : vars)
      if (v.first == name) return &v.second;
    return nullptr;
  }
  // For an unset name, value keeps what it held and 1 is both the flag and the return value.
  int fetch(const std::string& name, std::string& value, int& flags) override {
    fetched.push_back(name);
    const std::string* v = get(to_upper(name));
    flags = v ? 0 : 1;
    if (v) value = *v;
    return flags;
  }
  // A refused name stores nothing, and the flag is returned so that the caller can see it.
  int set(const std::string& name, const std::string& value, int& flags) override {
    flags = name.find(' ') != std::string::npos ? kShvBadName : 0;
    if (!flags) put(name, value);
    return flags;
  }
  // Gives one variable per call and keeps its place in cursor_. Reaching the end rewinds it; a
  // walk stopped earlier would be resumed by the next call.
  int next(std::string& name, std::string& value, int& flags) override {
    if (cursor_ >= vars.size()) {
      cursor_ = 0;  // the next enumeration starts afresh
      flags = 2;    // RXSHV_LVAR
      return 2;
    }
    name = vars[cursor_].first;
    value = vars[cursor_].second;
    ++cursor_;
    flags = 0;
    return 0;
  }

 private:
  std::size_t cursor_ = 0;
};

// Adds a variable pool to the block fixture, so handlers can be called directly with the variables
// a script would have set.
class BlockFunctionTest : public BlockTest {
 protected:
  // The call points at the fixture's pool and does not own it, so handler and test see the same
  // variables.
  Call call_of(const char* name, std::vector<std::optional<std::string>> args) {
    Call c;
    c.name = name;
    c.args = std::move(args);
    c.pool = &pool;
    return c;
  }
  // Sets stem.0 to the count and stem.1 ... to the lines.
  void stem(const std::string& name, const Texts& lines) {
    pool.put(name + ".0", std::to_string(lines.size()));
    for (std::size_t i = 0; i < lines.size(); ++i)
      pool.put(name + "." + std::to_string(i + 1), lines[i]);
  }
  // Reads a stem back in the form stem() writes. The name must be in capitals, as get() does not
  // fold, and each line up to the count must be set. "(unset)" tells a missing count from a count
  // of 0, which gives an empty list.
  Texts stem_values(const std::string& name) {
    Texts out;
    const std::string* n = pool.get(name + ".0");
    if (!n) return {"(unset)"};
    for (long i = 1; i <= leading_number(*n); ++i) out.push_back(*pool.get(name + "." + std::to_string(i)));
    return out;
  }
  MapPool pool;
};

TEST_F(BlockFunctionTest, TwoArgumentsDefineOneBlockFromAStem) {
  stem("MYSTEM", {"2:5020/1", "2:5020/2"});
  // The blanks around both arguments and the closing dot of the stem are dropped; what remains is
  // used as the tag as well.
  Call c = call_of("DefDataBlock", {" address ", " mystem. "});
  // At 5 the log holds the stem values too; the call at 4 below gives the definition lines without
  // them.
  Texts log = logged(5, [&] { fn_DefDataBlock(c); });
  EXPECT_EQ(c.result, "");
  const DataBlock* b = find_block(kBtAddress, "MYSTEM");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->size(), 2u);
  // The count is fetched first and then each line in turn, under the stem name as the script wrote
  // it.
  EXPECT_EQ(pool.fetched, (Texts{"mystem.0", "mystem.1", "mystem.2"}));
  // The tag is logged after the first value and before the second, so the block is registered
  // while its first line is handled.
  EXPECT_EQ(log, (Texts{"DefDataBlock, stem var: `mystem.1', value: `2:5020/1'",
                        "Tag defined: `MYSTEM' (ADDRESS)",
                        "DefDataBlock, stem var: `mystem.2', value: `2:5020/2'"}));

  // The same tag and type again: the registration is reset and the lines appended.
  log = logged(4, [&] { fn_DefDataBlock(c); });
  // Two old items and two new ones, since a reset does not empty the block.
  EXPECT_EQ(find_block(kBtAddress, "MYSTEM")->size(), 4u);
  EXPECT_EQ(log, (Texts{"REXX (DefDataBlock), tag mystem has already been defined, reset",
                        "Tag defined: `MYSTEM' (ADDRESS)"}));
}

TEST_F(BlockFunctionTest, ReDefinitionWithAnotherTypeMovesTheTag) {
  parse("ADDRESS", "FIRST", "2:5020/1");
  parse("ADDRESS", "BOTH", "2:5020/1");
  parse("ADDRESS", "LAST", "2:5020/1");
  stem("BOTH", {"Vasya Pupkin"});
  Call c = call_of("DefDataBlock", {"Name", "BOTH"});
  fn_DefDataBlock(c);
  EXPECT_EQ(block_type_of_tag("both"), kBtName);
  // BOTH stood second and is now last: a new registration goes to the end and does not take over
  // the old place.
  EXPECT_EQ(registered_tags(), (Texts{"FIRST", "LAST", "BOTH"}));
  // The block of the old type keeps its items; it is no longer registered.
  EXPECT_NE(find_block(kBtAddress, "BOTH"), nullptr);
  EXPECT_EQ(find_block(kBtName, "BOTH")->items_as<TextItem>().at(0).text, "Vasya Pupkin");
}

TEST_F(BlockFunctionTest, StemProblemsEndTheDefinitionEarly) {
  parse("ADDRESS", "EMPTY", "2:5020/1");
  stem("EMPTY", {});
  pool.put("GAP.0", "3");
  pool.put("GAP.1", "Vasya");
  pool.put("GAP.3", "Petya");
  pool.put("LONG.0", "1");
  pool.put("LONG.1", std::string(300, 'x'));
  // UNSET fails on its count, and GAP on its second line, which gives the two log entries. GAP
  // keeps the one item read before the gap, and its third line is never reached. EMPTY and LONG
  // log nothing.
  Texts log = logged(3, [&] {
    for (const char* s : {"EMPTY", "UNSET", "GAP", "LONG"}) {
      Call c = call_of("DefDataBlock", {"textstring", s});
      fn_DefDataBlock(c);
    }
  });
  // A count of 0 defines nothing, and the old registration is gone.
  EXPECT_TRUE(is_tag_free("EMPTY"));
  EXPECT_TRUE(is_tag_free("UNSET"));
  EXPECT_EQ(find_block(kBtTextString, "GAP")->size(), 1u);
  EXPECT_EQ(find_block(kBtTextString, "LONG")->items_as<TextItem>().at(0).text,
            std::string(255, 'x'));
  EXPECT_EQ(log, (Texts{"define_block error: RexxVariablePool returned 1",
                        "define_block error: RexxVariablePool returned 1"}));
}

TEST_F(BlockFunctionTest, OneArgumentDefinesEveryStemUnderThePrefix) {
  // The line comes before its count here, so the result must not depend on the order in which the
  // script set them.
  pool.put("BLK.ADDRESS.T1.1", "2:5020/1");
  pool.put("BLK.ADDRESS.T1.0", "1");
  pool.put("OTHER.NAME.X.0", "1");
  pool.put("BLK.NAME.A.B.0", "2");
  pool.put("BLK.NAME.A.B.1", "Vasya");
  pool.put("BLK.NAME.A.B.2", "Petya");
  pool.put("BLK.ADDRESS.T2.10", "not a count");
  Call c = call_of("DefDataBlock", {" blk "});
  fn_DefDataBlock(c);
  EXPECT_EQ(c.result, "");
  // Each name of the form prefix, type, tag and ".0" starts a definition. The tag is all that lies
  // between type and count, so "BLK.NAME.A.B.0" gives A.B. "BLK.ADDRESS.T2.10" ends in "10", which
  // is no count, so T2 is not defined.
  EXPECT_EQ(registered_tags(), (Texts{"T1", "A.B"}));
  EXPECT_EQ(find_block(kBtName, "a.b")->size(), 2u);
  EXPECT_EQ(find_block(kBtAddress, "T1")->size(), 1u);
  // X has a count too, but under another prefix.
  EXPECT_EQ(block_type_of_tag("X"), -1);
}

TEST_F(BlockFunctionTest, ErrorsAreFatal) {
  // With one argument the type comes from the variable names, so the refusals of that form need
  // variables that carry a wrong type or none.
  pool.put("BLK.ALIAS.X.0", "0");
  pool.put("LONE.0", "0");
  struct Case {
    Handler fn;
    const char* name;
    std::vector<std::optional<std::string>> args;
    std::string printed;
  } cases[] = {
      {fn_DefDataBlock, "DefDataBlock", {}, "\aREXX (DefDataBlock), argument count\n"},
      {fn_DefDataBlock, "DefDataBlock", {"a", "b", "c"}, "\aREXX (DefDataBlock), argument count\n"},
      {fn_DefDataBlock, "DefDataBlock", {"ALIAS", "X"},
       "\aREXX (DefDataBlock), unknown data type: `ALIAS'\n\n"},
      {fn_DefDataBlock, "DefDataBlock", {"NOSUCH", "X"},
       "\aREXX (DefDataBlock), unknown data type: `NOSUCH'\n\n"},
      {fn_DefDataBlock, "DefDataBlock", {"blk"},
       "\aREXX (DefDataBlock), unknown data type: `ALIAS'\n\n"},
      // LONE.0 has no type component.
      {fn_DefDataBlock, "DefDataBlock", {"lone."}, "\aREXX (DefDataBlock), unknown data type: `'\n\n"},
      {fn_DefDataBlock, "DefDataBlock", {"address", ""},
       "\aREXX (DefDataBlock), incorrect data block name : `'\n"},
      {fn_GetBlockList, "GetBlockList", {}, "\aREXX (GetBlockList), argument count\n"},
      {fn_GetBlockList, "GetBlockList", {"S", "bogus"},
       "\aREXX (GetBlockList), incorrect block type `bogus'\n"},
  };
  // X and the empty name get complete stems, so those refusals must come from the type or the name
  // and not from an unset variable.
  pool.put("X.0", "1");
  pool.put("X.1", "2:5020/1");
  pool.put(".0", "1");
  pool.put(".1", "2:5020/1");
  for (Case& c : cases) {
    SCOPED_TRACE(c.printed);
    Call call = call_of(c.name, c.args);
    // Each handler reports through a fatal error, which is caught here so that the loop can go on.
    BlockOutcome o = run_block_code([&] { c.fn(call); });
    EXPECT_TRUE(o.fatal);
    EXPECT_EQ(o.err, c.printed);
  }
}

TEST_F(BlockFunctionTest, GetBlockListGivesTheLastRegisteredFirst) {
  parse("ADDRESS", "A1", "2:5020/1");
  parse("NAME", "Name1", "Vasya");
  parse("ADDRESS", "A2", "2:5020/2");
  struct Case {
    std::vector<std::optional<std::string>> args;
    const char* stem;
    Texts expected;
  } cases[] = {
      {{"all"}, "ALL", {"A2", "Name1", "A1"}},
      {{" typed. ", " address "}, "TYPED", {"A2", "A1"}},
      {{"reserved", "ALIAS"}, "RESERVED", {}},
      {{"many", "address", "x"}, "MANY", {"A2", "Name1", "A1"}},  // more than two: every type
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.stem);
    Call call = call_of("GetBlockList", c.args);
    fn_GetBlockList(call);
    EXPECT_EQ(call.result, "");
    EXPECT_EQ(call.rc, 0);
    // For "reserved" the expected list is empty and not "(unset)": a count of 0 is written even
    // when no block matches.
    EXPECT_EQ(stem_values(c.stem), c.expected);
  }

  // The pool refuses a name with a blank. This ends in a return code of 1 instead of a fatal
  // error.
  Call bad = call_of("GetBlockList", {"bad name"});
  fn_GetBlockList(bad);
  EXPECT_EQ(bad.rc, 1);
}

}  // namespace
}  // namespace vorla
