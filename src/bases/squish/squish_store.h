// The two files of one squish base and every change made to them.
//
// Writers of a base exclude each other with a lock on the first byte of the data
// file, taken without waiting (error 24 when another process holds it); other
// squish programs lock that byte too. Every change is made under that lock and is
// complete when the lock is released: data file and index together, the index
// record of an add at (count x 12), a delete removing its record from the index
// file, a write back rewriting its record in place. Nothing is left to write when
// the base is closed.
//
// A change interrupted by a crash is finished by the next writer or reader that
// gets the lock. The one-byte file "<base>.sqj" beside the base says "1" while a
// change is under way and "0" after it; a writer that finds "1" left behind
// rebuilds the chains and the header from the index (repair, squish_repair.cpp). The order of every change keeps the index the truth
// at every instant: a frame is complete before an index record names it, and the
// header's count follows the index. A pack writes "<base>.sqd.pack" and
// "<base>.sqi.pack" and renames them over the base, data file first; leftovers are
// cleared or completed under the lock (recover_pack).
//
// Every length and offset read from the files is checked before use; a damaged
// frame is reported (logged, squish error set) and never changed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bases/squish/squish_format.h"
#include "platform/fs.h"

namespace vorla::squish {

// A message as its frame holds it.
struct StoredMessage {
  MsgHeader header;
  std::string control;  // up to its NUL, or all of it without one
  std::string text;
};

class SquishStore {
 public:
  // Opens base.sqd and base.sqi for reading and writing (names without regard to
  // case). false, errno kept, when either cannot be opened.
  bool open(const std::string& base);
  void close();
  bool is_open() const { return data_.is_open() && index_.is_open(); }
  const std::string& base() const { return base_; }

  // Makes the base current for reading: finishes an interrupted change or pack
  // when the lock can be had, locks the whole index file (held until close) and
  // loads header and index. The index list holds the header's count of records,
  // a record naming a frame already named dropped (logged at level 2).
  // false, error set and logged: the header cannot be read (5), the index file
  // cannot be locked (24, "error locking sqi file\n"), a short index (12), an
  // index record with offset 0 (14) or UMSGID 0xFFFFFFFF (15) before the count
  // ("select_squish_area error: msg number, expected %d got %d\n" at level 0).
  // An empty data file is an empty base.
  bool select(BaseHeader& header, std::vector<IndexRecord>& index);

  // Reads the message of the frame at offset. false, error set, logged at level 2,
  // files untouched: no frame there (7), a frame being written (23, "msg is locked
  // at offset %08X\n") or of another type (8), lengths that do not fit the frame
  // or the file (18), a short read (5).
  bool read_message(std::uint32_t offset, StoredMessage& message);

  // Stores a new message: UMSGID and bit 0x00020000 set in header, a free frame
  // reused when one is large enough, else appended; its index record written. With
  // a maximum count exceeded the first message frame is deleted in the same locked
  // step (its offset in *killed, else 0). Returns the new message's number (the
  // highest message number, less one after such a delete), 0 on failure (error
  // set, logged, the base as it was).
  long add(MsgHeader& header, const std::string& control, const std::string& text,
           IndexRecord& record, std::uint32_t* killed);

  // Writes the message at offset back: in its frame when it fits (the frame keeps
  // its length), else in a new frame that takes the old one's place in the chain
  // while the old one is freed. Its index record (looked for at position hint
  // first) gets the new offset and hash; UMSGID and the hash's bit 31 stay.
  // false, error set and logged, the message as it was.
  bool update(std::uint32_t offset, std::size_t hint, const MsgHeader& header,
              const std::string& control, const std::string& text, IndexRecord& record);

  // Deletes the message at offset: its index record (looked for at position hint
  // first) removed from the index file, its frame freed. false, error set and
  // logged, nothing changed: an empty base ("trying to do delete in empty
  // sqbase\n"), no such message frame or index record (or, with umsgid not 0, the
  // record holds another UMSGID: the frame is another message's now), a failed
  // write.
  bool kill(std::uint32_t offset, std::size_t hint, std::uint32_t umsgid = 0);

  // Rebuilds the base without free space from its index (squish_pack.cpp).
  // REQUIRES: opened with select (the index file locked).
  bool pack(const std::string& tag, bool chat);

  // Header reads and writes (error 5 / 6 on failure, logged).
  bool read_base(BaseHeader& header);
  bool write_base(const BaseHeader& header);

 private:
  bool reopen();
  bool begin_change();
  void end_change(bool ok);
  bool recover_pack();
  bool repair();
  bool leftovers_exist();
  bool marker_says_unfinished();
  bool read_frame(std::uint32_t offset, std::uint16_t expected, FrameHeader& frame);
  bool write_frame(std::uint32_t offset, const FrameHeader& frame);
  bool write_index(std::uint64_t position, const IndexRecord& record);
  bool read_index(std::uint32_t count, std::vector<IndexRecord>& records);
  long find_index(std::uint32_t offset, std::size_t hint, std::uint32_t count,
                  IndexRecord& record);
  std::int64_t find_free_frame(const BaseHeader& base, std::uint32_t size, FrameHeader& frame);
  bool take_free_frame(BaseHeader& base, std::uint32_t offset, const FrameHeader& frame);
  bool append_free(BaseHeader& base, std::uint32_t offset, FrameHeader& frame);
  bool kill_locked(BaseHeader& base, std::uint32_t offset, std::size_t hint,
                   std::uint32_t umsgid = 0);
  bool write_message_frame(std::uint32_t offset, const FrameHeader& frame,
                           const MsgHeader& header, const std::string& control,
                           const std::string& text, const char* who);

  std::string base_;
  std::string stem_;  // the data file's path on disk without its extension
  platform::File data_;
  platform::File index_;
  platform::File marker_file_;
  bool marker_ = false;        // this change has set the marker
  bool wrote_ = false;         // this change has written to the base
  bool needs_repair_ = false;  // this change found damage the repair mends
};

// "<base>.sqd", "<base>.sqi", the change marker and the pack's temporaries. The
// marker and the temporaries are named after the data file as it was opened
// (its spelling on disk, without ".sqd").
std::string data_name(const std::string& base);
std::string index_name(const std::string& base);
std::string marker_name(const std::string& stem);
std::string pack_data_name(const std::string& stem);
std::string pack_index_name(const std::string& stem);

}  // namespace vorla::squish
