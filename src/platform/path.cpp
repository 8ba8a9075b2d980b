// Path spelling: separators, directory and file parts, wildcards, and the lookup
// without regard to case that stands in for the case-blind file systems the
// package was written for.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs.h"
#include "util/text.h"

namespace vorla::platform {

std::string native_path(std::string_view path) {
  std::string out(path);
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

bool is_absolute(std::string_view path) {
  return !path.empty() && (path[0] == '/' || path[0] == '\\');
}

static std::size_t last_separator(std::string_view path) {
  return path.find_last_of("/\\");
}

std::string dir_part(std::string_view path) {
  std::size_t slash = last_separator(path);
  if (slash == std::string_view::npos) return std::string();
  return native_path(path.substr(0, slash + 1));
}

std::string file_part(std::string_view path) {
  std::size_t slash = last_separator(path);
  if (slash == std::string_view::npos) return std::string(path);
  return std::string(path.substr(slash + 1));
}

// The entry of dir whose name equals name without regard to ASCII case. When
// several do (possible on a case-sensitive file system) the smallest in byte order
// wins, so the choice does not depend on the order readdir happens to return.
static bool entry_exists(const std::string& path);

// A name with few letters ("12.msg") has few spellings: trying each one costs a
// few lstat calls whatever the size of the directory, where a listing grows with
// it (and a loop creating numbered files would grow with the square).
constexpr int kProbeLetters = 4;

static bool find_case_variant(const std::string& dir, std::string_view name,
                              std::string& found) {
  std::vector<std::size_t> letters;
  for (std::size_t i = 0; i < name.size(); ++i)
    if ((name[i] >= 'a' && name[i] <= 'z') || (name[i] >= 'A' && name[i] <= 'Z'))
      letters.push_back(i);
  if (letters.size() <= static_cast<std::size_t>(kProbeLetters)) {
    std::vector<std::string> spellings;
    for (unsigned mask = 0; mask < (1u << letters.size()); ++mask) {
      std::string s(name);
      for (std::size_t b = 0; b < letters.size(); ++b) {
        char& c = s[letters[b]];
        c = (mask >> b & 1) ? ascii_upper(c) : static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
      }
      spellings.push_back(std::move(s));
    }
    std::sort(spellings.begin(), spellings.end());  // the smallest in byte order wins
    for (const std::string& s : spellings)
      if (entry_exists(dir + s)) {
        found = s;
        return true;
      }
    return false;
  }
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return false;
  bool any = false;
  while (struct dirent* e = readdir(d)) {
    std::string_view candidate(e->d_name);
    if (candidate == "." || candidate == "..") continue;
    if (!iequals(candidate, name)) continue;
    if (!any || candidate < found) {
      found.assign(candidate);
      any = true;
    }
  }
  closedir(d);
  return any;
}

static bool entry_exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

std::string resolve(std::string_view path) {
  std::string given = native_path(path);
  // The common case: the name is spelled as on disk.
  if (given.empty() || entry_exists(given)) return given;

  std::string out;
  std::size_t pos = 0;
  if (given[0] == '/') {
    out = "/";
    pos = 1;
  }
  while (pos <= given.size()) {
    std::size_t slash = given.find('/', pos);
    std::size_t end = slash == std::string::npos ? given.size() : slash;
    std::string_view component(given.data() + pos, end - pos);
    bool last = slash == std::string::npos;
    if (!component.empty() && component != "." && component != "..") {
      std::string exact = out + std::string(component);
      std::string variant;
      if (entry_exists(exact)) {
        out = std::move(exact);
      } else if (find_case_variant(out, component, variant)) {
        out += variant;
      } else {
        // Nothing of that name in any case: the rest cannot exist either.
        out.append(given, pos, std::string::npos);
        return out;
      }
    } else {
      out += component;
    }
    if (last) break;
    out += '/';
    pos = slash + 1;
  }
  return out;
}

bool wildcard_match(std::string_view pattern, std::string_view name) {
  // Greedy matching with one backtrack point: the most recent '*'. That is enough
  // for '*' and '?' patterns and keeps the work linear in practice.
  std::size_t p = 0, n = 0;
  std::size_t star = std::string_view::npos, star_n = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_n = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || ascii_upper(pattern[p]) == ascii_upper(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++star_n;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace vorla::platform
