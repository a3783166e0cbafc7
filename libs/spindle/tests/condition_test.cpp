// Predicate conditions and counting semaphores.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "kthr.h"
#include "test_support.h"

using spindle_test::Settle;

namespace {

// Runs the condition tests twice, once on a cell filled by an explicit create call and once on a
// cell left to be made on first use, then checks counting semaphores on cells of their own. The
// tests pair blocked threads with a signalling main thread and assert on return codes, flags and
// totals. Plain ints are changed by the test and setter callbacks handed to the condition calls,
// while atomics carry what the main thread polls from outside. A lost wake-up mostly shows as a
// join that does not return.
class ConditionTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam()) {
      cell_ = KTHR_CONDITION_NOT_CREATED;
      // A fatal failure in SetUp makes gtest skip the test body, so no test runs on a cell that
      // was not created.
      ASSERT_EQ(kthr_ConditionCreate(&cell_), 1);
    }
  }
  void TearDown() override {
    if (GetParam()) {
      kthr_ConditionDestroy(&cell_);
      EXPECT_EQ(cell_, KTHR_CONDITION_NOT_CREATED);
    }
  }
  Kthr_Condition owned_ = nullptr;
  // Must stay declared after owned_, because members are initialised in declaration order and this
  // reference may bind to it. In the lazy case owned_ stays unused.
  Kthr_Condition &cell_ = GetParam() ? owned_ : spindle_test::LazyCell<Kthr_Condition>();
};

// A null test function counts as a condition that already holds, so even a time-out of 0 reports
// 1. With flag back at 0 the no-wait form answers 0 instead of blocking.
TEST_P(ConditionTest, WaitReturnsAtOnceWhenTestHoldsOrIsNull) {
  int flag = 1;
  kthr_ConditionWait(&cell_, kthr_ConditionBooleanTestFunc, &flag);
  kthr_ConditionWait(&cell_, nullptr, nullptr);
  EXPECT_EQ(kthr_ConditionTimedWait(&cell_, nullptr, nullptr, 0), 1);
  EXPECT_EQ(kthr_ConditionTestNoWait(&cell_, nullptr, nullptr), 1);
  flag = 0;
  EXPECT_EQ(kthr_ConditionTestNoWait(&cell_, kthr_ConditionBooleanTestFunc, &flag), 0);
}

TEST_P(ConditionTest, SignalWithBooleanSetWakesWaiter) {
  int flag = 0;
  std::atomic<int> woke{0};
  std::thread waiter([&] {
    kthr_ConditionWait(&cell_, kthr_ConditionBooleanTestFunc, &flag);
    woke.store(1);
  });
  Settle();
  EXPECT_EQ(woke.load(), 0);
  kthr_ConditionSignal(&cell_, nullptr, nullptr);  // wakes it only to re-test
  Settle();
  EXPECT_EQ(woke.load(), 0);
  // The setter makes the flag 1 as part of the signal, so the woken waiter's next test succeeds.
  // The signal before it left the flag at 0, which is why the waiter stayed blocked.
  kthr_ConditionSignal(&cell_, kthr_ConditionBooleanSetFunc, &flag);
  waiter.join();
  EXPECT_EQ(woke.load(), 1);
  EXPECT_EQ(flag, 1);
}

