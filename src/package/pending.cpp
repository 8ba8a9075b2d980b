// Entry points whose work is not built yet.
//
// Each handler already runs its complete prologue, in its own order: the argument
// count rule, the "argument invalid or missing" check where every given argument
// must be present, and the test for a message in memory where it needs one. After
// that it returns the empty result. The calling contract of every function is thus
// fixed from the start, and a script that calls one wrongly already ends the way it
// will later. When a subsystem is built, its handlers move out of this file into
// it, keeping the prologue as it stands here.
#include <cstddef>
#include <limits>

#include "package/call.h"
#include "package/handlers.h"
#include "package/log.h"
#include "package/state.h"

namespace vorla {

namespace {

// Upper bound for the functions that only have a minimum count: extra arguments
// are ignored by their work, never refused.
constexpr std::size_t kNoMax = std::numeric_limits<std::size_t>::max();

}  // namespace

void fn_SetRouting(Call& call) {
  // Routes the message in memory by the rules of a ROUTING block.
  require_args(call, 1);
  if (!require_message(call.prefix())) return;
}

void fn_ActiveNodelists(Call& call) {
  // Switches NODELIST and VERSION9 blocks on and off.
  require_args(call, 1);
}

void fn_NdlReBuild(Call& call) {
  // Rebuilds the indexes of one or every NODELIST and VERSION9 block.
  require_args(call, 0, 1);
}

}  // namespace vorla
