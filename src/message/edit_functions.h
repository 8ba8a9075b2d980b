// The work of the REXX functions that change the text of the message in memory:
// AddLine, AddHeader, DeleteLine, KillKludge and SubstText (their handlers are in
// package/functions/editing.cpp). Each works through the passes of message/editing.h
// on the text in memory and marks the message changed (kStatusChanged, stored
// length forgotten) when the text changed; the area cursor writes it back when it
// moves on. None of them writes a base.
//
// REQUIRES of every function: a message in memory.
#pragma once

#include <optional>
#include <string>

#include "message/active_message.h"

namespace vorla {

// AddLine: inserts lines at position (insert_lines, counting only the lines a
// script sees) and marks the message changed, even when lines is empty.
void add_message_lines(const TextLines& lines, long position);

// AddHeader: the template name (".tpl" appended when it has no period) is looked
// for in the home path's template directory, the template directory, then as
// given; its lines go in at position (0 meaning 1) and the message is marked
// changed. A template found nowhere is logged at level 1 ("template file not
// found: `%s'\n") and changes nothing. Fatal "read_tpl: can`t open template file:
// `%s'\n" after the system's error text when the file found cannot be read.
void add_message_header(std::string name, long position);

// DeleteLine: spec is "-n N" or a number (removes line N, 0 meaning 1), or "-s
// TEXT" or a text: modifiers "~" (loose), "@" (the text is the pattern, else the
// tag of a TEXTSTRING block whose lines are the patterns) and "+", then the text,
// handed to delete_matching_lines (message/editing.h). True when a line went. Fatal: "%s syntax : `%s'\n" for a malformed "-n" number or an empty
// "-s" text, "%s string to kill empty: `%s'\n", "%s no such <Data TextString> :
// `%s'\n".
bool delete_message_lines(const std::string& spec, const std::string& prefix);

// KillKludge: without a selection removes every kludge line; with one (modifiers
// "!", "~", "@", then names or a KLUDGE block tag) those it selects. Fatal "%s
// syntax: `%s'\n" for a repeated modifier or an empty direct list, "kill_kludge
// error:  no such <Data Kludge> : `%s'\n" for an unknown tag.
void kill_message_kludges(const std::optional<std::string>& selection,
                          const std::string& prefix);

// SubstText: first holds the modifiers "~" (loose) and "+" (every match), then the
// search text (one pair of quotes removed) when replacement is given, else the tag
// of a TEXTSTRING block of search and replacement line pairs. An empty search
// text is logged at level 3 and replaces nothing. True when something was
// replaced. Fatal "select, no such <Data TextString> : `%s'\n" for an unknown tag.
bool subst_message_text(const std::string& first, const std::optional<std::string>& replacement,
                        const std::string& prefix);

}  // namespace vorla
