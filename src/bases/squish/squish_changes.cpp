// The changes of a squish base: add (with the maximum rule), write back in place or
// to a new frame, delete. Each runs under the byte-0 lock (begin_change) and keeps
// the index the truth at every instant (squish_store.h); from its commit point on a
// change is done, and what it could not finish after that is the repair's.
#include "bases/squish/squish_error.h"
#include "bases/squish/squish_store.h"
#include "package/log.h"

namespace vorla::squish {

namespace {

// Frame sizes are kept far below 4 GiB so that no offset sum can wrap 32 bits.
constexpr std::uint64_t kMaxFrameBytes = 0x7FFF0000u;

// Message header, control and text, the last two with a terminating zero each: 10 bytes of control
// and 100 of text need kMsgHeaderSize + 112. The frame header is not included; callers add it
// where they compute file offsets.
std::uint64_t needed_bytes(const std::string& control, const std::string& text) {
  return kMsgHeaderSize + control.size() + 1 + text.size() + 1;
}

}  // namespace

// Writes the frame, then its index record, then the base header that counts it. A failure before
// the header write returns 0 with the old count still in force. Each break leaves the loop for
// end_change, so a begun change is always ended.
long SquishStore::add(MsgHeader& header, const std::string& control, const std::string& text,
                      IndexRecord& record, std::uint32_t* killed) {
  if (killed) *killed = 0;
  set_squish_error(kSqOk);
  std::uint64_t needed = needed_bytes(control, text);
  if (needed > kMaxFrameBytes) {
    set_squish_error(kSqNoMemory);
    return 0;
  }
  if (!begin_change()) return 0;
  long result = 0;
  do {
    BaseHeader base;
    if (!read_base(base)) break;
    FrameHeader hole_frame;
    std::int64_t hole = find_free_frame(base, static_cast<std::uint32_t>(needed), hole_frame);
    if (hole < 0) {
      // The message goes to the end; the free chain is rebuilt by the next change.
      debug_log(3, "sqwrite: error finding hole in squish base\n");
      needs_repair_ = true;
      hole = 0;
    }
    FrameHeader frame;
    std::uint32_t offset;
    if (hole > 0) {
      debug_logf(3, "got hole at  %08X\n", static_cast<std::uint32_t>(hole));
      offset = static_cast<std::uint32_t>(hole);
      // The frame keeps the full length of the hole, not just the part used: 300 bytes in a hole
      // of 500 leave room for a later update of up to 500 in place.
      frame.frame_length = hole_frame.frame_length;
    } else {
      debug_log(3, "hole not found, adding msg to sqbase\n");
      // An end that lies inside the base header cannot be a frame position; the first frame then
      // goes right behind the header.
      offset = base.end_frame < kBaseHeaderSize ? kBaseHeaderSize : base.end_frame;
      // Summed in 64 bits, since a 32-bit sum could wrap and pass the test with an offset near the
      // start of the file.
      if (std::uint64_t{offset} + kFrameHeaderSize + needed > 0xFFFFFFFFu) {
        debug_logf(0, "squish base `%s' is full\n", base_.c_str());
        set_squish_error(kSqdWrite);
        break;
      }
      frame.frame_length = static_cast<std::uint32_t>(needed);
    }
    debug_logf(3, "writing new msg at frame off: %08X\n", offset);
    frame.prev = base.last_frame;
    frame.msg_length = static_cast<std::uint32_t>(needed);
    frame.ctrl_length = static_cast<std::uint32_t>(control.size() + 1);
    // The counter itself moves on only together with the message count below, so an add that fails
    // before then does not use up the UMSGID.
    header.umsgid = base.next_umsgid;
    header.attributes |= kAttrUmsgidValid;
    if (!write_message_frame(offset, frame, header, control, text, "sqwrite")) break;
    record = {offset, header.umsgid, squish_hash(header.to)};
    // Goes into the slot just behind the counted records: with 5 messages, slot 5 counted from 0.
    if (!write_index(std::uint64_t{base.num_msg} * kIndexRecordSize, record)) break;
    if (hole > 0) {
      if (!take_free_frame(base, offset, hole_frame)) break;
    } else {
      base.end_frame = static_cast<std::uint32_t>(offset + kFrameHeaderSize + needed);
    }
    // Kept because the former last frame still has to be linked to the new one after the header is
    // written.
    std::uint32_t old_last = base.last_frame;
    base.last_frame = offset;
    if (base.first_frame == 0) base.first_frame = offset;
    ++base.next_umsgid;
    ++base.num_msg;
    ++base.high_msg;
    if (!write_base(base)) break;
    // Stored from here on; a link that cannot be made is left to the repair.
    result = static_cast<long>(base.high_msg);
    // This link must be on disk before the maximum rule runs, since kill_locked takes the new
    // first frame from it. With a maximum of 1 the frame deleted below is this very one, and its
    // next is the message just added.
    if (old_last != 0) {
      FrameHeader last;
      if (read_frame(old_last, kFrameMessage, last)) {
        last.next = offset;
        write_frame(old_last, last);
      } else {
        needs_repair_ = true;
      }
    }
    // A maximum of 0 means no limit. At most one message goes per add: with a maximum of 100 a
    // full base goes to 101 and back to 100, and the answer is 100, but a base already holding 150
    // stays at 150.
    if (base.max_msg != 0 && base.max_msg < base.high_msg) {
      std::uint32_t first = base.first_frame;
      debug_logf(4, "high_msg(%u) > max_msg(%u), kill the 1st msg at %08x\n", base.high_msg,
                 base.max_msg, first);
      if (kill_locked(base, first, 0)) {
        if (killed) *killed = first;
        result = static_cast<long>(base.high_msg);
      }
      // A failed delete of the maximum rule leaves the new message stored.
    }
  } while (false);
  end_change(result != 0);
  return result;
}

// Needs a begun change and a freshly read base, which it also updates for the caller. A umsgid of
// 0 skips the identity check; another value must match the index record, which guards against a
// frame that was reused since.
bool SquishStore::kill_locked(BaseHeader& base, std::uint32_t offset, std::size_t hint,
                              std::uint32_t umsgid) {
  if (base.num_msg == 0 || base.high_msg == 0) {
    debug_log(3, "trying to do delete in empty sqbase\n");
    set_squish_error(kSqdRead);
    return false;
  }
  FrameHeader frame;
  if (!read_frame(offset, kFrameMessage, frame)) return false;
  IndexRecord record;
  long pos = find_index(offset, hint, base.num_msg, record);
  if (pos < 0 || (umsgid != 0 && record.umsgid != umsgid)) {
    debug_logf(2, "kill_squish_msg: no index record of the frame at %08X\n", offset);
    set_squish_error(kSqiBadOffset);
    return false;
  }
  // The index first: once the record is gone the message is deleted.
  std::uint64_t from = (std::uint64_t(pos) + 1) * kIndexRecordSize;
  // Closes the gap by moving the later records up one slot: with 5 messages and position 1,
  // records 2 to 4 are written to slots 1 to 3. For the last record there is nothing to move, and
  // the lower count alone removes it.
  std::uint64_t end = std::uint64_t{base.num_msg} * kIndexRecordSize;
  if (end > from) {
    std::vector<std::uint8_t> tail(end - from);
    if (!index_.read_at(from, tail.data(), tail.size())) {
      debug_log(2, "kill_squish_msg: error reading sqi file\n");
      set_squish_error(kSqiRead);
      return false;
    }
    // Set before the write, because even a failing write may have changed part of the index.
    wrote_ = true;
    if (!index_.write_at(from - kIndexRecordSize, tail.data(), tail.size())) {
      needs_repair_ = true;
      set_squish_error(kSqiWrite);
      return false;
    }
  }
  // Deleted from here on; what cannot be unlinked below is left to the repair.
  FrameHeader other;
  // Takes the frame out of the message chain by joining its neighbours; at either end of the chain
  // the base header takes the neighbour's place.
  if (frame.prev != 0) {
    if (read_frame(frame.prev, kFrameMessage, other)) {
      other.next = frame.next;
      write_frame(frame.prev, other);
    } else {
      needs_repair_ = true;
    }
  } else {
    base.first_frame = frame.next;
  }
  if (frame.next != 0) {
    if (read_frame(frame.next, kFrameMessage, other)) {
      other.prev = frame.prev;
      write_frame(frame.next, other);
    } else {
      needs_repair_ = true;
    }
  } else {
    base.last_frame = frame.prev;
  }
  // Freed only after the neighbours were joined past it, so that the message chain no longer leads
  // into a frame open for reuse.
  if (!append_free(base, offset, frame)) needs_repair_ = true;
  --base.num_msg;
  --base.high_msg;
  // The index is cut only after the header with the lower count is written; otherwise the header
  // could count more records than the file holds.
  if (write_base(base)) {
    std::int64_t index_size = index_.size();
    std::uint64_t keep = std::uint64_t{base.num_msg} * kIndexRecordSize;
    if (index_size > static_cast<std::int64_t>(keep) && !index_.truncate(keep))
      needs_repair_ = true;
  }
  // Clears what a failed unlinking step may have set, since the deletion itself succeeded.
  set_squish_error(kSqOk);
  return true;
}

bool SquishStore::kill(std::uint32_t offset, std::size_t hint, std::uint32_t umsgid) {
  set_squish_error(kSqOk);
  if (!begin_change()) return false;
  BaseHeader base;
  bool ok = read_base(base) && kill_locked(base, offset, hint, umsgid);
  end_change(ok);
  return ok;
}

// Rewrites the message in its own frame when it fits, else writes it to another frame and switches
// the index record over. The UMSGID in the index and the message count stay the same either way.
bool SquishStore::update(std::uint32_t offset, std::size_t hint, const MsgHeader& header,
                         const std::string& control, const std::string& text,
                         IndexRecord& record) {
  set_squish_error(kSqOk);
  std::uint64_t needed = needed_bytes(control, text);
  if (needed > kMaxFrameBytes) {
    set_squish_error(kSqNoMemory);
    return false;
  }
  if (!begin_change()) return false;
  bool ok = false;
  do {
    BaseHeader base;
    FrameHeader frame;
    if (!read_base(base) || !read_frame(offset, kFrameMessage, frame)) break;
    IndexRecord old;
    long pos = find_index(offset, hint, base.num_msg, old);
    if (pos < 0) {
      debug_logf(2, "update_squish_msg: no index record of the frame at %08X\n", offset);
      set_squish_error(kSqiBadOffset);
      break;
    }
    // The top bit of the stored hash is carried over while the rest follows the addressee:
    // 0x80001234 with a new hash of 0x5678 becomes 0x80005678.
    record = {offset, old.umsgid, (old.hash & 0x80000000u) | squish_hash(header.to)};
    std::uint64_t position = std::uint64_t(pos) * kIndexRecordSize;
    // Compares with the room of the frame, not with the old message length, so a message may grow
    // here. Offset and links stay, so the neighbours and the base header need no change.
    if (needed <= frame.frame_length) {
      debug_log(3, "sq_update: try to update msg in the same frame\n");
      frame.msg_length = static_cast<std::uint32_t>(needed);
      frame.ctrl_length = static_cast<std::uint32_t>(control.size() + 1);
      frame.type = kFrameMessage;
      if (!write_message_frame(offset, frame, header, control, text, "rewrite_frame")) {
        debug_log(3, "sq_update: rewrite_frame failed (error) \n");
        break;
      }
      ok = true;  // the hash of a record that cannot be written is the repair's
      write_index(position, record);
      debug_log(3, "sq_update: msg updated in the same frame ok\n");
      break;
    }
    debug_log(3, "sq_update: msg doesn`t fit in the same frame, create new frame\n");
    FrameHeader hole_frame;
    std::int64_t hole = find_free_frame(base, static_cast<std::uint32_t>(needed), hole_frame);
    if (hole < 0) {
      debug_log(3, "update_to_new_frame: error finding hole in squish base\n");
      needs_repair_ = true;
      hole = 0;
    }
    // Copies prev and next too, so the new frame already points to the right neighbours before
    // they point to it.
    FrameHeader moved = frame;
    std::uint32_t target;
    if (hole > 0) {
      debug_logf(3, "got hole at  %08X\n", static_cast<std::uint32_t>(hole));
      target = static_cast<std::uint32_t>(hole);
      moved.frame_length = hole_frame.frame_length;
    } else {
      debug_log(3, "hole not found, adding msg to sqbase\n");
      target = base.end_frame < kBaseHeaderSize ? kBaseHeaderSize : base.end_frame;
      if (std::uint64_t{target} + kFrameHeaderSize + needed > 0xFFFFFFFFu) {
        set_squish_error(kSqdWrite);
        break;
      }
      moved.frame_length = static_cast<std::uint32_t>(needed);
    }
    debug_logf(3, "writing new msg at frame off: %08X\n", target);
    moved.msg_length = static_cast<std::uint32_t>(needed);
    moved.ctrl_length = static_cast<std::uint32_t>(control.size() + 1);
    moved.type = kFrameMessage;
    // The old frame is not touched yet, so a failure here leaves the message readable as it was.
    if (!write_message_frame(target, moved, header, control, text, "update_to_new_frame")) {
      debug_log(3, "sq_update: update_to_new_frame failed (error)\n");
      break;
    }
    if (hole > 0) {
      if (!take_free_frame(base, target, hole_frame)) needs_repair_ = true;
    } else {
      // Held in memory until write_base below: if the index switch fails, the header on disk still
      // has the old end, and a later append can write over this frame.
      base.end_frame = static_cast<std::uint32_t>(target + kFrameHeaderSize + needed);
    }
    // The switch: from this write on, the message is the new frame; what cannot
    // be linked below is left to the repair.
    record.offset = target;
    if (!write_index(position, record)) break;
    ok = true;
    FrameHeader other;
    // The neighbours still point to the old frame and are turned to the new one; a frame with 0 on
    // a side has no neighbour there.
    if (frame.prev != 0) {
      if (read_frame(frame.prev, kFrameMessage, other)) {
        other.next = target;
        write_frame(frame.prev, other);
      } else {
        needs_repair_ = true;
      }
    }
    if (frame.next != 0) {
      if (read_frame(frame.next, kFrameMessage, other)) {
        other.prev = target;
        write_frame(frame.next, other);
      } else {
        needs_repair_ = true;
      }
    }
    if (base.first_frame == offset) base.first_frame = target;
    if (base.last_frame == offset) base.last_frame = target;
    FrameHeader freed = frame;
    // The old frame may be freed only after the index switch, because until then it is the
    // message.
    if (!append_free(base, offset, freed)) needs_repair_ = true;
    write_base(base);
  } while (false);
  end_change(ok);
  return ok;
}

}  // namespace vorla::squish
