// Changing the attributes, flavour, date and attached-file paths of the message
// in memory.
//
// The exported SetAttribute, SetFlavor (also registered as SetFlavour),
// SetMessageTime and CheckPath (handlers in package/functions/readdressing.cpp) are thin: they run
// the calling prologue and call the functions below. Attribute names are those of
// message/attributes.h; an ATTRIBUTE data block (config/blocks.h) holds lists of
// them. Message creation applies its "-a" argument with the same functions, so a
// name means the same thing there.
//
// Nothing here writes a message base: a change that must reach the stored message
// sets kStatusChanged, and the area cursor writes the message back. The flavour is
// not stored with a message, so changing it marks nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "message/active_message.h"

namespace vorla {

// The three attribute words of a message, changed together.
struct AttributeWords {
  std::uint16_t attributes = 0;  // table A
  std::uint16_t flags = 0;       // table B, the FLAGS line
  std::uint32_t status = 0;      // table C
};

AttributeWords attribute_words(const ActiveMessage& message);

// Applies one attribute name to words: a leading "!" clears the bit, otherwise it
// is set; the name is looked up with attribute_from_name. Clearing Intl is
// ignored (the bit says what the text holds). Returns true for "!Changed" (any
// case), which the caller notes: it asks for the message to stay unmarked.
// Fatal for an unknown name: "SetAttribute error: incorrect `%s'\n".
bool apply_attribute_name(std::string_view name, AttributeWords& words);

// Applies every name of every line of the ATTRIBUTE block named by spec, in
// order; a leading "!" on spec inverts the block (a name without "!" gets one, a
// name with "!" loses it), which is logged at level 4. Returns true when one of
// the names applied was "!Changed". Fatal for an unknown block ("%s block
// undefined : `%s'\n" with prefix, the call prefix, first) and for unknown names.
bool apply_attribute_block(const std::string& spec, AttributeWords& words,
                           const std::string& prefix);

// SetAttribute on the message in memory, spec already expanded: "@attribute" (or
// any leading part of it, "@" included) followed by names, or an ATTRIBUTE block
// name as above. When the words differ afterwards the message takes them, its
// FLAGS line is rewritten when the flags differ, and it is marked changed unless
// "!Changed" was among the names; a marked message then has its Via lines
// invalidated when Invalidvias is set and its kludges (all but the address ones)
// when Invkludges is set, and the action log gets "   Changed Attributes : %s\n".
// Returns that "%s %s %s" of the three attribute texts then, "" otherwise.
// Fatal: "@attribute" without names ("%s syntax: `%s'\n"), unknown blocks and
// names. REQUIRES: a message in memory.
std::string set_attributes(const std::string& spec, const std::string& prefix);

// The flavour after the names of spec (blank-separated, without regard to case:
// CRASH, DIR, HOLD, IMM, NORMAL; a leading "!" clears the bit, otherwise it is
// set) are applied to flavour. Fatal for another name: "%s unknown flavor:
// `%s'\n".
std::uint16_t apply_flavour_names(const std::string& spec, std::uint16_t flavour,
                                  const std::string& prefix);
// The names of the set flavour bits in the order CRASH DIR HOLD IMM NORMAL,
// separated by one blank; "" for none.
std::string flavour_names(std::uint16_t flavour);

// The directories CheckPath searches, from its expanded spec: "@path" (or a
// leading part of it) followed by directory words (each cut to 58 characters,
// kept normalised by the directory check when it is one, otherwise logged at
// level 4 and left out), or the name of a PATH block, whose lines are the
// directories. Fatal for an unknown block: "%s block undefined : `%s'\n".
std::vector<std::string> check_path_directories(const std::string& spec,
                                                const std::string& prefix);

// The subjects of a file attach after its files were looked for in dirs, in
// order: each word of subject is replaced by the full path of the first file of
// its name (the part after the last separator) found in a directory, when that
// path fits a subject, else left as it was; a file found nowhere is written with
// its bare name and clears all_found. The words are joined by blanks into
// subjects of at most 71 characters. No subject for a subject without words.
// Each look-up is logged at level 4.
std::vector<std::string> adjust_subject(const std::string& subject,
                                        const std::vector<std::string>& dirs,
                                        bool& all_found);

// Makes the extra messages of a file attach whose files did not fit one subject:
// one per subject of subjects (the second and later ones), added to the current
// area. CheckPath calls it; message creation installs it (nullptr removes it).
// While none is installed, CheckPath logs "CheckPath error: failed to create extra
// mail(s)\n" at level 0 and makes none: those files then stay unmentioned.
using CheckPathExtraMails = void (*)(const ActiveMessage& message,
                                     const std::vector<std::string>& subjects);
void set_check_path_extra_mails(CheckPathExtraMails maker);

// ---- The work of the entry points; each REQUIRES a message in memory ----

// SetFlavor: the flavour of the message in memory changed by the flavour names
// (apply_flavour_names), or without names the flavour its attributes give; logs
// the action and "   Changed Flavour to %s\n" at level 1. The message is not
// marked changed.
void set_flavour(const std::optional<std::string>& names, const std::string& prefix);

// SetMessageTime: the time and date of the message in memory set to text (a
// message date or a SEAdog date) or, without text, to now; logs the action and the
// new date at level 1 and marks it changed. A text of neither form is logged at
// level 0 ("%s incorrect date format `%s', ignored\n") and changes nothing.
void set_message_time(const std::optional<std::string>& text, const std::string& prefix);

// CheckPath's first step: true for a file attach outside an echomail area;
// otherwise logs why not (level 4 "%s msg is not a fileattach, ignored\n", level 3
// "%s no CheckPath possible for echomail area\n") and returns false.
bool check_path_wanted(const std::string& prefix);
// CheckPath's work: the attached files of the subject looked for in the
// directories of spec (check_path_directories, adjust_subject); a changed subject
// is logged and stored (Checkedpath and Changed set), the files that do not fit go
// into extra messages. True when every file was found; false also when the
// subject names none.
bool check_path(const std::string& spec, const std::string& prefix);

}  // namespace vorla
