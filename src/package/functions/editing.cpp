// The REXX functions that edit the text of the message in memory: AddLine,
// AddHeader, DeleteLine, KillKludge and SubstText.
#include <cstddef>
#include <limits>
#include <optional>
#include <string>

#include "config/macros.h"
#include "message/edit_functions.h"
#include "message/editing.h"
#include "package/call.h"
#include "package/fatal.h"
#include "package/handlers.h"
#include "package/log.h"
#include "package/state.h"
#include "util/text.h"

namespace vorla {

namespace {

// Functions with only a minimum count ignore further arguments, never refuse them.
constexpr std::size_t kNoMax = std::numeric_limits<std::size_t>::max();
constexpr std::size_t kTextBound = 255;
constexpr std::size_t kLineNumberBound = 3;
constexpr std::size_t kDeleteSpecBound = 128;

// The line argument of AddLine and AddHeader: its first three characters, digits
// and "-" only.
long line_number_arg(const Call& call, std::size_t i) {
  std::string text = cut(call.raw(i), kLineNumberBound);
  for (char c : text)
    if (!(c >= '0' && c <= '9') && c != '-')
      fatal(strfmt("%s incorrect lineNo: `%s'\n", call.prefix().c_str(), text.c_str()));
  return leading_number(text);
}

}  // namespace

void fn_AddLine(Call& call) {
  require_args(call, 1, kNoMax);
  require_present(call);
  if (!require_message(call.prefix())) return;
  std::string text = expand_macros(cut(call.raw(0), kTextBound));
  long position = call.argc() > 1 ? line_number_arg(call, 1) : 1;
  // A text ending in a period names a stem; one that names none is its own line.
  TextLines lines = !text.empty() && text.back() == '.' ? get_stem_string(call, text)
                                                        : as_text_lines(text);
  add_message_lines(lines, position);
}

void fn_AddHeader(Call& call) {
  require_args(call, 1, kNoMax);
  require_present(call);
  if (!require_message(call.prefix())) return;
  std::string name = expand_macros(cut(call.raw(0), kTextBound));
  long position = call.argc() > 1 ? line_number_arg(call, 1) : 0;
  add_message_header(name, position);
}

void fn_DeleteLine(Call& call) {
  require_args(call, 1);
  require_present(call);
  // This one logs its no-message line at level 2, not 3.
  if (state().current_message == 0) {
    debug_logf(2, "%s no active message in memory\n", call.prefix().c_str());
    return;
  }
  std::string spec = expand_macros(trim_blanks(cut(call.raw(0), kDeleteSpecBound)));
  call.result = delete_message_lines(spec, call.prefix()) ? "1" : "0";
}

void fn_KillKludge(Call& call) {
  require_args(call, 0, 1);
  require_present(call);
  if (!require_message(call.prefix())) return;
  std::optional<std::string> selection;
  if (call.argc() != 0) selection = expand_macros(trim_blanks(cut(call.raw(0), kTextBound)));
  kill_message_kludges(selection, call.prefix());
}

void fn_SubstText(Call& call) {
  require_args(call, 1, 2);
  require_present(call);
  if (!require_message(call.prefix())) return;
  std::string first = expand_macros(trim_blanks(cut(call.raw(0), kTextBound)));
  std::optional<std::string> replacement;
  if (call.argc() == 2) replacement = strip_quotes(expand_macros(cut(call.raw(1), kTextBound)));
  call.result = subst_message_text(first, replacement, call.prefix()) ? "1" : "0";
}

}  // namespace vorla
