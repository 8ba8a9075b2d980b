// KillFile, CreateFile and WriteString: the REXX functions that handle flag files
// and small text files (handlers in package/functions/files.cpp; their work
// below).
//
// The first argument names the files. It is cut to 255 characters, trimmed of
// blanks and tabs and macro-expanded (no quotes are removed). When its first word
// is a leading part of "@files" (any case, "@" alone included) the rest names the
// files directly; otherwise the whole text is the tag of a FILES block.
//
// KillFile and CreateFile take each word of the direct list, or the path of each
// entry of every line of the block that does not begin with '!' (macro-expanded at
// each call), and delete or exclusively create that file; "1" when every one
// succeeded, "0" when one failed (logged at level 2; the others are still tried).
// A name with '*' or '?' names no file: wildcards are not expanded, and such a
// name fails. A name that exists only in other spellings is taken the way every
// file name is (the smallest of its case-insensitive matches); when it has several
// of them that is logged at level 2 first. CreateFile of a name that exists in any
// spelling fails and leaves that file as it was.
//
// WriteString appends its second argument (trimmed, macro-expanded, one pair of
// quotes removed), or the lines of the stem it names, to the one file named
// directly (the whole rest, blanks included) or by the path of the first entry of
// the block's first line as stored. A text ending in '\' is written without it and
// without a line end; any other gets CR LF; stem lines end CR LF. The bytes go out
// in one write to the file opened for appending. A write that fails or falls short
// (a full disk) prints the path and the system's error text, then "\a%s can`t write
// file `%s'\n" (call prefix, path) on standard error, and logs that message at
// level 0; the result is "" all the same.
//
// Fatal: the argument count and missing-argument errors; an empty direct list
// "%s syntax: `%s'\n"; an unknown FILES tag ("kill_file error:  no such <Data
// Files> : `%s'\n", "create_file: no such <Data Files> : `%s'\n", "select, no such
// <Data Files> : `%s'\n"); a WriteString file that cannot be opened ("%s can`t open
// file `%s'\n" after the system's error text for the path).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vorla {

// Whether word, compared without regard to case over its own length, is a leading
// part of "@files" (so "@", "@F", "@fIlEs"; not "" and not "@filesx").
bool is_direct_files_word(const std::string& word);

// The first argument after preparation: the whole text, its form (direct when
// its first word is_direct_files_word), and what follows the first word.
struct FileArgument {
  std::string text;
  bool direct = false;
  std::string rest;
};
FileArgument file_argument(const std::string& text);

// The work of KillFile and CreateFile on the files a names: true when every one
// was deleted or created. prefix is the call prefix of the syntax error.
bool kill_files(FileArgument a, const std::string& prefix);
bool create_files(FileArgument a, const std::string& prefix);

// The lines of the stem WriteString's text names, each ending with CR (the
// handler reads them from the caller's variables).
using StemLinesOf = std::function<std::vector<std::string>(const std::string& stem)>;
// The work of WriteString: appends text (prepared) to the one file a names.
void write_string(const FileArgument& a, const std::string& text,
                  const StemLinesOf& stem_lines, const std::string& prefix);

}  // namespace vorla
