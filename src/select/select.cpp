// The Select engine's driver: the reading of a criterion
// (modifiers, block or direct mode) and the dispatch to the comparer of its type.
#include "select/select.h"

#include <array>
#include <string>

#include "select/select_compare.h"
#include "config/blocks.h"
#include "config/macros.h"
#include "config/paths.h"
#include "message/active_message.h"
#include "package/fatal.h"
#include "package/log.h"
#include "package/state.h"
#include "platform/process.h"
#include "util/text.h"

namespace vorla {

namespace {

// One row of the dispatch table. comparer_of, usable_in_direct_mode and needs_message each read
// one field of it, so a new block type needs its row filled here and nothing changed in those
// three.
struct TypeRule {
  Comparer comparer;  // nullptr: the type has none and selects nothing
  bool direct;        // its data may be written in the call
  // When true, select answers 0 before the comparer is called if no message is held, so the
  // comparer may read the active message without testing for one.
  bool needs_message;
};

// By block type index (config/blocks.h).
const std::array<TypeRule, kBlockTypeCount>& type_rules() {
  // Filled on the first call and constant afterwards; the language makes the initialisation of a
  // function-local static run once even with several threads.
  static const std::array<TypeRule, kBlockTypeCount> rules = [] {
    std::array<TypeRule, kBlockTypeCount> r{};
    // Types without a line of their own below keep this row: no comparer, no direct data. Apart
    // from kBtPktLength, which select refuses, a tag of such a type gives 0, or 1 under "!", while
    // a message is in memory.
    for (auto& rule : r) rule = {nullptr, false, true};
    r[kBtAddress] = {select_address, true, true};
    r[kBtAddressName] = {select_addrname, true, true};
    r[kBtAttribute] = {select_attr, true, true};
    r[kBtDate] = {select_date, true, false};
    r[kBtDayOfWeek] = {select_dow, true, false};
    r[kBtEchoName] = {select_echoname, true, true};
    r[kBtFileAge] = {select_fage, true, false};
    r[kBtFiles] = {select_files, true, false};
    r[kBtKludge] = {select_kludge, true, true};
    r[kBtMessageAge] = {select_msgage, true, true};
    r[kBtMessageLength] = {select_msglen, true, true};
    r[kBtName] = {select_name, true, true};
    // Types with false in the second place exist in block mode only. Their comparers take data as
    // a tag without looking at the block argument, so changing this to true needs a direct branch
    // in the comparer first.
    r[kBtNodelist] = {select_nodelist, false, true};
    r[kBtPasswordAddress] = {select_passaddr, true, true};
    r[kBtPasswordName] = {select_passname, true, true};
    r[kBtReaddressList] = {select_readdresslist, false, true};
    r[kBtRouting] = {select_routing, false, true};
    r[kBtSubject] = {select_subject, true, true};
    r[kBtSystem] = {select_system, false, true};
    r[kBtTextString] = {select_textstr, true, true};
    r[kBtVersion9] = {select_v9, false, true};
    return r;
  }();
  return rules;
}

// Guards the index into type_rules: a look-up that finds nothing hands on a negative type.
bool valid_type(int type) { return type >= 0 && type < kBlockTypeCount; }

std::time_t g_select_time = 0;

struct Modifiers {
  bool negative = false;
  bool relaxed = false;
  bool direct = false;
};

// Takes the modifiers off the front of s; a modifier given twice is a syntax error.
void take_modifiers(std::string& s, Modifiers& m, const std::string& prefix,
                    const std::string& copy) {
  // Modifiers may stand in any order and with blanks between them, since s is trimmed after each
  // one: "! ~TAG" leaves "TAG" with negative and relaxed set.
  while (!s.empty() && (s[0] == '!' || s[0] == '~' || s[0] == '@')) {
    bool* flag = nullptr;
    const char* trace = nullptr;
    switch (s[0]) {
      case '!':
        flag = &m.negative;
        trace = "select: do negative comparing for string:`%s'\n";
        break;
      case '~':
        flag = &m.relaxed;
        trace = "select: do relaxed comparing for string:`%s'\n";
        break;
      default:
        flag = &m.direct;
        trace = "select: do direct comparing for string:`%s'\n";
        break;
    }
    // Tested before the flag is set, so "!!TAG" is an error and not a double negation.
    if (*flag) fatal(strfmt("%s syntax: `%s'\n", prefix.c_str(), copy.c_str()));
    *flag = true;
    debug_logf(4, trace, s.c_str());
    s = trim_blanks(std::string_view(s).substr(1));
  }
}

}  // namespace

Comparer comparer_of(int type) { return valid_type(type) ? type_rules()[type].comparer : nullptr; }

bool usable_in_direct_mode(int type) { return valid_type(type) && type_rules()[type].direct; }

// An invalid type counts as needing a message. That makes select answer 0 for an unknown tag while
// no message is held, and reach the "block undefined" error only when there is one.
bool needs_message(int type) { return !valid_type(type) || type_rules()[type].needs_message; }

void set_select_time(std::time_t t) { g_select_time = t; }

std::time_t select_now() {
  if (g_select_time != 0) return g_select_time;
  std::time_t seconds = 0;
  int hundredths = 0;
  platform::now(seconds, hundredths);
  return seconds;
}

int select(const std::string& criterion, const std::string& prefix, int side) {
  const std::string copy = criterion;  // the messages quote the criterion as given
  debug_logf(5, "select: initial string to select:`%s'\n", copy.c_str());
  // Expanded before the modifiers are read, so a macro can supply modifiers, the tag or the direct
  // data.
  std::string s = expand_macros(criterion);
  debug_logf(5, "select: string to select after expanding:`%s'\n", s.c_str());
  s = trim_blanks(std::string_view(s));
  debug_logf(4, "select: string to select after stripping blanks:`%s'\n", s.c_str());

  Modifiers m;
  take_modifiers(s, m, prefix, copy);
  // Reached by a blank criterion and by one made of modifiers alone, such as "!~".
  if (s.empty()) fatal(strfmt("%s argument missing: `%s'\n", prefix.c_str(), copy.c_str()));

  int type = -1;
  std::string data;
  if (m.direct) {
    std::string name;
    data = s;
    // Moves the first word, the type name, into name; data keeps what follows it.
    cut_word(data, name);
    // Tested while the quotes are still on: a quoted empty text counts as an argument, a missing
    // one does not.
    if (data.empty()) fatal(strfmt("%s argument missing: `%s'\n", prefix.c_str(), copy.c_str()));
    debug_logf(5, "select: direct comparing with token:`%s' and data:`%s'\n", name.c_str(),
               data.c_str());
    data = strip_quotes(data);
    debug_logf(4, "select: string to select after removing quotes:`%s'\n", data.c_str());
    type = find_block_type(name);
    if (type < 0)
      fatal(strfmt("%s incorrect data type `%s' in string: `%s'\n", prefix.c_str(), name.c_str(),
                   copy.c_str()));
    if (!usable_in_direct_mode(type))
      fatal(strfmt("%s no direct data select possible with this token:`%s'\n", prefix.c_str(),
                   name.c_str()));
  } else {
    debug_logf(4, "select: do block comparing for string:`%s'\n", s.c_str());
    data = s;
    // A tag that no block has is not reported yet; the message test below comes first.
    type = block_type_of_tag(data);
  }

  // Not negated: without a message there is nothing to say about it either way.
  if (state().current_message == 0 && needs_message(type)) {
    debug_log(3, "select: no active message in memory\n");
    return 0;
  }
  // Only block mode gets here with such a type, because direct mode has already refused unknown
  // names and types without direct data.
  if (type < 0 || type == kBtPktLength)
    fatal(strfmt("%s block undefined : `%s'\n", prefix.c_str(), data.c_str()));

  Comparer comparer = comparer_of(type);
  // The comparer's block argument is the opposite of the "@" flag. Its answer is reduced to 1 or 0
  // here, so the negation below and the callers can rely on those two values.
  int rc = comparer ? (comparer(data, side, !m.direct, m.relaxed) ? 1 : 0) : 0;
  if (m.negative) rc = !rc;
  debug_logf(4, "select: rc = %d\n", rc);
  return rc;
}

int select_either(const std::string& criterion, const std::string& prefix) {
  // The sender first, the recipient when the sender does not match. With "!" the
  // answer is therefore 1 unless the criterion holds for both sides.
  int rc = select(criterion, prefix, kSideFrom);
  // The whole criterion is read again for the recipient. For "!TAG" with a matching sender and
  // another recipient, the first call gives 0, the second 1, and the answer is 1.
  if (rc == 0) rc = select(criterion, prefix, kSideTo);
  return rc;
}

}  // namespace vorla
