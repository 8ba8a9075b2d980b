// Signal numbers, deferral while writing, and process exit.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/fs.h"
#include "platform/process.h"
#include "unit/platform/scratch.h"

namespace vorla::platform {
namespace {

using test_util::ScratchDir;

std::atomic<int> g_last{0};
std::atomic<int> g_calls{0};
std::atomic<int> g_raise_inside{0};  // signal the handler raises itself
std::atomic<bool> g_on_main_thread{false};
const std::thread::id g_main_thread = std::this_thread::get_id();

void record(int design) {
  g_last = design;
  g_on_main_thread = std::this_thread::get_id() == g_main_thread;
  g_calls = g_calls + 1;
  if (g_raise_inside != 0) std::raise(g_raise_inside);
}

// A signal outside a region reaches the handler through the watcher thread, soon.
bool calls_reach(int n) {
  for (int waited = 0; waited < 5000 && g_calls.load() < n; waited += 5)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return g_calls.load() == n;
}

class PlatformSignals : public ::testing::Test {
 protected:
  void SetUp() override {
    g_last = 0;
    g_calls = 0;
    g_raise_inside = 0;
    install_signal_handlers(record);
  }
  void TearDown() override { install_signal_handlers(nullptr); }
};

TEST_F(PlatformSignals, DesignNumbers) {
  struct Case {
    int signo;
    int design;
  };
  const Case cases[] = {
      {SIGINT, kSigInterrupt}, {SIGTERM, kSigBreak}, {SIGHUP, kSigBreak}, {SIGABRT, kSigAbort}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signo);
    g_calls = 0;
    std::raise(c.signo);
    EXPECT_TRUE(calls_reach(1));
    EXPECT_EQ(g_last, c.design);
  }
  EXPECT_EQ(kSigInterrupt, 2);
  EXPECT_EQ(kSigBreak, 21);
  EXPECT_EQ(kSigAbort, 22);
}

TEST_F(PlatformSignals, DeferredUntilTheRegionEnds) {
  {
    DeferSignals defer;
    std::raise(SIGTERM);
    EXPECT_EQ(g_calls, 0) << "must wait for the write to complete";
  }
  EXPECT_EQ(g_calls, 1);
  EXPECT_EQ(g_last, kSigBreak);
  // The pending signal was used up: a new region delivers nothing.
  { DeferSignals defer; }
  EXPECT_EQ(g_calls, 1);
}

TEST_F(PlatformSignals, OnlyTheOutermostRegionDelivers) {
  {
    DeferSignals outer;
    {
      DeferSignals inner;
      std::raise(SIGINT);
    }
    EXPECT_EQ(g_calls, 0);
  }
  EXPECT_EQ(g_calls, 1);
  EXPECT_EQ(g_last, kSigInterrupt);
}

TEST_F(PlatformSignals, SeveralSignalsInOneRegionMakeOneCall) {
  {
    DeferSignals defer;
    std::raise(SIGHUP);
    std::raise(SIGINT);
    std::raise(SIGABRT);
  }
  EXPECT_EQ(g_calls, 1);
  EXPECT_EQ(g_last, kSigBreak);
}

// Outside a region the handler never runs in the signal context (it could deadlock
// on a lock the interrupted code holds) but on the watcher thread; inside one it
// runs on the caller's thread when the region ends.
TEST_F(PlatformSignals, HandlerRunsOutsideTheSignalContext) {
  std::raise(SIGTERM);
  ASSERT_TRUE(calls_reach(1));
  EXPECT_FALSE(g_on_main_thread);
  {
    DeferSignals defer;
    std::raise(SIGTERM);
  }
  EXPECT_EQ(g_calls, 2);
  EXPECT_TRUE(g_on_main_thread);
}

// The watcher waits while a region is open.
TEST_F(PlatformSignals, WatcherWaitsForTheOpenRegion) {
  std::atomic<bool> started{false};
  std::thread other([&] {
    started = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ::kill(::getpid(), SIGTERM);  // process-directed, outside the main thread's region
  });
  {
    DeferSignals defer;
    while (!started) std::this_thread::yield();
    other.join();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(g_calls, 0) << "the handler ran while a package call was open";
  }
  EXPECT_TRUE(calls_reach(1));
}

TEST_F(PlatformSignals, SignalDuringTheHandlerIsDropped) {
  g_raise_inside = SIGINT;
  std::raise(SIGTERM);  // the handler runs on the watcher and raises SIGINT there
  EXPECT_TRUE(calls_reach(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(g_calls, 1);
  EXPECT_EQ(g_last, kSigBreak);

  g_calls = 0;
  {
    DeferSignals defer;
    std::raise(SIGTERM);
  }  // handler runs from here, outside any signal context
  EXPECT_EQ(g_calls, 1);
  EXPECT_EQ(g_last, kSigBreak);

  g_raise_inside = 0;
  std::raise(SIGINT);  // and it can run again afterwards
  EXPECT_TRUE(calls_reach(2));
}

TEST_F(PlatformSignals, DefaultsComeBack) {
  install_signal_handlers(nullptr);
  struct sigaction sa;
  ASSERT_EQ(sigaction(SIGTERM, nullptr, &sa), 0);
  EXPECT_EQ(sa.sa_handler, SIG_DFL);
}

TEST(PlatformExit, FlushesStdioAndExitsWithTheCode) {
  ScratchDir dir;
  const std::string path = dir.at("out.txt");
  EXPECT_EXIT(
      {
        std::FILE* f = std::fopen(path.c_str(), "w");
        std::fputs("buffered, not yet written", f);
        exit_process(3);
      },
      ::testing::ExitedWithCode(3), "");
  EXPECT_EQ(dir.read("out.txt"), "buffered, not yet written");
}

void clean_up_and_exit(int) { exit_process(1); }

TEST(PlatformExit, BreakDuringAWriteEndsTheProcessAfterTheWrite) {
  ScratchDir dir;
  const std::string path = dir.at("base.dat");
  EXPECT_EXIT(
      {
        install_signal_handlers(clean_up_and_exit);
        File f;
        f.open(path, File::kCreate);
        {
          DeferSignals defer;
          f.write_at(0, "first half ", 11);
          std::raise(SIGTERM);
          f.write_at(11, "second half", 11);
        }
        std::exit(0);  // not reached
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(dir.read("base.dat"), "first half second half");
}

}  // namespace
}  // namespace vorla::platform
