// The REXX functions of the archivers: Unpack and PackPkt.
#include <string>
#include <vector>

#include "archive/packpkt.h"
#include "archive/unpack.h"
#include "package/call.h"
#include "package/handlers.h"

namespace vorla {

void fn_Unpack(Call& call) {
  // Extracts the packets from the arcmail archives of an inbound directory.
  require_args(call, 1);
  unpack(call.raw(0), call.prefix());
}

void fn_PackPkt(Call& call) {
  // Bundles the packets of a PKT area into the outbound of a bink area.
  require_args(call, 2, 4);
  require_present(call);
  std::vector<std::string> args;
  for (std::size_t i = 0; i < call.argc(); ++i) args.push_back(call.raw(i));
  pack_pkt(args, call.prefix());
}

}  // namespace vorla
