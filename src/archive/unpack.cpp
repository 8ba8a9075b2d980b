// Unpack: the arcmail archives of an inbound, extracted in a private directory and
// committed one by one (see unpack.h for the order of the steps).
#include "archive/unpack.h"

#include <cerrno>
#include <cstdio>
#include <vector>

#include "archive/archivers.h"
#include "archive/detect.h"
#include "config/blocks.h"
#include "config/macros.h"
#include "config/paths.h"
#include "config/settings.h"
#include "package/fatal.h"
#include "package/log.h"
#include "platform/atomic_file.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "util/text.h"

namespace vorla {

namespace {

// The packets and the entries that might hide one, of an extraction directory.
struct Extracted {
  std::vector<std::string> packets;  // plain regular files named *.pkt (any case)
  std::string suspect;               // a link, directory or other entry named *.pkt
  bool directory = false;            // some sub-directory was made
};

Extracted look_at(const std::string& files) {
  Extracted out;
  for (const std::string& name : platform::list_directory(files)) {
    std::string path = files + name;
    bool pkt = platform::wildcard_match("*.pkt", name);
    if (platform::is_plain_regular_file(path)) {
      if (pkt) out.packets.push_back(name);
      continue;  // anything else the archiver wrote is no mail
    }
    if (platform::is_plain_directory(path)) out.directory = true;
    if (out.suspect.empty() && (pkt || platform::is_plain_directory(path))) out.suspect = name;
  }
  return out;
}

// Moves files/name into the inbound under its own name, or under a new "%08X.PKT"
// name when that is taken (in any spelling); never replaces. A packet another
// Unpack moved first is gone: nothing to do.
bool move_in(const std::string& dir, const std::string& files, const std::string& name) {
  std::string from = files + name;
  std::string target = dir + name;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    if (platform::rename_file(from, target)) {
      if (attempt > 0)
        debug_logf(1, "Unpack: `%s' exists, packet stored as `%s'\n", name.c_str(),
                   platform::file_part(target).c_str());
      return true;
    }
    int err = platform::last_error();
    if (err == ENOENT && !platform::is_plain_regular_file(from)) return true;
    if (err != EEXIST) {
      report_system_error("rename", from, platform::last_error_text());
      return false;
    }
    target = dir + strfmt("%08X.PKT", unique_serial());
  }
  return false;
}

// Moves every packet of files into the inbound and fsyncs it. false when one stays.
bool move_packets(const std::string& dir, const std::string& files,
                  const std::vector<std::string>& packets) {
  bool ok = true;
  for (const std::string& p : packets) ok = move_in(dir, files, p) && ok;
  platform::sync_path(dir.empty() ? "." : dir);
  return ok;
}

// The committed archive of a private directory left by a killed run, or "".
std::string committed_archive(const std::string& priv) {
  for (const std::string& name : platform::list_directory(priv))
    if (is_arcmail_name(name) && platform::is_plain_regular_file(priv + name)) return name;
  return std::string();
}

// A private directory left by an earlier run: committed, its packets go in;
// otherwise it is thrown away (its archive is still in the inbound).
bool recover(const std::string& dir) {
  std::string priv = dir + kUnpackDir;
  if (!platform::is_plain_directory(priv)) {
    if (platform::exists(priv)) {
      debug_logf(0, "Unpack: `%s' is in the way, nothing unpacked\n", priv.c_str());
      return false;
    }
    return true;
  }
  std::string archive = committed_archive(priv);
  std::string files = dir + kUnpackFiles;
  if (!archive.empty()) {
    debug_logf(1, "Unpack: moving in the packets of `%s' unpacked before\n", archive.c_str());
    if (!move_packets(dir, files, look_at(files).packets)) return false;
  } else {
    debug_logf(3, "Unpack: removing an unfinished extraction `%s'\n", priv.c_str());
  }
  if (!platform::remove_tree(priv)) {
    report_system_error("delete", priv, platform::last_error_text());
    return false;
  }
  return true;
}

void say(const std::string& text) {
  if (settings().chat) std::printf("%s\n", text.c_str());
}

void failed(std::string text, const std::string& reason) {
  text += reason;
  if (settings().chat) std::fprintf(stderr, "%s", reason.c_str());
  debug_log(0, text);
}

// One archive. true when it was unpacked and is gone.
bool unpack_one(const std::string& dir, const std::string& name) {
  std::string path = dir + name;
  const ArchiverDef* def = detect_arctype(path);
  if (def == nullptr) {
    debug_logf(0, "fetch_arcer: couldn't detect archive type for `%s'\n", name.c_str());
    debug_logf(0, "Unpack: error fetching arcer for file `%s'\n", name.c_str());
    return false;
  }
  debug_logf(4, "fetch_arcer: `%s' is %s archive\n", name.c_str(), def->name.c_str());
  std::string program;
  if (!check_command(*def, false, program)) {
    debug_logf(0, "Unpack: error fetching arcer for file `%s'\n", name.c_str());
    return false;
  }
  std::string priv = dir + kUnpackDir, files = dir + kUnpackFiles;
  // A private directory that is there already holds what an earlier archive left:
  // it is never thrown away here (the next Unpack finishes it).
  if (!platform::make_directory(priv)) {
    report_system_error("make directory", priv, platform::last_error_text());
    return false;
  }
  if (!platform::make_directory(files)) {
    report_system_error("make directory", files, platform::last_error_text());
    platform::remove_tree(priv);
    return false;
  }
  // The archiver runs in files/ and finds the archive two levels up.
  std::vector<std::string> argv =
      build_command(def->extract, program, "../../" + name, {"*.*"});
  std::string args = command_text(std::vector<std::string>(argv.begin() + 1, argv.end()));
  debug_logf(4, "Unpack: executing: `%s %s'\n", program.c_str(), args.c_str());
  std::string text = "Unpacking archive: " + name;
  say(text);
  int rc = platform::run_program(argv, files);
  Extracted got = look_at(files);
  std::string reason;
  if (rc != 0)
    reason = strfmt(" - error: packer reported %d\n", rc);
  else if (!got.suspect.empty())
    reason = strfmt(" - error: member `%s' is no plain file, archive kept\n", got.suspect.c_str());
  else if (got.packets.empty())
    reason = got.directory ? " - error: packets in sub-directories, archive kept\n"
                           : " - error: no packet extracted, archive kept\n";
  if (!reason.empty()) {
    failed(text, reason);
    platform::remove_tree(priv);
    return false;
  }
  // Every packet on disk before the archive goes.
  bool synced = true;
  for (const std::string& p : got.packets) synced = platform::sync_path(files + p) && synced;
  synced = platform::sync_path(files) && synced;
  if (!synced) {
    failed(text, " - error: packets cannot be synced, archive kept\n");
    platform::remove_tree(priv);
    return false;
  }
  // The commit: the archive leaves the inbound for the private directory.
  if (!platform::rename_file(path, priv + name)) {
    std::string err = platform::last_error_text();
    failed(text, " - error: archive cannot be removed, kept\n");
    report_system_error("rename", path, err);
    platform::remove_tree(priv);
    return false;
  }
  platform::sync_path(priv);
  platform::sync_path(dir.empty() ? "." : dir);
  if (!move_packets(dir, files, got.packets)) {
    failed(text, " - error: packets left in " + priv + "\n");
    return true;  // the next Unpack moves the rest in
  }
  debug_log(1, text + " - ok\n");
  if (!platform::remove_tree(priv)) report_system_error("delete", priv + name, platform::last_error_text());
  return true;
}

}  // namespace

