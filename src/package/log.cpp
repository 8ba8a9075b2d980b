/*
 * Filters diagnostic lines by level and patterns, stamps them with the time and appends them to
 * the log file. debug_log and debug_logf drop unwanted lines early, DebugLog::write makes the full
 * decision, and put does the writing for all of them, closing the file and throwing when it fails.
 * Two helpers stand beside the log: a source of increasing serials and a function that makes sure
 * a directory exists.
 */
#include "package/log.h"

#include <regex.h>

#include <cerrno>
#include <cstdarg>
#include <ctime>

#include "package/fatal.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "util/text.h"

namespace vorla {

struct LogPattern::Compiled {
  regex_t re{};
};

// compiled_ stays null here, which is what makes matches use the plain, case-sensitive substring
// search.
LogPattern::LogPattern(std::string text) : text_(cut(text, 255)) {}

std::unique_ptr<LogPattern> LogPattern::compile(const std::string& text, bool ignore_case,
                                                std::string& error) {
  std::unique_ptr<LogPattern> p(new LogPattern());
  p->text_ = cut(text, 255);
  int flags = REG_EXTENDED | REG_NOSUB | (ignore_case ? REG_ICASE : 0);
  auto compiled = std::make_unique<Compiled>();
  int rc = regcomp(&compiled->re, p->text_.c_str(), flags);
  if (rc != 0) {
    char buf[100];
    regerror(rc, &compiled->re, buf, sizeof buf);
    error = buf;
    // A failed regcomp leaves nothing to regfree. compiled_ is still null at this point, so the
    // destructor of p skips that call.
    return nullptr;
  }
  p->compiled_ = std::move(compiled);
  return p;
}

// Defined here because Compiled is complete only in this file, and unique_ptr needs the complete
// type to delete it.
LogPattern::~LogPattern() {
  if (compiled_) regfree(&compiled_->re);
}

bool LogPattern::matches(const std::string& line) const {
  if (compiled_) return regexec(&compiled_->re, line.c_str(), 0, nullptr, 0) == 0;
  // An empty plain pattern is found in every line.
  return line.find(text_) != std::string::npos;
}

namespace {

bool any_match(const std::vector<std::unique_ptr<LogPattern>>& list, const std::string& text) {
  for (const auto& p : list)
    if (p->matches(text)) return true;
  return false;
}

}  // namespace

std::string log_time_of_day() {
  std::time_t t = std::time(nullptr);
  std::tm tm = platform::local_time(t);
  return strfmt("%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
}

bool DebugLog::open(const std::string& home, const std::string& name) {
  // The two names are joined as they are, so home must end with its own separator. If that fails
  // and home is not empty, the second try uses the current directory.
  std::FILE* f = platform::open_stream(home + name, "a+");
  if (!f && !home.empty()) f = platform::open_stream(name, "a+");
  if (!f) return false;
  file_ = f;
  std::time_t t = std::time(nullptr);
  std::tm tm = platform::local_time(t);
  char date[60];
  std::strftime(date, sizeof date, "%a %d %b %y", &tm);
  put(strfmt("--------  %s, %s %s\n", date, "vorlA", "1.32"), false);
  return true;
}

void DebugLog::put(const std::string& text, bool flush) {
  if (!file_) return;
  bool ok = std::fwrite(text.data(), 1, text.size(), file_) == text.size();
  if (ok && flush) ok = std::fflush(file_) == 0;
  if (!ok) {
    // Close first so that the clean-up's own log lines cannot recurse into here.
    std::fclose(file_);
    // With file_ null, later log calls return quietly instead of failing again.
    file_ = nullptr;
    throw FatalError("", "\afatal: can't write logfile\n");
  }
}

void DebugLog::write(int lvl, const std::string& text) {
  // A line above the debug level still passes when an include pattern matches it. At level 2, a
  // line of level 4 needs such a match, while a line of level 1 needs none.
  if (lvl > level && (include.empty() || !any_match(include, text))) return;
  if (!file_) return;
  // Exclusion comes last and wins over both the level and an include match. Patterns see the text
  // without its time stamp.
  if (!exclude.empty() && any_match(exclude, text)) return;
  std::string line = log_time_of_day() + "  " + text;
  if (text.empty() || text.back() != '\n') line += '\n';
  // Lines of level 6 and up are flushed one by one, so they reach the file even if the process
  // ends abruptly afterwards.
  put(line, lvl > 5);
}

void DebugLog::write_raw(const std::string& text) {
  if (!file_) return;
  std::string line = log_time_of_day() + "  " + text;
  // back() is valid even for an empty text, since the time and two spaces come first.
  if (line.back() != '\n') line += '\n';
  put(line, false);
}

void DebugLog::close_with_summary(long seconds, long read, long written) {
  if (!file_) return;
  std::string text = strfmt("Runtime: %ld Seconds - Messages  Read : %ld  Written : %ld\n",
                            seconds, read, written);
  // The text already ends with a newline; the second one leaves a blank line after the summary.
  put(log_time_of_day() + "  " + text + "\n", true);
  close();
}

void DebugLog::close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

void DebugLog::reset() {
  close();
  level = 0;
  include.clear();
  exclude.clear();
}

void debug_log(int level, std::string_view text) {
  DebugLog& log = debug_log_state();
  if (!log.is_open()) return;
  if (level > log.level && log.include.empty()) return;  // cheap early out
  log.write(level, std::string(text));
}

void debug_logf(int level, const char* fmt, ...) {
  DebugLog& log = debug_log_state();
  if (!log.is_open()) return;
  // Tested before formatting, so an unwanted line costs no string. With include patterns present
  // the text must be built, as only write can match it.
  if (level > log.level && log.include.empty()) return;  // cheap early out
  va_list ap;
  va_start(ap, fmt);
  std::string text = vstrfmt(fmt, ap);
  va_end(ap);
  log.write(level, text);
}

std::uint32_t unique_serial() {
  // The clock in hundredths of a second gives the serials their start; within one
  // hundredth, each further serial is one more than the last, so none waits for
  // the clock and none repeats.
  static std::uint32_t last = 0;
  std::time_t t;
  int h;
  platform::now(t, h);
  // Hundredths stay below 128 and fit the 7 low bits: 10 seconds and 5 hundredths give 1280 + 5 =
  // 1285, and a second call in that hundredth gives 1286. The shift keeps the low 25 bits of the
  // seconds, so v drops back about every 388 days; the serials then go on from last + 1.
  std::uint32_t v = (static_cast<std::uint32_t>(t) << 7) | static_cast<std::uint32_t>(h);
  last = v > last ? v : last + 1;
  return last;
}

void fix_path(const std::string& dir) {
  platform::DirEntry e;
  std::string path = platform::resolve(dir);
  // A trailing separator would make stat follow into the directory; test the name.
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (platform::stat_entry(path, e)) {
    if (e.is_dir) return;
    platform::make_writable(path);
    // Neither result is checked: if the file stays, make_directory fails below and ends in the
    // fatal error.
    platform::remove_file(path);
  }
  if (!platform::make_directory(path)) {
    // Fetched right after the failure, before other calls can change the system's error.
    std::string err = platform::last_error_text();
    report_system_error("make directory", dir, err);
    fatal(strfmt("fix_path: error making dir: `%s'\n", dir.c_str()));
  }
}

}  // namespace vorla