TEST_P(ConditionTest, TimedWaitTimesOut) {
  int flag = 0;
  EXPECT_EQ(kthr_ConditionTimedWait(&cell_, kthr_ConditionBooleanTestFunc, &flag, 0), 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(kthr_ConditionTimedWait(&cell_, kthr_ConditionBooleanTestFunc, &flag, 40), 0);
  // Only a lower bound is checked, since a loaded machine may wake the thread much later than 40
  // ms.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(40));

  std::thread setter([&] {
    Settle();
    kthr_ConditionSignal(&cell_, kthr_ConditionBooleanSetFunc, &flag);
  });
  // The long limit keeps a slow setter thread from turning the expected 1 into a time-out result
  // of 0.
  EXPECT_EQ(kthr_ConditionTimedWait(&cell_, kthr_ConditionBooleanTestFunc, &flag, 60000), 1);
  setter.join();
}

struct BroadcastData {
  int flag = 0;
  std::atomic<int> testedFalse{0};
  std::atomic<int> passed{0};
};

// The failed tests are counted as well, so the main thread can tell when the waiters have looked
// at the flag and found it unset.
int countingTest(void *p) {
  auto *d = static_cast<BroadcastData *>(p);
  if (d->flag) {
    d->passed.fetch_add(1);
    return 1;
  }
  d->testedFalse.fetch_add(1);
  return 0;
}

TEST_P(ConditionTest, BroadcastWakesEveryWaiter) {
  BroadcastData data;
  std::vector<std::thread> waiters;
  waiters.reserve(3);
  for (int i = 0; i < 3; ++i) waiters.emplace_back([&] { kthr_ConditionWait(&cell_, countingTest, &data); });
  // A waiter counts itself under the guard in the same hold as its failed
  // test, so three failed tests mean three counted waiters.
  while (data.testedFalse.load() < 3) std::this_thread::yield();
  // Sent just once, so a waiter that this broadcast misses would leave its join below hanging.
  kthr_ConditionBroadcast(&cell_, kthr_ConditionBooleanSetFunc, &data.flag);
  for (auto &t : waiters) t.join();
  EXPECT_EQ(data.passed.load(), 3);
}

TEST_P(ConditionTest, BroadcastWithoutWaitersRunsSetter) {
  int flag = 0;
  kthr_ConditionBroadcast(&cell_, kthr_ConditionBooleanSetFunc, &flag);
  EXPECT_EQ(flag, 1);
}

struct Tokens {
  int available = 0;
  int taken = 0;
};

// Tests and consumes in one call: a successful test has already taken the token, so two waiters
// cannot both pass on the same one.
int takeToken(void *p) {
  auto *t = static_cast<Tokens *>(p);
  if (t->available == 0) return 0;
  --t->available;
  ++t->taken;
  return 1;
}

TEST_P(ConditionTest, EverySignalledTokenIsTakenOnce) {
  Tokens tokens;
  constexpr int kWaiters = 4;
  constexpr int kPerWaiter = 200;
  std::vector<std::thread> waiters;
  waiters.reserve(kWaiters);
  for (int i = 0; i < kWaiters; ++i)
    waiters.emplace_back([&] {
      for (int n = 0; n < kPerWaiter; ++n) kthr_ConditionWait(&cell_, takeToken, &tokens);
    });
  // Sends 4 * 200 = 800 tokens for 800 waits. A token signalled while nobody waits stays in
  // available, and a later wait takes it without sleeping.
  for (int n = 0; n < kWaiters * kPerWaiter; ++n)
    kthr_ConditionSignal(
        &cell_, [](void *p) { ++static_cast<Tokens *>(p)->available; }, &tokens);
  for (auto &t : waiters) t.join();
  EXPECT_EQ(tokens.taken, kWaiters * kPerWaiter);
  EXPECT_EQ(tokens.available, 0);
}

INSTANTIATE_TEST_SUITE_P(Cells, ConditionTest, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Created" : "Lazy"; });

TEST(KthrConditionCell, LazyConditionIsNeverDestroyed) {
  Kthr_Condition &cell = spindle_test::LazyCell<Kthr_Condition>();
  EXPECT_EQ(kthr_ConditionCreate(&cell), 0);
  // This call fills the lazy cell even though its null test needs no waiting; the pointer is then
  // compared across the destroy call, which must leave it unchanged.
  EXPECT_EQ(kthr_ConditionTestNoWait(&cell, nullptr, nullptr), 1);
  Kthr_Condition made = cell;
  ASSERT_NE(made, nullptr);
  kthr_ConditionDestroy(&cell);
  EXPECT_EQ(cell, made);
}

TEST(KthrSemaphore, CountsUnits) {
  Kthr_Semaphore cell = KTHR_SEMAPHORE_NOT_CREATED;
  ASSERT_EQ(kthr_SemaphoreCreate(&cell, 2), 1);
  // A second create on a filled cell is refused, and the two acquires that follow still find the
  // original 2 units.
  EXPECT_EQ(kthr_SemaphoreCreate(&cell, 2), 0);
  kthr_SemaphoreAcquire(&cell);
  kthr_SemaphoreAcquire(&cell);
  EXPECT_EQ(kthr_SemaphoreTryAcquire(&cell), 0);

  std::atomic<int> acquired{0};
  std::thread third([&] {
    kthr_SemaphoreAcquire(&cell);
    acquired.store(1);
  });
  Settle();
  EXPECT_EQ(acquired.load(), 0);
  kthr_SemaphoreRelease(&cell);
  third.join();
  EXPECT_EQ(acquired.load(), 1);
  kthr_SemaphoreDestroy(&cell);
  EXPECT_EQ(cell, KTHR_SEMAPHORE_NOT_CREATED);
}

// Creation is refused both for a 0-cell, which is reserved for lazy making, and for a negative
// count. Either way the cell keeps its previous value.
TEST(KthrSemaphore, RejectsBadCreation) {
  Kthr_Semaphore zero = nullptr;
  EXPECT_EQ(kthr_SemaphoreCreate(&zero, 1), 0);
  EXPECT_EQ(zero, nullptr);
  Kthr_Semaphore cell = KTHR_SEMAPHORE_NOT_CREATED;
  EXPECT_EQ(kthr_SemaphoreCreate(&cell, -1), 0);
  EXPECT_EQ(cell, KTHR_SEMAPHORE_NOT_CREATED);
}

TEST(KthrSemaphore, ZeroCellFirstReleasedHoldsOneUnitAndIsFreed) {
  Kthr_Semaphore cell = nullptr;
  kthr_SemaphoreRelease(&cell);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(kthr_SemaphoreTryAcquire(&cell), 1);
  EXPECT_EQ(kthr_SemaphoreTryAcquire(&cell), 0);
  kthr_SemaphoreDestroy(&cell);  // unlike conditions, lazily made ones are freed
  EXPECT_EQ(cell, KTHR_SEMAPHORE_NOT_CREATED);
}

TEST(KthrSemaphore, UnitsPassBetweenThreads) {
  // Starts as a 0-cell on purpose: consumers and the releasing main thread may all reach it first,
  // and they must end up sharing one semaphore.
  Kthr_Semaphore items = nullptr;
  constexpr int kConsumers = 4;
  constexpr int kPerConsumer = 500;
  std::atomic<int> consumed{0};
  std::vector<std::thread> consumers;
  consumers.reserve(kConsumers);
  for (int i = 0; i < kConsumers; ++i)
    consumers.emplace_back([&] {
      for (int n = 0; n < kPerConsumer; ++n) {
        kthr_SemaphoreAcquire(&items);
        consumed.fetch_add(1);
      }
    });
  for (int n = 0; n < kConsumers * kPerConsumer; ++n) kthr_SemaphoreRelease(&items);
  for (auto &t : consumers) t.join();
  EXPECT_EQ(consumed.load(), kConsumers * kPerConsumer);
  // All 2000 released units were consumed, so a unit left here would mean one was counted twice.
  EXPECT_EQ(kthr_SemaphoreTryAcquire(&items), 0);
  kthr_SemaphoreDestroy(&items);
}

// Two acquirers that alternate between spinning and sleeping while units
// arrive in pairs: every unit must reach an acquirer. A unit that reaches
// nobody shows as a round that does not finish.
TEST(KthrSemaphore, EveryUnitReachesAnAcquirer) {
  Kthr_Semaphore cell = KTHR_SEMAPHORE_NOT_CREATED;
  ASSERT_EQ(kthr_SemaphoreCreate(&cell, 0), 1);
  constexpr int kRounds = 2000;
  std::atomic<int> taken{0};
  std::atomic<bool> quit{false};
  auto acquirer = [&] {
    // The flag is read only between acquires, so an acquirer blocked at shutdown needs one more
    // unit before it can see it.
    while (!quit.load()) {
      kthr_SemaphoreAcquire(&cell);
      taken.fetch_add(1);
    }
  };
  std::thread a(acquirer), b(acquirer);
  bool stuck = false;
  for (int round = 0; round < kRounds && !stuck; ++round) {
    // Vary the gap so the acquirers are sometimes spinning, sometimes asleep.
    if (round % 8 == 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
    // The empty asm statement keeps the compiler from removing the delay loop. Round 9, for
    // example, spins 2 * 3000 = 6000 times here and 4 * 50 = 200 times between the two releases.
    for (int k = 0; k < (round % 7) * 3000; ++k) asm volatile("" ::: "memory");
    kthr_SemaphoreRelease(&cell);
    for (int k = 0; k < (round % 5) * 50; ++k) asm volatile("" ::: "memory");
    kthr_SemaphoreRelease(&cell);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Waits for the running total, 2 after round 0 and 8 after round 3, before going on. Otherwise
    // units of a later round could hide a missed wake-up in this one.
    while (taken.load() < 2 * (round + 1)) {
      if (std::chrono::steady_clock::now() > deadline) {
        stuck = true;
        // A non-fatal failure is needed here: returning early would destroy two joinable
        // std::thread objects, which terminates the program.
        ADD_FAILURE() << "a released unit reached no acquirer in round " << round;
        break;
      }
      std::this_thread::yield();
    }
  }
  // Must come before the two releases. An acquirer that takes one of these units then sees the
  // flag and leaves, so it cannot take the unit meant for the other.
  quit.store(true);
  kthr_SemaphoreRelease(&cell);
  kthr_SemaphoreRelease(&cell);
  a.join();
  b.join();
  kthr_SemaphoreDestroy(&cell);
}

}  // namespace
