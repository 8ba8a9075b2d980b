/*
 * Carries out two requests on a bink area: merging its intermediate files into the outbound, and
 * telling whether a system is busy. The first finds the area by its tag and hands it to the
 * conversion; the second derives the flag name from the address and looks for it.
 */
#include "outbound/outbound_functions.h"

#include <cstdio>

#include "config/settings.h"
#include "outbound/busy_flags.h"
#include "outbound/conversion.h"
#include "outbound/outbound_names.h"
#include "package/fatal.h"
#include "package/log.h"
#include "util/text.h"

namespace vorla {

void convert_area_outbound(const std::string& prefix, const std::string& tag, bool brake) {
  const char* line = brake ? "Making BrakeOutbound\n" : "Making Binkley Outbound\n";
  debug_log(1, line);
  if (settings().chat) {
    std::printf("\n%s", line);
    // Without the flush the line could sit in the stdio buffer until the merge is over.
    std::fflush(stdout);
  }
  const BinkAreaDef* area = find_bink_area(tag);
  if (area == nullptr) fatal(strfmt("%s binkarea undefined: `%s'\n", prefix.c_str(), tag.c_str()));
  outbound::convert_outbound(*area, brake || area->brake_outbound);
  if (settings().chat) {
    std::printf("\n");
    std::fflush(stdout);
  }
}

bool system_is_busy(const BinkAreaDef& area, const FidoAddress& address) {
  // The same place the writer and the reader use, so the answer is about the flag
  // binkd would see.
  std::string flag = outbound::bink_place(address, area).flag;
  if (outbound::flag_exists_for(flag)) {
    debug_logf(4, "isBusy: busy flag `%s' found, system busy\n", flag.c_str());
    return true;
  }
  debug_logf(4, "isBusy: busy flag `%s' NOT found, system free\n", flag.c_str());
  return false;
}

}  // namespace vorla
