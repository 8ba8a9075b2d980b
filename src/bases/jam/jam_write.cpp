/*
 * Appends, rewrites and deletes single messages in the three files of a base, .jhr (headers), .jdx
 * (index) and .jdt (texts). The three public calls clear jam_error, take the base lock and hold it
 * through a LockGuard until they return. An add takes its message number and append positions from
 * file sizes measured under that lock. Update and delete first compare the caller's StoredMessage
 * with the index and header on disk. Failures leave as a BaseStatus, with jam_error set alongside
 * in most cases.
 */
#include "bases/jam/jam_write.h"

#include <ctime>
#include <string>

#include "package/log.h"
#include "util/text.h"

namespace vorla::jam {

namespace {

// Offsets are stored in 32 bits, so sums are made in 64 bits and compared with this before they
// are narrowed; otherwise they would wrap round to the start of a file.
constexpr std::uint64_t kMaxOffset = 0xFFFFFFFFu;

// Releases the base lock when the operation leaves, on every path.
class LockGuard {
 public:
  // Create it only after lock_base has answered kLocked, since the destructor unlocks
  // unconditionally.
  explicit LockGuard(JamFiles& files) : files_(files) {}
  ~LockGuard() { unlock_base(files_); }
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;

 private:
  JamFiles& files_;
};

// Call it straight after the failed operation: the system error is fetched first, before building
// the status could disturb it.
BaseStatus write_failed(const JamFiles& files, const char* ext) {
  int err = platform::last_error();
  jam_error() = kErrWrite;
  return BaseStatus::Make(BaseCode::kIoError, files.base + ext, err);
}

BaseStatus read_failed(const JamFiles& files, const char* ext) {
  // A read can fail without a system error, for instance when the file is too short. An error of 0
  // is therefore reported as kCorrupt, any other as kIoError.
  int err = platform::last_error();
  jam_error() = kErrRead;
  return BaseStatus::Make(err ? BaseCode::kIoError : BaseCode::kCorrupt, files.base + ext, err);
}

// Joins header and subfields in one buffer so that callers can put both on disk with a single
// write.
std::string header_image(const MessageHeader& header, const std::string& subfields) {
  MessageHeaderBytes b = encode_message_header(header);
  std::string out(reinterpret_cast<const char*>(b.data()), b.size());
  out += subfields;
  return out;
}

// Overwrites a record, or appends one when index equals the record count. It does not sync;
// callers that need the order on disk do so themselves.
bool write_index(JamFiles& files, std::uint64_t index, const IndexRecord& record) {
  IndexRecordBytes b = encode_index_record(record);
  return files.jdx.write_at(index * kIndexRecordSize, b.data(), b.size());
}

// Raises the modification counter and moves the active count by delta. Called
// once the change is in place: the counters only tell (readers are bounded by the
// index), so a failure here is logged and the change stands.
BaseStatus bump_counters(JamFiles& files, int delta) {
  BaseHeader bh;
  if (read_base_header(files, bh)) {
    bh.mod_counter += 1;
    // Only the sign of delta counts: the active count moves by one at most, and stops at 0 if it
    // was already too low.
    if (delta > 0) bh.active_msgs += 1;
    if (delta < 0 && bh.active_msgs > 0) bh.active_msgs -= 1;
    if (write_base_header(files, bh)) return BaseStatus::Ok();
  }
  debug_logf(0, "JAM base `%s': the counters of the base header could not be written: %s\n",
             files.base.c_str(), platform::last_error_text().c_str());
  // The message change has succeeded by now, so an error left here would make it look failed.
  jam_error() = kErrNone;
  return BaseStatus::Ok();
}

// The caller must hold the lock: the sizes read here become the write positions, and another
// writer could otherwise take the same ones.
BaseStatus add_locked(JamFiles& files, const ActiveMessage& message, const TextLines& text,
                      bool echomail, long& number) {
  BaseHeader bh;
  if (!read_base_header(files, bh)) return read_failed(files, ".jhr");
  const std::uint64_t index = index_records(files);
  const std::int64_t jhr_size = files.jhr.size();
  const std::int64_t jdt_size = files.jdt.size();
  if (jhr_size < 0 || jdt_size < 0) return read_failed(files, ".jhr");

  JamImage img = message_to_jam(message, text, MessageHeader(), echomail, nullptr,
                                std::time(nullptr));
  // Numbers follow the index position: with base number 1 and 5 records, the new record has index
  // 5 and the message number 6.
  const std::uint64_t n = bh.base() + index;
  const std::uint64_t header_end = static_cast<std::uint64_t>(jhr_size) + kMessageHeaderSize +
                                   img.subfield_bytes.size();
  const std::uint64_t text_end = static_cast<std::uint64_t>(jdt_size) + img.text.size();
  // Checked before the first write, so a full base is left untouched.
  if (n > kMaxOffset || header_end > kMaxOffset || text_end > kMaxOffset) {
    jam_error() = kErrWrite;
    debug_logf(0, "JAM add: base `%s' is full (32-bit offsets)\n", files.base.c_str());
    return BaseStatus::Make(BaseCode::kCorrupt, files.base + ".jhr");
  }
  img.header.message_number = static_cast<std::uint32_t>(n);
  img.header.text_offset = static_cast<std::uint32_t>(jdt_size);

  // Text, then header, each synced, before the index record that publishes them.
  if (!img.text.empty()) {
    if (!files.jdt.write_at(static_cast<std::uint64_t>(jdt_size), img.text.data(),
                            img.text.size()) ||
        !files.jdt.sync())
      return write_failed(files, ".jdt");
  }
  std::string hdr = header_image(img.header, img.subfield_bytes);
  if (!files.jhr.write_at(static_cast<std::uint64_t>(jhr_size), hdr.data(), hdr.size()) ||
      !files.jhr.sync())
    return write_failed(files, ".jhr");
  // Until this record is written, a failure leaves only unreferenced bytes at the ends of the
  // other two files.
  if (!write_index(files, index, {img.to_crc, static_cast<std::uint32_t>(jhr_size)}) ||
      !files.jdx.sync())
    return write_failed(files, ".jdx");
  bump_counters(files, +1);
  number = static_cast<long>(n);
  return BaseStatus::Ok();
}

// Under the lock: the index record of stored still points at its header, and that
// header is a live message.
BaseStatus check_still_there(JamFiles& files, const StoredMessage& stored, MessageHeader& now) {
  // The checks run from index to header, and each read happens only if the step before held, so hb
  // is decoded only when it was filled.
  IndexRecordBytes ib;
  MessageHeaderBytes hb;
  bool ok = files.jdx.read_at(stored.index * kIndexRecordSize, ib.data(), ib.size());
  if (ok) {
    IndexRecord r = decode_index_record(ib.data());
    ok = !r.empty() && r.header_offset == stored.header_offset &&
         files.jhr.read_at(stored.header_offset, hb.data(), hb.size());
  }
  if (ok) {
    // Hands the header as it is on disk now to the caller, which may differ from the copy in
    // stored.
    now = decode_message_header(hb.data());
    ok = now.signature_ok() && !(now.attribute & attr::kDeleted);
  }
  if (!ok) {
    jam_error() = kErrReplaced;
    debug_logf(0, "JAM base `%s': the message in memory was changed by another program\n",
               files.base.c_str());
    return BaseStatus::Make(BaseCode::kNotFound, files.base + ".jhr");
  }
  return BaseStatus::Ok();
}

// Unlike jam_add, a replaced base is not opened again here: the index and header offset in stored
// belong to the old files and could name another message in the new ones.
BaseStatus lock_for_message(JamFiles& files) {
  switch (lock_base(files)) {
    case LockResult::kLocked:
      return BaseStatus::Ok();
    case LockResult::kBusy:
      return BaseStatus::Make(BaseCode::kBusy, files.base + ".jhr");
    case LockResult::kReplaced:
      break;
  }
  jam_error() = kErrReplaced;
  debug_logf(0, "JAM base `%s' was packed by another program since it was opened\n",
             files.base.c_str());
  return BaseStatus::Make(BaseCode::kNotFound, files.base + ".jhr");
}

}  // namespace

BaseStatus jam_add(JamFiles& files, const ActiveMessage& message, const TextLines& text,
                   bool echomail, long& number) {
  jam_error() = kErrNone;
  JamFiles fresh;
  JamFiles* target = &files;
  // A base replaced under us is opened again; a pack in a loop cannot starve us
  // for long, but the attempts are bounded all the same.
  for (int attempt = 0; attempt < 8; ++attempt) {
    switch (lock_base(*target)) {
      case LockResult::kBusy:
        return BaseStatus::Make(BaseCode::kBusy, files.base + ".jhr");
      case LockResult::kReplaced:
        // Only the local handle moves to the new base; the caller's files stay as they were.
        if (!try_open_jam(files.base, fresh)) return read_failed(files, ".jhr");
        target = &fresh;
        continue;
      case LockResult::kLocked: {
        // The guard's scope ends before fresh is destroyed, so the unlock still finds its files
        // open.
        LockGuard unlock(*target);
        return add_locked(*target, message, text, echomail, number);
      }
    }
  }
  jam_error() = kErrLock;
  return BaseStatus::Make(BaseCode::kBusy, files.base + ".jhr");
}

BaseStatus jam_update(JamFiles& files, StoredMessage& stored, const ActiveMessage& message,
                      const TextLines& text, bool echomail) {
  jam_error() = kErrNone;
  BaseStatus s = lock_for_message(files);
  if (!s.ok()) return s;
  LockGuard unlock(files);
  MessageHeader current;
  s = check_still_there(files, stored, current);
  if (!s.ok()) return s;

  const MessageHeader& old = stored.original.header;
  JamImage img = message_to_jam(message, text, old, echomail, &stored.original,
                                std::time(nullptr));
  const std::int64_t jhr_size = files.jhr.size();
  const std::int64_t jdt_size = files.jdt.size();
  if (jhr_size < 0 || jdt_size < 0) return read_failed(files, ".jhr");

  // The same text stays where it is; any other goes to the end, so the old copy
  // is whole until the header that points at the new one is written.
  bool same_text = false;
  // Comparing lengths first avoids reading the old text when it cannot match.
  if (img.text.size() == old.text_len) {
    std::string was(old.text_len, '\0');
    same_text = files.jdt.read_at(old.text_offset, was.data(), was.size()) && was == img.text;
  }
  if (same_text) {
    img.header.text_offset = old.text_offset;
  } else {
    const std::uint64_t end = static_cast<std::uint64_t>(jdt_size) + img.text.size();
    if (end > kMaxOffset) return write_failed(files, ".jdt");
    img.header.text_offset = static_cast<std::uint32_t>(jdt_size);
    if (!img.text.empty() &&
        (!files.jdt.write_at(static_cast<std::uint64_t>(jdt_size), img.text.data(),
                             img.text.size()) ||
         !files.jdt.sync()))
      return write_failed(files, ".jdt");
  }

  std::string hdr = header_image(img.header, img.subfield_bytes);
  std::uint32_t new_offset = stored.header_offset;
  // With equal subfield lengths the new image covers exactly the old bytes. Growing from 40 to 52
  // bytes would run 12 bytes into whatever follows, so it takes the other branch.
  if (img.header.subfield_len == old.subfield_len) {
    // One write switches the message to its new form.
    if (!files.jhr.write_at(stored.header_offset, hdr.data(), hdr.size()))
      return write_failed(files, ".jhr");
    // The offset is the same, but the receiver's checksum may have changed.
    if (!write_index(files, stored.index, {img.to_crc, new_offset}))
      return write_failed(files, ".jdx");
  } else {
    const std::uint64_t end = static_cast<std::uint64_t>(jhr_size) + hdr.size();
    if (end > kMaxOffset) return write_failed(files, ".jhr");
    new_offset = static_cast<std::uint32_t>(jhr_size);
    // Synced before the index is repointed, so the record cannot lead to a header that is not yet
    // on disk.
    if (!files.jhr.write_at(new_offset, hdr.data(), hdr.size()) || !files.jhr.sync())
      return write_failed(files, ".jhr");
    if (!write_index(files, stored.index, {img.to_crc, new_offset}) || !files.jdx.sync())
      return write_failed(files, ".jdx");
    // Only now is the old copy let go of: deleted, without text, until a pack.
    MessageHeader gone = current;
    gone.attribute |= attr::kDeleted;
    // When the text was unchanged, the new header points at the same bytes, so the old one gives
    // up its claim to them.
    gone.text_len = 0;
    MessageHeaderBytes gb = encode_message_header(gone);
    if (!files.jhr.write_at(stored.header_offset, gb.data(), gb.size()))
      // No index record points at the old copy any more: only a pass over the
      // header file could meet it. The write back stands.
      debug_logf(0, "JAM base `%s': the old copy at %u could not be marked deleted\n",
                 files.base.c_str(), stored.header_offset);
  }
  // A delta of 0 raises the modification counter and leaves the active count alone.
  bump_counters(files, 0);

  // Later calls compare this offset with the index, so without the refresh a second write back
  // would end in kNotFound. The index position has not changed.
  stored.header_offset = new_offset;
  stored.original.header = img.header;
  stored.original.subfields = std::move(img.subfields);
  stored.original.has_orig = stored.original.has_dest = true;
  stored.original.orig = message.from_address;
  stored.original.dest = message.to_address;
  return BaseStatus::Ok();
}

BaseStatus jam_delete(JamFiles& files, const StoredMessage& stored) {
  jam_error() = kErrNone;
  BaseStatus s = lock_for_message(files);
  if (!s.ok()) return s;
  LockGuard unlock(files);
  MessageHeader current;
  s = check_still_there(files, stored, current);
  if (!s.ok()) return s;
  // Sets the bit in the header just read from disk, keeping its other fields; subfields and text
  // stay until a pack.
  current.attribute |= attr::kDeleted;
  MessageHeaderBytes hb = encode_message_header(current);
  if (!files.jhr.write_at(stored.header_offset, hb.data(), hb.size()))
    return write_failed(files, ".jhr");
  // The slot is blanked rather than removed, because taking it out would shift the numbers of all
  // later messages. If this write fails, the record still points at a header marked deleted, which
  // check_still_there and the pack both refuse to treat as live.
  if (!write_index(files, stored.index, IndexRecord{kNoCrc, kNoCrc}))
    return write_failed(files, ".jdx");
  return bump_counters(files, -1);
}

}  // namespace vorla::jam
