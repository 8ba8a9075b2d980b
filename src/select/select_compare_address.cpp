// Comparers of the types built around addresses: ADDRESS, ADDRESSNAME,
// PASSWORDADDRESS, PASSWORDNAME, READDRESSLIST, ROUTING, SYSTEM, MESSAGEAGE,
// MESSAGELENGTH, and the nodelist types.
#include <cctype>
#include <limits>
#include <string>

#include "address/address.h"
#include "address/uplinks.h"
#include "select/select.h"
#include "select/select_compare.h"
#include "config/paths.h"
#include "message/active_message.h"
#include "package/fatal.h"
#include "package/log.h"
#include "util/text.h"

namespace vorla {

namespace {

// The pattern of a criterion that omits its address: every address.
FidoAddress any_address() { return FidoAddress(kAnyPart, kAnyPart, kAnyPart, kAnyPart); }

// Digits only (no sign, no "k" or "m"); a number too large for a long is taken as
// the largest, which no message is longer than.
bool read_digits(const std::string& word, long& out) {
  if (word.empty()) return false;
  long n = 0;
  for (char c : word) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    int d = c - '0';
    // The test comes before the multiplication, so n * 10 + d cannot overflow. Once n is the
    // maximum it stays there, while the loop goes on checking that the remaining characters are
    // digits.
    n = n > (std::numeric_limits<long>::max() - d) / 10 ? std::numeric_limits<long>::max()
                                                         : n * 10 + d;
  }
  // Written only on success; a refused word leaves out as it was.
  out = n;
  return true;
}

// ROUTING targets cover an address part by part, '*' covering any value; hub
// segments and nodelist levels play no part here.
bool part_covers(std::uint16_t value, std::uint16_t pattern) {
  return pattern == kAnyPart || pattern == value;
}
bool target_covers(const FidoAddress& address, const FidoAddress& target, bool relaxed) {
  return part_covers(address.zone, target.zone) && part_covers(address.net, target.net) &&
         part_covers(address.node, target.node) &&
         (relaxed || part_covers(address.point, target.point));
}

// The password is looked for in the subject of the message, without regard to case. Relaxed
// accepts any subject.
bool password_matches(const std::string& password, bool relaxed) {
  return relaxed || iequals(password, active_message().subject.str());
}

}  // namespace

// Direct data is one address pattern. In block mode the first item that matches decides, and a
// block without items gives 0.
int select_address(const std::string& data, int side, bool block, bool relaxed) {
  const FidoAddress& address = side_address(side);
  if (!block) {
    FidoAddress pattern;
    if (!parse_address_pattern(data, pattern))
      fatal(strfmt("incorrect address in `SelectAddr': `%s'\n", data.c_str()));
    return address_matches(address, pattern, relaxed);
  }
  const DataBlock& b =
      block_or_fatal(kBtAddress, data, "select_address: no such <Data Address> : `%s'\n");
  // Formatted once ahead of the loop, as it serves only the log lines; the comparison uses the
  // address itself.
  const std::string in_msg = format_address(address);
  for (const AddressItem& item : b.items_as<AddressItem>()) {
    debug_logf(4, "select address: compare `%s' in msg and `%s' in block\n", in_msg.c_str(),
               format_address(item.pattern).c_str());
    if (address_matches(address, item.pattern, relaxed)) return 1;
  }
  return 0;
}

// Address and name must both match, and in block mode within the same item: the address of one
// item and the name of another do not add up. Relaxed eases both tests.
int select_addrname(const std::string& data, int side, bool block, bool relaxed) {
  const FidoAddress& address = side_address(side);
  const std::string& name = side_name(side);
  if (!block) {
    std::string rest = data, word;
    cut_word(rest, word);
    FidoAddress wanted;
    if (!parse_address(word, wanted))
      fatal(strfmt("select_addrname error: incorrect address in Data AddressName : `%s' (%s)\n",
                   word.c_str(), data.c_str()));
    // What follows the address is the name, blanks inside it included, cut to the field's width
    // before the test for emptiness.
    std::string wanted_name = cut(rest, kNameWidth);
    if (wanted_name.empty())
      fatal(strfmt("select_addrname error: incorrect name in Data AddressName : `%s'\n",
                   data.c_str()));
    // No macro expansion here, unlike for block items: select has already expanded the whole
    // criterion.
    return text_matches(name, wanted_name, relaxed) && address_matches(address, wanted, relaxed);
  }
  const DataBlock& b = block_or_fatal(kBtAddressName, data,
                                      "select_addrname: no such <Data AddressName> : `%s'\n");
  for (const AddressNameItem& item : b.items_as<AddressNameItem>())
    if (address_matches(address, item.pattern, relaxed) &&
        item_text_matches(name, item.name, item.regex, relaxed))
      return 1;
  return 0;
}

