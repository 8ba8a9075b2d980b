/*
 * Walks the block's lines in order, and each line's zones in order, until one equals the address's
 * zone. Every other way out hands back the main address. The result tells whether the block was
 * found, not whether a zone matched, so a caller cannot detect the fallback from it.
 */
#include "address/aka.h"

#include "config/blocks.h"
#include "config/settings.h"
#include "package/log.h"

namespace vorla {

int match_aka(const std::string& system_block_name, const FidoAddress& address,
              FidoAddress& out) {
  if (system_block_name.empty()) {
    out = settings().main_address;
    debug_log(4, "Data System not defined for this area, using MainAddress\n");
    return 0;
  }
  const DataBlock* block = find_block(kBtSystem, system_block_name);
  if (!block) {
    debug_logf(5, "match_aka: data system `%s' not found, using MainAddress\n",
               system_block_name.c_str());
    out = settings().main_address;
    return 0;
  }
  debug_logf(5, "match_aka: data system `%s' found ok\n", system_block_name.c_str());
  int line = 0;
  for (const SystemItem& item : block->items_as<SystemItem>()) {
    ++line;
    debug_logf(5, "match_aka: seeking match for line %d (address: `%s', domain:`%s')\n", line,
               format_address(item.address).c_str(), item.domain.c_str());
    // With zones 2 and 3 on the first line and 3 and 5 on the second, zone 3 takes the first
    // line's address.
    for (std::uint16_t zone : item.zones) {
      debug_logf(5, "match_aka: next system zone: %d, compare to address zone: %d\n", zone,
                 address.zone);
      if (zone == address.zone) {
        out = item.address;
        // Must follow the copy above, which would overwrite the domain.
        out.set_domain(item.domain);
        debug_logf(5, "match_aka: zones match ok (zone:%d, domain:`%s')\n", zone,
                   out.domain().c_str());
        return 1;
      }
    }
  }
  debug_logf(5, "match_aka: no matching found for zone %d, using MainAddress\n", address.zone);
  out = settings().main_address;
  return 1;
}

}  // namespace vorla
