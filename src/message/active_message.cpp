#include "message/active_message.h"

#include <cstring>
#include <limits>

namespace vorla {

namespace {

HeldMessage& instance() { return held_message(); }

}  // namespace

ActiveMessage& active_message() { return instance().message; }

void release_text(HeldMessage& held) {
  // The lines of a text of common size are kept for the next read to fill (one
  // allocation less per line); the memory of a large text goes back at once.
  // An empty list (a text released already) leaves the spare lines as they are.
  if (held.text_lines.size() > kReusedLines)
    TextLines().swap(held.spare_lines);
  else if (!held.text_lines.empty())
    held.spare_lines = std::move(held.text_lines);
  TextLines().swap(held.text_lines);
  TextLines().swap(held.via_lines);
}

void clear_active_message() {
  HeldMessage& held = instance();
  release_text(held);
  // Copied from an empty record rather than moved from a new one: every text
  // field is emptied but keeps its storage for the next message.
  static const ActiveMessage kEmpty;
  held.message = kEmpty;
}

void save_old_message() {
  HeldMessage& held = instance();
  held.old_message = held.message;
}

void split_text_lines_into(std::string_view text, TextLines& lines) {
  std::size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);

  if (lines.capacity() < text.size() / 32 + 2)
    lines.reserve(text.size() / 32 + 2);  // enough for most texts: lines are rarely shorter
  const char* const data = text.data();
  const std::size_t size = text.size();
  std::size_t count = 0;  // lines[0 .. count) are this text's so far
  std::size_t pos = 0;
  // Set when the previous line was full and ended with a CR: an LF right here is
  // the other half of that line end and stands alone.
  bool pending_lf = false;
  while (pos < size) {
    std::size_t end;
    if (pending_lf && data[pos] == '\n') {
      end = pos + 1;
      pending_lf = false;
    } else {
      std::size_t limit = size - pos < kMaxLineLength ? size : pos + kMaxLineLength;
      const void* cr = std::memchr(data + pos, '\r', limit - pos);
      if (cr) {
        end = static_cast<std::size_t>(static_cast<const char*>(cr) - data) + 1;
        if (end < limit && data[end] == '\n') ++end;
        pending_lf = end - pos == kMaxLineLength && data[end - 1] == '\r';
      } else {
        end = limit;
        pending_lf = false;
      }
    }
    if (count < lines.size()) {
      std::string& line = lines[count];  // its storage is kept
      line.resize(end - pos);
      std::memcpy(line.data(), data + pos, end - pos);
    } else {
      lines.emplace_back(data + pos, end - pos);
    }
    ++count;
    pos = end;
  }
  lines.resize(count);
}

TextLines split_text_lines(std::string_view text) {
  TextLines lines;
  split_text_lines_into(text, lines);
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
