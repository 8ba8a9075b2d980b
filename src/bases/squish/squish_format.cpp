/*
 * Turns the records of a squish base into structs and back, one field at a time at fixed byte
 * offsets, so neither struct padding nor the machine's byte order reaches the disk. The decoder
 * and the encoder of a record share its offset constants, which keeps the two directions in step.
 * Nothing here touches a file or keeps state: the store reads raw bytes, decodes them and then
 * checks them, and on the way out it encodes a struct and writes the returned array. The name hash
 * computes the value an index record carries for the to name.
 */
#include "bases/squish/squish_format.h"

#include "util/endian.h"

namespace vorla::squish {

namespace {

// Base header offsets.
constexpr std::size_t kBhLength = 0, kBhReserved1 = 2, kBhNumMsg = 4, kBhHighMsg = 8,
                      kBhSkipMsg = 12, kBhHighWater = 16, kBhUid = 20, kBhName = 24,
                      kBhFirstFrame = 104, kBhLastFrame = 108, kBhFirstFree = 112,
                      kBhLastFree = 116, kBhEndFrame = 120, kBhMaxMsg = 124,
                      kBhKeepDays = 128, kBhFrameHeaderSize = 130, kBhReserved2 = 132;

// Frame header offsets.
constexpr std::size_t kFhId = 0, kFhNext = 4, kFhPrev = 8, kFhFrameLength = 12,
                      kFhMsgLength = 16, kFhCtrlLength = 20, kFhType = 24, kFhReserved = 26;

// Message header offsets.
constexpr std::size_t kMhAttr = 0, kMhFrom = 4, kMhTo = 40, kMhSubject = 76, kMhOrig = 148,
                      kMhDest = 156, kMhDateWritten = 164, kMhDateArrived = 168,
                      kMhUtcOffset = 172, kMhReplyTo = 174, kMhReplies = 178, kMhUmsgid = 214,
                      kMhFtsDate = 218;

// Four parts of 16 bits make 8 bytes, so the orig address at 148 ends where dest starts at 156.
// The braces fill NetAddress in declaration order; reordering its members would swap the parts.
NetAddress decode_address(const std::uint8_t* p) {
  return {DecodeFixed16(p), DecodeFixed16(p + 2), DecodeFixed16(p + 4), DecodeFixed16(p + 6)};
}

void encode_address(std::uint8_t* p, const NetAddress& a) {
  EncodeFixed16(p, a.zone);
  EncodeFixed16(p + 2, a.net);
  EncodeFixed16(p + 4, a.node);
  EncodeFixed16(p + 6, a.point);
}

}  // namespace

// The name and the reserved bytes are copied raw, not as text, so whatever stands after a NUL in
// them survives a read and a write back.
BaseHeader decode_base_header(const std::uint8_t* p) {
  BaseHeader h;
  h.length = DecodeFixed16(p + kBhLength);
  h.reserved1 = DecodeFixed16(p + kBhReserved1);
  h.num_msg = DecodeFixed32(p + kBhNumMsg);
  h.high_msg = DecodeFixed32(p + kBhHighMsg);
  h.skip_msg = DecodeFixed32(p + kBhSkipMsg);
  h.high_water = DecodeFixed32(p + kBhHighWater);
  h.next_umsgid = DecodeFixed32(p + kBhUid);
  for (std::size_t i = 0; i < kBaseNameWidth; ++i) h.base_name[i] = p[kBhName + i];
  h.first_frame = DecodeFixed32(p + kBhFirstFrame);
  h.last_frame = DecodeFixed32(p + kBhLastFrame);
  h.first_free = DecodeFixed32(p + kBhFirstFree);
  h.last_free = DecodeFixed32(p + kBhLastFree);
  h.end_frame = DecodeFixed32(p + kBhEndFrame);
  h.max_msg = DecodeFixed32(p + kBhMaxMsg);
  h.keep_days = DecodeFixed16(p + kBhKeepDays);
  h.frame_header_size = DecodeFixed16(p + kBhFrameHeaderSize);
  // 124 bytes from offset 132 end exactly at 256, the size of the record.
  for (std::size_t i = 0; i < h.reserved2.size(); ++i) h.reserved2[i] = p[kBhReserved2 + i];
  return h;
}

BaseHeaderBytes encode_base_header(const BaseHeader& h) {
  BaseHeaderBytes b{};
  std::uint8_t* p = b.data();
  EncodeFixed16(p + kBhLength, h.length);
  EncodeFixed16(p + kBhReserved1, h.reserved1);
  EncodeFixed32(p + kBhNumMsg, h.num_msg);
  EncodeFixed32(p + kBhHighMsg, h.high_msg);
  EncodeFixed32(p + kBhSkipMsg, h.skip_msg);
  EncodeFixed32(p + kBhHighWater, h.high_water);
  EncodeFixed32(p + kBhUid, h.next_umsgid);
  for (std::size_t i = 0; i < kBaseNameWidth; ++i) p[kBhName + i] = h.base_name[i];
  EncodeFixed32(p + kBhFirstFrame, h.first_frame);
  EncodeFixed32(p + kBhLastFrame, h.last_frame);
  EncodeFixed32(p + kBhFirstFree, h.first_free);
  EncodeFixed32(p + kBhLastFree, h.last_free);
  EncodeFixed32(p + kBhEndFrame, h.end_frame);
  EncodeFixed32(p + kBhMaxMsg, h.max_msg);
  EncodeFixed16(p + kBhKeepDays, h.keep_days);
  EncodeFixed16(p + kBhFrameHeaderSize, h.frame_header_size);
  for (std::size_t i = 0; i < h.reserved2.size(); ++i) p[kBhReserved2 + i] = h.reserved2[i];
  return b;
}

// The id is passed on unchecked; read_frame and the repair compare it with kFrameId before they
// act on the rest.
FrameHeader decode_frame_header(const std::uint8_t* p) {
  FrameHeader h;
  h.id = DecodeFixed32(p + kFhId);
  h.next = DecodeFixed32(p + kFhNext);
  h.prev = DecodeFixed32(p + kFhPrev);
  h.frame_length = DecodeFixed32(p + kFhFrameLength);
  h.msg_length = DecodeFixed32(p + kFhMsgLength);
  h.ctrl_length = DecodeFixed32(p + kFhCtrlLength);
  h.type = DecodeFixed16(p + kFhType);
  h.reserved = DecodeFixed16(p + kFhReserved);
  return h;
}

FrameHeaderBytes encode_frame_header(const FrameHeader& h) {
  FrameHeaderBytes b{};
  std::uint8_t* p = b.data();
  EncodeFixed32(p + kFhId, h.id);
  EncodeFixed32(p + kFhNext, h.next);
  EncodeFixed32(p + kFhPrev, h.prev);
  EncodeFixed32(p + kFhFrameLength, h.frame_length);
  EncodeFixed32(p + kFhMsgLength, h.msg_length);
  EncodeFixed32(p + kFhCtrlLength, h.ctrl_length);
  EncodeFixed16(p + kFhType, h.type);
  EncodeFixed16(p + kFhReserved, h.reserved);
  return b;
}

MsgHeader decode_msg_header(const std::uint8_t* p) {
  MsgHeader h;
  h.attributes = DecodeFixed32(p + kMhAttr);
  h.from = DecodeText(p + kMhFrom, kNameWidth);
  h.to = DecodeText(p + kMhTo, kNameWidth);
  h.subject = DecodeText(p + kMhSubject, kSubjectWidth);
  // A field that fills its width without a NUL is read as if its last byte were one.
  if (h.from.size() == kNameWidth) h.from.pop_back();
  if (h.to.size() == kNameWidth) h.to.pop_back();
  if (h.subject.size() == kSubjectWidth) h.subject.pop_back();
  h.orig = decode_address(p + kMhOrig);
  h.dest = decode_address(p + kMhDest);
  h.date_written = DecodeFixed32(p + kMhDateWritten);
  h.date_arrived = DecodeFixed32(p + kMhDateArrived);
  // The offset is signed but stored as 16 plain bits: 0xFFC4 reads as -60.
  h.utc_offset = static_cast<std::int16_t>(DecodeFixed16(p + kMhUtcOffset));
  h.reply_to = DecodeFixed32(p + kMhReplyTo);
  // Nine links of 4 bytes from 178 end at 214, where the UMSGID starts.
  for (int i = 0; i < kReplyLinks; ++i) h.replies[i] = DecodeFixed32(p + kMhReplies + 4 * i);
  h.umsgid = DecodeFixed32(p + kMhUmsgid);
  h.fts_date = DecodeText(p + kMhFtsDate, kFtsDateWidth);
  // The same rule as for the names: 20 bytes without a NUL give 19 characters.
  if (h.fts_date.size() == kFtsDateWidth) h.fts_date.pop_back();
  return h;
}

MsgHeaderBytes encode_msg_header(const MsgHeader& h) {
  MsgHeaderBytes b{};
  std::uint8_t* p = b.data();
  EncodeFixed32(p + kMhAttr, h.attributes);
  EncodeText(p + kMhFrom, kNameWidth, h.from);
  EncodeText(p + kMhTo, kNameWidth, h.to);
  EncodeText(p + kMhSubject, kSubjectWidth, h.subject);
  encode_address(p + kMhOrig, h.orig);
  encode_address(p + kMhDest, h.dest);
  EncodeFixed32(p + kMhDateWritten, h.date_written);
  EncodeFixed32(p + kMhDateArrived, h.date_arrived);
  EncodeFixed16(p + kMhUtcOffset, static_cast<std::uint16_t>(h.utc_offset));
  EncodeFixed32(p + kMhReplyTo, h.reply_to);
  for (int i = 0; i < kReplyLinks; ++i) EncodeFixed32(p + kMhReplies + 4 * i, h.replies[i]);
  EncodeFixed32(p + kMhUmsgid, h.umsgid);
  EncodeText(p + kMhFtsDate, kFtsDateWidth, h.fts_date);
  return b;
}

// Filled in declaration order, so the members of IndexRecord must stay in disk order: offset,
// umsgid, hash.
IndexRecord decode_index_record(const std::uint8_t* p) {
  return {DecodeFixed32(p), DecodeFixed32(p + 4), DecodeFixed32(p + 8)};
}

IndexRecordBytes encode_index_record(const IndexRecord& r) {
  IndexRecordBytes b{};
  EncodeFixed32(b.data(), r.offset);
  EncodeFixed32(b.data() + 4, r.umsgid);
  EncodeFixed32(b.data() + 8, r.hash);
  return b;
}

// The values come from the member defaults of BaseHeader; changing a default there changes every
// new base.
BaseHeader new_base_header() { return BaseHeader(); }

std::uint32_t squish_hash(std::string_view name) {
  std::uint32_t h = 0;
  for (char ch : name) {
    // Without the cast a byte such as 0xE4 would be added as a negative number where char is
    // signed.
    auto c = static_cast<std::uint8_t>(ch);
    if (c >= 'A' && c <= 'Z') c = static_cast<std::uint8_t>(c - 'A' + 'a');
    // "Ab" gives 0x61 after the first byte and 0x610 + 0x62 = 0x672 after the second.
    h = (h << 4) + c;
    std::uint32_t g = h & 0xF0000000u;
    // The top nibble is merged into bits 4 to 7: 0x12345608 becomes 0x12345618. It is not cleared,
    // but the next shift by 4 pushes it out of the 32 bits. Stored hashes depend on this OR; an
    // exclusive or would give other values.
    if (g != 0) h |= g >> 24;
  }
  // Bit 31 is cleared because the index record keeps its read mark there; the repair puts the mark
  // back beside a new hash.
  return h & 0x7FFFFFFFu;
}

}  // namespace vorla::squish
