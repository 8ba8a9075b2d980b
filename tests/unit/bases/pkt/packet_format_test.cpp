// The packet codec over the real packets of the shared data folder and over byte
// surgery on them: what is read, what is refused, and that what we encode is what
// other programs wrote.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bases/pkt/packet_file.h"
#include "bases/pkt/packet_format.h"
#include "bases/pkt/pkt_fixture.h"
#include "message/attributes.h"

namespace vorla::pkt_testing {
namespace {

using namespace vorla::pkt;

const std::uint8_t* bytes_of(const std::string& s) {
  return reinterpret_cast<const std::uint8_t*>(s.data());
}

// The messages of bytes as parse_packet found them in p.
std::vector<PackedMessage> messages_of(const std::string& bytes, const LoadedPacket& p) {
  std::vector<PackedMessage> out;
  for (const MessageSpan& span : p.messages) {
    PackedMessage m;
    EXPECT_EQ(decode_packed_message(bytes_of(bytes), bytes.size(), span.offset, m),
              PackedRead::kMessage);
    out.push_back(m);
  }
  return out;
}

// Every real packet: its messages are all found, its header survives decode and
// encode byte for byte, and every message we encode again from what we decoded
// gives the bytes its writer wrote.
TEST(PacketFormat, RealPacketsReadAndEncodeAsTheirWritersWroteThem) {
  VORLA_REQUIRE_SHARED_PKT();
  for (const RealPacket& rp : real_packets()) {
    SCOPED_TRACE(rp.name);
    std::string bytes = real_packet(rp.name);
    LoadedPacket p;
    ASSERT_EQ(parse_packet(bytes, p), PacketDamage::kNone);
    EXPECT_EQ(p.messages.size(), rp.messages);
    PacketHeaderBytes again = encode_packet_header(p.header);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(again.data()), again.size()),
              bytes.substr(0, kPacketHeaderSize));
    for (const MessageSpan& span : p.messages) {
      PackedMessage m;
      ASSERT_EQ(decode_packed_message(bytes_of(bytes), bytes.size(), span.offset, m),
                PackedRead::kMessage);
      EXPECT_EQ(m.size, span.size);
      std::string encoded = encode_packed_message(m.header, m.to, m.from, m.subject,
                                                  split_text_lines(m.text));
      // The date field's bytes after its NUL are the writer's own; compare the rest.
      std::string original = bytes.substr(span.offset, span.size);
      EXPECT_EQ(encoded.substr(34), original.substr(34));
      EXPECT_EQ(encoded.substr(0, 14), original.substr(0, 14));
    }
  }
}

