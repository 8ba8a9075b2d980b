// The JAM record codecs: the real headers of a base written by another program,
// and byte surgery on the subfield walk.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/jam_files.h"
#include "bases/jam/jam_format.h"
#include "support/temp_dir.h"

namespace vorla::jam {
namespace {

using jam_testing::put32;
using jam_testing::subfield;

const auto* bytes_of(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

TEST(JamFormat, ChecksumsOfNames) {
  EXPECT_EQ(jam_crc(""), 0xFFFFFFFFu);
  EXPECT_EQ(jam_crc("Mithgol the Webmaster"), 0x5B12347Cu);
  EXPECT_EQ(jam_crc("MITHGOL THE WEBMASTER"), 0x5B12347Cu);
  // Only ASCII letters are folded: a CP866 capital is not its small letter.
  EXPECT_NE(jam_crc("\x80"), jam_crc("\xA0"));
}

// Every header of the real base decodes, its subfields walk to their end, and
// each index record's checksum is that of the receiver name.
TEST(JamFormat, RealBaseHeadersSubfieldsAndChecksums) {
  const std::string base = std::string(VORLA_SHARED_DATA) + "/jam/BLOG-MTW";
  if (!std::filesystem::exists(base + ".jhr")) GTEST_SKIP() << "shared test data missing: " << base;
  const std::string jhr = testing_support::slurp(base + ".jhr");
  const std::string jdx = testing_support::slurp(base + ".jdx");
  ASSERT_EQ(jdx.size(), 9151u * kIndexRecordSize);

  BaseHeader bh = decode_base_header(bytes_of(jhr));
  EXPECT_TRUE(bh.signature_ok());
  EXPECT_EQ(bh.active_msgs, 9151u);
  EXPECT_EQ(bh.base_msg_num, 1u);
  EXPECT_EQ(bh.password_crc, 0xFFFFFFFFu);
  BaseHeaderBytes again = encode_base_header(bh);
  EXPECT_EQ(std::string(again.begin(), again.end()), jhr.substr(0, kBaseHeaderSize));

  int with_tz = 0;
  for (std::size_t i = 0; i < 9151; ++i) {
    IndexRecord r = decode_index_record(bytes_of(jdx) + i * kIndexRecordSize);
    ASSERT_FALSE(r.empty());
    ASSERT_LE(r.header_offset + kMessageHeaderSize, jhr.size());
    MessageHeader h = decode_message_header(bytes_of(jhr) + r.header_offset);
    ASSERT_TRUE(h.signature_ok()) << i;
    ASSERT_EQ(h.revision, 1);
    EXPECT_EQ(h.message_number, i + 1);
    MessageHeaderBytes hb = encode_message_header(h);
    ASSERT_EQ(std::string(hb.begin(), hb.end()), jhr.substr(r.header_offset, kMessageHeaderSize));
    Subfields subs;
    ASSERT_TRUE(decode_subfields(
        std::string_view(jhr).substr(r.header_offset + kMessageHeaderSize, h.subfield_len), subs));
    ASSERT_EQ(encode_subfields(subs),
              jhr.substr(r.header_offset + kMessageHeaderSize, h.subfield_len));
    std::string to;
    bool msgid_checked = false;
    for (const Subfield& s : subs) {
      if (s.id == sub::kReceiverName) to = s.data;
      if (s.id == 2004) ++with_tz;
      if (s.id == sub::kMsgId && h.message_number == 8222) {
        EXPECT_EQ(s.data, "2:5063/88 504b3fb5");
        EXPECT_EQ(h.msgid_crc, jam_crc(s.data));
        msgid_checked = true;
      }
    }
    if (h.message_number == 8222) EXPECT_TRUE(msgid_checked);
    EXPECT_EQ(r.to_crc, jam_crc(to)) << "message " << h.message_number << " to " << to;
  }
  EXPECT_EQ(with_tz, 8177);
}

// Byte surgery on a subfield block: the walk takes what fits and stops at the
// first subfield that does not.
TEST(JamFormat, SubfieldWalkStaysInsideItsBuffer) {
  const std::string good = subfield(2, "Sender") + subfield(3, "To");
  struct Case {
    const char* name;
    std::string bytes;
    bool whole;
    std::size_t count;
    std::string last;  // data of the last subfield read
  };
  std::string huge = subfield(6, "x");
  put32(huge, 4, 0xFFFFFFFFu);
  std::string one_over = subfield(6, "abc");
  one_over.pop_back();
  const Case cases[] = {
      {"good", good, true, 2, "To"},
      {"empty block", "", true, 0, ""},
      {"last of 0 bytes", good + subfield(7, ""), true, 3, ""},
      {"last of 1 byte", good + subfield(7, "P"), true, 3, "P"},
      {"length near 2^32", good + huge, false, 2, "To"},
      {"one byte short", good + one_over, false, 2, "To"},
      {"torn subfield header", good + std::string("\x06\x00\x00", 3), false, 2, "To"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Subfields out;
    EXPECT_EQ(decode_subfields(c.bytes, out), c.whole);
    ASSERT_EQ(out.size(), c.count);
    if (c.count) EXPECT_EQ(out.back().data, c.last);
  }
}

TEST(JamFormat, IndexRecordIsEmptyOnlyWhenBothFieldsAreAllOnes) {
  EXPECT_TRUE((IndexRecord{kNoCrc, kNoCrc}.empty()));
  // The checksum of an empty receiver name is all ones: such a message is live.
  EXPECT_FALSE((IndexRecord{jam_crc(""), 1024}.empty()));
  EXPECT_FALSE((IndexRecord{0x1234, kNoCrc}.empty()));
}

}  // namespace
}  // namespace vorla::jam
