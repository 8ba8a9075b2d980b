/*
 * Changes the addresses of a message and brings its control lines into step. change_address lets
 * readdress work out the new address from a specification and apply_new_address merge it into the
 * sender or addressee. It then rewrites the text: MSGID and origin lines when an echomail sender
 * changes, the netmail kludges in any area that isn't echomail. The address must be changed before
 * the lines are renewed, because the renewing functions read it from the message. change_address
 * and add_intl both work on the one held message and mark it Changed.
 */
#include "message/readdress.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "address/aka.h"
#include "bases/dispatch.h"
#include "config/areas.h"
#include "config/blocks.h"
#include "config/paths.h"
#include "message/accessors.h"
#include "message/action_log.h"
#include "message/attributes.h"
#include "message/lines.h"
#include "message/via.h"
#include "package/fatal.h"
#include "package/log.h"
#include "package/state.h"
#include "util/text.h"

namespace vorla {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Takes the word off the front of rest, so successive calls walk through the arguments.
std::string next_word(std::string& rest) {
  std::string word;
  cut_word(rest, word);
  return word;
}

// "%d:%d/%d" of a zone, net and node: the form INTL lines carry (no point).
std::string intl_part(const FidoAddress& a) {
  return strfmt("%u:%u/%u", static_cast<unsigned>(a.zone), static_cast<unsigned>(a.net),
                static_cast<unsigned>(a.node));
}

// The address a readdress argument without "@" takes from a data block, or
// false when no line of the block applies.
bool address_from_block(const std::string& name, const FidoAddress& address, bool invert,
                        const std::string& prefix, FidoAddress& out) {
  // An address block is tried before a readdress list of the same name. It applies to whatever
  // address the message has, so "!" has no effect on it.
  if (const DataBlock* block = find_block(kBtAddress, name)) {
    const auto& items = block->items_as<AddressItem>();
    if (items.empty()) return false;
    out = items.front().pattern;
    return true;
  }
  const DataBlock* list = find_block(kBtReaddressList, name);
  if (!list) fatal(prefix + " data block not defined: `" + name + "' \n");
  for (const ReaddressItem& item : list->items_as<ReaddressItem>()) {
    // The first item that applies wins, so the order in the list matters. With "!" it is the first
    // item whose pattern does not match the address.
    if (comp_aadrs(address, item.first) != invert) {
      out = item.second;
      return true;
    }
  }
  return false;
}

}  // namespace

// Wildcard parts keep what the address has, but the domain is replaced even by an empty one. Zone
// 2, net 5030 and wildcards for node and point turn 2:5020/100.7 into 2:5030/100.7.
void apply_new_address(const FidoAddress& new_address, FidoAddress& address) {
  if (!is_wildcard(new_address.zone)) address.zone = new_address.zone;
  if (!is_wildcard(new_address.net)) address.net = new_address.net;
  if (!is_wildcard(new_address.node)) address.node = new_address.node;
  if (!is_wildcard(new_address.point)) address.point = new_address.point;
  address.set_domain(new_address.domain());
}

// The specification is a run of marks and then the data: "!" inverts the match, "~" keeps the
// point, "@" means that the data itself follows instead of a block name. Returns false with
// address untouched when no pattern applies; malformed input is fatal.
bool readdress(const std::string& spec, FidoAddress& address, const std::string& prefix) {
  bool invert = false, keep_point = false, direct = false;
  std::size_t pos = 0;
  for (; pos < spec.size(); ++pos) {
    const char c = spec[pos];
    // The marks may come in any order with blanks between them, but each only once. The first
    // other character ends them and starts the data.
    bool* flag = c == '!' ? &invert : c == '~' ? &keep_point : c == '@' ? &direct : nullptr;
    if (!flag) {
      if (is_blank(c)) continue;
      break;
    }
    if (*flag) fatal(prefix + " syntax: `" + spec + "'\n");
    *flag = true;
  }
  std::string rest = trim_blanks(std::string_view(spec).substr(pos));
  if (rest.empty()) fatal(prefix + " empty data argument: `" + spec + "'\n");

  FidoAddress new_address;
  if (direct) {
    const std::string type = next_word(rest);
    if (iequals(type, "ADDRESS")) {
      const std::string word = next_word(rest);
      if (!parse_address_pattern(word, new_address))
        fatal(prefix + " incorrect address: `" + word + "' in `" + spec + "'\n");
    } else if (iequals(type, "READDRESSLIST")) {
      FidoAddress pattern;
      const std::string first = next_word(rest);
      const std::string second = next_word(rest);
      if (!parse_address_pattern(first, pattern) || !parse_address_pattern(second, new_address))
        fatal(prefix + " readdress syntax error: `" + spec + "'\n");
      // Without "!" an address that doesn't match the pattern is left alone; with "!" one that
      // does match is.
      if (comp_aadrs(address, pattern) == invert) return false;
    } else {
      fatal(prefix + " incorrect data type: `" + type + "' in `" + spec + "'\n");
    }
  } else if (!address_from_block(cut(rest, kBlockTagWidth), address, invert, prefix,
                                 new_address)) {
    return false;
  }
  // A wildcard point makes apply_new_address keep the old one, whatever point the new address
  // names.
  if (keep_point) new_address.point = kAnyPart;
  apply_new_address(new_address, address);
  return true;
}

