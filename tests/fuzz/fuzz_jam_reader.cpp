// JAM bases are outside input: three files written by any tosser, damaged on disk.
// Writes the input as a base, selects it and reads every message through the back
// end, checks what must hold of each message read, and that writing a message back
// and reading it again is stable: a second write back builds subfields of the same
// length (so repeated write backs never move a header for nothing), and from then
// on the same bytes.
//
// Input layout: two 16-bit little-endian lengths (index file, text file), then the
// index bytes, the text bytes, and the rest is the header file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bases/jam/jam_base.h"
#include "bases/jam/jam_message.h"
#include "config/settings.h"
#include "message/active_message.h"

namespace {

// Says which property failed before the crash report.
#define check(ok) \
  do { \
    if (!(ok)) { \
      std::fprintf(stderr, "fuzz_jam_reader: check failed at line %d: %s\n", __LINE__, #ok); \
      std::abort(); \
    } \
  } while (0)

const std::string& scratch_base() {
  static const std::string path = [] {
    const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return std::string(dir) + "/fuzz_jam_reader." + std::to_string(getpid());
  }();
  return path;
}

bool put(const std::string& name, const std::uint8_t* p, std::size_t n) {
  std::FILE* f = std::fopen(name.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(p, 1, n, f) == n;
  return std::fclose(f) == 0 && ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  static const bool configured = [] {
    vorla::settings().main_address = vorla::FidoAddress(2, 5020, 1, 0, "fidonet");
    vorla::settings().main_address_set = true;
    return true;
  }();
  (void)configured;
  std::size_t jdx_len = data[0] | (data[1] << 8), jdt_len = data[2] | (data[3] << 8);
  data += 4;
  size -= 4;
  if (jdx_len > size) jdx_len = size;
  if (jdt_len > size - jdx_len) jdt_len = size - jdx_len;
  const std::string base = scratch_base();
  if (!put(base + ".jdx", data, jdx_len) || !put(base + ".jdt", data + jdx_len, jdt_len) ||
      !put(base + ".jhr", data + jdx_len + jdt_len, size - jdx_len - jdt_len))
    return 0;

  vorla::jam::JamBase jam;
  vorla::AreaContext context;
  context.kind = 5;
  context.tag = "FUZZ";
  context.path = base;
  std::size_t count = 0;
  if (jam.select(context, count).ok()) {
    vorla::HeldMessage held;
    vorla::ReadResult result;
    long last = 0;
    for (int n = 0; n < 10000 && jam.read_next("fuzz", held, result).ok(); ++n) {
      check(result.number == last + 1);
      last = result.number;
      for (const std::string& line : held.text_lines)
        check(!line.empty() && line.size() <= vorla::kMaxLineLength);
      const vorla::jam::StoredMessage& stored = jam.stored();
      for (bool echomail : {false, true}) {
        // One write back and read, as a script's write back and the next run do.
        auto round = [&](const vorla::ActiveMessage& m, const vorla::TextLines& lines,
                         const vorla::jam::MessageHeader& h, const vorla::jam::JamOriginal& o,
                         vorla::jam::JamImage& img, vorla::ActiveMessage& m2,
                         vorla::TextLines& lines2, vorla::jam::JamOriginal& o2) {
          img = vorla::jam::message_to_jam(m, lines, h, echomail, &o, 0);
          vorla::jam::jam_to_message(img.header, img.subfields, img.text, m2, lines2, &o2);
        };
        vorla::jam::JamImage first, second, third;
        vorla::ActiveMessage m1, m2, m3;
        vorla::TextLines l1, l2, l3;
        vorla::jam::JamOriginal o1, o2, o3;
        round(held.message, held.text_lines, stored.original.header, stored.original, first, m1,
              l1, o1);
        round(m1, l1, first.header, o1, second, m2, l2, o2);
        round(m2, l2, second.header, o2, third, m3, l3, o3);
        check(second.subfield_bytes.size() == first.subfield_bytes.size());
        check(third.subfield_bytes == second.subfield_bytes);
        check(second.text == first.text && third.text == second.text);
        check(second.header.attribute == first.header.attribute);
        check(l3 == l2);
      }
    }
    jam.close(false);
  }
  for (const char* ext : {".jhr", ".jdt", ".jdx"}) std::remove((base + ext).c_str());
  return 0;
}
