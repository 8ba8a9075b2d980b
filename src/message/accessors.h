// What a script can read of the message in memory, and its routing target.
//
// The exported accessors (GetTo, GetFrom, GetTime, GetSubject, GetAttribute,
// GetCRC, GetRouting, GetHdr, GetText, GetKludges, GetVias, RouteTo, GetUplink,
// GetEchoName; handlers in package/functions/) are thin: they run the calling
// prologue and turn the values computed here into a result string or a stem. The
// functions below read the record and text handed to them and touch no global
// state unless they say so; none of them logs unless it says so.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "address/address.h"
#include "message/active_message.h"

namespace vorla {

// A joined kludge line is cut at this many characters.
inline constexpr std::size_t kJoinedKludgeLimit = 1023;

// The SYSTEM block name of the current area (config/areas.h), "" when it has none
// or no area is current.
std::string current_area_system();

// "address name": format_address of address, one blank, the name (GetTo, GetFrom).
std::string address_and_name(const FidoAddress& address, std::string_view name);

// The seven GetHdr elements 0 to 6: from_name, from_address, to_name, to_address,
// subject, date, and the texts of attribute tables A, B and C joined by one blank
// each (so always two blanks, even around empty parts). Addresses in
// format_address form.
std::vector<std::string> header_elements(const ActiveMessage& message);

// The body lines of text (lines that are not empty and neither kludge, tear nor
// origin lines; the area line of echomail is one), each without its trailing CR
// and LF characters. A line holding only its line end gives an empty element.
std::vector<std::string> body_lines(const TextLines& text);

// The kludge lines of text (SOH lines and SEEN-BY lines), in order, each without
// its trailing CR and LF characters and without a leading SOH. A kludge line that
// the base had to split (kMaxLineLength characters and no line end) is joined with
// the lines after it, whatever they are, until the last one joined has its line
// end or the text reaches kJoinedKludgeLimit characters (the rest is cut); the
// lines joined are not looked at again.
std::vector<std::string> kludge_lines(const TextLines& text);

// For each Via line of via_lines, the text after SOH, "Via" and the one blank that
// follows it, without trailing CR and LF characters.
std::vector<std::string> via_texts(const TextLines& via_lines);

// The checksum of a message held in a base that is not made of message files: the
// CRC-32 register (crc32_update) run from 0 over the characters of every line in
// order, without the final complement.
std::uint32_t text_checksum(const TextLines& text);

// GetCRC's value for the message in memory. For a *.MSG area, the standard CRC-32
// of its file as it lies on disk now (current_message_file, bases/dispatch.h);
// a file that cannot be read is reported by crc32 (util/crc32.h) and gives 0.
// For every other kind, text_checksum of the text in memory.
// REQUIRES: a message in memory.
std::uint32_t message_checksum();

// The echo tag of a text: when the first line that is not a kludge line begins
// with "AREA:" (exact case), the rest of it without trailing CR and LF and without
// blanks and tabs at both ends; "" otherwise.
std::string echo_name(const TextLines& text);
// The work of GetEchoName: echo_name of the message in memory; "" without one
// (nothing logged).
std::string current_echo_name();

// The routing target written as an argument of RouteTo: an address (parse_address,
// the domain kept when one is written), else the name of an ADDRESS block (without
// regard to case), which gives the address of its first line. Returns false, out
// unchanged, when it is neither.
bool routing_target(const std::string& text, FidoAddress& out);

// Sets route_to of the message in memory, then ZaLoop when its Via lines show it
// already went from this system to that address (is_routing_loop with the current
// area's system block) and clears it otherwise, and sets Changed in every case.
// REQUIRES: a message in memory.
void set_route_to(const FidoAddress& target);

// GetUplink's answer: "" when no nodelist lists address (find_uplink, address/
// uplinks.h); otherwise zone:net/uplink of the address, point 0 (node 0 for an
// address listed with no uplink).
std::string uplink_text(const FidoAddress& address);

// True when a message is in memory; otherwise logs text (the accessor's own
// no-message line) at level 3 and returns false.
bool require_message_text(const char* text);

// The work of RouteTo: routes the message in memory to the address or ADDRESS
// block text names (routing_target, then set_route_to). Fatal "%s no such <Data
// Address> : `%s'\n" (prefix, text) when it names neither.
// REQUIRES: a message in memory.
void route_message_to(const std::string& text, const std::string& prefix);

// The work of GetUplink: uplink_text of the address text. Fatal "%s incorrect
// address : `%s'\n" (prefix, text) when text is no address.
std::string uplink_of(const std::string& text, const std::string& prefix);

}  // namespace vorla
