// The dupe cache against the linear reference of bench/linear_dupes.h (same
// answers, same file bytes, files of either read by the other), and the cases
// where the two part on purpose: eviction of the least recently used base,
// bases written only when changed and whole, failures of loading and writing.
#include "files/dupe_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "../../../bench/linear_dupes.h"
#include "config/settings.h"
#include "package/fatal.h"
#include "package/log.h"
#include "support/debug_log.h"
#include "support/temp_dir.h"
#include "files/dupe_format.h"

namespace vorla {
namespace {

namespace fs = std::filesystem;
using testing_support::slurp;
using testing_support::spit;

struct Msg {
  std::uint32_t hkey;
  std::uint32_t mkey;
  std::string msgid;
};

struct Fatal {
  bool thrown = false;
  std::string what;
  std::string err;
};

Fatal catch_fatal(const std::function<void()>& body) {
  Fatal f;
  ::testing::internal::CaptureStderr();
  try {
    body();
  } catch (const FatalError& e) {
    report_fatal(e);  // as the entry point does
    f.thrown = true;
    f.what = e.what();
  }
  f.err = ::testing::internal::GetCapturedStderr();
  return f;
}

std::string records_of(std::initializer_list<Msg> msgs) {
  std::string out;
  for (const Msg& m : msgs) {
    DupeRecord r = make_dupe_record(m.hkey, m.mkey, m.msgid);
    out.append(reinterpret_cast<const char*>(r.data()), r.size());
  }
  return out;
}

class DupeCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings() = Settings();
    dupe_cache().clear();
    bases = dir.dir();
    settings().dupebase_path = bases;
    fs::create_directories(dir / "log");
    debug_log_state().reset();
    ASSERT_TRUE(debug_log_state().open(dir / "log/", "vorlA.log"));
    debug_log_state().level = 6;
  }
  void TearDown() override {
    dupe_cache().clear();
    debug_log_state().close();
    debug_log_state().reset();
    settings() = Settings();
  }
  int check(const std::string& tag, const Msg& m) {
    return dupe_cache().is_dupe(tag, m.hkey, m.mkey, m.msgid);
  }
  std::vector<std::string> log() { return testing_support::reread_debug_log(dir / "log/"); }

  testing_support::TempDir dir;
  std::string bases;
};

// A pool of messages whose keys and texts collide in every way a check can be
// fooled: equal keys with other texts, texts equal in their first 30 characters,
// one key equal and the other not, no MSGID at all.
std::vector<Msg> tricky_messages(std::mt19937& rng, int n) {
  std::vector<Msg> pool;
  const std::string long_id = "2:5020/1234.5678@fidonet 0123456";  // 32 characters
  for (int i = 0; i < n; ++i) {
    std::uint32_t h = rng() % 40, k = rng() % 40;
    switch (i % 5) {
      case 0: pool.push_back({h, k, "2:5020/" + std::to_string(i) + " abcdef01"}); break;
      case 1: pool.push_back({h, k, ""}); break;
      case 2: pool.push_back({h, k, long_id + std::to_string(i % 3)}); break;  // same first 30
      case 3: pool.push_back({h, k, long_id.substr(0, 29) + std::to_string(i % 4)}); break;
      default: pool.push_back({static_cast<std::uint32_t>(rng()), static_cast<std::uint32_t>(rng()), "x"});
    }
  }
  return pool;
}

// Runs the same checks through the reference and the cache and compares every
// answer; the limits change on the way, down below what the bases hold too.
// Returns how many checks answered 1.
int run_both(linear_dupes::Cache& ref, std::mt19937& rng, const std::vector<Msg>& pool, int ops,
             bool with_cache) {
  int dupes = 0;
  const char* tags[] = {"ECHO.A", "ECHO.B", "ECHO.C", "ECHO.D", "ECHO.E"};
  const int max_msgs[] = {60, 9, 200, 25, 1};
  const int max_opens[] = {2, 15, 1, 3};
  for (int i = 0; i < ops; ++i) {
    if (i % 500 == 0) {
      ref.max_msg = settings().dupes_max_msg = max_msgs[(i / 500) % 5];
      ref.max_open = settings().dupes_max_open = max_opens[(i / 500) % 4];
    }
    const std::string tag = tags[rng() % 5];
    const Msg& m = pool[rng() % pool.size()];
    int expected = ref.is_dupe(tag, m.hkey, m.mkey, m.msgid);
    EXPECT_NE(expected, -1);
    dupes += expected == 1;
    if (with_cache && dupe_cache().is_dupe(tag, m.hkey, m.mkey, m.msgid) != expected) {
      ADD_FAILURE() << "check " << i << " in " << tag;
      return dupes;
    }
  }
  return dupes;
}

