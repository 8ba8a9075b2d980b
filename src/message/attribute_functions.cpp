/*
 * Edits the record of the message in memory and reports the edits to the action log. Attribute
 * names are applied to a separate AttributeWords copy, which set_attributes then compares with the
 * record, so an unknown name ends the call before the message is touched. For file attaches,
 * check_path gets its directories from check_path_directories, lets adjust_subject build the new
 * subjects, stores the first and hands the others to the installed maker. It does not repeat the
 * tests of check_path_wanted, so a caller has to ask that first.
 */
#include "message/attribute_functions.h"

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/block_items.h"
#include "config/blocks.h"
#include "config/paths.h"
#include "message/action_log.h"
#include "message/attributes.h"
#include "message/dates.h"
#include "message/editing.h"
#include "message/readdress.h"
#include "package/fatal.h"
#include "package/log.h"
#include "package/state.h"
#include "platform/fs.h"
#include "util/text.h"

namespace vorla {

namespace {

// Arguments are read up to these many characters.
constexpr std::size_t kSpecBound = 255;
// Applies only to directories given directly after "@path"; the paths of a PATH block are not cut.
constexpr std::size_t kCheckPathDirBound = 58;

struct FlavourName {
  std::string_view name;
  std::uint16_t bit;
};
// In the order the action log writes them.
constexpr FlavourName kFlavourNames[] = {
    {"CRASH", kFlavourCrash}, {"DIR", kFlavourDirect},   {"HOLD", kFlavourHold},
    {"IMM", kFlavourImmediate}, {"NORMAL", kFlavourNormal},
};

// Shared by the whole process and null until set_check_path_extra_mails installs a maker, so
// check_path tests it before each call.
CheckPathExtraMails g_extra_mails = nullptr;

// The text after the first word of text, trimmed.
std::string after_first_word(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size() && is_blank(text[pos])) ++pos;
  while (pos < text.size() && !is_blank(text[pos])) ++pos;
  // With a single word pos equals the size, for which substr gives an empty string; set_attributes
  // takes that as missing names.
  return trim_blanks(text.substr(pos));
}

// "@attribute", "@path": the first word selects direct data when it is a leading
// part of the keyword ("@" alone included).
bool selects_direct(const std::vector<std::string>& words, std::string_view keyword) {
  // The keyword must start with the word, not the reverse: "@attr" selects direct data, while
  // "@attributes" is longer than the keyword and is looked up as a block name.
  return !words.empty() && istarts_with(keyword, words.front());
}

bool same_words(const AttributeWords& a, const AttributeWords& b) {
  return a.attributes == b.attributes && a.flags == b.flags && a.status == b.status;
}

}  // namespace

AttributeWords attribute_words(const ActiveMessage& message) {
  return {message.attributes, message.flags_attributes, message.status};
}

bool apply_attribute_name(std::string_view name, AttributeWords& words) {
  const bool clear = !name.empty() && name.front() == '!';
  const std::string_view bare = clear ? name.substr(1) : name;
  const auto ref = attribute_from_name(bare);
  // ref is dereferenced right below, so this relies on fatal not returning.
  if (!ref) fatal("SetAttribute error: incorrect `" + std::string(bare) + "'\n");
  switch (ref->table) {
    case AttributeTable::kHeader:
      // The bit is 32 bits wide and the word 16, hence the casts after the complement: clearing
      // CRASH (0x0002) gives ~bit = 0xFFFFFFFD, cut to 0xFFFD, which leaves the other 15 bits
      // alone.
      if (clear)
        words.attributes &= static_cast<std::uint16_t>(~ref->bit);
      else
        words.attributes |= static_cast<std::uint16_t>(ref->bit);
      break;
    case AttributeTable::kFlags:
      if (clear)
        words.flags &= static_cast<std::uint16_t>(~ref->bit);
      else
        words.flags |= static_cast<std::uint16_t>(ref->bit);
      break;
    case AttributeTable::kStatus:
      if (!clear)
        words.status |= ref->bit;
      else if (ref->bit != kStatusIntl)
        words.status &= ~ref->bit;
      break;
  }
  // Clearing the bit in words is not enough, since set_attributes adds kStatusChanged to whatever
  // differs; the result carries the request past that step.
  return clear && ref->table == AttributeTable::kStatus && ref->bit == kStatusChanged;
}

