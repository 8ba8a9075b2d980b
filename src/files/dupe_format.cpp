/*
 * Builds the 40-byte dupe records and the keys they are compared by. Both builders cut the MSGID
 * text through stored_part, so a key made from a message equals the key read back from its record.
 */
#include "files/dupe_format.h"

#include <algorithm>

#include "util/endian.h"

namespace vorla {

namespace {

// The characters a record holds of text: up to the first NUL, at most 30.
std::string_view stored_part(std::string_view text) {
  std::size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  return text.substr(0, std::min(text.size(), kDupeTextChars));
}

}  // namespace

DupeKey make_dupe_key(std::uint32_t header_key, std::uint32_t msgid_key, std::string_view msgid) {
  DupeKey k;
  k.header_key = header_key;
  k.msgid_key = msgid_key;
  std::string_view part = stored_part(msgid);
  if (!part.empty()) std::memcpy(k.text.data(), part.data(), part.size());
  return k;
}

DupeRecord make_dupe_record(std::uint32_t header_key, std::uint32_t msgid_key,
                            std::string_view msgid) {
  // Zeroing the whole record first supplies the padding after a short text and the two last bytes,
  // which no text reaches.
  DupeRecord r{};
  EncodeFixed32(r.data() + kDupeHeaderKeyOffset, header_key);
  EncodeFixed32(r.data() + kDupeMsgidKeyOffset, msgid_key);
  std::string_view part = stored_part(msgid);
  if (!part.empty()) std::memcpy(r.data() + kDupeTextOffset, part.data(), part.size());
  return r;
}

DupeKey dupe_key_of(const DupeRecord& record) {
  const char* text = reinterpret_cast<const char*>(record.data() + kDupeTextOffset);
  // Going through make_dupe_key drops whatever follows the first NUL: a stored "abc", NUL, "xyz"
  // gives the same key text as "abc".
  return make_dupe_key(DecodeFixed32(record.data() + kDupeHeaderKeyOffset),
                       DecodeFixed32(record.data() + kDupeMsgidKeyOffset),
                       std::string_view(text, kDupeTextChars));
}

}  // namespace vorla
