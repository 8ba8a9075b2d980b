// The REXX functions that readdress the message in memory and change its
// attributes: ChangeFrom, ChangeTo, AddIntl, SetAttribute, SetFlavor (also
// registered as SetFlavour), SetMessageTime and CheckPath.
#include <cstddef>
#include <optional>
#include <string>

#include "message/attribute_functions.h"
#include "message/readdress.h"
#include "package/call.h"
#include "package/handlers.h"
#include "package/state.h"

namespace vorla {

namespace {

// ChangeFrom and ChangeTo read at most this much of their argument.
constexpr std::size_t kReaddressArgumentBound = 127;
constexpr std::size_t kSpecBound = 255;
constexpr std::size_t kCheckPathSpecBound = 63;

// ChangeFrom and ChangeTo. They do not ask for a message in memory: without one
// they change the cleared record, which is never written.
void change_address_call(Call& call, bool sender) {
  require_args(call, 1);
  require_present(call);
  change_address(prepare_arg(call, 0, kReaddressArgumentBound), sender, call.prefix());
}

// The one optional argument of SetFlavor and SetMessageTime, prepared.
std::optional<std::string> optional_spec(const Call& call) {
  if (!call.has(0)) return std::nullopt;
  return prepare_arg(call, 0, kSpecBound);
}

}  // namespace

void fn_ChangeFrom(Call& call) { change_address_call(call, true); }

void fn_ChangeTo(Call& call) { change_address_call(call, false); }

void fn_AddIntl(Call& call) {
  require_args(call, 0);
  if (!require_message(call.prefix())) return;
  add_intl(call.prefix());
}

void fn_SetAttribute(Call& call) {
  require_args(call, 1);
  require_present(call);
  if (!require_message(call.prefix())) return;
  call.result = set_attributes(prepare_arg(call, 0, kSpecBound), call.prefix());
}

void fn_SetFlavor(Call& call) {
  require_args(call, 0, 1);
  require_present(call);
  if (!require_message(call.prefix())) return;
  set_flavour(optional_spec(call), call.prefix());
}

void fn_SetMessageTime(Call& call) {
  require_args(call, 0, 1);
  require_present(call);
  if (!require_message(call.prefix())) return;
  set_message_time(optional_spec(call), call.prefix());
}

void fn_CheckPath(Call& call) {
  require_args(call, 1, static_cast<std::size_t>(-1));
  require_present(call);
  if (!require_message(call.prefix())) return;
  call.result = "0";
  if (!check_path_wanted(call.prefix())) return;
  call.result = check_path(prepare_arg(call, 0, kCheckPathSpecBound), call.prefix()) ? "1" : "0";
}

}  // namespace vorla
