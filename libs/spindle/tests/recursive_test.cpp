// Recursive mutexes, the thread-unsafe section and thread-safe mode
// callbacks.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "kthr.h"
#include "test_support.h"

using spindle_test::Gate;
using spindle_test::Settle;

namespace {

// Tests recursive mutexes, then the process-wide thread-unsafe section, then the callbacks for the
// change between one and several threads. The fixture runs each of its tests twice: with false on
// a null cell that is made at the first lock, with true on a cell that SetUp creates and TearDown
// destroys, so both kinds must behave alike. Ownership belongs to a thread, so exclusion is probed
// from helper threads, whose results come back in atomics or in locals read after a join. A test
// has to release every level it takes, above all in the section, which later tests share.
class RecursiveMutexTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam()) {
      cell_ = KTHR_RECURSIVE_MUTEX_NOT_CREATED;
      ASSERT_EQ(kthr_RecursiveMutexCreate(&cell_), 1);
    }
  }
  void TearDown() override {
    if (GetParam()) {
      kthr_RecursiveMutexDestroy(&cell_);
      EXPECT_EQ(cell_, KTHR_RECURSIVE_MUTEX_NOT_CREATED);
    }
  }
  // Asks from a new thread, because a try by the owner would succeed and add a level. A lock it
  // does get is released at once, so the probe leaves the mutex as it was.
  int TryLockElsewhere() {
    int r = -1;
    std::thread([&] {
      r = kthr_RecursiveMutexTryLock(&cell_);
      if (r == 1) kthr_RecursiveMutexUnlock(&cell_);
    }).join();
    return r;
  }
  Kthr_RecursiveMutex owned_ = nullptr;
  // A reference lets both variants share the test bodies. GetParam() can be used here because
  // GoogleTest sets the parameter before it constructs the fixture. In the created variant SetUp
  // writes through it into owned_.
  Kthr_RecursiveMutex &cell_ = GetParam() ? owned_ : spindle_test::LazyCell<Kthr_RecursiveMutex>();
};

TEST_P(RecursiveMutexTest, OtherThreadWaitsForLastLevel) {
  for (int i = 0; i < 3; ++i) kthr_RecursiveMutexLock(&cell_);
  EXPECT_EQ(kthr_RecursiveMutexIsLockedDebugOnly(&cell_), 3);
  EXPECT_EQ(kthr_RecursiveMutexIsLockedByThisThread(&cell_), 1);

  std::atomic<int> acquired{0};
  std::thread other([&] {
    kthr_RecursiveMutexLock(&cell_);
    acquired.store(1);
    EXPECT_EQ(kthr_RecursiveMutexIsLockedByThisThread(&cell_), 1);
    kthr_RecursiveMutexUnlock(&cell_);
  });
  // Releases two of the three levels. The other thread must still be waiting after each one, and
  // only the third unlock lets it in.
  for (int i = 0; i < 2; ++i) {
    kthr_RecursiveMutexUnlock(&cell_);
    Settle();
    EXPECT_EQ(acquired.load(), 0) << "after unlock " << i + 1;
  }
  kthr_RecursiveMutexUnlock(&cell_);
  other.join();
  EXPECT_EQ(acquired.load(), 1);
  EXPECT_EQ(kthr_RecursiveMutexIsLockedByThisThread(&cell_), 0);
}

TEST_P(RecursiveMutexTest, TryLockAddsLevelForOwnerOnly) {
  EXPECT_EQ(kthr_RecursiveMutexTryLock(&cell_), 1);
  EXPECT_EQ(kthr_RecursiveMutexTryLock(&cell_), 1);
  EXPECT_EQ(kthr_RecursiveMutexIsLockedDebugOnly(&cell_), 2);
  EXPECT_EQ(TryLockElsewhere(), 0);
  kthr_RecursiveMutexUnlock(&cell_);
  // One of two levels is gone, and the mutex still belongs to this thread.
  EXPECT_EQ(TryLockElsewhere(), 0);
  kthr_RecursiveMutexUnlock(&cell_);
  EXPECT_EQ(TryLockElsewhere(), 1);
}

