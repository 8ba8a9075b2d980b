#include "bases/dispatch.h"

#include <ctime>

#include "bases/area_block.h"
#include "bases/base_table.h"
#include "bases/fido_base.h"
#include "bases/text_area.h"
#include "bases/timestamps.h"
#include "config/areas.h"
#include "message/action_log.h"
#include "message/attributes.h"
#include "package/fatal.h"
#include "package/log.h"
#include "package/state.h"
#include "util/text.h"

namespace vorla {

namespace {

// Adds through the kind's row of the base table: the current area's base object
// when tag is the current area, else the row's add to an area that is not current.
int add_through_table(int kind, const std::string& tag, const ActiveMessage& message,
                      const TextLines& text) {
  const BaseKind* row = find_base_kind(kind);
  AreaBlock& area = area_block();
  long n = 0;
  if (area.base && area.kind == kind && iequals(tag, area.tag)) {
    if (!area.base->add(message, text, n).ok()) n = 0;
  } else if (row && row->add_to_area) {
    n = row->add_to_area(tag, message, text);
  }
  if (n == 0 && row)
    debug_logf(0, row->add_failure_line, row->error_number ? row->error_number() : 0);
  return static_cast<int>(n);
}

}  // namespace

int add_msg(int kind, const std::string& tag, const ActiveMessage& message,
            const TextLines& text) {
  switch (kind) {
    case kFidoArea: {
      FidoHeader header;  // all fields the message does not carry are zero
      message_to_header(message, header);
      int n = create_fido_msg(tag, header, text);
      if (n == 0) debug_log(0, "add_msg error: failed to add mail to fido area\n");
      return n;
    }
    case kTextArea:
      return add_text_msg(tag, message, text);
    case kBinkArea:
      debug_log(0, "add_msg error: failed to add mail to bink area\n");
      return 0;
    case kSquishArea:
      return add_through_table(kind, tag, message, text);
    case kJamArea:
      debug_logf(0, "add_msg error: failed to add mail to JAM area, errno %d\n", 0);
      return 0;
    case kPktArea:
      debug_log(0, "add_msg error: failed to add mail to pkt area\n");
      return 0;
    default:
      fatal(strfmt("add_msg error: areatag of unknown type: `%s'\n", tag.c_str()));
  }
}

int kill_msg() {
  if (state().current_message == 0) return 0;
  switch (area_block().kind) {
    case kFidoArea:
      return kill_fido_msg() ? 1 : 0;
    default:
      if (area_block().base) return area_block().base->kill().ok() ? 1 : 0;
      return 0;
  }
}

int update_msg(int kind) {
  if (state().current_message == 0) return 0;
  bool ok = false;
  switch (kind) {
    case kFidoArea:
      ok = update_fido_msg();
      break;
    case kSquishArea: {
      HeldMessage& held = held_message();
      ok = area_block().base && area_block().base->update(held.message, held.text_lines).ok();
      if (!ok) debug_log(0, "update_msg: failed to update squish message\n");
      break;
    }
    default:
      ok = false;
      break;
  }
  if (!ok) return 0;
  ActiveMessage& message = active_message();
  if (message.status & kStatusChanged) {
    log_action();
    debug_logf(1, "   %ld updated in %s\n", state().current_message,
               to_upper(area_block().tag).c_str());
    ++state().messages_written;
    area_block().new_timestamp = local_timestamp(std::time(nullptr));
  }
  message.status &= ~kStatusChanged;
  return 1;
}

void write_back_message() {
  if (state().current_message == 0) return;
  int kind = area_block().kind;
  if ((active_message().status & kStatusChanged) || kind == kPktArea || kind == kBinkArea)
    update_msg(kind);
}

}  // namespace vorla
