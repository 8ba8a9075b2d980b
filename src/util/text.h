// Small text helpers shared by every subsystem.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vorla {

// printf into a std::string (no length limit).
std::string strfmt(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string vstrfmt(const char* fmt, va_list ap);

// At most n bytes of s: the one place where fixed-size text fields are cut.
inline std::string cut(std::string_view s, std::size_t n) {
  return std::string(s.substr(0, n < s.size() ? n : s.size()));
}

// ASCII-only case folding, as the file systems and the package compare names.
char ascii_upper(char c);
char ascii_lower(char c);
std::string to_upper(std::string_view s);
std::string to_lower(std::string_view s);
bool iequals(std::string_view a, std::string_view b);
bool istarts_with(std::string_view s, std::string_view prefix);
// Case-insensitive substring search; npos when absent.
std::size_t ifind(std::string_view hay, std::string_view needle);

bool is_blank(char c);  // blank or tab
std::string trim_blanks(std::string_view s);
// Removes one pair of enclosing double or single quotes.
std::string strip_quotes(const std::string& s);
// The words of s, separated by any run of blanks and tabs.
std::vector<std::string> split_words(std::string_view s);

// The C library's atoi: optional blanks, sign, leading digits; 0 if none.
long leading_number(std::string_view s);

// The text comparison of the criteria. Not relaxed: text equals pattern exactly (case-sensitive). Relaxed: an empty
// pattern matches every text; otherwise true when text is not empty and contains
// pattern, both compared in lower case (ASCII).
bool text_matches(std::string_view text, std::string_view pattern, bool relaxed);

}  // namespace vorla
