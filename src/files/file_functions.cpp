/*
 * Deletes, creates or appends to files picked by one shared form of argument. file_argument splits
 * that argument into text, direct and rest; each operation then uses rest when direct is set and
 * otherwise looks text up through files_block. An empty direct list or an unknown block ends in
 * fatal. kill_files and create_files pass the names to kill_one or create_one and fold the
 * outcomes into one result, while write_string settles on one path and builds all its bytes before
 * it opens the file.
 */
#include "files/file_functions.h"

#include <cstdio>
#include <vector>

#include "config/block_items.h"
#include "config/blocks.h"
#include "config/macros.h"
#include "config/paths.h"
#include "package/fatal.h"
#include "package/log.h"
#include "platform/fs.h"
#include "util/text.h"

namespace vorla {

namespace {

// The format in unknown must take exactly one string, the tag. The dereference after the check
// relies on fatal not returning.
const DataBlock& files_block(const std::string& tag, const char* unknown) {
  const DataBlock* block = find_block(kBtFiles, tag);
  if (!block) fatal(strfmt(unknown, tag.c_str()));
  return *block;
}

// Wildcards are not expanded: a name holding one names no file here.
bool has_wildcard(const std::string& path) { return path.find_first_of("*?") != std::string::npos; }

// When no entry of path's directory has exactly its name but at least `least`
// entries have it without regard to case, logs them at level 2 and which one the
// case rule takes (the first in byte order).
void report_case_matches(const char* who, const std::string& path, std::size_t least) {
  std::string native = platform::native_path(path);
  std::string name = platform::file_part(native);
  if (name.empty()) return;
  // The common case, a name spelled as on disk or not there at all, needs no
  // listing of the directory.
  platform::DirEntry entry;
  if (!platform::stat_entry(native, entry) || entry.name == name) return;
  std::vector<platform::DirEntry> found =
      platform::find(platform::dir_part(native), name, platform::FindKind::kAll);
  if (found.size() < least) return;
  std::string names;
  for (const platform::DirEntry& e : found) {
    // A match spelled exactly as asked leaves no doubt about which file is meant, so the collected
    // names are dropped and nothing is logged.
    if (e.name == name) return;
    names += (names.empty() ? "`" : ", `") + e.name + "'";
  }
  // Both callers pass a least of 1 or more, so found is not empty here and front() is valid; a
  // least of 0 would break that.
  debug_logf(2, "%s: no file `%s' in this spelling; %zu in other case (%s), `%s' is taken\n", who,
             path.c_str(), found.size(), names.c_str(), found.front().name.c_str());
}

bool kill_one(const std::string& path) {
  bool ok = false;
  if (!has_wildcard(path)) {
    // Two matches are needed before deletion is ambiguous; a single file in another case is simply
    // the one taken.
    report_case_matches("kill_file", path, 2);
    ok = platform::remove_file(path);
  }
  if (ok)
    debug_logf(2, "kill_file: file `%s' deleted Ok\n", path.c_str());
  else
    debug_logf(2, "kill_file: error deleting  file `%s'\n", path.c_str());
  return ok;
}

// Creates path exclusively (an existing file of any spelling is left alone).
bool create_one(const std::string& path) {
  if (has_wildcard(path)) return false;
  // One match in another case is already worth logging here, since it is enough to make the
  // creation fail.
  report_case_matches("CreateFile", path, 1);
  platform::File file;
  if (!file.open(path, platform::File::kCreateExclusive)) return false;
  file.close();
  return true;
}

}  // namespace

// The word is the prefix being tested, not the text searched: "@fi" matches the first three
// characters of "@files", while "@fx" fails at the third.
bool is_direct_files_word(const std::string& word) {
  return !word.empty() && word.size() <= 6 && istarts_with("@files", word);
}

FileArgument file_argument(const std::string& text) {
  FileArgument a;
  a.text = text;
  std::string word;
  // cut_word takes the first word off rest, so "@f a.flg b.flg" leaves "a.flg b.flg" with direct
  // set. For a block tag rest is not used; the lookup takes the whole text.
  a.rest = a.text;
  cut_word(a.rest, word);
  a.direct = is_direct_files_word(word);
  return a;
}

// The argument is taken by value because cut_word eats a.rest while the list is walked.
bool kill_files(FileArgument a, const std::string& prefix) {
  debug_logf(4, "kill_file: blockname or filespecs to kill after all expansions: `%s'\n",
             a.text.c_str());
  bool all = true;
  if (a.direct) {
    debug_logf(4, "kill_file: got filespec directly: `%s'\n", a.rest.c_str());
    // Without this check an empty list would run the loop zero times and report success.
    if (a.rest.empty()) fatal(strfmt("%s syntax: `%s'\n", prefix.c_str(), a.text.c_str()));
    // kill_one stands left of && so that it still runs after an earlier failure; with the operands
    // swapped, the first failure would stop all later deletions.
    std::string word;
    while (cut_word(a.rest, word)) all = kill_one(word) && all;
  } else {
    const DataBlock& block = files_block(a.text, "kill_file error:  no such <Data Files> : `%s'\n");
    // The '!' is looked for in the stored path, before macros are expanded. Skipped entries do not
    // affect the result, so a block holding nothing else gives true.
    for (const FilesItem& line : block.items_as<FilesItem>())
      for (const FileEntry& entry : line.entries)
        if (entry.path.empty() || entry.path.front() != '!')
          all = kill_one(expand_macros(entry.path)) && all;
  }
  return all;
}

// Files created before a failure stay in place. A name listed twice makes the result false,
// because the second exclusive creation finds the file from the first.
bool create_files(FileArgument a, const std::string& prefix) {
  debug_logf(4, "CreateFile: blockname or filespecs to create after all expansions: `%s'\n",
             a.text.c_str());
  bool all = true;
  if (a.direct) {
    debug_logf(4, "createfile: got filespec directly: `%s'\n", a.rest.c_str());
    if (a.rest.empty()) fatal(strfmt("%s syntax: `%s'\n", prefix.c_str(), a.text.c_str()));
    std::string word;
    while (cut_word(a.rest, word)) {
      if (create_one(word)) {
        debug_logf(2, "CreatelFile: file `%s' created OK\n", word.c_str());
      } else {
        debug_logf(2, "CreateFile: error creating  file `%s'\n", word.c_str());
        all = false;
      }
    }
  } else {
    const DataBlock& block = files_block(a.text, "create_file: no such <Data Files> : `%s'\n");
    for (const FilesItem& line : block.items_as<FilesItem>()) {
      for (const FileEntry& entry : line.entries) {
        if (!entry.path.empty() && entry.path.front() == '!') continue;
        std::string path = expand_macros(entry.path);
        if (create_one(path)) {
          debug_logf(2, "CreateFile: file `%s' created OK\n", path.c_str());
        } else {
          // The entry as the block holds it, before expansion.
          debug_logf(2, "CreateFile: error creating  file `%s'\n", entry.path.c_str());
          all = false;
        }
      }
    }
  }
  return all;
}

void write_string(const FileArgument& a, const std::string& text,
                  const StemLinesOf& stem_lines, const std::string& prefix) {
  std::string path;
  if (a.direct) {
    if (a.rest.empty()) fatal(strfmt("%s syntax: `%s'\n", prefix.c_str(), a.text.c_str()));
    path = a.rest;
  } else {
    const DataBlock& block = files_block(a.text, "select, no such <Data Files> : `%s'\n");
    const auto& lines = block.items_as<FilesItem>();
    // When the block has no line or its first line has no entry, path stays empty and is handed to
    // open like that.
    if (!lines.empty() && !lines.front().entries.empty()) path = lines.front().entries.front().path;
  }

  std::string bytes;
  // A final dot without a leading one marks a stem, so "Done." is looked up as a stem name, while
  // "." alone is written as plain text.
  if (!text.empty() && text.front() != '.' && text.back() == '.') {
    for (const std::string& line : stem_lines(text)) bytes += line + "\n";
  } else if (!text.empty() && text.back() == '\\') {
    // "ab\" gives just "ab", so the next append continues the same line. A lone "\" leaves bytes
    // empty and the write below is skipped.
    bytes = text.substr(0, text.size() - 1);
  } else {
    bytes = text + "\r\n";
  }

  platform::File file;
  if (!file.open(path, platform::File::kAppend)) {
    report_system_error("open", path, platform::last_error_text());
    fatal(strfmt("%s can`t open file `%s'\n", prefix.c_str(), path.c_str()));
  }
  // Unlike a failed open, a failed write does not go through fatal, so control still reaches the
  // close below.
  if (!bytes.empty() && !file.append(bytes.data(), bytes.size())) {
    report_system_error("write", path, platform::last_error_text());
    std::string message = strfmt("%s can`t write file `%s'\n", prefix.c_str(), path.c_str());
    std::fprintf(stderr, "\a%s", message.c_str());
    std::fflush(stderr);
    debug_log(0, message);
  }
  file.close();
}

}  // namespace vorla
