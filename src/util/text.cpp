/*
 * Formats, folds, trims, splits and compares short texts, returning new strings, positions or
 * truth values and keeping no state. Case folding changes ASCII letters alone, so other bytes
 * match only themselves. The relaxed form of text_matches rests on ifind, istarts_with on iequals,
 * and strfmt on vstrfmt.
 */
#include "util/text.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace vorla {

std::string vstrfmt(const char* fmt, va_list ap) {
  va_list copy;
  // Measuring uses up an argument list, so it works on a copy and ap stays fresh for the second
  // pass.
  va_copy(copy, ap);
  int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  if (n <= 0) return std::string();
  // One byte more for the NUL that vsnprintf writes; the resize below drops it again.
  std::string out(static_cast<std::size_t>(n) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), fmt, ap);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string strfmt(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string s = vstrfmt(fmt, ap);
  va_end(ap);
  return s;
}

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

std::string to_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_upper(c);
  return out;
}

std::string to_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool iequals(std::string_view a, std::string_view b) {
  // Also keeps b[i] inside b in the loop.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
  return true;
}

bool istarts_with(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && iequals(s.substr(0, prefix.size()), prefix);
}

std::size_t ifind(std::string_view hay, std::string_view needle) {
  if (needle.empty()) return 0;
  // Without this the subtraction for last would wrap around.
  if (needle.size() > hay.size()) return std::string_view::npos;
  // No folded copies: the first character is looked for in both cases, and only
  // where it stands is the rest compared.
  auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
  const unsigned char first = static_cast<unsigned char>(fold(static_cast<unsigned char>(needle[0])));
  const std::size_t last = hay.size() - needle.size();
  for (std::size_t i = 0; i <= last; ++i) {
    if (fold(static_cast<unsigned char>(hay[i])) != first) continue;
    std::size_t k = 1;
    while (k < needle.size() && fold(static_cast<unsigned char>(hay[i + k])) ==
                                    fold(static_cast<unsigned char>(needle[k])))
      ++k;
    if (k == needle.size()) return i;
  }
  return std::string_view::npos;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string trim_blanks(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && is_blank(s[b])) ++b;
  while (e > b && is_blank(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

std::vector<std::string> split_words(std::string_view s) {
  std::vector<std::string> words;
  std::size_t pos = 0;
  while (pos < s.size()) {
    while (pos < s.size() && is_blank(s[pos])) ++pos;
    std::size_t end = pos;
    while (end < s.size() && !is_blank(s[end])) ++end;
    // Blanks at the end leave an empty stretch, which is no word: "a  b " gives two words.
    if (end > pos) words.emplace_back(s.substr(pos, end - pos));
    pos = end;
  }
  return words;
}

long leading_number(std::string_view s) {
  // strtol's reading, without the NUL-terminated copy it would need: white space,
  // a sign, digits; a value beyond long is held at LONG_MAX or LONG_MIN.
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  // LONG_MIN is one further from zero than LONG_MAX, and its magnitude fits only the unsigned
  // type.
  const unsigned long limit = negative ? 0UL - static_cast<unsigned long>(LONG_MIN) : LONG_MAX;
  unsigned long magnitude = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    unsigned long digit = static_cast<unsigned long>(s[i] - '0');
    // Tested before multiplying, so nothing overflows. With a limit of 127, magnitude 12 and digit
    // 8, (127 - 8) / 10 is 11, and 128 is refused; digit 7 still passes.
    if (magnitude > (limit - digit) / 10) return negative ? LONG_MIN : LONG_MAX;
    magnitude = magnitude * 10 + digit;
  }
  return negative ? static_cast<long>(0UL - magnitude) : static_cast<long>(magnitude);
}

bool text_matches(std::string_view text, std::string_view pattern, bool relaxed) {
  if (!relaxed) return text == pattern;
  if (pattern.empty()) return true;
  if (text.empty()) return false;
  return ifind(text, pattern) != std::string_view::npos;  // no lower-case copies
}

std::string strip_quotes(const std::string& s) {
  // The length test keeps a lone quote character from being taken for a pair.
  if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front())
    return s.substr(1, s.size() - 2);
  return s;
}

}  // namespace vorla
