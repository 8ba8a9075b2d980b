// The case-blind search that every relaxed text criterion rests on.
#include <gtest/gtest.h>

#include <string_view>

#include "util/text.h"

namespace vorla {
namespace {

TEST(Ifind, FindsTheFirstPlaceWithoutRegardToAsciiCase) {
  struct Case {
    std::string_view hay, needle;
    std::size_t at;
  } cases[] = {
      {"Hello World", "WORLD", 6},
      {"Hello World", "", 0},
      {"", "x", std::string_view::npos},
      {"aaab", "AAB", 1},          // a partial match before the real one
      {"abc", "abcd", std::string_view::npos},
      {"xyZ", "z", 2},             // at the very end
      {"\xC4rger", "\xE4rger", std::string_view::npos},  // only ASCII letters fold
      {"a[b", "A[B", 0},           // no folding of '[' into '{'
      {"a{b", "A[B", std::string_view::npos},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.hay) + " / " + std::string(c.needle));
    EXPECT_EQ(ifind(c.hay, c.needle), c.at);
  }
}

}  // namespace
}  // namespace vorla
