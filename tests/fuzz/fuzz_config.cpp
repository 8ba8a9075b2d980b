// Feeds arbitrary bytes to the configuration reader as a configuration file.
//
// The input is written to vorlA.cfg in a scratch home directory (also made the
// current directory, so that relative names falling back to "as given" stay there)
// and read with read_config. Every refusal is a FatalError; anything else escaping,
// a crash or a sanitizer report is a finding. Between inputs the process-wide
// configuration state is cleared and whatever the input created (new squish and JAM
// bases, nodelist indexes) is removed.
//
// The log is opened on /dev/null before each input, so that LOGFILE lines (which do
// nothing while a log is open) cannot create or append to files outside the scratch
// directory; the log writer and its include and exclude patterns still run. Area
// definitions with absolute base names can create files anywhere the process may
// write: run the fuzzer as an unprivileged user, e.g.
//   chown nobody corpus && setpriv --reuid=nobody --regid=nogroup --clear-groups \
//     build-fuzz/tests/fuzz/fuzz_config -close_fd_mask=3 -artifact_prefix=/abs/ corpus/
// (-close_fd_mask=3 keeps the designed error messages off the terminal).
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "config/areas.h"
#include "config/blocks.h"
#include "config/reader.h"
#include "config/settings.h"
#include "nodelist/nodelist_state.h"
#include "package/fatal.h"
#include "package/log.h"
#include "package/state.h"

namespace {

std::string g_home;  // ends with '/'

void clear_scratch() {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(g_home, ec)) {
    if (e.path().filename() == "vorlA.cfg") continue;
    std::filesystem::remove_all(e.path(), ec);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vorla-fuzz-config-XXXXXX";
  if (!mkdtemp(pattern.data())) abort();
  g_home = pattern + "/";
  if (chdir(g_home.c_str()) != 0) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen((g_home + "vorlA.cfg").c_str(), "wb");
  if (!f) abort();
  if (size && std::fwrite(data, 1, size, f) != size) abort();
  std::fclose(f);

  vorla::settings() = vorla::Settings();
  vorla::settings().chat = false;
  vorla::reset_areas();
  vorla::reset_config_reader();
  vorla::clear_blocks();
  vorla::nodelists().clear();
  vorla::DebugLog& log = vorla::debug_log_state();
  log.reset();
  if (!log.open("", "/dev/null")) abort();
  vorla::state().home_path = g_home;

  try {
    vorla::read_config(g_home, "vorlA.cfg");
  } catch (const vorla::FatalError&) {
    // A refused configuration: the designed end.
  }
  log.reset();
  clear_scratch();
  return 0;
}
