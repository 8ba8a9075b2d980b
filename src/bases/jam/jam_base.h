// The JAM back end: an area is a base of three files named after the area path,
// "<path>.jhr" (base header, message headers and subfields), "<path>.jdt" (texts)
// and "<path>.jdx" (index), see docs/formats/jam.md.
//
// JamBase is the MessageBase the cursor owns while a JAM area is current. It keeps
// its three files open from select to close and reads in index order, bounded by
// the index length taken at select and at rewind, so that messages added to the
// area meanwhile (by us or a tosser) are not read in the same pass. Damaged index
// records and headers are logged and skipped; nothing damaged is ever changed.
//
// The row of the base table (jam_base_kind) also carries adding to an area that is
// not current, creating an empty base and packing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "bases/base_table.h"
#include "bases/jam/jam_files.h"
#include "bases/jam/jam_write.h"
#include "bases/message_base.h"

namespace vorla::jam {

class JamBase : public MessageBase {
 public:
  // Finishes or discards a pack that a crash interrupted, opens the three files
  // (fatal when one cannot be opened: "openJAM: error opening *.jhr file"), reads
  // the base header. count: the number of active messages the header gives.
  // kCorrupt (error 9) when the header file is shorter than a base header.
  BaseStatus select(const AreaContext& context, std::size_t& count) override;
  // The next live message in index order. Empty index records and deleted headers
  // are skipped; so are messages not newer than the area's timestamp (they count
  // as read). A record that points outside the header file, a header without the
  // signature or of another revision, subfields or a text that run past their file
  // are logged at level 0 and skipped. kEnd (error 18) past the last record.
  // A read error of the system is fatal ("read_msg error: JAM area read failed
  // with errno: %d\n").
  BaseStatus read_next(const std::string& prefix, HeldMessage& held,
                       ReadResult& result) override;
  void rewind() override;
  BaseStatus add(const ActiveMessage& message, const TextLines& text, long& number) override;
  BaseStatus update(const ActiveMessage& message, const TextLines& text) override;
  BaseStatus kill() override;
  void close(bool save) override;

  // For tests: where the message in memory is stored.
  const StoredMessage& stored() const { return stored_; }

 private:
  JamFiles files_;
  AreaContext context_;
  bool echomail_ = false;
  std::uint64_t limit_ = 0;  // index records to read in this pass
  std::uint64_t next_ = 0;   // the index record the next read looks at
  long read_count_ = 0;      // live messages met in this pass
  bool held_ = false;        // a message is in memory
  StoredMessage stored_;
};

// The row of the base table for JAM areas.
BaseKind jam_base_kind();

// Stores a copy of message in the JAM area tag (not the current one): opens its
// files, adds, closes. The message number, 0 on failure (the error number tells).
long add_to_jam_area(const std::string& tag, const ActiveMessage& message,
                     const TextLines& text);

// Creates "<path>.jdt", "<path>.jdx" and the last-read file "<path>.jlr" empty and
// "<path>.jhr" with a new base header dated now, each only when missing. Fatal "create_new_jambase: error
// creating %s" or "create_new_jambase: error wriing %s" (after the system error).
void create_new_jambase(const std::string& path);

// Packs the JAM area tag: live messages are numbered 1, 2, ... in index order, the
// three files are rebuilt as temporary files, synced and renamed over the old ones
// (.jdt, .jdx, .jhr) while a marker file names the pack, so that a crash leaves a
// base that the next select completes or leaves as it was. true on success (or
// nothing to do); false with the error number set, the base unchanged. With CHAT
// on, prints the designed progress and size lines (the size line is logged at
// level 1).
bool jam_pack(const std::string& tag);

// Completes the renames of a pack of base that was interrupted after it had
// written all its files, and (with discard_leftovers, which lists the directory)
// removes the temporary files of one interrupted before. Does nothing while
// another process holds the base lock (a live pack or writer). Without a marker
// and without discard_leftovers it costs one stat.
void recover_pack(const std::string& base, bool discard_leftovers = true);

// The process-wide JAM error number (jam_files.h).
int jam_error_number();

}  // namespace vorla::jam
