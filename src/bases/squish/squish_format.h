// The records of a Squish base (docs/formats/squish.md): the 256-byte base header
// at the start of the data file (.sqd), the 28-byte frame header that starts every
// frame, the 238-byte message header that follows it in a message frame, and the
// 12-byte index record of the index file (.sqi). All integers are little-endian.
//
// Each record has one decoder and one encoder. Decoders read exactly the record's
// size from the pointer they are given (the caller checks that the bytes are
// there); they never fail, so every check of what the values mean is the caller's.
// Encoders write every byte of the record. Fields this package does not use are
// kept: a header decoded and encoded again gives the same bytes, except text fields
// that had no NUL (they come back cut one byte short and NUL-terminated).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vorla::squish {

inline constexpr std::size_t kBaseHeaderSize = 256;
inline constexpr std::size_t kFrameHeaderSize = 28;
inline constexpr std::size_t kMsgHeaderSize = 238;
inline constexpr std::size_t kIndexRecordSize = 12;
inline constexpr std::uint32_t kFrameId = 0xAFAE4453u;

inline constexpr std::uint16_t kFrameMessage = 0;
inline constexpr std::uint16_t kFrameFree = 1;
inline constexpr std::uint16_t kFrameBeingWritten = 3;
// Not a frame type: what the repair accepts as a message frame (0 or 3).
inline constexpr std::uint16_t kFrameAnyMessage = 0xFFFF;

// Attribute bit of the message header: the UMSGID field holds the message's id.
inline constexpr std::uint32_t kAttrUmsgidValid = 0x00020000u;

// Text field widths of the message header, NUL included.
inline constexpr std::size_t kNameWidth = 36;
inline constexpr std::size_t kSubjectWidth = 72;
inline constexpr std::size_t kFtsDateWidth = 20;
inline constexpr std::size_t kBaseNameWidth = 80;
inline constexpr int kReplyLinks = 9;

struct BaseHeader {
  std::uint16_t length = kBaseHeaderSize;
  std::uint16_t reserved1 = 0;
  std::uint32_t num_msg = 0;
  std::uint32_t high_msg = 0;
  std::uint32_t skip_msg = 0;
  std::uint32_t high_water = 0;
  std::uint32_t next_umsgid = 1;
  std::array<std::uint8_t, kBaseNameWidth> base_name{};
  std::uint32_t first_frame = 0;
  std::uint32_t last_frame = 0;
  std::uint32_t first_free = 0;
  std::uint32_t last_free = 0;
  std::uint32_t end_frame = kBaseHeaderSize;
  std::uint32_t max_msg = 0;
  std::uint16_t keep_days = 0;
  std::uint16_t frame_header_size = kFrameHeaderSize;
  std::array<std::uint8_t, 124> reserved2{};
};

struct FrameHeader {
  std::uint32_t id = kFrameId;
  std::uint32_t next = 0;
  std::uint32_t prev = 0;
  std::uint32_t frame_length = 0;  // bytes after the frame header
  std::uint32_t msg_length = 0;    // of those in use: message header, control, text
  std::uint32_t ctrl_length = 0;   // control information, its NUL (if any) included
  std::uint16_t type = kFrameMessage;
  std::uint16_t reserved = 0;
};

struct NetAddress {
  std::uint16_t zone = 0, net = 0, node = 0, point = 0;
};

struct MsgHeader {
  std::uint32_t attributes = 0;
  std::string from;     // at most 35 bytes
  std::string to;       // at most 35 bytes
  std::string subject;  // at most 71 bytes
  NetAddress orig;
  NetAddress dest;
  std::uint32_t date_written = 0;  // packed stamp (message/dates.h)
  std::uint32_t date_arrived = 0;
  std::int16_t utc_offset = 0;
  std::uint32_t reply_to = 0;
  std::array<std::uint32_t, kReplyLinks> replies{};
  std::uint32_t umsgid = 0;
  std::string fts_date;  // at most 19 bytes
};

struct IndexRecord {
  std::uint32_t offset = 0;  // of the message frame; 0 is invalid
  std::uint32_t umsgid = 0;  // 0xFFFFFFFF is invalid
  std::uint32_t hash = 0;    // squish_hash of the to name, bit 31: message was read
};

using BaseHeaderBytes = std::array<std::uint8_t, kBaseHeaderSize>;
using FrameHeaderBytes = std::array<std::uint8_t, kFrameHeaderSize>;
using MsgHeaderBytes = std::array<std::uint8_t, kMsgHeaderSize>;
using IndexRecordBytes = std::array<std::uint8_t, kIndexRecordSize>;

// REQUIRES for every decoder: p points at the record's size of readable bytes.
BaseHeader decode_base_header(const std::uint8_t* p);
BaseHeaderBytes encode_base_header(const BaseHeader& h);
FrameHeader decode_frame_header(const std::uint8_t* p);
FrameHeaderBytes encode_frame_header(const FrameHeader& h);
MsgHeader decode_msg_header(const std::uint8_t* p);
// Text fields are cut to their width less one and NUL-padded over the full width.
MsgHeaderBytes encode_msg_header(const MsgHeader& h);
IndexRecord decode_index_record(const std::uint8_t* p);
IndexRecordBytes encode_index_record(const IndexRecord& r);

// The base header of a new, empty base: length 256, next UMSGID 1, end of data
// 256, frame header size 28, everything else 0.
BaseHeader new_base_header();

// The hash of a name kept in the index: bytes taken as unsigned, A-Z folded to
// lower case, h = (h << 4) + byte, the top nibble folded back in; 31 bits.
std::uint32_t squish_hash(std::string_view name);

}  // namespace vorla::squish
