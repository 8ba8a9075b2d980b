/*
 * Converts packet headers and packed messages between their bytes and structs. A reader decodes
 * the 58-byte header once, then calls decode_packed_message with an offset that it advances by the
 * returned size until kEnd or kGrunged. A writer fills a PackedHeader with message_to_packed, runs
 * the subject through packet_subject and passes both to encode_packed_message, which does neither
 * step itself. packed_to_message takes a decoded message back to an ActiveMessage. No state is
 * kept between calls, and a decoded text is a view into the caller's buffer, which must outlive
 * it.
 */
#include "bases/pkt/packet_format.h"

#include <cstring>

#include "message/attributes.h"
#include "message/dates.h"
#include "util/endian.h"

namespace vorla::pkt {

namespace {

// The shifts work on a wider int and the cast drops the excess: 0x1234 gives 0x12 | 0x123400, cut
// to 0x3412.
std::uint16_t swap16(std::uint16_t v) {
  return static_cast<std::uint16_t>((v >> 8) | (v << 8));
}

// The NUL-terminated string at data[pos, size): its length, or npos when no NUL
// stands before size.
std::size_t bounded_length(const std::uint8_t* data, std::size_t size, std::size_t pos) {
  if (pos >= size) return std::string_view::npos;
  const void* nul = std::memchr(data + pos, 0, size - pos);
  if (nul == nullptr) return std::string_view::npos;
  return static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - (data + pos));
}

bool grunged(std::string* why, const char* reason) {
  if (why) *why = reason;
  return false;
}

// Takes the string at pos into field (cut to its size) and moves pos past its NUL.
template <std::size_t N>
bool take_string(const std::uint8_t* data, std::size_t size, std::size_t& pos, FixedText<N>& field,
                 std::string* why, const char* what) {
  std::size_t len = bounded_length(data, size, pos);
  if (len == std::string_view::npos) return grunged(why, what);
  field = std::string_view(reinterpret_cast<const char*>(data + pos), len);
  // Moves by the length in the buffer, not by what field kept: a 50-byte name advances pos by 51
  // although the field holds less.
  pos += len + 1;
  return true;
}

}  // namespace

PacketHeader decode_packet_header(const std::uint8_t* p) {
  namespace o = pkt_offset;
  PacketHeader h;
  h.orig_node = DecodeFixed16(p + o::kOrigNode);
  h.dest_node = DecodeFixed16(p + o::kDestNode);
  h.year = DecodeFixed16(p + o::kYear);
  h.month = DecodeFixed16(p + o::kMonth);
  h.day = DecodeFixed16(p + o::kDay);
  h.hour = DecodeFixed16(p + o::kHour);
  h.minute = DecodeFixed16(p + o::kMinute);
  h.second = DecodeFixed16(p + o::kSecond);
  h.baud = DecodeFixed16(p + o::kBaud);
  h.type = DecodeFixed16(p + o::kType);
  h.orig_net = DecodeFixed16(p + o::kOrigNet);
  h.dest_net = DecodeFixed16(p + o::kDestNet);
  h.product_low = p[o::kProductLow];
  h.revision_major = p[o::kRevisionMajor];
  std::memcpy(h.password.data(), p + o::kPassword, kPasswordSize);
  h.orig_zone_old = DecodeFixed16(p + o::kOrigZoneOld);
  h.dest_zone_old = DecodeFixed16(p + o::kDestZoneOld);
  h.aux_net = DecodeFixed16(p + o::kAuxNet);
  h.capability_valid = DecodeFixed16(p + o::kCapValid);
  h.product_high = p[o::kProductHigh];
  h.revision_minor = p[o::kRevisionMinor];
  h.capability = DecodeFixed16(p + o::kCapWord);
  h.orig_zone = DecodeFixed16(p + o::kOrigZone);
  h.dest_zone = DecodeFixed16(p + o::kDestZone);
  h.orig_point = DecodeFixed16(p + o::kOrigPoint);
  h.dest_point = DecodeFixed16(p + o::kDestPoint);
  h.product_data = DecodeFixed32(p + o::kProductData);
  return h;
}

