// The 190-byte stored message header: every field at its offset, text fields cut
// in one place, and the two copies between header and message record.
#include <gtest/gtest.h>

#include <string>

#include "bases/fido_format.h"
#include "e2e/msg_files.h"
#include "message/dates.h"

namespace vorla {
namespace {

// Messages filled in as a msg_files::MsgFile become bytes through msg_files::encode_header and are
// read by decode_fido_header, so the decoder is checked against an encoder other than its own
// counterpart, encode_fido_header. The decoded header is then encoded again, or copied to or from
// an ActiveMessage. The numeric fields all hold different values, and apart from attributes each
// has two different bytes, so a field read from another's offset or in the wrong byte order fails
// a comparison.
msg_files::MsgFile distinct_fields() {
  msg_files::MsgFile m;
  m.from = "From Someone";
  m.to = "To Someone";
  m.subject = "Re: the subject";
  m.date = "05 Apr 98  13:07:42";
  m.times_read = 0x0102;
  m.dest_node = 0x0304;
  m.orig_node = 0x0506;
  m.cost = 0x0708;
  m.orig_net = 0x090A;
  m.dest_net = 0x0B0C;
  m.dest_zone = 0x0D0E;
  m.orig_zone = 0x0F10;
  m.dest_point = 0x1112;
  m.orig_point = 0x1314;
  m.reply_to = 0x1516;
  m.attributes = 0x8181;
  m.next_reply = 0xFFFE;
  return m;
}

TEST(FidoFormat, EveryFieldRoundTripsAtItsOffset) {
  msg_files::MsgFile m = distinct_fields();
  std::string bytes = msg_files::encode_header(m);
  // Ends the test on a short buffer: decode_fido_header gets a bare pointer with no length, so it
  // cannot notice one itself.
  ASSERT_EQ(bytes.size(), kFidoHeaderSize);
  FidoHeader h = decode_fido_header(reinterpret_cast<const std::uint8_t*>(bytes.data()));
  EXPECT_EQ(h.from, m.from);
  EXPECT_EQ(h.to, m.to);
  EXPECT_EQ(h.subject, m.subject);
  EXPECT_EQ(h.date, m.date);
  EXPECT_EQ(h.times_read, m.times_read);
  EXPECT_EQ(h.dest_node, m.dest_node);
  EXPECT_EQ(h.orig_node, m.orig_node);
  EXPECT_EQ(h.cost, m.cost);
  EXPECT_EQ(h.orig_net, m.orig_net);
  EXPECT_EQ(h.dest_net, m.dest_net);
  EXPECT_EQ(h.dest_zone, m.dest_zone);
  EXPECT_EQ(h.orig_zone, m.orig_zone);
  EXPECT_EQ(h.dest_point, m.dest_point);
  EXPECT_EQ(h.orig_point, m.orig_point);
  EXPECT_EQ(h.reply_to, m.reply_to);
  EXPECT_EQ(h.attributes, m.attributes);
  EXPECT_EQ(h.next_reply, m.next_reply);
  // Comparing the whole encoding also covers bytes no field comparison sees, such as those after
  // the NUL of a text field.
  FidoHeaderBytes again = encode_fido_header(h);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(again.data()), again.size()), bytes);
}

// A field that fills its width has lost its NUL: it reads one byte short, and
// writing never lets a text run into the next field.
TEST(FidoFormat, TextFieldsAreCutToTheirWidthLessOne) {
  msg_files::MsgFile m;
  // The texts are exactly 36, 36, 72 and 20 bytes long, for fields at offsets 0, 36, 72 and 144,
  // which leaves no room for a NUL.
  m.from = std::string(36, 'F');
  m.to = std::string(36, 'T');
  m.subject = std::string(72, 'S');
  m.date = "01 Jan 98  12:00:00Z";  // 20 characters, no NUL
  std::string bytes = msg_files::encode_header(m);
  FidoHeader h = decode_fido_header(reinterpret_cast<const std::uint8_t*>(bytes.data()));
  EXPECT_EQ(h.from, std::string(35, 'F'));
  EXPECT_EQ(h.to, std::string(35, 'T'));
  EXPECT_EQ(h.subject, std::string(71, 'S'));
  EXPECT_EQ(h.date, "01 Jan 98  12:00:00");

  FidoHeaderBytes out = encode_fido_header(h);
  // The last byte of each text field: 0 + 35, 36 + 35, 72 + 71 and 144 + 19. Byte 36 then shows
  // that the second field still starts with its own text.
  EXPECT_EQ(out[35], 0);
  EXPECT_EQ(out[71], 0);
  EXPECT_EQ(out[143], 0);
  EXPECT_EQ(out[163], 0);
  EXPECT_EQ(out[36], 'T');
}

