/*
 * Joins three phrases, for the call, the area and the message, into one log line. The area and
 * message phrases have a fallback, so the line is complete even when neither is current.
 */
#include "package/fatal_context.h"

#include "address/address.h"
#include "bases/area_block.h"
#include "message/active_message.h"
#include "package/log.h"
#include "package/state.h"
#include "util/text.h"

namespace vorla {

void log_fatal_context(const std::string& call_prefix) {
  std::string prefix = call_prefix;
  // The format below puts its own comma after the prefix, so one at its end is dropped to avoid
  // two.
  if (!prefix.empty() && prefix.back() == ',') prefix.pop_back();
  const AreaBlock& area = area_block();
  std::string where = area.tag.empty() ? "no area current" : "area " + to_upper(area.tag);
  std::string what = "no message in memory";
  // Number 0 means no message is held; the held record is read only past this test.
  if (state().current_message != 0) {
    const ActiveMessage& m = held_message().message;
    what = strfmt("message %ld (%s (%s) -> %s (%s))", state().current_message,
                  m.from_name.c_str(), format_address(m.from_address).c_str(), m.to_name.c_str(),
                  format_address(m.to_address).c_str());
  }
  debug_logf(0, "fatal error in %s, %s, %s\n", prefix.c_str(), where.c_str(), what.c_str());
}

}  // namespace vorla
