// Little-endian fields of the on-disk formats, read and written byte by byte on
// unsigned bytes (never by casting packed structs, never through plain char).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace vorla {

inline void EncodeFixed16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void EncodeFixed32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline std::uint16_t DecodeFixed16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t DecodeFixed32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// A fixed text field of n bytes: the text is cut to n - 1 bytes (room for the NUL)
// and the rest of the field is zero.
inline void EncodeText(std::uint8_t* p, std::size_t n, std::string_view text) {
  std::size_t len = text.size() < n - 1 ? text.size() : n - 1;
  for (std::size_t i = 0; i < n; ++i)
    p[i] = i < len ? static_cast<std::uint8_t>(text[i]) : 0;
}
// Reads a fixed text field of n bytes up to its first NUL (or all n bytes when the
// field has none).
inline std::string_view DecodeTextView(const std::uint8_t* p, std::size_t n) {
  const void* nul = std::memchr(p, 0, n);
  std::size_t len = nul ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - p) : n;
  return std::string_view(reinterpret_cast<const char*>(p), len);
}
inline std::string DecodeText(const std::uint8_t* p, std::size_t n) {
  return std::string(DecodeTextView(p, n));
}

// A bounded reader: every get fails (returns false) instead of reading past the end.
class ByteReader {
 public:
  ByteReader(const std::uint8_t* data, std::size_t size) : p_(data), size_(size) {}
  std::size_t remaining() const { return size_ - pos_; }
  std::size_t position() const { return pos_; }
  bool u8(std::uint8_t& v) {
    if (remaining() < 1) return false;
    v = p_[pos_++];
    return true;
  }
  bool u16(std::uint16_t& v) {
    if (remaining() < 2) return false;
    v = DecodeFixed16(p_ + pos_);
    pos_ += 2;
    return true;
  }
  bool u32(std::uint32_t& v) {
    if (remaining() < 4) return false;
    v = DecodeFixed32(p_ + pos_);
    pos_ += 4;
    return true;
  }
  bool text(std::size_t n, std::string& out) {
    if (remaining() < n) return false;
    out = DecodeText(p_ + pos_, n);
    pos_ += n;
    return true;
  }
  bool skip(std::size_t n) {
    if (remaining() < n) return false;
    pos_ += n;
    return true;
  }

 private:
  const std::uint8_t* p_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

}  // namespace vorla
