// The key arguments of message creation and transfer, and the templates of "-h".
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "address/aka.h"
#include "config/block_items.h"
#include "config/blocks.h"
#include "config/settings.h"
#include "message/attribute_functions.h"
#include "message/dates.h"
#include "message/editing.h"
#include "message/lines.h"
#include "message/readdress.h"
#include "message/transfer.h"
#include "package/fatal.h"
#include "package/log.h"
#include "platform/fs.h"
#include "util/text.h"

namespace vorla {

namespace {

// The -a value is read from its first 127 characters, in at most 20 words.
constexpr std::size_t kAttributeValueBound = 127;
constexpr std::size_t kMaxAttributeWords = 20;

enum class Key { kTo, kFrom, kSubject, kAttributes, kTemplate, kText, kEcho, kDate, kOrigin, kTear };

// One row of the key table: parse_key compares an argument's first word with name, and the switch
// in get_new_msgarg acts on key.
struct KeyDef {
  std::string_view name;
  Key key;
  bool numbered;  // may be followed directly by a position
};

// The names differ in their second character and none is the start of another, so at most one row
// can fit a word and the order of rows doesn't matter.
constexpr KeyDef kKeys[] = {
    {"-t", Key::kTo, false},        {"-f", Key::kFrom, false},
    {"-s", Key::kSubject, false},   {"-a", Key::kAttributes, false},
    {"-h", Key::kTemplate, true},   {"-l", Key::kText, true},
    {"-e", Key::kEcho, true},       {"-d", Key::kDate, true},
    {"-o", Key::kOrigin, true},     {"-r", Key::kTear, true},
};

// Empty text is not a number, so position_of never gets an empty run from parse_key.
bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// A run of digits as a position; a number too large for 32 bits is the largest.
std::int32_t position_of(std::string_view digits) {
  // The range is checked after each digit, so v is at most 2147483647 before the next
  // multiplication and 64 bits can't overflow. For "2147483648" the first nine digits give
  // 214748364, the tenth takes v past the limit, and 2147483647 is returned.
  std::int64_t v = 0;
  for (char c : digits) {
    v = v * 10 + (c - '0');
    if (v > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  }
  return static_cast<std::int32_t>(v);
}

// The outcome of parse_key. A null def means the word is no key; has_position tells "-l0" from a
// plain "-l", as position is 0 in both.
struct ParsedKey {
  const KeyDef* def = nullptr;
  bool has_position = false;
  std::int32_t position = 0;
};

// A key must fit as a whole: the name alone, or the name and digits where the row is numbered.
// "-l12" gives the -l row with position 12, while "-t5" and "-lx" match no row and leave def null,
// which get_new_msgarg treats as fatal.
ParsedKey parse_key(std::string_view key) {
  ParsedKey parsed;
  for (const KeyDef& def : kKeys) {
    if (!istarts_with(key, def.name)) continue;
    std::string_view rest = key.substr(def.name.size());
    if (rest.empty()) {
      parsed.def = &def;
      return parsed;
    }
    if (def.numbered && all_digits(rest)) {
      debug_logf(6, "get_new_msgarg: got lineno for -t or -l : `%s'\n", std::string(rest).c_str());
      parsed.def = &def;
      parsed.has_position = true;
      parsed.position = position_of(rest);
      debug_logf(6, def.key == Key::kTemplate ? "get_new_msgarg: got tno : %d\n"
                                              : "get_new_msgarg: got lno : %d\n",
                 parsed.position);
      return parsed;
    }
  }
  return parsed;
}

// The first word of text (up to a blank or tab) and the rest, trimmed.
void split_first_word(std::string_view text, std::string& word, std::string& rest) {
  // The text must come without leading blanks, otherwise word is empty and everything lands in
  // rest. Both callers pass trimmed text. Text of a single word leaves rest empty.
  std::size_t end = 0;
  while (end < text.size() && !is_blank(text[end])) ++end;
  word = std::string(text.substr(0, end));
  rest = trim_blanks(text.substr(end));
}

// -t and -f: the address and name of one side of the message.
void read_party(const std::string& value, bool direct, FidoAddress& address,
                FixedText<kNameField>& name, const std::string& prefix) {
  // An empty value, also that of a lone "@", leaves this side of the message as it was.
  if (value.empty()) return;
  if (direct) {
    std::string word, rest;
    split_first_word(value, word, rest);
    FidoAddress pattern;
    // Wildcard parts of the pattern keep the present address parts. "2:5020/100 John" sets address
    // and name; "2:5020/100" alone sets the address and keeps the name.
    if (parse_address_pattern(word, pattern)) {
      apply_new_address(pattern, address);
      if (!rest.empty()) name = rest;
    } else {
      // No address in front: the whole value is the name.
      name = value;
    }
    return;
  }
  // Block kinds are tried in a fixed order: name, address, address with name, system. The first
  // kind that knows the name decides, even when its block has no items; then nothing changes and
  // the later kinds aren't tried.
  if (const DataBlock* b = find_block(kBtName, value)) {
    const auto& items = b->items_as<TextItem>();
    if (!items.empty()) name = items.front().text;
    return;
  }
  if (const DataBlock* b = find_block(kBtAddress, value)) {
    const auto& items = b->items_as<AddressItem>();
    if (!items.empty()) apply_new_address(items.front().pattern, address);
    return;
  }
  if (const DataBlock* b = find_block(kBtAddressName, value)) {
    const auto& items = b->items_as<AddressNameItem>();
    if (!items.empty()) {
      apply_new_address(items.front().pattern, address);
      name = items.front().name;
    }
    return;
  }
  if (find_block(kBtSystem, value)) {
    FidoAddress own;
    // The own address is chosen for the address this side holds now, so an earlier key for the
    // same side can change the outcome.
    match_aka(value, address, own);
    apply_new_address(own, address);
    return;
  }
  fatal(strfmt("%s block undefinded : `%s'\n", prefix.c_str(), value.c_str()));
}

void read_subject(const std::string& value, bool direct, NewMailArgs& args,
                  const std::string& prefix) {
  // The cut comes before the choice between text and block, so a long block name is also looked up
  // in its shortened form.
  const std::string text = cut(value, kSubjectField - 1);
  debug_logf(6, "get_new_msgarg: subj: `%s'\n", text.c_str());
  if (direct) {
    args.subject = text;
    return;
  }
  const DataBlock* b = find_block(kBtSubject, text);
  const std::vector<TextItem>* items = b ? &b->items_as<TextItem>() : nullptr;
  // A missing block and a block without items are handled alike. The line after fatal uses items
  // unchecked and so relies on fatal not returning.
  if (!items || items->empty())
    fatal(strfmt("%s no such <Data Subject> : `%s'\n", prefix.c_str(), text.c_str()));
  args.subject = items->front().text;
  debug_logf(6, "get_new_msgarg: subj from block: `%s'\n", args.subject.c_str());
}

void read_attributes(const std::string& value, bool direct, NewMailArgs& args,
                     const std::string& prefix) {
  const std::string text = cut(value, kAttributeValueBound);
  debug_logf(6, "get_new_msgarg: attr: `%s'\n", text.c_str());
  // The words work on a copy of what args holds, so they add to the attributes already there, such
  // as those from args_from_message. The three parts are written back together at the end.
  AttributeWords words{args.attributes, args.flags_attributes, args.status};
  if (direct) {
    std::size_t count = 0;
    for (const std::string& word : split_words(text)) {
      // "clear" counts as a word too. From the 21st word on, each one is logged and skipped, and
      // the words before it stay in effect.
      if (++count > kMaxAttributeWords) {
        debug_logf(3, "get_new_msgarg: more than %zu attribute words, `%s' ignored\n",
                   kMaxAttributeWords, word.c_str());
        continue;
      }
      // Resets attributes, flags and status together, whatever earlier words or the message
      // supplied; only the words after it count.
      if (iequals(word, "clear"))
        words = AttributeWords{};
      else
        apply_attribute_name(word, words);
    }
  } else {
    apply_attribute_block(text, words, prefix);
  }
  args.attributes = words.attributes;
  args.flags_attributes = words.flags;
  args.status = words.status;
}

// One line of text as a message holds it: cut at a NUL byte (where the C string of
// a script's value ends), split into pieces of a line's length, ended with CR.
TextLines one_line(const std::string& text) { return as_text_lines(text.substr(0, text.find('\0'))); }

void read_text(const std::string& prefix, const StemReader& stem_lines,
               const std::string& raw_value, bool direct, const ParsedKey& key,
               NewMailArgs& args) {
  // The first -l with a value wins. An empty one doesn't set text_read, so a later -l can still
  // supply the text; a skipped -l doesn't change the position either.
  if (args.text_read || raw_value.empty()) return;
  const std::string value = strip_quotes(raw_value);
  debug_logf(6, "get_new_msgarg: string: `%s'\n", value.c_str());
  TextLines lines;
  if (direct) {
    // A direct value that ends in "." names a stem, whose lines come from stem_lines. Any other
    // direct value is the text itself.
    if (!value.empty() && value.back() == '.') {
      for (const std::string& line : stem_lines(value)) {
        // A stem value is a line of its own: keep every line within a line's length.
        TextLines pieces = one_line(std::string(strip_line_end(line)));
        lines.insert(lines.end(), pieces.begin(), pieces.end());
      }
    } else {
      lines = one_line(value);
    }
  } else {
    const DataBlock* b = find_block(kBtTextString, value);
    const std::vector<TextItem>* items = b ? &b->items_as<TextItem>() : nullptr;
    if (!items || items->empty())
      fatal(strfmt("%s no such <Data TextString> : `%s'\n", prefix.c_str(), value.c_str()));
    lines = one_line(items->front().text);
    debug_logf(6, "get_new_msgarg: string from block: `%s'\n", items->front().text.c_str());
  }
  args.text_lines = std::move(lines);
  // Set even when the stem gave no lines, so that later -l keys are still passed over.
  args.text_read = true;
  if (key.has_position) args.text_position = key.position;
}

// No value means the current time. The "@" mark makes no difference here, as dates have no block
// search.
void read_date(const std::string& value, NewMailArgs& args, const std::string& prefix) {
  if (value.empty()) {
    args.time = std::time(nullptr);
    return;
  }
  std::time_t t = parse_msg_date(value);
  // Both parsers answer 0 for text they can't read, so the second format is tried only after the
  // first fails. If both fail, args.time keeps its earlier value.
  if (t == 0) t = parse_seadog_date(value);
  if (t == 0) {
    debug_logf(0, "%s incorrect date format `%s', ignored\n", prefix.c_str(), value.c_str());
    return;
  }
  args.time = t;
}

}  // namespace

// Only the header fields are copied; text, template, date and positions stay as NewMailArgs starts
// them. Keys read afterwards by get_new_msgarg change these values.
NewMailArgs args_from_message(const ActiveMessage& message) {
  NewMailArgs args;
  args.from_address = message.from_address;
  args.from_name = message.from_name;
  args.to_address = message.to_address;
  args.to_name = message.to_name;
  args.subject = message.subject;
  args.attributes = message.attributes;
  args.flags_attributes = message.flags_attributes;
  args.status = message.status;
  return args;
}

// Arguments are applied from left to right, so a later -t, -s or -e replaces an earlier one, while
// for -h and -l the first counts. "-l12 @Hello" splits into key "-l", position 12 and the direct
// text "Hello"; without "@", Hello would be the name of a block.
void get_new_msgarg(const std::string& prefix, const StemReader& stem_lines,
                    const std::vector<std::string>& arguments, NewMailArgs& args) {
  for (const std::string& original : arguments) {
    // A script's value ends at a NUL byte, as its C string did.
    const std::string argument = trim_blanks(std::string_view(original).substr(0, original.find('\0')));
    debug_logf(6, "get_new_msgarg: initial arg: `%s'\n", argument.c_str());
    std::string key_text, value;
    split_first_word(argument, key_text, value);
    debug_logf(6, "get_new_msgarg: key: `%s', arg: `%s'\n", key_text.c_str(), value.c_str());
    // The mark counts only as the first character of the value, and blanks after it are dropped:
    // "-s @ Hi" gives "Hi".
    const bool direct = !value.empty() && value.front() == '@';
    if (direct) {
      value = trim_blanks(std::string_view(value).substr(1));
      debug_log(6, "direct data\n");
    } else {
      debug_log(6, "block search\n");
    }
    const ParsedKey key = parse_key(key_text);
    if (!key.def) fatal(strfmt("%s incorrect argument : `%s'\n", prefix.c_str(), argument.c_str()));

    switch (key.def->key) {
      case Key::kTo:
        read_party(value, direct, args.to_address, args.to_name, prefix);
        break;
      case Key::kFrom:
        read_party(value, direct, args.from_address, args.from_name, prefix);
        break;
      case Key::kSubject:
        read_subject(value, direct, args, prefix);
        break;
      case Key::kAttributes:
        read_attributes(value, direct, args, prefix);
        break;
      case Key::kTemplate:
        if (args.template_read) break;
        // The value is a file name with or without "@". A template that isn't found gives no lines
        // but still counts as read, so a second -h isn't tried.
        args.template_lines = change_text(value);
        args.template_read = true;
        if (key.has_position) args.template_position = key.position;
        break;
      case Key::kText:
        read_text(prefix, stem_lines, value, direct, key, args);
        break;
      case Key::kEcho:
      case Key::kOrigin:
      case Key::kTear: {
        FixedText<kMailArgTextField>& field = key.def->key == Key::kEcho     ? args.area_tag
                                              : key.def->key == Key::kOrigin ? args.origin_text
                                                                             : args.tear_text;
        field = value;
        // -l, -e, -d, -o and -r share text_position, so the last of them to store a number
        // decides; -h has a position of its own.
        if (key.has_position) args.text_position = key.position;
        break;
      }
      case Key::kDate:
        read_date(value, args, prefix);
        // The position is taken even when read_date ignored the date.
        if (key.has_position) args.text_position = key.position;
        break;
    }
  }
}

TextLines change_text(const std::string& name) {
  std::string file = name;
  // "greet" becomes "greet.tpl", while "greet.txt" stays as it is.
  if (file.find('.') == std::string::npos) file += ".tpl";
  // The template directory goes before the name as given. The two are joined without a separator,
  // so template_path must bring its own.
  for (const std::string& path : {settings().template_path + file, file}) {
    debug_logf(2, "change_text: searching tpl: `%s'\n", path.c_str());
    if (!platform::exists(path)) continue;
    std::string contents;
    // Only a plain file is a template: a device or a pipe would never end.
    bool ok = platform::is_regular_file(path);
    // The type check is no failed read, so errno is set here to give last_error_text a reason to
    // report.
    if (!ok) errno = EINVAL;
    ok = ok && platform::read_file(path, contents);
    // The first path that exists decides: if it can't be read, that is fatal and the second path
    // isn't tried.
    if (!ok) {
      std::string err = platform::last_error_text();
      report_system_error("read", path, err);
      fatal(strfmt("read_tpl: can`t open template file: `%s'\n", path.c_str()));
    }
    return template_lines(contents);
  }
  // A missing template, unlike an unreadable one, isn't fatal: the caller gets an empty list.
  debug_logf(1, "change_text: template file not found: `%s'\n", file.c_str());
  return {};
}

}  // namespace vorla
