#include "bases/base_table.h"

#include <vector>

#include "bases/fido_base.h"
#include "bases/jam/jam_base.h"
#include "bases/pkt/pkt_base.h"
#include "bases/squish/squish_base.h"
#include "bases/text_area.h"
#include "config/areas.h"
#include "outbound/bink_base.h"

namespace vorla {

namespace {

// The kinds built into the package, one line each.
std::vector<BaseKind> built_in_kinds() {
  return {
      fido_base_kind(),
      squish_base_kind(),
      bink_base_kind(),
      pkt_base_kind(),
      text_base_kind(),
      jam::jam_base_kind(),
  };
}

// Never destroyed: the clean-up at process exit still reaches the bases through it.
std::vector<BaseKind>& rows() {
  static std::vector<BaseKind>* table = new std::vector<BaseKind>(built_in_kinds());
  return *table;
}

}  // namespace

void register_base_kind(const BaseKind& row) {
  unregister_base_kind(row.kind);
  rows().push_back(row);
}

void unregister_base_kind(int kind) {
  std::erase_if(rows(), [kind](const BaseKind& r) { return r.kind == kind; });
}

const BaseKind* find_base_kind(int kind) {
  for (const BaseKind& r : rows())
    if (r.kind == kind) return &r;
  return nullptr;
}

}  // namespace vorla
