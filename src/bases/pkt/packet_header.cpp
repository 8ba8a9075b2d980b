/*
 * Builds a packet header in memory and finds the password that goes into it. The password lookup
 * takes two steps: the area tag leads to the tag of a password block, and that block is then
 * searched for the destination address. make_pkt_header runs this chain through
 * packet_password_for for the address the message is routed to. No state is kept between calls,
 * and a missing password comes out as an empty string rather than an error.
 */
#include "bases/pkt/packet_header.h"

#include <ctime>

#include "config/areas.h"
#include "config/blocks.h"
#include "package/log.h"
#include "util/text.h"

namespace vorla::pkt {

PacketHeader make_pkt_header(const ActiveMessage& message, const FidoAddress& own,
                             const std::string& area_tag) {
  const FidoAddress& to = message.route_to;
  PacketHeader h;
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  h.orig_node = own.node;
  h.dest_node = to.node;
  h.year = static_cast<std::uint16_t>(tm.tm_year + 1900);
  // tm_mon counts from 0, as the month of a packet header does, so January is stored as 0; the
  // year needs its 1900 added.
  h.month = static_cast<std::uint16_t>(tm.tm_mon);
  h.day = static_cast<std::uint16_t>(tm.tm_mday);
  h.hour = static_cast<std::uint16_t>(tm.tm_hour);
  h.minute = static_cast<std::uint16_t>(tm.tm_min);
  h.second = static_cast<std::uint16_t>(tm.tm_sec);
  h.baud = 0;
  h.type = kPacketType;
  // For own 2:5020/100.7 this stores 65535 here, 5020 in aux_net and 7 in orig_point; for a node
  // (point 0) the net stays here and aux_net is 0.
  h.orig_net = own.point != 0 ? 0xFFFF : own.net;
  h.dest_net = to.net;
  h.product_low = 0x41;
  h.revision_major = 1;
  set_packet_password(h, packet_password_for(area_tag, to));
  h.orig_zone_old = own.zone;
  h.dest_zone_old = to.zone;
  h.aux_net = own.point != 0 ? own.net : 0;
  h.capability_valid = 0x0100;
  h.product_high = 0;
  h.revision_minor = 32;
  h.capability = 0x0001;
  h.orig_zone = own.zone;
  h.dest_zone = to.zone;
  h.orig_point = own.point;
  h.dest_point = to.point;
  h.product_data = 0;
  return h;
}

bool binkarea_to_passwtag(const std::string& tag, std::string& block) {
  block.clear();
  const BinkAreaDef* area = find_bink_area(tag);
  if (area != nullptr && !area->password.empty()) {
    block = area->password;
    debug_logf(4, "binkarea_to_passwtag: password block `%s' found for binkarea `%s'\n",
               block.c_str(), tag.c_str());
    return true;
  }
  debug_logf(4, "binkarea_to_passwtag: no password block defined for binkarea `%s'\n", tag.c_str());
  return false;
}

bool pktarea_to_passwtag(const std::string& tag, std::string& block) {
  block.clear();
  const PktAreaDef* area = find_pkt_area(tag);
  if (area != nullptr && !area->password.empty()) {
    block = area->password;
    debug_logf(4, "pktarea_to_passwtag: password block `%s' found for binkarea `%s'\n",
               block.c_str(), tag.c_str());
    return true;
  }
  debug_logf(4, "pktarea_to_passwtag: no password block defined for binkarea `%s'\n", tag.c_str());
  return false;
}

std::string fetch_passw(const std::string& block_tag, const FidoAddress& address) {
  for (const DataBlock* block : blocks_of_type(kBtPasswordAddress)) {
    debug_logf(4, "fetch_passw: passaddr tag search, compare `%s' and `%s'\n", block_tag.c_str(),
               block->tag.c_str());
    // The first block with the tag decides: if it lacks the address, the function returns ""
    // without looking at a later block of the same tag.
    if (!iequals(block->tag, block_tag)) continue;
    debug_logf(4, "fetch_passw: PasswordAddress tag found: `%s'\n", block->tag.c_str());
    std::string wanted = format_address(address);
    for (const PasswordAddressItem& item : block->items_as<PasswordAddressItem>()) {
      debug_logf(4, "addr->passw: compare `%s' and `%s'\n", wanted.c_str(),
                 format_address(item.address).c_str());
      if (same_address(item.address, address)) {
        debug_logf(4, "fetch_passw: password found for `%s'\n", wanted.c_str());
        // A longer configured password is cut to the width of the header field.
        return item.password.substr(0, kPasswordSize);
      }
    }
    return "";
  }
  debug_logf(0,
             "fetch_password error: can`t find password data block `%s' for current binkarea\n",
             block_tag.c_str());
  return "";
}

std::string packet_password_for(const std::string& area_tag, const FidoAddress& address) {
  std::string block;
  // The pkt area is asked only when the bink area names no block. A bink block that lacks the
  // address gives "", with no second attempt through the pkt area.
  if (!binkarea_to_passwtag(area_tag, block) && !pktarea_to_passwtag(area_tag, block)) return "";
  return fetch_passw(block, address);
}

}  // namespace vorla::pkt
