// Entry points whose work is not built yet.
//
// Each handler already runs its complete prologue, in its own order: the argument
// count rule, the "argument invalid or missing" check where every given argument
// must be present, and the test for a message in memory where it needs one. After
// that it returns the empty result. The calling contract of every function is thus
// fixed from the start, and a script that calls one wrongly already ends the way it
// will later. When a subsystem is built, its handlers move out of this file into
// it, keeping the prologue as it stands here.
#include "package/call.h"
#include "package/handlers.h"
#include "package/log.h"
#include "package/state.h"

namespace vorla {

// Every entry point is built: none is left here.

}  // namespace vorla
