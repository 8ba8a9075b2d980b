// The dupe cache: the dupe bases of the run, loaded on first use, at most
// DUPESMAXOPEN of them in memory, written back when they leave and at clean-up.
//
// A base's file is "<DUPEBASEPATH><tag>.dup" (files/dupe_format.h), found without
// regard to case. It is read once when the base is loaded and written only when
// records were added since: as a whole new file under a name unique to this
// process, synced and renamed over the old one, so that the file always holds the
// old base or the new one. Two processes that share a base each write their own
// view and the last write wins, whole.
//
// When the cache is full, the base used least recently leaves it (is written back
// and released) to make room for the next one.
//
// Ownership: the one DupeCache is a member of the package object (package/package.h),
// reached through dupe_cache(); the
// clean-up of the package empties it with flush_dupes().
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>

#include "files/dupe_base.h"

namespace vorla {

class DupeCache {
 public:
  // Answers 1 when a record of the base of tag (compared without regard to case)
  // has these keys and the MSGID text's first 30 characters, 0 otherwise; a 0
  // also records the message as the base's newest, dropping the oldest record
  // when the base holds DUPESMAXMSG records already. Nothing is written here.
  // Loading a base that is not in the cache: when the cache holds DUPESMAXOPEN
  // bases or more, the least recently used leave first (flush_db, which reports
  // its own failures); then the file is opened for reading and writing, created
  // empty when missing. Fatal, after the path and the system's error text on
  // standard error: "is_dupe: error opening dupebase file : `%s'\n" when it cannot
  // be opened, "is_dupe: error reading dupebase file : `%s'\n" when it cannot be
  // read whole; "low memo handling dupebase\n" when memory runs out.
  int is_dupe(const std::string& tag, std::uint32_t header_key, std::uint32_t msgid_key,
              std::string_view msgid);

  // Writes base back when it changed since it was loaded or last written; returns
  // true then and when there was nothing to write. On failure prints the path and
  // the system's error text on standard error, then reports "flush_db: error
  // opening dupebase file : `%s'\n" (the new file could not be made) or "flush_db:
  // error writing dupebase file : `%s'\n" (it could not be written, synced or put
  // in place) on standard error after a bell and in the log at level 0, and
  // returns false; the old file is then as it was. Never fatal.
  bool flush_db(DupeBase& base);

  // flush_db for every cached base, least recently used first, then empties the
  // cache. Failures are reported by flush_db; those additions are lost.
  void flush_dupes();

  std::size_t size() const { return lru_.size(); }
  // The cached base of tag (without regard to case), or nullptr. Does not count as
  // a use.
  const DupeBase* find(std::string_view tag) const;
  // Drops every base without writing anything (tests).
  void clear();

 private:
  DupeBase& load(const std::string& tag);
  void evict_least_recent();

  std::list<DupeBase> lru_;  // most recently used first
  std::unordered_map<std::string, std::list<DupeBase>::iterator> by_tag_;  // upper-case tag
};

DupeCache& dupe_cache();

// The file of the base of tag: DUPEBASEPATH, the tag, ".dup".
std::string dupe_base_path(const std::string& tag);

}  // namespace vorla
