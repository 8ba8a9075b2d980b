// Address texts come from messages, packets, configuration lines and script
// arguments: any bytes at all. Feeds them to both parsers and the text search and
// checks what must hold of every result.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "address/address.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

bool has_any_part(const vorla::FidoAddress& a) {
  return a.zone == vorla::kAnyPart || a.net == vorla::kAnyPart || a.node == vorla::kAnyPart ||
         a.point == vorla::kAnyPart;
}

void check_domain(const vorla::FidoAddress& a) {
  check(a.domain().size() <= vorla::kDomainLength);
  check(a.domain().find('\0') == std::string::npos);
}

// The text form of anything a parser gave is short, and reads back as the same
// four parts: strictly unless it holds a '*' (which only patterns accept), and
// always as a pattern.
void check_round_trip(const vorla::FidoAddress& a) {
  std::string text = vorla::format_address(a);
  check(text.size() <= 23);  // "65535:65535/65535.65535"
  vorla::FidoAddress back;
  if (!has_any_part(a)) {
    check(vorla::parse_address(text, back));
    check(vorla::same_address(a, back));
    check(back.domain().empty());
  }
  check(vorla::parse_address_pattern(text, back));
  check(vorla::same_address(a, back));
  check(vorla::format_address(back) == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  vorla::FidoAddress strict;
  bool strict_ok = vorla::parse_address(text, strict);
  vorla::FidoAddress pattern;
  bool pattern_ok = vorla::parse_address_pattern(text, pattern);

  // Every strict address is a pattern too, with the same parts and domain.
  if (strict_ok) {
    check(pattern_ok);
    check(vorla::same_address(strict, pattern));
    check(strict.domain() == pattern.domain());
    check_domain(strict);
    check_round_trip(strict);
    // A concrete address always matches itself and the match-all pattern.
    vorla::FidoAddress all(vorla::kAnyPart, vorla::kAnyPart, vorla::kAnyPart, vorla::kAnyPart);
    check(vorla::comp_aadrs(strict, all));
    if (!vorla::is_wildcard(strict.zone) && !vorla::is_wildcard(strict.net) &&
        !vorla::is_wildcard(strict.node) && !vorla::is_wildcard(strict.point))
      check(vorla::comp_aadrs(strict, strict));
  }
  if (pattern_ok) {
    check_domain(pattern);
    check_round_trip(pattern);
    // With no nodelists installed, the match must simply not crash.
    vorla::FidoAddress probe(2, 345, 67, 1);
    (void)vorla::comp_aadrs(probe, pattern);
  }

  // The text search finds only what the strict parser accepts, within the first
  // 255 bytes.
  vorla::FidoAddress found;
  if (vorla::first_address_in_text(text, found)) {
    check_domain(found);
    vorla::FidoAddress again;
    std::string form = vorla::format_address(found);
    if (!has_any_part(found)) check(vorla::parse_address(form, again));
    if (strict_ok && text.size() <= 255 && text.find_first_of(" ,") == std::string_view::npos)
      check(vorla::same_address(found, strict));
  } else if (strict_ok && text.size() <= 255 && text.find_first_of(" ,") == std::string_view::npos) {
    check(false);  // a single word that parses must be found
  }
  return 0;
}
