// The block type table, the tag registry and the block store: how tags are
// converted, registered and refused, and how lines gather into blocks.
#include "config/blocks.h"

#include <gtest/gtest.h>

#include "config/block_test_support.h"

namespace vorla {
namespace {

using Texts = std::vector<std::string>;

// Exercises three layers that build on each other: the fixed table of block types, the registry
// that ties each tag to one type, and the store that collects parsed lines under a type and tag. A
// parsed line passes through all of them, so the tests look at the registry and the store
// separately to see how far a line got. Tags share one namespace across the types, which is why
// loops that reuse a tag call clear_blocks() first.
TEST_F(BlockTest, TypeTableHasItsNamesIndexesAndParsers) {
  // The position in this array is the type number, so the order matters as much as the spelling:
  // find_block_type(names[i]) must give back i.
  const char* names[kBlockTypeCount] = {
      "ADDRESS",       "ADDRESSATTR", "ADDRESSNAME", "ADDRESSPACKER",   "ALIAS",
      "ATTRIBUTE",     "BINKSEMAPHOR", "CONDITION",  "DATE",            "DATEADDRESS",
      "DAYOFWEEK",     "EVENT",       "FDSEMAPHOR",  "FILEAGE",         "FILEAREAS",
      "FILES",         "LENGTHADDRESS", "PKTLENGTH", "MACRO",           "MESSAGEAGE",
      "MESSAGELENGTH", "NAME",        "NODELIST",    "NODELIST4D",      "PASSWORDADDRESS",
      "PASSWORDNAME",  "PATH",        "POINT",       "PROCESSAGE",      "READDRESSLIST",
      "READDRESSNAME", "RENAME",      "ROUTING",     "STRINGS",         "SUBJECT",
      "SUBJECTADDRESS", "SYSTEM",     "TEXTSTRING",  "TIMESLOT",        "VERSION9",
      "KLUDGE",        "ECHONAME"};
  // The blanks at both ends and between the names let the search below match whole names only.
  // Without them NAME would also be found inside ADDRESSNAME, and DATE inside DATEADDRESS.
  const std::string with_parser =
      " ADDRESS ADDRESSNAME ADDRESSPACKER ATTRIBUTE DATE DAYOFWEEK FILEAGE FILES LENGTHADDRESS "
      "PKTLENGTH MESSAGEAGE MESSAGELENGTH NAME NODELIST PASSWORDADDRESS PASSWORDNAME PATH "
      "READDRESSLIST ROUTING SUBJECT SYSTEM TEXTSTRING VERSION9 KLUDGE ECHONAME ";
  int parsers = 0;
  for (int i = 0; i < kBlockTypeCount; ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_STREQ(block_type_name(i), names[i]);
    EXPECT_EQ(find_block_type(names[i]), i);
    std::string lower = names[i];
    for (char& c : lower) c = static_cast<char>(tolower(c));
    EXPECT_EQ(find_block_type(lower), i);
    bool expected = with_parser.find(" " + std::string(names[i]) + " ") != std::string::npos;
    EXPECT_EQ(block_type_has_parser(i), expected);
    parsers += block_type_has_parser(i);
  }
  // The total is checked apart from the list, so a type that gains a parser needs both the list
  // and this number changed.
  EXPECT_EQ(parsers, 25);
  // A name must match in full: ADDRESSES starts with a known type but is not one.
  EXPECT_EQ(find_block_type("ADDRESSES"), -1);
  EXPECT_EQ(find_block_type(""), -1);
  // Numbers just outside the table, on either side, give an empty string rather than a null
  // pointer, so callers can print the result directly.
  EXPECT_STREQ(block_type_name(-1), "");
  EXPECT_STREQ(block_type_name(kBlockTypeCount), "");
  EXPECT_FALSE(block_type_has_parser(kBlockTypeCount));
}

TEST_F(BlockTest, RegistryKeepsOneEntryPerTagAndRefusesAnotherType) {
  Texts log = logged(4, [] {
    register_block_tag(kBtAddress, "Boss", "test,");
    register_block_tag(kBtAddress, "BOSS", "test,");  // same type: nothing
    register_block_tag(kBtName, "Friends", "test,");
  });
  // Two lines for three calls: repeating a tag with the same type is silent, and the spelling of
  // the first registration is the one logged.
  EXPECT_EQ(log, (Texts{"Tag defined: `Boss' (ADDRESS)", "Tag defined: `Friends' (NAME)"}));
  EXPECT_FALSE(is_tag_free("boss"));
  EXPECT_TRUE(is_tag_free("nobody"));
  EXPECT_EQ(block_type_of_tag("bOsS"), kBtAddress);
  EXPECT_EQ(block_type_of_tag("nobody"), -1);

  BlockOutcome o = run_block_code([] { register_block_tag(kBtName, "boss", "here,"); });
  EXPECT_TRUE(o.fatal);
  // The message quotes the tag as given in the refused call, "boss", not the stored "Boss". The
  // printed form differs only by the bell in front.
  EXPECT_EQ(o.what, "here, duplicate block name `boss'\n");
  EXPECT_EQ(o.err, "\ahere, duplicate block name `boss'\n");
  // A refused registration leaves the earlier owner of the tag in place.
  EXPECT_EQ(block_type_of_tag("boss"), kBtAddress);

  EXPECT_TRUE(unregister_block_tag("BOSS"));
  EXPECT_FALSE(unregister_block_tag("BOSS"));
  EXPECT_TRUE(is_tag_free("Boss"));
  register_block_tag(kBtName, "Boss", "test,");  // free again, also for another type
  // Boss now follows Friends: releasing a tag gives up its place, and registering it again appends
  // it at the end.
  EXPECT_EQ(registered_tags(), (Texts{"Friends", "Boss"}));
  EXPECT_EQ(registered_tags(kBtName), (Texts{"Friends", "Boss"}));
  EXPECT_EQ(registered_tags(kBtAddress), Texts{});
}

// The criteria types that address tags by their capitals store them so; the others
// keep the spelling. Every tag is cut to 19 characters and found without regard to
// case, also by a longer spelling that starts with the same 19 characters.
TEST_F(BlockTest, TagsAreConvertedPerTypeAndCut) {
  struct Case {
    const char* type;
    const char* stored;
  } cases[] = {
      {"ADDRESS", "MYTAG"},        {"ATTRIBUTE", "MYTAG"},     {"FILES", "MYTAG"},
      {"FILEAGE", "MYTAG"},        {"KLUDGE", "MYTAG"},        {"MESSAGEAGE", "MYTAG"},
      {"PASSWORDADDRESS", "MYTAG"}, {"READDRESSLIST", "MYTAG"}, {"ROUTING", "MYTAG"},
      {"NAME", "myTag"},           {"SYSTEM", "myTag"},        {"ADDRESSPACKER", "myTag"},
      {"PATH", "myTag"},           {"DATE", "myTag"},
  };
  // Paired with cases by index, so both arrays must stay in step. Each line has to be valid for
  // its type, since parse() is called here without run_block_code() and a FatalError would end the
  // test.
  const char* lines[] = {"2:5020/*", "private", "/tmp", "1 /tmp/x", "MSGID:", "7",
                         "pw 2:5020/1", "2:*/* 2:5020/1", "2:5020/1 2:*/*", "Vasya",
                         "2:5020/1 fidonet 2", "2:*/* - -", "/tmp", "*.*.*"};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].type);
    clear_blocks();
    parse(cases[i].type, "myTag", lines[i]);
    int type = find_block_type(cases[i].type);
    const DataBlock* b = find_block(type, "MYTAG");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->tag, cases[i].stored);
    EXPECT_EQ(b->type, type);
    // The same block object has to come back for either spelling, not merely an equal one.
    EXPECT_EQ(find_block(type, "mytag"), b);
    EXPECT_EQ(registered_tags(), Texts{cases[i].stored});
  }

  clear_blocks();
  const std::string long_tag = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";  // 26 characters
  parse("NAME", long_tag, "Vasya");
  // The first 19 characters are A to S. Both tags are cut to that, so the second line joins the
  // first block, giving two items and one registered tag.
  parse("NAME", long_tag.substr(0, 19) + "-other", "Petya");  // the same 19 characters
  const DataBlock* b = find_block(kBtName, long_tag);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->tag, long_tag.substr(0, 19));
  EXPECT_EQ(b->size(), 2u);
  EXPECT_EQ(registered_tags(), Texts{long_tag.substr(0, 19)});
  EXPECT_EQ(block_type_of_tag(long_tag), kBtName);
}

