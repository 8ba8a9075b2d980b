// Entry points whose work is not built yet.
//
// Each handler already runs its complete prologue, in its own order: the argument
// count rule, the "argument invalid or missing" check where every given argument
// must be present, and the test for a message in memory where it needs one. After
// that it returns the empty result. The calling contract of every function is thus
// fixed from the start, and a script that calls one wrongly already ends the way it
// will later. When a subsystem is built, its handlers move out of this file into
// it, keeping the prologue as it stands here.
#include <cstddef>
#include <limits>

#include "package/call.h"
#include "package/handlers.h"
#include "package/log.h"
#include "package/state.h"

namespace vorla {

namespace {

// Upper bound for the functions that only have a minimum count: extra arguments
// are ignored by their work, never refused.
constexpr std::size_t kNoMax = std::numeric_limits<std::size_t>::max();

bool message_in_memory() { return state().current_message != 0; }

// For the accessors whose no-message line is their own fixed lower-case text
// instead of the call prefix: logs it at level 3 when no message is held.
bool require_message_text(const char* text) {
  if (message_in_memory()) return true;
  debug_logf(3, "%s", text);
  return false;
}

}  // namespace

void fn_Scan(Call& call) {
  // Closes the current area and, given a tag, makes that area current; returns its count.
  require_args(call, 0, 2);
}

void fn_ReadMsg(Call& call) {
  // Reads the next message of the current area into memory; "1" or "0".
  require_args_bell_variant(call, 0);
}

void fn_SetRouting(Call& call) {
  // Routes the message in memory by the rules of a ROUTING block.
  require_args(call, 1);
  if (!require_message(call.prefix())) return;
}

void fn_SelectFrom(Call& call) {
  // Tests the sender side of the message in memory against a criterion; "1" or "0".
  // The no-message test belongs to the engine: some criteria need no message.
  require_args(call, 1);
}

void fn_SelectTo(Call& call) {
  // Tests the recipient side of the message in memory against a criterion; "1" or "0".
  // The no-message test belongs to the engine: some criteria need no message.
  require_args(call, 1);
}

void fn_Select(Call& call) {
  // Tests either side of the message in memory against a criterion; "1" or "0".
  // The no-message test belongs to the engine: some criteria need no message.
  require_args(call, 1);
}

void fn_CopyArea(Call& call) {
  // Copies the message in memory, changed by the key arguments, into another area.
  require_args(call, 1, kNoMax);
  require_present(call);
  if (!require_message(call.prefix())) return;
}

void fn_Move(Call& call) {
  // Moves the message in memory, changed by the key arguments, into another area.
  require_args(call, 1, kNoMax);
  require_present(call);
  if (!require_message(call.prefix())) return;
}

void fn_Bounce(Call& call) {
  // Turns the message in memory into a reply to its sender.
  // Any number of key arguments: those beyond the tenth are ignored, not refused.
  require_present(call);
  if (!require_message(call.prefix())) return;
}

void fn_CreateMail(Call& call) {
  // Creates a new message in an area from the addressee and the key arguments.
  require_args(call, 2, kNoMax);
  require_present(call);
}

void fn_ChangeMail(Call& call) {
  // Rewrites the message in memory from the key arguments.
  require_args(call, 1, kNoMax);
  require_present(call);
  if (!require_message(call.prefix())) return;
}

void fn_Kill(Call& call) {
  // Deletes the message in memory from its area.
  require_args(call, 0);
  if (!require_message(call.prefix())) return;
}

void fn_GetUplink(Call& call) {
  // Returns the uplink of an address from the nodelists, or the empty string.
  require_args(call, 1);
}

void fn_GetAttribute(Call& call) {
  // Returns the attribute names of the message in memory.
  require_args(call, 0);
  if (!require_message(call.prefix())) return;
}

void fn_SetAttribute(Call& call) {
  // Sets and clears attributes of the message in memory; returns the new texts on a change.
  require_args(call, 1);
  require_present(call);
  if (!require_message(call.prefix())) return;
}

void fn_SetFlavor(Call& call) {
  // Sets or clears flavour bits of the message in memory, or recomputes the flavour.
  require_args(call, 0, 1);
  require_present(call);
  if (!require_message(call.prefix())) return;
}

void fn_DoBinkOutbound(Call& call) {
  // Merges the intermediate packets and attach lists of a bink area into its outbound.
  require_args(call, 1);
}

void fn_AddLine(Call& call) {
  // Inserts a line, or the lines of a stem, into the text of the message in memory.
  require_args(call, 1, kNoMax);
  require_present(call);
  if (!require_message(call.prefix())) return;
}

void fn_AddHeader(Call& call) {
  // Inserts the lines of a template file into the text of the message in memory.
  require_args(call, 1, kNoMax);
  require_present(call);
  if (!require_message(call.prefix())) return;
}

void fn_Rewind(Call& call) {
  // Starts the current area again from its first message.
  require_args(call, 0);
}

void fn_DeleteLine(Call& call) {
  // Deletes a line of the message in memory by number or by text; "1" or "0".
  require_args(call, 1);
  require_present(call);
  // This one logs its no-message line at level 2, not 3.
  if (!message_in_memory()) {
    debug_logf(2, "%s no active message in memory\n", call.prefix().c_str());
    return;
  }
}

void fn_GetTo(Call& call) {
  // Returns the recipient address and name of the message in memory.
  require_args(call, 0);
  if (!require_message_text("getTo: no active message in memory\n")) return;
}

void fn_GetFrom(Call& call) {
  // Returns the sender address and name of the message in memory.
  require_args(call, 0);
  if (!require_message_text("getFrom: no active message in memory\n")) return;
}

void fn_GetSubject(Call& call) {
  // Returns the subject of the message in memory.
  require_args(call, 0);
  if (!require_message_text("getSubj: no active message in memory\n")) return;
}

void fn_GetHdr(Call& call) {
  // Returns the header fields of the message in memory in a stem.
  require_args(call, 1);
  if (!require_message(call.prefix())) return;
}

void fn_GetTime(Call& call) {
  // Returns the date text of the message in memory.
  require_args(call, 0);
  if (!require_message_text("getTime: no active message in memory\n")) return;
}

void fn_GetCRC(Call& call) {
  // Returns a CRC-32 of the message in memory in hexadecimal.
  require_args(call, 0);
  if (!require_message_text("getCRC: no active message in memory\n")) return;
}

void fn_GetRouting(Call& call) {
  // Returns the routing target of the message in memory.
  require_args(call, 0);
  if (!require_message_text("getRouting: no active message in memory\n")) return;
}

void fn_RouteTo(Call& call) {
  // Sets the routing target of the message in memory to an address or an ADDRESS block.
  require_args(call, 1);
  if (!require_message(call.prefix())) return;
}

void fn_GetText(Call& call) {
  // Returns the body lines of the message in memory in a stem.
  require_args(call, 1);
  if (!require_message(call.prefix())) return;
}

void fn_GetKludges(Call& call) {
  // Returns the control lines of the message in memory in a stem.
  require_args(call, 1);
  if (!require_message(call.prefix())) return;
}

void fn_GetVias(Call& call) {
  // Returns the Via lines of the message in memory in a stem.
  require_args(call, 1);
  if (!require_message(call.prefix())) return;
}

void fn_WriteString(Call& call) {
  // Appends a line, or the lines of a stem, to a file named directly or by a FILES block.
  require_args(call, 1, 2);
  require_present(call);
}

void fn_KillFile(Call& call) {
  // Deletes files named directly or by a FILES block; "1" or "0".
  require_args(call, 1);
  require_present(call);
}

void fn_CreateFile(Call& call) {
  // Creates new empty files named directly or by a FILES block; "1" or "0".
  require_args(call, 1);
  require_present(call);
}

void fn_IgnoreBsy(Call& call) {
  // Switches the ignoring of busy flags on or off.
  require_args(call, 1);
}

void fn_isBusy(Call& call) {
  // Tells whether a system of a bink area has a busy flag; "1" or "0".
  require_args(call, 2);
}

void fn_AddIntl(Call& call) {
  // Adds an INTL line to the message in memory when it has none.
  require_args(call, 0);
  if (!require_message(call.prefix())) return;
}

void fn_ChangeFrom(Call& call) {
  // Readdresses the sender of the message in memory and renews its address lines.
  // No message test: without one the cleared record changes and is never written.
  require_args(call, 1);
  require_present(call);
}

void fn_ChangeTo(Call& call) {
  // Readdresses the recipient of the message in memory and renews its address lines.
  // No message test: without one the cleared record changes and is never written.
  require_args(call, 1);
  require_present(call);
}

void fn_CheckPath(Call& call) {
  // Completes the paths of the files attached to the message in memory; "1" or "0".
  require_args(call, 1, kNoMax);
  require_present(call);
  if (!require_message(call.prefix())) return;
}

void fn_SetMessageTime(Call& call) {
  // Sets the date of the message in memory to the given or the current time.
  require_args(call, 0, 1);
  require_present(call);
  if (!require_message(call.prefix())) return;
}

void fn_ActiveNodelists(Call& call) {
  // Switches NODELIST and VERSION9 blocks on and off.
  require_args(call, 1);
}

void fn_KillKludge(Call& call) {
  // Removes control lines from the message in memory, all or a selection.
  require_args(call, 0, 1);
  require_present(call);
  if (!require_message(call.prefix())) return;
}

void fn_SubstText(Call& call) {
  // Replaces text in the lines of the message in memory; "1" or "0".
  require_args(call, 1, 2);
  require_present(call);
  if (!require_message(call.prefix())) return;
}

void fn_Renumber(Call& call) {
  // Packs one area, or every message base that is not current.
  // Any number of arguments: only the first is used.
  (void)call;
}

void fn_Unpack(Call& call) {
  // Extracts the packets from the arcmail archives of an inbound directory.
  require_args(call, 1);
}

void fn_PackPkt(Call& call) {
  // Bundles the packets of a PKT area into the outbound of a bink area.
  require_args(call, 2, 4);
  require_present(call);
}

void fn_NdlReBuild(Call& call) {
  // Rebuilds the indexes of one or every NODELIST and VERSION9 block.
  require_args(call, 0, 1);
}

void fn_DoBrakeOutbound(Call& call) {
  // Merges the intermediate files of a bink area into a Brake-style outbound.
  require_args(call, 1);
}

void fn_IsDupe(Call& call) {
  // Checks the echomail message in memory against its area's dupe base; "1" or "0".
  require_args(call, 0);
  // Without a message there is nothing to check: "0", and nothing is logged.
  if (!message_in_memory()) {
    call.result = "0";
    return;
  }
}

}  // namespace vorla
