// The REXX glue: the exported entry points of libvorla.so.
//
// Each entry point turns the interpreter's RXSTRING arguments into a Call, runs the
// core handler and copies the result back. Nothing else lives here: no exception
// crosses into the interpreter, and a fatal error ends the process after the
// clean-up, as the abort path does.
#define INCL_RXSHV
#define INCL_RXFUNC
#include <rexxsaa.h>

#include <cstring>
#include <exception>

#include "package/call.h"
#include "package/fatal.h"
#include "package/fatal_context.h"
#include "package/handlers.h"
#include "package/lifecycle.h"
#include "platform/process.h"

#define VORLA_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using vorla::Call;

class RexxPool final : public vorla::VariablePool {
 public:
  int fetch(const std::string& name, std::string& value, int& flags) override {
    SHVBLOCK b{};
    b.shvcode = RXSHV_SYFET;
    b.shvname.strptr = const_cast<char*>(name.data());
    b.shvname.strlength = name.size();
    b.shvvalue.strptr = nullptr;  // the interpreter allocates the value
    APIRET rc = RexxVariablePool(&b);
    flags = b.shvret;
    if (rc == 0 && b.shvvalue.strptr) value.assign(b.shvvalue.strptr, b.shvvalue.strlength);
    if (b.shvvalue.strptr) RexxFreeMemory(b.shvvalue.strptr);
    return static_cast<int>(rc);
  }

  int set(const std::string& name, const std::string& value, int& flags) override {
    SHVBLOCK b{};
    b.shvcode = RXSHV_SET;
    b.shvname.strptr = const_cast<char*>(name.data());
    b.shvname.strlength = name.size();
    b.shvvalue.strptr = const_cast<char*>(value.data());
    b.shvvalue.strlength = value.size();
    APIRET rc = RexxVariablePool(&b);
    flags = b.shvret;
    return static_cast<int>(rc);
  }

  int next(std::string& name, std::string& value, int& flags) override {
    SHVBLOCK b{};
    b.shvcode = RXSHV_NEXTV;
    APIRET rc = RexxVariablePool(&b);
    flags = b.shvret;
    if (rc == 0 && b.shvname.strptr) name.assign(b.shvname.strptr, b.shvname.strlength);
    if (rc == 0 && b.shvvalue.strptr) value.assign(b.shvvalue.strptr, b.shvvalue.strlength);
    if (b.shvname.strptr) RexxFreeMemory(b.shvname.strptr);
    if (b.shvvalue.strptr) RexxFreeMemory(b.shvvalue.strptr);
    return static_cast<int>(rc);
  }
};

class RexxRegistry final : public vorla::FunctionRegistry {
 public:
  int query(const std::string& name) override {
    return static_cast<int>(RexxQueryFunction(name.c_str()));
  }
  int deregister(const std::string& name) override {
    return static_cast<int>(RexxDeregisterFunction(name.c_str()));
  }
  int register_dll(const std::string& name, const std::string& module,
                   const std::string& entry) override {
    return static_cast<int>(
        RexxRegisterFunctionDll(name.c_str(), module.c_str(), entry.c_str()));
  }
};

void set_result(PRXSTRING ret, const std::string& text) {
  std::string r = text.substr(0, 255);
  if (!ret->strptr || ret->strlength < r.size() + 1) {
    char* p = static_cast<char*>(RexxAllocateMemory(r.size() + 1));
    if (!p) {
      ret->strlength = 0;
      return;
    }
    ret->strptr = p;
  }
  std::memcpy(ret->strptr, r.data(), r.size());
  ret->strptr[r.size()] = '\0';
  ret->strlength = r.size();
}

APIRET invoke(vorla::Handler handler, PCSZ name, ULONG argc, PRXSTRING argv, PRXSTRING ret) {
  // The whole call is one region: a signal arriving meanwhile is acted on once the
  // call is complete, and the clean-up of a signal that came between two calls
  // cannot run while this one is under way.
  vorla::platform::DeferSignals defer;
  static RexxRegistry registry;
  vorla::set_function_registry(&registry);
  RexxPool pool;
  Call call;
  call.name = name ? name : "";
  call.pool = &pool;
  call.args.reserve(argc);
  for (ULONG i = 0; i < argc; ++i) {
    // Arguments are texts: like every text field of the package they end at the
    // first NUL byte.
    if (argv[i].strptr)
      call.args.emplace_back(
          std::string(argv[i].strptr, strnlen(argv[i].strptr, argv[i].strlength)));
    else
      call.args.emplace_back(std::nullopt);
  }
  bool failed = false;
  try {
    handler(call);
  } catch (const vorla::FatalError& e) {
    // Printed and logged here, once, whatever depth it was thrown from.
    vorla::report_fatal(e);
    failed = true;
  } catch (const std::exception& e) {
    vorla::report_fatal(vorla::FatalError(call.name + ": " + e.what() + "\n",
                                          "\a" + call.name + ": " + e.what() + "\n"));
    failed = true;
  } catch (...) {
    vorla::report_fatal(vorla::FatalError(call.name + ": unknown error\n",
                                          "\a" + call.name + ": unknown error\n"));
    failed = true;
  }
  // The log names the place before the clean-up changes it.
  if (failed) {
    try {
      vorla::log_fatal_context(call.prefix());
    } catch (...) {
      // The log cannot be written: the abort below reports nothing more either.
    }
  }
  // Still inside the region, so no signal's clean-up can start beside this one.
  if (failed) vorla::abort_handler(vorla::platform::kSigAbort);
  set_result(ret, call.result);
  return static_cast<APIRET>(call.rc);
}

}  // namespace

#define VORLA_ENTRY(entry_name)                                                        \
  VORLA_EXPORT APIRET APIENTRY entry_name(PCSZ name, ULONG argc, PRXSTRING argv,      \
                                          PCSZ queue, PRXSTRING ret) {                 \
    return invoke(&vorla::fn_##entry_name, name, argc, argv, ret);                    \
  }

// One exported symbol per entry name; the alias row of the table shares its entry.
#define VORLA_FUNCTION(rexx_name, entry_name) VORLA_ENTRY(entry_name)
#define VORLA_ALIAS(rexx_name, entry_name)
#include "package/function_list.h"
#undef VORLA_ALIAS
#undef VORLA_FUNCTION
VORLA_ENTRY(InitVorla)
