// The area cursor: Scan makes an area current, ReadMsg brings its messages into
// memory one after the other, Rewind starts the area again and Renumber packs the
// areas that are not current (their REXX handlers are in
// package/functions/areas.cpp).
//
// The cursor owns the write-back rule (bases/dispatch.h): before it leaves a
// message, a changed one is written back. It keeps the area's new timestamp: the
// newest message seen, or the time of the last write back, which reset_globals
// stores in the timestamp list and file when the area is closed.
//
// Back ends built: *.MSG and text areas. Selecting an area of another kind is the
// fatal "%s error initializing area : %s\n" until its back end exists.
#pragma once

#include <cstddef>
#include <string>

namespace vorla {

// Makes the area tag current after closing the current one (write back,
// reset_globals). timestamp_file, when not empty, names the timestamp file (the
// TIMESTAMPPATH directory is put in front). Returns the count of the area: the
// number of *.MSG files selected, 0 for the other kinds. Fatal when no area has
// the tag or the area cannot be selected. prefix is the call prefix for messages.
std::size_t scan_area(const std::string& prefix, const std::string& tag,
                      const std::string& timestamp_file);

// Closes the current area's base (unsaved when a write broke it), stores its new
// timestamp and rewrites the timestamp file, and clears the area and the message
// in memory. No write back: see close_current_area. (kind is not needed: the base
// knows its kind.)
void reset_globals(int kind);

// Ends the "Scanning TAG" line when it was left open on a terminal; else nothing.
void end_progress_line();

// Closes the current area: write-back rule, then reset_globals.
void close_current_area();

// The work of ReadMsg: 1 when the next message of the current area is in memory,
// 0 at the end of the area (no message in memory then). Files that cannot be read
// are skipped, each logged at level 0 ("%s error reading fido msg file : `%s'\n").
// REQUIRES: an area is current.
int read_msg(const std::string& prefix);

// The work of ReadMsg: read_msg once an area is current. Fatal "%s no area
// selected\n" (prefix) when none is.
int read_next_message(const std::string& prefix);

// The work of Rewind: the write-back rule, then the current area starts again
// with no message in memory. Fatal "%s no area selected\n" (prefix) when no area
// is current.
void rewind_area(const std::string& prefix);

// The work of Renumber with a tag: packs the area's base. The current area is not
// packed: that is logged at level 1 ("%s Can't pack open area `%s'\n", the tag in
// capitals). Kinds without a packer are left alone. Fatal "%s unknown area `%s'\n"
// when no area has the tag.
void renumber_area(const std::string& prefix, const std::string& tag);
// The work of Renumber without one: packs every *.MSG, Squish and JAM area but the
// current one.
void renumber_all_areas();

}  // namespace vorla
