// Type 2 and 2+ mail packets: the 58-byte packet header, the packed messages that
// follow it and the two zero bytes that end them (docs/formats/pkt.md).
//
// This is the one encoder and the one decoder of both records, shared by the packet
// areas, the outbound writer and the arcmail code. Nothing here touches a file or
// logs: the callers own the bytes and say what went wrong.
//
// Every reader is bounded by the size it is given: a string without its NUL, a
// message running past the end or a missing end marker is "grunged", never a read
// past the buffer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "address/address.h"
#include "message/active_message.h"

namespace vorla::pkt {

inline constexpr std::size_t kPacketHeaderSize = 58;
inline constexpr std::size_t kPackedHeaderSize = 34;
inline constexpr std::size_t kPacketEndSize = 2;  // the 0x0000 message type that ends a packet
// A packed message holds at least its header and four NULs (names, subject, text).
inline constexpr std::size_t kMinPackedMessage = kPackedHeaderSize + 4;
// The shortest packet that holds a message: header, one message, end marker.
inline constexpr std::size_t kMinPacketSize = kPacketHeaderSize + kMinPackedMessage + kPacketEndSize;
inline constexpr std::uint16_t kPacketType = 2;
inline constexpr std::uint16_t kPackedType = 2;
inline constexpr std::size_t kPasswordSize = 8;
inline constexpr std::size_t kPackedDateSize = 20;

// Byte offsets of the packet header (little-endian words).
namespace pkt_offset {
inline constexpr std::size_t kOrigNode = 0;
inline constexpr std::size_t kDestNode = 2;
inline constexpr std::size_t kYear = 4;
inline constexpr std::size_t kMonth = 6;  // 0 to 11
inline constexpr std::size_t kDay = 8;
inline constexpr std::size_t kHour = 10;
inline constexpr std::size_t kMinute = 12;
inline constexpr std::size_t kSecond = 14;
inline constexpr std::size_t kBaud = 16;
inline constexpr std::size_t kType = 18;
inline constexpr std::size_t kOrigNet = 20;
inline constexpr std::size_t kDestNet = 22;
inline constexpr std::size_t kProductLow = 24;   // byte
inline constexpr std::size_t kRevisionMajor = 25;  // byte
inline constexpr std::size_t kPassword = 26;     // 8 bytes, NUL-padded
inline constexpr std::size_t kOrigZoneOld = 34;  // the zones of a type 2 header
inline constexpr std::size_t kDestZoneOld = 36;
inline constexpr std::size_t kAuxNet = 38;
inline constexpr std::size_t kCapValid = 40;     // byte-swapped copy of the capability word
inline constexpr std::size_t kProductHigh = 42;  // byte
inline constexpr std::size_t kRevisionMinor = 43;  // byte
inline constexpr std::size_t kCapWord = 44;
inline constexpr std::size_t kOrigZone = 46;
inline constexpr std::size_t kDestZone = 48;
inline constexpr std::size_t kOrigPoint = 50;
inline constexpr std::size_t kDestPoint = 52;
inline constexpr std::size_t kProductData = 54;  // 4 bytes
}  // namespace pkt_offset

// Byte offsets of the packed message header.
namespace msg_offset {
inline constexpr std::size_t kType = 0;
inline constexpr std::size_t kOrigNode = 2;
inline constexpr std::size_t kDestNode = 4;
inline constexpr std::size_t kOrigNet = 6;
inline constexpr std::size_t kDestNet = 8;
inline constexpr std::size_t kAttributes = 10;
inline constexpr std::size_t kCost = 12;
inline constexpr std::size_t kDate = 14;  // 20 bytes, NUL-terminated
}  // namespace msg_offset

// Every byte of the header as a field, so that decode then encode gives the same
// 58 bytes.
struct PacketHeader {
  std::uint16_t orig_node = 0, dest_node = 0;
  std::uint16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  std::uint16_t baud = 0, type = kPacketType;
  std::uint16_t orig_net = 0, dest_net = 0;
  std::uint8_t product_low = 0, revision_major = 0;
  std::array<std::uint8_t, kPasswordSize> password{};
  std::uint16_t orig_zone_old = 0, dest_zone_old = 0, aux_net = 0, capability_valid = 0;
  std::uint8_t product_high = 0, revision_minor = 0;
  std::uint16_t capability = 0;
  std::uint16_t orig_zone = 0, dest_zone = 0, orig_point = 0, dest_point = 0;
  std::uint32_t product_data = 0;
};

using PacketHeaderBytes = std::array<std::uint8_t, kPacketHeaderSize>;

// REQUIRES: p points at kPacketHeaderSize readable bytes.
PacketHeader decode_packet_header(const std::uint8_t* p);
PacketHeaderBytes encode_packet_header(const PacketHeader& header);

// A type 2+ header: the capability word equals its byte-swapped validation copy
// and has bit 0 set. Any other header is read as an older type 2 header.
bool is_type2plus(const PacketHeader& header);

// The addresses of a packet. Type 2+: zones at 46/48, points at 50/52, and a
// point's origin net of 65535 means the auxiliary net holds it. Type 2: zones at
// 34/36, no points. The domain is empty.
FidoAddress packet_origin(const PacketHeader& header);
FidoAddress packet_destination(const PacketHeader& header);

// The password field up to its first NUL (at most 8 characters).
std::string packet_password(const PacketHeader& header);
// Sets the password field: the text cut to 8 characters, NUL-padded.
void set_packet_password(PacketHeader& header, std::string_view password);

// The 34-byte header of a packed message. date is the 20-byte field as text (up to
// its NUL; a field without NUL gives its first 19 bytes).
struct PackedHeader {
  std::uint16_t type = kPackedType;
  std::uint16_t orig_node = 0, dest_node = 0, orig_net = 0, dest_net = 0;
  std::uint16_t attributes = 0, cost = 0;
  FixedText<kPackedDateSize> date;
};

// One packed message as read. The names and the subject are cut to their fields
// (35, 35, 71 characters); text is the text up to its NUL; size is the message's
// length in the packet, from its header to the NUL after its text.
struct PackedMessage {
  PackedHeader header;
  FixedText<kNameField> to;
  FixedText<kNameField> from;
  FixedText<kSubjectField> subject;
  std::string_view text;  // points into the bytes given to decode_packed_message
  std::size_t size = 0;
};

enum class PackedRead {
  kMessage,  // out holds the message at offset
  kEnd,      // the end marker (message type 0) stands at offset
  kGrunged,  // anything else: out.size unset, why says what
};

// Reads the packed message at offset of data[0, size). A string longer than its
// field is cut in the copy and reading goes on after its real NUL, so the message
// boundaries stay right. Fewer than two bytes left, a message type other than 0 and
// 2, a header or a string cut short by the end are kGrunged, with why set to a
// short English reason. Reads nothing outside data[0, size).
PackedRead decode_packed_message(const std::uint8_t* data, std::size_t size, std::size_t offset,
                                 PackedMessage& out, std::string* why = nullptr);

// The bytes of a packed message: the header with message type 2, the names and
// the subject cut to their fields, each with its NUL, the text lines one after the
// other as they are, and the text's NUL. The end marker is not included.
std::string encode_packed_message(const PackedHeader& header, std::string_view to,
                                  std::string_view from, std::string_view subject,
                                  const TextLines& text);

// The subject a file-attach message carries in a packet: the part after its last
// '\' or '/', so that no local directory goes out. Other subjects are as they are.
std::string packet_subject(std::uint16_t attributes, std::string_view subject);

// Message to packed header: nets and nodes of both addresses, the attribute word
// and the date of message; message type 2; cost keeps the value header held.
void message_to_packed(const ActiveMessage& message, PackedHeader& header);
// Packed message to message: nets and nodes (zones and points 0, completed from
// the control lines), attributes, names, subject and date (the date text as given,
// time parse_msg_date of it). Other fields of message are left as they are.
void packed_to_message(const PackedMessage& packed, const std::string& date,
                       ActiveMessage& message);

}  // namespace vorla::pkt
