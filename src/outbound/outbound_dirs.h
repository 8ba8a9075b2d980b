// Directory helpers of the outbound: directories made by several processes at once
// and names listed in the order the outbound tools expect.
#pragma once

#include <string>
#include <vector>

namespace vorla::outbound {

// Makes sure dir exists as a directory (one level, mode 0777 less umask). A
// directory another process made at the same moment counts as made. false, logged
// at level 0 ("outbound: error making dir: `%s' (%s)\n"), when it cannot be made; a
// plain file of that name is left alone.
bool ensure_directory(const std::string& dir);

// Sorts names without regard to case (then by bytes, so the order is total).
void sort_names(std::vector<std::string>& names);

}  // namespace vorla::outbound
