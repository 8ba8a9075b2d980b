// The word readers shared by the block parsers, and the compiled expressions of
// item texts.
#include "config/block_parsers.h"
#include "config/paths.h"
#include "config/settings.h"
#include "message/attributes.h"
#include "package/fatal.h"
#include "util/text.h"

namespace vorla {

// Returns null with error filled when the expression doesn't compile, else an object whose re_
// stays compiled until the last shared pointer to it goes.
std::shared_ptr<const BlockRegex> BlockRegex::compile(const std::string& text, bool ignore_case,
                                                      std::string& error) {
  std::shared_ptr<BlockRegex> r(new BlockRegex);
  // Without REG_NOSUB: SubstText needs the span of a match (find).
  int flags = REG_EXTENDED | (ignore_case ? REG_ICASE : 0);
  int rc = regcomp(&r->re_, text.c_str(), flags);
  if (rc != 0) {
    // regerror cuts its message to fit the buffer and ends it with a null byte, so a long message
    // is shortened, never overrun.
    char buf[100];
    regerror(rc, &r->re_, buf, sizeof buf);
    error = buf;
    return nullptr;  // regcomp leaves nothing to free on failure
  }
  // Set only after regcomp has succeeded, because the destructor reads it to decide whether re_
  // holds something to free.
  r->compiled_ = true;
  r->source_ = text;
  return r;
}

BlockRegex::~BlockRegex() {
  if (compiled_) regfree(&re_);
}

// Asks only whether the expression matches somewhere in text, so no span is requested.
bool BlockRegex::search(const std::string& text) const {
  return regexec(&re_, text.c_str(), 0, nullptr, 0) == 0;
}

// Searches from offset and gives the span in terms of the whole text: with offset 4 and a match at
// 2 to 5 of the tail, start is 6 and length 3. Pass not_bol when the tail isn't the start of a
// line, or '^' would match at offset. On false, start and length are left alone.
bool BlockRegex::find(const std::string& text, std::size_t offset, bool not_bol,
                      std::size_t& start, std::size_t& length) const {
  // An offset equal to the size is allowed: the tail is then empty, and an expression that matches
  // nothing-at-all text can still match there.
  if (offset > text.size()) return false;
  regmatch_t m[1];
  if (regexec(&re_, text.c_str() + offset, 1, m, not_bol ? REG_NOTBOL : 0) != 0) return false;
  if (m[0].rm_so < 0 || m[0].rm_eo < m[0].rm_so) return false;
  start = offset + static_cast<std::size_t>(m[0].rm_so);
  length = static_cast<std::size_t>(m[0].rm_eo - m[0].rm_so);
  return true;
}

// Null means that expressions are switched off, never that compiling failed, since a failure is
// fatal here. message_format must take three strings in this order: location, text, error.
RegexPtr compile_item_regex(const std::string& text, const std::string& location,
                            const char* message_format) {
  if (!settings().use_regexp) return nullptr;
  std::string error;
  RegexPtr r = BlockRegex::compile(text, settings().rx_ignore_case, error);
  if (!r) fatal(strfmt(message_format, location.c_str(), text.c_str(), error.c_str()));
  return r;
}

// Checks the characters and leaves the conversion to leading_number. Negative numbers pass, so a
// caller that needs a range must test it, as read_date_word does.
bool read_number_word(std::string_view word, long& out) {
  if (word.empty()) return false;
  for (char c : word)
    if (!(c >= '0' && c <= '9') && c != '-') return false;
  out = leading_number(word);
  return true;
}

// The suffix may be in either case: "2k" gives 2048 and "1M" gives 1048576. A lone "k" is refused,
// because nothing is left for read_number_word. After an overflow out holds a wrapped value, so
// use it only when the result is true.
bool read_length_word(std::string_view word, long& out) {
  std::string w = to_lower(word);
  long factor = 1;
  if (!w.empty() && w.back() == 'k') {
    factor = 1024;
    w.pop_back();
  } else if (!w.empty() && w.back() == 'm') {
    factor = 1048576;
    w.pop_back();
  }
  long n = 0;
  if (!read_number_word(w, n)) return false;
  // A length too large to hold is refused like any other malformed length.
  return !__builtin_mul_overflow(n, factor, &out);
}

// Turns days:minutes into seconds: "1:30" gives 86400 + 1800 = 88200, "2" gives 172800 and ":30"
// gives 1800.
bool read_age_word(std::string_view word, long& out) {
  long days = 0, minutes = 0;
  std::size_t colon = word.find(':');
  std::string_view day_text = colon == std::string_view::npos ? word : word.substr(0, colon);
  std::string_view minute_text =
      colon == std::string_view::npos ? std::string_view() : word.substr(colon + 1);
  // Without a colon the days are required; beside a colon, an empty part counts as 0.
  if (colon == std::string_view::npos && day_text.empty()) return false;
  if (!day_text.empty() && !read_number_word(day_text, days)) return false;
  if (!minute_text.empty() && !read_number_word(minute_text, minutes)) return false;
  // An age too large to hold in seconds is refused like any other malformed age.
  long day_seconds = 0, minute_seconds = 0;
  if (__builtin_mul_overflow(days, 86400L, &day_seconds) ||
      __builtin_mul_overflow(minutes, 60L, &minute_seconds))
    return false;
  return !__builtin_add_overflow(day_seconds, minute_seconds, &out);
}

// Stores days as 1 for Sun to 7 for Sat, in the order given, so that 0 can mark an unused slot:
// "Mon Fri" starts with 2, 6 and the rest is 0. An empty list is accepted and leaves all slots 0.
// Words after the last slot is filled are not read.
bool read_weekdays(const std::string& list, WeekdaySet& out) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  WeekdaySet set{};
  std::string rest = list, word;
  std::size_t filled = 0;
  while (filled < set.size() && cut_word(rest, word)) {
    int found = 0;
    for (int d = 0; d < 7; ++d)
      if (iequals(word, kDays[d])) found = d + 1;
    if (!found) return false;
    set[filled++] = found;
  }
  // Copied only at the end, so a refused word leaves out as it was.
  out = set;
  return true;
}

