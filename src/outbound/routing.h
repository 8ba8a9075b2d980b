// Routing the message in memory by the rules of a ROUTING block: SetRouting.
#pragma once

#include <cstdint>
#include <vector>

#include "address/address.h"
#include "config/block_items.h"

namespace vorla {

// Does the target pattern of a rule cover the destination? Zone and net equal or
// wildcards; then for a hub-segment target (point '#') the destination must be
// listed under the hub formed from the target (its wildcards replaced by the
// destination's parts, point 0), else node equal or a wildcard and point equal or
// '*'. Logs the hub-segment test at level 4.
bool route_target_matches(const FidoAddress& destination, const FidoAddress& target);

// The route address a rule with destination pattern gives for destination: each
// part '*' keeps the destination's, a node '#' is the destination's uplink (its own
// node when no nodelist lists it), other parts are the pattern's. The domain is the
// destination's.
FidoAddress route_address(const FidoAddress& destination, const FidoAddress& pattern);

// flavour with the changes of one rule applied in order: a value with 0x1000 clears
// its other bits, any other sets them; a 0 or the eleventh value ends the list.
std::uint16_t apply_flavours(std::uint16_t flavour, const std::vector<std::uint16_t>& changes);

// Routes the message in memory by the block's rules (the first target in rule and
// line order that matches to_address selects its rule; none: routed direct to
// to_address, flavour untouched), stores route_to and recomputes ZaLoop. Changed is
// set when the status changed, and in a bink or pkt area also when route_to or the
// flavour changed, so the message is written back routed. Returns false, changing
// nothing, when no ROUTING block has the tag.
bool set_routing(const std::string& tag);

}  // namespace vorla
