#include "bases/base_table.h"

#include <vector>

#include "bases/squish/squish_base.h"

namespace vorla {

namespace {

// The kinds built into the package, one line each.
std::vector<BaseKind> built_in_kinds() {
  return {
      squish_base_kind(),
  };
}

std::vector<BaseKind>& rows() {
  static std::vector<BaseKind> table = built_in_kinds();
  return table;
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
