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
