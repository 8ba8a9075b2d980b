// Unpack and PackPkt under kill -9 and side by side with a second script: every
// packet is still somewhere afterwards, and once the work is finished by a later
// run, Unpack has every packet exactly once in the inbound and PackPkt every
// packet in an archive that a flow file names.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr int kArchives = 12;
constexpr int kPerArchive = 3;
constexpr int kPacketGroups = 6;  // the pkt area holds kPacketGroups * kPerArchive packets

bool have(const char* program) {
  for (const char* dir : {"/usr/bin/", "/bin/", "/usr/local/bin/"})
    if (fs::exists(std::string(dir) + program)) return true;
  return false;
}

std::string id_of(int a, int p) { return "ID:" + std::to_string(1000 * (a + 1) + p) + ";"; }

// A packet header to 2:5020/(2 + node) with the id in its body.
std::string packet_with(const std::string& id, int node) {
  std::string p(58, '\0');
  p[2] = static_cast<char>(2 + node);
  p[18] = 2;
  p[22] = static_cast<char>(5020 & 0xff);
  p[23] = static_cast<char>(5020 >> 8);
  p[36] = p[48] = 2;
  return p + id + std::string(200, 'x') + std::string(2, '\0');
}

std::string config() {
  return "LOGFILE vorlA.log\nDEBUG 1\nMAINADDRESS 2:5020/1 fidonet\nCHAT off\n"
         "COMPRESSFILE " VORLA_SOURCE_DIR "/examples/compress.cfg\n"
         "DATA PATH IN\nin\n#END#\n"
         "DATA ADDRESSPACKER ZIPS\n2:5020/* zip 2k\n#END#\n"
         "PKTAREA pkt PKT\nBINKAREA out OUT\n";
}

// How often each id is found in the files below dir (archives are listed by unzip).
std::map<std::string, int> census(const std::string& dir) {
  std::map<std::string, int> seen;
  auto count = [&](const std::string& text) {
    for (std::size_t pos = 0; (pos = text.find("ID:", pos)) != std::string::npos; ++pos)
      ++seen[text.substr(pos, text.find(';', pos) - pos + 1)];
  };
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    std::string name = e.path().filename().string();
    std::string data = read_file(e.path().string());
    bool arcmail = name.size() == 12 && name[8] == '.';
    if (arcmail && data.compare(0, 4, "PK\x03\x04") == 0) {
      TempDir x;
      std::string cmd = "unzip -qq -o '" + e.path().string() + "' -d '" + x.path() + "' >/dev/null 2>&1";
      if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "torn archive " << e.path();
      for (const auto& m : fs::directory_iterator(x.path())) count(read_file(m.path().string()));
    } else if (name.size() > 4 && (name.substr(name.size() - 4) == ".pkt" ||
                                   name.substr(name.size() - 4) == ".PKT")) {
      count(data);
    }
  }
  return seen;
}

void fill_inbound(const TempDir& dir) {
  fs::remove_all(dir / "in");
  fs::remove_all(dir / "src");
  make_tree(dir, {"in", "src", "pkt", "out"}, config());
  for (int a = 0; a < kArchives; ++a) {
    std::vector<std::string> names;
    for (int p = 0; p < kPerArchive; ++p) {
      char name[32];
      std::snprintf(name, sizeof name, "%08X.PKT", 0x100 * a + p);
      write_file(dir / "src/" + name, packet_with(id_of(a, p), 0));
      names.push_back(name);
    }
    char arc[32];
    std::snprintf(arc, sizeof arc, "%08X.TH0", a);
    std::string cmd = "cd '" + dir.path() + "/src' && zip -q '" + dir.path() + "/in/" + arc + "'";
    for (const std::string& n : names) cmd += " " + n;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    for (const std::string& n : names) fs::remove(dir / "src/" + n);
  }
}

void fill_pkt_area(const TempDir& dir) {
  fs::remove_all(dir / "pkt");
  fs::remove_all(dir / "out");
  make_tree(dir, {"in", "src", "pkt", "out"}, config());
  for (int a = 0; a < kPacketGroups; ++a)
    for (int p = 0; p < kPerArchive; ++p) {
      char name[32];
      std::snprintf(name, sizeof name, "pkt/%08X.PKT", 0x100 * a + p);
      write_file(dir / name, packet_with(id_of(a, p), p));
    }
}

const std::string kUnpack = std::string(kLoad) + kInitConfig + "call Unpack 'IN'\ncall DeInitVorla\n";
const std::string kPack = std::string(kLoad) + kInitConfig + "call PackPkt 'PKT', 'OUT', 'ZIPS'\ncall DeInitVorla\n";

