#include "package/fatal.h"

#include <cstdio>

#include "package/log.h"

namespace vorla {

void fatal(const std::string& message) {
  std::fputs("\a", stderr);
  std::fputs(message.c_str(), stderr);
  if (message.empty() || message.back() != '\n') std::fputc('\n', stderr);
  std::fflush(stderr);
  debug_log(0, message);
  throw FatalError(message);
}

void fatal_logged(const std::string& log_text) {
  if (!log_text.empty()) debug_log(0, log_text);
  throw FatalError(log_text);
}

void fatal_silent(const std::string& what) { throw FatalError(what); }

void report_system_error(const std::string& operation, const std::string& path,
                         const std::string& error_text) {
  std::string text = "vorlA: can't " + operation + " `" + path + "': " + error_text + "\n";
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
  debug_log(0, text);
}

}  // namespace vorla
