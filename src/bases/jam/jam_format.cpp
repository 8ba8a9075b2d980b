/*
 * Converts JAM records between their stored bytes and the structs the rest of the code works on,
 * and computes the checksum used for names and message ids. Fixed-size records are copied field by
 * field at set offsets, so struct padding never reaches the disk. Decoding fixed records checks
 * nothing: callers test signature_ok() and the revision themselves. Subfields vary in length, so
 * their walk checks bounds and can fail.
 */
#include "bases/jam/jam_format.h"

#include <cstring>

#include "util/crc32.h"
#include "util/endian.h"

namespace vorla::jam {

namespace {

bool is_jam_signature(const std::array<std::uint8_t, 4>& s) {
  return s[0] == 'J' && s[1] == 'A' && s[2] == 'M' && s[3] == 0;
}

}  // namespace

// Kept apart from decoding, which accepts whatever bytes it is given.
bool BaseHeader::signature_ok() const { return is_jam_signature(signature); }
bool MessageHeader::signature_ok() const { return is_jam_signature(signature); }

BaseHeader decode_base_header(const std::uint8_t* p) {
  namespace o = base_offset;
  BaseHeader h;
  std::memcpy(h.signature.data(), p + o::kSignature, 4);
  h.date_created = DecodeFixed32(p + o::kDateCreated);
  h.mod_counter = DecodeFixed32(p + o::kModCounter);
  h.active_msgs = DecodeFixed32(p + o::kActiveMsgs);
  h.password_crc = DecodeFixed32(p + o::kPasswordCrc);
  h.base_msg_num = DecodeFixed32(p + o::kBaseMsgNum);
  // The 1000 bytes after the last named field (20 + 4 = 24) are carried along, so that reading a
  // header and writing it back keeps what is stored there.
  std::memcpy(h.reserved.data(), p + 24, h.reserved.size());
  return h;
}

BaseHeaderBytes encode_base_header(const BaseHeader& h) {
  namespace o = base_offset;
  BaseHeaderBytes b{};
  std::uint8_t* p = b.data();
  std::memcpy(p + o::kSignature, h.signature.data(), 4);
  EncodeFixed32(p + o::kDateCreated, h.date_created);
  EncodeFixed32(p + o::kModCounter, h.mod_counter);
  EncodeFixed32(p + o::kActiveMsgs, h.active_msgs);
  EncodeFixed32(p + o::kPasswordCrc, h.password_crc);
  EncodeFixed32(p + o::kBaseMsgNum, h.base_msg_num);
  std::memcpy(p + 24, h.reserved.data(), h.reserved.size());
  return b;
}

BaseHeader new_base_header(std::uint32_t date_created) {
  BaseHeader h;
  // Needed because a default BaseHeader has four zero bytes here, unlike MessageHeader, which
  // starts out with the signature.
  h.signature = {{'J', 'A', 'M', 0}};
  h.date_created = date_created;
  h.password_crc = kNoCrc;
  h.base_msg_num = 1;
  return h;
}

// Signature and revision come out as stored and overwrite the defaults of the struct, so a damaged
// record stays recognisable.
MessageHeader decode_message_header(const std::uint8_t* p) {
  namespace o = header_offset;
  MessageHeader h;
  std::memcpy(h.signature.data(), p + o::kSignature, 4);
  h.revision = DecodeFixed16(p + o::kRevision);
  h.reserved = DecodeFixed16(p + o::kReserved);
  h.subfield_len = DecodeFixed32(p + o::kSubfieldLen);
  h.times_read = DecodeFixed32(p + o::kTimesRead);
  h.msgid_crc = DecodeFixed32(p + o::kMsgIdCrc);
  h.reply_crc = DecodeFixed32(p + o::kReplyCrc);
  h.reply_to = DecodeFixed32(p + o::kReplyTo);
  h.reply_1st = DecodeFixed32(p + o::kReply1st);
  h.reply_next = DecodeFixed32(p + o::kReplyNext);
  h.date_written = DecodeFixed32(p + o::kDateWritten);
  h.date_received = DecodeFixed32(p + o::kDateReceived);
  h.date_processed = DecodeFixed32(p + o::kDateProcessed);
  h.message_number = DecodeFixed32(p + o::kMessageNumber);
  h.attribute = DecodeFixed32(p + o::kAttribute);
  h.attribute2 = DecodeFixed32(p + o::kAttribute2);
  h.text_offset = DecodeFixed32(p + o::kTextOffset);
  h.text_len = DecodeFixed32(p + o::kTextLen);
  h.password_crc = DecodeFixed32(p + o::kPasswordCrc);
  h.cost = DecodeFixed32(p + o::kCost);
  return h;
}

// The fields fill the record without a gap, the last one ending at 72 + 4 = 76. The lengths are
// written as held, so subfield_len and text_len must already match the data stored with the
// header.
MessageHeaderBytes encode_message_header(const MessageHeader& h) {
  namespace o = header_offset;
  MessageHeaderBytes b{};
  std::uint8_t* p = b.data();
  std::memcpy(p + o::kSignature, h.signature.data(), 4);
  EncodeFixed16(p + o::kRevision, h.revision);
  EncodeFixed16(p + o::kReserved, h.reserved);
  EncodeFixed32(p + o::kSubfieldLen, h.subfield_len);
  EncodeFixed32(p + o::kTimesRead, h.times_read);
  EncodeFixed32(p + o::kMsgIdCrc, h.msgid_crc);
  EncodeFixed32(p + o::kReplyCrc, h.reply_crc);
  EncodeFixed32(p + o::kReplyTo, h.reply_to);
  EncodeFixed32(p + o::kReply1st, h.reply_1st);
  EncodeFixed32(p + o::kReplyNext, h.reply_next);
  EncodeFixed32(p + o::kDateWritten, h.date_written);
  EncodeFixed32(p + o::kDateReceived, h.date_received);
  EncodeFixed32(p + o::kDateProcessed, h.date_processed);
  EncodeFixed32(p + o::kMessageNumber, h.message_number);
  EncodeFixed32(p + o::kAttribute, h.attribute);
  EncodeFixed32(p + o::kAttribute2, h.attribute2);
  EncodeFixed32(p + o::kTextOffset, h.text_offset);
  EncodeFixed32(p + o::kTextLen, h.text_len);
  EncodeFixed32(p + o::kPasswordCrc, h.password_crc);
  EncodeFixed32(p + o::kCost, h.cost);
  return b;
}

// Eight 0xFF bytes decode to a record whose empty() is true.
IndexRecord decode_index_record(const std::uint8_t* p) {
  return {DecodeFixed32(p), DecodeFixed32(p + 4)};
}

IndexRecordBytes encode_index_record(const IndexRecord& r) {
  IndexRecordBytes b{};
  EncodeFixed32(b.data(), r.to_crc);
  EncodeFixed32(b.data() + 4, r.header_offset);
  return b;
}

// Appends to out without clearing it, so pass an empty list to get just the subfields of bytes.
// Empty input is valid and adds nothing.
bool decode_subfields(std::string_view bytes, Subfields& out) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  std::size_t pos = 0;
  const std::size_t size = bytes.size();
  while (pos < size) {
    // pos is below size here, so the subtraction cannot wrap. With 13 bytes holding one subfield
    // of 5 data bytes, pos goes 0, 8, 13 and the walk ends; with 15 bytes, the 2 left over are too
    // few for a header and the result is false.
    if (size - pos < kSubfieldHeaderSize) return false;
    Subfield s;
    s.id = DecodeFixed16(p + pos);
    s.id_high = DecodeFixed16(p + pos + 2);
    std::uint32_t len = DecodeFixed32(p + pos + 4);
    pos += kSubfieldHeaderSize;
    // Compared as sizes, so that a length near 2^32 can neither wrap nor loop.
    if (len > size - pos) return false;
    s.data.assign(bytes.data() + pos, len);
    pos += len;
    out.push_back(std::move(s));
  }
  return true;
}

