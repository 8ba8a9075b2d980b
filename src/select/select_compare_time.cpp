// Comparers that look at the clock and the file system rather than the message:
// DATE, DAYOFWEEK, FILEAGE and FILES. They work with no message in memory.
#include <cstdio>
#include <ctime>
#include <string>

#include "select/select.h"
#include "select/select_compare.h"
#include "config/block_parsers.h"
#include "config/macros.h"
#include "config/paths.h"
#include "config/settings.h"
#include "package/fatal.h"
#include "package/log.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "util/text.h"

namespace vorla {

namespace {

// The clock is select_now(), the same source select_fage measures ages from.
std::tm today() { return platform::local_time(select_now()); }

// Unused places of a set hold 0; callers ask for 1 to 7, so these never match.
bool has_weekday(const WeekdaySet& set, int weekday) {
  for (int d : set)
    if (d == weekday) return true;
  return false;
}

// An all-zero set means that no weekday was given, which date_matches takes as no restriction.
bool no_weekdays(const WeekdaySet& set) {
  for (int d : set)
    if (d != 0) return false;
  return true;
}

// Weekdays count from Sunday 1 to Saturday 7, tm_wday from Sunday 0.
bool date_matches(const DateItem& d, const std::tm& t) {
  // Month and year are compared in tm's own form, so a DateItem for March 2024 has to hold month 2
  // and year 124.
  return (d.day == kAnyDatePart || d.day == t.tm_mday) &&
         (d.month == kAnyDatePart || d.month == t.tm_mon) &&
         (d.year == kAnyDatePart || d.year == t.tm_year) &&
         (no_weekdays(d.weekdays) || has_weekday(d.weekdays, t.tm_wday + 1));
}

// The files that a path names (wildcards allowed in its last part).
std::vector<platform::DirEntry> files_matching(const std::string& path, std::string& dir) {
  // The directory goes back through dir because old_file_matches needs it to log the full name.
  std::string native = platform::native_path(path);
  dir = platform::dir_part(native);
  return platform::find(dir, platform::file_part(native));
}

bool any_file_matches(const std::string& path) {
  std::string dir;
  return !files_matching(path, dir).empty();
}

// Is some file that path names older than age seconds?
bool old_file_matches(const std::string& path, long age, std::time_t now) {
  std::string dir;
  for (const platform::DirEntry& e : files_matching(path, dir)) {
    if (!older_than(e.mtime, age, now)) continue;
    // Whole days, rounded down: an age of 90000 seconds is logged as 1 day.
    debug_logf(4, "select_fage: `%s' is older than %u days\n", (dir + e.name).c_str(),
               static_cast<unsigned>(age / 86400));
    return true;
  }
  return false;
}

// One entry of a FILES line. With an expression: does a file of its directory have
// a name in which it matches? Without: does a file match the path? A leading '!'
// asks for the opposite.
bool files_entry_holds(const FileEntry& entry) {
  // With an expression the path serves for its '!' alone; the directory searched is
  // entry.directory.
  bool negated = !entry.path.empty() && entry.path.front() == '!';
  bool found = false;
  if (entry.regex) {
    for (const platform::DirEntry& e : platform::find(expand_macros(entry.directory), "*"))
      if (entry.regex->search(e.name)) {
        found = true;
        break;
      }
  } else {
    // The '!' is cut off before macros are expanded, so one that comes out of a macro does not
    // negate.
    found = any_file_matches(expand_macros(negated ? entry.path.substr(1) : entry.path));
  }
  return found != negated;
}

}  // namespace

// Direct data is a date word, optionally followed by weekdays, and both must match. The items of a
// block are alternatives: one match is enough, and an empty block gives 0.
int select_date(const std::string& data, int side, bool block, bool relaxed) {
  const std::tm now = today();
  if (!block) {
    std::string rest = data, word;
    cut_word(rest, word);
    DateItem item;
    if (!read_date_word(word, item))
      fatal(strfmt("select_date error: incorrect date: `%s'", word.c_str()));
    if (!rest.empty() && !read_weekdays(rest, item.weekdays))
      fatal(strfmt("select_date error: incorrect day of week: `%s'", rest.c_str()));
    return date_matches(item, now);
  }
  const DataBlock& b =
      block_or_fatal(kBtDate, data, "select_date error: no such <Data Date> : `%s'\n");
  for (const DateItem& item : b.items_as<DateItem>())
    if (date_matches(item, now)) return 1;
  return 0;
}

int select_dow(const std::string& data, int side, bool block, bool relaxed) {
  const int weekday = today().tm_wday + 1;
  if (!block) {
    WeekdaySet set{};
    if (!read_weekdays(data, set))
      fatal(strfmt("select_dow error: incorrect day of week: `%s'", data.c_str()));
    return has_weekday(set, weekday);
  }
  const DataBlock& b =
      block_or_fatal(kBtDayOfWeek, data, "select_dow error: no such <Data DayOfWeek> : `%s'\n");
  // An item without weekdays matches no day here, whereas in date_matches it would match every
  // day.
  for (const DayOfWeekItem& item : b.items_as<DayOfWeekItem>())
    if (has_weekday(item.weekdays, weekday)) return 1;
  return 0;
}

int select_fage(const std::string& data, int side, bool block, bool relaxed) {
  // Read once, so that all files are measured against the same moment.
  const std::time_t now = select_now();
  if (!block) {
    std::string rest = data, word;
    cut_word(rest, word);
    long age = 0;
    if (!read_direct_age(word, age))
      fatal(strfmt("select_fage error: (direct data), incorrect age : `%s'", word.c_str()));
    // A "#" word moves just the next name into the flag directory: in "# a.flg b.flg" b.flg is
    // looked for as written. The two parts are joined without a separator, so flag_dir must bring
    // its own.
    bool in_flag_dir = false;
    while (cut_word(rest, word)) {
      if (word == "#") {
        in_flag_dir = true;
        continue;
      }
      std::string path = in_flag_dir ? settings().flag_dir + word : word;
      in_flag_dir = false;
      if (old_file_matches(path, age, now)) return 1;
    }
    return 0;
  }
  const DataBlock& b =
      block_or_fatal(kBtFileAge, data, "select_fage error: no such <Data FileAge> : `%s'\n");
  // Every item has its own age, and macros are expanded at the comparison, which the direct form
  // above does not do.
  for (const FileAgeItem& item : b.items_as<FileAgeItem>())
    for (const std::string& file : item.files)
      if (old_file_matches(expand_macros(file), item.age, now)) return 1;
  return 0;
}

// Direct data holds when all its names hold. In a block the entries of one item must all hold, and
// one such item is enough.
int select_files(const std::string& data, int side, bool block, bool relaxed) {
  if (!block) {
    std::string rest = data, word, dir;
    if (rest.front() == '#') {
      cut_word(rest, word);
      if (word == "#") {
        dir = settings().flag_dir;
      } else {
        // "#dir" names a directory, a lone "#" the flag directory. If the directory is missing the
        // answer is 0 even for names with '!'. Unlike in select_fage, the directory applies to all
        // names that follow.
        std::string path = word.substr(1), checked = path;
        if (!check_dir(checked)) {
          debug_logf(0, "select_files error: path doesn't exist : `%s'\n", path.c_str());
          return 0;
        }
        dir = checked;
      }
    }
    // Tested after the directory word is cut off, so "#" with nothing behind it ends here too.
    if (rest.empty()) fatal("select_files error: no filename defined\n");
    while (cut_word(rest, word)) {
      bool negated = word.front() == '!';
      // Equal values mean failure: a plain name without a file, or a '!' name with one.
      if (any_file_matches(dir + (negated ? word.substr(1) : word)) == negated) return 0;
    }
    return 1;
  }
  const DataBlock& b =
      block_or_fatal(kBtFiles, data, "select_files error: no such <Data Files> : `%s'\n");
  for (const FilesItem& item : b.items_as<FilesItem>()) {
    // Stays true for an item without entries, which therefore matches.
    bool all = true;
    for (const FileEntry& entry : item.entries) {
      bool holds = files_entry_holds(entry);
      std::printf("fsearch rc=%d\n", holds ? 1 : 0);
      std::fflush(stdout);
      // The remaining entries of this item are neither searched nor printed; the next item still
      // gets its turn.
      if (!holds) {
        all = false;
        break;
      }
    }
    if (all) return 1;
  }
  return 0;
}

}  // namespace vorla
