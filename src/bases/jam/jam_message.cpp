#include "bases/jam/jam_message.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "bases/timestamps.h"
#include "message/attributes.h"
#include "message/dates.h"
#include "message/lines.h"
#include "platform/process.h"
#include "util/text.h"

namespace vorla::jam {

namespace {

struct BitPair {
  std::uint32_t jam;
  std::uint16_t ours;
};

constexpr BitPair kAttributeMap[] = {
    {attr::kLocal, kAttrLocal},         {attr::kInTransit, kAttrInTransit},
    {attr::kPrivate, kAttrPrivate},     {attr::kRead, kAttrReceived},
    {attr::kSent, kAttrSent},           {attr::kKillSent, kAttrKillSent},
    {attr::kHold, kAttrHold},           {attr::kCrash, kAttrCrash},
    {attr::kFileRequest, kAttrRequest}, {attr::kFileAttach, kAttrFile},
    {attr::kReceiptReq, kAttrRrq},      {attr::kOrphan, kAttrOrphan},
};

constexpr BitPair kFlagsMap[] = {
    {attr::kImmediate, kFlagImm}, {attr::kDirect, kFlagDir},     {attr::kGate, kFlagZon},
    {attr::kTruncFile, kFlagTfs}, {attr::kKillFile, kFlagKfs},   {attr::kConfirmReq, kFlagCfm},
    {attr::kFPU, kFlagFpu},       {attr::kLocked, kFlagLok},
};

constexpr std::uint32_t mask_of(const BitPair* begin, const BitPair* end) {
  std::uint32_t m = 0;
  for (const BitPair* p = begin; p != end; ++p) m |= p->jam;
  return m;
}

// Every bit this system sets from the record; the others are kept as stored.
constexpr std::uint32_t kNamedBits =
    mask_of(std::begin(kAttributeMap), std::end(kAttributeMap)) |
    mask_of(std::begin(kFlagsMap), std::end(kFlagsMap)) | attr::kTypeEcho | attr::kTypeNet |
    attr::kDeleted;

bool same_node(const FidoAddress& a, const FidoAddress& b) {
  return a.zone == b.zone && a.net == b.net && a.node == b.node && a.point == b.point;
}

// A subfield value as the design reads it: up to its first NUL.
std::string_view value_of(const Subfield& s) {
  std::string_view v = s.data;
  std::size_t nul = v.find('\0');
  return nul == std::string_view::npos ? v : v.substr(0, nul);
}

// A value that becomes a line of the text: up to its first NUL, CR or LF, which no
// control line of the message model can hold (only a damaged subfield has them).
std::string_view line_value_of(const Subfield& s) {
  std::string_view v = value_of(s);
  std::size_t end = v.find_first_of("\r\n");
  return end == std::string_view::npos ? v : v.substr(0, end);
}

// The "%u/%u" reading of an address subfield that is no full address.
FidoAddress net_node_of(std::string_view v) {
  FidoAddress a;
  std::size_t i = 0;
  auto number = [&](std::uint16_t& out) {
    std::uint32_t n = 0;
    bool any = false;
    while (i < v.size() && v[i] >= '0' && v[i] <= '9') {
      n = n * 10 + static_cast<std::uint32_t>(v[i] - '0');
      if (n > 0xFFFFFFu) n = 0xFFFFFFu;
      ++i;
      any = true;
    }
    if (any) out = static_cast<std::uint16_t>(n);
    return any;
  };
  if (number(a.net) && i < v.size() && v[i] == '/') {
    ++i;
    number(a.node);
  }
  return a;
}

std::string short_text(const FidoAddress& a) {
  return format_address(FidoAddress(a.zone, a.net, a.node));
}

std::string address_text(const FidoAddress& a) {
  std::string t = format_address(a);
  if (!a.domain().empty()) t += "@" + a.domain();
  return t;
}

void append_lines(TextLines& out, std::string_view text) {
  for (std::string& l : split_text_lines(text)) out.push_back(std::move(l));
}

// Kludge names in the order they are matched; each matches only as a whole name.
enum class Kind { kArea, kDomain, kFlags, kFmpt, kIntl, kMsgid, kPath, kPid, kReply, kSeenBy,
                  kTid, kTopt, kVia, kRecv, kOther };
struct NamedKind {
  std::string_view name;
  Kind kind;
};
constexpr NamedKind kNames[] = {
    {"AREA", Kind::kArea},   {"DOMAIN", Kind::kDomain},   {"FLAGS", Kind::kFlags},
    {"FMPT", Kind::kFmpt},   {"INTL", Kind::kIntl},       {"MSGID", Kind::kMsgid},
    {"PATH", Kind::kPath},   {"PID", Kind::kPid},         {"REPLY", Kind::kReply},
    {"SEEN-BY", Kind::kSeenBy}, {"TID", Kind::kTid},      {"TOPT", Kind::kTopt},
    {"Via", Kind::kVia},     {"Recv", Kind::kRecv},
};

// The kludge of a control line (without SOH and line end) and its value: what
// follows the name, one optional colon and the blanks after it.
Kind classify(std::string_view line, std::string& value) {
  for (const NamedKind& n : kNames) {
    if (!istarts_with(line, n.name)) continue;
    std::size_t i = n.name.size();
    if (i < line.size() && line[i] != ':' && line[i] != ' ') continue;
    if (i < line.size() && line[i] == ':') ++i;
    while (i < line.size() && is_blank(line[i])) ++i;
    value.assign(line.substr(i));
    return n.kind;
  }
  return Kind::kOther;
}

// A piece that the line splitter cut at the full line length and that goes on in
// the next line of the list.
bool continues(const std::string& piece) {
  return piece.size() >= kMaxLineLength && !has_line_end(piece);
}

struct LogicalLine {
  std::string text;  // pieces joined, line end kept
  enum { kControl, kSeenBy, kBody } kind;
};

// Joins the pieces of control and SEEN-BY lines that the model split at 255
// characters, and classifies every line.
std::vector<LogicalLine> logical_lines(const TextLines& lines) {
  std::vector<LogicalLine> out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    bool control = !l.empty() && l[0] == kSoh;
    bool seen_by = !control && l.rfind("SEEN-BY", 0) == 0;
    LogicalLine ll{l, control ? LogicalLine::kControl
                              : seen_by ? LogicalLine::kSeenBy : LogicalLine::kBody};
    if (ll.kind != LogicalLine::kBody) {
      std::string last = l;
      while (continues(last) && i + 1 < lines.size() && !lines[i + 1].empty() &&
             lines[i + 1][0] != kSoh) {
        last = lines[++i];
        ll.text += last;
      }
    }
    out.push_back(std::move(ll));
  }
  return out;
}

}  // namespace

