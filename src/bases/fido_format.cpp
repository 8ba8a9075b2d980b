/*
 * Converts a *.MSG header between its three forms: stored bytes, the FidoHeader struct and the
 * fields of an ActiveMessage. A read goes from decode_fido_header to header_to_message, and a
 * write goes from message_to_header to encode_fido_header. message_to_header overlays a header the
 * caller supplies, so passing the one that was read carries cost, reply links, zone and point
 * words through an update.
 */
#include "bases/fido_format.h"

#include "message/dates.h"
#include "util/endian.h"

namespace vorla {

FidoHeader decode_fido_header(const std::uint8_t* p) {
  FidoHeader h;
  decode_fido_header(p, h);
  return h;
}

void decode_fido_header(const std::uint8_t* p, FidoHeader& h) {
  namespace o = fido_offset;
  h.from = DecodeTextView(p + o::kFrom, kNameField);
  h.to = DecodeTextView(p + o::kTo, kNameField);
  h.subject = DecodeTextView(p + o::kSubject, kSubjectField);
  h.date = DecodeTextView(p + o::kDate, kDateField);
  h.times_read = DecodeFixed16(p + o::kTimesRead);
  h.dest_node = DecodeFixed16(p + o::kDestNode);
  h.orig_node = DecodeFixed16(p + o::kOrigNode);
  h.cost = DecodeFixed16(p + o::kCost);
  h.orig_net = DecodeFixed16(p + o::kOrigNet);
  h.dest_net = DecodeFixed16(p + o::kDestNet);
  h.dest_zone = DecodeFixed16(p + o::kDestZone);
  h.orig_zone = DecodeFixed16(p + o::kOrigZone);
  h.dest_point = DecodeFixed16(p + o::kDestPoint);
  h.orig_point = DecodeFixed16(p + o::kOrigPoint);
  h.reply_to = DecodeFixed16(p + o::kReplyTo);
  h.attributes = DecodeFixed16(p + o::kAttributes);
  h.next_reply = DecodeFixed16(p + o::kNextReply);
  // h may still hold the previous message. A time left over from it would make header_to_message
  // skip parsing the new date.
  h.time = 0;
}

FidoHeaderBytes encode_fido_header(const FidoHeader& h) {
  namespace o = fido_offset;
  // The fields cover the array without gaps: the texts take 36 + 36 + 72 + 20 = 164 bytes, where
  // times_read starts, and next_reply at 188 ends at 190. h.time has no place in it.
  FidoHeaderBytes b{};
  std::uint8_t* p = b.data();
  EncodeText(p + o::kFrom, kNameField, h.from);
  EncodeText(p + o::kTo, kNameField, h.to);
  EncodeText(p + o::kSubject, kSubjectField, h.subject);
  EncodeText(p + o::kDate, kDateField, h.date);
  EncodeFixed16(p + o::kTimesRead, h.times_read);
  EncodeFixed16(p + o::kDestNode, h.dest_node);
  EncodeFixed16(p + o::kOrigNode, h.orig_node);
  EncodeFixed16(p + o::kCost, h.cost);
  EncodeFixed16(p + o::kOrigNet, h.orig_net);
  EncodeFixed16(p + o::kDestNet, h.dest_net);
  EncodeFixed16(p + o::kDestZone, h.dest_zone);
  EncodeFixed16(p + o::kOrigZone, h.orig_zone);
  EncodeFixed16(p + o::kDestPoint, h.dest_point);
  EncodeFixed16(p + o::kOrigPoint, h.orig_point);
  EncodeFixed16(p + o::kReplyTo, h.reply_to);
  EncodeFixed16(p + o::kAttributes, h.attributes);
  EncodeFixed16(p + o::kNextReply, h.next_reply);
  return b;
}

void header_to_message(const FidoHeader& h, ActiveMessage& m) {
  m.from_name = h.from;
  m.to_name = h.to;
  m.subject = h.subject;
  m.date = h.date;
  m.to_address.zone = 0;
  m.to_address.net = h.dest_net;
  m.to_address.node = h.dest_node;
  m.from_address.zone = 0;
  m.from_address.net = h.orig_net;
  m.from_address.node = h.orig_node;
  m.attributes = h.attributes;
  // Parses m.date, so the date must have been copied first. A header time of 0 means not worked
  // out yet.
  m.time = h.time != 0 ? h.time : parse_msg_date(m.date);
}

void message_to_header(const ActiveMessage& m, FidoHeader& h) {
  h.from = m.from_name;
  h.to = m.to_name;
  h.subject = m.subject;
  h.date = m.date;
  h.dest_net = m.to_address.net;
  h.dest_node = m.to_address.node;
  h.orig_net = m.from_address.net;
  h.orig_node = m.from_address.node;
  h.attributes = m.attributes;
  // The date may have changed, so a moment worked out from the old one must not survive.
  h.time = 0;
}

}  // namespace vorla
