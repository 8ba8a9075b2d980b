// The message held in memory: its record, its text and the saved copy.
//
// The package holds at most one message at a time. A message base back end fills
// the record and the text when it reads a message, parse_msg (message/parse.h)
// completes the record from the control lines of the text, and from then on the
// script's calls read and change it. Whoever changes something that must reach the
// stored message sets kStatusChanged (message/attributes.h); the area cursor then
// writes the message back before it moves on.
//
// Ownership: the one HeldMessage lives for the process, behind held_message(). Its
// record and text belong to the message last read; clear_active_message() frees the
// text and zeroes the record before the next read. The saved copy old_message is a
// copy of the record alone (no text), taken once reading has finished; only the
// macros whose names begin with OLD read it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "address/address.h"

namespace vorla {

// A text field of a fixed number of bytes (NUL included) in the stored message
// formats. It holds at most Bytes - 1 characters and never a NUL byte: assignment
// is the one place where such a field is cut, so no copy can ever be too long.
// Text up to the first NUL byte is taken, as a terminated field would hold it.
template <std::size_t Bytes>
class FixedText {
  static_assert(Bytes >= 1, "a field holds at least its terminator");

 public:
  static constexpr std::size_t kCapacity = Bytes - 1;

  FixedText() = default;
  FixedText(std::string_view text) { assign(text); }  // NOLINT: implicit on purpose
  FixedText& operator=(std::string_view text) {
    assign(text);
    return *this;
  }

  void assign(std::string_view text) {
    std::size_t nul = text.find('\0');
    if (nul != std::string_view::npos) text = text.substr(0, nul);
    if (text.size() > kCapacity) text = text.substr(0, kCapacity);
    text_.assign(text.data(), text.size());
  }
  void clear() { text_.clear(); }

  const std::string& str() const { return text_; }
  const char* c_str() const { return text_.c_str(); }
  std::size_t size() const { return text_.size(); }
  bool empty() const { return text_.empty(); }
  operator std::string_view() const { return text_; }  // NOLINT: implicit on purpose

  friend bool operator==(const FixedText& a, std::string_view b) { return a.text_ == b; }

 private:
  std::string text_;
};

// Field sizes in bytes, NUL included, as the stored formats give them.
inline constexpr std::size_t kNameField = 36;      // from_name, to_name: 35 characters
inline constexpr std::size_t kSubjectField = 72;   // subject: 71 characters
inline constexpr std::size_t kDateField = 20;      // date: the 19-character header form
inline constexpr std::size_t kKludgeField = 128;   // aka_domain, intl, reply, msgid

// A text line holds at most this many characters, its line end included.
inline constexpr std::size_t kMaxLineLength = 255;

// The message text: lines in order, each of at most kMaxLineLength characters
// ending with its CR (and the LF that followed it in the stored text, if any);
// only a line cut at kMaxLineLength and the last line of a stored text may lack it.
using TextLines = std::vector<std::string>;

// The record of the message in memory. Plain value: copying it copies every field.
struct ActiveMessage {
  FidoAddress to_address;     // zone and point completed by parsing
  FidoAddress from_address;   // for echomail the origin line's address
  FixedText<kNameField> from_name;
  FixedText<kNameField> to_name;
  FixedText<kSubjectField> subject;
  FixedText<kDateField> date;  // "05 Apr 98  13:07:42" (message/dates.h)
  std::uint16_t attributes = 0;        // header attribute bits (table A)
  std::uint16_t flags_attributes = 0;  // FLAGS kludge bits (table B)
  std::uint32_t status = 0;            // processing status bits (table C)
  std::uint16_t flavour = 0;           // outbound flavour bits
  FidoAddress route_to;                // where the message will be routed
  FixedText<kKludgeField> aka_domain;  // domain of the own address chosen at reading
  FixedText<kKludgeField> intl;        // INTL value, empty when absent or invalid
  FixedText<kKludgeField> reply;       // REPLY value
  FixedText<kKludgeField> msgid;       // MSGID value
  std::int32_t loop_count = 0;  // Via lines that follow directly after an own one
  std::int32_t line_count = 0;  // body lines
  std::int32_t length = 0;      // characters of all text lines; 0 = not yet computed
  // Seconds since 1970, local time, of the stored date. Held as time_t here (the
  // stored formats narrow it where they keep 32 bits).
  std::time_t time = 0;
};

// The one message in memory, with its text and the saved copy of its record.
struct HeldMessage {
  ActiveMessage message;
  TextLines text_lines;
  TextLines via_lines;  // copies of the Via kludge lines of text_lines, in order
  ActiveMessage old_message;
  // Not a message: the lines of an earlier text, kept by clear_active_message for
  // a read to fill again (split_text_lines_into) instead of allocating anew.
  TextLines spare_lines;
};
// The longest text whose lines clear_active_message keeps for reuse.
constexpr std::size_t kReusedLines = 512;

HeldMessage& held_message();
// The record of the message in memory (held_message().message).
ActiveMessage& active_message();

// Empties text_lines and via_lines; the strings of a text of common size go to
// spare_lines, those of a larger one are freed.
void release_text(HeldMessage& held);

// Frees text_lines and via_lines and clears the record to its zero state. The saved
// copy old_message is left as it is. The number of the message in memory
// (state().current_message) is the caller's.
void clear_active_message();

// old_message = the record (the text lists are not copied).
void save_old_message();

// Splits a stored message text into lines: a line ends after a CR, or after a CR
// and the LF that directly follows it, or after kMaxLineLength characters; the
// text ends at its first NUL byte or at its end. A longer line thus becomes several
// lines of kMaxLineLength characters and a last shorter piece. When a CR falls on
// the last character of a full line and an LF follows, that LF is a line of its
// own, so that every byte of the text is kept. An empty text gives no line.
TextLines split_text_lines(std::string_view text);
// The same into lines, whose present strings are reused for the new lines' text
// (their storage kept) and whose surplus is removed.
void split_text_lines_into(std::string_view text, TextLines& lines);

// The text as stored: the lines in order, each with its own line end.
std::string join_text_lines(const TextLines& lines);

// The sum of the character counts of all lines.
std::int32_t text_length(const TextLines& lines);
// message.length, computing and storing it first when it is 0.
std::int32_t message_length(ActiveMessage& message, const TextLines& lines);

}  // namespace vorla
