/*
 * Checks the tables that tie attribute names to bits, and the texts and flavours made from them. A
 * name is looked up without saying which table it belongs to, so it has to be unique across the
 * three. Tests that walk the tables cover a new entry by themselves, but the table sizes are fixed
 * numbers here and must be raised with it. Texts follow the order of the table, so moving an entry
 * changes what is written even though its bit stays the same.
 */
#include "message/attributes.h"

#include <gtest/gtest.h>

#include "util/text.h"

namespace vorla {
namespace {

// Goes from name to bit and back. A name present in two tables would be found in the wrong one for
// one of them, and an entry with more than one bit would not give just its own name.
TEST(AttributeNamesTest, EveryNameOfEveryTableFindsItsOwnBit) {
  for (AttributeTable table :
       {AttributeTable::kHeader, AttributeTable::kFlags, AttributeTable::kStatus}) {
    for (const AttributeName& a : attribute_table(table)) {
      std::string name(a.name);
      for (const std::string& spelling : {name, to_upper(name), to_lower(name)}) {
        auto found = attribute_from_name(spelling);
        ASSERT_TRUE(found.has_value()) << spelling;
        EXPECT_EQ(found->table, table) << spelling;
        EXPECT_EQ(found->bit, a.bit) << spelling;
      }
      // And back: one bit gives its name in capitals.
      EXPECT_EQ(attributes_to_text(table, a.bit), to_upper(name));
    }
  }
}

TEST(AttributeNamesTest, TablesHoldDistinctBits) {
  for (AttributeTable table :
       {AttributeTable::kHeader, AttributeTable::kFlags, AttributeTable::kStatus}) {
    std::uint32_t all = 0;
    for (const AttributeName& a : attribute_table(table)) {
      // The test comes before the bit is added, so it fails at the second entry that uses a bit.
      EXPECT_EQ(all & a.bit, 0u) << a.name;
      all |= a.bit;
    }
  }
  EXPECT_EQ(attribute_table(AttributeTable::kHeader).size(), 16u);
  EXPECT_EQ(attribute_table(AttributeTable::kFlags).size(), 15u);
  EXPECT_EQ(attribute_table(AttributeTable::kStatus).size(), 26u);
}

// The table and bit are compared only if the name is expected to be found; in the other rows they
// are fillers.
struct NameCase {
  const char* name;
  bool found;
  AttributeTable table;
  std::uint32_t bit;
};

// A name must match as a whole, apart from the case of its letters: "PRIV" is too short and
// "PRIVATE " has a blank too many. The header-logged status bit has no name, so it cannot be set
// from a script by name.
TEST(AttributeNamesTest, LookupCases) {
  const NameCase cases[] = {
      {"PRIVATE", true, AttributeTable::kHeader, kAttrPrivate},
      {"crash", true, AttributeTable::kHeader, kAttrCrash},
      {"k/s", true, AttributeTable::kFlags, kFlagKs},
      {"NPD", true, AttributeTable::kFlags, kFlagNpd},
      {"changed", true, AttributeTable::kStatus, kStatusChanged},
      {"CHANGED", true, AttributeTable::kStatus, kStatusChanged},
      {"zaloop", true, AttributeTable::kStatus, kStatusZaLoop},
      {"Intl", true, AttributeTable::kStatus, kStatusIntl},
      {"", false, AttributeTable::kHeader, 0},
      {"PRIV", false, AttributeTable::kHeader, 0},
      {"PRIVATE ", false, AttributeTable::kHeader, 0},
      {"Immediate", false, AttributeTable::kHeader, 0},  // a flavour, not an attribute
      {"HeaderLogged", false, AttributeTable::kHeader, 0},
  };
  for (const NameCase& c : cases) {
    auto found = attribute_from_name(c.name);
    ASSERT_EQ(found.has_value(), c.found) << c.name;
    if (!c.found) continue;
    EXPECT_EQ(found->table, c.table) << c.name;
    EXPECT_EQ(found->bit, c.bit) << c.name;
  }
}

TEST(AttributesToTextTest, TableOrderNotBitOrder) {
  EXPECT_EQ(attributes_to_text(AttributeTable::kHeader, kAttrPrivate | kAttrLocal),
            "LOCAL PRIVATE");
  EXPECT_EQ(attributes_to_text(AttributeTable::kHeader, kAttrUpdate | kAttrAudit | kAttrCrash),
            "AUDIT CRASH UPDATE");
  EXPECT_EQ(attributes_to_text(AttributeTable::kFlags, kFlagNpd | kFlagCfm | kFlagZon),
            "CFM ZON NPD");
  EXPECT_EQ(attributes_to_text(AttributeTable::kHeader, 0), "");
  // The unnamed header-logged bit is not written.
  EXPECT_EQ(attributes_to_text(AttributeTable::kStatus, kStatusHeaderLogged | kStatusChanged),
            "CHANGED");
  EXPECT_EQ(attributes_to_text(AttributeTable::kStatus, kStatusHeaderLogged), "");
}

// The parts are joined differently from the result of SetAttribute. An empty FLAGS part leaves no
// blank here, so Crash and Changed give "CRASH CHANGED", where SetAttribute returns two blanks
// between them.
TEST(AllAttributesToTextTest, JoinsTheThreeParts) {
  struct Case {
    std::uint16_t attributes, flags;
    std::uint32_t status;
    const char* text;
  };
  const Case cases[] = {
      {kAttrLocal | kAttrPrivate, 0, 0, "LOCAL PRIVATE"},
      {0, 0, 0, ""},
      {0, kFlagDir, 0, " DIR"},              // empty table A part leaves a blank
      {0, 0, kStatusNull, " NULL"},          // table B empty: no second blank
      {kAttrCrash, 0, kStatusChanged, "CRASH CHANGED"},
      {kAttrHold, kFlagImm | kFlagCfm, kStatusSeen | kStatusEchomail, "HOLD CFM IMM ECHOMAIL SEEN"},
  };
  for (const Case& c : cases) {
    ActiveMessage m;
    m.attributes = c.attributes;
    m.flags_attributes = c.flags;
    m.status = c.status;
    EXPECT_EQ(all_attributes_to_text(m), c.text);
  }
}

// With these bits on, the names would take more than 255 characters. The end is cut off, and the
// text still starts with the header names.
TEST(AllAttributesToTextTest, CutTo255Characters) {
  ActiveMessage m;
  m.attributes = 0xFFFF;
  m.flags_attributes = 0x7FFF;
  m.status = 0xFFFFFFFF;
  std::string text = all_attributes_to_text(m);
  EXPECT_EQ(text.size(), 255u);
  // rfind with position 0 can match at the start only, so this asks whether the text begins with
  // these names.
  EXPECT_EQ(text.rfind("AUDIT CRASH", 0), 0u);
}

// Words are split at blanks and tabs and compared whole, so "DIRCFM" is unknown. Unknown words are
// passed over and do not spoil the known ones beside them.
TEST(FlagsFromTextTest, KnownWordsOnly) {
  struct Case {
    const char* text;
    std::uint16_t bits;
  };
  const Case cases[] = {
      {"DIR  CFM NOSUCH", kFlagDir | kFlagCfm},
      {"\tIMM\tK/S ", kFlagImm | kFlagKs},
      {"dir", kFlagDir},
      {"", 0},
      {"DIRCFM", 0},
      {"PRIVATE CRASH", 0},  // table A names are no FLAGS words
  };
  for (const Case& c : cases) EXPECT_EQ(flags_from_text(c.text), c.bits) << c.text;
}

// The flavour can hold several bits but has one name. Crash with Hold gives 0x14 and is called
// Crash; Direct also goes before Hold, and Immediate before Crash. Normal is set when no other
// flavour applies.
TEST(FlavourTest, FromAttributesAndItsName) {
  struct Case {
    std::uint16_t attributes, flags, flavour;
    const char* name;
  };
  const Case cases[] = {
      {0, 0, kFlavourNormal, "Normal"},
      {kAttrCrash | kAttrHold, 0, 0x14, "Crash"},
      {kAttrHold, 0, kFlavourHold, "Hold"},
      {0, kFlagDir, kFlavourDirect, "Direct"},
      {kAttrHold, kFlagDir, kFlavourHold | kFlavourDirect, "Direct"},
      {kAttrCrash, kFlagImm, kFlavourCrash | kFlavourImmediate, "Immediate"},
      {kAttrPrivate | kAttrLocal, kFlagCfm, kFlavourNormal, "Normal"},
  };
  for (const Case& c : cases) {
    std::uint16_t flavour = flavour_from_attributes(c.attributes, c.flags);
    EXPECT_EQ(flavour, c.flavour) << c.name;
    EXPECT_EQ(flavour_text(flavour), c.name);
  }
  // A flavour without any bit is still given a name.
  EXPECT_EQ(flavour_text(0), "Normal");
}

}  // namespace
}  // namespace vorla
