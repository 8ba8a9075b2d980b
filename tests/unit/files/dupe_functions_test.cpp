// IsDupe over a message put in memory by hand: the keys it takes from the record,
// the echo tags it refuses, netmail and no message, and its argument rule.
#include "files/dupe_functions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "config/keywords.h"
#include "config/settings.h"
#include "message/active_message.h"
#include "package/call.h"
#include "package/fatal.h"
#include "package/handlers.h"
#include "package/log.h"
#include "package/state.h"
#include "support/debug_log.h"
#include "support/temp_dir.h"
#include "util/crc32.h"
#include "files/dupe_cache.h"
#include "files/dupe_format.h"

namespace vorla {
namespace {

namespace fs = std::filesystem;

// Each test starts from default settings, an empty dupe cache, no message in memory and an empty
// temporary directory for the bases. The settings, cache and message are process-wide, so both
// ends of a test reset them; a base left in the cache would answer for the same tag in the next
// test.
class IsDupeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings() = Settings();
    settings().dupebase_path = dir.dir();
    dupe_cache().clear();
    clear_active_message();
    state().current_message = 0;
  }
  void TearDown() override {
    dupe_cache().clear();
    clear_active_message();
    state().current_message = 0;
    settings() = Settings();
  }
  // A message in memory with the text lines given.
  void hold(const TextLines& text) {
    // The old message is cleared first, so nothing from an earlier hold() or from a test's own
    // change survives. A failed ASSERT here leaves hold() alone, not the test that called it.
    HeldMessage& held = held_message();
    clear_active_message();
    ActiveMessage& m = held.message;
    ASSERT_TRUE(parse_address("2:5020/1", m.to_address));
    ASSERT_TRUE(parse_address("2:5020/2.7", m.from_address));
    m.from_name = "Sender";
    m.to_name = "All";
    m.date = "22 Dec 26  11:00:00";
    m.subject = "Hello";
    m.msgid = "2:5020/2.7 6601a2b3";
    held.text_lines = text;
    state().current_message = 1;
  }
  // Goes through the handler without arguments. A "0" for a message that can be checked also
  // records it, so the same message asked again gives "1"; the tests lean on this by calling
  // twice.
  std::string is_dupe() {
    Call call;
    call.name = "IsDupe";
    fn_IsDupe(call);
    return call.result;
  }

  testing_support::TempDir dir;
};

TEST_F(IsDupeTest, KeysAreCrcRegistersOverTheFields) {
  hold({"AREA:R50.SYSOP\r", "text\r"});
  const ActiveMessage& m = active_message();
  // One register run over the six fields in a row is the same as field by field.
  EXPECT_EQ(header_key(m),
            crc32_update(0xFFFFFFFFu, "2:5020/12:5020/2.7SenderAll22 Dec 26  11:00:00Hello"));
  EXPECT_EQ(msgid_key(m), crc32_update(0xFFFFFFFFu, "2:5020/2.7 6601a2b3"));
  EXPECT_EQ(is_dupe(), "0");
  EXPECT_EQ(is_dupe(), "1");
  // A new record stays in the cache until its base is flushed or evicted, so the file is read
  // after this. It must hold exactly one record: the second call found the first one's and added
  // nothing.
  dupe_cache().flush_dupes();
  DupeRecord r = make_dupe_record(header_key(m), msgid_key(m), m.msgid);
  EXPECT_EQ(testing_support::slurp(dir / "R50.SYSOP.dup"),
            std::string(reinterpret_cast<const char*>(r.data()), r.size()));
}

TEST_F(IsDupeTest, EveryHeaderFieldCounts) {
  hold({"AREA:ECHO\r"});
  ASSERT_EQ(is_dupe(), "0");
  struct Change {
    const char* what;
    void (*apply)(ActiveMessage&);
  } changes[] = {
      {"to address", [](ActiveMessage& m) { m.to_address = FidoAddress(2, 5020, 9, 0); }},
      {"from address", [](ActiveMessage& m) { m.from_address = FidoAddress(2, 5020, 2, 8); }},
      {"from name", [](ActiveMessage& m) { m.from_name = "Sender2"; }},
      {"to name", [](ActiveMessage& m) { m.to_name = "all"; }},
      {"date", [](ActiveMessage& m) { m.date = "22 Dec 26  11:00:01"; }},
      {"subject", [](ActiveMessage& m) { m.subject = "Hello!"; }},
  };
  for (const Change& c : changes) {
    // hold() puts the original fields back, so one field at a time differs from the first message.
    // All the checks share the ECHO base, so each "0" also tells the variant from those before it.
    hold({"AREA:ECHO\r"});
    c.apply(active_message());
    EXPECT_EQ(is_dupe(), "0") << c.what << " changed, the same MSGID";
    EXPECT_EQ(is_dupe(), "1") << c.what;
  }
}

