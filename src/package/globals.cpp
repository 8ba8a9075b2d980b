#include "package/globals.h"

#include <regex.h>

#include <cstdio>

#include "config/macros.h"
#include "config/settings.h"
#include "package/call.h"
#include "package/fatal.h"
#include "package/handlers.h"
#include "util/text.h"

namespace vorla {

namespace {

std::vector<GlobalVar>& var_list() { return global_state().vars; }
std::optional<std::string>& fbox_state() { return global_state().fbox; }

}  // namespace

void set_global_var(std::string_view name, std::string_view value) {
  std::string key = cut(name, kGlobalTextLimit);
  std::string text = cut(value, kGlobalTextLimit);
  for (GlobalVar& v : var_list()) {
    if (iequals(v.name, key)) {
      v.value = std::move(text);
      return;
    }
  }
  var_list().insert(var_list().begin(), GlobalVar{std::move(key), std::move(text)});
}

bool get_global_var(std::string_view name, std::string& value) {
  std::string_view key = name.substr(0, kGlobalTextLimit);
  for (const GlobalVar& v : var_list()) {
    if (iequals(v.name, key)) {
      value = v.value;
      return true;
    }
  }
  return false;
}

void unset_global_var(std::string_view name) {
  std::string_view key = name.substr(0, kGlobalTextLimit);
  std::erase_if(var_list(), [key](const GlobalVar& v) { return iequals(v.name, key); });
}

const std::vector<GlobalVar>& global_vars() { return var_list(); }

void clear_global_vars() { var_list().clear(); }

const std::optional<std::string>& fbox_override() { return fbox_state(); }

void set_fbox_override(std::optional<std::string> path) { fbox_state() = std::move(path); }

int regex_search(const std::string& text, const std::string& pattern, bool ignore_case,
                 std::string& error) {
  regex_t re;
  int flags = REG_EXTENDED | REG_NOSUB | (ignore_case ? REG_ICASE : 0);
  int rc = regcomp(&re, pattern.c_str(), flags);
  if (rc != 0) {
    char buf[100];
    regerror(rc, &re, buf, sizeof buf);
    error = buf;
    return -1;
  }
  int found = regexec(&re, text.c_str(), 0, nullptr, 0) == 0 ? 1 : 0;
  regfree(&re);
  return found;
}

// The REXX functions. Names and values are taken as passed: no trimming and no
// macro expansion, so a script can store any text, percent signs included.

void fn_SetGlobalVar(Call& call) {
  require_args(call, 2);
  set_global_var(call.raw(0), call.raw(1));
}

void fn_GetGlobalVar(Call& call) {
  require_args(call, 1);
  std::string value;
  if (get_global_var(call.raw(0), value)) call.result = value;
  for (const GlobalVar& v : global_vars()) {
    std::fwrite(v.name.data(), 1, v.name.size(), stdout);
    std::fputs(" = ", stdout);
    std::fwrite(v.value.data(), 1, v.value.size(), stdout);
    std::fputc('\n', stdout);
  }
  std::fflush(stdout);
}

void fn_UnSetGlobalVar(Call& call) {
  require_args(call, 1);
  unset_global_var(call.raw(0));
}

void fn_SetFboxPath(Call& call) {
  require_args(call, 0, 1);
  // An omitted argument is no argument: the override is switched off.
  set_fbox_override(call.has(0) ? std::optional<std::string>(call.raw(0)) : std::nullopt);
}

void fn_rxSearch(Call& call) {
  require_args(call, 2);
  // Unlike the common prologue, quotes are removed after the expansion, so that a
  // macro value may itself be quoted.
  auto arg = [&call](std::size_t i) {
    return strip_quotes(expand_macros(trim_blanks(cut(call.raw(i), 255))));
  };
  std::string text = arg(0);
  std::string pattern = arg(1);
  bool fold = settings().rx_ignore_case;
  if (!pattern.empty() && pattern.front() == '~') {
    pattern.erase(0, 1);
    fold = true;
  }
  std::string error;
  int found = regex_search(text, pattern, fold, error);
  if (found < 0)
    fatal(strfmt("%s regular expression syntax : `%s' (%s)", call.prefix().c_str(),
                 pattern.c_str(), error.c_str()));
  call.result = found ? "1" : "0";
}

}  // namespace vorla