bool apply_attribute_block(const std::string& spec, AttributeWords& words,
                           const std::string& prefix) {
  const bool invert = !spec.empty() && spec.front() == '!';
  const std::string name = invert ? spec.substr(1) : spec;
  if (invert) debug_logf(4, "SetAttribute: set inversed block `%s'\n", name.c_str());
  const DataBlock* block = find_block(kBtAttribute, name);
  if (!block) fatal(prefix + " block undefined : `" + name + "'\n");
  bool keep_unchanged = false;
  for (const AttributeItem& item : block->items_as<AttributeItem>()) {
    for (const std::string& entry : item.names) {
      std::string applied = entry;
      // Inversion works on each entry: a block holding "CRASH" and "!HOLD", called with "!" in
      // front, applies "!CRASH" and "HOLD". An entry "Changed" likewise becomes "!Changed" and
      // counts as the request to stay unmarked.
      if (invert) applied = !entry.empty() && entry.front() == '!' ? entry.substr(1) : "!" + entry;
      if (apply_attribute_name(applied, words)) keep_unchanged = true;
    }
  }
  return keep_unchanged;
}

std::string set_attributes(const std::string& spec, const std::string& prefix) {
  debug_logf(4, "SetAttribute: attrs string after all expansions: `%s'\n", spec.c_str());
  HeldMessage& held = held_message();
  ActiveMessage& m = held.message;
  AttributeWords words = attribute_words(m);
  bool keep_unchanged = false;

  const std::vector<std::string> all = split_words(spec);
  if (selects_direct(all, "@attribute")) {
    const std::string rest = after_first_word(spec);
    debug_logf(4, "SetAttribute: set attribute directly: `%s'\n", rest.c_str());
    if (rest.empty()) fatal(prefix + " syntax: `" + spec + "'\n");
    // Word 0 is the selector itself. The names are applied in order, so for one bit the last name
    // decides, but a single "!Changed" anywhere sets keep_unchanged for good.
    for (std::size_t i = 1; i < all.size(); ++i)
      if (apply_attribute_name(all[i], words)) keep_unchanged = true;
  } else {
    keep_unchanged = apply_attribute_block(spec, words, prefix);
  }

  const bool differs = !same_words(words, attribute_words(m));
  // Has to run before the record takes the new words, because it compares against the old flags.
  // It does not depend on keep_unchanged: the text follows the flags even when the message stays
  // unmarked.
  if (words.flags != m.flags_attributes)
    set_flags_line(held.text_lines, attributes_to_text(AttributeTable::kFlags, words.flags));
  if (differs) {
    m.attributes = words.attributes;
    m.flags_attributes = words.flags;
    m.status = words.status | kStatusChanged;
  }
  // Comes after the words are stored, so it also removes the mark just added above. The new
  // attributes stay in the record.
  if (keep_unchanged) m.status &= ~kStatusChanged;
  if (!differs || !(m.status & kStatusChanged)) return "";

  // The stored status is tested, not the names of this call, so an Invalidvias or Invkludges bit
  // set earlier takes effect again at each later change that leaves the message marked.
  if (m.status & kStatusInvalidvias) {
    debug_log(4, "SetAttribute: invalidate vias\n");
    invalidate_vias(held.text_lines);
  }
  if (m.status & kStatusInvkludges) {
    debug_log(4, "SetAttribute: invalidate kludges\n");
    invalidate_kludges(held.text_lines, false);
  }
  // An empty part still keeps its blanks: CRASH without flags on a marked message gives "CRASH
  // CHANGED" with two blanks. The log gets the whole text, the caller at most 255 characters.
  const std::string text = strfmt(
      "%s %s %s", attributes_to_text(AttributeTable::kHeader, m.attributes).c_str(),
      attributes_to_text(AttributeTable::kFlags, m.flags_attributes).c_str(),
      attributes_to_text(AttributeTable::kStatus, m.status).c_str());
  log_action();
  debug_logf(1, "   Changed Attributes : %s\n", text.c_str());
  return cut(text, kSpecBound);
}

