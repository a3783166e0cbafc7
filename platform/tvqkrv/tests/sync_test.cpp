/*
 * Checks the mutex, event and thread classes, then the settings store, memory size and clock.
 * Waits of 0 or 1 ms test an event's state without stalling the run.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "tvq/Memory.h"
#include "tvq/Sync.h"

TEST(Mutex, IsRecursive) {
  TVQ::CMutex m;
  m.Lock();
  // The owning thread can take the lock again only if the mutex is recursive; two UnLock calls
  // then balance the two holds.
  EXPECT_TRUE(m.TryLock());
  EXPECT_TRUE(m.IsLocked());
  m.UnLock();
  m.UnLock();
  EXPECT_FALSE(m.IsLocked());
}

TEST(Event, AutoResetIsConsumedManualResetStays) {
  TVQ::CEvent autoEv;
  EXPECT_FALSE(autoEv.Wait(1));
  autoEv.Set();
  EXPECT_TRUE(autoEv.Wait(0));
  EXPECT_FALSE(autoEv.Wait(0)) << "one Set wakes one Wait";

  TVQ::CEvent manual(true);
  manual.Set();
  EXPECT_TRUE(manual.Wait(0));
  EXPECT_TRUE(manual.Wait(0));
  manual.Reset();
  EXPECT_FALSE(manual.Wait(0));
}

namespace {
class Counter : public TVQ::CThread {
 public:
  // Joins while Work and wake still exist; the base destructor would run after both are gone.
  ~Counter() override { Stop(true); }
  void Work() override {
    while (Run()) {
      ++loops;
      wake.Wait(1000);
    }
  }
  std::atomic<int> loops{0};
  TVQ::CEvent wake;
};
}  // namespace

TEST(Thread, RunsUntilStopped) {
  Counter t;
  ASSERT_TRUE(t.Spawn());
  EXPECT_FALSE(t.Spawn()) << "a running thread is not started twice";
  while (t.loops.load() == 0) std::this_thread::yield();
  EXPECT_TRUE(t.IsRunning());
  EXPECT_FALSE(t.AreThread());
  // The flag goes up before the wake-up. The other way round, Work could consume the event, still
  // see Run() true and sleep for up to another second.
  t.Stop(false);
  t.wake.Set();
  t.Stop(true);
  EXPECT_FALSE(t.IsRunning());
}

TEST(Config, KeepsTheLastValueOfEachKind) {
  TVQSetConfig(9001, int64_t{5});
  TVQSetConfig(9001, "text");
  int64_t n = 0;
  std::string s;
  EXPECT_FALSE(TVQGetConfig(9001, n));
  ASSERT_TRUE(TVQGetConfig(9001, s));
  EXPECT_EQ(s, "text");
  EXPECT_GT(TVQPhysicalMemorySize64(), 0u);
  const uint64_t t0 = TVQGetTimeStampMs();
  EXPECT_GE(TVQGetTimeStampMs(), t0);
}
