// Busy flags: the files that keep two programs off one system's outbound files.
//
// A flag is ours only when this process created it: set_bsy creates it
// exclusively (holding our process id and a line end, as binkd writes its own),
// then looks for binkd's ".csy" (a call being set up) and backs off when there is
// one. The flags we hold are listed in one process-wide registry (held_flags);
// clear_bsy deletes only listed flags, so a flag another program holds is never
// removed, whatever IgnoreBsy says meanwhile. The clean-up (release_busy_flags)
// deletes every flag still listed, after a fatal error or a signal too, and a
// normal exit does the same for a script that never called DeInitVorla.
//
// binkd deletes a flag older than its stale limit: touch_busy_flags renews the
// time of the flags we hold once a minute while we work.
#pragma once

#include <string>
#include <vector>

namespace vorla::outbound {

enum class BusyResult {
  kTaken,  // the flag is ours now (or busy flags are ignored: nothing was created)
  kBusy,   // another program holds the system (.bsy exists in any spelling, or .csy)
  kError,  // the flag could not be made for another reason (logged at level 0)
};

// Takes the busy flag at path (a ".bsy" name, or a Brake ".Busy" name). With
// IGNOREBSY on: kTaken, nothing created or listed. A ".csy" beside a ".bsy" name
// counts as busy (our flag is removed again). Errors other than an existing flag
// log "set_bsy: error creating busy flag `%s' (%s)\n" at level 0.
BusyResult set_bsy(const std::string& path);

// Deletes the flag at path if this process took it (listed); anything else is left
// alone. A failed delete logs "dobinkout: error deleting *.bsy file: `%s'\n" at level
// 0. The flag leaves the list either way.
void clear_bsy(const std::string& path);

// Whether a busy flag exists for the base name (its ".bsy" or ".csy" in any
// spelling of its file name).
bool flag_exists_for(const std::string& bsy_path);

// Renews the time of every flag we hold when the last renewal is a minute old.
void touch_busy_flags();

// Deletes every flag we hold (the clean-up).
void release_busy_flags();

// The flags we hold, in the order taken (tests).
std::vector<std::string> held_busy_flags();

}  // namespace vorla::outbound
