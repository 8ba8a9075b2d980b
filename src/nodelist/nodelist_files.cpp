/*
 * Turns the template words of one data line into file names, one per word, by listing the
 * directory and picking a single match. choose() settles one word, and find_nodelist_files() runs
 * it over the list, collecting into a local vector so that the caller's names are filled only
 * after every word has found a file.
 */
#include "nodelist/nodelist_files.h"

#include "platform/fs.h"
#include "util/text.h"

namespace vorla {

namespace {

// An empty string is refused, so a name with no extension, or one ending in a dot, is no candidate
// for a day-number template.
bool digits_and_dashes(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!(c >= '0' && c <= '9') && c != '-') return false;
  return true;
}

std::string_view extension_of(std::string_view name) {
  std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

// Picks a file for one template; "" when none.
std::string choose(const std::string& dir, std::string word) {
  bool day_number = false;
  std::size_t dot = word.find('.');
  if (dot == std::string::npos) {
    word += ".???";
    day_number = true;
  } else {
    std::string_view after = std::string_view(word).substr(dot + 1);
    day_number = (!after.empty() && after.front() == '*') || after == "???";
  }
  std::vector<platform::DirEntry> found = platform::find(dir, word, platform::FindKind::kFiles);
  if (!day_number) return found.empty() ? "" : found.front().name;
  const platform::DirEntry* best = nullptr;
  long best_number = 0;
  for (const platform::DirEntry& e : found) {
    std::string_view ext = extension_of(e.name);
    if (!digits_and_dashes(ext)) continue;
    long number = leading_number(ext);
    // The comparisons are strict, so of two entries with equal time and equal number the one
    // listed earlier stays. A newer file wins even when its number is lower, as happens after the
    // turn of a year.
    if (!best || e.mtime > best->mtime || (e.mtime == best->mtime && number > best_number)) {
      best = &e;
      best_number = number;
    }
  }
  return best ? best->name : "";
}

}  // namespace

FileSelection find_nodelist_files(const std::string& dir, const std::string& templates,
                                  std::vector<std::string>& names) {
  names.clear();
  std::vector<std::string> words = split_words(templates);
  if (words.size() > kMaxNodelistFiles) return FileSelection::kTooMany;
  std::vector<std::string> chosen;
  for (const std::string& word : words) {
    std::string name = choose(dir, word);
    if (name.empty()) return FileSelection::kNotFound;
    chosen.push_back(name);
  }
  if (chosen.empty()) return FileSelection::kNotFound;
  names = std::move(chosen);
  return FileSelection::kOk;
}

}  // namespace vorla
