/*
 * Decides which packet file an outgoing message goes to, so that messages with the same origin,
 * destination and directory share one. get_pkt_name searches a process-wide cache, weighs the
 * running length of the entry against the limit from get_maxpktsz, and returns the cached name or
 * records a fresh one. The length is booked when the name is handed out, before the caller writes,
 * and renew_pkt_name restarts it when that write needs another file. file_box_name works apart
 * from the cache and yields just a directory name.
 */
#include "bases/pkt/packet_names.h"

#include "address/aka.h"
#include "bases/pkt/packet_file.h"
#include "bases/pkt/packet_format.h"
#include "config/areas.h"
#include "config/blocks.h"
#include "message/attributes.h"
#include "package/log.h"
#include "package/globals.h"
#include "util/text.h"

namespace vorla::pkt {

namespace {

// Skipping current_file keeps a message from being appended to the packet it is being read from.
// The result points into the cache vector, so it must not be used after an entry is added.
PacketNameEntry* find_entry(const FidoAddress& destination, const FidoAddress& origin,
                            const std::string& area_path, const std::string& current_file) {
  for (PacketNameEntry& e : packet_name_cache())
    if (same_address(e.destination, destination) && same_address(e.origin, origin) &&
        iequals(e.directory, area_path) && !iequals(e.name, current_file))
      return &e;
  return nullptr;
}

}  // namespace

std::vector<PacketNameEntry>& packet_name_cache() {
  static std::vector<PacketNameEntry> cache;
  return cache;
}

std::uint32_t get_maxpktsz(const FidoAddress& destination, const std::string& area_path) {
  const PktAreaDef* area = nullptr;
  for (const PktAreaDef& def : areas().pkt)
    if (iequals(def.path, area_path)) {
      area = &def;
      break;
    }
  if (area == nullptr) return 0;
  debug_logf(5, "get_maxpktsz: got pktlentag: `%s'\n", area->pkt_length.c_str());
  if (area->pkt_length.empty()) return 0;
  const DataBlock* block = find_block(kBtPktLength, area->pkt_length);
  if (block == nullptr) return 0;
  // The order of the lines matters: the first matching pattern ends the search, even when its
  // length is zero or negative and so means no limit.
  for (const LengthItem& item : block->items_as<LengthItem>())
    if (comp_aadrs(destination, item.pattern))
      return item.length > 0 ? static_cast<std::uint32_t>(item.length) : 0;
  return 0;
}

std::uint32_t message_packet_length(const std::string& to, const std::string& from,
                                    const std::string& subject, const TextLines& text) {
  // With names of 5 and 4 bytes, a subject of 6 and a text of 100, the result is 115 + 38 = 153.
  return static_cast<std::uint32_t>(subject.size() + from.size() + to.size()) +
         static_cast<std::uint32_t>(text_length(text)) + 38;
}

bool get_pkt_name(const FidoAddress& destination, const FidoAddress& origin,
                  const std::string& current_file, const std::string& area_path,
                  std::uint32_t message_length, std::string& name) {
  std::uint32_t maxlen = get_maxpktsz(destination, area_path);
  // Without a limit lengths are not tracked, and a new entry keeps length 0.
  std::uint32_t length = maxlen != 0 ? message_length : 0;
  debug_logf(4, "get_pkt_name: max length for %s = %lu\n", format_address(destination).c_str(),
             static_cast<unsigned long>(maxlen));
  if (PacketNameEntry* e = find_entry(destination, origin, area_path, current_file)) {
    debug_logf(4, "get_pkt_name: curmsg len = %lu, curpkt len = %lu, maxlen = %lu\n",
               static_cast<unsigned long>(length), static_cast<unsigned long>(e->length),
               static_cast<unsigned long>(maxlen));
    // With a limit of 10000 and 9000 booked, a message of 1000 still fits, while one of 1200 makes
    // 10200 and starts a new packet. A message that is over the limit by itself is not refused; it
    // just gets a fresh name.
    if (maxlen != 0 && e->length + length > maxlen) {
      if (!new_packet_name(area_path, name)) {
        debug_log(4, "get_pkt_name: fail to get a new name\n");
        return false;
      }
      debug_logf(4, "get_pkt_name: file too long, assign new name `%s'\n", name.c_str());
      // The entry is overwritten, so the full packet drops out of the cache and later messages
      // follow to the new one. Its length restarts with this message and one packet header.
      e->name = name;
      e->length = length + kPacketHeaderSize;
      return true;
    }
    name = e->name;
    debug_logf(4, "get_pkt_name: get name from cache, `%s'\n", name.c_str());
    if (maxlen != 0) e->length += length;
    return true;
  }
  if (!new_packet_name(area_path, name)) {
    debug_log(4, "get_pkt_name: fail to get a new name\n");
    return false;
  }
  if (maxlen != 0) length += kPacketHeaderSize;
  debug_logf(4, "get_pkt_name: add new name to cache, `%s', len=%lu\n", name.c_str(),
             static_cast<unsigned long>(length));
  packet_name_cache().push_back({destination, origin, name, area_path, length});
  return true;
}

bool renew_pkt_name(const FidoAddress& destination, const FidoAddress& origin,
                    const std::string& area_path, std::uint32_t message_length,
                    std::string& name) {
  // The old name is needed to find the entry, and new_packet_name is about to put the fresh one
  // into the same string.
  std::string old = name;
  if (!new_packet_name(area_path, name)) {
    debug_log(4, "get_pkt_name: fail to get a new name\n");
    return false;
  }
  std::uint32_t maxlen = get_maxpktsz(destination, area_path);
  for (PacketNameEntry& e : packet_name_cache())
    if (iequals(e.name, old) && iequals(e.directory, area_path) &&
        same_address(e.destination, destination) && same_address(e.origin, origin)) {
      e.name = name;
      e.length = maxlen != 0 ? message_length + kPacketHeaderSize : 0;
    }
  debug_logf(4, "get_pkt_name: `%s' cannot take the message, assign new name `%s'\n",
             old.c_str(), name.c_str());
  return true;
}

std::string file_box_name(const PktAreaDef& area, const FidoAddress& destination,
                          std::uint16_t flavour) {
  // An override wins before the box kind is looked at, so it also applies to an area without
  // boxes.
  if (const auto& override_name = fbox_override()) return *override_name;
  const FidoAddress& d = destination;
  switch (area.box_kind) {
    case kBBox: {
      FidoAddress own;
      match_aka(area.system, destination, own);
      return strfmt("%s.%u.%u.%u.%u.%s", own.domain().c_str(), d.zone, d.net, d.node, d.point,
                    std::string(flavour_text(flavour)).c_str());
    }
    case kTBox:
      // For 2:5020/100.7 this gives "2.5020.100.7", or "2.5020.100.7.H" when the Hold bit is among
      // the flavour bits.
      return strfmt("%u.%u.%u.%u%s", d.zone, d.net, d.node, d.point,
                    (flavour & kFlavourHold) ? ".H" : "");
    default:
      return "";
  }
}

}  // namespace vorla::pkt
