// A bink area read through the cursor: which files a scan lists, packets and flow
// lines read as messages, lines killed and moved, files rewritten only when
// something left them and deleted when empty, busy systems skipped, and the real
// flow file of the shared data folder.
#include "outbound/bink_base.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "bases/dispatch.h"
#include "message/transfer.h"
#include "message/via.h"
#include "outbound/outbound_fixture.h"
#include "package/state.h"

namespace vorla::outbound_testing {
namespace {

using testing_support::slurp;
using testing_support::spit;

// Writes packets and flow files into an outbound directory, reads them as messages through the
// area cursor and checks what is on disk afterwards. A pass is scan_area, read_msg until it stops
// returning 1, then close_current_area. In between, an action may kill or change the active
// message, which is shared global state. Kills show in the files once the area is closed. inode_of
// tells a file left alone from one replaced by a new file, and gives 0 when there is none.
ino_t inode_of(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

class BinkBaseTest : public OutboundTest {
 protected:
  void SetUp() override {
    OutboundTest::SetUp();
    out_ = define_bink("out", "OUT");
  }
  // The subjects of every message of the area, read with action applied to each
  // (nullptr: passed on).
  std::vector<std::string> read_all(const std::function<void(int)>& action = nullptr) {
    // The subject is stored before the action runs, so a change made by the action does not appear
    // in the returned list. The area is closed before returning, because the callers look at the
    // rewritten files straight away.
    scan_area("REXX (SCAN),", "OUT", "");
    std::vector<std::string> subjects;
    for (int n = 0; read_msg("REXX (READMSG),") == 1; ++n) {
      subjects.push_back(active_message().subject.str());
      if (action) action(n);
    }
    close_current_area();
    return subjects;
  }
  // After the kill the active message and its number are cleared too, so no current message is
  // left for the next read_msg to deal with.
  void kill_current() {
    ASSERT_EQ(kill_msg(), 1);
    clear_active_message();
    state().current_message = 0;
  }
  std::string out_;
};

TEST_F(BinkBaseTest, ScanListsValidZoneAndPointDirectoriesOnly) {
  std::string packet = pkt_testing::packet_of({pkt_testing::raw_message("a", "b", "s", "t\r")});
  // The names accepted have exactly eight hex digits and a packet or flow extension. They lie in
  // the base directory, in a .pnt directory below it, or in a sibling with a zone extension such
  // as .abc or .1234. The others each break one rule: .tmp is not hex, .12 has too few digits, G
  // is no hex digit, and 000000011 has nine digits.
  for (const char* f : {"out/0000000A.OUT", "out/0000000B.FLO", "out/0000000c.pnt/00000001.hut",
                        "out.abc/0000000D.CLO", "out.1234/0000000E.DUT", "out.tmp/0000000F.OUT",
                        "out.12/00000010.OUT", "out/short.OUT", "out/0000000G.FLO",
                        "out/000000011.FLO", "out/00000012.TXT"}) {
    fs::create_directories(fs::path(dir / f).parent_path());
    spit(dir / f, std::string(f).find("UT") != std::string::npos ||
                          std::string(f).find("ut") != std::string::npos
                      ? packet
                      : "/tmp/x\r\n");
  }
  spit(dir / "out/00000013.FLO", "");  // empty: a poll, not ours to read
  auto rel = [&](std::vector<std::string> files) {
    for (std::string& f : files) f = fs::relative(f, dir.path()).string();
    return files;
  };
  EXPECT_EQ(rel(outbound::select_bink(out_)),
            (std::vector<std::string>{"out/0000000A.OUT", "out/0000000B.FLO",
                                      "out/0000000c.pnt/00000001.hut", "out.1234/0000000E.DUT",
                                      "out.abc/0000000D.CLO"}));
  // The area lists are emptied first so that the same directory can be defined again. With
  // NoMainZone the base directory and its point directory drop out, and only the siblings for
  // other zones remain.
  areas() = AreaLists();
  define_bink("out", "OUT", "NoMainZone");
  EXPECT_EQ(rel(outbound::select_bink(out_)),
            (std::vector<std::string>{"out.1234/0000000E.DUT", "out.abc/0000000D.CLO"}));
}

TEST_F(BinkBaseTest, FlowLinesAreFileAttachMessagesAndKilledLinesLeaveTheFile) {
  // The name holds net and node in hex: 139C is 5020 and 0002 is 2, which gives the route 2:5020/2
  // checked below. The C of CLO gives the crash flavour. A leading ^ becomes the KFS flag, #
  // becomes TFS, and the blank line is a message of its own with an empty subject.
  spit(out_ + "139C0002.CLO", "^/var/spool/a.zip\r\n#/var/spool/b.txt\r\n\r\n/var/spool/c.txt\r\n");
  std::vector<ActiveMessage> seen;
  std::vector<std::string> subjects = read_all([&](int n) {
    seen.push_back(active_message());
    EXPECT_TRUE(fs::exists(out_ + "139c0002.bsy"));  // held while the file is loaded
    // Messages 1 and 2 are b.txt and the blank line, so the first and the last line must remain.
    if (n == 1 || n == 2) kill_current();
  });
  EXPECT_EQ(subjects, (std::vector<std::string>{"/var/spool/a.zip", "/var/spool/b.txt", "",
                                                "/var/spool/c.txt"}));
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].flags_attributes, kFlagKfs);
  EXPECT_EQ(seen[1].flags_attributes, kFlagTfs);
  EXPECT_EQ(seen[0].attributes, kAttrPrivate | kAttrFile | kAttrLocal);
  EXPECT_EQ(seen[0].flavour, kFlavourCrash);
  EXPECT_EQ(format_address(seen[0].route_to), "2:5020/2");
  EXPECT_EQ(seen[0].from_name, "vorlA 1.32");
  EXPECT_TRUE(seen[0].status & kStatusDummyattach);
  EXPECT_EQ(slurp(out_ + "139C0002.CLO"), "^/var/spool/a.zip\r\n/var/spool/c.txt\r\n");
  EXPECT_FALSE(fs::exists(out_ + "139c0002.bsy"));

