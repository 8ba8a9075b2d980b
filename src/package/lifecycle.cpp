#include "package/lifecycle.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "bases/area_block.h"
#include "bases/cursor.h"
#include "bases/dispatch.h"
#include "bases/timestamps.h"
#include "config/areas.h"
#include "config/macros.h"
#include "config/paths.h"
#include "config/reader.h"
#include "config/settings.h"
#include "message/active_message.h"
#include "outbound/busy_flags.h"
#include "package/fatal.h"
#include "package/log.h"
#include "package/state.h"
#include "platform/process.h"
#include "files/dupe_cache.h"
#include "util/text.h"

namespace vorla {

const char* const kBanner = "vorlA 1.32 - REXX functions for FidoNet mail processing";

const FunctionEntry rexx_functions[] = {
#define VORLA_FUNCTION(rexx_name, entry_name) {#rexx_name, #entry_name},
#include "package/function_list.h"
#undef VORLA_FUNCTION
};
const int rexx_function_count = sizeof rexx_functions / sizeof rexx_functions[0];

namespace {

FunctionRegistry* g_registry = nullptr;
void on_abort_signal(int design_signal);
bool g_cleaning = false;
bool g_cleaned_up = false;  // the clean-up has run (DeInitVorla or an abort)

// A script that ends without DeInitVorla (exit, a syntax error) gets its clean-up
// here, once. The interpreter is going away: nothing is deregistered.
void cleanup_at_exit() {
  if (!state().initialised || g_cleaned_up) return;
  platform::DeferSignals defer;
  set_function_registry(nullptr);
  try {
    cleanup();
  } catch (...) {
    // The log cannot be written: nothing more can be done at exit.
  }
}

// TZ is taken as it is when it names a zone (":..." or a path) or passes the
// classic check: at least 4 characters and a digit at index 3, or at index 4
// after a sign at index 3. Unset means the system's zone.
bool tz_acceptable(const std::string& tz) {
  if (!tz.empty() && (tz[0] == ':' || tz.find('/') != std::string::npos)) return true;
  if (tz.size() < 4) return false;
  std::size_t i = (tz[3] == '+' || tz[3] == '-') ? 4 : 3;
  return i < tz.size() && tz[i] >= '0' && tz[i] <= '9';
}

}  // namespace

void set_function_registry(FunctionRegistry* registry) { g_registry = registry; }

void init(const std::string& config_name) {
  PackageState& st = state();
  st.start_time = std::time(nullptr);

  std::string home;
  if (platform::get_env("VORLA", home)) {
    home = cut(home, 127);
    std::string checked = home;
    if (check_dir(checked)) {  // an empty value passes: the current directory
      st.home_path = checked;
    } else {
      std::printf("incorrect path in VORLA variable `%s', \nassuming the current dir\n",
                  home.c_str());
      st.home_path.clear();
    }
  }

  std::string tz_message;
  std::string tz;
  if (platform::get_env("TZ", tz) && !tz_acceptable(tz)) {
    platform::set_env("TZ", "MSK-3DST");
    tz_message = "TZ not set or of incorrect format, setting `TZ=MSK-3DST'\n";
  }
  platform::take_up_time_zone();

  platform::install_signal_handlers(&on_abort_signal);
  reset_globals(0);
  settings().main_address = FidoAddress();
  settings().main_address_set = false;
  debug_logf(4, "VorlaPath: `%s'\n", st.home_path.c_str());
  read_config(st.home_path, config_name);

  DebugLog& log = debug_log_state();
  if (!log.is_open() && !log.open(st.home_path, "vorlA.log")) {
    throw FatalError("", "\acan't open logfile : `vorlA.log'\n");
  }
  debug_log(1, "Configuration read\n");
  if (!tz_message.empty()) debug_log(0, tz_message);
}

bool RegisterRexxFunc() {
  debug_log(0, "Registering REXX functions\n");
  int count = 0;
  for (int i = 0; i < rexx_function_count; ++i) {
    const FunctionEntry& f = rexx_functions[i];
    if (!g_registry) return false;
    if (g_registry->query(f.name) == 0) {
      debug_log(6, "before RexxDeregisterFunction()\n");
      g_registry->deregister(f.name);
      debug_log(6, "after RexxDeregisterFunction()\n");
    }
    debug_log(6, "before RexxRegisterFunctionDll()\n");
    int rc = g_registry->register_dll(f.name, "vorla", f.entry);
    if (rc != 0) {
      debug_logf(0, "RegisterREXX: error registering REXX function `%s', err %d\n", f.name, rc);
      return false;
    }
    debug_logf(4, "%s, rc=%d\n", f.name, 0);
    ++count;
  }
  debug_logf(4, "RegisterREXX: total registered: %d functions\n", count);
  return true;
}

void deregister_rexx_funcs() {
  debug_log(0, "DeRegistering REXX functions\n");
  if (!g_registry) return;
  for (int i = 0; i < rexx_function_count; ++i) g_registry->deregister(rexx_functions[i].name);
}

void cleanup() {
  if (g_cleaning) return;
  g_cleaning = true;
  PackageState& st = state();
  end_progress_line();
  write_back_message();
  debug_log(2, "doing cleanup...\n");
  reset_globals(area_block().kind);
  outbound::release_busy_flags();
  dupe_cache().flush_dupes();
  deregister_rexx_funcs();
  debug_log_state().close_with_summary(static_cast<long>(std::time(nullptr) - st.start_time),
                                       st.messages_read, st.messages_written);
  timestamp_list().clear();
  g_cleaning = false;
  g_cleaned_up = true;
}

namespace {

bool g_aborting = false;

// The handler installed for the signals: a signal that arrives while the clean-up
// of an earlier abort runs is dropped, so that clean-up completes its writes.
void on_abort_signal(int design_signal) {
  if (g_aborting) return;
  abort_handler(design_signal);
}

}  // namespace

void abort_handler(int design_signal) {
  if (!g_aborting) {
    g_aborting = true;
    try {
      if (design_signal == platform::kSigInterrupt || design_signal == platform::kSigBreak ||
          design_signal == platform::kSigAbort)
        debug_log(0, "program aborted \n");
      else
        debug_log(0, "unknown exception occurred, aborting\n");
      cleanup();
    } catch (...) {
      // A failure inside the clean-up (the log cannot be written) ends it here.
    }
  }
  platform::exit_process(1);
}

// --- The start of the package ------------------------------------------------

void start_package(const std::string& config) {
  PackageState& st = state();
  if (st.initialised) return;
  std::printf("%s\n\n", kBanner);
  std::fflush(stdout);
  debug_log(6, "before init()\n");
  init(config);
  debug_log(6, "after init()\n");
  debug_log(6, "before RegisterRexxFunc(1)\n");
  if (!RegisterRexxFunc()) throw FatalError("", "");
  debug_log(6, "after RegisterRexxFunc(1)\n");
  st.initialised = true;
  // Registered once every record the clean-up uses exists (the timestamp file
  // included), so that none is destroyed at exit before the clean-up has run.
  static const bool at_exit = (timestamp_file_open(), std::atexit(cleanup_at_exit) == 0);
  (void)at_exit;
}

}  // namespace vorla
