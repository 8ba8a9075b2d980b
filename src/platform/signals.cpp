// Signals and process exit.
//
// The clean-up a signal starts allocates, writes files and takes library locks, so
// it never runs inside the signal handler itself:
//  - a signal that arrives inside a DeferSignals region (a package call) is left
//    pending and handed to the handler on the same thread when the region ends, so
//    a write in progress is completed first;
//  - a signal that arrives outside (the interpreter runs script code, perhaps in
//    the middle of malloc) is passed through a pipe to a watcher thread, which
//    runs the handler once no region is open. Running it in the signal context
//    could deadlock on a lock the interrupted code holds.
// Regions and the watcher exclude each other through one mutex.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/process.h"

namespace vorla::platform {

namespace {

std::atomic<AbortHandler> g_handler{nullptr};
std::atomic<int> g_depth{0};      // open DeferSignals regions
std::atomic<int> g_pending{0};    // design number of a deferred signal, 0 if none
std::atomic<bool> g_running{false};  // the handler is running
int g_pipe[2] = {-1, -1};            // signal handler -> watcher thread
std::atomic<bool> g_on_watcher_thread_set{false};
std::thread::id g_watcher_id;

// Held by the outermost open region and by the watcher while it runs the handler.
// Never destroyed: the process may end from either side while the other waits.
std::mutex& package_mutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}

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
  if (g_running.load()) return;  // the clean-up runs already: dropped
  int saved = errno;             // write() must not disturb the interrupted code
  unsigned char byte = static_cast<unsigned char>(design);
  if (::write(g_pipe[1], &byte, 1) != 1) {
    // No way to the watcher (cannot happen once it runs): act here after all.
    errno = saved;
    dispatch(design);
    return;
  }
  errno = saved;
}

void watch_signals() {
  for (;;) {
    unsigned char byte = 0;
    ssize_t got = ::read(g_pipe[0], &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got != 1) return;
    std::lock_guard<std::mutex> no_region_open(package_mutex());
    dispatch(byte);
  }
}

// Starts the watcher once for the life of the process.
void start_watcher() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (::pipe2(g_pipe, O_CLOEXEC) != 0) return;
    std::thread watcher([] {
      // The package's signals are for the interpreter's thread.
      sigset_t set;
      sigemptyset(&set);
      for (int s : kSignals) sigaddset(&set, s);
      pthread_sigmask(SIG_BLOCK, &set, nullptr);
      watch_signals();
    });
    g_watcher_id = watcher.get_id();
    g_on_watcher_thread_set.store(true);
    watcher.detach();
  });
}

}  // namespace

void install_signal_handlers(AbortHandler handler) {
  if (handler != nullptr) start_watcher();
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

DeferSignals::DeferSignals() {
  // Only the interpreter's thread opens regions, so the depth is its own.
  if (g_depth.load() == 0) package_mutex().lock();
  g_depth.fetch_add(1);
}

DeferSignals::~DeferSignals() {
  // Signals are handled on this thread, so a handler runs to its end between two of
  // our instructions. A signal before the decrement is left pending and taken here;
  // one after it finds the depth at 0 and is acted on at once. No mask is needed
  // (this runs twice per package call, so it stays free of system calls).
  if (g_depth.fetch_sub(1) != 1) return;
  int pending = g_pending.exchange(0);
  if (pending != 0) dispatch(pending);
  package_mutex().unlock();
}

[[noreturn]] void exit_process(int code) {
  std::fflush(nullptr);
  // From the watcher the interpreter's thread is still running: static destructors
  // must not run under it, so only the streams are flushed.
  if (g_on_watcher_thread_set.load() && std::this_thread::get_id() == g_watcher_id)
    ::_exit(code);
  // exit(), not _exit(): static destructors run and every stdio stream (the log
  // among them) is flushed and closed.
  std::exit(code);
}

}  // namespace vorla::platform