TEST_F(DupeCacheTest, SameAnswersAndBytesAsTheLinearReference) {
  std::mt19937 rng(16);
  std::vector<Msg> pool = tricky_messages(rng, 400);
  std::string ref_dir = dir / "ref/";
  fs::create_directories(ref_dir);
  // Files another writer left: text bytes after the terminator, a partial record.
  std::string odd = records_of({{1, 2, "2:5020/7 1234"}, {3, 4, ""}});
  odd[8 + 20] = 'Z';
  odd += "partial";
  spit(ref_dir + "ECHO.A.dup", odd);

  linear_dupes::Cache ref;
  ref.dir = ref_dir;
  // The reference alone writes the bases first; ours then reads its files.
  run_both(ref, rng, pool, 1500, false);
  ref.flush_dupes();
  for (const auto& e : fs::directory_iterator(ref_dir))
    fs::copy_file(e.path(), bases + e.path().filename().string());

  int dupes = run_both(ref, rng, pool, 6000, true);
  if (HasFailure()) return;
  EXPECT_GT(dupes, 1200) << "the checks should find many duplicates";
  EXPECT_LT(dupes, 4800) << "and many new messages";
  ref.flush_dupes();
  dupe_cache().flush_dupes();
  int compared = 0;
  for (const auto& e : fs::directory_iterator(ref_dir)) {
    std::string theirs = slurp(e.path());
    std::string ours = slurp(bases + e.path().filename().string());
    SCOPED_TRACE(e.path().filename());
    // The reference writes over without truncating, so a partial record it found
    // stays behind its records; ours holds the records alone.
    ASSERT_EQ(ours.size() % kDupeRecordSize, 0u);
    ASSERT_LT(theirs.size() - ours.size(), kDupeRecordSize);
    EXPECT_TRUE(theirs.compare(0, ours.size(), ours) == 0);
    ++compared;
  }
  EXPECT_EQ(compared, 5);
}

