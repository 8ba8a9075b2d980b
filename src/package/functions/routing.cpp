// The REXX functions of routing and the outbound that are built: SetRouting. The
// others of the family (IgnoreBsy, isBusy, DoBinkOutbound, DoBrakeOutbound) are
// still in package/pending.cpp.
#include <string>

#include "config/macros.h"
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
  std::string tag = trim_blanks(expand_macros(cut(call.raw(0), 19)));
  if (!set_routing(tag)) fatal(strfmt("block not defined: `%s'\n", tag.c_str()));
}

}  // namespace vorla
