// The squish back end: a squish area as the cursor's MessageBase, and the row of
// the base table for squish areas (adding to an area that is not current, creating
// an empty base, packing for Renumber).
//
// The base object owns the two open files of the current area (the index file
// locked as a whole while the area is current), the index as read at selection,
// and the position and stored header of the message in memory. Messages are read
// in index order; one that cannot be read (a damaged frame, a frame another program
// is writing) is logged and skipped. Every change reaches the files at once, the
// index included (bases/squish/squish_store.h), so closing writes nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bases/base_table.h"
#include "bases/message_base.h"
#include "bases/squish/squish_format.h"
#include "bases/squish/squish_store.h"

namespace vorla {

class SquishBase : public MessageBase {
 public:
  // context.path is the base name without extension. Fails (kIoError, the error
  // number 3) when the files cannot be opened, else as SquishStore::select; count
  // is the base's number of messages.
  BaseStatus select(const AreaContext& context, std::size_t& count) override;
  // Next message in index order newer than the area's timestamp; kEnd (error 25)
  // after the last.
  // Logs "%s end of squish area found\n" with prefix at the end.
  BaseStatus read_next(const std::string& prefix, HeldMessage& held, ReadResult& result) override;
  // Reads header and index again; nothing changes when they cannot be read.
  void rewind() override;
  BaseStatus add(const ActiveMessage& message, const TextLines& text, long& number) override;
  BaseStatus update(const ActiveMessage& message, const TextLines& text) override;
  BaseStatus kill() override;
  void close(bool save) override;

 private:
  BaseStatus failure() const;
  std::size_t file_position(std::size_t pos) const;
  void forget(std::uint32_t offset);

  squish::SquishStore store_;
  std::string tag_;
  std::string path_;
  squish::BaseHeader header_;
  std::vector<squish::IndexRecord> index_;  // offset 0: deleted in this selection
  std::size_t next_ = 0;
  std::size_t removed_ = 0;         // records this selection removed from the file
  std::uint32_t current_frame_ = 0; // of the message in memory, 0 for none
  std::size_t current_pos_ = 0;
  squish::MsgHeader stored_;
  std::uint32_t timestamp_ = 0;
};

// The squish row of the base table.
BaseKind squish_base_kind();

// Stores a copy of message in the squish area tag (not the current one): opens its
// files, adds, closes them. The new message's number, 0 on failure (the error
// number set). Fatal when the base files cannot be opened.
long add_to_squish_area(const std::string& tag, const ActiveMessage& message,
                        const TextLines& text);

// Takes back the message that the last add of this process stored in the squish
// area tag as number (a Move whose original stays). false, logged at level 0, when
// that was not the last add or the message cannot be deleted (then it stays).
bool remove_added_squish_msg(const std::string& tag, long number);

// Packs the squish area tag (Renumber): false, error number set and logged, when
// it cannot be packed; the base is then as it was.
bool sqpack(const std::string& tag);

// Creates path.sqi empty and path.sqd with a new base header, each only when it does
// not exist. Fatal "create_new_sqbase: error creating %s" or "create_new_sqbase:
// error wriing %s" (after the system error for the file) on failure.
void create_new_sqbase(const std::string& path);

}  // namespace vorla
