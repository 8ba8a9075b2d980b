#include "message/dates.h"

#include <climits>
#include <cstring>

#include "platform/process.h"
#include "util/text.h"

namespace vorla {

namespace {

constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* kWeekdays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// A scanf-like reader of the two date forms, bounded by the text (scanf's %s
// would have no bound at all) and refusing numbers that do not fit an int.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  // "%d": blanks, an optional sign, at least one digit.
  bool number(int& out) {
    skip_space();
    std::size_t p = pos_;
    bool negative = false;
    if (p < text_.size() && (text_[p] == '+' || text_[p] == '-')) negative = text_[p++] == '-';
    std::size_t digits = p;
    long long value = 0;
    while (p < text_.size() && text_[p] >= '0' && text_[p] <= '9') {
      value = value * 10 + (text_[p++] - '0');
      if (value > INT_MAX) return false;
    }
    if (p == digits) return false;
    pos_ = p;
    out = static_cast<int>(negative ? -value : value);
    return true;
  }
  // "%s": blanks, then a non-empty run of other characters.
  bool word(std::string_view& out) {
    skip_space();
    std::size_t start = pos_;
    while (pos_ < text_.size() && !is_space(text_[pos_])) ++pos_;
    out = text_.substr(start, pos_ - start);
    return !out.empty();
  }
  // An ordinary character of the format: must be the very next one.
  bool literal(char c) {
    if (pos_ >= text_.size() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }

  static bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  }

 private:
  void skip_space() {
    while (pos_ < text_.size() && is_space(text_[pos_])) ++pos_;
  }
  std::string_view text_;
  std::size_t pos_ = 0;
};

// 0 to 11; an unknown name is January.
int month_index(std::string_view name) {
  if (name.size() != 3) return 0;
  char lower[3];
  for (int i = 0; i < 3; ++i) lower[i] = ascii_lower(name[i]);
  static constexpr char kLower[] = "janfebmaraprmayjunjulaugsepoctnovdec";
  for (int i = 0; i < 12; ++i)
    if (std::memcmp(lower, kLower + 3 * i, 3) == 0) return i;
  return 0;
}

bool is_weekday(std::string_view name) {
  for (const char* day : kWeekdays)
    if (iequals(name, day)) return true;
  return false;
}

// The local time of the fields, 0 when it cannot be represented.
std::time_t local_seconds(int year, int month0, int day, int hour, int minute, int second,
                          std::tm* shown) {
  if (year >= 0 && year < 70)
    year += 2000;
  else if (year >= 70 && year < 100)
    year += 1900;
  std::tm tm{};
  tm.tm_year = year - 1900;  // callers make sure this cannot overflow (year_in_range)
  tm.tm_mon = month0;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  std::time_t t = platform::from_local_time(tm, shown);
  return t == static_cast<std::time_t>(-1) ? 0 : t;
}

// A year field that year - 1900 cannot overflow.
bool year_in_range(int year) { return year > INT_MIN + 1900; }

// The canonical form "DD Mon YY  HH:MM:SS" that nearly every message carries, read
// at its fixed places; false for any other text, which the scanner then reads.
bool read_canonical(std::string_view text, int& day, std::string_view& month, int& year,
                    int& hour, int& minute, int& second) {
  if (text.size() != 19 || text[2] != ' ' || text[6] != ' ' || text[9] != ' ' ||
      text[10] != ' ' || text[13] != ':' || text[16] != ':')
    return false;
  auto two = [&](std::size_t at, int& out) {
    char a = text[at], b = text[at + 1];
    if (a < '0' || a > '9' || b < '0' || b > '9') return false;
    out = (a - '0') * 10 + (b - '0');
    return true;
  };
  for (std::size_t i = 3; i < 6; ++i)  // the month is one word, as the scanner reads words
    if (Scanner::is_space(text[i])) return false;
  month = text.substr(3, 3);
  return two(0, day) && two(7, year) && two(11, hour) && two(14, minute) && two(17, second);
}

}  // namespace

std::string format_msg_date(std::time_t t) {
  std::tm tm = platform::local_time(t);
  if (tm.tm_mday == 0) tm = platform::local_time(std::time(nullptr));  // not convertible
  return format_msg_date(tm);
}

std::string format_msg_date(const std::tm& tm) {
  int month = tm.tm_mon >= 0 && tm.tm_mon < 12 ? tm.tm_mon : 0;
  // "DD Mon YY  HH:MM:SS", written out by hand: this runs for every message read.
  char out[19];
  auto two = [](char* at, int value) {
    at[0] = static_cast<char>('0' + value / 10 % 10);
    at[1] = static_cast<char>('0' + value % 10);
  };
  two(out, tm.tm_mday);
  out[2] = ' ';
  std::memcpy(out + 3, kMonths[month], 3);
  out[6] = ' ';
  two(out + 7, ((tm.tm_year % 100) + 100) % 100);
  out[9] = out[10] = ' ';
  two(out + 11, tm.tm_hour);
  out[13] = ':';
  two(out + 14, tm.tm_min);
  out[16] = ':';
  two(out + 17, tm.tm_sec);
  return std::string(out, sizeof out);
}

std::time_t parse_msg_date(std::string_view text, std::tm* shown) {
  int day, year, hour, minute, second;
  std::string_view month;
  if (read_canonical(text, day, month, year, hour, minute, second))
    return local_seconds(year, month_index(month), day, hour, minute, second, shown);
  Scanner in(text);
  if (!in.number(day) || !in.word(month) || !in.number(year) || !in.number(hour) ||
      !in.literal(':') || !in.number(minute) || !in.literal(':') || !in.number(second))
    return 0;
  if (!year_in_range(year)) return 0;
  return local_seconds(year, month_index(month), day, hour, minute, second, shown);
}

std::time_t parse_seadog_date(std::string_view text, std::tm* shown) {
  Scanner in(text);
  int day, year, hour, minute;
  std::string_view weekday, month;
  if (!in.word(weekday) || !in.number(day) || !in.word(month) || !in.number(year) ||
      !in.number(hour) || !in.literal(':') || !in.number(minute))
    return 0;
  if (!is_weekday(weekday) || !year_in_range(year)) return 0;
  return local_seconds(year, month_index(month), day, hour, minute, 0, shown);
}

std::uint32_t time_to_packed(std::time_t t) {
  std::tm tm = platform::local_time(t);
  if (tm.tm_mday == 0) return 0;
  int year = tm.tm_year + 1900 - 1980;
  if (year < 0 || year > 127) return 0;
  auto date = static_cast<std::uint16_t>(tm.tm_mday | ((tm.tm_mon + 1) << 5) | (year << 9));
  auto time = static_cast<std::uint16_t>((tm.tm_sec / 2) | (tm.tm_min << 5) | (tm.tm_hour << 11));
  return make_packed_stamp(date, time);
}

std::time_t packed_words_to_time(std::uint16_t date, std::uint16_t time) {
  int day = date & 0x1F;
  int month = (date >> 5) & 0x0F;
  int year = 1980 + (date >> 9);
  if (day == 0 || month == 0 || month > 12) return 0;
  return local_seconds(year, month - 1, day, time >> 11, (time >> 5) & 0x3F, (time & 0x1F) * 2,
                       nullptr);
}

std::time_t packed_to_time(std::uint32_t stamp) {
  return packed_words_to_time(packed_date_word(stamp), packed_time_word(stamp));
}

}  // namespace vorla
