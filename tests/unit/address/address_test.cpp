// Address parsers, text form, equality, pattern match without nodelists, and the
// search for an address in a line of text.
#include "address/address.h"

#include <gtest/gtest.h>

#include <string>

#include "address/uplinks.h"

namespace vorla {
namespace {

using std::string_literals::operator""s;

constexpr std::uint16_t A = kAnyPart;       // '*'
constexpr std::uint16_t H = kNodelistPart;  // '#'

FidoAddress pattern(const std::string& text) {
  FidoAddress a;
  EXPECT_TRUE(parse_address_pattern(text, a)) << text;
  return a;
}

std::string parts(const FidoAddress& a) {
  return std::to_string(a.zone) + "|" + std::to_string(a.net) + "|" + std::to_string(a.node) +
         "|" + std::to_string(a.point) + "|" + a.domain();
}

// ---------------------------------------------------------------------------------
// The splitter

struct SplitCase {
  std::string text;
  std::vector<std::string> fields;
};

TEST(SplitFields, FieldsFollowTheOrderOfSeparators) {
  const SplitCase cases[] = {
      {"2:345/67@fidonet", {"2", "345", "67", "fidonet"}},
      {"2:345/67", {"2", "345", "67", ""}},
      {"2:345", {"2", "345", "", ""}},
      {"345/67", {"345/67", "", "", ""}},  // no ':' swallows everything into field 1
      {"2/3:4", {"2/3", "4", "", ""}},     // the first ':' anywhere, then '/' after it
      {"a::b/c", {"a", ":b", "c", ""}},
      {"2:345/67@a@b:c", {"2", "345", "67", "a@b:c"}},
      {"", {"", "", "", ""}},
      {":/@", {"", "", "", ""}},
  };
  for (const auto& c : cases) {
    auto f = split_fields(c.text, ":/@");
    ASSERT_EQ(f.size(), 4u) << c.text;
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(f[i], c.fields[i]) << c.text << " field " << i;
  }
  auto np = split_fields("67.1.2", ".");
  ASSERT_EQ(np.size(), 2u);
  EXPECT_EQ(np[0], "67");
  EXPECT_EQ(np[1], "1.2");
}

// ---------------------------------------------------------------------------------
// The parsers

struct ParseCase {
  std::string text;
  bool strict_ok;
  bool pattern_ok;
  // Expected parts when the pattern parser succeeds (and, if strict_ok, the strict one).
  std::uint16_t zone = 0, net = 0, node = 0, point = 0;
  std::string domain;
};

// A text that neither parser accepts.
ParseCase rejected(std::string text) { return {std::move(text), false, false, 0, 0, 0, 0, ""}; }

TEST(ParseAddress, TableOfTexts) {
  const ParseCase cases[] = {
      // Plain addresses.
      {"2:345/67", true, true, 2, 345, 67, 0, ""},
      {"2:345/67.0", true, true, 2, 345, 67, 0, ""},
      {"2:345/67.", true, true, 2, 345, 67, 0, ""},  // empty point is 0
      {"2:345/67.1@fidonet", true, true, 2, 345, 67, 1, "fidonet"},
      {"2:345/67@fidonet", true, true, 2, 345, 67, 0, "fidonet"},
      {"2:345/67.1@", true, true, 2, 345, 67, 1, ""},
      {"2:345/67@a@b:c/d", true, true, 2, 345, 67, 0, "a@b:c/d"},
      {"2:345/67@fido net", true, true, 2, 345, 67, 0, "fido net"},  // domain unchecked
      {"0:0/0", true, true, 0, 0, 0, 0, ""},
      {"65535:0/0", true, true, A, 0, 0, 0, ""},
      // Missing or empty parts.
      rejected("345/67"),
      rejected("2:345"),
      rejected("2:345/"),
      rejected("2:/67"),
      rejected(":345/67"),
      rejected("2:345/.1"),
      rejected(""),
      rejected(":/.@"),
      rejected("@fidonet"),
      // Extra or foreign characters; no blank is trimmed.
      rejected("2:345/67.1.2"),
      rejected(" 2:345/67"),
      rejected("2:345/67 "),
      rejected("2: 345/67"),
      rejected("2:345/67x"),
      rejected("+2:345/67"),
      rejected("2:345/0x1F"),
      rejected("2/345:67"),
      rejected("2:345@fidonet/67"),
      // Wildcards: patterns only, and only as the whole part.
      {"2:*/*", false, true, 2, A, A, 0, ""},
      {"2:345/*", false, true, 2, 345, A, 0, ""},
      {"2:345/*.*", false, true, 2, 345, A, A, ""},
      {"*:*/*.*", false, true, A, A, A, A, ""},
      {"2:345/67.*", false, true, 2, 345, 67, A, ""},
      {"2:#/*", false, true, 2, H, A, 0, ""},
      {"2:345/#", false, true, 2, 345, H, 0, ""},
      {"2:345/67.#", false, true, 2, 345, 67, H, ""},
      {"#:345/67", false, true, H, 345, 67, 0, ""},
      {"2:*/*.*@fidonet", false, true, 2, A, A, A, "fidonet"},
      rejected("2:345/**"),
      rejected("2:345/*1"),
      rejected("2:345/##"),
      rejected("2:345/*#"),
      rejected("2:345/ *"),
      // -1 and -2 are the wildcard values, for the strict parser too.
      {"-1:-1/-1.-1", true, true, A, A, A, A, ""},
      {"-2:-2/-2.-2", true, true, H, H, H, H, ""},
      {"2:345/-1", true, true, 2, 345, A, 0, ""},
      {"-3:345/67", true, true, 65533, 345, 67, 0, ""},
      // Signed conversion of a text of digits and '-': what follows the number is
      // ignored, a lone or doubled sign reads as 0.
      {"1-2:345/67", true, true, 1, 345, 67, 0, ""},
      {"-:345/67", true, true, 0, 345, 67, 0, ""},
      {"--1:345/67", true, true, 0, 345, 67, 0, ""},
      // Values above 65535 are kept modulo 65536.
      {"2:65536/1", true, true, 2, 0, 1, 0, ""},
      {"2:65537/1", true, true, 2, 1, 1, 0, ""},
      {"2:99999/1", true, true, 2, 34463, 1, 0, ""},
      {"-65537:1/1", true, true, A, 1, 1, 0, ""},
      // Each part is cut to 7 characters before the digit test.
      {"2:12345678/1", true, true, 2, 1234567 % 65536, 1, 0, ""},
      {"2:345/6712345xyz", true, true, 2, 345, 6712345 % 65536, 0, ""},
      {"12345678:1/1", true, true, 1234567 % 65536, 1, 1, 0, ""},
      {"2:345/67.12345678", true, true, 2, 345, 67, 1234567 % 65536, ""},
      rejected("2:123456x/1"),
      rejected("2:*abcdefg/1"),
      // The node-and-point text is cut to 11 before it is split.
      {"2:345/1234567.1234567", true, true, 2, 345, 1234567 % 65536, 123, ""},
      {"2:345/12345678901.5", true, true, 2, 345, 1234567 % 65536, 0, ""},
      rejected("2:345/67.1.2345678"),  // cut to "67.1.234567": point "1.234567"
      {"2:345/1234567890.1.2", true, true, 2, 345, 1234567 % 65536, 0, ""},  // "1234567890."
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("text `" + c.text + "'");
    const FidoAddress sentinel(9, 9, 9, 9, "untouched");
    const std::string want = std::to_string(c.zone) + "|" + std::to_string(c.net) + "|" +
                             std::to_string(c.node) + "|" + std::to_string(c.point) + "|" +
                             c.domain;

    FidoAddress strict = sentinel;
    EXPECT_EQ(parse_address(c.text, strict), c.strict_ok);
    EXPECT_EQ(parts(strict), c.strict_ok ? want : parts(sentinel));

    FidoAddress pat = sentinel;
    EXPECT_EQ(parse_address_pattern(c.text, pat), c.pattern_ok);
    EXPECT_EQ(parts(pat), c.pattern_ok ? want : parts(sentinel));
  }
}

TEST(ParseAddress, AnyBytesAreSafe) {
  FidoAddress a;
  // A NUL byte is an ordinary character for the parts, so it fails them...
  EXPECT_FALSE(parse_address("2:3\0" "45/67"s, a));
  EXPECT_FALSE(parse_address("2:345/67\0"s, a));
  // ...while the domain keeps what a terminated field would hold.
  ASSERT_TRUE(parse_address("2:345/67@fido\0net"s, a));
  EXPECT_EQ(a.domain(), "fido");
  EXPECT_FALSE(parse_address("2:345/6\xC3\xA9", a));
  EXPECT_FALSE(parse_address_pattern("\xFF:\x80/\xAA", a));

  // Long texts: only the cut parts are looked at.
  EXPECT_FALSE(parse_address(std::string(1 << 20, '9'), a));
  ASSERT_TRUE(parse_address(std::string(1 << 20, '1') + ":345/67", a));
  EXPECT_EQ(a.zone, 1111111 % 65536);
  ASSERT_TRUE(parse_address("2:345/67@" + std::string(1 << 20, 'd'), a));
  EXPECT_EQ(a.domain(), std::string(kDomainLength, 'd'));
}

TEST(FidoAddressDomain, CutToItsFieldInTheOnePlaceThatSetsIt) {
  FidoAddress a(2, 345, 67, 0, std::string(100, 'x'));
  EXPECT_EQ(a.domain(), std::string(63, 'x'));
  a.set_domain(std::string(63, 'y'));
  EXPECT_EQ(a.domain(), std::string(63, 'y'));
  a.set_domain("ab\0cd"s);
  EXPECT_EQ(a.domain(), "ab");
  a.set_domain("");
  EXPECT_EQ(a.domain(), "");
}

// ---------------------------------------------------------------------------------
// Text form

TEST(FormatAddress, TableOfAddresses) {
  const struct {
    FidoAddress address;
    const char* text;
  } cases[] = {
      {{2, 345, 67, 0}, "2:345/67"},
      {{2, 345, 67, 1, "fidonet"}, "2:345/67.1"},  // never the domain
      {{0, 0, 0, 0}, "0:0/0"},
      {{2, 345, A, A}, "2:345/*.*"},
      {{A, A, A, A}, "*:*/*.*"},
      {{2, 345, 67, H}, "2:345/67.65534"},
      {{H, H, H, 0}, "65534:65534/65534"},
      {{65533, 65533, 65533, 65533}, "65533:65533/65533.65533"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_address(c.address), c.text);
}

TEST(FormatAddress, OfParsedPatterns) {
  const struct {
    const char* pattern;
    const char* text;
  } cases[] = {
      {"2:345/*.*", "2:345/*.*"},
      {"2:345/67.#", "2:345/67.65534"},
      {"2:345/67.0", "2:345/67"},
      {"2:345/67.1@fidonet", "2:345/67.1"},
      {"-1:345/67", "*:345/67"},
      {"2:345/*", "2:345/*"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_address(pattern(c.pattern)), c.text) << c.pattern;
}

// ---------------------------------------------------------------------------------
// Equality and wildcards

TEST(SameAddress, ComparesTheFourPartsOnly) {
  const struct {
    FidoAddress a, b;
    bool same;
  } cases[] = {
      {{2, 345, 67, 0, "fidonet"}, {2, 345, 67, 0, "othernet"}, true},
      {{2, 345, 67, 0}, {2, 345, 67, 0, "fidonet"}, true},
      {{2, 345, 67, 1}, {2, 345, 67, 1}, true},
      {{2, 345, 67, 0}, {3, 345, 67, 0}, false},
      {{2, 345, 67, 0}, {2, 346, 67, 0}, false},
      {{2, 345, 67, 0}, {2, 345, 68, 0}, false},
      {{2, 345, 67, 0}, {2, 345, 67, 1}, false},
      {{2, 345, 67, A}, {2, 345, 67, 0}, false},  // no wildcard meaning here
  };
  for (const auto& c : cases)
    EXPECT_EQ(same_address(c.a, c.b), c.same) << format_address(c.a) << " vs " << format_address(c.b);

  FidoAddress x, y;
  ASSERT_TRUE(parse_address("2:345/67@fidonet", x));
  ASSERT_TRUE(parse_address("2:345/67.0@othernet", y));
  EXPECT_TRUE(same_address(x, y));
}

TEST(IsWildcard, OnlyTheTwoPatternValues) {
  EXPECT_TRUE(is_wildcard(65535));
  EXPECT_TRUE(is_wildcard(65534));
  EXPECT_FALSE(is_wildcard(65533));
  EXPECT_FALSE(is_wildcard(0));
  EXPECT_FALSE(is_wildcard(1));
}

// ---------------------------------------------------------------------------------
// Pattern match (no nodelists installed; the nodelist cases are in uplinks_test)

class CompAadrsTest : public ::testing::Test {
 protected:
  void SetUp() override { set_nodelist_lookup(nullptr); }
};

TEST_F(CompAadrsTest, TableWithoutNodelists) {
  const struct {
    const char* address;  // parsed strictly
    const char* pattern;
    bool match;
  } cases[] = {
      {"2:345/67", "2:345/67", true},
      {"2:345/67.0", "2:345/67", true},
      {"2:345/67", "2:345/68", false},
      {"2:345/67", "2:346/67", false},
      {"2:345/67", "3:345/67", false},  // zone mismatch
      {"2:345/67.1", "2:345/67.2", false},
      {"2:345/67.1", "2:345/67.1@othernet", true},  // the domain plays no part
      {"2:345/67@fidonet", "2:345/67@othernet", true},
      // A pattern without a point matches nodes only.
      {"2:345/67", "2:345/*", true},
      {"2:345/67.1", "2:345/*", false},
      {"2:345/67.1", "2:345/*.*", true},
      {"2:345/67", "2:345/*.*", true},
      {"2:346/67", "2:345/*.*", false},
      {"2:345/67.1", "2:345/67.*", true},
      {"2:345/68.1", "2:345/67.*", false},
      {"2:345/67.1", "2:345/*.1", true},
      {"2:345/67.2", "2:345/*.1", false},
      {"1:234/5.6", "*:*/*.*", true},
      {"0:0/0", "*:*/*.*", true},
      {"65533:65533/65533.65533", "*:*/*.*", true},
      {"2:1/2.3", "2:*/*.*", true},
      {"3:1/2.3", "2:*/*.*", false},
      {"2:1/2.3", "2:*/*", false},
      {"2:1/2", "2:*/*", true},
      {"7:345/67", "*:345/67", true},
      {"7:345/67", "#:345/67", true},  // '#' in the zone counts as a wildcard
      // -1 in a pattern is '*'; in an address it is a value that only '*' matches.
      {"2:345/67", "2:345/-1", true},
      {"2:345/67.3", "2:345/67.-1", true},
      {"2:345/-1", "2:345/67", false},
      {"2:345/-1", "2:345/*", true},
      // '#' tests need the nodelists: with none, nothing is listed.
      {"2:2/0", "2:#/*", false},
      {"2:24/0", "2:24/#", false},
      {"2:345/100", "2:345/100.#", false},
      {"2:345/101", "*:*/*.#", false},
      {"3:345/67", "2:345/67.#", false},
  };
  for (const auto& c : cases) {
    FidoAddress address;
    ASSERT_TRUE(parse_address(c.address, address)) << c.address;
    EXPECT_EQ(comp_aadrs(address, pattern(c.pattern)), c.match)
        << c.address << " against " << c.pattern;
  }
}

// ---------------------------------------------------------------------------------
// Searching a line of text

TEST(FirstAddressInText, FirstStrictWordAtBlanksAndCommas) {
  const struct {
    std::string text;
    bool found;
    const char* address;  // format_address of the result
    const char* domain;
  } cases[] = {
      {"2:345/67", true, "2:345/67", ""},
      {"\x01Via 2:345/67@fidonet @20240101.120000 vorla", true, "2:345/67", "fidonet"},
      {"foo,2:345/67.1,3:1/1", true, "2:345/67.1", ""},
      {"  ,, ,1:2/3", true, "1:2/3", ""},
      {"2:*/* 3:4/5", true, "3:4/5", ""},  // patterns are not addresses here
      {"2:345 /67 4:5/6", true, "4:5/6", ""},
      {"-1:2/3", true, "*:2/3", ""},
      {"nothing here", false, "", ""},
      {"", false, "", ""},
      {" , ,", false, "", ""},
      {"2:345/67\0 3:4/5"s, true, "3:4/5", ""},
      // Only the first 255 characters are looked at.
      {std::string(240, 'x') + " 2:345/67", true, "2:345/67", ""},
      {std::string(250, 'x') + " 2:345/67", false, "", ""},
      {std::string(246, 'x') + " 2:345/678", true, "2:345/67", ""},  // cut in the word
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("text `" + c.text.substr(0, 60) + "'");
    FidoAddress out(9, 9, 9, 9, "untouched");
    ASSERT_EQ(first_address_in_text(c.text, out), c.found);
    if (c.found) {
      EXPECT_EQ(format_address(out), c.address);
      EXPECT_EQ(out.domain(), c.domain);
    } else {
      EXPECT_EQ(parts(out), "9|9|9|9|untouched");
    }
  }
}

}  // namespace
}  // namespace vorla