TEST_F(IsDupeTest, NothingToCheckGivesZeroAndTouchesNoFile) {
  EXPECT_EQ(is_dupe(), "0") << "no message in memory";
  const char* refused[] = {
      nullptr,                // netmail: no AREA line
      "AREA:..\\..\\etc\r",   // every way out of the directory
      "AREA:../x\r",
      "AREA:a/b\r",
      "AREA:c:x\r",
      "AREA:.hidden\r",
      "AREA:   \r",
  };
  for (const char* area : refused) {
    SCOPED_TRACE(area ? area : "netmail");
    if (area)
      hold({area, "text\r"});
    else
      hold({"\x01INTL 2:5020/1 2:5020/2\r", "text\r"});
    // Asked twice, because a message recorded by the first call would give "1" on the second.
    EXPECT_EQ(is_dupe(), "0");
    EXPECT_EQ(is_dupe(), "0");
  }
  // Loading a base creates its file at once, so an empty directory shows that none was loaded.
  EXPECT_EQ(dupe_cache().size(), 0u);
  EXPECT_TRUE(fs::is_empty(dir.path()));
  // A kludge before the AREA line does not hide it; a body line does.
  hold({"\x01PID: x\r", "AREA:ok.tag\r"});
  EXPECT_EQ(is_dupe(), "0");
  EXPECT_TRUE(fs::exists(dir / "ok.tag.dup"));
  hold({"text\r", "AREA:late\r"});
  EXPECT_EQ(is_dupe(), "0");
  EXPECT_FALSE(fs::exists(dir / "late.dup"));
}

// The bell comes from report_fatal() and is no part of the exception text, so the two expected
// strings differ by it.
TEST_F(IsDupeTest, AnyArgumentIsTheCountError) {
  Call call;
  call.name = "IsDupe";
  call.args.emplace_back("x");
  ::testing::internal::CaptureStderr();
  std::string what;
  try {
    fn_IsDupe(call);
  } catch (const FatalError& e) {
    report_fatal(e);  // as the entry point does
    what = e.what();
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "\aREXX (IsDupe), argument count\n");
  EXPECT_EQ(what, "REXX (IsDupe), argument count\n");
}

TEST(DupeLimits, ZeroAndNegativeValuesKeepTheLimit) {
  testing_support::TempDir dir;
  settings() = Settings();
  debug_log_state().reset();
  ASSERT_TRUE(debug_log_state().open(dir.dir(), "vorlA.log"));
  struct Case {
    const char* keyword;
    const char* value;
    int open, msg;
  } cases[] = {
      {"DUPESMAXOPEN", "3", 3, 100},   {"DUPESMAXOPEN", "0", 3, 100},
      {"DUPESMAXOPEN", "-2", 3, 100},  {"DUPESMAXMSG", "500", 3, 500},
      {"DUPESMAXMSG", "-1", 3, 500},   {"DUPESMAXMSG", "0", 3, 500},
  };
  // The rows run in order over the same settings, so each starts from the limits the one before it
  // left: 3 comes from the first row and stays through 0 and -2, 500 comes from the fourth. The
  // 100 before that is the default.
  for (const Case& c : cases) {
    ASSERT_TRUE(apply_keyword(find_keyword(c.keyword), c.value, "x.cfg -- line #1,"));
    EXPECT_EQ(settings().dupes_max_open, c.open) << c.keyword << " " << c.value;
    EXPECT_EQ(settings().dupes_max_msg, c.msg) << c.keyword << " " << c.value;
  }
  std::vector<std::string> lines = testing_support::reread_debug_log(dir.dir());
  debug_log_state().close();
  settings() = Settings();
  // A zero is passed over without a log line; only the two negative values leave one.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "x.cfg -- line #1, negative DUPESMAXOPEN ignored, keeping 3: `-2'",
                       "x.cfg -- line #1, negative DUPESMAXMSG ignored, keeping 500: `-1'"}));
}

}  // namespace
}  // namespace vorla
