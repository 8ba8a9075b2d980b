// VERSION9 indexes: compiled from the real nodelists and small fixtures, searched
// for zone, region and hub, and every damaged index refused.
#include <gtest/gtest.h>

#include <filesystem>

#include "address/uplinks.h"
#include "nodelist/nodelist_fixture.h"
#include "nodelist/v9_index.h"
#include "util/endian.h"

namespace vorla {
namespace {

namespace fs = std::filesystem;

// Compiles nodelists into VERSION9 index files through the configuration keyword and asks the
// resulting block for addresses. Most checks go through v9_lookup, which fills a V9Listing with
// zone, region and hub. Others load or parse the index file directly to see the search's return
// codes or the loader's refusals. The later tests change the index file on disk between look-ups,
// since the answer has to follow the file and not an earlier read of it.
class V9Test : public NodelistTest {
 protected:
  struct Expect {
    const char* address;
    bool listed;
    std::uint16_t zone, region, hub;
  };
  void check(const std::vector<Expect>& table, std::size_t block = 0) {
    for (const Expect& e : table) {
      V9Listing l;
      bool listed = nodelists().v9_lookup(block, addr(e.address), l);
      EXPECT_EQ(listed, e.listed) << e.address;
      // The numbers are compared only when the address was both found and expected, so a wrong
      // listing gives one failure instead of several about fields nobody filled.
      if (!listed || !e.listed) continue;
      EXPECT_EQ(l.zone, e.zone) << e.address;
      EXPECT_EQ(l.region, e.region) << e.address;
      EXPECT_EQ(l.hub, e.hub) << e.address;
    }
  }
};

TEST_F(V9Test, FidonetAndFsxnetInOneEntry) {
  SKIP_WITHOUT_SHARED_DATA();
  ASSERT_TRUE(copy_shared("NODELIST.299"));
  ASSERT_TRUE(copy_shared("FSXNET.220"));
  Outcome o = define("VERSION9", "V9", "v9 " + home.dir() + " NODELIST FSXNET");
  ASSERT_FALSE(o.fatal) << o.what;
  // The definition says just NODELIST, and the log shows it was resolved to the file with the
  // extension .299.
  EXPECT_NE(o.out.find("compiling:`" + home.dir() + "NODELIST.299'"), std::string::npos);
  EXPECT_NE(o.out.find("end of argument parsing\n"), std::string::npos);
  // A hub carries its own number, so 1:109/500 answers hub 500 just like 1:109/567 below it, while
  // 1:109/41 belongs to no hub and answers 0. In a zone's own net the region is the zone number,
  // as for 1:1/19.
  check({
      {"1:109/567", true, 1, 13, 500},
      {"1:109/500", true, 1, 13, 500},
      {"1:109/41", true, 1, 13, 0},
      {"1:109/0", true, 1, 13, 0},
      {"1:102/127", true, 1, 10, 0},  // Down nodes are listed here
      {"1:132/362", true, 1, 16, 0},  // and Hold nodes
      {"1:1/19", true, 1, 1, 0},      // the zone's own net
      {"1:13/0", true, 1, 13, 0},
      {"2:5020/620", true, 2, 50, 101},
      {"21:1/100", true, 21, 21, 100},
      {"21:1/103", true, 21, 21, 100},
      {"21:21/0", true, 21, 21, 0},
      {"1:109/9999", false, 0, 0, 0},
      {"2:109/567", false, 0, 0, 0},
      {"1:0/1", false, 0, 0, 0},
      // Zone 0: the nets of that number in ascending zone order.
      {"0:1/19", true, 1, 1, 0},
      {"0:1/100", true, 21, 21, 100},  // no 1:1/100, so fsxNet's
      {"0:4/100", true, 21, 21, 100},
      // Each file ends with a net 65535 in its last zone.
      {"4:65535/0", true, 4, 92, 0},
      {"21:65535/0", true, 21, 21, 0},
  });
}

TEST_F(V9Test, NetListedTwiceIsOneNet) {
  SKIP_WITHOUT_SHARED_DATA();
  ASSERT_TRUE(copy_shared("crashmail-test-nodelist.txt"));
  ASSERT_TRUE(copy_shared("crashmail-test-pointlist.txt"));
  ASSERT_FALSE(
      define("VERSION9", "CM",
             "cm " + home.dir() + " crashmail-test-nodelist.txt crashmail-test-pointlist.txt")
          .fatal);
  // Zone 99's own net and its Host 99 line, in both files, are one net record.
  std::optional<V9Index> index = v9_load(home / "ver9idx.cm");
  // The index is loaded by hand because v9_lookup only says listed or not, while search tells the
  // kinds of miss apart.
  ASSERT_TRUE(index);
  check({{"99:99/0", true, 99, 99, 0},
         {"99:99/1", true, 99, 99, 0},
         {"99:99/999", true, 99, 99, 0},
         {"88:99/2", true, 88, 88, 2},
         {"88:99/99", true, 88, 88, 2},
         {"88:99/1", true, 88, 88, 0},
         {"88:88/0", true, 88, 88, 0},
         {"88:99/999", false, 0, 0, 0}});
  // Net 99 is in zones 88 and 99: a search in any zone tries the lower zone first.
  std::uint16_t zone = 0;
  EXPECT_EQ(index->search(0, 99, 1, &zone, nullptr, nullptr), 1);
  EXPECT_EQ(zone, 88);  // the lower zone first
  // Zone 88 has a net 99 but no node 999 in it, so the search must go on to zone 99 instead of
  // stopping at the first net that matches.
  EXPECT_EQ(index->search(0, 99, 999, &zone, nullptr, nullptr), 1);
  EXPECT_EQ(zone, 99);
  // Node 0 of a net that exists gives 0, where the ordinary nodes above gave 1.
  EXPECT_EQ(index->search(0, 88, 0, &zone, nullptr, nullptr), 0);
  // The net exists but the node does not, which gives -2. A missing net or zone gives -1. Null is
  // allowed for results the caller does not want.
  EXPECT_EQ(index->search(0, 88, 5, nullptr, nullptr, nullptr), -2);
  EXPECT_EQ(index->search(0, 77, 0, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(index->search(77, 99, 1, nullptr, nullptr, nullptr), -1);
}

TEST_F(V9Test, RegionalSegmentNeedsDefaults) {
  // The segment starts with a Region line and has no Zone line, so nothing in the file says which
  // zone its nets belong to.
  write("seg.lst", ";A a regional segment\r\nRegion,50,r\r\nHost,5020,n\r\n,1,a\r\n");
  Outcome o = define("VERSION9", "SEG", "sg " + home.dir() + " seg.lst");
  EXPECT_TRUE(o.fatal);
  EXPECT_EQ(o.what, "v9 error: nodelist rebuild failed\n");
  EXPECT_TRUE(logged("no default zone/reg defined for nodelist `" + home.dir() + "seg.lst'"));
  // A failed build must not leave an index that a later look-up would open.
  EXPECT_FALSE(fs::exists(home / "ver9idx.sg"));

  // The two numbers before the directory supply zone 2 and region 50. The zone's own entry 2:2/0
  // is then listed too, although the file has no line for it.
  o = define("VERSION9", "SEG", "sg 2 50 " + home.dir() + " seg.lst");
  ASSERT_FALSE(o.fatal) << o.what;
  check({{"2:5020/1", true, 2, 50, 0}, {"2:50/0", true, 2, 50, 0}, {"2:2/0", true, 2, 2, 0}});
  EXPECT_TRUE(define("VERSION9", "SEG", "sg 2 x " + home.dir() + " seg.lst").fatal);
}

TEST_F(V9Test, HubsPastTheTableCarryNone) {
  std::string text = "Zone,2,z\nHost,100,n\n,1,before any hub\n";
  // Writes hubs 1000 to 1255, 256 in all, each followed by one node numbered 2000 higher. Node
  // 3254 therefore still belongs to hub 1254, while node 3255 follows the hub that no longer fits
  // and answers 0. Both stay listed, as only the hub number is lost.
  for (int h = 0; h < 256; ++h)
    text += "Hub," + std::to_string(1000 + h) + ",h\n," + std::to_string(3000 + h) + ",n\n";
  write("hubs.lst", text);
  ASSERT_FALSE(define("VERSION9", "H", "h " + home.dir() + " hubs.lst").fatal);
  check({{"2:100/1", true, 2, 2, 0},
         {"2:100/1000", true, 2, 2, 1000},
         {"2:100/3000", true, 2, 2, 1000},
         {"2:100/1254", true, 2, 2, 1254},  // the 255th
         {"2:100/3254", true, 2, 2, 1254},
         {"2:100/1255", true, 2, 2, 0},  // the 256th and after
         {"2:100/3255", true, 2, 2, 0}});
}

// Byte surgery on a good index: every damage is refused by the loader.
TEST_F(V9Test, DamagedIndexesAreRefused) {
  write("a.lst", "Zone,2,z\nHost,5020,n\n,1,a\nHub,10,h\n,11,b\nHost,5030,n\n,2,c\n");
  ASSERT_FALSE(define("VERSION9", "A", "a " + home.dir() + " a.lst").fatal);
  const std::string good = read("ver9idx.a");
  ASSERT_TRUE(V9Index::parse(good));
  // Returns a copy of the good index with one field of 4, 2 or 1 bytes overwritten, so each case
  // carries a single damage and the good bytes stay as they were.
  auto with = [&](std::size_t at, std::uint32_t v, int width) {
    std::string s = good;
    auto* p = reinterpret_cast<std::uint8_t*>(s.data());
    if (width == 4) EncodeFixed32(p + at, v);
    if (width == 2) EncodeFixed16(p + at, static_cast<std::uint16_t>(v));
    if (width == 1) p[at] = static_cast<std::uint8_t>(v);
    return s;
  };
  // The count is read from the index and not assumed, because a zone's own net takes a record
  // besides the two Host lines. The start of the node table depends on it.
  std::uint32_t nets = DecodeFixed32(reinterpret_cast<const std::uint8_t*>(good.data()) + kV9Nets);
  const std::size_t net1 = kV9Header;  // first net record
  const std::size_t nodes = kV9Header + kV9NetRecord * nets;
  struct Case {
    const char* what;
    std::string bytes;
  };
  // A net's first-node offset must fall on a record of the node table: 10 lies inside the header,
  // and nodes + 1 is one byte into the first 3-byte record. Setting the first net number to
  // 0xFFF0, which is 65520, puts it above the nets that follow and breaks their ascending order.
  const Case cases[] = {
      {"short header", good.substr(0, 63)},
      {"cut", good.substr(0, good.size() - 1)},
      {"longer", good + "x"},
      {"version", with(kV9Version, 2, 2)},
      {"magic", with(kV9Magic, 0xB9060797u, 4)},
      {"negative net count", with(kV9Nets, 0xFFFFFFFFu, 4)},
      // 64 + 12 x nets + 3 x nodes would wrap around in 32 bits to the file size.
      {"net count overflowing 32 bits", with(kV9Nets, nets + 0x15555556u, 4)},
      {"node count", with(kV9Nodes, 0x7FFFFFFFu, 4)},
      {"offset before the node table", with(net1 + kV9NetFirst, 10, 4)},
      {"offset between records",
       with(net1 + kV9NetFirst, static_cast<std::uint32_t>(nodes + 1), 4)},
      {"offset past the end", with(net1 + kV9NetFirst, static_cast<std::uint32_t>(good.size()), 4)},
      {"count past the end", with(net1 + kV9NetCount, 0xFFFF, 2)},
      {"nets out of order", with(net1 + kV9NetNet, 0xFFF0, 2)},
      {"hub index past the end", with(good.size() - 1, 200, 1)},
  };
  for (const Case& c : cases) EXPECT_FALSE(V9Index::parse(c.bytes)) << c.what;

  // A look-up in a damaged index logs and answers not listed; the next
  // configuration read rebuilds it.
  write("ver9idx.a", with(kV9Magic, 0, 4));
  V9Listing l;
  EXPECT_FALSE(nodelists().v9_lookup(0, addr("2:5020/1"), l));
  EXPECT_TRUE(logged("is_v9_listed: error opening v9 nodelist:`" + home.dir() + "ver9idx.a'"));
  ASSERT_FALSE(define("VERSION9", "A", "a " + home.dir() + " a.lst").fatal);
  EXPECT_TRUE(V9Index::parse(read("ver9idx.a")));
  EXPECT_TRUE(nodelists().v9_lookup(0, addr("2:5020/11"), l));
  EXPECT_EQ(l.hub, 10);
}

TEST_F(V9Test, IndexThatCannotBeWrittenIsFatal) {
  write("a.lst", "Zone,2,z\nHost,5020,n\n,1,a\n");
  // A directory cannot be replaced by renaming a file over it, so the build fails at its last
  // step, after the new index has been written under another name.
  fs::create_directories(home / "ver9idx.w");  // in the way of the rename
  Outcome o = define("VERSION9", "W", "w " + home.dir() + " a.lst");
  EXPECT_TRUE(o.fatal);
  EXPECT_EQ(o.what, "v9_build: error writing version 9 index file `" + home.dir() + "ver9idx.w'\n");
  EXPECT_FALSE(fs::exists(home / "ver9inc.w"));
  // The temporary file has to go as well when the rename fails.
  for (const auto& e : fs::directory_iterator(home.path()))
    EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();
}

TEST_F(V9Test, IndexReplacedUnderARunningScriptIsSeenAtOnce) {
  // The two lists differ only in the node, 1 or 2, so the answer shows which index was read.
  write("a.lst", "Zone,2,z\nHost,5020,n\n,1,a\n");
  write("b.lst", "Zone,2,z\nHost,5020,n\n,2,b\n");
  ASSERT_FALSE(define("VERSION9", "A", "a " + home.dir() + " a.lst").fatal);
  ASSERT_FALSE(define("VERSION9", "B", "b " + home.dir() + " b.lst").fatal);
  V9Listing l;
  EXPECT_TRUE(nodelists().v9_lookup(0, addr("2:5020/1"), l));
  // The rename puts another file under A's name without any new definition, so block 0 has to
  // notice the change by itself.
  fs::rename(home / "ver9idx.b", home / "ver9idx.a");
  settle();
  EXPECT_FALSE(nodelists().v9_lookup(0, addr("2:5020/1"), l));
  EXPECT_TRUE(nodelists().v9_lookup(0, addr("2:5020/2"), l));
  fs::remove(home / "ver9idx.a");
  settle();
  // A vanished index means not listed. It must not end the running script.
  Outcome o = run([&] { EXPECT_FALSE(nodelists().v9_lookup(0, addr("2:5020/2"), l)); });
  EXPECT_FALSE(o.fatal);
}

}  // namespace
}  // namespace vorla
