/*
 * Chooses where the message in memory goes next, and with which flavour, by the first matching
 * rule of a ROUTING block. set_routing finds the rule with route_target_matches, then builds the
 * route with route_address and the flavour with apply_flavours. The route starts from the
 * destination, so an earlier route has no influence on it, while flavour changes build on the
 * flavour already set. The status bits then record a loop and whether the message changed.
 */
#include "outbound/routing.h"

#include "address/uplinks.h"
#include "bases/area_block.h"
#include "config/areas.h"
#include "config/blocks.h"
#include "config/macros.h"
#include "message/accessors.h"
#include "message/active_message.h"
#include "message/attributes.h"
#include "message/via.h"
#include "package/fatal.h"
#include "package/log.h"
#include "package/state.h"
#include "util/text.h"

namespace vorla {

namespace {

bool part_matches(std::uint16_t value, std::uint16_t pattern) {
  return pattern == value || is_wildcard(pattern);
}

std::uint16_t keep_or(std::uint16_t value, std::uint16_t pattern) {
  return is_wildcard(pattern) ? value : pattern;
}

}  // namespace

bool route_target_matches(const FidoAddress& d, const FidoAddress& t) {
  if (!part_matches(d.zone, t.zone) || !part_matches(d.net, t.net)) return false;
  if (t.point != kNodelistPart)
    return part_matches(d.node, t.node) && (t.point == d.point || t.point == kAnyPart);
  FidoAddress hub(keep_or(d.zone, t.zone), keep_or(d.net, t.net), keep_or(d.node, t.node), 0);
  debug_logf(4, "setrouting: check if node %s is in hub segment of %s\n", format_address(d).c_str(),
             format_address(hub).c_str());
  bool in = is_in_hub_segment(d, hub);
  debug_logf(4, in ? "setrouting: check ok\n" : "setrouting: check failed\n");
  return in;
}

FidoAddress route_address(const FidoAddress& d, const FidoAddress& p) {
  FidoAddress r = d;
  r.zone = p.zone == kAnyPart ? d.zone : p.zone;
  r.net = p.net == kAnyPart ? d.net : p.net;
  if (p.node == kAnyPart) {
    r.node = d.node;
  } else if (p.node == kNodelistPart) {
    debug_logf(4, "setrouting: hubrouting requested by `#'\n");
    std::uint16_t up = find_uplink(d);
    // 0xFFFF means that no uplink was found; without this test it would be stored as a node
    // number.
    if (up != 0xFFFF) {
      r.node = up;
      debug_logf(4, "setrouting: uplink found, do hubrouting\n");
    } else {
      r.node = d.node;
    }
  } else {
    r.node = p.node;
  }
  r.point = p.point == kAnyPart ? d.point : p.point;
  return r;
}

std::uint16_t apply_flavours(std::uint16_t flavour, const std::vector<std::uint16_t>& changes) {
  for (std::size_t i = 0; i < changes.size() && i < kMaxRoutingFlavours; ++i) {
    std::uint16_t v = changes[i];
    if (v == 0) break;
    // The marker bit is masked out, so only the flavours named with it are cleared. Order counts:
    // clearing Crash and then setting Hold turns Crash into Hold, but setting a bit and then
    // clearing it leaves it off.
    if (v & kFlavourClear)
      flavour = static_cast<std::uint16_t>(flavour & ~(v & ~kFlavourClear));
    else
      flavour = static_cast<std::uint16_t>(flavour | v);
  }
  return flavour;
}

bool set_routing(const std::string& tag) {
  const DataBlock* block = find_block(kBtRouting, tag);
  if (!block) return false;
  HeldMessage& held = held_message();
  ActiveMessage& m = held.message;
  // These are copies, not references, because m is changed below and the old values are still
  // needed for the comparison.
  const FidoAddress d = m.to_address;
  const FidoAddress old_route = m.route_to;
  const std::uint16_t old_flavour = m.flavour;
  const RoutingItem* rule = nullptr;
  for (const RoutingItem& item : block->items_as<RoutingItem>()) {
    for (const FidoAddress& t : item.targets)
      if (route_target_matches(d, t)) {
        rule = &item;
        break;
      }
    if (rule) break;
  }
  FidoAddress r = d;
  if (rule) {
    r = route_address(d, rule->destination);
    m.flavour = apply_flavours(m.flavour, rule->flavours);
    debug_logf(2, "setrouting: message to %s routed to %s\n", format_address(d).c_str(),
               format_address(r).c_str());
  } else {
    debug_logf(2, "setrouting: no routing found, do direct routing to %s\n",
               format_address(d).c_str());
  }
  m.route_to = r;
  const std::uint32_t old_status = m.status;
  // The loop test needs the new route, so it runs after route_to is stored. The bit is also
  // cleared when there is no loop, since an earlier routing may have left it set.
  if (is_routing_loop(held.via_lines, m.route_to, current_area_system()))
    m.status |= kStatusZaLoop;
  else
    m.status &= ~kStatusZaLoop;
  bool changed = m.status != old_status;
  // Packet and outbound areas write the route and flavour into what they pass on.
  const int kind = area_block().kind;
  if ((kind == kBinkArea || kind == kPktArea) && !area_block().tag.empty() &&
      (!same_address(old_route, r) || old_route.domain() != r.domain() || old_flavour != m.flavour))
    changed = true;
  // Set only after the comparison with old_status, so that this bit does not count as a change
  // itself. It is not cleared here: an earlier change still has to be written.
  if (changed) m.status |= kStatusChanged;
  return true;
}

}  // namespace vorla
