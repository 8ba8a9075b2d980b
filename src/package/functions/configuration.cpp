// The REXX functions of the configuration: DefKeyWord, DefDataBlock (blocks from
// stems at run time, through the same line parsers as the configuration file),
// GetBlockList and ExpandMacro.
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "config/blocks.h"
#include "config/keywords.h"
#include "config/macros.h"
#include "package/call.h"
#include "package/handlers.h"
#include "package/log.h"
#include "util/text.h"

namespace vorla {

namespace {

// The line buffer of a data line holds 255 characters; longer stem values are cut,
// as the stem readers of the package cut theirs.
constexpr std::size_t kLineWidth = 255;

// Defines (or extends) the block of type type_name and tag from the lines of stem:
// stem.0 gives the count, stem.1 to stem.n the lines.
void define_block_from_stem(const std::string& type_name, const std::string& tag,
                            const std::string& stem, Call& call) {
  bool counted = false;
  long n = 0;
  long j = 0;
  define_block(type_name, tag, call.prefix(), [&](std::string& line) {
    std::string value;
    int flags = 0;
    if (!counted) {
      counted = true;
      int rc = call.pool ? call.pool->fetch(stem + ".0", value, flags) : -1;
      if (rc != 0 || flags != 0) {
        debug_logf(0, "define_block error: RexxVariablePool returned %d\n", rc);
        return false;
      }
      n = leading_number(value);
    }
    if (++j > n) return false;
    std::string name = strfmt("%s.%ld", stem.c_str(), j);
    flags = 0;
    int rc = call.pool->fetch(name, value, flags);
    if (rc != 0 || flags != 0) {
      debug_logf(3, "define_block error: RexxVariablePool returned %d\n", rc);
      return false;
    }
    debug_logf(5, "DefDataBlock, stem var: `%s', value: `%s'\n", name.c_str(), value.c_str());
    line = cut(value, kLineWidth);
    return true;
  });
}

struct StemBlock {
  std::string type;
  std::string tag;
  std::string stem;
};

// The variables P.T.G.0 of the caller, for the prefix P. (with its period): T is
// the component after the prefix, G the rest up to the final ".0".
std::vector<StemBlock> find_stem_blocks(Call& call, const std::string& prefix) {
  std::vector<StemBlock> found;
  if (!call.pool) return found;
  std::string name, value;
  int flags = 0;
  while (call.pool->next(name, value, flags) == 0) {
    if (name.size() < prefix.size() || !iequals(name.substr(0, prefix.size()), prefix)) continue;
    std::size_t last = name.rfind('.');
    if (name.substr(last + 1) != "0") continue;
    // Everything between the prefix and the final ".0"; empty for P.0 itself.
    std::string body = last >= prefix.size() ? name.substr(prefix.size(), last - prefix.size())
                                             : std::string();
    std::size_t dot = body.find('.');
    StemBlock b;
    b.type = body.substr(0, dot);
    b.tag = dot == std::string::npos ? std::string() : body.substr(dot + 1);
    b.stem = prefix + body;
    found.push_back(std::move(b));
  }
  return found;
}

}  // namespace

void fn_DefKeyWord(Call& call) {
  require_args(call, 2);
  std::string keyword = trim_blanks(cut(call.raw(0), 255));
  std::string value = trim_blanks(cut(call.raw(1), 255));
  define_keyword(keyword, value, call.prefix());
}

void fn_DefDataBlock(Call& call) {
  require_args(call, 1, 2);
  if (call.argc() == 2) {
    std::string type = trim_blanks(cut(call.raw(0), kLineWidth));
    std::string stem = trim_blanks(cut(call.raw(1), kLineWidth));
    if (!stem.empty() && stem.back() == '.') stem.pop_back();
    define_block_from_stem(type, stem, stem, call);
    return;
  }
  std::string prefix = trim_blanks(cut(call.raw(0), kLineWidth));
  if (prefix.empty() || prefix.back() != '.') prefix += '.';
  // Blocks are defined once the enumeration is over: defining one changes nothing in
  // the pool, but the enumeration is the interpreter's and is not to be interleaved.
  for (const StemBlock& b : find_stem_blocks(call, prefix))
    define_block_from_stem(b.type, b.tag, b.stem, call);
}

void fn_GetBlockList(Call& call) {
  // A second argument names the type; with more than two, all types are listed.
  require_args(call, 1, std::numeric_limits<std::size_t>::max());
  std::string name;
  if (call.argc() == 2) name = trim_blanks(cut(call.raw(1), kLineWidth));
  put_stem(call, trim_blanks(cut(call.raw(0), kLineWidth)),
           listed_block_tags(call.argc() == 2 ? &name : nullptr, call.prefix()));
}

void fn_ExpandMacro(Call& call) {
  require_args(call, 1);
  // The argument names a macro: it may be built by references, but it is not
  // itself looked up in the environment or among package-wide variables.
  std::string name = to_upper(expand_macros(trim_blanks(cut(call.raw(0), 255))));
  std::string value;
  if (expand_macro(name, value)) call.result = value;
}

}  // namespace vorla
