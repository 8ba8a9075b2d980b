/*
 * Logs a header line for the message in memory, testing a bit in its status before writing and
 * setting it afterwards, so that repeated calls return early.
 */
#include "message/action_log.h"

#include "address/address.h"
#include "message/active_message.h"
#include "message/attributes.h"
#include "package/log.h"
#include "package/state.h"

namespace vorla {

void log_action() {
  ActiveMessage& m = active_message();
  if (m.status & kStatusHeaderLogged) return;
  debug_logf(1, "%ld %s (%s) -> %s (%s)\n", state().current_message, m.from_name.c_str(),
             format_address(m.from_address).c_str(), m.to_name.c_str(),
             format_address(m.to_address).c_str());
  m.status |= kStatusHeaderLogged;
}

}  // namespace vorla
