// The REXX functions of the area definitions. GetEchoName, which reads the message
// in memory, lives with the other message accessors (message/accessors.cpp).
#include <string>
#include <vector>

#include "config/areas.h"
#include "package/call.h"
#include "package/handlers.h"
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

}  // namespace vorla
