// The table of message-base kinds: one row per AreaKind, giving how to open an area
// of that kind as the current base, how to add to an area that is not current, how
// to create an empty base, how Renumber packs it, and the traits that callers need.
//
// The cursor, the dispatch and the clean-up reach every kind through its row only.
// Each back end gives its row from its own folder (a function returning a BaseKind,
// declared in the back end's header); base_table.cpp lists those functions, one
// line per kind. Tests register rows of kinds of their own with register_base_kind.
#pragma once

#include <memory>
#include <string>

#include "bases/message_base.h"
#include "message/active_message.h"

namespace vorla {

struct BaseKind {
  int kind = -1;                 // AreaKind (config/areas.h), or a test kind
  const char* name = "";         // as log lines name it ("fido", "squish", "JAM", ...)

  // A new, unselected base object for an area of this kind. nullptr: the kind cannot
  // be made current (Scan answers with "error initializing area").
  std::unique_ptr<MessageBase> (*open)() = nullptr;

  // Stores a copy of message in the area tag that is not the current one. Returns
  // the new message number (1 where the kind has no numbers), 0 on failure.
  // nullptr: adding is refused with the kind's failure line.
  long (*add_to_area)(const std::string& tag, const ActiveMessage& message,
                      const TextLines& text) = nullptr;

  // Takes back the message number that an add to the area tag has just stored (a
  // Move whose original stays must not leave two copies). nullptr: the kind
  // cannot, and the copy stays (logged).
  bool (*remove_added)(const std::string& tag, long number) = nullptr;

  // Creates the empty base at path (an area definition naming a missing base).
  bool (*create_empty)(const std::string& path) = nullptr;

  // Packs or renumbers the area tag (Renumber). nullptr: Renumber skips the kind.
  void (*pack)(const std::string& tag) = nullptr;

  // The failure line of add_msg for this kind ("add_msg error: failed to add mail to
  // fido area\n"); a "%d" in it receives the back end's error number.
  const char* add_failure_line = "";
  // The kind's error number for the add failure line (squish and JAM keep one).
  int (*error_number)() = nullptr;

  // Every message is written back on leaving it, changed or not (packets, outbound).
  bool write_back_always = false;
  // A created or moved message is logged with its number ("created" lines).
  bool numbered = false;
};

// Registers row (a later row of the same kind replaces the earlier one).
void register_base_kind(const BaseKind& row);
// Removes the row of kind (tests that registered a kind of their own).
void unregister_base_kind(int kind);
// The row of kind, nullptr when no back end has registered it.
const BaseKind* find_base_kind(int kind);

}  // namespace vorla
