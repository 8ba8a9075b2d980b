// Readdressing the message in memory, and keeping the control lines that carry
// its addresses in step with the header.
//
// A FidoNet message carries its addresses twice: in the header (nets and nodes)
// and in control lines of its text (INTL for zones, FMPT and TOPT for points,
// MSGID for the sender, the origin line of echomail, the last Via line of
// netmail). Whoever changes an address of a message must renew those lines, or
// the next system reads the old address back out of the text. The exported
// ChangeFrom, ChangeTo and AddIntl (handlers in package/functions/) do that for
// the message in memory; message creation and transfer reuse the renewals below
// on the messages they build.
//
// None of this writes a message base: callers set kStatusChanged where the
// stored message must follow, and the area cursor writes it back.
#pragma once

#include <string>

#include "address/address.h"
#include "message/active_message.h"

namespace vorla {

// Puts new_address over address: each of zone, net, node and point of
// new_address that is not a wildcard (65535 or 65534) replaces the old value; the
// domain is always replaced by new_address's (empty when none was written).
void apply_new_address(const FidoAddress& new_address, FidoAddress& address);

// Readdresses address by the argument of a script call (ChangeFrom, ChangeTo):
//   [!][~][@] in any order, each at most once (blanks between them are skipped);
//   "@ADDRESS addr"                 addr is applied unconditionally;
//   "@READDRESSLIST pattern addr"   addr is applied when address matches pattern
//                                   (comp_aadrs), or does not match with "!";
//   "name"                          an ADDRESS block (its first address, applied
//                                   unconditionally), else a READDRESSLIST block:
//                                   the first line whose pattern test holds (the
//                                   inverse with "!") is applied, later lines are
//                                   not looked at.
// Addresses are read with parse_address_pattern, so "2:345/*" keeps the node; "~"
// keeps the old point. Returns true when a new address was applied, false when no
// pattern test held (address unchanged).
// Fatal, with prefix (the call prefix) first: a repeated modifier ("%s syntax:
// `%s'\n"), nothing after the modifiers ("%s empty data argument: `%s'\n"), an
// unparsable "@ADDRESS" address ("%s incorrect address: `%s' in `%s'\n"), a
// "@READDRESSLIST" without two valid addresses ("%s readdress syntax error:
// `%s'\n"), another "@" type ("%s incorrect data type: `%s' in `%s'\n"), and a
// name of neither block ("%s data block not defined: `%s' \n").
bool readdress(const std::string& spec, FidoAddress& address, const std::string& prefix);

// The MSGID line of a sender: SOH "MSGID: " address (format_address, followed by
// "@" and the domain when it has one), a blank, a new serial (unique_serial) as
// eight hex digits, CR.
std::string make_msgid_line(const FidoAddress& from);

// Puts address into an origin line: the address between the last "(" and the
// last ")" after it (from the first decimal digit after the "(") is replaced by
// format_address of address; what stands before it and the ")" with what follows
// are kept, and the line ends with CR and LF. Returns true when the line was
// changed. The line stays as it is, and false comes back, when it holds no such
// parenthesised address or the old address does not parse (logged at level 4 as
// "replace_origin: error parsing origin address:`%s'\n"), or when the new line
// would be longer than a text line may be (logged at level 3).
bool replace_origin(std::string& line, const FidoAddress& address);

// For a new sender of echomail: every MSGID line of lines (SOH "MSGID" without
// regard to case) becomes make_msgid_line(message.from_address), every origin
// line gets message.from_address (replace_origin). The record is not changed.
void renew_msgid_and_origin(const ActiveMessage& message, TextLines& lines);

// For new addresses of netmail, with the own address that the SYSTEM block
// system_block chooses for message.to_address (match_aka):
//  - DOMAIN lines are emptied (their text becomes "");
//  - INTL lines become SOH "INTL d:n/n o:n/n" CR of to_address and from_address
//    (zones, nets, nodes), and message.intl takes that value;
//  - FMPT and TOPT lines carry the new points: an existing line is rewritten, or
//    removed when its address has no point any more; a point that had no line
//    gets one, inserted after the DOMAIN and INTL lines walked (more exactly:
//    before line 1 + their number), TOPT before FMPT;
//  - MSGID lines are renewed (make_msgid_line of from_address);
//  - a Via line that is the very last line becomes make_via_line of the own
//    address;
//  - origin lines get from_address (replace_origin).
// Other lines and the rest of the record are left as they are.
void renew_netmail_kludges(ActiveMessage& message, TextLines& lines,
                           const std::string& system_block);

// Is the current area (bases/dispatch.h) defined as an echomail area? A squish
// tag is also looked for among the JAM and packet areas, a JAM tag among the
// packet areas; outbound and text areas, and no current area, are never echomail.
bool current_area_is_echo();

// The work of ChangeFrom (sender) and ChangeTo: readdresses the sender's or the
// recipient's address of the message in memory by spec (readdress), renews the
// control lines that carry it (for echomail only the sender's MSGID and origin,
// INTL dropped; for netmail renew_netmail_kludges) and marks it changed. Without a
// message in memory it changes the cleared record, which is never written.
void change_address(const std::string& spec, bool sender, const std::string& prefix);

// The work of AddIntl: puts an INTL line of the two addresses (without points) in
// front of the text of the message in memory and marks it changed. Nothing when
// the Intl status bit is set or an INTL line is there (logged at level 3 with
// prefix). REQUIRES: a message in memory.
void add_intl(const std::string& prefix);

}  // namespace vorla
