// Futures and thread pools.
#include <gtest/gtest.h>

#include <atomic>
#include <boost/make_shared.hpp>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "taskloom/Future.h"
#include "taskloom/Thread.h"
#include "taskloom/ThreadPool.h"
#include "test_support.h"

namespace tl = ostra::taskloom_ns;

namespace {

// The threads' one-shot gate and settling pause (Spindle's test helpers).
using spindle_test::Gate;
using spindle_test::Settle;

// Collects entries from worker threads in the order they were added. Get hands out a copy made
// under the lock, so the caller can compare it without holding anything.
struct Log {
  std::mutex lock;
  std::vector<std::string> order;
  void Add(const std::string &s) {
    std::lock_guard<std::mutex> hold(lock);
    order.push_back(s);
  }
  std::vector<std::string> Get() {
    std::lock_guard<std::mutex> hold(lock);
    return order;
  }
};

// A future that can be marked ready twice, to see the second refused.
class TwiceFuture : public tl::FutureBase {
 public:
  // Does no work but the marking, so the test alone decides when the joiners are let go.
  void operator()() override { MarkAsReady(); }
  void Again() { MarkAsReady(); }
};

TEST(TaskloomFuture, BecomesReadyOnceAndWakesEveryJoiner) {
  auto future = boost::make_shared<TwiceFuture>();
  EXPECT_FALSE(future->IsReady());
  std::vector<std::thread> joiners;
  joiners.reserve(3);
  std::atomic<int> joined{0};
  for (int i = 0; i < 3; ++i)
    joiners.emplace_back([&] {
      future->Join();
      joined.fetch_add(1);
    });
  // Lets the three threads reach Join, so that the call below has to wake waiting threads and not
  // just answer late ones.
  Settle();
  EXPECT_EQ(joined.load(), 0);
  (*future)();
  for (auto &t : joiners) t.join();
  EXPECT_EQ(joined.load(), 3);
  EXPECT_TRUE(future->IsReady());
  EXPECT_FALSE(future->HasFailed());
  // Joining a future that is already ready must return without another marking, or the test would
  // hang here.
  future->Join();
  try {
    future->Again();
    FAIL() << "no exception";
  } catch (const std::logic_error &e) {
    EXPECT_STREQ(e.what(), "Future object marked as ready more than once.");
  }
}

TEST(TaskloomFuture, ThrowingWorkMakesItReadyInFailedState) {
  tl::FutureVoid future([] { throw std::runtime_error("bad input"); });
  // A direct call does both things: it records the failure in the future and still passes the
  // exception on to the caller.
  EXPECT_THROW(future(), std::runtime_error);
  EXPECT_TRUE(future.IsReady());
  EXPECT_TRUE(future.HasFailed());
  EXPECT_EQ(future.GetFailureMessage(), "bad input");
  // A failed future counts as ready, so Join returns here too.
  future.Join();

  // An empty function is accepted by the constructor; the failure comes only with the call, and
  // its message is the one boost gives the exception.
  tl::FutureVoid empty{boost::function<void()>()};
  EXPECT_THROW(empty(), boost::bad_function_call);
  EXPECT_EQ(empty.GetFailureMessage(), "call to empty boost::function");
}

TEST(TaskloomThreadPool, FutureOnPoolSetsFlag) {
  tl::ThreadPool pool;
  std::atomic<int> flag{0};
  auto future = boost::make_shared<tl::FutureVoid>([&] { flag.store(1); });
  pool.AddWorkItem(future);
  future->Join();
  EXPECT_EQ(flag.load(), 1);
  EXPECT_TRUE(future->IsReady());
  pool.Join();
}

TEST(TaskloomThreadPool, ThrowingItemIsDroppedAndFutureFails) {
  // With a limit of one thread, the good item can run only if the pool carries on after the bad
  // one threw.
  tl::ThreadPool pool(1);
  auto bad = boost::make_shared<tl::FutureVoid>([] { throw std::runtime_error("boom"); });
  std::atomic<int> later{0};
  auto good = boost::make_shared<tl::FutureVoid>([&] { later.store(1); });
  pool.AddWorkItem(bad);
  pool.AddWorkItem(good);
  bad->Join();  // does not hang
  good->Join();
  EXPECT_TRUE(bad->HasFailed());
  EXPECT_EQ(bad->GetFailureMessage(), "boom");
  EXPECT_EQ(later.load(), 1);
  pool.Join();
}

TEST(TaskloomThreadPool, LimitsThreads) {
  tl::ThreadPool pool(2);
  Gate gate;
  std::atomic<int> started{0}, active{0}, peak{0};
  std::vector<boost::shared_ptr<tl::FutureVoid>> items;
  for (int i = 0; i < 5; ++i) {
    items.push_back(boost::make_shared<tl::FutureVoid>([&] {
      started.fetch_add(1);
      // fetch_add answers the count before this item, so the one added here includes the item
      // itself.
      const int now = active.fetch_add(1) + 1;
      int seen = peak.load();
      // Raises peak to now unless it is already as high. With now = 2 and seen = 1 the exchange
      // stores 2; if another thread stored 2 first, the failed exchange loads that into seen and
      // the loop ends.
      while (now > seen && !peak.compare_exchange_weak(seen, now)) {
      }
      // Each running item keeps its thread here until the gate opens, so started counts the
      // threads at work and not items finished quickly one after another.
      gate.Wait();
      active.fetch_sub(1);
    }));
    pool.AddWorkItem(items.back());
  }
  while (started.load() < 2) tl::Yield();
  // Two items are running by now; the pause gives a third thread, if the pool wrongly started one,
  // time to show in started.
  Settle();
  EXPECT_EQ(started.load(), 2) << "only two threads may run";
  EXPECT_LE(pool.GetThreadCount(), 2u);
  // Only items still waiting are counted: five added less the two held at the gate leaves three.
  EXPECT_EQ(pool.GetWorkItemCount(), 3u);
  gate.Open();
  pool.Join();
  // Exactly 2 is certain here, as the first two items were held at the gate together.
  EXPECT_EQ(peak.load(), 2);
  for (const auto &item : items) EXPECT_TRUE(item->IsReady());
  // The queue has run empty: the idle threads retire and the count falls
  // back to 0. The bound only keeps a broken pool from hanging the test.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (pool.GetThreadCount() != 0 && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(pool.GetThreadCount(), 0u) << "threads stay after the queue ran empty";
  EXPECT_EQ(pool.GetItemCount(), 0u);
}

TEST(TaskloomThreadPool, ServesFirstInFirstOut) {
  tl::ThreadPool pool(1);
  Gate gate;
  Log log;
  // No wait for this item to start is needed: in a first-in, first-out queue the later items
  // cannot overtake it even if it is still waiting.
  pool.AddWorkItem(boost::make_shared<tl::FutureVoid>([&] { gate.Wait(); }));
  for (int i = 0; i < 5; ++i)
    pool.AddWorkItem(boost::make_shared<tl::FutureVoid>([&log, i] { log.Add(std::to_string(i)); }));
  gate.Open();
  pool.Join();
  EXPECT_EQ(log.Get(), (std::vector<std::string>{"0", "1", "2", "3", "4"}));
}

TEST(TaskloomThreadPool, PurgedItemsNeverRun) {
  tl::ThreadPool pool(1);
  Gate gate;
  std::atomic<int> ran{0};
  auto blocker = boost::make_shared<tl::FutureVoid>([&] { gate.Wait(); });
  pool.AddWorkItem(blocker);
  std::vector<boost::shared_ptr<tl::FutureVoid>> queued;
  for (int i = 0; i < 3; ++i) {
    // Each future is kept in queued as well, so that its state can still be read after the pool
    // has dropped the item.
    queued.push_back(boost::make_shared<tl::FutureVoid>([&] { ran.fetch_add(1); }));
    pool.AddWorkItem(queued.back());
  }
  while (pool.GetItemCount() != 4 || pool.GetWorkItemCount() != 3) tl::Yield();
  // By now the blocker has left the queue: four items in all but three waiting. Without that wait,
  // Purge could drop the blocker too.
  pool.Purge();
  EXPECT_EQ(pool.GetWorkItemCount(), 0u);
  gate.Open();
  pool.Join();
  EXPECT_EQ(ran.load(), 0);
  // Purging does not mark a future ready, so a thread that joined one of these would go on
  // waiting.
  for (const auto &f : queued) EXPECT_FALSE(f->IsReady());
}

// Purges while the threads are taking items: every item either ran or was
// dropped, and items added afterwards all run (a unit of work is never
// paired with a dropped item, nor an item left without one).
TEST(TaskloomThreadPool, PurgesWhileTakingLoseNoLaterItem) {
  for (unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    tl::ThreadPool pool(threads);
    std::atomic<int> ran{0}, ranLater{0};
    std::vector<boost::shared_ptr<tl::FutureVoid>> early;
    for (int i = 0; i < 6000; ++i) {
      early.push_back(boost::make_shared<tl::FutureVoid>([&] { ran.fetch_add(1); }));
      pool.AddWorkItem(early.back());
      // Purges after every 1500 items, at i = 1499, 2999, 4499 and 5999, while the threads may be
      // taking items from the same queue.
      if (i % 1500 == 1499) pool.Purge();
    }
    // No item is added between the purge at i = 5999 and this one, so it may well meet an empty
    // queue.
    pool.Purge();
    // No purge follows these items, so all 1000 have to run, whatever happened to the early ones.
    for (int i = 0; i < 1000; ++i) pool.AddWorkItem(boost::make_shared<tl::FutureVoid>([&] { ranLater.fetch_add(1); }));
    pool.Join();
    EXPECT_EQ(ranLater.load(), 1000);
    int ready = 0;
    for (const auto &f : early) ready += f->IsReady() ? 1 : 0;
    // How many early items ran depends on timing, so no fixed number can be expected; but a future
    // may be ready only if its work ran, and the two counts must agree.
    EXPECT_EQ(ready, ran.load());
    EXPECT_EQ(pool.GetItemCount(), 0u);
  }
}

TEST(TaskloomThreadPool, EmptyItemIsRefused) {
  tl::ThreadPool pool(1);
  // The refusal reaches the caller as an exception, and the item count below shows that nothing
  // was queued.
  EXPECT_THROW(pool.AddWorkItem(boost::shared_ptr<tl::FutureBase>()), std::invalid_argument);
  EXPECT_EQ(pool.GetItemCount(), 0u);
  pool.Join();
}

TEST(TaskloomThreadPool, JoinOnIdlePoolReturnsAtOnce) {
  tl::ThreadPool pool;
  pool.Join();
  EXPECT_EQ(pool.GetThreadCount(), 0u);
  EXPECT_EQ(pool.GetItemCount(), 0u);
  EXPECT_EQ(tl::ThreadPoolBase::GetCPUCount(), std::thread::hardware_concurrency());
}

TEST(TaskloomThreadPool, BurstsAfterThreadsRetiredRunWithinLimit) {
  // Each burst starts after the threads that ran out of work have retired,
  // so the pool has to bring threads back; the limit holds for them too, and
  // destroying the pool right after its threads retired does not hang.
  for (unsigned max : {1u, 2u}) {
    SCOPED_TRACE(max);
    // Declared outside the inner block so that the counters outlive the pool whose items refer to
    // them.
    std::atomic<int> ran{0}, inside{0}, most{0};
    {
      tl::ThreadPool pool(max);
      for (int burst = 0; burst < 5; ++burst) {
        std::vector<boost::shared_ptr<tl::FutureVoid>> items;
        for (int i = 0; i < 6; ++i) {
          items.push_back(boost::make_shared<tl::FutureVoid>([&] {
            const int now = inside.fetch_add(1) + 1;
            int seen = most.load();
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            // Keeps each item inside long enough for items on different threads to overlap;
            // otherwise a breach of the limit could pass unseen.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            inside.fetch_sub(1);
            ran.fetch_add(1);
          }));
          pool.AddWorkItem(items.back());
        }
        // Waits for each future first and then for the pool, so both ways of waiting are used
        // after every burst.
        for (const auto &item : items) item->Join();
        pool.Join();
        Settle();  // threads that found no more work retire meanwhile
      }
    }
    // Five bursts of six items make 30 for each limit.
    EXPECT_EQ(ran.load(), 30);
    // An upper bound only: with a limit of 2, one thread may happen to serve all the items.
    EXPECT_LE(most.load(), static_cast<int>(max));
  }
}

TEST(TaskloomThreadPool, ManySmallItemsAllRun) {
  // Threads retire and start again while items keep arriving; no item may
  // be stranded.
  for (unsigned max : {1u, 3u}) {
    SCOPED_TRACE(max);
    tl::ThreadPool pool(max);
    std::atomic<int> ran{0};
    for (int i = 0; i < 2000; ++i) pool.AddWorkItem(boost::make_shared<tl::FutureVoid>([&] { ran.fetch_add(1); }));
    pool.Join();
    EXPECT_EQ(ran.load(), 2000);
  }
}

TEST(TaskloomThreadPool, BurstsShortlyAfterEachOtherReuseTheirThreads) {
  // Pauses between bursts shorter than the idle time before a thread
  // retires: every burst runs on the threads of the first.
  tl::ThreadPool pool(2);
  std::mutex lock;
  std::set<std::thread::id> ids;
  for (int burst = 0; burst < 5; ++burst) {
    for (int i = 0; i < 6; ++i)
      pool.AddWorkItem(boost::make_shared<tl::FutureVoid>([&] {
        // Sleeps before taking the lock, so that two items can overlap and the second thread gets
        // its share.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        std::lock_guard<std::mutex> hold(lock);
        ids.insert(std::this_thread::get_id());
      }));
    pool.Join();
    Settle();
  }
  // The 30 items may have run on one thread or two, but a third id would mean that a later burst
  // got a new thread.
  EXPECT_LE(ids.size(), 2u);
  EXPECT_LE(pool.GetThreadCount(), 2u);
}

// Several threads adding at once: every item runs exactly once.
TEST(TaskloomPools, ConcurrentAddersLoseNothing) {
  constexpr int kAdders = 4, kEach = 5000;
  for (unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    std::atomic<int> ranEx{0}, ranPool{0};
    // One list for each adder, so the threads append without a lock. The lists live outside the
    // inner block because they are read after the pools are gone.
    std::vector<boost::shared_ptr<tl::FutureVoid>> futures[kAdders];
    {
      tl::ThreadPoolEx ex(threads);
      tl::ThreadPool pool(threads);
      std::vector<std::thread> adders;
      adders.reserve(kAdders);
      for (int a = 0; a < kAdders; ++a)
        adders.emplace_back([&, a] {
          for (int i = 0; i < kEach; ++i) {
            // Every third item goes in as a future, the others as plain functions. Among the
            // futures priority alternates: i = 0 has it, 3 has not, 6 has it again.
            if (i % 3 == 0) {
              futures[a].push_back(boost::make_shared<tl::FutureVoid>([&] { ranEx.fetch_add(1); }));
              ex.AddWorkItem(futures[a].back(), i % 2 == 0);
            } else {
              ex.AddWorkItem([&] { ranEx.fetch_add(1); });
            }
            pool.AddWorkItem(boost::make_shared<tl::FutureVoid>([&] { ranPool.fetch_add(1); }));
          }
        });
      // The adders must end before the pools are joined, so that no item can arrive after a Join
      // has returned.
      for (auto &t : adders) t.join();
      ex.Join();
      pool.Join();
      EXPECT_FALSE(ex.HasWorkItem());
      EXPECT_EQ(pool.GetItemCount(), 0u);
    }
    // Four adders with 5000 items each make 20000 for either pool; a lost item gives less, one run
    // twice gives more.
    EXPECT_EQ(ranEx.load(), kAdders * kEach);
    EXPECT_EQ(ranPool.load(), kAdders * kEach);
    for (const auto &list : futures)
      for (const auto &f : list) EXPECT_TRUE(f->IsReady());
  }
}

// A pool whose policy answers something unknown.
class OddPolicyPool : public tl::ThreadPoolBase {
 public:
  PolicyAction GetThreadingPolicy() override { return static_cast<PolicyAction>(7); }
  // Announces one piece of work, which makes the base class ask for the policy; the exception has
  // to come out of this call, on the caller's own thread.
  void Announce() { MoreWorkAdded(1); }