std::uint32_t jam_bits_of_attributes(std::uint16_t attributes) {
  std::uint32_t bits = 0;
  for (const BitPair& p : kAttributeMap)
    if (attributes & p.ours) bits |= p.jam;
  return bits;
}

std::uint16_t attributes_of_jam_bits(std::uint32_t bits) {
  std::uint16_t a = 0;
  for (const BitPair& p : kAttributeMap)
    if (bits & p.jam) a |= p.ours;
  return a;
}

std::uint32_t jam_bits_of_flags(std::uint16_t flags) {
  std::uint32_t bits = 0;
  for (const BitPair& p : kFlagsMap)
    if (flags & p.ours) bits |= p.jam;
  return bits;
}

std::uint16_t flags_of_jam_bits(std::uint32_t bits) {
  std::uint16_t f = 0;
  for (const BitPair& p : kFlagsMap)
    if (bits & p.jam) f |= p.ours;
  return f;
}

std::uint32_t to_jam_time(std::time_t t) {
  std::tm tm = platform::local_time(t);
  return static_cast<std::uint32_t>(static_cast<std::int64_t>(t) + tm.tm_gmtoff);
}

std::time_t from_jam_time(std::uint32_t stored) {
  // The stored value is a wall-clock reading; mktime finds the moment it names.
  std::tm tm = platform::universal_time(static_cast<std::time_t>(stored));
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  return t == static_cast<std::time_t>(-1) ? 0 : t;
}

