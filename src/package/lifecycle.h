// Package lifecycle: initialisation, registration with the interpreter, the
// process-wide clean-up and the abort path.
#pragma once

#include <string>

namespace vorla {

// The interpreter's function registry. The REXX glue implements it with
// RexxQueryFunction / RexxDeregisterFunction / RexxRegisterFunctionDll.
class FunctionRegistry {
 public:
  virtual ~FunctionRegistry() = default;
  // 0 when name is registered.
  virtual int query(const std::string& name) = 0;
  virtual int deregister(const std::string& name) = 0;
  virtual int register_dll(const std::string& name, const std::string& module,
                           const std::string& entry) = 0;
};
void set_function_registry(FunctionRegistry* registry);

struct FunctionEntry {
  const char* name;   // REXX name
  const char* entry;  // exported entry point
};
// The 66 triples of the registration table, in table order, without the end marker.
extern const FunctionEntry rexx_functions[];
extern const int rexx_function_count;

// One-time initialisation: home path, TZ, signals, configuration, log.
void init(const std::string& config_name);
// The work of InitVorla: once per process (a later call does nothing), prints the
// banner and a blank line, runs init with config_name, registers the functions and
// has cleanup run at process exit. Fatal when a registration fails.
void start_package(const std::string& config_name);
// Registers every table function; false (after logging) at the first failure.
bool RegisterRexxFunc();
void deregister_rexx_funcs();
// Write back, reset, dupe flush, deregistration, summary. Runs at most once at a
// time. The first InitVorla also has it run at process exit, unless it has run
// since (DeInitVorla, an abort), so a script that ends without DeInitVorla loses
// nothing.
void cleanup();
// The interrupt / break / abort handler: logs, cleans up, ends the process (exit 1).
[[noreturn]] void abort_handler(int design_signal);

// The banner line printed by the first InitVorla.
extern const char* const kBanner;

}  // namespace vorla
