// The three open files of a JAM base, the base lock, the error number and the
// bounded reads that every operation on a base shares.
//
// Writers exclude each other with an exclusive lock on the first byte of the
// header file, taken without waiting and held for one add, write back, delete or
// pack. After locking, a writer checks that the three names still lead to its open
// files: a pack (ours or another program's) replaces them, and a lock on a file
// that no longer has a name excludes nobody.
#pragma once

#include <cstdint>
#include <string>

#include "bases/jam/jam_format.h"
#include "platform/fs.h"

namespace vorla::jam {

// The JAM error number of the last operation: 0 none, 7 seek, 9 read or short
// file, 10 write, 15 lock failed, 18 end of the area, 19 no header signature, 20
// another revision, 21 the base was replaced (packed) under the message in memory,
// -1 memory or truncation failure during a pack.
inline constexpr int kErrNone = 0;
inline constexpr int kErrSeek = 7;
inline constexpr int kErrRead = 9;
inline constexpr int kErrWrite = 10;
inline constexpr int kErrLock = 15;
inline constexpr int kErrEnd = 18;
inline constexpr int kErrSignature = 19;
inline constexpr int kErrRevision = 20;
inline constexpr int kErrReplaced = 21;
inline constexpr int kErrPack = -1;
// The one process-wide JAM error number.
int& jam_error();

struct JamFiles {
  std::string base;  // the area path: the three names are base + ".jhr" etc.
  platform::File jhr, jdt, jdx;

  bool is_open() const { return jhr.is_open() && jdt.is_open() && jdx.is_open(); }
  void close();
};

// Opens the three files of base for reading and writing. Fatal when one cannot be
// opened: the system error for its path is printed, then "openJAM: error opening
// *.jhr file" (or *.jdt, *.jdx). Files opened before are closed first.
void open_jam(const std::string& base, JamFiles& files);
// The same without the fatal end: false (and errno) when a file cannot be opened.
bool try_open_jam(const std::string& base, JamFiles& files);

enum class LockResult { kLocked, kBusy, kReplaced };
// Locks the base. kBusy: another writer holds it; "error locking JAM base\n" is
// logged at level 0 and the error number is 15. kReplaced: the base was replaced
// since files were opened (nothing logged, lock released again). kLocked: "JAM
// base locked OK\n" at level 3.
LockResult lock_base(JamFiles& files);
// Releases the lock: "JAM base unlocked OK\n" at level 3, or "error unlocking JAM
// base\n" at level 0.
void unlock_base(JamFiles& files);

// The base header. false with error 9 when the header file is shorter than it.
bool read_base_header(JamFiles& files, BaseHeader& out);
// Writes the base header at 0; false with error 10.
bool write_base_header(JamFiles& files, const BaseHeader& header);

// The number of whole index records in the index file (a torn last record is not
// counted); 0 when its size cannot be had.
std::uint64_t index_records(const JamFiles& files);

// The name of the marker file that a pack leaves while it renames its new files.
std::string pack_marker_name(const std::string& base);

}  // namespace vorla::jam
