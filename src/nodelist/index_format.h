// The NODELIST index files nodeidx and nodeinc, and the 17-byte file record that
// nodeinc and ver9inc share. Little-endian, fixed-size records; docs/formats/
// nodelist.md describes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/endian.h"

namespace vorla {

// nodeidx: one record per Zone, Region and Host line, in file and line order.
inline constexpr std::size_t kNodeIdxRecord = 10;
inline constexpr std::size_t kIdxKind = 0;    // 1 byte: 0 Zone, 1 Region, 2 Host
inline constexpr std::size_t kIdxNumber = 1;  // 4 bytes, signed: zone, region or net
inline constexpr std::size_t kIdxFile = 5;    // 1 byte: nodelist file, from 1
inline constexpr std::size_t kIdxOffset = 6;  // 4 bytes, signed: start of the line

enum IdxKind : std::uint8_t { kIdxZone = 0, kIdxRegion = 1, kIdxHost = 2 };

struct IdxRecord {
  std::uint8_t kind = 0;
  std::int32_t number = 0;
  std::uint8_t file = 0;
  std::int32_t offset = 0;
};

inline void encode_idx(std::uint8_t* p, const IdxRecord& r) {
  p[kIdxKind] = r.kind;
  EncodeFixed32(p + kIdxNumber, static_cast<std::uint32_t>(r.number));
  p[kIdxFile] = r.file;
  EncodeFixed32(p + kIdxOffset, static_cast<std::uint32_t>(r.offset));
}
inline IdxRecord decode_idx(const std::uint8_t* p) {
  IdxRecord r;
  r.kind = p[kIdxKind];
  r.number = static_cast<std::int32_t>(DecodeFixed32(p + kIdxNumber));
  r.file = p[kIdxFile];
  r.offset = static_cast<std::int32_t>(DecodeFixed32(p + kIdxOffset));
  return r;
}

// nodeinc and ver9inc: one record per nodelist file, in template order.
inline constexpr std::size_t kIncRecord = 17;
inline constexpr std::size_t kIncLength = 0;  // 1 byte: length of the whole name
inline constexpr std::size_t kIncName = 1;    // 12 bytes, zero-padded, no NUL at 12
inline constexpr std::size_t kIncNameWidth = 12;
inline constexpr std::size_t kIncCrc = 13;  // 4 bytes: CRC-32 of the file

struct IncRecord {
  std::uint8_t length = 0;  // length of the full name, cut to 255
  std::string name;         // at most 12 characters: the start of a longer name
  std::uint32_t crc = 0;
};

// The record of a file name: a name longer than 12 characters keeps its first 12
// in the field and its full length in the length byte.
inline IncRecord inc_record_for(std::string_view name, std::uint32_t crc) {
  IncRecord r;
  r.length = static_cast<std::uint8_t>(name.size() > 255 ? 255 : name.size());
  r.name = std::string(name.substr(0, kIncNameWidth));
  r.crc = crc;
  return r;
}

inline void encode_inc(std::uint8_t* p, const IncRecord& r) {
  p[kIncLength] = r.length;
  for (std::size_t i = 0; i < kIncNameWidth; ++i)
    p[kIncName + i] = i < r.name.size() ? static_cast<std::uint8_t>(r.name[i]) : 0;
  EncodeFixed32(p + kIncCrc, r.crc);
}
inline IncRecord decode_inc(const std::uint8_t* p) {
  IncRecord r;
  r.length = p[kIncLength];
  r.name = DecodeText(p + kIncName, kIncNameWidth);
  r.crc = DecodeFixed32(p + kIncCrc);
  return r;
}

}  // namespace vorla
