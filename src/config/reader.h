// The configuration file reader.
#pragma once

#include <string>

namespace vorla {

// Reads one configuration file (home + name, then name as given) and its includes.
// A missing file is logged at level 1 and defaults apply; every error is fatal.
void read_config(const std::string& home, const std::string& name);

}  // namespace vorla
