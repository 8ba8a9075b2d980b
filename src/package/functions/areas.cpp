// The REXX functions of the areas and their reading: Scan, ReadMsg, Rewind,
// Renumber, GetAreaList and GetEchoName.
#include <string>
#include <vector>

#include "bases/cursor.h"
#include "config/areas.h"
#include "config/macros.h"
#include "message/accessors.h"
#include "package/call.h"
#include "package/handlers.h"
#include "util/text.h"

namespace vorla {

void fn_Scan(Call& call) {
  require_args(call, 0, 2);
  std::size_t count = 0;
  if (!call.has(0)) {
    close_current_area();
  } else {
    std::string tag = trim_blanks(cut(call.raw(0), kAreaTagLength));
    std::string stamps = call.has(1) ? trim_blanks(cut(call.raw(1), 127)) : std::string();
    count = scan_area(call.prefix(), tag, stamps);
  }
  call.result = std::to_string(count);
}

void fn_ReadMsg(Call& call) {
  require_args_bell_variant(call, 0);
  call.result = std::to_string(read_next_message(call.prefix()));
}

void fn_Rewind(Call& call) {
  require_args(call, 0);
  rewind_area(call.prefix());
}

void fn_Renumber(Call& call) {
  // Only the first argument is looked at; further ones are ignored.
  if (call.has(0))
    renumber_area(call.prefix(), expand_macros(trim_blanks(cut(call.raw(0), kAreaTagLength))));
  else
    renumber_all_areas();
}

void fn_GetAreaList(Call& call) {
  require_args(call, 1);
  put_stem(call, trim_blanks(cut(call.raw(0), 255)), listed_area_tags());
}

void fn_GetEchoName(Call& call) {
  require_args(call, 0);
  call.result = current_echo_name();
}

}  // namespace vorla
