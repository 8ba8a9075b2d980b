// File-system calls of the multi-file message bases that replace their files while
// other processes may hold them open (a packed squish base replaces its data and
// index file).
#pragma once

#include <string_view>

#include "platform/fs.h"

namespace vorla::platform {

// True when file is still the file that path names (same device and inode): a
// process that opened a base before another one replaced its files must not write
// to the files that were replaced.
bool is_same_file(const File& file, std::string_view path);

// Gives to the permission bits, owner and group of from. Changing the owner needs
// privileges: a failed chown is ignored when it would not change anything we can
// change (we are not root). false, errno kept, when the mode cannot be set.
bool copy_owner_and_mode(const File& from, const File& to);

// Renames from over to, replacing to atomically (an existing file of another
// spelling is the one replaced), then syncs the directory. false with errno kept.
bool rename_replacing(std::string_view from, std::string_view to);

// Exact-name probes for the fixed names a base keeps beside its files (a change
// marker, a pack's temporaries), named after the data file as opened: no lookup
// without regard to case, so a probe costs one system call however many files the
// directory holds.
bool exists_exactly(std::string_view path);
// Creates path exclusively (mode 0666 less umask) and closes it. false, errno kept
// (EEXIST when it exists).
bool create_exactly(std::string_view path);
bool remove_exactly(std::string_view path);

}  // namespace vorla::platform