  // Nothing left: the file keeps its inode; everything killed: it goes.
  ino_t before = inode_of(out_ + "139C0002.CLO");
  read_all();
  // A pass without a kill must not replace the file, even by one with the same content.
  EXPECT_EQ(inode_of(out_ + "139C0002.CLO"), before);
  read_all([&](int) { kill_current(); });
  EXPECT_FALSE(fs::exists(out_ + "139C0002.CLO"));
  EXPECT_TRUE(tree().empty());
}

TEST_F(BinkBaseTest, TheRealFlowFileIsReadAndRewrittenWithOneEntryKilled) {
  std::string real = std::string(VORLA_SHARED_DATA) + "/arcmail/00010001.flo";
  if (!fs::exists(real)) GTEST_SKIP() << "shared test data missing: " << real;
  std::string bytes = slurp(real);
  // The extension 015 is hex for zone 21, so 00010001 in this directory is 21:1/1.
  fs::create_directories(dir / "out.015");
  // Our line is added after the real entry and is the one killed, so a correct rewrite gives back
  // the original bytes, with whatever line ends they have.
  spit(dir / "out.015/00010001.flo", bytes + "/tmp/ours.txt\r\n");
  std::vector<ActiveMessage> seen;
  read_all([&](int n) {
    seen.push_back(active_message());
    if (n == 1) kill_current();
  });
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].subject, "u:\\mystic\\echomail\\out\\rushnet.015\\00000001.we0");
  EXPECT_EQ(seen[0].flags_attributes, kFlagKfs);
  EXPECT_EQ(format_address(seen[0].route_to), "21:1/1");
  EXPECT_EQ(slurp(dir / "out.015/00010001.flo"), bytes);  // byte for byte, LF and all
}

TEST_F(BinkBaseTest, PacketsArePassedOnKilledAndMovedToTheIntermediateFiles) {
  // Messages that already passed this system (its Via last) are passed on as they
  // are; parsing one without it adds the Via, which changes it.
  FidoAddress own;
  ASSERT_TRUE(parse_address("2:5020/1", own));
  std::string text = "\x01INTL 2:5020/2 2:5020/1\rt\r" + make_via_line(own);
  // Three messages that differ only in their subject, one for each fate: left alone, killed, and
  // changed.
  std::string packet = pkt_testing::packet_of({pkt_testing::raw_message("a", "b", "keep", text),
                                               pkt_testing::raw_message("a", "b", "kill", text),
                                               pkt_testing::raw_message("a", "b", "change", text)});
  spit(out_ + "139C0002.HUT", packet);
  read_all([&](int n) {
    if (n == 1) kill_current();
    if (n == 2) {
      // The edit is marked in the status as well. The changed message then leaves this packet and
      // is written as a new one to the area's ITX directory, so the old file keeps only the first.
      active_message().subject = "changed";
      active_message().status |= kStatusChanged;
    }
  });
  EXPECT_EQ(subjects_in(slurp(out_ + "139C0002.HUT")), (std::vector<std::string>{"keep"}));
  std::vector<std::string> ip;
  for (const std::string& f : tree())
    if (f.rfind("out.ITX/", 0) == 0) ip.push_back(f);
  ASSERT_EQ(ip.size(), 1u);
  EXPECT_EQ(ip[0].substr(ip[0].size() - 3), "HIP");  // the flavour of the file it came from
  EXPECT_EQ(subjects_in(slurp(dir / ip[0])), (std::vector<std::string>{"changed"}));
}

