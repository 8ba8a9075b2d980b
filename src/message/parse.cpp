/*
 * Completes a message record from the control lines in its text. parse_msg walks the lines once,
 * gathering kludge values, Via copies, the last origin line and a count of body lines, and then
 * lets parse_kludges settle points and zones. Only after that can the own address be matched,
 * since the match uses the completed addresses. Echomail then takes its sender from the origin
 * line through get_echo_from, while netmail has its Via lines analysed and may get an own one.
 * Status and flags are built up in local copies and stored at the end.
 */
#include "message/parse.h"

#include <limits>

#include "address/aka.h"
#include "config/settings.h"
#include "message/attributes.h"
#include "message/lines.h"
#include "message/via.h"
#include "package/log.h"
#include "util/text.h"

namespace vorla {

namespace {

// Origin lines are read from their first 127 characters.
constexpr std::size_t kOriginLimit = 127;

// The n-th word (from 0) of text, words separated by blanks and tabs; "" when the
// text has fewer words.
std::string_view word_of(std::string_view text, int n) {
  // Leading and repeated blanks are skipped, so word 1 of "  2:5020/1   2:5030/2" is "2:5030/2".
  // The result is a view into text and must not outlive it.
  std::size_t pos = 0;
  for (int i = 0;; ++i) {
    while (pos < text.size() && is_blank(text[pos])) ++pos;
    if (pos >= text.size()) return {};
    std::size_t end = pos;
    while (end < text.size() && !is_blank(text[end])) ++end;
    if (i == n) return text.substr(pos, end - pos);
    pos = end;
  }
}

// The kludge values of a line that parse_msg reads; other lines leave them alone.
void take_kludge(const std::string& line, const KludgeDef& def, KludgeValues& values) {
  // A repeated kludge overwrites the earlier value, so the last line of each kind counts.
  switch (def.id) {
    case KludgeId::kFmpt:
      values.fmpt = kludge_value(line, def);
      break;
    case KludgeId::kTopt:
      values.topt = kludge_value(line, def);
      break;
    case KludgeId::kIntl:
      values.intl = kludge_value(line, def);
      break;
    case KludgeId::kMsgid:
      values.msgid = kludge_value(line, def);
      break;
    case KludgeId::kReply:
      values.reply = kludge_value(line, def);
      break;
    default:
      break;
  }
}

// The copy of a Via line for via_lines: the line with its end, CR added when it
// has none.
std::string via_copy(const std::string& line) {
  if (has_line_end(line)) return line;
  std::string shown(strip_line_end(std::string_view(line).substr(1)));
  debug_logf(0, "parse_msg: Via line without CR, CR added:`%s'\n", shown.c_str());
  return line + '\r';
}

}  // namespace

std::uint32_t parse_kludges(KludgeValues& values, FidoAddress& from, FidoAddress& to) {
  std::uint32_t result = 0;
  // Points come first because the MSGID and REPLY checks below compare them too.
  from.point = static_cast<std::uint16_t>(leading_number(values.fmpt));
  to.point = static_cast<std::uint16_t>(leading_number(values.topt));

  bool zone_gate = false;
  if (!values.intl.empty()) {
    FidoAddress intl_to, intl_from;
    // INTL names the destination first and the origin second. Both must parse before either zone
    // is used, so half a valid line changes nothing.
    if (parse_address(word_of(values.intl, 0), intl_to) &&
        parse_address(word_of(values.intl, 1), intl_from)) {
      from.zone = intl_from.zone;
      // With INTL "2:5020/100 1:105/6" and a header addressed to 5020/100, to gets zone 2. If the
      // header says 1/2 instead, the nets differ and to gets zone 1, the sender's.
      if (intl_to.net == to.net && intl_to.node == to.node) {
        to.zone = intl_to.zone;
      } else {
        // Addressed to a zone gate: the message stays in the sender's zone here.
        to.zone = from.zone;
        zone_gate = true;
      }
      result |= kStatusIntl;
    } else {
      // parse_msg copies values.intl into the message afterwards, so clearing it keeps the bad
      // text out of the record.
      values.intl.clear();
      debug_log(3, "parse_kludges: INTL not valid, ignored\n");
    }
  }

  // Zone 0 stands for unknown, and each source below is asked only while it is still 0.
  if (from.zone == 0) {
    debug_log(3, "parse_kludges: try to fetch zone from MSGID\n");
    FidoAddress id;
    if (!values.msgid.empty() && parse_address(word_of(values.msgid, 0), id) &&
        id.net == from.net && id.node == from.node && id.point == from.point)
      from.zone = id.zone;
    else
      debug_log(3, "parse_kludges: MSGID not valid or doesn't match, ignored\n");
  }

  if (from.zone == 0) {
    debug_log(3, "parse_kludges: try to fetch zone from REPLYTO\n");
    FidoAddress replied;
    // A reply goes back to the zone of the first sender, who is our addressee.
    if (!values.reply.empty() && parse_address(word_of(values.reply, 0), replied) &&
        replied.net == to.net && replied.node == to.node && replied.point == to.point)
      from.zone = replied.zone;
    else
      debug_log(3, "parse_kludges: REPLYTO not valid or doesn't match, ignored\n");
  }

  if (zone_gate) debug_log(3, "parse_kludges: zonegating detected (who cares? ;-)\n");

  if (from.zone == 0) {
    debug_log(3, "parse_kludges: fetch def zone from MainAddress\n");
    from.zone = settings().main_address.zone;
  }
  if (to.zone == 0) to.zone = from.zone;

  // Compared last, when both zones have had their fallbacks; earlier, an unknown zone would pass
  // for a different one.
  if (from.zone != to.zone) result |= kStatusInterzone;
  return result;
}

bool get_echo_from(std::string_view origin, FidoAddress& out) {
  // Searching from the end lets the system's name contain brackets: "Home (old) (Net 2:5020/100)"
  // yields "Net 2:5020/100", and skipping to the first digit leaves "2:5020/100".
  std::size_t open = origin.rfind('(');
  std::size_t close = origin.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open)
    return false;
  std::string_view inner = origin.substr(open + 1, close - open - 1);
  std::size_t digit = 0;
  while (digit < inner.size() && (inner[digit] < '0' || inner[digit] > '9')) ++digit;
  if (digit == inner.size()) return false;
  inner = inner.substr(digit);
  FidoAddress address;
  if (!parse_address(inner, address)) {
    std::string shown(inner);
    debug_logf(4, "get_echo_from: error parsing origin address:`%s'\n", shown.c_str());
    return false;
  }
  out = address;
  return true;
}

