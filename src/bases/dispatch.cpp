/*
 * Sends each operation on a message either through the open base of the current area or, when the
 * target area is not the open one, through the functions in its kind's table row. The area block,
 * the message in memory and the current message number are shared with the cursor, and a number of
 * 0 stops deletes and write backs early. write_back_message decides whether a write is due;
 * update_msg does it and then updates log, count and timestamp.
 */
#include "bases/dispatch.h"

#include <ctime>

#include "bases/area_block.h"
#include "bases/base_table.h"
#include "bases/timestamps.h"
#include "message/action_log.h"
#include "message/attributes.h"
#include "package/fatal.h"
#include "package/log.h"
#include "package/state.h"
#include "util/text.h"

namespace vorla {

namespace {

// The row of the current area's kind; nullptr when no area is current.
const BaseKind* current_kind() {
  const AreaBlock& area = area_block();
  return area.base ? find_base_kind(area.kind) : nullptr;
}

}  // namespace

int add_msg(int kind, const std::string& tag, const ActiveMessage& message,
            const TextLines& text) {
  const BaseKind* row = find_base_kind(kind);
  if (!row) fatal(strfmt("add_msg error: areatag of unknown type: `%s'\n", tag.c_str()));
  AreaBlock& area = area_block();
  long number = 0;
  if (area.base && area.kind == kind && iequals(area.tag, tag)) {
    // The current base is open (and may be locked): the add goes through it.
    if (!area.base->add(message, text, number).ok()) number = 0;
  } else if (row->add_to_area) {
    number = row->add_to_area(tag, message, text);
  }
  // A row without add_to_area also arrives here with 0. An empty failure line keeps the failure
  // out of the log.
  if (number == 0 && *row->add_failure_line)
    debug_logf(0, row->add_failure_line, row->error_number ? row->error_number() : 0);
  return static_cast<int>(number);
}

bool remove_added_msg(int kind, const std::string& tag, int number) {
  const BaseKind* row = find_base_kind(kind);
  if (row && row->remove_added) return row->remove_added(tag, number);
  debug_logf(0, "remove_added_msg: cannot take back the copy in area `%s'\n", tag.c_str());
  return false;
}

int kill_msg() {
  AreaBlock& area = area_block();
  if (state().current_message == 0 || !area.base) return 0;
  return area.base->kill().ok() ? 1 : 0;
}

int update_msg(int /*kind*/) {
  AreaBlock& area = area_block();
  if (state().current_message == 0 || !area.base) return 0;
  HeldMessage& held = held_message();
  if (area.base->broken() || !area.base->update(held.message, held.text_lines).ok()) return 0;
  ActiveMessage& message = held.message;
  // An unchanged message written only because of write_back_always skips this block.
  if (message.status & kStatusChanged) {
    log_action();
    debug_logf(1, "   %ld updated in %s\n", state().current_message, to_upper(area.tag).c_str());
    ++state().messages_written;
    // Taken after the write, so that the next Scan does not select the rewritten message as new.
    area.new_timestamp = local_timestamp(std::time(nullptr));
  }
  // A failed write has returned above with the flag still set.
  message.status &= ~kStatusChanged;
  return 1;
}

void write_back_message() {
  if (state().current_message == 0) return;
  const BaseKind* row = current_kind();
  // A row is found only while a base is open, so the base can be dereferenced here.
  if (!row || area_block().base->broken()) return;
  if ((active_message().status & kStatusChanged) || row->write_back_always)
    update_msg(area_block().kind);
}

}  // namespace vorla
