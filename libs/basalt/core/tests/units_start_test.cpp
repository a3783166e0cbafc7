// The first lookups of a process: threads that find the unit chain empty
// all read the units file, and the first chain stored is the one every
// thread ends up with. This test needs a process of its own, where no
// lookup ran before. The workers are not toolkit threads, so each frees
// its per-thread toolkit data before it ends.
#include "kcvt.h"
#include "kthr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(UnitsStart, ConcurrentFirstLookupsShareOneChain) {
  constexpr int kThreads = 8;
  std::atomic<int> ready{0};
  std::vector<const Kcvt_Unit *> meters(kThreads), feet(kThreads);
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      ++ready;
      while (ready.load() < kThreads) std::this_thread::yield();
      meters[i] = kcvt_UnitSetByName(KTXT_T("meters"), nullptr);
      feet[i] = kcvt_UnitSetByName(KTXT_T("feet"), nullptr);
      kthr_ThreadSpecificDataCallbacksExecute();
    });
  }
  for (auto &t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    ASSERT_NE(meters[i], nullptr);
    EXPECT_EQ(meters[i], meters[0]);
    EXPECT_EQ(feet[i], feet[0]);
  }
  // Both units lie in the one chain, meters before feet.
  const Kcvt_Unit *u = meters[0];
  while (u && u != feet[0]) u = u->next;
  EXPECT_EQ(u, feet[0]);
  // Numeric units added from several threads at once are added once.
  std::vector<const Kcvt_Unit *> scale(kThreads);
  threads.clear();
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      scale[i] = kcvt_UnitSetByName(KTXT_T("2540"), nullptr);
      kthr_ThreadSpecificDataCallbacksExecute();
    });
  for (auto &t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) EXPECT_EQ(scale[i], scale[0]);
}

}  // namespace
