// The *.MSG back end: a directory of message files named by their decimal number
// with the extension "msg", each a 190-byte header (bases/fido_format.h) followed by
// the text and a NUL (docs/formats/msg.md).
//
// FidoBase (fido_message_base.cpp) puts these operations behind the message-base
// interface; its cursor state is a FidoState. A file that
// cannot be read as a message is never changed or deleted: it is skipped. Files
// are not locked; a number is taken for a new file only when no file of that name
// exists, and the file is created exclusively.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bases/base_table.h"
#include "bases/fido_format.h"
#include "message/active_message.h"

namespace vorla {

// One message file of a *.MSG area as listed at Scan.
struct FidoFileEntry {
  std::string name;          // as on disk, without directory ("12.msg", "0005.MSG")
  std::uint32_t timestamp = 0;  // last-write time in local seconds (timestamps.h)
};

// The *.MSG cursor. files is sorted by message number; next indexes the file that
// the next read takes; the message in memory (number n) came from files[n - 1], and
// stored_header is its header as read (date in canonical form), so that a write
// back keeps the fields the message does not carry.
struct FidoState {
  FidoHeader stored_header;
  std::vector<FidoFileEntry> files;
  std::size_t next = 0;
  std::uint32_t timestamp = 0;  // the area's stored timestamp at Scan
};

// The highwater cache of the run: the next number of each area tag that got a new
// file, owned by the package object.
struct HighwaterEntry {
  std::string tag;
  int next = 0;
};

std::vector<HighwaterEntry>& highwater_cache();

// The row of *.MSG areas in the base table.
BaseKind fido_base_kind();

// Message numbers are kept below this bound so that "one more" never overflows;
// longer runs of digits count as this number.
inline constexpr int kMaxMessageNumber = 2147483646;

// The number of a message file name: the value of its leading decimal digits
// (capped at kMaxMessageNumber), 0 when it starts otherwise.
int message_file_number(std::string_view name);
// A message file is a name that starts with a run of decimal digits followed by a
// dot.
bool is_message_file_name(std::string_view name);

// The message files of dir (normal files matching "*.msg" in any case whose names
// are message file names), sorted by number, ascending; files of equal number in
// name order. Logs the search pattern at level 4. timestamp is each file's
// last-write time as a timestamp (bases/timestamps.h).
std::vector<FidoFileEntry> list_fido_files(const std::string& dir);

// Selects the *.MSG area in dir: the file list holds the message files newer
// (unsigned) than timestamp, next is 0. Returns the number of files selected.
std::size_t select_fido_area(FidoState& fido, const std::string& dir, std::uint32_t timestamp);

// The reader of a message file's bytes: the header (a file shorter than a header
// is refused), its date rewritten in the canonical form (format_msg_date), refused
// when neither form parses it (logged at level 1), and the text up to its first NUL
// split into lines. Any bytes at all are handled. Outputs are undefined on false.
bool parse_fido_file(std::string_view bytes, FidoHeader& header, TextLines& text);

// Reads one message file. true: header holds its header with the date rewritten in
// the canonical form (format_msg_date), text its lines. false, the file unchanged,
// when it cannot be opened for reading and writing (the system error is printed on
// standard error), is shorter than a header, has a date that neither form parses
// (logged at level 1) or cannot be read completely. Outputs are undefined on false.
bool read_fido_msg(const std::string& path, FidoHeader& header, TextLines& text);

// The bytes of a message file: header, the text of every line in order, one NUL.
std::string fido_file_image(const FidoHeader& header, const TextLines& text);

// Creates path exclusively (a path whose extension is "#" is deleted first) and
// writes header, text and the final NUL, synced to disk. false, logged at level 0,
// when it cannot be created (it exists) or written; a file this call created and
// could not write completely is removed again.
bool write_fido_msg(const std::string& path, const FidoHeader& header, const TextLines& text);

// Stores a new message in the *.MSG area of tag (its path from the area list) under
// the next free number. Returns the number, 0 on failure (no area of that tag:
// logged at level 4; the file cannot be written: logged by write_fido_msg).
int create_fido_msg(const std::string& tag, const FidoHeader& header, const TextLines& text);

// Deletes the file of message number n (1-based in fido.files) of the area in dir.
// false, logged at level 4, when it cannot be deleted or n names no file.
bool kill_fido_msg(const FidoState& fido, const std::string& dir, long n);

// Writes message n (the message in memory, with text) back to its file in dir:
// the record goes into the stored
// header (fields the record does not carry keep their values), the file image is
// written to the temporary file "<path><n>.#" and renamed over the message file
// (platform::replace_file), so that the file holds the old message or the new one
// and never anything else. false, logged at level 0, when the message file no
// longer exists or the temporary file cannot be written and renamed; the message
// file is then unchanged.
bool update_fido_msg(FidoState& fido, const std::string& dir, long n,
                     const ActiveMessage& message, const TextLines& text);

// The number the next new file of the area tag in dir gets: from the highwater
// cache of the run when its candidate file does not exist, else from a listing of
// dir (get_max_msg). Advances the cache.
int get_highwater(const std::string& tag, const std::string& dir, const std::string& extension);
// One more than the largest number among the normal files of dir matching
// "*.<extension>" (names not starting with a digit count as 0); 1 for none.
int get_max_msg(const std::string& dir, const std::string& extension);
// Forgets the highwater cache (tests; the process keeps it for the run).
void reset_highwater_cache();

// Renames the message files of the *.MSG area of tag to 1.msg, 2.msg, ... in their
// order. A rename never replaces an existing file: where a name is taken (two files
// of one number), that file keeps its name. Prints progress while CHAT is on and
// logs "Fido area: %s.  %d messages renumbered\n" at level 1. Nothing happens for
// an area without files or a tag that names no *.MSG area.
void renumber_fido_area(const std::string& tag);

}  // namespace vorla
