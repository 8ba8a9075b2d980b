// The *.MSG back end: a directory of message files named by their decimal number
// with the extension "msg", each a 190-byte header (bases/fido_format.h) followed by
// the text and a NUL (docs/formats/msg.md).
//
// FidoBase (fido_message_base.cpp) puts these operations behind the message-base
// interface; its cursor state is a FidoState. A file that cannot be read as a
// message is never changed or deleted: it is skipped.
//
// Areas are shared with tossers, editors and other scripts, and files are not
// locked. No file is written under its final name: a new message is staged under
// a temporary name of this process and linked to a free number; a write back is
// staged and exchanged with the message file only while that is still the file
// read (platform/shared_files.h). Reading opens files read-only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bases/base_table.h"
#include "bases/fido_format.h"
#include "message/active_message.h"
#include "platform/shared_files.h"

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
  // The file of the message in memory as it was read: a write back replaces only
  // that file, never one another program put under its name since.
  platform::FileIdentity read_identity;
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

// Message numbers are kept at or below this bound so that "one more" never
// overflows. A file whose number is larger is no message of the area: it is
// ignored (and logged) by the listing, so one stray name cannot stop an area.
inline constexpr int kMaxMessageNumber = 2147483646;

// The number of a message file name: the value of its leading decimal digits, 0
// when it starts otherwise, -1 when the number exceeds kMaxMessageNumber.
int message_file_number(std::string_view name);
// A message file is a name that starts with a run of decimal digits followed by a
// dot.
bool is_message_file_name(std::string_view name);

// The message files of dir (normal files matching "*.msg" in any case whose names
// are message file names), sorted by number, ascending; files of equal number in
// name order. Logs the search pattern at level 4, and each name whose number is
// out of range (skipped) at level 1. timestamp is each file's last-write time as a
// timestamp (bases/timestamps.h); without with_times it is 0 and the listing costs
// no stat per file.
std::vector<FidoFileEntry> list_fido_files(const std::string& dir, bool with_times = true);

// Selects the *.MSG area in dir: the file list holds the message files newer
// (unsigned) than timestamp, or every message file when timestamp is 0; next is 0.
// Returns the number of files selected.
std::size_t select_fido_area(FidoState& fido, const std::string& dir, std::uint32_t timestamp);

// The reader of a message file's bytes: the header (a file shorter than a header
// is refused), its date rewritten in the canonical form (format_msg_date), refused
// when neither form parses it (logged at level 1), and the text up to its first NUL
// split into lines (split_text_lines_into: strings text holds are reused). Any
// bytes at all are handled. Outputs are undefined on false.
bool parse_fido_file(std::string_view bytes, FidoHeader& header, TextLines& text);

// Reads one message file, opened for reading only. true: header holds its header
// with the date rewritten in the canonical form (format_msg_date), text its lines
// (as parse_fido_file fills them), and *identity (when given) the file as it was read. false, the file unchanged,
// when it cannot be opened (the system error is printed on standard error; a
// device, FIFO or directory is refused), is shorter than a header, has a date that
// neither form parses (logged at level 1) or cannot be read completely. Outputs
// are undefined on false.
bool read_fido_msg(const std::string& path, FidoHeader& header, TextLines& text,
                   platform::FileIdentity* identity = nullptr);

// The bytes of a message file: header, the text of every line in order, one NUL.
std::string fido_file_image(const FidoHeader& header, const TextLines& text);

// Publishes a new file path (a path whose extension is "#" is deleted first) holding
// header, text and the final NUL: written and synced under a temporary name, then
// linked to path, so that path is either absent or complete. false, logged at level
// 0 with the system error printed, when path is taken in any spelling (by any kind
// of entry) or the file cannot be written; nothing is left behind then.
bool write_fido_msg(const std::string& path, const FidoHeader& header, const TextLines& text);

// How many numbers create_fido_msg tries before it gives up.
inline constexpr int kMaxNumberAttempts = 1000;

// Stores a new message in the *.MSG area of tag (its path from the area list) under
// the next free number, as write_fido_msg does; a number taken meanwhile by another
// program (or by a directory or link of that name) is logged at level 4 and the
// next one tried, up to kMaxNumberAttempts. Returns the number, 0 on failure (no
// area of that tag: logged at level 4; the file cannot be written or no number up
// to kMaxMessageNumber is free: logged at level 0).
int create_fido_msg(const std::string& tag, const FidoHeader& header, const TextLines& text);

// Removes the message number of the *.MSG area of tag again (a copy that must not
// stay). false, logged at level 0, when it cannot be removed.
bool remove_fido_msg(const std::string& tag, int number);

// Deletes the file of message number n (1-based in fido.files) of the area in dir.
// false, logged at level 4, when it cannot be deleted or n names no file.
bool kill_fido_msg(const FidoState& fido, const std::string& dir, long n);

// Writes message n (the message in memory, with text) back to its file in dir:
// the record goes into the stored
// header (fields the record does not carry keep their values), the file image is
// written to a temporary file of this process, which takes the original's owner
// (where we may set it), group and mode, and is exchanged with the message file
// (platform::StagedFile::replace), so that the file holds the old message or the
// new one and never anything else. false, logged at level 0, the message file
// unchanged, when it no longer exists ("update_msg: error deleting old msg file"),
// when another program has put another file under its name or rewritten it since
// it was read, or when the temporary file cannot be written or exchanged.
bool update_fido_msg(FidoState& fido, const std::string& dir, long n,
                     const ActiveMessage& message, const TextLines& text);

// The number the next new file of the area tag in dir gets: from the highwater
// cache of the run when its candidate name is free in every spelling (a few lstat
// calls, no listing); when it is taken, the following numbers are tried the same
// way, and only after kHighwaterProbes taken ones is dir listed again
// (get_max_msg). The first call for a tag lists dir. Advances the cache past the
// number returned. May return kMaxMessageNumber + 1 (no number left).
inline constexpr int kHighwaterProbes = 32;
int get_highwater(const std::string& tag, const std::string& dir, const std::string& extension);

// dir + "<n>.<extension>" (dir ends with its separator or is empty).
std::string numbered_path(const std::string& dir, int n, std::string_view extension = "msg");
// One more than the largest number among the normal files of dir matching
// "*.<extension>" (names not starting with a digit count as 0; numbers out of
// range are ignored and logged at level 1); 1 for none.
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
