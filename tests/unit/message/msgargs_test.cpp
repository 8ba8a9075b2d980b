// The key arguments of message creation and transfer (get_new_msgarg) and the
// templates they read (change_text).
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "config/blocks.h"
#include "config/settings.h"
#include "message/attributes.h"
#include "message/dates.h"
#include "message/transfer.h"
#include "message_fixture.h"
#include "package/call.h"
#include "package/fatal.h"
#include "support/temp_dir.h"
#include "support/map_pool.h"

namespace vorla {
namespace {

using message_testing::addr;
using message_testing::MessageTest;
using message_testing::ScopedTz;
using testing_support::MapPool;

class MsgArgsTest : public MessageTest {
 protected:
  void SetUp() override {
    MessageTest::SetUp();
    parse_block_line(kBtName, "BOSS", "Big Boss", "test");
    parse_block_line(kBtName, "BOSS", "Second Line", "test");
    parse_block_line(kBtAddress, "HUB", "2:5020/100.*", "test");
    parse_block_line(kBtAddressName, "HELPDESK", "1:234/5 Help Desk", "test");
    parse_block_line(kBtSystem, "OWN", "1:234/1 fidonet 1", "test");
    parse_block_line(kBtSystem, "OWN", "2:5020/1.9 othernet 2", "test");
    parse_block_line(kBtSubject, "SUBJ", "From the block", "test");
    parse_block_line(kBtTextString, "GREETING", "Hello from the block", "test");
    parse_block_line(kBtAttribute, "URGENT", "CRASH !PRIVATE", "test");
  }

  NewMailArgs read(const std::vector<std::string>& arguments, NewMailArgs args = NewMailArgs(),
                   VariablePool* pool = nullptr) {
    Call call;
    call.name = "CopyArea";
    call.pool = pool;
    get_new_msgarg(call, arguments, args);
    return args;
  }

