// What the log says about the place of a fatal error.
//
// The entry point calls log_fatal_context when a call ends with a fatal error,
// before the clean-up writes anything back, so that the log of a run that a cron
// job ended names the call, the area and the message it was working on.
#pragma once

#include <string>

namespace vorla {

// Logs at level 0 one line: "fatal error in REXX (NAME), area TAG, message N
// (FROM (ADDRESS) -> TO (ADDRESS))", with "no area current" and "no message in
// memory" in place of what there is not. Changes nothing else.
void log_fatal_context(const std::string& call_prefix);

}  // namespace vorla
