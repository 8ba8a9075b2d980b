// The area cursor through its REXX handlers: Scan, ReadMsg, Rewind, Renumber, the
// write-back rule and the area's timestamps.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "bases/bases_fixture.h"
#include "bases/cursor.h"
#include "bases/dispatch.h"
#include "bases/timestamps.h"
#include "message/active_message.h"
#include "message/attributes.h"
#include "package/handlers.h"
#include "util/endian.h"

namespace vorla::bases_testing {
namespace {

namespace fs = std::filesystem;
using msg_files::MsgFile;

// Drives the cursor as a script would: a test defines areas in a scratch directory, writes message
// files, then runs the handlers on Call objects and checks the result strings, the log and the
// files on disk. The order matters, because the handlers share one current area and one message in
// memory. Scan selects the files, each ReadMsg moves to the next readable one and first writes
// back the message before it if that was changed, and a Scan without a tag closes the area.
class Cursor : public BasesTest {
 protected:
  // An argument of std::nullopt stands for one the caller left out, which is not the same call as
  // an empty list. A fatal error leaves through the handler, so tests that expect one wrap this in
  // catch_fatal.
  std::string scan(std::vector<std::optional<std::string>> args) {
    Call c = make_call("Scan", std::move(args));
    fn_Scan(c);
    return c.result;
  }
  // Gives "1" when a message was loaded and "0" at the end of the area, so it can serve as a loop
  // condition.
  std::string read() {
    Call c = make_call("ReadMsg");
    fn_ReadMsg(c);
    return c.result;
  }
  // A netmail message from 2:5020/2 to the main address 2:5020/1.
  static MsgFile netmail(const std::string& subject) {
    MsgFile m;
    m.subject = subject;
    m.text = "\x01INTL 2:5020/1 2:5020/2\rHello\r";
    return m;
  }
};

TEST_F(Cursor, ScanWithoutArgumentsClosesTheAreaAndCountsNothing) {
  std::string d = define_fido("net", "NET");
  write_msg(d + "1.msg", netmail("one"));
  EXPECT_EQ(scan({"NET"}), "1");
  EXPECT_EQ(scan({}), "0");
  EXPECT_EQ(area_block().tag, "");
  // An omitted tag has to act like an empty argument list and not be looked up as a tag.
  EXPECT_EQ(scan({std::nullopt}), "0");
  Fatal f = catch_fatal([&] { read(); });
  EXPECT_TRUE(f.thrown);
  EXPECT_EQ(f.what, "REXX (ReadMsg), no area selected\n");
  // Here the screen text is the message after a bell, without the extra line end that the Scan
  // errors in the next test have.
  EXPECT_EQ(f.err, "\aREXX (ReadMsg), no area selected\n");
}

TEST_F(Cursor, ScanRefusesWhatItCannotOpen) {
  define_fido("net", "NET");
  // The path and the tag go in as one string with a blank between them. The definition has to come
  // before resize_file, which fails on a file that does not exist.
  def_squish_area(dir / "squish" + " SQ", "test,");
  // A data file shorter than its header cannot be selected.
  std::filesystem::resize_file(dir / "squish.sqd", 10);
  struct Case {
    const char* tag;
    const char* what;
  } cases[] = {
      {"NOSUCH", "REXX (Scan), area not defined: `NOSUCH'\n"},
      {"  SQ\t", "REXX (Scan), error initializing area : SQ\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    // An unknown tag and a damaged area both end in a fatal error, never in a count of 0, so a
    // script can't take them for an empty area.
    Fatal f = catch_fatal([&] { scan({c.tag}); });
    EXPECT_TRUE(f.thrown);
    EXPECT_EQ(f.what, c.what);
    // On the screen after a bell and with an extra line end.
    EXPECT_EQ(f.err, std::string("\a") + c.what + "\n");
  }
}

TEST_F(Cursor, ScanCutsAndTrimsTheTagAndLogsIt) {
  std::string d = define_fido("net", "NETMAIL");
  write_msg(d + "3.msg", netmail("x"));
  EXPECT_EQ(scan({" \tnetmail  "}), "1");
  // The area block keeps the tag as the caller spelled it, after trimming, while the log line
  // shows the spelling of the definition.
  EXPECT_EQ(area_block().tag, "netmail");
  EXPECT_EQ(area_block().path, d);
  EXPECT_TRUE(logged("Scanning NETMAIL"));
  // 19 characters are the tag; the rest is cut before the lookup.
  define_fido("long", "ABCDEFGHIJKLMNOPQRS");
  // The letters a to s are the 19 that stay and TUVWXY is dropped. The rest matches the defined
  // tag regardless of case; the 0 means an empty directory, since an unknown tag would have been
  // fatal.
  EXPECT_EQ(scan({"abcdefghijklmnopqrsTUVWXY"}), "0");
  EXPECT_EQ(area_block().tag, "abcdefghijklmnopqrs");
}

TEST_F(Cursor, ReadMsgTakesTheFilesInOrderAndSkipsUnreadableOnes) {
  // An echomail area is used because reading netmail adds a Via line, and the files are compared
  // byte for byte at the end.
  std::string d = define_fido("net", "NET", "echomail");
  write_msg(d + "12.msg", netmail("twelve"));
  write_msg(d + "1.msg", netmail("one"));
  MsgFile bad = netmail("bad");
  bad.date = "not a date";
  write_msg(d + "5.msg", bad);
  testing_support::spit(d + "7.msg", "short");
  // Scan counts files by name without reading them, so the two damaged ones are included here and
  // drop out only in ReadMsg.
  EXPECT_EQ(scan({"NET"}), "4");

  std::vector<std::pair<long, std::string>> seen;
  while (read() == "1") seen.push_back({state().current_message, active_message().subject.str()});
  // The number is the position in the selection, not the one in the file name. In the order 1, 5,
  // 7, 12 the file 12.msg is fourth, and the skipped files still use up positions 2 and 3.
  EXPECT_EQ(seen, (std::vector<std::pair<long, std::string>>{{1, "one"}, {4, "twelve"}}));
  EXPECT_EQ(state().current_message, 0);
  EXPECT_EQ(state().messages_read, 2);
  EXPECT_TRUE(logged("REXX (ReadMsg), error reading fido msg file : `" + d + "5.msg'"));
  EXPECT_TRUE(logged("REXX (ReadMsg), error reading fido msg file : `" + d + "7.msg'"));
  EXPECT_TRUE(logged("REXX (ReadMsg), end of fido area found"));
  EXPECT_EQ(read(), "0");
  // Nothing was changed in an echomail area.
  EXPECT_EQ(testing_support::slurp(d + "1.msg"), msg_files::encode(netmail("one")));
  EXPECT_EQ(testing_support::slurp(d + "5.msg"), msg_files::encode(bad));
}

TEST_F(Cursor, ReadMsgCompletesTheMessage) {
  std::string d = define_fido("net", "NET");
  MsgFile m = netmail("x");
  m.dest_net = 5020;
  // The destination is the node whose Via line follows our own below, which is what makes the
  // message count as a loop. The new text also has no INTL line, so the zone must come from
  // elsewhere.
  m.dest_node = 410;
  m.text = "\x01Via 2:5020/1 @20240101.000000.UTC vorlA 1.32\r"
           "\x01Via 2:5020/410 @20240101.000000.UTC other 1\r";
  write_msg(d + "1.msg", m);
  scan({"NET"});
  ASSERT_EQ(read(), "1");
  const HeldMessage& held = held_message();
  EXPECT_EQ(held.message.to_address.zone, 2);  // from the main address
  EXPECT_EQ(held.via_lines.size(), 3u);         // own line appended
  EXPECT_TRUE(held.message.status & kStatusChanged);
  // The message went from here to 2:5020/410, where it is routed.
  EXPECT_TRUE(held.message.status & kStatusZaLoop);
  EXPECT_EQ(held.old_message.subject, "x");
  // The saved copy carries the loop flag as well, so it can be tested on either of the two.
  EXPECT_TRUE(held.old_message.status & kStatusZaLoop);
}

TEST_F(Cursor, ChangedMessageIsWrittenBackKeepingItsHeaderFields) {
  std::string d = define_fido("net", "NET");
  MsgFile m = netmail("stamp me");
  // One digit for the day and single blanks are accepted on reading; the write back stores the
  // fixed-width form, "01 Jan 98  12:00:00".
  m.date = "1 Jan 98 12:00:00";
  // These header fields get values other than zero, so that a write back which built a fresh
  // header would show. A file made by add_msg, for instance, has zone 0.
  m.times_read = 7;
  m.cost = 11;
  m.dest_zone = 2;
  m.orig_zone = 2;
  m.dest_point = 3;
  m.orig_point = 4;
  m.reply_to = 5;
  m.next_reply = 9;
  m.attributes = 0x0101;
  write_msg(d + "1.msg", m);
  write_msg(d + "2.msg", netmail("second"));
  scan({"NET"});
  ASSERT_EQ(read(), "1");
  // The added Via line has to be fetched now, because the next read puts message 2 in its place.
  std::string via = held_message().text_lines.back();
  std::time_t before = std::time(nullptr);
  ASSERT_EQ(read(), "1");  // writes back message 1

  MsgFile after;
  ASSERT_TRUE(msg_files::decode(testing_support::slurp(d + "1.msg"), after));
  EXPECT_EQ(after.date, "01 Jan 98  12:00:00");
  // The old text stays as it was and the new Via line is simply put after it.
  EXPECT_EQ(after.text, m.text + via);
  EXPECT_EQ(after.times_read, 7);
  EXPECT_EQ(after.cost, 11);
  EXPECT_EQ(after.dest_zone, 2);
  EXPECT_EQ(after.orig_zone, 2);
  EXPECT_EQ(after.dest_point, 3);
  EXPECT_EQ(after.orig_point, 4);
  EXPECT_EQ(after.reply_to, 5);
  EXPECT_EQ(after.next_reply, 9);
  EXPECT_EQ(after.attributes, 0x0101);
  EXPECT_EQ(after.subject, "stamp me");
  EXPECT_FALSE(fs::exists(d + "1.#"));

  EXPECT_TRUE(logged("1 Sender Name (2:5020/2) -> Recipient Name (2:5020/1)"));
  EXPECT_TRUE(logged("   1 updated in NET"));
  EXPECT_EQ(state().messages_written, 1);
  // Writing gives the file a new time, and the area's timestamp has to follow it; otherwise a
  // later Scan with a timestamp file would select our own rewrite as new. The clock may tick
  // during the test, hence a range.
  EXPECT_GE(area_block().new_timestamp, local_timestamp(before));
  EXPECT_LE(area_block().new_timestamp, local_timestamp(std::time(nullptr)));
}

TEST_F(Cursor, UnchangedMessageIsNotWrittenBack) {
  std::string d = define_fido("net", "NET");
  MsgFile m = netmail("x");
  // The last Via line is already our own, so reading adds none and the message stays unchanged. In
  // ReadMsgCompletesTheMessage another system's line came after ours and a new one was due.
  m.text = "Hello\r\x01Via 2:5020/1 @20240101.000000.UTC vorlA 1.32\r";
  write_msg(d + "1.msg", m, 1000000000);
  scan({"NET"});
  ASSERT_EQ(read(), "1");
  EXPECT_FALSE(active_message().status & kStatusChanged);
  EXPECT_EQ(read(), "0");
  // Neither reaching the end nor closing the area may write the message.
  EXPECT_EQ(scan({}), "0");
  EXPECT_EQ(testing_support::slurp(d + "1.msg"), msg_files::encode(m));
  EXPECT_EQ(state().messages_written, 0);
}

TEST_F(Cursor, RewindReadsTheSameFilesAgain) {
  std::string d = define_fido("net", "NET", "echomail");
  write_msg(d + "1.msg", netmail("one"));
  write_msg(d + "2.msg", netmail("two"));
  scan({"NET"});
  ASSERT_EQ(read(), "1");
  ASSERT_EQ(read(), "1");
  write_msg(d + "3.msg", netmail("three"));  // not selected at Scan
  Call rewind = make_call("Rewind");
  fn_Rewind(rewind);
  EXPECT_EQ(rewind.result, "");
  EXPECT_EQ(state().current_message, 0);
  int n = 0;
  while (read() == "1") ++n;
  // Rewind goes back to the start of the list made by Scan and does not search the directory
  // again, so 3.msg stays unseen.
  EXPECT_EQ(n, 2);

  scan({});
  Fatal f = catch_fatal([] {
    Call c = make_call("Rewind");
    fn_Rewind(c);
  });
  EXPECT_EQ(f.what, "REXX (Rewind), no area selected\n");
}

// An area in the current directory has an empty path; it is still current.
TEST_F(Cursor, RewindWorksInAnAreaOfTheCurrentDirectory) {
  std::string cwd = fs::current_path();
  fs::current_path(make_dir("here"));
  def_fido_area(". HERE", "test,");
  scan({"HERE"});
  EXPECT_EQ(area_block().path, "");
  Call rewind = make_call("Rewind");
  Fatal f = catch_fatal([&] { fn_Rewind(rewind); });
  // The working directory belongs to the whole process, so it is put back before anything is
  // checked. catch_fatal makes sure this line is reached even if Rewind fails.
  fs::current_path(cwd);
  EXPECT_FALSE(f.thrown) << f.what;
}

TEST_F(Cursor, RenumberLeavesTheCurrentAreaAlone) {
  std::string a = define_fido("a", "AREAA");
  std::string b = define_fido("b", "AREAB");
  write_msg(a + "5.msg", netmail("a"));
  write_msg(b + "7.msg", netmail("b"));
  scan({"areaa"});
  // The tag is spelled in three ways here, to show that the open area is recognized regardless of
  // case. Renaming its files would leave the selection made by Scan with names that no longer
  // exist.
  Call one = make_call("Renumber", {"AreaA"});
  fn_Renumber(one);
  EXPECT_TRUE(logged("REXX (Renumber), Can't pack open area `AREAA'"));
  EXPECT_TRUE(fs::exists(a + "5.msg"));

  Call all = make_call("Renumber");
  // Without a tag all areas are packed and the open one is passed over: 7.msg of AREAB becomes
  // 1.msg, while 5.msg of AREAA stays.
  fn_Renumber(all);
  EXPECT_TRUE(fs::exists(a + "5.msg"));
  EXPECT_TRUE(fs::exists(b + "1.msg"));

  Fatal f = catch_fatal([] {
    Call c = make_call("Renumber", {"nosuch", "ignored"});
    fn_Renumber(c);
  });
  EXPECT_EQ(f.what, "REXX (Renumber), unknown area `NOSUCH'\n");
}

TEST_F(Cursor, TimestampFileCarriesTheNewestMessageToTheNextScan) {
  std::string d = define_fido("net", "NET", "echomail");
  define_fido("other", "OTHER");
  std::time_t t = 1100000000;
  write_msg(d + "1.msg", netmail("one"), t);
  write_msg(d + "2.msg", netmail("two"), t + 50);
  std::string stamps = make_dir("stamps");
  settings().timestamp_path = stamps;

  // The file name is trimmed and put after timestamp_path, so the file ends up as run.ts in the
  // stamps directory.
  EXPECT_EQ(scan({"NET", "  run.ts "}), "2");
  while (read() == "1") {
  }
  scan({});
  std::string file = testing_support::slurp(stamps + "run.ts");
  // Two records of 24 bytes, a tag of 20 and a time of 4, in the order the areas were defined.
  // OTHER was never scanned and still gets a record, with time 0.
  ASSERT_EQ(file.size(), 48u);
  const auto* p = reinterpret_cast<const std::uint8_t*>(file.data());
  EXPECT_EQ(DecodeText(p, 20), "NET");
  EXPECT_EQ(DecodeFixed32(p + 20), local_timestamp(t + 50));
  EXPECT_EQ(DecodeText(p + 24, 20), "OTHER");
  EXPECT_EQ(DecodeFixed32(p + 44), 0u);
  EXPECT_EQ(file.substr(3, 17), std::string(17, '\0'));

  // Nothing newer: nothing selected. A newer file: only that one.
  EXPECT_EQ(scan({"NET", "run.ts"}), "0");
  write_msg(d + "3.msg", netmail("three"), t + 100);
  // The Scan before this one read nothing, so the stored time must still be t + 50. Files have to
  // be strictly newer: 2.msg, at exactly t + 50, stays out and 3.msg comes in.
  EXPECT_EQ(scan({"NET", "run.ts"}), "1");
  // Without the file every message counts again.
  EXPECT_EQ(scan({"NET"}), "3");
}

TEST_F(Cursor, TimestampFileDropsRecordsOfUnknownTags) {
  define_fido("net", "NET");
  std::string old;
  for (const char* tag : {"GONE", "net"}) {
    TimestampRecord r = encode_timestamp_record({tag, 77});
    old.append(reinterpret_cast<const char*>(r.data()), r.size());
  }
  // Seven bytes are too few for a record, so this tail has to be ignored on reading and be gone
  // after the rewrite.
  old += "partial";
  testing_support::spit(dir / "ts", old);
  EXPECT_EQ(scan({"NET", dir / "ts"}), "0");  // no files at all
  // With no message to raise it, the time stays at the stored 77, found although the record spells
  // the tag in lower case.
  EXPECT_EQ(area_block().new_timestamp, 77u);
  scan({});
  std::string file = testing_support::slurp(dir / "ts");
  ASSERT_EQ(file.size(), 24u);
  EXPECT_EQ(DecodeText(reinterpret_cast<const std::uint8_t*>(file.data()), 20), "NET");
  EXPECT_EQ(DecodeFixed32(reinterpret_cast<const std::uint8_t*>(file.data()) + 20), 77u);
}

// A timestamp file that cannot be opened is not used: every message counts.
TEST_F(Cursor, TimestampFileThatCannotBeOpenedIsNotUsed) {
  std::string d = define_fido("net", "NET");
  write_msg(d + "1.msg", netmail("one"));
  make_dir("ts.dir");
  EXPECT_EQ(scan({"NET", dir / "ts.dir"}), "1");
  EXPECT_FALSE(timestamp_file_open());
  scan({});
  // Closing the area must not put a new timestamp file in the place of the directory.
  EXPECT_TRUE(fs::is_directory(dir / "ts.dir"));
}

TEST_F(Cursor, TextAreaHasNothingToRead) {
  make_dir("text");
  def_text_area(dir / "text/out.txt" + " TXT", "test,");
  EXPECT_EQ(scan({"txt"}), "0");
  // The area is selected, so ReadMsg reports the end and not the fatal "no area selected".
  EXPECT_EQ(read(), "0");
}

}  // namespace
}  // namespace vorla::bases_testing
