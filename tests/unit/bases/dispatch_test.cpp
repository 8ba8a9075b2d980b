// add_msg, kill_msg and update_msg through the dispatch, text areas and the action
// line.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "bases/bases_fixture.h"
#include "bases/cursor.h"
#include "bases/dispatch.h"
#include "bases/text_area.h"
#include "message/action_log.h"
#include "message/active_message.h"
#include "message/attributes.h"

namespace vorla::bases_testing {
namespace {

namespace fs = std::filesystem;
using msg_files::MsgFile;

// Tests the calls beneath the handlers, which pick a back end by the kind of area. add_msg takes
// the message and its lines as arguments and needs no open area; it returns 0 on failure, the new
// number for a *.MSG area and 1 for a text area. kill_msg and update_msg instead work on the
// message in memory, so those tests first run scan_area and read_msg. The fixture supplies a ready
// message and a text that mixes control lines with visible ones.
class Dispatch : public BasesTest {
 protected:
  // The recipient comes first and the sender second. Both are of the same type, so the compiler
  // won't notice a swap.
  static ActiveMessage message_to(const FidoAddress& to, const FidoAddress& from) {
    ActiveMessage m;
    m.from_name = "From Name";
    m.to_name = "To Name";
    m.subject = "Subject";
    m.date = "01 Jan 98  12:00:00";
    m.to_address = to;
    m.from_address = from;
    m.attributes = kAttrPrivate;
    return m;
  }
  // Built once and handed out by reference. Two of the four lines, MSGID and SEEN-BY, are there to
  // be dropped by text areas, while a *.MSG area has to store all four.
  static const TextLines& text() {
    static const TextLines lines = {"\x01MSGID: 2:5020/2 1\r", "Body line\r",
                                    "SEEN-BY: 5020/1\r", " * Origin: x (2:5020/2)\r"};
    return lines;
  }
};

TEST_F(Dispatch, AddToAFidoAreaWritesANewNumberedFile) {
  std::string d = define_fido("net", "NET");
  write_msg(d + "4.msg", MsgFile());
  ActiveMessage m = message_to(FidoAddress(2, 5020, 1), FidoAddress(2, 5020, 2));
  // The highest number present is 4, so the new file gets 5, and that number is the result.
  EXPECT_EQ(add_msg(kFidoArea, "NET", m, text()), 5);
  MsgFile stored;
  ASSERT_TRUE(msg_files::decode(testing_support::slurp(d + "5.msg"), stored));
  EXPECT_EQ(stored.from, "From Name");
  EXPECT_EQ(stored.dest_net, 5020);
  EXPECT_EQ(stored.dest_node, 1);
  EXPECT_EQ(stored.orig_node, 2);
  EXPECT_EQ(stored.dest_zone, 0);  // zones go in the text only
  EXPECT_EQ(stored.attributes, kAttrPrivate);
  EXPECT_EQ(stored.text, join_text_lines(text()));

  // An unknown tag is a plain failure with a log line here, not a fatal error as it is in Scan.
  EXPECT_EQ(add_msg(kFidoArea, "NOSUCH", m, text()), 0);
  EXPECT_TRUE(logged("add_msg error: failed to add mail to fido area"));
}

TEST_F(Dispatch, AddToAreasWithoutABackEndFailsWithItsLine) {
  ActiveMessage m = message_to(FidoAddress(2, 5020, 1), FidoAddress(2, 5020, 2));
  struct Case {
    int kind;
    const char* line;
  } cases[] = {
      {kSquishArea, "add_msg error: failed to add mail to squish area, errno 0"},
      {kJamArea, "add_msg error: failed to add mail to JAM area, errno 0"},
      {kPktArea, "add_msg error: failed to add mail to pkt area"},
      {kBinkArea, "add_msg error: failed to add mail to bink area"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(add_msg(c.kind, "X", m, text()), 0);
    EXPECT_TRUE(logged(c.line));
  }
  // A kind that the dispatch doesn't know is fatal, unlike the known kinds above, which log a line
  // and return 0.
  Fatal f = catch_fatal([&] { add_msg(6, "ODD", m, text()); });
  EXPECT_TRUE(f.thrown);
  EXPECT_EQ(f.what, "add_msg error: areatag of unknown type: `ODD'\n");
}

// One name pattern with the addresses that fill it in. In a pattern > takes the recipient's
// address, < the sender's and # the next free number.
struct TextCase {
  const char* pattern;
  FidoAddress to;
  FidoAddress from;
  const char* file;  // written, relative to the text directory
};

TEST_F(Dispatch, TextAreaFileNamePatterns) {
  // An address becomes net_node.point and the point replaces the extension of the pattern: >.txt
  // for 2:12/3.4 gives 12_3.4. Point 0 is written out too, as in 12_3.0. Only # keeps the
  // extension.
  const TextCase cases[] = {
      {"all.txt", FidoAddress(2, 12, 3, 4), FidoAddress(2, 5020, 2), "all.txt"},
      {">.txt", FidoAddress(2, 12, 3, 4), FidoAddress(2, 5020, 2), "12_3.4"},
      {">", FidoAddress(2, 12, 3, 0), FidoAddress(2, 5020, 2), "12_3.0"},
      {"<.log", FidoAddress(2, 12, 3, 4), FidoAddress(2, 5020, 2, 7), "5020_2.7"},
      {"#.txt", FidoAddress(2, 12, 3, 4), FidoAddress(2, 5020, 2), "1.txt"},
  };
  int n = 0;
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.pattern);
    // Each pattern gets its own directory and tag, so a file left by one case can't change the
    // number or the contents in another.
    std::string sub = "t" + std::to_string(++n);
    std::string d = make_dir(sub);
    std::string tag = "TXT" + std::to_string(n);
    def_text_area(d + c.pattern + " " + tag, "test,");
    ActiveMessage m = message_to(c.to, c.from);
    EXPECT_EQ(add_msg(kTextArea, tag, m, text()), 1);
    // Control and SEEN-BY lines are left out; each line keeps its CR.
    EXPECT_EQ(testing_support::slurp(d + c.file), "Body line\r\n * Origin: x (2:5020/2)\r\n");
    EXPECT_TRUE(logged("   written to file: `" + d + c.file + "'  in Area : " + tag));
  }
}

TEST_F(Dispatch, TextAreaAppendsAndNumbersOnePerMessage) {
  std::string d = make_dir("t");
  def_text_area(d + "#.txt NUM", "test,");
  def_text_area(d + "all.txt ALL", "test,");
  testing_support::spit(d + "3.txt", "older\n");
  ActiveMessage m = message_to(FidoAddress(2, 12, 3), FidoAddress(2, 5020, 2));
  // The result 1 means success and is not the file number: the two messages go to 4.txt and 5.txt,
  // as 3.txt is already there.
  EXPECT_EQ(add_msg(kTextArea, "NUM", m, {"a\r"}), 1);
  EXPECT_EQ(add_msg(kTextArea, "NUM", m, {"b\r"}), 1);
  EXPECT_EQ(testing_support::slurp(d + "4.txt"), "a\r\n");
  EXPECT_EQ(testing_support::slurp(d + "5.txt"), "b\r\n");
  EXPECT_EQ(testing_support::slurp(d + "3.txt"), "older\n");
  EXPECT_EQ(add_msg(kTextArea, "ALL", m, {"a\r"}), 1);
  EXPECT_EQ(add_msg(kTextArea, "ALL", m, {"b\r"}), 1);
  // A fixed name collects the messages in one file, the later one after the earlier.
  EXPECT_EQ(testing_support::slurp(d + "all.txt"), "a\r\nb\r\n");
}

// The second name keeps at most three digits of the point.
TEST_F(Dispatch, TextAreaFallsBackToTheShortName) {
  // The short name runs net and node together and keeps the point as extension, so 12 and 3 with
  // point 4 give 123.4. For point 12345 the extension is cut to 123.
  struct Case {
    std::uint16_t point;
    const char* blocked;
    const char* fallback;
  } cases[] = {{4, "12_3.4", "123.4"}, {12345, "12_3.12345", "123.123"}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blocked);
    std::string d = make_dir("f" + std::to_string(++n));
    std::string tag = "FB" + std::to_string(n);
    def_text_area(d + ">.txt " + tag, "test,");
    fs::create_directory(d + c.blocked);  // the first name cannot be opened
    ActiveMessage m = message_to(FidoAddress(2, 12, 3, c.point), FidoAddress(2, 5020, 2));
    EXPECT_EQ(add_msg(kTextArea, tag, m, {"x\r"}), 1);
    EXPECT_EQ(testing_support::slurp(d + c.fallback), "x\r\n");
  }
  // Neither can be opened.
  std::string d = make_dir("none");
  def_text_area(d + ">.txt NONE", "test,");
  fs::create_directory(d + "12_3.4");
  fs::create_directory(d + "123.4");
  ActiveMessage m = message_to(FidoAddress(2, 12, 3, 4), FidoAddress(2, 5020, 2));
  EXPECT_EQ(add_msg(kTextArea, "NONE", m, {"x\r"}), 0);
  // The log line names the second file tried, not the first.
  EXPECT_TRUE(logged("add_msg: error opening textarea file : `" + d + "123.4'"));
}

