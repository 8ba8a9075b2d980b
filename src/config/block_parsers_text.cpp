// Line parsers of the block types built around texts, names and dates: ATTRIBUTE,
// DATE, DAYOFWEEK, ECHONAME, NAME, SUBJECT, TEXTSTRING, KLUDGE and PATH.
#include "config/block_parsers.h"
#include "config/blocks.h"
#include "config/paths.h"
#include "package/fatal.h"
#include "package/log.h"
#include "util/text.h"

namespace vorla {

namespace {

const char* const kRegexError = "%s regular expression syntax : `%s' (%s)";

// ECHONAME, NAME, SUBJECT and TEXTSTRING: the line without one pair of enclosing
// quotes; the expression is compiled before the text is cut to the width.
ParsedLine text_item(const LineInput& in, std::size_t width) {
  // The expression sees the whole unquoted text while only the stored copy is cut, so a pattern
  // longer than the width still compiles in full. The regex stays null when expressions are
  // switched off.
  TextItem item;
  std::string text = strip_quotes(in.line);
  item.regex = compile_item_regex(text, in.location, kRegexError);
  item.text = cut(text, width);
  return item;
}

// Returns only for a list read_weekdays accepts; a bad word ends in fatal, so the callers need no
// check of their own.
WeekdaySet weekdays_or_refuse(const LineInput& in, const std::string& list) {
  WeekdaySet set{};
  if (!read_weekdays(list, set))
    fatal(strfmt("%s incorrect day of week: `%s'", in.location.c_str(), list.c_str()));
  return set;
}

}  // namespace

ParsedLine parse_attribute_line(const LineInput& in) {
  std::string rest = in.line, word;
  AttributeItem item;
  while (cut_word(rest, word)) {
    // Cutting and capitalising come before the check, so the name that is checked is exactly the
    // name that is stored. A leading '!' stays in the stored name, since is_attribute_word skips
    // it only for its look-up.
    std::string name = to_upper(cut(word, kAttributeNameWidth));
    if (!is_attribute_word(name))
      fatal(strfmt("%s incorrect attribute : `%s'\n", in.location.c_str(), name.c_str()));
    item.names.push_back(name);
  }
  return item;
}

ParsedLine parse_date_line(const LineInput& in) {
  std::string rest = in.line, word;
  cut_word(rest, word);
  DateItem item;
  if (!read_date_word(word, item))
    fatal(strfmt("%s incorrect date: `%s'", in.location.c_str(), word.c_str()));
  // What follows the date is a list of weekdays. Without one, the weekdays keep the value DateItem
  // gives them.
  if (!rest.empty()) item.weekdays = weekdays_or_refuse(in, rest);
  return item;
}

ParsedLine parse_dayofweek_line(const LineInput& in) {
  return DayOfWeekItem{weekdays_or_refuse(in, in.line)};
}

ParsedLine parse_echoname_line(const LineInput& in) { return text_item(in, kEchoNameWidth); }
ParsedLine parse_name_line(const LineInput& in) { return text_item(in, kNameWidth); }
ParsedLine parse_subject_line(const LineInput& in) { return text_item(in, kSubjectWidth); }
ParsedLine parse_textstring_line(const LineInput& in) { return text_item(in, kTextStringWidth); }

// Each word becomes an entry of its own, and all entries of the line go into one item. For "!INTL"
// the entry has wanted false and the text "\x01INTL".
ParsedLine parse_kludge_line(const LineInput& in) {
  std::string rest = in.line, word;
  KludgeItem item;
  while (cut_word(rest, word)) {
    KludgeEntry entry;
    std::string_view w = word;
    if (!w.empty() && w.front() == '!') {
      entry.wanted = false;
      w.remove_prefix(1);
    }
    // The control byte goes in front after the '!' is removed, so both the expression and the
    // stored text begin with it, and it takes one character of kKludgeWidth.
    std::string text = "\x01" + std::string(w);
    entry.regex = compile_item_regex(text, in.location, kRegexError);
    entry.text = cut(text, kKludgeWidth);
    item.entries.push_back(std::move(entry));
  }
  return item;
}

ParsedLine parse_path_line(const LineInput& in) {
  PathItem item;
  item.path = strip_quotes(cut(in.line, kPathWidth));
  // The check works on a copy, so when it fails the item and the warning keep the path as the line
  // gave it.
  std::string checked = item.path;
  // A missing directory costs only a warning; the item is returned either way and joins the block.
  if (check_dir(checked))
    item.path = cut(checked, kPathWidth);
  else
    debug_logf(0, "%s Warning! path doesn't exist : `%s'", in.location.c_str(),
               item.path.c_str());
  return item;
}

}  // namespace vorla
