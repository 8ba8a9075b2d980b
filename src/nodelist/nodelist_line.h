// Reading nodelist text: whole lines and their keyword and number fields.
//
// A nodelist line is "keyword,number,name,place,sysop,phone,speed,flags...". The
// keyword is compared whole and without regard to ASCII case; an empty keyword is
// an ordinary node. Lines are read whole, however long (the FidoNet nodelist of day
// 299 of 2024 has lines of 162 characters), ending at LF with an optional CR before
// it; a line that starts with 0x1A (the DOS end-of-file mark) ends the text.
//
// Shared by the NODELIST index (build and look-up) and the VERSION9 compiler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vorla {

enum class NodelistKind {
  kSkip,       // comment (';' first), empty line or a line shorter than 2 characters
  kMalformed,  // fewer than two commas
  kBadNumber,  // the number field is not 1 to 5 digits of at most 65535
  kNode,       // empty keyword
  kZone,
  kRegion,
  kHost,
  kHub,
  kPvt,
  kHold,
  kDown,
  kOther,  // any other keyword (Point, Boss, ...): no node of the list
};

struct NodelistLine {
  NodelistKind kind = NodelistKind::kSkip;
  std::uint16_t number = 0;  // meaningful from kNode on
};

// Classifies one line, given without its line end. Logs nothing.
NodelistLine parse_nodelist_line(std::string_view line);

// True for Zone, Region and Host: the lines that open a net segment.
inline bool opens_segment(NodelistKind k) {
  return k == NodelistKind::kZone || k == NodelistKind::kRegion || k == NodelistKind::kHost;
}

// Walks the lines of a nodelist text held in memory.
class NodelistLines {
 public:
  explicit NodelistLines(std::string_view text, std::size_t start = 0)
      : text_(text), pos_(start < text.size() ? start : text.size()) {}
  // The next line without its line end, and the offset of its first byte. false at
  // the end of the text or at a line that starts with 0x1A.
  bool next(std::string_view& line, std::size_t& offset);

 private:
  std::string_view text_;
  std::size_t pos_;
};

}  // namespace vorla
