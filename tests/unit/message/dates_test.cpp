#include "message/dates.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "message_fixture.h"

namespace vorla {
namespace {

using message_testing::ScopedTz;

// 5 Apr 1998 13:07:42 UTC
constexpr std::time_t kApril98 = 891781662;

TEST(FormatMsgDateTest, HeaderForm) {
  ScopedTz tz("UTC0");
  EXPECT_EQ(format_msg_date(kApril98), "05 Apr 98  13:07:42");
  EXPECT_EQ(format_msg_date(kApril98).size(), 19u);
  EXPECT_EQ(format_msg_date(946684800), "01 Jan 00  00:00:00");  // 2000: two-digit year 00
}

TEST(FormatMsgDateTest, EnglishNamesWhateverTheLocale) {
  ScopedTz tz("UTC0");
  const char* old = std::setlocale(LC_TIME, nullptr);
  std::string saved = old ? old : "C";
  // Any installed locale will do; when none is, the C locale is tested again.
  std::setlocale(LC_TIME, "de_DE.UTF-8");
  EXPECT_EQ(format_msg_date(kApril98 + 61 * 86400), "05 Jun 98  13:07:42");
  std::setlocale(LC_TIME, saved.c_str());
}

TEST(FormatMsgDateTest, FollowsTheLocalZone) {
  ScopedTz tz("EST5EDT,M3.2.0,M11.1.0");
  EXPECT_EQ(format_msg_date(kApril98), "05 Apr 98  09:07:42");  // EDT, UTC-4
}

struct ParseCase {
  const char* text;
  std::time_t utc;  // expected result with TZ=UTC0; 0 = invalid
};

TEST(ParseMsgDateTest, Forms) {
  ScopedTz tz("UTC0");
  const ParseCase cases[] = {
      {"05 Apr 98  13:07:42", kApril98},
      {"5 apr 98 13:07:42", kApril98},  // one blank, small letters
      {"5 APR 98 13:07:42", kApril98},
      {"  5\tApr\t98 13:07:42 trailing words", kApril98},
      {"05 Apr 1998 13:07:42", kApril98},  // a full year is taken as it is
      {"05 Apr 05  13:07:00", 1112706420},  // below 70: 2000 plus
      {"01 Jan 70  00:00:01", 1},           // 70: 1900 plus
      {"01 Jan 69  00:00:00", 3124224000},  // 69: 2000 plus
      {"32 Jan 98  00:00:00", 886291200},   // mktime normalises: 1 Feb
      {"05 Foo 98  13:07:42", kApril98 - 7776000},  // unknown month reads as January
      {"05 April 98 13:07:42", kApril98 - 7776000},
      {"05 Apr 98  13:07", 0},     // seconds missing
      {"05 Apr 98  13 :07:42", 0},  // the colon must follow the number
      {"Apr 05 98 13:07:42", 0},
      {"", 0},
      {"garbage", 0},
      {"05 Apr 98  13:07:99999999999999999999", 0},  // does not fit an int
      // Of the header's width and shape but not its form: read as any other text.
      {"05 A\tr 98  13:07:42", 0},
      {"05 Apr 98  13:07:4x", kApril98 - 38},
      {"05 Apr 98\t\t13:07:42", kApril98},
  };
  for (const ParseCase& c : cases) EXPECT_EQ(parse_msg_date(c.text), c.utc) << c.text;
}

TEST(ParseMsgDateTest, RoundTripThroughTheHeaderFormInAnyZone) {
  for (const char* zone : {"UTC0", "EST5EDT,M3.2.0,M11.1.0", "MSK-3", "NZST-12NZDT,M9.5.0,M4.1.0"}) {
    ScopedTz tz(zone);
    for (std::time_t t : {kApril98, static_cast<std::time_t>(1705374000),
                          static_cast<std::time_t>(1720000001)})
      EXPECT_EQ(parse_msg_date(format_msg_date(t)), t) << zone << " " << t;
  }
}

TEST(ParseSeadogDateTest, Forms) {
  ScopedTz tz("UTC0");
  const std::time_t minute = kApril98 - 42;
  const ParseCase cases[] = {
      {"Sun  5 Apr 98 13:07", minute},
      {"sun 5 apr 98 13:07", minute},
      {"SAT 5 Apr 98 13:07", minute},  // the weekday is not checked against the date
      {"Xyz 5 Apr 98 13:07", 0},       // not a weekday
      {"Sunday 5 Apr 98 13:07", 0},
      {"Sun 5 Apr 98", 0},
      {"05 Apr 98  13:07:42", 0},  // the header form is no SEAdog form
      {"", 0},
  };
  for (const ParseCase& c : cases) EXPECT_EQ(parse_seadog_date(c.text), c.utc) << c.text;
}

TEST(PackedDateTest, LayoutOfTheBits) {
  ScopedTz tz("UTC0");
  std::uint32_t stamp = time_to_packed(kApril98);
  std::uint16_t date = packed_date_word(stamp);
  std::uint16_t time = packed_time_word(stamp);
  EXPECT_EQ(date & 0x1F, 5);
  EXPECT_EQ((date >> 5) & 0x0F, 4);
  EXPECT_EQ(date >> 9, 18);
  EXPECT_EQ(time & 0x1F, 21);  // 42 / 2
  EXPECT_EQ((time >> 5) & 0x3F, 7);
  EXPECT_EQ(time >> 11, 13);
  EXPECT_EQ(make_packed_stamp(date, time), stamp);
}

TEST(PackedDateTest, RoundTrip) {
  for (const char* zone : {"UTC0", "EST5EDT,M3.2.0,M11.1.0", "MSK-3"}) {
    ScopedTz tz(zone);
    for (std::time_t t : {kApril98, static_cast<std::time_t>(1705374000),
                          static_cast<std::time_t>(315532800 + 86400)}) {
      std::uint32_t stamp = time_to_packed(t);
      EXPECT_EQ(packed_to_time(stamp), t) << zone;
      EXPECT_EQ(packed_words_to_time(packed_date_word(stamp), packed_time_word(stamp)), t);
    }
    // Odd seconds are rounded down to the two-second grain.
    EXPECT_EQ(packed_to_time(time_to_packed(kApril98 + 1)), kApril98);
  }
}

TEST(PackedDateTest, NoDate) {
  ScopedTz tz("UTC0");
  EXPECT_EQ(packed_to_time(0), 0);
  EXPECT_EQ(packed_words_to_time(0, 0x6000), 0);
  EXPECT_EQ(packed_words_to_time((18 << 9) | (13 << 5) | 5, 0), 0);  // month 13
  EXPECT_EQ(packed_words_to_time((18 << 9) | (4 << 5) | 0, 0), 0);   // day 0
  EXPECT_EQ(time_to_packed(0), 0u);  // 1970: before what a stamp can hold
  EXPECT_EQ(time_to_packed(4354819200), 0u);  // 2108
  EXPECT_NE(time_to_packed(4354819200 - 86400), 0u);  // 31 Dec 2107
}

}  // namespace
}  // namespace vorla
