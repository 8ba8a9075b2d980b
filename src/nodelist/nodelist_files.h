// Choosing the nodelist files of a NODELIST or VERSION9 data line from its
// templates.
#pragma once

#include <string>
#include <vector>

namespace vorla {

// At most this many templates (and so files) per data line.
inline constexpr std::size_t kMaxNodelistFiles = 10;

enum class FileSelection {
  kOk,
  kNotFound,  // some template matched no file
  kTooMany,   // more than kMaxNodelistFiles templates
};

// For each template word of templates, in order: a word without '.' gets ".???"
// appended. A day-number template (no '.' written, '*' right after the first '.', or
// exactly "???" after it) takes, of the normal files of dir that match it without
// regard to case, those whose extension (after the last '.') is made of digits and
// '-' only, and chooses the newest: the latest modification time, then the highest
// extension number. Any other template takes the first match in name order.
// names gets the chosen file names (without directory, as spelled on disk) on
// kOk; on any other result it is left empty. Logs nothing.
FileSelection find_nodelist_files(const std::string& dir, const std::string& templates,
                                  std::vector<std::string>& names);

}  // namespace vorla
