#include "message/message_macros.h"

#include <string>
#include <string_view>

#include "address/aka.h"
#include "bases/dispatch.h"
#include "config/areas.h"
#include "message/accessors.h"
#include "message/active_message.h"
#include "message/attributes.h"
#include "util/text.h"

namespace vorla {

namespace {

PacketAddressLookup g_packet_lookup = nullptr;

// The first word of an INTL value (the destination) and what follows it (the
// origin), words separated by blanks and tabs.
std::string_view intl_to(std::string_view intl) {
  std::size_t start = 0;
  while (start < intl.size() && is_blank(intl[start])) ++start;
  std::size_t end = start;
  while (end < intl.size() && !is_blank(intl[end])) ++end;
  return intl.substr(start, end - start);
}
std::string_view intl_from(std::string_view intl) {
  std::string_view first = intl_to(intl);
  std::size_t pos = static_cast<std::size_t>(first.data() + first.size() - intl.data());
  while (pos < intl.size() && is_blank(intl[pos])) ++pos;
  return intl.substr(pos);
}

// The domain of the own address that the current area's system block chooses for
// address; the main address's when the area has none.
std::string own_domain_for(const FidoAddress& address) {
  FidoAddress own;
  match_aka(current_area_system(), address, own);
  return own.domain();
}

// PKTFROM and PKTTO: the packet header's addresses in the areas read from packets,
// the empty string everywhere else.
bool packet_value(bool origin, std::string& value) {
  const int kind = current_area_kind();
  if (current_area_tag().empty() || (kind != kPktArea && kind != kBinkArea)) {
    value.clear();
    return true;
  }
  FidoAddress from, to;
  if (!g_packet_lookup || !g_packet_lookup(from, to)) return false;
  value = format_address(origin ? from : to);
  return true;
}

// The values read from one record: the message's for the plain macros, the saved
// copy's for the OLD ones (fields in the same order in the macro table).
bool record_value(MacroId id, const ActiveMessage& m, std::string& value) {
  switch (id) {
    case MacroId::kFrom:
    case MacroId::kOldFrom:
      value = format_address(m.from_address);
      return true;
    case MacroId::kFromDomain:
    case MacroId::kOldFromDomain:
      value = own_domain_for(m.from_address);
      return true;
    case MacroId::kFromName:
    case MacroId::kOldFromName:
      value = m.from_name.str();
      return true;
    case MacroId::kIntlFrom:
    case MacroId::kOldIntlFrom:
      value = std::string(intl_from(m.intl));
      return true;
    case MacroId::kIntlTo:
    case MacroId::kOldIntlTo:
      value = std::string(intl_to(m.intl));
      return true;
    case MacroId::kLineCount:
    case MacroId::kOldLineCount:
      value = strfmt("%d", static_cast<int>(m.line_count));
      return true;
    case MacroId::kMsgIdFrom:
    case MacroId::kOldMsgIdFrom:
      value = m.msgid.str();
      return true;
    case MacroId::kOldMsgLength:  // as stored: the copy is never computed
      value = strfmt("%d", static_cast<int>(m.length));
      return true;
    case MacroId::kReplyTo:
    case MacroId::kOldReplyTo:
      value = m.reply.str();
      return true;
    case MacroId::kRouteTo:
    case MacroId::kOldRouteTo:
      value = format_address(m.route_to);
      return true;
    case MacroId::kSubject:
    case MacroId::kOldSubject:
      value = m.subject.str();
      return true;
    case MacroId::kTime:
    case MacroId::kOldTime:
      value = m.date.str();
      return true;
    case MacroId::kTo:
    case MacroId::kOldTo:
      value = format_address(m.to_address);
      return true;
    case MacroId::kToDomain:
    case MacroId::kOldToDomain:
      value = own_domain_for(m.to_address);
      return true;
    case MacroId::kToName:
    case MacroId::kOldToName:
      value = m.to_name.str();
      return true;
    default:
      return false;
  }
}

bool is_old_macro(MacroId id) {
  return id >= MacroId::kOldAttributes && id <= MacroId::kOldToName;
}

class HeldMessageMacros final : public MessageMacroSource {
 public:
  bool message_value(MacroId id, std::string& value) override {
    HeldMessage& held = held_message();
    switch (id) {
      // OLDATTRIBUTES reads the message itself, not the saved copy.
      case MacroId::kAttributes:
      case MacroId::kOldAttributes:
        value = all_attributes_to_text(held.message);
        return true;
      case MacroId::kMsgLength:
        value = strfmt("%d", static_cast<int>(message_length(held.message, held.text_lines)));
        return true;
      case MacroId::kPktFrom:
        return packet_value(true, value);
      case MacroId::kPktTo:
        return packet_value(false, value);
      default:
        return record_value(id, is_old_macro(id) ? held.old_message : held.message, value);
    }
  }

  bool own_address(FidoAddress& address) override {
    std::string system = current_area_system();
    if (system.empty()) return false;
    match_aka(system, active_message().to_address, address);
    return true;
  }
};

}  // namespace

MessageMacroSource& message_macro_source() {
  static HeldMessageMacros source;
  return source;
}

void install_message_macros() { set_message_macro_source(&message_macro_source()); }

void set_packet_address_lookup(PacketAddressLookup lookup) { g_packet_lookup = lookup; }

}  // namespace vorla
