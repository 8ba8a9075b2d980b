// Core handlers of the exported functions: one per entry name of the registration
// table, each taking the call and filling Call::result.
#pragma once

#include <string>

#include "package/call.h"

namespace vorla {

using Handler = void (*)(Call&);

#define VORLA_FUNCTION(rexx_name, entry_name) void fn_##entry_name(Call& call);
#include "package/function_list.h"
#undef VORLA_FUNCTION
void fn_InitVorla(Call& call);

}  // namespace vorla
