/*
 * Answers questions about the current area from the shared area block, with an empty file name
 * when no message is current.
 */
#include "bases/area_block.h"

#include "bases/dispatch.h"
#include "package/state.h"

namespace vorla {

const std::string& current_area_tag() { return area_block().tag; }

int current_area_kind() { return area_block().kind; }

std::string current_message_file() {
  const AreaBlock& area = area_block();
  if (!area.base || state().current_message <= 0) return "";
  return area.base->message_file();
}

}  // namespace vorla
