// Frames, header and index of a squish base, the lock and the interrupted changes,
// and reading. The changes themselves are in squish_changes.cpp, the repair in
// squish_repair.cpp, the pack in squish_pack.cpp.
#include "bases/squish/squish_store.h"

#include <unordered_set>

#include "bases/squish/squish_error.h"
#include "package/log.h"
#include "platform/fs.h"

namespace vorla::squish {

std::string data_name(const std::string& base) { return base + ".sqd"; }
std::string index_name(const std::string& base) { return base + ".sqi"; }
// The marker and the pack temporaries are named after the stem that open takes from the data
// file's path, not after the base name the caller gave.
std::string marker_name(const std::string& stem) { return stem + ".sqj"; }
std::string pack_data_name(const std::string& stem) { return stem + ".sqd.pack"; }
std::string pack_index_name(const std::string& stem) { return stem + ".sqi.pack"; }

bool SquishStore::open(const std::string& base) {
  // Also closes the marker file, which belongs to the base opened before.
  close();
  base_ = base;
  if (!data_.open(data_name(base), platform::File::kReadWrite) ||
      !index_.open(index_name(base), platform::File::kReadWrite))
    return false;
  const std::string& path = data_.path();
  // Cuts the four characters of ".sqd": "/b/area.sqd" gives "/b/area". A path of four characters
  // or fewer falls back to the base name.
  stem_ = path.size() > 4 ? path.substr(0, path.size() - 4) : base;
  return true;
}

// The marker must be closed here too: begin_change opens it only when it is not open, and would
// otherwise write into the marker of the former base.
void SquishStore::close() {
  data_.close();
  index_.close();
  marker_file_.close();
}

bool SquishStore::reopen() {
  // A copy, since open assigns base_ from the reference it is given.
  std::string base = base_;
  return open(base);
}

// '1' means a change began and did not end. A marker that is missing, empty or cannot be opened
// counts as finished, and a missing one is not created. The file stays open for begin_change and
// end_change to write.
bool SquishStore::marker_says_unfinished() {
  if (!marker_file_.is_open()) {
    if (!platform::exists_exactly(marker_name(stem_))) return false;
    if (!marker_file_.open(marker_name(stem_), platform::File::kReadWrite)) return false;
  }
  char c = 0;
  return marker_file_.read_some(0, &c, 1) == 1 && c == '1';
}

// Asked without the lock, so the answer may describe a change still running elsewhere; select
// looks again once it holds the lock.
bool SquishStore::leftovers_exist() {
  return marker_says_unfinished() || platform::exists_exactly(pack_data_name(stem_)) ||
         platform::exists_exactly(pack_index_name(stem_));
}

// ---- Header, frames, index records -------------------------------------------

bool SquishStore::read_base(BaseHeader& header) {
  std::uint8_t b[kBaseHeaderSize];
  long got = data_.read_some(0, b, sizeof b);
  // An empty data file fails here too, which is why select handles size 0 before it calls this.
  if (got != static_cast<long>(sizeof b)) {
    debug_logf(3, "read_sqbase: error reading _sqbase header, asked:%d, read:%ld\n",
               static_cast<int>(sizeof b), got);
    set_squish_error(kSqdRead);
    return false;
  }
  header = decode_base_header(b);
  // Only the length is checked. The count and the offsets are held against the files where they
  // are used, in read_index and read_frame.
  if (header.length != kBaseHeaderSize) {
    debug_logf(3, "read_sqbase error: _sqbase corrupted (%d read)\n", header.length);
    set_squish_error(kSqdRead);
    return false;
  }
  return true;
}

bool SquishStore::write_base(const BaseHeader& header) {
  BaseHeaderBytes b = encode_base_header(header);
  // Set before the write, because a write that fails may already have changed some bytes.
  wrote_ = true;
  if (!data_.write_at(0, b.data(), b.size())) {
    // Makes end_change leave the marker at '1' even if the caller reports success, so the next
    // change repairs the base.
    needs_repair_ = true;
    debug_log(2, "update_sqbase: error writing _sqbase\n");
    set_squish_error(kSqdWrite);
    return false;
  }
  return true;
}

bool SquishStore::read_frame(std::uint32_t offset, std::uint16_t expected, FrameHeader& frame) {
  // The checks run from cheap to specific: position, header bytes, id, type, lengths. Callers may
  // follow the links and lengths only after true; after false, frame may hold rejected values.
  std::int64_t size = data_.size();
  // The lower bound rejects 0 and links into the base header. The sum is made in 64 bits:
  // 0xFFFFFFF0 + 28 would wrap to 12 in 32 bits and pass.
  if (offset < kBaseHeaderSize || size < 0 ||
      static_cast<std::uint64_t>(offset) + kFrameHeaderSize > static_cast<std::uint64_t>(size)) {
    debug_logf(2, "goto_frame: lseek error in *.sqd,  asked:%08X, got:%08llX\n", offset,
               static_cast<unsigned long long>(size < 0 ? 0 : size));
    set_squish_error(kSqdSeek);
    return false;
  }
  std::uint8_t b[kFrameHeaderSize];
  long got = data_.read_some(offset, b, sizeof b);
  if (got != static_cast<long>(sizeof b)) {
    debug_logf(2, "read_SQHDR: error reading sqhdr, asked:%d, read:%ld, offset:%08X\n",
               static_cast<int>(sizeof b), got, offset);
    set_squish_error(kSqdRead);
    return false;
  }
  frame = decode_frame_header(b);
  if (frame.id != kFrameId) {
    debug_logf(2, "validate_SQHDR error: invalid ID:%08X in SQHDR at offset %08X\n", frame.id,
               offset);
    set_squish_error(kSqdBadId);
    return false;
  }
  // kFrameAnyMessage lets the repair keep a message whose frame still has type 3; other callers
  // get such a frame refused.
  bool wanted = frame.type == expected ||
                (expected == kFrameAnyMessage &&
                 (frame.type == kFrameMessage || frame.type == kFrameBeingWritten));
  if (!wanted) {
    // A frame being written gets its own error number, apart from the wrong-type error.
    if (frame.type == kFrameBeingWritten) {
      debug_logf(2, "msg is locked at offset %08X\n", offset);
      set_squish_error(kSqMsgLocked);
    } else {
      debug_logf(2,
                 "validate_SQHDR error: invalid frame type in SQHDR, expected: %d, got %d at "
                 "offset %08X\n",
                 expected, frame.type, offset);
      set_squish_error(kSqdBadType);
    }
    return false;
  }
  std::uint64_t end = std::uint64_t{offset} + kFrameHeaderSize + frame.frame_length;
  bool lengths_ok = end <= static_cast<std::uint64_t>(size);
  // The lengths must nest: ctrl_length 10, msg_length 300 and frame_length 320 pass, as 238 + 10
  // <= 300 <= 320. read_message cuts its buffer by these lengths without checking again. A free
  // frame needs only to end inside the file.
  if (expected == kFrameMessage || expected == kFrameAnyMessage)
    lengths_ok = lengths_ok && frame.msg_length <= frame.frame_length &&
                 std::uint64_t{kMsgHeaderSize} + frame.ctrl_length <= frame.msg_length;
  if (!lengths_ok) {
    debug_logf(2,
               "validate_SQHDR error: lengths do not fit at offset %08X (frame %u, msg %u, "
               "ctrl %u, file %lld)\n",
               offset, frame.frame_length, frame.msg_length, frame.ctrl_length,
               static_cast<long long>(size));
    set_squish_error(kSqReadCtrl);
    return false;
  }
  return true;
}

// Writes the 28 header bytes only; the message behind them stays as it is, so links can be changed
// in place.
bool SquishStore::write_frame(std::uint32_t offset, const FrameHeader& frame) {
  FrameHeaderBytes b = encode_frame_header(frame);
  wrote_ = true;
  if (!data_.write_at(offset, b.data(), b.size())) {
    needs_repair_ = true;
    debug_logf(2, "write_SQHDR: error writing sqhdr, asked:%d, written:%d, offset:%08X\n",
               static_cast<int>(b.size()), 0, offset);
    set_squish_error(kSqdWrite);
    return false;
  }
  return true;
}

// The position is in bytes, not records: record 3 is at 36.
bool SquishStore::write_index(std::uint64_t position, const IndexRecord& record) {
  IndexRecordBytes b = encode_index_record(record);
  wrote_ = true;
  if (!index_.write_at(position, b.data(), b.size())) {
    needs_repair_ = true;
    debug_logf(3, "write_SQIDX: error writing *.sqi, asked:%d, written:%d, offset:%08llX\n",
               static_cast<int>(b.size()), 0, static_cast<unsigned long long>(position));
    set_squish_error(kSqiWrite);
    return false;
  }
  return true;
}

bool SquishStore::read_index(std::uint32_t count, std::vector<IndexRecord>& records) {
  records.clear();
  std::int64_t size = index_.size();
  if (size < 0) {
    set_squish_error(kSqiRead);
    return false;
  }
  // A partial record at the end is ignored: 40 bytes hold 3 records.
  std::uint64_t available = static_cast<std::uint64_t>(size) / kIndexRecordSize;
  // An index shorter than count is not an error here. The caller gets the records there are and
  // must compare their number itself, as select and pack do.
  std::uint64_t n = count < available ? count : available;
  std::vector<std::uint8_t> bytes(n * kIndexRecordSize);
  if (n > 0 && !index_.read_at(0, bytes.data(), bytes.size())) {
    debug_log(2, "fill_idx_list: error reading sqi file\n");
    set_squish_error(kSqiRead);
    return false;
  }
  records.reserve(n);
  for (std::uint64_t i = 0; i < n; ++i)
    records.push_back(decode_index_record(bytes.data() + i * kIndexRecordSize));
  return true;
}

long SquishStore::find_index(std::uint32_t offset, std::size_t hint, std::uint32_t count,
                             IndexRecord& record) {
  // The hint is tried first to spare reading the whole index. It may be stale, so the offset
  // decides; a miss leaves the hinted record in the output. Without a match the index is scanned
  // and the first match wins; -1 means either no match or a failed read.
  if (hint < count) {
    std::uint8_t b[kIndexRecordSize];
    if (index_.read_at(std::uint64_t{hint} * kIndexRecordSize, b, sizeof b)) {
      record = decode_index_record(b);
      if (record.offset == offset) return static_cast<long>(hint);
    }
  }
  std::vector<IndexRecord> records;
  if (!read_index(count, records)) return -1;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (records[i].offset == offset) {
      record = records[i];
      return static_cast<long>(i);
    }
  }
  return -1;
}

