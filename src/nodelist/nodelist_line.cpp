/*
 * Cuts a nodelist text into lines and classifies each by its first two fields.
 * NodelistLines::next() yields views into the caller's text, which must outlive them, and
 * parse_nodelist_line() takes one such view.
 */
#include "nodelist/nodelist_line.h"

#include <array>

#include "util/text.h"

namespace vorla {

namespace {

struct Keyword {
  std::string_view name;
  NodelistKind kind;
};

constexpr std::array<Keyword, 8> kKeywords = {{
    {"", NodelistKind::kNode},
    {"Zone", NodelistKind::kZone},
    {"Region", NodelistKind::kRegion},
    {"Host", NodelistKind::kHost},
    {"Hub", NodelistKind::kHub},
    {"Pvt", NodelistKind::kPvt},
    {"Hold", NodelistKind::kHold},
    {"Down", NodelistKind::kDown},
}};

// 1 to 5 digits, at most 65535.
bool read_number(std::string_view text, std::uint16_t& out) {
  // Five digits keep n at 99999 or less, so the sum cannot overflow before the range test. On
  // failure out is left as it was.
  if (text.empty() || text.size() > 5) return false;
  unsigned long n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<unsigned long>(c - '0');
  }
  if (n > 65535) return false;
  out = static_cast<std::uint16_t>(n);
  return true;
}

}  // namespace

NodelistLine parse_nodelist_line(std::string_view line) {
  NodelistLine out;
  if (line.size() < 2 || line.front() == ';') return out;
  std::size_t first = line.find(',');
  // Without a first comma second becomes npos too, so one test covers both cases. ",5,Name" gives
  // an empty keyword and the number text "5".
  std::size_t second = first == std::string_view::npos ? first : line.find(',', first + 1);
  if (second == std::string_view::npos) {
    out.kind = NodelistKind::kMalformed;
    return out;
  }
  std::string_view keyword = line.substr(0, first);
  NodelistKind kind = NodelistKind::kOther;
  for (const Keyword& k : kKeywords)
    if (iequals(k.name, keyword)) kind = k.kind;
  if (!read_number(line.substr(first + 1, second - first - 1), out.number)) {
    // Lines of other kinds are never used, whatever their number field holds.
    out.kind = kind == NodelistKind::kOther ? kind : NodelistKind::kBadNumber;
    return out;
  }
  out.kind = kind;
  return out;
}

bool NodelistLines::next(std::string_view& line, std::size_t& offset) {
  // The position stays on the 0x1A line, so further calls also return false.
  if (pos_ >= text_.size() || text_[pos_] == '\x1A') return false;
  offset = pos_;
  std::size_t end = text_.find('\n', pos_);
  std::size_t stop = end == std::string_view::npos ? text_.size() : end;
  pos_ = end == std::string_view::npos ? text_.size() : end + 1;
  // For "a\r\nb" the first call finds LF at 2, moves stop back to 1 and returns "a"; the next line
  // starts at 3.
  if (stop > offset && text_[stop - 1] == '\r') --stop;
  line = text_.substr(offset, stop - offset);
  return true;
}

}  // namespace vorla