// Writes h.type as given, so a decoded header of another type comes back unchanged. The fields
// must stay in step with decode_packet_header: a byte missed here would go out as zero.
PacketHeaderBytes encode_packet_header(const PacketHeader& h) {
  namespace o = pkt_offset;
  PacketHeaderBytes b{};
  std::uint8_t* p = b.data();
  EncodeFixed16(p + o::kOrigNode, h.orig_node);
  EncodeFixed16(p + o::kDestNode, h.dest_node);
  EncodeFixed16(p + o::kYear, h.year);
  EncodeFixed16(p + o::kMonth, h.month);
  EncodeFixed16(p + o::kDay, h.day);
  EncodeFixed16(p + o::kHour, h.hour);
  EncodeFixed16(p + o::kMinute, h.minute);
  EncodeFixed16(p + o::kSecond, h.second);
  EncodeFixed16(p + o::kBaud, h.baud);
  EncodeFixed16(p + o::kType, h.type);
  EncodeFixed16(p + o::kOrigNet, h.orig_net);
  EncodeFixed16(p + o::kDestNet, h.dest_net);
  p[o::kProductLow] = h.product_low;
  p[o::kRevisionMajor] = h.revision_major;
  std::memcpy(p + o::kPassword, h.password.data(), kPasswordSize);
  EncodeFixed16(p + o::kOrigZoneOld, h.orig_zone_old);
  EncodeFixed16(p + o::kDestZoneOld, h.dest_zone_old);
  EncodeFixed16(p + o::kAuxNet, h.aux_net);
  EncodeFixed16(p + o::kCapValid, h.capability_valid);
  p[o::kProductHigh] = h.product_high;
  p[o::kRevisionMinor] = h.revision_minor;
  EncodeFixed16(p + o::kCapWord, h.capability);
  EncodeFixed16(p + o::kOrigZone, h.orig_zone);
  EncodeFixed16(p + o::kDestZone, h.dest_zone);
  EncodeFixed16(p + o::kOrigPoint, h.orig_point);
  EncodeFixed16(p + o::kDestPoint, h.dest_point);
  EncodeFixed32(p + o::kProductData, h.product_data);
  return b;
}

// The bit test matters for an old header with both words zero, since those match each other.
// Capability 0x0001 with the copy 0x0100 passes.
bool is_type2plus(const PacketHeader& h) {
  return h.capability == swap16(h.capability_valid) && (h.capability & 1) != 0;
}

FidoAddress packet_origin(const PacketHeader& h) {
  if (!is_type2plus(h)) return FidoAddress(h.orig_zone_old, h.orig_net, h.orig_node, 0);
  std::uint16_t net = h.orig_net;
  // With origin point 5, net 65535 and auxiliary net 200, the origin net is 200; with point 0 it
  // stays 65535. packet_destination has no such case.
  if (h.orig_point != 0 && net == 0xFFFF) net = h.aux_net;
  return FidoAddress(h.orig_zone, net, h.orig_node, h.orig_point);
}

FidoAddress packet_destination(const PacketHeader& h) {
  if (!is_type2plus(h)) return FidoAddress(h.dest_zone_old, h.dest_net, h.dest_node, 0);
  return FidoAddress(h.dest_zone, h.dest_net, h.dest_node, h.dest_point);
}

std::string packet_password(const PacketHeader& h) {
  return DecodeText(h.password.data(), kPasswordSize);
}

void set_packet_password(PacketHeader& h, std::string_view password) {
  // Eight characters fill the field; it needs no NUL of its own.
  std::size_t n = password.size() < kPasswordSize ? password.size() : kPasswordSize;
  // Cleared first, so a shorter password leaves no characters of a longer one behind.
  h.password.fill(0);
  for (std::size_t i = 0; i < n; ++i) h.password[i] = static_cast<std::uint8_t>(password[i]);
}

PackedRead decode_packed_message(const std::uint8_t* data, std::size_t size, std::size_t offset,
                                 PackedMessage& out, std::string* why) {
  namespace o = msg_offset;
  if (offset > size || size - offset < kPacketEndSize) {
    grunged(why, "no end marker");
    return PackedRead::kGrunged;
  }
  const std::uint8_t* p = data + offset;
  std::uint16_t type = DecodeFixed16(p + o::kType);
  // Tested before the header size, because a marker at the very end of the packet has just two
  // bytes left.
  if (type == 0) return PackedRead::kEnd;
  if (type != kPackedType) {
    grunged(why, "message type is not 2");
    return PackedRead::kGrunged;
  }
  if (size - offset < kPackedHeaderSize) {
    grunged(why, "message header cut short");
    return PackedRead::kGrunged;
  }
  // out is filled as reading goes on, so after kGrunged it may hold a partly read message and must
  // not be used.
  PackedHeader& h = out.header;
  h.type = type;
  h.orig_node = DecodeFixed16(p + o::kOrigNode);
  h.dest_node = DecodeFixed16(p + o::kDestNode);
  h.orig_net = DecodeFixed16(p + o::kOrigNet);
  h.dest_net = DecodeFixed16(p + o::kDestNet);
  h.attributes = DecodeFixed16(p + o::kAttributes);
  h.cost = DecodeFixed16(p + o::kCost);
  h.date = DecodeText(p + o::kDate, kPackedDateSize);
  std::size_t pos = offset + kPackedHeaderSize;
  // The strings follow one another without lengths, so each start depends on the NUL before it.
  // The || stops at the first failure, whose reason stays in why.
  if (!take_string(data, size, pos, out.to, why, "to name without end") ||
      !take_string(data, size, pos, out.from, why, "from name without end") ||
      !take_string(data, size, pos, out.subject, why, "subject without end"))
    return PackedRead::kGrunged;
  std::size_t len = bounded_length(data, size, pos);
  if (len == std::string_view::npos) {
    grunged(why, "text without end");
    return PackedRead::kGrunged;
  }
  out.text = std::string_view(reinterpret_cast<const char*>(data + pos), len);
  // With offset 58, names Bob and Ann, subject Hi and 10 bytes of text, pos is 58 + 34 + 4 + 4 + 3
  // = 103 and size is 103 + 10 + 1 - 58 = 56.
  out.size = pos + len + 1 - offset;
  return PackedRead::kMessage;
}

