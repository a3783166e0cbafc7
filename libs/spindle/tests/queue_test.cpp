// Request queues.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kthr.h"
#include "test_support.h"

using spindle_test::Gate;
using spindle_test::Settle;

namespace {

// Records the order in which requests ran. The first request of a test can
// be a blocker that holds the single worker until the gate opens, so the
// requests after it are all pending when the worker chooses.
struct Recorder {
  // Guards order, which the worker appends to while the test may be reading it.
  std::mutex lock;
  std::vector<std::string> order;
  Gate gate;
  // Set by block() on the worker and polled by the test, hence atomic.
  std::atomic<int> blockerRunning{0};
};

struct Item {
  // Borrowed. The queue is given only the Item's address, so both Item and Recorder must live
  // until the request has run or been dropped.
  Recorder *rec;
  std::string name;
};

void record(void *p) {
  auto *item = static_cast<Item *>(p);
  std::lock_guard<std::mutex> hold(item->rec->lock);
  item->rec->order.push_back(item->name);
}

void block(void *p) {
  auto *rec = static_cast<Recorder *>(p);
  // Must come before the wait: the test opens the gate only after it has seen this flag, so the
  // reverse order would hang both sides.
  rec->blockerRunning.store(1);
  rec->gate.Wait();
}

// Runs one worker so that the order of execution is decided by the queue alone. The usual sequence
// is StartOneWorker, Block, some Adds, then opening the gate and waiting for idle before reading
// Order().
class QueueTest : public ::testing::Test {
 protected:
  void StartOneWorker(int maximum = 0) { q_ = kthr_RequestQueueStart(1, maximum); }
  // Returns only once the worker is inside block(). From then on the blocker is running, not
  // pending, and later requests pile up behind it.
  void Block() {
    kthr_RequestQueueAddRequest(q_, block, &rec_, 0);
    while (rec_.blockerRunning.load() == 0) std::this_thread::yield();
  }
  void Add(const char *cls, const char *name, int serveNext = 0) {
    // Allocated one by one, so the addresses already given to the queue stay valid when the vector
    // grows.
    items_.push_back(new Item{&rec_, name});
    kthr_RequestQueueAddRequestWithPriorityClass(q_, cls, record, items_.back(), serveNext);
  }
  void TearDown() override {
    // The gate opens first because Stop waits for the running request, and a blocker at a closed
    // gate would never finish. The items are deleted last, since a stop with KTHR_QUEUE_IDLE still
    // runs pending requests that point at them.
    if (q_ != nullptr) {
      rec_.gate.Open();
      kthr_RequestQueueStop(q_, KTHR_QUEUE_IDLE);
    }
    for (Item *i : items_) delete i;
  }
  std::vector<std::string> Order() {
    std::lock_guard<std::mutex> hold(rec_.lock);
    return rec_.order;
  }
  _kthr_RequestQueueStruct *q_ = nullptr;
  Recorder rec_;
  std::vector<Item *> items_;
};

TEST_F(QueueTest, FifoWithinClassAndServeNextJumpsAhead) {
  StartOneWorker();
  Block();
  Add("default", "a");
  Add("default", "b");
  Add("default", "c");
  Add("default", "next", 1);
  // The running blocker is not counted, only the four pending requests.
  EXPECT_EQ(kthr_RequestQueueCountRequests(q_), 4);
  rec_.gate.Open();
  kthr_RequestQueueWaitForStatus(q_, KTHR_QUEUE_IDLE);
  EXPECT_EQ(Order(), (std::vector<std::string>{"next", "a", "b", "c"}));
  EXPECT_EQ(kthr_RequestQueueCountRequests(q_), 0);
}

TEST_F(QueueTest, HigherPriorityFirstEqualPrioritiesTakeTurns) {
  StartOneWorker();
  kthr_RequestQueueAddPriorityClass(q_, 1.0, "urgent");
  kthr_RequestQueueAddPriorityClass(q_, 0.5, "left");
  kthr_RequestQueueAddPriorityClass(q_, 0.5, "right");
  Block();
  Add("default", "d1");
  Add("left", "l1");
  Add("left", "l2");
  Add("left", "l3");
  Add("right", "r1");
  Add("right", "r2");
  Add("urgent", "u1");
  rec_.gate.Open();
  kthr_RequestQueueWaitForStatus(q_, KTHR_QUEUE_IDLE);
  const auto order = Order();
  // The default class is served last although d1 was added first, so its priority lies below 0.5.
  ASSERT_EQ(order.size(), 7u);
  EXPECT_EQ(order[0], "u1");
  EXPECT_EQ(order[6], "d1");
  // The 0.5 level alternates while both classes have requests.
  const std::vector<std::string> middle(order.begin() + 1, order.begin() + 6);
  // Which of the two classes starts is left open. Either way right runs out after two requests, so
  // l3 comes fifth.
  EXPECT_TRUE(middle == (std::vector<std::string>{"r1", "l1", "r2", "l2", "l3"}) ||
              middle == (std::vector<std::string>{"l1", "r1", "l2", "r2", "l3"}))
      << ::testing::PrintToString(middle);
}

TEST_F(QueueTest, UnknownClassIsReportedNotQueued) {
  StartOneWorker();
  testing::internal::CaptureStderr();
  Add("nosuch", "lost");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("WARNING in kthr_RequestQueueAddRequestWithPriorityClass:  Unknown priority class \"nosuch\""),
            std::string::npos)
      << err;
  // The rejected item is in items_ all the same, and TearDown deletes it.
  EXPECT_EQ(kthr_RequestQueueCountRequests(q_), 0);
  EXPECT_EQ(kthr_RequestQueueCheckStatus(q_, KTHR_QUEUE_IDLE), 1);
}