// Reads day.month.year, where each part may be "*". The month is stored from 0 and a year above
// 1900 as its distance from 1900: "1.2.1999" gives day 1, month 1, year 99. On failure out is
// untouched.
bool read_date_word(std::string_view word, DateItem& out) {
  if (word.size() > 8) return false;
  std::size_t p1 = word.find('.');
  if (p1 == std::string_view::npos) return false;
  std::size_t p2 = word.find('.', p1 + 1);
  if (p2 == std::string_view::npos) return false;
  std::string_view parts[3] = {word.substr(0, p1), word.substr(p1 + 1, p2 - p1 - 1),
                               word.substr(p2 + 1)};
  long values[3];
  for (int i = 0; i < 3; ++i) {
    if (parts[i] == "*")
      values[i] = kAnyDatePart;
    else if (!read_number_word(parts[i], values[i]))
      return false;
  }
  long day = values[0], month = values[1], year = values[2];
  // The wildcard value is tested first, here and for month and year, so that it skips both the
  // range checks and the shifts.
  if (day != kAnyDatePart && (day < 1 || day > 31)) return false;
  if (month != kAnyDatePart) {
    if (month < 1 || month > 12) return false;
    month -= 1;
  }
  if (year != kAnyDatePart && year > 1900) year -= 1900;
  out.day = static_cast<int>(day);
  out.month = static_cast<int>(month);
  out.year = static_cast<int>(year);
  return true;
}

// Accepts a negated name too; the '!' is dropped from the local view only, so the caller's word
// keeps it.
bool is_attribute_word(std::string_view word) {
  if (!word.empty() && word.front() == '!') word.remove_prefix(1);
  return attribute_from_name(word).has_value();
}

}  // namespace vorla