TEST_F(Dispatch, KillDeletesTheFileOfTheMessageInMemory) {
  std::string d = define_fido("net", "NET", "echomail");
  write_msg(d + "3.msg", MsgFile());
  write_msg(d + "8.msg", MsgFile());
  // With no message loaded there is no file to delete, and the call just returns 0.
  EXPECT_EQ(kill_msg(), 0);  // nothing in memory
  scan_area("REXX (Scan),", "NET", "");
  ASSERT_EQ(read_msg("p"), 1);
  // The second read moves on to 8.msg, the second file in order, so the kill has to go by the file
  // name and not by the position 2.
  ASSERT_EQ(read_msg("p"), 1);
  EXPECT_EQ(current_message_file(), d + "8.msg");
  EXPECT_EQ(kill_msg(), 1);
  EXPECT_FALSE(fs::exists(d + "8.msg"));
  EXPECT_TRUE(fs::exists(d + "3.msg"));
  // The message is still in memory but its file is gone. This failure is logged, with the file
  // name.
  EXPECT_EQ(kill_msg(), 0);
  EXPECT_TRUE(logged("kill_fido_msg: error deleting msg file: `" + d + "8.msg'"));
}

// A message file that another program removed meanwhile is not brought back.
TEST_F(Dispatch, WriteBackOfAVanishedFileFailsAndCreatesNothing) {
  std::string d = define_fido("net", "NET");
  MsgFile m;
  m.text = "\x01INTL 2:5020/1 2:5020/2\rHello\r";
  write_msg(d + "1.msg", m);
  scan_area("REXX (Scan),", "NET", "");
  ASSERT_EQ(read_msg("p"), 1);
  // Reading netmail adds a Via line, which gives the write back something to store. Without this
  // check the test could pass with nothing to write.
  ASSERT_TRUE(active_message().status & kStatusChanged);
  fs::remove(d + "1.msg");
  EXPECT_EQ(update_msg(kFidoArea), 0);
  EXPECT_TRUE(logged("update_msg: error deleting old msg file: `" + d + "1.msg'"));
  EXPECT_FALSE(fs::exists(d + "1.msg"));
  // A failed write back must not leave the message behind under a temporary name either.
  EXPECT_FALSE(fs::exists(d + "1.#"));
  EXPECT_EQ(state().messages_written, 0);
}