TEST_F(QueueTest, FullQueueMakesAddersWait) {
  StartOneWorker(1);
  EXPECT_EQ(kthr_RequestQueueCheckStatus(q_, KTHR_QUEUE_NOT_FULL), 1);
  Block();
  // Full with nothing pending: the running blocker takes up the single place.
  EXPECT_EQ(kthr_RequestQueueCheckStatus(q_, KTHR_QUEUE_FULL), 1);
  EXPECT_EQ(kthr_RequestQueueCheckStatus(q_, KTHR_QUEUE_NOT_FULL), 0);
  std::atomic<int> added{0};
  // Adding has to happen on another thread, because it blocks until the gate opens and only this
  // thread opens it. items_ has no lock; this thread leaves it alone until the join.
  std::thread adder([&] {
    Add("default", "second");
    added.store(1);
  });
  Settle();
  EXPECT_EQ(added.load(), 0);
  rec_.gate.Open();
  adder.join();
  kthr_RequestQueueWaitForStatus(q_, KTHR_QUEUE_IDLE);
  EXPECT_EQ(Order(), std::vector<std::string>{"second"});
}

TEST_F(QueueTest, StatusChecksAndWaits) {
  StartOneWorker();
  EXPECT_EQ(kthr_RequestQueueCheckStatus(q_, KTHR_QUEUE_IDLE | KTHR_QUEUE_NOTHING_RUNNING), 1);
  EXPECT_EQ(kthr_RequestQueueCheckStatus(q_, KTHR_QUEUE_BUSY), 0);
  EXPECT_EQ(kthr_RequestQueueCheckStatus(q_, KTHR_QUEUE_PROGRESS), 0);
  Block();
  EXPECT_EQ(kthr_RequestQueueCheckStatus(q_, KTHR_QUEUE_BUSY), 1);
  EXPECT_EQ(kthr_RequestQueueCheckStatus(q_, KTHR_QUEUE_NOTHING_RUNNING), 0);
  // The blocker keeps the queue busy, so the wait runs out of time and returns 0.
  EXPECT_EQ(kthr_RequestQueueTimedWaitForStatus(q_, KTHR_QUEUE_IDLE, 20), 0);
  EXPECT_EQ(kthr_RequestQueueTimedWaitForStatus(q_, 64, 20), 0) << "no known bit";
  // The queue is busy at this point, so a 0 means the idle bit was the one examined.
  EXPECT_EQ(kthr_RequestQueueTimedWaitForStatus(q_, KTHR_QUEUE_BUSY | KTHR_QUEUE_IDLE, 20), 0)
      << "the lowest bit decides";
  rec_.gate.Open();
  kthr_RequestQueueWaitForStatus(q_, KTHR_QUEUE_IDLE);
  EXPECT_EQ(kthr_RequestQueueCheckStatus(q_, KTHR_QUEUE_PROGRESS), 1);
  EXPECT_EQ(kthr_RequestQueueCheckStatus(q_, KTHR_QUEUE_PROGRESS), 0) << "progress is consumed";
  // The earlier progress was used up by the checks above, so the next wait needs this request to
  // finish.
  Add("default", "one");
  kthr_RequestQueueWaitForStatus(q_, KTHR_QUEUE_PROGRESS);
  // A limit far above the expected wait, so it is reached only if the queue fails to become idle.
  EXPECT_EQ(kthr_RequestQueueTimedWaitForStatus(q_, KTHR_QUEUE_IDLE, 60000), 1);
}

