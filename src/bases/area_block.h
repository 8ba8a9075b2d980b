// The area block: the current area of Scan and the cursor state of its back end.
//
// One instance lives for the process; reset_globals clears it. Only the state of the
// current kind is meaningful. Back ends keep their own state records beside their
// code and reach them through this block.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bases/fido_format.h"
#include "bases/message_base.h"

namespace vorla {

// One message file of a *.MSG area as listed at Scan.
struct FidoFileEntry {
  std::string name;          // as on disk, without directory ("12.msg", "0005.MSG")
  std::uint32_t timestamp = 0;  // last-write time in local seconds (timestamps.h)
};

// The *.MSG cursor. files is sorted by message number; next indexes the file that
// the next read takes; the message in memory (state().current_message = n) came from
// files[n - 1], and stored_header is its header as read (date in canonical form),
// so that a write back keeps the fields the message does not carry.
struct FidoState {
  FidoHeader stored_header;
  std::vector<FidoFileEntry> files;
  std::size_t next = 0;
  std::uint32_t timestamp = 0;  // the area's stored timestamp at Scan
};

struct AreaBlock {
  int kind = 0;          // AreaKind of the current area; 0 also when none is current
  std::string tag;       // as passed to Scan (19 characters); "" = no area current
  std::string path;      // the current area's path from its definition
  std::uint32_t new_timestamp = 0;
  FidoState fido;
  // The current area's base object for the kinds served through the base table.
  std::unique_ptr<MessageBase> base;
  // The current message number is state().current_message (package/state.h).
};

AreaBlock& area_block();

// The full path of the file that holds the message in memory, for kinds whose
// messages are files (*.MSG); "" otherwise or when no message is in memory.
std::string current_message_file();

}  // namespace vorla
