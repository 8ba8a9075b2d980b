// A kind of message base that lives in memory, registered through the base table
// alone: Scan, ReadMsg, write back, Kill, Rewind, adds and Renumber reach it without
// the cursor or the dispatch knowing it.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bases/base_table.h"
#include "bases/bases_fixture.h"
#include "bases/cursor.h"
#include "bases/dispatch.h"
#include "message/attributes.h"
#include "message/transfer.h"
#include "package/handlers.h"

namespace vorla::bases_testing {
namespace {

struct StoredMessage {
  std::string subject;
  TextLines text;
  bool deleted = false;
};

// Every memory area's messages by tag, and what the base was asked to do.
struct MemoryStore {
  std::map<std::string, std::vector<StoredMessage>> areas;
  std::vector<std::string> calls;
};
MemoryStore& store() {
  static MemoryStore s;
  return s;
}

class MemoryBase final : public MessageBase {
 public:
  BaseStatus select(const AreaContext& context, std::size_t& count) override {
    tag_ = context.tag;
    store().calls.push_back("select " + tag_);
    count = messages().size();
    return BaseStatus::Ok();
  }
  BaseStatus read_next(const std::string&, HeldMessage& held, ReadResult& result) override {
    while (next_ < messages().size()) {
      const StoredMessage& m = messages()[next_++];
      if (m.deleted) continue;
      held.message.subject = m.subject;
      held.message.to_address = FidoAddress(2, 5020, 1);
      held.text_lines = m.text;
      result.number = static_cast<long>(next_);
      return BaseStatus::Ok();
    }
    return BaseStatus::End();
  }
  void rewind() override { next_ = 0; }
  BaseStatus add(const ActiveMessage& message, const TextLines& text, long& number) override {
    store().calls.push_back("add " + tag_);
    messages().push_back({message.subject.str(), text});
    number = static_cast<long>(messages().size());
    return BaseStatus::Ok();
  }
  BaseStatus update(const ActiveMessage& message, const TextLines& text) override {
    store().calls.push_back("update " + std::to_string(next_));
    messages()[next_ - 1] = {message.subject.str(), text};
    return BaseStatus::Ok();
  }
  BaseStatus kill() override {
    messages()[next_ - 1].deleted = true;
    return BaseStatus::Ok();
  }
  void close(bool save) override { store().calls.push_back(save ? "close" : "close unsaved"); }

 private:
  std::vector<StoredMessage>& messages() { return store().areas[tag_]; }
  std::string tag_;
  std::size_t next_ = 0;
};

long add_to_memory_area(const std::string& tag, const ActiveMessage& message,
                        const TextLines& text) {
  store().calls.push_back("add_to_area " + tag);
  store().areas[tag].push_back({message.subject.str(), text});
  return static_cast<long>(store().areas[tag].size());
}

void pack_memory_area(const std::string& tag) {
  store().calls.push_back("pack " + tag);
  std::erase_if(store().areas[tag], [](const StoredMessage& m) { return m.deleted; });
}

// The memory kind takes the place of the JAM row for the test's duration; the
// configured areas are plain definitions of that kind.
class MemoryBaseTest : public BasesTest {
 protected:
  void SetUp() override {
    BasesTest::SetUp();
    saved_ = *find_base_kind(kJamArea);
    BaseKind row;
    row.kind = kJamArea;
    row.name = "memory";
    row.open = [] { return std::unique_ptr<MessageBase>(std::make_unique<MemoryBase>()); };
    row.add_to_area = &add_to_memory_area;
    row.pack = &pack_memory_area;
    row.numbered = true;
    register_base_kind(row);
    store() = MemoryStore();
    areas().jam.push_back(MsgAreaDef{"mem1", "MEM", "", true});
    areas().jam.push_back(MsgAreaDef{"mem2", "OTHER", "", false});
    store().areas["MEM"] = {{"one", {"Hello\r"}}, {"two", {"World\r"}}};
  }
  void TearDown() override {
    BasesTest::TearDown();
    register_base_kind(saved_);
  }
  BaseKind saved_;
};

TEST_F(MemoryBaseTest, TheCursorReadsWritesBackKillsAndAddsThroughTheRow) {
  EXPECT_EQ(scan_area("REXX (Scan),", "MEM", ""), 2u);
  ASSERT_EQ(read_msg("p"), 1);
  EXPECT_EQ(active_message().subject.str(), "one");
  EXPECT_EQ(state().current_message, 1);

  // A changed message is written back before the cursor moves on.
  active_message().subject = "ONE";
  active_message().status |= kStatusChanged;
  ASSERT_EQ(read_msg("p"), 1);
  EXPECT_EQ(store().areas["MEM"][0].subject, "ONE");
  EXPECT_EQ(kill_msg(), 1);
  EXPECT_TRUE(store().areas["MEM"][1].deleted);
  state().current_message = 0;  // as Kill drops the message

  // An add to the current area goes through the open base, to another area through
  // the row.
  ActiveMessage m;
  m.subject = "three";
  EXPECT_EQ(add_msg(kJamArea, "MEM", m, {"x\r"}), 3);
  EXPECT_EQ(add_msg(kJamArea, "OTHER", m, {"y\r"}), 1);

  Call rewind = make_call("Rewind");
  fn_Rewind(rewind);
  ASSERT_EQ(read_msg("p"), 1);
  EXPECT_EQ(active_message().subject.str(), "ONE");
  ASSERT_EQ(read_msg("p"), 1);  // the killed one is skipped
  EXPECT_EQ(active_message().subject.str(), "three");
  EXPECT_EQ(read_msg("p"), 0);

  // Renumber packs every area of the kind but the current one.
  Call renumber = make_call("Renumber");
  fn_Renumber(renumber);
  close_current_area();
  EXPECT_EQ(store().calls,
            (std::vector<std::string>{"select MEM", "update 1", "add MEM", "add_to_area OTHER",
                                      "pack OTHER", "close"}));
}

TEST_F(MemoryBaseTest, AnUnbuiltKindCannotBeScannedAndRefusesAdds) {
  BaseKind unbuilt;
  unbuilt.kind = kJamArea;
  unbuilt.name = "JAM";
  unbuilt.add_failure_line = "add_msg error: failed to add mail to JAM area, errno %d\n";
  register_base_kind(unbuilt);
  Fatal f = catch_fatal([] { scan_area("REXX (Scan),", "MEM", ""); });
  EXPECT_TRUE(f.thrown);
  EXPECT_EQ(f.err, "\aREXX (Scan), error initializing area : MEM\n\n");
  ActiveMessage m;
  EXPECT_EQ(add_msg(kJamArea, "MEM", m, {"x\r"}), 0);
  EXPECT_TRUE(logged("add_msg error: failed to add mail to JAM area, errno 0"));
}

}  // namespace
}  // namespace vorla::bases_testing