std::string encode_subfields(const Subfields& subfields) {
  std::string out;
  std::size_t total = 0;
  // Adds up the exact final size first, so the string is allocated once.
  for (const Subfield& s : subfields) total += kSubfieldHeaderSize + s.data.size();
  out.reserve(total);
  for (const Subfield& s : subfields) {
    std::uint8_t h[kSubfieldHeaderSize];
    EncodeFixed16(h, s.id);
    EncodeFixed16(h + 2, s.id_high);
    // The stored length has 32 bits, so the data of one subfield must stay below 2^32 bytes.
    EncodeFixed32(h + 4, static_cast<std::uint32_t>(s.data.size()));
    out.append(reinterpret_cast<const char*>(h), sizeof h);
    out += s.data;
  }
  return out;
}

// An empty value skips the loop and yields 0xFFFFFFFF, the same as kNoCrc, so the result alone
// cannot tell an empty name from a missing checksum.
std::uint32_t jam_crc(std::string_view value) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (char c : value) {
    auto b = static_cast<std::uint8_t>(c);
    // Folds by byte value, not by locale, so that the result is the same on every system: 'Q' is
    // 81 and becomes 81 - 65 + 97 = 113, 'q'. "Bob" and "BOB" therefore share one checksum.
    if (b >= 'A' && b <= 'Z') b = static_cast<std::uint8_t>(b - 'A' + 'a');
    crc = crc32_update(crc, &b, 1);
  }
  return crc;
}

}  // namespace vorla::jam
