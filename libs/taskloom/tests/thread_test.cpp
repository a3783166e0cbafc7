// Taskloom threads and the primal-thread executor.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>

#include "taskloom/Thread.h"

namespace tl = ostra::taskloom_ns;

namespace {

// Checks how a thread's end is recorded, that destruction waits, that a detached function runs,
// and how an executor takes over primal-thread calls. The first three tests keep their state local
// and synchronise by polling, destruction or an atomic. The last one changes process-wide state in
// a fixed order: unset, recording executor, empty executor.
struct EndCase {
  const char *name;
  boost::function<void()> f;
  bool threw;
  std::string message;
};

TEST(TaskloomThread, RecordsHowTheFunctionEnded) {
  const EndCase cases[] = {
      {"returns", [] {}, false, ""},
      {"throws_std", [] { throw std::runtime_error("x"); }, true, "x"},
      {"throws_other", [] { throw 42; }, true, ""},
      {"empty_function", boost::function<void()>(), true, "call to empty boost::function"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    tl::Thread thread(c.f);
    while (!thread.HasExited()) tl::Yield();
    EXPECT_EQ(thread.ThrewException(), c.threw);
    EXPECT_EQ(thread.GetExceptionMessage(), c.message);
  }
}

TEST(TaskloomThread, DestructorWaitsForTheFunction) {
  std::atomic<int> done{0};
  {
    // The 30 ms sleep keeps the function running when the scope closes, so a destructor that did
    // not wait would leave done at 0.
    tl::Thread thread([&] {
      tl::Sleep(30);
      done.store(1);
    });
  }
  EXPECT_EQ(done.load(), 1);
}

TEST(TaskloomStartThread, RunsDetached) {
  std::atomic<int> ran{0};
  tl::StartThread([&] {
    ran.store(1);
    ran.notify_all();
  });
  // Returns at once if ran is already 1, so a notification sent before this wait is not lost.
  ran.wait(0);
  EXPECT_EQ(ran.load(), 1);
}

// Executor tests last in this file: the executor cannot be unset.
TEST(TaskloomPrimalThread, RunsHereUntilAnExecutorIsSet) {
  // Repeating the tests within one process would otherwise fail the checks of the unset state.
  if (tl::PrimalThreadExecutorIsSet()) GTEST_SKIP() << "the executor was set by an earlier run in this process";
  std::thread::id ranOn;
  tl::RunInPrimalThread([&] { ranOn = std::this_thread::get_id(); });
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  EXPECT_THROW(tl::RunInPrimalThread(boost::function<void()>()), boost::bad_function_call);

  int handed = 0;
  boost::function<void()> pending;
  tl::SetPrimalThreadExecutor([&](const boost::function<void()> &f) {
    ++handed;
    pending = f;
  });
  EXPECT_TRUE(tl::PrimalThreadExecutorIsSet());
  bool ran = false;
  tl::RunInPrimalThread([&] { ran = true; });
  EXPECT_EQ(handed, 1);
  EXPECT_FALSE(ran) << "the executor decides when the function runs";
  pending();
  EXPECT_TRUE(ran);
  // An empty executor still counts as set, so the next call throws instead of falling back to
  // running here. It also replaces the lambda that refers to this test's locals.
  tl::SetPrimalThreadExecutor(tl::PrimalThreadExecutor());
  EXPECT_TRUE(tl::PrimalThreadExecutorIsSet());
  EXPECT_THROW(tl::RunInPrimalThread([] {}), boost::bad_function_call);
}

}  // namespace
