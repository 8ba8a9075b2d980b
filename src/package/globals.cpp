/*
 * Keeps named variables in a vector, oldest first, with a hash index from the lower-cased name to
 * the position in that vector. Setting, reading and unsetting go through the index, so a change to
 * one container must be matched in the other. The rest holds the file box override and runs POSIX
 * extended searches, where a pattern that does not compile is an error text in regex_search and
 * fatal in rx_search.
 */
#include "package/globals.h"

#include <regex.h>

#include <cstdio>
#include <unordered_map>

#include "config/settings.h"
#include "package/fatal.h"
#include "util/text.h"

namespace vorla {

namespace {

GlobalState& store() { return global_state(); }
std::optional<std::string>& fbox_state() { return global_state().fbox; }

}  // namespace

void set_global_var(std::string_view name, std::string_view value) {
  std::string key = cut(name, kGlobalTextLimit);
  std::string text = cut(value, kGlobalTextLimit);
  GlobalState& s = store();
  // The index gets the position the new entry is about to take, so this must come before the
  // push_back: with two entries present, a new name is indexed at 2 and then lands at 2.
  auto [it, added] = s.index.try_emplace(to_lower(key), s.entries.size());
  if (!added) {
    // The entry keeps its place and its first spelling: setting `Abc' and then `ABC' still lists
    // `Abc'.
    s.entries[it->second].value = std::move(text);
    return;
  }
  s.entries.push_back(GlobalVar{std::move(key), std::move(text)});
}

bool get_global_var(std::string_view name, std::string& value) {
  const GlobalState& s = store();
  auto it = s.index.find(to_lower(name.substr(0, kGlobalTextLimit)));
  if (it == s.index.end()) return false;
  value = s.entries[it->second].value;
  return true;
}

void unset_global_var(std::string_view name) {
  GlobalState& s = store();
  auto it = s.index.find(to_lower(name.substr(0, kGlobalTextLimit)));
  if (it == s.index.end()) return;
  std::size_t at = it->second;
  s.index.erase(it);
  s.entries.erase(s.entries.begin() + static_cast<std::ptrdiff_t>(at));
  // Entries behind the erased one have moved down by one. With A, B, C at 0, 1, 2, unsetting B
  // takes C's index from 2 to 1.
  for (auto& [key, position] : s.index)
    if (position > at) --position;
}

std::vector<GlobalVar> global_vars() {
  const std::vector<GlobalVar>& e = store().entries;
  return std::vector<GlobalVar>(e.rbegin(), e.rend());
}

void clear_global_vars() {
  store().entries.clear();
  store().index.clear();
}

const std::optional<std::string>& fbox_override() { return fbox_state(); }

void set_fbox_override(std::optional<std::string> path) { fbox_state() = std::move(path); }

int regex_search(const std::string& text, const std::string& pattern, bool ignore_case,
                 std::string& error) {
  regex_t re;
  int flags = REG_EXTENDED | REG_NOSUB | (ignore_case ? REG_ICASE : 0);
  int rc = regcomp(&re, pattern.c_str(), flags);
  if (rc != 0) {
    char buf[100];
    regerror(rc, &re, buf, sizeof buf);
    error = buf;
    return -1;
  }
  // Any nonzero result of regexec counts as 0, an error during the search included.
  int found = regexec(&re, text.c_str(), 0, nullptr, 0) == 0 ? 1 : 0;
  regfree(&re);
  return found;
}

void print_global_vars() {
  for (const GlobalVar& v : global_vars()) {  // newest first
    std::fwrite(v.name.data(), 1, v.name.size(), stdout);
    std::fputs(" = ", stdout);
    std::fwrite(v.value.data(), 1, v.value.size(), stdout);
    std::fputc('\n', stdout);
  }
  std::fflush(stdout);
}

int rx_search(const std::string& text, std::string pattern, const std::string& prefix) {
  bool fold = settings().rx_ignore_case;
  if (!pattern.empty() && pattern.front() == '~') {
    // Only the first '~' goes: `~~a' searches for `~a' with case folded.
    pattern.erase(0, 1);
    fold = true;
  }
  std::string error;
  int found = regex_search(text, pattern, fold, error);
  if (found < 0)
    fatal(strfmt("%s regular expression syntax : `%s' (%s)", prefix.c_str(),
                 pattern.c_str(), error.c_str()));
  return found;
}

}  // namespace vorla
