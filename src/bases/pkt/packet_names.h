// Choosing the packet file for a new message: the packet name cache of the run,
// the PKTLENGTH limit per destination, and the file box directory of a message.
//
// Packets are shared by every message from one origin to one destination in one
// directory during a run; a new packet is started when a PKTLENGTH limit would be
// passed. The cache counts only what this run appended.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "address/address.h"
#include "message/active_message.h"

namespace vorla {
struct PktAreaDef;
}

namespace vorla::pkt {

struct PacketNameEntry {
  FidoAddress destination;
  FidoAddress origin;
  std::string name;       // "%08X.PKT"
  std::string directory;  // the area path
  std::uint32_t length = 0;
};

// The packet name cache: process-wide, lives for the run, entries in the order
// they were created.
std::vector<PacketNameEntry>& packet_name_cache();

// The maximum packet length for destination in the pkt area whose path equals
// area_path (without regard to case): the length of the first line of its PKTLENGTH
// block whose pattern matches destination (comp_aadrs). 0 (no limit) when there is
// no such area, block or line. Logs the block tag at level 5 ("get_maxpktsz: got
// pktlentag: `%s'\n").
std::uint32_t get_maxpktsz(const FidoAddress& destination, const std::string& area_path);

// What a message adds to a packet under a PKTLENGTH limit: its strings and text
// plus 38 bytes of header and NULs.
std::uint32_t message_packet_length(const std::string& to, const std::string& from,
                                    const std::string& subject, const TextLines& text);

// The packet in area_path for a message from origin to destination (message_length
// as message_packet_length gives it), never current_file (the packet being read).
// From the cache when an entry for that origin, destination and directory exists
// and the limit (get_maxpktsz) allows, else a new name (the entry takes it, or a
// new entry is added). Logs each step at level 4 ("get_pkt_name: max length for %s
// = %lu\n", "get_pkt_name: curmsg len = %lu, curpkt len = %lu, maxlen = %lu\n",
// "get_pkt_name: file too long, assign new name `%s'\n", "get_pkt_name: get name
// from cache, `%s'\n", "get_pkt_name: add new name to cache, `%s', len=%lu\n").
// false, with "get_pkt_name: fail to get a new name\n", when no new name is free.
bool get_pkt_name(const FidoAddress& destination, const FidoAddress& origin,
                  const std::string& current_file, const std::string& area_path,
                  std::uint32_t message_length, std::string& name);

// After a write to the cached name failed because the file was taken or is no
// packet: the entry for origin, destination and area_path gets a fresh name,
// which comes back in name. false when no new name is free.
bool renew_pkt_name(const FidoAddress& destination, const FidoAddress& origin,
                    const std::string& area_path, std::uint32_t message_length,
                    std::string& name);

// The file box directory name for a message to destination with flavour added to
// area: the SetFboxPath override when one is set; else for a b-box
// "<domain>.<zone>.<net>.<node>.<point>.<flavour name>" (the domain of the own
// address that the area's SYSTEM block chooses for destination), for a t-box
// "<zone>.<net>.<node>.<point>", with ".H" for Hold; "" for an area without boxes.
std::string file_box_name(const PktAreaDef& area, const FidoAddress& destination,
                          std::uint16_t flavour);

}  // namespace vorla::pkt
