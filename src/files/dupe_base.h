// One echo area's dupe base in memory.
//
// The records stay in file order, oldest first, in a ring that grows geometrically,
// and a hash index counts how many held records carry each DupeKey. Looking a key
// up, adding a record and dropping the oldest one therefore cost the same whatever
// the number of records, and the answers and the bytes written are those of a list
// scanned from its start that drops its first record when full.
//
// Ownership: a DupeBase belongs to the dupe cache (files/dupe_cache.h), which loads
// and writes it; this class touches no file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "files/dupe_format.h"

namespace vorla {

class DupeBase {
 public:
  DupeBase(std::string tag, std::string path) : tag_(std::move(tag)), path_(std::move(path)) {}

  // The echo tag in the spelling first loaded, and the file of the base.
  const std::string& tag() const { return tag_; }
  const std::string& path() const { return path_; }

  // Takes the whole 40-byte records of a file image in order (a trailing partial
  // record is ignored) as the base's records. Leaves the base unchanged-since-load.
  // May throw std::bad_alloc.
  void load(std::string_view image);

  // True when a held record has this key.
  bool contains(const DupeKey& key) const { return index_.find(key) != index_.end(); }

  // Adds record as the newest. When the base already holds max_records or more
  // (a limit lowered since loading), the oldest record is dropped first and the
  // count stays as it was; the base never shrinks. A max_records below 1 counts
  // as 1. Marks the base changed. May throw std::bad_alloc.
  void add(const DupeRecord& record, long max_records);

  std::size_t count() const { return count_; }
  // The i-th record, 0 being the oldest. REQUIRES: i < count().
  const DupeRecord& at(std::size_t i) const { return ring_[(head_ + i) % ring_.size()]; }

  // Whether records were added since the base was loaded or last written.
  bool changed() const { return changed_; }
  void mark_written() { changed_ = false; }

  // The file image: count() records, oldest first.
  std::string image() const;

 private:
  void grow(long max_records);
  void index_add(const DupeRecord& r);
  void index_remove(const DupeRecord& r);

  std::string tag_;
  std::string path_;
  std::vector<DupeRecord> ring_;  // its size is the capacity
  std::size_t head_ = 0;          // slot of the oldest record
  std::size_t count_ = 0;
  std::unordered_map<DupeKey, std::uint32_t, DupeKeyHash> index_;  // key -> records held
  bool changed_ = false;
};

}  // namespace vorla
