#include "bases/cursor.h"

#include <cstdio>

#include "bases/area_block.h"
#include "bases/base_table.h"
#include "bases/dispatch.h"
#include "bases/squish/squish_base.h"
#include "bases/squish/squish_error.h"
#include "bases/fido_base.h"
#include "bases/timestamps.h"
#include "config/areas.h"
#include "config/macros.h"
#include "config/settings.h"
#include "message/active_message.h"
#include "message/attributes.h"
#include "message/parse.h"
#include "message/via.h"
#include "package/call.h"
#include "package/fatal.h"
#include "package/handlers.h"
#include "package/lifecycle.h"
#include "package/log.h"
#include "package/state.h"
#include "platform/process.h"
#include "util/text.h"

namespace vorla {

namespace {

// Fatal errors of the cursor show on the screen with an extra line end.
[[noreturn]] void cursor_fatal(const std::string& message) {
  std::fprintf(stderr, "\a%s\n", message.c_str());
  std::fflush(stderr);
  fatal_logged(message);
}

// The progress line goes back to column 1 of its row; only a terminal shows it.
void show_progress() {
  if (!settings().chat || !platform::stdout_is_terminal()) return;
  std::printf("\rScanning %s         %ld", to_upper(area_block().tag).c_str(),
              state().current_message);
  std::fflush(stdout);
}

// Completes the message just read from the current area: its control lines, the
// routing loop test, the saved copy and the count of messages read.
void complete_message() {
  AreaBlock& area = area_block();
  HeldMessage& held = held_message();
  ParseContext context;
  if (!get_area_system(area.tag, context.system_block)) context.system_block.clear();
  if (const MsgAreaDef* def = find_msg_area(area.kind, area.tag)) context.echo_area = def->echomail;
  parse_msg(held.message, held.text_lines, held.via_lines, context);
  if (is_routing_loop(held.via_lines, held.message.route_to, context.system_block))
    held.message.status |= kStatusZaLoop;
  save_old_message();
  ++state().messages_read;
}

int read_fido_next(const std::string& prefix) {
  AreaBlock& area = area_block();
  FidoState& fido = area.fido;
  while (fido.next < fido.files.size()) {
    const FidoFileEntry& entry = fido.files[fido.next++];
    std::string path = area.path + entry.name;
    debug_logf(4, "read_msg (fido): about to read fido msg file: `%s'\n", path.c_str());
    FidoHeader header;
    TextLines text;
    if (!read_fido_msg(path, header, text)) {
      debug_logf(0, "%s error reading fido msg file : `%s'\n", prefix.c_str(), path.c_str());
      continue;
    }
    state().current_message = static_cast<long>(fido.next);
    debug_logf(4, "read_msg (fido): fido msg %ld read ok\n", state().current_message);
    fido.stored_header = header;
    HeldMessage& held = held_message();
    header_to_message(header, held.message);
    held.text_lines = std::move(text);
    if (entry.timestamp > area.new_timestamp) area.new_timestamp = entry.timestamp;
    return 1;
  }
  debug_logf(3, "%s end of fido area found\n", prefix.c_str());
  return 0;
}

// Selects the current area through the base object of its kind's row.
std::size_t select_base(const std::string& prefix, AreaBlock& area) {
  const BaseKind* row = find_base_kind(area.kind);
  if (!row || !row->open)
    cursor_fatal(strfmt("%s error initializing area : %s\n", prefix.c_str(), area.tag.c_str()));
  AreaContext context;
  context.kind = area.kind;
  context.tag = to_upper(area.tag);
  context.path = area.path;
  context.prefix = prefix;
  context.timestamp = timestamp_file_open() ? stored_timestamp(area.tag) : 0;
  area.base = row->open();
  std::size_t count = 0;
  BaseStatus status = area.base->select(context, count);
  if (!status.ok()) {
    area.base.reset();
    if (area.kind == kSquishArea) {
      debug_logf(0, "sqselect error: sqinit failed with errno: %d\n", squish::squish_error());
      squish::print_squish_error();
    }
    cursor_fatal(strfmt("%s error initializing area : %s\n", prefix.c_str(), area.tag.c_str()));
  }
  area.new_timestamp = context.timestamp;
  return count;
}

int read_base_next(const std::string& prefix) {
  AreaBlock& area = area_block();
  ReadResult result;
  BaseStatus status = area.base->read_next(held_message(), result);
  if (status.ok()) {
    state().current_message = result.number;
    if (result.stamp > area.new_timestamp) area.new_timestamp = result.stamp;
    return 1;
  }
  const BaseKind* row = find_base_kind(area.kind);
  const char* name = row ? row->name : "";
  if (status.code == BaseCode::kEnd) {
    debug_logf(3, "%s end of %s area found\n", prefix.c_str(), name);
    return 0;
  }
  int number = row && row->error_number ? row->error_number() : status.error;
  std::string line = strfmt("read_msg error: %s area read failed with errno: %d\n", name, number);
  std::fprintf(stderr, "\a%s", line.c_str());
  std::fflush(stderr);
  if (area.kind == kSquishArea) squish::print_squish_error();
  fatal_logged(line);
}

}  // namespace

void close_current_area() {
  write_back_message();
  reset_globals(area_block().kind);
}

std::size_t scan_area(const std::string& prefix, const std::string& tag,
                      const std::string& timestamp_file) {
  close_current_area();
  int kind = get_area_kind(tag);
  if (kind < 0) cursor_fatal(strfmt("%s area not defined: `%s'\n", prefix.c_str(), tag.c_str()));
  AreaBlock& area = area_block();
  area.kind = kind;
  if (!get_area_path(tag, area.path)) area.path.clear();
  area.tag = tag;

  if (!timestamp_file.empty()) open_timestamp_file(settings().timestamp_path + timestamp_file);

  std::size_t count = 0;
  switch (kind) {
    case kFidoArea:
      count = select_fido_area(area);
      break;
    case kTextArea:
      break;
    case kSquishArea:
      count = select_base(prefix, area);
      break;
    default:
      // squish, JAM, packet and outbound areas: no back end to select them yet.
      cursor_fatal(strfmt("%s error initializing area : %s\n", prefix.c_str(), tag.c_str()));
  }

  std::string line = strfmt("Scanning %s", to_upper(tag).c_str());
  debug_log(0, line);
  if (settings().chat) {
    std::printf("\n%s", line.c_str());
    std::fflush(stdout);
  }
  return count;
}

int read_msg(const std::string& prefix) {
  write_back_message();
  clear_active_message();
  state().current_message = 0;
  int result = 0;
  switch (area_block().kind) {
    case kFidoArea:
      result = read_fido_next(prefix);
      break;
    case kSquishArea:
      result = area_block().base ? read_base_next(prefix) : 0;
      break;
    default:
      result = 0;  // text areas have nothing to read
      break;
  }
  if (result == 1) {
    show_progress();
    complete_message();
  }
  return result;
}

void fn_Scan(Call& call) {
  require_args(call, 0, 2);
  std::size_t count = 0;
  if (!call.has(0)) {
    close_current_area();
  } else {
    std::string tag = trim_blanks(cut(call.raw(0), kAreaTagLength));
    std::string stamps = call.has(1) ? trim_blanks(cut(call.raw(1), 127)) : std::string();
    count = scan_area(call.prefix(), tag, stamps);
  }
  call.result = std::to_string(count);
}

void fn_ReadMsg(Call& call) {
  require_args_bell_variant(call, 0);
  if (area_block().tag.empty()) fatal(strfmt("%s no area selected\n", call.prefix().c_str()));
  call.result = std::to_string(read_msg(call.prefix()));
}

void fn_Rewind(Call& call) {
  require_args(call, 0);
  // The tag tells whether an area is current: the path of an area in the current
  // directory is empty.
  if (area_block().tag.empty()) fatal(strfmt("%s no area selected\n", call.prefix().c_str()));
  write_back_message();
  AreaBlock& area = area_block();
  if (area.kind == kFidoArea) area.fido.next = 0;
  if (area.base) area.base->rewind();
  state().current_message = 0;
}

namespace {

void pack_squish_area(const std::string& prefix, const std::string& tag) {
  if (!sqpack(tag))
    debug_logf(0, "%s error: pack failed for squish area `%s', errno %d'\n", prefix.c_str(),
               to_upper(tag).c_str(), squish::squish_error());
}

}  // namespace

void fn_Renumber(Call& call) {
  // Only the first argument is looked at; further ones are ignored.
  if (call.has(0)) {
    std::string tag = expand_macros(trim_blanks(cut(call.raw(0), kAreaTagLength)));
    int kind = get_area_kind(tag);
    if (kind < 0)
      fatal(strfmt("%s unknown area `%s'\n", call.prefix().c_str(), to_upper(tag).c_str()));
    if (iequals(tag, area_block().tag)) {
      debug_logf(1, "%s Can't pack open area `%s'\n", call.prefix().c_str(),
                 to_upper(tag).c_str());
      return;
    }
    if (kind == kFidoArea) renumber_fido_area(tag);
    if (kind == kSquishArea) pack_squish_area(call.prefix(), tag);
    // JAM areas are packed by their back end, not built yet.
    return;
  }
  for (const MsgAreaDef& def : areas().fido)
    if (!iequals(def.tag, area_block().tag)) renumber_fido_area(def.tag);
  for (const MsgAreaDef& def : areas().squish)
    if (!iequals(def.tag, area_block().tag)) pack_squish_area(call.prefix(), def.tag);
}

}  // namespace vorla
