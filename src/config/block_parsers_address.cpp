// Line parsers of the block types built around addresses: ADDRESS, ADDRESSNAME,
// ADDRESSPACKER, LENGTHADDRESS, PKTLENGTH, MESSAGELENGTH, MESSAGEAGE,
// PASSWORDADDRESS, PASSWORDNAME, READDRESSLIST, ROUTING and SYSTEM.
#include "archive/archivers.h"
#include "config/block_parsers.h"
#include "config/paths.h"
#include "package/fatal.h"
#include "util/text.h"

namespace vorla {

namespace {

// The pattern stored when a line omits its address: every part '*'.
FidoAddress any_address() { return FidoAddress(kAnyPart, kAnyPart, kAnyPart, kAnyPart); }

[[noreturn]] void incorrect_address(const LineInput& in, const std::string& text) {
  fatal(strfmt("%s incorrect address : `%s'\n", in.location.c_str(), text.c_str()));
}

FidoAddress pattern_or_refuse(const LineInput& in, const std::string& text) {
  FidoAddress a;
  if (!parse_address_pattern(text, a)) incorrect_address(in, text);
  return a;
}

// Number words of a length, or fatal with the message of the length types.
long length_or_refuse(const LineInput& in, const std::string& word) {
  long n = 0;
  if (!read_length_word(word, n))
    fatal(strfmt("%s incorrect length (%s) for tagname %s", in.location.c_str(), word.c_str(),
                 in.tag.c_str()));
  return n;
}

// LENGTHADDRESS, PKTLENGTH and MESSAGELENGTH; only MESSAGELENGTH may omit the address.
ParsedLine length_address(const LineInput& in, bool address_optional) {
  std::string rest = in.line, word;
  cut_word(rest, word);
  LengthItem item;
  item.length = length_or_refuse(in, word);
  if (rest.empty() && address_optional) {
    item.pattern = any_address();
  } else if (!parse_address_pattern(rest, item.pattern)) {
    fatal(strfmt("%s incorrect address `%s' for tagname: `%s'\n", in.location.c_str(),
                 rest.c_str(), in.tag.c_str()));
  }
  return item;
}

// Flavour words of ROUTING lines, with their flavour bits.
bool flavour_word(const std::string& word, std::uint16_t& out) {
  static const struct {
    const char* name;
    std::uint16_t bit;
  } kFlavours[] = {{"CRASH", 0x04}, {"DIR", 0x02}, {"HOLD", 0x10}, {"IMM", 0x08}, {"NORMAL", 0x01}};
  std::string_view w = word;
  std::uint16_t extra = 0;
  if (!w.empty() && w.front() == '!') {
    w.remove_prefix(1);
    extra = kFlavourClear;
  }
  for (const auto& f : kFlavours) {
    if (iequals(w, f.name)) {
      out = f.bit + extra;
      return true;
    }
  }
  return false;
}

}  // namespace

ParsedLine parse_address_line(const LineInput& in) {
  return AddressItem{pattern_or_refuse(in, in.line)};
}

ParsedLine parse_addressname_line(const LineInput& in) {
  std::string rest = in.line, word;
  cut_word(rest, word);
  AddressNameItem item;
  item.pattern = pattern_or_refuse(in, word);
  item.regex = compile_item_regex(rest, in.location, "%s regular expression syntax : `%s' (%s)");
  item.name = cut(rest, kNameWidth);
  return item;
}

ParsedLine parse_addresspacker_line(const LineInput& in) {
  std::string rest = in.line, word;
  AddressPackerItem item;
  word.clear();
  cut_word(rest, word);
  item.pattern = pattern_or_refuse(in, word);

  word.clear();
  cut_word(rest, word);
  // "-" packs nothing; any other name must be an archiver of the archiver
  // configuration read so far.
  if (word != "-") {
    const ArchiverDef* archiver = find_archiver(word);
    if (archiver == nullptr)
      fatal(strfmt("%s packer undefined : `%s'\n", in.location.c_str(), word.c_str()));
    item.archiver = cut(archiver->name, kArchiverNameWidth);
  }

  word.clear();
  cut_word(rest, word);
  if (word != "-") {
    if (!read_length_word(word, item.max_size))
      fatal(strfmt("%s syntax (length): `%s'\n", in.location.c_str(), word.c_str()));
  }

  std::string attrs = rest;
  while (cut_word(attrs, word)) {
    if (!is_attribute_word(word))
      fatal(strfmt("%s incorrect attribute : `%s'\n", in.location.c_str(), word.c_str()));
  }
  item.attributes = cut(rest, kAttributeTextWidth);
  return item;
}

ParsedLine parse_length_address_line(const LineInput& in) { return length_address(in, false); }

ParsedLine parse_messagelength_line(const LineInput& in) { return length_address(in, true); }

ParsedLine parse_messageage_line(const LineInput& in) {
  std::string rest = in.line, word;
  cut_word(rest, word);
  MessageAgeItem item;
  if (!read_age_word(word, item.age))
    fatal(strfmt("%s syntax in age : `%s' -- should be days:mins", in.location.c_str(),
                 word.c_str()));
  item.pattern = any_address();
  word.clear();
  if (cut_word(rest, word)) item.pattern = pattern_or_refuse(in, word);
  return item;
}

ParsedLine parse_passwordaddress_line(const LineInput& in) {
  std::string rest = in.line, password, word;
  cut_word(rest, password);
  cut_word(rest, word);
  PasswordAddressItem item;
  item.password = cut(password, kPasswordWidth);
  word = cut(word, 63);
  if (!parse_address(word, item.address)) incorrect_address(in, word);
  return item;
}

ParsedLine parse_passwordname_line(const LineInput& in) {
  std::string rest = in.line, password;
  cut_word(rest, password);
  PasswordNameItem item;
  item.password = cut(password, kPasswordWidth);
  item.name = cut(strip_quotes(rest), kNameWidth);
  if (item.password.empty() || item.name.empty())
    fatal(strfmt("%s syntax:`%s'", in.location.c_str(), in.line.c_str()));
  return item;
}

ParsedLine parse_readdresslist_line(const LineInput& in) {
  std::string rest = in.line, first, second;
  cut_word(rest, first);
  cut_word(rest, second);
  ReaddressItem item;
  item.first = pattern_or_refuse(in, first);
  item.second = pattern_or_refuse(in, second);
  in.register_tag();
  return item;
}

ParsedLine parse_routing_line(const LineInput& in) {
  std::string rest = in.line, word;
  RoutingItem item;
  bool have_destination = false;
  while (cut_word(rest, word)) {
    std::uint16_t flavour = 0;
    if (!flavour_word(word, flavour)) {
      have_destination = true;
      break;
    }
    // Words past the tenth are accepted and dropped.
    if (item.flavours.size() < kMaxRoutingFlavours) item.flavours.push_back(flavour);
  }
  if (!have_destination || rest.empty())
    fatal(strfmt("%s incorrect argument count\n", in.location.c_str()));
  // '#' in the destination means "the uplink" at the node only; at the zone, net or
  // point it would route to an outbound named after 65534.
  const FidoAddress& d = item.destination;
  if (!parse_address_pattern(word, item.destination) || d.zone == kNodelistPart ||
      d.net == kNodelistPart || d.point == kNodelistPart)
    fatal(strfmt("%s incorrect <dest> : `%s'\n", in.location.c_str(), word.c_str()));
  while (cut_word(rest, word)) {
    FidoAddress target;
    if (!parse_address_pattern(word, target))
      fatal(strfmt("%s incorrect <target> : `%s'\n", in.location.c_str(), word.c_str()));
    item.targets.push_back(target);
  }
  return item;
}

ParsedLine parse_system_line(const LineInput& in) {
  std::string rest = in.line, word, domain;
  cut_word(rest, word);
  SystemItem item;
  if (!parse_address(word, item.address)) incorrect_address(in, word);
  cut_word(rest, domain);
  item.domain = cut(domain, kSystemDomainWidth);
  // Zones past the twentieth are ignored unread.
  while (item.zones.size() < kMaxSystemZones && cut_word(rest, word)) {
    long zone = 0;
    // A zone of 0 would end the list where it is read; 65536 is 0 in 16 bits too.
    if (!read_number_word(word, zone) || static_cast<std::uint16_t>(zone) == 0)
      fatal(strfmt("%s incorrect zone : `%s'\n", in.location.c_str(), word.c_str()));
    item.zones.push_back(static_cast<std::uint16_t>(zone));
  }
  if (item.zones.empty()) fatal(strfmt("%s no zones defined\n", in.location.c_str()));
  return item;
}

}  // namespace vorla
