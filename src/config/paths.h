// Shared helpers of the configuration parsers: the word splitter, the directory
// check and the home-path-first rule for configured directories.
#pragma once

#include <string>

namespace vorla {

// Takes the first word of text (up to the first blank or tab; a text starting with
// a blank gives an empty word) into word and leaves the rest, trimmed, in text.
// Returns false and leaves word untouched when text is empty.
bool cut_word(std::string& text, std::string& word);

// The directory check: "" is valid (the current directory). Otherwise one trailing
// separator is dropped, the path must name a directory that can be entered (tested
// with stat and access, never by changing the current directory), and it comes back
// ending with '/', in its existing spelling (found without regard to case), with a
// leading "./" removed. Backslashes count as separators.
// Returns false (path unchanged) when it is not such a directory.
bool check_dir(std::string& path);

// The rule of every configured directory (template, flag, timestamp, dupe base and
// area directories): the home path, cut to 63 characters, followed by the argument,
// cut to 63, is checked first; failing that the argument alone, cut to 127.
// Returns true with the checked directory in out, or false; either way last_tried
// gets the last path tried. With a trace name, each try is logged at level 4 as
// "<trace>: try areapath: `%s'\n".
bool resolve_home_dir(const std::string& argument, std::string& out, std::string& last_tried,
                      const char* trace = nullptr);

}  // namespace vorla
