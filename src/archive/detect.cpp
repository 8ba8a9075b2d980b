/*
 * Recognises an archive by its signature bytes, not by its name. Both detect_arctype variants
 * share one loop over the archiver list and differ only in the reader they pass in, a file or a
 * memory block. is_arcmail_name is separate and judges only the form of a name.
 */
#include "archive/detect.h"

#include <cctype>

#include "package/fatal.h"
#include "package/log.h"
#include "platform/fs.h"
#include "util/text.h"

namespace vorla {

namespace {

// The read of len bytes at the signature position of offset, through read.
template <class ReadAt>
const ArchiverDef* detect(std::uint64_t size, ReadAt read_at) {
  // The first match in list order wins when signatures overlap.
  for (const ArchiverDef& a : archivers()) {
    if (a.ident_offset < 0)
      debug_logf(4, "detect_arctype: seeking %ld bytes backward\n",
                 -static_cast<long>(a.ident_offset));
    else
      debug_logf(4, "detect_arctype: seeking %ld bytes forward\n",
                 static_cast<long>(a.ident_offset));
    std::int64_t pos = ident_position(a.ident_offset, size);
    std::string got(a.ident.size(), '\0');
    // The sign is tested before the cast, which would turn a negative position into a huge one.
    // With size 10, offset -1 gives position 10, so even one byte fails and the next archiver is
    // tried.
    if (pos < 0 || static_cast<std::uint64_t>(pos) + a.ident.size() > size ||
        !read_at(static_cast<std::uint64_t>(pos), got.data(), got.size())) {
      debug_log(4, "detect_arctype: read error\n");
      continue;
    }
    if (got == a.ident) return &a;
  }
  return nullptr;
}

}  // namespace

const ArchiverDef* detect_arctype(const std::string& path) {
  platform::File f;
  if (!f.open(path, platform::File::kRead)) {
    // Taken before logging, since later calls may change the system's last error.
    std::string err = platform::last_error_text();
    debug_logf(0, "error opening archive `%s'\n", path.c_str());
    report_system_error("open", path, err);
    return nullptr;
  }
  std::int64_t size = f.size();
  if (size < 0) return nullptr;
  return detect(static_cast<std::uint64_t>(size),
                [&](std::uint64_t pos, char* buf, std::size_t n) { return f.read_at(pos, buf, n); });
}

const ArchiverDef* detect_arctype_in(std::string_view data) {
  return detect(data.size(), [&](std::uint64_t pos, char* buf, std::size_t n) {
    // detect has already checked the range, so copy delivers all n bytes.
    data.copy(buf, n, static_cast<std::size_t>(pos));
    return true;
  });
}

bool is_arcmail_name(std::string_view name) {
  // The length test protects the fixed indexes below. The twelfth character is not checked.
  if (name.size() != 12 || name[8] != '.') return false;
  for (int i = 0; i < 8; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
  static const char* const kDays[] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};
  for (const char* d : kDays)
    if (iequals(name.substr(9, 2), d)) return true;
  return false;
}

}  // namespace vorla
