// The case-blind search that every relaxed text criterion rests on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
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

TEST(LeadingNumber, ReadsAsStrtolDoes) {
  // Bounded by the view: the digit after the cut is not read.
  EXPECT_EQ(leading_number(std::string_view("123", 2)), 12);
  for (const char* text : {"", "42", "  -17x", "+5", "-", "--1", "1-2", "\t\n 8", "0009",
                           "9223372036854775807", "9223372036854775808", "-9223372036854775808",
                           "-9223372036854775809", "99999999999999999999999", "x1", " + 3",
                           "000000000000000000000000000042", "-999999999999999999", "1000000000000000000"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(leading_number(text), std::strtol(text, nullptr, 10));
  }
}

}  // namespace
}  // namespace vorla
