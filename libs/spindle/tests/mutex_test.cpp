// Mutex cells, the lock primitive and the scoped lock.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "kthr.h"
#include "test_support.h"

using spindle_test::Settle;

namespace {

// Drives mutex cells from their two starting states: a null cell, which gets its mutex on first
// use and keeps it through Destroy, and a KTHR_MUTEX_NOT_CREATED cell, which holds one only
// between Create and Destroy. Tests that lock a null cell keep it in a static or take it from
// LazyCell, since its mutex is not freed. The rest covers exclusion between threads, release by a
// thread that is not the holder, and the KthrMutex guard, which locks a cell for a scope.
TEST(KthrMutexCell, ZeroCellIsReadyAndSurvivesDestroy) {
  static Kthr_Mutex cell = nullptr;
  kthr_MutexLock(&cell);
  ASSERT_NE(cell, nullptr);
  Kthr_Mutex made = cell;
  EXPECT_EQ(kthr_MutexTryLock(&cell), 0);
  kthr_MutexUnlock(&cell);
  kthr_MutexDestroy(&cell);  // a lazily made mutex is never freed
  EXPECT_EQ(cell, made);
  EXPECT_EQ(kthr_MutexTryLock(&cell), 1);
  kthr_MutexUnlock(&cell);
  EXPECT_EQ(kthr_MutexCreate(&cell), 0);
  EXPECT_EQ(cell, made);
}

TEST(KthrMutexCell, CreateDestroyCycle) {
  Kthr_Mutex cell = KTHR_MUTEX_NOT_CREATED;
  // The second round shows that Destroy puts the cell back into a state from which Create works
  // again.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(kthr_MutexCreate(&cell), 1);
    Kthr_Mutex made = cell;
    EXPECT_NE(made, KTHR_MUTEX_NOT_CREATED);
    EXPECT_EQ(kthr_MutexCreate(&cell), 0);
    EXPECT_EQ(cell, made);
    kthr_MutexDestroy(&cell);
    EXPECT_EQ(cell, KTHR_MUTEX_NOT_CREATED);
  }
  kthr_MutexDestroy(&cell);  // destroying a 1-cell does nothing
  EXPECT_EQ(cell, KTHR_MUTEX_NOT_CREATED);

  // A null cell counts as ready: Create reports 0 and neither call triggers the lazy creation.
  Kthr_Mutex zero = nullptr;
  EXPECT_EQ(kthr_MutexCreate(&zero), 0);
  EXPECT_EQ(zero, nullptr);
  kthr_MutexDestroy(&zero);
  EXPECT_EQ(zero, nullptr);
}

TEST(KthrMutexCell, NotCreatedCellIsNoMutex) {
  Kthr_Mutex cell = KTHR_MUTEX_NOT_CREATED;
  kthr_MutexLock(&cell);
  // A 0 here does not mean that somebody holds the lock; the cell simply has no mutex, and the
  // Lock before it returned without waiting.
  EXPECT_EQ(kthr_MutexTryLock(&cell), 0);
  kthr_MutexUnlock(&cell);
  EXPECT_EQ(cell, KTHR_MUTEX_NOT_CREATED);
}

TEST(KthrMutexCell, TryLockMakesExactlyOneAttempt) {
  Kthr_Mutex cell = KTHR_MUTEX_NOT_CREATED;
  ASSERT_EQ(kthr_MutexCreate(&cell), 1);
  EXPECT_EQ(kthr_MutexTryLock(&cell), 1);
  EXPECT_EQ(kthr_MutexTryLock(&cell), 0) << "not recursive, also for the holder";
  // Starts at -1 so that a 0 can only come from the other thread's attempt.
  int other = -1;
  std::thread([&] { other = kthr_MutexTryLock(&cell); }).join();
  EXPECT_EQ(other, 0);
  kthr_MutexUnlock(&cell);
  EXPECT_EQ(kthr_MutexTryLock(&cell), 1);
  kthr_MutexUnlock(&cell);
  kthr_MutexDestroy(&cell);
}

