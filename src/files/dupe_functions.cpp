/*
 * Looks up the echomail message in memory in the dupe base that its own text names, passing the
 * cache two CRC keys and the msgid text.
 */
#include "files/dupe_functions.h"

#include <string>

#include "address/address.h"
#include "message/accessors.h"
#include "package/state.h"
#include "util/crc32.h"
#include "files/dupe_cache.h"

namespace vorla {

std::uint32_t msgid_key(const ActiveMessage& m) { return crc32_update(0xFFFFFFFFu, m.msgid); }

std::uint32_t header_key(const ActiveMessage& m) {
  // Fields run together without separators, so names "ab" and "c" give the same key as "a" and
  // "bc"; a changed order would no longer match keys learned before.
  std::uint32_t crc = 0xFFFFFFFFu;
  crc = crc32_update(crc, format_address(m.to_address));
  crc = crc32_update(crc, format_address(m.from_address));
  crc = crc32_update(crc, m.from_name);
  crc = crc32_update(crc, m.to_name);
  crc = crc32_update(crc, m.date);
  return crc32_update(crc, m.subject);
}

bool dupe_tag_allowed(std::string_view tag) {
  return !tag.empty() && tag.front() != '.' && tag.find_first_of("/\\:") == std::string_view::npos;
}

bool current_message_is_dupe() {
  // Without a message, or for netmail, there is nothing to check: nothing is
  // logged, no file is touched.
  if (state().current_message == 0) return false;
  const HeldMessage& held = held_message();
  std::string tag = echo_name(held.text_lines);
  if (!dupe_tag_allowed(tag)) return false;
  const ActiveMessage& m = held.message;
  return dupe_cache().is_dupe(tag, header_key(m), msgid_key(m), m.msgid);
}

}  // namespace vorla
