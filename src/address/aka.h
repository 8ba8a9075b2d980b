// Own-address (AKA) matching: which of the system's own addresses speaks for a
// message, chosen by the zone of the message's address from the area's SYSTEM block.
#pragma once

#include <string>

#include "address/address.h"

namespace vorla {

// Chooses the own address for address from the SYSTEM block named system_block_name
// (found without regard to case): the address of the first line, in block order,
// that lists address's zone, with its domain set to that line's domain word. Net,
// node and point play no part. out always receives an address: the main address
// (MAINADDRESS) when the name is empty, names no SYSTEM block, or no line serves
// the zone. Returns 1 when the block exists (matched or not), 0 otherwise. Logs its
// search at level 5 (the empty name at level 4).
int match_aka(const std::string& system_block_name, const FidoAddress& address,
              FidoAddress& out);

}  // namespace vorla
