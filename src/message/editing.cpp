#include "message/editing.h"

#include <cstddef>
#include <string>
#include <string_view>

#include "config/macros.h"
#include "message/lines.h"
#include "package/log.h"
#include "util/text.h"

namespace vorla {

namespace {

constexpr std::string_view kFlagsPrefix = "\x01" "FLAGS ";
// SOH, "FLAGS ", the words and CR.
constexpr std::size_t kFlagsRoom = kMaxLineLength - kFlagsPrefix.size() - 1;
// A template line, as a 255-byte line buffer reads it.
constexpr std::size_t kTemplatePiece = 254;

bool is_trailing_kludge(std::string_view line) { return is_kludge(line) && kludge_kind(line) == 2; }

bool is_address_kludge(std::string_view line) {
  const KludgeDef* k = find_kludge(line);
  return k && (k->id == KludgeId::kIntl || k->id == KludgeId::kTopt || k->id == KludgeId::kFmpt);
}

// The kludges that carry the addresses and identity of a message: they stay valid
// when the others are invalidated.
bool keeps_validity(std::string_view line) {
  const KludgeDef* k = find_kludge(line);
  if (!k) return false;
  switch (k->id) {
    case KludgeId::kDomain:
    case KludgeId::kFmpt:
    case KludgeId::kIntl:
    case KludgeId::kMsgid:
    case KludgeId::kTopt:
    case KludgeId::kVia:
      return true;
    default:
      return false;
  }
}

// Puts the rebuilt line (without its line end) in place of text[i]; returns the
// index of its last piece.
std::size_t replace_line(TextLines& text, std::size_t i, std::string_view rebuilt) {
  TextLines pieces = as_text_lines(rebuilt);
  text[i] = std::move(pieces.front());
  text.insert(text.begin() + static_cast<std::ptrdiff_t>(i + 1), pieces.begin() + 1, pieces.end());
  return i + pieces.size() - 1;
}

}  // namespace

void insert_lines(TextLines& text, const TextLines& lines, long position, bool count_all) {
  std::size_t at = text.size();
  if (position == 0) {
    at = 0;
  } else {
    long count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const std::string& line = text[i];
      if (count_all) {
        if (++count == position) {
          at = i;
          break;
        }
        continue;
      }
      if (is_trailing_kludge(line) ||
          (position != kAfterOrigin && (is_tearline(line) || is_origin(line)))) {
        at = i;
        break;
      }
      if (is_kludge(line) || (i == 0 && is_area_line(line))) continue;
      if (++count == position) {
        at = i;
        break;
      }
    }
  }
  text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), lines.begin(), lines.end());
}

bool delete_line(TextLines& text, long n, bool count_all) {
  if (n < 1) return false;
  long count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!count_all && !is_body_line(text[i])) continue;
    if (++count == n) {
      text.erase(text.begin() + static_cast<std::ptrdiff_t>(i));
      return true;
    }
  }
  return false;
}

void set_flags_line(TextLines& text, std::string_view flags) {
  // The area line of echomail must stay the first line, or the message would no
  // longer be read as echomail; the control lines follow it.
  std::size_t begin = !text.empty() && is_area_line(text[0]) ? 1 : 0;
  std::size_t place = std::string::npos;
  std::size_t address_lines = 0;
  std::size_t i = begin;
  while (i < text.size() && is_kludge(text[i])) {
    if (istarts_with(text[i], kFlagsPrefix)) {
      if (place == std::string::npos) place = i;
      text.erase(text.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    if (is_address_kludge(text[i])) ++address_lines;
    ++i;
  }
  if (flags.empty()) return;
  if (place == std::string::npos) place = begin + address_lines;
  std::string line = std::string(kFlagsPrefix) + cut(flags, kFlagsRoom) + "\r";
  text.insert(text.begin() + static_cast<std::ptrdiff_t>(place), std::move(line));
}

std::size_t invalidate_vias(TextLines& text) {
  std::size_t n = 0;
  for (std::string& line : text)
    if (is_via(line)) {
      line[0] = '@';
      ++n;
    }
  return n;
}

std::size_t invalidate_kludges(TextLines& text, bool all) {
  std::size_t n = 0;
  for (std::string& line : text)
    if (is_kludge(line) && (all || !keeps_validity(line))) {
      line[0] = '@';
      ++n;
    }
  return n;
}

TextLines as_text_lines(std::string_view text) {
  TextLines out;
  while (text.size() >= kMaxLineLength) {
    out.emplace_back(text.substr(0, kMaxLineLength));
    text.remove_prefix(kMaxLineLength);
  }
  out.push_back(std::string(text) + "\r");
  return out;
}

TextLines template_lines(std::string_view contents) {
  TextLines out;
  std::size_t pos = 0;
  while (pos < contents.size()) {
    std::size_t lf = contents.find('\n', pos);
    std::size_t end = lf == std::string_view::npos ? contents.size() : lf;
    std::string_view line = contents.substr(pos, end - pos);
    pos = lf == std::string_view::npos ? contents.size() : lf + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // A line longer than the buffer goes on as the next line, as the buffer reads it.
    do {
      std::string_view piece = line.substr(0, kTemplatePiece);
      line.remove_prefix(piece.size());
      std::size_t nul = piece.find('\0');
      if (nul != std::string_view::npos) piece = piece.substr(0, nul);
      for (std::string& l : as_text_lines(expand_macros(std::string(piece))))
        out.push_back(std::move(l));
    } while (!line.empty());
  }
  return out;
}

std::size_t delete_matching_lines(TextLines& text, const std::vector<LinePattern>& patterns,
                                  bool loose, bool every_line) {
  std::size_t removed = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::string bare(strip_line_end(text[i]));
    bool hit = false;
    for (const LinePattern& p : patterns) {
      hit = p.regex ? p.regex->search(bare) : text_matches(bare, p.text, loose);
      if (hit) break;
    }
    if (!hit) {
      ++i;
      continue;
    }
    text.erase(text.begin() + static_cast<std::ptrdiff_t>(i));
    ++removed;
    if (!every_line) break;
  }
  return removed;
}

std::string kludge_first_word(std::string_view line) {
  std::size_t end = line.find_first_of(" \t\r\n");
  return std::string(line.substr(0, end));
}

std::size_t kill_all_kludges(TextLines& text) {
  std::size_t removed = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (is_kludge(text[i])) {
      text.erase(text.begin() + static_cast<std::ptrdiff_t>(i));
      ++removed;
    } else {
      ++i;
    }
  }
  return removed;
}

