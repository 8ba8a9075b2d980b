// The REXX functions of the package's life: InitVorla, DeInitVorla, Log, SetVar.
#include <cstdio>
#include <string>

#include "config/macros.h"
#include "package/call.h"
#include "package/handlers.h"
#include "package/lifecycle.h"
#include "package/log.h"
#include "util/text.h"

namespace vorla {

void fn_InitVorla(Call& call) {
  std::string config = "vorlA.cfg";
  if (call.argc() > 1) require_args(call, 0, 1);
  if (call.argc() == 1 && call.has(0)) config = cut(call.raw(0), 255);
  start_package(config);
}

void fn_DeInitVorla(Call& call) {
  require_args(call, 0);
  cleanup();
}

void fn_Log(Call& call) {
  require_args(call, 1);
  std::string text = cut(call.raw(0), 254) + "\n";
  text = expand_macros(text);
  debug_log_state().write_raw(text);
}

// SetVar shows the first two variables of the caller's pool: the pool is the
// whole of its work, so it has no core function.
void fn_SetVar(Call& call) {
  for (int i = 0; i < 2; ++i) {
    std::printf("next:%p\n", static_cast<void*>(nullptr));
    std::string name, value;
    int flags = 0;
    int rc = call.pool ? call.pool->next(name, value, flags) : -1;
    if (rc != 0 || flags != 0) {
      std::printf("error: %d(%4x)\n", rc, static_cast<unsigned>(rc));
      break;
    }
    std::printf("rc=%d(%4x), var:`%.*s' val:`%.*s'\n", rc, static_cast<unsigned>(rc),
                static_cast<int>(name.size()), name.data(), static_cast<int>(value.size()),
                value.data());
  }
  std::fflush(stdout);
}

}  // namespace vorla
