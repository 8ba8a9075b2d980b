// Inside the Select engine: the comparer of every block type and the helpers they
// share. Only the select_*.cpp files and the tests use this header; everyone else
// goes through address/select.h.
//
// A comparer answers one criterion for the message in memory: in block mode data is
// the tag and every item of the type's block with that tag is tried (a tag whose
// block is of another type ends with the comparer's "no such" message); in direct
// mode data is the criterion's data, already without one pair of enclosing quotes,
// and malformed data ends with the comparer's designed message. Comparers of types
// that need a message are called only while one is in memory.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "address/address.h"
#include "config/block_items.h"
#include "config/blocks.h"

namespace vorla {

// (data or tag, side, block mode, relaxed) -> 0 or 1.
using Comparer = int (*)(const std::string& data, int side, bool block, bool relaxed);

int select_address(const std::string& data, int side, bool block, bool relaxed);
int select_addrname(const std::string& data, int side, bool block, bool relaxed);
int select_attr(const std::string& data, int side, bool block, bool relaxed);
int select_date(const std::string& data, int side, bool block, bool relaxed);
int select_dow(const std::string& data, int side, bool block, bool relaxed);
int select_echoname(const std::string& data, int side, bool block, bool relaxed);
int select_fage(const std::string& data, int side, bool block, bool relaxed);
int select_files(const std::string& data, int side, bool block, bool relaxed);
int select_kludge(const std::string& data, int side, bool block, bool relaxed);
int select_msgage(const std::string& data, int side, bool block, bool relaxed);
int select_msglen(const std::string& data, int side, bool block, bool relaxed);
int select_name(const std::string& data, int side, bool block, bool relaxed);
int select_nodelist(const std::string& data, int side, bool block, bool relaxed);
int select_passaddr(const std::string& data, int side, bool block, bool relaxed);
int select_passname(const std::string& data, int side, bool block, bool relaxed);
int select_readdresslist(const std::string& data, int side, bool block, bool relaxed);
int select_routing(const std::string& data, int side, bool block, bool relaxed);
int select_subject(const std::string& data, int side, bool block, bool relaxed);
int select_system(const std::string& data, int side, bool block, bool relaxed);
int select_textstr(const std::string& data, int side, bool block, bool relaxed);
int select_v9(const std::string& data, int side, bool block, bool relaxed);

// The comparer of a type: nullptr for the types without one (ADDRESSPACKER,
// LENGTHADDRESS, PKTLENGTH, PATH and the reserved types) and out of range.
Comparer comparer_of(int type);
// The 16 types whose data can be written in the call.
bool usable_in_direct_mode(int type);
// DATE, DAYOFWEEK, FILEAGE and FILES look at no message.
bool needs_message(int type);

// Block mode: the block of type with tag (without regard to case). None: the
// comparer's message (formatted with the tag) printed, logged and fatal.
const DataBlock& block_or_fatal(int type, const std::string& tag, const char* no_such);

// The side's address and name of the message in memory.
const FidoAddress& side_address(int side);
const std::string& side_name(int side);

// comp_aadrs (address, pattern), the pattern's point taken as '*' when relaxed.
bool address_matches(const FidoAddress& address, const FidoAddress& pattern, bool relaxed);

// A text against an item text: the compiled expression searched in text when the
// item has one; otherwise the item text expanded (config/macros.h) and compared with
// text_matches.
bool item_text_matches(const std::string& text, const std::string& item_text,
                       const RegexPtr& regex, bool relaxed);

// The time the time-dependent comparers take as now (see set_select_time).
std::time_t select_now();
// Is the moment t before now minus age (seconds)? Saturates instead of wrapping
// for any age.
bool older_than(std::time_t t, long age, std::time_t now);
// An age word of direct data (days[:minutes]). The block parsers' reader, with
// parts of more than 12 digits refused: ages that large would overflow the
// seconds and no file or message is that old anyway.
bool read_direct_age(const std::string& word, long& out);

}  // namespace vorla