// Works on a copy of the flavour and returns it, so the message is unchanged if a name is fatal.
// NORMAL is a bit like the others: CRASH applied to 0x01 gives 0x05, and only "!NORMAL" removes
// the 0x01.
std::uint16_t apply_flavour_names(const std::string& spec, std::uint16_t flavour,
                                  const std::string& prefix) {
  for (const std::string& word : split_words(spec)) {
    const bool clear = word.front() == '!';
    const std::string name = clear ? word.substr(1) : word;
    const FlavourName* found = nullptr;
    for (const FlavourName& f : kFlavourNames)
      if (iequals(name, f.name)) found = &f;
    if (!found) fatal(prefix + " unknown flavor: `" + name + "'\n");
    if (clear)
      flavour &= static_cast<std::uint16_t>(~found->bit);
    else
      flavour |= found->bit;
  }
  return flavour;
}

std::string flavour_names(std::uint16_t flavour) {
  std::string text;
  for (const FlavourName& f : kFlavourNames) {
    if (!(flavour & f.bit)) continue;
    if (!text.empty()) text += ' ';
    text += f.name;
  }
  return text;
}

std::vector<std::string> check_path_directories(const std::string& spec,
                                                const std::string& prefix) {
  std::vector<std::string> dirs;
  const std::vector<std::string> words = split_words(spec);
  if (!selects_direct(words, "@path")) {
    const DataBlock* block = find_block(kBtPath, spec);
    if (!block) fatal(prefix + " block undefined : `" + spec + "'\n");
    for (const PathItem& item : block->items_as<PathItem>()) {
      std::string dir = platform::native_path(item.path);
      // adjust_subject appends the file name directly to the directory, so the separator must
      // already be there. Block paths are not checked for existence here.
      if (!dir.empty() && dir.back() != '/') dir += '/';
      dirs.push_back(dir);
    }
    return dirs;
  }
  for (std::size_t i = 1; i < words.size(); ++i) {
    std::string dir = cut(words[i], kCheckPathDirBound);
    debug_logf(4, "checkpath, got path directly: `%s'\n", dir.c_str());
    if (check_dir(dir))
      dirs.push_back(dir);
    else
      debug_logf(4, "checkpath, path not found: `%s'\n", dir.c_str());
  }
  return dirs;
}

std::vector<std::string> adjust_subject(const std::string& subject,
                                        const std::vector<std::string>& dirs,
                                        bool& all_found) {
  all_found = true;
  std::vector<std::string> subjects;
  std::string current;
  for (const std::string& word : split_words(subject)) {
    // Only the file part is searched for, so a directory already written in the subject has no
    // influence on where the file is found.
    const std::string name = platform::file_part(platform::native_path(word));
    std::string replacement = word;
    bool found = false;
    for (const std::string& dir : dirs) {
      // A word without a file part cannot be looked up: it stays as written but still clears
      // all_found.
      if (name.empty()) break;
      const std::string path = platform::resolve(dir + name);
      found = platform::is_regular_file(path);
      debug_logf(4, "adjust_subj: looking for `%s'... %s", (dir + name).c_str(),
                 found ? " ok\n" : "not found\n");
      if (found) {
        // A path over 71 characters would be cut when stored in the subject. The word then stays
        // as it was, yet the file counts as found and the search ends.
        if (path.size() <= kSubjectField - 1) replacement = path;
        break;
      }
    }
    if (!found) {
      all_found = false;
      if (!name.empty()) replacement = name;
    }
    if (current.empty()) {
      // The 1 is the joining blank: words of 40 and 30 characters make 71 and share a subject,
      // while 40 and 31 make 72 and the second word starts a new one.
      current = replacement;
    } else if (current.size() + 1 + replacement.size() <= kSubjectField - 1) {
      current += " " + replacement;
    } else {
      subjects.push_back(current);
      current = replacement;
    }
  }
  if (!current.empty()) subjects.push_back(current);
  return subjects;
}

