// Creating new mail and moving the message in memory between areas.
//
// The exported CreateMail, Bounce, ChangeMail, CopyArea, Move and Kill (handlers in
// package/functions/transfer.cpp) build a new message from a base record (an empty one, or the
// message in memory) and the key arguments of the script, give it control lines that
// fit the area it goes to, and hand it to the area dispatch (bases/dispatch.h:
// add_msg, kill_msg). Bounce and ChangeMail replace the message in memory instead
// and mark it changed, so that the area cursor writes it back in place.
//
// The key arguments ("-t @2:345/67 John Doe", "-s Subject", "-a @Crash", "-l5 text",
// ...) are read by get_new_msgarg into a NewMailArgs record; every malformed one is
// fatal with its own message, and nothing a script writes can overrun a header field:
// names hold 35 characters, the subject 71, texts 63, lines 255 with their CR.
//
// Ownership: all values here are plain copies; the message in memory is changed only
// by the entry points, never by the building blocks below.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "address/address.h"
#include "message/active_message.h"

namespace vorla {

struct Call;

// The lines of the stem a -l value names, each ending with CR; the name itself as
// the one line when it names no stem (the handler reads the caller's variables).
using StemReader = std::function<std::vector<std::string>(const std::string& stem)>;

// The zone of an address in NewMailArgs that no argument gave.
inline constexpr std::uint16_t kZoneNotGiven = kAnyPart;
// The -e, -o and -r texts hold this many characters.
inline constexpr std::size_t kMailArgTextField = 64;

// What the key arguments say about the new message. A base record fills it first
// (args_from_message, or the defaults of CreateMail and Bounce); get_new_msgarg
// changes it argument by argument.
struct NewMailArgs {
  // Zone kZoneNotGiven: not given. An address pattern is put over it part by part
  // (apply_new_address), so the net, node and point of an address not given are 0
  // and a wildcard can never end up in a message.
  FidoAddress from_address{kZoneNotGiven, 0, 0, 0};
  FixedText<kNameField> from_name;
  FidoAddress to_address{kZoneNotGiven, 0, 0, 0};
  FixedText<kNameField> to_name;
  FixedText<kSubjectField> subject;
  std::uint16_t attributes = 0;        // table A
  std::uint16_t flags_attributes = 0;  // table B
  std::uint32_t status = 0;            // table C
  TextLines template_lines;            // of -h; empty when none
  TextLines text_lines;                // of -l; empty when none
  std::int32_t template_position = 1;  // body positions (insert_lines)
  std::int32_t text_position = 1;
  FixedText<kMailArgTextField> origin_text;  // -o; empty: no origin line
  FixedText<kMailArgTextField> tear_text;    // -r; empty: no tear line
  FixedText<kMailArgTextField> area_tag;     // -e; empty: no area line
  std::time_t time = 0;                      // -d; 0: not given
  bool template_read = false;  // a -h was taken (only the first counts)
  bool text_read = false;      // a -l with a value was taken (only the first counts)
};

inline bool address_given(const FidoAddress& a) { return a.zone != kZoneNotGiven; }

// The arguments of ChangeMail, CopyArea and Move start from the message: names,
// subject, both addresses and the three attribute words.
NewMailArgs args_from_message(const ActiveMessage& message);

// Reads the key arguments in order into args. Each argument is a key (up to the
// first blank or tab) and a value (the rest, trimmed); a value beginning with "@" is
// direct data (the "@" and blanks after it removed), any other names a data block.
//   -t, -f     addressee, sender: "@address name", "@address", "@name"; or a NAME,
//              ADDRESS, ADDRESSNAME or SYSTEM block (the first type that has the
//              name). An empty value changes nothing.
//   -s         subject; or a SUBJECT block.
//   -a         "@word ..." (at most 20 words, further ones are logged at level 3 and
//              ignored; "clear" clears all three words, other names are set, or
//              cleared with "!"); or an ATTRIBUTE block, "!" inverting it.
//   -h[n]      template file (change_text), inserted at body position n (default
//              1); only the first -h counts.
//   -l[n]      "@text", "@stem." or a TEXTSTRING block: the line(s) inserted at body
//              position n; one pair of quotes is removed; only the first -l with a
//              value counts.
//   -e[n] -o[n] -r[n]  area tag, origin text, tear text (63 characters; empty: none);
//              n sets the text position, as it does after -d.
//   -d[n]      date (parse_msg_date, then parse_seadog_date); empty: now. A date of
//              neither form is logged at level 0 ("%s incorrect date format `%s',
//              ignored\n") and changes nothing.
// A value ends at a NUL byte, as the C string of a script's value did. Keys are
// compared without regard to case; n is a run of decimal digits (a larger
// number than 32 bits hold counts as the largest). Logs each step at level 6.
// Fatal, with the call prefix first: an unknown key ("%s incorrect argument :
// `%s'\n"), -t or -f naming no block ("%s block undefinded : `%s'\n"), an unknown
// SUBJECT block ("%s no such <Data Subject> : `%s'\n"), an unknown TEXTSTRING block
// ("%s no such <Data TextString> : `%s'\n"), an unknown ATTRIBUTE block ("%s block
// undefined : `%s'\n") or attribute name ("SetAttribute error: incorrect `%s'\n"),
// and a template that exists but cannot be read (change_text).
// prefix is the call prefix; stem_lines reads the stem a -l value names.
void get_new_msgarg(const std::string& prefix, const StemReader& stem_lines,
                    const std::vector<std::string>& arguments, NewMailArgs& args);
// The same for a call: its prefix, and the stems from its variable pool (a call
// without a pool reads every stem name as its own text). The handlers' form,
// defined with them in package/functions/transfer.cpp.
void get_new_msgarg(Call& call, const std::vector<std::string>& arguments, NewMailArgs& args);

// The lines of the template name: ".tpl" is appended to a name without "."; the file
// is looked for as the template directory (TEMPLATEPATH) followed by the name, then
// as the name alone (each try logged at level 2). None there: "change_text: template
// file not found: `%s'\n" at level 1 and no lines. Otherwise the lines as AddHeader
// reads a template (template_lines: macros expanded). Fatal when the file that was
// found cannot be read or is no regular file ("read_tpl: can`t open template file:
// `%s'\n", after the reason on standard error).
TextLines change_text(const std::string& name);

// A copy of base with the addresses, names, subject and the three attribute words of
// args; with a time in args, time and date (format_msg_date) take it. The caller
// sees to addresses that args did not give.
ActiveMessage make_message(const ActiveMessage& base, const NewMailArgs& args);

// A copy of lines with, in this order: the template lines at the template position
// and the text lines at the text position (insert_lines, kludges not counted);
// "AREA: <TAG>" CR as the first line for an area tag; "--- <tear>" CR and then
// " * Origin: <text> (<origin>)" CR after the body, tear and origin lines
// (kAfterOrigin) for a tear and an origin text.
TextLines build_text(const TextLines& lines, const NewMailArgs& args, const FidoAddress& origin);

// The control lines of a new message: for netmail SOH "INTL <to> <from>" CR (both
// without point), SOH "FMPT <point>" CR and SOH "TOPT <point>" CR for points; then
// the MSGID of from_address (make_msgid_line), SOH "PID: vorlA 1.32 (REXX-based
// Pendro clone)" CR, and a FLAGS line of flags_attributes when it is not 0
// (set_flags_line).
TextLines new_kludges(const ActiveMessage& message, bool echomail);

// Removes the control lines echomail must not carry: DOMAIN, FMPT, INTL and TOPT
// kludges and Via lines; FLAGS lines lose the words of table B and are removed when
// no word remains.
void strip_for_echomail(TextLines& lines);

// Where a transferred message goes, for the readjustment of its control lines.
struct TransferTarget {
  bool echomail = false;
  bool text_area = false;  // Invkludges then invalidates every kludge
  std::string system;      // the target area's SYSTEM block ("" for none)
};

// What the readjustment logs under the name of the function that runs it.
struct TransferLogNames {
  std::string kludges;     // "copyarea": "copyarea: changing echomail kludges\n"...
  std::string invalidate;  // "copyarea": "copyarea: invalidate vias\n"...
  bool log_flags = false;  // "<kludges>: adjust FLAGS kludge\n" when FLAGS is rewritten
};

// Makes the control lines of message (built from old) fit target:
//  - echomail: strip_for_echomail; a new sender renews MSGID and origin
//    (renew_msgid_and_origin);
//  - netmail: a new addressee, or a new sender, renews the netmail kludges
//    (renew_netmail_kludges with target.system). A message that was echomail
//    (from_echomail) always gets them, and gains an INTL line before the others
//    when it has none and the own Via line (make_via_line for the own address of
//    target.system and to_address) at its end, like every netmail that passes
//    this system;
//  - the FLAGS line is rewritten for echomail and for changed flags_attributes:
//    the names of flags_attributes, then the words of the old line that table B
//    does not know (none left: no FLAGS line);
//  - Invalidvias invalidates the Via lines, Invkludges the kludges (every one for a
//    text area).
// Logs at level 4 when the renewals run and at level 2 for the invalidations. Of
// message only intl changes (renew_netmail_kludges keeps it in step).
void readjust_kludges(const ActiveMessage& old, ActiveMessage& message, TextLines& lines,
                      const TransferTarget& target, bool from_echomail,
                      const TransferLogNames& names);

// The extra messages of CheckPath (installed with set_check_path_extra_mails): for
// each subject a copy of message with that subject, whose text is new_kludges for
// netmail and the own Via line (own address of the current area's SYSTEM block for
// to_address), added to the current area. Each success logs "   %d created in
// %s\n" (*.MSG and squish areas) and "   Extra mail created by CheckPath in
// area %s\n" at level 1 and counts a written message; each failure logs "CheckPath
// error: failed to create extra mail(s)\n" at level 0.
void check_path_extra_mails(const ActiveMessage& message, const std::vector<std::string>& subjects);

// ---- Shared by the entry points ----

// The kind of the area tag (config/areas.h). Fatal when no area has the tag: "%s
// unknown area `%s'\n" with prefix and the tag in capitals.
int target_area_kind(const std::string& prefix, const std::string& tag);

// The SYSTEM block named by the definition of the area tag; "" for none.
std::string area_system(const std::string& tag);

// After a message was added to the area tag of kind as number n: "   %d created in
// %s\n" at level 1 for the kinds whose messages have numbers (*.MSG, squish, JAM).
void log_created(int kind, int n, const std::string& tag);

// ---- The work of the entry points ----
// Each takes the call prefix, the key arguments as the handler prepared them and
// the stem reader for -l values, and logs the action lines as it goes.

// CreateMail: a new message from this system (the AKA of the area's SYSTEM block
// that fits the addressee) to the area tag of kind (target_area_kind) with the
// arguments ("-t addressee" first). Fatal "%s To addr not defined: `%s'\n" (prefix,
// addressee) when no address was given, "error: CreateMail failed\n" when the area
// does not take it, and every error of get_new_msgarg.
void create_mail(const std::string& prefix, const StemReader& stem_lines, const std::string& tag,
                 int kind, const std::string& addressee, const std::vector<std::string>& arguments);

// Bounce: replaces the message in memory by a reply to its sender, from this
// system, with its text (kludges but Via lines dropped, origin and tear lines
// defused) and marks it changed. REQUIRES: a message in memory.
void bounce_message(const std::string& prefix, const StemReader& stem_lines,
                    const std::vector<std::string>& arguments);

// ChangeMail: changes the message in memory by the arguments, readjusts its control
// lines and marks it changed. REQUIRES: a message in memory.
void change_mail(const std::string& prefix, const StemReader& stem_lines,
                 const std::vector<std::string>& arguments);

// CopyArea: adds the message in memory, changed by the arguments, to the area tag
// of kind (target_area_kind). A failed add is logged at level 0 ("error: CopyArea
// failed\n"). REQUIRES: a message in memory.
void copy_message(const std::string& prefix, const StemReader& stem_lines, const std::string& tag,
                  int kind, const std::vector<std::string>& arguments);

// Move: as copy_message, then kills the original. When the kill fails the copy is
// removed again, so that the message exists once; every failure is logged at level
// 0. The message in memory is dropped in every case. REQUIRES: a message in memory.
void move_message(const std::string& prefix, const StemReader& stem_lines, const std::string& tag,
                  int kind, const std::vector<std::string>& arguments);

// Kill: deletes the message in memory from its area ("   Killed" at level 1, or
// "error: Kill failed\n" at level 0) and drops it. REQUIRES: a message in memory.
void kill_message();

}  // namespace vorla
