// The Linux file-system layer: every POSIX file call of the package goes through here.
//
// Names are looked up the way the original file systems did, without regard to case:
// when no entry of exactly the given name exists, the entry of that directory whose
// name equals it without regard to (ASCII) case is used. New files keep the spelling
// they were given. A backslash in a path is a directory separator.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace vorla::platform {

// Backslashes become '/'.
std::string native_path(std::string_view path);
bool is_absolute(std::string_view path);
// The directory part of a path including its trailing '/', or "" for a bare name.
std::string dir_part(std::string_view path);
std::string file_part(std::string_view path);

// The existing spelling of path: each component that does not exist exactly is
// replaced by a case-insensitive match in its directory (the smallest name in byte
// order when several match). From the first component that matches nothing on, the
// rest comes back as given. Backslashes become '/'; "./", "..", absolute or
// relative form and a trailing '/' are kept.
std::string resolve(std::string_view path);

bool exists(std::string_view path);
bool is_directory(std::string_view path);
bool is_regular_file(std::string_view path);
// A directory that can be entered (stat + access(X_OK)); never chdir.
bool can_enter_directory(std::string_view path);

struct DirEntry {
  std::string name;  // as stored on disk
  std::uint64_t size = 0;
  std::time_t mtime = 0;
  bool is_dir = false;
};

// Wildcard match of '*' and '?' without regard to ASCII case. '*' is any run of
// characters, '?' exactly one, as on Unix: there are no DOS-style short matches,
// so "*.*" needs a dot and "*.???" a three-character extension.
bool wildcard_match(std::string_view pattern, std::string_view name);

enum class FindKind {
  kFiles,        // normal files: regular files whose names do not start with '.'
  kDirectories,  // real directories other than "." and ".." (names with '.' first too)
  kAll,          // both
};
// Entries of dir (resolved without regard to case; "" is the current directory)
// matching pattern, with their on-disk names, sorted by name in byte order so the
// result does not depend on the file system. A symbolic link counts as what it
// points to. An unreadable or missing directory gives an empty list.
// Without status, size and mtime stay 0 and an entry costs a stat only where the
// directory does not say what it is (a link, or a file system without types).
// A caller that puts the entries in an order of its own may take them as listed.
enum class FindStatus { kWith, kWithout };
enum class FindOrder { kByName, kAsListed };
std::vector<DirEntry> find(std::string_view dir, std::string_view pattern,
                           FindKind kind = FindKind::kFiles,
                           FindStatus status = FindStatus::kWith,
                           FindOrder order = FindOrder::kByName);

// Stat of one entry; false when it does not exist.
bool stat_entry(std::string_view path, DirEntry& out);

// Entries of a private directory, taken as they are (no lookup without regard to
// case below dir, no link followed): every name but "." and "..", in byte order;
// empty when dir cannot be read.
std::vector<std::string> list_directory(std::string_view dir);
// lstat of path: a regular file itself, not a link to one.
bool is_plain_regular_file(std::string_view path);
// lstat of path: a real directory, not a link to one.
bool is_plain_directory(std::string_view path);
// Removes path; a directory with everything below it. Links are removed, never
// followed. false (errno kept) when something could not be removed; a path that
// does not exist is a success.
bool remove_tree(std::string_view path);

// path made absolute against the current directory (a trailing '/' kept); an
// absolute path as it is. Backslashes become '/'.
std::string absolute_path(std::string_view path);

// What tells one version of a file from another without reading it: the file
// (device and inode), its size and its modification time to the nanosecond. A file
// replaced by rename, rewritten or truncated compares unequal.
// The owner, group and mode are carried along for a replacement to take over; they
// are no part of the comparison.
struct FileIdentity {
  std::uint64_t device = 0, inode = 0, size = 0;
  std::int64_t mtime_sec = 0, mtime_nsec = 0;
  std::uint32_t uid = 0, gid = 0, mode = 0;  // mode: permission bits only
  bool valid = false;
  // Same device, inode, size and last-write time (both valid).
  bool same_file(const FileIdentity& o) const {
    return valid && o.valid && device == o.device && inode == o.inode && size == o.size &&
           mtime_sec == o.mtime_sec && mtime_nsec == o.mtime_nsec;
  }
  bool operator==(const FileIdentity& o) const { return same_file(o); }
};
// The identity of a stat result.
FileIdentity identity_from(const struct stat& st);
// The identity of the regular file at path: the exact name is tried first (one
// stat, the cheap case for a name already found on disk), then the spelling found
// without regard to case. false (out unchanged) when there is no such regular file.
bool file_identity(std::string_view path, FileIdentity& out);

// Opens a stdio stream (binary; no text translation; not inherited by programs
// started later). A mode for reading ("r", "r+") opens only a regular file: a
// device, FIFO or directory fails (EINVAL, EISDIR) without waiting or reading. The name is resolved without regard to case in every mode, so
// "w" truncates an existing file of another spelling instead of creating a twin;
// a new file gets the spelling given. nullptr on failure with errno kept.
std::FILE* open_stream(std::string_view path, const char* mode);

// Removes the file of any spelling; false with errno kept (ENOENT: none).
bool remove_file(std::string_view path);
// Renames from (resolved) to the spelling given for to (its directory resolved).
// Never replaces: fails with EEXIST when to exists in any spelling, unless that is
// from itself, which makes a change of case only possible (and a rename onto the
// very same name a success that does nothing).
bool rename_file(std::string_view from, std::string_view to);
// One level; mode 0777 less umask. Fails (EEXIST) when any spelling exists.
bool make_directory(std::string_view path);
// Gives the owner write permission (the lifting of a read-only attribute).
bool make_writable(std::string_view path);
// Sets the last-write time; the access time is left alone.
bool set_mtime(std::string_view path, std::time_t t);

