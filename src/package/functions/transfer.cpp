// The REXX functions that create mail and move the message in memory between
// areas: CreateMail, Bounce, ChangeMail, CopyArea, Move and Kill.
#include <cstddef>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "bases/dispatch.h"
#include "config/areas.h"
#include "message/transfer.h"
#include "package/call.h"
#include "package/handlers.h"
#include "package/state.h"
#include "util/text.h"

namespace vorla {

namespace {

constexpr std::size_t kNoMax = std::numeric_limits<std::size_t>::max();
// The -t value of CreateMail is read as "-t %.250s".
constexpr std::size_t kAddresseeBound = 250;

// Arguments first to 9 of call (those beyond the tenth are ignored), each cut to 255
// characters, trimmed, stripped of one pair of enclosing quotes and macro-expanded.
std::vector<std::string> prepared_key_args(const Call& call, std::size_t first) {
  constexpr std::size_t kMaxArguments = 10;
  std::vector<std::string> out;
  for (std::size_t i = first; i < call.argc() && i < kMaxArguments; ++i)
    out.push_back(prepare_arg(call, i));
  return out;
}

// The stems of -l values are the caller's variables.
StemReader stems_of(Call& call) {
  return [&call](const std::string& stem) { return get_stem_string(call, stem); };
}

}  // namespace

void get_new_msgarg(Call& call, const std::vector<std::string>& arguments, NewMailArgs& args) {
  get_new_msgarg(call.prefix(), stems_of(call), arguments, args);
}

void fn_CreateMail(Call& call) {
  require_args(call, 2, kNoMax);
  require_present(call);
  const std::string prefix = call.prefix();
  std::string tag = prepare_arg(call, 0, kAreaTagLength);
  if (tag.empty()) tag = current_area_tag();
  const int kind = target_area_kind(prefix, tag);
  const std::string addressee = prepare_arg(call, 1);
  std::vector<std::string> arguments{"-t " + cut(addressee, kAddresseeBound)};
  for (std::string& a : prepared_key_args(call, 2)) arguments.push_back(std::move(a));
  create_mail(prefix, stems_of(call), tag, kind, addressee, arguments);
}

void fn_Bounce(Call& call) {
  // Any number of key arguments: those beyond the tenth are ignored, not refused.
  require_present(call);
  if (!require_message(call.prefix())) return;
  bounce_message(call.prefix(), stems_of(call), prepared_key_args(call, 0));
}

void fn_ChangeMail(Call& call) {
  require_args(call, 1, kNoMax);
  require_present(call);
  if (!require_message(call.prefix())) return;
  change_mail(call.prefix(), stems_of(call), prepared_key_args(call, 0));
}

void fn_CopyArea(Call& call) {
  require_args(call, 1, kNoMax);
  require_present(call);
  if (!require_message(call.prefix())) return;
  const std::string tag = prepare_arg(call, 0, kAreaTagLength);
  const int kind = target_area_kind(call.prefix(), tag);
  copy_message(call.prefix(), stems_of(call), tag, kind, prepared_key_args(call, 1));
}

void fn_Move(Call& call) {
  require_args(call, 1, kNoMax);
  require_present(call);
  if (!require_message(call.prefix())) return;
  const std::string tag = prepare_arg(call, 0, kAreaTagLength);
  const int kind = target_area_kind(call.prefix(), tag);
  move_message(call.prefix(), stems_of(call), tag, kind, prepared_key_args(call, 1));
}

void fn_Kill(Call& call) {
  require_args(call, 0);
  if (!require_message(call.prefix())) return;
  kill_message();
}

}  // namespace vorla
