// Network addresses: the one address type, zone:net/node.point@domain, its two text
// parsers (strict, and patterns with the wildcards '*' and '#'), its text form,
// equality and the pattern match used by selection, routing and the packers.
//
// A FidoAddress is a plain value, copied everywhere. Two values of a part are reserved
// for patterns: 65535 ('*', any value) and 65534 ('#', the nodelist-level wildcard
// whose meaning depends on its position, see comp_aadrs). A concrete address holds
// them only when its text said -1 or -2.
//
// The parsers and format_address log nothing and touch no global state. comp_aadrs
// asks the nodelists (address/uplinks.h) for '#' patterns and logs its hub-segment
// checks at level 5.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorla {

// '*': matches any value in its position.
inline constexpr std::uint16_t kAnyPart = 0xFFFF;
// '#': zone level in the net, region level in the node, hub segment in the point.
inline constexpr std::uint16_t kNodelistPart = 0xFFFE;
// The domain is a text field of 63 characters (64 bytes with its terminator on disk).
inline constexpr std::size_t kDomainLength = 63;

class FidoAddress {
 public:
  std::uint16_t zone = 0;
  std::uint16_t net = 0;
  std::uint16_t node = 0;
  std::uint16_t point = 0;  // 0 for the node itself

  FidoAddress() = default;
  FidoAddress(std::uint16_t zone_, std::uint16_t net_, std::uint16_t node_,
              std::uint16_t point_ = 0, std::string_view domain = {});

  // The network domain, empty when unknown. Never longer than kDomainLength and
  // never holds a NUL byte.
  const std::string& domain() const { return domain_; }
  // The one place the domain is set: the text up to its first NUL byte (as a
  // terminated field would hold it), cut to kDomainLength.
  void set_domain(std::string_view text);

 private:
  std::string domain_;
};

// The splitter of both parsers. Splits text at an ordered list of separators and
// returns separators.size() + 1 fields: the first separator is looked for anywhere
// in the text and field 1 is what precedes it; the search for the next separator
// goes on after it, and so on; the last field is whatever follows the last separator
// found. When a separator is not found, all the remaining text is the current field
// and every later field is empty. The views point into text.
// The parsers split by ":/@" (zone, net, node-and-point, domain), then the
// node-and-point text by "." (node, point).
std::vector<std::string_view> split_fields(std::string_view text, std::string_view separators);

// Strict parse of "zone:net/node[.point][@domain]". Each of zone, net, node and point
// (cut to 7 characters; the node-and-point text first cut to 11) must be non-empty
// and hold only '0'-'9' and '-'; it is read as a signed decimal number and stored
// modulo 65536 (so "-1" is 65535, "-2" 65534). An empty point is 0; the domain text
// (possibly empty) is stored through set_domain. Blanks are not trimmed.
// Returns true and sets out on success; returns false and leaves out unchanged
// otherwise. Never logs.
bool parse_address(std::string_view text, FidoAddress& out);

// The same text form, where a part may also be exactly "*" (stored as 65535) or
// exactly "#" (65534). A pattern without a point ("2:345/*") has point 0 and so
// matches nodes only; "2:345/*.*" matches every point.
// Returns true and sets out on success; false with out unchanged otherwise.
bool parse_address_pattern(std::string_view text, FidoAddress& out);

// "zone:net/node", then ".point" when point is not 0. A part of 65535 is written '*',
// every other value (65534 included) as its unsigned decimal number. The domain is
// never written: a caller that wants it appends "@" and the domain itself.
std::string format_address(const FidoAddress& address);

// Equality of zone, net, node and point; the domain is not compared.
bool same_address(const FidoAddress& a, const FidoAddress& b);

// True for the two pattern values 65535 and 65534.
bool is_wildcard(std::uint16_t value);

// Does the concrete address match the pattern? The first step that decides wins:
//   zone differs and the pattern zone is no wildcard: no match;
//   pattern net '#': the zone-level nodelist test (listed_at_zone_level);
//   net differs and the pattern net is no wildcard: no match;
//   pattern node '#': the region-level nodelist test (listed_at_region_level);
//   pattern point not '#': node must equal or be a wildcard, point must equal or be '*';
//   pattern point '#': is the address in the hub segment of the pattern's node (the
//     pattern's wildcards taken from the address), logged at level 5.
// The domain plays no part.
bool comp_aadrs(const FidoAddress& address, const FidoAddress& pattern);

// The first word of text (at most its first 255 characters, words separated by
// blanks and commas) that parse_address accepts. Returns true and sets out to it;
// false with out unchanged when no word parses.
bool first_address_in_text(std::string_view text, FidoAddress& out);

}  // namespace vorla
