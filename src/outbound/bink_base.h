// The bink area back end: a Binkley-style outbound read as an area.
//
// Scan lists the packets (?UT) and flow files (?LO) of every zone and point
// directory; ReadMsg takes each file's busy flag before loading it (a busy system
// is skipped), hands out a packet's messages one by one and each line of a flow
// file as a file-attach message, and after the file's last message writes the file
// back from what was passed on: unchanged messages and lines keep their bytes, a
// changed message leaves for the intermediate files (outbound/itx.h), a killed one
// is dropped. A file from which nothing left is not touched; a file left empty is
// deleted (an empty flow file would be a poll for binkd). Rewrites are whole-file
// replacements that keep the owner and mode. Then the flag is cleared.
//
// Adding to a bink area writes the intermediate files; DoBinkOutbound merges them
// (outbound/conversion.h).
//
// Ownership: the area cursor owns the BinkBase; the file list and the loaded file
// live inside it. Busy flags are in the registry of outbound/busy_flags.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bases/base_table.h"
#include "bases/message_base.h"
#include "bases/pkt/packet_file.h"
#include "bases/pkt/packet_format.h"
#include "outbound/flow_file.h"

namespace vorla {

// The row of the base table for bink areas.
BaseKind bink_base_kind();

namespace outbound {

// The files of the outbound of area (its definition by path) in the order they
// are read: per valid zone directory its "*.?UT", then its "*.?LO" files, then the
// same for each "*.pnt" directory in it. Zone directories (without MultiDomain):
// the outbound itself (not with NoMainZone) and its siblings "<name>.<zone>" with
// 3 or 4 hex digits; with MultiDomain the directories "<domain>" and
// "<domain>.<zone>" inside it whose domain is one of a SYSTEM block. Files are
// listed when their names are 8 hex digits, a dot and 3 characters and they are
// not empty. Names are matched and sorted without regard to case. Logs each step at
// level 4 (the files found at 5).
std::vector<std::string> select_bink(const std::string& outbound_path);

struct BinkCursor {
  std::vector<std::string> files;
  std::size_t next_file = 0;
  bool loaded = false;
  bool is_flow = false;
  std::string path;  // of the loaded file
  std::string flag;  // its busy flag
  // The loaded packet.
  pkt::LoadedPacket packet;
  pkt::PackedHeader packed;  // of the message in memory
  FidoAddress origin, destination;
  // The loaded flow file.
  std::string flow;  // its bytes
  std::vector<FlowEntry> entries;
  platform::FileVersion flow_identity;
  std::size_t next = 0;   // the next message or entry
  long in_memory = -1;    // index of the one in memory, -1 none
  std::string new_image;  // what was passed on
  bool dropped = false;   // something left or was killed: rewrite
  long messages_read = 0;
};

class BinkBase : public MessageBase {
 public:
  BinkBase() = default;
  ~BinkBase() override;

  BaseStatus select(const AreaContext& context, std::size_t& count) override;
  // The next message. Busy systems: "Skipping busy ?ut/?lo: `%s'\n" (level 1);
  // files that cannot be loaded: "%s error reading file `%s'\n" (level 3), a
  // damaged one renamed .BAD. kEnd: "%s end of bink area found\n" (level 3).
  BaseStatus read_next(const std::string& prefix, HeldMessage& held, ReadResult& result) override;
  void rewind() override {}
  BaseStatus add(const ActiveMessage& message, const TextLines& text, long& number) override;
  // Unchanged: passed on as it was. Changed: written to the intermediate files;
  // when that fails, kept unchanged in its file and kIoError.
  BaseStatus update(const ActiveMessage& message, const TextLines& text) override;
  BaseStatus kill() override;
  void close(bool save) override;
  bool container_route(FidoAddress& out) const override;
  bool container_flavour(std::uint16_t& out) const override;
  // A flow entry is complete as made; packed messages are parsed.
  bool parse_control_lines() const override { return !(cursor_.loaded && cursor_.is_flow); }

  const BinkCursor& cursor() const { return cursor_; }
  // The whole line of the flow entry in memory; nullptr when none is.
  const std::string* flow_line() const;

 private:
  bool load(const std::string& prefix);
  void fill_flow_message(HeldMessage& held, const std::string& line);
  // who names the step in the log lines ("update_msg", "kill_msg", ...).
  void keep_in_memory_message(const char* who);
  void after_message(const char* who);
  void finish_file(const char* who);

  BinkCursor cursor_;
  std::string area_tag_;
  std::string line_in_memory_;
  bool grouped_ = false;  // this base opened a sync group
};

// The whole line of the flow entry in memory of the current bink area, nullptr
// when the current area is no bink area or holds no flow entry.
const std::string* flow_line_in_memory();

// add_msg of a bink area: write_oip.
long add_to_bink_area(const std::string& tag, const ActiveMessage& message, const TextLines& text);

}  // namespace outbound
}  // namespace vorla
