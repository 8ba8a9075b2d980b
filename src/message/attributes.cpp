/*
 * Translates between bit words and their names through three constant tables, and derives the
 * outbound flavour from the attribute bits. Lookups go through find_in and texts through
 * attributes_to_text, both of which get their rows from attribute_table, so a new row is at once
 * readable and writable. Nothing here changes a message or keeps state.
 */
#include "message/attributes.h"

#include "util/text.h"

namespace vorla {

namespace {

// Row order is output order: moving a row changes the texts that attributes_to_text builds.
constexpr AttributeName kHeaderNames[] = {
    {"AUDIT", kAttrAudit},     {"CRASH", kAttrCrash},     {"FILE", kAttrFile},
    {"HOLD", kAttrHold},       {"INTRANSIT", kAttrInTransit}, {"ISRR", kAttrIsrr},
    {"KILLSENT", kAttrKillSent}, {"LOCAL", kAttrLocal},   {"ORPHAN", kAttrOrphan},
    {"PRIVATE", kAttrPrivate}, {"RECEIVED", kAttrReceived}, {"REQUEST", kAttrRequest},
    {"RES1", kAttrRes1},       {"RRQ", kAttrRrq},         {"SENT", kAttrSent},
    {"UPDATE", kAttrUpdate},
};

constexpr AttributeName kFlagsNames[] = {
    {"CFM", kFlagCfm}, {"DIR", kFlagDir}, {"FPU", kFlagFpu}, {"HUB", kFlagHub},
    {"IMM", kFlagImm}, {"IT1", kFlagIt1}, {"IT2", kFlagIt2}, {"IT3", kFlagIt3},
    {"K/S", kFlagKs},  {"KFS", kFlagKfs}, {"LOK", kFlagLok}, {"TFS", kFlagTfs},
    {"XMA", kFlagXma}, {"ZON", kFlagZon}, {"NPD", kFlagNpd},
};

// kStatusHeaderLogged has no row, so no name can set or clear it and it does not show in a text.
constexpr AttributeName kStatusNames[] = {
    {"Addlf", kStatusAddlf},
    {"Changed", kStatusChanged},
    {"Checkedpath", kStatusCheckedpath},
    {"Dummyattach", kStatusDummyattach},
    {"Echomail", kStatusEchomail},
    {"Flag", kStatusFlag},
    {"From2d", kStatusFrom2d},
    {"Ignoreattach", kStatusIgnoreattach},
    {"Interzone", kStatusInterzone},
    {"Intl", kStatusIntl},
    {"Invalidvias", kStatusInvalidvias},
    {"Invkludges", kStatusInvkludges},
    {"Lastvia", kStatusLastvia},
    {"Loop", kStatusLoop},
    {"Loop2", kStatusLoop2},
    {"Loop3", kStatusLoop3},
    {"Normal", kStatusNormal},
    {"Null", kStatusNull},
    {"Repeatscan", kStatusRepeatscan},
    {"Routedecho", kStatusRoutedecho},
    {"Seen", kStatusSeen},
    {"To2d", kStatusTo2d},
    {"User1", kStatusUser1},
    {"User2", kStatusUser2},
    {"User3", kStatusUser3},
    {"ZaLoop", kStatusZaLoop},
};

// No name occurs in two tables at present, so the order matters only if a new row repeats a name
// from another table.
constexpr AttributeTable kLookupOrder[] = {AttributeTable::kHeader, AttributeTable::kFlags,
                                           AttributeTable::kStatus};

// Compares whole names, with no abbreviations. The pointer refers to a constant table and stays
// valid; it is null when the name is missing.
const AttributeName* find_in(AttributeTable table, std::string_view name) {
  for (const AttributeName& a : attribute_table(table))
    if (iequals(a.name, name)) return &a;
  return nullptr;
}

// The limit of every result string.
constexpr std::size_t kResultLimit = 255;

}  // namespace

std::span<const AttributeName> attribute_table(AttributeTable table) {
  switch (table) {
    case AttributeTable::kHeader:
      return kHeaderNames;
    case AttributeTable::kFlags:
      return kFlagsNames;
    case AttributeTable::kStatus:
      return kStatusNames;
  }
  // Reached only for a value outside the enumeration; the empty span makes lookups fail and texts
  // come out empty.
  return {};
}

std::optional<AttributeRef> attribute_from_name(std::string_view name) {
  // For "k/s" table A has no match and table B gives {kFlags, 0x0200}; table C is not searched.
  for (AttributeTable table : kLookupOrder)
    if (const AttributeName* a = find_in(table, name)) return AttributeRef{table, a->bit};
  return std::nullopt;
}

std::string attributes_to_text(AttributeTable table, std::uint32_t bits) {
  std::string text;
  for (const AttributeName& a : attribute_table(table)) {
    // Attributes 0x0012 hold 0x0002 and 0x0010 and give "CRASH FILE".
    if ((bits & a.bit) == 0) continue;
    if (!text.empty()) text += ' ';
    text += to_upper(a.name);
  }
  return text;
}

std::string all_attributes_to_text(const ActiveMessage& message) {
  std::string text = attributes_to_text(AttributeTable::kHeader, message.attributes);
  std::string flags = attributes_to_text(AttributeTable::kFlags, message.flags_attributes);
  // The blank belongs to the part that follows it, so no double blank arises in the middle; with
  // only IMM set the result is " IMM".
  if (!flags.empty()) text += ' ' + flags;
  std::string status = attributes_to_text(AttributeTable::kStatus, message.status);
  if (!status.empty()) text += ' ' + status;
  return cut(text, kResultLimit);
}

std::uint16_t flags_from_text(std::string_view text) {
  std::uint16_t bits = 0;
  // Only table B is searched, so "IMM CRASH dir" gives 0x0003: CRASH is a header name and is
  // passed over.
  for (const std::string& word : split_words(text))
    if (const AttributeName* a = find_in(AttributeTable::kFlags, word))
      bits |= static_cast<std::uint16_t>(a->bit);
  return bits;
}

// Bits add up instead of excluding each other: the CRASH attribute with the DIR flag gives 0x04 |
// 0x02 = 0x06. Normal appears only when nothing else is set.
std::uint16_t flavour_from_attributes(std::uint16_t attributes, std::uint16_t flags_attributes) {
  std::uint16_t flavour = 0;
  if (attributes & kAttrHold) flavour |= kFlavourHold;
  if (flags_attributes & kFlagImm) flavour |= kFlavourImmediate;
  if (attributes & kAttrCrash) flavour |= kFlavourCrash;
  if (flags_attributes & kFlagDir) flavour |= kFlavourDirect;
  return flavour != 0 ? flavour : kFlavourNormal;
}

// Reduces a combination to one word by the order of the tests: 0x06 gives "Crash", where
// flavour_names would write "CRASH DIR". A flavour of 0 also reads "Normal".
std::string_view flavour_text(std::uint16_t flavour) {
  if (flavour & kFlavourImmediate) return "Immediate";
  if (flavour & kFlavourCrash) return "Crash";
  if (flavour & kFlavourDirect) return "Direct";
  if (flavour & kFlavourHold) return "Hold";
  return "Normal";
}

}  // namespace vorla
