#include "package/fatal.h"

#include <cstdio>

#include "package/log.h"

namespace vorla {

void fatal(const std::string& message) {
  std::fputs("\a", stderr);
  std::fputs(message.c_str(), stderr);
  std::fflush(stderr);
  debug_log(0, message);
  throw FatalError(message);
}

void fatal_logged(const std::string& log_text) {
  if (!log_text.empty()) debug_log(0, log_text);
  throw FatalError(log_text);
}

void fatal_silent(const std::string& what) { throw FatalError(what); }

}  // namespace vorla