// ---- Free frames ----------------------------------------------------------------

std::int64_t SquishStore::find_free_frame(const BaseHeader& base, std::uint32_t size,
                                          FrameHeader& frame) {
  // Returns the first frame that is large enough, 0 if none is, or -1 for a broken chain. The
  // 64-bit result keeps offsets above 0x7FFFFFFF apart from -1. On a match, frame holds its
  // header, with the links take_free_frame needs.
  std::int64_t file_size = data_.size();
  // A chain longer than the file holds frames is a loop.
  std::uint64_t limit = file_size > 0 ? static_cast<std::uint64_t>(file_size) / kFrameHeaderSize : 0;
  std::uint32_t offset = base.first_free;
  for (std::uint64_t steps = 0; offset != 0; ++steps) {
    if (steps > limit || !read_frame(offset, kFrameFree, frame)) return -1;
    if (frame.frame_length >= size) return offset;
    offset = frame.next;
  }
  return 0;
}

// Unlinks the frame by joining its two neighbours. The ends of the chain change only in the
// caller's base header, which the caller must still write.
bool SquishStore::take_free_frame(BaseHeader& base, std::uint32_t offset, const FrameHeader& frame) {
  bool ok = true;
  FrameHeader other;
  if (frame.prev != 0) {
    ok = read_frame(frame.prev, kFrameFree, other);
    if (ok) {
      other.next = frame.next;
      ok = write_frame(frame.prev, other);
    }
  } else {
    base.first_free = frame.next;
  }
  if (frame.next != 0) {
    // Done even if the previous neighbour failed, so that one broken link does not leave the other
    // side pointing at the taken frame.
    bool next_ok = read_frame(frame.next, kFrameFree, other);
    if (next_ok) {
      other.prev = frame.prev;
      next_ok = write_frame(frame.next, other);
    }
    ok = ok && next_ok;
  } else {
    base.last_free = frame.prev;
  }
  // The header and the frame's own links may disagree, for example first_free naming a frame whose
  // prev is not 0. Neither end may go on naming a frame that is no longer free.
  if (base.first_free == offset) base.first_free = 0;
  if (base.last_free == offset) base.last_free = 0;
  return ok;
}

