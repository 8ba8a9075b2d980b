// Completing a message from its control lines.
//
// A message base back end delivers what its header stores (most formats keep no
// zone and no point) and the text. parse_msg reads the control lines of the text
// and completes the record: zones and points, echomail or netmail, the origin
// address of echomail, the own address (AKA) that speaks for the message, the
// Via loop analysis, and the own Via line that stamps netmail passing this
// system. Parsing never fails: a defective kludge, origin or Via line is logged
// and ignored, and what is missing comes from the main address.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "address/address.h"
#include "message/active_message.h"

namespace vorla {

// What parse_msg needs to know of the area the message came from (the area
// cursor gives it from the current area's definition).
struct ParseContext {
  std::string system_block;  // the area's SYSTEM block name; "" when it has none
  bool echo_area = false;    // the area is defined as an echomail area
};

// The values of the kludges that zone and point completion reads; "" when absent.
struct KludgeValues {
  std::string intl;
  std::string fmpt;
  std::string topt;
  std::string msgid;
  std::string reply;
};

// Completes message from text_lines:
//  - the kludge values, flags_attributes (first FLAGS line with a known word, while
//    flags_attributes is 0), Routedecho (an AREA kludge before the first body
//    line), Echomail (a first line "AREA:"), line_count and Null (no body line);
//  - via_lines: emptied, then a copy of every Via line, CR added when missing
//    (logged at level 0);
//  - a CR appended to the last line when it has no line end and has room;
//  - zones and points (parse_kludges), Intl and Interzone;
//  - the own address: match_aka of context.system_block for from_address, for
//    netmail then for to_address; aka_domain and the domain of from_address are its
//    domain, to_address gets none;
//  - echomail (context.echo_area or Echomail): from_address = the address of the
//    last origin line (get_echo_from), no Via analysis, no stamp;
//  - netmail: the Via analysis (Seen, Loop..Loop3, Lastvia, loop_count) and, unless
//    Lastvia, make_via_line appended as the new last line and Changed set;
//  - flavour = flavour_from_attributes, route_to = to_address, length = 0.
// status keeps the bits the back end left in it. Lines of any length and content
// are handled; lines that the base delivered are changed only as said above.
void parse_msg(ActiveMessage& message, TextLines& text_lines, TextLines& via_lines,
               const ParseContext& context);

// Zone and point completion of from and to (the header's nets and nodes, and its
// zones when the base stores them, are the starting point):
//  1. points from FMPT and TOPT (absent: 0), replacing what the base delivered;
//  2. a valid INTL (two addresses) gives the origin zone, and the destination zone
//     when its net and node are to's, else (a zone gate) from's zone: sets Intl;
//     an invalid INTL is cleared in values and ignored;
//  3. from's zone still 0: from a MSGID whose net, node and point are from's;
//  4. still 0: from a REPLY whose net, node and point are to's;
//  5. still 0: from the main address;
//  6. to's zone 0: from's zone.
// Returns kStatusIntl (step 2) and kStatusInterzone (zones differ). Logs each
// decision at level 3.
std::uint32_t parse_kludges(KludgeValues& values, FidoAddress& from, FidoAddress& to);

// The origin address of echomail from its origin line: the text between the last
// '(' and the last ')' after it, from its first decimal digit on, must parse as an
// address. true and out set on success; false, out unchanged, otherwise (a text
// that does not parse is logged at level 4).
bool get_echo_from(std::string_view origin, FidoAddress& out);

}  // namespace vorla
