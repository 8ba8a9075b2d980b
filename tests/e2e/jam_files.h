// JAM bases for tests, built byte by byte here (not by the codec under test), and
// a reader of the files a test left behind. Shared by the unit and end-to-end tests.
#pragma once

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace vorla::jam_testing {

inline std::string slurp_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
inline void spit_file(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
}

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
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(s.at(at + i));
  return v;
}
inline std::uint16_t get16(const std::string& s, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(s.at(at)) |
                                    (static_cast<std::uint8_t>(s.at(at + 1)) << 8));
}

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
    std::size_t at = b.jhr.size();
    std::string h(76, '\0');
    h[0] = 'J', h[1] = 'A', h[2] = 'M';
    put16(h, 4, 1);
    put32(h, 8, static_cast<std::uint32_t>(subs.size()));
    put32(h, 16, 0xFFFFFFFF);
    put32(h, 20, 0xFFFFFFFF);
    put32(h, 24, m.reply_to);
    put32(h, 28, m.reply_1st);
    put32(h, 32, m.reply_next);
    put32(h, 36, m.date_written);
    put32(h, 48, base_number + static_cast<std::uint32_t>(i));
    put32(h, 52, m.attribute | (m.deleted ? 0x80000000u : 0));
    put32(h, 60, static_cast<std::uint32_t>(b.jdt.size()));
    put32(h, 64, static_cast<std::uint32_t>(m.text.size()));
    put32(h, 68, 0xFFFFFFFF);
    b.jhr += h + subs;
    b.jdt += m.text;
    std::string rec;
    if (m.empty_index) {
      put32(rec, 0, 0xFFFFFFFF);
      put32(rec, 4, 0xFFFFFFFF);
    } else {
      put32(rec, 0, m.to_crc);
      put32(rec, 4, static_cast<std::uint32_t>(at));
    }
    b.jdx += rec;
    if (!m.deleted && !m.empty_index) ++live;
  }
  put32(b.jhr, 12, active == 0xFFFFFFFF ? live : active);
  return b;
}

inline void write_base(const std::string& path, const TestBase& b) {
  spit_file(path + ".jhr", b.jhr);
  spit_file(path + ".jdt", b.jdt);
  spit_file(path + ".jdx", b.jdx);
}

inline TestBase read_base(const std::string& path) {
  return {slurp_file(path + ".jhr"), slurp_file(path + ".jdt"),
          slurp_file(path + ".jdx")};
}

// One live message of a base as a reader walking the index sees it.
struct ReadMessage {
  std::uint32_t number = 0;
  std::uint32_t attribute = 0;
  std::uint32_t to_crc = 0;
  std::vector<std::pair<std::uint16_t, std::string>> subfields;
  std::string text;
  std::string value(std::uint16_t id) const {
    for (const auto& [i, d] : subfields)
      if (i == id) return d;
    return "";
  }
};

// The live messages in index order (empty records and deleted headers skipped).
// ok is false when a record, header or subfield does not fit its file.
inline std::vector<ReadMessage> live_messages(const std::string& path, bool* ok = nullptr) {
  TestBase b = read_base(path);
  std::vector<ReadMessage> out;
  bool fine = b.jhr.size() >= 1024;
  for (std::size_t i = 0; fine && i + 8 <= b.jdx.size(); i += 8) {
    std::uint32_t crc = get32(b.jdx, i), off = get32(b.jdx, i + 4);
    if (crc == 0xFFFFFFFF && off == 0xFFFFFFFF) continue;
    if (off < 1024 || off + 76 > b.jhr.size() || b.jhr.compare(off, 4, std::string("JAM\0", 4)) != 0) {
      fine = false;
      break;
    }
    ReadMessage m;
    m.attribute = get32(b.jhr, off + 52);
    if (m.attribute & 0x80000000u) continue;
    m.number = get32(b.jhr, off + 48);
    m.to_crc = crc;
    std::uint32_t len = get32(b.jhr, off + 8);
    std::uint32_t toff = get32(b.jhr, off + 60), tlen = get32(b.jhr, off + 64);
    if (off + 76 + static_cast<std::uint64_t>(len) > b.jhr.size() ||
        static_cast<std::uint64_t>(toff) + tlen > b.jdt.size()) {
      fine = false;
      break;
    }
    std::size_t pos = off + 76, end = pos + len;
    while (pos + 8 <= end) {
      std::uint16_t id = get16(b.jhr, pos);
      std::uint32_t dl = get32(b.jhr, pos + 4);
      if (pos + 8 + static_cast<std::uint64_t>(dl) > end) {
        fine = false;
        break;
      }
      m.subfields.push_back({id, b.jhr.substr(pos + 8, dl)});
      pos += 8 + dl;
    }
    m.text = b.jdt.substr(toff, tlen);
    out.push_back(std::move(m));
  }
  if (ok) *ok = fine;
  return out;
}

}  // namespace vorla::jam_testing
