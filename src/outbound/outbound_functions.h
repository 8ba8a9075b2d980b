// The work of the outbound's REXX functions (their handlers are in
// package/functions/routing.cpp).
#pragma once

#include <string>

#include "address/address.h"
#include "config/areas.h"

namespace vorla {

// DoBinkOutbound / DoBrakeOutbound: merges the intermediate files of the bink area
// tag into its outbound, Brake-style when brake (or when the area says so). Logs
// "Making Binkley Outbound" (or "Making BrakeOutbound") at level 1 and prints it
// while CHAT is on. Fatal "%s binkarea undefined: `%s'\n" (prefix first) when no
// bink area has the tag.
void convert_area_outbound(const std::string& prefix, const std::string& tag, bool brake);

// Is the system at address of the bink area busy (a busy flag of any spelling, ours
// or the mailer's)? Logs the flag looked at, at level 4.
bool system_is_busy(const BinkAreaDef& area, const FidoAddress& address);

}  // namespace vorla
