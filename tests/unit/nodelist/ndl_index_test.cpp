// NODELIST blocks over the real FidoNet and fsxNet nodelists and small fixtures:
// index build and check, look-ups with their uplinks, rebuilds when a nodelist
// changes, and a nodelist or index that changes under a running script.
#include "nodelist/ndl_index.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "address/uplinks.h"
#include "nodelist/nodelist_fixture.h"

namespace vorla {
namespace {

namespace fs = std::filesystem;

// Exercises NODELIST data lines end to end: a test places nodelist files in the temporary
// directory, define() runs a data line that builds or checks the index files, and up() or check()
// then asks for uplinks through that index. Blocks, settings and nodelist state are global, so the
// base fixture resets them around each test. Tests that change files after a look-up call settle()
// before the next one, and tests that look for a log text first move the log's read mark with
// log_since() where older lines could confuse the result.
class NdlTest : public NodelistTest {
 protected:
  // Yields the node number of the hub above the address, and a hub yields its own number. 0 means
  // listed with no hub above it, while 0xFFFF means not listed, which also covers nodes marked
  // Hold or Down. The block argument counts blocks in the order they were defined, from 0.
  std::uint16_t up(const char* address, std::size_t block = 0) {
    return nodelists().nodelist_lookup(block, addr(address));
  }
  struct Expect {
    const char* address;
    std::uint16_t uplink;
  };
  // EXPECT rather than ASSERT lets the whole table run after a mismatch, and the address in the
  // message tells which row failed.
  void check(const std::vector<Expect>& table, std::size_t block = 0) {
    for (const Expect& e : table) EXPECT_EQ(up(e.address, block), e.uplink) << e.address;
  }
};

TEST_F(NdlTest, FidonetNodelistOfDay299) {
  SKIP_WITHOUT_SHARED_DATA();
  ASSERT_TRUE(copy_shared("NODELIST.299"));
  // The data line holds the suffix of the index files, the directory and the file templates. The
  // suffix fdn, not the tag fido, names nodeidx.fdn and nodeinc.fdn, and the template NODELIST
  // finds NODELIST.299.
  Outcome o = define("NODELIST", "fido", "fdn " + home.dir() + " NODELIST");
  ASSERT_FALSE(o.fatal) << o.what;
  EXPECT_NE(o.out.find("NODELIST.299:\n         found 4 zones, "), std::string::npos) << o.out;
  EXPECT_TRUE(fs::exists(home / "nodeidx.fdn"));
  // One nodelist gives one record of 17 bytes: a length byte, 12 name characters and 4 further
  // bytes. The two-file set in a later test therefore gives 34.
  EXPECT_EQ(fs::file_size(home / "nodeinc.fdn"), 17u);
  check({
      {"1:109/567", 500},     // after the Hub line of 500
      {"1:109/500", 500},     // the hub itself
      {"1:109/560", 500},     // Pvt after the hub
      {"1:109/0", 0},         // the net
      {"1:109/41", 0},        // before the first Hub line
      {"1:109/264", 0},       // Pvt before it
      {"1:13/0", 0},          // a region
      {"1:16/101", 0},        // under the region with the longest line (162 characters)
      {"1:132/174", 0},       // the net after it
      {"1:132/362", 0xFFFF},  // Hold
      {"1:102/127", 0xFFFF},  // Down
      {"1:109/9999", 0xFFFF},
      {"2:109/567", 0xFFFF},  // no net 109 in zone 2
      {"2:5020/620", 101},
      {"2:5020/101", 101},
      {"3:5020/620", 0xFFFF},
  });
  // find_uplink() takes an address without a block number, and the point number .3 does not keep
  // node 567 from being found under hub 500.
  EXPECT_EQ(find_uplink(addr("1:109/567.3")), 500);
}

TEST_F(NdlTest, FsxnetWithLfLineEnds) {
  SKIP_WITHOUT_SHARED_DATA();
  // The skip above looks for NODELIST.299 only, so when that is present but FSXNET.220 is not, the
  // test fails here instead of being skipped.
  ASSERT_TRUE(copy_shared("FSXNET.220"));
  ASSERT_FALSE(define("NODELIST", "FSX", "fsx " + home.dir() + " FSXNET").fatal);
  check({{"21:1/100", 100},
         {"21:1/101", 100},
         {"21:1/10", 0},
         {"21:1/0", 0},
         {"21:21/0", 0},
         {"21:1/107", 0xFFFF},
         {"21:2/100", 100},
         {"1:1/100", 0xFFFF}});
}

TEST_F(NdlTest, CrashmailTestListWithItsHubAndTwoZones) {
  SKIP_WITHOUT_SHARED_DATA();
  ASSERT_TRUE(copy_shared("crashmail-test-nodelist.txt"));
  ASSERT_TRUE(copy_shared("crashmail-test-pointlist.txt"));
  ASSERT_FALSE(
      define("NODELIST", "CM",
             "cm " + home.dir() + " crashmail-test-nodelist.txt crashmail-test-pointlist.txt")
          .fatal);
  // A long name keeps its first 12 characters and its full length.
  std::string inc = read("nodeinc.cm");
  ASSERT_EQ(inc.size(), 34u);
  EXPECT_EQ(static_cast<unsigned char>(inc[0]), 27u);
  EXPECT_EQ(inc.substr(1, 12), "crashmail-te");
  // Zone 99's own net and its Host 99 line are one segment.
  check({{"99:99/1", 0},
         {"99:99/999", 0},
         {"88:99/2", 2},
         {"88:99/99", 2},
         {"88:99/1", 0},
         {"88:99/999", 0xFFFF},
         {"77:99/1", 0xFFFF}});
  // A second check of the same files finds the index up to date.
  log_since();
  ASSERT_FALSE(
      define("NODELIST", "CM",
             "cm " + home.dir() + " crashmail-test-nodelist.txt crashmail-test-pointlist.txt")
          .fatal);
  // Only a check that rebuilt nothing logs this text. The log_since() before the second define()
  // drops the lines of the first, so the match must come from the second.
  EXPECT_TRUE(logged("ndl: index files are ok and up-to-date"));
}

TEST_F(NdlTest, DefaultZoneAppliesToEachFileOfTheSet) {
  write("first.lst", "Zone,1,z\r\nHost,100,n\r\n,1,a\r\n");
  write("second.lst", "Host,200,n\r\n,2,b\r\nHub,5,h\r\n,6,c\r\n");
  ASSERT_FALSE(define("NODELIST", "SET", "set 2 " + home.dir() + " first.lst second.lst").fatal);
  // The Zone line of first.lst ends with that file: second.lst has no Zone line and starts in
  // default zone 2, so net 200 is found as 2:200 and not as 1:200. Node 2 comes before Hub 5 and
  // gets 0, node 6 comes after it and gets 5.
  check({{"1:100/1", 0}, {"2:200/2", 0}, {"2:200/6", 5}, {"1:200/2", 0xFFFF}, {"2:100/1", 0xFFFF}});
  // Without a default the main address's zone stands in.
  ASSERT_FALSE(define("NODELIST", "MAIN", "mn " + home.dir() + " first.lst second.lst").fatal);
  settings().main_address = FidoAddress(3, 1, 1, 0);
  EXPECT_EQ(up("3:200/6", 1), 5);
  settings().main_address = FidoAddress(2, 1, 1, 0);
  EXPECT_EQ(up("3:200/6", 1), 0xFFFF);
  EXPECT_EQ(up("2:200/6", 1), 5);
}

TEST_F(NdlTest, ZoneLineEndsTheZonesSectionAndOddLinesAreLogged) {
  write("z.lst",
        "Zone,1,z\nHost,10,n\n,1,a\nPoint,7,a point is no Pvt node\n"
        "HOST,20,capitals\nHub,123456,too long\n,3,c\nbroken line\n"
        "Zone,2,z\nHost,30,n\n,1,a\n");
  ASSERT_FALSE(define("NODELIST", "Z", "z " + home.dir() + " z.lst").fatal);
  // Net 30 belongs to zone 2 alone because the second Zone line closes zone 1. The capital HOST
  // still opens net 20, and the rejected Hub line leaves node 3 listed with uplink 0.
  check({{"1:10/1", 0},
         {"1:10/7", 0xFFFF},
         {"1:20/3", 0},
         {"1:30/1", 0xFFFF},
         {"2:30/1", 0},
         {"2:10/1", 0xFFFF}});
  // The log is taken once and searched twice, because each logged() call moves the read mark and a
  // second call would no longer see the lines the first one read.
  std::vector<std::string> log = log_since();
  auto has = [&](const std::string& t) {
    return std::find(log.begin(), log.end(), t) != log.end();
  };
  EXPECT_TRUE(has("ndl_build: incorrect number in `Hub,123456,too long'"));
  EXPECT_TRUE(has("ndl_build: error parsing string `broken line'"));
}

TEST_F(NdlTest, RebuiltWhenANodelistChangesAndOnlyThen) {
  write("NODELIST.100", "Zone,2,z\r\nHost,5020,n\r\n,1,a\r\n");
  const std::string line = "nl " + home.dir() + " NODELIST";
  ASSERT_FALSE(define("NODELIST", "N", line).fatal);
  fs::file_time_type built = fs::last_write_time(home / "nodeinc.nl");

  log_since();
  ASSERT_FALSE(define("NODELIST", "N", line).fatal);
  EXPECT_TRUE(logged("ndl: index files are ok and up-to-date"));
  // An unchanged write time proves that the index was left alone, which the log text by itself
  // would not.
  EXPECT_EQ(fs::last_write_time(home / "nodeinc.nl"), built);

  write("NODELIST.100", "Zone,2,z\r\nHost,5020,n\r\n,1,a\r\n,2,b\r\n");
  Outcome o = define("NODELIST", "N", line);
  std::vector<std::string> log = log_since();
  EXPECT_NE(
      std::find(log.begin(), log.end(), "ndl: CRC don`t match (" + home.dir() + "NODELIST.100)"),
      log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "rebuilding nodelist indexes"), log.end());

