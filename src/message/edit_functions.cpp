/*
 * Edits the text of the message in memory: lines are inserted, deleted or substituted and kludges
 * removed, in place in held_message().text_lines. The functions that take a specification first
 * turn it into a line number, patterns or a kludge selection, given directly or through the tag of
 * a configuration block, and then leave the work to the line helpers. An edit that changed
 * something passes through mark_text_changed, without which it would not be written back.
 * Malformed specifications and unknown tags end in fatal before the text is touched.
 */
#include "message/edit_functions.h"

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "config/blocks.h"
#include "config/macros.h"
#include "config/paths.h"
#include "config/settings.h"
#include "message/active_message.h"
#include "message/attributes.h"
#include "message/edit_functions.h"
#include "message/editing.h"
#include "package/fatal.h"
#include "package/log.h"
#include "package/state.h"
#include "platform/fs.h"
#include "util/text.h"

namespace vorla {

namespace {

// The text changed: the cursor must write the message back, and a stored length
// no longer counts its characters.
void mark_text_changed() {
  ActiveMessage& m = active_message();
  m.status |= kStatusChanged;
  m.length = 0;
}

// Decides whether a specification without an option is a line number. Only digits and minus signs
// count, so "-3" is a number and "3a" is a text; an empty string is not a number.
bool is_number_text(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!(c >= '0' && c <= '9') && c != '-') return false;
  return true;
}

// The first of: home path, template directory and name; template directory and
// name; the name itself. "" when none exists.
std::string find_template(const std::string& name) {
  // The directory is put straight in front of the name; no separator is added here.
  const std::string& dir = settings().template_path;
  for (const std::string& path : {in_home(dir + name), dir + name, name})
    if (platform::exists(path)) return path;
  return "";
}

TextLines read_template(const std::string& path) {
  std::string contents;
  if (!platform::read_file(path, contents)) {
    // Fetched at once, before another call can replace the system's last error.
    std::string err = platform::last_error_text();
    report_system_error("read", path, err);
    fatal(strfmt("read_tpl: can`t open template file: `%s'\n", path.c_str()));
  }
  return template_lines(contents);
}

bool delete_by_number(long n) {
  if (n == 0) n = 1;
  bool removed = delete_line(held_message().text_lines, n, false);
  if (removed) mark_text_changed();
  return removed;
}

// Reads the modifiers "~", "@", "+" (and blanks) in front of text, then the text
// itself (one pair of enclosing quotes removed): a pattern with "@", else the tag
// of a TEXTSTRING block whose lines are the patterns.
bool delete_by_text(const std::string& prefix, const std::string& spec, const std::string& text) {
  // For the text @+ "SEEN" the loop sets direct at the at sign and every_line at the plus, skips
  // the blank and stops at the quote, leaving SEEN as the pattern. A modifier may be repeated
  // without harm.
  bool loose = false, direct = false, every_line = false;
  std::size_t i = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c == '~')
      loose = true;
    else if (c == '@')
      direct = true;
    else if (c == '+')
      every_line = true;
    else if (!is_blank(c))
      break;
  }
  std::string pattern = strip_quotes(text.substr(i));
  if (pattern.empty())
    fatal(strfmt("%s string to kill empty: `%s'\n", prefix.c_str(), spec.c_str()));
  std::vector<LinePattern> patterns;
  if (direct) {
    // A direct pattern is plain text and has no regex.
    patterns.push_back({pattern, nullptr});
  } else {
    const DataBlock* block = find_block(kBtTextString, pattern);
    if (!block)
      fatal(strfmt("%s no such <Data TextString> : `%s'\n", prefix.c_str(),
                   pattern.c_str()));
    // The patterns borrow the regexes from the block, which keeps ownership; they are used only
    // within this call.
    for (const TextItem& item : block->items_as<TextItem>())
      patterns.push_back({item.text, item.regex.get()});
  }
  bool removed =
      delete_matching_lines(held_message().text_lines, patterns, loose, every_line) > 0;
  if (removed) mark_text_changed();
  return removed;
}

// The selection of KillKludge: modifiers "!", "~", "@" (each at most once), then a
// direct list of kludge names or the tag of a KLUDGE block.
KludgeSelection read_kludge_selection(const std::string& prefix, const std::string& arg) {
  KludgeSelection sel;
  bool direct = false;
  std::size_t i = 0;
  for (; i < arg.size(); ++i) {
    // Picks the switch that belongs to the character; null ends the modifiers. Blanks are not
    // skipped here, and a switch that is already set is a syntax error, unlike in delete_by_text.
    bool* flag = arg[i] == '!' ? &sel.invert
                 : arg[i] == '~' ? &sel.loose
                 : arg[i] == '@' ? &direct
                                 : nullptr;
    if (!flag) break;
    if (*flag) fatal(strfmt("%s syntax: `%s'\n", prefix.c_str(), arg.c_str()));
    *flag = true;
  }
  std::string rest = trim_blanks(std::string_view(arg).substr(i)), word;
  if (direct) {
    // Each word gets the leading control character and is cut to kKludgeWidth. Without a single
    // word the selection would be empty, which is refused below.
    debug_logf(4, "kill_kludge: direct kludge: `%s'\n", rest.c_str());
    while (cut_word(rest, word)) sel.names.push_back(cut("\x01" + word, kKludgeWidth));
    if (sel.names.empty())
      fatal(strfmt("%s syntax: `%s'\n", prefix.c_str(), arg.c_str()));
    return sel;
  }
  // Only the first word is used as the tag.
  cut_word(rest, word);
  const DataBlock* block = find_block(kBtKludge, word);
  if (!block) fatal(strfmt("kill_kludge error:  no such <Data Kludge> : `%s'\n", word.c_str()));
  // An entry written with "!" names a kludge that must be absent: it selects nothing
  // to remove.
  for (const KludgeItem& item : block->items_as<KludgeItem>())
    for (const KludgeEntry& entry : item.entries) {
      if (!entry.wanted) continue;
      if (entry.regex)
        sel.regexes.push_back(entry.regex.get());
      else
        sel.names.push_back(entry.text);
    }
  // The selection may hold regex pointers owned by the block, so it must not outlive the
  // configuration.
  return sel;
}