void jam_to_message(const MessageHeader& header, const Subfields& subfields,
                    std::string_view text, ActiveMessage& m, TextLines& lines,
                    JamOriginal* original) {
  const bool netmail = (header.attribute & attr::kTypeNet) != 0;
  std::string control;   // control lines, each with its CR
  std::string trailing;  // SEEN-BY, PATH and Via lines for the end of the text
  std::string orig_text, dest_text;
  bool flags_seen = false;
  const std::uint16_t bit_flags = flags_of_jam_bits(header.attribute);
  JamOriginal scratch;
  JamOriginal& o = original ? *original : scratch;
  o = JamOriginal();
  o.header = header;
  o.subfields = subfields;
  m.from_address = FidoAddress();
  m.to_address = FidoAddress();
  m.from_name.clear();
  m.to_name.clear();
  m.subject.clear();

  for (const Subfield& s : subfields) {
    std::string_view v = line_value_of(s);
    switch (s.id) {
      case sub::kOAddress:
      case sub::kDAddress: {
        const bool from = s.id == sub::kOAddress;
        FidoAddress a;
        if (parse_address(v, a)) {
          if (netmail && a.point != 0)
            control += strfmt("\x01%s %u\r", from ? "FMPT" : "TOPT", a.point);
          (from ? orig_text : dest_text) = short_text(a);
        } else {
          a = net_node_of(v);
        }
        (from ? m.from_address : m.to_address) = a;
        (from ? o.orig : o.dest) = a;
        (from ? o.has_orig : o.has_dest) = true;
        break;
      }
      case sub::kSenderName: m.from_name = value_of(s); break;
      case sub::kReceiverName: m.to_name = value_of(s); break;
      case sub::kSubject:
      case sub::kEnclosedFile: m.subject = value_of(s); break;
      case sub::kMsgId: control += "\x01MSGID: " + std::string(v) + "\r"; break;
      case sub::kReplyId: control += "\x01REPLY: " + std::string(v) + "\r"; break;
      case sub::kPid: control += "\x01PID: " + std::string(v) + "\r"; break;
      case sub::kFtsKludge:
        if (istarts_with(v, "Via "))
          trailing += "\x01" + std::string(v) + "\r";
        else
          control += "\x01" + std::string(v) + "\r";
        break;
      case sub::kSeenBy2D: trailing += "SEEN-BY: " + std::string(v) + "\r"; break;
      case sub::kPath2D: trailing += "\x01PATH: " + std::string(v) + "\r"; break;
      case sub::kFlags: {
        if (flags_seen) break;
        flags_seen = true;
        std::uint16_t f = static_cast<std::uint16_t>(flags_from_text(v) | bit_flags);
        std::string names = attributes_to_text(AttributeTable::kFlags, f);
        if (!names.empty()) control += "\x01" "FLAGS " + names + "\r";
        break;
      }
      default:
        break;  // kept for the write back, not shown
    }
  }
  // Flags that other tossers keep only as attribute bits come back as a FLAGS line.
  if (!flags_seen && bit_flags != 0)
    control += "\x01" "FLAGS " + attributes_to_text(AttributeTable::kFlags, bit_flags) + "\r";
  if (netmail && !orig_text.empty() && !dest_text.empty())
    control = "\x01INTL " + dest_text + " " + orig_text + "\r" + control;

  m.time = from_jam_time(header.date_written);
  m.date = format_msg_date(m.time);
  m.attributes = attributes_of_jam_bits(header.attribute);

  lines.clear();
  append_lines(lines, control);
  append_lines(lines, text);
  append_lines(lines, trailing);
}

