// How a fatal error shows on standard error: a bell, the message, and a line end
// when the message has none of its own.
#pragma once

#include <string>

inline std::string printed_fatal(const std::string& message) {
  return "\a" + message + (!message.empty() && message.back() == '\n' ? "" : "\n");
}