 protected:
  void DoWork() override {}
};

TEST(TaskloomThreadPoolBase, UnknownPolicyIsRefused) {
  OddPolicyPool pool;
  try {
    pool.Announce();
    FAIL() << "no exception";
  } catch (const std::logic_error &e) {
    EXPECT_STREQ(e.what(), "Unknown threading policy.");
  }
}

TEST(TaskloomThreadPoolBase, GetMutexSerialisesCallers) {
  tl::ThreadPool pool;
  // The handle already holds the lock when GetMutex returns, so the other thread waits inside its
  // own GetMutex until this one is reset.
  boost::shared_ptr<void> held = pool.GetMutex();
  std::atomic<int> got{0};
  std::thread other([&] {
    boost::shared_ptr<void> h = pool.GetMutex();
    got.store(1);
  });
  Settle();
  EXPECT_EQ(got.load(), 0);
  held.reset();
  other.join();
  EXPECT_EQ(got.load(), 1);
}

TEST(TaskloomThreadPoolEx, NewestFirstPriorityBeforeAll) {
  tl::ThreadPoolEx pool(1);
  Gate gate;
  Log log;
  // Has to be taken by the single thread before anything else is added: this pool serves the
  // newest first, so later items would overtake a blocker that was still waiting.
  pool.AddWorkItem([&] { gate.Wait(); });
  while (pool.HasWorkItem()) tl::Yield();  // the blocker is running
  // The lambda copies only the pointer, which stays valid after the loop because it points to a
  // string literal.
  for (const char *name : {"A", "B", "C"}) pool.AddWorkItem([&log, name] { log.Add(name); });
  pool.AddWorkItem(boost::make_shared<tl::FutureVoid>([&] { log.Add("P"); }), true);
  EXPECT_TRUE(pool.HasWorkItem());
  gate.Open();
  pool.Join();
  EXPECT_EQ(log.Get(), (std::vector<std::string>{"P", "C", "B", "A"}));
  EXPECT_FALSE(pool.HasWorkItem());
  pool.Join();  // no new work: at once
}

// Thousands of items queued behind a running one (more than the pool has
// made room for at once): still newest first, priority items before all.
TEST(TaskloomThreadPoolEx, LongQueueKeepsItsOrder) {
  constexpr int kEach = 3000;
  tl::ThreadPoolEx pool(1);
  Gate gate;
  std::mutex lock;
  std::vector<int> order;
  pool.AddWorkItem([&] { gate.Wait(); });
  while (pool.HasWorkItem()) tl::Yield();
  for (int i = 0; i < kEach; ++i) {
    for (bool priority : {false, true}) {
      // Plain items get the ids 0 to 2999 and priority items 3000 to 5999. They are added in turn
      // as 0, 3000, 1, 3001 and so on, so each priority item has to pass plain items added after
      // it.
      const int id = priority ? kEach + i : i;
      pool.AddWorkItem(boost::make_shared<tl::FutureVoid>([&, id] {
                         std::lock_guard<std::mutex> hold(lock);
                         order.push_back(id);
                       }),
                       priority);
    }
  }
  gate.Open();
  pool.Join();
  std::vector<int> expected;
  // The expected order is 5999 down to 3000 for the priority items, then 2999 down to 0 for the
  // plain ones.
  for (int i = 2 * kEach - 1; i >= kEach; --i) expected.push_back(i);
  for (int i = kEach - 1; i >= 0; --i) expected.push_back(i);
  EXPECT_EQ(order, expected);
}

TEST(TaskloomThreadPoolEx, JoinWaitsForTheLastItem) {
  tl::ThreadPoolEx fresh(2);
  fresh.Join();  // nothing ever added
  std::atomic<int> done{0};
  for (int i = 0; i < 4; ++i)
    fresh.AddWorkItem([&] {
      // Keeps the last items running for a while after the queue is empty, so a Join that looked
      // only at the queue would return before done reaches 4.
      tl::Sleep(10);
      done.fetch_add(1);
    });
  fresh.Join();
  EXPECT_EQ(done.load(), 4);
  // The pool takes work again after a Join, and the next Join has to wait for this new item.
  fresh.AddWorkItem([&] { done.fetch_add(1); });
  fresh.Join();
  EXPECT_EQ(done.load(), 5);
}

TEST(TaskloomThreadPoolEx, ResetDiscardsQueuedItems) {
  std::atomic<int> ran{0};
  Gate gate;
  {
    tl::ThreadPoolEx pool(1);
    pool.AddWorkItem([&] { gate.Wait(); });
    while (pool.HasWorkItem()) tl::Yield();
    auto discarded = boost::make_shared<tl::FutureVoid>([&] { ran.fetch_add(1); });
    pool.AddWorkItem(discarded);
    // One future and one plain function are queued, so that Reset is seen to drop both kinds.
    pool.AddWorkItem([&] { ran.fetch_add(1); });
    pool.Reset();
    EXPECT_FALSE(pool.HasWorkItem());
    gate.Open();
    pool.Join();
    EXPECT_FALSE(discarded->IsReady());
    // Adds 10 instead of 1 so that the total tells the items apart: 10 means only this one ran,
    // while 11 or 12 would show that discarded items ran too.
    pool.AddWorkItem([&] { ran.fetch_add(10); });  // the pool still works
    pool.Join();
  }
  EXPECT_EQ(ran.load(), 10);
}

TEST(TaskloomThreadPoolEx, ThrowingItemFailsItsFuture) {
  tl::ThreadPoolEx pool(2);
  auto bad = boost::make_shared<tl::FutureVoid>([] { throw std::runtime_error("nope"); });
  pool.AddWorkItem(bad);
  // Would hang if the exception left the future unready.
  bad->Join();
  EXPECT_TRUE(bad->HasFailed());
  pool.Join();
}

TEST(TaskloomThreadPoolEx, DestructionDropsQueuedWork) {
  std::atomic<int> ran{0};
  Gate gate;
  // Declared outside the block because the thread has to run on while the pool is being destroyed.
  std::thread opener;
  {
    tl::ThreadPoolEx pool(1);
    pool.AddWorkItem([&] { gate.Wait(); });
    while (pool.HasWorkItem()) tl::Yield();
    for (int i = 0; i < 3; ++i) pool.AddWorkItem([&] { ran.fetch_add(1); });
    opener = std::thread([&] {
      // Gives the pool's destructor time to begin while the blocker still holds the only thread;
      // opening the gate at once could let that thread take a queued item first.
      Settle();
      gate.Open();
    });
  }
  // A std::thread that is still joinable when destroyed ends the program, so the join is needed
  // even though the pool is already gone.
  opener.join();
  EXPECT_EQ(ran.load(), 0);
}

}  // namespace
