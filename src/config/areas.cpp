/*
 * Turns the argument text of an area definition into a record in the list of its kind, and answers
 * lookups by tag over those lists. A definition takes the path word first, then the tag word, then
 * the options if its kind has any; the duplicate check and the append come last, so a refused line
 * adds no record. Fido, squish and JAM definitions share one body, which also adds a timestamp
 * entry; bink, packet and text definitions add none. The lookups are linear scans, and the
 * pointers they return lead into the shared lists themselves.
 */
#include "config/areas.h"

#include <chrono>
#include <optional>
#include <thread>

#include "bases/base_table.h"
#include "bases/jam/jam_base.h"
#include "config/blocks.h"
#include "config/paths.h"
#include "package/fatal.h"
#include "package/log.h"
#include "package/state.h"
#include "platform/fs.h"
#include "util/text.h"

namespace vorla {

// Both lists go together because each timestamp entry belongs to a definition. Pointers obtained
// earlier from the find functions dangle after this call.
void reset_areas() {
  areas() = AreaLists();
  timestamp_list().clear();
}

namespace {

// Does a block of the type carry the tag? Registered tags are cut to 19 characters,
// so the word is cut the same way before it is looked up.
bool is_block_of(const std::string& tag, int type) {
  // The lookup happens while the area line is being read, so a block has to be registered before
  // the area that names it.
  return !tag.empty() && block_type_of_tag(cut(tag, kAreaTagLength)) == type;
}

// Works on const and mutable lists alike; the constness of the list carries over to the returned
// pointer.
template <class List>
auto* find_in(List& list, const std::string& tag) {
  // The caller's tag is compared uncut, so a word longer than 19 characters matches nothing, even
  // if its first 19 are a stored tag.
  for (auto& def : list)
    if (iequals(def.tag, tag)) return &def;
  // Both returns must deduce the same pointer type, which a bare nullptr would not give. The
  // operand of decltype is not evaluated, so front() is not called on an empty list.
  return static_cast<decltype(&list.front())>(nullptr);
}

// The words of a definition after the path word has been taken.
struct Words {
  std::string rest;
  bool next(std::string& word) {
    // Clearing first leaves word empty when the line has run out. The path and tag steps ignore
    // the result of next and rely on this.
    word.clear();
    return cut_word(rest, word);
  }
};

// Steps 1 and 3 of every definition: the path word and the tag word.
std::string take_path_word(Words& w) {
  std::string word;
  w.next(word);
  return area_path_word(word);
}

std::string take_tag(Words& w, const std::string& argument, const std::string& location) {
  std::string word;
  w.next(word);
  // The cut comes before the duplicate check, so two tags that differ only after character 19
  // count as the same tag. The message below quotes the whole argument, since the tag itself is
  // empty there.
  std::string tag = cut(to_upper(word), kAreaTagLength);
  if (tag.empty()) fatal(strfmt("%s incorrect area tag : `%s'", location.c_str(), argument.c_str()));
  return tag;
}

std::string resolve_area_dir(const std::string& word, const std::string& location,
                             const char* trace) {
  std::string dir, tried;
  // On failure the message shows the path that was tried, not the word as written. trace may be
  // null; the fido and text definitions pass it so.
  if (!resolve_home_dir(word, dir, tried, trace))
    fatal_nl(strfmt("%s path not found: `%s'\n", location.c_str(), tried.c_str()));
  return dir;
}

// Looks at one list only, so the same tag may exist once in each kind. The search order of the
// lookups then decides which area is found.
template <class List>
void check_duplicate(const List& list, const std::string& tag, const char* kind_text,
                     const std::string& location) {
  for (const auto& def : list)
    if (iequals(def.tag, tag))
      fatal_nl(strfmt("%s %s area already defined: `%s'\n", location.c_str(), kind_text,
                      tag.c_str()));
}

// The options of fido, squish and JAM areas: a system block tag and/or "echomail".
void take_msg_area_options(Words& w, MsgAreaDef& def, const std::string& location) {
  std::string third, fourth;
  // A line that ends after the tag is complete: no system block and no echomail.
  if (!w.next(third)) return;
  bool has_fourth = w.next(fourth);
  // The block tag is tested before the keyword, so a system block that is itself tagged "echomail"
  // is taken as the system.
  if (is_block_of(third, kBtSystem)) {
    def.system = cut(third, kAreaTagLength);
    if (has_fourth) {
      std::string eight = cut(fourth, 8);
      if (!iequals(eight, "echomail"))
        fatal(strfmt("%s unknown argument : `%s'", location.c_str(), eight.c_str()));
      def.echomail = true;
    }
    return;
  }
  // The keyword is accepted as third word only when it ends the line. "echomail SYS" is refused,
  // while "SYS echomail" is accepted if SYS is a system block.
  if (!has_fourth && iequals(third, "echomail")) {
    def.echomail = true;
    return;
  }
  fatal(strfmt("%s data system block undefined : `%s'", location.c_str(), third.c_str()));
}

// Squish and JAM: create an empty base when every file is missing; a base with some
// of its files missing is refused, naming the first missing one. Another process
// may be creating the same base at this moment (its last file appears last): a
// partial base is looked at again for a short while before it is refused.
template <std::size_t N>
void check_base_files(const std::string& base, const char* const (&extensions)[N],
                      const char* kind_text, void (*create)(const std::string&)) {
  // The files are looked at up to 51 times with 50 pauses of 10 ms between, so a base that stays
  // partial is refused after about half a second.
  for (int attempt = 0;; ++attempt) {
    bool any = false;
    std::string first_missing;
    for (const char* ext : extensions) {
      std::string name = base + ext;
      if (platform::exists(name))
        any = true;
      else if (first_missing.empty())
        first_missing = name;
    }
    // Tested before the missing name, because with no file present first_missing is set too and
    // the base would otherwise be waited for and refused.
    if (!any) return create(base);
    if (first_missing.empty()) return;
    if (attempt >= 50)
      fatal(strfmt("%s area file not found:`%s'\n", kind_text, first_missing.c_str()));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void def_msg_area(std::deque<MsgAreaDef>& list, int kind, const std::string& argument,
                  const std::string& location) {
  Words w{argument};
  std::string word = take_path_word(w);
  MsgAreaDef def;
  // A fido path must resolve to a directory now. For squish and JAM only a name is built, and the
  // files are checked further down.
  if (kind == kFidoArea) def.path = resolve_area_dir(word, location, nullptr);
  else def.path = area_base_name(word);
  def.tag = take_tag(w, argument, location);
  take_msg_area_options(w, def, location);
  // Indexed by the kind number; the empty strings fill places 2 to 4 so that JAM lands on 5.
  static const char* const kKindText[] = {"fido", "squish", "", "", "", "JAM"};
  check_duplicate(list, def.tag, kKindText[kind], location);
  // The base files are looked at only for a definition that is otherwise sound, so
  // that a refused line leaves nothing behind on disk.
  if (kind == kSquishArea) {
    static const char* const kExt[] = {".sqd", ".sqi"};
    // The squish back end creates its empty base (its row of the base table).
    check_base_files(def.path, kExt, "squish", [](const std::string& base) {
      // The lambda captures nothing, so it converts to the plain function pointer that
      // check_base_files takes.
      if (const BaseKind* row = find_base_kind(kSquishArea); row && row->create_empty)
        row->create_empty(base);
    });
  } else if (kind == kJamArea) {
    static const char* const kExt[] = {".jhr", ".jdt", ".jdx"};
    check_base_files(def.path, kExt, "JAM", &jam::create_new_jambase);
  }
  // Has to come before the next line, which moves the tag out of def.
  timestamp_list().push_back({def.tag, 0});
  list.push_back(std::move(def));
}

// Step 1 and 2 of bink and pkt options: a SYSTEM block, then a PASSWORDADDRESS block.
bool take_system_or_password(const std::string& word, std::string& system,
                             std::string& password) {
  // Each slot is filled once. A second system tag on the line falls through and returns false, and
  // the caller then refuses the word unless it is one of its own keywords.
  if (system.empty() && is_block_of(word, kBtSystem)) {
    system = cut(word, kAreaTagLength);
    return true;
  }
  if (password.empty() && is_block_of(word, kBtPasswordAddress)) {
    debug_logf(4, "PasswordAddress tag found: `%s'\n", word.c_str());
    password = cut(word, kAreaTagLength);
    return true;
  }
  return false;
}

[[noreturn]] void option_error(const std::string& location, const std::string& word) {
  fatal(strfmt("%s data not found or syntax error: `%s'", location.c_str(), word.c_str()));
}

}  // namespace

std::string area_path_word(const std::string& word) {
  std::string w = platform::native_path(word);
  if (w == "." || w == "./") return std::string();
  // One leading "./" is removed: "./mail/in" becomes "mail/in", but "././in" becomes "./in".
  if (w.rfind("./", 0) == 0) w.erase(0, 2);
  return w;
}

std::string area_base_name(const std::string& word) {
  std::string w = platform::native_path(word);
  if (platform::is_absolute(w)) return cut(w, 127);
  // The parts are joined with no separator added, so the home path must bring its own. Home
  // "/ftn/" and word "mail/net" give "/ftn/mail/net"; the result has at most 126 characters.
  return cut(state().home_path, 63) + cut(w, 63);
}

void def_fido_area(const std::string& argument, const std::string& location) {
  def_msg_area(areas().fido, kFidoArea, argument, location);
}

void def_squish_area(const std::string& argument, const std::string& location) {
  def_msg_area(areas().squish, kSquishArea, argument, location);
}

void def_jam_area(const std::string& argument, const std::string& location) {
  def_msg_area(areas().jam, kJamArea, argument, location);
}

void def_bink_area(const std::string& argument, const std::string& location) {
  Words w{argument};
  std::string word = take_path_word(w);
  BinkAreaDef def;
  def.path = resolve_area_dir(word, location, "def_bink_area");
  def.tag = take_tag(w, argument, location);
  // Options may come in any order, and block tags are tried before keywords. Repeating NoMainZone
  // or MultiDomain reaches option_error because the flag is already set, while a repeated
  // BrakeOutbound is accepted.
  while (w.next(word)) {
    if (take_system_or_password(word, def.system, def.password)) continue;
    if (!def.no_main_zone && iequals(word, "NoMainZone")) def.no_main_zone = true;
    else if (!def.multi_domain && iequals(word, "MultiDomain")) def.multi_domain = true;
    else if (iequals(word, "BrakeOutbound")) def.brake_outbound = true;
    else option_error(location, word);
  }
  check_duplicate(areas().bink, def.tag, "bink", location);
  areas().bink.push_back(std::move(def));
}

void def_pkt_area(const std::string& argument, const std::string& location) {
  Words w{argument};
  std::string word = take_path_word(w);
  PktAreaDef def;
  def.path = resolve_area_dir(word, location, "def_pkt_area");
  def.tag = take_tag(w, argument, location);
  // As with bink areas, the order is free and a second use of an option is refused. b-box and
  // t-box share one field, so they exclude each other.
  while (w.next(word)) {
    if (take_system_or_password(word, def.system, def.password)) continue;
    if (!def.echomail && iequals(word, "echomail")) def.echomail = true;
    else if (def.pkt_length.empty() && is_block_of(word, kBtPktLength))
      def.pkt_length = cut(word, kAreaTagLength);
    else if (def.box_kind == kNoBox && iequals(word, "b-box")) def.box_kind = kBBox;
    else if (def.box_kind == kNoBox && iequals(word, "t-box")) def.box_kind = kTBox;
    else option_error(location, word);
  }
  check_duplicate(areas().pkt, def.tag, "PKT", location);
  areas().pkt.push_back(std::move(def));
}

void def_text_area(const std::string& argument, const std::string& location) {
  Words w{argument};
  std::string word = cut(take_path_word(w), 127);
  // A word such as "logs/day.txt" is split so that only the directory is checked; the existence of
  // the file is not tested. A word without a file name is refused before the directory is looked
  // at.
  std::string dir = platform::dir_part(word);
  std::string file = platform::file_part(word);
  if (file.empty()) fatal(strfmt("%s incorrect filename `%s'\n", location.c_str(), word.c_str()));
  TextAreaDef def;
  def.path = cut(resolve_area_dir(dir, location, nullptr), 127) + cut(file, 127);
  // The tag is the last word read; further words on the line are ignored.
  def.tag = take_tag(w, argument, location);
  check_duplicate(areas().text, def.tag, "text", location);
  areas().text.push_back(std::move(def));
}

const MsgAreaDef* find_msg_area(int kind, const std::string& tag) {
  switch (kind) {
    case kFidoArea: return find_in(areas().fido, tag);
    case kSquishArea: return find_in(areas().squish, tag);
    case kJamArea: return find_in(areas().jam, tag);
    // Bink, packet and text areas have record types of their own, so their kinds yield nullptr
    // here.
    default: return nullptr;
  }
}

const BinkAreaDef* find_bink_area(const std::string& tag) { return find_in(areas().bink, tag); }
const PktAreaDef* find_pkt_area(const std::string& tag) { return find_in(areas().pkt, tag); }
const TextAreaDef* find_text_area(const std::string& tag) { return find_in(areas().text, tag); }

std::vector<std::string> area_tags(int kind) {
  std::vector<std::string> tags;
  // A generic lambda, since the lists hold different record types that share only the tag field
  // used here. An unknown kind gives an empty result.
  auto take = [&tags](const auto& list) {
    for (const auto& def : list) tags.push_back(def.tag);
  };
  const AreaLists& a = areas();
  switch (kind) {
    case kFidoArea: take(a.fido); break;
    case kSquishArea: take(a.squish); break;
    case kBinkArea: take(a.bink); break;
    case kPktArea: take(a.pkt); break;
    case kTextArea: take(a.text); break;
    case kJamArea: take(a.jam); break;
    default: break;
  }
  return tags;
}

int get_area_kind(const std::string& tag) {
  // With one tag defined as both a packet and a JAM area, this returns kPktArea. get_area_system
  // and get_area_path must keep the same order, or the kind, system and path of a tag could come
  // from different areas.
  if (find_msg_area(kFidoArea, tag)) return kFidoArea;
  if (find_bink_area(tag)) return kBinkArea;
  if (find_pkt_area(tag)) return kPktArea;
  if (find_msg_area(kSquishArea, tag)) return kSquishArea;
  if (find_msg_area(kJamArea, tag)) return kJamArea;
  if (find_text_area(tag)) return kTextArea;
  return -1;
}

bool get_area_system(const std::string& tag, std::string& system) {
  // True means that an area was found, not that it has a system: system may come back empty.
  if (auto* a = find_msg_area(kFidoArea, tag)) return system = a->system, true;
  if (auto* a = find_bink_area(tag)) return system = a->system, true;
  if (auto* a = find_pkt_area(tag)) return system = a->system, true;
  if (auto* a = find_msg_area(kSquishArea, tag)) return system = a->system, true;
  if (auto* a = find_msg_area(kJamArea, tag)) return system = a->system, true;
  return false;
}

bool get_area_path(const std::string& tag, std::string& path) {
  if (auto* a = find_msg_area(kFidoArea, tag)) return path = a->path, true;
  if (auto* a = find_bink_area(tag)) return path = a->path, true;
  if (auto* a = find_pkt_area(tag)) return path = a->path, true;
  if (auto* a = find_msg_area(kSquishArea, tag)) return path = a->path, true;
  if (auto* a = find_msg_area(kJamArea, tag)) return path = a->path, true;
  if (auto* a = find_text_area(tag)) return path = a->path, true;
  return false;
}

bool is_echo_area(int kind, const std::string& tag) {
  // An empty optional means no such area, as opposed to an area whose flag is off. Only the first
  // lets the search go on to another kind.
  auto msg_echo = [&](int k) -> std::optional<bool> {
    const MsgAreaDef* def = find_msg_area(k, tag);
    return def ? std::optional<bool>(def->echomail) : std::nullopt;
  };
  auto pkt_echo = [&]() -> std::optional<bool> {
    const PktAreaDef* def = find_pkt_area(tag);
    return def ? std::optional<bool>(def->echomail) : std::nullopt;
  };
  std::optional<bool> echo;
  switch (kind) {
    case kFidoArea:
      echo = msg_echo(kFidoArea);
      break;
    case kSquishArea:
      // A squish definition with the flag off ends the search with false, even if a JAM area of
      // the same tag has it on.
      echo = msg_echo(kSquishArea);
      if (!echo) echo = msg_echo(kJamArea);
      if (!echo) echo = pkt_echo();
      break;
    case kJamArea:
      echo = msg_echo(kJamArea);
      if (!echo) echo = pkt_echo();
      break;
    case kPktArea:
      echo = pkt_echo();
      break;
    default:  // outbound and text areas carry no echomail
      break;
  }
  return echo.value_or(false);
}

std::vector<std::string> listed_area_tags() {
  // Text areas are not listed. The tags come last defined first: the last JAM area
  // first, the first fido area last.
  const AreaLists& a = areas();
  // Fido A and B with JAM C are gathered as A, B, C and returned as C, B, A. Order across kinds is
  // by kind, not by time of definition: a fido area defined after a JAM area still follows it in
  // the result.
  std::vector<std::string> tags;
  for (const auto& d : a.fido) tags.push_back(d.tag);
  for (const auto& d : a.bink) tags.push_back(d.tag);
  for (const auto& d : a.pkt) tags.push_back(d.tag);
  for (const auto& d : a.squish) tags.push_back(d.tag);
  for (const auto& d : a.jam) tags.push_back(d.tag);
  return std::vector<std::string>(tags.rbegin(), tags.rend());
}

}  // namespace vorla
