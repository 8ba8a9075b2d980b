// Signal numbers, deferral while writing, and process exit.
#include <gtest/gtest.h>
#include <signal.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "platform/fs.h"
#include "platform/process.h"
#include "unit/platform/scratch.h"

namespace vorla::platform {
namespace {

using test_util::ScratchDir;

volatile std::sig_atomic_t g_last = 0;
volatile std::sig_atomic_t g_calls = 0;
volatile std::sig_atomic_t g_raise_inside = 0;  // signal the handler raises itself

void record(int design) {
  g_last = design;
  g_calls = g_calls + 1;
  if (g_raise_inside != 0) std::raise(g_raise_inside);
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
    std::raise(c.signo);  // delivered before raise returns
    EXPECT_EQ(g_calls, 1);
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

TEST_F(PlatformSignals, SignalDuringTheHandlerIsDropped) {
  g_raise_inside = SIGINT;
  std::raise(SIGTERM);  // handler runs in the signal context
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
  EXPECT_EQ(g_calls, 2);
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
