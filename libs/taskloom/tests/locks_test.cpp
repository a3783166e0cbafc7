// Taskloom locks.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "taskloom/Locks.h"
#include "test_support.h"

namespace tl = ostra::taskloom_ns;

namespace {

using spindle_test::Settle;

TEST(TaskloomMutex, Names) {
  EXPECT_EQ(tl::Mutex().GetName(), "Unnamed");
  EXPECT_EQ(tl::Mutex("m_Items").GetName(), "m_Items");
  EXPECT_EQ(tl::RecursiveMutex().GetName(), "Unnamed");
}

TEST(TaskloomMutex, SecondLockWaitsForEveryCopyOfTheFirst) {
  tl::Mutex mutex;
  // Both handles exist before the other thread starts, so dropping the first still leaves one that
  // holds the mutex.
  boost::shared_ptr<void> first = mutex.GetLock();
  boost::shared_ptr<void> copy = first;
  std::atomic<int> locked{0};
  std::thread other([&] {
    boost::shared_ptr<void> second = mutex.GetLock();
    locked.store(1);
  });
  first.reset();
  // Gives the other thread time to reach GetLock. A thread that is late also leaves 0 in locked,
  // so the pause is what lets a lock granted too early show up here.
  Settle();
  EXPECT_EQ(locked.load(), 0) << "a copy of the first handle is still alive";
  copy.reset();
  other.join();
  EXPECT_EQ(locked.load(), 1);
}

TEST(TaskloomMutex, HandleReleasedOnAnotherThreadUnlocks) {
  tl::Mutex mutex;
  boost::shared_ptr<void> handle = mutex.GetLock();
  // The lambda must be mutable, since reset changes its captured handle. The join ends the
  // unlocking thread before the next one asks for the mutex.
  std::thread([h = std::move(handle)]() mutable { h.reset(); }).join();
  EXPECT_FALSE(handle);  // NOLINT(bugprone-use-after-move): moved into the thread
  std::atomic<int> locked{0};
  std::thread([&] {
    boost::shared_ptr<void> again = mutex.GetLock();
    locked.store(1);
  }).join();
  EXPECT_EQ(locked.load(), 1);
}

TEST(TaskloomRecursiveMutex, NestedHandlesThenFreeForOthers) {
  tl::RecursiveMutex mutex;
  boost::shared_ptr<void> outer = mutex.GetLock();
  boost::shared_ptr<void> inner = mutex.GetLock();
  std::atomic<int> locked{0};
  std::thread other([&] {
    // Taken on another thread, because the owner may nest its handles, as outer and inner do; only
    // a different thread has to wait for both to go.
    boost::shared_ptr<void> h = mutex.GetLock();
    locked.store(1);
  });
  inner.reset();
  Settle();
  EXPECT_EQ(locked.load(), 0);
  outer.reset();
  other.join();
  EXPECT_EQ(locked.load(), 1);
}

TEST(TaskloomSemaphore, AcquireWaitsForRelease) {
  tl::Semaphore sem(0);
  std::atomic<int> acquired{0};
  std::thread waiter([&] {
    sem.Acquire();
    acquired.store(1);
  });
  Settle();
  EXPECT_EQ(acquired.load(), 0);
  sem.Release();
  waiter.join();
  EXPECT_EQ(acquired.load(), 1);
}

TEST(TaskloomSemaphore, DefaultHasOneUnitAndHugeCountsFail) {
  tl::Semaphore sem;
  sem.Acquire();  // would hang without the unit
  sem.Release();
  try {
    // 3000000000 fits a 32-bit unsigned int but lies above 2147483647, the largest signed one.
    tl::Semaphore tooBig(3000000000u);
    FAIL() << "no exception";
  } catch (const std::runtime_error &e) {
    EXPECT_STREQ(e.what(), "kthr_SemaphoreCreate failed");
  }
}

TEST(TaskloomCountedLock, WaitReturnsWhenNoHolderIsLeft) {
  tl::CountedLock lock;
  lock.Wait();  // no holder: at once
  // One call adds two holders, and the two Unlock(1) calls take them away singly: 2, then 1 with
  // the waiter still blocked, then 0.
  lock.Lock(2);
  std::atomic<int> waited{0};
  std::thread waiter([&] {
    lock.Wait();
    waited.store(1);
  });
  lock.Unlock(1);
  Settle();
  EXPECT_EQ(waited.load(), 0);
  std::thread([&] { lock.Unlock(1); }).join();  // the last holder leaves on another thread
  waiter.join();
  EXPECT_EQ(waited.load(), 1);
}

TEST(TaskloomCountedLock, UnlockBelowZeroThrows) {
  tl::CountedLock lock;
  try {
    lock.Unlock(1);
    FAIL() << "no exception";
  } catch (const std::runtime_error &e) {
    EXPECT_STREQ(e.what(), "CountedLock count < 0");
  }
  // The internal lock was released on the way out.
  lock.Lock(1);
}

}  // namespace
