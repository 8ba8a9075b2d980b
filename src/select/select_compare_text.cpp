// Comparers of the types built around texts: NAME, SUBJECT, ECHONAME, TEXTSTRING,
// KLUDGE and ATTRIBUTE, with the attribute and kludge tests they rest on.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "select/select.h"
#include "select/select_compare.h"
#include "config/macros.h"
#include "config/paths.h"
#include "config/settings.h"
#include "message/accessors.h"
#include "message/active_message.h"
#include "message/attributes.h"
#include "message/lines.h"
#include "package/fatal.h"
#include "util/text.h"

namespace vorla {

namespace {

// A direct ATTRIBUTE criterion reads at most this many names.
constexpr std::size_t kMaxDirectAttributes = 20;

// Every text item of the block matched against one text of the message.
int any_text_item(const DataBlock& b, const std::string& text, bool relaxed) {
  for (const TextItem& item : b.items_as<TextItem>())
    if (item_text_matches(text, item.text, item.regex, relaxed)) return 1;
  return 0;
}

// NAME, SUBJECT and ECHONAME: one text of the message against the block's items or
// against the direct data cut to the field's width.
int compare_text(const std::string& text, const std::string& data, int type, bool block,
                 bool relaxed, std::size_t width, const char* no_such) {
  if (!block) return text_matches(text, cut(data, width), relaxed);
  return any_text_item(block_or_fatal(type, data, no_such), text, relaxed);
}

bool all_attributes(const std::vector<std::string>& names) {
  const ActiveMessage& m = active_message();
  for (const std::string& name : names)
    if (!check_all_attr(name, m.attributes, m.flags_attributes, m.status)) return false;
  return true;
}

// Is the kludge in the state the entry wants it?
bool kludge_as_wanted(const std::string& text, const BlockRegex* expression, bool wanted,
                      bool relaxed) {
  return kludge_present(text, expression, relaxed) == wanted;
}

}  // namespace

bool check_all_attr(const std::string& name, std::uint16_t attributes,
                    std::uint16_t flags_attributes, std::uint32_t status) {
  std::string_view bare = name;
  bool invert = !bare.empty() && bare.front() == '!';
  if (invert) bare.remove_prefix(1);
  std::optional<AttributeRef> ref = attribute_from_name(bare);
  if (!ref)
    throw FatalError(strfmt("check_all_attr error: incorrect attribute : `%s'\n", name.c_str()), "");
  std::uint32_t word = ref->table == AttributeTable::kHeader  ? attributes
                       : ref->table == AttributeTable::kFlags ? flags_attributes
                                                              : status;
  return ((word & ref->bit) != 0) != invert;
}

bool kludge_present(const std::string& text, const BlockRegex* expression, bool relaxed) {
  const bool use_expression = expression && settings().use_regexp;
  for (const std::string& line : held_message().text_lines) {
    if (!is_kludge(line)) continue;
    std::string_view body = strip_line_end(line);
    std::string word(body.substr(0, body.find_first_of(" \t")));
    // A SEEN-BY line has no SOH of its own, but its entry is written with one like
    // every other: without it here no SEEN-BY entry could ever be found.
    if (word.empty() || word.front() != kSoh) word.insert(word.begin(), kSoh);
    if (use_expression ? expression->search(word) : text_matches(word, text, relaxed))
      return true;
  }
  return false;
}

int select_name(const std::string& data, int side, bool block, bool relaxed) {
  return compare_text(side_name(side), data, kBtName, block, relaxed, kNameWidth,
                      "select_name: no such <Data Name> : `%s'\n");
}

int select_subject(const std::string& data, int side, bool block, bool relaxed) {
  return compare_text(active_message().subject.str(), data, kBtSubject, block, relaxed,
                      kSubjectWidth, "select_subject: no such <Data Subject> : `%s'\n");
}

int select_echoname(const std::string& data, int side, bool block, bool relaxed) {
  const char* no_such = "select_name: no such <Data EchoName> : `%s'\n";
  // The block is looked for first, so that a wrong tag is reported for netmail too.
  if (block) block_or_fatal(kBtEchoName, data, no_such);
  const std::string echo = echo_name(held_message().text_lines);
  if (echo.empty()) return 0;  // netmail: no area line, no echo to match
  return compare_text(echo, data, kBtEchoName, block, relaxed, kEchoNameWidth, no_such);
}

int select_textstr(const std::string& data, int side, bool block, bool relaxed) {
  const TextLines& lines = held_message().text_lines;
  if (!block) {
    const std::string wanted = cut(data, kTextStringWidth);
    for (const std::string& line : lines)
      if (text_matches(strip_line_end(line), wanted, relaxed)) return 1;
    return 0;
  }
  const DataBlock& b = block_or_fatal(kBtTextString, data,
                                      "select_textstr error: no such <Data TextString> : `%s'\n");
  for (const TextItem& item : b.items_as<TextItem>()) {
    // Expanded once per item, not once per line: the lines do not change meanwhile.
    const std::string text = item.regex ? std::string() : expand_macros(item.text);
    for (const std::string& line : lines) {
      if (!item.regex) {
        if (text_matches(strip_line_end(line), text, relaxed)) return 1;
        continue;
      }
      if (item.regex->search(std::string(strip_line_end(line)))) return 1;
    }
  }
  return 0;
}

int select_kludge(const std::string& data, int side, bool block, bool relaxed) {
  if (!block) {
    std::string rest = data, word;
    while (cut_word(rest, word)) {
      bool wanted = word.front() != '!';
      std::string text = cut("\x01" + (wanted ? word : word.substr(1)), kKludgeWidth);
      if (!kludge_as_wanted(text, nullptr, wanted, relaxed)) return 0;
    }
    return 1;
  }
  const DataBlock& b =
      block_or_fatal(kBtKludge, data, "select_kludge error: no such <Data Kludge> : `%s'\n");
  for (const KludgeItem& item : b.items_as<KludgeItem>()) {
    bool all = true;
    for (const KludgeEntry& entry : item.entries)
      if (!kludge_as_wanted(entry.text, entry.regex.get(), entry.wanted, relaxed)) {
        all = false;
        break;
      }
    if (all) return 1;  // an empty line holds too
  }
  return 0;
}

int select_attr(const std::string& data, int side, bool block, bool relaxed) {
  if (!block) {
    std::vector<std::string> names;
    std::string rest = data, word;
    while (names.size() < kMaxDirectAttributes && cut_word(rest, word)) names.push_back(word);
    return all_attributes(names);
  }
  const DataBlock& b =
      block_or_fatal(kBtAttribute, data, "select_attr: no such <Data Attribute> : `%s'\n");
  for (const AttributeItem& item : b.items_as<AttributeItem>())
    if (!item.names.empty() && all_attributes(item.names)) return 1;
  return 0;
}

}  // namespace vorla
