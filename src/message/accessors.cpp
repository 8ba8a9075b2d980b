#include "message/accessors.h"

#include <string>
#include <vector>

#include "address/uplinks.h"
#include "bases/dispatch.h"
#include "config/areas.h"
#include "config/blocks.h"
#include "config/macros.h"
#include "message/attributes.h"
#include "message/lines.h"
#include "message/message_macros.h"
#include "message/via.h"
#include "package/call.h"
#include "package/fatal.h"
#include "package/handlers.h"
#include "package/log.h"
#include "package/state.h"
#include "files/file_crc.h"
#include "util/crc32.h"
#include "util/text.h"

namespace vorla {

namespace {

// The message macros read the same record as these accessors. The core is linked
// from a static archive, which takes an object only when something refers to it;
// the registration table always refers to the entry points of this file, so the
// macro source is installed from here, as the library is loaded.
const bool kMessageMacrosInstalled = (install_message_macros(), true);

constexpr std::size_t kArgumentBound = 255;
// RouteTo reads its argument into an address-sized buffer.
constexpr std::size_t kRouteArgumentBound = 63;

// The stem name rule of the stem-returning accessors: the argument exactly as
// passed (no trimming, no macro expansion), in capitals, ending with a period.
std::string stem_name(const Call& call) {
  std::string name = to_upper(cut(call.raw(0), kArgumentBound));
  if (name.empty() || name.back() != '.') name += '.';
  return name;
}

// Sets stem.0 to stem.N-1 to the values, without a count (GetHdr's form). Stops at
// the first name the pool rejects and makes the call an incorrect one.
void put_indexed_from_zero(Call& call, const std::string& stem,
                           const std::vector<std::string>& values) {
  if (!call.pool) return;
  for (std::size_t i = 0; i < values.size(); ++i) {
    int flags = 0;
    int rc = call.pool->set(stem + std::to_string(i), values[i], flags);
    if ((rc | flags) & kShvBadName) {
      call.rc = 1;
      return;
    }
  }
}

// The end of a line as the base splits long lines: a CR or an LF, whichever.
bool ends_line(std::string_view line) {
  return !line.empty() && (line.back() == '\r' || line.back() == '\n');
}

// The accessors whose no-message line is their own fixed text, not the call
// prefix: logs it at level 3 when no message is held.
bool require_message_text(const char* text) {
  if (state().current_message != 0) return true;
  debug_log(3, text);
  return false;
}

}  // namespace

std::string current_area_system() {
  std::string system;
  if (current_area_tag().empty() || !get_area_system(current_area_tag(), system)) system.clear();
  return system;
}

std::string address_and_name(const FidoAddress& address, std::string_view name) {
  return format_address(address) + " " + std::string(name);
}

std::vector<std::string> header_elements(const ActiveMessage& m) {
  std::string attributes = attributes_to_text(AttributeTable::kHeader, m.attributes) + " " +
                           attributes_to_text(AttributeTable::kFlags, m.flags_attributes) +
                           " " + attributes_to_text(AttributeTable::kStatus, m.status);
  return {m.from_name.str(),       format_address(m.from_address),
          m.to_name.str(),         format_address(m.to_address),
          m.subject.str(),         m.date.str(),
          attributes};
}

std::vector<std::string> body_lines(const TextLines& text) {
  std::vector<std::string> out;
  for (const std::string& line : text)
    if (!line.empty() && is_body_line(line)) out.emplace_back(strip_line_end(line));
  return out;
}

std::vector<std::string> kludge_lines(const TextLines& text) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!is_kludge(text[i])) continue;
    std::string joined = text[i];
    // Only a full line without its end was split by the base; what follows it is
    // the rest of the same line, whatever it looks like.
    if (joined.size() == kMaxLineLength && !ends_line(joined)) {
      std::string_view last = text[i];
      while (!ends_line(last) && i + 1 < text.size() && joined.size() < kJoinedKludgeLimit) {
        last = text[++i];
        joined += cut(last, kJoinedKludgeLimit - joined.size());
      }
    }
    std::string_view value = strip_line_end(joined);
    if (!value.empty() && value[0] == kSoh) value.remove_prefix(1);
    out.emplace_back(value);
  }
  return out;
}

std::vector<std::string> via_texts(const TextLines& via_lines) {
  std::vector<std::string> out;
  for (const std::string& line : via_lines) {
    std::string_view rest = strip_line_end(line);
    rest.remove_prefix(rest.size() < 4 ? rest.size() : 4);  // SOH and "Via"
    if (!rest.empty() && rest[0] == ' ') rest.remove_prefix(1);
    out.emplace_back(rest);
  }
  return out;
}

std::uint32_t text_checksum(const TextLines& text) {
  std::uint32_t crc = 0;
  for (const std::string& line : text) crc = crc32_update(crc, line);
  return crc;
}

