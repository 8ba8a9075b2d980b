/*
 * Raises errors that end a call, and prints and logs them. fatal and its variants only throw,
 * carrying one text for the log and one for the screen; report_fatal puts both out later.
 * report_system_error writes at once and returns.
 */
#include "package/fatal.h"

#include <cstdio>

#include "package/log.h"

namespace vorla {

void fatal(const std::string& message) { throw FatalError(message, "\a" + message); }

void fatal_nl(const std::string& message) { throw FatalError(message, "\a" + message + "\n"); }

void fatal_after_error(const std::string& operation, const std::string& name,
                       const std::string& error_text, const std::string& message) {
  // Has to come first, because fatal throws.
  report_system_error(operation, name, error_text);
  fatal(message);
}

void report_system_error(const std::string& operation, const std::string& path,
                         const std::string& error_text) {
  std::string text = "vorlA: can't " + operation + " `" + path + "': " + error_text + "\n";
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
  debug_log(0, text);
}

void report_fatal(const FatalError& e) {
  if (!e.printed_out().empty()) {
    std::fputs(e.printed_out().c_str(), stdout);
    std::fflush(stdout);
  }
  if (!e.printed().empty()) {
    std::fputs(e.printed().c_str(), stderr);
    if (e.printed().back() != '\n') std::fputc('\n', stderr);
    std::fflush(stderr);
  }
  if (!e.log_text().empty()) {
    // debug_log can itself throw a FatalError, which must not escape while another one is being
    // reported.
    try {
      debug_log(0, e.log_text());
    } catch (const FatalError&) {
      // The log cannot be written: what was printed is all that can be said.
    }
  }
}

}  // namespace vorla