// Puts the frame at the end of the free chain and marks it free on disk; as in take_free_frame,
// the base header changes only in memory.
bool SquishStore::append_free(BaseHeader& base, std::uint32_t offset, FrameHeader& frame) {
  frame.type = kFrameFree;
  frame.next = 0;
  frame.prev = 0;
  bool ok = true;
  if (base.last_free != 0) {
    FrameHeader last;
    if (read_frame(base.last_free, kFrameFree, last)) {
      last.next = offset;
      ok = write_frame(base.last_free, last);
      frame.prev = base.last_free;
    } else {
      // A broken free chain is dropped (its frames are lost space, never messages);
      // the freed frame starts a new one.
      debug_logf(2, "squish base `%s': free chain broken at %08X, started again\n",
                 base_.c_str(), base.last_free);
      base.first_free = 0;
      // The frame is still freed below, but the caller learns that the chain was broken.
      ok = false;
    }
  }
  if (base.first_free == 0) base.first_free = offset;
  base.last_free = offset;
  // The write stands first in the condition so that it happens even when ok is already false.
  return write_frame(offset, frame) && ok;
}

bool SquishStore::write_message_frame(std::uint32_t offset, const FrameHeader& frame,
                                      const MsgHeader& header, const std::string& control,
                                      const std::string& text, const char* who) {
  // Frame header, message header, control and text in one write.
  std::string bytes;
  // The 2 is for the two NULs: a control of 10 bytes and a text of 100 make 28 + 238 + 11 + 101 =
  // 378 bytes. The lengths inside frame are written as given, so the caller must have counted the
  // NULs it wants covered.
  bytes.reserve(kFrameHeaderSize + kMsgHeaderSize + control.size() + text.size() + 2);
  FrameHeaderBytes f = encode_frame_header(frame);
  MsgHeaderBytes m = encode_msg_header(header);
  bytes.append(reinterpret_cast<const char*>(f.data()), f.size());
  bytes.append(reinterpret_cast<const char*>(m.data()), m.size());
  bytes.append(control);
  bytes.push_back('\0');
  bytes.append(text);
  bytes.push_back('\0');
  wrote_ = true;
  if (!data_.write_at(offset, bytes.data(), bytes.size())) {
    needs_repair_ = true;
    debug_logf(3, "%s: error writing XMSG, frame at %08X\n", who, offset);
    set_squish_error(kSqdWrite);
    return false;
  }
  return true;
}

