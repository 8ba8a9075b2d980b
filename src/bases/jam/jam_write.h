// Adding, writing back and deleting messages of an open JAM base.
//
// Every change is made under the base lock and in an order that leaves the base
// readable, with each message present exactly once, wherever the process is
// killed: texts and headers are written (and synced) before the index record that
// makes them part of the base, and the base header's counters last (readers are
// bounded by the index, so a count one off after a crash loses nothing). A write
// back writes the new copy completely, repoints the index record, and only then
// marks the old header deleted.
#pragma once

#include <cstdint>
#include <ctime>

#include "bases/jam/jam_files.h"
#include "bases/jam/jam_message.h"
#include "bases/message_base.h"

namespace vorla::jam {

// Where the message in memory is stored.
struct StoredMessage {
  std::uint64_t index = 0;          // its index record (message number - base)
  std::uint32_t header_offset = 0;  // its header in the header file
  JamOriginal original;             // header and subfields as stored
};

// Adds message with text. number: the new message number. kBusy when the lock is
// held elsewhere (error 15), kIoError on a failed write (error 10), kCorrupt when a
// file has grown past the 32-bit offsets of the format. A base replaced under
// files (packed) is opened again and the add goes there.
BaseStatus jam_add(JamFiles& files, const ActiveMessage& message, const TextLines& text,
                   bool echomail, long& number);

// Writes the message in memory back. stored is updated to the new copy on
// success. kNotFound (error 21) when the base was replaced or the message's index
// record no longer points at it (deleted or moved by another process); the base
// is unchanged then. Headers and subfields stay in place when their size is
// unchanged, else the new copy goes to the end of the header file; a changed text
// goes to the end of the text file, so that the old copy stays whole until the
// index record (or the header in place, in one write) switches to the new one.
BaseStatus jam_update(JamFiles& files, StoredMessage& stored, const ActiveMessage& message,
                      const TextLines& text, bool echomail);

// Deletes the message in memory: deleted bit in its header, then its index record
// {all ones, all ones}, then the counters. kNotFound as for jam_update.
BaseStatus jam_delete(JamFiles& files, const StoredMessage& stored);

}  // namespace vorla::jam