void parse_msg(ActiveMessage& message, TextLines& text_lines, TextLines& via_lines,
               const ParseContext& context) {
  std::uint32_t status = message.status;
  std::uint16_t flags = message.flags_attributes;
  KludgeValues values;
  std::size_t body_lines = 0;
  std::string origin;  // the last origin line, cut
  via_lines.clear();

  for (std::size_t i = 0; i < text_lines.size(); ++i) {
    std::string& line = text_lines[i];
    if (is_kludge(line)) {
      // SEEN-BY lines without SOH and unknown kludges are passed over.
      if (const KludgeDef* def = find_kludge(line)) {
        // Origin and tear lines don't raise body_lines, so an AREA kludge after them still counts
        // as coming before the body.
        if (def->id == KludgeId::kArea && body_lines == 0) status |= kStatusRoutedecho;
        // Flags already set, by the base or by an earlier FLAGS line, are kept.
        if (def->id == KludgeId::kFlags && flags == 0)
          flags = flags_from_text(kludge_value(line, *def));
        if (def->id == KludgeId::kVia) via_lines.push_back(via_copy(line));
        take_kludge(line, *def, values);
      }
    } else if (is_origin(line)) {
      origin = cut(line, kOriginLimit);
    } else if (!is_tearline(line)) {
      if (i == 0 && is_area_line(line)) status |= kStatusEchomail;
      // An "AREA:" line is counted as body as well, so a message with nothing else isn't marked
      // Null.
      ++body_lines;
    }
    // Lines appended later must start a line of their own.
    if (i + 1 == text_lines.size() && !has_line_end(line) && line.size() < kMaxLineLength)
      line += '\r';
  }

  status |= parse_kludges(values, message.from_address, message.to_address);

  FidoAddress aka;
  // For echomail this match stands, made with the sender's address before the origin line replaces
  // it. Netmail matches again below for the addressee.
  match_aka(context.system_block, message.from_address, aka);

  std::int32_t loop_count = 0;
  if (context.echo_area || (status & kStatusEchomail)) {
    FidoAddress origin_address;
    if (!origin.empty() && get_echo_from(origin, origin_address)) {
      message.from_address = origin_address;
    } else {
      std::string shown(strip_line_end(origin));
      debug_logf(4, "parse_msg error: origin not found or incorrect:`%s'\n", shown.c_str());
    }
  } else {
    match_aka(context.system_block, message.to_address, aka);
    debug_logf(3, "parse_msg: aka matching for Data System %s : to=%s   aka=%s\n",
               context.system_block.c_str(), format_address(message.to_address).c_str(),
               format_address(aka).c_str());
    // The analysis must run before the own line is added, or this system's new stamp would be
    // judged along with the earlier ones.
    ViaAnalysis vias = analyse_vias(via_lines, aka);
    status |= vias.status;
    loop_count = vias.loop_count;
    // Lastvia may come from the analysis or already be in the status the message arrived with;
    // either way no stamp is added.
    if (!(status & kStatusLastvia)) {
      std::string own = make_via_line(aka);
      text_lines.push_back(own);
      via_lines.push_back(own);
      status |= kStatusChanged;
    }
  }

  if (body_lines == 0) status |= kStatusNull;

  message.from_address.set_domain(aka.domain());
  message.to_address.set_domain("");
  message.flags_attributes = flags;
  message.status = status;
  message.flavour = flavour_from_attributes(message.attributes, flags);
  // Copied after zones, point and domain are final, so routing starts from the completed address.
  message.route_to = message.to_address;
  message.aka_domain = aka.domain();
  message.intl = values.intl;
  message.reply = values.reply;
  message.msgid = values.msgid;
  message.loop_count = loop_count;
  constexpr std::size_t kMaxCount = std::numeric_limits<std::int32_t>::max();
  // The count is held at the 32-bit maximum, as a plain cast of a larger one would give a wrong
  // number.
  message.line_count = static_cast<std::int32_t>(body_lines < kMaxCount ? body_lines : kMaxCount);
  message.length = 0;
}

}  // namespace vorla