// The modifiers "~" and "+" in front of SubstText's first argument.
struct SubstMode {
  bool loose = false;
  bool every_match = false;
};

// Stops at the first other character, so "~+old" sets both switches and returns "old". A blank
// also stops it and stays in the result. Quotes protect a search text that itself begins with a
// modifier, as they are removed only later.
std::string read_subst_mode(std::string text, SubstMode& mode) {
  std::size_t i = 0;
  for (; i < text.size(); ++i) {
    if (text[i] == '~')
      mode.loose = true;
    else if (text[i] == '+')
      mode.every_match = true;
    else
      break;
  }
  return text.substr(i);
}

}  // namespace

// Marks the text as changed without checking whether lines was empty.
void add_message_lines(const TextLines& lines, long position) {
  insert_lines(held_message().text_lines, lines, position, false);
  mark_text_changed();
}

void add_message_header(std::string name, long position) {
  // A name without a dot gets the extension: "hello" becomes "hello.tpl", while "hello.txt" stays.
  if (name.find('.') == std::string::npos) name += ".tpl";
  if (position == 0) position = 1;
  std::string path = find_template(name);
  // A missing template is only logged and leaves the message unmarked; one that exists but cannot
  // be read is fatal in read_template.
  if (path.empty()) {
    debug_logf(1, "template file not found: `%s'\n", name.c_str());
    return;
  }
  insert_lines(held_message().text_lines, read_template(path), position, false);
  mark_text_changed();
}

bool delete_message_lines(const std::string& spec, const std::string& prefix) {
  if (spec.compare(0, 2, "-n") == 0) {
    std::string number = trim_blanks(spec.substr(2));
    if (!is_number_text(number))
      fatal(strfmt("%s syntax : `%s'\n", prefix.c_str(), spec.c_str()));
    return delete_by_number(leading_number(number));
  }
  if (spec.compare(0, 2, "-s") == 0) {
    std::string text = trim_blanks(spec.substr(2));
    if (text.empty()) fatal(strfmt("%s syntax : `%s'\n", prefix.c_str(), spec.c_str()));
    return delete_by_text(prefix, spec, text);
  }
  if (is_number_text(spec)) return delete_by_number(leading_number(spec));
  return delete_by_text(prefix, spec, spec);
}

void kill_message_kludges(const std::optional<std::string>& selection,
                          const std::string& prefix) {
  TextLines& text = held_message().text_lines;
  std::size_t removed;
  // No argument at all means every kludge that kill_all_kludges recognises; otherwise the argument
  // is parsed completely before a line is removed.
  if (!selection) {
    removed = kill_all_kludges(text);
  } else {
    removed = kill_kludges(text, read_kludge_selection(prefix, *selection));
  }
  if (removed > 0) mark_text_changed();
}

// With a replacement, first holds the search text; without one, it holds the tag of a block with
// search and replacement pairs. Returns whether anything was replaced.
bool subst_message_text(const std::string& first, const std::optional<std::string>& replacement,
                        const std::string& prefix) {
  TextLines& text = held_message().text_lines;
  SubstMode mode;
  const std::string search_or_tag = read_subst_mode(first, mode);
  bool any = false;
  if (replacement) {
    std::string search = strip_quotes(search_or_tag);
    // Worth a log line but not fatal, unlike the empty pattern in delete_by_text.
    if (search.empty())
      debug_logf(3, "%s empty search text, nothing replaced\n", prefix.c_str());
    any = substitute_text(text, search, *replacement, mode.loose, mode.every_match);
  } else {
    const DataBlock* block = find_block(kBtTextString, search_or_tag);
    if (!block)
      fatal(strfmt("select, no such <Data TextString> : `%s'\n", search_or_tag.c_str()));
    // Search line, replacement line; a last search line alone replaces with nothing.
    const std::vector<TextItem>& items = block->items_as<TextItem>();
    // Items 0 and 1 form the first pair, 2 and 3 the next; of three items the last is replaced
    // with nothing. The pairs run in order on the same text, so a later one also sees what an
    // earlier one put in.
    for (std::size_t k = 0; k < items.size(); k += 2) {
      // The conditional yields a temporary string, which this reference keeps alive until the end
      // of the loop pass.
      const std::string& with = k + 1 < items.size() ? items[k + 1].text : std::string();
      if (items[k].regex)
        any |= substitute_regex(text, *items[k].regex, with, mode.every_match);
      else
        any |= substitute_text(text, items[k].text, with, mode.loose, mode.every_match);
    }
  }
  if (any) mark_text_changed();
  return any;
}

}  // namespace vorla