// Selects requests whose item name starts with the prefix in user: "drop" matches "drop1" but not
// "keep1". It casts each request's argument to Item, so a block() request, whose argument is a
// Recorder, must not be pending when it is used; Block() ensures that by waiting until the blocker
// runs.
int selectName(void *user, void *data) {
  return static_cast<Item *>(data)->name.rfind(static_cast<const char *>(user), 0) == 0;
}

TEST_F(QueueTest, PurgeRemovesWithoutRunning) {
  StartOneWorker();
  Block();
  Add("default", "keep1");
  Add("default", "drop1");
  Add("default", "keep2");
  Add("default", "drop2");
  kthr_RequestQueueTestAndPurgePendingRequests(q_, selectName, const_cast<char *>("drop"));
  EXPECT_EQ(kthr_RequestQueueCountRequests(q_), 2);
  // Without a test function every pending request is removed.
  kthr_RequestQueueTestAndPurgePendingRequests(q_, nullptr, nullptr);
  EXPECT_EQ(kthr_RequestQueueCountRequests(q_), 0);

  // With nothing left, a waiter for idle wakes once the running request ends.
  std::thread waiter([&] { kthr_RequestQueueWaitForStatus(q_, KTHR_QUEUE_IDLE); });
  rec_.gate.Open();
  waiter.join();
  EXPECT_TRUE(Order().empty());
}

TEST_F(QueueTest, PurgeWakesIdleWaiterWhenNothingRuns) {
  StartOneWorker();
  // Suspended instead of blocked, so no request is running and only the purge itself can wake the
  // waiter.
  kthr_RequestQueueSuspend(q_);
  Add("default", "a");
  Add("default", "b");
  std::atomic<int> idle{0};
  std::thread waiter([&] {
    kthr_RequestQueueWaitForStatus(q_, KTHR_QUEUE_IDLE);
    idle.store(1);
  });
  Settle();
  EXPECT_EQ(idle.load(), 0);
  kthr_RequestQueueTestAndPurgePendingRequests(q_, nullptr, nullptr);
  waiter.join();
  // Resumed after the waiter is done, so the worker cannot have been what woke it.
  kthr_RequestQueueResume(q_);
  EXPECT_TRUE(Order().empty());
}

