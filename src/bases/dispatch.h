// The base dispatch: storing, deleting and writing back messages through the back
// end of an area's kind, and the write-back rule of the area cursor. This header
// (with bases/base_table.h) is all that the message layer sees of the bases: the
// current area's tag and kind, the file of the message in memory, add and kill.
//
// Message operations never write a store themselves: they change the message in
// memory (and set kStatusChanged), or call add_msg and kill_msg here. Write
// failures are logged and reported as 0; the area stays current.
//
// Every kind is reached through its row of the base table (bases/base_table.h).
#pragma once

#include <string>

#include "message/active_message.h"

namespace vorla {

// The tag of the current area as passed to Scan; "" when no area is current.
const std::string& current_area_tag();
// The AreaKind of the current area (0 also when none is current).
int current_area_kind();
// The full path of the file that holds the message in memory, for kinds whose
// messages are files (*.MSG); "" otherwise or when no message is in memory.
std::string current_message_file();

// Stores a copy of message with text in the area tag of kind. Returns the new
// message number (*.MSG), 1 (text areas), or 0 on failure, logged at level 0 as
// "add_msg error: failed to add mail to <kind> area". A kind outside 0 to 5 is
// fatal ("add_msg error: areatag of unknown type: `%s'\n").
int add_msg(int kind, const std::string& tag, const ActiveMessage& message,
            const TextLines& text);

// Takes back a message that add_msg just stored as number in the area tag of kind
// (a Move whose original could not be deleted must not leave two copies). true
// when it was removed; false, logged at level 0, when it cannot be, or for kinds
// that cannot take a message back (text areas).
bool remove_added_msg(int kind, const std::string& tag, int number);

// Deletes the message in memory from the current area: 1 on success, 0 on failure
// (always 0 for a text area or when no message is in memory). The caller then drops
// the message (text freed, current message number 0).
int kill_msg();

// Writes the message in memory back to the current area (kind is the current
// kind): 1 on success, 0 on failure. After a successful write back of a message
// with kStatusChanged: the action line (log_action), "   %d updated in %s\n" at
// level 1, one more message written, the area's new timestamp set to now, and
// kStatusChanged cleared.
int update_msg(int kind);

// The write-back rule: when a message is in memory and it is changed, or the
// current area is a packet or outbound area, update_msg for the current kind.
// Scan, ReadMsg, Rewind and the clean-up apply it before they move on.
void write_back_message();

}  // namespace vorla
