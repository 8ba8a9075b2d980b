// The REXX functions of the area definitions.
#include <string>
#include <vector>

#include "config/areas.h"
#include "package/call.h"
#include "package/handlers.h"
#include "package/state.h"
#include "util/text.h"

namespace vorla {

void fn_GetAreaList(Call& call) {
  require_args(call, 1);
  // Text areas are not listed. The stem gets the tags last defined first: the last
  // JAM area in element 1, the first fido area last.
  const AreaLists& a = areas();
  std::vector<std::string> tags;
  for (const auto& d : a.fido) tags.push_back(d.tag);
  for (const auto& d : a.bink) tags.push_back(d.tag);
  for (const auto& d : a.pkt) tags.push_back(d.tag);
  for (const auto& d : a.squish) tags.push_back(d.tag);
  for (const auto& d : a.jam) tags.push_back(d.tag);
  std::vector<std::string> stem_values(tags.rbegin(), tags.rend());
  put_stem(call, trim_blanks(cut(call.raw(0), 255)), stem_values);
}

void fn_GetEchoName(Call& call) {
  require_args(call, 0);
  // Without a message the result is empty and nothing is logged. The message in
  // memory and its text lines are not kept by the package yet, so there is never an
  // area line to return.
  if (state().current_message == 0) return;
}

}  // namespace vorla
