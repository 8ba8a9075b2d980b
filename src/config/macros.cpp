#include "config/macros.h"

#include <ctime>

#include "config/settings.h"
#include "package/log.h"
#include "package/state.h"
#include "platform/process.h"
#include "package/globals.h"
#include "util/text.h"

namespace vorla {

const MacroDef kMacroTable[] = {
    {"ATTRIBUTES", MacroId::kAttributes},
    {"FROM", MacroId::kFrom},
    {"FROMDOMAIN", MacroId::kFromDomain},
    {"FROMNAME", MacroId::kFromName},
    {"INTLFROM", MacroId::kIntlFrom},
    {"INTLTO", MacroId::kIntlTo},
    {"LINECOUNT", MacroId::kLineCount},
    {"LOCALDATE", MacroId::kLocalDate},
    {"LOCALTIME", MacroId::kLocalTime},
    {"MSGIDFROM", MacroId::kMsgIdFrom},
    {"MSGLENGTH", MacroId::kMsgLength},
    {"NODELIST", MacroId::kNodelist},
    {"PROGRAM", MacroId::kProgram},
    {"REPLYTO", MacroId::kReplyTo},
    {"ROUTETO", MacroId::kRouteTo},
    {"SUBJECT", MacroId::kSubject},
    {"SYSOP", MacroId::kSysop},
    {"SYSTEM", MacroId::kSystem},
    {"SYSTEMTIME", MacroId::kSystemTime},
    {"TIME", MacroId::kTime},
    {"TO", MacroId::kTo},
    {"TODOMAIN", MacroId::kToDomain},
    {"TONAME", MacroId::kToName},
    {"TZ", MacroId::kTz},
    {"OLDATTRIBUTES", MacroId::kOldAttributes},
    {"OLDFROM", MacroId::kOldFrom},
    {"OLDFROMDOMAIN", MacroId::kOldFromDomain},
    {"OLDFROMNAME", MacroId::kOldFromName},
    {"OLDINTLFROM", MacroId::kOldIntlFrom},
    {"OLDINTLTO", MacroId::kOldIntlTo},
    {"OLDLINECOUNT", MacroId::kOldLineCount},
    {"OLDMSGIDFROM", MacroId::kOldMsgIdFrom},
    {"OLDMSGLENGTH", MacroId::kOldMsgLength},
    {"OLDREPLYTO", MacroId::kOldReplyTo},
    {"OLDROUTETO", MacroId::kOldRouteTo},
    {"OLDSUBJECT", MacroId::kOldSubject},
    {"OLDTIME", MacroId::kOldTime},
    {"OLDTO", MacroId::kOldTo},
    {"OLDTODOMAIN", MacroId::kOldToDomain},
    {"OLDTONAME", MacroId::kOldToName},
    {"PKTFROM", MacroId::kPktFrom},
    {"PKTTO", MacroId::kPktTo},
};
const std::size_t kMacroCount = sizeof kMacroTable / sizeof kMacroTable[0];

namespace {

MessageMacroSource* g_source = nullptr;

// The macros that have a value whether or not a message is in memory.
bool is_system_macro(MacroId id) {
  switch (id) {
    case MacroId::kProgram:
    case MacroId::kSystemTime:
    case MacroId::kLocalTime:
    case MacroId::kLocalDate:
    case MacroId::kTz:
    case MacroId::kSystem:
      return true;
    default:
      return false;
  }
}

bool message_in_memory() { return g_source != nullptr && state().current_message != 0; }

std::string system_value(MacroId id) {
  std::time_t now = std::time(nullptr);
  switch (id) {
    case MacroId::kProgram:
      return "vorlA 1.32";
    case MacroId::kSystemTime:
      return via_time_stamp(now);
    case MacroId::kLocalTime: {
      std::tm tm = platform::local_time(now);
      return strfmt("%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    }
    case MacroId::kLocalDate: {
      std::tm tm = platform::local_time(now);
      return strfmt("%02d/%02d/%02d", tm.tm_mon + 1, tm.tm_mday, tm.tm_year % 100);
    }
    case MacroId::kTz:
      return strfmt("%d", package_utc_offset());
    default: {  // SYSTEM
      FidoAddress own = settings().main_address;
      if (message_in_memory()) {
        FidoAddress chosen;
        if (g_source->own_address(chosen)) own = chosen;
      }
      return format_address(own);
    }
  }
}

// Splits work at the first marker and the next one after it. False when there
// are not two markers.
bool split_reference(std::string_view work, std::string_view marker, std::size_t& open,
                     std::size_t& close) {
  open = work.find(marker);
  if (open == std::string_view::npos) return false;
  close = work.find(marker, open + marker.size());
  return close != std::string_view::npos;
}

// Values of %%NAME%%: built-in macros, then package-wide variables.
bool lookup_double(const std::string& name, std::string& value) {
  if (expand_macro(name, value)) return true;
  if (get_global_var(name, value)) return true;
  debug_logf(3, "no such macro: `%s'\n", name.c_str());
  return false;
}

// Values of %NAME%: the environment, then built-in macros, then package-wide
// variables. The environment of the OS/2 heritage knows names in capitals only.
bool lookup_single(const std::string& written, std::string& value) {
  std::string name = to_upper(written);
  // Names that the environment cannot hold are simply not there.
  bool env_ok = name.find('=') == std::string::npos && name.find('\0') == std::string::npos;
  if (env_ok && platform::get_env(name.c_str(), value)) {
    value = cut(value, kMacroTextLimit);
    return true;
  }
  debug_logf(3, "no such env: `%s'\n", name.c_str());
  if (expand_macro(name, value)) return true;
  if (get_global_var(name, value)) return true;
  debug_logf(3, "no such macro: `%s'\n", name.c_str());
  return false;
}

void log_truncated(const std::string& original) {
  debug_logf(3, "expanded string for `%s' too long, truncated\n", original.c_str());
}

// Substitutes the %%NAME%% references. Returns false when the result was cut.
bool expand_double(const std::string& text, std::string& result) {
  std::string_view rest = text;
  while (!rest.empty()) {
    std::size_t open, close;
    if (!split_reference(rest, "%%", open, close)) return append_bounded(result, rest, kMacroTextLimit);
    std::string_view prefix = rest.substr(0, open);
    std::string name(rest.substr(open + 2, close - open - 2));
    std::string value;
    bool fitted;
    if (lookup_double(name, value))
      fitted = append_bounded(result, prefix, kMacroTextLimit) &&
               append_bounded(result, value, kMacroTextLimit);
    else
      fitted = append_bounded(result, rest.substr(0, close + 2), kMacroTextLimit);
    // Once cut, nothing more can go in: the rest need not be looked at.
    if (!fitted) return false;
    rest = rest.substr(close + 2);
  }
  return true;
}

// The guard against values that refer to themselves: a substitution that leaves
// the text before the reference as long as the previous one did makes no progress.
// After this many in a row the reference is left as it stands.
constexpr int kMaxStalledSubstitutions = 256;

// Substitutes the %NAME% references of text, rescanning every value put in.
// Returns false when the result was cut.
bool expand_single(const std::string& original, const std::string& text, std::string& result) {
  std::string work = text;
  long previous_prefix = -1;  // -1: no previous substitution to compare with
  int stalled = 0;
  for (;;) {
    std::size_t open, close;
    if (!split_reference(work, "%", open, close)) return append_bounded(result, work, kMacroTextLimit);
    long prefix_length = static_cast<long>(open);
    if (prefix_length == previous_prefix)
      ++stalled;
    else
      stalled = 0;
    std::string name = work.substr(open + 1, close - open - 1);
    std::string value;
    bool found = false;
    if (stalled > kMaxStalledSubstitutions) {
      debug_logf(2, "recursion level exceeded for a macro in `%s'\n", original.c_str());
      stalled = 0;
    } else if (!name.empty()) {  // "%%" left over from the first pass is no reference
      found = lookup_single(name, value);
    }
    if (!found) {
      if (!append_bounded(result, std::string_view(work).substr(0, close + 1), kMacroTextLimit))
        return false;
      work.erase(0, close + 1);
      previous_prefix = -1;
      continue;
    }
    std::string next;
    bool fitted = append_bounded(next, std::string_view(work).substr(0, open), kMacroTextLimit) &&
                  append_bounded(next, value, kMacroTextLimit) &&
                  append_bounded(next, std::string_view(work).substr(close + 1), kMacroTextLimit);
    if (!fitted) {
      append_bounded(result, next, kMacroTextLimit);
      return false;
    }
    work = std::move(next);
    previous_prefix = prefix_length;
  }
}

}  // namespace

const MacroDef* find_macro(std::string_view name) {
  for (const MacroDef& m : kMacroTable)
    if (iequals(m.name, name)) return &m;
  return nullptr;
}

void set_message_macro_source(MessageMacroSource* source) { g_source = source; }

int package_utc_offset() {
  static const int offset = platform::utc_offset_hours(std::time(nullptr));
  return offset;
}

std::string via_time_stamp(std::time_t t) {
  std::tm tm = platform::local_time(t);
  std::string stamp = strfmt("@%d%02d%02d.%02d%02d%02d.UTC", tm.tm_year + 1900, tm.tm_mon + 1,
                             tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  if (int offset = package_utc_offset(); offset != 0) stamp += strfmt("%+d", offset);
  return stamp;
}

bool append_bounded(std::string& dest, std::string_view text, std::size_t limit) {
  if (dest.size() >= limit) return false;
  std::size_t room = limit - dest.size();
  dest.append(text.substr(0, room));
  return text.size() < room;
}

bool expand_macro(std::string_view name, std::string& value) {
  std::string shown(name);
  debug_logf(4, "macro to expand: `%s'\n", shown.c_str());
  const MacroDef* m = find_macro(name);
  if (!m) return false;
  bool with_message = message_in_memory();
  if (!with_message && !is_system_macro(m->id)) {
    debug_log(4, "expanding macro: no active message in memory\n");
    return false;
  }
  if (m->id == MacroId::kNodelist || m->id == MacroId::kSysop) {
    debug_logf(0, "macro not yet implemented: `%s'\n", shown.c_str());
    return false;
  }
  std::string v;
  if (is_system_macro(m->id))
    v = system_value(m->id);
  else if (!g_source->message_value(m->id, v))
    return false;
  value = cut(v, kMacroTextLimit);
  debug_logf(4, "expanded macro: `%s'\n", value.c_str());
  return true;
}

std::string expand_macros(const std::string& text) {
  std::string first;
  if (!text.empty() && !expand_double(text, first)) {
    log_truncated(text);
    return first;
  }
  std::string result;
  if (!expand_single(text, first, result)) log_truncated(text);
  return result;
}

}  // namespace vorla