std::string encode_packed_message(const PackedHeader& h, std::string_view to,
                                  std::string_view from, std::string_view subject,
                                  const TextLines& text) {
  namespace o = msg_offset;
  // The fields cut the strings to size; FixedText also ends them at a NUL.
  FixedText<kNameField> to_field(to), from_field(from);
  FixedText<kSubjectField> subject_field(subject);
  std::size_t text_size = 0;
  for (const std::string& line : text) text_size += line.size();
  std::string out;
  // The 4 is for the NULs of the three fields and the text. Zero bytes left out of the lines can
  // make the result shorter than this.
  out.reserve(kPackedHeaderSize + to_field.size() + from_field.size() + subject_field.size() +
              text_size + 4);
  std::uint8_t head[kPackedHeaderSize];
  // Written as kPackedType whatever h.type holds; a 0 here would read as the end marker.
  EncodeFixed16(head + o::kType, kPackedType);
  EncodeFixed16(head + o::kOrigNode, h.orig_node);
  EncodeFixed16(head + o::kDestNode, h.dest_node);
  EncodeFixed16(head + o::kOrigNet, h.orig_net);
  EncodeFixed16(head + o::kDestNet, h.dest_net);
  EncodeFixed16(head + o::kAttributes, h.attributes);
  EncodeFixed16(head + o::kCost, h.cost);
  EncodeText(head + o::kDate, kPackedDateSize, h.date);
  out.append(reinterpret_cast<const char*>(head), kPackedHeaderSize);
  // An empty field still writes its NUL; without it a reader would take the next string for this
  // one.
  for (std::string_view s : {std::string_view(to_field), std::string_view(from_field),
                             std::string_view(subject_field)}) {
    out.append(s);
    out.push_back('\0');
  }
  // A NUL inside a line would end the text early for every reader: it is left out.
  for (const std::string& line : text)
    for (char c : line)
      if (c != '\0') out.push_back(c);
  out.push_back('\0');
  return out;
}

// With the file bit set, C:\out\a.zip becomes a.zip, and a subject ending in a separator becomes
// empty.
std::string packet_subject(std::uint16_t attributes, std::string_view subject) {
  if (!(attributes & kAttrFile)) return std::string(subject);
  std::size_t cut = subject.find_last_of("\\/");
  if (cut == std::string_view::npos) return std::string(subject);
  return std::string(subject.substr(cut + 1));
}

// The packed header has no place for zones and points, so they are not carried. Names, subject and
// text go to encode_packed_message separately.
void message_to_packed(const ActiveMessage& m, PackedHeader& h) {
  h.type = kPackedType;
  h.dest_net = m.to_address.net;
  h.dest_node = m.to_address.node;
  h.orig_net = m.from_address.net;
  h.orig_node = m.from_address.node;
  h.attributes = m.attributes;
  h.date = m.date;
}

// p.text is not copied, so the caller must take it while the packet's bytes are still there.
void packed_to_message(const PackedMessage& p, const std::string& date, ActiveMessage& m) {
  m.to_address = FidoAddress(0, p.header.dest_net, p.header.dest_node, 0);
  m.from_address = FidoAddress(0, p.header.orig_net, p.header.orig_node, 0);
  m.attributes = p.header.attributes;
  m.to_name = p.to;
  m.from_name = p.from;
  m.subject = p.subject;
  m.date = date;
  // Parsed from m.date after it is set, so the time matches the date the message holds.
  m.time = parse_msg_date(m.date);
}

}  // namespace vorla::pkt