// Another program rewrote or replaced the message file after it was read: the
// write back leaves that file alone. A directory at the temporary name of the
// design ("1.#") is in nobody's way.
TEST_F(Dispatch, WriteBackNeverOverwritesAFileChangedSinceItWasRead) {
  std::string d = define_fido("net", "NET");
  MsgFile m;
  m.text = "\x01INTL 2:5020/1 2:5020/2\rHello\r";
  // The file changes in two ways: once new contents are written to the same name, once another
  // file is renamed over it. The write back has to notice both.
  for (bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "replaced" : "rewritten");
    write_msg(d + "1.msg", m);
    fs::create_directories(d + "1.#");
    scan_area("REXX (Scan),", "NET", "");
    ASSERT_EQ(read_msg("p"), 1);
    MsgFile other = m;
    other.text = "\x01INTL 2:5020/1 2:5020/2\rThe tosser's own version\r";
    if (replace) {
      // The name lacks the .msg ending, so the file is no message of the area until the rename.
      write_msg(d + "other", other);
      fs::rename(d + "other", d + "1.msg");
    } else {
      write_msg(d + "1.msg", other);
    }
    EXPECT_EQ(update_msg(kFidoArea), 0);
    EXPECT_TRUE(logged("update_msg: msg file changed by another program, not written: `" + d + "1.msg'"));
    EXPECT_EQ(testing_support::slurp(d + "1.msg"), msg_files::encode(other));
    // The change was not stored, so the flag has to stay set; clearing it would pass the lost
    // change off as saved.
    EXPECT_TRUE(active_message().status & kStatusChanged);
    // Temporary files are recognized by a leading dot, which neither 1.msg nor the directory 1.#
    // has.
    for (const auto& e : fs::directory_iterator(d))  // no temporary file stays
      EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
    // Closed here so that the next round selects and reads the file afresh.
    close_current_area();
  }
}

TEST_F(Dispatch, ActionLineIsWrittenOncePerMessage) {
  state().current_message = 4;
  active_message() = message_to(FidoAddress(2, 5020, 1, 3), FidoAddress(1, 2, 3));
  log_action();
  // The first call sets kStatusHeaderLogged in the message, and the second one sees it and writes
  // nothing.
  log_action();
  int n = 0;
  for (const std::string& line : log_texts())
    n += line == "4 From Name (1:2/3) -> To Name (2:5020/1.3)";
  EXPECT_EQ(n, 1);
  EXPECT_TRUE(active_message().status & kStatusHeaderLogged);
  // The message and its number were set by hand with no area open, so they are also cleared by
  // hand.
  clear_active_message();
  state().current_message = 0;
}

}  // namespace
}  // namespace vorla::bases_testing
