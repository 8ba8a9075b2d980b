// The comparer of every block type over the sample message, in block mode (a block
// "T" of the case's lines) and in direct mode, for both sides; with and without
// the relaxed modifier. Then the messages of malformed direct data and of tags
// whose block is missing.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "select/select.h"
#include "select/select_compare.h"
#include "util/text.h"
#include "config/blocks.h"
#include "config/settings.h"
#include "select_fixture.h"
#include "support/fatal_text.h"

namespace vorla {
namespace {

using select_testing::kPrefix;
using select_testing::Outcome;
using select_testing::run_select;
using select_testing::SelectTest;

struct CompareCase {
  const char* type;    // block type of block T, or nullptr for a direct criterion
  std::string lines;   // its lines, '\n' between them
  std::string criterion;
  int from;  // answer with side FROM
  int to;    // answer with side TO
  std::function<void(ActiveMessage&)> tweak = nullptr;  // changes to the sample first
};

void subject(ActiveMessage& m, const char* s) { m.subject = s; }

// Sample: from 2:5020/1.5 "Vasya Pupkin", to 2:5030/7 "Petya Ivanov", subject
// "Re: hello world", PRIVATE LOCAL, FLAGS DIR, status User1, ten days old, 73
// characters of text with MSGID and FLAGS kludges and no PID or REPLY.
const std::vector<CompareCase>& compare_cases() {
  static const std::vector<CompareCase> cases = {
      // ADDRESS
      {"ADDRESS", "2:5020/*.*", "T", 1, 0},
      {"ADDRESS", "2:5020/*", "T", 0, 0},  // nodes only: the sender is a point
      {"ADDRESS", "2:5020/*", "~T", 1, 0},  // relaxed: any point
      {"ADDRESS", "2:5020/*.*\n2:5030/7", "T", 1, 1},
      {"ADDRESS", "1:*/*.*", "T", 0, 0},
      {nullptr, "", "@ADDRESS 2:5030/*", 0, 1},
      {nullptr, "", "@ADDRESS 2:5020/1", 0, 0},
      {nullptr, "", "~@ADDRESS 2:5020/1", 1, 0},
      {nullptr, "", "@ADDRESS '2:5020/1.5'", 1, 0},
      // ADDRESSNAME
      {"ADDRESSNAME", "2:5020/1.5 Vasya Pupkin", "T", 1, 0},
      {"ADDRESSNAME", "2:5030/7 Vasya Pupkin", "T", 0, 0},  // address of one, name of other
      {"ADDRESSNAME", "2:5020/1.* vasya", "T", 0, 0},
      {"ADDRESSNAME", "2:5020/1.* vasya", "~T", 1, 0},
      {"ADDRESSNAME", "2:5020/1 pupkin", "~T", 1, 0},  // relaxed: any point
      {nullptr, "", "@ADDRESSNAME 2:5030/7 Petya Ivanov", 0, 1},
      {nullptr, "", "@ADDRESSNAME 2:5030/7 petya", 0, 0},
      {nullptr, "", "~@ADDRESSNAME 2:5020/1 PUPKIN", 1, 0},
      // ATTRIBUTE: names of a line ANDed, lines ORed; the side plays no part
      {"ATTRIBUTE", "private local", "T", 1, 1},
      {"ATTRIBUTE", "private crash", "T", 0, 0},
      {"ATTRIBUTE", "private crash\nlocal", "T", 1, 1},
      {"ATTRIBUTE", "!sent dir user1", "T", 1, 1},
      {"ATTRIBUTE", "!private", "T", 0, 0},
      {"ATTRIBUTE", "imm", "T", 0, 0},
      {"ATTRIBUTE", "changed", "T", 0, 0},
      {nullptr, "", "@ATTRIBUTE private !crash", 1, 1},
      {nullptr, "", "@ATTRIBUTE Private Crash", 0, 0},
      {nullptr, "", "@ATTRIBUTE k/s", 0, 0},
      {nullptr, "", "@ATTRIBUTE DIR User1 LOCAL", 1, 1},
      // KLUDGE: the first word of each kludge line, SOH included
      {"KLUDGE", "MSGID:", "T", 1, 1},
      {"KLUDGE", "MSGID", "T", 0, 0},  // the colon is part of the word
      {"KLUDGE", "msgid", "~T", 1, 1},
      {"KLUDGE", "!PID:", "T", 1, 1},
      {"KLUDGE", "MSGID: !FLAGS", "T", 0, 0},
      {"KLUDGE", "REPLY:\nMSGID: FLAGS", "T", 1, 1},
      {"KLUDGE", "Hello", "~T", 0, 0},  // body lines are not kludges
      {nullptr, "", "@KLUDGE MSGID: !REPLY:", 1, 1},
      {nullptr, "", "@KLUDGE !MSGID:", 0, 0},
      {nullptr, "", "~@KLUDGE flags", 1, 1},
      // MESSAGEAGE: ten days old
      {"MESSAGEAGE", "7", "T", 1, 1},
      {"MESSAGEAGE", "11", "T", 0, 0},
      {"MESSAGEAGE", "7 2:5030/*", "T", 0, 1},
      {"MESSAGEAGE", "11\n9:1439 2:5020/*.*", "T", 1, 0},
      {nullptr, "", "@MESSAGEAGE 9:0 2:5020/*.*", 1, 0},
      {nullptr, "", "@MESSAGEAGE 0:30", 1, 1},
      {nullptr, "", "@MESSAGEAGE 10:1", 0, 0},
      // MESSAGELENGTH: strictly longer than the length; relaxed ignores it
      {"MESSAGELENGTH", "72", "T", 1, 1},
      {"MESSAGELENGTH", "73", "T", 0, 0},
      {"MESSAGELENGTH", "73", "~T", 1, 1},
      {"MESSAGELENGTH", "1k 2:5020/*.*", "~T", 1, 0},
      {nullptr, "", "@MESSAGELENGTH 72 2:5030/7", 0, 1},
      {nullptr, "", "@MESSAGELENGTH 73", 0, 0},
      // NAME
      {"NAME", "Vasya Pupkin", "T", 1, 0},
      {"NAME", "vasya pupkin", "T", 0, 0},
      {"NAME", "pupkin", "~T", 1, 0},
      {"NAME", "PUPKIN", "~T", 1, 0},
      {"NAME", "\"Petya Ivanov\"", "T", 0, 1},  // quotes of the line removed
      {"NAME", "Nobody\nPetya Ivanov", "T", 0, 1},
      {"NAME", "Petya", "T", 0, 0},
      {nullptr, "", "@NAME Petya Ivanov", 0, 1},
      {nullptr, "", "@NAME 'Vasya Pupkin'", 1, 0},
      {nullptr, "", "~@NAME ivan", 0, 1},
      {nullptr, "", "~@NAME \"\"", 1, 1},  // an empty relaxed pattern matches all
      // PASSWORDADDRESS: the password is the subject
      {"PASSWORDADDRESS", "secret 2:5020/1.5", "T", 1, 0,
       [](ActiveMessage& m) { subject(m, "SECRET"); }},
      {"PASSWORDADDRESS", "secret 2:5020/1.5", "T", 0, 0},
      {"PASSWORDADDRESS", "secret 2:5020/1.5", "~T", 1, 0},
      {"PASSWORDADDRESS", "secretpassword 2:5030/7", "T", 0, 1,  // kept: first 8
       [](ActiveMessage& m) { subject(m, "secretpa"); }},
      {nullptr, "", "@PASSWORDADDRESS 'secret' 2:5030/*", 0, 1,
       [](ActiveMessage& m) { subject(m, "Secret"); }},
      {nullptr, "", "@PASSWORDADDRESS other 2:5030/*", 0, 0,
       [](ActiveMessage& m) { subject(m, "Secret"); }},
      {nullptr, "", "~@PASSWORDADDRESS other 2:*/*.*", 1, 1},
      // PASSWORDNAME
      {"PASSWORDNAME", "secret vasya pupkin", "T", 1, 0,
       [](ActiveMessage& m) { subject(m, "Secret"); }},
      {"PASSWORDNAME", "secret Vasya Pupkin", "T", 0, 0},
      {"PASSWORDNAME", "secret Vasya Pupkin", "~T", 1, 0},
      {nullptr, "", "@PASSWORDNAME \"secret\" petya ivanov", 0, 1,
       [](ActiveMessage& m) { subject(m, "SECRET"); }},
      {nullptr, "", "~@PASSWORDNAME x Petya Ivanov", 0, 1},
      // READDRESSLIST: the first pattern of a line
      {"READDRESSLIST", "2:5020/*.* 2:5020/1", "T", 1, 0},
      {"READDRESSLIST", "2:5030/8 2:5030/7", "T", 0, 0},
      {"READDRESSLIST", "2:5020/1 2:5020/2\n2:5030/7 2:5030/8", "~T", 1, 1},
      // ROUTING: a target covers the recipient, whatever the side
      {"ROUTING", "2:5020/1 2:5030/*", "T", 1, 1},
      {"ROUTING", "crash 2:5020/1 2:5020/*.* 1:*/*", "T", 0, 0},
      {"ROUTING", "2:5020/1 2:5030/7.1", "T", 0, 0},
      {"ROUTING", "2:5020/1 2:5030/7.1", "~T", 1, 1},
      {"ROUTING", "2:5020/1 2:5040/*\n2:5020/2 2:5030/7", "T", 1, 1},
      // SUBJECT
      {"SUBJECT", "Re: hello world", "T", 1, 1},
      {"SUBJECT", "hello", "T", 0, 0},
      {"SUBJECT", "HELLO", "~T", 1, 1},
      {nullptr, "", "@SUBJECT Re: hello world", 1, 1},
      {nullptr, "", "~@SUBJECT WORLD", 1, 1},
      {nullptr, "", "@SUBJECT re: hello world", 0, 0},
      // SYSTEM
      {"SYSTEM", "2:5020/1 fidonet 2", "T", 0, 0},
      {"SYSTEM", "2:5020/1 fidonet 2", "~T", 1, 0},
      {"SYSTEM", "2:5020/1.5 fidonet 2\n2:5030/7 fidonet 2", "T", 1, 1},
      // TEXTSTRING: whole lines without their line end, kludges included
      {"TEXTSTRING", "Hello Petya!", "T", 1, 1},
      {"TEXTSTRING", "Hello", "T", 0, 0},
      {"TEXTSTRING", "petya", "~T", 1, 1},
      {"TEXTSTRING", "12345678", "~T", 1, 1},  // found in the MSGID line
      {"TEXTSTRING", "--- ", "T", 1, 1},
      {nullptr, "", "@TEXTSTRING This is a test.", 1, 1},
      {nullptr, "", "~@TEXTSTRING IS A", 1, 1},
      {nullptr, "", "@TEXTSTRING This is a test", 0, 0},
      // ECHONAME: netmail has no echo tag, relaxed or not
      {"ECHONAME", "SU.GENERAL", "T", 0, 0},
      {"ECHONAME", "\"\"", "~T", 0, 0},
      {nullptr, "", "~@ECHONAME SU", 0, 0},
  };
  return cases;
}

TEST_F(SelectTest, ComparerOfEveryTypeInBothModes) {
  for (const CompareCase& c : compare_cases()) {
    SCOPED_TRACE((c.type ? std::string(c.type) + " `" + c.lines + "' " : std::string()) +
                 "criterion `" + c.criterion + "'");
    clear_blocks();
    select_testing::fill_sample_message();
    if (c.tweak) c.tweak(active_message());
    if (c.type) define(c.type, "T", c.lines);
    EXPECT_EQ(answer(c.criterion, kSideFrom), c.from) << "FROM";
    EXPECT_EQ(answer(c.criterion, kSideTo), c.to) << "TO";
  }
}

// MESSAGELENGTH computes the length when the record holds none, and keeps it.
TEST_F(SelectTest, MessageLengthIsComputedOnceAndStored) {
  define("MESSAGELENGTH", "T", "72");
  ASSERT_EQ(active_message().length, 0);
  EXPECT_EQ(answer("T", kSideFrom), 1);
  EXPECT_EQ(active_message().length, 73);
  active_message().length = 10;  // a stored length is believed
  EXPECT_EQ(answer("T", kSideFrom), 0);
}

struct EchoCase {
  const char* type;
  std::string line;
  std::string criterion;
  int rc;
};

TEST_F(SelectTest, EchomailTagAndSeenBy) {
  held_message().text_lines = {"AREA:SU.GENERAL\r", "\x01MSGID: 2:5020/1.5 1\r", "Hello\r",
                               "SEEN-BY: 5020/1 2\r", "\x01PATH: 5020/1\r"};
  const EchoCase cases[] = {
      {"ECHONAME", "SU.GENERAL", "T", 1},
      {"ECHONAME", "su.general", "T", 0},
      {"ECHONAME", "general", "~T", 1},
      {"ECHONAME", "'SU.GENERAL'", "T", 1},
      {nullptr, "", "@ECHONAME SU.GENERAL", 1},
      {nullptr, "", "~@ECHONAME su.gen", 1},
      {nullptr, "", "@ECHONAME SU.GENERA", 0},
      // The SEEN-BY word is looked at like the SOH kludges.
      {"KLUDGE", "SEEN-BY:", "T", 1},
      {"KLUDGE", "!SEEN-BY:", "T", 0},
      {"KLUDGE", "PATH: SEEN-BY: MSGID:", "T", 1},
      {nullptr, "", "@KLUDGE SEEN-BY:", 1},
      {nullptr, "", "~@KLUDGE seen", 1},
      {"TEXTSTRING", "AREA:SU.GENERAL", "T", 1},
  };
  for (const EchoCase& c : cases) {
    SCOPED_TRACE(c.criterion + " " + c.line);
    clear_blocks();
    if (c.type) define(c.type, "T", c.line);
    EXPECT_EQ(answer(c.criterion, kSideFrom), c.rc);
  }
}

// The date criteria against Friday, 15 March 2024 (years since 1900: 124).
TEST_F(SelectTest, DateAndDayOfWeek) {
  const CompareCase cases[] = {
      {"DATE", "15.3.124", "T", 1, 1},
      {"DATE", "*.3.*", "T", 1, 1},
      {"DATE", "*.4.*", "T", 0, 0},
      {"DATE", "*.*.2024", "T", 1, 1},
      {"DATE", "*.*.24", "T", 0, 0},  // two digits: 1924
      {"DATE", "15.*.* Fri", "T", 1, 1},
      {"DATE", "15.*.* Sat Sun", "T", 0, 0},
      {"DATE", "16.*.*\n*.*.* Thu Fri", "T", 1, 1},
      {nullptr, "", "@DATE *.3.* Thu Fri", 1, 1},
      {nullptr, "", "@DATE 16.*.*", 0, 0},
      {nullptr, "", "!@DATE 16.*.*", 1, 1},
      {"DAYOFWEEK", "Fri", "T", 1, 1},
      {"DAYOFWEEK", "Sat Sun", "T", 0, 0},
      {"DAYOFWEEK", "Sat\nFRI", "T", 1, 1},
      {nullptr, "", "@DAYOFWEEK mon fri", 1, 1},
      {nullptr, "", "@DAYOFWEEK Mon", 0, 0},
  };
  for (const CompareCase& c : cases) {
    SCOPED_TRACE(c.criterion + " " + c.lines);
    clear_blocks();
    if (c.type) define(c.type, "T", c.lines);
    EXPECT_EQ(answer(c.criterion, kSideFrom), c.from);
    EXPECT_EQ(answer(c.criterion, kSideTo), c.to);
  }
}

TEST(SelectTextMatches, ExactOrRelaxedContainment) {
  struct Case {
    const char* text;
    const char* pattern;
    bool relaxed;
    bool expected;
  } cases[] = {
      {"Vasya Pupkin", "Vasya Pupkin", false, true},
      {"Vasya Pupkin", "vasya pupkin", false, false},
      {"Vasya Pupkin", "Vasya", false, false},
      {"", "", false, true},
      {"Vasya Pupkin", "PUPK", true, true},
      {"Vasya Pupkin", "pupkins", true, false},
      {"anything", "", true, true},
      {"", "", true, true},
      {"", "x", true, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(text_matches(c.text, c.pattern, c.relaxed), c.expected)
        << c.text << " / " << c.pattern << " relaxed " << c.relaxed;
}

TEST(SelectCheckAllAttr, EachTableAndNegation) {
  struct Case {
    const char* name;
    bool expected;
  } cases[] = {
      {"PRIVATE", true},  {"private", true},  {"!private", false}, {"CRASH", false},
      {"!crash", true},   {"dir", true},      {"IMM", false},      {"K/S", false},
      {"Changed", false}, {"CHANGED", false}, {"user1", true},     {"!User1", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(check_all_attr(c.name, kAttrPrivate, kFlagDir, kStatusUser1), c.expected)
        << c.name;
  EXPECT_TRUE(check_all_attr("changed", 0, 0, kStatusChanged));
}

// An unknown attribute name is logged and ends the script, with nothing on screen.
TEST_F(SelectTest, UnknownAttributeIsFatalWithoutScreenMessage) {
  for (const char* criterion : {"@ATTRIBUTE private bogus", "@ATTRIBUTE !"}) {
    Outcome o = run_select(criterion, kSideFrom);
    EXPECT_TRUE(o.fatal) << criterion;
    EXPECT_EQ(o.err, "") << criterion;
  }
  EXPECT_EQ(run_select("@ATTRIBUTE private bogus", kSideFrom).what,
            "check_all_attr error: incorrect attribute : `bogus'\n");
  EXPECT_TRUE(logged("check_all_attr error: incorrect attribute : `bogus'"));
}

// A direct ATTRIBUTE criterion reads at most 20 names: a bad 21st is never looked at.
TEST_F(SelectTest, DirectAttributesStopAtTwenty) {
  std::string names;
  for (int i = 0; i < 20; ++i) names += " private";
  EXPECT_EQ(answer("@ATTRIBUTE" + names + " bogus", kSideFrom), 1);
  EXPECT_TRUE(run_select("@ATTRIBUTE" + names.substr(8) + " bogus", kSideFrom).fatal);
}

struct BadDataCase {
  std::string criterion;
  std::string message;  // the message of the fatal end
};

TEST_F(SelectTest, MalformedDirectDataEndsWithItsMessage) {
  const BadDataCase cases[] = {
      {"@ADDRESS 2:5020", "incorrect address in `SelectAddr': `2:5020'\n"},
      {"@ADDRESS 2:5020/1 2:5020/2", "incorrect address in `SelectAddr': `2:5020/1 2:5020/2'\n"},
      {"@ADDRESSNAME 2:5020/* Vasya",
       "select_addrname error: incorrect address in Data AddressName : `2:5020/*' (2:5020/* "
       "Vasya)\n"},
      {"@ADDRESSNAME 2:5020/1",
       "select_addrname error: incorrect name in Data AddressName : `2:5020/1'\n"},
      {"@DATE 1.13.99", "select_date error: incorrect date: `1.13.99'"},
      {"@DATE 01.01.2000", "select_date error: incorrect date: `01.01.2000'"},
      {"@DATE 0.1.99", "select_date error: incorrect date: `0.1.99'"},
      {"@DATE *.*.* Fri Xyz", "select_date error: incorrect day of week: `Fri Xyz'"},
      {"@DAYOFWEEK Funday", "select_dow error: incorrect day of week: `Funday'"},
      {"@FILEAGE 7d x", "select_fage error: (direct data), incorrect age : `7d'"},
      {"@FILEAGE 9999999999999 x", "select_fage error: (direct data), incorrect age : `9999999999999'"},
      {"@FILES #", "select_files error: no filename defined\n"},
      {"@MESSAGEAGE x", "select_msgage error: (direct data), incorrect age : `x'"},
      {"@MESSAGEAGE 1:2:3", "select_msgage error: (direct data), incorrect age : `1:2:3'"},
      {"@MESSAGEAGE 7 2:x", "select_msgage error: (direct data) incorrect address : `2:x'\n"},
      {"@MESSAGELENGTH 16k", "select_msglen error: incorrect length: 16k"},
      {"@MESSAGELENGTH -5", "select_msglen error: incorrect length: -5"},
      {"@MESSAGELENGTH 100 junk", "select_msglen error: incorrect address: `junk'\n"},
      {"@PASSWORDADDRESS secret",
       "select_passaddr error: incorrect address in `SelectPasswordAddr': `'\n"},
      {"@PASSWORDADDRESS secret 2:5020",
       "select_passaddr error: incorrect address in `SelectPasswordAddr': `2:5020'\n"},
  };
  for (const BadDataCase& c : cases) {
    Outcome o = run_select(c.criterion, kSideFrom);
    EXPECT_TRUE(o.fatal) << c.criterion;
    EXPECT_EQ(o.what, c.message) << c.criterion;
    EXPECT_EQ(o.err, printed_fatal(c.message)) << c.criterion;
  }
}

// A tag registered for a type whose block does not exist (DefDataBlock can leave
// one so): each comparer's own message, printed, logged and fatal.
TEST_F(SelectTest, RegisteredTagWithoutBlockEndsWithTheComparersMessage) {
  const struct {
    int type;
    const char* message;
  } cases[] = {
      {kBtAddress, "select_address: no such <Data Address> : `GHOST'\n"},
      {kBtAddressName, "select_addrname: no such <Data AddressName> : `GHOST'\n"},
      {kBtAttribute, "select_attr: no such <Data Attribute> : `GHOST'\n"},
      {kBtDate, "select_date error: no such <Data Date> : `GHOST'\n"},
      {kBtDayOfWeek, "select_dow error: no such <Data DayOfWeek> : `GHOST'\n"},
      {kBtEchoName, "select_name: no such <Data EchoName> : `GHOST'\n"},
      {kBtFileAge, "select_fage error: no such <Data FileAge> : `GHOST'\n"},
      {kBtFiles, "select_files error: no such <Data Files> : `GHOST'\n"},
      {kBtKludge, "select_kludge error: no such <Data Kludge> : `GHOST'\n"},
      {kBtMessageAge, "select_msgage error: no such <Data MsgAge> : `GHOST'\n"},
      {kBtMessageLength, "select_msglen error: no such <Data MessageLenth> : `GHOST'\n"},
      {kBtName, "select_name: no such <Data Name> : `GHOST'\n"},
      {kBtNodelist, "select_nodelist: no such <Data Nodelist> : `GHOST'\n"},
      {kBtPasswordAddress, "select_passaddr error: no such <Data PasswordAddress> : `GHOST'\n"},
      {kBtPasswordName, "select_passname error: no such <Data PasswordName> : `GHOST'\n"},
      {kBtReaddressList, "select_readdresslist: no such <Data ReAddress> : `GHOST'\n"},
      {kBtRouting, "select_routing: no such <Data Routing> : `GHOST'\n"},
      {kBtSubject, "select_subject: no such <Data Subject> : `GHOST'\n"},
      {kBtSystem, "select_system: no such <Data System> : `GHOST'\n"},
      {kBtTextString, "select_textstr error: no such <Data TextString> : `GHOST'\n"},
      {kBtVersion9, "select_v9: no such <Data Version9> : `GHOST'\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(block_type_name(c.type));
    clear_blocks();
    // A block of the same tag in another type's list is not the one looked for:
    // as DefDataBlock leaves it, the tag is then registered for the other type.
    if (c.type != kBtName) {
      define("NAME", "ghost", "Vasya Pupkin");
      unregister_block_tag("ghost");
    }
    register_block_tag(c.type, "GHOST", "test,");
    Outcome o = run_select("GHOST", kSideFrom);
    EXPECT_TRUE(o.fatal);
    EXPECT_EQ(o.what, c.message);
    EXPECT_EQ(o.err, std::string("\a") + c.message);
  }
}

// The age arithmetic saturates: no age wraps around into a match.
TEST(SelectOlderThan, Saturates) {
  const std::time_t now = select_testing::kNow;
  EXPECT_TRUE(older_than(now - 100, 99, now));
  EXPECT_FALSE(older_than(now - 100, 100, now));
  EXPECT_FALSE(older_than(now, std::numeric_limits<long>::max(), now));
  EXPECT_TRUE(older_than(now, std::numeric_limits<long>::min(), now));
  long age = 0;
  EXPECT_TRUE(read_direct_age("999999999999:999999999999", age));
  EXPECT_FALSE(read_direct_age("9999999999999", age));
  EXPECT_FALSE(read_direct_age("1:9999999999999", age));
}

}  // namespace
}  // namespace vorla
