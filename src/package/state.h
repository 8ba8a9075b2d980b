// PackageState: the one process-wide record of the package's lifecycle.
//
// Subsystems keep their own state beside their code (settings in config/, the area
// block in bases/, ...); this record holds what the lifecycle itself owns.
#pragma once

#include <ctime>
#include <string>

namespace vorla {

struct PackageState {
  bool initialised = false;
  std::string home_path;     // VORLA, ending with '/', or "" for the current directory
  std::time_t start_time = 0;
  long messages_read = 0;
  long messages_written = 0;
  // Number of the message in memory; 0 when no message is held.
  long current_message = 0;
  // The "Scanning TAG" line is open on the terminal for the progress count.
  bool progress_line_open = false;
};

PackageState& state();

// Home path followed by name (the first place every named file is looked for).
std::string in_home(const std::string& name);

// True when a message is in memory. Otherwise logs "%s no active message in
// memory\n" with the call prefix at level 3 and returns false; the caller then
// returns the empty result at once.
bool require_message(const std::string& prefix);

}  // namespace vorla