TEST_P(RecursiveMutexTest, UnlockByNonOwnerChangesNothing) {
  kthr_RecursiveMutexLock(&cell_);
  std::thread([&] {
    kthr_RecursiveMutexUnlock(&cell_);
    EXPECT_EQ(kthr_RecursiveMutexIsLockedByThisThread(&cell_), 0);
  }).join();
  // The foreign unlock left both the depth and the owner as they were.
  EXPECT_EQ(kthr_RecursiveMutexIsLockedDebugOnly(&cell_), 1);
  EXPECT_EQ(kthr_RecursiveMutexIsLockedByThisThread(&cell_), 1);
  kthr_RecursiveMutexUnlock(&cell_);
  EXPECT_EQ(kthr_RecursiveMutexIsLockedDebugOnly(&cell_), 0);
}

// A thread whose first kthr call is a lock has no id yet: it gets one and
// then owns the mutex like any other thread.
TEST_P(RecursiveMutexTest, FirstCallOfNewThreadTakesFreeMutex) {
  kthr_RecursiveMutexLock(&cell_);  // the record exists from here on
  kthr_RecursiveMutexUnlock(&cell_);
  int owned = -1;
  int id = 0;
  int heldElsewhere = -1;
  std::thread([&] {
    kthr_RecursiveMutexLock(&cell_);
    owned = kthr_RecursiveMutexIsLockedByThisThread(&cell_);
    id = kthr_ThreadSelf();
    // A third thread tries while the new one holds the lock. It needs no unlock, since the attempt
    // is expected to fail.
    std::thread([&] { heldElsewhere = kthr_RecursiveMutexTryLock(&cell_); }).join();
    kthr_RecursiveMutexUnlock(&cell_);
  }).join();
  EXPECT_EQ(owned, 1);
  EXPECT_NE(id, 0);
  // An id equal to the main thread's would make the two threads look like one owner.
  EXPECT_NE(id, spindle_test::g_mainThreadId);
  EXPECT_EQ(heldElsewhere, 0);
  EXPECT_EQ(kthr_RecursiveMutexIsLockedDebugOnly(&cell_), 0);
  EXPECT_EQ(TryLockElsewhere(), 1);
}

// A locker that found the mutex held and waited holds exactly one level
// once it gets it, and nests from there.
TEST_P(RecursiveMutexTest, WaiterGetsOneLevel) {
  kthr_RecursiveMutexLock(&cell_);
  kthr_RecursiveMutexLock(&cell_);
  std::atomic<int> levels{-1};
  std::atomic<int> nested{-1};
  std::thread other([&] {
    kthr_ThreadSelf();  // has its id: only the wait goes the long way
    kthr_RecursiveMutexLock(&cell_);
    // Read by the holder before it nests, so a 1 shows that waiting did not count as an extra
    // level.
    levels.store(kthr_RecursiveMutexIsLockedDebugOnly(&cell_));
    kthr_RecursiveMutexLock(&cell_);
    nested.store(kthr_RecursiveMutexIsLockedDebugOnly(&cell_));
    kthr_RecursiveMutexUnlock(&cell_);
    kthr_RecursiveMutexUnlock(&cell_);
  });
  Settle();
  // Still the initial value: the other thread has not got past its first lock.
  EXPECT_EQ(levels.load(), -1);
  kthr_RecursiveMutexUnlock(&cell_);
  kthr_RecursiveMutexUnlock(&cell_);
  other.join();
  EXPECT_EQ(levels.load(), 1);
  EXPECT_EQ(nested.load(), 2);
  EXPECT_EQ(kthr_RecursiveMutexIsLockedDebugOnly(&cell_), 0);
  EXPECT_EQ(kthr_RecursiveMutexIsLockedByThisThread(&cell_), 0);
  EXPECT_EQ(TryLockElsewhere(), 1);
}