TEST_F(BinkBaseTest, BusySystemsAreSkippedAndLeftAlone) {
  spit(out_ + "139C0002.FLO", "/tmp/a\r\n");
  spit(out_ + "139C0003.FLO", "/tmp/b\r\n");
  spit(out_ + "139c0002.bsy", "4711\n");
  // The kill reaches only the system without a flag. The line for 2:5020/2 is neither listed nor
  // removed, and the other program's flag keeps its content.
  EXPECT_EQ(read_all([&](int) { kill_current(); }), (std::vector<std::string>{"/tmp/b"}));
  EXPECT_EQ(slurp(out_ + "139C0002.FLO"), "/tmp/a\r\n");
  EXPECT_EQ(slurp(out_ + "139c0002.bsy"), "4711\n");
  EXPECT_TRUE(logged("Skipping busy ?ut/?lo: `" + out_ + "139C0002.FLO'"));
}

TEST_F(BinkBaseTest, LongLinesAndNulBytesNeitherCutNorStopTheReader) {
  std::string longpath = "/var/spool/" + std::string(120, 'x') + "/file name.zip";
  // The length 8 is given because the tail starts with a NUL byte, where a plain C string would
  // end. The tail has no line end either.
  spit(out_ + "139C0002.FLO", "^" + longpath + "\r\n" + std::string("\0/tmp/b\0", 8));
  define_bink("other", "OTHER");
  std::vector<std::string> subjects = read_all([&](int n) {
    if (n == 0) {
      // Moved to another bink area: the flow line goes whole, blanks and all.
      ASSERT_EQ(add_msg(kBinkArea, "OTHER", active_message(), held_message().text_lines), 1);
      kill_current();
    }
  });
  ASSERT_EQ(subjects.size(), 3u);
  // The subject field takes only 71 characters of the path, so the line written to the other area
  // cannot be rebuilt from the subject and has to come from the held text.
  EXPECT_EQ(subjects[0], longpath.substr(0, 71));
  EXPECT_EQ(subjects[2], "/tmp/b");
  std::string fif;
  for (const std::string& f : tree())
    if (f.rfind("other.ITX/", 0) == 0) fif = slurp(dir / f);
  // The first 8 bytes are the head of the intermediate file. The flow line follows it.
  EXPECT_EQ(fif.substr(8), "^" + longpath + "\r\n");
  // Killing the first line removes just its bytes. The NULs around the rest are kept as they were.
  EXPECT_EQ(slurp(out_ + "139C0002.FLO"), std::string("\0/tmp/b\0", 8));
}

TEST_F(BinkBaseTest, ClosingHalfWayKeepsTheUnreadRestAndClearsTheFlag) {
  // One line is killed, one is read and kept, and one is never reached. Closing must write back
  // both survivors, not just the part already read.
  spit(out_ + "139C0002.FLO", "/tmp/a\r\n/tmp/b\r\n/tmp/c\r\n");
  scan_area("REXX (SCAN),", "OUT", "");
  ASSERT_EQ(read_msg("REXX (READMSG),"), 1);
  kill_current();
  ASSERT_EQ(read_msg("REXX (READMSG),"), 1);
  close_current_area();
  EXPECT_EQ(slurp(out_ + "139C0002.FLO"), "/tmp/b\r\n/tmp/c\r\n");
  EXPECT_FALSE(fs::exists(out_ + "139c0002.bsy"));
  EXPECT_TRUE(outbound::held_busy_flags().empty());
}

}  // namespace
}  // namespace vorla::outbound_testing
