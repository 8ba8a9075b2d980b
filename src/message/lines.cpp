/*
 * Sorts message lines by their first characters and reads values out of kludge lines. One constant
 * table serves two lookups: find_kludge needs the SOH and ignores case, while kludge_kind does
 * neither. The entry from find_kludge then tells kludge_value how long a name to skip.
 */
#include "message/lines.h"

#include "util/text.h"

namespace vorla {

namespace {

// Both lookups return the first prefix match, so a name that begins with another entry's name must
// stand before it.
constexpr KludgeDef kKludges[] = {
    {"AREA", KludgeId::kArea, 1},     {"DOMAIN", KludgeId::kDomain, 1},
    {"FLAGS", KludgeId::kFlags, 1},   {"FMPT", KludgeId::kFmpt, 1},
    {"INTL", KludgeId::kIntl, 1},     {"MSGID", KludgeId::kMsgid, 1},
    {"PATH", KludgeId::kPath, 2},     {"PID", KludgeId::kPid, 1},
    {"REPLY", KludgeId::kReply, 1},   {"SEEN-BY", KludgeId::kSeenBy, 2},
    {"TID", KludgeId::kTid, 1},       {"TOPT", KludgeId::kTopt, 1},
    {"Via", KludgeId::kVia, 2},       {"Recv", KludgeId::kRecv, 2},
};

// Kludge values are read from the first 127 characters of their line.
constexpr std::size_t kKludgeLineLimit = 127;

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

}  // namespace

bool is_via(std::string_view line) {
  return line.size() >= 4 && line[0] == kSoh && iequals(line.substr(1, 3), "Via");
}

bool is_body_line(std::string_view line) {
  return !is_kludge(line) && !is_tearline(line) && !is_origin(line);
}

// A lone LF does not count here, although strip_line_end removes it.
bool has_line_end(std::string_view line) {
  if (line.empty()) return false;
  if (line.back() == '\r') return true;
  return line.size() >= 2 && line.back() == '\n' && line[line.size() - 2] == '\r';
}

std::string_view strip_line_end(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  return line;
}

// The result points into the static table, so it stays valid after line is gone.
const KludgeDef* find_kludge(std::string_view line) {
  if (line.empty() || line[0] != kSoh) return nullptr;
  std::string_view text = line.substr(1);
  if (text.empty()) return nullptr;
  const char first = ascii_lower(text[0]);
  for (const KludgeDef& k : kKludges)
    if (ascii_lower(k.name[0]) == first && istarts_with(text, k.name)) return &k;
  return nullptr;
}

std::string kludge_value(std::string_view line, const KludgeDef& def) {
  line = strip_line_end(line.substr(0, kKludgeLineLimit));
  // SOH and the name; a line cut short by the 127-character limit has no value.
  std::size_t pos = 1 + def.name.size();
  // For "\x01MSGID: 2:345", pos starts at 6, the colon moves it to 7 and the blank to 8, where the
  // value begins.
  if (pos < line.size() && line[pos] == ':') ++pos;
  ++pos;  // the character after the name or colon, normally the blank
  return pos < line.size() ? std::string(line.substr(pos)) : std::string();
}

// insert_lines stops at kind 2, so "\x01VIA", giving 0, is passed over there.
int kludge_kind(std::string_view line) {
  if (!line.empty() && line[0] == kSoh) line.remove_prefix(1);
  for (const KludgeDef& k : kKludges)
    if (starts_with(line, k.name)) return k.kind;
  return 0;
}

}  // namespace vorla
