/*
 * Turns a configuration keyword and its argument into a change of the shared settings, the debug
 * log, the archiver list or the message areas. A word is first looked up in the table, and the
 * resulting index then selects the handler in a switch. Handlers check their argument before
 * storing it and leave by FatalError when it is bad, so control comes back only after success or
 * for an index without a handler. Keywords take effect at once and in the order given, which
 * matters where one handler reads a setting that another wrote, as the log patterns do.
 */
#include "config/keywords.h"

#include <climits>
#include <cstdio>

#include "archive/archivers.h"
#include "config/areas.h"
#include "package/fatal.h"
#include "config/paths.h"
#include "config/settings.h"
#include "package/log.h"
#include "package/state.h"
#include "platform/fs.h"
#include "util/text.h"

namespace vorla {

namespace {

// The position of a name is its Keyword value, so this list and the enum must be changed together
// and in the same order. A name missing here would leave a null pointer at the end for
// find_keyword to compare with.
const char* const kKeywords[kKeywordCount] = {
    "MAINADDRESS",  "DATA",          "#END#",        "LOGFILE",       "TEMPLATEPATH",
    "TIMEZONE",     "SHARING",       "DEBUG",        "FIDOAREA",      "BINKAREA",
    "SQUISHAREA",   "TEXTAREA",      "PKTAREA",      "JAMAREA",       "CHAT",
    "IGNOREBSY",    "FLAGDIR",       "TOUCHECHOMAIL", "USEREGEXP",    "COMPRESSFILE",
    "LOGINCLUDE",   "LOGEXCLUDE",    "RXIGNORECASE", "TIMESTAMPPATH", "DUPEBASEPATH",
    "DUPESMAXOPEN", "DUPESMAXMSG",
};

// what is printed directly after the closing quote, so a hint has to bring its own leading blank.
[[noreturn]] void syntax_error(const std::string& location, const std::string& argument,
                               const char* what = "") {
  fatal(strfmt("%s syntax: `%s'%s\n", location.c_str(), argument.c_str(), what));
}

// A two-valued argument ("YES"/"NO" or "ON"/"OFF", without regard to case).
bool switch_value(const std::string& argument, const char* on, const char* off,
                  const std::string& location, const char* what = "") {
  // The whole word must match: with YES/NO, "yes" gives true, while "ON", "Y" or an empty argument
  // ends in the fatal syntax error.
  if (iequals(argument, on)) return true;
  if (iequals(argument, off)) return false;
  syntax_error(location, argument, what);
}

const char* const kOnOff = " (On/Off required)";
const char* const kYesNo = " (Yes/No required)";

// The C library's atoi, kept within int: a level or limit out of range is clamped
// rather than left to overflow.
int decimal_value(const std::string& argument) {
  // The range is checked while the value is still a long. Where long has 64 bits, 4294967297
  // becomes INT_MAX; a bare cast would typically turn it into 1.
  long v = leading_number(argument);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

// failure is a format that must hold exactly two %s, for the location and then the path that was
// tried. The setting is assigned only after the directory was resolved, so a failure leaves the
// old value in place.
void directory_keyword(const std::string& argument, std::string& setting,
                       const char* failure, const std::string& location) {
  std::string dir, tried;
  if (!resolve_home_dir(argument, dir, tried))
    fatal(strfmt(failure, location.c_str(), tried.c_str()));
  setting = dir;
}

// DUPESMAXOPEN and DUPESMAXMSG: a positive value replaces the limit. 0 leaves it
// as it was, and so does a negative one, which no count can honour; that is
// logged at level 0.
void dupes_limit(const std::string& argument, const char* keyword, int& limit,
                 const std::string& location) {
  int v = decimal_value(argument);
  if (v > 0) limit = v;
  if (v < 0)
    debug_logf(0, "%s negative %s ignored, keeping %d: `%s'\n", location.c_str(), keyword, limit,
               argument.c_str());
}

// The domain may be part of the address or follow as a second word: "2:5020/1 fidonet" is joined
// to "2:5020/1@fidonet" before parsing. The cuts keep the joined text within 63 + 1 + 62 = 126
// characters.
void main_address(const std::string& argument, const std::string& location) {
  std::string rest = argument, word, domain;
  cut_word(rest, word);
  std::string text = cut(word, 63);
  if (text.empty()) syntax_error(location, argument);
  if (cut_word(rest, domain)) text += "@" + cut(domain, 62);
  debug_logf(4, "parse config, got MainAddress: `%s'\n", text.c_str());
  FidoAddress address;
  if (!parse_address(text, address)) syntax_error(location, argument);
  // An address can parse without a domain, hence this separate test. The settings are written only
  // once both checks have passed.
  if (address.domain().empty()) fatal("you MUST specify domain for MainAddress\n");
  settings().main_address = address;
  settings().main_address_set = true;
}

void log_file(const std::string& argument, const std::string& location) {
  DebugLog& log = debug_log_state();
  // The first log file opened stays in use; a later LOGFILE line is skipped without a message,
  // even if it names another file.
  if (log.is_open()) return;
  if (!log.open(state().home_path, argument)) {
    std::string err = platform::last_error_text();
    fatal_after_error("open", argument, err,
                      strfmt("%s can't open logfile : `%s'\n", location.c_str(), argument.c_str()));
  }
}

// The archiver configuration: looked for in the home path first, then as given,
// and read at once; its archivers are appended to the list.
void compress_file(const std::string& argument, const std::string& location) {
  // The two parts are simply joined, so the home path has to end with its own separator.
  std::string name = state().home_path + argument;
  if (!platform::exists(name)) {
    name = argument;
    if (!platform::exists(name)) {
      // The system error reported belongs to the second lookup, the name as given, not to the one
      // in the home path.
      std::string err = platform::last_error_text();
      fatal_after_error("find", argument, err,
                        strfmt("%s can't find compress file : `%s'\n", location.c_str(),
                               argument.c_str()));
    }
  }
  // With several COMPRESSFILE lines this setting names only the last file, while the archivers of
  // the earlier ones stay in the list.
  settings().compress_file = cut(name, 255);
  if (!read_compress_cfg(settings().compress_file))
    fatal(strfmt("%s error processing compress file : `%s'\n", location.c_str(),
                 argument.c_str()));
}

// USEREGEXP and RXIGNORECASE are read when the pattern is built, so they must come before the
// LOGINCLUDE and LOGEXCLUDE lines they are meant for. Patterns already stored keep the form they
// were built with.
void log_pattern(const std::string& argument, bool include, const std::string& location) {
  std::string text = strip_quotes(argument);
  std::unique_ptr<LogPattern> pattern;
  if (settings().use_regexp) {
    std::string error;
    // Exclude patterns are always case-sensitive.
    pattern = LogPattern::compile(text, include && settings().rx_ignore_case, error);
    // A null pattern means the expression did not compile, and error then holds the reason, of
    // which at most 99 characters are shown.
    if (!pattern)
      fatal(strfmt("%s regular expression syntax : `%s' (%s)", location.c_str(), text.c_str(),
                   cut(error, 99).c_str()));
  } else {
    pattern = std::make_unique<LogPattern>(text);
  }
  // The log state takes ownership of the pattern.
  DebugLog& log = debug_log_state();
  (include ? log.include : log.exclude).push_back(std::move(pattern));
}

}  // namespace

// The index found doubles as the enum value: "debug" gives 7, which is kKwDebug.
int find_keyword(const std::string& word) {
  for (int i = 0; i < kKeywordCount; ++i)
    if (iequals(word, kKeywords[i])) return i;
  return -1;
}

// The range check lets a caller pass on the -1 of find_keyword without testing it first.
const char* keyword_name(int index) {
  return index >= 0 && index < kKeywordCount ? kKeywords[index] : "";
}

bool apply_keyword(int index, const std::string& argument, const std::string& location) {
  Settings& s = settings();
  const char* arg = argument.c_str();
  switch (index) {
    case kKwMainAddress:
      main_address(argument, location);
      break;
    case kKwLogFile:
      log_file(argument, location);
      break;
    case kKwTemplatePath:
      directory_keyword(argument, s.template_path, "%s template path not found : `%s'\n",
                        location);
      debug_logf(5, "parse config, got template path: `%s'\n", s.template_path.c_str());
      break;
    case kKwFlagDir:
      directory_keyword(argument, s.flag_dir, "%s flag directory not found : `%s'\n", location);
      debug_logf(5, "parse config, got flag dir: `%s'\n", s.flag_dir.c_str());
      break;
    case kKwTimestampPath:
      directory_keyword(argument, s.timestamp_path, "%s timestamp path not found : `%s'\n",
                        location);
      break;
    case kKwDupeBasePath:
      directory_keyword(argument, s.dupebase_path, "%s path not found : `%s'\n", location);
      break;
    case kKwSharing:
      s.sharing = switch_value(argument, "YES", "NO", location);
      debug_logf(5, "parse config, got sharing: `%s'\n", arg);
      break;
    case kKwDebug:
      // The level is stored before the message below, so that message already meets the new level.
      debug_log_state().level = decimal_value(argument);
      debug_logf(5, "parse config, got debuglevel: `%s'\n", arg);
      break;
    case kKwChat:
      s.chat = switch_value(argument, "ON", "OFF", location);
      debug_logf(5, "parse config, got chat: `%s'\n", arg);
      break;
    case kKwIgnoreBsy:
      s.ignore_bsy = switch_value(argument, "ON", "OFF", location, kOnOff);
      debug_logf(5, "parse config, got ignoreBSY: `%s'\n", arg);
      break;
    case kKwTouchEchomail:
      s.touch_echomail = switch_value(argument, "YES", "NO", location, kYesNo);
      debug_logf(5, "parse config, got TouchEchomail: `%s'\n", arg);
      break;
    case kKwUseRegExp:
      s.use_regexp = switch_value(argument, "YES", "NO", location, kYesNo);
      debug_logf(5, "parse config, got UseRegExp: `%s'\n", arg);
      break;
    case kKwRxIgnoreCase:
      s.rx_ignore_case = switch_value(argument, "ON", "OFF", location, kOnOff);
      debug_logf(5, "parse config, got rxIgnoreCase: `%s'\n", arg);
      break;
    case kKwCompressFile:
      compress_file(argument, location);
      break;
    case kKwLogInclude:
      log_pattern(argument, true, location);
      break;
    case kKwLogExclude:
      log_pattern(argument, false, location);
      break;
    case kKwDupesMaxOpen:
      dupes_limit(argument, "DUPESMAXOPEN", s.dupes_max_open, location);
      break;
    case kKwDupesMaxMsg:
      dupes_limit(argument, "DUPESMAXMSG", s.dupes_max_msg, location);
      break;
    case kKwFidoArea:
      def_fido_area(argument, location);
      break;
    case kKwSquishArea:
      def_squish_area(argument, location);
      break;
    case kKwBinkArea:
      def_bink_area(argument, location);
      break;
    case kKwTextArea:
      def_text_area(argument, location);
      break;
    case kKwPktArea:
      def_pkt_area(argument, location);
      break;
    case kKwJamArea:
      def_jam_area(argument, location);
      break;
    default:  // DATA, #END#, TIMEZONE: the reader's business or not accepted
      return false;
  }
  return true;
}

// The value is handed on as it is, so the caller must have trimmed it. A keyword without a
// handler, such as TIMEZONE, gets the same message as a misspelt one, whereas a bad value is
// reported by the handler itself.
void define_keyword(const std::string& keyword, const std::string& value,
                    const std::string& prefix) {
  int index = find_keyword(keyword);
  if (index < 0 || !apply_keyword(index, value, prefix))
    fatal_nl(strfmt("%s unknown keyword: `%s'\n", prefix.c_str(), keyword.c_str()));
}

}  // namespace vorla
