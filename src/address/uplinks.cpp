#include "address/uplinks.h"

namespace vorla {

namespace {

// The NODELIST blocks' answer for an address they do not list.
constexpr std::uint16_t kNotListed = 0xFFFF;


// Some VERSION9 block lists the address with no hub and its net record passes test.
template <typename Test>
bool any_v9_top_level(const FidoAddress& address, Test test) {
  if (!nodelist_lookup_slot()) return false;
  for (std::size_t i = 0, n = nodelist_lookup_slot()->v9_block_count(); i < n; ++i) {
    V9Listing l;
    if (nodelist_lookup_slot()->v9_lookup(i, address, l) && l.hub == 0 && test(l)) return true;
  }
  return false;
}

}  // namespace

void set_nodelist_lookup(NodelistLookup* lookup) { nodelist_lookup_slot() = lookup; }

NodelistLookup* nodelist_lookup() { return nodelist_lookup_slot(); }

std::uint16_t find_uplink(const FidoAddress& address) {
  if (!nodelist_lookup_slot()) return kNotListed;
  for (std::size_t i = 0, n = nodelist_lookup_slot()->v9_block_count(); i < n; ++i) {
    V9Listing l;
    if (nodelist_lookup_slot()->v9_lookup(i, address, l)) return l.hub;
  }
  for (std::size_t i = 0, n = nodelist_lookup_slot()->nodelist_block_count(); i < n; ++i) {
    std::uint16_t up = nodelist_lookup_slot()->nodelist_lookup(i, address);
    if (up != kNotListed) return up;
  }
  return kNotListed;
}

bool is_in_hub_segment(const FidoAddress& address, const FidoAddress& hub) {
  if (address.zone != hub.zone || address.net != hub.net) return false;
  if (!nodelist_lookup_slot()) return false;
  for (std::size_t i = 0, n = nodelist_lookup_slot()->v9_block_count(); i < n; ++i) {
    V9Listing l;
    if (nodelist_lookup_slot()->v9_lookup(i, address, l) && l.hub == hub.node) return true;
  }
  for (std::size_t i = 0, n = nodelist_lookup_slot()->nodelist_block_count(); i < n; ++i) {
    // A block that does not list the address names no uplink, even for a hub whose
    // node number happens to be 65535 (an address written with -1).
    std::uint16_t up = nodelist_lookup_slot()->nodelist_lookup(i, address);
    if (up != kNotListed && up == hub.node) return true;
  }
  return false;
}

bool listed_at_zone_level(const FidoAddress& address) {
  return any_v9_top_level(address, [&](const V9Listing& l) {
    return l.region == address.net && l.zone == address.net;
  });
}

bool listed_at_region_level(const FidoAddress& address) {
  return any_v9_top_level(address, [&](const V9Listing& l) { return l.region == address.net; });
}

}  // namespace vorla
