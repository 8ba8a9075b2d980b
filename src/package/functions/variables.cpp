// The REXX functions of the package-wide variables: SetGlobalVar, GetGlobalVar,
// UnSetGlobalVar, SetFboxPath and rxSearch. Names and values are taken as passed:
// no trimming and no macro expansion, so a script can store any text, percent
// signs included.
#include <optional>
#include <string>

#include "config/macros.h"
#include "package/call.h"
#include "package/globals.h"
#include "package/handlers.h"
#include "util/text.h"

namespace vorla {

void fn_SetGlobalVar(Call& call) {
  require_args(call, 2);
  set_global_var(call.raw(0), call.raw(1));
}

void fn_GetGlobalVar(Call& call) {
  require_args(call, 1);
  std::string value;
  if (get_global_var(call.raw(0), value)) call.result = value;
  print_global_vars();
}

void fn_UnSetGlobalVar(Call& call) {
  require_args(call, 1);
  unset_global_var(call.raw(0));
}

void fn_SetFboxPath(Call& call) {
  require_args(call, 0, 1);
  // An omitted argument is no argument: the override is switched off.
  set_fbox_override(call.has(0) ? std::optional<std::string>(call.raw(0)) : std::nullopt);
}

void fn_rxSearch(Call& call) {
  require_args(call, 2);
  // Unlike the common prologue, quotes are removed after the expansion, so that a
  // macro value may itself be quoted.
  auto arg = [&call](std::size_t i) {
    return strip_quotes(expand_macros(trim_blanks(cut(call.raw(i), 255))));
  };
  std::string text = arg(0);
  std::string pattern = arg(1);
  call.result = rx_search(text, pattern, call.prefix()) ? "1" : "0";
}

}  // namespace vorla
