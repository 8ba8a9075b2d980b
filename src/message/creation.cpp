// New messages: CreateMail, Bounce and ChangeMail, the building blocks they share
// with the transfers, and the extra messages of CheckPath.
#include <cstddef>
#include <ctime>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "address/aka.h"
#include "bases/base_table.h"
#include "bases/dispatch.h"
#include "config/areas.h"
#include "message/action_log.h"
#include "message/active_message.h"
#include "message/attributes.h"
#include "message/dates.h"
#include "message/editing.h"
#include "message/lines.h"
#include "message/readdress.h"
#include "message/transfer.h"
#include "message/via.h"
#include "package/fatal.h"
#include "package/log.h"
#include "package/state.h"
#include "util/text.h"

namespace vorla {

namespace {

// The defaults that create_mail puts into the arguments before get_new_msgarg reads the caller's,
// so they stay where that call leaves the field alone.
constexpr const char* kDefaultSubject = "Automatically created mail";
constexpr const char* kDefaultAddressee = "Sysop";

// The program as the PID line and Bounce name it.
std::string program_and_version() {
  return std::string(kViaProgramName) + " " + std::string(kViaProgramVersion);
}

// Takes the number and its text from one clock reading so that both name the same second. Callers
// use it only when no time was given, since make_message has then left the empty base's time in
// place.
void stamp_now(ActiveMessage& m) {
  m.time = std::time(nullptr);
  m.date = format_msg_date(m.time);
}

// Logs the action line of message as if it were the message in memory (number 0,
// its header not logged yet); the message in memory is put back afterwards, also
// when the log cannot be written.
void log_header_of(const ActiveMessage& message) {
  // log_action takes no argument and works on shared state, so the message is swapped in for the
  // call. The old record and number must be copied before the next lines overwrite them.
  struct Restore {
    ActiveMessage record;
    long number;
    ~Restore() {
      held_message().message = std::move(record);
      state().current_message = number;
    }
  } restore{held_message().message, state().current_message};
  held_message().message = message;
  // Cleared on the copy in the held slot, so the caller's message keeps its own status bits.
  held_message().message.status &= ~kStatusHeaderLogged;
  state().current_message = 0;
  log_action();
}

TextLines via_lines_of(const TextLines& text) {
  TextLines vias;
  for (const std::string& line : text)
    if (is_via(line)) vias.push_back(line);
  return vias;
}

}  // namespace

// ---- Building blocks ----

int target_area_kind(const std::string& prefix, const std::string& tag) {
  // A negative kind means that the tag is not configured. Resolving it here stops a command before
  // it has written anything to that area.
  int kind = get_area_kind(tag);
  if (kind < 0) fatal(strfmt("%s unknown area `%s'\n", prefix.c_str(), to_upper(tag).c_str()));
  return kind;
}

std::string area_system(const std::string& tag) {
  // Starts empty, so the result is empty when get_area_system fills nothing in.
  std::string system;
  get_area_system(tag, system);
  return system;
}

void log_created(int kind, int n, const std::string& tag) {
  const BaseKind* row = find_base_kind(kind);
  if (row && row->numbered)
    debug_logf(1, "   %d created in %s\n", n, to_upper(tag).c_str());
}

ActiveMessage make_message(const ActiveMessage& base, const NewMailArgs& args) {
  // Fields that are not overwritten below, such as the route, flavour and length, come from base.
  // CreateMail and Bounce therefore pass an empty message, while ChangeMail passes the held one.
  ActiveMessage m = base;
  m.to_address = args.to_address;
  m.from_address = args.from_address;
  m.to_name = args.to_name;
  m.from_name = args.from_name;
  m.subject = args.subject;
  m.attributes = args.attributes;
  m.flags_attributes = args.flags_attributes;
  m.status = args.status;
  // Zero means that no time was given: base keeps both its number and its text. Otherwise both are
  // replaced together.
  if (args.time != 0) {
    m.time = args.time;
    m.date = format_msg_date(args.time);
  }
  return m;
}

TextLines build_text(const TextLines& lines, const NewMailArgs& args, const FidoAddress& origin) {
  // Each insertion works on the text the earlier ones left, so the order of the steps is part of
  // the result. The AREA line goes to the very front, ahead of the kludges; tag "test" gives
  // "AREA: TEST".
  TextLines text = lines;
  if (!args.template_lines.empty())
    insert_lines(text, args.template_lines, args.template_position, false);
  if (!args.text_lines.empty()) insert_lines(text, args.text_lines, args.text_position, false);
  if (!args.area_tag.empty()) text.insert(text.begin(), "AREA: " + to_upper(args.area_tag) + "\r");
  if (!args.tear_text.empty())
    insert_lines(text, {"--- " + args.tear_text.str() + "\r"}, kAfterOrigin, false);
  if (!args.origin_text.empty())
    insert_lines(text,
                 {" * Origin: " + args.origin_text.str() + " (" + format_address(origin) + ")\r"},
                 kAfterOrigin, false);
  return text;
}

// Reads the final addresses and flags of message, so callers must have settled those first.
// Echomail gets no addressing kludges, only the MSGID, PID and, where there are flags, the flags
// line.
TextLines new_kludges(const ActiveMessage& message, bool echomail) {
  TextLines k;
  if (!echomail) {
    // INTL carries addresses without points, so the points are zeroed on copies and follow in
    // lines of their own. A sender at point 5 writing to point 0 gives "FMPT 5" and no TOPT line.
    FidoAddress to = message.to_address, from = message.from_address;
    to.point = 0;
    from.point = 0;
    k.push_back("\x01INTL " + format_address(to) + " " + format_address(from) + "\r");
    // The literal is split because F is a hex digit: unsplit, the compiler would read \x01F as one
    // escape.
    if (message.from_address.point != 0)
      k.push_back(strfmt("\x01" "FMPT %u\r", static_cast<unsigned>(message.from_address.point)));
    if (message.to_address.point != 0)
      k.push_back(strfmt("\x01TOPT %u\r", static_cast<unsigned>(message.to_address.point)));
  }
  k.push_back(make_msgid_line(message.from_address));
  k.push_back("\x01PID: " + program_and_version() + " (REXX-based Pendro clone)\r");
  if (message.flags_attributes != 0)
    set_flags_line(k, attributes_to_text(AttributeTable::kFlags, message.flags_attributes));
  return k;
}

// Adds one message per subject to the current area. The text holds only fresh netmail kludges and
// a Via line, with no body.
void check_path_extra_mails(const ActiveMessage& message, const std::vector<std::string>& subjects) {
  const std::string& tag = current_area_tag();
  const int kind = current_area_kind();
  FidoAddress own;
  match_aka(area_system(tag), message.to_address, own);
  for (const std::string& subject : subjects) {
    ActiveMessage copy = message;
    copy.subject = subject;
    // The copied length belongs to the text of the original message, which these copies do not
    // carry.
    copy.length = 0;
    TextLines text = new_kludges(copy, false);
    text.push_back(make_via_line(own));
    const int n = add_msg(kind, tag, copy, text);
    // add_msg returns 0 on failure. Here that costs only this one subject: it is logged, not
    // counted, and the loop goes on, whereas CreateMail ends in fatal.
    if (n == 0) {
      debug_log(0, "CheckPath error: failed to create extra mail(s)\n");
      continue;
    }
    log_created(kind, n, tag);
    debug_logf(1, "   Extra mail created by CheckPath in area %s\n", to_upper(tag).c_str());
    ++state().messages_written;
  }
}

// ---- The work of the entry points ----

void create_mail(const std::string& prefix, const StemReader& stem_lines, const std::string& tag,
                 int kind, const std::string& addressee, const std::vector<std::string>& arguments) {
  // Needed before the arguments are read, because the default attributes depend on it: netmail
  // starts out private, echomail does not.
  const bool echo = is_echo_area(kind, tag);
  const std::string system = area_system(tag);

  NewMailArgs args;
  args.from_name = kViaProgramName;
  args.to_name = kDefaultAddressee;
  args.subject = kDefaultSubject;
  args.attributes = echo ? kAttrLocal : kAttrLocal | kAttrPrivate;
  get_new_msgarg(prefix, stem_lines, arguments, args);

  FidoAddress own;
  // Must follow get_new_msgarg, since our own address is chosen to suit the addressee. It then
  // serves as default sender, as source of a missing domain and in the Via line.
  match_aka(system, args.to_address, own);
  if (!address_given(args.to_address))
    fatal(strfmt("%s To addr not defined: `%s'\n", prefix.c_str(), addressee.c_str()));
  if (!address_given(args.from_address)) args.from_address = own;

  ActiveMessage m = make_message(ActiveMessage{}, args);
  if (args.time == 0) stamp_now(m);
  m.flavour = flavour_from_attributes(m.attributes, m.flags_attributes);
  m.route_to = m.to_address;
  if (m.from_address.domain().empty()) m.from_address.set_domain(own.domain());

  // The kludges are built only now because they contain the sender's address, whose default and
  // domain were filled in just above.
  TextLines text = build_text(new_kludges(m, echo), args, m.from_address);
  // Logged before the message is stored, so the action line is there even when add_msg fails
  // below.
  log_header_of(m);
  if (!echo) {
    text.push_back(make_via_line(own));
    // Runs after our own Via line was appended, so that line is covered too.
    if (m.status & kStatusInvalidvias) {
      debug_log(2, "CreateMail: invalidate vias\n");
      invalidate_vias(text);
    }
  }
  if (m.status & kStatusInvkludges) {
    debug_log(2, "CreateMail: invalidate kludges\n");
    invalidate_kludges(text, kind == kTextArea);
  }
  const int n = add_msg(kind, tag, m, text);
  // Ends the command before the creation is logged or counted.
  if (n == 0) fatal("error: CreateMail failed\n");
  log_created(kind, n, tag);
  debug_logf(1, "   Mail created in area %s\n", to_upper(tag).c_str());
  ++state().messages_written;
}

// Turns the message in memory into a reply to its own sender. Everything is built in local copies,
// and the held message is replaced only at the end.
void bounce_message(const std::string& prefix, const StemReader& stem_lines,
                    const std::vector<std::string>& arguments) {
  HeldMessage& held = held_message();
  const bool echo = current_area_is_echo();

  NewMailArgs args;
  args.from_name = program_and_version();
  args.to_name = held.message.from_name;
  args.subject = held.message.subject;
  args.attributes = echo ? kAttrLocal : kAttrLocal | kAttrPrivate;
  get_new_msgarg(prefix, stem_lines, arguments, args);

  // Must run while the old message is still in place, so that the action line describes what is
  // being bounced.
  log_action();
  // A reference into the held message, valid as the old record only until m is moved there.
  const ActiveMessage& old = held.message;
  FidoAddress own;
  match_aka(area_system(current_area_tag()), old.from_address, own);
  ActiveMessage m = make_message(ActiveMessage{}, args);
  // The reply goes back to the sender, from this system, whatever -t and -f said.
  m.to_address = old.from_address;
  m.route_to = old.from_address;
  m.from_address = own;
  if (args.time == 0) stamp_now(m);
  m.flavour = flavour_from_attributes(m.attributes, m.flags_attributes);
  // make_message took the status from the arguments, so the mark that the header is already logged
  // has to be carried over by hand.
  m.status |= old.status & kStatusHeaderLogged;

  // The reply gets new kludges; of the old ones only the Via lines stay, as a trace of the route.
  TextLines text = new_kludges(m, echo);
  for (const std::string& line : held.text_lines) {
    if (is_kludge(line) && !is_via(line)) continue;
    std::string copy = line;
    // Old origin and tear lines are defused before build_text runs, so that they cannot be
    // confused with the ones it may add for the reply.
    if (is_origin(copy))
      copy[3] = '0';  // " * 0rigin:": no longer an origin line
    else if (is_tearline(copy))
      copy[1] = '+';  // "-+- ": no longer a tear line
    text.push_back(std::move(copy));
  }
  text = build_text(text, args, m.from_address);
  // Invalidates the old Via lines before our own is appended, which therefore stays valid unless
  // the status flag below asks otherwise.
  invalidate_vias(text);
  text.push_back(make_via_line(own));
  if (echo) strip_for_echomail(text);
  if (m.status & kStatusInvalidvias) {
    debug_log(2, "Bounce: invalidate vias\n");
    invalidate_vias(text);
  }
  if (m.status & kStatusInvkludges) {
    debug_log(2, "Bounce: invalidate kludges\n");
    invalidate_kludges(text, false);
  }

  m.status |= kStatusChanged;
  held.message = std::move(m);
  // Collected from the finished text, and before the next line moves that text away.
  held.via_lines = via_lines_of(text);
  held.text_lines = std::move(text);
  debug_log(1, "   Bounced\n");
  ++state().messages_written;
}

void change_mail(const std::string& prefix, const StemReader& stem_lines,
                 const std::vector<std::string>& arguments) {
  HeldMessage& held = held_message();
  // Starts from the values of the held message, so an argument that is not given leaves its field
  // as it was.
  NewMailArgs args = args_from_message(held.message);
  get_new_msgarg(prefix, stem_lines, arguments, args);

  log_action();
  ActiveMessage m = make_message(held.message, args);
  // The text is about to change, so the stored length no longer fits it.
  m.length = 0;
  m.status |= held.message.status & kStatusHeaderLogged;
  TextLines text = build_text(held.text_lines, args, m.from_address);
  const TransferTarget target{current_area_is_echo(), current_area_kind() == kTextArea,
                              area_system(current_area_tag())};
  // Compares the old header with the new one, so it has to run before m is moved over
  // held.message.
  readjust_kludges(held.message, m, text, target, false, {"changemail", "ChangeMail", false});

  m.status |= kStatusChanged;
  held.message = std::move(m);
  held.text_lines = std::move(text);
  debug_log(1, "   Message Changed");
  ++state().messages_written;
}

}  // namespace vorla