JamImage message_to_jam(const ActiveMessage& m, const TextLines& lines,
                        const MessageHeader& base_header, bool echomail,
                        const JamOriginal* original, std::time_t now) {
  JamImage img;
  img.header = base_header;
  MessageHeader& h = img.header;
  Subfields& subs = img.subfields;

  auto old_value = [&](std::uint16_t id) -> const Subfield* {
    if (!original) return nullptr;
    for (const Subfield& s : original->subfields)
      if (s.id == id) return &s;
    return nullptr;
  };
  auto add = [&](std::uint16_t id, std::string_view value) {
    subs.push_back({id, 0, std::string(value)});
  };
  // An address or name the record did not change keeps its stored bytes, so a
  // write back neither grows the subfields nor rewrites another tosser's text.
  auto address = [&](std::uint16_t id, const FidoAddress& a, bool had, const FidoAddress& was) {
    const Subfield* old = old_value(id);
    if (old && had && same_node(a, was))
      subs.push_back(*old);
    else if (original && !old && echomail)
      return;  // echomail stored without it (a destination): it stays without
    else
      add(id, cut(address_text(a), 100));
  };
  auto name = [&](std::uint16_t id, std::string_view value) {
    const Subfield* old = old_value(id);
    if (old && cut(value_of(*old), kNameField - 1) == value)
      subs.push_back(*old);
    else
      add(id, cut(value, 100));
  };

  address(sub::kOAddress, m.from_address, original && original->has_orig,
          original ? original->orig : FidoAddress());
  address(sub::kDAddress, m.to_address, original && original->has_dest,
          original ? original->dest : FidoAddress());
  name(sub::kSenderName, m.from_name);
  name(sub::kReceiverName, m.to_name);
  img.to_crc = jam_crc(value_of(subs.back()));
  {
    const Subfield* old = old_value(sub::kSubject);
    if (old && cut(value_of(*old), kSubjectField - 1) == m.subject.str())
      subs.push_back(*old);
    else
      add(sub::kSubject, cut(m.subject.str(), 100));
  }

  std::vector<LogicalLine> logical = logical_lines(lines);
  std::size_t last_body = 0;  // one past the last body line
  for (std::size_t i = 0; i < logical.size(); ++i)
    if (logical[i].kind == LogicalLine::kBody) last_body = i + 1;

  std::uint32_t flag_bits = 0;
  bool msgid_done = false, reply_done = false, flags_done = false;
  h.msgid_crc = kNoCrc;
  h.reply_crc = kNoCrc;
  for (std::size_t i = 0; i < logical.size(); ++i) {
    const LogicalLine& ll = logical[i];
    if (ll.kind == LogicalLine::kBody ||
        (ll.kind == LogicalLine::kSeenBy && i < last_body)) {
      img.text += ll.text;
      continue;
    }
    std::string_view line = strip_line_end(ll.text);
    if (ll.kind == LogicalLine::kControl) line.remove_prefix(1);
    std::string value;
    switch (classify(line, value)) {
      case Kind::kFlags: {
        std::string rest;
        for (const std::string& w : split_words(value)) {
          std::uint32_t bit = jam_bits_of_flags(flags_from_text(w));
          if (bit != 0) {
            flag_bits |= bit;
          } else {
            if (!rest.empty()) rest += ' ';
            rest += w;
          }
        }
        if (flags_done) break;
        flags_done = true;
        // An empty FLAGS subfield is written for new messages; a write back adds
        // none that the message did not have.
        if (!rest.empty() || !original || old_value(sub::kFlags)) add(sub::kFlags, rest);
        break;
      }
      case Kind::kMsgid:
        if (!msgid_done) h.msgid_crc = jam_crc(value);
        msgid_done = true;
        add(sub::kMsgId, value);
        break;
      case Kind::kReply:
        if (!reply_done) h.reply_crc = jam_crc(value);
        reply_done = true;
        add(sub::kReplyId, value);
        break;
      case Kind::kPid: add(sub::kPid, cut(value, 40)); break;
      case Kind::kPath: add(sub::kPath2D, value); break;
      case Kind::kSeenBy: add(sub::kSeenBy2D, value); break;
      case Kind::kFmpt:
      case Kind::kIntl:
      case Kind::kTopt:
        break;  // the address subfields carry them
      default:
        add(sub::kFtsKludge, line);
        break;
    }
  }

  // What this system does not model travels on unchanged.
  if (original) {
    for (const Subfield& s : original->subfields) {
      switch (s.id) {
        case sub::kOAddress: case sub::kDAddress: case sub::kSenderName:
        case sub::kReceiverName: case sub::kMsgId: case sub::kReplyId: case sub::kSubject:
        case sub::kPid: case sub::kFtsKludge: case sub::kSeenBy2D: case sub::kPath2D:
        case sub::kFlags:
          break;
        default:
          subs.push_back(s);
      }
    }
  }

  img.subfield_bytes = encode_subfields(subs);
  h.subfield_len = static_cast<std::uint32_t>(img.subfield_bytes.size());
  h.text_len = static_cast<std::uint32_t>(img.text.size());
  h.date_written = to_jam_time(m.time);
  h.date_processed = local_timestamp(now);
  h.attribute = (base_header.attribute & ~kNamedBits) | jam_bits_of_attributes(m.attributes) |
                flag_bits | (echomail ? attr::kTypeEcho : attr::kTypeNet);
  return img;
}

}  // namespace vorla::jam
