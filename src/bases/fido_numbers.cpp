// Numbers of *.MSG files: which names are message files, their order, the next
// free number and renumbering.
#include <algorithm>
#include <cstdio>

#include "bases/fido_base.h"
#include "bases/timestamps.h"
#include "config/areas.h"
#include "config/settings.h"
#include "package/log.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/shared_files.h"
#include "util/text.h"

namespace vorla {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The leading digits of name without their leading zeros ("" for the number 0).
std::string_view significant_digits(std::string_view name) {
  std::size_t end = 0;
  while (end < name.size() && is_digit(name[end])) ++end;
  std::size_t start = 0;
  while (start < end && name[start] == '0') ++start;
  return name.substr(start, end - start);
}

// A listed file and its number, the key of the listing's order.
struct Numbered {
  int number;
  FidoFileEntry entry;
};

int one_more(int n) { return n < kMaxMessageNumber ? n + 1 : kMaxMessageNumber + 1; }

void log_out_of_range(const std::string& dir, const std::string& name) {
  debug_logf(1, "fido area: message number out of range, file ignored: `%s%s'\n", dir.c_str(),
             name.c_str());
}

}  // namespace

// Built without a format: this runs for every new message.
std::string numbered_path(const std::string& dir, int n, std::string_view extension) {
  std::string path = dir;
  path += std::to_string(n);
  path += '.';
  path += extension;
  return path;
}

int message_file_number(std::string_view name) {
  std::string_view digits = significant_digits(name);
  if (digits.size() > 10) return -1;
  long long value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  return value > kMaxMessageNumber ? -1 : static_cast<int>(value);
}

bool is_message_file_name(std::string_view name) {
  std::size_t end = 0;
  while (end < name.size() && is_digit(name[end])) ++end;
  return end > 0 && end < name.size() && name[end] == '.';
}

std::vector<FidoFileEntry> list_fido_files(const std::string& dir, bool with_times) {
  debug_logf(4, "select_fido_area: search for pattern `%s'\n", (dir + "*.msg").c_str());
  std::vector<Numbered> numbered;
  auto status = with_times ? platform::FindStatus::kWith : platform::FindStatus::kWithout;
  for (platform::DirEntry& e : platform::find(dir, "*.msg", platform::FindKind::kFiles, status,
                                              platform::FindOrder::kAsListed)) {
    if (!is_message_file_name(e.name)) continue;
    int n = message_file_number(e.name);
    if (n < 0) {
      log_out_of_range(dir, e.name);
      continue;
    }
    numbered.push_back({n, {std::move(e.name), with_times ? local_timestamp(e.mtime) : 0}});
  }
  // By number; files of one number ("7.msg", "007.MSG") by name.
  std::sort(numbered.begin(), numbered.end(), [](const Numbered& a, const Numbered& b) {
    return a.number != b.number ? a.number < b.number : a.entry.name < b.entry.name;
  });
  std::vector<FidoFileEntry> files;
  files.reserve(numbered.size());
  for (Numbered& each : numbered) files.push_back(std::move(each.entry));
  return files;
}

int get_max_msg(const std::string& dir, const std::string& extension) {
  std::string pattern = "*." + extension;
  debug_logf(4, "get_max_msg: search for pattern `%s'\n", (dir + pattern).c_str());
  int largest = 0;
  for (const platform::DirEntry& e :
       platform::find(dir, pattern, platform::FindKind::kFiles, platform::FindStatus::kWithout,
                      platform::FindOrder::kAsListed)) {
    int n = message_file_number(e.name);
    if (n < 0) log_out_of_range(dir, e.name);
    largest = std::max(largest, n);
  }
  return one_more(largest);
}

int get_highwater(const std::string& tag, const std::string& dir, const std::string& extension) {
  HighwaterEntry* entry = nullptr;
  for (HighwaterEntry& e : highwater_cache())
    if (iequals(e.tag, tag)) entry = &e;
  int n;
  std::string candidate;
  if (entry) {
    n = entry->next;
    candidate = numbered_path(dir, n, extension);
    debug_logf(4, "get_highwater, got %d from cache, check `%s'\n", n, candidate.c_str());
  } else {
    n = get_max_msg(dir, extension);
    debug_logf(4, "get_highwater: fetch max msg no directly (%d)\n", n);
    highwater_cache().push_back({tag, n});
    entry = &highwater_cache().back();
    candidate = numbered_path(dir, n, extension);
  }
  // Another program may have added files meanwhile (and the listing sees neither
  // directories nor links): step over the numbers taken, a few lstat calls each;
  // only a long run of them is worth a new listing.
  int probes = 0;
  while (n <= kMaxMessageNumber && platform::name_taken(candidate)) {
    if (++probes == kHighwaterProbes) {
      debug_log(4, "get_highwater, file got from cache exists, re-read\n");
      n = std::max(get_max_msg(dir, extension), one_more(n));
    } else {
      n = one_more(n);
    }
    candidate = numbered_path(dir, n, extension);
  }
  entry->next = one_more(n);
  return n;
}

void reset_highwater_cache() { highwater_cache().clear(); }

void renumber_fido_area(const std::string& tag) {
  const MsgAreaDef* def = find_msg_area(kFidoArea, tag);
  if (!def) return;
  std::vector<FidoFileEntry> files = list_fido_files(def->path);
  if (files.empty()) return;

  const bool chat = settings().chat;
  const bool progress = chat && platform::stdout_is_terminal();
  std::size_t step = 1;
  if (chat) {
    std::string line = strfmt("Renumbering *.MSG base (%s) ", to_upper(tag).c_str());
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
    if (line.size() < 66) step = std::max<std::size_t>(1, files.size() / (66 - line.size()));
  }
  const char* dot = platform::locale_is_utf8() ? "\xC2\xB7" : "\xFA";
  std::size_t handled = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    // Never replaces: a name that is taken keeps its file, nothing is lost.
    platform::rename_file(def->path + files[i].name, def->path + strfmt("%zu.msg", i + 1));
    if (progress && ++handled >= step) {
      std::fputs(dot, stdout);
      std::fflush(stdout);
      handled = 0;
    }
  }
  if (chat) {
    std::fputs(" done.\n", stdout);
    std::fflush(stdout);
  }
  debug_logf(1, "Fido area: %s.  %d messages renumbered\n", tag.c_str(),
             static_cast<int>(files.size()));
}

}  // namespace vorla
