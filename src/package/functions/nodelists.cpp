// The REXX functions of the nodelists: NdlReBuild and ActiveNodelists.
#include <cstddef>
#include <string>

#include "config/macros.h"
#include "nodelist/nodelist_functions.h"
#include "package/call.h"
#include "package/handlers.h"
#include "util/text.h"

namespace vorla {

namespace {

constexpr std::size_t kArgumentBound = 255;

}  // namespace

void fn_NdlReBuild(Call& call) {
  // Rebuilds the indexes of one or every NODELIST and VERSION9 block.
  require_args(call, 0, 1);
  rebuild_nodelists(!call.has(0), cut(call.raw(0), kArgumentBound));
}

void fn_ActiveNodelists(Call& call) {
  // Switches NODELIST and VERSION9 blocks on and off.
  require_args(call, 1);
  activate_nodelists(expand_macros(trim_blanks(cut(call.raw(0), kArgumentBound))),
                     call.prefix());
}

}  // namespace vorla
