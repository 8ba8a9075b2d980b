/*
 * Chooses the archive name a packet is packed under and remembers the choice for the run.
 * get_arcname looks for a cached entry first; without one it asks the flow file, then the
 * directory, and makes a new name when neither offers an archive. A cached entry that no longer
 * fits leads straight to a new name. The weekday code comes from today_code and so from
 * arcmail_now, which means a replaced clock moves the names and the date checks together. Choosing
 * can also delete files, since empty archives are removed on the way.
 */
#include "archive/arcnames.h"

#include <cstdio>

#include "archive/detect.h"
#include "outbound/flow_file.h"
#include "package/log.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "util/crc32.h"
#include "util/text.h"

namespace vorla {

namespace {

std::time_t (*g_clock)() = nullptr;

const char* const kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// A missing path and a directory both give size 0 with found false, so callers need found to tell
// them from an empty file.
std::uint64_t file_size(const std::string& path, bool& found) {
  platform::DirEntry e;
  found = platform::stat_entry(path, e) && !e.is_dir;
  return found ? e.size : 0;
}

// For "D20034EC.MO3" the two characters after the last dot, "MO", are compared. A weekday alone
// does not tell this week from last week; last_flow_entry checks the flow file's date for that.
bool is_today(const std::string& name) {
  std::size_t dot = name.rfind('.');
  return dot != std::string::npos && iequals(name.substr(dot + 1, 2), today_code());
}

// An archive that binkd sent and truncated holds nothing any more: it goes, and the
// packet needs another name.
bool drop_if_empty(const std::string& path) {
  bool found = false;
  std::uint64_t size = file_size(path, found);
  if (found && size > 0) return false;
  if (found) {
    debug_logf(4, "get_arcname: `%s' is empty (sent), removed\n", path.c_str());
    platform::remove_file(path);
  }
  // True means the name cannot be used again, and that includes a file that was missing from the
  // start.
  return true;
}

// get_last_FLO_entry: the last line of today's flow file naming an arcmail
// archive of today in dir that can take the packet. "" when there is none.
std::string last_flow_entry(const ArcnameRequest& r) {
  platform::DirEntry e;
  if (!platform::stat_entry(r.flow, e)) {
    debug_logf(4, "get_last_FLO_entry: %s not found\n", r.flow.c_str());
    return "";
  }
  // The flow file must have been written today by local time. One from a week ago would name
  // archives with the same weekday code.
  std::tm now = platform::local_time(arcmail_now()), then = platform::local_time(e.mtime);
  if (now.tm_year != then.tm_year || now.tm_yday != then.tm_yday) {
    debug_logf(4, "get_last_FLO_entry: %s is old\n", r.flow.c_str());
    return "";
  }
  std::string bytes;
  if (!platform::read_file(r.flow, bytes)) {
    debug_logf(0, "get_last_FLO_entry: error opening `%s'\n", r.flow.c_str());
    return "";
  }
  debug_logf(4, "get_last_FLO_entry: scanning %s\n", r.flow.c_str());
  std::string dir = platform::absolute_path(r.dir), found;
  for (const outbound::FlowEntry& fe : outbound::parse_flow(bytes)) {
    std::string line(outbound::flow_path(std::string_view(bytes).substr(fe.offset, fe.length)));
    if (!iequals(platform::dir_part(line), dir)) {
      debug_logf(4, "get_last_FLO_entry: path `%s' not found in entry `%s'\n", dir.c_str(),
                 line.c_str());
      continue;
    }
    std::string name = platform::file_part(line);
    if (!is_arcmail_name(name) || !is_today(name)) {
      debug_logf(4, "get_last_FLO_entry: not arcmail or old `%s'\n", line.c_str());
      continue;
    }
    debug_logf(4, "get_last_FLO_entry: got entry `%s'\n", line.c_str());
    // The loop goes on after a match, so a later line replaces an earlier one. The checks below
    // apply to that last entry alone; if it fails, no earlier line is tried.
    found = name;
  }
  if (found.empty()) {
    debug_logf(4, "get_last_FLO_entry: no valid entry found in %s\n", r.flow.c_str());
    return "";
  }
  std::string path = r.dir + found;
  if (drop_if_empty(path)) {
    debug_logf(4, "get_last_FLO_entry: empty or non-existant entry `%s'\n", found.c_str());
    return "";
  }
  if (r.max_size != 0 && !is_size_ok(path, r.packet, r.max_size, r.ratio)) {
    debug_log(4, "get_last_FLO_entry: maxsize exceeded\n");
    return "";
  }
  // This compares pointers, so r.archiver must point into archivers(), as the result of
  // find_archiver does; a copy would never match. An unrecognised file gives nullptr and is
  // refused too.
  if (detect_arctype(path) != r.archiver) {
    debug_log(4, "get_last_FLO_entry: different archive types\n");
    return "";
  }
  debug_logf(4, "get_last_FLO_entry: last arcmail entry (w/o path) in %s is %s\n",
             r.flow.c_str(), found.c_str());
  return found;
}

// An archive of today for the destination that no flow line names (a run was
// killed between packing and attaching): the newest one of the right kind that
// can take the packet is used again, so it is not left behind unsent.
std::string unattached_archive(const ArcnameRequest& r) {
  std::string pattern = arcmail_stem(r.address) + "." + to_upper(today_code()) + "?";
  std::vector<platform::DirEntry> found = platform::find(r.dir, pattern);
  // Walking backwards tries the last name that find returned first.
  for (auto it = found.rbegin(); it != found.rend(); ++it) {
    if (!is_arcmail_name(it->name) || it->size == 0) continue;
    std::string path = r.dir + it->name;
    // The first non-empty candidate decides: if it is too large or of another type, the search
    // ends and older archives are not tried.
    if (r.max_size != 0 && !is_size_ok(path, r.packet, r.max_size, r.ratio)) return "";
    if (detect_arctype(path) != r.archiver) return "";
    debug_logf(4, "get_arcname: unattached archive `%s' used again\n", it->name.c_str());
    return it->name;
  }
  return "";
}

std::string make_new_arcname(const ArcnameRequest& r) {
  std::string stem = arcmail_stem(r.address) + "." + to_upper(today_code());
  // The stem already holds the dot and weekday code, so one more character completes the 12 that
  // is_arcmail_name requires.
  char c = get_last_char(r.dir, stem + "?");
  if (c == 0) {
    debug_logf(0, "make_new_arcname error: extention set exhausted for node %s\n",
               format_address(r.address).c_str());
    return "";
  }
  return stem + c;
}

}  // namespace

std::time_t arcmail_now() { return g_clock ? g_clock() : std::time(nullptr); }
void set_arcmail_clock(std::time_t (*clock)()) { g_clock = clock; }

std::string today_code() {
  int day = platform::local_time(arcmail_now()).tm_wday;
  return to_upper(std::string(kDayNames[day < 0 || day > 6 ? 0 : day]).substr(0, 2));
}

// The stem depends on the address alone, so a later run finds the archives of an earlier one by
// pattern. The zero padding keeps it at the eight digits is_arcmail_name expects.
std::string arcmail_stem(const FidoAddress& destination) {
  return strfmt("%08X", crc32_update(0xFFFFFFFFu, format_address(destination)));
}

bool is_size_ok(const std::string& archive, const std::string& packet, std::uint64_t max_size,
                std::int32_t ratio) {
  debug_logf(5, "is_size_ok: check length of `%s'\n", archive.c_str());
  bool found = false;
  std::uint64_t arclen = file_size(archive, found);
  if (!found) {
    debug_logf(0, "is_size_ok: archive not found: `%s'\n", archive.c_str());
    return false;
  }
  std::uint64_t pktlen = file_size(packet, found);
  if (!found) {
    debug_logf(0, "is_size_ok: pkt not found: `%s'\n", packet.c_str());
    return false;
  }
  // This also prevents a division by zero when the configuration gave no ratio.
  if (ratio <= 0) ratio = 32;
  // Multiplying first keeps the tenths: an archive of 100000 and a packet of 32000 at ratio 32
  // give 100000 + 10000 = 110000, and a limit of exactly 110000 still passes. A max_size of 0 is
  // not treated as unlimited here, so callers test for it beforehand.
  std::uint64_t estimate = arclen + pktlen * 10 / static_cast<std::uint64_t>(ratio);
  debug_logf(5, "is_size_ok: current arclen=%llu, pktlen=%llu, ratio=%d, est. newlen=%llu maxlen=%llu\n",
             static_cast<unsigned long long>(arclen), static_cast<unsigned long long>(pktlen), ratio,
             static_cast<unsigned long long>(estimate), static_cast<unsigned long long>(max_size));
  return max_size >= estimate;
}

char get_last_char(const std::string& dir, const std::string& pattern) {
  debug_logf(4, "get_last_char (arcmail naming): search for pattern: `%s'\n", pattern.c_str());
  // -1 stands for no archive found, which makes the first name end in '0'.
  int max = -1;
  for (const platform::DirEntry& e : platform::find(dir, pattern, platform::FindKind::kAll)) {
    if (!is_arcmail_name(e.name)) continue;
    char c = ascii_lower(e.name.back());
    if (c > max) max = c;
    debug_logf(4, "get_last_char (arcmail naming): found file `%s', lchar: `%c', maxlchar: `%c'\n",
               e.name.c_str(), c, static_cast<char>(max));
  }
  int next = max < 0 ? '0' : max + 1;
  // The character after '9' is ':', so the sequence jumps to 'a'. A highest of 'y' still gives 'z'
  // below; only a highest of 'z' or beyond starts the search for a hole.
  if (next > '9' && next < 'a') next = 'a';
  debug_logf(4, "get_last_char (arcmail naming): max char is : `%c'\n", static_cast<char>(next));
  if (next <= 'z') return static_cast<char>(next);
  debug_log(4, "get_last_char (arcmail naming): all chars used, try to find a hole\n");
  // Cuts off the final "?", so pattern must end in exactly that one wildcard.
  std::string stem = pattern.substr(0, pattern.size() - 1);
  for (char c = '0'; c < 'z'; c = (c == '9' ? 'a' : c + 1)) {
    std::string name = stem + c;
    platform::DirEntry e;
    if (!platform::stat_entry(dir + name, e)) {
      debug_logf(4, "get_last_char (arcmail naming): file not exist (%s), use it\n", name.c_str());
      return c;
    }
    if (!e.is_dir && e.size == 0) {
      debug_logf(4, "get_last_char (arcmail naming): file empty (%s), kill&use it\n", name.c_str());
      platform::remove_file(dir + name);
      return c;
    }
  }
  return 0;
}

std::string get_arcname(const ArcnameRequest& r, bool& is_new) {
  is_new = false;
  std::vector<ArcnameEntry>& cache = arcname_cache();
  // This points into the cache vector, where push_back may move the elements. It stays valid
  // because entries are appended only while it is null.
  ArcnameEntry* entry = nullptr;
  for (ArcnameEntry& e : cache)
    if (same_address(e.address, r.address) && iequals(e.dir, r.dir)) {
      entry = &e;
      break;
    }
  if (entry != nullptr) {
    // The order matters: drop_if_empty deletes an empty file, so it runs only once the weekday and
    // archiver have matched.
    bool fits = iequals(entry->day, today_code()) && iequals(entry->archiver, r.archiver->name) &&
                !drop_if_empty(r.dir + entry->name);
    if (fits && r.max_size == 0) {
      debug_log(4, "get_arcname: maxlen = 0, don't care about size\n");
    } else if (fits) {
      fits = is_size_ok(r.dir + entry->name, r.packet, r.max_size, r.ratio);
    }
    if (fits) {
      debug_logf(4, "get_arcname: get name from cache `%s'\n", entry->name.c_str());
      return entry->name;
    }
  }
  debug_log(4, "get_arcname: assign new archive name\n");
  ArcnameEntry fresh{r.address, r.dir, "", today_code(), r.archiver->name};
  // With a rejected entry these two searches are skipped, as they could offer the very archive
  // that was just refused.
  if (entry == nullptr) {
    std::string last = last_flow_entry(r);
    if (!last.empty()) {
      debug_logf(4, "get_arcname: assign last name in FLO `%s'\n", last.c_str());
      fresh.name = last;
      cache.push_back(fresh);
      debug_logf(4, "get_arcname: add new name to cache: `%s'\n", last.c_str());
      return last;
    }
    std::string left = unattached_archive(r);
    if (!left.empty()) {
      fresh.name = left;
      cache.push_back(fresh);
      return left;
    }
  }
  std::string name = make_new_arcname(r);
  // On failure the cache keeps its old entry and is_new stays false.
  if (name.empty()) return "";
  debug_logf(4, "get_arcname: made new name`%s'\n", name.c_str());
  fresh.name = name;
  // Overwriting in place keeps one entry per address and directory, so the search above cannot
  // stop at a stale one.
  if (entry != nullptr) {
    *entry = fresh;
    debug_logf(4, "get_arcname: replace current cache entry for `%s'\n", name.c_str());
  } else {
    cache.push_back(fresh);
    debug_logf(4, "get_arcname: add new name to cache: `%s'\n", name.c_str());
  }
  is_new = true;
  return name;
}

}  // namespace vorla
