// Failure paths of the writes of *.MSG areas and timestamp files, reached through
// the fault-injecting platform: a write, fsync or rename that fails leaves the
// files as they were and logs the designed line.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "bases/bases_fixture.h"
#include "bases/cursor.h"
#include "bases/dispatch.h"
#include "bases/timestamps.h"
#include "message/attributes.h"
#include "package/handlers.h"
#include "support/faults.h"

namespace vorla::bases_testing {
namespace {

namespace fs = std::filesystem;
using msg_files::MsgFile;
using testing_support::Faults;

struct FaultCase {
  const char* what;
  Faults::Op op;
  const char* write_back_line;  // what a failed write back logs, up to the file name
};
const FaultCase kFaults[] = {
    {"write", Faults::kWrite, "update_msg: error writing tmp file for `"},
    {"fsync", Faults::kFsync, "update_msg: error writing tmp file for `"},
    {"rename", Faults::kRename, "update_msg: error renaming tmp file `"},
};

class FailurePaths : public BasesTest {
 protected:
  // Only the files of the area's directory, by name.
  static std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(FailurePaths, AFailedWriteBackLeavesTheMessageFileAsItWas) {
  for (const FaultCase& c : kFaults) {
    SCOPED_TRACE(c.what);
    std::string d = define_fido(std::string("net_") + c.what, std::string("NET") + c.what);
    MsgFile m;
    m.text = "\x01INTL 2:5020/1 2:5020/2\rHello\r";  // netmail: stamped, so written back
    write_msg(d + "1.msg", m);
    const std::string before = testing_support::slurp(d + "1.msg");
    scan_area("REXX (Scan),", std::string("NET") + c.what, "");
    ASSERT_EQ(read_msg("p"), 1);
    ASSERT_TRUE(active_message().status & kStatusChanged);
    {
      Faults faults(c.op, 1);
      EXPECT_EQ(update_msg(kFidoArea), 0);
      EXPECT_TRUE(faults.fired());
    }
    EXPECT_EQ(testing_support::slurp(d + "1.msg"), before);
    EXPECT_EQ(names_in(d), std::vector<std::string>{"1.msg"});  // no temporary file left
    EXPECT_TRUE(logged_containing(c.write_back_line + d));
    close_current_area();
  }
}

TEST_F(FailurePaths, AMoveWhoseCopyCannotBeWrittenKeepsTheOriginalAndLeavesNoCopy) {
  for (const FaultCase& c : {kFaults[0], kFaults[1]}) {  // the new file is not renamed
    SCOPED_TRACE(c.what);
    std::string src = define_fido(std::string("src_") + c.what, std::string("SRC") + c.what,
                                  "echomail");
    std::string dst = define_fido(std::string("dst_") + c.what, std::string("DST") + c.what,
                                  "echomail");
    MsgFile m;
    m.text = "AREA:TEST\rHello\r";
    write_msg(src + "1.msg", m);
    const std::string before = testing_support::slurp(src + "1.msg");
    scan_area("REXX (Scan),", std::string("SRC") + c.what, "");
    ASSERT_EQ(read_msg("p"), 1);
    {
      Faults faults(c.op, 1);
      Call move = make_call("Move", {std::string("DST") + c.what});
      fn_Move(move);
      EXPECT_TRUE(faults.fired());
    }
    EXPECT_EQ(testing_support::slurp(src + "1.msg"), before);
    EXPECT_TRUE(names_in(dst).empty());
    EXPECT_TRUE(logged_containing("write_fido_msg: error writing file"));
    EXPECT_TRUE(logged("add_msg error: failed to add mail to fido area"));
    EXPECT_TRUE(logged("error: Move failed (add)"));
    close_current_area();
  }
}

TEST_F(FailurePaths, AFailedRewriteOfTheTimestampFileKeepsTheOldTimestamps) {
  std::string d = define_fido("net", "NET", "echomail");
  write_msg(d + "1.msg", MsgFile(), 1000000000);
  const std::string stamps = dir / "stamps";
  TimestampEntry old_entry{"NET", 12345};
  TimestampRecord record = encode_timestamp_record(old_entry);
  const std::string before(reinterpret_cast<const char*>(record.data()), record.size());
  testing_support::spit(stamps, before);

  scan_area("REXX (Scan),", "NET", stamps);
  ASSERT_EQ(read_msg("p"), 1);  // the area's new timestamp is the message's
  {
    Faults faults(Faults::kRename, 1);
    close_current_area();
    EXPECT_TRUE(faults.fired());
  }
  EXPECT_EQ(testing_support::slurp(stamps), before);
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"log", "net", "stamps"}));
  EXPECT_TRUE(logged_containing("reset_globals: error writing timestamp file `" + stamps + "'"));

  // Without the fault the same close replaces the file with the new timestamp.
  scan_area("REXX (Scan),", "NET", stamps);
  ASSERT_EQ(read_msg("p"), 1);
  close_current_area();
  std::string after = testing_support::slurp(stamps);
  ASSERT_EQ(after.size(), kTimestampRecordSize);
  EXPECT_EQ(decode_timestamp_record(reinterpret_cast<const std::uint8_t*>(after.data())).timestamp,
            local_timestamp(1000000000));
}

}  // namespace
}  // namespace vorla::bases_testing
