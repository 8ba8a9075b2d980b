#include "bases/area_block.h"

#include "config/areas.h"
#include "package/state.h"

namespace vorla {

AreaBlock& area_block() {
  static AreaBlock block;
  return block;
}

std::string current_message_file() {
  const AreaBlock& area = area_block();
  long n = state().current_message;
  if (area.tag.empty() || area.kind != kFidoArea || n <= 0) return "";
  if (static_cast<std::size_t>(n) > area.fido.files.size()) return "";
  return area.path + area.fido.files[static_cast<std::size_t>(n) - 1].name;
}

}  // namespace vorla
