// Signals and process exit.
//
// The package's clean-up runs from the signal handler, so a signal that arrives in
// the middle of a write must wait until the write is complete: DeferSignals marks
// such regions. All state shared with the handler is lock-free atomics.
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/process.h"

namespace vorla::platform {

namespace {

std::atomic<AbortHandler> g_handler{nullptr};
std::atomic<int> g_depth{0};      // open DeferSignals regions
std::atomic<int> g_pending{0};    // design number of a deferred signal, 0 if none
std::atomic<bool> g_running{false};  // the handler is running

static_assert(std::atomic<AbortHandler>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGABRT};

int design_number(int signo) {
  switch (signo) {
    case SIGINT: return kSigInterrupt;
    case SIGABRT: return kSigAbort;
    default: return kSigBreak;  // SIGTERM, SIGHUP
  }
}

// Calls the handler unless it is already running; a signal during the clean-up is
// dropped rather than starting a second clean-up over the first.
void dispatch(int design) {
  AbortHandler handler = g_handler.load();
  if (handler == nullptr) return;
  if (g_running.exchange(true)) return;
  handler(design);
  g_running.store(false);
}

extern "C" void on_signal(int signo) {
  int design = design_number(signo);
  if (g_depth.load() > 0) {
    int none = 0;
    g_pending.compare_exchange_strong(none, design);  // the first one counts
    return;
  }
  dispatch(design);
}

}  // namespace

void install_signal_handlers(AbortHandler handler) {
  g_handler.store(handler);
  g_pending.store(0);
  struct sigaction sa = {};
  if (handler == nullptr) {
    sa.sa_handler = SIG_DFL;
  } else {
    sa.sa_handler = on_signal;
    // Nothing is held back while the handler runs, not even the signal itself
    // (SA_NODEFER): a signal then that was merely blocked would be delivered once
    // the handler returns and run it a second time; arriving at once, it finds
    // the handler running and is dropped. The bookkeeping is all atomics, so
    // being interrupted by itself does it no harm.
    sa.sa_flags = SA_RESTART | SA_NODEFER;  // an interrupted write goes on
  }
  for (int s : kSignals) sigaction(s, &sa, nullptr);
}

DeferSignals::DeferSignals() { g_depth.fetch_add(1); }

DeferSignals::~DeferSignals() {
  // Signals are handled on this thread, so a handler runs to its end between two of
  // our instructions. A signal before the decrement is left pending and taken here;
  // one after it finds the depth at 0 and is acted on at once. No mask is needed
  // (this runs twice per package call, so it stays free of system calls).
  int pending = 0;
  if (g_depth.fetch_sub(1) == 1) pending = g_pending.exchange(0);
  if (pending != 0) dispatch(pending);
}

[[noreturn]] void exit_process(int code) {
  // exit(), not _exit(): static destructors run and every stdio stream (the log
  // among them) is flushed and closed.
  std::fflush(nullptr);
  std::exit(code);
}

}  // namespace vorla::platform
