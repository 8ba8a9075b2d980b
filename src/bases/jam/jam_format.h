// The records of a JAM base (docs/formats/jam.md): the 1024-byte base header that
// starts "<base>.jhr", the 76-byte message header with the subfields that follow
// it, and the 8-byte index record of "<base>.jdx". Texts live in "<base>.jdt".
//
// This is the one encoder and the one decoder of each record. Decoders read through
// uint8_t with explicit bounds: a subfield walk over damaged bytes stops at the
// first subfield that does not fit, and never reads past the buffer it was given.
// Stored CRCs are never checked (tossers in the field write some of them wrong).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorla::jam {

inline constexpr std::size_t kBaseHeaderSize = 1024;
inline constexpr std::size_t kMessageHeaderSize = 76;
inline constexpr std::size_t kIndexRecordSize = 8;
inline constexpr std::size_t kSubfieldHeaderSize = 8;
inline constexpr std::uint16_t kRevision = 1;
inline constexpr std::uint32_t kNoCrc = 0xFFFFFFFFu;

// Byte offsets of the base header fields.
namespace base_offset {
inline constexpr std::size_t kSignature = 0;  // "JAM\0"
inline constexpr std::size_t kDateCreated = 4;
inline constexpr std::size_t kModCounter = 8;
inline constexpr std::size_t kActiveMsgs = 12;
inline constexpr std::size_t kPasswordCrc = 16;
inline constexpr std::size_t kBaseMsgNum = 20;
}  // namespace base_offset

// Byte offsets of the message header fields.
namespace header_offset {
inline constexpr std::size_t kSignature = 0;
inline constexpr std::size_t kRevision = 4;
inline constexpr std::size_t kReserved = 6;
inline constexpr std::size_t kSubfieldLen = 8;
inline constexpr std::size_t kTimesRead = 12;
inline constexpr std::size_t kMsgIdCrc = 16;
inline constexpr std::size_t kReplyCrc = 20;
inline constexpr std::size_t kReplyTo = 24;
inline constexpr std::size_t kReply1st = 28;
inline constexpr std::size_t kReplyNext = 32;
inline constexpr std::size_t kDateWritten = 36;
inline constexpr std::size_t kDateReceived = 40;
inline constexpr std::size_t kDateProcessed = 44;
inline constexpr std::size_t kMessageNumber = 48;
inline constexpr std::size_t kAttribute = 52;
inline constexpr std::size_t kAttribute2 = 56;
inline constexpr std::size_t kTextOffset = 60;
inline constexpr std::size_t kTextLen = 64;
inline constexpr std::size_t kPasswordCrc = 68;
inline constexpr std::size_t kCost = 72;
}  // namespace header_offset

// Attribute bits of the message header.
namespace attr {
inline constexpr std::uint32_t kLocal = 0x00000001;
inline constexpr std::uint32_t kInTransit = 0x00000002;
inline constexpr std::uint32_t kPrivate = 0x00000004;
inline constexpr std::uint32_t kRead = 0x00000008;
inline constexpr std::uint32_t kSent = 0x00000010;
inline constexpr std::uint32_t kKillSent = 0x00000020;
inline constexpr std::uint32_t kHold = 0x00000080;
inline constexpr std::uint32_t kCrash = 0x00000100;
inline constexpr std::uint32_t kImmediate = 0x00000200;
inline constexpr std::uint32_t kDirect = 0x00000400;
inline constexpr std::uint32_t kGate = 0x00000800;
inline constexpr std::uint32_t kFileRequest = 0x00001000;
inline constexpr std::uint32_t kFileAttach = 0x00002000;
inline constexpr std::uint32_t kTruncFile = 0x00004000;
inline constexpr std::uint32_t kKillFile = 0x00008000;
inline constexpr std::uint32_t kReceiptReq = 0x00010000;
inline constexpr std::uint32_t kConfirmReq = 0x00020000;
inline constexpr std::uint32_t kOrphan = 0x00040000;
inline constexpr std::uint32_t kFPU = 0x00400000;
inline constexpr std::uint32_t kTypeEcho = 0x01000000;
inline constexpr std::uint32_t kTypeNet = 0x02000000;
inline constexpr std::uint32_t kLocked = 0x40000000;
inline constexpr std::uint32_t kDeleted = 0x80000000;
}  // namespace attr

