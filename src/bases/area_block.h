// The area block: the current area of Scan and the base that holds it.
//
// One instance lives for the process; reset_globals clears it. The cursor owns the
// current base as one MessageBase object (bases/message_base.h), opened through the
// row of its kind (bases/base_table.h), and never asks its kind otherwise.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "bases/message_base.h"

namespace vorla {

struct AreaBlock {
  int kind = 0;          // AreaKind of the current area; 0 also when none is current
  std::string tag;       // as passed to Scan (19 characters); "" = no area current
  std::string path;      // the current area's path from its definition
  std::uint32_t new_timestamp = 0;
  // The current base; nullptr when no area is current.
  std::unique_ptr<MessageBase> base;
  // The current message number is state().current_message (package/state.h).
};

AreaBlock& area_block();

}  // namespace vorla
