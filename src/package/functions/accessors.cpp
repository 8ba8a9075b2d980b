// The REXX accessors of the message in memory: GetTo, GetFrom, GetTime,
// GetSubject, GetAttribute, GetCRC, GetRouting, GetHdr, GetText, GetKludges,
// GetVias, RouteTo and GetUplink.
#include <cstddef>
#include <string>
#include <vector>

#include "config/macros.h"
#include "message/accessors.h"
#include "message/active_message.h"
#include "message/attributes.h"
#include "package/call.h"
#include "package/handlers.h"
#include "package/state.h"
#include "util/text.h"

namespace vorla {

namespace {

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

}  // namespace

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
  route_message_to(trim_blanks(expand_macros(cut(call.raw(0), kRouteArgumentBound))),
                   call.prefix());
}

void fn_GetUplink(Call& call) {
  require_args(call, 1);
  call.result = uplink_of(expand_macros(cut(call.raw(0), kArgumentBound)), call.prefix());
}

}  // namespace vorla
