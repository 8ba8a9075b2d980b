// The intermediate files written by adds to a bink area, and their merge into the
// outbound: names, heads and lines, attaches made here and elsewhere, targets that
// exist (zeros after their end marker included), damaged targets, busy systems,
// files cut short by a killed writer, and a merge that fails part-way.
#include "outbound/conversion.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "outbound/itx.h"
#include "outbound/outbound_fixture.h"
#include "package/state.h"
#include "support/faults.h"
#include "util/endian.h"

namespace vorla::outbound_testing {
namespace {

using outbound::write_oip;
using testing_support::slurp;
using testing_support::spit;

// Adds messages with write_oip, which collects them in intermediate files under out.ITX, and then
// merges those into packets and flow files with convert_outbound. Extensions tell the stage: OIP,
// CIP and HIP hold messages, FIF and HIF hold flow lines, and the targets end in OUT, CUT, FLO and
// HLO. An intermediate file is deleted only once its content is in the target. Several tests
// therefore stop, damage or repeat a step by hand and check that messages are neither lost nor
// merged twice.
class ConversionTest : public OutboundTest {
 protected:
  void SetUp() override {
    OutboundTest::SetUp();
    out_ = define_bink("out", "OUT");
  }
  // The files of the ITX directory with the given extension.
  std::vector<std::string> itx(const std::string& ext) {
    std::vector<std::string> found;
    for (const std::string& f : tree())
      if (f.rfind("out.ITX/", 0) == 0 && f.substr(f.size() - 3) == ext) found.push_back(dir / f);
    return found;
  }
  // The area is looked up at each call. brake selects the long target names instead of the hex
  // ones.
  void convert(bool brake = false) { outbound::convert_outbound(*find_bink_area("OUT"), brake); }
  std::string out_;
};

TEST_F(ConversionTest, OneIntermediatePacketPerRouteAndFlavourWithOneHeader) {
  ASSERT_EQ(write_oip("OUT", netmail("2:5020/2", "one"), {"Hello\r"}), 1);
  ASSERT_EQ(write_oip("OUT", netmail("2:5020/2", "two"), {"Hello\r"}), 1);
  ASSERT_EQ(write_oip("OUT", netmail("2:5020/2", "crash", kFlavourCrash), {"Hello\r"}), 1);
  ASSERT_EQ(write_oip("OUT", netmail("2:5020/2.7", "point"), {"Hello\r"}), 1);
  // The two normal messages for 2:5020/2 share a file and the one for its point gets a second. The
  // crash message goes to a CIP.
  ASSERT_EQ(itx("OIP").size(), 2u);
  ASSERT_EQ(itx("CIP").size(), 1u);
  std::string first = slurp(itx("OIP")[0]);
  EXPECT_EQ(subjects_in(first), (std::vector<std::string>{"one", "two"}));
  pkt::PacketHeader h = pkt::decode_packet_header(reinterpret_cast<const std::uint8_t*>(first.data()));
  EXPECT_EQ(format_address(pkt::packet_destination(h)), "2:5020/2");
  EXPECT_EQ(format_address(pkt::packet_origin(h)), "2:5020/1");

  convert();
  EXPECT_EQ(tree(), (std::vector<std::string>{"out/139C0002.CUT", "out/139C0002.OUT",
                                               "out/139c0002.pnt/00000007.OUT"}));
  std::string packet = slurp(dir / "out/139C0002.OUT");
  EXPECT_EQ(packet, first + std::string(2, '\0'));  // header and body as written, end marker added
  // Four messages were added but the count is 3, one for each intermediate file merged.
  EXPECT_EQ(state().messages_written, 3);
}

TEST_F(ConversionTest, AttachesMadeHereBecomeFlowLinesAndTheSubjectKeepsBareNames) {
  // Two paths in one subject give two flow lines, both with the ^ that KFS asks for. The message
  // itself keeps only the file names, without the local directories.
  ActiveMessage m = netmail("2:5020/2", "/var/spool/files/a.zip /tmp/b.txt");
  m.attributes |= kAttrFile;
  m.flags_attributes = kFlagKfs;
  ASSERT_EQ(write_oip("OUT", m, {}), 1);
  ASSERT_EQ(itx("FIF").size(), 1u);
  std::string fif = slurp(itx("FIF")[0]);
  const auto* head = reinterpret_cast<const std::uint8_t*>(fif.data());
  // The head starts with zone, net and node as 16-bit numbers, and the lines begin at byte 8.
  EXPECT_EQ(DecodeFixed16(head), 2);
  EXPECT_EQ(DecodeFixed16(head + 2), 5020);
  EXPECT_EQ(DecodeFixed16(head + 4), 2);
  EXPECT_EQ(fif.substr(8), "^/var/spool/files/a.zip\r\n^/tmp/b.txt\r\n");
  EXPECT_EQ(subjects_in(slurp(itx("OIP")[0])), (std::vector<std::string>{"a.zip b.txt"}));

  // A dummy attach (a flow line being moved) writes only its line; TFS gives '#'.
  m.status = kStatusDummyattach;
  m.flags_attributes = kFlagTfs;
  m.subject = "/tmp/c.txt";
  m.flavour = kFlavourHold;
  ASSERT_EQ(write_oip("OUT", m, {}), 1);
  ASSERT_EQ(itx("HIF").size(), 1u);
  EXPECT_TRUE(itx("HIP").empty());
  EXPECT_EQ(slurp(itx("HIF")[0]).substr(8), "#/tmp/c.txt\r\n");

  convert();
  EXPECT_EQ(slurp(dir / "out/139C0002.FLO"), "^/var/spool/files/a.zip\r\n^/tmp/b.txt\r\n");
  EXPECT_EQ(slurp(dir / "out/139C0002.HLO"), "#/tmp/c.txt\r\n");
  EXPECT_TRUE(itx("FIF").empty());
}

TEST_F(ConversionTest, AttachesFromElsewhereAndUnsafeLinesGetNoFlowLine) {
  ActiveMessage m = netmail("2:5020/2", "/etc/passwd");
  // The attributes are assigned, not added to, so that the local bit is off. A message that
  // arrived from elsewhere must not make us send a file of this machine. The message is still
  // written, with its subject unchanged.
  m.attributes = kAttrPrivate | kAttrFile;  // arrived: LOCAL clear
  m.flags_attributes = kFlagKfs;
  ASSERT_EQ(write_oip("OUT", m, {}), 1);
  EXPECT_TRUE(itx("FIF").empty());
  EXPECT_EQ(subjects_in(slurp(itx("OIP")[0])), (std::vector<std::string>{"/etc/passwd"}));
  EXPECT_TRUE(logged("writeOIP: file attach not made here, no flow line for `/etc/passwd'"));

  // The subject hides a control character inside the path, and the add is refused as a whole with
  // 0.
  ActiveMessage bad = netmail("2:5020/3", std::string("/tmp/a\x01^/etc/x"));
  bad.attributes |= kAttrFile;
  EXPECT_EQ(write_oip("OUT", bad, {}), 0);
  EXPECT_TRUE(itx("FIF").empty());
  EXPECT_EQ(itx("OIP").size(), 1u);  // the failed add wrote nothing
}

TEST_F(ConversionTest, AFileMergedOrLockedMeanwhileIsNeverWrittenAgain) {
  ASSERT_EQ(write_oip("OUT", netmail("2:5020/2", "one"), {}), 1);
  std::string first = itx("OIP")[0];
  fs::remove(first);  // merged and deleted by another script
  ASSERT_EQ(write_oip("OUT", netmail("2:5020/2", "two"), {}), 1);
  ASSERT_EQ(itx("OIP").size(), 1u);
  std::string second = itx("OIP")[0];
  // The remembered file is gone, so the next add has to start a new one under a name not used
  // before.
  EXPECT_NE(second, first);
  // Another process holds the lock (a merge in progress): a third file.
  int fd = ::open(second.c_str(), O_RDWR);
  // Zeroed because this kind of lock wants l_pid to be 0.
  struct flock fl = {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  // An open file description lock conflicts with other opens of the file even in the same process,
  // so the test can play the other process itself. A classic process lock would not get in the way
  // of write_oip here.
  ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &fl), 0);
  ASSERT_EQ(write_oip("OUT", netmail("2:5020/2", "three"), {}), 1);
  ::close(fd);
  ASSERT_EQ(itx("OIP").size(), 2u);
  EXPECT_EQ(subjects_in(slurp(second)), (std::vector<std::string>{"two"}));
}

TEST_F(ConversionTest, AppendsWhereTheTargetsMessagesEndAndSetsDamagedTargetsAside) {
  VORLA_REQUIRE_SHARED_PKT();
  // python-ftn-sample.pkt has zero bytes after its end marker.
  std::string sample = pkt_testing::real_packet("python-ftn-sample.pkt");
  spit(out_ + "139C0002.OUT", sample);
  std::string grunged = pkt_testing::packet_of({pkt_testing::raw_message("a", "b", "c", "d")});
  // The last byte belongs to the packet's end marker, so the packet no longer ends properly.
  grunged.back() = 'x';
  spit(out_ + "139C0003.OUT", grunged);
  ASSERT_EQ(write_oip("OUT", netmail("2:5020/2", "new"), {"Text\r"}), 1);
  ASSERT_EQ(write_oip("OUT", netmail("2:5020/3", "fresh"), {"Text\r"}), 1);
  // Saved before the merge, which deletes the file. Index 1 is the file for 2:5020/3, the second
  // one made.
  std::string body3 = slurp(itx("OIP")[1]);
  convert();

  std::string merged = slurp(out_ + "139C0002.OUT");
  pkt::LoadedPacket p;
  ASSERT_EQ(pkt::parse_packet(merged, p), pkt::PacketDamage::kNone);
  ASSERT_EQ(p.messages.size(), 2u);
  // messages[1].offset is where the old message ends. The bytes before it must be untouched, and
  // the new message must start there, not behind the zeros that followed the old end marker.
  EXPECT_EQ(merged.substr(0, p.messages[1].offset), sample.substr(0, p.messages[1].offset));
  EXPECT_EQ(subjects_in(merged, p.messages[1].offset), (std::vector<std::string>{"new"}));
  // The damaged packet is kept under another name and a new one is started, so nothing is appended
  // to bytes that cannot be parsed.
  EXPECT_EQ(slurp(out_ + "139C0003.BAD"), grunged);
  EXPECT_EQ(slurp(out_ + "139C0003.OUT"), body3 + std::string(2, '\0'));
  EXPECT_TRUE(logged_containing("grunged, renaming to"));
}

TEST_F(ConversionTest, BusySystemsAndFilesInUseWaitForTheNextRun) {
  ASSERT_EQ(write_oip("OUT", netmail("2:5020/2", "one"), {}), 1);
  ActiveMessage a = netmail("2:5020/2", "/tmp/x");
  a.attributes |= kAttrFile;
  ASSERT_EQ(write_oip("OUT", a, {}), 1);
  spit(out_ + "139c0002.bsy", "4711\n");
  std::vector<std::string> before = tree();
  convert();
  // With the flag in place a run changes nothing on disk, neither the targets nor the intermediate
  // files.
  EXPECT_EQ(tree(), before);
  EXPECT_EQ(state().messages_read, 2);
  EXPECT_TRUE(logged("Skipping busy system: 2:5020/2"));
  EXPECT_TRUE(logged("skipping busy system: 2:5020/2"));
  fs::remove(out_ + "139c0002.bsy");
  // A .csy alone holds the merge back too.
  spit(out_ + "139c0002.csy", "4711\n");
  convert();
  EXPECT_EQ(itx("OIP").size(), 1u);
  fs::remove(out_ + "139c0002.csy");
  convert();
  EXPECT_TRUE(itx("OIP").empty());
  EXPECT_TRUE(itx("FIF").empty());
  EXPECT_EQ(slurp(out_ + "139C0002.FLO"), "/tmp/x\r\n");
  EXPECT_TRUE(outbound::held_busy_flags().empty());
  EXPECT_FALSE(fs::exists(out_ + "139c0002.bsy"));
}

TEST_F(ConversionTest, WhatAKilledWriterLeftIsMergedUpToItsLastWholeMessageOrLine) {
  ASSERT_EQ(write_oip("OUT", netmail("2:5020/2", "whole"), {"Text\r"}), 1);
  ASSERT_EQ(write_oip("OUT", netmail("2:5020/2", "torn"), {"Text\r"}), 1);
  std::string ip = itx("OIP")[0];
  std::string bytes = slurp(ip);
  // Cutting three bytes reaches into the second message and leaves the first one complete.
  spit(ip, bytes.substr(0, bytes.size() - 3));
  std::string fif = make_dir("out.ITX") + "00000001.FIF";
  // The eight bytes of the head are zone 2, net 0x139C, which is 5020 with the low byte first, and
  // node 2. The length is given because the head contains NULs. The last line has no line end, so
  // it counts as torn and is dropped.
  spit(fif, std::string("\x02\0\x9c\x13\x02\0\0\0", 8) + "/tmp/a\r\n/tmp/b");
  spit(out_ + "139C0002.FLO", "/tmp/old");  // no line end: one is written first
  convert();
  EXPECT_EQ(subjects_in(slurp(out_ + "139C0002.OUT")), (std::vector<std::string>{"whole"}));
  EXPECT_EQ(slurp(out_ + "139C0002.FLO"), "/tmp/old\r\n/tmp/a\r\n");
  // The intermediate files are gone as well, torn rest included, so a later run does not try them
  // again.
  EXPECT_TRUE(tree() == (std::vector<std::string>{"out/139C0002.FLO", "out/139C0002.OUT"}));
}

TEST_F(ConversionTest, AFailedAppendCutsTheTargetBackAndKeepsTheIntermediateFile) {
  std::string target = pkt_testing::packet_of({pkt_testing::raw_message("a", "b", "old", "d")});
  for (testing_support::Faults::Op op : {testing_support::Faults::kWrite, testing_support::Faults::kFsync}) {
    for (int nth = 1; nth <= 3; ++nth) {
      SCOPED_TRACE(testing::Message() << "op " << op << " call " << nth);
      fs::remove_all(dir / "out.ITX");
      spit(out_ + "139C0002.OUT", target);
      // The ITX directory was just removed, so the remembered names must be forgotten for
      // write_oip to start afresh in each round.
      outbound::reset_oip_names();
      ASSERT_EQ(write_oip("OUT", netmail("2:5020/2", "new"), {"Text\r"}), 1);
      bool fired;
      {
        // The fault is in force only during the merge. It makes the given call of the chosen kind
        // fail, and fired is read before the object goes out of scope.
        testing_support::Faults faults(op, nth);
        convert();
        fired = faults.fired();
      }
      // The merge may need fewer calls than nth. Nothing failed then, and the round proves
      // nothing.
      if (!fired) continue;
      std::string now = slurp(out_ + "139C0002.OUT");
      if (itx("OIP").empty()) {  // the failure hit after the merge was safe
        EXPECT_EQ(subjects_in(now), (std::vector<std::string>{"old", "new"}));
      } else {
        // The intermediate file tells which state is right. While it exists the target must be as
        // before, since the next run will append the message again.
        EXPECT_EQ(now, target);
      }
      EXPECT_FALSE(fs::exists(out_ + "139c0002.bsy"));
    }
  }
}

TEST_F(ConversionTest, AMergeKilledBeforeItDeletedItsFileIsNotMergedTwice) {
  ASSERT_EQ(write_oip("OUT", netmail("2:5020/2", "once"), {"Text\r"}), 1);
  ActiveMessage a = netmail("2:5020/2", "/tmp/x");
  a.attributes |= kAttrFile;
  a.status = kStatusDummyattach;
  ASSERT_EQ(write_oip("OUT", a, {}), 1);
  std::string ip = itx("OIP")[0], fif = itx("FIF")[0];
  // The bytes are saved because convert deletes both files, and the test puts them back to imitate
  // a merge that was interrupted.
  std::string ip_bytes = slurp(ip), fif_bytes = slurp(fif);
  convert();
  std::string packet = slurp(out_ + "139C0002.OUT"), flow = slurp(out_ + "139C0002.FLO");
  // The files as a merge killed after writing the targets leaves them.
  spit(ip, ip_bytes + outbound::merge_record(58));
  spit(fif, fif_bytes + outbound::merge_record(0));
  convert();
  EXPECT_EQ(slurp(out_ + "139C0002.OUT"), packet);
  EXPECT_EQ(slurp(out_ + "139C0002.FLO"), flow);
  EXPECT_TRUE(itx("OIP").empty());
  EXPECT_TRUE(itx("FIF").empty());
  // Killed before the targets were written: merged now, once.
  fs::remove(out_ + "139C0002.OUT");
  fs::remove(out_ + "139C0002.FLO");
  // Same files and records, but the targets are missing. The record alone does not prove that the
  // merge was done, so the content has to be written this time.
  spit(ip, ip_bytes + outbound::merge_record(58));
  spit(fif, fif_bytes + outbound::merge_record(0));
  convert();
  EXPECT_EQ(slurp(out_ + "139C0002.OUT"), packet);
  EXPECT_EQ(slurp(out_ + "139C0002.FLO"), flow);
}

TEST_F(ConversionTest, NothingIsAppendedAfterTheRecordOfAMerge) {
  ASSERT_EQ(write_oip("OUT", netmail("2:5020/2", "one"), {}), 1);
  std::string first = itx("OIP")[0];
  // A message added behind the record could be taken for part of the merge already begun, so the
  // next add has to go to a second file and leave this one as it is.
  std::string marked = slurp(first) + outbound::merge_record(58);
  spit(first, marked);
  ASSERT_EQ(write_oip("OUT", netmail("2:5020/2", "two"), {}), 1);
  EXPECT_EQ(slurp(first), marked);
  ASSERT_EQ(itx("OIP").size(), 2u);
  convert();
  // Both files are merged in the order of the adds. The first has a record but no target yet, so
  // its message is still due.
  EXPECT_EQ(subjects_in(slurp(out_ + "139C0002.OUT")), (std::vector<std::string>{"one", "two"}));
}

TEST_F(ConversionTest, BrakeNames) {
  ASSERT_EQ(write_oip("OUT", netmail("2:5020/2.7", "one", kFlavourCrash), {}), 1);
  ActiveMessage a = netmail("2:5020/2", "/tmp/x");
  a.attributes |= kAttrFile;
  ASSERT_EQ(write_oip("OUT", a, {}), 1);
  // With brake the names spell out zone, net, node and point in decimal, then the flavour and Mail
  // or List. The point's packet lies in the same directory and not in one of its own.
  convert(true);
  EXPECT_EQ(tree(), (std::vector<std::string>{"out/fidonet.2.5020.2.0.Normal.List",
                                               "out/fidonet.2.5020.2.0.Normal.Mail",
                                               "out/fidonet.2.5020.2.7.Crash.Mail"}));
}

}  // namespace
}  // namespace vorla::outbound_testing
