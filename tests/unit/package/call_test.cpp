/*
 * Checks the helpers a REXX function handler uses to take in its arguments and to exchange stem
 * variables with the caller. Each test builds a Call by hand, runs a helper on it and looks at the
 * returned value, the return code or the variable pool. Bad arguments end in a FatalError, while a
 * failed stem write is reported through the result and rc.
 */
#include "package/call.h"

#include <map>

#include <gtest/gtest.h>

#include "package/fatal.h"
#include "support/map_pool.h"

namespace vorla {
namespace {

using testing_support::MapPool;

// An empty optional stands for an omitted argument. The pool is handed over as a pointer, so it
// has to outlive the Call; tests without variables leave it null.
Call make_call(std::vector<std::optional<std::string>> args, VariablePool* pool = nullptr) {
  Call c;
  c.name = "Test";
  c.args = std::move(args);
  c.pool = pool;
  return c;
}

// An omitted argument still counts: this call has two, so the exact count 2 and the range 1 to 3
// pass, and require_present is what objects to the gap.
TEST(Prologue, CountAndPresenceChecks) {
  Call c = make_call({std::string("a"), std::nullopt});
  EXPECT_EQ(c.prefix(), "REXX (Test),");
  EXPECT_NO_THROW(require_args(c, 2));
  EXPECT_THROW(require_args(c, 1), FatalError);
  EXPECT_NO_THROW(require_args(c, 1, 3));
  EXPECT_THROW(require_args(c, 3, 4), FatalError);
  EXPECT_THROW(require_present(c), FatalError);
  EXPECT_THROW(require_args_bell_variant(c, 0), FatalError);
}

// Blanks go first, then one matching outer pair of quotes. A lone quote cannot be both ends of a
// pair and stays.
TEST(Prologue, ArgumentPreparation) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"  plain\t", "plain"},      {"\"quoted\"", "quoted"}, {" 'single' ", "single"},
      {"'mixed\"", "'mixed\""},    {"\"", "\""},             {"''", ""},
      {"\"a\" \"b\"", "a\" \"b"},  {"", ""},
  };
  for (const Case& k : cases) {
    Call c = make_call({k.in});
    EXPECT_EQ(clean_arg(c, 0), k.out) << k.in;
  }
  Call c = make_call({std::string(300, 'x'), std::nullopt});
  EXPECT_EQ(clean_arg(c, 0).size(), 255u);
  EXPECT_EQ(clean_arg(c, 0, 19).size(), 19u);
  EXPECT_EQ(clean_arg(c, 1), "");
  EXPECT_EQ(clean_arg(c, 5), "");
}

TEST(Stems, GetStemString) {
  MapPool pool;
  pool.vars = {{"S.0", "3"}, {"S.1", "one"}, {"S.2", "two"}, {"S.3", "three"},
               {"G.0", "3"}, {"G.1", "first"}, {"G.3", "third"}, {"Z.0", "0"},
               {"L.0", "1"}, {"L.1", std::string(400, 'y')}};
  Call c = make_call({}, &pool);
  EXPECT_EQ(get_stem_string(c, "S."), (std::vector<std::string>{"one\r", "two\r", "three\r"}));
  EXPECT_EQ(get_stem_string(c, "G."), (std::vector<std::string>{"first\r"}));
  EXPECT_TRUE(get_stem_string(c, "Z.").empty());
  EXPECT_EQ(get_stem_string(c, "see you."), (std::vector<std::string>{"see you.\r"}));
  auto longest = get_stem_string(c, "L.");
  ASSERT_EQ(longest.size(), 1u);
  // The limit of 255 includes the carriage return, which leaves 254 characters of the value.
  EXPECT_EQ(longest[0].size(), 255u);
  EXPECT_EQ(longest[0].back(), '\r');
}

TEST(Stems, PutStemUpperCasesAndCounts) {
  MapPool pool;
  Call c = make_call({}, &pool);
  EXPECT_TRUE(put_stem(c, "list", {"a", "b"}));
  EXPECT_EQ(pool.vars["LIST.1"], "a");
  EXPECT_EQ(pool.vars["LIST.2"], "b");
  EXPECT_EQ(pool.vars["LIST.0"], "2");
  EXPECT_EQ(c.rc, 0);
  EXPECT_FALSE(put_stem(c, "bad name.", {"a"}));
  EXPECT_EQ(c.rc, 1);
  // Uses count because operator[] would create the entry it is looking for.
  EXPECT_EQ(pool.vars.count("BAD NAME.0"), 0u);
}

}  // namespace
}  // namespace vorla
