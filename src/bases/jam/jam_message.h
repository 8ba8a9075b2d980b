// A JAM message (header, subfields, text) to the message in memory and back.
//
// Reading builds the record's addresses, names, subject, date and attributes and
// the text lines: the control lines the subfields stand for (INTL, FMPT and TOPT
// for netmail, MSGID, REPLY, PID, FLAGS, other kludges) first, the stored text,
// then SEEN-BY, PATH and Via lines at the end in subfield order.
//
// Writing builds the subfields and the text from the record and the text lines.
// A write back is given the message as it was read (JamOriginal) and keeps what
// this system does not model: subfields of other ids, attribute bits without a
// name, and the address and name subfields whose values the record did not change.
// Nothing here touches files, logs or global state except the zone conversion of
// the C library.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "bases/jam/jam_format.h"
#include "message/active_message.h"

namespace vorla::jam {

// The message as read, for the write back that follows.
struct JamOriginal {
  MessageHeader header;
  Subfields subfields;
  bool has_orig = false, has_dest = false;
  FidoAddress orig, dest;  // as the address subfields gave them
};

// Header and subfields to the record and the text lines. message's addresses,
// names, subject, date, time and attributes are set; its other fields are left
// alone. original (when given) receives what a later write back needs.
void jam_to_message(const MessageHeader& header, const Subfields& subfields,
                    std::string_view text, ActiveMessage& message, TextLines& lines,
                    JamOriginal* original = nullptr);

// The record and text to a header, subfields and text. header comes in as the
// base of the new header (a fresh MessageHeader for a new message, the stored one
// for a write back) and gets: date written, date processed (now), attribute bits
// (named ones from the record and the FLAGS line, the type bit from echomail,
// unnamed ones kept), MSGID and REPLY checksums, subfield and text lengths.
// to_crc is the checksum of the receiver name for the index record.
struct JamImage {
  MessageHeader header;
  Subfields subfields;
  std::string subfield_bytes;
  std::string text;
  std::uint32_t to_crc = kNoCrc;
};
JamImage message_to_jam(const ActiveMessage& message, const TextLines& lines,
                        const MessageHeader& base_header, bool echomail,
                        const JamOriginal* original, std::time_t now);

// JAM attribute bits of the record's header attributes (table A) and back.
std::uint32_t jam_bits_of_attributes(std::uint16_t attributes);
std::uint16_t attributes_of_jam_bits(std::uint32_t bits);
// FLAGS words with a JAM bit (table B) and back.
std::uint32_t jam_bits_of_flags(std::uint16_t flags);
std::uint16_t flags_of_jam_bits(std::uint32_t bits);

// Dates are stored as local wall-clock seconds: t plus the zone offset at t, and
// back (the offset of the stored moment, so days of summer time come back right).
std::uint32_t to_jam_time(std::time_t t);
std::time_t from_jam_time(std::uint32_t stored);

}  // namespace vorla::jam
