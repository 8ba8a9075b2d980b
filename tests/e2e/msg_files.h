// *.MSG files for tests, built and taken apart here byte by byte, independently of
// the package's own codec, so that a fault in that codec cannot hide itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace msg_files {

struct MsgFile {
  std::string from = "Sender Name";
  std::string to = "Recipient Name";
  std::string subject = "A subject";
  std::string date = "01 Jan 98  12:00:00";
  std::uint16_t times_read = 0;
  std::uint16_t dest_node = 1;
  std::uint16_t orig_node = 2;
  std::uint16_t cost = 0;
  std::uint16_t orig_net = 5020;
  std::uint16_t dest_net = 5020;
  std::uint16_t dest_zone = 0;
  std::uint16_t orig_zone = 0;
  std::uint16_t dest_point = 0;
  std::uint16_t orig_point = 0;
  std::uint16_t reply_to = 0;
  std::uint16_t attributes = 0;
  std::uint16_t next_reply = 0;
  std::string text = "Hello\r";  // the stored text, without the final NUL
};

inline void put_text(std::string& out, std::size_t offset, std::size_t width,
                     const std::string& text) {
  for (std::size_t i = 0; i < width && i < text.size(); ++i) out[offset + i] = text[i];
}

inline void put16(std::string& out, std::size_t offset, std::uint16_t v) {
  out[offset] = static_cast<char>(v & 0xFF);
  out[offset + 1] = static_cast<char>(v >> 8);
}

inline std::uint16_t get16(const std::string& in, std::size_t offset) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(in[offset]) |
                                    (static_cast<unsigned char>(in[offset + 1]) << 8));
}

inline std::string get_text(const std::string& in, std::size_t offset, std::size_t width) {
  std::string s = in.substr(offset, width);
  std::size_t nul = s.find('\0');
  return nul == std::string::npos ? s : s.substr(0, nul);
}

// The 190-byte header alone. Text fields are copied as given, up to their width
// (a field as wide as its text has no NUL: damaged on purpose).
inline std::string encode_header(const MsgFile& m) {
  std::string h(190, '\0');
  put_text(h, 0, 36, m.from);
  put_text(h, 36, 36, m.to);
  put_text(h, 72, 72, m.subject);
  put_text(h, 144, 20, m.date);
  put16(h, 164, m.times_read);
  put16(h, 166, m.dest_node);
  put16(h, 168, m.orig_node);
  put16(h, 170, m.cost);
  put16(h, 172, m.orig_net);
  put16(h, 174, m.dest_net);
  put16(h, 176, m.dest_zone);
  put16(h, 178, m.orig_zone);
  put16(h, 180, m.dest_point);
  put16(h, 182, m.orig_point);
  put16(h, 184, m.reply_to);
  put16(h, 186, m.attributes);
  put16(h, 188, m.next_reply);
  return h;
}

// Header, text and the final NUL.
inline std::string encode(const MsgFile& m) { return encode_header(m) + m.text + std::string(1, '\0'); }

// A complete file: at least a header and a text that ends with the NUL that ends
// the file. false for anything else (a file cut short by a crash).
inline bool decode(const std::string& bytes, MsgFile& m) {
  if (bytes.size() < 191 || bytes.back() != '\0') return false;
  m.from = get_text(bytes, 0, 36);
  m.to = get_text(bytes, 36, 36);
  m.subject = get_text(bytes, 72, 72);
  m.date = get_text(bytes, 144, 20);
  m.times_read = get16(bytes, 164);
  m.dest_node = get16(bytes, 166);
  m.orig_node = get16(bytes, 168);
  m.cost = get16(bytes, 170);
  m.orig_net = get16(bytes, 172);
  m.dest_net = get16(bytes, 174);
  m.dest_zone = get16(bytes, 176);
  m.orig_zone = get16(bytes, 178);
  m.dest_point = get16(bytes, 180);
  m.orig_point = get16(bytes, 182);
  m.reply_to = get16(bytes, 184);
  m.attributes = get16(bytes, 186);
  m.next_reply = get16(bytes, 188);
  m.text = bytes.substr(190, bytes.size() - 191);
  return m.text.find('\0') == std::string::npos;
}

// A stored text split after each CR (and an LF right after it); a last line
// without a CR is kept as it is.
inline std::vector<std::string> text_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\r', start);
    if (end == std::string::npos) end = text.size() - 1;
    if (end + 1 < text.size() && text[end + 1] == '\n') ++end;
    lines.push_back(text.substr(start, end + 1 - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace msg_files
