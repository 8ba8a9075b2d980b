// The stored message header of a *.MSG file: 190 bytes, little-endian, followed
// directly by the text (docs/formats/msg.md).
//
// This is the one encoder and the one decoder of the header. The header carries
// only nets and nodes; zones and points live in the text's control lines, so the
// zone and point words of the header are kept as read and written back unchanged.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>

#include "message/active_message.h"

namespace vorla {

inline constexpr std::size_t kFidoHeaderSize = 190;

// Byte offsets of the fields.
namespace fido_offset {
inline constexpr std::size_t kFrom = 0;        // 36 bytes, NUL-terminated
inline constexpr std::size_t kTo = 36;         // 36 bytes
inline constexpr std::size_t kSubject = 72;    // 72 bytes
inline constexpr std::size_t kDate = 144;      // 20 bytes
inline constexpr std::size_t kTimesRead = 164;
inline constexpr std::size_t kDestNode = 166;
inline constexpr std::size_t kOrigNode = 168;
inline constexpr std::size_t kCost = 170;
inline constexpr std::size_t kOrigNet = 172;
inline constexpr std::size_t kDestNet = 174;
inline constexpr std::size_t kDestZone = 176;
inline constexpr std::size_t kOrigZone = 178;
inline constexpr std::size_t kDestPoint = 180;
inline constexpr std::size_t kOrigPoint = 182;
inline constexpr std::size_t kReplyTo = 184;
inline constexpr std::size_t kAttributes = 186;
inline constexpr std::size_t kNextReply = 188;
}  // namespace fido_offset

// The decoded header. The text fields hold what their FixedText type allows: a
// field read without its NUL is cut one byte short, as if its last byte were NUL.
struct FidoHeader {
  FixedText<kNameField> from;
  FixedText<kNameField> to;
  FixedText<kSubjectField> subject;
  FixedText<kDateField> date;
  std::uint16_t times_read = 0;
  std::uint16_t dest_node = 0;
  std::uint16_t orig_node = 0;
  std::uint16_t cost = 0;
  std::uint16_t orig_net = 0;
  std::uint16_t dest_net = 0;
  std::uint16_t dest_zone = 0;
  std::uint16_t orig_zone = 0;
  std::uint16_t dest_point = 0;
  std::uint16_t orig_point = 0;
  std::uint16_t reply_to = 0;
  std::uint16_t attributes = 0;
  std::uint16_t next_reply = 0;
  // Not stored: the moment of date, once a read has worked it out (0 otherwise).
  std::time_t time = 0;
};

using FidoHeaderBytes = std::array<std::uint8_t, kFidoHeaderSize>;

// REQUIRES: p points at kFidoHeaderSize readable bytes.
FidoHeader decode_fido_header(const std::uint8_t* p);
// The same into h, whose text fields keep their storage.
void decode_fido_header(const std::uint8_t* p, FidoHeader& h);
// Every text field is written NUL-padded over its full width.
FidoHeaderBytes encode_fido_header(const FidoHeader& header);

// Header to message: names, subject, date, the nets and nodes (zones and points
// 0, completed later from the control lines) and the attribute word; time is
// parse_msg_date of the date. The other fields of message are left as they are.
void header_to_message(const FidoHeader& header, ActiveMessage& message);
// Message to header: names, subject, date, nets, nodes and the attribute word of
// message; every other header field keeps what header held.
void message_to_header(const ActiveMessage& message, FidoHeader& header);

}  // namespace vorla