TEST_F(DupeCacheTest, ChecksAndRecords) {
  const Msg a{0x11111111, 0x22222222, "2:5020/1 00000001"};
  EXPECT_EQ(check("ECHO", a), 0);
  EXPECT_EQ(check("ECHO", a), 1);
  EXPECT_EQ(check("OTHER", a), 0) << "each echo has its own base";
  // Each key and the text count; the text only up to 30 characters.
  const std::string id30 = "2:5020/1234.5678@fidonet 01234";
  struct Case {
    Msg first, second;
    int answer;
  } cases[] = {
      {{1, 2, "id"}, {1, 3, "id"}, 0},
      {{1, 2, "id"}, {9, 2, "id"}, 0},
      {{1, 2, "id"}, {1, 2, "iD"}, 0},
      {{5, 6, ""}, {5, 6, ""}, 1},
      {{7, 8, id30 + "AAA"}, {7, 8, id30 + "BBB"}, 1},
      {{7, 9, id30.substr(0, 29) + "A"}, {7, 9, id30.substr(0, 29) + "B"}, 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string tag = "T" + std::to_string(++n);
    EXPECT_EQ(check(tag, c.first), 0) << tag;
    EXPECT_EQ(check(tag, c.second), c.answer) << tag;
  }
  dupe_cache().flush_dupes();
  EXPECT_EQ(slurp(bases + "ECHO.dup"), records_of({a}));
  // A record holds 30 characters, then zeros to its end.
  std::string long_record = slurp(bases + "T5.dup").substr(0, kDupeRecordSize);
  EXPECT_EQ(long_record.substr(8), id30 + std::string(2, '\0'));
}

TEST_F(DupeCacheTest, TheOldestRecordLeavesAtTheLimit) {
  settings().dupes_max_msg = 100;
  for (std::uint32_t i = 1; i <= 101; ++i) EXPECT_EQ(check("ECHO", {i, i, ""}), 0);
  EXPECT_EQ(dupe_cache().find("ECHO")->count(), 100u);
  EXPECT_EQ(check("ECHO", {2, 2, ""}), 1);
  EXPECT_EQ(check("ECHO", {1, 1, ""}), 0) << "the first message was dropped";
  // A limit lowered below what a base holds keeps its size: each new record
  // replaces the oldest one.
  settings().dupes_max_msg = 10;
  EXPECT_EQ(check("ECHO", {500, 500, ""}), 0);
  EXPECT_EQ(dupe_cache().find("ECHO")->count(), 100u);
  dupe_cache().flush_dupes();
  std::string image = slurp(bases + "ECHO.dup");
  ASSERT_EQ(image.size(), 4000u);
  EXPECT_EQ(image.substr(0, 40), records_of({{4, 4, ""}}));
  EXPECT_EQ(image.substr(3960), records_of({{500, 500, ""}}));
}

TEST_F(DupeCacheTest, FileSizesGiveWholeRecords) {
  std::string hundred;
  for (std::uint32_t i = 0; i < 100; ++i) hundred += records_of({{i, i, "m"}});
  spit(bases + "A.dup", hundred);
  spit(bases + "B.dup", hundred + "0123456789");
  spit(bases + "C.dup", "short");
  for (const char* tag : {"A", "B"}) {
    EXPECT_EQ(check(tag, {99, 99, "m"}), 1) << tag;
    EXPECT_EQ(dupe_cache().find(tag)->count(), 100u) << tag;
  }
  // Records go back byte for byte, bytes after a text's terminator included; the
  // partial record behind them does not.
  std::string foreign = records_of({{7, 7, "ab"}});
  foreign[8 + 5] = 'Z';
  spit(bases + "D.dup", foreign + "tail");
  EXPECT_EQ(check("D", {7, 7, "ab"}), 1);
  EXPECT_EQ(check("D", {8, 8, "ab"}), 0);
  dupe_cache().flush_dupes();
  EXPECT_EQ(slurp(bases + "D.dup"), foreign + records_of({{8, 8, "ab"}}));
  EXPECT_EQ(check("C", {1, 1, "m"}), 0);
  EXPECT_EQ(check("NEW", {1, 1, "m"}), 0);
  EXPECT_TRUE(fs::exists(bases + "NEW.dup")) << "created empty when loaded";
  EXPECT_EQ(fs::file_size(bases + "NEW.dup"), 0u);
  dupe_cache().flush_dupes();
  EXPECT_EQ(slurp(bases + "C.dup"), records_of({{1, 1, "m"}})) << "a partial record alone is none";
}

TEST_F(DupeCacheTest, TagsInAnyCaseShareTheBaseOfTheFirstSpelling) {
  settings().dupes_max_open = 1;
  EXPECT_EQ(check("Ru.Linux", {1, 1, "x"}), 0);
  EXPECT_EQ(check("RU.LINUX", {1, 1, "x"}), 1);
  EXPECT_EQ(check("OTHER", {1, 1, "x"}), 0);  // evicts Ru.Linux
  EXPECT_EQ(check("ru.linux", {1, 1, "x"}), 1) << "loaded again from Ru.Linux.dup";
  EXPECT_EQ(check("ru.linux", {2, 2, "x"}), 0);
  dupe_cache().flush_dupes();
  EXPECT_EQ(slurp(bases + "Ru.Linux.dup"), records_of({{1, 1, "x"}, {2, 2, "x"}}));
  EXPECT_FALSE(fs::exists(bases + "ru.linux.dup")) << "no twin of another spelling";
}

TEST_F(DupeCacheTest, TheLeastRecentlyUsedBaseLeavesAndIsWrittenBack) {
  settings().dupes_max_open = 2;
  check("A", {1, 1, ""});
  check("B", {2, 2, ""});
  EXPECT_EQ(check("A", {1, 1, ""}), 1);  // a use renews A
  check("C", {3, 3, ""});
  EXPECT_EQ(dupe_cache().size(), 2u);
  EXPECT_NE(dupe_cache().find("A"), nullptr);
  EXPECT_EQ(dupe_cache().find("B"), nullptr);
  EXPECT_EQ(slurp(bases + "B.dup"), records_of({{2, 2, ""}})) << "written when it left";
  EXPECT_EQ(slurp(bases + "A.dup"), "") << "nothing written while cached";
  EXPECT_EQ(check("B", {2, 2, ""}), 1) << "loaded again from its file";
  // A limit lowered at run time is honoured at the next load.
  settings().dupes_max_open = 1;
  check("D", {4, 4, ""});
  EXPECT_EQ(dupe_cache().size(), 1u);
  for (const auto& e : fs::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();
}

TEST_F(DupeCacheTest, OnlyChangedBasesAreWritten) {
  spit(bases + "SAME.dup", records_of({{1, 1, "a"}}));
  struct stat before {};
  ASSERT_EQ(stat((bases + "SAME.dup").c_str(), &before), 0);
  EXPECT_EQ(check("SAME", {1, 1, "a"}), 1);
  dupe_cache().flush_dupes();
  struct stat after {};
  ASSERT_EQ(stat((bases + "SAME.dup").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "an unchanged base is not rewritten";
  EXPECT_EQ(dupe_cache().size(), 0u);
}

TEST_F(DupeCacheTest, ABaseThatCannotBeOpenedIsFatal) {
  settings().dupebase_path = bases + "missing/";
  std::string path = bases + "missing/ECHO.dup";
  Fatal f = catch_fatal([&] { check("ECHO", {1, 1, ""}); });
  ASSERT_TRUE(f.thrown);
  EXPECT_EQ(f.what, "is_dupe: error opening dupebase file : `" + path + "'\n");
  EXPECT_EQ(f.err, "vorlA: can't open `" + path + "': No such file or directory\n\a" + f.what);
  EXPECT_EQ(dupe_cache().size(), 0u);
}

TEST_F(DupeCacheTest, WriteBackFailuresAreReportedNotFatal) {
  std::string sub = bases + "sub/";
  fs::create_directories(sub);
  settings().dupebase_path = sub;
  check("GOOD", {1, 1, ""});
  check("BLOCKED", {2, 2, ""});
  // BLOCKED.dup becomes a directory that a rename cannot replace.
  fs::remove(sub + "BLOCKED.dup");
  fs::create_directories(sub + "BLOCKED.dup/keep");
  ::testing::internal::CaptureStderr();
  dupe_cache().flush_dupes();
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("\aflush_db: error writing dupebase file : `" + sub + "BLOCKED.dup'\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(dupe_cache().size(), 0u) << "released all the same";
  EXPECT_TRUE(fs::is_directory(sub + "BLOCKED.dup/keep"));
  EXPECT_EQ(slurp(sub + "GOOD.dup"), records_of({{1, 1, ""}}));

  // The directory itself has gone: no temporary file can be made.
  check("LOST", {3, 3, ""});
  fs::remove_all(sub);
  ::testing::internal::CaptureStderr();
  dupe_cache().flush_dupes();
  err = ::testing::internal::GetCapturedStderr();
  std::string message = "flush_db: error opening dupebase file : `" + sub + "LOST.dup'\n";
  EXPECT_EQ(err, "vorlA: can't create `" + sub + "LOST.dup': No such file or directory\n\a" + message);
  bool logged = false;
  for (const std::string& line : log()) logged = logged || line + "\n" == message;
  EXPECT_TRUE(logged);
  EXPECT_FALSE(fs::exists(sub));
}

}  // namespace
}  // namespace vorla
