#include "bases/squish/squish_text.h"

#include "bases/timestamps.h"
#include "message/dates.h"
#include "message/lines.h"
#include "util/text.h"

namespace vorla::squish {

TextLines control_to_lines(std::string_view control) {
  std::size_t nul = control.find('\0');
  if (nul != std::string_view::npos) control = control.substr(0, nul);
  TextLines lines;
  std::size_t i = 0;
  while (i < control.size()) {
    std::size_t line_end = i + 1;
    while (line_end < control.size() && control[line_end] != kSoh) ++line_end;
    // Pieces of kMaxLineLength without a line end, the last one shorter with its
    // CR: a rest of exactly kMaxLineLength is cut one short, so that no piece that
    // ends a control line can be taken for one that is continued.
    while (i < line_end) {
      std::size_t rest = line_end - i;
      std::size_t take = rest < kMaxLineLength ? rest
                         : rest == kMaxLineLength ? kMaxLineLength - 1
                                                  : kMaxLineLength;
      std::string line(control.substr(i, take));
      if (take == rest) line.push_back('\r');
      lines.push_back(std::move(line));
      i += take;
    }
  }
  return lines;
}

void text_to_sqbase(const TextLines& lines, std::string& control, std::string& text) {
  control.clear();
  text.clear();
  bool in_header = true;
  bool continues = false;  // the last control line was cut at the line limit
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (in_header) {
      // A line without its line end is a piece cut from a longer one (a text
      // line is cut only at the line limit, control_to_lines before it): it is
      // kept whole, whatever its last byte, and the next line continues it.
      bool cut_short = !has_line_end(line);
      std::string_view stored = cut_short ? std::string_view(line) : strip_line_end(line);
      if (continues) {
        control += stored;
        continues = cut_short;
        continue;
      }
      if (i == 0 && is_area_line(line)) continue;
      if (!line.empty() && line[0] == kSoh && !is_via(line)) {
        control += stored;
        continues = cut_short;
        continue;
      }
      in_header = false;
    }
    text += line;
  }
}

void header_to_message(const MsgHeader& h, ActiveMessage& m) {
  m.to_address.zone = h.dest.zone;
  m.to_address.net = h.dest.net;
  m.to_address.node = h.dest.node;
  m.to_address.point = h.dest.point;
  m.from_address.zone = h.orig.zone;
  m.from_address.net = h.orig.net;
  m.from_address.node = h.orig.node;
  m.from_address.point = h.orig.point;
  m.from_name = h.from;
  m.to_name = h.to;
  m.subject = h.subject;
  m.date = h.fts_date;
  m.attributes = static_cast<std::uint16_t>(h.attributes & 0xFFFF);
  m.time = packed_to_time(h.date_written);
}

void message_to_header(const ActiveMessage& m, std::time_t now, MsgHeader& h) {
  h.dest = {m.to_address.zone, m.to_address.net, m.to_address.node, m.to_address.point};
  h.orig = {m.from_address.zone, m.from_address.net, m.from_address.node, m.from_address.point};
  h.from = m.from_name.str();
  h.to = m.to_name.str();
  h.subject = m.subject.str();
  h.fts_date = m.date.str();
  h.date_written = time_to_packed(m.time);
  h.date_arrived = time_to_packed(now);
  h.attributes = (h.attributes & 0xFFFF0000u) | m.attributes;
}

std::uint32_t message_timestamp(const MsgHeader& h) {
  std::time_t t = packed_to_time(h.date_arrived);
  if (t == 0) t = packed_to_time(h.date_written);
  if (t == 0) return 0;
  return local_timestamp(t);
}

}  // namespace vorla::squish
