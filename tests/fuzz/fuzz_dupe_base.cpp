// Dupe base files are outside input: written by other programs and other runs,
// cut short or damaged. Loads the input as a base file and checks what must hold
// of every base: whole records only, the records back byte for byte, every record
// found, and additions that keep the newest records in order within the limit,
// as a plain list of the records would.
//
// Input layout: byte 0 is the record limit (0 counts as 1); the rest is the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>
#include <string_view>

#include "files/dupe_base.h"
#include "files/dupe_format.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const long limit = data[0];
  std::string_view file(reinterpret_cast<const char*>(data + 1), size - 1);
  vorla::DupeBase base("ECHO", "ECHO.dup");
  base.load(file);
  const std::size_t whole = file.size() / vorla::kDupeRecordSize;
  check(base.count() == whole);
  check(base.image() == file.substr(0, whole * vorla::kDupeRecordSize));
  check(!base.changed());

  std::deque<vorla::DupeRecord> model;
  for (std::size_t i = 0; i < whole; ++i) {
    check(base.contains(vorla::dupe_key_of(base.at(i))));
    model.push_back(base.at(i));
  }
  // New records made from the file's bytes, each added as the design adds them.
  for (std::size_t i = 0; i + 12 <= file.size(); i += 12) {
    std::uint32_t h = static_cast<std::uint8_t>(file[i]), m = static_cast<std::uint8_t>(file[i + 1]);
    vorla::DupeRecord r = vorla::make_dupe_record(h, m, file.substr(i + 2, 10));
    bool held = false;
    for (const vorla::DupeRecord& x : model) held = held || vorla::dupe_key_of(x) == vorla::dupe_key_of(r);
    check(base.contains(vorla::dupe_key_of(r)) == held);
    if (held) continue;
    if (model.size() >= static_cast<std::size_t>(limit < 1 ? 1 : limit)) model.pop_front();
    model.push_back(r);
    base.add(r, limit);
    check(base.changed() && base.count() == model.size());
  }
  for (std::size_t i = 0; i < model.size(); ++i) check(base.at(i) == model[i]);
  return 0;
}
