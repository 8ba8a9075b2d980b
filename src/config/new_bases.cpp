#include "config/new_bases.h"

#include <ctime>

#include "package/fatal.h"
#include "platform/fs.h"
#include "util/endian.h"
#include "util/text.h"

namespace vorla {

namespace {

// Squish base header, little-endian: 0 header length (16), 2 reserved (16),
// 4 number of messages, 8 highest message number, 12 skip count, 16 high water mark,
// 20 next UMSGID, 24 base name (80 bytes), 104 first frame, 108 last frame,
// 112 first free frame, 116 last free frame, 120 end of data, 124 maximum messages
// (all 32), 128 days to keep (16), 130 frame header size (16), 132 reserved to 256.
constexpr std::size_t kSqHeaderLength = 0;
constexpr std::size_t kSqNextUmsgid = 20;
constexpr std::size_t kSqEndOfData = 120;
constexpr std::size_t kSqFrameHeaderSize = 130;
constexpr std::uint16_t kSquishFrameHeaderBytes = 28;

// Creates one file of a new base with the given contents, unless a file of that
// name (in any spelling) exists already.
void create_base_file(const char* who, const std::string& name,
                      const std::vector<std::uint8_t>& contents) {
  if (platform::exists(name)) return;
  platform::File f;
  if (!f.open(name, platform::File::kCreateExclusive)) {
    std::string err = platform::last_error_text();
    fatal_after_error("create", name, err, strfmt("%s: error creating %s", who, name.c_str()));
  }
  if (!contents.empty() && !f.write_at(0, contents.data(), contents.size())) {
    std::string err = platform::last_error_text();
    f.close();
    // Leave no base file with a half header behind: the next definition would take
    // the base as partly missing or read a broken header.
    platform::remove_file(name);
    fatal_after_error("write", name, err, strfmt("%s: error wriing %s", who, name.c_str()));
  }
}

}  // namespace

std::vector<std::uint8_t> new_squish_base_header() {
  std::vector<std::uint8_t> h(kSquishBaseHeaderSize, 0);
  EncodeFixed16(&h[kSqHeaderLength], static_cast<std::uint16_t>(kSquishBaseHeaderSize));
  EncodeFixed32(&h[kSqNextUmsgid], 1);
  EncodeFixed32(&h[kSqEndOfData], static_cast<std::uint32_t>(kSquishBaseHeaderSize));
  EncodeFixed16(&h[kSqFrameHeaderSize], kSquishFrameHeaderBytes);
  return h;
}

void create_new_sqbase(const std::string& path) {
  const char* who = "create_new_sqbase";
  create_base_file(who, path + ".sqi", {});
  create_base_file(who, path + ".sqd", new_squish_base_header());
}

}  // namespace vorla
