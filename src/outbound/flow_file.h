// Flow files (?LO): one file to send per line, "^" in front for "delete after
// sending", "#" for "truncate after sending" (docs/formats/outbound.md).
//
// A line ends at CR, LF or NUL; the next line starts after at most two of them, so
// an empty line between two entries is an entry of its own and a NUL can never
// stop the reader. Lines are kept whole, whatever their length; paths inside are
// never translated.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vorla::outbound {

struct FlowEntry {
  std::size_t offset = 0;  // first byte of the line
  std::size_t length = 0;  // bytes of the line without its line end
  std::size_t next = 0;    // first byte after its line end
};

// The entries of a flow file's bytes, in order. Empty bytes give none.
std::vector<FlowEntry> parse_flow(std::string_view bytes);

// The prefix character of a line ('^', '#') or 0.
char flow_prefix(std::string_view line);
// The line without its prefix.
std::string_view flow_path(std::string_view line);

// A line that may be written into a flow file: not empty, no byte below 0x20 (a
// CR or LF would make it two lines) and not longer than the system's path limit.
bool flow_line_acceptable(std::string_view path);

}  // namespace vorla::outbound
