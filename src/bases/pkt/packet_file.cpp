/*
 * Loads whole packets into memory, rebuilds their images, appends single messages to packets on
 * disk and moves damaged packets aside. Reading goes from load_packet to parse_packet, which steps
 * through the bytes with decode_packed_message and records where each message stands; packet_image
 * later joins the kept header with the message bytes the caller chose. Writing goes through
 * append_message, which takes an already encoded message and either publishes a new file or locks
 * and extends an existing one. A kTaken result calls for another name from new_packet_name, and a
 * kDamaged load for rename_bad.
 */
#include "bases/pkt/packet_file.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <exception>
#include <thread>

#include "package/log.h"
#include "platform/atomic_file.h"
#include "platform/fs.h"
#include "util/endian.h"
#include "util/text.h"

namespace vorla::pkt {

namespace {

const char kEnd[kPacketEndSize] = {0, 0};

}  // namespace

PacketDamage parse_packet(std::string_view bytes, LoadedPacket& out) {
  out.messages.clear();
  out.end_offset = 0;
  if (bytes.size() < kPacketHeaderSize) return PacketDamage::kShortHeader;
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  out.header = decode_packet_header(data);
  if (out.header.type != kPacketType) return PacketDamage::kNotType2;
  if (bytes.size() < kMinPacketSize) return PacketDamage::kTooShort;
  std::size_t pos = kPacketHeaderSize;
  // Each message read is at least 38 bytes long, so pos moves forward on every turn and the walk
  // must end at a marker or at bad data.
  for (;;) {
    PackedMessage m;
    switch (decode_packed_message(data, bytes.size(), pos, m)) {
      case PackedRead::kEnd:
        out.end_offset = pos;
        // A marker straight after the header can still be followed by 38 or more bytes of junk,
        // which passes the size test above but holds no message.
        return out.messages.empty() ? PacketDamage::kTooShort : PacketDamage::kNone;
      case PackedRead::kMessage:
        out.messages.push_back({pos, m.size});
        pos += m.size;
        break;
      case PackedRead::kGrunged: {
        // Tell a wrong message type from a message cut short by the end.
        bool bad_type = bytes.size() - pos >= kPacketEndSize &&
                        DecodeFixed16(data + pos) != kPackedType;
        out.messages.clear();
        return bad_type ? PacketDamage::kBadMessage : PacketDamage::kGrunged;
      }
    }
  }
}

LoadCode load_packet(const std::string& path, LoadedPacket& out) {
  platform::File file;
  if (!file.open(path, platform::File::kRead)) {
    debug_logf(0, "read_pkt: error opening  file: `%s'\n", path.c_str());
    return LoadCode::kUnreadable;
  }
  // Taken before the bytes are read: a change made during the read then leaves an older identity
  // here, which a later comparison can tell from the file's new one.
  out.identity = platform::file_version(file.path());
  std::int64_t size = file.size();
  if (size < 0) {
    debug_logf(0, "read_pkt: error reading pkt/?ut file: `%s'\n", path.c_str());
    return LoadCode::kUnreadable;
  }
  try {
    out.bytes.resize(static_cast<std::size_t>(size));
  } catch (const std::exception&) {  // bad_alloc, or length_error for a size beyond reach
    debug_log(0, "read_pkt error: low memo (text)\n");
    out.bytes.clear();
    return LoadCode::kUnreadable;
  }
  if (!file.read_at(0, out.bytes.data(), out.bytes.size())) {
    // errno 0: the file shrank while we read it; another program is at work on it.
    debug_logf(0, "read_pkt: error reading pkt/?ut file: `%s'\n", path.c_str());
    return LoadCode::kUnreadable;
  }
  file.close();
  switch (parse_packet(out.bytes, out)) {
    case PacketDamage::kNone:
      break;
    case PacketDamage::kShortHeader:
      debug_logf(0, "read_pkt: error reading pkt/?ut file: `%s'\n", path.c_str());
      return LoadCode::kDamaged;
    case PacketDamage::kNotType2:
      debug_logf(0, "read_pkt error: `%s' is no type 2 pkt file\n", path.c_str());
      return LoadCode::kDamaged;
    case PacketDamage::kTooShort:
      debug_logf(0, "read_pkt error: incorrect length of file: `%s'\n", path.c_str());
      return LoadCode::kDamaged;
    case PacketDamage::kBadMessage:
      debug_logf(0, "read_pkt_msg error:  message grunged in file `%s'\n", path.c_str());
      return LoadCode::kDamaged;
    case PacketDamage::kGrunged:
      debug_logf(0, "read_pkt error: grunged pkt/?ut file: `%s'\n", path.c_str());
      return LoadCode::kDamaged;
  }
  debug_logf(1, "Opening 2+ Pkt `%s'  from %s to %s", path.c_str(),
             format_address(packet_origin(out.header)).c_str(),
             format_address(packet_destination(out.header)).c_str());
  return LoadCode::kOk;
}

std::string packet_image(const LoadedPacket& packet, std::string_view passed_on,
                         std::string_view unread) {
  std::string image;
  image.reserve(kPacketHeaderSize + passed_on.size() + unread.size() + kPacketEndSize);
  // The raw bytes are copied instead of encoding packet.header again, so a change made to the
  // decoded header does not reach the image.
  image.append(packet.bytes, 0, kPacketHeaderSize);
  image.append(passed_on);
  image.append(unread);
  image.append(kEnd, kPacketEndSize);
  return image;
}

namespace {

// Takes the lock every writer of ours holds on a packet while it changes it (a
// script reading the packet holds it until the packet is written back). A lock
// held by an append is let go within moments, so it is waited for a little;
// kBusy when the packet stays busy. kOk also means that the open file is still
// the packet of its name (kGone: it was replaced or removed meanwhile).
enum class Locked { kOk, kBusy, kGone, kFailed };

Locked lock_packet(platform::File& file) {
  for (int tries = 0;; ++tries) {
    if (file.lock(0, 0, true)) break;
    if (platform::last_error() != EAGAIN && platform::last_error() != EACCES) return Locked::kFailed;
    // Attempts 0 to 50 make 51 tries, with 50 sleeps of 1 ms between them.
    if (tries == 50) return Locked::kBusy;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The lock belongs to the open file, not to its name, so a packet replaced during the wait would
  // leave us holding a lock on the old file.
  return platform::is_same_file(file.fd(), file.path()) ? Locked::kOk : Locked::kGone;
}

}  // namespace

AppendCode append_message(const std::string& path, const PacketHeaderBytes& header,
                          std::string_view message, bool& created) {
  created = false;
  platform::File file;
  // The loop ends with the file open and locked, or closed because open failed. A kGone file is
  // closed and opened again by name, which finds its replacement or nothing; after the eleventh
  // such round it counts as taken.
  for (int tries = 0; file.open(path, platform::File::kReadWrite); ++tries) {
    Locked locked = lock_packet(file);
    if (locked == Locked::kOk) break;
    file.close();
    if (locked == Locked::kFailed) {
      debug_logf(0, "write_pkt_msg: error locking pkt file : `%s'\n", path.c_str());
      return AppendCode::kFailed;
    }
    if (locked == Locked::kBusy || tries == 10) {
      debug_logf(3, "write_pkt_msg: `%s' is in use by another process\n", path.c_str());
      return AppendCode::kTaken;
    }
  }
  if (!file.is_open()) {
    // last_error still belongs to the failed open, so no other system call may come between.
    // ENOENT alone leads on to creating the packet.
    if (platform::last_error() != ENOENT) {
      debug_logf(0, "write_pkt_msg: error opening pkt file : `%s'\n", path.c_str());
      std::fprintf(stderr, "\a%s: %s\n", path.c_str(), platform::last_error_text().c_str());
      return AppendCode::kFailed;
    }
    std::string whole;
    whole.reserve(kPacketHeaderSize + message.size() + kPacketEndSize);
    whole.append(reinterpret_cast<const char*>(header.data()), header.size());
    whole.append(message);
    whole.append(kEnd, kPacketEndSize);
    if (!platform::publish_new(path, whole, false)) {
      // Another writer created the name between the failed open and this publish.
      if (platform::last_error() == EEXIST) return AppendCode::kTaken;
      debug_logf(0, "write_pkt_msg: error opening pkt file : `%s'\n", path.c_str());
      std::fprintf(stderr, "\a%s: %s\n", path.c_str(), platform::last_error_text().c_str());
      return AppendCode::kFailed;
    }
    // Set before the sync, so kFailed with created true means that the file does exist under its
    // name.
    created = true;
    if (!platform::sync_or_defer(path, true)) {
      debug_logf(0, "write_pkt_msg: error writing pktfile (msg) `%s'\n", path.c_str());
      return AppendCode::kFailed;
    }
    return AppendCode::kOk;
  }
  std::int64_t size = file.size();
  std::uint8_t last[kPacketEndSize] = {1, 1};
  // The size test comes first because size - 2 would wrap for a shorter file. A header with just
  // its marker, 60 bytes, is accepted.
  if (size < static_cast<std::int64_t>(kPacketHeaderSize + kPacketEndSize) ||
      !file.read_at(static_cast<std::uint64_t>(size) - kPacketEndSize, last, kPacketEndSize) ||
      last[0] != 0 || last[1] != 0) {
    debug_logf(0, "write_pkt_msg: `%s' does not end a packet, not appended\n", path.c_str());
    return AppendCode::kBadEnd;
  }
  const auto end = static_cast<std::uint64_t>(size);
  // For a 200-byte packet and a 100-byte message, 98 message bytes and the new marker go to
  // 200..299, then the first two bytes go to 198, so the message fills 198..297. A message under
  // two bytes would make substr throw.
  std::string tail(message.substr(kPacketEndSize));
  tail.append(kEnd, kPacketEndSize);
  if (!file.write_at(end, tail.data(), tail.size())) {
    debug_logf(0, "write_pkt_msg: error writing pktfile (msg) `%s'\n", path.c_str());
    file.truncate(end);  // best effort: the bytes after the end marker are ignored anyway
    return AppendCode::kFailed;
  }
  // The one write that makes the new message part of the packet.
  if (!file.write_at(end - kPacketEndSize, message.data(), kPacketEndSize)) {
    debug_logf(0, "write_pkt_msg: error writing pktfile (msg) `%s'\n", path.c_str());
    file.truncate(end);
    return AppendCode::kFailed;
  }
  file.close();
  if (!platform::sync_or_defer(path, false)) {
    debug_logf(0, "write_pkt_msg: error writing pktfile (msg) `%s'\n", path.c_str());
    return AppendCode::kFailed;
  }
  return AppendCode::kOk;
}

// dir is joined as it stands, so it must end with a separator. The name is not reserved, so a file
// may still appear under it before the caller writes. On false, name keeps the last one tried.
bool new_packet_name(const std::string& dir, std::string& name) {
  for (int i = 0; i < 100; ++i) {
    name = strfmt("%08X.PKT", unique_serial());
    if (!platform::exists(dir + name)) return true;
  }
  return false;
}

std::string rename_bad(const std::string& path) {
  std::string dir = platform::dir_part(platform::native_path(path));
  std::string name = platform::file_part(platform::native_path(path));
  // The dot is looked for in the file name only: a dot in a directory name is no
  // extension.
  std::size_t dot = name.rfind('.');
  // a.b.pkt becomes a.b.BAD, and a name without a dot, such as mail, becomes mail.BAD.
  std::string target = dir + (dot == std::string::npos ? name : name.substr(0, dot)) + ".BAD";
  bool ok = platform::rename_file(path, target);
  // Another name helps when the target is taken, so any other error ends the tries at once.
  for (int i = 0; !ok && i < 100 && platform::last_error() == EEXIST; ++i) {
    target = dir + strfmt("%08X.BAD", unique_serial());
    ok = platform::rename_file(path, target);
  }
  if (!ok) {
    debug_logf(0, "can't rename bad packet `%s'\n", path.c_str());
    return "";
  }
  debug_logf(0, "bad packet `%s' renamed to `%s'\n", path.c_str(), target.c_str());
  return target;
}

}  // namespace vorla::pkt
