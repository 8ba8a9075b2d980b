// Nodelist questions about addresses: the uplink (hub) of a node, hub segments and
// the zone-level and region-level address patterns.
//
// The answers come from the nodelist subsystem through one NodelistLookup that it
// installs once its blocks are configured. The lookup is not owned here: whoever
// installs it keeps it alive until it is replaced or cleared. With no lookup
// installed nothing is listed anywhere.
//
// Both kinds of nodelist block take part, always in the same order: every VERSION9
// block first, in definition order, then every NODELIST block in definition order.
// Only VERSION9 blocks know the zone and region an address is listed under.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "address/address.h"

namespace vorla {

// What a VERSION9 block answers for a listed address.
struct V9Listing {
  std::uint16_t zone = 0;    // zone of the net record the address is listed under
  std::uint16_t region = 0;  // region of that net record
  std::uint16_t hub = 0;     // uplink hub's node number; 0 none, its own number for a hub
};

// Implemented by the nodelist subsystem. Indexes are 0-based positions in search
// order. A block that is inactive, or whose look-up fails (missing or damaged index,
// read error), answers "not listed"; what it logs is its own affair.
struct NodelistLookup {
  virtual ~NodelistLookup() = default;

  // Number of VERSION9 blocks.
  virtual std::size_t v9_block_count() const = 0;
  // REQUIRES: index < v9_block_count().
  // True when VERSION9 block index lists the address (zone, net and node are used;
  // zone 0 means any zone), with out filled; false and out unspecified otherwise.
  virtual bool v9_lookup(std::size_t index, const FidoAddress& address, V9Listing& out) = 0;

  // Number of NODELIST blocks.
  virtual std::size_t nodelist_block_count() const = 0;
  // REQUIRES: index < nodelist_block_count().
  // The uplink that NODELIST block index gives for the address (0 when listed
  // directly under its host or region, its own number for a hub), or 0xFFFF when the
  // block does not list it.
  virtual std::uint16_t nodelist_lookup(std::size_t index, const FidoAddress& address) = 0;

  // Position of the VERSION9 (NODELIST) block with the tag, compared without regard
  // to case, or -1 when there is none.
  virtual int v9_block_index(const std::string& tag) const { return -1; }
  virtual int nodelist_block_index(const std::string& tag) const { return -1; }
};

// The lookup every query below asks, kept by the package object; nullptr:
// nothing is listed.
NodelistLookup*& nodelist_lookup_slot();
// Installs the lookup every query below asks; nullptr: nothing is listed.
void set_nodelist_lookup(NodelistLookup* lookup);
// The installed lookup or nullptr.
NodelistLookup* nodelist_lookup();

// The uplink node number of the address: the hub of the first VERSION9 block that
// lists it (0 when it has no hub); else the first answer other than 0xFFFF of a
// NODELIST block; else 0xFFFF (not listed anywhere, or no lookup installed).
std::uint16_t find_uplink(const FidoAddress& address);

// Is the address listed with hub's node as its uplink? False unless zone and net of
// address and hub are equal. Then true when some VERSION9 block lists the address
// with that hub, or some NODELIST block gives hub's node as its uplink.
bool is_in_hub_segment(const FidoAddress& address, const FidoAddress& hub);

// The test behind "zone:#/...": some VERSION9 block lists the address with no hub,
// under a net record whose zone and region both equal the address's net.
bool listed_at_zone_level(const FidoAddress& address);

// The test behind "zone:net/#": some VERSION9 block lists the address with no hub,
// under a net record whose region equals the address's net.
bool listed_at_region_level(const FidoAddress& address);

}  // namespace vorla
