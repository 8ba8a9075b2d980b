/*
 * Keeps a process-wide list of the busy flags this process created and deletes flags only by way
 * of that list. set_bsy creates a flag exclusively and lists it at once; clear_bsy looks it up,
 * unlists it and then deletes the file. touch_busy_flags, release_busy_flags and an exit hook
 * registered with the first flag work on whatever is still listed.
 */
#include "outbound/busy_flags.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "config/settings.h"
#include "package/log.h"
#include "platform/fs.h"
#include "util/text.h"

namespace vorla::outbound {

namespace {

struct HeldFlags {
  std::vector<std::string> paths;
  std::time_t touched = 0;
  bool exit_hook = false;
};

// Never destroyed: the exit hook may run after static destructors began.
HeldFlags& held() {
  static HeldFlags* flags = new HeldFlags;
  return *flags;
}

// A script that ends without DeInitVorla still leaves no flag of ours behind.
void remove_at_exit() {
  for (const std::string& p : held().paths) platform::remove_file(p);
  held().paths.clear();
}

// The ".csy" beside a ".bsy" name; "" for other names (Brake ".Busy").
std::string csy_of(const std::string& path) {
  // The extension is compared without regard to case, so "1.bsy" and "1.BSY" both give "1.csy".
  if (path.size() < 4 || !iequals(path.substr(path.size() - 4), ".bsy")) return "";
  return path.substr(0, path.size() - 4) + ".csy";
}

}  // namespace

BusyResult set_bsy(const std::string& path) {
  // Nothing is listed here, so the caller's later clear_bsy finds no entry and leaves a flag of
  // another program alone.
  if (settings().ignore_bsy) return BusyResult::kTaken;
  platform::File file;
  if (!file.open(path, platform::File::kCreateExclusive)) {
    if (platform::last_error() == EEXIST) return BusyResult::kBusy;
    debug_logf(0, "set_bsy: error creating busy flag `%s' (%s)\n", path.c_str(),
               platform::last_error_text().c_str());
    return BusyResult::kError;
  }
  std::string pid = std::to_string(static_cast<long>(::getpid())) + "\n";
  bool written = file.append(pid.data(), pid.size());
  std::string created = file.path();
  file.close();
  HeldFlags& h = held();
  if (!h.exit_hook) {
    h.exit_hook = true;
    std::atexit(&remove_at_exit);
  }
  // Listed before the two checks below, because both back out through clear_bsy, which deletes
  // listed paths only.
  h.paths.push_back(created);
  if (h.touched == 0) h.touched = std::time(nullptr);
  if (!written) {
    debug_logf(0, "set_bsy: error creating busy flag `%s' (%s)\n", path.c_str(),
               platform::last_error_text().c_str());
    clear_bsy(created);
    return BusyResult::kError;
  }
  // binkd sets up a call under a ".csy" first; the node is busy then too.
  std::string csy = csy_of(path);
  if (!csy.empty() && platform::exists(csy)) {
    clear_bsy(created);
    return BusyResult::kBusy;
  }
  return BusyResult::kTaken;
}

void clear_bsy(const std::string& path) {
  HeldFlags& h = held();
  std::string native = platform::native_path(path);
  auto it = std::find(h.paths.begin(), h.paths.end(), native);
  if (it == h.paths.end()) it = std::find(h.paths.begin(), h.paths.end(), platform::resolve(native));
  if (it == h.paths.end()) return;
  // Copied first: path may refer to an element of this very list (release_busy_flags passes
  // back()), and the erase ends that element.
  std::string ours = *it;
  h.paths.erase(it);
  if (!platform::remove_file(ours) && platform::last_error() != ENOENT)
    debug_logf(0, "dobinkout: error deleting *.bsy file: `%s'\n", ours.c_str());
}

bool flag_exists_for(const std::string& bsy_path) {
  if (platform::exists(bsy_path)) return true;
  std::string csy = csy_of(bsy_path);
  return !csy.empty() && platform::exists(csy);
}

void touch_busy_flags() {
  HeldFlags& h = held();
  if (h.paths.empty()) return;
  std::time_t now = std::time(nullptr);
  // All held flags share one timer: renewed at second 1000, they are left alone at 1059 and
  // renewed at 1060.
  if (now - h.touched < 60) return;
  h.touched = now;
  for (const std::string& p : h.paths) platform::set_mtime(p, now);
}

void release_busy_flags() {
  HeldFlags& h = held();
  while (!h.paths.empty()) clear_bsy(h.paths.back());
}

std::vector<std::string> held_busy_flags() { return held().paths; }

}  // namespace vorla::outbound
