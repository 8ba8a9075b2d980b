// Console, environment, time zone and clock.
#include <langinfo.h>
#include <unistd.h>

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

// In the hour that a change of offset repeats, t may be the second moment that
// shows the reading: the moment with the offset in force before it is the first.
std::time_t earliest_reading(std::time_t t, std::time_t as_utc, const std::tm& wall) {
  std::time_t probe = t - 2 * 3600;
  std::tm before;
  if (localtime_r(&probe, &before) == nullptr) return t;
  std::time_t earlier = as_utc - before.tm_gmtoff;
  std::tm shown;
  if (earlier < t && localtime_r(&earlier, &shown) != nullptr && same_reading(shown, wall))
    return earlier;
  return t;
}

}  // namespace

std::time_t from_local_time(const std::tm& tm) {
  std::tm wall = tm;
  wall.tm_isdst = 0;
  std::time_t as_utc = timegm(&wall);  // the reading as if it were universal time
  if (as_utc == static_cast<std::time_t>(-1)) return -1;
  // The offset at the moment depends on the moment: take it where the reading
  // would be with the offset just found, until it no longer changes (twice is
  // enough but near a change of offset, where the loop settles on one side).
  std::time_t t = as_utc, before = as_utc;
  for (int i = 0; i < 4; ++i) {
    std::tm local;
    if (localtime_r(&t, &local) == nullptr) return -1;
    std::time_t next = as_utc - local.tm_gmtoff;
    if (next == t) return earliest_reading(t, as_utc, wall);
    // A reading the change skips (the hour moved forward) has no moment of its
    // own: the two offsets take turns; the later moment is taken, as mktime does.
    if (i > 0 && next == before) return next > t ? next : t;
    before = t;
    t = next;
  }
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
