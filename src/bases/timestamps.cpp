/*
 * Keeps one timestamp per area tag in a file of fixed-size records, working on the shared list
 * from timestamp_list. Opening copies stored values into entries the list already has, so the list
 * must be filled first. Lookups and stores then touch memory only, until write_timestamp_file
 * replaces the whole file from the list.
 */
#include "bases/timestamps.h"

#include <string>

#include "config/macros.h"
#include "package/log.h"
#include "platform/fs.h"
#include "util/endian.h"
#include "util/text.h"

namespace vorla {

namespace {

// An empty path means that no timestamp file is open.
std::string& timestamp_path() { return timestamp_file_path(); }

}  // namespace

std::int64_t zone_offset_seconds() { return 3600 * static_cast<std::int64_t>(package_utc_offset()); }

// Zero gets no special treatment: with an offset of 1 hour it becomes 3600, so a caller for whom 0
// means "no date" must test before converting, as message_timestamp does.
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
  // Cleared first, so a failed open leaves no file marked as open.
  timestamp_path().clear();
  platform::File file;
  if (!file.open(path, platform::File::kOpenOrCreate)) return false;
  std::uint8_t record[kTimestampRecordSize];
  for (std::uint64_t offset = 0;; offset += kTimestampRecordSize) {
    long got = file.read_some(offset, record, sizeof record);
    // A partial record at the end is ignored; the cast keeps the comparison signed, so a negative
    // result would also stop the loop.
    if (got < static_cast<long>(sizeof record)) break;
    TimestampEntry stored = decode_timestamp_record(record);
    // Records whose tag is not in the list are dropped here and so vanish at the next write; of
    // two with the same tag the later wins.
    store_timestamp(stored.tag, stored.timestamp);
  }
  timestamp_path() = file.path();
  return true;
}

bool timestamp_file_open() { return !timestamp_path().empty(); }

// A result of 0 means either an unknown tag or a stored 0.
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
  if (timestamp_path().empty()) return;
  const std::string path = timestamp_path();
  // The file counts as closed even if the write below fails, and a second call does nothing until
  // it is opened again.
  timestamp_path().clear();
  std::string data;
  data.reserve(timestamp_list().size() * kTimestampRecordSize);
  for (const TimestampEntry& e : timestamp_list()) {
    TimestampRecord r = encode_timestamp_record(e);
    data.append(reinterpret_cast<const char*>(r.data()), r.size());
  }
  // A complete new file replaces the old one: a crash leaves either of them.
  if (!platform::replace_file(path, platform::process_temp_path(path), data))
    debug_logf(0, "reset_globals: error writing timestamp file `%s': %s\n", path.c_str(),
               platform::last_error_text().c_str());
}

}  // namespace vorla
