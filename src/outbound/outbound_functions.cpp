// The REXX functions of the outbound: isBusy, IgnoreBsy, DoBinkOutbound and
// DoBrakeOutbound (docs/reference/).
#include <cstdio>

#include "config/areas.h"
#include "config/macros.h"
#include "config/settings.h"
#include "outbound/busy_flags.h"
#include "outbound/conversion.h"
#include "outbound/outbound_names.h"
#include "package/call.h"
#include "package/fatal.h"
#include "package/handlers.h"
#include "package/log.h"
#include "util/text.h"

namespace vorla {

namespace {

void do_outbound(Call& call, bool brake) {
  require_args(call, 1);
  std::string tag = trim_blanks(cut(call.raw(0), kAreaTagLength));
  const char* line = brake ? "Making BrakeOutbound\n" : "Making Binkley Outbound\n";
  debug_log(1, line);
  if (settings().chat) {
    std::printf("\n%s", line);
    std::fflush(stdout);
  }
  const BinkAreaDef* area = find_bink_area(tag);
  if (area == nullptr)
    fatal(strfmt("%s binkarea undefined: `%s'\n", call.prefix().c_str(), tag.c_str()));
  outbound::convert_outbound(*area, brake || area->brake_outbound);
  if (settings().chat) {
    std::printf("\n");
    std::fflush(stdout);
  }
}

}  // namespace

void fn_DoBinkOutbound(Call& call) { do_outbound(call, false); }

void fn_DoBrakeOutbound(Call& call) { do_outbound(call, true); }

void fn_IgnoreBsy(Call& call) {
  require_args(call, 1);
  std::string word = expand_macros(trim_blanks(cut(call.raw(0), 3)));
  if (iequals(word, "ON"))
    settings().ignore_bsy = true;
  else if (iequals(word, "OFF"))
    settings().ignore_bsy = false;
  else
    fatal(strfmt("%s syntax: `%s' (On/Off required)\n", call.prefix().c_str(), word.c_str()));
}

void fn_isBusy(Call& call) {
  require_args(call, 2);
  std::string tag = expand_macros(trim_blanks(cut(call.raw(0), kAreaTagLength)));
  std::string text = expand_macros(trim_blanks(cut(call.raw(1), 127)));
  const BinkAreaDef* area = find_bink_area(tag);
  if (area == nullptr)
    fatal(strfmt("%s bink area not defined: `%s'\n", call.prefix().c_str(), tag.c_str()));
  FidoAddress address;
  if (!parse_address(text, address))
    fatal(strfmt("%s incorrect address : `%s'\n", call.prefix().c_str(), text.c_str()));
  // The same place the writer and the reader use, so the answer is about the flag
  // binkd would see.
  std::string flag = outbound::bink_place(address, *area).flag;
  if (outbound::flag_exists_for(flag)) {
    debug_logf(4, "isBusy: busy flag `%s' found, system busy\n", flag.c_str());
    call.result = "1";
  } else {
    debug_logf(4, "isBusy: busy flag `%s' NOT found, system free\n", flag.c_str());
    call.result = "0";
  }
}

}  // namespace vorla
