// Failure paths of the JAM writes, reached through the fault-injecting platform:
// whichever write, fsync or rename fails, the base stays readable with every
// message in it exactly once, in its old form or its new one, and a failure that
// leaves the change undone is reported as one.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bases/bases_fixture.h"
#include "bases/jam/jam_base.h"
#include "e2e/jam_files.h"
#include "support/faults.h"

namespace vorla::bases_testing {
namespace {

namespace fs = std::filesystem;
using testing_support::Faults;
namespace jt = jam_testing;

// Each case builds a base of a live, a deleted and another live message, makes one chosen call
// fail during one operation, then selects the base afresh and counts what can be read. run does
// the first half and tells whether the fault fired; read_back does the second, once the Faults
// object local to run is gone. The test raises the call number until nothing fires, so it steps
// through an operation's calls without knowing how many there are.
jt::TestMessage msg(const std::string& subject, bool deleted = false) {
  jt::TestMessage m;
  m.subfields = {{0, "2:5020/1"}, {2, "Sender"}, {3, "All"}, {6, subject}};
  m.text = "Text of " + subject + "\r";
  m.attribute = 0x01000000;
  m.deleted = deleted;
  return m;
}

enum class Op { kAdd, kGrow, kNewText, kDelete, kPack };
struct OpCase {
  const char* what;
  Op op;
};
const OpCase kOps[] = {{"add", Op::kAdd},       {"grown write back", Op::kGrow},
                       {"new text", Op::kNewText}, {"delete", Op::kDelete},
                       {"pack", Op::kPack}};
const struct {
  const char* what;
  Faults::Op op;
} kFaults[] = {{"write", Faults::kWrite}, {"fsync", Faults::kFsync}, {"rename", Faults::kRename}};

class JamFailure : public BasesTest {
 protected:
  // Runs op on a fresh base with the n-th call of fault failing. Returns whether
  // the fault fired; ok tells what the operation answered.
  bool run(Op op, Faults::Op fault, int nth, const std::string& name, bool& ok) {
    path_ = dir / name;
    jt::write_base(path_, jt::build_base({msg("one"), msg("dead", true), msg("two")}));
    // areas_ only grows, so each run defines its area under a tag the test has not used before.
    tag_ = "T" + std::to_string(++areas_);
    def_jam_area(path_ + " " + tag_ + " echomail", "test,");
    jam::JamBase base;
    std::size_t count = 0;
    EXPECT_TRUE(base.select(context(), count).ok());
    HeldMessage held;
    ReadResult r;
    // Makes "one" the current message, the one update and kill act on below.
    EXPECT_TRUE(base.read_next("p", held, r).ok());
    ActiveMessage m = held.message;
    TextLines text = held.text_lines;
    if (op == Op::kGrow) m.subject = "one, longer now";
    // Keeps the "Text of " prefix, so read_back accepts the old text as well as the new.
    if (op == Op::kNewText) text.back() = "Text of one, rewritten\r";
    if (op == Op::kAdd) m.subject = "new";
    // Armed only after the setup, so nth counts from the operation's own first call and not from
    // those that built or selected the base.
    Faults faults(fault, nth);
    switch (op) {
      case Op::kAdd: ok = jam::add_to_jam_area(tag_, m, text) != 0; break;
      case Op::kGrow:
      case Op::kNewText: ok = base.update(m, text).ok(); break;
      case Op::kDelete: ok = base.kill().ok(); break;
      case Op::kPack: base.close(true); ok = jam::jam_pack(tag_); break;
    }
    return faults.fired();
  }
  AreaContext context() {
    AreaContext c;
    c.kind = kJamArea;
    c.tag = tag_;
    c.path = path_;
    return c;
  }
  // Subject -> how often a selection reads it; texts must be whole.
  std::map<std::string, int> read_back() {
    jam::JamBase base;
    std::size_t count = 0;
    EXPECT_TRUE(base.select(context(), count).ok());
    std::map<std::string, int> seen;
    HeldMessage held;
    ReadResult r;
    while (base.read_next("p", held, r).ok()) {
      std::string body;
      for (const std::string& l : held.text_lines) body += l;
      EXPECT_EQ(body.rfind("Text of ", 0), 0u) << body;
      // A message met twice counts 2, which the checks for exactly 1 reject.
      ++seen[held.message.subject.str()];
    }
    base.close(true);
    bool ok = false;
    jt::live_messages(path_, &ok);
    EXPECT_TRUE(ok);
    return seen;
  }
  std::string path_, tag_;
  int areas_ = 0;
};

TEST_F(JamFailure, EveryFailingCallLeavesEachMessageOnce) {
  int fired = 0;
  for (const OpCase& op : kOps) {
    for (const auto& fault : kFaults) {
      // An operation with three writes fires at nth 1, 2 and 3 and leaves the loop at 4; the 30 is
      // only a cap.
      for (int nth = 1; nth < 30; ++nth) {
        SCOPED_TRACE(std::string(op.what) + ", " + fault.what + " " + std::to_string(nth));
        bool ok = false;
        std::string name = "b" + std::to_string(fired) + "_" + std::to_string(nth) + fault.what;
        if (!run(op.op, fault.op, nth, name, ok)) break;
        ++fired;
        std::map<std::string, int> seen = read_back();
        EXPECT_EQ(seen.count("dead"), 0u);
        EXPECT_EQ(seen["two"], 1);
        switch (op.op) {
          case Op::kAdd:
            EXPECT_EQ(seen["one"], 1);
            // A failed add may leave the message in or out, but a reported success must have it
            // in. A subject that was not read gives 0 through operator[].
            EXPECT_LE(seen["new"], 1);
            if (ok) {
              EXPECT_EQ(seen["new"], 1);
            }
            break;
          case Op::kGrow:
            // Old or new, not both: 2 would mean the old header stayed live beside the moved one,
            // 0 that the message was lost.
            EXPECT_EQ(seen["one"] + seen["one, longer now"], 1);
            if (ok) {
              EXPECT_EQ(seen["one, longer now"], 1);
            }
            break;
          case Op::kNewText:
          case Op::kPack:
            EXPECT_EQ(seen["one"], 1);
            break;
          case Op::kDelete:
            EXPECT_LE(seen["one"], 1);
            if (ok) {
              EXPECT_EQ(seen["one"], 0);
            }
            break;
        }
        if (op.op == Op::kPack) {
          // Stricter than for the other operations, which may still answer success after a fault:
          // once one has fired, the pack must report failure.
          EXPECT_FALSE(ok);
        }
      }
    }
  }
  // Without this floor, faults that never fire would end each inner loop at nth 1 and the test
  // would pass with no base checked.
  EXPECT_GE(fired, 15);
}

}  // namespace
}  // namespace vorla::bases_testing
