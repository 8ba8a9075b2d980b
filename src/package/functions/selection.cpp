// The REXX functions of the selection: SelectFrom, SelectTo and Select test the
// message in memory against a criterion; "1" or "0". The no-message test belongs
// to the engine: some criteria need no message.
#include <cstddef>
#include <string>
#include <string_view>

#include "config/macros.h"
#include "package/call.h"
#include "package/handlers.h"
#include "select/select.h"
#include "util/text.h"

namespace vorla {

namespace {

// The argument is read into a buffer of this many characters.
constexpr std::size_t kCriterionBound = 255;

// The criterion as the three entries prepare it: the argument cut to the buffer,
// trimmed, macros expanded.
std::string prepared_criterion(const Call& call) {
  return expand_macros(trim_blanks(std::string_view(cut(call.raw(0), kCriterionBound))));
}

}  // namespace

void fn_SelectFrom(Call& call) {
  // The sender side of the message.
  require_args(call, 1);
  call.result = std::to_string(select(prepared_criterion(call), call.prefix(), kSideFrom));
}

void fn_SelectTo(Call& call) {
  // The recipient side of the message.
  require_args(call, 1);
  call.result = std::to_string(select(prepared_criterion(call), call.prefix(), kSideTo));
}

void fn_Select(Call& call) {
  // Either side (select_either).
  require_args(call, 1);
  call.result = std::to_string(select_either(prepared_criterion(call), call.prefix()));
}

}  // namespace vorla