// ---- The lock and the interrupted changes -----------------------------------------

bool SquishStore::begin_change() {
  for (int attempt = 0;; ++attempt) {
    if (!data_.lock(0, 1)) {
      debug_log(0, "error locking sqd file\n");
      set_squish_error(kSqBaseLocked);
      return false;
    }
    // A pack elsewhere may have replaced the files since they were opened.
    if (platform::names_open_file(data_.path(), data_) &&
        platform::names_open_file(index_.path(), index_))
      break;
    // This lock is on a file that no longer bears the name, so it is given up before the files are
    // opened again. After three reopenings the fourth mismatch ends the attempt.
    data_.unlock(0, 1);
    if (attempt == 3 || !reopen()) {
      debug_logf(0, "squish base `%s' replaced while opening it\n", base_.c_str());
      set_squish_error(kSqBaseLocked);
      return false;
    }
  }
  debug_log(3, "sqd file locked OK\n");
  // Both flags describe this change alone; end_change decides from them whether the marker may be
  // cleared.
  wrote_ = false;
  needs_repair_ = false;
  // Comes before the marker is looked at: the repair rebuilds from the index, which must first be
  // the one that belongs to the data file.
  if (!recover_pack()) {
    data_.unlock(0, 1);
    return false;
  }
  if (!marker_file_.is_open() &&
      !marker_file_.open(marker_name(stem_), platform::File::kOpenOrCreate)) {
    debug_logf(3, "squish base `%s': cannot open `%s': %s\n", base_.c_str(),
               marker_name(stem_).c_str(), platform::last_error_text().c_str());
    // The change goes ahead without a marker, and end_change will not try to write one.
    marker_ = false;
    return true;
  }
  marker_ = true;
  if (marker_says_unfinished()) repair();  // a change that did not finish
  const char busy = '1';
  // Written before the caller changes anything, so a process killed from here on leaves '1' for
  // the next change or select to find.
  marker_file_.write_at(0, &busy, 1);
  return true;
}

