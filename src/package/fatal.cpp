#include "package/fatal.h"

#include <cstdio>

#include "package/log.h"

namespace vorla {

void fatal(const std::string& message) { throw FatalError(message, "\a" + message); }

void fatal_nl(const std::string& message) { throw FatalError(message, "\a" + message + "\n"); }

void fatal_after_error(const std::string& name, const std::string& error_text,
                       const std::string& message) {
  throw FatalError(message, name + ": " + error_text + "\n\a" + message);
}

void report_fatal(const FatalError& e) {
  if (!e.printed_out().empty()) {
    std::fputs(e.printed_out().c_str(), stdout);
    std::fflush(stdout);
  }
  if (!e.printed().empty()) {
    std::fputs(e.printed().c_str(), stderr);
    std::fflush(stderr);
  }
  if (!e.log_text().empty()) {
    try {
      debug_log(0, e.log_text());
    } catch (const FatalError&) {
      // The log cannot be written: what was printed is all that can be said.
    }
  }
}

}  // namespace vorla
