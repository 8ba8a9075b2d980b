// Unpacking the arcmail of an inbound directory, so that no packet is lost.
//
// An archiver is never trusted with the inbound itself: it extracts into a private
// directory inside the inbound (".vorla-unpack/files/"), where a member of another
// case, a same-name packet, a link or a sub-directory cannot hide, replace or
// escape anything. Only the regular files found there (lstat, no link followed,
// no directory entered) whose names match "*.pkt" in any case are packets.
//
// An archive is done with exactly once. The archive is renamed into the private
// directory once every packet of it lies fsynced beside it: that rename is the
// commit. Then the packets move into the inbound without replacing anything (a
// new unique name on a clash), the inbound is fsynced and the private directory
// with the archive goes. A run killed before the commit leaves the archive in the
// inbound and a private directory that the next Unpack throws away; one killed
// after it leaves the archive in the private directory, and the next Unpack moves
// the rest of its packets in. One Unpack at a time works in an inbound: it holds
// an exclusive lock on ".vorla-unpack.lock" there, and a second one skips it.
#pragma once

#include <string>

namespace vorla {

// Names inside the inbound.
inline constexpr const char* kUnpackDir = ".vorla-unpack/";
inline constexpr const char* kUnpackFiles = ".vorla-unpack/files/";
inline constexpr const char* kUnpackLock = ".vorla-unpack.lock";

// Unpacks every arcmail archive (is_arcmail_name, not empty) of dir, a checked
// directory ending with '/' ("" the current directory). An archive is deleted
// only when its archiver returned 0 and it held at least one packet and nothing
// else that could be one; otherwise it stays (logged at level 0). Logs each
// archive at level 1 ("Unpacking archive: %s - ok\n") or 0 ("... - error: packer
// reported %d\n"); prints the same when CHAT is on. Returns the number of archives
// unpacked.
int unpack_inbound(const std::string& dir);

// Unpack (handler in package/functions/archives.cpp): argument is "@path DIR" (any
// beginning of "@path" down to "@", without regard to case) or the tag of a PATH
// block, whose first path is the inbound; macros are expanded. Fatal, with prefix
// first: "%s compress configuration not defined\n", "%s syntax: `%s'\n" (no
// directory after @path), "%s block undefined : `%s'\n", "%s Path not found : `%s'".
void unpack(const std::string& argument, const std::string& prefix);

}  // namespace vorla