// The password comes first in direct data, the address pattern second. Relaxed drops only the
// password test; the address is compared through comp_aadrs directly, so its point still counts.
int select_passaddr(const std::string& data, int side, bool block, bool relaxed) {
  const FidoAddress& address = side_address(side);
  if (!block) {
    std::string rest = data, password, word;
    cut_word(rest, password);
    // select takes off only quotes around the data as a whole, so a password quoted by itself, as
    // in "abc" 2:5020/1, still has them here.
    password = strip_quotes(password);
    cut_word(rest, word);
    FidoAddress pattern;
    if (!parse_address_pattern(word, pattern))
      fatal(strfmt("select_passaddr error: incorrect address in `SelectPasswordAddr': `%s'\n",
                   word.c_str()));
    return comp_aadrs(address, pattern) && password_matches(password, relaxed);
  }
  const DataBlock& b =
      block_or_fatal(kBtPasswordAddress, data,
                     "select_passaddr error: no such <Data PasswordAddress> : `%s'\n");
  for (const PasswordAddressItem& item : b.items_as<PasswordAddressItem>())
    if (comp_aadrs(address, item.address) && password_matches(item.password, relaxed)) return 1;
  return 0;
}

// After the password the whole rest is the name. It must equal the side's name apart from case,
// even when relaxed, which eases only the password.
int select_passname(const std::string& data, int side, bool block, bool relaxed) {
  const std::string& name = side_name(side);
  if (!block) {
    std::string rest = data, password;
    cut_word(rest, password);
    password = strip_quotes(password);
    return iequals(rest, name) && password_matches(password, relaxed);
  }
  const DataBlock& b = block_or_fatal(kBtPasswordName, data,
                                      "select_passname error: no such <Data PasswordName> : `%s'\n");
  for (const PasswordNameItem& item : b.items_as<PasswordNameItem>())
    if (iequals(item.name, name) && password_matches(item.password, relaxed)) return 1;
  return 0;
}

// Block mode only, so data is always a tag. Of each item just the address in first is compared.
int select_readdresslist(const std::string& data, int side, bool block, bool relaxed) {
  const FidoAddress& address = side_address(side);
  const DataBlock& b = block_or_fatal(kBtReaddressList, data,
                                      "select_readdresslist: no such <Data ReAddress> : `%s'\n");
  const std::string in_msg = format_address(address);
  for (const ReaddressItem& item : b.items_as<ReaddressItem>()) {
    debug_logf(4, "select_readdresslist: compare `%s' in msg and `%s' in block \n",
               in_msg.c_str(), format_address(item.first).c_str());
    if (address_matches(address, item.first, relaxed)) return 1;
  }
  return 0;
}

// Block mode only. One covering target in any rule is enough, and the order of the rules has no
// influence on the answer.
int select_routing(const std::string& data, int side, bool block, bool relaxed) {
  // Routing rules speak of destinations: the recipient, whatever the side.
  const FidoAddress& to = active_message().to_address;
  const DataBlock& b =
      block_or_fatal(kBtRouting, data, "select_routing: no such <Data Routing> : `%s'\n");
  for (const RoutingItem& rule : b.items_as<RoutingItem>())
    for (const FidoAddress& target : rule.targets)
      if (target_covers(to, target, relaxed)) return 1;
  return 0;
}

// Block mode only; the first system address that matches the side's address gives 1.
int select_system(const std::string& data, int side, bool block, bool relaxed) {
  const FidoAddress& address = side_address(side);
  const DataBlock& b =
      block_or_fatal(kBtSystem, data, "select_system: no such <Data System> : `%s'\n");
  const std::string in_msg = format_address(address);
  for (const SystemItem& item : b.items_as<SystemItem>()) {
    debug_logf(4, "select_system: compare `%s' in msg and `%s' in block \n", in_msg.c_str(),
               format_address(item.address).c_str());
    if (address_matches(address, item.address, relaxed)) return 1;
  }
  return 0;
}

