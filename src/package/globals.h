// Package-wide variables, the file box override and the regular-expression test.
//
// Package-wide variables outlive a script: they stay for the life of the process,
// so scripts run one after another in one interpreter can hand values on. They are
// also macro values in every expanded text (config/macros.h), after the built-in
// macros. Names are compared without regard to case; names and values hold at most
// kGlobalTextLimit characters.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vorla {

inline constexpr std::size_t kGlobalTextLimit = 255;

struct GlobalVar {
  std::string name;
  std::string value;
};

// The variables and the file box path set by SetFboxPath, owned by the package
// object. The entries are oldest first (a new one is appended, not inserted),
// with an index by folded name: setting and reading cost the same however many
// entries there are.
struct GlobalState {
  std::vector<GlobalVar> entries;
  std::unordered_map<std::string, std::size_t> index;  // folded name -> position
  std::optional<std::string> fbox;
};
GlobalState& global_state();

// Sets name (both texts cut to kGlobalTextLimit): replaces the value of an existing
// entry, otherwise puts a new entry at the front of the list. Setting and reading
// cost the same however many entries there are; unsetting is linear.
void set_global_var(std::string_view name, std::string_view value);
// Returns true and sets value to the value of the first entry (from the front) with
// that name; false when there is none, value unchanged. The name is cut as
// set_global_var cuts it, so every name that was set can be read back.
bool get_global_var(std::string_view name, std::string& value);
// Removes every entry with that name; a name without an entry is no error.
void unset_global_var(std::string_view name);
// A copy of the entries, front (newest) first.
std::vector<GlobalVar> global_vars();
// Removes every entry (tests).
void clear_global_vars();

// The file box directory name that replaces every packet area's own while set;
// nullopt when none is set (the initial state).
const std::optional<std::string>& fbox_override();
void set_fbox_override(std::optional<std::string> path);

// Compiles pattern as a POSIX extended expression (folding case when ignore_case)
// and searches text for a match anywhere. Returns 1 on a match, 0 without one, and
// -1 when the pattern does not compile: error then holds the library's text (at
// most 99 characters). Texts end at their first NUL byte, as every text field does.
int regex_search(const std::string& text, const std::string& pattern, bool ignore_case,
                 std::string& error);

// The work of GetGlobalVar's listing: prints every entry, newest first, as
// "name = value" lines on standard output (the bytes as stored), then flushes.
void print_global_vars();

// The work of rxSearch: a leading '~' of pattern is removed and makes the search
// fold case; otherwise the RXIGNORECASE setting decides. Returns 1 on a match, 0
// without one. Fatal "%s regular expression syntax : `%s' (%s)" (prefix, the
// pattern without its '~', the library's text) when it does not compile.
int rx_search(const std::string& text, std::string pattern, const std::string& prefix);

}  // namespace vorla