// The serial is written as at least eight hex digits: 0x1a2b for 2:5020/100 in domain fidonet
// gives "MSGID: 2:5020/100@fidonet 00001a2b". Each call takes a new serial, so a renewed line
// doesn't repeat the old identifier.
std::string make_msgid_line(const FidoAddress& from) {
  std::string text = format_address(from);
  if (!from.domain().empty()) text += "@" + from.domain();
  return strfmt("%cMSGID: %s %08x\r", kSoh, text.c_str(), static_cast<unsigned>(unique_serial()));
}

bool replace_origin(std::string& line, const FidoAddress& address) {
  const std::size_t open = line.rfind('(');
  const std::size_t close = line.rfind(')');
  std::string old_text;
  std::size_t digit = std::string::npos;
  if (open != std::string::npos && close != std::string::npos && open < close) {
    // The address starts at the first digit inside the last brackets, so words before it survive:
    // in "(Net 2:5020/1)" only "2:5020/1" is replaced.
    for (std::size_t i = open + 1; i < close; ++i) {
      if (is_digit(line[i])) {
        digit = i;
        break;
      }
    }
    if (digit != std::string::npos) old_text = line.substr(digit, close - digit);
  }
  FidoAddress old_address;
  // The old text must be a valid address; otherwise brackets holding something else, such as a
  // phone number, could be overwritten.
  if (digit == std::string::npos || !parse_address(old_text, old_address)) {
    debug_logf(4, "replace_origin: error parsing origin address:`%s'\n", old_text.c_str());
    return false;
  }
  // The line keeps its own end: the rest after ")" loses its CR and LF and the line
  // ends with CR LF, so that an LF added after an existing one can never run into
  // the next line once the text is stored and read again.
  std::string tail(strip_line_end(std::string_view(line).substr(close)));
  std::string rebuilt = line.substr(0, digit) + format_address(address) + tail + "\r\n";
  // The new address can be longer than the old one. The limit is tested on a separate string, so a
  // refused line stays whole.
  if (rebuilt.size() > kMaxLineLength) {
    debug_logf(3, "replace_origin: origin line too long, not changed:`%s'\n",
               std::string(strip_line_end(line)).c_str());
    return false;
  }
  line = std::move(rebuilt);
  return true;
}

// An origin line that replace_origin refuses stays as it was, and the other lines are still
// renewed.
void renew_msgid_and_origin(const ActiveMessage& message, TextLines& lines) {
  for (std::string& line : lines) {
    if (istarts_with(line, "\x01MSGID"))
      line = make_msgid_line(message.from_address);
    else if (is_origin(line))
      replace_origin(line, message.from_address);
  }
}

