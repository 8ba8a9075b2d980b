// Moving the message in memory: CopyArea, Move and Kill, and the control lines of a
// message that changes between netmail and echomail.
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "address/aka.h"
#include "bases/dispatch.h"
#include "config/areas.h"
#include "message/action_log.h"
#include "message/active_message.h"
#include "message/attribute_functions.h"
#include "message/attributes.h"
#include "message/editing.h"
#include "message/lines.h"
#include "message/readdress.h"
#include "message/transfer.h"
#include "message/via.h"
#include "package/log.h"
#include "package/state.h"
#include "util/text.h"

namespace vorla {

namespace {

constexpr std::string_view kFlagsName = "FLAGS";

// CheckPath makes its extra messages through this file; it is installed as soon as
// the package is loaded, before any script can call CheckPath.
[[maybe_unused]] const bool g_extra_mails_installed = (set_check_path_extra_mails(check_path_extra_mails), true);

// The words of a FLAGS line (SOH, the name, an optional colon and one character,
// then the words), read over the whole line: a long line loses no word.
std::vector<std::string> flags_words(std::string_view line) {
  std::string_view rest = strip_line_end(line).substr(1 + kFlagsName.size());
  if (!rest.empty() && rest.front() == ':') rest.remove_prefix(1);
  if (!rest.empty()) rest.remove_prefix(1);
  return split_words(rest);
}

// The words of the leading FLAGS lines (those set_flags_line replaces) that table B
// does not know: flags_attributes cannot say them, so a rewrite must carry them on.
std::string unknown_flags_words(const TextLines& lines) {
  std::string words;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (i == 0 && is_area_line(line)) continue;
    if (!is_kludge(line)) break;
    if (!istarts_with(line, "\x01" "FLAGS ")) continue;
    for (const std::string& word : flags_words(line)) {
      if (flags_from_text(word) != 0) continue;
      if (!words.empty()) words += ' ';
      words += word;
    }
  }
  return words;
}

bool has_intl_line(const TextLines& lines) {
  for (const std::string& line : lines) {
    const KludgeDef* k = find_kludge(line);
    if (k && k->id == KludgeId::kIntl) return true;
  }
  return false;
}

// After Move and Kill no message is in memory: the cursor neither writes it back
// nor passes it on.
void drop_active_message() {
  HeldMessage& held = held_message();
  release_text(held);
  held.message.status = 0;
  held.message.flags_attributes = 0;
  state().current_message = 0;
}

// CopyArea and Move: the message in memory, changed by the key arguments, is added
// to the target area tag of kind. Returns the number add_msg gave (0: not added).
int copy_to_area(const std::string& prefix, const StemReader& stem_lines,
                 const std::vector<std::string>& arguments, const TransferLogNames& names,
                 const char* done_text, const std::string& tag, int kind) {
  const TransferTarget target{is_echo_area(kind, tag), kind == kTextArea, area_system(tag)};

  HeldMessage& held = held_message();
  NewMailArgs args = args_from_message(held.message);
  if (target.echomail) {
    args.attributes = 0;
    args.flags_attributes = 0;
  }
  get_new_msgarg(prefix, stem_lines, arguments, args);
  log_action();

  ActiveMessage m = make_message(held.message, args);
  m.length = 0;
  TextLines text = build_text(held.text_lines, args, m.from_address);
  const bool from_echomail = current_area_is_echo() || (held.message.status & kStatusEchomail);
  readjust_kludges(held.message, m, text, target, from_echomail, names);
  const int n = add_msg(kind, tag, m, text);
  if (n != 0) {
    log_created(kind, n, tag);
    debug_logf(1, done_text, to_upper(tag).c_str());
    ++state().messages_written;
  }
  return n;
}

}  // namespace

