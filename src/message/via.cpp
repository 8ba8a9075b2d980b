#include "message/via.h"

#include "address/aka.h"
#include "message/attributes.h"
#include "message/lines.h"
#include "platform/process.h"
#include "util/text.h"

namespace vorla {

bool via_address(std::string_view line, FidoAddress& out) {
  // SOH, "Via" and the blank after it
  constexpr std::size_t kPrefix = 5;
  std::string_view text = line.size() > kPrefix ? line.substr(kPrefix) : std::string_view();
  // The line end would otherwise stick to an address that ends the line.
  return first_address_in_text(strip_line_end(text), out);
}

ViaAnalysis analyse_vias(const TextLines& via_lines, const FidoAddress& aka) {
  ViaAnalysis result;
  FidoAddress previous;
  // Before the first address there is no previous one: an all-zero own address
  // (no main address configured) must not look like the own system.
  bool have_previous = false;
  for (const std::string& line : via_lines) {
    FidoAddress address;
    if (!via_address(line, address)) continue;
    if (same_address(address, aka)) {
      result.status |= kStatusSeen;
    } else if (have_previous && same_address(previous, aka)) {
      ++result.loop_count;
      if (result.loop_count == 1) result.status |= kStatusLoop;
      if (result.loop_count == 2) result.status |= kStatusLoop2;
      if (result.loop_count == 3) result.status |= kStatusLoop3;
    }
    previous = address;
    have_previous = true;
  }
  if (have_previous && same_address(previous, aka)) result.status |= kStatusLastvia;
  return result;
}

std::string format_via_stamp(std::time_t t) {
  std::tm tm = platform::local_time(t);
  std::string stamp = strfmt("@%d%02d%02d.%02d%02d%02d.UTC", tm.tm_year + 1900, tm.tm_mon + 1,
                             tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  // The zone's own offset at t. Subtracting the universal hour from the local hour
  // goes wrong whenever the two fall on different days.
  if (int offset = platform::utc_offset_hours(t); offset != 0) stamp += strfmt("%+d", offset);
  return stamp;
}

std::string make_via_line(const FidoAddress& address, std::time_t t) {
  std::string where = format_address(address);
  if (!address.domain().empty()) where += "@" + address.domain();
  return strfmt("%cVia %s %s %.*s %.*s\r", kSoh, where.c_str(), format_via_stamp(t).c_str(),
                static_cast<int>(kViaProgramName.size()), kViaProgramName.data(),
                static_cast<int>(kViaProgramVersion.size()), kViaProgramVersion.data());
}

std::string make_via_line(const FidoAddress& address) {
  std::time_t seconds;
  int hundredths;
  platform::now(seconds, hundredths);
  return make_via_line(address, seconds);
}

bool is_routing_loop(const TextLines& via_lines, const FidoAddress& route_to,
                     const std::string& system_block_name) {
  FidoAddress aka;
  match_aka(system_block_name, route_to, aka);
  bool seen_own = false;
  for (const std::string& line : via_lines) {
    FidoAddress address;
    if (!via_address(line, address)) continue;
    if (same_address(address, aka))
      seen_own = true;
    else if (seen_own && same_address(address, route_to))
      return true;
  }
  return false;
}

}  // namespace vorla
