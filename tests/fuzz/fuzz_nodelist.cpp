// Nodelist text is outside input: whatever a network distributes, cut short or
// damaged. Reads the input as a nodelist: every line is classified, never split,
// and offsets stay inside the text; then compiles it into a ver9idx, which must
// pass the loader's checks, and looks up every node the text lists.
#include <stdio.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "nodelist/nodelist_line.h"
#include "nodelist/v9_index.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

std::string scratch_dir() {
  static std::string dir = [] {
    char tmpl[] = "/tmp/fuzz_nodelist_XXXXXX";
    check(mkdtemp(tmpl) != nullptr);
    // The compiler reports on standard output.
    check(std::freopen("/dev/null", "w", stdout) != nullptr);
    return std::string(tmpl) + "/";
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  vorla::NodelistLines lines(text);
  std::string_view line;
  std::size_t offset = 0, last = 0, count = 0;
  while (lines.next(line, offset)) {
    check(offset >= last && offset + line.size() <= size);
    check(line.find('\n') == std::string_view::npos);
    if (count++) check(offset > last);
    last = offset;
    vorla::NodelistLine l = vorla::parse_nodelist_line(line);
    if (l.kind == vorla::NodelistKind::kSkip) check(line.size() < 2 || line.front() == ';');
  }

  const std::string dir = scratch_dir();
  // A plain write: the file is ours alone and need not survive a crash.
  std::FILE* f = std::fopen((dir + "list.txt").c_str(), "wb");
  check(f != nullptr);
  check(std::fwrite(text.data(), 1, text.size(), f) == text.size());
  check(std::fclose(f) == 0);
  std::optional<std::string> compiled = vorla::v9_compile({"list.txt"}, dir, 2, 50, 0);
  if (!compiled) return 0;
  std::optional<vorla::V9Index> index = vorla::V9Index::parse(*compiled);
  check(index.has_value());
  // Every net opened, and node 0 in it, is listed; so is every ordinary node seen
  // while a net of a known number is open (zone-free search).
  vorla::NodelistLines again(text);
  std::uint16_t net = 50;
  bool have_net = true;
  while (again.next(line, offset)) {
    vorla::NodelistLine l = vorla::parse_nodelist_line(line);
    if (vorla::opens_segment(l.kind)) {
      net = l.number;
      have_net = true;
    }
    if (!have_net || net == 0) continue;
    if (vorla::opens_segment(l.kind))
      check(index->search(0, net, 0, nullptr, nullptr, nullptr) >= 0);
    if (l.kind == vorla::NodelistKind::kNode || l.kind == vorla::NodelistKind::kHub)
      check(index->search(0, net, l.number, nullptr, nullptr, nullptr) >= 0);
  }
  return 0;
}
