// *.MSG areas seen from scripts: Scan, ReadMsg, Rewind and Renumber over fixture
// trees built here, the write back of stamped netmail, timestamp files, damaged
// files, fatal calls, and a script killed while it writes an area back.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness.h"
#include "e2e/msg_files.h"
#include "util/text.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using msg_files::MsgFile;

// Three areas: NET as netmail, ECHO as echomail and TXT as a text file. Tests append their own
// lines after these, and an appended CHAT on wins over the CHAT off here.
const char* const kAreas =
    "LOGFILE vorlA.log\n"
    "DEBUG 4\n"
    "MAINADDRESS 2:5020/1 fidonet\n"
    "CHAT off\n"
    "FIDOAREA net NET\n"
    "FIDOAREA echo ECHO echomail\n"
    "TEXTAREA text/out.txt TXT\n";

// A fixed zone without daylight saving time: timestamps are mtime + 3 hours.
RunOptions zone_options() { return tz_options("XXX-3"); }

// The e2e:: qualifier is needed: this function hides the harness function of the same name, so a
// plain call would find only this one. The stamps directory is made for every test but used only
// by those that set TIMESTAMPPATH.
void make_tree(const TempDir& dir, const std::string& extra_config = "") {
  e2e::make_tree(dir, {"net", "echo", "text", "stamps"}, std::string(kAreas) + extra_config);
}

// The fixed zone is the default so that expected timestamps do not depend on the machine running
// the test.
RunResult run(const TempDir& dir, const std::string& body, const RunOptions& opt = zone_options()) {
  return run_init(dir, body, opt);
}

// INTL names the destination first and the origin second, in line with the node and net defaults
// of MsgFile. The header zones stay 0, so the zone is found only in this line. The text ends with
// a CR, so a Via line can follow it directly.
MsgFile netmail(const std::string& subject) {
  MsgFile m;
  m.subject = subject;
  m.text = "\x01INTL 2:5020/1 2:5020/2\r\x01MSGID: 2:5020/2 12345678\rHello there\r";
  return m;
}

// An mtime of 0 keeps the time of writing. A failed ASSERT in here returns from put only, not from
// the test that called it.
void put(const TempDir& dir, const std::string& name, const MsgFile& m, std::time_t mtime = 0) {
  write_file(dir / name, msg_files::encode(m));
  if (mtime) {
    struct utimbuf t {mtime, mtime};
    ASSERT_EQ(utime((dir / name).c_str(), &t), 0);
  }
}

// Accepts exactly one line: the fixed start, any time, and the 12 characters ' vorlA 1.32' plus
// CR. The size test comes before the subtraction, which would wrap around on a shorter string. As
// the first CR must be the last character, two Via lines in a row are refused.
bool is_own_via(const std::string& line) {
  return line.rfind("\x01Via 2:5020/1@fidonet @", 0) == 0 && line.size() > 12 &&
         line.compare(line.size() - 12, 12, " vorlA 1.32\r") == 0 &&
         line.find('\r') == line.size() - 1;
}

// The text of a stamped message: the original and one own Via line after it.
bool stamped_once(const std::string& original, const std::string& text) {
  // The text must be strictly longer, so an unstamped message gives false. Whatever follows the
  // original must be one Via line, so a message stamped twice gives false too.
  return text.size() > original.size() && text.compare(0, original.size(), original) == 0 &&
         is_own_via(text.substr(original.size()));
}

// --- Selection, order, renumbering ------------------------------------------

