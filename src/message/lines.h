// What each line of a message text is: the line classes and the kludge table.
//
// Every test looks at the start of a line only and works on lines of any length
// and content (a line of a damaged text may hold any byte). Nothing here logs or
// touches global state.
#pragma once

#include <string>
#include <string_view>

namespace vorla {

inline constexpr char kSoh = '\x01';

// The tests of the line classes are inline: they run for every line of every
// message read, and most lines fail on their first character.

// Kludge line: begins with SOH, or with "SEEN-BY" (exact case).
inline bool is_kludge(std::string_view line) {
  return !line.empty() && (line[0] == kSoh || (line[0] == 'S' && line.starts_with("SEEN-BY")));
}
// Via line: SOH and "Via", the three letters without regard to case.
bool is_via(std::string_view line);
// Tear line: begins with "--- ", or is exactly "---" and CR.
inline bool is_tearline(std::string_view line) {
  return !line.empty() && line[0] == '-' && (line.starts_with("--- ") || line == "---\r");
}
// Origin line: begins with " * Origin:" (exact).
inline bool is_origin(std::string_view line) {
  return !line.empty() && line[0] == ' ' && line.starts_with(" * Origin:");
}
// Area line of echomail: begins with "AREA:" (exact); only the first line of a
// text can be one.
inline bool is_area_line(std::string_view line) {
  return !line.empty() && line[0] == 'A' && line.starts_with("AREA:");
}
// Body line: neither a kludge, a tear nor an origin line (the area line is one).
bool is_body_line(std::string_view line);

// True when line ends with its line end: CR, or CR and LF.
bool has_line_end(std::string_view line);
// line without its trailing CR and LF characters.
std::string_view strip_line_end(std::string_view line);

// The known kludges, in table order.
enum class KludgeId {
  kArea,
  kDomain,
  kFlags,
  kFmpt,
  kIntl,
  kMsgid,
  kPath,
  kPid,
  kReply,
  kSeenBy,
  kTid,
  kTopt,
  kVia,
  kRecv,
};

struct KludgeDef {
  std::string_view name;  // "AREA", "SEEN-BY", "Via", ...
  KludgeId id;
  int kind;  // 1 header kludge, 2 trailing kludge (after the body)
};

// The kludge of a line beginning with SOH: the first table name that is a prefix
// of the text after the SOH, compared without regard to case (so REPLYADDR is
// taken as REPLY). nullptr for a line without SOH or with an unknown kludge.
const KludgeDef* find_kludge(std::string_view line);

// The value of a kludge line of kludge def: the line is cut to 127 characters and
// its trailing CR and LF characters are removed; the value is what follows the
// name, after one optional colon and one further character (normally the blank).
// For "\x01MSGID: 2:345/67 1a2b3c4d\r" that is "2:345/67 1a2b3c4d".
// REQUIRES: def == find_kludge(line).
std::string kludge_value(std::string_view line, const KludgeDef& def);

// The kind of a kludge line, 1 or 2, or 0 for an unknown one. A leading SOH is
// skipped and the names are compared with exact case (as prefixes, like
// find_kludge), so "SEEN-BY ..." and "\x01Via ..." give 2 and "\x01VIA ..." 0.
int kludge_kind(std::string_view line);

}  // namespace vorla
