// Message texts come from every base and packet the package reads, written by any
// program or damaged on the way: any bytes at all. Builds text lines from the
// input, runs parse_msg over them and checks what must hold of every result,
// then feeds the same bytes to the line classifiers and the date readers.
//
// Input layout: byte 0 chooses how lines are made and what the header holds;
// the rest is the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "address/address.h"
#include "config/settings.h"
#include "message/active_message.h"
#include "message/attributes.h"
#include "message/dates.h"
#include "message/lines.h"
#include "message/parse.h"
#include "message/via.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// Lines as a back end would not make them: split at LF bytes only, of any length
// and holding any byte, NUL included.
vorla::TextLines raw_lines(std::string_view text) {
  vorla::TextLines lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    lines.emplace_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return lines;
}

void check_record(const vorla::ActiveMessage& m, std::size_t lines, bool echo) {
  check(m.intl.size() <= 127 && m.reply.size() <= 127 && m.msgid.size() <= 127);
  check(m.aka_domain.size() <= 127);
  check(m.line_count >= 0 && static_cast<std::size_t>(m.line_count) <= lines);
  check(m.loop_count >= 0);
  check(m.length == 0);
  check(m.flavour != 0 && m.flavour <= 0x1F);
  check(m.to_address.domain().empty());
  check(vorla::same_address(m.route_to, m.to_address));
  if (echo) return;  // the origin line's address replaced the completed one
  check(m.from_address.zone != 0);
  check(m.to_address.zone != 0);
  bool interzone = (m.status & vorla::kStatusInterzone) != 0;
  check(interzone == (m.from_address.zone != m.to_address.zone));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static const bool configured = [] {
    vorla::settings().main_address = vorla::FidoAddress(2, 5020, 1, 0, "fidonet");
    vorla::settings().main_address_set = true;
    return true;
  }();
  (void)configured;

  const std::uint8_t mode = data[0];
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  vorla::ActiveMessage message;
  message.from_address = vorla::FidoAddress((mode & 0x10) ? 1 : 0, 5020, 2);
  message.to_address = vorla::FidoAddress(0, (mode & 0x20) ? 5020 : 345, 3);
  message.attributes = static_cast<std::uint16_t>(mode << 6);
  vorla::TextLines lines = (mode & 1) ? vorla::split_text_lines(text) : raw_lines(text);
  const vorla::TextLines delivered = lines;
  vorla::ParseContext context{"", (mode & 2) != 0};
  const vorla::ActiveMessage header = message;

  vorla::TextLines vias;
  vorla::parse_msg(message, lines, vias, context);
  bool echo = context.echo_area || (message.status & vorla::kStatusEchomail);
  check_record(message, lines.size(), echo);
  for (const std::string& via : vias) check(vorla::is_via(via) && vorla::has_line_end(via));

  bool stamped = !echo && !(message.status & vorla::kStatusLastvia);
  // Parsing changes the text only by a CR on the last line and the own Via line.
  check(lines.size() == delivered.size() + (stamped ? 1 : 0));
  for (std::size_t i = 0; i < delivered.size(); ++i) {
    if (i + 1 < delivered.size())
      check(lines[i] == delivered[i]);
    else
      check(lines[i] == delivered[i] || lines[i] == delivered[i] + "\r");
  }
  check(stamped == ((message.status & vorla::kStatusChanged) != 0));
  if (stamped) {
    check(vorla::is_via(lines.back()) && lines.back().size() <= vorla::kMaxLineLength);
    check(!vias.empty() && vias.back() == lines.back());
    // Read again after the write back, the message carries its own stamp last.
    vorla::ActiveMessage again = header;
    vorla::TextLines again_lines = lines;
    vorla::TextLines again_vias;
    vorla::parse_msg(again, again_lines, again_vias, context);
    check(again_lines == lines);
    check((again.status & vorla::kStatusLastvia) && !(again.status & vorla::kStatusChanged));
  }

  // The classifiers and readers of single lines and dates, on the raw bytes.
  for (const std::string& line : delivered) {
    (void)vorla::kludge_kind(line);
    if (const vorla::KludgeDef* def = vorla::find_kludge(line))
      check(vorla::kludge_value(line, *def).size() <= 127);
    vorla::FidoAddress origin;
    (void)vorla::get_echo_from(line, origin);
  }
  (void)vorla::parse_msg_date(text);
  (void)vorla::parse_seadog_date(text);
  (void)vorla::flags_from_text(text);
  return 0;
}
