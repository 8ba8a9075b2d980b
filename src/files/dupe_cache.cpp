/*
 * Tells whether a message was already seen in an echo area and remembers it when it was not.
 * is_dupe finds the base by its upper-case tag, has load read the file when the base is not
 * cached, and adds new records in memory alone. Records reach the disk through flush_db, when a
 * base is evicted or flush_dupes empties the cache. by_tag_ holds iterators into lru_, so a base
 * has to leave both.
 */
#include "files/dupe_cache.h"

#include <cstdio>
#include <new>

#include "config/settings.h"
#include "package/fatal.h"
#include "package/log.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "util/text.h"

namespace vorla {

namespace {

// The system's error about path, in the package's form.
void print_system_error(const char* operation, const std::string& path) {
  report_system_error(operation, path, platform::last_error_text());
}

[[noreturn]] void out_of_memory() { fatal("low memo handling dupebase\n"); }

}  // namespace


std::string dupe_base_path(const std::string& tag) {
  return settings().dupebase_path + tag + ".dup";
}

const DupeBase* DupeCache::find(std::string_view tag) const {
  auto it = by_tag_.find(to_upper(tag));
  return it == by_tag_.end() ? nullptr : &*it->second;
}

void DupeCache::clear() {
  lru_.clear();
  by_tag_.clear();
}

int DupeCache::is_dupe(const std::string& tag, std::uint32_t header_key, std::uint32_t msgid_key,
                       std::string_view msgid) {
  auto it = by_tag_.find(to_upper(tag));
  DupeBase* base;
  if (it != by_tag_.end()) {
    // splice relinks the list node without copying the base, so the iterator kept in by_tag_ stays
    // valid.
    lru_.splice(lru_.begin(), lru_, it->second);  // a use renews the base
    base = &lru_.front();
  } else {
    base = &load(tag);
  }
  if (base->contains(make_dupe_key(header_key, msgid_key, msgid))) return 1;
  try {
    base->add(make_dupe_record(header_key, msgid_key, msgid), settings().dupes_max_msg);
  } catch (const std::bad_alloc&) {
    out_of_memory();
  }
  return 0;
}

DupeBase& DupeCache::load(const std::string& tag) {
  // The limit is read at each load, so a lowered one takes effect here.
  long max_open = settings().dupes_max_open < 1 ? 1 : settings().dupes_max_open;
  // Room is made before the new base goes in: with 15 bases held and the limit lowered to 10, six
  // leave and the new one becomes the tenth.
  while (!lru_.empty() && lru_.size() >= static_cast<std::size_t>(max_open))
    evict_least_recent();

  std::string path = dupe_base_path(tag);
  platform::File file;
  if (!file.open(path, platform::File::kOpenOrCreate)) {
    print_system_error("open", path);
    fatal(strfmt("is_dupe: error opening dupebase file : `%s'\n", path.c_str()));
  }
  std::int64_t size = file.size();
  std::string image;
  try {
    // Rounds down to whole records: a file of 100 bytes gives an 80-byte image, two records.
    if (size > 0)
      image.resize(static_cast<std::size_t>(size) / kDupeRecordSize * kDupeRecordSize);
  } catch (const std::exception&) {  // bad_alloc, or length_error beyond reach
    out_of_memory();
  }
  if (size < 0 || (!image.empty() && !file.read_at(0, image.data(), image.size()))) {
    print_system_error("read", path);
    fatal(strfmt("is_dupe: error reading dupebase file : `%s'\n", path.c_str()));
  }
  // No handle stays open while the base is cached; flush_db later replaces the file as a whole
  // from memory.
  file.close();

  try {
    DupeBase base(tag, path);
    base.load(image);
    // The base goes into the list first, because the index entry needs its iterator.
    lru_.push_front(std::move(base));
    by_tag_[to_upper(tag)] = lru_.begin();
  } catch (const std::bad_alloc&) {
    out_of_memory();
  }
  return lru_.front();
}

void DupeCache::evict_least_recent() {
  DupeBase& oldest = lru_.back();
  flush_db(oldest);  // a failure is reported there; the records go all the same
  // The index entry goes before pop_back, which destroys the base and the tag read here.
  by_tag_.erase(to_upper(oldest.tag()));
  lru_.pop_back();
}

bool DupeCache::flush_db(DupeBase& base) {
  if (!base.changed()) return true;
  // A name of this process's own: two processes writing the same base never
  // write into one temporary file.
  std::string temp = base.path() + strfmt(".%ld.tmp", platform::process_id());
  platform::ReplaceStep step = platform::ReplaceStep::kNone;
  if (platform::replace_file(base.path(), temp, base.image(), &step)) {
    // Reached only once the new file is in place; after a failure the base stays marked as
    // changed.
    base.mark_written();
    return true;
  }
  print_system_error(step == platform::ReplaceStep::kOpen ? "create" : "write", base.path());
  const char* format = step == platform::ReplaceStep::kOpen
                           ? "flush_db: error opening dupebase file : `%s'\n"
                           : "flush_db: error writing dupebase file : `%s'\n";
  std::string message = strfmt(format, base.path().c_str());
  std::fprintf(stderr, "\a%s", message.c_str());
  std::fflush(stderr);
  debug_log(0, message);
  return false;
}

void DupeCache::flush_dupes() {
  // Popping leaves stale iterators in by_tag_ until it is cleared below, so nothing in this loop
  // may look up a tag.
  while (!lru_.empty()) {
    flush_db(lru_.back());
    lru_.pop_back();
  }
  by_tag_.clear();
}

}  // namespace vorla