void SquishStore::end_change(bool ok) {
  // A change that failed part-way, or found a broken free chain, leaves the
  // marker: the next change rebuilds what this one could not finish.
  bool keep = needs_repair_ || (!ok && wrote_);
  if (marker_ && !keep) {
    const char done = '0';
    // Cleared while the lock is still held; after the unlock another process could take the '1'
    // for an unfinished change. A change that failed before writing anything also ends here, as
    // the base is untouched.
    marker_file_.write_at(0, &done, 1);
  }
  marker_ = false;
  data_.unlock(0, 1);
}

bool SquishStore::recover_pack() {
  // Needs the lock of the base. Both names are looked up before anything is removed, because which
  // of them is left decides between discarding and finishing.
  bool data_left = platform::exists_exactly(pack_data_name(stem_));
  bool index_left = platform::exists_exactly(pack_index_name(stem_));
  if (data_left) {
    // The data file was not renamed: the base is the old one, whole.
    debug_logf(1, "squish base `%s': discarding a pack that did not finish\n", base_.c_str());
    platform::remove_file(pack_data_name(stem_));
    if (index_left) platform::remove_file(pack_index_name(stem_));
    return true;
  }
  if (!index_left) return true;
  // The new data file is in place; its index was complete before it was.
  debug_logf(1, "squish base `%s': finishing a pack that was cut short\n", base_.c_str());
  std::string index_path = index_.path();
  // The open handle still refers to the old index after the rename, so the file is opened again
  // under the same path.
  if (!platform::rename_over(pack_index_name(stem_), index_path) ||
      !index_.open(index_path, platform::File::kReadWrite)) {
    debug_logf(0, "squish base `%s': cannot put the packed index in place: %s\n",
               base_.c_str(), platform::last_error_text().c_str());
    set_squish_error(kSqiWrite);
    return false;
  }
  return true;
}

// ---- Reading ------------------------------------------------------------------------

