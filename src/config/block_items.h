// The items of data blocks: one record per accepted data line, one record type per
// block type (or per family of types that store the same fields).
//
// Items are plain values, copyable; a compiled expression is shared between copies.
// Every text field is already cut to its width when the item is stored. An address
// pattern that a line may omit is stored as *:*/*.* with an empty domain.
#pragma once

#include <regex.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "address/address.h"

namespace vorla {

// A POSIX extended expression compiled from an item's text when USEREGEXP was on as
// the line was parsed (with REG_ICASE when RXIGNORECASE was on). Items parsed with
// expressions off hold none and their text is matched literally.
class BlockRegex {
 public:
  // Compiles text. On failure returns nullptr and sets error to the library's text
  // (at most 99 characters).
  static std::shared_ptr<const BlockRegex> compile(const std::string& text, bool ignore_case,
                                                   std::string& error);
  ~BlockRegex();
  BlockRegex(const BlockRegex&) = delete;
  BlockRegex& operator=(const BlockRegex&) = delete;

  // True when the expression matches anywhere in text (no execution flags). The
  // text ends at its first NUL byte, as a C string does.
  bool search(const std::string& text) const;
  // The first match in text at or after offset (text ends at its first NUL byte).
  // With not_bol the character at offset does not begin a line, so "^" cannot
  // match there. false when there is none; otherwise start (counted from the
  // beginning of text) and length of the matched span, which may be empty.
  bool find(const std::string& text, std::size_t offset, bool not_bol, std::size_t& start,
            std::size_t& length) const;
  // The text the expression was compiled from (uncut).
  const std::string& source() const { return source_; }

 private:
  BlockRegex() = default;
  std::string source_;
  bool compiled_ = false;
  regex_t re_{};
};

using RegexPtr = std::shared_ptr<const BlockRegex>;

// Widths (characters kept) of the text fields.
inline constexpr std::size_t kBlockTagWidth = 19;
inline constexpr std::size_t kNameWidth = 35;
inline constexpr std::size_t kEchoNameWidth = 19;
inline constexpr std::size_t kSubjectWidth = 71;
inline constexpr std::size_t kTextStringWidth = 255;
inline constexpr std::size_t kPathWidth = 127;
inline constexpr std::size_t kFilePathWidth = 255;
inline constexpr std::size_t kKludgeWidth = 127;  // the 0x01 included
inline constexpr std::size_t kPasswordWidth = 8;
inline constexpr std::size_t kArchiverNameWidth = 19;
inline constexpr std::size_t kAttributeTextWidth = 255;
inline constexpr std::size_t kAttributeNameWidth = 19;
inline constexpr std::size_t kSystemDomainWidth = 63;
inline constexpr std::size_t kMaxRoutingFlavours = 10;
inline constexpr std::size_t kMaxSystemZones = 20;

// "any" in a DATE item's day, month and year.
inline constexpr int kAnyDatePart = 65535;
// ROUTING flavour words written with '!' carry this bit: the flavour is cleared.
inline constexpr std::uint16_t kFlavourClear = 0x1000;

// Weekdays as 1 (Sunday) to 7 (Saturday) in list order; unused slots hold 0.
using WeekdaySet = std::array<int, 7>;

// ADDRESS
struct AddressItem {
  FidoAddress pattern;
};

// ADDRESSNAME
struct AddressNameItem {
  FidoAddress pattern;
  std::string name;  // the rest of the line, quotes kept (35)
  RegexPtr regex;
};

// ADDRESSPACKER
struct AddressPackerItem {
  FidoAddress pattern;
  std::string archiver;    // (19) empty for "-"
  long max_size = 0;       // bytes; 0 for "-"
  std::string attributes;  // (255) attribute names, each optionally with '!'
};

// ATTRIBUTE: the names of one line, upper case, cut to 19, each optionally with
// '!'. The names of one item are ANDed, the items ORed; an empty list is false.
struct AttributeItem {
  std::vector<std::string> names;
};

// DATE
struct DateItem {
  int day = kAnyDatePart;    // 1 to 31
  int month = kAnyDatePart;  // 0 to 11
  int year = kAnyDatePart;   // years since 1900
  WeekdaySet weekdays{};     // all 0: any weekday
};

// DAYOFWEEK
struct DayOfWeekItem {
  WeekdaySet weekdays{};
};

// ECHONAME (19), NAME (35), SUBJECT (71), TEXTSTRING (255): the text, one pair of
// enclosing quotes removed, with its expression compiled from the uncut text.
struct TextItem {
  std::string text;
  RegexPtr regex;
};

// FILEAGE
struct FileAgeItem {
  long age = 0;                    // seconds
  std::vector<std::string> files;  // (255 each) the directory followed by the word
};

// One entry of a FILES line.
struct FileEntry {
  // (255) The word, with the line's directory in front when it gave one; a
  // leading '!' (file must not exist) stays in front of the directory.
  std::string path;
  // (255) The line's directory; set only when the entry has an expression, which is
  // then matched against the names of the files in that directory.
  std::string directory;
  RegexPtr regex;  // compiled from the word without '!'
};

// FILES: the entries of one line are ANDed, the items ORed.
struct FilesItem {
  std::vector<FileEntry> entries;
};

// One entry of a KLUDGE line.
struct KludgeEntry {
  std::string text;    // 0x01 followed by the word (127 in all)
  bool wanted = true;  // false: the word was written with '!', the kludge must be absent
  RegexPtr regex;      // compiled from the whole text, the 0x01 included
};

// KLUDGE: the entries of one line are ANDed, the items ORed; an empty line is true.
struct KludgeItem {
  std::vector<KludgeEntry> entries;
};

// LENGTHADDRESS, MESSAGELENGTH, PKTLENGTH
struct LengthItem {
  long length = 0;  // bytes
  FidoAddress pattern;
};

// MESSAGEAGE
struct MessageAgeItem {
  long age = 0;  // seconds
  FidoAddress pattern;
};

// PASSWORDADDRESS
struct PasswordAddressItem {
  std::string password;  // (8)
  FidoAddress address;   // strict
};

// PASSWORDNAME
struct PasswordNameItem {
  std::string password;  // (8)
  std::string name;      // (35) one pair of enclosing quotes removed
};

// PATH
struct PathItem {
  std::string path;  // (127) normalised by the directory check, or as written
};

// READDRESSLIST
struct ReaddressItem {
  FidoAddress first;   // the pattern a message address is compared with
  FidoAddress second;  // the new address
};

// ROUTING: one rule.
struct RoutingItem {
  std::vector<std::uint16_t> flavours;  // at most 10, line order; kFlavourClear for '!'
  FidoAddress destination;              // pattern
  std::vector<FidoAddress> targets;     // patterns, at least one
};

// SYSTEM: one own address and the zones it serves.
struct SystemItem {
  FidoAddress address;                // strict, with the domain its text had
  std::string domain;                 // (63) the domain word
  std::vector<std::uint16_t> zones;   // 1 to 20, none of them 0, line order
};

}  // namespace vorla