void set_check_path_extra_mails(CheckPathExtraMails maker) { g_extra_mails = maker; }

// ---- The work of the entry points ----

void set_flavour(const std::optional<std::string>& names, const std::string& prefix) {
  ActiveMessage& m = active_message();
  // Names modify the present flavour bit by bit; without names the flavour is replaced by what the
  // attributes give, dropping earlier changes.
  if (names)
    m.flavour = apply_flavour_names(*names, m.flavour, prefix);
  else
    m.flavour = flavour_from_attributes(m.attributes, m.flags_attributes);
  log_action();
  debug_logf(1, "   Changed Flavour to %s\n", flavour_names(m.flavour).c_str());
}

void set_message_time(const std::optional<std::string>& text, const std::string& prefix) {
  std::time_t t = std::time(nullptr);
  if (text) {
    t = parse_msg_date(*text);
    // Both parsers report failure as 0, so the second form is tried only after the first fails,
    // and a date that is exactly time 0 is refused too.
    if (t == 0) t = parse_seadog_date(*text);
    if (t == 0) {
      debug_logf(0, "%s incorrect date format `%s', ignored\n", prefix.c_str(), text->c_str());
      return;
    }
  }
  ActiveMessage& m = active_message();
  // Both fields are set from the same t so that the number and its text agree.
  m.time = t;
  m.date = format_msg_date(t);
  log_action();
  debug_logf(1, "   SetMessageTime: %s\n", m.date.c_str());
  m.status |= kStatusChanged;
}

bool check_path_wanted(const std::string& prefix) {
  // Tested first, so an echomail message that is no file attach gets only this reason in the log.
  if (!(active_message().attributes & kAttrFile)) {
    debug_logf(4, "%s msg is not a fileattach, ignored\n", prefix.c_str());
    return false;
  }
  if (current_area_is_echo()) {
    debug_logf(3, "%s no CheckPath possible for echomail area\n", prefix.c_str());
    return false;
  }
  return true;
}

bool check_path(const std::string& spec, const std::string& prefix) {
  ActiveMessage& m = active_message();
  const std::vector<std::string> dirs = check_path_directories(spec, prefix);
  bool all_found = true;
  const std::vector<std::string> subjects = adjust_subject(m.subject.str(), dirs, all_found);
  if (subjects.empty()) return false;
  // Case alone does not count as a change. More than one subject always does, because the stored
  // one must then shrink to its first part.
  if (subjects.size() > 1 || !iequals(subjects.front(), m.subject.str())) {
    log_action();
    debug_log(1, "   CheckPath: subject changed\n");
    debug_logf(1, "   Old : `%s'\n", m.subject.c_str());
    debug_logf(1, "   New : `%s'\n", subjects.front().c_str());
    m.subject = subjects.front();
    m.status |= kStatusCheckedpath | kStatusChanged;
    if (subjects.size() > 1) {
      const std::vector<std::string> extra(subjects.begin() + 1, subjects.end());
      if (g_extra_mails) {
        // The record already holds the first subject and the new status bits here, so the maker
        // sees the message as changed.
        g_extra_mails(m, extra);
      } else {
        debug_log(0, "CheckPath error: failed to create extra mail(s)\n");
      }
    }
  }
  // Independent of whether the subject changed: a missing file already written by its bare name
  // leaves the subject alone but still gives false.
  return all_found;
}

}  // namespace vorla