  // A newer day number is chosen and the index follows it.
  write("NODELIST.107", "Zone,2,z\r\nHost,5020,n\r\n,7,g\r\n");
  // Files written in quick succession can get the same time on a coarse file system, so ten
  // seconds are added to make 107 clearly the newer file.
  fs::last_write_time(home / "NODELIST.107",
                      fs::last_write_time(home / "NODELIST.100") + std::chrono::seconds(10));
  ASSERT_FALSE(define("NODELIST", "N", line).fatal);
  EXPECT_TRUE(logged("ndl: nodelist names changed: old:`NODELIST.100' new:`NODELIST.107'"));
  EXPECT_EQ(up("2:5020/7", 0), 0);  // the block's first entry reads the new index
  // Node 2 stands only in NODELIST.100, so this answer shows that the look-up no longer uses the
  // old file.
  EXPECT_EQ(up("2:5020/2", 0), 0xFFFF);
}

TEST_F(NdlTest, ShortOrHalfWrittenIndexIsRebuilt) {
  write("a.lst", "Zone,2,z\r\nHost,5020,n\r\n,1,a\r\n");
  const std::string line = "a " + home.dir() + " a.lst";
  ASSERT_FALSE(define("NODELIST", "A", line).fatal);
  std::string idx = read("nodeidx.a");
  // A complete nodeinc beside a cut nodeidx: the check does not trust it.
  write("nodeidx.a", idx.substr(0, 15));
  log_since();
  ASSERT_FALSE(define("NODELIST", "A", line).fatal);
  EXPECT_TRUE(logged("ndl: index file `" + home.dir() + "nodeidx.a' is damaged"));
  // The inputs did not change, so the rebuild must reproduce the first index byte for byte.
  EXPECT_EQ(read("nodeidx.a"), idx);
  // No temporary file is left behind.
  for (const auto& e : fs::directory_iterator(home.path()))
    EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();
}

TEST_F(NdlTest, IndexThatCannotBeWrittenIsFatal) {
  write("a.lst", "Zone,2,z\r\nHost,5020,n\r\n,1,a\r\n");
  fs::create_directories(home / "nodeinc.w");  // in the way of the rename
  Outcome o = define("NODELIST", "W", "w " + home.dir() + " a.lst");
  EXPECT_TRUE(o.fatal);
  EXPECT_EQ(o.what, "ndl error: nodelist rebuild failed\n");
  EXPECT_TRUE(logged("ndl_build: error creating index file `" + home.dir() + "nodeinc.w'"));
}

TEST_F(NdlTest, NodelistSwappedUnderARunningScriptIsNotFatal) {
  write("NODELIST.100", "Zone,2,z\r\nHost,5020,n\r\n,1,a\r\n");
  ASSERT_FALSE(define("NODELIST", "N", "nl " + home.dir() + " NODELIST").fatal);
  ASSERT_EQ(up("2:5020/1"), 0);

  fs::rename(home / "NODELIST.100", home / "NODELIST.old");
  // Within the recheck interval a look-up may rely on its last comparison of the files, so without
  // this wait the rename could go unnoticed.
  settle();
  // run() turns a FatalError into a flag, so the test can state that a missing nodelist only makes
  // the node unlisted.
  Outcome o = run([&] { EXPECT_EQ(up("2:5020/1"), 0xFFFF); });
  EXPECT_FALSE(o.fatal);
  EXPECT_TRUE(logged("is_listed: error opening nodelist file `" + home.dir() + "NODELIST.100'"));

  // Back, but with other contents: the offsets of the index are not trusted.
  write("NODELIST.100", "Zone,2,z\r\nHost,5021,n\r\n,9,a\r\n");
  settle();
  EXPECT_EQ(up("2:5020/1"), 0xFFFF);
  EXPECT_TRUE(logged("is_listed: nodelist file `" + home.dir() +
                     "NODELIST.100' changed since its index was built"));

  // The index itself removed: logged, not listed, nothing ends.
  fs::rename(home / "NODELIST.old", home / "NODELIST.100");
  settle();
  // With the original contents back under the old name, the existing index fits again and no
  // rebuild is needed.
  EXPECT_EQ(up("2:5020/1"), 0);
  fs::remove(home / "nodeidx.nl");
  settle();
  o = run([&] { EXPECT_EQ(up("2:5020/0"), 0xFFFF); });
  EXPECT_FALSE(o.fatal);
  EXPECT_TRUE(logged("is_listed: index file `" + home.dir() + "nodeidx.nl' not found, not listed"));
}

TEST_F(NdlTest, NameInNodeincIsNeverAPath) {
  fs::create_directories(home / "sub");
  write("a.lst", "Zone,2,z\r\nHost,5020,n\r\n,1,a\r\n");
  write("sub/a.lst", "Zone,2,z\r\nHost,5020,n\r\n,1,a\r\n");
  ASSERT_FALSE(define("NODELIST", "A", "a " + home.dir() + "sub a.lst").fatal);
  // Another writer's nodeinc naming ../a.lst (same CRC): not followed.
  std::string inc = read("sub/nodeinc.a");
  // The 8 characters of the path and 4 NULs fill the 12-character name field exactly, so the bytes
  // after it keep their places.
  inc.replace(1, 12, std::string("../a.lst") + std::string(4, '\0'));
  write("sub/nodeinc.a", inc);
  EXPECT_EQ(up("2:5020/1"), 0xFFFF);
  EXPECT_TRUE(logged("is_listed: damaged record in index file `" + home.dir() + "sub/nodeinc.a'"));
}

TEST_F(NdlTest, InactiveBlockListsNothing) {
  write("a.lst", "Zone,2,z\r\nHost,5020,n\r\n,1,a\r\n");
  ASSERT_FALSE(define("NODELIST", "A", "a " + home.dir() + " a.lst").fatal);
  // The index files and the nodelist stay intact, so the flag alone must make both the node and
  // its net unlisted.
  nodelists().nodelist_blocks[0]->active = false;
  EXPECT_EQ(up("2:5020/1"), 0xFFFF);
  EXPECT_EQ(up("2:5020/0"), 0xFFFF);
}

TEST_F(NdlTest, RefusedDataLines) {
  write("a.lst", "Zone,2,z\r\n");
  struct Case {
    std::string line;
    std::string what;
  };
  // Eleven names, one more than the limit of 10.
  const std::string many = "a.lst a.lst a.lst a.lst a.lst a.lst a.lst a.lst a.lst a.lst a.lst";
  // The messages quote the whole template list, even where a.lst exists and only NODELIST is
  // missing. The leading "test," is the prefix that define() passes in.
  const Case cases[] = {
      {"a /no/such/dir a.lst", "test, path not found : `/no/such/dir'\n"},
      {"a " + home.dir() + " b.lst", "test, nodelist file(s) template not found: `b.lst'\n"},
      {"a " + home.dir() + " a.lst NODELIST",
       "test, nodelist file(s) template not found: `a.lst NODELIST'\n"},
      {"a " + home.dir() + " " + many,
       "test, more than 10 nodelist file templates: `" + many + "'\n"},
  };
  for (const Case& c : cases) {
    Outcome o = define("NODELIST", "BAD", c.line);
    EXPECT_TRUE(o.fatal) << c.line;
    EXPECT_EQ(o.what, c.what);
  }
  EXPECT_TRUE(define("NODELIST", "", "a " + home.dir() + " a.lst").fatal);
}

TEST_F(NdlTest, DayNumberTemplatesChooseTheNewest) {
  write("NODELIST.001", "Zone,1,z\r\n");
  write("NODELIST.365", "Zone,1,z\r\n");
  write("NODELIST.Z23", "Zone,1,z\r\n");
  write("nodelist.txt", "Zone,1,z\r\n");
  auto t = fs::last_write_time(home / "NODELIST.001");
  // Equal times for 001 and 365 leave the day number to decide between them, while Z23 is an hour
  // newer and must still lose because its extension is not a number.
  fs::last_write_time(home / "NODELIST.365", t);
  fs::last_write_time(home / "NODELIST.Z23", t + std::chrono::hours(1));
  ASSERT_FALSE(
      define("NODELIST", "D", "d " + home.dir() + " NODELIST nodelist.* NODELIST.??? NODELIST.txt")
          .fatal);
  // The names keep the order of the templates. The plain name and both wildcard forms settle on
  // day 365, and NODELIST.txt matches without regard to case but keeps the spelling found on disk.
  EXPECT_EQ(
      nodelists().nodelist_blocks[0]->entries[0].names,
      (std::vector<std::string>{"NODELIST.365", "NODELIST.365", "NODELIST.365", "nodelist.txt"}));
}

}  // namespace
}  // namespace vorla
