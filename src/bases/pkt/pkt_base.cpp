/*
 * Reads the packets of a directory message by message and writes messages on to other packets.
 * select lists the files, read_next loads a packet and hands out its messages, and update or kill
 * settles the one in memory before the next read. Kept messages gather in new_image, while moved
 * or killed ones set dropped; finish_packet then leaves, deletes or rewrites the file. Files
 * written on the way are synced before the packet gives up its messages. add_to_pkt_area also
 * works without an open packet, but takes over origin and header from a loaded one.
 */
#include "bases/pkt/pkt_base.h"

#include <algorithm>

#include "address/aka.h"
#include "bases/pkt/packet_header.h"
#include "bases/pkt/packet_names.h"
#include "config/areas.h"
#include "message/attributes.h"
#include "message/dates.h"
#include "message/message_macros.h"
#include "package/log.h"
#include "platform/atomic_file.h"
#include "platform/fs.h"
#include "util/text.h"

namespace vorla {

namespace pkt {

namespace {

// The base that select() opened last, not owned here. close() and the destructor clear it only if
// it still points to them, so that an older base cannot unregister a newer one.
PktBase* g_open = nullptr;

// Registered as a callback by select(). Between packets it returns false and leaves both addresses
// untouched.
bool packet_addresses(FidoAddress& origin, FidoAddress& destination) {
  if (g_open == nullptr || !g_open->cursor().loaded) return false;
  origin = g_open->cursor().origin;
  destination = g_open->cursor().destination;
  return true;
}

// ASCII case folded, then bytes: the order the files were listed in before the
// file system stopped keeping one.
bool name_before(const std::string& a, const std::string& b) {
  // Names that differ only in case compare equal once folded; the byte comparison then settles
  // them, so the order does not depend on how the directory was listed.
  std::string la = to_lower(a), lb = to_lower(b);
  return la != lb ? la < lb : a < b;
}

// Writes the zone to both of its places, so they cannot disagree. The password is left alone: a
// caller that changes the destination has to replace it separately.
void set_destination(PacketHeader& h, const FidoAddress& to) {
  h.dest_zone = to.zone;
  h.dest_zone_old = to.zone;
  h.dest_net = to.net;
  h.dest_node = to.node;
  h.dest_point = to.point;
}

// write_pkt_msg: one packed message into dir + name, taking a fresh name from the
// cache when the cached file was taken by someone else or is no packet.
bool write_pkt_msg(const std::string& area_path, const std::string& dir, std::string name,
                   const FidoAddress& destination, const FidoAddress& origin,
                   const PacketHeader& header, const PackedHeader& packed,
                   const ActiveMessage& message, const TextLines& text, std::uint32_t length) {
  // Encoded once, before the loop: a retry changes the file name and nothing in the content.
  // area_path serves as the cache key, while dir may be a file box below it.
  std::string bytes = encode_packed_message(packed, message.to_name, message.from_name,
                                            packet_subject(packed.attributes, message.subject), text);
  PacketHeaderBytes head = encode_packet_header(header);
  // The bound stops a run of unusable names from looping forever. Just the two codes that a
  // different name can cure lead to another try; kFailed gives up at once.
  for (int tries = 0; tries < 10; ++tries) {
    bool created = false;
    switch (append_message(dir + name, head, bytes, created)) {
      case AppendCode::kOk:
        if (created) debug_logf(4, "write_pkt_msg: new packet `%s'\n", (dir + name).c_str());
        return true;
      case AppendCode::kFailed:
        return false;
      case AppendCode::kTaken:
      case AppendCode::kBadEnd:
        if (!renew_pkt_name(destination, origin, area_path, length, name)) return false;
        break;
    }
  }
  return false;
}

}  // namespace

PktBase* open_pkt_base() { return g_open; }

PktBase::PktBase() = default;

PktBase::~PktBase() {
  // Reached with grouped_ still set only when close() was not called after select(), since close()
  // resets it.
  if (grouped_) platform::end_sync_group();
  if (g_open == this) {
    g_open = nullptr;
    set_packet_address_lookup(nullptr);
  }
}

BaseStatus PktBase::select(const AreaContext& context, std::size_t& count) {
  // Drops whatever an earlier selection left in the cursor, including a loaded packet, without
  // writing it back; close() has to come first if that packet matters.
  cursor_ = PacketCursor();
  cursor_.directory = context.path;
  area_tag_ = context.tag;
  debug_logf(4, "select_pkt_area: search for pattern: `%s'\n", (context.path + "*.PKT").c_str());
  // The list is taken once. A packet that appears in the directory later, including one written by
  // update() or add(), is not read in this pass.
  for (const platform::DirEntry& e : platform::find(context.path, "*.PKT"))
    cursor_.files.push_back(e.name);
  std::sort(cursor_.files.begin(), cursor_.files.end(), name_before);
  // The messages are not counted here, as no packet has been loaded yet.
  count = 0;
  g_open = this;
  set_packet_address_lookup(&packet_addresses);
  // Files written for the messages of a packet are synced together before the
  // packet is written back.
  if (!grouped_) platform::begin_sync_group();
  // The flag keeps a second select() on the same object from beginning another group.
  grouped_ = true;
  return BaseStatus::Ok();
}

BaseStatus PktBase::read_next(const std::string& prefix, HeldMessage& held, ReadResult& result) {
  PacketCursor& c = cursor_;
  // A message that left memory without a write back or a kill (a Move whose add
  // failed drops only the copy in memory) stays in its packet as it was.
  if (c.loaded && c.in_memory >= 0) {
    const MessageSpan& span = c.packet.messages[static_cast<std::size_t>(c.in_memory)];
    c.new_image.append(c.packet.bytes, span.offset, span.size);
    // If that was the last message of the packet, this also finishes the file, and the loop below
    // starts with the next one.
    after_message();
  }
  // c.loaded is tested as well because next_file has already moved on when the last message of a
  // packet is handed out; without it the final packet would be left before it is finished.
  while (c.loaded || c.next_file < c.files.size()) {
    if (!c.loaded) {
      c.current_file = c.files[c.next_file];
      std::string path = c.directory + c.current_file;
      // Another script of ours reading this packet holds the lock: it is its
      // packet now. (Tossers do not lock; a read-only packet goes unlocked.)
      if (c.lock.open(path, platform::File::kReadWrite) && !c.lock.lock(0, 0, true)) {
        debug_logf(3, "read_msg (pkt): `%s' is in use by another process, skipped\n", path.c_str());
        c.lock.close();
        ++c.next_file;
        continue;
      }
      LoadCode code = load_packet(path, c.packet);
      if (code != LoadCode::kOk) {
        debug_logf(3, "%s error reading file `%s'\n", prefix.c_str(), path.c_str());
        // Only damaged content is put aside; a file we could not read for rights
        // or memory is somebody else's problem and stays as it is.
        if (code == LoadCode::kDamaged) rename_bad(path);
        c.lock.close();
        c.packet = LoadedPacket();
        // Moving on here matters, since the same file would otherwise be tried again without end.
        ++c.next_file;
        continue;
      }
      debug_log(4, "read_msg (pkt): pkt read in memory OK\n");
      c.loaded = true;
      c.next_message = 0;
      c.in_memory = -1;
      c.new_image.clear();
      c.dropped = false;
      // Kept beside the packet because update() and add_to_pkt_area use them as the origin of a
      // passed on message and to tell whether its destination changed.
      c.origin = packet_origin(c.packet.header);
      c.destination = packet_destination(c.packet.header);
    }
    if (c.next_message >= c.packet.messages.size()) {
      finish_packet();
      continue;
    }
    const MessageSpan& span = c.packet.messages[c.next_message];
    PackedMessage m;
    const auto* data = reinterpret_cast<const std::uint8_t*>(c.packet.bytes.data());
    decode_packed_message(data, span.offset + span.size, span.offset, m);  // checked at load
    std::time_t t = parse_msg_date(m.header.date);
    // Both parsers return 0 for a date they cannot read, so the second format and then the current
    // time serve as fallbacks.
    if (t == 0) t = parse_seadog_date(m.header.date);
    if (t == 0) {
      debug_logf(0, "read_pkt_msg error: invalid date `%s', set current\n", m.header.date.c_str());
      t = std::time(nullptr);
    }
    std::string date = format_msg_date(t);
    c.packed = m.header;
    // The normalised date goes into the copy used for messages written elsewhere. A message that
    // stays is copied from the original bytes and keeps its date as it was.
    c.packed.date = date;
    held.text_lines = split_text_lines(m.text);
    packed_to_message(m, date, held.message);
    c.in_memory = static_cast<long>(c.next_message);
    if (++c.next_message == c.packet.messages.size()) ++c.next_file;
    debug_log(4, "read_msg (pkt): next pkt msg read OK\n");
    // A running count over the packets of this selection, not a position within one file.
    result.number = ++c.messages_read;
    result.stamp = 0;
    return BaseStatus::Ok();
  }
  debug_logf(3, "%s end of pkt area found\n", prefix.c_str());
  return BaseStatus::End();
}

// Call this after the message in memory has been settled, either copied to new_image or marked by
// dropped; otherwise the rewrite would lose it. With three messages, settling the third finds
// next_message at 3 and finishes the packet.
void PktBase::after_message() {
  PacketCursor& c = cursor_;
  c.in_memory = -1;
  if (c.loaded && c.next_message >= c.packet.messages.size()) {
    debug_logf(4, "update_msg: eof, saving file: `%s'\n", (c.directory + c.current_file).c_str());
    finish_packet();
  }
}

// A changed message is not edited in place: it is appended to another packet, even for the same
// destination, and leaves this one. An unchanged message is copied byte for byte.
BaseStatus PktBase::update(const ActiveMessage& message, const TextLines& text) {
  PacketCursor& c = cursor_;
  if (!c.loaded || c.in_memory < 0) return BaseStatus::Make(BaseCode::kNotFound);
  // This refers into c.packet, which after_message() may empty, so the copying below has to come
  // before that call.
  const MessageSpan& span = c.packet.messages[static_cast<std::size_t>(c.in_memory)];
  BaseStatus status = BaseStatus::Ok();
  if (!(message.status & kStatusChanged)) {
    c.new_image.append(c.packet.bytes, span.offset, span.size);
  } else {
    PackedHeader packed = c.packed;  // the cost is kept
    message_to_packed(message, packed);
    // The header starts as a copy of the packet's own, so origin and password carry over; a
    // password belongs to one destination and is looked up anew when that differs.
    PacketHeader header = c.packet.header;
    const FidoAddress& to = message.route_to;
    if (!same_address(to, c.destination))
      set_packet_password(header, packet_password_for(area_tag_, to));
    set_destination(header, to);
    std::uint32_t length = message_packet_length(message.to_name.str(), message.from_name.str(),
                                                 message.subject.str(), text);
    std::string name;
    // The area directory is passed for both paths: a message passed on by update() does not go
    // into a file box.
    bool written = get_pkt_name(to, c.origin, c.current_file, c.directory, length, name) &&
                   write_pkt_msg(c.directory, c.directory, name, to, c.origin, header, packed,
                                 message, text, length);
    if (written) {
      c.dropped = true;
    } else {
      debug_log(0, "update_msg: failed to update mail in pkt area\n");
      // The message must stay somewhere: it stays where it was, as it was.
      debug_logf(0, "update_msg: message kept unchanged in `%s'\n",
                 (c.directory + c.current_file).c_str());
      c.new_image.append(c.packet.bytes, span.offset, span.size);
      status = BaseStatus::Make(BaseCode::kIoError, c.directory + name);
    }
  }
  after_message();
  return status;
}

BaseStatus PktBase::kill() {
  PacketCursor& c = cursor_;
  if (!c.loaded || c.in_memory < 0) return BaseStatus::Make(BaseCode::kNotFound);
  // Not copying the message to new_image is what removes it. The file on disk still holds it until
  // finish_packet() runs.
  c.dropped = true;
  if (c.next_message >= c.packet.messages.size())
    debug_logf(4, "kill_msg: eof, saving file: `%s'\n", (c.directory + c.current_file).c_str());
  after_message();
  return BaseStatus::Ok();
}

BaseStatus PktBase::add(const ActiveMessage& message, const TextLines& text, long& number) {
  // The result is 1 or 0, so number signals success here and does not identify the message.
  number = add_to_pkt_area(area_tag_, message, text);
  if (number == 0) return BaseStatus::Make(BaseCode::kIoError);
  return BaseStatus::Ok();
}

void PktBase::finish_packet() {
  PacketCursor& c = cursor_;
  if (!c.loaded) return;
  std::string path = c.directory + c.current_file;
  debug_logf(4, "update_pkt: end of pkt/?ut, updating the original file `%s'\n", path.c_str());
  // The part not yet read must survive an early close. With five messages and two read,
  // next_message is 2 and the rest runs from the third message to end_offset; once the last is
  // read, the rest is empty.
  std::size_t rest_from = c.next_message < c.packet.messages.size()
                              ? c.packet.messages[c.next_message].offset
                              : c.packet.end_offset;
  std::string_view unread(c.packet.bytes.data() + rest_from, c.packet.end_offset - rest_from);
  // Whatever was written for this packet's messages reaches the disk before the
  // packet loses them.
  bool synced = platform::commit_sync_group();
  if (!c.dropped) {
    // Nothing left the packet: it stays byte for byte as it is.
  } else if (!synced) {
    debug_logf(0, "update_pkt: error syncing the files written, `%s' left as it is\n",
               path.c_str());
  } else if (c.new_image.empty() && unread.empty()) {
    debug_logf(4, "update_pkt: kill empty file `%s'\n", path.c_str());
    if (!platform::remove_checked(path, c.packet.identity))
      debug_logf(0, "update_pkt: error deleting pkt/?ut file `%s' (%s)\n", path.c_str(),
                 platform::last_error_text().c_str());
  } else {
    // Kept messages come first and unread ones after them, which preserves their order. unread is
    // a view into c.packet.bytes, so the image must be built before the packet is reset below.
    std::string image = packet_image(c.packet, c.new_image, unread);
    if (!platform::replace_checked(path, c.packet.identity, image))
      debug_logf(0, "update_pkt: error writing pkt/?ut file `%s' (%s)\n", path.c_str(),
                 platform::last_error_text().c_str());
  }
  c.loaded = false;
  c.in_memory = -1;
  c.packet = LoadedPacket();
  c.new_image.clear();
  c.dropped = false;
  // The lock is released last, so it covers the write back as well as the reading.
  c.lock.close();
}

// With save false a loaded packet is abandoned: its file is not rewritten, whatever was moved or
// killed in it so far.
void PktBase::close(bool save) {
  PacketCursor& c = cursor_;
  if (c.loaded) {
    // next_message already points past this message, so the unread rest does not include it. With
    // next_message at 2, message 1 has to be copied here or the rewrite would drop it.
    if (save && c.in_memory >= 0) {
      // A message still in memory is kept as it was.
      const MessageSpan& span = c.packet.messages[static_cast<std::size_t>(c.in_memory)];
      c.new_image.append(c.packet.bytes, span.offset, span.size);
      c.in_memory = -1;
    }
    if (save) finish_packet();
  }
  c.loaded = false;
  c.lock.close();
  if (grouped_) platform::end_sync_group();
  grouped_ = false;
  if (g_open == this) {
    g_open = nullptr;
    set_packet_address_lookup(nullptr);
  }
}

bool PktBase::container_route(FidoAddress& out) const {
  if (!cursor_.loaded) return false;
  out = cursor_.destination;
  return true;
}

// Returns 1 when the message was written and 0 otherwise. The header comes from the loaded packet
// if there is one, else it is built from the area's own address; from there both cases share the
// same path.
long add_to_pkt_area(const std::string& tag, const ActiveMessage& message, const TextLines& text) {
  const PktAreaDef* area = find_pkt_area(tag);
  if (area == nullptr) return 0;
  const FidoAddress& to = message.route_to;
  PacketHeader header;
  FidoAddress origin, destination;
  PackedHeader packed;
  std::string current_file;
  PktBase* open = open_pkt_base();
  if (open != nullptr && open->cursor().loaded) {
    // Passed on: the new packet keeps the origin (and for the same destination
    // the password) of the packet being read.
    const PacketCursor& c = open->cursor();
    header = c.packet.header;
    if (!same_address(to, c.destination)) set_packet_password(header, packet_password_for(tag, to));
    set_destination(header, to);
    origin = c.origin;
    destination = to;
    packed = c.packed;
    // The name is excluded only when the target is the directory being read, since elsewhere the
    // same name is a different file. Left empty, it excludes no packet name.
    if (iequals(c.directory, area->path)) current_file = c.current_file;
  } else {
    FidoAddress own;
    match_aka(area->system, to, own);
    header = make_pkt_header(message, own, tag);
    // Both addresses are read back from the finished header, so the cache is keyed by what the
    // packet itself will say.
    destination = packet_destination(header);
    origin = packet_origin(header);
    packed.cost = 0;
  }
  // Has to follow the choice above: it writes the message's values over the packed header taken
  // from the loaded packet or the fresh one, leaving the cost set there.
  message_to_packed(message, packed);
  std::uint32_t length = message_packet_length(message.to_name.str(), message.from_name.str(),
                                               message.subject.str(), text);
  std::string name;
  // The cache is asked with the area path even if the file ends up in a box; write_pkt_msg gets
  // that path too, so that a renewal finds the same entry.
  if (!get_pkt_name(destination, origin, current_file, area->path, length, name)) return 0;
  std::string dir = area->path;
  std::string box = file_box_name(*area, destination, message.flavour);
  if (!box.empty()) {
    dir += box;
    // The names built for b- and t-boxes end without a separator, while an override may bring
    // either kind; adding one only when needed avoids a double.
    if (dir.back() != '/' && dir.back() != '\\') dir += '/';
    fix_path(dir);
  }
  return write_pkt_msg(area->path, dir, name, destination, origin, header, packed, message, text,
                       length)
             ? 1
             : 0;
}

}  // namespace pkt

BaseKind pkt_base_kind() {
  BaseKind row;
  row.kind = kPktArea;
  row.name = "pkt";
  row.open = []() -> std::unique_ptr<MessageBase> { return std::make_unique<pkt::PktBase>(); };
  row.add_to_area = &pkt::add_to_pkt_area;
  row.add_failure_line = "add_msg error: failed to add mail to pkt area\n";
  // update() has work even for an unchanged message: it copies it to the new image and, after the
  // last one, finishes the packet.
  row.write_back_always = true;
  return row;
}

}  // namespace vorla
