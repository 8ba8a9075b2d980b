// An empty JAM base, created when an area definition names a base whose files are
// all missing.
#include <ctime>

#include "bases/jam/jam_base.h"
#include "package/fatal.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "util/text.h"

namespace vorla::jam {

namespace {

// Creates one file of the new base with contents, unless a file of that name (in
// any spelling) exists already. The file is written under a name of this process
// and linked into place, so that it appears whole or not at all; another process
// that creates the same base at the same moment wins the link and is not an error.
void create_base_file(const std::string& name, std::string_view contents) {
  if (platform::exists(name)) return;
  const std::string temp = name + "." + std::to_string(platform::process_id()) + ".new";
  platform::File f;
  if (!f.open(temp, platform::File::kCreate)) {
    std::string err = platform::last_error_text();
    fatal_after_error("create", name, err, strfmt("create_new_jambase: error creating %s", name.c_str()));
  }
  if ((!contents.empty() && !f.write_at(0, contents.data(), contents.size())) || !f.sync()) {
    std::string err = platform::last_error_text();
    f.close();
    // No base file with half a header is left behind to be read later.
    platform::remove_file(temp);
    fatal_after_error("write", name, err, strfmt("create_new_jambase: error wriing %s", name.c_str()));
  }
  f.close();
  bool linked = platform::link_new(temp, name);
  std::string err = platform::last_error_text();
  bool taken = !linked && platform::exists(name);
  platform::remove_file(temp);
  if (!linked && !taken)
    fatal_after_error("create", name, err, strfmt("create_new_jambase: error creating %s", name.c_str()));
}

}  // namespace

void create_new_jambase(const std::string& path) {
  create_base_file(path + ".jdt", {});
  create_base_file(path + ".jdx", {});
  // This package keeps no last-read records, but readers built on the common JAM
  // library refuse to open a base without the file (jamnntpd: "Could not get size
  // of messagebase").
  create_base_file(path + ".jlr", {});
  // The header file last: a base whose header file exists is complete.
  BaseHeaderBytes header =
      encode_base_header(new_base_header(static_cast<std::uint32_t>(std::time(nullptr))));
  create_base_file(path + ".jhr",
                   std::string_view(reinterpret_cast<const char*>(header.data()), header.size()));
}

}  // namespace vorla::jam
