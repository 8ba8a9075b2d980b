// Core handlers of the exported functions: one per entry name of the registration
// table, each taking the call and filling Call::result.
//
// The handlers live in package/functions/, one file per family of functions (the
// pages of the reference: lifecycle, areas, configuration, accessors, selection,
// editing, transfer, readdressing, routing, nodelists, files, variables); those
// not built yet are in package/pending.cpp. A handler checks the argument count,
// prepares its arguments (package/call.h), calls one typed function of its
// subsystem and turns the answer into Call::result or a stem. The subsystems know
// nothing of calls.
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