TEST_F(BlockTest, LinesGatherIntoBlocksInCreationOrder) {
  parse("ADDRESS", "B", "2:5020/1");
  parse("ADDRESS", "A", "2:5020/2");
  // Joins block B, because tags are compared without regard to case. The list below therefore has
  // two blocks in the order B, A, and B holds nodes 1 and 3 in the order of their lines.
  parse("ADDRESS", "b", "2:5020/3");
  parse("NAME", "N", "Vasya");
  std::vector<const DataBlock*> list = blocks_of_type(kBtAddress);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]->tag, "B");
  EXPECT_EQ(list[1]->tag, "A");
  const auto& items = list[0]->items_as<AddressItem>();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].pattern.node, 1);
  EXPECT_EQ(items[1].pattern.node, 3);
  // Asking for another record type gives no items rather than a crash.
  EXPECT_TRUE(list[0]->items_as<TextItem>().empty());
  // The tag B exists, but a look-up needs the right type as well as the tag.
  EXPECT_EQ(find_block(kBtName, "B"), nullptr);
  EXPECT_EQ(find_block(kBtAddress, "N"), nullptr);
  EXPECT_TRUE(blocks_of_type(kBtSystem).empty());
  EXPECT_TRUE(blocks_of_type(-1).empty());
  EXPECT_EQ(registered_tags(), (Texts{"B", "A", "N"}));
}

