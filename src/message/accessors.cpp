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
#include "package/fatal.h"
#include "package/log.h"
#include "package/state.h"
#include "files/file_crc.h"
#include "util/crc32.h"
#include "util/text.h"

namespace vorla {

namespace {

// The message macros read the same record as these accessors. The core is linked
// from a static archive, which takes an object only when something refers to it;
// the registration table always refers to the accessor handlers, which call into
// this file, so the macro source is installed from here, as the library is loaded.
const bool kMessageMacrosInstalled = (install_message_macros(), true);

// The end of a line as the base splits long lines: a CR or an LF, whichever.
bool ends_line(std::string_view line) {
  return !line.empty() && (line.back() == '\r' || line.back() == '\n');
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

std::string current_echo_name() {
  // Without a message the result is empty and nothing is logged.
  if (state().current_message == 0) return "";
  return echo_name(held_message().text_lines);
}

std::string uplink_text(const FidoAddress& address) {
  std::uint16_t uplink = find_uplink(address);
  if (uplink == 0xFFFF) return "";
  return format_address(FidoAddress(address.zone, address.net, uplink, 0));
}

bool require_message_text(const char* text) {
  if (state().current_message != 0) return true;
  debug_log(3, text);
  return false;
}

void route_message_to(const std::string& text, const std::string& prefix) {
  FidoAddress target;
  if (!routing_target(text, target)) fatal(prefix + " no such <Data Address> : `" + text + "'\n");
  set_route_to(target);
}

std::string uplink_of(const std::string& text, const std::string& prefix) {
  FidoAddress address;
  if (!parse_address(text, address)) fatal(prefix + " incorrect address : `" + text + "'\n");
  return uplink_text(address);
}

}  // namespace vorla
