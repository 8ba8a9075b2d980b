// The pkt area back end: a directory of type 2+ packets read as an area.
//
// A packet is loaded whole and checked before its first message is handed out; a
// damaged one gets a ".BAD" name and is never read from. Its messages are handed
// out one by one; each one the script leaves alone is copied byte for byte into
// the new image of the packet, a changed one is written to another packet of the
// directory and a killed one is dropped. After the last message the packet is
// written back from the new image (or deleted when nothing is left), but only
// when something was dropped or moved: a packet passed through unchanged keeps its
// bytes. Before a packet is rewritten or deleted, every file written for its
// messages is synced once (platform sync group), so a crash leaves a message at
// most twice and never nowhere.
//
// Ownership: the area cursor owns the PktBase; its packet cursor (file list, the
// loaded packet, the new image) lives inside it. The packet name cache is the one
// of packet_names.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bases/base_table.h"
#include "bases/message_base.h"
#include "bases/pkt/packet_file.h"
#include "bases/pkt/packet_format.h"
#include "platform/fs.h"

namespace vorla {

// The row of the base table for pkt areas.
BaseKind pkt_base_kind();

namespace pkt {

// One packet being read and rebuilt.
struct PacketCursor {
  std::vector<std::string> files;  // packet names of the area in name order
  std::size_t next_file = 0;
  std::string directory;           // the area path
  std::string current_file;        // name of the loaded packet
  bool loaded = false;
  LoadedPacket packet;
  // Held open with an exclusive lock while the packet is loaded, so that a second
  // script working on the same area leaves it alone.
  platform::File lock;
  std::size_t next_message = 0;    // index into packet.messages of the next one
  long in_memory = -1;             // index of the message in memory, -1 none
  PackedHeader packed;             // of the message in memory
  FidoAddress origin, destination; // of the loaded packet
  std::string new_image;           // messages passed on so far
  bool dropped = false;            // a message was killed or moved: rewrite
  long messages_read = 0;
};

class PktBase : public MessageBase {
 public:
  PktBase();
  ~PktBase() override;

  // Lists the "*.PKT" files (any case) of context.path in name order without regard
  // to case; count is 0. Logs the pattern at level 4.
  BaseStatus select(const AreaContext& context, std::size_t& count) override;
  // The next message: loads packets as needed (damaged ones renamed .BAD and
  // skipped, unreadable ones logged and left alone). A date that reads in neither
  // form is replaced by now ("read_pkt_msg error: invalid date `%s', set
  // current\n" at level 0). kEnd ("%s end of pkt area found\n" at level 3).
  BaseStatus read_next(const std::string& prefix, HeldMessage& held, ReadResult& result) override;
  void rewind() override {}
  BaseStatus add(const ActiveMessage& message, const TextLines& text, long& number) override;
  // Unchanged: the message's bytes go into the new image. Changed: written to
  // another packet of the area; when that fails its original bytes are kept in the
  // new image (logged) and kIoError comes back. After the last message of the
  // packet the packet is written back.
  BaseStatus update(const ActiveMessage& message, const TextLines& text) override;
  // Drops the message in memory; after the last one the packet is written back.
  BaseStatus kill() override;
  // save: a loaded packet is written back with its unread rest after the new image.
  void close(bool save) override;
  bool container_route(FidoAddress& out) const override;

  const PacketCursor& cursor() const { return cursor_; }

 private:
  // update_pkt: writes the loaded packet back and unloads it.
  void finish_packet();
  // Leaves the message in memory as handled; at the last one, finish_packet.
  void after_message();

  PacketCursor cursor_;
  std::string area_tag_;
  bool grouped_ = false;  // this base opened a sync group (select) not yet ended
};

// The PktBase of the current area, nullptr when the current area is no pkt area.
PktBase* open_pkt_base();

// Adds message with text to the pkt area tag (add_msg of a pkt area): inherits the
// loaded packet's header when the current area is a pkt area reading one, else a
// new header (make_pkt_header from the own address match_aka chooses for
// route_to); then get_pkt_name, the file box directory and append_message. Returns
// 1, or 0 on failure (logged).
long add_to_pkt_area(const std::string& tag, const ActiveMessage& message, const TextLines& text);

}  // namespace pkt
}  // namespace vorla