TEST_F(BlockTest, EmptyTagIsRefused) {
  // One type that stores its tags in capitals and one that keeps the spelling: both refuse an
  // empty tag before it reaches the registry.
  for (const char* type : {"ADDRESS", "NAME"}) {
    SCOPED_TRACE(type);
    BlockOutcome o = run_block_code([&] { parse(type, "", "2:5020/1"); });
    EXPECT_TRUE(o.fatal);
    // This message has no newline of its own and the printed form adds one. The duplicate name
    // message already ends in a newline and is printed without a second.
    EXPECT_EQ(o.what, "test, incorrect data block name : `'");
    EXPECT_EQ(o.err, "\atest, incorrect data block name : `'\n");
    EXPECT_TRUE(registered_tags().empty());
  }
}

// Most types register before they parse, so a refused line leaves its tag behind
// (the refusal ends the process anyway); READDRESSLIST and FILEAGE register only once
// their line is known good.
TEST_F(BlockTest, RegistrationComesBeforeOrAfterTheLineIsRead) {
  struct Case {
    const char* type;
    const char* line;
    bool registered;
  } cases[] = {
      {"ADDRESS", "2:*", true},
      {"SYSTEM", "2:5020/1 fidonet", true},
      {"FILES", "#", true},
      {"READDRESSLIST", "2:5020/* bad", false},
      {"FILEAGE", "7", false},
      {"FILEAGE", "7d /tmp/x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.line);
    clear_blocks();
    BlockOutcome o = run_block_code([&] { parse(c.type, "T", c.line); });
    EXPECT_TRUE(o.fatal);
    EXPECT_EQ(!is_tag_free("T"), c.registered);
    // A registered tag does not imply a block: the block is absent after every refused line,
    // including those whose tag stays registered.
    EXPECT_EQ(find_block(find_block_type(c.type), "T"), nullptr);
  }
}

TEST_F(BlockTest, ALineForATagOfAnotherTypeIsADuplicate) {
  parse("ADDRESS", "Mixed", "2:5020/1");
  BlockOutcome o = run_block_code([] { parse("NAME", "MIXED", "Vasya"); });
  EXPECT_TRUE(o.fatal);
  EXPECT_EQ(o.what, "test, duplicate block name `MIXED'\n");
  // The duplicate is found before the line is stored, so no NAME block appears beside the ADDRESS
  // one.
  EXPECT_EQ(find_block(kBtName, "MIXED"), nullptr);
}

}  // namespace
}  // namespace vorla
