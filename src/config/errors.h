// The printed forms of configuration errors. Every one of them is fatal: the
// message goes to standard error after a bell, is logged at level 0 and the error
// unwinds as FatalError (package/fatal.h). Some messages are printed with one more
// line end than they are logged with; some are preceded by the C library's error
// text for a file name.
#pragma once

#include <cstdio>
#include <string>

#include "package/fatal.h"
#include "platform/fs.h"

namespace vorla {

// "\a%s\n": prints message plus a line end, logs message.
[[noreturn]] inline void fatal_nl(const std::string& message) {
  std::string printed = "\a" + message + "\n";
  std::fputs(printed.c_str(), stderr);
  std::fflush(stderr);
  fatal_logged(message);
}

// The system error of a file operation (report_system_error: "vorlA: can't
// OPERATION `NAME': error text"), then fatal(message). Take error_text with
// platform::last_error_text() right after the failing call, before anything can
// change errno.
[[noreturn]] inline void fatal_after_error(const std::string& operation, const std::string& name,
                                           const std::string& error_text,
                                           const std::string& message) {
  report_system_error(operation, name, error_text);
  fatal(message);
}

}  // namespace vorla