  // The logged text of a fatal end, "" when the arguments were accepted.
  std::string fatal_text(const std::vector<std::string>& arguments) {
    ::testing::internal::CaptureStderr();
    std::string what;
    try {
      read(arguments);
    } catch (const FatalError& e) {
      report_fatal(e);  // as the entry point does
      what = e.what();
    }
    ::testing::internal::GetCapturedStderr();
    return what;
  }
};

TEST_F(MsgArgsTest, AddresseeAndSenderDirect) {
  struct Case {
    const char* argument;
    const char* address;  // "" = not given
    const char* name;
  } cases[] = {
      {"-t @2:345/67 John Doe", "2:345/67", "John Doe"},
      {"-t @2:345/67.8", "2:345/67.8", "Sysop"},
      {"-t @John", "", "John"},
      {"-t @John Doe", "", "John Doe"},   // no address in front: all of it is the name
      {"-t @  2:345/67   Tab\tName ", "2:345/67", "Tab\tName"},
      {"-t", "", "Sysop"},                // empty value: nothing changes
      {"-t @", "", "Sysop"},
      {"-T @2:345/67 Upper Key", "2:345/67", "Upper Key"},
      {"-t @*:*/*", "", "Sysop"},         // wildcards give nothing
      {"-t @2:*/*", "2:0/0", "Sysop"},    // only the zone is given
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    NewMailArgs base;
    base.to_name = "Sysop";
    NewMailArgs args = read({c.argument}, base);
    if (std::string(c.address).empty()) {
      EXPECT_FALSE(address_given(args.to_address));
    } else {
      ASSERT_TRUE(address_given(args.to_address));
      EXPECT_EQ(format_address(args.to_address), c.address);
    }
    EXPECT_EQ(args.to_name, c.name);
    EXPECT_FALSE(address_given(args.from_address));
  }

  NewMailArgs args = read({"-f @2:5020/1.3@fidonet Me Myself"});
  EXPECT_EQ(format_address(args.from_address), "2:5020/1.3");
  EXPECT_EQ(args.from_address.domain(), "fidonet");
  EXPECT_EQ(args.from_name, "Me Myself");
}

TEST_F(MsgArgsTest, PatternsPutOnAnAddressKeepItsOtherParts) {
  NewMailArgs base;
  base.to_address = addr("1:234/56.7@fidonet");
  NewMailArgs args = read({"-t @2:345/*"}, base);
  EXPECT_EQ(format_address(args.to_address), "2:345/56");  // point 0 is written, node kept
  EXPECT_EQ(args.to_address.domain(), "");                 // the domain is always replaced
  args = read({"-t @*:*/*.*@othernet"}, base);
  EXPECT_EQ(format_address(args.to_address), "1:234/56.7");
  EXPECT_EQ(args.to_address.domain(), "othernet");
}

TEST_F(MsgArgsTest, AddresseeAndSenderFromBlocks) {
  NewMailArgs base;
  base.to_address = addr("1:999/9");
  NewMailArgs args = read({"-t boss"}, base);  // NAME: the first line
  EXPECT_EQ(args.to_name, "Big Boss");
  EXPECT_EQ(format_address(args.to_address), "1:999/9");

  args = read({"-t HUB"}, base);  // ADDRESS: its pattern put over the address
  EXPECT_EQ(format_address(args.to_address), "2:5020/100");  // "*" point: the old one

  args = read({"-f HelpDesk"}, base);  // ADDRESSNAME: both
  EXPECT_EQ(format_address(args.from_address), "1:234/5");
  EXPECT_EQ(args.from_name, "Help Desk");

  base.from_address = addr("2:1/1");
  args = read({"-f OWN"}, base);  // SYSTEM: the own address for the field's zone
  EXPECT_EQ(format_address(args.from_address), "2:5020/1.9");
  EXPECT_EQ(args.from_address.domain(), "othernet");
  args = read({"-f OWN"});  // zone not given: no line serves it, the main address
  EXPECT_EQ(format_address(args.from_address), "2:5020/1");

  EXPECT_EQ(fatal_text({"-t NOBODY"}), "REXX (CopyArea), block undefinded : `NOBODY'\n");
  EXPECT_EQ(fatal_text({"-f SUBJ"}), "REXX (CopyArea), block undefinded : `SUBJ'\n");
}

TEST_F(MsgArgsTest, SubjectAttributesAndTexts) {
  NewMailArgs args = read({"-s @A direct subject", "-o @My BBS", "-r @tear", "-e some.echo"});
  EXPECT_EQ(args.subject, "A direct subject");
  EXPECT_EQ(args.origin_text, "My BBS");
  EXPECT_EQ(args.tear_text, "tear");
  EXPECT_EQ(args.area_tag, "some.echo");
  EXPECT_EQ(args.text_position, 1);

  EXPECT_EQ(read({"-s subj"}).subject, "From the block");
  EXPECT_EQ(fatal_text({"-s nosuch"}), "REXX (CopyArea), no such <Data Subject> : `nosuch'\n");
  EXPECT_EQ(fatal_text({"-s"}), "REXX (CopyArea), no such <Data Subject> : `'\n");
  EXPECT_EQ(read({"-s @"}).subject, "");

  NewMailArgs base;
  base.attributes = kAttrPrivate | kAttrLocal;
  base.flags_attributes = kFlagCfm;
  base.status = kStatusUser1;
  args = read({"-a @Crash !private DIR user2"}, base);
  EXPECT_EQ(args.attributes, kAttrCrash | kAttrLocal);
  EXPECT_EQ(args.flags_attributes, kFlagCfm | kFlagDir);
  EXPECT_EQ(args.status, kStatusUser1 | kStatusUser2);
  args = read({"-a @CLEAR hold"}, base);
  EXPECT_EQ(args.attributes, kAttrHold);
  EXPECT_EQ(args.flags_attributes, 0);
  EXPECT_EQ(args.status, 0u);
  args = read({"-a urgent"}, base);
  EXPECT_EQ(args.attributes, kAttrCrash | kAttrLocal);
  args = read({"-a !urgent"}, base);  // inverted: PRIVATE set, CRASH cleared
  EXPECT_EQ(args.attributes, kAttrPrivate | kAttrLocal);
  EXPECT_EQ(fatal_text({"-a NOATTRS"}), "REXX (CopyArea), block undefined : `NOATTRS'\n");
  EXPECT_EQ(fatal_text({"-a @Crash Bogus"}), "SetAttribute error: incorrect `Bogus'\n");

  // Only the first 20 words count: the 21st, unknown, is never looked up.
  std::string twenty = "@";
  for (int i = 0; i < 20; ++i) twenty += " dir";
  EXPECT_EQ(read({"-a " + twenty + " bogus"}).flags_attributes, kFlagDir);
}

TEST_F(MsgArgsTest, TextLinesAndPositions) {
  NewMailArgs args = read({"-l @'quoted text'"});
  EXPECT_EQ(args.text_lines, (TextLines{"quoted text\r"}));
  EXPECT_EQ(args.text_position, 1);

  args = read({"-l5 greeting", "-l7 @second is ignored", "-L @third too"});
  EXPECT_EQ(args.text_lines, (TextLines{"Hello from the block\r"}));
  EXPECT_EQ(args.text_position, 5);
  // An -l without a value is passed over; the next one counts.
  args = read({"-l3", "-l0 @first line"});
  EXPECT_EQ(args.text_lines, (TextLines{"first line\r"}));
  EXPECT_EQ(args.text_position, 0);
  // -e, -d, -o and -r with a number set the text position too.
  EXPECT_EQ(read({"-o9 @x"}).text_position, 9);
  EXPECT_EQ(read({"-r12 @x"}).text_position, 12);
  EXPECT_EQ(read({"-l99999999999999999999 @x"}).text_position,
            std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(fatal_text({"-l nosuch"}), "REXX (CopyArea), no such <Data TextString> : `nosuch'\n");

  MapPool pool;
  pool.vars = {{"LINES.0", "2"}, {"LINES.1", "one"}, {"LINES.2", std::string(300, 'x')}};
  args = read({"-l @LINES."}, NewMailArgs(), &pool);
  ASSERT_EQ(args.text_lines.size(), 2u);
  EXPECT_EQ(args.text_lines[0], "one\r");
  EXPECT_EQ(args.text_lines[1], std::string(254, 'x') + "\r");
  // A text ending with a period that names no stem is the text itself.
  EXPECT_EQ(read({"-l @see you."}, NewMailArgs(), &pool).text_lines, (TextLines{"see you.\r"}));
}

TEST_F(MsgArgsTest, IncorrectKeys) {
  for (const char* bad : {"-x foo", "-t5 @1:2/3", "-s1 subj", "-a2 @crash", "-l-1 @x", "-lx @y",
                          "t @1:2/3", "", "-", "--t @1:2/3", "-h5x tpl"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(fatal_text({bad}), "REXX (CopyArea), incorrect argument : `" + std::string(bad) + "'\n");
  }
}

TEST_F(MsgArgsTest, NoValueOverrunsItsField) {
  const std::string long_text(400, 'n');
  NewMailArgs args = read({"-t @1:2/3 " + long_text, "-f @" + long_text, "-s @" + long_text,
                           "-o @" + long_text, "-r @" + long_text, "-e " + long_text,
                           "-l @" + long_text});
  EXPECT_EQ(args.to_name.size(), 35u);
  EXPECT_EQ(args.from_name.size(), 35u);
  EXPECT_EQ(args.subject.size(), 71u);
  EXPECT_EQ(args.origin_text.size(), 63u);
  EXPECT_EQ(args.tear_text.size(), 63u);
  EXPECT_EQ(args.area_tag.size(), 63u);
  ASSERT_EQ(args.text_lines.size(), 2u);  // 400 characters: a full line and the rest
  EXPECT_EQ(args.text_lines[0].size(), 255u);
  EXPECT_EQ(args.text_lines[1], std::string(145, 'n') + "\r");
  // A NUL ends a value as it ended the C string of a script.
  args = read({std::string("-s @before\0after", 16)});
  EXPECT_EQ(args.subject, "before");
}

TEST_F(MsgArgsTest, Dates) {
  ScopedTz tz("XXX-3");
  NewMailArgs args = read({"-d 05 Apr 98  13:07:42"});
  EXPECT_EQ(format_msg_date(args.time), "05 Apr 98  13:07:42");
  args = read({"-d Sun 5 Apr 98 13:07"});
  EXPECT_EQ(format_msg_date(args.time), "05 Apr 98  13:07:00");
  const std::time_t before = std::time(nullptr);
  args = read({"-d"});
  EXPECT_GE(args.time, before);
  EXPECT_LE(args.time, std::time(nullptr));

  NewMailArgs base;
  base.time = 12345;
  args = read({"-d yesterday noon"}, base);
  EXPECT_EQ(args.time, 12345);
  EXPECT_TRUE(logged("REXX (CopyArea), incorrect date format `yesterday noon', ignored"));
}

TEST_F(MsgArgsTest, TemplatesOnlyTheFirstCounts) {
  testing_support::TempDir dir;
  std::filesystem::create_directory(dir / "tpl");
  testing_support::spit(dir / "tpl/hello.tpl", "Line one\nLine two\r\n");
  testing_support::spit(dir / "other.txt", "Other\n");
  settings().template_path = dir.dir() + "tpl/";
  NewMailArgs args = read({"-h4 hello", "-h2 @" + dir / "other.txt"});
  EXPECT_EQ(args.template_lines, (TextLines{"Line one\r", "Line two\r"}));
  EXPECT_EQ(args.template_position, 4);
  EXPECT_TRUE(logged("change_text: searching tpl: `" + dir.dir() + "tpl/hello.tpl'"));

  // The name alone is the second place.
  args = read({"-h @" + dir / "other.txt"});
  EXPECT_EQ(args.template_lines, (TextLines{"Other\r"}));
  EXPECT_EQ(args.template_position, 1);

  // Not found: logged, no lines, and it still was the first -h.
  args = read({"-h missing", "-h hello"});
  EXPECT_TRUE(args.template_lines.empty());
  EXPECT_TRUE(logged("change_text: template file not found: `missing.tpl'"));

  // A directory is no template.
  std::filesystem::create_directory(dir / "tpl/dir.tpl");
  EXPECT_EQ(fatal_text({"-h dir"}),
            "read_tpl: can`t open template file: `" + dir.dir() + "tpl/dir.tpl'\n");
}

}  // namespace
}  // namespace vorla
