// The Select engine: does the message in memory match a criterion?
//
// A criterion is the tag of a data block (block mode: every item of the block is
// tried) or "@", a block type name and its data written in the call (direct mode).
// In front of it stand at most one of each modifier: "!" inverts the result, "~"
// relaxes the comparison (texts by case-insensitive containment, addresses with any
// point, no password or length test), "@" marks direct data. The REXX entries
// Select, SelectFrom and SelectTo (package/functions/selection.cpp) prepare their one argument
// and call select for one side or both.
//
// Every malformed criterion is fatal with its own message (FatalError, after the
// message was printed and logged), as are unknown tags while a message is in
// memory. A criterion that needs a message while none is held gives 0.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "config/block_items.h"

namespace vorla {

// Which side of the message a criterion looks at where it concerns one.
inline constexpr int kSideFrom = 0;  // from_address, from_name
inline constexpr int kSideTo = 1;    // to_address, to_name

// Evaluates criterion for side. prefix is the call prefix ("REXX (%s),") that the
// messages about the criterion begin with. Returns 1 or 0 (already negated when
// the criterion says "!"). Logs its steps at levels 3 to 5. Fatal on a repeated
// modifier, an empty criterion, an unknown or undirectable type name, malformed
// direct data, and (with a message in memory, or for the types that need none) a
// tag that no block has. May compute and store the message length.
int select(const std::string& criterion, const std::string& prefix, int side);
// The work of Select: select for the sender side, then for the recipient side
// when the sender's gives 0. With "!" the answer is therefore 1 unless the
// criterion holds for both sides.
int select_either(const std::string& criterion, const std::string& prefix);


// One attribute word of a criterion: a name of table A, B or C (message/
// attributes.h; without regard to case), optionally preceded by "!", which inverts
// the answer. True when the name's bit is set in the word of its table. An unknown
// name logs "check_all_attr error: incorrect attribute : `%s'\n" at level 0 and is
// fatal without a message on the screen.
bool check_all_attr(const std::string& name, std::uint16_t attributes,
                    std::uint16_t flags_attributes, std::uint32_t status);

// Is the kludge text (SOH and the kludge word, as a KLUDGE item stores it) in the
// message in memory? Looks at the first word of every line that begins with SOH
// or "SEEN-BY" (a SEEN-BY word is taken with SOH in front, as the item is written).
// With an expression, and only while USEREGEXP is on, true when it matches
// somewhere in a word; otherwise when text_matches (word, text, relaxed) holds for
// one. So an exact entry includes the colon where the kludge has one.
bool kludge_present(const std::string& text, const BlockRegex* expression, bool relaxed);

// Tests: the time that the date, age and file criteria take as now; 0 (the start
// value) means the system clock.
void set_select_time(std::time_t t);

}  // namespace vorla
