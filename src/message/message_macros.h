// The message model's answers to the built-in macros (config/macros.h): the
// values that describe the message in memory, its saved copy old_message and the
// packet it came from, and the own address that SYSTEM names.
#pragma once

#include <string>

#include "address/address.h"
#include "config/macros.h"

namespace vorla {

// Installs the message model as the MessageMacroSource of macro expansion. Done
// once when the library is loaded (message/accessors.cpp); calling it again only
// installs the same source again.
void install_message_macros();
// The source install_message_macros installs.
MessageMacroSource& message_macro_source();

// The origin and destination addresses in the header of the packet that the
// message in memory was read from, for PKTFROM and PKTTO in pkt and bink areas.
// Returns false when no packet is being read.
using PacketAddressLookup = bool (*)(FidoAddress& origin, FidoAddress& destination);
// Installed by the packet and outbound readers; nullptr (the start): in pkt and
// bink areas PKTFROM and PKTTO have no value. In every other area they are "".
void set_packet_address_lookup(PacketAddressLookup lookup);

}  // namespace vorla
