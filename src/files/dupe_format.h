// The dupe base file: a sequence of 40-byte records, oldest first, and nothing
// else (docs/formats/dupes.md).
//
//   offset 0   4 bytes  header key (little-endian)
//   offset 4   4 bytes  MSGID key (little-endian)
//   offset 8  32 bytes  the first 30 characters of the MSGID text, zero-padded;
//                       bytes 38 and 39 are always 0 in records written here
//
// The record count is the file size divided by 40; a trailing partial record is
// ignored. Records read from a file are kept byte for byte, so that bytes other
// writers left after the text's terminator go back to the file as they came.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace vorla {

inline constexpr std::size_t kDupeRecordSize = 40;
inline constexpr std::size_t kDupeHeaderKeyOffset = 0;
inline constexpr std::size_t kDupeMsgidKeyOffset = 4;
inline constexpr std::size_t kDupeTextOffset = 8;
inline constexpr std::size_t kDupeTextField = 32;
// Characters of the MSGID text that a record holds and that are compared.
inline constexpr std::size_t kDupeTextChars = 30;

using DupeRecord = std::array<std::uint8_t, kDupeRecordSize>;

// What two records are compared by: both keys and the text up to its first NUL
// within kDupeTextChars characters, the rest of text zeroed. Two records match
// exactly when their DupeKeys are equal.
struct DupeKey {
  std::uint32_t header_key = 0;
  std::uint32_t msgid_key = 0;
  std::array<char, kDupeTextChars> text{};

  friend bool operator==(const DupeKey& a, const DupeKey& b) {
    return a.header_key == b.header_key && a.msgid_key == b.msgid_key &&
           std::memcmp(a.text.data(), b.text.data(), kDupeTextChars) == 0;
  }
};

struct DupeKeyHash {
  std::size_t operator()(const DupeKey& k) const {
    // The keys are CRCs already: mixing the two spreads them well enough. The text
    // only decides between records whose keys both agree.
    std::uint64_t v = (static_cast<std::uint64_t>(k.header_key) << 32) | k.msgid_key;
    v ^= v >> 29;
    v *= 0xbf58476d1ce4e5b9ull;
    v ^= v >> 32;
    return static_cast<std::size_t>(v);
  }
};

// The key a message with these keys and this MSGID text is looked up by.
DupeKey make_dupe_key(std::uint32_t header_key, std::uint32_t msgid_key, std::string_view msgid);
// The record written for such a message: the keys, the first 30 characters of the
// text (up to a NUL), zero-padded to the end.
DupeRecord make_dupe_record(std::uint32_t header_key, std::uint32_t msgid_key,
                            std::string_view msgid);
// The key of a stored record.
DupeKey dupe_key_of(const DupeRecord& record);

}  // namespace vorla
