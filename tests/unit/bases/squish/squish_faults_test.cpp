// Every write, truncate, fsync and rename of a squish change failing in turn: the
// change reports failure (or success, when the failed write was not needed), the
// base reads as before or after it, the next change repairs what the failed one
// left, and every message is there exactly once.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bases/squish/squish_fixture.h"
#include "support/faults.h"

namespace vorla::bases_testing {
namespace {

using testing_support::Faults;
namespace fs = std::filesystem;

using Subjects = std::vector<std::string>;

class SquishFaults : public SquishTest {
 protected:
  void SetUp() override {
    SquishTest::SetUp();
    debug_log_state().level = 0;  // the log's own writes are not what is tested
  }
  // A base of a, b, c and d with the frame of b free (for the reuse paths).
  void fresh() {
    fs::remove(base + ".sqd");
    fs::remove(base + ".sqi");
    fs::remove(base + ".sqj");
    create_new_sqbase(base);
    for (const char* s : {"a", "b", "c", "d"}) add("All", "x", s);
    with_message(2, [](SquishBase& b, HeldMessage&) { ASSERT_TRUE(b.kill().ok()); });
  }
  // Selects SQ, reads to message n and runs body on it.
  template <typename Body>
  void with_message(int n, Body body) {
    SquishBase b;
    AreaContext c;
    c.path = base;
    std::size_t count = 0;
    ASSERT_TRUE(b.select(c, count).ok());
    HeldMessage held;
    ReadResult r;
    for (int i = 0; i < n; ++i) ASSERT_TRUE(b.read_next("", held, r).ok());
    body(b, held);
    b.close(true);
  }
  // The next change goes through and the checker finds a sound base.
  void expect_sound_after_next_change(std::size_t messages) {
    EXPECT_NE(add("All", "x", "z"), 0);
    EXPECT_EQ(check(base), "OK " + std::to_string(messages + 1));
  }
};

const Faults::Op kOps[] = {Faults::kWrite, Faults::kTruncate, Faults::kFsync, Faults::kRename};

TEST_F(SquishFaults, Add) {
  for (Faults::Op op : kOps) {
    for (const char* body : {"x", "a longer text that needs a frame of its own"}) {
      for (int nth = 1; nth < 20; ++nth) {
        SCOPED_TRACE(testing::Message() << "op " << op << " call " << nth << " " << body);
        fresh();
        long n;
        bool fired;
        {
          Faults f(op, nth);
          n = add("All", body, "e");
          fired = f.fired();
        }
        Subjects s = subjects();
        if (n != 0)
          EXPECT_EQ(s, (Subjects{"a", "c", "d", "e"}));
        else
          EXPECT_EQ(s, (Subjects{"a", "c", "d"}));
        expect_sound_after_next_change(s.size());
        if (!fired) break;
      }
    }
  }
}

TEST_F(SquishFaults, WriteBackInPlaceAndToANewFrame) {
  for (Faults::Op op : kOps) {
    for (std::size_t length : {1, 60, 400}) {  // in place, into the free frame, appended
      for (int nth = 1; nth < 20; ++nth) {
        SCOPED_TRACE(testing::Message() << "op " << op << " call " << nth << " length " << length);
        fresh();
        bool ok = false, fired = false;
        with_message(2, [&](SquishBase& b, HeldMessage& held) {
          held.message.subject = "C";
          held.text_lines = {std::string(length, 'n') + "\r"};
          Faults f(op, nth);
          ok = b.update(held.message, held.text_lines).ok();
          fired = f.fired();
        });
        Subjects s = subjects();
        if (ok)
          EXPECT_EQ(s, (Subjects{"a", "C", "d"}));
        else
          EXPECT_TRUE(s == (Subjects{"a", "c", "d"}) || s == (Subjects{"a", "C", "d"}))
              << testing::PrintToString(s);
        expect_sound_after_next_change(3);
        if (!fired) break;
      }
    }
  }
}

TEST_F(SquishFaults, Kill) {
  for (Faults::Op op : kOps) {
    for (int nth = 1; nth < 20; ++nth) {
      SCOPED_TRACE(testing::Message() << "op " << op << " call " << nth);
      fresh();
      bool ok = false, fired = false;
      with_message(2, [&](SquishBase& b, HeldMessage&) {
        Faults f(op, nth);
        ok = b.kill().ok();
        fired = f.fired();
      });
      Subjects s = subjects();
      if (ok)
        EXPECT_EQ(s, (Subjects{"a", "d"}));
      else
        EXPECT_TRUE(s == (Subjects{"a", "c", "d"}) || s == (Subjects{"a", "d"}))
            << testing::PrintToString(s);
      expect_sound_after_next_change(s.size());
      if (!fired) break;
    }
  }
}

TEST_F(SquishFaults, PackIsAllOrNothing) {
  for (Faults::Op op : kOps) {
    for (int nth = 1; nth < 20; ++nth) {
      SCOPED_TRACE(testing::Message() << "op " << op << " call " << nth);
      fresh();
      std::string before = data() + index();
      bool ok, fired;
      {
        Faults f(op, nth);
        ok = sqpack("SQ");
        fired = f.fired();
      }
      // Failed before the data file was renamed: untouched. After: the packed
      // index waits beside it, and the next reader puts it in place.
      bool index_waits = fs::exists(base + ".sqi.pack");
      if (!ok && !index_waits) {
        EXPECT_EQ(data() + index(), before);
      }
      EXPECT_EQ(subjects(), (Subjects{"a", "c", "d"}));
      if (ok) {
        EXPECT_EQ(header().first_free, 0u);
      }
      expect_sound_after_next_change(3);
      EXPECT_FALSE(fs::exists(base + ".sqd.pack"));
      EXPECT_FALSE(fs::exists(base + ".sqi.pack"));
      if (!fired) break;
    }
  }
}

}  // namespace
}  // namespace vorla::bases_testing
