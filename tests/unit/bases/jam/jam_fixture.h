// JAM bases for tests, built byte by byte here (not by the codec under test), and
// a reader of the files a test left behind.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

namespace vorla::jam_testing {

// Stores v low byte first, growing the string with zeros when the field would pass its end, so a
// record can start from an empty string. 0x1234 at 0 gives the bytes 34 12.
inline void put16(std::string& s, std::size_t at, std::uint16_t v) {
  if (s.size() < at + 2) s.resize(at + 2, '\0');
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>(v >> 8);
}
inline void put32(std::string& s, std::size_t at, std::uint32_t v) {
  if (s.size() < at + 4) s.resize(at + 4, '\0');
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
inline std::uint32_t get32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  // Goes from the highest byte down, so the byte at the lowest offset ends in the low bits. The
  // cast keeps chars of 0x80 and above from being sign-extended, and at() throws on a string that
  // is too short.
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(s.at(at + i));
  return v;
}
inline std::uint16_t get16(const std::string& s, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(s.at(at)) |
                                    (static_cast<std::uint8_t>(s.at(at + 1)) << 8));
}

// An 8-byte header (id, a zero word, data length) and then the data without a terminator:
// subfield(2, "Sender") is 14 bytes.
inline std::string subfield(std::uint16_t id, const std::string& data) {
  std::string s;
  put16(s, 0, id);
  put16(s, 2, 0);
  put32(s, 4, static_cast<std::uint32_t>(data.size()));
  return s + data;
}

// One message as a test writes it.
struct TestMessage {
  std::vector<std::pair<std::uint16_t, std::string>> subfields;
  std::string text;
  std::uint32_t attribute = 0;
  std::uint32_t date_written = 1000000000;
  std::uint32_t reply_to = 0, reply_1st = 0, reply_next = 0;
  std::uint32_t to_crc = 0x12345678;
  bool deleted = false;  // deleted bit set, index record kept
  bool empty_index = false;  // index record all ones (header left in the file)
};

struct TestBase {
  std::string jhr, jdt, jdx;
};

// A base numbered from base_number: header, then each message's header and
// subfields in order; texts in order.
inline TestBase build_base(const std::vector<TestMessage>& messages,
                           std::uint32_t base_number = 1, std::uint32_t active = 0xFFFFFFFF) {
  TestBase b;
  b.jhr.assign(1024, '\0');
  b.jhr[0] = 'J', b.jhr[1] = 'A', b.jhr[2] = 'M';
  put32(b.jhr, 4, 900000000);
  put32(b.jhr, 8, 7);  // modification counter
  std::uint32_t live = 0;
  put32(b.jhr, 16, 0xFFFFFFFF);
  put32(b.jhr, 20, base_number);
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const TestMessage& m = messages[i];
    std::string subs;
    for (const auto& [id, data] : m.subfields) subs += subfield(id, data);
    // Taken before the header is appended, so it is the header's own offset for the index record:
    // 1024 for the first message.
    std::size_t at = b.jhr.size();
    std::string h(76, '\0');
    h[0] = 'J', h[1] = 'A', h[2] = 'M';
    put16(h, 4, 1);
    put32(h, 8, static_cast<std::uint32_t>(subs.size()));
    // Both checksums stay all ones even if the subfields hold a message id or a reply id.
    put32(h, 16, 0xFFFFFFFF);
    put32(h, 20, 0xFFFFFFFF);
    put32(h, 24, m.reply_to);
    put32(h, 28, m.reply_1st);
    put32(h, 32, m.reply_next);
    put32(h, 36, m.date_written);
    // Deleted and empty entries use up a number too: with base_number 5 the third message is 7.
    put32(h, 48, base_number + static_cast<std::uint32_t>(i));
    put32(h, 52, m.attribute | (m.deleted ? 0x80000000u : 0));
    // The text's offset, right only while the text is not yet appended to jdt.
    put32(h, 60, static_cast<std::uint32_t>(b.jdt.size()));
    put32(h, 64, static_cast<std::uint32_t>(m.text.size()));
    put32(h, 68, 0xFFFFFFFF);
    b.jhr += h + subs;
    b.jdt += m.text;
    std::string rec;
    if (m.empty_index) {
      // An empty record still takes its 8 bytes, so a record's position keeps matching its message
      // number.
      put32(rec, 0, 0xFFFFFFFF);
      put32(rec, 4, 0xFFFFFFFF);
    } else {
      // Comes from the test as given and is not computed from a receiver subfield.
      put32(rec, 0, m.to_crc);
      put32(rec, 4, static_cast<std::uint32_t>(at));
    }
    b.jdx += rec;
    if (!m.deleted && !m.empty_index) ++live;
  }
  // All ones asks for the counted live messages; another value is stored as it is, even if it
  // disagrees with the messages.
  put32(b.jhr, 12, active == 0xFFFFFFFF ? live : active);
  return b;
}

inline void write_base(const std::string& path, const TestBase& b) {
  testing_support::spit(path + ".jhr", b.jhr);
  testing_support::spit(path + ".jdt", b.jdt);
  testing_support::spit(path + ".jdx", b.jdx);
}

inline TestBase read_base(const std::string& path) {
  // The order must follow the members of TestBase: jhr, jdt, jdx.
  return {testing_support::slurp(path + ".jhr"), testing_support::slurp(path + ".jdt"),
          testing_support::slurp(path + ".jdx")};
}

}  // namespace vorla::jam_testing
