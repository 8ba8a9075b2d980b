// Changing the text of the message in memory: the line operations shared by the
// editing, creation and readdressing functions, and the replacement and deletion
// passes behind AddLine, AddHeader, DeleteLine, KillKludge and SubstText (their
// REXX handlers are in edit_functions.cpp).
//
// Everything here works on the text lists handed to it and never touches the
// record: setting kStatusChanged (and forgetting the stored length) is the
// caller's, once it knows that something changed. Every line written here holds
// at most kMaxLineLength characters with its CR, whatever the input: a line that
// would grow beyond is split into full pieces and a last piece with the CR, the
// form in which a base delivers a long stored line, so no character is lost.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "config/block_items.h"
#include "message/active_message.h"

namespace vorla {

// Where insert_lines puts lines that must come after the body, the tear line and
// the origin line, before the first trailing kludge (SEEN-BY, PATH, Via, Recv).
inline constexpr long kAfterOrigin = -1;

// Inserts lines into text, walking the existing lines in order:
// - position 0: before the first line;
// - count_all: before line number position (1-based, every line counts);
// - otherwise a line counts unless it is a kludge line or the first line and
//   begins with "AREA:"; the lines go before the first line at which the count
//   reaches position, or which is a kludge line of kind 2, or, unless position is
//   kAfterOrigin, which is a tear or origin line.
// When no such line comes, the lines are appended. Positions that counting never
// reaches (negative ones) thus stop only at those lines, or append.
void insert_lines(TextLines& text, const TextLines& lines, long position, bool count_all);

// Removes the n-th line (1-based) of text, counting every line with count_all,
// otherwise counting only lines that are neither kludge, tear nor origin lines
// (the area line of echomail counts). Returns whether a line was removed; n < 1
// removes nothing.
bool delete_line(TextLines& text, long n, bool count_all);

// Replaces the FLAGS line among the leading kludge lines of text (those up to the
// first line that is not a kludge line; a first "AREA:" line stands before them and
// stays first): every line there that begins with SOH "FLAGS " (without regard to
// case) is removed, and SOH "FLAGS <flags>" CR takes the place of the first of
// them, or, when there was none, goes after the leading INTL, TOPT and FMPT lines
// (line 1 plus their number, counting every line, after the area line). An empty
// flags text only removes. flags is cut so that the line fits kMaxLineLength.
void set_flags_line(TextLines& text, std::string_view flags);

// Replaces the first character of every Via line by '@'. Returns how many lines
// were changed.
std::size_t invalidate_vias(TextLines& text);

// Replaces the first character of kludge lines by '@' ("@Via ...", "@EEN-BY ..."):
// with all every kludge line, otherwise every kludge line except DOMAIN, FMPT,
// INTL, MSGID, TOPT and Via lines (kludge table, without regard to case). Returns
// how many lines were changed.
std::size_t invalidate_kludges(TextLines& text, bool all);

// Puts text into text_lines form: pieces of kMaxLineLength characters and a last
// piece ending with CR (an empty text gives the one line "\r"). An existing line
// end of the text is not looked at: the caller hands the text without it.
TextLines as_text_lines(std::string_view text);

// The lines of a template file's contents, as AddHeader reads a template: lines of
// at most 254 characters (a longer one goes on in the next line), each cut at a
// NUL byte, without its LF and a CR before it, macros expanded (expand_macros),
// cut to 254 characters and ended with CR. Nothing follows the last line read: a
// file ending with a line end gives no further empty line.
TextLines template_lines(std::string_view contents);

// ---- Deletion and replacement passes ----

// How a line is matched: a text by text_matches (address/select.h) on the line
// without its CR and LF, or an expression searched in it.
struct LinePattern {
  std::string text;
  const BlockRegex* regex = nullptr;  // when set, text is not used
};

// Removes lines of text that match some pattern (with loose, texts match by
// case-insensitive containment), in order; only the first unless every_line.
// Kludge lines are tested too. Returns how many lines were removed.
std::size_t delete_matching_lines(TextLines& text, const std::vector<LinePattern>& patterns,
                                  bool loose, bool every_line);

// What KillKludge compares the first word of each kludge line with. An entry is
// the SOH and a kludge word (as a KLUDGE block stores it), or an expression; the
// first word of a SEEN-BY line is taken with SOH in front, as its entry is written.
struct KludgeSelection {
  std::vector<std::string> names;
  std::vector<const BlockRegex*> regexes;
  bool loose = false;   // names match by case-insensitive containment
  bool invert = false;  // remove the kludge lines that match nothing
};

// The first word of a kludge line (up to a blank, tab, CR or LF), SOH included.
std::string kludge_first_word(std::string_view line);

// Removes every kludge line (SOH and SEEN-BY lines). Returns how many.
std::size_t kill_all_kludges(TextLines& text);
// Removes the kludge lines whose first word matches selection (or with invert
// matches nothing), logging "kill_kludge: kill this kludge: `%s'\n" at level 4 with
// the word for each. Returns how many were removed.
std::size_t kill_kludges(TextLines& text, const KludgeSelection& selection);

// One replacement pass of SubstText over text, in line order. A line (without its
// CR and LF) is tested with text_matches (line, search, loose); while it matches,
// the first occurrence of search with exact case is replaced, and with every_match
// the rest of the line after the replacement is tested again. The pass always
// progresses: when no exact-case occurrence is left in the rest, or search is
// empty, the line is done. Logs "SubstText, `%s' found in `%s'\n" for each test
// that holds and "SubstText, new string:`%s'\n" for each changed line, at level
// 4. A changed line becomes the rebuilt text and CR (split as as_text_lines does
// when it grew too long). Without every_match the pass ends after the first
// changed line. Returns whether anything was replaced.
bool substitute_text(TextLines& text, std::string_view search, std::string_view replacement,
                     bool loose, bool every_match);

// The same with an expression: the span it matches is replaced. The rest of a line
// is searched as the rest, not as the beginning of a line ("^" matches only at the
// start of the line), and after an empty match the next search starts one
// character further on. Logs nothing.
bool substitute_regex(TextLines& text, const BlockRegex& search, std::string_view replacement,
                      bool every_match);

}  // namespace vorla