// Kills a run of script at random moments over its whole span; after each kill,
// check(dir) looks at what is left.
template <class Fill, class Check>
void kill_trials(const std::string& script, int trials, Fill fill, Check check) {
  TempDir dir;
  std::mt19937 rng(15);
  long span = 0;
  for (int warm = 0; warm < 2; ++warm) {
    fill(dir);
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(run_rexx(dir, script).exit_code, 0);
    long took = static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(
                                      std::chrono::steady_clock::now() - start).count());
    span = warm == 0 ? took : std::min(span, took);
  }
  span = span * 9 / 10;
  int kills = 0;
  for (int trial = 0; trial < trials; ++trial) {
    SCOPED_TRACE(testing::Message() << "trial " << trial);
    fill(dir);
    pid_t pid = start_rexx(dir, script);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % (span + 1)));
    int status;
    if (waitpid(pid, &status, WNOHANG) != pid) {
      kill(pid, SIGKILL);
      ++kills;
    }
    finish_rexx(dir, pid);
    // An archiver the killed script started goes on to its end, as it would in the
    // field: give it the moment it needs.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    check(dir);
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_GE(kills, trials / 3) << "the script finished before most kills";
  ::testing::Test::RecordProperty("kills", kills);
}

void every_id(const std::map<std::string, int>& seen, int min, int max, int groups = kArchives) {
  for (int a = 0; a < groups; ++a)
    for (int p = 0; p < kPerArchive; ++p) {
      auto it = seen.find(id_of(a, p));
      int n = it == seen.end() ? 0 : it->second;
      ASSERT_GE(n, min) << "lost " << id_of(a, p);
      ASSERT_LE(n, max) << "duplicated " << id_of(a, p);
    }
}

TEST(ArchiveCrash, UnpackKilledAnywhereLosesNothing) {
  if (!have("zip") || !have("unzip")) GTEST_SKIP() << "zip or unzip is not installed";
  kill_trials(kUnpack, 30, fill_inbound, [](const TempDir& dir) {
    every_id(census(dir / "in"), 1, 2);  // an archive and its packets may both be there
    RunResult r = run_rexx(dir, kUnpack);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    every_id(census(dir / "in"), 1, 1);
    for (const auto& e : fs::directory_iterator(dir / "in")) {
      std::string n = e.path().filename().string();
      EXPECT_TRUE(n == ".vorla-unpack.lock" || n.substr(n.size() - 4) == ".PKT") << n;
    }
  });
}

// Every archive of the outbound is named by a flow line.
void attached(const TempDir& dir) {
  std::string lines;
  for (const auto& e : fs::directory_iterator(dir / "out"))
    if (e.path().extension() == ".FLO") lines += read_file(e.path().string());
  for (const auto& e : fs::directory_iterator(dir / "out")) {
    std::string n = e.path().filename().string();
    if (n.size() == 12 && n[8] == '.' && n.substr(9, 2) != "FL" && fs::file_size(e.path()) > 0) {
      EXPECT_NE(lines.find(e.path().string()), std::string::npos) << "orphaned " << n;
    }
  }
}

TEST(ArchiveCrash, PackPktKilledAnywhereLosesNothing) {
  if (!have("zip") || !have("unzip")) GTEST_SKIP() << "zip or unzip is not installed";
  // Each trial runs the archiver once per packet, twice: fewer trials keep the
  // sanitized run within its time.
  kill_trials(kPack, 15, fill_pkt_area, [](const TempDir& dir) {
    std::map<std::string, int> seen = census(dir / "pkt");
    for (auto& [id, n] : census(dir / "out")) seen[id] += n;
    every_id(seen, 1, 2, kPacketGroups);  // a packet added before its delete may be added again
    for (const auto& e : fs::directory_iterator(dir / "out"))
      if (e.path().extension() == ".bsy") fs::remove(e.path());  // the killed run's flags
    RunResult r = run_rexx(dir, kPack);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(census(dir / "pkt").empty()) << "every packet packed";
    every_id(census(dir / "out"), 1, 2, kPacketGroups);
    attached(dir);
  });
}

// Two scripts on one inbound, and two on one pkt area, at the same moment.
TEST(ArchiveCrash, TwoScriptsAtOnce) {
  if (!have("zip") || !have("unzip")) GTEST_SKIP() << "zip or unzip is not installed";
  TempDir dir, one, two;
  fill_inbound(dir);
  fill_pkt_area(dir);
  for (const TempDir* runner : {&one, &two}) {
    std::string c = config();
    for (const char* d : {"in\n", "pkt PKT", "out OUT"}) {
      std::size_t at = c.find(d);
      c.insert(at, dir.path() + "/");
    }
    write_file(*runner / "x.cfg", c);
  }
  for (const std::string* script : {&kUnpack, &kPack}) {
    pid_t a = start_rexx(one, *script);
    pid_t b = start_rexx(two, *script);
    RunResult ra = finish_rexx(one, a);
    RunResult rb = finish_rexx(two, b);
    ASSERT_EQ(ra.exit_code, 0) << ra.err;
    ASSERT_EQ(rb.exit_code, 0) << rb.err;
    ASSERT_EQ(run_rexx(one, *script).exit_code, 0);  // what a busy inbound or node left
  }
  every_id(census(dir / "in"), 1, 1);
  EXPECT_TRUE(census(dir / "pkt").empty());
  every_id(census(dir / "out"), 1, 1, kPacketGroups);
  attached(dir);
}

}  // namespace
}  // namespace e2e
