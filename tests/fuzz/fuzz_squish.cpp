// Squish bases are outside input: written by other tossers, damaged on disk, cut
// short by a crash. Writes the input as a base (data file and index), reads it
// whole through the back end, changes it (add, write back, delete, pack) and reads
// it again, checking what must hold of every message read; and runs the text
// splitter for storing over the input as a message text.
//
// Input layout: byte 0 is the mode (bit 0: change the base; bit 1: an echomail
// area for the text splitter); bytes 1-2 (little-endian) the length of the index
// file, which follows; the rest is the data file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bases/squish/squish_base.h"
#include "bases/squish/squish_store.h"
#include "bases/squish/squish_text.h"
#include "message/active_message.h"
#include "package/log.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

const std::string& scratch_base() {
  static const std::string path = [] {
    const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return std::string(dir) + "/fuzz_squish." + std::to_string(getpid());
  }();
  return path;
}

bool put(const std::string& name, std::string_view bytes) {
  std::FILE* f = std::fopen(name.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// Reads the whole base; the number of messages read.
std::size_t read_all(vorla::SquishBase& base, bool change) {
  vorla::HeldMessage held;
  vorla::ReadResult r;
  std::size_t n = 0;
  while (base.read_next("", held, r).ok()) {
    ++n;
    check(r.number >= 1);
    for (const std::string& line : held.text_lines) {
      check(!line.empty() && line.size() <= vorla::kMaxLineLength);
      check(line.find('\0') == std::string::npos);
    }
    if (!change) continue;
    if (n == 1) {
      base.kill();
    } else if (n == 2) {
      held.text_lines.push_back(std::string(300, 'x') + "\r");
      base.update(held.message, held.text_lines);
    } else if (n == 3) {
      held.text_lines.resize(1);
      base.update(held.message, held.text_lines);
    }
  }
  return n;
}

void split_text(std::string_view bytes) {
  vorla::TextLines lines = vorla::split_text_lines(bytes);
  std::string control, text;
  vorla::squish::text_to_sqbase(lines, control, text);
  check(control.empty() || control[0] == '\x01');
  check(control.find('\0') == std::string::npos && text.find('\0') == std::string::npos);
  // What is stored reads back as lines that store the same way again.
  vorla::TextLines again = vorla::squish::control_to_lines(control);
  vorla::TextLines body = vorla::split_text_lines(text);
  again.insert(again.end(), body.begin(), body.end());
  std::string control2, text2;
  vorla::squish::text_to_sqbase(again, control2, text2);
  // Control information holds no line ends; where a damaged text put a CR or LF
  // into it, it cannot come back the same.
  if (control.find_first_of("\r\n") != std::string::npos) return;
  check(control2 == control);
  // A second area line after the first is the one corner where the text changes.
  if (text.rfind("AREA:", 0) != 0) check(text2 == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  static const bool quiet = [] {
    vorla::debug_log_state().level = -1;
    return true;
  }();
  (void)quiet;
  const std::uint8_t mode = data[0];
  std::size_t index_length = data[1] | (data[2] << 8);
  std::string_view rest(reinterpret_cast<const char*>(data + 3), size - 3);
  if (index_length > rest.size()) index_length = rest.size();
  std::string_view index = rest.substr(0, index_length);
  std::string_view sqd = rest.substr(index_length);

  split_text(rest);

  const std::string& base = scratch_base();
  if (!put(base + ".sqd", sqd) || !put(base + ".sqi", index)) return 0;
  {
    vorla::SquishBase b;
    vorla::AreaContext c;
    c.path = base;
    std::size_t count = 0;
    if (b.select(c, count).ok()) {
      std::size_t n = read_all(b, (mode & 1) != 0);
      check(n <= count);
      if (mode & 1) {
        vorla::ActiveMessage m;
        m.to_name = "Sysop";
        long number = 0;
        b.add(m, {"\x01MSGID: 1:2/3 4\r", "Hi\r"}, number);
      }
      b.close(true);
    }
  }
  if (mode & 1) {
    vorla::squish::SquishStore store;
    vorla::squish::BaseHeader h;
    std::vector<vorla::squish::IndexRecord> records;
    if (store.open(base) && store.select(h, records)) store.pack("FUZZ", false);
    store.close();
    vorla::SquishBase again;
    vorla::AreaContext c;
    c.path = base;
    std::size_t count = 0;
    if (again.select(c, count).ok()) check(read_all(again, false) <= count);
  }
  for (const char* ext : {".sqd", ".sqi", ".sqj", ".sqd.pack", ".sqi.pack"})
    std::remove((base + ext).c_str());
  return 0;
}