std::uint32_t message_checksum() {
  // Where messages are files, the file is read afresh each time: a change made in
  // memory reaches it only when the cursor writes the message back.
  const std::string file = current_message_file();
  if (!file.empty()) return crc32(file);
  return text_checksum(held_message().text_lines);
}

std::string echo_name(const TextLines& text) {
  for (const std::string& line : text) {
    if (is_kludge(line)) continue;
    if (!is_area_line(line)) return "";
    return trim_blanks(strip_line_end(std::string_view(line).substr(5)));
  }
  return "";
}

bool routing_target(const std::string& text, FidoAddress& out) {
  if (parse_address(text, out)) return true;
  const DataBlock* block = find_block(kBtAddress, text);
  if (!block) return false;
  // A block has at least one line; its items are kept in a vector with no cursor
  // of their own, so starting again from the first line needs nothing here.
  const auto& items = block->items_as<AddressItem>();
  if (items.empty()) return false;
  out = items.front().pattern;
  return true;
}

void set_route_to(const FidoAddress& target) {
  HeldMessage& held = held_message();
  ActiveMessage& m = held.message;
  m.route_to = target;
  if (is_routing_loop(held.via_lines, m.route_to, current_area_system()))
    m.status |= kStatusZaLoop;
  else
    m.status &= ~kStatusZaLoop;
  m.status |= kStatusChanged;
}

std::string uplink_text(const FidoAddress& address) {
  std::uint16_t uplink = find_uplink(address);
  if (uplink == 0xFFFF) return "";
  return format_address(FidoAddress(address.zone, address.net, uplink, 0));
}

// ---- Entry points ----

void fn_GetTo(Call& call) {
  require_args(call, 0);
  if (!require_message_text("getTo: no active message in memory\n")) return;
  const ActiveMessage& m = active_message();
  call.result = address_and_name(m.to_address, m.to_name);
}

void fn_GetFrom(Call& call) {
  require_args(call, 0);
  if (!require_message_text("getFrom: no active message in memory\n")) return;
  const ActiveMessage& m = active_message();
  call.result = address_and_name(m.from_address, m.from_name);
}

void fn_GetTime(Call& call) {
  require_args(call, 0);
  if (!require_message_text("getTime: no active message in memory\n")) return;
  call.result = active_message().date.str();
}

void fn_GetSubject(Call& call) {
  require_args(call, 0);
  if (!require_message_text("getSubj: no active message in memory\n")) return;
  call.result = active_message().subject.str();
}

void fn_GetAttribute(Call& call) {
  require_args(call, 0);
  if (!require_message(call.prefix())) return;
  call.result = all_attributes_to_text(active_message());
}

void fn_GetCRC(Call& call) {
  require_args(call, 0);
  if (!require_message_text("getCRC: no active message in memory\n")) return;
  call.result = strfmt("%lx", static_cast<unsigned long>(message_checksum()));
}

void fn_GetRouting(Call& call) {
  require_args(call, 0);
  if (!require_message_text("getRouting: no active message in memory\n")) return;
  call.result = format_address(active_message().route_to);
}

void fn_GetHdr(Call& call) {
  require_args(call, 1);
  if (!require_message(call.prefix())) return;
  put_indexed_from_zero(call, stem_name(call), header_elements(active_message()));
}

void fn_GetText(Call& call) {
  require_args(call, 1);
  if (!require_message(call.prefix())) return;
  put_stem(call, stem_name(call), body_lines(held_message().text_lines));
}

void fn_GetKludges(Call& call) {
  require_args(call, 1);
  if (!require_message(call.prefix())) return;
  put_stem(call, stem_name(call), kludge_lines(held_message().text_lines));
}

void fn_GetVias(Call& call) {
  require_args(call, 1);
  if (!require_message(call.prefix())) return;
  put_stem(call, stem_name(call), via_texts(held_message().via_lines));
}

void fn_RouteTo(Call& call) {
  require_args(call, 1);
  if (!require_message(call.prefix())) return;
  std::string text = trim_blanks(expand_macros(cut(call.raw(0), kRouteArgumentBound)));
  FidoAddress target;
  if (!routing_target(text, target))
    fatal(call.prefix() + " no such <Data Address> : `" + text + "'\n");
  set_route_to(target);
}

void fn_GetUplink(Call& call) {
  require_args(call, 1);
  std::string text = expand_macros(cut(call.raw(0), kArgumentBound));
  FidoAddress address;
  if (!parse_address(text, address))
    fatal(call.prefix() + " incorrect address : `" + text + "'\n");
  call.result = uplink_text(address);
}

void fn_GetEchoName(Call& call) {
  require_args(call, 0);
  // Without a message the result is empty and nothing is logged.
  if (state().current_message == 0) return;
  call.result = echo_name(held_message().text_lines);
}

}  // namespace vorla
