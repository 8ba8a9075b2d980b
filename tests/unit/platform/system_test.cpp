// Console, environment, time zone and clock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "platform/process.h"
#include "unit/platform/scratch.h"

namespace vorla::platform {
namespace {

using test_util::ScopedEnv;

// TZ for one test, taken up at once; the old zone is put back and taken up again.
class ScopedTz {
 public:
  explicit ScopedTz(const char* tz) {
    env_.emplace("TZ", std::string(tz));
    take_up_time_zone();
  }
  ~ScopedTz() {
    env_.reset();
    take_up_time_zone();
  }

 private:
  std::optional<ScopedEnv> env_;
};

bool have_zone(const char* name) {
  return access((std::string("/usr/share/zoneinfo/") + name).c_str(), R_OK) == 0;
}

constexpr std::time_t kJanuary = 1705320000;  // 2024-01-15 12:00:00 UTC
constexpr std::time_t kJuly = 1721044800;     // 2024-07-15 12:00:00 UTC

TEST(PlatformTimeZone, UtcOffsetInWholeHours) {
  struct Case {
    const char* tz;
    std::time_t t;
    int hours;
    bool needs_zoneinfo;
  };
  const Case cases[] = {
      {"UTC", kJanuary, 0, false},
      {"UTC0", kJuly, 0, false},
      {"EST5EDT", kJanuary, -5, false},
      {"EST5EDT", kJuly, -4, false},
      {"MSK-3", kJanuary, 3, false},
      {"MSK-3DST", kJanuary, 3, false},
      {"MSK-3DST", kJuly, 4, false},  // a zone with daylight time and the default rules
      // Half hours are cut toward zero, on both sides of UTC.
      {"<+0530>-5:30", kJanuary, 5, false},
      {"NST3:30NDT", kJanuary, -3, false},
      {"Asia/Kolkata", kJanuary, 5, true},
      {"Asia/Kathmandu", kJuly, 5, true},  // +05:45
      {"Europe/Moscow", kJuly, 3, true},
      {"Europe/Berlin", kJuly, 2, true},
      // Far from UTC: local day and UTC day differ, the offset is still right.
      {"Pacific/Kiritimati", kJanuary, 14, true},
      {"Pacific/Pago_Pago", kJanuary, -11, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tz);
    if (c.needs_zoneinfo && !have_zone(c.tz)) continue;
    ScopedTz tz(c.tz);
    EXPECT_EQ(utc_offset_hours(c.t), c.hours);
  }
}

TEST(PlatformTimeZone, LocalAndUniversalTime) {
  ScopedTz tz("EST5EDT");
  std::tm utc = universal_time(kJanuary);
  EXPECT_EQ(utc.tm_year, 124);
  EXPECT_EQ(utc.tm_mon, 0);
  EXPECT_EQ(utc.tm_mday, 15);
  EXPECT_EQ(utc.tm_hour, 12);
  std::tm local = local_time(kJanuary);
  EXPECT_EQ(local.tm_mday, 15);
  EXPECT_EQ(local.tm_hour, 7);
  EXPECT_EQ(local.tm_gmtoff, -5 * 3600);
  EXPECT_EQ(local_time(kJuly).tm_hour, 8);
}

TEST(PlatformTimeZone, ZoneIsTakenUpOnlyWhenAsked) {
  ScopedTz tz("UTC");
  ASSERT_EQ(utc_offset_hours(kJanuary), 0);
  set_env("TZ", "EST5EDT");
  take_up_time_zone();
  EXPECT_EQ(utc_offset_hours(kJanuary), -5);
}

// from_local_time gives the moment mktime gives, in zones west and east of UTC,
// summer and winter, across the year and around the changes of offset.
TEST(PlatformTimeZone, FromLocalTimeAgreesWithMktime) {
  for (const char* zone : {"EST5EDT", "Europe/Moscow", "Asia/Kolkata", "Australia/Sydney", "UTC"}) {
    SCOPED_TRACE(zone);
    ScopedTz tz(zone);
    for (std::time_t t = 1704067200; t < 1704067200 + 366 * 86400; t += 86400 / 7 + 1234) {
      std::tm local = local_time(t);
      std::tm copy = local;
      copy.tm_isdst = -1;
      EXPECT_EQ(from_local_time(local), std::mktime(&copy)) << t;
      EXPECT_EQ(from_local_time(local), t);
    }
  }
  ScopedTz tz("EST5EDT");
  std::tm repeated{};  // 3 Nov 2024 01:30 happens twice: the EDT one is taken
  repeated.tm_year = 124, repeated.tm_mon = 10, repeated.tm_mday = 3, repeated.tm_hour = 1,
  repeated.tm_min = 30;
  EXPECT_EQ(from_local_time(repeated), 1730611800);
  std::tm skipped{};  // 10 Mar 2024 02:30 never happens: read with EST, 03:30 EDT
  skipped.tm_year = 124, skipped.tm_mon = 2, skipped.tm_mday = 10, skipped.tm_hour = 2,
  skipped.tm_min = 30;
  EXPECT_EQ(from_local_time(skipped), 1710055800);
  std::tm carried{};  // 31 Feb carries over into March
  carried.tm_year = 124, carried.tm_mon = 1, carried.tm_mday = 31, carried.tm_hour = 12;
  EXPECT_EQ(local_time(from_local_time(carried)).tm_mon, 2);
  // Fields out of range either way carry over as mktime carries them, also into
  // the hour a change of offset skips; the reading shown is the moment's own. In
  // the hour it repeats the earlier moment is taken however the reading is
  // written (mktime's choice there depends on how the fields are written).
  std::tm repeated_late{};  // 2 Nov 25:30 is 3 Nov 01:30
  repeated_late.tm_year = 124, repeated_late.tm_mon = 10, repeated_late.tm_mday = 2,
  repeated_late.tm_hour = 25, repeated_late.tm_min = 30;
  EXPECT_EQ(from_local_time(repeated_late), 1730611800);
  struct Odd {
    int year, mon, mday, hour, min, sec;
  } odd[] = {{124, 1, 29, 12, 0, 0},   {123, 1, 29, 12, 0, 0},    {124, 13, 1, 0, 0, 0},
             {124, -1, 15, 0, 0, 0},   {124, 0, 0, 0, 0, 0},      {124, 0, -400, 25, 99, 99},
             {100, 1, 29, 0, 0, 0},    {200, 5, 30, 23, 59, 60},  {70, 0, 1, 0, 0, 0},
             {124, 2, 9, 26, 30, 0},   {124, 2, 10, 1, 90, 0},
             {-100, 0, 1, 0, 0, 0},    {124, 0, 1, 0, 0, -1}};
  for (const Odd& o : odd) {
    std::tm tm{};
    tm.tm_year = o.year, tm.tm_mon = o.mon, tm.tm_mday = o.mday, tm.tm_hour = o.hour,
    tm.tm_min = o.min, tm.tm_sec = o.sec;
    std::tm copy = tm;
    copy.tm_isdst = -1;
    std::tm shown{};
    std::time_t t = from_local_time(tm, &shown);
    SCOPED_TRACE(std::to_string(o.year) + "-" + std::to_string(o.mon) + "-" + std::to_string(o.mday));
    EXPECT_EQ(t, std::mktime(&copy));
    std::tm expected = local_time(t);
    EXPECT_EQ(std::mktime(&shown), std::mktime(&expected));
    EXPECT_EQ(shown.tm_hour, expected.tm_hour);
    EXPECT_EQ(shown.tm_mday, expected.tm_mday);
  }
}

TEST(PlatformClock, NowGivesSecondsAndHundredths) {
  std::time_t before = std::time(nullptr);
  std::time_t seconds = 0;
  int hundredths = -1;
  now(seconds, hundredths);
  std::time_t after = std::time(nullptr);
  EXPECT_GE(seconds, before);
  // time() reads a coarser clock that may still show the previous second.
  EXPECT_LE(seconds, after + 1);
  EXPECT_GE(hundredths, 0);
  EXPECT_LE(hundredths, 99);
}

TEST(PlatformEnv, GetAndSet) {
  ScopedEnv env("VORLA_PLATFORM_TEST", std::nullopt);
  std::string value = "untouched";
  EXPECT_FALSE(get_env("VORLA_PLATFORM_TEST", value));
  EXPECT_EQ(value, "untouched");
  set_env("VORLA_PLATFORM_TEST", "MSK-3DST");
  ASSERT_TRUE(get_env("VORLA_PLATFORM_TEST", value));
  EXPECT_EQ(value, "MSK-3DST");
  set_env("VORLA_PLATFORM_TEST", "");
  ASSERT_TRUE(get_env("VORLA_PLATFORM_TEST", value));
  EXPECT_EQ(value, "");
}

// The C library's own locale for one test.
class ScopedCtype {
 public:
  explicit ScopedCtype(const char* name) : old_(std::setlocale(LC_CTYPE, nullptr)) {
    ok_ = std::setlocale(LC_CTYPE, name) != nullptr;
  }
  ~ScopedCtype() { std::setlocale(LC_CTYPE, old_.c_str()); }
  bool ok() const { return ok_; }

