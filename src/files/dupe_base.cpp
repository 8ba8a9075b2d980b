#include "files/dupe_base.h"

#include <algorithm>
#include <cstring>

namespace vorla {

void DupeBase::load(std::string_view image) {
  std::size_t n = image.size() / kDupeRecordSize;
  std::vector<DupeRecord> records(n);
  for (std::size_t i = 0; i < n; ++i)
    std::memcpy(records[i].data(), image.data() + i * kDupeRecordSize, kDupeRecordSize);
  index_.clear();
  index_.reserve(n);
  ring_ = std::move(records);
  head_ = 0;
  count_ = n;
  for (const DupeRecord& r : ring_) index_add(r);
  changed_ = false;
}

void DupeBase::add(const DupeRecord& record, long max_records) {
  if (max_records < 1) max_records = 1;
  if (count_ >= static_cast<std::size_t>(max_records)) {
    // Full: the oldest record leaves and its slot is free for the new one.
    index_remove(at(0));
    head_ = (head_ + 1) % ring_.size();
    --count_;
  } else if (count_ == ring_.size()) {
    grow(max_records);
  }
  ring_[(head_ + count_) % ring_.size()] = record;
  ++count_;
  index_add(record);
  changed_ = true;
}

void DupeBase::grow(long max_records) {
  // Doubling, but never past the limit: a base of 100 records does not take room
  // for 128, and one loaded over the limit grows only when the limit is raised.
  std::size_t limit = static_cast<std::size_t>(max_records);
  std::size_t want = std::max<std::size_t>(16, ring_.size() * 2);
  std::size_t capacity = std::max(count_ + 1, std::min(want, limit));
  std::vector<DupeRecord> bigger(capacity);
  for (std::size_t i = 0; i < count_; ++i) bigger[i] = at(i);
  ring_ = std::move(bigger);
  head_ = 0;
}

void DupeBase::index_add(const DupeRecord& r) { ++index_[dupe_key_of(r)]; }

void DupeBase::index_remove(const DupeRecord& r) {
  auto it = index_.find(dupe_key_of(r));
  if (it == index_.end()) return;
  if (--it->second == 0) index_.erase(it);
}

std::string DupeBase::image() const {
  std::string out;
  out.reserve(count_ * kDupeRecordSize);
  for (std::size_t i = 0; i < count_; ++i) {
    const DupeRecord& r = at(i);
    out.append(reinterpret_cast<const char*>(r.data()), r.size());
  }
  return out;
}

}  // namespace vorla
