// One interface for every kind of message base.
//
// The area cursor (bases/cursor.h) owns the current area as one MessageBase object
// and never asks its kind: Scan opens it through the kind's row of the base table
// (bases/base_table.h), ReadMsg reads through it, the write-back rule updates
// through it, Kill deletes through it, and closing the area closes it. Adding a kind
// is a folder with its back end and one row of the table.
//
// Operations return a BaseStatus. The back end logs the lines that belong to its
// own format (the file it could not read, its error number); the cursor and the
// dispatch turn the status into the designed results, log lines and fatal errors of
// the calls. A back end never throws FatalError for a damaged file: it reports
// kCorrupt and, where reading can go on, skips the message.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "message/active_message.h"

namespace vorla {

enum class BaseCode {
  kOk,        // done
  kEnd,       // read_next: no further message
  kNotFound,  // the message or the base is gone (removed by another process)
  kBusy,      // another process holds the lock
  kCorrupt,   // the stored data cannot be read as mail
  kIoError,   // a system call failed; error holds its errno
  kNotSupported,  // the kind has no such operation (a text area cannot be read back)
};

struct BaseStatus {
  BaseCode code = BaseCode::kOk;
  int error = 0;        // errno of kIoError (0 otherwise)
  std::string detail;   // what failed (a file name, an error text), for the caller's line

  bool ok() const { return code == BaseCode::kOk; }
  static BaseStatus Ok() { return {}; }
  static BaseStatus End() { return {BaseCode::kEnd, 0, {}}; }
  static BaseStatus Make(BaseCode code, std::string detail = {}, int error = 0) {
    return {code, error, std::move(detail)};
  }
};

// What a base is opened with: the area as configured and the call it is opened for.
struct AreaContext {
  int kind = 0;             // AreaKind (config/areas.h)
  std::string tag;          // upper case, at most 19 characters
  std::string path;         // the path of the definition
  std::string prefix;       // call prefix for messages ("REXX (SCAN),")
  std::uint32_t timestamp = 0;  // stored timestamp of the tag (0: read everything)
};

// One message as read: the record with its text. number is the message's number in
// its area as the script sees it (CurrentMsg macros, log lines); stamp is its
// timestamp for the area's new timestamp (0 when the kind keeps none).
struct ReadResult {
  long number = 0;
  std::uint32_t stamp = 0;
};

class MessageBase {
 public:
  virtual ~MessageBase() = default;

  // Selects the area: lists or indexes the messages newer than context.timestamp.
  // count is what Scan answers (0 for kinds that do not count).
  virtual BaseStatus select(const AreaContext& context, std::size_t& count) = 0;

  // Reads the next message into held (message fields and text_lines; the cursor
  // parses control lines afterwards). kEnd at the end of the area. A message that
  // cannot be read is logged by the back end (prefix: the call prefix of the
  // ReadMsg) and skipped.
  virtual BaseStatus read_next(const std::string& prefix, HeldMessage& held,
                               ReadResult& result) = 0;

  // Starts the area again from its first message.
  virtual void rewind() = 0;

  // Adds a copy of message with text to this (current) area; number is the new
  // message's number. The current message is not changed.
  virtual BaseStatus add(const ActiveMessage& message, const TextLines& text, long& number) = 0;

  // Writes the message in memory back in place of the one read.
  virtual BaseStatus update(const ActiveMessage& message, const TextLines& text) = 0;

  // Deletes (or marks deleted) the message in memory.
  virtual BaseStatus kill() = 0;

  // Closes the area. save: write what the base keeps open (index, packet). A base
  // that failed part-way through a write is closed with save false: nothing more is
  // written to it.
  virtual void close(bool save) = 0;

  // True once a write failed part-way and may have left the base between two
  // states: nothing more is written to it (no write back), and the clean-up closes
  // it with save false. Back ends whose every write is atomic never report it.
  virtual bool broken() const { return false; }

  // The file holding the message in memory when messages are files (*.MSG), for
  // GetCRC; "" otherwise.
  virtual std::string message_file() const { return {}; }

  // Where the message in memory is routed because of what holds it (the
  // destination of the packet it came from): true and out set, after the control
  // lines were parsed. false: route_to is the message's own.
  virtual bool container_route(FidoAddress& out) const { return false; }

  // The flavour of the message in memory given by what holds it (the file of an
  // outbound it came from): true and out set. false: the message's own.
  virtual bool container_flavour(std::uint16_t& out) const { return false; }

  // false when the message in memory was made whole by the back end and its
  // control lines are not to be parsed (a line of a flow file).
  virtual bool parse_control_lines() const { return true; }
};

}  // namespace vorla
