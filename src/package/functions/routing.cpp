// The REXX functions of routing and the outbound: SetRouting, IgnoreBsy, isBusy,
// DoBinkOutbound and DoBrakeOutbound.
#include <string>

#include "config/areas.h"
#include "config/macros.h"
#include "config/settings.h"
#include "outbound/outbound_functions.h"
#include "outbound/routing.h"
#include "package/call.h"
#include "package/fatal.h"
#include "package/handlers.h"
#include "package/state.h"
#include "util/text.h"

namespace vorla {

void fn_SetRouting(Call& call) {
  // Routes the message in memory by the rules of a ROUTING block.
  require_args(call, 1);
  if (!require_message(call.prefix())) return;
  // Only the raw argument is cut to 19 characters; the expanded tag may be longer. Trimming comes
  // last, so blanks that a macro value brings in go too.
  std::string tag = trim_blanks(expand_macros(cut(call.raw(0), 19)));
  if (!set_routing(tag)) fatal(strfmt("block not defined: `%s'\n", tag.c_str()));
}

void fn_DoBinkOutbound(Call& call) {
  require_args(call, 1);
  // The tag is used without macro expansion, unlike the one in isBusy. The last argument, false
  // here and true in DoBrakeOutbound, is all that tells the two calls apart.
  convert_area_outbound(call.prefix(), trim_blanks(cut(call.raw(0), kAreaTagLength)), false);
}

void fn_DoBrakeOutbound(Call& call) {
  require_args(call, 1);
  convert_area_outbound(call.prefix(), trim_blanks(cut(call.raw(0), kAreaTagLength)), true);
}

void fn_IgnoreBsy(Call& call) {
  require_args(call, 1);
  // The cut comes first: "OFFICE" becomes "OFF" and is accepted, and a macro reference must fit in
  // three characters, though its value may be longer.
  std::string word = expand_macros(trim_blanks(cut(call.raw(0), 3)));
  if (iequals(word, "ON"))
    settings().ignore_bsy = true;
  else if (iequals(word, "OFF"))
    settings().ignore_bsy = false;
  else
    fatal(strfmt("%s syntax: `%s' (On/Off required)\n", call.prefix().c_str(), word.c_str()));
}

void fn_isBusy(Call& call) {
  require_args(call, 2);
  std::string tag = expand_macros(trim_blanks(cut(call.raw(0), kAreaTagLength)));
  std::string text = expand_macros(trim_blanks(cut(call.raw(1), 127)));
  const BinkAreaDef* area = find_bink_area(tag);
  // fatal does not return, so area is not null when it is dereferenced below.
  if (area == nullptr)
    fatal(strfmt("%s bink area not defined: `%s'\n", call.prefix().c_str(), tag.c_str()));
  FidoAddress address;
  // Text that does not parse ends the call here, so the busy test sees only a parsed address.
  if (!parse_address(text, address))
    fatal(strfmt("%s incorrect address : `%s'\n", call.prefix().c_str(), text.c_str()));
  call.result = system_is_busy(*area, address) ? "1" : "0";
}

}  // namespace vorla
