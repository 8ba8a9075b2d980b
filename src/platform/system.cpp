// Console, environment, time zone and clock.
#include <langinfo.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/process.h"
#include "util/text.h"

namespace vorla::platform {

bool stdout_is_terminal() { return isatty(STDOUT_FILENO) == 1; }

static bool names_utf8(std::string_view s) {
  return ifind(s, "UTF-8") != std::string_view::npos ||
         ifind(s, "UTF8") != std::string_view::npos;
}

bool locale_is_utf8() {
  // The host program may have taken up the user's locale with setlocale; if it
  // has not, the C library still reports "C", so the environment decides, read
  // the way setlocale would: LC_ALL, then LC_CTYPE, then LANG.
  const char* codeset = nl_langinfo(CODESET);
  if (codeset != nullptr && names_utf8(codeset)) return true;
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return names_utf8(value);
  }
  return false;
}

long process_id() { return static_cast<long>(::getpid()); }

bool get_env(const char* name, std::string& value) {
  const char* v = std::getenv(name);
  if (v == nullptr) return false;
  value = v;
  return true;
}

void set_env(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }

void take_up_time_zone() { tzset(); }

int utc_offset_hours(std::time_t t) {
  std::tm tm = local_time(t);
  // Integer division truncates toward zero: +05:30 gives 5, -03:30 gives -3.
  return static_cast<int>(tm.tm_gmtoff / 3600);
}

namespace {

bool same_reading(const std::tm& a, const std::tm& b) {
  return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday &&
         a.tm_hour == b.tm_hour && a.tm_min == b.tm_min && a.tm_sec == b.tm_sec;
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - (a % b < 0); }

// The reading taken as universal time, in seconds since 1970, fields out of range
// carried over (as timegm does, without its search): days from the civil date
// by whole 400-year eras of the Gregorian calendar.
std::int64_t seconds_as_utc(const std::tm& tm) {
  std::int64_t year = 1900 + static_cast<std::int64_t>(tm.tm_year) + floor_div(tm.tm_mon, 12);
  std::int64_t month = tm.tm_mon - 12 * floor_div(tm.tm_mon, 12);  // 0 = January
  if (month < 2) --year;  // the year counted from March, so February comes last
  std::int64_t era = floor_div(year, 400);
  std::int64_t year_of_era = year - era * 400;
  std::int64_t day_of_year = (153 * (month < 2 ? month + 10 : month - 2) + 2) / 5;
  std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  std::int64_t days = era * 146097 + day_of_era - 719468 + (tm.tm_mday - 1);
  return days * 86400 + static_cast<std::int64_t>(tm.tm_hour) * 3600 +
         static_cast<std::int64_t>(tm.tm_min) * 60 + tm.tm_sec;
}

// In the hour that a change of offset repeats, t may be the second moment that
// shows the reading: the moment with the offset in force before it is the first.
// shown is the reading at t and becomes the one at the moment returned.
std::time_t earliest_reading(std::time_t t, std::time_t as_utc, std::tm& shown) {
  std::time_t probe = t - 2 * 3600;
  std::tm before;
  if (localtime_r(&probe, &before) == nullptr) return t;
  std::time_t earlier = as_utc - before.tm_gmtoff;
  if (earlier >= t) return t;
  std::tm wall, at_earlier;  // the reading asked for, carried into range
  if (gmtime_r(&as_utc, &wall) != nullptr && localtime_r(&earlier, &at_earlier) != nullptr &&
      same_reading(at_earlier, wall)) {
    shown = at_earlier;
    return earlier;
  }
  return t;
}

// The offset found last: where the search for the next moment starts. Most
// readings of a run share it, and then one look at the zone confirms it.
thread_local long last_offset = 0;

}  // namespace

std::time_t from_local_time(const std::tm& tm, std::tm* shown) {
  // The reading as if it were universal time; one too far out for a year of
  // std::tm fails below, where localtime_r cannot give its reading.
  std::time_t as_utc = static_cast<std::time_t>(seconds_as_utc(tm));
  // The offset at the moment depends on the moment: take it where the reading
  // would be with the offset last found, until it no longer changes (once is
  // enough but near a change of offset, where the loop settles on one side).
  std::time_t t = as_utc - last_offset, before = t;
  std::tm local;
  for (int i = 0; i < 5; ++i) {
    if (localtime_r(&t, &local) == nullptr) return -1;
    std::time_t next = as_utc - local.tm_gmtoff;
    if (next == t) {
      last_offset = local.tm_gmtoff;
      t = earliest_reading(t, as_utc, local);
      if (shown) *shown = local;
      return t;
    }
    // A reading the change skips (the hour moved forward) has no moment of its
    // own: the two offsets take turns; the later moment is taken, as mktime does.
    if (i > 0 && next == before) {
      t = next > t ? next : t;
      break;
    }
    before = t;
    t = next;
  }
  if (shown && localtime_r(&t, shown) == nullptr) return -1;
  return t;
}

std::tm local_time(std::time_t t) {
  std::tm tm;
  if (localtime_r(&t, &tm) == nullptr) std::memset(&tm, 0, sizeof tm);
  return tm;
}

std::tm universal_time(std::time_t t) {
  std::tm tm;
  if (gmtime_r(&t, &tm) == nullptr) std::memset(&tm, 0, sizeof tm);
  return tm;
}

void now(std::time_t& seconds, int& hundredths) {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  seconds = ts.tv_sec;
  hundredths = static_cast<int>(ts.tv_nsec / 10000000);
}


}  // namespace vorla::platform