void strip_for_echomail(TextLines& lines) {
  TextLines kept;
  kept.reserve(lines.size());
  for (std::string& line : lines) {
    if (is_via(line)) continue;
    if (const KludgeDef* k = find_kludge(line)) {
      switch (k->id) {
        case KludgeId::kDomain:
        case KludgeId::kFmpt:
        case KludgeId::kIntl:
        case KludgeId::kTopt:
          continue;
        case KludgeId::kFlags: {
          std::string remaining;
          for (const std::string& word : flags_words(line)) {
            if (flags_from_text(word) != 0) continue;
            if (!remaining.empty()) remaining += ' ';
            remaining += word;
          }
          if (remaining.empty()) continue;
          // The words came from one line: they fit one line again, less what the
          // new spelling of its start saves.
          line = cut("\x01" + std::string(kFlagsName) + " " + remaining, kMaxLineLength - 1) + "\r";
          break;
        }
        default:
          break;
      }
    }
    kept.push_back(std::move(line));
  }
  lines = std::move(kept);
}

void readjust_kludges(const ActiveMessage& old, ActiveMessage& message, TextLines& lines,
                      const TransferTarget& target, bool from_echomail,
                      const TransferLogNames& names) {
  const bool new_sender = !same_address(message.from_address, old.from_address);
  const bool new_addressee = !same_address(message.to_address, old.to_address);
  if (target.echomail) {
    strip_for_echomail(lines);
    if (new_sender) {
      debug_logf(4, "%s: changing echomail kludges\n", names.kludges.c_str());
      renew_msgid_and_origin(message, lines);
    }
  } else if (new_addressee || new_sender || from_echomail) {
    debug_logf(4, "%s: changing netmail kludges\n", names.kludges.c_str());
    if (from_echomail && !has_intl_line(lines)) {
      FidoAddress to = message.to_address, from = message.from_address;
      to.point = 0;
      from.point = 0;
      lines.insert(lines.begin(), "\x01INTL " + format_address(to) + " " + format_address(from) + "\r");
    }
    renew_netmail_kludges(message, lines, target.system);
    if (from_echomail) {
      FidoAddress own;
      match_aka(target.system, message.to_address, own);
      lines.push_back(make_via_line(own));
    }
  }
  if (target.echomail || message.flags_attributes != old.flags_attributes) {
    if (names.log_flags) debug_logf(4, "%s: adjust FLAGS kludge\n", names.kludges.c_str());
    std::string flags = attributes_to_text(AttributeTable::kFlags, message.flags_attributes);
    const std::string unknown = unknown_flags_words(lines);
    if (!unknown.empty()) flags += (flags.empty() ? "" : " ") + unknown;
    set_flags_line(lines, flags);
  }
  if (message.status & kStatusInvalidvias) {
    debug_logf(2, "%s: invalidate vias\n", names.invalidate.c_str());
    invalidate_vias(lines);
  }
  if (message.status & kStatusInvkludges) {
    debug_logf(2, "%s: invalidate kludges\n", names.invalidate.c_str());
    invalidate_kludges(lines, target.text_area);
  }
}

// ---- The work of the entry points ----

void copy_message(const std::string& prefix, const StemReader& stem_lines, const std::string& tag,
                  int kind, const std::vector<std::string>& arguments) {
  if (copy_to_area(prefix, stem_lines, arguments, {"copyarea", "copyarea", true},
                   "   Copied to area %s\n", tag, kind) == 0)
    debug_log(0, "error: CopyArea failed\n");
}

void move_message(const std::string& prefix, const StemReader& stem_lines, const std::string& tag,
                  int kind, const std::vector<std::string>& arguments) {
  const int n = copy_to_area(prefix, stem_lines, arguments, {"move", "move", false},
                             "   Moved to area %s\n", tag, kind);
  if (n != 0) {
    if (!kill_msg()) {
      // The original stays; so that the message exists once, its copy goes.
      debug_log(0, "error: Move failed (kill)\n");
      if (remove_added_msg(kind, tag, n))
        debug_logf(1, "   copy %d removed from area %s\n", n, to_upper(tag).c_str());
    }
  } else {
    // The message stays where it was, unchanged: only the copy in memory goes.
    debug_log(0, "error: Move failed (add)\n");
  }
  drop_active_message();
}

void kill_message() {
  log_action();
  if (kill_msg())
    debug_log(1, "   Killed\n");
  else
    debug_log(0, "error: Kill failed\n");
  drop_active_message();
}

}  // namespace vorla