int unpack_inbound(const std::string& dir) {
  platform::File lock;
  std::string lock_path = dir + kUnpackLock;
  if (!lock.open(lock_path, platform::File::kOpenOrCreate)) {
    report_system_error("open", lock_path, platform::last_error_text());
    return 0;
  }
  if (!lock.lock(0, 1)) {
    debug_logf(1, "Unpack: `%s' is being unpacked by another process, skipped\n",
               dir.empty() ? "." : dir.c_str());
    return 0;
  }
  if (!recover(dir)) return 0;
  if (settings().chat) std::printf("\n\n");
  int done = 0;
  for (const platform::DirEntry& e : platform::find(dir, "*")) {
    debug_logf(5, "unpack: found `%s'\n", e.name.c_str());
    if (!is_arcmail_name(e.name) || e.size == 0) continue;
    if (unpack_one(dir, e.name)) ++done;
    // Packets that could not be moved in wait in the private directory.
    if (platform::exists(dir + kUnpackDir)) break;
  }
  return done;
}

void unpack(const std::string& argument, const std::string& prefix) {
  if (archivers().empty()) fatal(strfmt("%s compress configuration not defined\n", prefix.c_str()));
  std::string whole = expand_macros(trim_blanks(cut(argument, 255)));
  std::string rest = whole, first;
  cut_word(rest, first);
  first = strip_quotes(first);
  std::string dir;
  // "@path", or any beginning of it down to "@", without regard to case.
  if (!first.empty() && first.size() <= 5 && istarts_with("@path", first)) {
    dir = rest;
    debug_logf(4, "Unpack, direct path: `%s'\n", dir.c_str());
    if (dir.empty()) fatal(strfmt("%s syntax: `%s'\n", prefix.c_str(), whole.c_str()));
  } else {
    const DataBlock* block = find_block(kBtPath, whole);
    const auto& paths = block ? block->items_as<PathItem>() : std::vector<PathItem>{};
    if (paths.empty()) fatal(strfmt("%s block undefined : `%s'\n", prefix.c_str(), whole.c_str()));
    dir = paths.front().path;
  }
  std::string checked = dir;
  if (!check_dir(checked)) fatal(strfmt("%s Path not found : `%s'", prefix.c_str(), dir.c_str()));
  unpack_inbound(checked);
}

}  // namespace vorla
