/*
 * Gives handlers a common way to check and read their arguments, and to exchange lists with the
 * script's variables. The checks throw on a wrong call, so code after them can rely on the count
 * or presence tested. Lists are stems whose element 0 holds the number of lines, which are
 * numbered from 1.
 */
#include "package/call.h"

#include <cstdio>

#include "config/macros.h"
#include "package/fatal.h"
#include "package/log.h"
#include "util/text.h"

namespace vorla {

std::string Call::prefix() const { return "REXX (" + name + "),"; }

const std::string& Call::raw(std::size_t i) const {
  // Static, so that the reference returned for a missing argument stays valid after the call.
  static const std::string empty;
  return has(i) ? *args[i] : empty;
}

namespace {

[[noreturn]] void count_error(const Call& c) {
  fatal(c.prefix() + " argument count\n");
}

}  // namespace

void require_args(const Call& c, std::size_t exact) {
  if (c.argc() != exact) count_error(c);
}

void require_args(const Call& c, std::size_t min, std::size_t max) {
  if (c.argc() < min || c.argc() > max) count_error(c);
}

void require_args_bell_variant(const Call& c, std::size_t exact) {
  if (c.argc() == exact) return;
  std::string msg = "\a" + c.prefix() + " argument count\n";
  // The same text is passed twice, so the bell goes into the log text too, unlike with fatal.
  throw FatalError(msg, msg);
}

void require_present(const Call& c) {
  for (const auto& a : c.args)
    if (!a) fatal(c.prefix() + " argument invalid or missing\n");
}

std::string trim_blanks(const std::string& s) { return vorla::trim_blanks(std::string_view(s)); }

std::string clean_arg(const Call& c, std::size_t i, std::size_t bound) {
  // The bound applies to the raw text, before blanks are cut. Quotes go last, so blanks inside
  // them survive: `  " a "  ` gives ` a `.
  return strip_quotes(vorla::trim_blanks(cut(c.raw(i), bound)));
}

std::string prepare_arg(const Call& c, std::size_t i, std::size_t bound) {
  return expand_macros(clean_arg(c, i, bound));
}

std::vector<std::string> get_stem_string(Call& c, const std::string& stem) {
  std::vector<std::string> lines;
  int flags = 0;
  std::string value;
  int rc = c.pool ? c.pool->fetch(stem + "0", value, flags) : -1;
  if (rc != 0) {
    debug_logf(3, "get_stem_string error: RexxVariablePool returned %d\n", rc);
    lines.push_back(cut(stem, 254) + "\r");
    return lines;
  }
  long n = leading_number(value);
  for (long i = 1; i <= n; ++i) {
    std::string name = stem + std::to_string(i);
    flags = 0;
    rc = c.pool->fetch(name, value, flags);
    // Flags count as well: the REXX pool marks a variable never assigned as new, so a gap ends the
    // list. With a count of 5 and no element 3, two lines come back.
    if (rc != 0 || flags != 0) {
      debug_logf(3, "get_stem_string error: RexxVariablePool returned %d\n", rc);
      break;
    }
    debug_logf(5, "get_stem_string, stem var: `%s', value: `%s'\n", name.c_str(), value.c_str());
    // A line holds 255 characters with its carriage return; longer values are cut.
    lines.push_back(cut(value, 254) + "\r");
  }
  return lines;
}

bool put_stem(Call& c, const std::string& stem, const std::vector<std::string>& values) {
  std::string name = to_upper(stem);
  if (name.empty() || name.back() != '.') name += '.';
  if (!c.pool) return false;
  int flags = 0;
  std::size_t k = 0;
  for (const auto& v : values) {
    flags = 0;
    int rc = c.pool->set(name + std::to_string(k + 1), v, flags);
    if ((rc | flags) & kShvBadName) {
      c.rc = 1;
      return false;
    }
    ++k;
  }
  flags = 0;
  // Written last, so a rejected name leaves the old count in place. An empty list just sets the
  // count to 0.
  c.pool->set(name + "0", std::to_string(k), flags);
  return true;
}

}  // namespace vorla
