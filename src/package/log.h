// The diagnostic log (vorlA.log): leveled lines, include and exclude patterns, the
// action line of the message in memory and the runtime summary.
//
// Lines logged before the log file is open are dropped. A failed write is fatal.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vorla {

// One include or exclude pattern: plain substring, or a compiled POSIX extended
// expression when regular expressions were on when it was read.
class LogPattern {
 public:
  // Plain pattern.
  explicit LogPattern(std::string text);
  // Compiles text; on failure returns nullptr and sets error (the library's text).
  static std::unique_ptr<LogPattern> compile(const std::string& text, bool ignore_case,
                                             std::string& error);
  ~LogPattern();
  LogPattern(const LogPattern&) = delete;
  LogPattern& operator=(const LogPattern&) = delete;

  bool matches(const std::string& line) const;
  const std::string& text() const { return text_; }
  bool is_regex() const { return compiled_ != nullptr; }

 private:
  struct Compiled;  // the POSIX expression, kept out of this header
  LogPattern() = default;
  std::string text_;
  std::unique_ptr<Compiled> compiled_;
};

class DebugLog {
 public:
  DebugLog() = default;
  ~DebugLog() { close(); }
  DebugLog(const DebugLog&) = delete;
  DebugLog& operator=(const DebugLog&) = delete;

  int level = 0;
  std::vector<std::unique_ptr<LogPattern>> include;
  std::vector<std::unique_ptr<LogPattern>> exclude;

  bool is_open() const { return file_ != nullptr; }
  // Opens home + name, then name as given, for appending; writes the header line.
  // false when neither opens (nothing written).
  bool open(const std::string& home, const std::string& name);
  // Writes one line at level if wanted (debug level, include and exclude lists).
  void write(int level, const std::string& text);
  // The Log function's form: time, text, no filters, no flush.
  void write_raw(const std::string& text);
  // Runtime summary, flush and close. Nothing when not open.
  void close_with_summary(long seconds, long read, long written);
  // Closes without a summary (tests).
  void close();
  // Clears level and pattern lists (tests and reset of the process state).
  void reset();

 private:
  void put(const std::string& text, bool flush);
  std::FILE* file_ = nullptr;
};

DebugLog& debug_log_state();

// debug_log(level, text): the writer every part calls.
void debug_log(int level, std::string_view text);
void debug_logf(int level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Time of day "HH:MM:SS" in local time.
std::string log_time_of_day();

// Strictly increasing 32-bit serial from the time: (seconds << 7) | hundredths, or
// one more than the last serial when the clock has not moved on; never waits.
std::uint32_t unique_serial();
// Makes sure dir exists as a directory; a plain file of that name is deleted first.
// Fatal when it cannot be made.
void fix_path(const std::string& dir);

}  // namespace vorla
