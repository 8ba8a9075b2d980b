// The header of a new packet and the packet password of its destination.
//
// Used for the packets a pkt area gains for messages that do not come from a
// packet being read, and for the intermediate packets of an outbound.
#pragma once

#include <string>

#include "address/address.h"
#include "bases/pkt/packet_format.h"
#include "message/active_message.h"

namespace vorla::pkt {

// A type 2+ header from own (origin) to message.route_to (destination), dated now
// (local time): product code 0x41, revision 1.32, capability word 0x0001 with its
// validation copy 0x0100, zones in both places; a point's origin net is 65535 with
// its net in the auxiliary net. The password is the one the PASSWORDADDRESS block
// of the area tag gives for route_to (packet_password_for), else zeros.
PacketHeader make_pkt_header(const ActiveMessage& message, const FidoAddress& own,
                             const std::string& area_tag);

// The PASSWORDADDRESS block tag of the bink area tag. false, and "" in block, when
// it names none. Logs "binkarea_to_passwtag: password block `%s' found for binkarea
// `%s'\n" or "binkarea_to_passwtag: no password block defined for binkarea `%s'\n"
// at level 4.
bool binkarea_to_passwtag(const std::string& tag, std::string& block);
// The same for the pkt area tag ("pktarea_to_passwtag: ...").
bool pktarea_to_passwtag(const std::string& tag, std::string& block);

// The password of the first entry of the PASSWORDADDRESS block tag whose address
// equals address (zone, net, node, point); "" when none does. Logs the search at
// level 4, the hit with the address only (never the password), and at level 0
// "fetch_password error: can`t find password data block `%s' for current
// binkarea\n" when no block has the tag.
std::string fetch_passw(const std::string& block_tag, const FidoAddress& address);

// The password for a packet of the area tag to address: the block of the bink area
// tag, else of the pkt area tag, then fetch_passw. "" without one.
std::string packet_password_for(const std::string& area_tag, const FidoAddress& address);

}  // namespace vorla::pkt
