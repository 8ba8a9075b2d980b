// The pkt area back end on scratch directories: packets passed through, killed,
// changed and closed half read; damaged packets put aside; new packets with their
// header, password, size limit and file boxes; and the failures that must keep
// every message somewhere.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "bases/bases_fixture.h"
#include "bases/pkt/packet_file.h"
#include "bases/pkt/packet_header.h"
#include "bases/pkt/packet_names.h"
#include "bases/pkt/pkt_base.h"
#include "bases/pkt/pkt_fixture.h"
#include "config/blocks.h"
#include "message/attributes.h"
#include "support/faults.h"
#include "package/globals.h"

namespace vorla::pkt_testing {
namespace {

namespace fs = std::filesystem;
using namespace vorla::pkt;
using bases_testing::BasesTest;
using testing_support::slurp;
using testing_support::spit;

std::vector<std::string> files_in(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

ino_t inode_of(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The messages of the packet file at path, as texts; fails the test when it is no
// packet.
std::vector<std::string> texts_of(const std::string& path) {
  std::string bytes = slurp(path);
  LoadedPacket p;
  EXPECT_EQ(parse_packet(bytes, p), PacketDamage::kNone) << path;
  std::vector<std::string> out;
  for (const MessageSpan& s : p.messages) {
    PackedMessage m;
    decode_packed_message(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                          s.offset, m);
    out.emplace_back(m.text);
  }
  return out;
}

class PktBaseTest : public BasesTest {
 protected:
  void SetUp() override {
    BasesTest::SetUp();
    packet_name_cache().clear();
    set_fbox_override(std::nullopt);
  }
  void TearDown() override {
    base_.reset();
    set_fbox_override(std::nullopt);
    packet_name_cache().clear();
    BasesTest::TearDown();
  }
  std::string define_pkt(const std::string& name, const std::string& tag,
                         const std::string& options = "") {
    std::string path = make_dir(name);
    def_pkt_area(path + " " + tag + (options.empty() ? "" : " " + options), "test,");
    return path;
  }
  void block(const char* type, const std::string& tag, const std::string& line) {
    parse_block_line(find_block_type(type), tag, line, "test,");
  }
  PktBase& open(const std::string& tag) {
    base_ = std::make_unique<PktBase>();
    AreaContext context;
    context.kind = kPktArea;
    context.tag = tag;
    context.path = find_pkt_area(tag)->path;
    context.prefix = "REXX (ReadMsg),";
    std::size_t count = 99;
    EXPECT_TRUE(base_->select(context, count).ok());
    EXPECT_EQ(count, 0u);
    return *base_;
  }
  // Reads every message of the area; each goes through what (a change of the
  // message, a kill, nothing) and is written back when not killed, as the cursor
  // does. Returns the subjects read.
  std::vector<std::string> read_all(
      PktBase& base, const std::function<bool(HeldMessage&)>& what = [](HeldMessage&) { return true; }) {
    std::vector<std::string> subjects;
    HeldMessage held;
    ReadResult r;
    for (;;) {
      held = HeldMessage();
      BaseStatus s = base.read_next("REXX (ReadMsg),", held, r);
      if (s.code == BaseCode::kEnd) break;
      EXPECT_TRUE(s.ok());
      EXPECT_EQ(r.number, static_cast<long>(subjects.size()) + 1);
      subjects.push_back(held.message.subject.str());
      if (what(held)) {
        base.update(held.message, held.text_lines);
      } else {
        EXPECT_TRUE(base.kill().ok());
      }
    }
    return subjects;
  }
  std::unique_ptr<PktBase> base_;
};

// All 15 real packets read through an area with nothing changed: every file is
// left as it was, not even rewritten, and the packets are read in name order
// whatever the case of the names.
TEST_F(PktBaseTest, RealPacketsPassedThroughStayByteIdentical) {
  VORLA_REQUIRE_SHARED_PKT();
  std::string d = define_pkt("in", "IN");
  std::vector<std::pair<std::string, std::string>> placed;
  std::size_t total = 0;
  int i = 0;
  for (const RealPacket& rp : real_packets()) {
    // Alternate the case so that a byte-order listing would come out differently.
    std::string name = (i % 2 ? "P" : "p") + std::to_string(10 + i) + (i % 3 ? ".PKT" : ".pkt");
    ++i;
    spit(d + name, real_packet(rp.name));
    placed.emplace_back(name, rp.name);
    total += rp.messages;
  }
  std::map<std::string, ino_t> inodes;
  for (const auto& [name, real] : placed) inodes[name] = inode_of(d + name);
  PktBase& base = open("IN");
  std::vector<std::string> order;
  std::size_t read = read_all(base, [&](HeldMessage&) {
                       const std::string& file = base.cursor().current_file;
                       if (order.empty() || order.back() != file) order.push_back(file);
                       return true;
                     }).size();
  base.close(true);
  EXPECT_EQ(read, total);
  std::vector<std::string> expected;
  for (const auto& [name, real] : placed) expected.push_back(name);
  EXPECT_EQ(order, expected);
  for (const auto& [name, real] : placed) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(slurp(d + name) == real_packet(real));
    EXPECT_EQ(inode_of(d + name), inodes[name]);
  }
  EXPECT_TRUE(logged("select_pkt_area: search for pattern: `" + d + "*.PKT'"));
}

TEST_F(PktBaseTest, FieldsOfAMessageReadFromARealPacket) {
  VORLA_REQUIRE_SHARED_PKT();
  std::string d = define_pkt("in", "IN");
  spit(d + "a.pkt", real_packet("fsxnet/bundle.pkt"));
  PktBase& base = open("IN");
  HeldMessage held;
  ReadResult r;
  ASSERT_TRUE(base.read_next("REXX (ReadMsg),", held, r).ok());
  EXPECT_EQ(held.message.from_name.str(), "ibbslastcall");
  EXPECT_EQ(held.message.to_name.str(), "All");
  EXPECT_EQ(held.message.date.str(), "15 Aug 25  14:41:09");
  FidoAddress route;
  ASSERT_TRUE(base.container_route(route));
  EXPECT_EQ(format_address(route), "21:1/100");  // zone from the type 2 header's 34/36
  EXPECT_TRUE(logged("Opening 2+ Pkt `" + d + "a.pkt'  from 21:1/141 to 21:1/100"));
  base.close(true);
  EXPECT_TRUE(slurp(d + "a.pkt") == real_packet("fsxnet/bundle.pkt"));
}

TEST_F(PktBaseTest, KillingEveryMessageDeletesThePacket) {
  std::string d = define_pkt("in", "IN");
  spit(d + "a.pkt", packet_of({raw_message("All", "Me", "one", echo_text("1")),
                               raw_message("All", "Me", "two", echo_text("2"))}));
  PktBase& base = open("IN");
  EXPECT_EQ(read_all(base, [](HeldMessage&) { return false; }).size(), 2u);
  EXPECT_FALSE(fs::exists(d + "a.pkt"));
  EXPECT_TRUE(logged("update_pkt: kill empty file `" + d + "a.pkt'"));
}

// Killing one message rewrites the packet with the others byte for byte, its
// header as it was, its mode kept, and no temporary file left behind.
TEST_F(PktBaseTest, KillingOneMessageRewritesTheRestByteForByte) {
  std::string d = define_pkt("in", "IN");
  std::string m1 = raw_message("All", "Me", "one", echo_text("1"));
  std::string m2 = raw_message("All", "Me", "two", echo_text("2"));
  std::string m3 = raw_message("All", "Me", "three", echo_text("3"));
  spit(d + "a.pkt", packet_of({m1, m2, m3}) + "junk");
  ASSERT_EQ(::chmod((d + "a.pkt").c_str(), 0640), 0);
  PktBase& base = open("IN");
  read_all(base, [](HeldMessage& h) { return h.message.subject.str() != "two"; });
  EXPECT_EQ(slurp(d + "a.pkt"), packet_of({m1, m3}));
  struct stat st;
  ASSERT_EQ(::stat((d + "a.pkt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(files_in(d), std::vector<std::string>{"a.pkt"});
}

// A changed message leaves its packet for another packet of the same directory,
// which keeps the origin of the packet it came from.
TEST_F(PktBaseTest, ChangedMessageMovesToAnotherPacketOfTheDirectory) {
  std::string d = define_pkt("in", "IN");
  spit(d + "a.pkt", packet_of({raw_message("All", "Me", "one", echo_text("1")),
                               raw_message("All", "Me", "two", echo_text("2"))}));
  PktBase& base = open("IN");
  read_all(base, [](HeldMessage& h) {
    if (h.message.subject.str() == "two") {
      h.message.subject = "changed";
      h.message.status |= kStatusChanged;
      parse_address("2:5020/77", h.message.route_to);
    }
    return true;
  });
  base.close(true);
  EXPECT_EQ(texts_of(d + "a.pkt"), std::vector<std::string>{echo_text("1")});
  std::vector<std::string> files = files_in(d);
  ASSERT_EQ(files.size(), 2u);
  std::string other = files[0] == "a.pkt" ? files[1] : files[0];
  EXPECT_EQ(texts_of(d + other), std::vector<std::string>{echo_text("2")});
  std::string bytes = slurp(d + other);
  PacketHeader h = decode_packet_header(reinterpret_cast<const std::uint8_t*>(bytes.data()));
  EXPECT_EQ(format_address(packet_origin(h)), "2:5020/1");
  EXPECT_EQ(format_address(packet_destination(h)), "2:5020/77");
}

// When the changed message cannot be written elsewhere it stays where it was, as
// it was: here the cached packet name is a directory.
TEST_F(PktBaseTest, ChangedMessageWhoseWriteFailsIsKept) {
  std::string d = define_pkt("in", "IN");
  std::string original = packet_of({raw_message("All", "Me", "one", echo_text("1"))});
  spit(d + "a.pkt", original);
  fs::create_directory(d + "TAKEN.PKT");
  FidoAddress to, from;
  parse_address("2:5020/77", to);
  parse_address("2:5020/1", from);
  packet_name_cache().push_back({to, from, "TAKEN.PKT", d, 0});
  PktBase& base = open("IN");
  HeldMessage held;
  ReadResult r;
  ASSERT_TRUE(base.read_next("REXX (ReadMsg),", held, r).ok());
  held.message.status |= kStatusChanged;
  held.message.route_to = to;
  EXPECT_FALSE(base.update(held.message, held.text_lines).ok());
  base.close(true);
  EXPECT_EQ(slurp(d + "a.pkt"), original);
  EXPECT_TRUE(logged("update_msg: failed to update mail in pkt area"));
  EXPECT_TRUE(logged("update_msg: message kept unchanged in `" + d + "a.pkt'"));
}

// Damaged packets get a .BAD name, never over an existing one; reading goes on.
TEST_F(PktBaseTest, DamagedPacketsAreRenamedBadWithoutReplacingAnother) {
  std::string d = define_pkt("in", "IN");
  std::string good = packet_of({raw_message("All", "Me", "good", echo_text("g"))});
  spit(d + "a.pkt", good.substr(0, 58) + std::string(2, '\0'));  // 60 bytes
  spit(d + "a.bad", "an earlier bad packet");
  spit(d + "b.pkt", good.substr(0, good.size() - 1));  // last byte cut
  spit(d + "c.pkt", good);
  PktBase& base = open("IN");
  EXPECT_EQ(read_all(base), std::vector<std::string>{"good"});
  EXPECT_EQ(slurp(d + "a.bad"), "an earlier bad packet");
  EXPECT_EQ(slurp(d + "b.BAD"), good.substr(0, good.size() - 1));
  EXPECT_EQ(slurp(d + "c.pkt"), good);
  std::vector<std::string> files = files_in(d);
  ASSERT_EQ(files.size(), 4u);  // a.bad, b.BAD, c.pkt and the unique name
  std::string unique;
  for (const std::string& f : files)
    if (f != "a.bad" && f != "b.BAD" && f != "c.pkt") unique = f;
  EXPECT_EQ(unique.size(), 12u);
  EXPECT_EQ(unique.substr(8), ".BAD");
  EXPECT_EQ(slurp(d + unique).size(), 60u);
  EXPECT_TRUE(logged("read_pkt error: incorrect length of file: `" + d + "a.pkt'"));
  EXPECT_TRUE(logged("read_pkt error: grunged pkt/?ut file: `" + d + "b.pkt'"));
  EXPECT_TRUE(logged("REXX (ReadMsg), error reading file `" + d + "b.pkt'"));
}

// The real packet with zero bytes after its end marker is read, and passing its
// one message on (or moving it away) never makes it a .BAD.
TEST_F(PktBaseTest, JunkAfterTheEndMarkerIsNoDamage) {
  VORLA_REQUIRE_SHARED_PKT();
  std::string d = define_pkt("in", "IN");
  spit(d + "s.pkt", real_packet("python-ftn-sample.pkt"));
  PktBase& base = open("IN");
  EXPECT_EQ(read_all(base, [](HeldMessage&) { return false; }).size(), 1u);
  EXPECT_TRUE(files_in(d).empty());
}

TEST_F(PktBaseTest, ClosingHalfWayKeepsTheUnreadRest) {
  std::string d = define_pkt("in", "IN");
  std::string m1 = raw_message("All", "Me", "one", echo_text("1"));
  std::string m2 = raw_message("All", "Me", "two", echo_text("2"));
  std::string m3 = raw_message("All", "Me", "three", echo_text("3"));
  spit(d + "a.pkt", packet_of({m1, m2, m3}));
  PktBase& base = open("IN");
  HeldMessage held;
  ReadResult r;
  ASSERT_TRUE(base.read_next("REXX (ReadMsg),", held, r).ok());
  ASSERT_TRUE(base.kill().ok());
  held = HeldMessage();
  ASSERT_TRUE(base.read_next("REXX (ReadMsg),", held, r).ok());  // two stays in memory
  base.close(true);
  EXPECT_EQ(slurp(d + "a.pkt"), packet_of({m2, m3}));
}

// A message that leaves memory neither written back nor killed (a Move whose add
// failed drops only the copy in memory) stays in its packet.
TEST_F(PktBaseTest, MessageDroppedFromMemoryStaysInItsPacket) {
  std::string d = define_pkt("in", "IN");
  std::string m1 = raw_message("All", "Me", "one", echo_text("1"));
  std::string m2 = raw_message("All", "Me", "two", echo_text("2"));
  spit(d + "a.pkt", packet_of({m1, m2}));
  PktBase& base = open("IN");
  HeldMessage held;
  ReadResult r;
  ASSERT_TRUE(base.read_next("REXX (ReadMsg),", held, r).ok());  // one: dropped
  ASSERT_TRUE(base.read_next("REXX (ReadMsg),", held, r).ok());  // two: killed
  ASSERT_TRUE(base.kill().ok());
  EXPECT_EQ(base.read_next("REXX (ReadMsg),", held, r).code, BaseCode::kEnd);
  EXPECT_EQ(slurp(d + "a.pkt"), packet_of({m1}));
}

TEST_F(PktBaseTest, UnreadableDateIsReplacedByNow) {
  std::string d = define_pkt("in", "IN");
  std::string m = raw_message("All", "Me", "one", echo_text("1"), "yesterday noon");
  spit(d + "a.pkt", packet_of({m}));
  PktBase& base = open("IN");
  HeldMessage held;
  ReadResult r;
  std::time_t before = std::time(nullptr);
  ASSERT_TRUE(base.read_next("REXX (ReadMsg),", held, r).ok());
  EXPECT_GE(held.message.time, before - 1);
  EXPECT_LE(held.message.time, std::time(nullptr) + 1);
  EXPECT_TRUE(logged("read_pkt_msg error: invalid date `yesterday noon', set current"));
  base.update(held.message, held.text_lines);
  base.close(true);
  EXPECT_EQ(slurp(d + "a.pkt"), packet_of({m}));  // passed on as it was
}

// A packet another program removed while we read it is not brought back.
TEST_F(PktBaseTest, PacketRemovedMeanwhileIsNotBroughtBack) {
  std::string d = define_pkt("in", "IN");
  spit(d + "a.pkt", packet_of({raw_message("All", "Me", "one", echo_text("1")),
                               raw_message("All", "Me", "two", echo_text("2"))}));
  PktBase& base = open("IN");
  HeldMessage held;
  ReadResult r;
  ASSERT_TRUE(base.read_next("REXX (ReadMsg),", held, r).ok());
  fs::remove(d + "a.pkt");  // a tosser took it
  ASSERT_TRUE(base.kill().ok());
  base.close(true);
  EXPECT_TRUE(files_in(d).empty());
}

// A full disk (here a file size limit) while the packet is rewritten keeps the
// original and leaves no temporary file.
TEST_F(PktBaseTest, FullDiskDuringARewriteKeepsTheOriginal) {
  std::string d = define_pkt("in", "IN");
  std::string big(3000, 'x');
  std::string original = packet_of({raw_message("All", "Me", "one", big + "\r"),
                                    raw_message("All", "Me", "two", big + "\r")});
  spit(d + "a.pkt", original);
  auto drop_first = [&] {
    PktBase base;
    AreaContext context;
    context.kind = kPktArea;
    context.tag = "IN";
    context.path = d;
    std::size_t count = 0;
    base.select(context, count);
    HeldMessage held;
    ReadResult r;
    base.read_next("REXX (ReadMsg),", held, r);
    base.kill();  // drop one, so the rest must be written back
    base.close(true);
  };
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim {1000, 1000};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    drop_first();
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_EQ(slurp(d + "a.pkt"), original);
  EXPECT_EQ(files_in(d), std::vector<std::string>{"a.pkt"});
  // With room on the disk the same run does rewrite it.
  drop_first();
  EXPECT_EQ(texts_of(d + "a.pkt"), std::vector<std::string>{big + "\r"});
}

// Each write, fsync and rename of a pass that moves one message and kills another
// fails in turn: the packet is always the old one or the new one, every message
// is still somewhere (at most twice), and no temporary file is left.
TEST_F(PktBaseTest, EveryFailedCallOfARewriteKeepsEveryMessage) {
  using testing_support::Faults;
  for (Faults::Op op : {Faults::kWrite, Faults::kFsync, Faults::kRename}) {
    for (int nth = 1;; ++nth) {
      SCOPED_TRACE(testing::Message() << "op " << op << " call " << nth);
      std::filesystem::remove_all(dir / "in");
      reset_areas();
      packet_name_cache().clear();
      std::string d = define_pkt("in", "IN");
      std::string original = packet_of({raw_message("All", "Me", "one", echo_text("1")),
                                        raw_message("All", "Me", "two", echo_text("2")),
                                        raw_message("All", "Me", "three", echo_text("3"))});
      spit(d + "a.pkt", original);
      bool fired = false;
      {
        Faults faults(op, nth);
        PktBase& base = open("IN");
        read_all(base, [](HeldMessage& h) {
          if (h.message.subject.str() == "one") return false;  // killed
          if (h.message.subject.str() == "two") {
            h.message.status |= kStatusChanged;
            parse_address("2:5020/77", h.message.route_to);
          }
          return true;
        });
        base.close(true);
        fired = faults.fired();
      }
      // The old packet, the new one, or (when the moved message could not be
      // written) the new one still holding it.
      std::string now = slurp(d + "a.pkt");
      std::string two = raw_message("All", "Me", "two", echo_text("2"));
      std::string three = raw_message("All", "Me", "three", echo_text("3"));
      EXPECT_TRUE(now == original || now == packet_of({three}) || now == packet_of({two, three}));
      std::map<std::string, int> seen;
      for (const std::string& f : files_in(d)) {
        ASSERT_EQ(f.find(".tmp"), std::string::npos) << f;
        for (const std::string& t : texts_of(d + f)) ++seen[t];
      }
      EXPECT_GE(seen[echo_text("2")], 1);
      EXPECT_LE(seen[echo_text("2")], 2);
      EXPECT_EQ(seen[echo_text("3")], 1);
      if (!fired) break;
    }
  }
}

// ---- New packets ----------------------------------------------------------------

ActiveMessage message_to(const std::string& to) {
  ActiveMessage m;
  parse_address(to, m.to_address);
  m.route_to = m.to_address;
  parse_address("2:5020/1", m.from_address);
  m.to_name = "Sysop";
  m.from_name = "Me";
  m.subject = "hello";
  m.date = "22 Dec 26  10:00:00";
  return m;
}

// A message for an area that is not being read gets a new 2+ header from the own
// address to route_to, with the password of the area's PASSWORDADDRESS block.
TEST_F(PktBaseTest, NewPacketHeaderCarriesTheDestinationsPassword) {
  block("PASSWORDADDRESS", "PW", "SECRET12 2:5020/2");
  block("PASSWORDADDRESS", "PW", "OTHER 2:5020/3");
  std::string d = define_pkt("out", "OUT", "PW");
  ActiveMessage m = message_to("2:5020/3");
  TextLines text = {"Hello\r"};
  ASSERT_EQ(add_to_pkt_area("OUT", m, text), 1);
  std::vector<std::string> files = files_in(d);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].size(), 12u);
  EXPECT_EQ(files[0].substr(8), ".PKT");
  std::string bytes = slurp(d + files[0]);
  PacketHeader h = decode_packet_header(reinterpret_cast<const std::uint8_t*>(bytes.data()));
  EXPECT_TRUE(is_type2plus(h));
  EXPECT_EQ(packet_password(h), "OTHER");
  EXPECT_EQ(format_address(packet_origin(h)), "2:5020/1");
  EXPECT_EQ(format_address(packet_destination(h)), "2:5020/3");
  EXPECT_EQ(h.product_low, 0x41);
  EXPECT_EQ(h.revision_minor, 32);
  EXPECT_LE(h.month, 11);
  EXPECT_EQ(texts_of(d + files[0]), std::vector<std::string>{"Hello\r"});
  for (const std::string& line : log_texts()) EXPECT_EQ(line.find("OTHER"), std::string::npos) << line;
  // Another message to the same node goes into the same packet.
  ASSERT_EQ(add_to_pkt_area("OUT", m, {"Again\r"}), 1);
  EXPECT_EQ(files_in(d).size(), 1u);
  EXPECT_EQ(texts_of(d + files[0]), (std::vector<std::string>{"Hello\r", "Again\r"}));
}

TEST_F(PktBaseTest, PointOwnAddressWritesNet65535AndTheAuxiliaryNet) {
  ActiveMessage m = message_to("2:5020/2");
  FidoAddress own;
  parse_address("2:5020/1.7", own);
  PacketHeader h = make_pkt_header(m, own, "NONE");
  EXPECT_EQ(h.orig_net, 0xFFFF);
  EXPECT_EQ(h.aux_net, 5020);
  EXPECT_EQ(h.orig_point, 7);
  EXPECT_EQ(format_address(packet_origin(h)), "2:5020/1.7");
}

// With a PKTLENGTH limit of 10000 the messages fill one packet until the next one
// would pass the limit (the header counted once), then a new packet starts.
TEST_F(PktBaseTest, PktLengthLimitStartsANewPacket) {
  block("PKTLENGTH", "LEN", "10000 2:5020/*");
  std::string d = define_pkt("out", "OUT", "LEN");
  ActiveMessage m = message_to("2:5020/2");
  TextLines text = {std::string(2000 - 38 - 5 - 2 - 5, 'x')};  // 2000 bytes each with the strings
  ASSERT_EQ(message_packet_length(m.to_name.str(), m.from_name.str(), m.subject.str(), text), 2000u);
  for (int i = 0; i < 6; ++i) ASSERT_EQ(add_to_pkt_area("OUT", m, text), 1);
  std::vector<std::string> files = files_in(d);
  ASSERT_EQ(files.size(), 2u);
  // 58 + 4 * 2000 = 8058; a fifth would make 10058.
  EXPECT_EQ(texts_of(d + files[0]).size(), 4u);
  EXPECT_EQ(texts_of(d + files[1]).size(), 2u);
  // Another destination is not limited.
  for (int i = 0; i < 6; ++i) ASSERT_EQ(add_to_pkt_area("OUT", message_to("3:1/1"), text), 1);
  EXPECT_EQ(files_in(d).size(), 3u);
}

TEST_F(PktBaseTest, FileBoxDirectories) {
  std::string t = define_pkt("t", "TBOX", "t-box");
  std::string b = define_pkt("b", "BBOX", "b-box");
  ActiveMessage m = message_to("2:5020/2.3");
  m.flavour = kFlavourHold;
  ASSERT_EQ(add_to_pkt_area("TBOX", m, {"x\r"}), 1);
  ASSERT_EQ(add_to_pkt_area("BBOX", m, {"x\r"}), 1);
  m.flavour = kFlavourCrash;
  ASSERT_EQ(add_to_pkt_area("BBOX", m, {"x\r"}), 1);
  EXPECT_EQ(files_in(t), std::vector<std::string>{"2.5020.2.3.H"});
  EXPECT_EQ(files_in(b), (std::vector<std::string>{"fidonet.2.5020.2.3.Crash",
                                                    "fidonet.2.5020.2.3.Hold"}));
  EXPECT_EQ(files_in(b + "fidonet.2.5020.2.3.Crash").size(), 1u);
  set_fbox_override("override");
  ASSERT_EQ(add_to_pkt_area("TBOX", m, {"x\r"}), 1);
  EXPECT_EQ(files_in(t), (std::vector<std::string>{"2.5020.2.3.H", "override"}));
}

// An append to a packet whose last two bytes are no end marker leaves it alone
// and starts a new packet.
TEST_F(PktBaseTest, AppendNeverBreaksAPacket) {
  std::string d = define_pkt("out", "OUT");
  ActiveMessage m = message_to("2:5020/2");
  ASSERT_EQ(add_to_pkt_area("OUT", m, {"one\r"}), 1);
  std::string first = files_in(d)[0];
  std::string grown = slurp(d + first) + "xx";  // someone else is writing it
  spit(d + first, grown);
  ASSERT_EQ(add_to_pkt_area("OUT", m, {"two\r"}), 1);
  EXPECT_EQ(slurp(d + first), grown);
  std::vector<std::string> files = files_in(d);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(texts_of(d + (files[0] == first ? files[1] : files[0])), std::vector<std::string>{"two\r"});
  EXPECT_TRUE(logged("write_pkt_msg: `" + d + first + "' does not end a packet, not appended"));
}

// Two writers appending to one packet at once wrote at the same end, one message
// over the other. An append takes the lock a writer of ours holds on a packet it
// changes; a packet that stays locked (here by another process) is left alone and
// the message starts a new packet.
TEST_F(PktBaseTest, APacketAnotherWriterHoldsIsLeftAlone) {
  std::string d = define_pkt("out", "OUT");
  ActiveMessage m = message_to("2:5020/2");
  ASSERT_EQ(add_to_pkt_area("OUT", m, {"one\r"}), 1);
  std::string first = files_in(d)[0];
  std::string before = slurp(d + first);
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(done[1]);
    int fd = ::open((d + first).c_str(), O_RDWR);
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fd < 0 || fcntl(fd, F_OFD_SETLK, &lock) != 0) _exit(1);
    char c = 'x';
    if (write(ready[1], &c, 1) != 1) _exit(1);
    (void)read(done[0], &c, 1);  // until the parent is through
    _exit(0);
  }
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(add_to_pkt_area("OUT", m, {"two\r"}), 1);
  close(done[1]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(slurp(d + first), before);
  std::vector<std::string> files = files_in(d);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(texts_of(d + (files[0] == first ? files[1] : files[0])), std::vector<std::string>{"two\r"});
  EXPECT_TRUE(logged("write_pkt_msg: `" + d + first + "' is in use by another process"));
  for (int fd : {ready[0], ready[1], done[0]}) close(fd);
}

// The append writes the message behind the old end marker first and turns it into
// the message's type last: a packet cut at any byte of the append reads as the old
// packet (the bytes behind its end marker ignored) or the new one.
TEST_F(PktBaseTest, EveryCutOfAnAppendIsAValidPacket) {
  std::string d = define_pkt("out", "OUT");
  ActiveMessage m = message_to("2:5020/2");
  ASSERT_EQ(add_to_pkt_area("OUT", m, {"one\r"}), 1);
  std::string name = files_in(d)[0];
  std::string before = slurp(d + name);
  ASSERT_EQ(add_to_pkt_area("OUT", m, {"two\r"}), 1);
  std::string after = slurp(d + name);
  ASSERT_GT(after.size(), before.size());
  // The state after each write but the last: old bytes, then a prefix of the tail.
  std::string tail = after.substr(before.size());
  for (std::size_t cut = 0; cut <= tail.size(); ++cut) {
    std::string state = before + tail.substr(0, cut);
    LoadedPacket p;
    ASSERT_EQ(parse_packet(state, p), PacketDamage::kNone) << cut;
    EXPECT_EQ(p.messages.size(), 1u);
  }
  LoadedPacket p;
  ASSERT_EQ(parse_packet(after, p), PacketDamage::kNone);
  EXPECT_EQ(p.messages.size(), 2u);
}

TEST_F(PktBaseTest, PasswordLookupLogsWithoutThePassword) {
  block("PASSWORDADDRESS", "PW", "HUSH 2:5020/2");
  define_pkt("out", "OUT", "PW");
  FidoAddress a;
  parse_address("2:5020/2", a);
  EXPECT_EQ(packet_password_for("OUT", a), "HUSH");
  parse_address("2:5020/9", a);
  EXPECT_EQ(packet_password_for("OUT", a), "");
  EXPECT_EQ(fetch_passw("NOSUCH", a), "");
  EXPECT_TRUE(logged("binkarea_to_passwtag: no password block defined for binkarea `OUT'"));
  EXPECT_TRUE(logged("pktarea_to_passwtag: password block `PW' found for binkarea `OUT'"));
  EXPECT_TRUE(logged("fetch_passw: password found for `2:5020/2'"));
  EXPECT_TRUE(logged(
      "fetch_password error: can`t find password data block `NOSUCH' for current binkarea"));
  for (const std::string& line : log_texts()) EXPECT_EQ(line.find("HUSH"), std::string::npos) << line;
}

}  // namespace
}  // namespace vorla::pkt_testing
