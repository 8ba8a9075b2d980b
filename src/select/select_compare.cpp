// Helpers shared by the comparers: finding the block, the side of the message,
// address and text matching, and time arithmetic that cannot wrap.
#include <cctype>
#include <limits>
#include <string>

#include "select/select.h"
#include "select/select_compare.h"
#include "config/block_parsers.h"
#include "config/macros.h"
#include "message/active_message.h"
#include "package/fatal.h"
#include "util/text.h"

namespace vorla {

// no_such serves as a format string with the tag as its one argument, so it must hold exactly one
// %s.
const DataBlock& block_or_fatal(int type, const std::string& tag, const char* no_such) {
  const DataBlock* block = find_block(type, tag);
  if (!block) fatal(strfmt(no_such, tag.c_str()));
  return *block;
}

// Every value other than kSideTo means the sender, here and in side_name.
const FidoAddress& side_address(int side) {
  const ActiveMessage& m = active_message();
  return side == kSideTo ? m.to_address : m.from_address;
}

const std::string& side_name(int side) {
  const ActiveMessage& m = active_message();
  return side == kSideTo ? m.to_name.str() : m.from_name.str();
}

bool address_matches(const FidoAddress& address, const FidoAddress& pattern, bool relaxed) {
  if (!relaxed) return comp_aadrs(address, pattern);
  // Works on a copy, since pattern may belong to a block; zone, net and node must still match.
  FidoAddress any_point = pattern;
  any_point.point = kAnyPart;
  return comp_aadrs(address, any_point);
}

bool item_text_matches(const std::string& text, const std::string& item_text,
                       const RegexPtr& regex, bool relaxed) {
  // An expression decides alone: relaxed and macro expansion touch only plain item texts.
  if (regex) return regex->search(text);
  return text_matches(text, expand_macros(item_text), relaxed);
}

bool older_than(std::time_t t, long age, std::time_t now) {
  std::time_t limit;
  // With now 1000 and age 300 the limit is 700: 699 is older, 700 is not. On overflow a positive
  // age gives the smallest limit, so nothing is older.
  if (__builtin_sub_overflow(now, static_cast<std::time_t>(age), &limit))
    limit = age > 0 ? std::numeric_limits<std::time_t>::min()
                    : std::numeric_limits<std::time_t>::max();
  return t < limit;
}

bool read_direct_age(const std::string& word, long& out) {
  constexpr std::size_t kMaxDigits = 12;
  std::size_t run = 0;
  for (char c : word) {
    // Counts digits in a row and starts again at any other character, so each part around the
    // colon gets its own limit.
    run = std::isdigit(static_cast<unsigned char>(c)) ? run + 1 : 0;
    if (run > kMaxDigits) return false;
  }
  return read_age_word(word, out);
}

}  // namespace vorla
