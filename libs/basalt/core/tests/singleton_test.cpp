// The toolkit's singleton holder: one creation per slot also when threads
// race, retry after a failed creation, serialised access, release with the
// slot.
#include "SingletonDataHolder.h"

#include <gtest/gtest.h>

#include <boost/function.hpp>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using ostra::Basalt::SimpleInitPolicy;
using ostra::Basalt::SingletonDataHolder;

// Counts its own destruction when given a counter; tests that do not look at the release pass
// null.
struct Counted {
  explicit Counted(std::atomic<int> *destroyed) : destroyed(destroyed) {}
  ~Counted() {
    if (destroyed) ++*destroyed;
  }
  std::atomic<int> *destroyed;
  long value = 0;
};
using Holder = SingletonDataHolder<Counted, SimpleInitPolicy>;

TEST(SingletonDataHolder, RacingFirstCallsCreateOnceAndShareTheHolder) {
  Holder::Slot slot;
  std::atomic<int> created{0};
  std::atomic<bool> go{false};
  std::vector<Holder *> seen(16, nullptr);
  std::vector<std::thread> threads;
  threads.reserve(16);
  for (int i = 0; i < 16; ++i) {
    // The threads wait for the flag so that their first calls overlap. The index is captured by
    // value because the loop goes on changing it, and each thread writes only its own element of
    // seen, which needs no lock.
    threads.emplace_back([&, i] {
      while (!go) std::this_thread::yield();
      seen[i] = &Holder::Instance(slot, [&] {
        ++created;
        return new Counted(nullptr);
      });
    });
  }
  go = true;
  for (auto &t : threads) t.join();
  EXPECT_EQ(created, 1);
  for (Holder *h : seen) EXPECT_EQ(h, seen[0]);
}

TEST(SingletonDataHolder, FailedCreationLeavesTheSlotEmptyForARetry) {
  Holder::Slot slot;
  EXPECT_THROW(Holder::Instance(slot, Holder::Creator()), boost::bad_function_call);
  try {
    Holder::Instance(slot, Holder::Creator());
  } catch (const boost::bad_function_call &e) {
    EXPECT_STREQ(e.what(), "call to empty boost::function");
  }
  // A creator that returns null counts as a failed allocation, while an exception from the creator
  // passes through unchanged. After all these failures the slot must still be empty, so that the
  // last call can create the data.
  EXPECT_THROW(Holder::Instance(slot, [] { return static_cast<Counted *>(nullptr); }), std::bad_alloc);
  EXPECT_THROW(Holder::Instance(slot, []() -> Counted * { throw std::runtime_error("no"); }), std::runtime_error);
  EXPECT_FALSE(slot.holder);
  Holder &h = Holder::Instance(slot, [] { return new Counted(nullptr); });
  EXPECT_EQ(h.Data()->value, 0);
}

TEST(SingletonDataHolder, AccessSerialisesWritersAndTheSlotReleasesTheData) {
  std::atomic<int> destroyed{0};
  {
    Holder::Slot slot;
    Holder &h = Holder::Instance(slot, [&] { return new Counted(&destroyed); });
    std::vector<std::thread> threads;
    threads.reserve(8);
    for (int i = 0; i < 8; ++i) {
      threads.emplace_back([&] {
        for (int n = 0; n < 2000; ++n) {
          // Access must last from the read to the write. The yield between them invites other
          // threads in, so without exclusion some of the 16000 additions would be lost.
          Holder::Access data(h);
          const long v = data->value;  // a torn read-modify-write shows as a lost count
          std::this_thread::yield();
          data->value = v + 1;
        }
      });
    }
    for (auto &t : threads) t.join();
    // Data is read without Access here, which is sound only because all the threads have been
    // joined.
    EXPECT_EQ(h.Data()->value, 8 * 2000);
    EXPECT_EQ(destroyed, 0);
  }
  // Leaving the block destroyed the slot, and with it the data, exactly once.
  EXPECT_EQ(destroyed, 1);
}

}  // namespace
