// Packet files: loading a whole packet and checking every message in it, writing
// a packet back, appending one packed message to a packet, naming new packets and
// putting damaged packets aside with a ".BAD" name (docs/formats/pkt.md).
//
// Packet directories are shared with tossers and mailers and are not locked. So a
// packet is only ever replaced whole (platform::replace_checked: the old file or the
// new one, never a mix, and never over a file another program removed or changed),
// new packets appear complete under a name nobody else has (platform::publish_new),
// and an append keeps the file a valid packet after a crash at any point.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "bases/pkt/packet_format.h"
#include "platform/atomic_file.h"

namespace vorla::pkt {

// Where one packed message stands in the packet's bytes.
struct MessageSpan {
  std::size_t offset = 0;
  std::size_t size = 0;
};

// A packet in memory: the file's bytes, its header and every message in it.
struct LoadedPacket {
  std::string bytes;  // the whole file, junk after the end marker included
  PacketHeader header;
  std::vector<MessageSpan> messages;  // at least one
  std::size_t end_offset = 0;         // offset of the end marker
  platform::FileVersion identity;    // of the file as read
};

enum class PacketDamage {
  kNone,
  kShortHeader,  // shorter than a packet header
  kNotType2,     // packet type is not 2
  kTooShort,     // no room for a message and the end marker, or no message at all
  kBadMessage,   // a message whose type is neither 2 nor the end marker 0
  kGrunged,      // a message running past the end, or no end marker
};

// Checks bytes as a packet and fills out's header, messages and end offset (its
// bytes and identity are left alone: the caller keeps the bytes).
// Every message is walked before one is handed out, so a damaged packet is refused
// whole. Bytes after the end marker are ignored.
PacketDamage parse_packet(std::string_view bytes, LoadedPacket& out);

enum class LoadCode {
  kOk,
  kUnreadable,  // could not be opened or read (rights, memory, I/O): leave it alone
  kDamaged,     // its content is no packet: put it aside (rename_bad)
};

// Loads the packet at path (opened for reading only). Logs the failure at level 0
// ("read_pkt: error opening  file: `%s'\n", "read_pkt: error reading pkt/?ut file:
// `%s'\n", "read_pkt error: `%s' is no type 2 pkt file\n", "read_pkt error:
// incorrect length of file: `%s'\n", "read_pkt error: low memo (text)\n",
// "read_pkt_msg error:  message grunged in file `%s'\n", "read_pkt error: grunged
// pkt/?ut file: `%s'\n"), and on success "Opening 2+ Pkt `%s'  from %s to %s" at
// level 1. The file is never changed.
LoadCode load_packet(const std::string& path, LoadedPacket& out);

// The bytes of a rewritten packet: the header as read, the messages passed on, the
// unread rest and the end marker.
std::string packet_image(const LoadedPacket& packet, std::string_view passed_on,
                         std::string_view unread);

enum class AppendCode {
  kOk,
  kTaken,   // the new packet's name was taken meanwhile, or the packet stays
            // locked by another writer of ours: choose another
  kBadEnd,  // the existing file does not end with an end marker: not touched
  kFailed,  // logged at level 0
};

// Appends message (encode_packed_message bytes) to the packet at path. A missing
// file is created whole from header, message and end marker (publish_new). An
// existing one is locked first (the lock every writer of ours takes on a packet it
// changes, waited for up to about 50 ms) and must end with the end marker; the message without its first two
// bytes and a new end marker are written after it, and only then are the old end
// marker's two bytes overwritten with the message's first two: until that last
// write the file is the old packet followed by bytes every reader ignores. The file
// is synced now, or at the commit of an open sync group (platform::sync_or_defer).
// created tells whether the file is new. Logs failures at level 0
// ("write_pkt_msg: error opening pkt file : `%s'\n" with the system error on
// standard error, "write_pkt_msg: error writing pktfile (msg) `%s'\n",
// "write_pkt_msg: `%s' does not end a packet, not appended\n").
AppendCode append_message(const std::string& path, const PacketHeaderBytes& header,
                          std::string_view message, bool& created);

// A new packet name "%08X.PKT" (unique_serial) of which no file exists in dir in
// any spelling; false after 100 names in use.
bool new_packet_name(const std::string& dir, std::string& name);

// Gives the damaged file at path a ".BAD" name without ever replacing a file: the
// file name up to its last dot followed by ".BAD", or when a file of that name
// exists in any spelling, "%08X.BAD" (unique_serial) in the same directory. Logs
// the new name at level 0 ("bad packet `%s' renamed to `%s'\n") or the failure
// ("can't rename bad packet `%s'\n"). Returns the new path, "" on failure.
std::string rename_bad(const std::string& path);

}  // namespace vorla::pkt
