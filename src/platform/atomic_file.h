// Whole-file publication for files shared with other programs: a replacement that
// keeps the original's owner, group and mode and is never half there, a new file
// that appears complete or not at all and never over an existing name, and the
// deferred fsyncs that let a writer commit a group of files at once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vorla::platform {

// Identity of a file as it was read, so that a later replacement can tell whether
// another program removed or rewrote it in the meantime.
struct FileVersion {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  bool valid = false;
};
// The identity of path (resolved without regard to case); valid false when it
// cannot be stat'ed.
FileVersion file_version(std::string_view path);

// Whether the open descriptor fd is still the file at path (same device and
// inode): false when another process deleted or replaced path since it was opened.
bool is_same_file(int fd, std::string_view path);

// Replaces path, which must still be the file identified by expected (same device,
// inode and size; otherwise false with errno ESTALE and nothing written), with data:
// written to a hidden temporary name of its own directory created exclusively,
// given path's mode and (where permitted) owner and group, fsynced, renamed over
// path, and the directory fsynced. On any failure the temporary file is removed,
// path is untouched and false comes back with errno kept.
bool replace_checked(std::string_view path, const FileVersion& expected, std::string_view data);

// Deletes path when it is still the file identified by expected (ESTALE otherwise).
bool remove_checked(std::string_view path, const FileVersion& expected);

// Creates path holding data: written to a hidden temporary name of its directory,
// fsynced when sync is true, then linked to path, which fails with EEXIST when a
// file of that name exists in any spelling; the temporary name is removed either
// way. A reader thus sees path complete or not at all. Mode 0666 less umask.
bool publish_new(std::string_view path, std::string_view data, bool sync);

// fsync of a file or a directory by name; false with errno on failure.
bool sync_path(std::string_view path);

// Deferred fsyncs. While a group is open (begin_sync_group nests), writers that
// call sync_or_defer have their file (and directory, when it gained a name) noted
// instead of synced; commit_sync_group syncs every noted name once. Outside a group
// sync_or_defer syncs at once.
void begin_sync_group();
// Syncs every noted file and directory once and forgets them; the group stays
// open. false when one failed (all are tried).
bool commit_sync_group();
// Closes one level of the group (the last level commits what is noted first).
bool end_sync_group();
bool sync_group_open();
// file: the file written; new_name: it gained its name now (its directory must be
// synced too).
bool sync_or_defer(std::string_view file, bool new_name);

}  // namespace vorla::platform
