#include "address/address.h"

#include "address/uplinks.h"
#include "package/log.h"
#include "util/text.h"

namespace vorla {

namespace {

// Longest text of one of zone, net, node and point that is looked at; the rest of a
// longer part is ignored, not an error.
constexpr std::size_t kPartLength = 7;
// The node-and-point text is cut before it is split into node and point.
constexpr std::size_t kNodePointLength = 11;
// first_address_in_text looks at this much of its text.
constexpr std::size_t kTextLength = 255;

bool is_numeric_part(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

// One part: the 7-character cut, then the numeric test, then the signed conversion
// kept modulo 65536. With patterns, exactly "*" or "#" are the two wildcards.
bool parse_part(std::string_view text, bool pattern, std::uint16_t& out) {
  std::string_view s = text.substr(0, kPartLength);
  if (is_numeric_part(s)) {
    // At most 7 characters: no overflow. "1-2" reads as 1 and "--1" as 0, as atoi does.
    out = static_cast<std::uint16_t>(leading_number(s));
    return true;
  }
  if (pattern && s == "*") {
    out = kAnyPart;
    return true;
  }
  if (pattern && s == "#") {
    out = kNodelistPart;
    return true;
  }
  return false;
}

// split_fields into fields[0 .. separators.size()], which must have room for them.
void split_into(std::string_view text, std::string_view separators, std::string_view* fields) {
  std::string_view rest = text;
  std::size_t i = 0;
  for (; i < separators.size(); ++i) {
    std::size_t at = rest.find(separators[i]);
    if (at == std::string_view::npos) break;
    fields[i] = rest.substr(0, at);
    rest = rest.substr(at + 1);
  }
  fields[i] = rest;  // the field where the search stopped; later ones stay empty
}

bool parse(std::string_view text, bool pattern, FidoAddress& out) {
  std::string_view f[4], np[2];
  split_into(text, ":/@", f);
  split_into(f[2].substr(0, kNodePointLength), ".", np);
  std::string_view point_text = np[1].empty() ? std::string_view("0") : np[1];

  FidoAddress a;
  if (!parse_part(f[0], pattern, a.zone) || !parse_part(f[1], pattern, a.net) ||
      !parse_part(np[0], pattern, a.node) || !parse_part(point_text, pattern, a.point))
    return false;
  a.set_domain(f[3]);
  out = std::move(a);
  return true;
}

std::string part_text(std::uint16_t v) {
  return v == kAnyPart ? std::string("*") : std::to_string(v);
}

}  // namespace

FidoAddress::FidoAddress(std::uint16_t zone_, std::uint16_t net_, std::uint16_t node_,
                         std::uint16_t point_, std::string_view domain)
    : zone(zone_), net(net_), node(node_), point(point_) {
  set_domain(domain);
}

void FidoAddress::set_domain(std::string_view text) {
  std::size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  domain_ = cut(text, kDomainLength);
}

std::vector<std::string_view> split_fields(std::string_view text, std::string_view separators) {
  std::vector<std::string_view> fields(separators.size() + 1);
  split_into(text, separators, fields.data());
  return fields;
}

bool parse_address(std::string_view text, FidoAddress& out) { return parse(text, false, out); }

bool parse_address_pattern(std::string_view text, FidoAddress& out) {
  return parse(text, true, out);
}

std::string format_address(const FidoAddress& a) {
  std::string s = part_text(a.zone) + ':' + part_text(a.net) + '/' + part_text(a.node);
  if (a.point != 0) s += '.' + part_text(a.point);
  return s;
}

bool same_address(const FidoAddress& a, const FidoAddress& b) {
  return a.zone == b.zone && a.net == b.net && a.node == b.node && a.point == b.point;
}

bool is_wildcard(std::uint16_t value) { return value == kAnyPart || value == kNodelistPart; }

bool comp_aadrs(const FidoAddress& address, const FidoAddress& pattern) {
  if (pattern.zone != address.zone && !is_wildcard(pattern.zone)) return false;
  if (pattern.net == kNodelistPart) return listed_at_zone_level(address);
  if (pattern.net != address.net && !is_wildcard(pattern.net)) return false;
  if (pattern.node == kNodelistPart) return listed_at_region_level(address);
  if (pattern.point != kNodelistPart) {
    if (pattern.node != address.node && !is_wildcard(pattern.node)) return false;
    return pattern.point == address.point || pattern.point == kAnyPart;
  }

  // Hub segment "zone:net/node.#": the pattern names the hub, its wildcards standing
  // for the address's own values.
  FidoAddress hub(is_wildcard(pattern.zone) ? address.zone : pattern.zone,
                  is_wildcard(pattern.net) ? address.net : pattern.net,
                  is_wildcard(pattern.node) ? address.node : pattern.node, 0);
  debug_logf(5, "comp_aadrs: check if node %s is in hub segment of %s\n",
             format_address(address).c_str(), format_address(hub).c_str());
  bool in = is_in_hub_segment(address, hub);
  debug_log(5, in ? "comp_aadrs: addrs match ok\n" : "comp_aadrs: addrs don`t match\n");
  return in;
}

bool first_address_in_text(std::string_view text, FidoAddress& out) {
  std::string_view rest = text.substr(0, kTextLength);
  while (!rest.empty()) {
    std::size_t start = rest.find_first_not_of(" ,");
    if (start == std::string_view::npos) break;
    rest = rest.substr(start);
    std::size_t end = rest.find_first_of(" ,");
    std::string_view word = rest.substr(0, end);
    if (parse_address(word, out)) return true;
    if (end == std::string_view::npos) break;
    rest = rest.substr(end);
  }
  return false;
}

}  // namespace vorla
