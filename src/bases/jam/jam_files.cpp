/*
 * Opens, locks and closes the three files of a JAM base and reads or writes its base header. A
 * writer opens the files, calls lock_base, does its work and then calls unlock_base; the lock is
 * taken through the open header file, so closing that file first leaves nothing to unlock.
 * Failures of the lock and of header reads and writes are left in one number shared by the whole
 * process.
 */
#include "bases/jam/jam_files.h"

#include "package/fatal.h"
#include "package/log.h"
#include "util/text.h"

namespace vorla::jam {

// Success in this file leaves the number as it was, so read it only after a call has reported
// failure.
int& jam_error() {
  static int number = 0;
  return number;
}

void JamFiles::close() {
  jhr.close();
  jdt.close();
  jdx.close();
}

bool try_open_jam(const std::string& base, JamFiles& files) {
  files.close();
  files.base = base;
  // The chain stops at the first failure and leaves earlier files open in files; is_open() is then
  // false, and the next close() releases them.
  return files.jhr.open(base + ".jhr", platform::File::kReadWrite) &&
         files.jdt.open(base + ".jdt", platform::File::kReadWrite) &&
         files.jdx.open(base + ".jdx", platform::File::kReadWrite);
}

void open_jam(const std::string& base, JamFiles& files) {
  files.close();
  files.base = base;
  struct Part {
    platform::File* file;
    const char* ext;
  } parts[] = {{&files.jhr, "jhr"}, {&files.jdt, "jdt"}, {&files.jdx, "jdx"}};
  for (const Part& p : parts) {
    std::string name = base + "." + p.ext;
    if (p.file->open(name, platform::File::kReadWrite)) continue;
    // Taken before close(), whose own system calls could replace the error of the failed open.
    std::string err = platform::last_error_text();
    files.close();
    fatal_after_error("open", name, err, strfmt("openJAM: error opening *.%s file", p.ext));
  }
}

LockResult lock_base(JamFiles& files) {
  if (!files.jhr.lock(0, 1)) {
    debug_log(0, "error locking JAM base\n");
    jam_error() = kErrLock;
    return LockResult::kBusy;
  }
  // Must follow the lock: checked earlier, a pack could still swap the files between check and
  // lock.
  if (!platform::names_open_file(files.base + ".jhr", files.jhr) ||
      !platform::names_open_file(files.base + ".jdt", files.jdt) ||
      !platform::names_open_file(files.base + ".jdx", files.jdx)) {
    files.jhr.unlock(0, 1);
    return LockResult::kReplaced;
  }
  debug_log(3, "JAM base locked OK\n");
  return LockResult::kLocked;
}

void unlock_base(JamFiles& files) {
  if (files.jhr.unlock(0, 1))
    debug_log(3, "JAM base unlocked OK\n");
  else
    debug_log(0, "error unlocking JAM base\n");
}

bool read_base_header(JamFiles& files, BaseHeader& out) {
  BaseHeaderBytes b;
  if (!files.jhr.read_at(0, b.data(), b.size())) {
    jam_error() = kErrRead;
    return false;
  }
  out = decode_base_header(b.data());
  return true;
}

bool write_base_header(JamFiles& files, const BaseHeader& header) {
  BaseHeaderBytes b = encode_base_header(header);
  if (!files.jhr.write_at(0, b.data(), b.size())) {
    jam_error() = kErrWrite;
    return false;
  }
  return true;
}

std::uint64_t index_records(const JamFiles& files) {
  std::int64_t size = files.jdx.size();
  // A torn tail is dropped by the division: 20 bytes give 2 records.
  return size < 0 ? 0 : static_cast<std::uint64_t>(size) / kIndexRecordSize;
}

std::string pack_marker_name(const std::string& base) { return base + ".jpk"; }

}  // namespace vorla::jam