TEST(KthrMutexCell, UnlockOfZeroCellLeavesFreeMutex) {
  Kthr_Mutex &cell = spindle_test::LazyCell<Kthr_Mutex>();
  // Unlock as the very first call makes the mutex, and makes it free.
  kthr_MutexUnlock(&cell);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(kthr_MutexTryLock(&cell), 1);
  kthr_MutexUnlock(&cell);
}

TEST(KthrMutexCell, UnlockByAnotherThreadWakesBlockedLocker) {
  Kthr_Mutex cell = KTHR_MUTEX_NOT_CREATED;
  ASSERT_EQ(kthr_MutexCreate(&cell), 1);
  std::thread holder([&] { kthr_MutexLock(&cell); });
  holder.join();  // the mutex stays held by a thread that is gone

  std::atomic<int> acquired{0};
  std::thread waiter([&] {
    kthr_MutexLock(&cell);
    acquired.store(1);
    kthr_MutexUnlock(&cell);
  });
  // Gives the waiter time to block; without it the check could pass just because the waiter had
  // not started.
  Settle();
  EXPECT_EQ(acquired.load(), 0);
  kthr_MutexUnlock(&cell);  // not the holder: allowed
  waiter.join();
  EXPECT_EQ(acquired.load(), 1);
  kthr_MutexDestroy(&cell);
}

// Many threads hammer one 0-cell from the start: the lazy creation must hand
// every thread the same mutex, and the mutex must exclude.
TEST(KthrMutexCell, ContendedZeroCellExcludes) {
  for (int round = 0; round < 5; ++round) {
    Kthr_Mutex &cell = spindle_test::LazyCell<Kthr_Mutex>();
    long counter = 0;
    constexpr int kThreads = 8;
    constexpr int kIterations = 2000;
    // Holds the threads back until all are started, so that their first locks collide on the null
    // cell.
    spindle_test::Gate go;
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        go.Wait();
        for (int i = 0; i < kIterations; ++i) {
          kthr_MutexLock(&cell);
          // A plain read and write: if two threads got in together, updates could be lost and the
          // total would fall short of 8 * 2000 = 16000.
          counter = counter + 1;
          kthr_MutexUnlock(&cell);
        }
      });
    }
    go.Open();
    for (auto &t : threads) t.join();
    EXPECT_EQ(counter, long{kThreads} * kIterations);
  }
}

TEST(KthrMutexGuard, LocksForItsScope) {
  Kthr_Mutex &cell = spindle_test::LazyCell<Kthr_Mutex>();
  {
    KthrMutex guard(&cell);
    EXPECT_EQ(kthr_MutexTryLock(&cell), 0);
  }
  EXPECT_EQ(kthr_MutexTryLock(&cell), 1);
  kthr_MutexUnlock(&cell);
}

TEST(KthrMutexGuard, NullCellDoesNothing) {
  // Both the explicit Unlock and the destructor have to cope with the null cell.
  KthrMutex guard(nullptr);
  guard.Unlock();
}

TEST(KthrMutexGuard, EarlyUnlockIsNotRepeated) {
  Kthr_Mutex &cell = spindle_test::LazyCell<Kthr_Mutex>();
  {
    KthrMutex guard(&cell);
    guard.Unlock();
    EXPECT_EQ(kthr_MutexTryLock(&cell), 1);  // now held by the test, not the guard
  }
  // A second unlock by the guard's destructor would have freed the test's own lock, and this
  // attempt would return 1.
  EXPECT_EQ(kthr_MutexTryLock(&cell), 0) << "the guard released a lock it no longer held";
  kthr_MutexUnlock(&cell);
}

TEST(KthrMutexGuard, NeverCreatesANotCreatedCell) {
  Kthr_Mutex cell = KTHR_MUTEX_NOT_CREATED;
  { KthrMutex guard(&cell); }
  EXPECT_EQ(cell, KTHR_MUTEX_NOT_CREATED);
}

TEST(KthrThreadSafetyMode, IsAlwaysThreadSafe) { EXPECT_EQ(kthr_ThreadSafetyModeQuery(), 1); }

}  // namespace
