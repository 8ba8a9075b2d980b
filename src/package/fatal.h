// The one fatal error of the package.
//
// A fatal error prints its message, logs it at level 0 and unwinds as FatalError to
// the REXX entry point, which logs "program aborted \n", runs the clean-up and ends
// the process with exit code 1. Unit tests catch FatalError instead.
#pragma once

#include <stdexcept>
#include <string>

namespace vorla {

class FatalError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Prints "\a" + message on standard error (followed by a line end when the message
// has none, so that the next output starts on a line of its own), logs message at
// level 0, throws.
[[noreturn]] void fatal(const std::string& message);
// For messages whose printed form differs from the logged one: the caller has
// printed already; logs log_text at level 0 (when not empty) and throws.
[[noreturn]] void fatal_logged(const std::string& log_text);
// Throws without printing or logging anything (the caller did both).
[[noreturn]] void fatal_silent(const std::string& what);

// How a failed system call on a file is shown: "vorlA: can't OPERATION `PATH':
// ERROR_TEXT" and a line end on standard error, and the same text logged at level 0.
// operation is a verb ("open", "read", "create", "make directory"); error_text is
// platform::last_error_text() taken right after the failing call.
void report_system_error(const std::string& operation, const std::string& path,
                         const std::string& error_text);

}  // namespace vorla
