// Feeds arbitrary bytes to the compress.cfg reader and to the signature detection.
//
// The input is written to compress.cfg in a scratch directory and read with
// read_compress_cfg; every refusal is a FatalError. Then the same bytes are taken
// as an archive and tested against the archivers read (if any) and a fixed set
// with signatures at the start, inside and counted from the end, in memory and
// through a file. A fresh package per input keeps the list from growing.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "archive/archivers.h"
#include "archive/detect.h"
#include "package/fatal.h"
#include "package/log.h"
#include "package/package.h"

namespace {

std::string g_dir;  // ends with '/'

void set_up() {
  if (!g_dir.empty()) return;
  char tmpl[] = "/tmp/vorla-fuzz-compress-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) abort();
  g_dir = std::string(tmpl) + "/";
}

void add(const char* name, int offset, std::string ident) {
  vorla::ArchiverDef a;
  a.name = name;
  a.ident_offset = offset;
  a.ident = std::move(ident);
  vorla::archivers().push_back(a);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  set_up();
  vorla::ScopedPackage package;
  vorla::debug_log_state().open("", "/dev/null");
  vorla::debug_log_state().level = 6;
  const std::string path = g_dir + "compress.cfg";
  std::string bytes(reinterpret_cast<const char*>(data), size);
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  try {
    vorla::read_compress_cfg(path);
  } catch (const vorla::FatalError&) {
  }
  add("ZIP", 0, "PK\x03\x04");
  add("END", -2, "\xfe");
  add("FAR", -23, "PK\x05\x06");
  add("LHA", 2, "-lh");
  add("LONG", 1, std::string(300, 'a'));
  const vorla::ArchiverDef* in_memory = vorla::detect_arctype_in(bytes);
  const vorla::ArchiverDef* on_disk = vorla::detect_arctype(path);
  if (in_memory != on_disk) abort();
  std::string program;
  for (const vorla::ArchiverDef& a : vorla::archivers()) {
    vorla::check_command(a, true, program);
    vorla::build_command(a.add, "p", "x.mo0", {"a.pkt", "b.pkt"});
    vorla::build_command(a.extract, "p", "x.mo0", {"*.*"});
  }
  vorla::debug_log_state().close();
  return 0;
}
