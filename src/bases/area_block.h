// The area block: the current area of Scan and the cursor state of its back end.
//
// One instance lives for the process; reset_globals clears it. Only the state of the
// current kind is meaningful. Back ends keep their own state records beside their
// code and reach them through this block.
#pragma once

#include <cstdint>
#include <string>

namespace vorla {

struct AreaBlock {
  int kind = 0;          // AreaKind of the current area; 0 also when none is current
  std::string tag;       // as passed to Scan (19 characters); "" = no area current
  std::string path;      // the current area's path from its definition
  std::uint32_t new_timestamp = 0;
  // The current message number is state().current_message (package/state.h).
};

AreaBlock& area_block();

// The full path of the file that holds the message in memory, for kinds whose
// messages are files (*.MSG); "" otherwise or when no message is in memory.
std::string current_message_file();

}  // namespace vorla