// The message must be older than the age and the side's address must fit the pattern. Relaxed is
// not consulted, so the point of the address counts here too.
int select_msgage(const std::string& data, int side, bool block, bool relaxed) {
  const FidoAddress& address = side_address(side);
  // Read once, so that all items of the block are judged against the same moment.
  const std::time_t now = select_now();
  const std::time_t time = active_message().time;
  if (!block) {
    std::string rest = data, word;
    cut_word(rest, word);
    long age = 0;
    if (!read_direct_age(word, age))
      fatal(strfmt("select_msgage error: (direct data), incorrect age : `%s'", word.c_str()));
    FidoAddress pattern = any_address();
    // The address is optional: without a second word cut_word returns false, the parser is not
    // called, and the pattern stays at every address.
    if (cut_word(rest, word) && !parse_address_pattern(word, pattern))
      fatal(strfmt("select_msgage error: (direct data) incorrect address : `%s'\n", word.c_str()));
    // Strictly older: a message whose time is exactly now minus age gives 0.
    return older_than(time, age, now) && comp_aadrs(address, pattern);
  }
  const DataBlock& b =
      block_or_fatal(kBtMessageAge, data, "select_msgage error: no such <Data MsgAge> : `%s'\n");
  for (const MessageAgeItem& item : b.items_as<MessageAgeItem>())
    if (older_than(time, item.age, now) && comp_aadrs(address, item.pattern)) return 1;
  return 0;
}

// Matches messages longer than the given length, not equal to it: for 100, a length of 100 gives 0
// and 101 gives 1. The side's address must fit as well.
int select_msglen(const std::string& data, int side, bool block, bool relaxed) {
  const FidoAddress& address = side_address(side);
  // Taken by non-const reference because message_length may store the length it computes.
  HeldMessage& held = held_message();
  if (!block) {
    std::string rest = data, word;
    cut_word(rest, word);
    long length = 0;
    // Checked under relaxed too, although the number is not used then.
    if (!read_digits(word, length))
      fatal(strfmt("select_msglen error: incorrect length: %s", word.c_str()));
    FidoAddress pattern = any_address();
    // The whole rest is parsed as the address, not just its next word as in select_msgage.
    if (!rest.empty() && !parse_address_pattern(rest, pattern))
      fatal(strfmt("select_msglen error: incorrect address: `%s'\n", rest.c_str()));
    // Relaxed stands first, so the length is not even asked for when it cannot matter.
    return (relaxed || message_length(held.message, held.text_lines) > length) &&
           comp_aadrs(address, pattern);
  }
  const DataBlock& b = block_or_fatal(
      kBtMessageLength, data, "select_msglen error: no such <Data MessageLenth> : `%s'\n");
  for (const LengthItem& item : b.items_as<LengthItem>())
    if ((relaxed || message_length(held.message, held.text_lines) > item.length) &&
        comp_aadrs(address, item.pattern))
      return 1;
  return 0;
}

// The nodelist blocks live in the nodelist subsystem, reached through the look-up
// it installs (address/uplinks.h).
int select_nodelist(const std::string& data, int side, bool block, bool relaxed) {
  NodelistLookup* lookup = nodelist_lookup();
  // With no look-up installed the index is -1, which ends in the same message as an unknown tag.
  // The call after the check relies on fatal not returning: lookup is not null there.
  int index = lookup ? lookup->nodelist_block_index(data) : -1;
  if (index < 0) fatal(strfmt("select_nodelist: no such <Data Nodelist> : `%s'\n", data.c_str()));
  // 0xFFFF is the one answer of the look-up that counts as no match; any other value, 0 included,
  // gives 1.
  return lookup->nodelist_lookup(static_cast<std::size_t>(index), side_address(side)) != 0xFFFF;
}

// Same course as select_nodelist: a missing look-up and an unknown tag share one message, and
// lookup is used only after that check.
int select_v9(const std::string& data, int side, bool block, bool relaxed) {
  NodelistLookup* lookup = nodelist_lookup();
  int index = lookup ? lookup->v9_block_index(data) : -1;
  if (index < 0) fatal(strfmt("select_v9: no such <Data Version9> : `%s'\n", data.c_str()));
  // The call needs somewhere to put the listing; only its return value matters here, and select
  // reduces that to 1 or 0.
  V9Listing listing;
  return lookup->v9_lookup(static_cast<std::size_t>(index), side_address(side), listing);
}

}  // namespace vorla