TEST(MsgArea, SelectsNumberedFilesInOrderAndRenumbersThem) {
  TempDir dir;
  make_tree(dir);
  // Written out of order on purpose. Sorting by name would give 1, 12, 5, while the numeric order
  // is 1, 5, 12. The subject holds the old name, so a file can be recognised after it is
  // renumbered.
  for (const char* name : {"12.msg", "1.msg", "5.msg", "readme.msg"}) {
    MsgFile m;
    m.subject = name;
    put(dir, std::string("echo/") + name, m);
  }
  // Scan() without an argument closes the area. It has to come before Renumber, which refuses the
  // area that is open.
  RunResult r = run(dir,
                    "say 'count' Scan('ECHO')\n"
                    "n = 0\n"
                    "do while ReadMsg() = 1; n = n + 1; end\n"
                    "say 'read' n\n"
                    "say 'closed' Scan()\n"
                    "call Renumber 'echo'\n"
                    "call DeInitVorla\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::vector<std::string> out = split_lines(r.out);
  EXPECT_TRUE(contains_line(out, "count 3")) << r.out;
  EXPECT_TRUE(contains_line(out, "read 3")) << r.out;
  EXPECT_TRUE(contains_line(out, "closed 0")) << r.out;

  std::vector<std::string> order;
  const std::string about = "read_msg (fido): about to read fido msg file: `";
  // Each matching entry is the fixed start, the path and a closing quote. The extra -1 drops that
  // quote, and filename() drops the directory.
  for (const std::string& t : log_texts(read_file(dir / "vorlA.log")))
    if (t.rfind(about, 0) == 0) order.push_back(fs::path(t.substr(about.size(), t.size() - about.size() - 1)).filename());
  EXPECT_EQ(order, (std::vector<std::string>{"1.msg", "5.msg", "12.msg"}));
  EXPECT_TRUE(logged(dir, "REXX (ReadMsg), end of fido area found"));
  EXPECT_TRUE(logged(dir, "Scanning ECHO"));

  EXPECT_TRUE(logged(dir, "Fido area: echo.  3 messages renumbered"));
  const char* subjects[] = {"1.msg", "5.msg", "12.msg"};
  // Files 1, 5 and 12 become 1, 2 and 3, and the subjects show that the order was kept and nothing
  // was overwritten.
  for (int i = 0; i < 3; ++i) {
    MsgFile m;
    ASSERT_TRUE(msg_files::decode(read_file(dir / ("echo/" + std::to_string(i + 1) + ".msg")), m));
    EXPECT_EQ(m.subject, subjects[i]);
  }
  EXPECT_TRUE(file_exists(dir / "echo/readme.msg"));
  EXPECT_FALSE(file_exists(dir / "echo/12.msg"));
}

TEST(MsgArea, RenumberOfTheCurrentAreaIsRefused) {
  TempDir dir;
  make_tree(dir);
  // Number 4 would become 1 if the area were packed, so finding 4.msg afterwards proves it was
  // left alone.
  put(dir, "echo/4.msg", MsgFile());
  put(dir, "net/9.msg", netmail("n"));
  // The refusal is logged but does not end the script. Without an argument Renumber takes the
  // other areas and still leaves the open one as it is.
  RunResult r = run(dir,
                    "call Scan 'ECHO'\n"
                    "call Renumber 'echo'\n"
                    "call Renumber\n"  // every other area
                    "call DeInitVorla\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(logged(dir, "REXX (Renumber), Can't pack open area `ECHO'"));
  EXPECT_TRUE(file_exists(dir / "echo/4.msg"));
  EXPECT_TRUE(file_exists(dir / "net/1.msg"));
  EXPECT_TRUE(logged(dir, "Fido area: NET.  1 messages renumbered"));
}

TEST(MsgArea, RewindReadsTheSelectionAgain) {
  TempDir dir;
  make_tree(dir);
  put(dir, "echo/1.msg", MsgFile());
  put(dir, "echo/2.msg", MsgFile());
  // The third file appears after Scan, yet the second pass reads 2 messages again: Rewind restarts
  // the list that Scan made and does not look at the directory anew. The second lineout closes the
  // file. The dot shows that Rewind returns an empty string, as 'rewind .' has nothing before it.
  RunResult r = run(dir,
                    "call Scan 'ECHO'\n"
                    "a = 0; do while ReadMsg() = 1; a = a + 1; end\n"
                    "call lineout 'echo/3.msg', ''; call lineout 'echo/3.msg'\n"
                    "say 'rewind' Rewind() || '.'\n"
                    "b = 0; do while ReadMsg() = 1; b = b + 1; end\n"
                    "say a b\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(contains_line(split_lines(r.out), "rewind .")) << r.out;
  EXPECT_TRUE(contains_line(split_lines(r.out), "2 2")) << r.out;
}

// --- Timestamp files ----------------------------------------------------------

TEST(MsgArea, TimestampFileIsCreatedAndRewrittenWithOneRecordPerArea) {
  TempDir dir;
  make_tree(dir, "TIMESTAMPPATH stamps\n");
  std::time_t t = 1200000000;
  // The two files are a minute apart, so the test can tell that the newest time is recorded and
  // not the first one seen.
  put(dir, "echo/1.msg", MsgFile(), t);
  put(dir, "echo/2.msg", MsgFile(), t + 60);
  const std::string scan_all = "say 'count' Scan('ECHO', 'run.ts')\n"
                               "do while ReadMsg() = 1; end\n"
                               "call DeInitVorla\n";
  RunResult r = run(dir, scan_all);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(contains_line(split_lines(r.out), "count 2")) << r.out;
  std::string ts = read_file(dir / "stamps/run.ts");
  // A record takes 24 bytes, 20 for the name padded with NULs and 4 for the time, so two areas
  // make 48.
  ASSERT_EQ(ts.size(), 48u);  // NET and ECHO; the text area has no record
  EXPECT_EQ(ts.substr(0, 20), std::string("NET") + std::string(17, '\0'));
  // NET was not scanned, so its record exists but its time is 0.
  EXPECT_EQ(ts.substr(20, 4), std::string(4, '\0'));
  EXPECT_EQ(ts.substr(24, 20), std::string("ECHO") + std::string(16, '\0'));
  // The newest file's time as local seconds: three hours east of UTC.
  std::uint32_t expect = static_cast<std::uint32_t>(t + 60 + 3 * 3600);
  std::string le;
  // The time is stored low byte first, whatever the byte order of the machine. Here it is
  // 1200000000 + 60 + 10800 = 1200010860.
  for (int i = 0; i < 4; ++i) le += static_cast<char>((expect >> (8 * i)) & 0xFF);
  EXPECT_EQ(ts.substr(44, 4), le);

  // The next run finds nothing new; a newer file is the only one selected. A
  // record of an area no longer defined is dropped.
  write_file(dir / "stamps/run.ts", ts + std::string("OLDAREA") + std::string(13, '\0') + "abcd");
  r = run(dir, scan_all);
  // 2.msg has exactly the recorded time and is not selected again: only a file later than the
  // record counts as new.
  EXPECT_TRUE(contains_line(split_lines(r.out), "count 0")) << r.out;
  EXPECT_EQ(read_file(dir / "stamps/run.ts"), ts);
  put(dir, "echo/3.msg", MsgFile(), t + 120);
  r = run(dir, scan_all);
  EXPECT_TRUE(contains_line(split_lines(r.out), "count 1")) << r.out;
  EXPECT_EQ(read_file(dir / "stamps/run.ts").size(), 48u);
}

// --- Write back -----------------------------------------------------------------

TEST(MsgArea, NetmailIsStampedOnceAndKeepsItsHeaderFields) {
  TempDir dir;
  make_tree(dir);
  MsgFile m = netmail("stamp me");
  // One digit for the day, a lower-case month and a single blank: this is readable, but is
  // rewritten in the standard form with the rest of the message.
  m.date = "5 apr 98 13:07:42";
  // The fields below get values other than their defaults, so one that is dropped or swapped in
  // the write back shows up.
  m.times_read = 3;
  m.cost = 120;
  m.reply_to = 17;
  m.dest_zone = 2;
  m.orig_zone = 2;
  m.dest_point = 0;
  m.orig_point = 4;
  m.next_reply = 21;
  m.attributes = 0x0181;
  put(dir, "net/1.msg", m);
  MsgFile e;
  e.text = "AREA:ECHO\rEcho text\r";
  put(dir, "echo/1.msg", e);
  // Kept as raw bytes, so that even a rewrite with the same meaning would be noticed.
  const std::string original_echo = read_file(dir / "echo/1.msg");

  const std::string body = "call Scan 'NET'\n"
                           "do while ReadMsg() = 1; end\n"
                           "call Scan 'ECHO'\n"
                           "do while ReadMsg() = 1; end\n"
                           "call DeInitVorla\n";
  RunResult r = run(dir, body);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  MsgFile after;
  ASSERT_TRUE(msg_files::decode(read_file(dir / "net/1.msg"), after));
  EXPECT_TRUE(stamped_once(m.text, after.text)) << after.text;
  EXPECT_EQ(after.date, "05 Apr 98  13:07:42");
  EXPECT_EQ(after.times_read, 3);
  EXPECT_EQ(after.cost, 120);
  EXPECT_EQ(after.reply_to, 17);
  EXPECT_EQ(after.dest_zone, 2);
  EXPECT_EQ(after.orig_zone, 2);
  EXPECT_EQ(after.orig_point, 4);
  EXPECT_EQ(after.next_reply, 21);
  EXPECT_EQ(after.attributes, 0x0181);
  EXPECT_EQ(after.subject, "stamp me");
  EXPECT_EQ(after.from, m.from);
  EXPECT_EQ(after.orig_net, m.orig_net);
  // A write back goes through a temporary file with the extension .#, which must be gone once the
  // message is in place.
  EXPECT_FALSE(file_exists(dir / "net/1.#"));
  EXPECT_EQ(read_file(dir / "echo/1.msg"), original_echo);  // echomail is not stamped
  // The logged address has no point, although orig_point in the header is 4.
  EXPECT_TRUE(logged(dir, "1 Sender Name (2:5020/2) -> Recipient Name (2:5020/1)"));
  EXPECT_TRUE(logged(dir, "   1 updated in NET"));
  std::string log = read_file(dir / "vorlA.log");
  // The counters run over both areas: one netmail and one echomail read, only the netmail written.
  EXPECT_NE(log.find("Messages  Read : 2  Written : 1"), std::string::npos) << log;

  // A second run finds its own Via line last and writes nothing.
  const std::string stamped = read_file(dir / "net/1.msg");
  // The log of the first run already holds an '1 updated' line, so it has to go before the count
  // below can mean anything.
  fs::remove(dir / "vorlA.log");
  r = run(dir, body);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(read_file(dir / "net/1.msg"), stamped);
  EXPECT_EQ(read_file(dir / "echo/1.msg"), original_echo);
  EXPECT_EQ(count_logged_starting(dir, "   1 updated"), 0);
}

// A changed message still in memory at the end is written back by the clean-up.
TEST(MsgArea, TheCleanUpWritesBackTheMessageInMemory) {
  TempDir dir;
  make_tree(dir);
  MsgFile m = netmail("last");
  put(dir, "net/1.msg", m);
  // ReadMsg is called once, so no later read replaces the message and DeInitVorla is left to write
  // it.
  RunResult r = run(dir, "call Scan 'NET'\nsay ReadMsg()\ncall DeInitVorla\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  MsgFile after;
  ASSERT_TRUE(msg_files::decode(read_file(dir / "net/1.msg"), after));
  EXPECT_TRUE(stamped_once(m.text, after.text));
}

// --- Damaged and odd files ---------------------------------------------------

struct Immutable {
  std::string path;
  bool set = false;
  explicit Immutable(std::string p) : path(std::move(p)) {
    set = std::system(("chattr +i '" + path + "' 2>/dev/null").c_str()) == 0;
  }
  // The flag has to be cleared before the temporary directory is removed, as an immutable file
  // cannot be deleted. Declaring the object after the TempDir gives that order.
  ~Immutable() {
    if (set) std::system(("chattr -i '" + path + "' 2>/dev/null").c_str());
  }
};

TEST(MsgArea, DamagedFilesAreSkippedOrReadButNeverLost) {
  TempDir dir;
  make_tree(dir);
  // The fixed seed gives the same junk in every run.
  std::mt19937 rng(42);
  std::string junk(3000, '\0');
  for (char& c : junk) c = static_cast<char>(rng());
  MsgFile bad_date = netmail("bad date");
  bad_date.date = "garbage";
  MsgFile no_nul = netmail("no nul");
  MsgFile no_end = netmail("no line end");
  no_end.text = "\x01INTL 2:5020/1 2:5020/2\rno line end at all";
  MsgFile long_line = netmail("long");
  long_line.text = "\x01INTL 2:5020/1 2:5020/2\r" + std::string(5000, 'L') + "\r" +
                   std::string(3000, 'M');
  MsgFile junk_text = netmail("junk");
  junk_text.text = junk;

  // The rows cover a header cut at 100 of its 190 bytes, a bad date, a missing final NUL, a last
  // line without CR, very long lines, random bytes, no text at all and an empty file. Where the
  // last line has no CR, the expected text has one added, since the Via line must start on a line
  // of its own.
  struct File {
    const char* name;
    std::string bytes;
    bool readable;
    std::string text;  // expected text before the own Via line
  } files[] = {
      {"1.msg", msg_files::encode_header(netmail("")).substr(0, 100), false, ""},
      {"2.msg", msg_files::encode(bad_date), false, ""},
      {"3.msg", msg_files::encode_header(no_nul) + no_nul.text, true, no_nul.text},
      {"4.msg", msg_files::encode(no_end), true, no_end.text + "\r"},
      {"5.msg", msg_files::encode(long_line), true, long_line.text + "\r"},
      {"6.msg", junk, false, ""},
      {"7.msg", msg_files::encode_header(netmail("header only")), true, ""},
      {"8.msg", msg_files::encode(junk_text), true, ""},
      {"10.msg", msg_files::encode(netmail("locked")), false, ""},
      {"11.msg", "", false, ""},
  };
  for (const File& f : files) write_file(dir / (std::string("net/") + f.name), f.bytes);
  // A directory named like a message must be left out of the selection. The count of 10 below is
  // therefore the ten files alone.
  fs::create_directory(dir / "net/9.msg");
  Immutable locked(dir / "net/10.msg");

  RunResult r = run(dir,
                    "say 'count' Scan('NET')\n"
                    "n = 0; do while ReadMsg() = 1; n = n + 1; end\n"
                    "say 'read' n\n"
                    "call DeInitVorla\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(contains_line(split_lines(r.out), "count 10")) << r.out;
  // The locked file is read (reading needs no right to write) but not written back.
  EXPECT_TRUE(contains_line(split_lines(r.out), "read 6")) << r.out;
  // The six messages read are 3, 4, 5, 7, 8 and 10; the other four files are skipped without
  // ending the loop in the script.
  for (const File& f : files) {
    SCOPED_TRACE(f.name);
    std::string path = dir / (std::string("net/") + f.name);
    ASSERT_TRUE(file_exists(path));
    if (std::string(f.name) == "10.msg") {
      // Without the flag the file can be written back like any other message, so its bytes are
      // compared only when the lock took hold.
      if (locked.set) {
        EXPECT_EQ(read_file(path), f.bytes);
      }
      continue;
    }
    if (!f.readable) {
      // A file that cannot be read has to stay byte for byte as it was, and the log has to name
      // it.
      EXPECT_EQ(read_file(path), f.bytes);
      EXPECT_TRUE(logged(dir, std::string("REXX (ReadMsg), error reading fido msg file : `net/") +
                                  f.name + "'"));
      continue;
    }
    MsgFile after;
    // decode insists on a final NUL, so this also shows that 3.msg, stored without one, gets it in
    // the write back.
    ASSERT_TRUE(msg_files::decode(read_file(path), after));
    if (std::string(f.name) == "8.msg") {
      // The text ends at its first NUL byte.
      std::string upto = junk.substr(0, junk.find('\0'));
      // Only the start is compared for the random text; what comes after the first NUL is not
      // pinned down.
      EXPECT_EQ(after.text.compare(0, upto.size(), upto), 0);
      continue;
    }
    if (std::string(f.name) == "7.msg") {
      // No text and no INTL: zones from the main address, stamped all the same.
      EXPECT_TRUE(is_own_via(after.text)) << after.text;
      continue;
    }
    EXPECT_TRUE(stamped_once(f.text, after.text)) << f.name;
  }
  EXPECT_TRUE(fs::is_directory(dir / "net/9.msg"));
  EXPECT_TRUE(logged(dir, "read_fido_msg error: invalid date `garbage'"));
}

// --- Calls that end the script -------------------------------------------------

TEST(MsgArea, CallsThatEndTheScriptAndCallsThatDoNot) {
  // A null out means that no output line is checked, and an empty err matches whatever is on
  // standard error. Closing an area leaves none selected, so ReadMsg is fatal after Scan(), while
  // a text area can be selected and simply gives 0.
  struct Case {
    const char* body;
    int exit_code;
    const char* err;  // expected on standard error (compared without case)
    const char* out;  // a line expected on standard output
  } cases[] = {
      {"call Scan 'NOPE'\nsay 'alive'\n", 1, "\aREXX (Scan), area not defined: `NOPE'\n\n", nullptr},
      {"say ReadMsg()\nsay 'alive'\n", 1, "\aREXX (ReadMsg), no area selected\n", nullptr},
      {"call Scan 'ECHO'\nsay 'closed' Scan()\nsay ReadMsg()\n", 1,
       "\aREXX (ReadMsg), no area selected\n", "closed 0"},
      {"say 'none' Scan()\n", 0, "", "none 0"},
      {"call Scan 'txt'\nsay 'text' ReadMsg()\n", 0, "", "text 0"},
      {"call Scan 'ECHO', 'x', 'y'\n", 1, "\aREXX (Scan), argument count\n", nullptr},
      {"call ReadMsg 'x'\n", 1, "\aREXX (ReadMsg), argument count\n", nullptr},
      {"call Rewind\n", 1, "\aREXX (Rewind), no area selected\n", nullptr},
      {"call Renumber 'nope'\n", 1, "\aREXX (Renumber), unknown area `NOPE'\n", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    // A new directory for each case keeps the log of one case from satisfying the checks of the
    // next.
    TempDir dir;
    make_tree(dir);
    RunResult r = run(dir, c.body);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    // Both sides are put in upper case because the function name in the message can be spelled as
    // in the script.
    EXPECT_NE(vorla::to_upper(r.err).find(vorla::to_upper(c.err)), std::string::npos) << r.err;
    if (c.exit_code != 0) {
      EXPECT_EQ(r.out.find("alive"), std::string::npos);
      EXPECT_TRUE(logged(dir, "program aborted "));
    }
    if (c.out) {
      EXPECT_TRUE(contains_line(split_lines(r.out), c.out)) << r.out;
    }
  }
}

TEST(MsgArea, ChatShowsTheScanningLine) {
  TempDir dir;
  make_tree(dir, "CHAT on\n");
  put(dir, "echo/1.msg", MsgFile());
  RunResult r = run(dir, "call Scan 'echo'\ncall ReadMsg\nsay ''\ncall Renumber 'net'\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Standard output is no terminal here: no progress updates.
  EXPECT_NE(r.out.find("\nScanning ECHO\n"), std::string::npos) << r.out;
  // The padded form of the line belongs to the progress display and must not reach output that is
  // redirected.
  EXPECT_EQ(r.out.find("Scanning ECHO         "), std::string::npos) << r.out;
}

// --- A script killed while it writes an area back ----------------------------

constexpr int kKillAreaSize = 300;

// The text depends on i alone, so check_area can rebuild the expected message without keeping a
// copy. Adding 100000 gives each message a different number of six digits.
std::string original_text(int i) {
  return "\x01INTL 2:5020/1 2:5020/2\r\x01MSGID: 2:5020/2 " + std::to_string(100000 + i) +
         "\rMessage number " + std::to_string(i) + "\r";
}

// Every message file is complete under its own name, holding the old message or
// the new one. Returns how many are stamped.
int check_area(const TempDir& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir / "net")) {
    std::string name = e.path().filename();
    // Temporary files left by a kill end in .# and are not counted, but a message that exists only
    // under such a name makes the total fall short of 300.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".msg") == 0) names.insert(name);
  }
  EXPECT_EQ(names.size(), static_cast<std::size_t>(kKillAreaSize));
  int stamped = 0;
  for (int i = 1; i <= kKillAreaSize; ++i) {
    std::string path = dir / ("net/" + std::to_string(i) + ".msg");
    MsgFile m;
    // Goes on after a failure, so one run reports all damaged files.
    if (!msg_files::decode(read_file(path), m)) {
      ADD_FAILURE() << path << " is not a complete message file";
      continue;
    }
    EXPECT_EQ(m.subject, "Subject " + std::to_string(i));
    // The old message in full is a valid outcome, merely not counted as stamped.
    if (m.text == original_text(i)) continue;
    if (stamped_once(original_text(i), m.text))
      ++stamped;
    else
      ADD_FAILURE() << path << " holds neither the old nor the new message";
  }
  return stamped;
}

// A rough count that can be polled while the script is writing. It makes no checks, so a file
// caught in the middle of a change does not fail the test; check_area judges the files once the
// process has ended.
int stamped_now(const TempDir& dir) {
  int n = 0;
  for (int i = 1; i <= kKillAreaSize; ++i)
    n += read_file(dir / ("net/" + std::to_string(i) + ".msg")).find("\x01Via") != std::string::npos;
  return n;
}

TEST(MsgArea, KilledWhileWritingBackLosesNoMessage) {
  TempDir dir;
  make_tree(dir);
  write_file(dir / "x.cfg", std::string(kAreas) + "DEBUG 0\n");
  for (int i = 1; i <= kKillAreaSize; ++i) {
    MsgFile m;
    m.subject = "Subject " + std::to_string(i);
    m.text = original_text(i);
    put(dir, "net/" + std::to_string(i) + ".msg", m);
  }
  // The same script serves every round. A message that already ends with the own Via line is not
  // written again, so each run carries on where the killed one stopped.
  const std::string script = std::string(kLoad) +
                             "call InitVorla 'x.cfg'\n"
                             "call Scan 'NET'\n"
                             "do while ReadMsg() = 1; end\n"
                             "call DeInitVorla\n";
  int kills = 0, last = 0, temps = 0;
  // Ends when all messages are stamped, or after 40 rounds at the latest.
  for (int round = 0; round < 40 && last < kKillAreaSize; ++round) {
    pid_t pid = start_rexx(dir, script, zone_options());
    ASSERT_GT(pid, 0);
    // Kill once some more messages have been written back.
    bool exited = false;
    // The time limit stops a script that makes no progress from hanging the test; it is then
    // killed like the others.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The target moves by one each round, and the sleep grows by 97 microseconds, so that the
    // kills fall at different points of a write. With 50 stamped before round 3 the kill waits for
    // 50 + 15 + 3 = 68.
    while (!exited && stamped_now(dir) < last + 15 + round &&
           std::chrono::steady_clock::now() < until) {
      int status;
      // WNOHANG gives 0 while the script runs and its pid once it has ended. That also reaps the
      // process, so the pid must not be signalled or waited for after this.
      exited = waitpid(pid, &status, WNOHANG) == pid;
      if (!exited) std::this_thread::sleep_for(std::chrono::microseconds(500 + 97 * round));
    }
    if (!exited) {
      // SIGKILL cannot be caught, so no clean-up of the package runs and the files stay as they
      // were at that moment.
      kill(pid, SIGKILL);
      ++kills;
      // Waits for the end of the process, so nothing changes in the area while it is examined.
      finish_rexx(dir, pid);
      for (const auto& e : fs::directory_iterator(dir / "net")) temps += e.path().extension() == ".#";
    }
    int stamped = check_area(dir);
    // Failures inside check_area do not stop this test by themselves, so it has to look for them
    // here.
    if (::testing::Test::HasFailure()) return;
    // A message once stamped must not fall back to its old text in a later round.
    EXPECT_GE(stamped, last);
    last = stamped;
  }
  // With fewer kills the test would have shown nothing about interrupted writes.
  EXPECT_GE(kills, 2) << "the script always finished before it could be killed";
  // How many kills fell inside a write back (a temporary file was left).
  ::testing::Test::RecordProperty("kills", kills);
  ::testing::Test::RecordProperty("kills_during_write", temps);
  // Whatever the kills left, one more run completes the area.
  RunResult r = run_rexx(dir, script, zone_options());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // All 300 messages are complete and stamped once, also those whose write back was interrupted.
  EXPECT_EQ(check_area(dir), kKillAreaSize);
}

// A break signal while the area is written back ends the script through the
// clean-up: the message in memory is written back, the timestamp file written.
TEST(MsgArea, BreakWhileWritingBackCleansUp) {
  TempDir dir;
  make_tree(dir, "TIMESTAMPPATH stamps\n");
  write_file(dir / "x.cfg", std::string(kAreas) + "TIMESTAMPPATH stamps\nDEBUG 0\n");
  for (int i = 1; i <= kKillAreaSize; ++i) {
    MsgFile m;
    m.subject = "Subject " + std::to_string(i);
    m.text = original_text(i);
    put(dir, "net/" + std::to_string(i) + ".msg", m);
  }
  // The script never calls DeInitVorla itself, so the write back and the timestamp file checked
  // below depend on how the signal is handled.
  pid_t pid = start_rexx(dir,
                         std::string(kLoad) +
                             "call InitVorla 'x.cfg'\n"
                             "call Scan 'NET', 'ts'\n"
                             "do while ReadMsg() = 1; end\n"
                             "say 'finished'\n",
                         zone_options());
  while (stamped_now(dir) < 20) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Unlike SIGKILL, SIGTERM can be caught, which gives the package its chance to clean up.
  kill(pid, SIGTERM);
  RunResult r = finish_rexx(dir, pid);
  // The script may end between the last poll and the signal. Nothing was interrupted then, so the
  // test is skipped and not failed.
  if (r.out.find("finished") != std::string::npos) GTEST_SKIP() << "finished before the signal";
  EXPECT_EQ(r.exit_code, 1) << r.err;
  check_area(dir);
  EXPECT_TRUE(logged(dir, "program aborted "));
  // Two records of 24 bytes, for NET and ECHO, as after a normal end.
  EXPECT_EQ(read_file(dir / "stamps/ts").size(), 48u);
  // Every message read was written back: the stamped ones are 1..k without a gap.
  int k = 0;
  // Stops at the first message without a Via line.
  while (k < kKillAreaSize &&
         read_file(dir / ("net/" + std::to_string(k + 1) + ".msg")).find("\x01Via") != std::string::npos)
    ++k;
  // With 1 to 57 stamped both counts are 57. If 30 were missing, k would stop at 29 while the
  // total was 56.
  EXPECT_EQ(stamped_now(dir), k);
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// Moves on by one character after each hit, so overlapping hits count too: 'aa' is found twice in
// 'aaa'. The caller passes only a part that is not empty, since an empty one would match at every
// position.
std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++n;
  return n;
}

// A fatal error found deep inside a call (the attribute test of the select engine,
// the area look-up of the cursor) is printed once and logged once, followed by
// the line that names where it happened and the abort line; the process ends
// with 1.
TEST(FatalEnd, ANestedFatalErrorIsPrintedAndLoggedOnce) {
  struct Case {
    const char* call;
    const char* logged;
    const char* printed;  // "" when the error is only logged
  } cases[] = {
      {"say Select('@ATTRIBUTE NoSuchFlag')",
       "check_all_attr error: incorrect attribute : `NoSuchFlag'", ""},
      {"call Scan 'NOSUCH'", "REXX (SCAN), area not defined: `NOSUCH'",
       "\aREXX (SCAN), area not defined: `NOSUCH'\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    TempDir dir;
    make_tree(dir);
    write_file(dir / "net/1.msg", msg_files::encode(MsgFile()));
    // An area is opened and a message read first, so the call under test fails for its own reason
    // and not because nothing is selected.
    RunResult r = run(dir, std::string("call Scan 'NET'\ncall ReadMsg\n") + c.call +
                               "\nsay 'still running'\n");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out.find("still running"), std::string::npos);
    // An error that is only logged must leave standard error completely empty.
    if (*c.printed) EXPECT_EQ(occurrences(r.err, c.printed), 1u) << r.err;
    else EXPECT_EQ(r.err, "");
    std::vector<std::string> texts = log_texts(read_file(dir / "vorlA.log"));
    std::size_t at = 0, seen = 0;
    // Keeps the index of the last match in at and counts all of them, as a repeated entry is the
    // fault this test looks for.
    for (std::size_t i = 0; i < texts.size(); ++i)
      if (texts[i] == c.logged) at = i, ++seen;
    EXPECT_EQ(seen, 1u);
    // Must be fatal: the next two entries are indexed below and might not exist.
    ASSERT_LT(at + 2, texts.size());
    // Only the start is compared, which leaves open the name of the function that the error came
    // from.
    EXPECT_EQ(texts[at + 1].rfind("fatal error in REXX (", 0), 0u) << texts[at + 1];
    EXPECT_EQ(texts[at + 2], "program aborted ");
  }
}

}  // namespace
}  // namespace e2e
