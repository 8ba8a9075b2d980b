#include "bases/cursor.h"

#include <cstdio>

#include "bases/area_block.h"
#include "bases/dispatch.h"
#include "bases/base_table.h"
#include "bases/timestamps.h"
#include "config/areas.h"
#include "config/macros.h"
#include "config/settings.h"
#include "message/active_message.h"
#include "message/attributes.h"
#include "message/parse.h"
#include "message/via.h"
#include "package/fatal.h"
#include "package/log.h"
#include "package/state.h"
#include "platform/process.h"
#include "util/text.h"

namespace vorla {

namespace {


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
  if (area.base && !area.base->parse_control_lines()) {
    save_old_message();
    ++state().messages_read;
    return;
  }
  ParseContext context;
  if (!get_area_system(area.tag, context.system_block)) context.system_block.clear();
  if (const MsgAreaDef* def = find_msg_area(area.kind, area.tag)) context.echo_area = def->echomail;
  if (const PktAreaDef* def = area.kind == kPktArea ? find_pkt_area(area.tag) : nullptr)
    context.echo_area = def->echomail;
  parse_msg(held.message, held.text_lines, held.via_lines, context);
  // A message read from a packet goes where its packet was going.
  FidoAddress route;
  if (area.base && area.base->container_route(route)) held.message.route_to = route;
  std::uint16_t flavour = 0;
  if (area.base && area.base->container_flavour(flavour)) held.message.flavour = flavour;
  if (is_routing_loop(held.via_lines, held.message.route_to, context.system_block))
    held.message.status |= kStatusZaLoop;
  save_old_message();
  ++state().messages_read;
}

}  // namespace

void reset_globals(int /*kind*/) {
  AreaBlock& area = area_block();
  // The newest message seen (or the last write back) is what the next run of this
  // area starts from; areas without an entry in the list have no timestamp.
  store_timestamp(area.tag, area.new_timestamp);
  area.new_timestamp = 0;
  write_timestamp_file();
  // A base that a write left between two states is closed without writing to it.
  if (area.base) area.base->close(!area.base->broken());
  clear_active_message();
  area = AreaBlock();
  state().current_message = 0;
}

void end_progress_line() {
  if (!state().progress_line_open) return;
  state().progress_line_open = false;
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void close_current_area() {
  end_progress_line();
  write_back_message();
  reset_globals(area_block().kind);
}

std::size_t scan_area(const std::string& prefix, const std::string& tag,
                      const std::string& timestamp_file) {
  close_current_area();
  int kind = get_area_kind(tag);
  if (kind < 0) fatal_nl(strfmt("%s area not defined: `%s'\n", prefix.c_str(), tag.c_str()));
  AreaBlock& area = area_block();
  area.kind = kind;
  if (!get_area_path(tag, area.path)) area.path.clear();
  area.tag = tag;

  if (!timestamp_file.empty()) open_timestamp_file(settings().timestamp_path + timestamp_file);

  AreaContext context;
  context.kind = kind;
  context.tag = tag;
  context.path = area.path;
  context.prefix = prefix;
  context.timestamp = timestamp_file_open() ? stored_timestamp(tag) : 0;
  area.new_timestamp = context.timestamp;

  std::size_t count = 0;
  const BaseKind* row = find_base_kind(kind);
  std::unique_ptr<MessageBase> base = row && row->open ? row->open() : nullptr;
  if (!base || !base->select(context, count).ok())
    fatal_nl(strfmt("%s error initializing area : %s\n", prefix.c_str(), tag.c_str()));
  area.base = std::move(base);

  std::string line = strfmt("Scanning %s", to_upper(tag).c_str());
  debug_log(0, line);
  if (settings().chat) {
    // On a terminal the line stays open: the progress count of ReadMsg rewrites it
    // in place and end_progress_line ends it. Elsewhere (cron, a pipe, a file) it
    // is a line of its own.
    if (platform::stdout_is_terminal()) {
      std::printf("%s", line.c_str());
      state().progress_line_open = true;
    } else {
      std::printf("%s\n", line.c_str());
    }
    std::fflush(stdout);
  }
  return count;
}

int read_msg(const std::string& prefix) {
  write_back_message();
  clear_active_message();
  state().current_message = 0;
  AreaBlock& area = area_block();
  if (!area.base) return 0;
  ReadResult read;
  if (!area.base->read_next(prefix, held_message(), read).ok()) return 0;
  state().current_message = read.number;
  if (read.stamp > area.new_timestamp) area.new_timestamp = read.stamp;
  show_progress();
  complete_message();
  return 1;
}

int read_next_message(const std::string& prefix) {
  if (area_block().tag.empty()) fatal(strfmt("%s no area selected\n", prefix.c_str()));
  return read_msg(prefix);
}

void rewind_area(const std::string& prefix) {
  // The tag tells whether an area is current: the path of an area in the current
  // directory is empty.
  if (area_block().tag.empty()) fatal(strfmt("%s no area selected\n", prefix.c_str()));
  write_back_message();
  AreaBlock& area = area_block();
  if (area.base) area.base->rewind();
  state().current_message = 0;
}

void renumber_area(const std::string& prefix, const std::string& tag) {
  int kind = get_area_kind(tag);
  if (kind < 0) fatal(strfmt("%s unknown area `%s'\n", prefix.c_str(), to_upper(tag).c_str()));
  if (iequals(tag, area_block().tag)) {
    debug_logf(1, "%s Can't pack open area `%s'\n", prefix.c_str(), to_upper(tag).c_str());
    return;
  }
  const BaseKind* row = find_base_kind(kind);
  if (row && row->pack) row->pack(tag);
}

void renumber_all_areas() {
  for (int kind : {kFidoArea, kSquishArea, kJamArea}) {
    const BaseKind* row = find_base_kind(kind);
    if (!row || !row->pack) continue;
    for (const std::string& each : area_tags(kind))
      if (!iequals(each, area_block().tag)) row->pack(each);
  }
}

}  // namespace vorla
