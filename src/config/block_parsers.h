// Inside the data block code: the line parsers of the block types and the word
// readers they share. Only blocks.cpp (the type table and dispatch) and the tests
// use this header; everyone else goes through config/blocks.h.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "config/block_items.h"

namespace vorla {

// One item as a parser returns it.
using BlockItem =
    std::variant<AddressItem, AddressNameItem, AddressPackerItem, AttributeItem, DateItem,
                 DayOfWeekItem, TextItem, FileAgeItem, FilesItem, KludgeItem, LengthItem,
                 MessageAgeItem, PasswordAddressItem, PasswordNameItem, PathItem,
                 ReaddressItem, RoutingItem, SystemItem>;

// What a parser is given. The tag is already converted for the type and known to
// be non-empty.
struct LineInput {
  int type = -1;
  std::string tag;
  std::string line;
  std::string location;
  // The types that register late (READDRESSLIST, FILEAGE) call this once the
  // fields that decide acceptance were read; the others are registered before
  // their parser runs.
  void register_tag() const;
};

// A parser returns the item of one accepted line; every refusal is fatal.
// The NODELIST and VERSION9 parsers keep their entries in the nodelist subsystem
// (nodelist/nodelist_state.h) and return nothing.
using ParsedLine = std::optional<BlockItem>;
using BlockParser = ParsedLine (*)(const LineInput&);

// Word readers. Each returns false (leaving out unchanged) when it refuses the word.

// Characters '0'-'9' and '-' only, not empty; read as a signed decimal number.
bool read_number_word(std::string_view word, long& out);
// A number word, optionally followed by 'k' (x1024) or 'm' (x1048576), any case.
bool read_length_word(std::string_view word, long& out);
// "days", "days:minutes", ":minutes", "days:" ; each part given is a number word.
// out is in seconds.
bool read_age_word(std::string_view word, long& out);
// Weekday names Sun..Sat (any case), at most 7 taken, further words ignored; one
// unknown word refuses the list. Slots after the last listed day stay 0.
bool read_weekdays(const std::string& list, WeekdaySet& out);
// "day.month.year", at most 8 characters, each part a number word or "*". Sets
// day, month and year of out (the weekdays are left alone).
bool read_date_word(std::string_view word, DateItem& out);
// An attribute name of the header, FLAGS or status tables (any case), optionally
// preceded by '!'.
bool is_attribute_word(std::string_view word);

// The expression of an item text when USEREGEXP is on, compiled with the case
// folding that RXIGNORECASE asks for; nullptr when expressions are off. A compile
// error is fatal: message_format gets the location, the text and the library's
// error text.
RegexPtr compile_item_regex(const std::string& text, const std::string& location,
                            const char* message_format);

// The parsers, by type.
ParsedLine parse_address_line(const LineInput& in);
ParsedLine parse_addressname_line(const LineInput& in);
ParsedLine parse_addresspacker_line(const LineInput& in);
ParsedLine parse_length_address_line(const LineInput& in);
ParsedLine parse_messagelength_line(const LineInput& in);
ParsedLine parse_messageage_line(const LineInput& in);
ParsedLine parse_passwordaddress_line(const LineInput& in);
ParsedLine parse_passwordname_line(const LineInput& in);
ParsedLine parse_readdresslist_line(const LineInput& in);
ParsedLine parse_routing_line(const LineInput& in);
ParsedLine parse_system_line(const LineInput& in);

ParsedLine parse_attribute_line(const LineInput& in);
ParsedLine parse_date_line(const LineInput& in);
ParsedLine parse_dayofweek_line(const LineInput& in);
ParsedLine parse_echoname_line(const LineInput& in);
ParsedLine parse_name_line(const LineInput& in);
ParsedLine parse_subject_line(const LineInput& in);
ParsedLine parse_textstring_line(const LineInput& in);
ParsedLine parse_kludge_line(const LineInput& in);
ParsedLine parse_path_line(const LineInput& in);

ParsedLine parse_fileage_line(const LineInput& in);
ParsedLine parse_files_line(const LineInput& in);

// NODELIST and VERSION9 (in src/nodelist): choose the nodelist files, check the
// index and rebuild it when it is not up to date, append the entry to the block.
ParsedLine parse_nodelist_block_line(const LineInput& in);
ParsedLine parse_version9_block_line(const LineInput& in);

}  // namespace vorla
