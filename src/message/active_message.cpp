#include "message/active_message.h"

#include <limits>

namespace vorla {

namespace {

HeldMessage& instance() { return held_message(); }

}  // namespace

ActiveMessage& active_message() { return instance().message; }

void clear_active_message() {
  HeldMessage& held = instance();
  // swap with empty lists so that the memory of a large text goes back at once
  TextLines().swap(held.text_lines);
  TextLines().swap(held.via_lines);
  held.message = ActiveMessage();
}

void save_old_message() {
  HeldMessage& held = instance();
  held.old_message = held.message;
}

TextLines split_text_lines(std::string_view text) {
  std::size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);

  TextLines lines;
  std::size_t pos = 0;
  // Set when the previous line was full and ended with a CR: an LF right here is
  // the other half of that line end and stands alone.
  bool pending_lf = false;
  while (pos < text.size()) {
    if (pending_lf && text[pos] == '\n') {
      lines.emplace_back(1, '\n');
      ++pos;
      pending_lf = false;
      continue;
    }
    std::size_t limit = text.size() - pos < kMaxLineLength ? text.size() : pos + kMaxLineLength;
    std::size_t end = pos;
    bool ended = false;
    while (end < limit) {
      char c = text[end++];
      if (c == '\r') {
        if (end < limit && text[end] == '\n') ++end;
        ended = true;
        break;
      }
    }
    pending_lf = ended && end - pos == kMaxLineLength && text[end - 1] == '\r';
    lines.emplace_back(text.substr(pos, end - pos));
    pos = end;
  }
  return lines;
}

std::string join_text_lines(const TextLines& lines) {
  std::size_t total = 0;
  for (const std::string& line : lines) total += line.size();
  std::string text;
  text.reserve(total);
  for (const std::string& line : lines) text += line;
  return text;
}

std::int32_t text_length(const TextLines& lines) {
  // A text in memory never comes near 2 GiB, but a count must not wrap if it did.
  std::size_t total = 0;
  for (const std::string& line : lines) total += line.size();
  constexpr std::size_t kMax = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
  return static_cast<std::int32_t>(total < kMax ? total : kMax);
}

std::int32_t message_length(ActiveMessage& message, const TextLines& lines) {
  if (message.length == 0) message.length = text_length(lines);
  return message.length;
}

}  // namespace vorla