TEST(FidoFormat, HeaderToMessageLeavesZonesAndPointsToTheText) {
  msg_files::MsgFile m = distinct_fields();
  m.dest_net = 5020;
  m.dest_node = 410;
  std::string bytes = msg_files::encode_header(m);
  FidoHeader h = decode_fido_header(reinterpret_cast<const std::uint8_t*>(bytes.data()));
  ActiveMessage msg;
  header_to_message(h, msg);
  // The header holds zone 0x0D0E and point 0x1112, so zeros here show that neither was copied.
  EXPECT_EQ(msg.to_address.zone, 0);
  EXPECT_EQ(msg.to_address.net, 5020);
  EXPECT_EQ(msg.to_address.node, 410);
  EXPECT_EQ(msg.to_address.point, 0);
  EXPECT_EQ(msg.from_address.zone, 0);
  EXPECT_EQ(msg.from_address.net, m.orig_net);
  EXPECT_EQ(msg.from_address.node, m.orig_node);
  EXPECT_EQ(msg.from_name, m.from);
  EXPECT_EQ(msg.to_name, m.to);
  EXPECT_EQ(msg.subject, m.subject);
  EXPECT_EQ(msg.attributes, m.attributes);
  EXPECT_EQ(msg.time, parse_msg_date(m.date));
  // Had the date parsed to 0 on both sides, the equality above would still hold.
  EXPECT_NE(msg.time, 0);
}

TEST(FidoFormat, MessageToHeaderKeepsTheFieldsTheMessageDoesNotCarry) {
  msg_files::MsgFile m = distinct_fields();
  std::string bytes = msg_files::encode_header(m);
  // h starts full because message_to_header changes it in place; with an empty header, kept fields
  // could not be told from cleared ones.
  FidoHeader h = decode_fido_header(reinterpret_cast<const std::uint8_t*>(bytes.data()));
  ActiveMessage msg;
  msg.from_name = "New From";
  msg.to_name = "New To";
  msg.subject = "New subject";
  msg.date = "02 Feb 03  04:05:06";
  msg.to_address = FidoAddress(1, 100, 200, 3);
  msg.from_address = FidoAddress(4, 300, 400, 5);
  msg.attributes = 0x0101;
  message_to_header(msg, h);
  EXPECT_EQ(h.from, "New From");
  EXPECT_EQ(h.to, "New To");
  EXPECT_EQ(h.subject, "New subject");
  EXPECT_EQ(h.date, "02 Feb 03  04:05:06");
  EXPECT_EQ(h.dest_net, 100);
  EXPECT_EQ(h.dest_node, 200);
  EXPECT_EQ(h.orig_net, 300);
  EXPECT_EQ(h.orig_node, 400);
  // Replaced, not merged: 0x8181 with 0x0101 or-ed in would still be 0x8181.
  EXPECT_EQ(h.attributes, 0x0101);
  // Kept as read: zones and points belong to the text here.
  EXPECT_EQ(h.times_read, m.times_read);
  EXPECT_EQ(h.cost, m.cost);
  EXPECT_EQ(h.dest_zone, m.dest_zone);
  EXPECT_EQ(h.orig_zone, m.orig_zone);
  EXPECT_EQ(h.dest_point, m.dest_point);
  EXPECT_EQ(h.orig_point, m.orig_point);
  EXPECT_EQ(h.reply_to, m.reply_to);
  EXPECT_EQ(h.next_reply, m.next_reply);
}

}  // namespace
}  // namespace vorla