// Names the variants by parameter: false becomes Lazy and true becomes Created.
INSTANTIATE_TEST_SUITE_P(Cells, RecursiveMutexTest, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Created" : "Lazy"; });

TEST(RecursiveMutexCell, ZeroCellUnlockAndQueriesMakeNothing) {
  Kthr_RecursiveMutex &cell = spindle_test::LazyCell<Kthr_RecursiveMutex>();
  // Unlike the plain mutex, which is made even by an unlock, a null recursive cell stays null
  // here.
  kthr_RecursiveMutexUnlock(&cell);
  EXPECT_EQ(kthr_RecursiveMutexIsLockedByThisThread(&cell), 0);
  EXPECT_EQ(kthr_RecursiveMutexIsLockedDebugOnly(&cell), 0);
  kthr_RecursiveMutexDestroy(&cell);
  EXPECT_EQ(cell, nullptr);
}

TEST(RecursiveMutexCell, CreateOnlyFromNotCreated) {
  Kthr_RecursiveMutex &cell = spindle_test::LazyCell<Kthr_RecursiveMutex>();
  // A null cell is already usable, so there is nothing to create and the answer is 0.
  EXPECT_EQ(kthr_RecursiveMutexCreate(&cell), 0);
  kthr_RecursiveMutexLock(&cell);  // lazily made
  Kthr_RecursiveMutex made = cell;
  kthr_RecursiveMutexUnlock(&cell);
  kthr_RecursiveMutexDestroy(&cell);
  EXPECT_EQ(cell, made) << "a lazily made recursive mutex is never freed";
  EXPECT_EQ(kthr_RecursiveMutexCreate(&cell), 0);
}

TEST(RecursiveMutexGuard, HoldsOneLevel) {
  Kthr_RecursiveMutex &cell = spindle_test::LazyCell<Kthr_RecursiveMutex>();
  {
    KthrRecursiveMutex outer(&cell);
    {
      // The same thread locks again, so this adds a level instead of blocking; its destructor
      // takes back just that one.
      KthrRecursiveMutex inner(&cell);
      EXPECT_EQ(kthr_RecursiveMutexIsLockedDebugOnly(&cell), 2);
    }
    EXPECT_EQ(kthr_RecursiveMutexIsLockedDebugOnly(&cell), 1);
  }
  EXPECT_EQ(kthr_RecursiveMutexIsLockedDebugOnly(&cell), 0);
}

// The query answers for the calling thread, not for the section as a whole. A new thread that has
// not entered therefore gets 0 even while the caller is inside.
bool SectionHeldElsewhere() {
  int held = -1;
  std::thread([&] { held = kthr_GlobalRecursiveMutexIsLocked(); }).join();
  return held != 0;
}

TEST(ThreadUnsafeSection, NestsAndBelongsToOneThread) {
  kthr_ThreadUnsafeCodeExit();  // without an enter: nothing happens
  EXPECT_EQ(kthr_GlobalRecursiveMutexIsLocked(), 0);

  kthr_ThreadUnsafeCodeEnter();
  kthr_ThreadUnsafeCodeEnter();
  EXPECT_EQ(kthr_GlobalRecursiveMutexIsLocked(), 1);
  EXPECT_FALSE(SectionHeldElsewhere());
  kthr_ThreadUnsafeCodeExit();
  // One of two enters is still open, so the thread stays inside until the second exit.
  EXPECT_EQ(kthr_GlobalRecursiveMutexIsLocked(), 1);
  kthr_ThreadUnsafeCodeExit();
  EXPECT_EQ(kthr_GlobalRecursiveMutexIsLocked(), 0);
  kthr_ThreadUnsafeCodeExit();  // one exit too many changes nothing
  EXPECT_EQ(kthr_GlobalRecursiveMutexIsLocked(), 0);
}

TEST(ThreadUnsafeSection, ExitFromAnotherThreadLeavesNothing) {
  kthr_ThreadUnsafeCodeEnter();
  std::thread([] { kthr_ThreadUnsafeCodeExit(); }).join();
  // The other thread's exit did not release the level held here.
  EXPECT_EQ(kthr_GlobalRecursiveMutexIsLocked(), 1);
  kthr_ThreadUnsafeCodeExit();
  EXPECT_EQ(kthr_GlobalRecursiveMutexIsLocked(), 0);
}

// Many threads, each entering and leaving (also nested) many times: the
// section excludes them all, and the plain counter it guards adds up.
TEST(ThreadUnsafeSection, GuardsCounterUnderContention) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 20000;
  long counter = 0;
  // Counts the threads inside the section; a non-zero old value on entry means that two were in at
  // once.
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        kthr_ThreadUnsafeCodeEnter();
        if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
        // Nests on every third round, shifted by thread: thread 0 at i = 0, 3, 6 and thread 1 at i
        // = 2, 5, 8. Nested and plain entries thus compete with each other.
        if ((i + t) % 3 == 0) {
          kthr_ThreadUnsafeCodeEnter();
          ++counter;
          kthr_ThreadUnsafeCodeExit();
        } else {
          ++counter;
        }
        // Must come before the last exit. Afterwards another thread could enter, still see this
        // one counted and report a false overlap.
        inside.fetch_sub(1);
        kthr_ThreadUnsafeCodeExit();
      }
      if (kthr_GlobalRecursiveMutexIsLocked() != 0) overlaps.fetch_add(1);
    });
  }
  for (auto &th : threads) th.join();
  EXPECT_EQ(overlaps.load(), 0);
  // 4 * 20000 = 80000; the counter is a plain long, so a failure to exclude could lose increments.
  EXPECT_EQ(counter, long{kThreads} * kRounds);
  EXPECT_EQ(kthr_GlobalRecursiveMutexIsLocked(), 0);
}

