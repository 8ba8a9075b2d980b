// The line parsers: what one accepted line stores, and the exact message of every
// refused one.
#include "config/block_parsers.h"

#include <gtest/gtest.h>

#include <functional>

#include "config/block_test_support.h"
#include "config/blocks.h"
#include "support/fatal_text.h"

namespace vorla {
namespace {

using Texts = std::vector<std::string>;
constexpr std::uint16_t kAny = kAnyPart;

// Compares all five parts. Without the last argument the address must have no domain.
void expect_address(const FidoAddress& a, std::uint16_t zone, std::uint16_t net,
                    std::uint16_t node, std::uint16_t point, const char* domain = "") {
  EXPECT_EQ(a.zone, zone);
  EXPECT_EQ(a.net, net);
  EXPECT_EQ(a.node, node);
  EXPECT_EQ(a.point, point);
  EXPECT_EQ(a.domain(), domain);
}

// One accepted line with the check of what it stored. The line is a std::string so that overlong
// input can be built by repetition.
struct GoodCase {
  const char* type;
  std::string line;
  // Gets the block after a successful parse. A failed ASSERT inside leaves this function only, not
  // the test that called it.
  std::function<void(const DataBlock&)> check;
};

// The flag directory of these tests; it is not checked when set directly.
const char* const kFlagDir = "/flags/";

const std::vector<GoodCase>& good_cases() {
  // The quoted ECHONAME of 25 letters is stored as 19 letters without a quote, so quotes are
  // removed before the text is cut. Limits differ by type: 19 for ECHONAME, 35 for NAME, 71 for
  // SUBJECT and 255 for TEXTSTRING.
  static const std::vector<GoodCase> cases = {
      {"ADDRESS", "2:5020/*",
       [](const DataBlock& b) { expect_address(only_item<AddressItem>(b).pattern, 2, 5020, kAny, 0); }},
      {"ADDRESS", "2:5020/1.*@fidonet",
       [](const DataBlock& b) {
         expect_address(only_item<AddressItem>(b).pattern, 2, 5020, 1, kAny, "fidonet");
       }},
      {"ADDRESSNAME", "2:5020/1.* \"Vasya  Pupkin\"",
       [](const DataBlock& b) {
         const auto& it = only_item<AddressNameItem>(b);
         expect_address(it.pattern, 2, 5020, 1, kAny);
         EXPECT_EQ(it.name, "\"Vasya  Pupkin\"");  // quotes stay, inner blanks too
         // A plain name has no compiled expression.
         EXPECT_EQ(it.regex, nullptr);
       }},
      {"ADDRESSNAME", "2:*/* " + std::string(40, 'n'),
       [](const DataBlock& b) { EXPECT_EQ(only_item<AddressNameItem>(b).name, std::string(35, 'n')); }},
      {"ADDRESSPACKER", "2:*/*.* - 512k TFS !kfs Crash",
       [](const DataBlock& b) {
         const auto& it = only_item<AddressPackerItem>(b);
         expect_address(it.pattern, 2, kAny, kAny, kAny);
         // "-" in the place of the packer means none and is stored as an empty string.
         EXPECT_EQ(it.archiver, "");
         // The k suffix counts 1024 bytes: 512 * 1024 = 524288.
         EXPECT_EQ(it.max_size, 524288);
         // The attributes are checked but kept as one string in the writer's spelling, unlike the
         // ATTRIBUTE type, which stores a list in capitals.
         EXPECT_EQ(it.attributes, "TFS !kfs Crash");
       }},
      {"ADDRESSPACKER", "1:*/* - -",
       [](const DataBlock& b) {
         const auto& it = only_item<AddressPackerItem>(b);
         // A "-" as the size is stored as 0.
         EXPECT_EQ(it.max_size, 0);
         EXPECT_EQ(it.attributes, "");
       }},
      {"ATTRIBUTE", "private !crash k/s changed Zaloop",
       [](const DataBlock& b) {
         // The "!" stays part of the name, so whoever compares these names has to handle it.
         EXPECT_EQ(only_item<AttributeItem>(b).names,
                   (Texts{"PRIVATE", "!CRASH", "K/S", "CHANGED", "ZALOOP"}));
       }},
      {"DATE", "*.12.*",
       [](const DataBlock& b) {
         const auto& it = only_item<DateItem>(b);
         EXPECT_EQ(it.day, kAnyDatePart);
         // Months are stored from 0, so the written 12 becomes 11.
         EXPECT_EQ(it.month, 11);
         EXPECT_EQ(it.year, kAnyDatePart);
         // All zeros mean that no weekday was given.
         EXPECT_EQ(it.weekdays, (WeekdaySet{0, 0, 0, 0, 0, 0, 0}));
       }},
      {"DATE", "1.1.2000",
       [](const DataBlock& b) {
         const auto& it = only_item<DateItem>(b);
         EXPECT_EQ(it.day, 1);
         EXPECT_EQ(it.month, 0);
         // Years are stored counted from 1900: 2000 becomes 100. A year written with two digits,
         // such as 99 below, is stored as it stands.
         EXPECT_EQ(it.year, 100);
       }},
      {"DATE", "31.12.99 Mon fri",
       [](const DataBlock& b) {
         const auto& it = only_item<DateItem>(b);
         EXPECT_EQ(it.day, 31);
         EXPECT_EQ(it.year, 99);
         // Days are numbered from Sunday as 1 to Saturday as 7, so Mon and fri are 2 and 6. They
         // fill the set in the order written, and unused places stay 0.
         EXPECT_EQ(it.weekdays, (WeekdaySet{2, 6, 0, 0, 0, 0, 0}));
       }},
      {"DAYOFWEEK", "Sun Sat",
       [](const DataBlock& b) {
         EXPECT_EQ(only_item<DayOfWeekItem>(b).weekdays, (WeekdaySet{1, 7, 0, 0, 0, 0, 0}));
       }},
      // Seven days fill the set; an eighth word is not even looked at.
      {"DAYOFWEEK", "sat fri thu wed tue mon sun Funday",
       [](const DataBlock& b) {
         // The set is not sorted: the order of the words is kept.
         EXPECT_EQ(only_item<DayOfWeekItem>(b).weekdays, (WeekdaySet{7, 6, 5, 4, 3, 2, 1}));
       }},
      {"ECHONAME", "'SU.GENERAL'",
       [](const DataBlock& b) { EXPECT_EQ(only_item<TextItem>(b).text, "SU.GENERAL"); }},
      {"ECHONAME", "\"" + std::string(25, 'E') + "\"",
       [](const DataBlock& b) { EXPECT_EQ(only_item<TextItem>(b).text, std::string(19, 'E')); }},
      {"FILEAGE", "7 /tmp/a.flg",
       [](const DataBlock& b) {
         const auto& it = only_item<FileAgeItem>(b);
         // Ages are stored in seconds, and a number without a colon counts days.
         EXPECT_EQ(it.age, 7 * 86400);
         EXPECT_EQ(it.files, Texts{"/tmp/a.flg"});
       }},
      {"FILEAGE", "0:30 # a.flg b.*",
       [](const DataBlock& b) {
         const auto& it = only_item<FileAgeItem>(b);
         // After the colon come minutes: 0 days and 30 * 60 seconds.
         EXPECT_EQ(it.age, 1800);
         // A lone "#" stands for the flag directory and is put before each file that follows,
         // masks included.
         EXPECT_EQ(it.files, (Texts{"/flags/a.flg", "/flags/b.*"}));
       }},
      {"FILEAGE", "1: #/ f",
       [](const DataBlock& b) {
         const auto& it = only_item<FileAgeItem>(b);
         // Missing minutes count as 0, so "1:" is exactly one day.
         EXPECT_EQ(it.age, 86400);
         // A path written directly after "#" replaces the flag directory for this line.
         EXPECT_EQ(it.files, Texts{"/f"});
       }},
      {"FILES", "/no/such/file !/no/such/other",
       [](const DataBlock& b) {
         const auto& e = only_item<FilesItem>(b).entries;
         // Neither file exists, which is no error: the names are kept for a later look.
         ASSERT_EQ(e.size(), 2u);
         EXPECT_EQ(e[0].path, "/no/such/file");
         // The "!" is kept as the first character of the path; there is no separate flag for it.
         EXPECT_EQ(e[1].path, "!/no/such/other");
         EXPECT_EQ(e[0].directory, "");
         EXPECT_EQ(e[0].regex, nullptr);
       }},
      {"FILES", "# !busy.flg x.flg",
       [](const DataBlock& b) {
         const auto& e = only_item<FilesItem>(b).entries;
         ASSERT_EQ(e.size(), 2u);
         // The directory goes in between: "!busy.flg" becomes "!" + "/flags/" + "busy.flg", so the
         // mark stays in front.
         EXPECT_EQ(e[0].path, "!/flags/busy.flg");
         EXPECT_EQ(e[1].path, "/flags/x.flg");
         EXPECT_EQ(e[1].directory, "");  // kept only for expressions
       }},
      {"KLUDGE", "MSGID: !PID: !",
       [](const DataBlock& b) {
         const auto& e = only_item<KludgeItem>(b).entries;
         ASSERT_EQ(e.size(), 3u);
         // The stored text starts with the byte 0x01, which marks a control line in a message, so
         // it can be compared with such lines directly.
         EXPECT_EQ(e[0].text, "\x01MSGID:");
         EXPECT_TRUE(e[0].wanted);
         EXPECT_EQ(e[1].text, "\x01PID:");
         // Here, unlike in FILES, the "!" is taken off the text and turned into this flag.
         EXPECT_FALSE(e[1].wanted);
         // A lone "!" leaves no name, so just the marker byte remains.
         EXPECT_EQ(e[2].text, "\x01");
       }},
      {"KLUDGE", std::string(200, 'K'),
       [](const DataBlock& b) {
         // The marker byte counts towards the limit: 1 + 126 characters make 127.
         EXPECT_EQ(only_item<KludgeItem>(b).entries.at(0).text, "\x01" + std::string(126, 'K'));
       }},
      {"LENGTHADDRESS", "16k 2:5020/*",
       [](const DataBlock& b) {
         const auto& it = only_item<LengthItem>(b);
         // 16 * 1024. The M suffix in the next case multiplies by 1024 twice, giving 2 * 1048576 =
         // 2097152.
         EXPECT_EQ(it.length, 16384);
         expect_address(it.pattern, 2, 5020, kAny, 0);
       }},
      {"PKTLENGTH", "2M 2:*/*.*",
       [](const DataBlock& b) { EXPECT_EQ(only_item<LengthItem>(b).length, 2097152); }},
      {"MESSAGELENGTH", "16k",
       [](const DataBlock& b) {
         const auto& it = only_item<LengthItem>(b);
         EXPECT_EQ(it.length, 16384);
         expect_address(it.pattern, kAny, kAny, kAny, kAny);
       }},
      {"MESSAGELENGTH", "100 2:5020/1",
       [](const DataBlock& b) {
         const auto& it = only_item<LengthItem>(b);
         EXPECT_EQ(it.length, 100);
         expect_address(it.pattern, 2, 5020, 1, 0);
       }},
      {"MESSAGEAGE", "7",
       [](const DataBlock& b) {
         const auto& it = only_item<MessageAgeItem>(b);
         EXPECT_EQ(it.age, 7 * 86400);
         expect_address(it.pattern, kAny, kAny, kAny, kAny);
       }},
      {"MESSAGEAGE", "0:30 2:5020/* further words",
       [](const DataBlock& b) {
         const auto& it = only_item<MessageAgeItem>(b);
         EXPECT_EQ(it.age, 1800);
         // The address is one word, and what follows it is ignored.
         expect_address(it.pattern, 2, 5020, kAny, 0);
       }},
      {"MESSAGEAGE", "1:",
       [](const DataBlock& b) { EXPECT_EQ(only_item<MessageAgeItem>(b).age, 86400); }},
      {"MESSAGEAGE", ":",
       [](const DataBlock& b) { EXPECT_EQ(only_item<MessageAgeItem>(b).age, 0); }},
      {"NAME", "\"Sysop\"",
       [](const DataBlock& b) { EXPECT_EQ(only_item<TextItem>(b).text, "Sysop"); }},
      {"NAME", std::string(40, 'a'),
       [](const DataBlock& b) { EXPECT_EQ(only_item<TextItem>(b).text, std::string(35, 'a')); }},
      {"PASSWORDADDRESS", "secretpassword 2:5020/1.3@fidonet",
       [](const DataBlock& b) {
         const auto& it = only_item<PasswordAddressItem>(b);
         // Passwords are cut to eight characters without a message.
         EXPECT_EQ(it.password, "secretpa");
         expect_address(it.address, 2, 5020, 1, 3, "fidonet");
       }},
      {"PASSWORDNAME", "pw 'Vasya Pupkin'",
       [](const DataBlock& b) {
         const auto& it = only_item<PasswordNameItem>(b);
         EXPECT_EQ(it.password, "pw");
         // The quotes hold the two words together and are not stored.
         EXPECT_EQ(it.name, "Vasya Pupkin");
       }},
      {"PATH", "\"/\"",
       [](const DataBlock& b) { EXPECT_EQ(only_item<PathItem>(b).path, "/"); }},
      {"READDRESSLIST", "2:5020/* 2:5020/1 ignored",
       [](const DataBlock& b) {
         const auto& it = only_item<ReaddressItem>(b);
         expect_address(it.first, 2, 5020, kAny, 0);
         // The list takes two addresses; a third word is neither stored nor checked.
         expect_address(it.second, 2, 5020, 1, 0);
       }},
      {"ROUTING", "crash !hold 2:5020/1 2:5020/* 2:5030/1.#",
       [](const DataBlock& b) {
         const auto& it = only_item<RoutingItem>(b);
         // Each flavour has its own bit, 0x04 for crash and 0x10 for hold, and "!" adds 0x1000, so
         // "!hold" is 0x1010.
         EXPECT_EQ(it.flavours, (std::vector<std::uint16_t>{0x04, 0x1010}));
         // The first address after the flavours is the destination and the others are targets, so
         // their order matters.
         expect_address(it.destination, 2, 5020, 1, 0);
         ASSERT_EQ(it.targets.size(), 2u);
         expect_address(it.targets[0], 2, 5020, kAny, 0);
         // "#" as the point is stored as a value of its own, different from the kAny that "*"
         // gives.
         expect_address(it.targets[1], 2, 5030, 1, kNodelistPart);
       }},
      {"ROUTING", "normal dir imm crash hold normal dir imm crash hold !dir 2:5020/1 *:*/*.*",
       [](const DataBlock& b) {
         const auto& it = only_item<RoutingItem>(b);
         // Eleven flavours are written and ten are kept. The last, "!dir", is dropped but still
         // read as a flavour, so the destination after it is found.
         EXPECT_EQ(it.flavours,
                   (std::vector<std::uint16_t>{1, 2, 8, 4, 0x10, 1, 2, 8, 4, 0x10}));
         EXPECT_EQ(it.targets.size(), 1u);
       }},
      {"SUBJECT", std::string(80, 's'),
       [](const DataBlock& b) { EXPECT_EQ(only_item<TextItem>(b).text, std::string(71, 's')); }},
      {"SYSTEM", "2:5020/1.5@xnet fidonet 2 1 3",
       [](const DataBlock& b) {
         const auto& it = only_item<SystemItem>(b);
         expect_address(it.address, 2, 5020, 1, 5, "xnet");
         // This is the second word of the line and is independent of the domain "xnet" inside the
         // address.
         EXPECT_EQ(it.domain, "fidonet");
         // The zones keep the order in which they were written.
         EXPECT_EQ(it.zones, (std::vector<std::uint16_t>{2, 1, 3}));
       }},
      {"SYSTEM",
       "2:5020/1 fidonet 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 bad",
       [](const DataBlock& b) {
         const auto& z = only_item<SystemItem>(b).zones;
         // Twenty zones are kept. Reading stops there, so even "bad" at the end of the line raises
         // no error.
         ASSERT_EQ(z.size(), 20u);
         EXPECT_EQ(z.back(), 20);
       }},
      {"TEXTSTRING", "'quoted  text'",
       [](const DataBlock& b) { EXPECT_EQ(only_item<TextItem>(b).text, "quoted  text"); }},
      {"TEXTSTRING", std::string(300, 't'),
       [](const DataBlock& b) { EXPECT_EQ(only_item<TextItem>(b).text, std::string(255, 't')); }},
  };
  return cases;
}

TEST_F(BlockTest, GoodLinesStoreTheirFields) {
  // All cases share one test, and the trace names the type and line that failed. A failed ASSERT
  // in this loop ends the test, so later cases are then not run.
  for (const GoodCase& c : good_cases()) {
    SCOPED_TRACE(std::string(c.type) + ": " + c.line);
    // Every case uses the same tag, and without this the items of earlier cases of the same type
    // would pile up in one block.
    clear_blocks();
    // Has to be set before the parse, because "#" is replaced by the directory while the line is
    // read.
    settings().flag_dir = kFlagDir;
    BlockOutcome o = run_block_code([&] { parse(c.type, "TAG", c.line); });
    ASSERT_FALSE(o.fatal) << o.what;
    // An accepted line prints nothing.
    EXPECT_EQ(o.err, "");
    const DataBlock* b = find_block(find_block_type(c.type), "TAG");
    ASSERT_NE(b, nullptr);
    c.check(*b);
  }
}

// One refused line with the full text of its refusal.
struct BadCase {
  const char* type;
  std::string line;
  // Must match to the last character. Some messages end their line and others do not, so the line
  // end is part of what is checked.
  const char* message;  // with the location "test," and the tag "TAG"
};

const std::vector<BadCase>& bad_cases() {
  // ROUTING needs a destination and at least one target, so "crash 2:5020/1" fails on the count.
  // Zones run from 1 to 65535, so 0 and 65536 are both refused. An ATTRIBUTE message shows the
  // word in capitals, an ADDRESSPACKER message as written. Day names must have exactly three
  // letters, and their message quotes all the day words, not just the wrong one.
  static const std::vector<BadCase> cases = {
      {"ADDRESS", "2:*", "test, incorrect address : `2:*'\n"},
      {"ADDRESS", "345/67", "test, incorrect address : `345/67'\n"},
      {"ADDRESS", "2:5020/* 2:5030/*", "test, incorrect address : `2:5020/* 2:5030/*'\n"},
      {"ADDRESSNAME", "2:5020 Vasya", "test, incorrect address : `2:5020'\n"},
      {"ADDRESSPACKER", "x - -", "test, incorrect address : `x'\n"},
      {"ADDRESSPACKER", "2:*/* zip -", "test, packer undefined : `zip'\n"},
      {"ADDRESSPACKER", "2:*/*", "test, packer undefined : `'\n"},
      {"ADDRESSPACKER", "2:*/* - 10x", "test, syntax (length): `10x'\n"},
      {"ADDRESSPACKER", "2:*/* -", "test, syntax (length): `'\n"},
      {"ADDRESSPACKER", "2:*/* - - TFS bogus", "test, incorrect attribute : `bogus'\n"},
      {"ATTRIBUTE", "private bogus", "test, incorrect attribute : `BOGUS'\n"},
      {"ATTRIBUTE", "!!private", "test, incorrect attribute : `!!PRIVATE'\n"},
      {"DATE", "0.1.99", "test, incorrect date: `0.1.99'"},
      {"DATE", "32.1.99", "test, incorrect date: `32.1.99'"},
      {"DATE", "1.0.99", "test, incorrect date: `1.0.99'"},
      {"DATE", "1.13.99", "test, incorrect date: `1.13.99'"},
      {"DATE", "10.10.2000", "test, incorrect date: `10.10.2000'"},
      {"DATE", "1.1", "test, incorrect date: `1.1'"},
      {"DATE", "1..99", "test, incorrect date: `1..99'"},
      {"DATE", "a.1.99", "test, incorrect date: `a.1.99'"},
      {"DATE", "1.1.99 Mon Xyz", "test, incorrect day of week: `Mon Xyz'"},
      {"DAYOFWEEK", "Sun Funday", "test, incorrect day of week: `Sun Funday'"},
      {"DAYOFWEEK", "Sunday", "test, incorrect day of week: `Sunday'"},
      {"FILEAGE", "7d /tmp/x", "test, syntax in age : `7d' -- should be days:mins"},
      {"FILEAGE", "1:x /tmp/x", "test, syntax in age : `1:x' -- should be days:mins"},
      {"FILEAGE", "7", "test, no filename defined"},
      {"FILEAGE", "7 #", "test, no filename defined"},
      {"FILEAGE", "7 #/no/such/dir f", "test, path doesn't exist : `/no/such/dir'"},
      {"FILES", "#/no/such/dir f", "test, path doesn't exist : `/no/such/dir'\n"},
      {"FILES", "#", "test, no filename defined\n"},
      {"LENGTHADDRESS", "10x 2:*/*", "test, incorrect length (10x) for tagname TAG"},
      {"LENGTHADDRESS", "16k", "test, incorrect address `' for tagname: `TAG'\n"},
      {"PKTLENGTH", "16k 2:5020", "test, incorrect address `2:5020' for tagname: `TAG'\n"},
      {"PKTLENGTH", "k 2:*/*", "test, incorrect length (k) for tagname TAG"},
      {"MESSAGELENGTH", "16kb", "test, incorrect length (16kb) for tagname TAG"},
      {"MESSAGELENGTH", "16k bad", "test, incorrect address `bad' for tagname: `TAG'\n"},
      {"MESSAGEAGE", "7d", "test, syntax in age : `7d' -- should be days:mins"},
      // Values too large to hold are refused, not wrapped.
      {"MESSAGELENGTH", "99999999999999999m",
       "test, incorrect length (99999999999999999m) for tagname TAG"},
      {"MESSAGEAGE", "999999999999999:0",
       "test, syntax in age : `999999999999999:0' -- should be days:mins"},
      {"MESSAGEAGE", "7 2:x", "test, incorrect address : `2:x'\n"},
      {"PASSWORDADDRESS", "pw 2:5020/*", "test, incorrect address : `2:5020/*'\n"},
      {"PASSWORDADDRESS", "pw", "test, incorrect address : `'\n"},
      {"PASSWORDNAME", "pw", "test, syntax:`pw'"},
      {"PASSWORDNAME", "pw ''", "test, syntax:`pw '''"},
      {"PASSWORDNAME", " Vasya", "test, syntax:` Vasya'"},  // a stem value with a blank first
      {"READDRESSLIST", "2:5020/* x", "test, incorrect address : `x'\n"},
      {"READDRESSLIST", "x 2:5020/*", "test, incorrect address : `x'\n"},
      {"READDRESSLIST", "2:5020/*", "test, incorrect address : `'\n"},
      {"ROUTING", "crash 2:5020/1", "test, incorrect argument count\n"},
      {"ROUTING", "crash hold", "test, incorrect argument count\n"},
      {"ROUTING", "2:5020 2:5020/*", "test, incorrect <dest> : `2:5020'\n"},
      {"ROUTING", "2:5020/1 2:5020/* 2:x", "test, incorrect <target> : `2:x'\n"},
      {"SYSTEM", "2:5020/* fidonet 2", "test, incorrect address : `2:5020/*'\n"},
      {"SYSTEM", "2:5020/1 fidonet", "test, no zones defined\n"},
      {"SYSTEM", "2:5020/1", "test, no zones defined\n"},
      {"SYSTEM", "2:5020/1 fidonet 2 0", "test, incorrect zone : `0'\n"},
      {"SYSTEM", "2:5020/1 fidonet x", "test, incorrect zone : `x'\n"},
      {"SYSTEM", "2:5020/1 fidonet 65536", "test, incorrect zone : `65536'\n"},
  };
  return cases;
}

TEST_F(BlockTest, BadLinesAreRefusedWithTheirMessage) {
  for (const BadCase& c : bad_cases()) {
    SCOPED_TRACE(std::string(c.type) + ": " + c.line);
    // Also makes the last check of the loop meaningful, since an earlier case could otherwise have
    // left a block of this type and tag.
    clear_blocks();
    BlockOutcome o = run_block_code([&] { parse(c.type, "TAG", c.line); });
    EXPECT_TRUE(o.fatal);
    EXPECT_EQ(o.what, c.message);
    // The printed text is derived from the message, so the table needs to hold each message once.
    EXPECT_EQ(o.err, printed_fatal(c.message));
    // A refused first line must not leave an empty block behind.
    EXPECT_EQ(find_block(find_block_type(c.type), "TAG"), nullptr);
  }
}

}  // namespace
}  // namespace vorla
