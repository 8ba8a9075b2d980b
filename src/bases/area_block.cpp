#include "bases/area_block.h"

#include "package/state.h"

namespace vorla {

AreaBlock& area_block() {
  static AreaBlock block;
  return block;
}

std::string current_message_file() {
  const AreaBlock& area = area_block();
  if (!area.base || state().current_message <= 0) return "";
  return area.base->message_file();
}

}  // namespace vorla
