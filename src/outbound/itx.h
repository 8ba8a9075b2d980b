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

#include <string>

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

// Forgets the name cache (tests).
void reset_oip_names();

}  // namespace vorla::outbound
