// Files in directories shared with other programs: new files published whole under
// a name that nobody else has taken, and replacements that land only on the file
// they were meant for.
//
// A tosser, a mailer and other scripts may work in the same directory at any
// moment, and any process may be killed at any instant. So a file is never written
// in place under its final name: it is written under a temporary name unique to
// this process (a hidden name in the same directory, created exclusively), synced,
// and then either linked to its final name (link() fails when the name is taken,
// by a file, a directory or a dangling link) or exchanged with the file it
// replaces (renameat2 RENAME_EXCHANGE, which fails when that file has gone). A
// killed run leaves at most a hidden temporary file, never a partial one under a
// final name; leftover temporary files are never reused, as each name is created
// exclusively.
#pragma once

#include "platform/fs.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vorla::platform {

// Identity of an open descriptor (fstat); invalid when that fails.
FileIdentity identity_of(int fd);

// True when an entry of path's name exists in its directory in exactly that
// spelling or in any other case spelling (an entry of any kind: a directory or a
// dangling symbolic link count). A short name (few letters) is tried spelling by
// spelling with lstat; only a longer one lists the directory. The directory part
// must be spelled as on disk.
bool name_taken(std::string_view path);

// A new file's contents under a temporary name, waiting to be published or to
// replace a file. The temporary file is removed by the destructor unless it was
// published or swapped in. Not copyable.
class StagedFile {
 public:
  StagedFile() = default;
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // Writes data to a new hidden file in dir (spelled as on disk, ending in '/', or
  // "" for the current directory) named after stem and unique to this process, and
  // syncs it. With like valid, the file takes like's owner (when we may set it),
  // group and mode; a new file otherwise gets mode 0666 less umask. false with
  // errno kept when it cannot be created or written; nothing is then left behind.
  bool write(std::string_view dir, std::string_view stem, std::string_view data,
             const FileIdentity* like = nullptr);

  // Gives the staged file the name final_path (in the same directory) with link(),
  // removes the temporary name and syncs the directory. false with errno EEXIST
  // when the name is taken in any spelling (name_taken; the caller that has just
  // made that test says so with spellings_checked, and only the exact name is then
  // left to link() to refuse), the staged file kept for another try; false with
  // another errno on other failures.
  bool publish(std::string_view final_path, bool spellings_checked = false);

  // Puts the staged file in place of final_path, but only while final_path still
  // holds the file expected: the two are exchanged atomically and what came out is
  // checked. false, final_path untouched, with errno ENOENT when final_path has
  // gone (nothing is recreated) or ESTALE when it holds another file than expected
  // (the exchange is undone). On a file system that cannot exchange, a plain
  // rename follows a check that final_path still holds the expected file.
  bool replace(std::string_view final_path, const FileIdentity& expected);

  const std::string& temp_path() const { return temp_; }

 private:
  void discard();
  std::string temp_;
};

}  // namespace vorla::platform