void renew_netmail_kludges(ActiveMessage& message, TextLines& lines,
                           const std::string& system_block) {
  FidoAddress own;
  match_aka(system_block, message.to_address, own);
  // Each holds a prepared line, or stays empty when the point is 0. An empty one means that
  // existing lines of its kind are dropped and none is added.
  std::string topt, fmpt;
  if (message.to_address.point != 0)
    topt = strfmt("%cTOPT %u\r", kSoh, static_cast<unsigned>(message.to_address.point));
  if (message.from_address.point != 0)
    fmpt = strfmt("%cFMPT %u\r", kSoh, static_cast<unsigned>(message.from_address.point));

  std::size_t position = 1;  // before this line (counting every line) new lines go
  // Lines are only marked here and removed after the loop, so the indices and the test for the
  // last line keep referring to the text as it came.
  std::vector<bool> doomed(lines.size(), false);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string& line = lines[i];
    const KludgeDef* def = find_kludge(line);
    auto is = [def](KludgeId id) { return def && def->id == id; };
    if (is(KludgeId::kDomain)) {
      // Emptied but left in its place, so it still takes up an index, which position counts.
      line.clear();
      ++position;
    } else if (is(KludgeId::kIntl)) {
      const std::string value = intl_part(message.to_address) + " " + intl_part(message.from_address);
      line = std::string(1, kSoh) + "INTL " + value + "\r";
      message.intl = value;
      ++position;
    } else if (is(KludgeId::kFmpt) || is(KludgeId::kTopt)) {
      std::string& prepared = is(KludgeId::kFmpt) ? fmpt : topt;
      // The first FMPT or TOPT line takes the prepared text and uses it up, so a second one of the
      // same kind is dropped.
      if (prepared.empty()) {
        doomed[i] = true;
      } else {
        line = prepared;
        prepared.clear();
      }
    } else if (is(KludgeId::kMsgid)) {
      line = make_msgid_line(message.from_address);
    } else if (is_via(line) && i + 1 == lines.size()) {
      line = make_via_line(own);
    } else if (is_origin(line)) {
      replace_origin(line, message.from_address);
    }
  }

  TextLines kept;
  kept.reserve(lines.size() + 2);
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (!doomed[i]) kept.push_back(std::move(lines[i]));
  lines = std::move(kept);
  // What no existing line took up is inserted now. Both go to the same index, so TOPT, inserted
  // second, ends up before FMPT. With DOMAIN and INTL as the first two lines, position is 3 and
  // the index 2, right after them.
  for (const std::string* prepared : {&fmpt, &topt}) {
    if (prepared->empty()) continue;
    // Removing marked lines may have left fewer than position counts, so the index is held to the
    // end of the list.
    const std::size_t at = position - 1 < lines.size() ? position - 1 : lines.size();
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), *prepared);
  }
}

bool current_area_is_echo() {
  // Without a current area the tag is empty and the answer is false, so change_address then takes
  // the netmail path.
  return !current_area_tag().empty() && is_echo_area(current_area_kind(), current_area_tag());
}

// ---- The work of the entry points ----

void change_address(const std::string& spec, bool sender, const std::string& prefix) {
  HeldMessage& held = held_message();
  ActiveMessage& m = held.message;
  readdress(spec, sender ? m.from_address : m.to_address, prefix);
  const bool echo = current_area_is_echo();
  // A new addressee in an echomail area takes neither branch: the record changes and the text
  // stays as it is.
  if (sender && echo) {
    debug_log(4, "ChangeTo: changing echomail address kludges\n");
    m.intl.clear();
    renew_msgid_and_origin(m, held.text_lines);
  } else if (!echo) {
    if (sender) debug_log(4, "ChangeTo: changing netmail address kludges\n");
    renew_netmail_kludges(m, held.text_lines, current_area_system());
  }
  m.status |= kStatusChanged;
}

void add_intl(const std::string& prefix) {
  HeldMessage& held = held_message();
  ActiveMessage& m = held.message;
  if (m.status & kStatusIntl) {
    debug_logf(3, "%s INTL already present (the attr set)\n", prefix.c_str());
    return;
  }
  // The status bit alone isn't enough, as the text can hold an INTL line that the bit doesn't
  // show; this search prevents a second one.
  for (const std::string& line : held.text_lines) {
    if (istarts_with(line, "\x01INTL")) {
      debug_logf(3, "%s error: INTL already present but the attribute NOT set ???\n",
                 prefix.c_str());
      return;
    }
  }
  // INTL carries no points, so they are cleared in copies and the message keeps its own.
  FidoAddress to = m.to_address, from = m.from_address;
  to.point = from.point = 0;
  held.text_lines.insert(held.text_lines.begin(), std::string(1, kSoh) + "INTL " +
                                                      format_address(to) + " " +
                                                      format_address(from) + "\r");
  log_action();
  debug_log(1, "   INTL added\n");
  m.status |= kStatusChanged;
}

}  // namespace vorla