TEST_F(QueueTest, MoveKeepsOrderAtEitherEnd) {
  StartOneWorker();
  Block();
  Add("default", "x1");
  Add("default", "m1");
  Add("default", "x2");
  Add("default", "m2");
  // From x1 m1 x2 m2, moving "m" to the front gives m1 m2 x1 x2; moving "x1" to the back then
  // gives m1 m2 x2 x1.
  kthr_RequestQueueTestAndMovePendingRequests(q_, selectName, const_cast<char *>("m"), 1);
  kthr_RequestQueueTestAndMovePendingRequests(q_, selectName, const_cast<char *>("x1"), 0);
  EXPECT_EQ(kthr_RequestQueueCountRequests(q_), 4);
  rec_.gate.Open();
  kthr_RequestQueueWaitForStatus(q_, KTHR_QUEUE_IDLE);
  EXPECT_EQ(Order(), (std::vector<std::string>{"m1", "m2", "x2", "x1"}));
}

TEST_F(QueueTest, SuspendedQueueAcceptsButRunsNothingUntilResumed) {
  StartOneWorker();
  kthr_RequestQueueSuspend(q_);
  Add("default", "a");
  // Gives the worker time to run the request wrongly, which makes the empty order meaningful.
  Settle();
  EXPECT_TRUE(Order().empty());
  EXPECT_EQ(kthr_RequestQueueCountRequests(q_), 1);
  kthr_RequestQueueResume(q_);
  kthr_RequestQueueWaitForStatus(q_, KTHR_QUEUE_IDLE);
  EXPECT_EQ(Order(), std::vector<std::string>{"a"});
}

// flags goes to Stop, suspend chooses whether a suspension or a running blocker holds the requests
// back, and ran is the expected order.
struct StopCase {
  const char *name;
  int flags;
  bool suspend;
  std::vector<std::string> ran;
};

TEST(QueueStop, RunsOrDropsPendingRequests) {
  const StopCase cases[] = {
      {"idle_runs_pending", KTHR_QUEUE_IDLE, false, {"a", "b"}},
      // On a suspended queue, so that the requests are pending when Stop
      // decides whatever the timing: with a running blocker the gate could
      // open before the stopping thread gets that far.
      {"zero_drops_pending", 0, true, {}},
      {"suspended_queue_is_resumed", KTHR_QUEUE_IDLE, true, {"a", "b"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Recorder rec;
    Item a{&rec, "a"}, b{&rec, "b"};
    _kthr_RequestQueueStruct *q = kthr_RequestQueueStart(1, 0);
    if (c.suspend) {
      kthr_RequestQueueSuspend(q);
    } else {
      kthr_RequestQueueAddRequest(q, block, &rec, 0);
      while (rec.blockerRunning.load() == 0) std::this_thread::yield();
    }
    kthr_RequestQueueAddRequest(q, record, &a, 0);
    kthr_RequestQueueAddRequest(q, record, &b, 0);
    std::atomic<bool> stopped{false};
    // Stop needs its own thread: with a blocker running it waits for the gate, which this thread
    // opens further down.
    std::thread stopper([&] {
      kthr_RequestQueueStop(q, c.flags);
      stopped.store(true);
    });
    Settle();
    // On a suspended queue nothing is running, so Stop may already have returned and no claim is
    // made.
    if (!c.suspend) {
      EXPECT_FALSE(stopped.load()) << "Stop waits for the running request";
    }
    rec.gate.Open();
    stopper.join();
    EXPECT_EQ(rec.order, c.ran);
  }
}

TEST(QueueWorkers, ManyWorkersRunEveryRequestOnce) {
  // With 400 requests and room for 8, the adding loop has to wait whenever it gets ahead of the
  // four workers. i % 2 makes every second request a serve-next one, so both ways of queueing are
  // mixed.
  _kthr_RequestQueueStruct *q = kthr_RequestQueueStart(4, 8);
  std::atomic<int> ran{0};
  for (int i = 0; i < 400; ++i)
    kthr_RequestQueueAddRequest(
        q, [](void *p) { static_cast<std::atomic<int> *>(p)->fetch_add(1); }, &ran, i % 2);
  // Stopping with KTHR_QUEUE_IDLE runs what is pending first, so the count is final on return.
  kthr_RequestQueueStop(q, KTHR_QUEUE_IDLE);
  EXPECT_EQ(ran.load(), 400);
}

}  // namespace
