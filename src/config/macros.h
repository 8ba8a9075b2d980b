// Macro expansion of configuration lines, call arguments and log texts.
//
// A text may refer to values in two ways:
//   %%NAME%%  a built-in macro, else a package-wide variable (util/globals.h);
//   %NAME%    an environment variable, else a built-in macro, else a package-wide
//             variable. Values put in by either form are scanned again for %NAME%.
// References that nothing knows stay in the text as written. Expansion never fails
// and is never fatal; what it could not do it logs (unknown names and truncation
// at level 3, a runaway self-reference at level 2).
//
// The built-in macros describe the system (PROGRAM, SYSTEMTIME, LOCALTIME,
// LOCALDATE, TZ, SYSTEM), which always have a value, and the message in memory and
// its saved copy, which the message model answers through MessageMacroSource. While
// no message is in memory, or no source is installed, those macros have no value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "address/address.h"

namespace vorla {

// Every expanded text and every macro value holds at most this many characters.
inline constexpr std::size_t kMacroTextLimit = 255;

// Identifiers of the built-in macros, in table order.
enum class MacroId : std::uint16_t {
  kAttributes = 0,
  kFrom,
  kFromDomain,
  kFromName,
  kIntlFrom,
  kIntlTo,
  kLineCount,
  kLocalDate,
  kLocalTime,
  kMsgIdFrom,
  kMsgLength,
  kNodelist,
  kProgram,
  kReplyTo,
  kRouteTo,
  kSubject,
  kSysop,
  kSystem,
  kSystemTime,
  kTime,
  kTo,
  kToDomain,
  kToName,
  kTz,
  kOldAttributes,
  kOldFrom,
  kOldFromDomain,
  kOldFromName,
  kOldIntlFrom,
  kOldIntlTo,
  kOldLineCount,
  kOldMsgIdFrom,
  kOldMsgLength,
  kOldReplyTo,
  kOldRouteTo,
  kOldSubject,
  kOldTime,
  kOldTo,
  kOldToDomain,
  kOldToName,
  kPktFrom,
  kPktTo,
};

struct MacroDef {
  const char* name;  // upper case
  MacroId id;
};
// The 42 built-in macros, identifiers 0 to 41 in order.
extern const MacroDef kMacroTable[];
extern const std::size_t kMacroCount;

// Finds a built-in macro by name without regard to case; nullptr when there is none.
const MacroDef* find_macro(std::string_view name);

// The message model's side of the built-in macros. It is asked only while a message
// is in memory (state().current_message != 0).
class MessageMacroSource {
 public:
  virtual ~MessageMacroSource() = default;
  // The value of a macro that describes the message in memory, its saved copy or
  // the packet it came from (every id except the six system macros, NODELIST and
  // SYSOP). Returns false when the macro has no value now: the lookup then fails.
  // The caller cuts the value to kMacroTextLimit.
  virtual bool message_value(MacroId id, std::string& value) = 0;
  // The own address for SYSTEM: the AKA that the current area's system block
  // chooses for the message's destination. Returns false when the current area has
  // no system block; SYSTEM then gives the main address.
  virtual bool own_address(FidoAddress& address) = 0;
};
// Installs the source (nullptr removes it). Not owned.
void set_message_macro_source(MessageMacroSource* source);

// Offset of local time from UTC in whole hours, taken once at the first call and
// kept for the life of the package (the Via line and the TZ macro use it).
int package_utc_offset();
// Time stamp of the own Via line for local time t:
// "@YYYYMMDD.HHMMSS.UTC", followed by the offset ("%+d") when it is not 0.
std::string via_time_stamp(std::time_t t);

// Appends as much of text to dest as keeps dest at most limit characters.
// Returns true when the whole text fitted with at least one character to spare
// (dest.size() + text.size() < limit before the append); false otherwise, that is
// when the text was cut or dest is now exactly full.
bool append_bounded(std::string& dest, std::string_view text, std::size_t limit);

// Looks up one built-in macro (name without regard to case). Returns true and sets
// value (at most kMacroTextLimit characters) when the macro exists and has a value
// now; false otherwise, with value unchanged. Logs the lookup at level 4, and
// NODELIST or SYSOP with a message in memory at level 0 (not implemented).
bool expand_macro(std::string_view name, std::string& value);

// Replaces every reference in text; the result holds at most kMacroTextLimit
// characters. A text that fills the whole limit is treated as cut (logged at
// level 3, and single-percent references are then not expanded any more).
std::string expand_macros(const std::string& text);

}  // namespace vorla
