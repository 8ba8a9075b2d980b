#include "bases/timestamps.h"

#include <vector>

#include "config/macros.h"
#include "package/log.h"
#include "platform/fs.h"
#include "util/endian.h"
#include "util/text.h"

namespace vorla {

namespace {

platform::File& timestamp_file() {
  static platform::File file;
  return file;
}

}  // namespace

std::int64_t zone_offset_seconds() { return 3600 * static_cast<std::int64_t>(package_utc_offset()); }

std::uint32_t local_timestamp(std::time_t t) {
  return static_cast<std::uint32_t>(static_cast<std::int64_t>(t) + zone_offset_seconds());
}

TimestampRecord encode_timestamp_record(const TimestampEntry& entry) {
  TimestampRecord r{};
  EncodeText(r.data(), kTimestampTagSize, entry.tag);
  EncodeFixed32(r.data() + kTimestampTagSize, entry.timestamp);
  return r;
}

TimestampEntry decode_timestamp_record(const std::uint8_t* p) {
  TimestampEntry e;
  e.tag = DecodeText(p, kTimestampTagSize);
  e.timestamp = DecodeFixed32(p + kTimestampTagSize);
  return e;
}

bool open_timestamp_file(const std::string& path) {
  platform::File& file = timestamp_file();
  file.close();
  if (!file.open(path, platform::File::kOpenOrCreate)) return false;
  std::uint8_t record[kTimestampRecordSize];
  for (std::uint64_t offset = 0;; offset += kTimestampRecordSize) {
    long got = file.read_some(offset, record, sizeof record);
    if (got < static_cast<long>(sizeof record)) break;
    TimestampEntry stored = decode_timestamp_record(record);
    store_timestamp(stored.tag, stored.timestamp);
  }
  return true;
}

bool timestamp_file_open() { return timestamp_file().is_open(); }

std::uint32_t stored_timestamp(const std::string& tag) {
  for (const TimestampEntry& e : timestamp_list())
    if (iequals(e.tag, tag)) return e.timestamp;
  return 0;
}

void store_timestamp(const std::string& tag, std::uint32_t value) {
  for (TimestampEntry& e : timestamp_list()) {
    if (iequals(e.tag, tag)) {
      e.timestamp = value;
      return;
    }
  }
}

void write_timestamp_file() {
  platform::File& file = timestamp_file();
  if (!file.is_open()) return;
  std::vector<std::uint8_t> data;
  data.reserve(timestamp_list().size() * kTimestampRecordSize);
  for (const TimestampEntry& e : timestamp_list()) {
    TimestampRecord r = encode_timestamp_record(e);
    data.insert(data.end(), r.begin(), r.end());
  }
  bool ok = file.truncate(0) && (data.empty() || file.write_at(0, data.data(), data.size()));
  if (!ok)
    debug_logf(0, "reset_globals: error writing timestamp file `%s': %s\n", file.path().c_str(),
               platform::last_error_text().c_str());
  file.close();
}

}  // namespace vorla
