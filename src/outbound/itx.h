// The intermediate files of a bink area: every message added to a bink area is
// appended to a "?IP" packet (header, packed messages, no end marker) and its file
// attaches to a "?IF" list (an 8-byte head with the destination, then
// "prefix path\r\n" lines) in the side directory "<outbound>.ITX". The mailer never
// looks there; DoBinkOutbound (outbound/conversion.h) moves them into the outbound.
//
// Names are "%08x.<flavour>I<P|F>". The name cache of the run (oip_names) keeps one
// file per destination, own address, directory, flavour and kind, looked up in one
// hash probe. Several scripts may write into one ITX directory and merge it at the
// same time: names are created exclusively, every append holds a no-wait lock on the
// file, and a file that is locked by a merge or was merged and deleted meanwhile is
// never written: the message goes to a new file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "message/active_message.h"

namespace vorla {
struct BinkAreaDef;
}

namespace vorla::outbound {

// The ITX directory of area: its outbound path without the trailing '/', ".ITX".
std::string itx_directory(const BinkAreaDef& area);

// writeOIP: adds message with text to the intermediate files of the bink area tag.
// A file attach (FILE set, Ignoreattach clear) made on this system (LOCAL set) gets
// one "?IF" line per blank-separated word of its subject (the whole line of the flow
// entry in memory when the message is one); an attach from elsewhere gets no line
// ("writeOIP: file attach not made here, no flow line for `%s'\n" at level 1), and a
// path with a byte below 0x20 or beyond the path limit fails the add
// ("writeOIP: refused flow line `%s'\n" at level 0). Then, unless Dummyattach, the
// packed message (subject: the bare file names of an attach) goes into the "?IP".
// Returns 1, or 0 on failure (logged at level 0; nothing half written stays: a
// failed append is cut back).
int write_oip(const std::string& tag, const ActiveMessage& message, const TextLines& text);

// The record a merge leaves at the end of an intermediate file just before it
// writes the file's mail into the target: a marker and the offset in the target
// where the mail goes, 24 bytes without a line end, so that the readers of both
// kinds of file take it for an unfinished tail. A merge killed after writing the
// target but before deleting the file is then recognised by the next one (the
// target holds the mail at that offset) instead of merged twice; a writer never
// appends after such a record.
inline constexpr std::size_t kMergeRecordSize = 24;
std::string merge_record(std::uint64_t offset);
// true, and offset set, when bytes end with a merge record.
bool read_merge_record(std::string_view bytes, std::uint64_t& offset);

// Forgets the name cache (tests).
void reset_oip_names();

}  // namespace vorla::outbound