// Subfield ids.
namespace sub {
inline constexpr std::uint16_t kOAddress = 0;
inline constexpr std::uint16_t kDAddress = 1;
inline constexpr std::uint16_t kSenderName = 2;
inline constexpr std::uint16_t kReceiverName = 3;
inline constexpr std::uint16_t kMsgId = 4;
inline constexpr std::uint16_t kReplyId = 5;
inline constexpr std::uint16_t kSubject = 6;
inline constexpr std::uint16_t kPid = 7;
inline constexpr std::uint16_t kEnclosedFile = 9;
inline constexpr std::uint16_t kFtsKludge = 2000;
inline constexpr std::uint16_t kSeenBy2D = 2001;
inline constexpr std::uint16_t kPath2D = 2002;
inline constexpr std::uint16_t kFlags = 2003;
}  // namespace sub

struct BaseHeader {
  std::array<std::uint8_t, 4> signature{};
  std::uint32_t date_created = 0;
  std::uint32_t mod_counter = 0;
  std::uint32_t active_msgs = 0;
  std::uint32_t password_crc = kNoCrc;
  std::uint32_t base_msg_num = 1;  // as stored (0 is possible in the field)
  std::array<std::uint8_t, kBaseHeaderSize - 24> reserved{};

  // The base message number to compute with: a stored 0 counts as 1.
  std::uint32_t base() const { return base_msg_num == 0 ? 1 : base_msg_num; }
  bool signature_ok() const;
};

struct MessageHeader {
  std::array<std::uint8_t, 4> signature{{'J', 'A', 'M', 0}};
  std::uint16_t revision = kRevision;
  std::uint16_t reserved = 0;
  std::uint32_t subfield_len = 0;
  std::uint32_t times_read = 0;
  std::uint32_t msgid_crc = kNoCrc;
  std::uint32_t reply_crc = kNoCrc;
  std::uint32_t reply_to = 0;
  std::uint32_t reply_1st = 0;
  std::uint32_t reply_next = 0;
  std::uint32_t date_written = 0;
  std::uint32_t date_received = 0;
  std::uint32_t date_processed = 0;
  std::uint32_t message_number = 0;
  std::uint32_t attribute = 0;
  std::uint32_t attribute2 = 0;
  std::uint32_t text_offset = 0;
  std::uint32_t text_len = 0;
  std::uint32_t password_crc = kNoCrc;
  std::uint32_t cost = 0;

  bool signature_ok() const;
};

struct IndexRecord {
  std::uint32_t to_crc = kNoCrc;
  std::uint32_t header_offset = kNoCrc;
  // Empty only when both fields are all ones: the checksum of an empty receiver
  // name is all ones too, and such a message must still be read.
  bool empty() const { return to_crc == kNoCrc && header_offset == kNoCrc; }
};

struct Subfield {
  std::uint16_t id = 0;
  std::uint16_t id_high = 0;  // the second id word: written 0, kept when carried over
  std::string data;
};
using Subfields = std::vector<Subfield>;

using BaseHeaderBytes = std::array<std::uint8_t, kBaseHeaderSize>;
using MessageHeaderBytes = std::array<std::uint8_t, kMessageHeaderSize>;
using IndexRecordBytes = std::array<std::uint8_t, kIndexRecordSize>;

// REQUIRES: p points at kBaseHeaderSize readable bytes.
BaseHeader decode_base_header(const std::uint8_t* p);
BaseHeaderBytes encode_base_header(const BaseHeader& h);
// A base header as a new base gets it: signature, date created, password checksum
// all ones, base message number 1, everything else 0.
BaseHeader new_base_header(std::uint32_t date_created);

// REQUIRES: p points at kMessageHeaderSize readable bytes.
MessageHeader decode_message_header(const std::uint8_t* p);
MessageHeaderBytes encode_message_header(const MessageHeader& h);

// REQUIRES: p points at kIndexRecordSize readable bytes.
IndexRecord decode_index_record(const std::uint8_t* p);
IndexRecordBytes encode_index_record(const IndexRecord& r);

// Walks the subfields of bytes: {id 16, second id 16, length 32, data}. Each
// subfield must lie wholly inside bytes; the walk stops at the first that does not
// (a length near 2^32 included), returning false then with the subfields before it
// in out. A subfield of 0 or 1 data bytes at the very end is read like any other.
bool decode_subfields(std::string_view bytes, Subfields& out);
// The stored form of subfields, in order; the second id word is written as held.
std::string encode_subfields(const Subfields& subfields);

// The name, MSGID and REPLY checksum: CRC-32 started at all ones over the value
// with ASCII letters in lower case, not complemented. Other bytes (CP866 and the
// like) are taken as they are.
std::uint32_t jam_crc(std::string_view value);

}  // namespace vorla::jam
