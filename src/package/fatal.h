// The one fatal error of the package.
//
// A fatal error is thrown where it is found and carries what is to be printed and
// what is to be logged. Nothing is printed or logged at the throw: the REXX entry
// point reports it once (report_fatal), logs "program aborted \n", runs the
// clean-up and ends the process with exit code 1. Unit tests catch FatalError and
// report it themselves when they look at its output.
#pragma once

#include <stdexcept>
#include <string>

namespace vorla {

class FatalError : public std::runtime_error {
 public:
  // log_text goes to the log at level 0 (nothing when empty), printed to standard
  // error and printed_out to standard output, each exactly as given. what() is
  // log_text, or printed when nothing is logged.
  FatalError(std::string log_text, std::string printed, std::string printed_out = {})
      : std::runtime_error(log_text.empty() ? printed : log_text),
        log_text_(std::move(log_text)),
        printed_(std::move(printed)),
        printed_out_(std::move(printed_out)) {}

  const std::string& log_text() const { return log_text_; }
  const std::string& printed() const { return printed_; }
  const std::string& printed_out() const { return printed_out_; }

 private:
  std::string log_text_;
  std::string printed_;
  std::string printed_out_;
};

// The common form: "\a" + message on standard error, message in the log.
[[noreturn]] void fatal(const std::string& message);
// The same with one more line end on the screen (the configuration's and the
// cursor's messages).
[[noreturn]] void fatal_nl(const std::string& message);
// The system error of a file operation (report_system_error), then the common
// form. Take error_text right after the failing call.
[[noreturn]] void fatal_after_error(const std::string& operation, const std::string& name,
                                    const std::string& error_text, const std::string& message);

// Prints and logs e: standard output part, standard error part (with a line end
// after it when it has none, so that the next output starts on a line of its
// own), log line. Called once for each fatal error, by the entry point that caught
// it.
void report_fatal(const FatalError& e);

// How a failed system call on a file is shown: "vorlA: can't OPERATION `PATH':
// ERROR_TEXT" and a line end on standard error, and the same text logged at level 0.
// operation is a verb ("open", "read", "create", "make directory"); error_text is
// platform::last_error_text() taken right after the failing call.
void report_system_error(const std::string& operation, const std::string& path,
                         const std::string& error_text);

}  // namespace vorla
