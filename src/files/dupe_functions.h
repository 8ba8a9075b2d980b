// IsDupe, the REXX function of duplicate detection (handler in
// package/functions/files.cpp), and the keys of a message that it checks.
#pragma once

#include <cstdint>
#include <string_view>

#include "message/active_message.h"

namespace vorla {

// Both keys run crc32_update from 0xFFFFFFFF without the final complement.
// MSGID key: over the msgid text (empty when the message has none).
std::uint32_t msgid_key(const ActiveMessage& m);
// Header key: over to_address and from_address in format_address form, from_name,
// to_name, date and subject, in this order, without terminators.
std::uint32_t header_key(const ActiveMessage& m);

// Whether an echo tag may name a dupe base: not empty, no '/', '\' or ':' in it,
// and no '.' in front, so that the file stays inside the dupe base directory.
bool dupe_tag_allowed(std::string_view tag);

// The work of IsDupe: whether the echomail message in memory is in its area's dupe
// base (dupe_cache), which learns it when it is not. False without a message or
// for a message without an echo tag a dupe base may have (dupe_tag_allowed):
// nothing is logged and no file is touched then.
bool current_message_is_dupe();

}  // namespace vorla
