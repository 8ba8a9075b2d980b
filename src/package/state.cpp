/*
 * Builds home paths and guards message calls, reading the shared record afresh each time without
 * changing it.
 */
#include "package/state.h"

#include "package/log.h"

namespace vorla {

std::string in_home(const std::string& name) { return state().home_path + name; }

bool require_message(const std::string& prefix) {
  if (state().current_message != 0) return true;
  debug_log(3, prefix + " no active message in memory\n");
  return false;
}

}  // namespace vorla
