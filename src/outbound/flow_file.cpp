/*
 * Splits the bytes of a flow file into lines by offset, separates a line's prefix from its path,
 * and checks paths before they are written.
 */
#include "outbound/flow_file.h"

#include <climits>

namespace vorla::outbound {

namespace {

bool is_line_end(char c) { return c == '\r' || c == '\n' || c == '\0'; }

}  // namespace

// "a\r\n\r\nb" gives "a" at 0, an empty entry at 3 and "b" at 5.
std::vector<FlowEntry> parse_flow(std::string_view bytes) {
  std::vector<FlowEntry> entries;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    FlowEntry e;
    e.offset = pos;
    while (pos < bytes.size() && !is_line_end(bytes[pos])) ++pos;
    e.length = pos - e.offset;
    // At most two line-end bytes belong to the line: a third starts an empty one.
    for (int ends = 0; ends < 2 && pos < bytes.size() && is_line_end(bytes[pos]); ++ends) ++pos;
    e.next = pos;
    entries.push_back(e);
  }
  return entries;
}

char flow_prefix(std::string_view line) {
  return !line.empty() && (line[0] == '^' || line[0] == '#') ? line[0] : 0;
}

std::string_view flow_path(std::string_view line) {
  return flow_prefix(line) ? line.substr(1) : line;
}

bool flow_line_acceptable(std::string_view path) {
  if (path.empty() || path.size() >= PATH_MAX) return false;
  // Compared as unsigned, since a signed char would make bytes from 0x80 up negative and refuse
  // them.
  for (char c : path)
    if (static_cast<unsigned char>(c) < 0x20) return false;
  return true;
}

}  // namespace vorla::outbound
