// Via lines: the trace that every system a netmail passes appends to it.
//
// A Via line is a kludge line "\x01Via <address> <stamp> <program> <version>" that
// names the system the message passed. Reading a netmail, the package looks at the
// Via lines for its own address (has the message been here? has it come back after
// leaving? was this system the last to handle it?) and appends its own line when
// it was not the last. The same lines tell the routing whether the message already
// went from this system to the node it is about to be routed to.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "address/address.h"
#include "message/active_message.h"

namespace vorla {

// What the own Via line names as the program that wrote it.
inline constexpr std::string_view kViaProgramName = "vorlA";
inline constexpr std::string_view kViaProgramVersion = "1.32";

// The address of a Via line: the first word of the text after SOH, "Via" and the
// blank (line end removed) that parses as an address (first_address_in_text).
// false, out unchanged, when the line names none.
bool via_address(std::string_view line, FidoAddress& out);

struct ViaAnalysis {
  std::uint32_t status = 0;  // kStatusSeen, kStatusLoop..kStatusLoop3, kStatusLastvia
  std::int32_t loop_count = 0;
};

// Walks the Via lines in order against the own address aka; lines without an
// address are skipped. A line naming aka sets Seen. A line naming another address
// directly after a line naming aka means the message came back after leaving this
// system: loop_count goes up by one, and the counts 1, 2 and 3 set Loop, Loop2 and
// Loop3. Lastvia is set when the last line with an address names aka; with no such
// line it is not set.
ViaAnalysis analyse_vias(const TextLines& via_lines, const FidoAddress& aka);

// The time stamp of a Via line for the moment t: "@YYYYMMDD.HHMMSS.UTC" of the
// local time, followed by the offset of local time from UTC at that moment in
// whole hours ("%+d", from the zone itself, daylight saving time included) when it
// is not 0.
std::string format_via_stamp(std::time_t t);

// The own Via line for address at the moment t (the current time without t):
// SOH, "Via ", the address in format_address form with "@" and its domain when it
// has one, the stamp, the program name and version, and CR.
std::string make_via_line(const FidoAddress& address, std::time_t t);
std::string make_via_line(const FidoAddress& address);

// Did the message already go from this system to route_to? The own address is the
// one that the SYSTEM block system_block_name chooses for route_to (match_aka).
// True when, walking the Via lines in order, a line naming route_to comes after a
// line naming the own address. Logs what match_aka logs.
bool is_routing_loop(const TextLines& via_lines, const FidoAddress& route_to,
                     const std::string& system_block_name);

}  // namespace vorla