std::size_t kill_kludges(TextLines& text, const KludgeSelection& selection) {
  std::size_t removed = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::string& line = text[i];
    if (!is_kludge(line)) {
      ++i;
      continue;
    }
    std::string word = kludge_first_word(line);
    // A SEEN-BY line has no SOH; its entry is written with one, like every other.
    std::string compared = line[0] == kSoh ? word : std::string(1, kSoh) + word;
    bool matched = false;
    for (const BlockRegex* r : selection.regexes)
      if (r->search(compared)) {
        matched = true;
        break;
      }
    for (std::size_t k = 0; !matched && k < selection.names.size(); ++k)
      matched = text_matches(compared, selection.names[k], selection.loose);
    if (matched == selection.invert) {
      ++i;
      continue;
    }
    debug_logf(4, "kill_kludge: kill this kludge: `%s'\n", word.c_str());
    text.erase(text.begin() + static_cast<std::ptrdiff_t>(i));
    ++removed;
  }
  return removed;
}

bool substitute_text(TextLines& text, std::string_view search, std::string_view replacement,
                     bool loose, bool every_match) {
  // An empty text occurs everywhere and nowhere: there is nothing to replace.
  if (search.empty()) return false;
  const std::string search_text(search);
  bool any = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::string line(strip_line_end(text[i]));
    std::size_t pos = 0;
    bool changed = false;
    for (;;) {
      std::string rest = line.substr(pos);
      if (!text_matches(rest, search, loose)) break;
      debug_logf(4, "SubstText, `%s' found in `%s'\n", search_text.c_str(), rest.c_str());
      // The test is without regard to case with "~", the replacement is not: a rest
      // holding the text only in other letters has nothing to replace.
      std::size_t at = line.find(search, pos);
      if (at == std::string::npos) break;
      line.replace(at, search.size(), replacement);
      pos = at + replacement.size();
      changed = true;
      if (!every_match) break;
    }
    if (!changed) continue;
    debug_logf(4, "SubstText, new string:`%s'\n", line.c_str());
    i = replace_line(text, i, line);
    any = true;
    if (!every_match) break;
  }
  return any;
}

bool substitute_regex(TextLines& text, const BlockRegex& search, std::string_view replacement,
                      bool every_match) {
  bool any = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::string line(strip_line_end(text[i]));
    std::size_t pos = 0;
    bool changed = false;
    for (;;) {
      std::size_t start = 0, length = 0;
      // After a replacement the rest no longer begins the line.
      if (!search.find(line, pos, changed, start, length)) break;
      line.replace(start, length, replacement);
      pos = start + replacement.size();
      changed = true;
      if (!every_match) break;
      // An empty match would be found again at the same place forever.
      if (length == 0) {
        if (pos >= line.size()) break;
        ++pos;
      }
    }
    if (!changed) continue;
    i = replace_line(text, i, line);
    any = true;
    if (!every_match) break;
  }
  return any;
}

}  // namespace vorla
