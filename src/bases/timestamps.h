// Timestamps of the area cursor: local seconds, the timestamp list's entries and
// the timestamp file that carries them from one run to the next.
//
// A timestamp is an unsigned 32-bit count of local seconds since 1970 (universal
// seconds plus the zone offset of the run), compared only with timestamps of the
// same area. The timestamp file is a sequence of 24-byte records {tag, 20 bytes
// NUL-padded; timestamp, 32-bit little-endian}, no header. It is read by Scan, stays
// in use while the area is current and is replaced whole by reset_globals (a new
// file written, synced and renamed over it).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

#include "config/areas.h"

namespace vorla {

inline constexpr std::size_t kTimestampRecordSize = 24;
inline constexpr std::size_t kTimestampTagSize = 20;

// The zone offset of the run in seconds: 3600 times the offset of local time from
// UTC in whole hours, taken once (package_utc_offset).
std::int64_t zone_offset_seconds();
// t (universal seconds) as a timestamp: t plus the zone offset, cut to 32 bits.
std::uint32_t local_timestamp(std::time_t t);

using TimestampRecord = std::array<std::uint8_t, kTimestampRecordSize>;
// The tag is cut to 19 characters and NUL-padded.
TimestampRecord encode_timestamp_record(const TimestampEntry& entry);
TimestampEntry decode_timestamp_record(const std::uint8_t* p);

// Opens path, creating it when missing, and gives every
// entry of the timestamp list whose tag a record names (without regard to case) the
// record's timestamp; records of unknown tags are ignored, reading stops at the
// first short record. A file in use already is given up, unwritten. false, and no
// timestamp file, when path cannot be opened (the run goes on without one).
bool open_timestamp_file(const std::string& path);
bool timestamp_file_open();
// The timestamp file in use since Scan named it; "" when none is (owned by the
// package object).
std::string& timestamp_file_path();

// The timestamp the list holds for tag; 0 when the list has no entry for it.
std::uint32_t stored_timestamp(const std::string& tag);
// Sets the list entry of tag (without regard to case); nothing when there is none.
void store_timestamp(const std::string& tag, std::uint32_t value);

// When a timestamp file is in use: replaces it by a file of one record per entry
// of the list in list order, and stops using it. A failure is logged at level 0
// and leaves the old file as it was.
void write_timestamp_file();

}  // namespace vorla
