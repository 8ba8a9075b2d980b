// The REXX functions of files and dupes: WriteString, KillFile, CreateFile and
// IsDupe.
#include <string>

#include "config/macros.h"
#include "files/dupe_functions.h"
#include "files/file_functions.h"
#include "package/call.h"
#include "package/handlers.h"
#include "util/text.h"

namespace vorla {

namespace {

// The first argument of the file functions: cut to 255 characters, trimmed and
// macro-expanded (no quotes are removed).
FileArgument file_argument_of(const Call& call) {
  return file_argument(expand_macros(trim_blanks(cut(call.raw(0), 255))));
}

}  // namespace

void fn_KillFile(Call& call) {
  require_args(call, 1);
  require_present(call);
  call.result = kill_files(file_argument_of(call), call.prefix()) ? "1" : "0";
}

void fn_CreateFile(Call& call) {
  require_args(call, 1);
  require_present(call);
  call.result = create_files(file_argument_of(call), call.prefix()) ? "1" : "0";
}

void fn_WriteString(Call& call) {
  require_args(call, 1, 2);
  require_present(call);
  FileArgument a = file_argument_of(call);
  std::string text;
  if (call.argc() == 2)
    text = strip_quotes(expand_macros(trim_blanks(cut(call.raw(1), 255))));
  write_string(a, text, [&call](const std::string& stem) { return get_stem_string(call, stem); },
               call.prefix());
}

void fn_IsDupe(Call& call) {
  // Checks the echomail message in memory against its area's dupe base; "1" or "0".
  require_args(call, 0);
  call.result = current_message_is_dupe() ? "1" : "0";
}

}  // namespace vorla