 private:
  std::string old_;
  bool ok_ = false;
};

TEST(PlatformConsole, Utf8FromTheEnvironment) {
  ScopedCtype c("C");  // the host took up no locale
  struct Case {
    const char* lc_all;
    const char* lc_ctype;
    const char* lang;
    bool utf8;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, false},
      {nullptr, nullptr, "en_US.UTF-8", true},
      {nullptr, nullptr, "de_DE.utf8", true},
      {nullptr, nullptr, "C", false},
      {nullptr, nullptr, "ru_RU.KOI8-R", false},
      {nullptr, "C.UTF-8", "C", true},
      {nullptr, "POSIX", "en_US.UTF-8", false},  // LC_CTYPE before LANG
      {"C", "C.UTF-8", "en_US.UTF-8", false},    // LC_ALL before both
      {"", "C.UTF-8", "C", true},                // an empty value counts as unset
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lc_all ? c.lc_all : "-") + " " + (c.lc_ctype ? c.lc_ctype : "-") +
                 " " + (c.lang ? c.lang : "-"));
    auto opt = [](const char* v) { return v ? std::optional<std::string>(v) : std::nullopt; };
    ScopedEnv all("LC_ALL", opt(c.lc_all));
    ScopedEnv ctype("LC_CTYPE", opt(c.lc_ctype));
    ScopedEnv lang("LANG", opt(c.lang));
    EXPECT_EQ(locale_is_utf8(), c.utf8);
  }
}

TEST(PlatformConsole, Utf8FromATakenUpLocale) {
  ScopedCtype c("C.UTF-8");
  if (!c.ok()) GTEST_SKIP() << "no C.UTF-8 locale";
  ScopedEnv all("LC_ALL", "C");
  EXPECT_TRUE(locale_is_utf8());
}

// Puts another descriptor on standard output for one test.
class ScopedStdout {
 public:
  explicit ScopedStdout(int fd) {
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    dup2(fd, STDOUT_FILENO);
  }
  ~ScopedStdout() {
    std::fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
  }

 private:
  int saved_;
};

TEST(PlatformConsole, TerminalOrNot) {
  int null_fd = open("/dev/null", O_WRONLY);
  ASSERT_GE(null_fd, 0);
  {
    ScopedStdout out(null_fd);
    EXPECT_FALSE(stdout_is_terminal());
  }
  close(null_fd);

  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) GTEST_SKIP() << "no pty";
  int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  {
    ScopedStdout out(slave);
    EXPECT_TRUE(stdout_is_terminal());
  }
  close(slave);
  close(master);
}

}  // namespace
}  // namespace vorla::platform
