// Shared helpers of the configuration parsers: the word splitter and the directory
// check.
#pragma once

#include <string>

namespace vorla {

// Takes the first word of text (up to the first blank or tab; a text starting with
// a blank gives an empty word) into word and leaves the rest, trimmed, in text.
// Returns false and leaves word untouched when text is empty.
bool cut_word(std::string& text, std::string& word);

// The directory check: "" is valid (the current directory). Otherwise one trailing
// separator is dropped, the path must name a directory that can be entered, and it
// comes back ending with '/', in its existing spelling, with a leading "./" removed.
// Returns false (path unchanged) when it is not such a directory.
bool check_dir(std::string& path);

}  // namespace vorla
