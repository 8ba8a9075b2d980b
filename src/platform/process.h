// Programs, signals, console, environment and time zone.
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace vorla::platform {

// Splits a command line into words at blanks and tabs; double quotes group a word
// (the quotes are removed; a"b c"d is one word ab cd, "" an empty word, and an
// unclosed quote runs to the end of the line). There is no escape character, so
// backslashes in paths stay as they are.
std::vector<std::string> split_command(std::string_view line);

// Runs a program with posix_spawn (never a shell) and waits for it. argv[0] is the
// program; a name without '/' is looked for in this process's current directory,
// then along PATH, as a regular file we may execute: first in the exact spelling,
// then in any spelling. A name with '/' (backslashes count) is used as it is,
// resolved without regard to case. cwd, when not empty, is the child's working
// directory (resolved without regard to case); our own current directory is never
// changed. The child gets our environment and no blocked signals. Returns the exit
// status, or -1 when the program cannot be found or started (errno then tells why,
// when the spawn itself failed) or is killed by a signal.
// The child's standard input is /dev/null (a program that asks a question reads
// end of file instead of waiting for us), and every descriptor above 2 is closed
// in it, so no file or lock of this process lives on in a program.
int run_program(const std::vector<std::string>& argv, const std::string& cwd = "");

// A regular file that we may execute (stat follows links).
bool is_executable_file(std::string_view path);
// A name without '/' looked for along PATH only, never in the current directory:
// the exact spelling in each directory first, then any spelling. The full path
// found, or "" when there is none.
std::string find_on_path(std::string_view name);

// The package's signals: interrupt SIGINT, break SIGTERM and SIGHUP, abort SIGABRT.
// Handlers receive the package's own numbers: 2 interrupt, 21 break, 22 abort.
constexpr int kSigInterrupt = 2;
constexpr int kSigBreak = 21;
constexpr int kSigAbort = 22;
// The handler either ends the process or returns; it must not throw, because it
// may be called from ~DeferSignals. While it runs, further package signals are
// dropped. nullptr puts back the default actions (tests).
using AbortHandler = void (*)(int design_signal);
void install_signal_handlers(AbortHandler handler);

// While a DeferSignals object lives, an arriving signal is remembered and handed to
// the handler when the outermost object goes away, so that a write in progress is
// completed first. Outside such a region the handler runs at once, in the signal
// handler. Of several signals in one region the first is the one handed on.
class DeferSignals {
 public:
  DeferSignals();
  ~DeferSignals();
  DeferSignals(const DeferSignals&) = delete;
  DeferSignals& operator=(const DeferSignals&) = delete;
};

// Flushes every stdio stream and calls exit(): static destructors run.
[[noreturn]] void exit_process(int code);

bool stdout_is_terminal();
// The C library's codeset when the host took up a locale, else LC_ALL, LC_CTYPE,
// LANG (the first that is set and not empty) naming UTF-8.
bool locale_is_utf8();

// This process's id (unique among the processes running now).
long process_id();

// Environment.
bool get_env(const char* name, std::string& value);
void set_env(const char* name, const std::string& value);

// Calls tzset().
void take_up_time_zone();
// Offset of local time from UTC at t, in whole hours (tm_gmtoff / 3600, truncated
// toward zero: +05:30 gives 5, -03:30 gives -3). Daylight saving time included.
// Reads the zone last taken up by take_up_time_zone().
int utc_offset_hours(std::time_t t);
// All fields 0 when t cannot be converted.
std::tm local_time(std::time_t t);
// The moment that the local wall-clock reading tm names (out-of-range fields are
// carried over as mktime does; tm_isdst is not looked at: the offset in force at
// that moment is taken; in the hour that a change of offset repeats the earlier
// offset's reading wins, and a reading in the hour it skips is taken with the
// offset before the change, as mktime does). -1 when it cannot be represented. Unlike mktime
// it does not look at the zone's files again on every call: it reads the zone last
// taken up by take_up_time_zone(). *shown, when given, gets the reading at the
// moment returned (normalised: what local_time of it gives).
std::time_t from_local_time(const std::tm& tm, std::tm* shown = nullptr);
std::tm universal_time(std::time_t t);
// Seconds and hundredths (0 to 99) of the current second, from CLOCK_REALTIME.
void now(std::time_t& seconds, int& hundredths);

}  // namespace vorla::platform
