// Text areas: messages appended as plain text to a file, or to one file per
// message or per address.
//
// The area's path is a directory and a file name pattern. The pattern's base name
// chooses the file: "#" a new numbered file per message ("<n>.<ext>", numbers as
// in *.MSG areas), ">" one file per destination ("<net>_<node>.<point>"), "<" one
// file per origin; any other name is the one file every message goes to. Only the
// text is written, without its control lines and SEEN-BY lines; nothing can be
// read back from a text area.
#pragma once

#include <string>
#include <vector>

#include "bases/base_table.h"
#include "message/active_message.h"

namespace vorla {

// The row of text areas in the base table: they can be made current (nothing is
// read from them) and added to.
BaseKind text_base_kind();

// The files a message goes to, in the order they are tried: one name, or for the
// address patterns a second one that keeps at most three digits of the point (for
// file systems with three-character extensions). REQUIRES: path is a text area
// path (directory and file name). For "#" the next number is taken from the
// highwater cache of tag.
std::vector<std::string> text_area_file_names(const std::string& tag, const std::string& path,
                                              const ActiveMessage& message);

// Appends the text of message to its file in the text area tag. Returns 1, or 0
// when tag names no text area or no file can be opened ("add_msg: error opening
// textarea file : `%s'\n" at level 0) or written. Logs "   written to file: `%s'
// in Area : %s\n" at level 1.
int add_text_msg(const std::string& tag, const ActiveMessage& message, const TextLines& text);

}  // namespace vorla