TEST(ThreadUnsafeSection, ExcludesOtherThreads) {
  std::atomic<int> entered{0};
  // Declared outside the guards' scope because it can be joined only after they are gone; a join
  // inside would wait forever for a thread that is waiting for the section.
  std::thread other;
  {
    KthrMTUnsafeCode outer;
    {
      KthrMTUnsafeCode inner;
      other = std::thread([&] {
        KthrMTUnsafeCode guard;
        entered.store(1);
      });
      Settle();
      EXPECT_EQ(entered.load(), 0);
    }
    // The inner guard is gone but the outer one still holds a level, so the other thread must go
    // on waiting.
    Settle();
    EXPECT_EQ(entered.load(), 0) << "left the section before the outermost guard died";
    EXPECT_EQ(kthr_GlobalRecursiveMutexIsLocked(), 1);
  }
  other.join();
  EXPECT_EQ(entered.load(), 1);
  EXPECT_EQ(kthr_GlobalRecursiveMutexIsLocked(), 0);
}

// Global so that the capture-free callbacks can reach them. They are not reset, so the test
// compares against the values it found at its start.
std::atomic<int> g_multiCalls{0};
std::atomic<int> g_singleCalls{0};

TEST(ThreadSafeModeCallbacks, RunOnOneToTwoAndBack) {
  // A static initializer runs once per process, so repeating the test does not register the
  // callbacks again.
  static const bool registered = [] {
    kthr_RegisterThreadSafeModeCallbacks([] { g_multiCalls.fetch_add(1); }, [] { g_singleCalls.fetch_add(1); });
    return true;
  }();
  ASSERT_TRUE(registered);
  const int multi = g_multiCalls.load();
  const int single = g_singleCalls.load();
  // A thread registered by kthr_ThreadSelf counts for nothing, also when it
  // ends.
  std::thread([] { kthr_ThreadSelf(); }).join();
  EXPECT_EQ(g_multiCalls.load(), multi);
  EXPECT_EQ(g_singleCalls.load(), single);

  // Keeps the created thread alive while the counters are checked; otherwise it could end and
  // trigger the second callback too early.
  Gate release;
  const int id = kthr_ThreadCreate([](void *g) { static_cast<Gate *>(g)->Wait(); }, &release, 0);
  ASSERT_NE(id, 0);
  // The callback for the second thread has already run when kthr_ThreadCreate returns.
  EXPECT_EQ(g_multiCalls.load(), multi + 1);
  EXPECT_EQ(g_singleCalls.load(), single);
  release.Open();
  EXPECT_EQ(kthr_ThreadJoin(id), 0);
  EXPECT_EQ(g_multiCalls.load(), multi + 1);
  // Checked after the join, by which time the return to one thread has been reported.
  EXPECT_EQ(g_singleCalls.load(), single + 1);

  // And once more, to see the count came back to one exactly.
  const int again = kthr_ThreadCreate([](void *) {}, nullptr, 0);
  ASSERT_NE(again, 0);
  EXPECT_EQ(kthr_ThreadJoin(again), 0);
  EXPECT_EQ(g_multiCalls.load(), multi + 2);
  EXPECT_EQ(g_singleCalls.load(), single + 2);
}

}  // namespace