// Reads a whole file; false when it cannot be opened or read, or is no regular
// file (a device or FIFO is never read: EINVAL).
bool read_file(std::string_view path, std::string& out);
// Where replace_file failed: the temporary file could not be opened, or it could
// not be written, synced, given the replaced file's owner and mode, or renamed.
enum class ReplaceStep { kNone, kOpen, kWrite };
// Writes data to temp_path (created or truncated), fsyncs it and renames it over
// final_path (an existing file of another spelling is the one replaced), which is
// replaced atomically; the directory is then synced as well. A replaced file's
// owner, group and mode carry over to the new one; when the owner cannot be kept
// (EPERM for a user who may not give files away) the replacement fails rather than
// change it. On failure the temporary file is removed (unless it could not even be
// opened, when it may not be ours, or is no regular file: EINVAL), final_path is
// untouched, *failed_at (when given) tells the step, and false comes back with
// errno kept.
bool replace_file(std::string_view final_path, std::string_view temp_path,
                  std::string_view data, ReplaceStep* failed_at = nullptr);

// strerror of errno, for messages that print "the C library's error text".
// A name beside path for a temporary file of this process: path followed by
// ".<process id>.tmp". No other process makes the same name; a leftover of a killed
// run of this process id is simply overwritten.
std::string process_temp_path(std::string_view path);

std::string last_error_text();
int last_error();

// A file descriptor with the operations the message bases need. Not copyable.
// Descriptors are close-on-exec: programs we start never hold our files or locks.
class File {
 public:
  enum Mode {
    kRead,            // existing file, read only
    kReadWrite,       // existing file
    kCreate,          // create or truncate, read and write
    kCreateExclusive, // O_CREAT|O_EXCL: fails if it exists (any case spelling too)
    kOpenOrCreate,    // read and write, created when missing, not truncated
    kAppend,          // write at the end, created when missing
  };
  File() = default;
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;

  // Only a regular file is opened, in every mode but kAppend: a device, FIFO or
  // directory fails at once (EINVAL, EISDIR), never waiting for a FIFO's writer.
  // Resolves the name without regard to case in every mode: an existing file of
  // any spelling is the one opened (kCreate truncates it, kCreateExclusive fails
  // on it with EEXIST); a new file gets the spelling given, mode 0666 less umask.
  // Closes a file already open first. false with errno kept on failure.
  bool open(std::string_view path, Mode mode);
  // Keeps errno as it was.
  void close();
  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  // The file as it was when opened (not valid for kAppend): what a caller would
  // otherwise ask fstat for again.
  const FileIdentity& opened_identity() const { return opened_; }

  // Full reads and writes: false on error or (for read) short file, errno 0 then.
  // Offsets past INT64_MAX fail with EINVAL. On a kAppend file Linux puts every
  // write at the end whatever the offset, so use append() there.
  bool read_at(std::uint64_t offset, void* buf, std::size_t n);
  bool write_at(std::uint64_t offset, const void* buf, std::size_t n);
  // Reads up to n bytes at offset; returns bytes read or -1.
  long read_some(std::uint64_t offset, void* buf, std::size_t n);
  bool append(const void* buf, std::size_t n);
  bool truncate(std::uint64_t size);
  bool sync();
  // -1 on error.
  std::int64_t size() const;

  // Open-file-description byte-range locks, never waiting. A failed lock fails at
  // once (errno EAGAIN). Locks belong to this File's descriptor and go with its
  // last close; they conflict with another File's locks in this same process too,
  // and closing some other descriptor of the file leaves them alone. Length 0
  // means to the end of the file and beyond (fcntl's rule). A shared lock needs a
  // readable file, an exclusive one a writable file (EBADF otherwise).
  //
  // Once a File has taken a lock, a later open() of the same file (same inode) in
  // this process shares its descriptor, and with it the lock, instead of opening
  // a new description whose locks would conflict with our own (a base that this
  // process holds locked is not "busy" to this process). Sharing needs the first
  // descriptor to allow the access asked for; kAppend never shares. The shared
  // descriptor is closed with the last File that uses it.
  bool lock(std::uint64_t offset, std::uint64_t length, bool exclusive = true);
  bool unlock(std::uint64_t offset, std::uint64_t length);

  struct Shared;  // an entry of the process's table of locked descriptors

 private:
  void share_for_locks();
  int fd_ = -1;
  std::string path_;
  Shared* shared_ = nullptr;  // the table entry of a shared descriptor, or nullptr
  FileIdentity opened_;
};

}  // namespace vorla::platform

namespace vorla::platform {

// ---- Multi-file bases replaced whole (JAM pack) -----------------------------

// True when path (resolved without regard to case) names the very file that file
// has open (same device and inode): a writer that took a lock checks with it that
// the base was not replaced by another process meanwhile.
bool names_open_file(std::string_view path, const File& file);
// Gives to the owner, group and permission bits of from, as far as this process may
// (a failed chown is ignored: only root may give a file away). false when the
// mode cannot be set.
bool copy_owner_and_mode(const File& from, const File& to);
// Renames from over to (its existing spelling when there is one), replacing it
// atomically, then syncs the directory. false with errno kept.
bool rename_over(std::string_view from, std::string_view to);
// Whether an entry of exactly this name exists (no search for other spellings:
// for names only this package creates, checked once per message).
bool exists_exactly(std::string_view path);
// Publishes the complete file from under the new name to (link(), then nothing
// else): fails with EEXIST, changing nothing, when to exists. from stays.
bool link_new(std::string_view from, std::string_view to);

}  // namespace vorla::platform