TEST(PacketFormat, HeadersOfRealPackets) {
  VORLA_REQUIRE_SHARED_PKT();
  struct Case {
    const char* name;
    bool plus;
    const char* origin;
    const char* destination;
    const char* password;
  } cases[] = {
      // capability word 0: an older type 2 header with its zones at 34/36
      {"fsxnet/bundle.pkt", false, "21:1/141", "21:1/100", ""},
      {"wwiv-mystic-0d73f767.pkt", true, "21:1/2", "21:1/1", "RUSHPKT"},
      {"fsxnet/9e9f245c.pkt", true, "21:1/100", "21:1/141", ""},
      {"python-ftn-sample.pkt", true, "1:322/761", "99:99/99", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = real_packet(c.name);
    PacketHeader h = decode_packet_header(bytes_of(bytes));
    EXPECT_EQ(is_type2plus(h), c.plus);
    EXPECT_EQ(format_address(packet_origin(h)), c.origin);
    EXPECT_EQ(format_address(packet_destination(h)), c.destination);
    EXPECT_EQ(packet_password(h), c.password);
  }
}

TEST(PacketFormat, FieldsOfARealMessage) {
  VORLA_REQUIRE_SHARED_PKT();
  std::string bytes = real_packet("python-ftn-sample.pkt");
  LoadedPacket p;
  ASSERT_EQ(parse_packet(bytes, p), PacketDamage::kNone);
  PackedMessage m = messages_of(bytes, p)[0];
  EXPECT_EQ(m.header.orig_net, 322);
  EXPECT_EQ(m.header.orig_node, 761);
  EXPECT_EQ(m.header.dest_net, 99);
  EXPECT_EQ(m.header.dest_node, 99);
  EXPECT_EQ(m.to.str(), "Someone Else");
  EXPECT_EQ(m.from.str(), "Lars");
  EXPECT_EQ(m.subject.str(), "This is a sample message.");
  EXPECT_EQ(m.header.date.str(), "25 Feb 11  21:57:27");
  EXPECT_NE(m.text.find("\x01MSGID: 1:322/761 ea6ec1dd\r"), std::string::npos);
  // 18 zero bytes follow the end marker: ignored, not a message.
  EXPECT_EQ(p.end_offset + 2 + 18, bytes.size());
}

// A point's packet with origin net 65535 comes from its auxiliary net.
TEST(PacketFormat, PointOriginNetComesFromTheAuxiliaryNet) {
  PacketHeader h = sample_header();
  h.orig_net = 0xFFFF;
  h.aux_net = 123;
  h.orig_point = 7;
  EXPECT_EQ(format_address(packet_origin(h)), "2:123/1.7");
  h.orig_point = 0;  // a node's 65535 is its net
  EXPECT_EQ(format_address(packet_origin(h)), "2:*/1");
  h.capability_valid = 0;  // no 2+ header: zones at 34/36, no points
  h.orig_zone_old = 3;
  EXPECT_EQ(format_address(packet_origin(h)), "3:*/1");
}

// Damage made by cutting and changing bytes of a real packet.
TEST(PacketFormat, ByteSurgeryOnARealPacket) {
  VORLA_REQUIRE_SHARED_PKT();
  const std::string good = real_packet("wwiv-mystic-0e7c5b69.pkt");  // three messages
  LoadedPacket p;
  ASSERT_EQ(parse_packet(good, p), PacketDamage::kNone);
  const std::size_t second = p.messages[1].offset;
  auto with = [&](std::size_t at, std::string bytes) {
    std::string s = good;
    s.replace(at, bytes.size(), bytes);
    return s;
  };
  struct Case {
    const char* what;
    std::string bytes;
    PacketDamage damage;
  } cases[] = {
      {"57 bytes", good.substr(0, 57), PacketDamage::kShortHeader},
      {"header and end marker only", good.substr(0, 58) + std::string(2, '\0'),
       PacketDamage::kTooShort},
      {"packet type 1", with(18, std::string("\x01\x00", 2)), PacketDamage::kNotType2},
      {"last byte cut", good.substr(0, good.size() - 1), PacketDamage::kGrunged},
      {"end marker cut", good.substr(0, good.size() - 2), PacketDamage::kGrunged},
      {"cut in the middle of a text", good.substr(0, second + 100), PacketDamage::kGrunged},
      {"second message type 3", with(second, std::string("\x03\x00", 2)),
       PacketDamage::kBadMessage},
      {"end marker not zero", with(good.size() - 2, "\x01\x01"), PacketDamage::kBadMessage},
      {"junk after the end marker", good + "junk\x02", PacketDamage::kNone},
      {"end marker after the first message",
       good.substr(0, second) + std::string(2, '\0'), PacketDamage::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoadedPacket out;
    EXPECT_EQ(parse_packet(c.bytes, out), c.damage);
    if (c.damage != PacketDamage::kNone) {
      EXPECT_TRUE(out.messages.empty());
    }
  }
}

// The shortest packet with a message: header, four empty strings, end marker.
TEST(PacketFormat, ShortestValidPacketIsAccepted) {
  std::string m(34, '\0');
  m[0] = 2;
  std::string packet = packet_of({m + std::string(4, '\0')});
  ASSERT_EQ(packet.size(), kMinPacketSize);
  LoadedPacket p;
  EXPECT_EQ(parse_packet(packet, p), PacketDamage::kNone);
  EXPECT_EQ(p.messages.size(), 1u);
  // One short message between 98 and 155 bytes: once refused, it is a packet.
  packet = packet_of({raw_message("All", "Me", "Hi", "Short.\r")});
  EXPECT_LT(packet.size(), 156u);
  EXPECT_EQ(parse_packet(packet, p), PacketDamage::kNone);
}

// Names and subjects longer than their fields are cut, and the next message is
// still found where it starts.
TEST(PacketFormat, OverLongStringsAreCutAndReadingGoesOnAtTheirEnd) {
  std::string long_name(50, 'N'), long_subject(100, 'S');
  std::string packet = packet_of({raw_message(long_name, long_name, long_subject, "one\r"),
                                  raw_message("All", "Me", "Second", "two\r")});
  LoadedPacket p;
  ASSERT_EQ(parse_packet(packet, p), PacketDamage::kNone);
  ASSERT_EQ(p.messages.size(), 2u);
  std::vector<PackedMessage> m = messages_of(packet, p);
  EXPECT_EQ(m[0].to.str(), std::string(35, 'N'));
  EXPECT_EQ(m[0].from.str(), std::string(35, 'N'));
  EXPECT_EQ(m[0].subject.str(), std::string(71, 'S'));
  EXPECT_EQ(m[0].text, "one\r");
  EXPECT_EQ(m[1].subject.str(), "Second");
  // A string without its NUL before the end of the packet is damage.
  std::string cut = packet_of({}).substr(0, 58) + raw_message("All", "Me", "S", "x").substr(0, 40);
  EXPECT_EQ(parse_packet(cut, p), PacketDamage::kGrunged);
}

TEST(PacketFormat, FileAttachSubjectLosesItsDirectory) {
  struct Case {
    std::uint16_t attributes;
    const char* subject;
    const char* written;
  } cases[] = {
      {kAttrFile, "C:\\FILES\\NODEDIFF.A22", "NODEDIFF.A22"},
      {kAttrFile, "/home/sysop/files/nodediff.a22", "nodediff.a22"},
      {kAttrFile, "files\\sub/both.zip", "both.zip"},
      {kAttrFile, "plain.zip", "plain.zip"},
      {0, "/not/an/attach", "/not/an/attach"},
  };
  for (const Case& c : cases) EXPECT_EQ(packet_subject(c.attributes, c.subject), c.written);
}

TEST(PacketFormat, PasswordFieldHoldsEightCharactersWithoutNul) {
  PacketHeader h;
  set_packet_password(h, "LONGPASSWORD");
  EXPECT_EQ(packet_password(h), "LONGPASS");
  set_packet_password(h, "ab");
  EXPECT_EQ(packet_password(h), "ab");
  EXPECT_EQ(h.password[2], 0);
}

TEST(PacketFormat, EncoderCutsFieldsAndLeavesNoNulInTheText) {
  PackedHeader h;
  h.date = "22 Dec 26  10:00:00";
  std::string m = encode_packed_message(h, std::string(40, 'T'), "F", "S",
                                        {std::string("a\0b\r", 4)});
  PacketHeader ph = sample_header();
  std::string packet = packet_of({m}, ph);
  LoadedPacket p;
  ASSERT_EQ(parse_packet(packet, p), PacketDamage::kNone);
  PackedMessage back = messages_of(packet, p)[0];
  EXPECT_EQ(back.to.str(), std::string(35, 'T'));
  EXPECT_EQ(back.text, "ab\r");
  EXPECT_EQ(back.header.type, 2);
}

}  // namespace
}  // namespace vorla::pkt_testing