bool SquishStore::select(BaseHeader& header, std::vector<IndexRecord>& index) {
  // Finishes what an interrupted change left, then lists the messages under the index lock. No
  // path here releases that lock explicitly, so it is still held when the list is returned.
  set_squish_error(kSqOk);
  index.clear();
  if (leftovers_exist() && data_.lock(0, 1)) {
    wrote_ = false;
    needs_repair_ = false;
    bool recovered = recover_pack();
    if (recovered && marker_says_unfinished()) {
      // Lets end_change set the marker back to '0'. When nothing was unfinished it stays false and
      // end_change only unlocks.
      marker_ = true;
      repair();
    }
    end_change(true);
    if (!reopen()) return false;
  }
  for (int attempt = 0;; ++attempt) {
    if (!index_.lock(0, 0)) {
      debug_log(0, "error locking sqi file\n");
      set_squish_error(kSqBaseLocked);
      return false;
    }
    if (platform::names_open_file(data_.path(), data_) &&
        platform::names_open_file(index_.path(), index_))
      break;
    if (attempt == 3 || !reopen()) {
      set_squish_error(kSqBaseLocked);
      return false;
    }
  }
  // A data file of no bytes is a base nobody has written to: it gets the default header and no
  // messages.
  if (data_.size() == 0) {
    header = new_base_header();
    header.num_msg = 0;
    return true;
  }
  if (!read_base(header)) return false;
  std::vector<IndexRecord> records;
  if (!read_index(header.num_msg, records)) return false;
  std::unordered_set<std::uint32_t> seen;
  std::size_t read = 0;
  for (const IndexRecord& r : records) {
    if (r.offset == 0) {
      set_squish_error(kSqiBadOffset);
      break;
    }
    if (r.umsgid == 0xFFFFFFFFu) {
      set_squish_error(kSqiBadUmsgid);
      break;
    }
    // Counted before the duplicate test, so a doubled record still counts towards num_msg: 5
    // records with one frame named twice give read 5 and a list of 4, which is no error.
    ++read;
    // Two records of one frame: a delete of another process moving the index up.
    if (!seen.insert(r.offset).second) {
      debug_logf(2, "select_squish_area: frame %08X indexed twice, once taken\n", r.offset);
      continue;
    }
    index.push_back(r);
  }
  // Reached when a bad record ended the loop or the index was too short. The first case has set
  // its own number, which is kept; the second gets kSqiRead. The list is emptied so that no caller
  // works on part of it.
  if (read != header.num_msg) {
    if (squish_error() == kSqOk) set_squish_error(kSqiRead);
    debug_logf(0, "select_squish_area error: msg number, expected %u got %zu\n", header.num_msg,
               read);
    index.clear();
    return false;
  }
  return true;
}

// The output is filled only after both reads succeed, so a false return leaves message as it was.
bool SquishStore::read_message(std::uint32_t offset, StoredMessage& message) {
  FrameHeader frame;
  if (!read_frame(offset, kFrameMessage, frame)) return false;
  // Only msg_length bytes are read; spare room at the end of a larger frame is left out.
  std::string bytes(frame.msg_length, '\0');
  if (!data_.read_at(std::uint64_t{offset} + kFrameHeaderSize, bytes.data(), bytes.size())) {
    debug_logf(2, "read_squish_msg: error reading msg at offset %08X\n", offset);
    set_squish_error(kSqReadHeader);
    return false;
  }
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  message.header = decode_msg_header(p);
  std::string_view rest(bytes);
  // Cannot run past the buffer: read_frame has checked that 238 + ctrl_length is at most
  // msg_length.
  rest.remove_prefix(kMsgHeaderSize);
  std::string_view control = rest.substr(0, frame.ctrl_length);
  std::string_view text = rest.substr(frame.ctrl_length);
  // Control and text each end at their first NUL: a ctrl_length of 11 with the NUL at 10 gives 10
  // bytes. Without a NUL, find returns npos and the whole part is taken.
  std::size_t nul = control.find('\0');
  message.control.assign(control.substr(0, nul));
  nul = text.find('\0');
  message.text.assign(text.substr(0, nul));
  return true;
}

}  // namespace vorla::squish
