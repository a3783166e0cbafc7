// The tile memory cache: sharing, recency, trimming, the purge thread.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <random>
#include <thread>

#include "tvqmukb/MemCache.h"

namespace {

// Tests the cache of encoded tiles: its limit, its recency list, trimming by inserting threads and
// by the purge thread, and its counts under load. Find gives access to an item through an accessor
// and takes the item out of the recency list, so each successful Find here is followed by
// LinkAsNewest while the accessor is still held. Trimming works from that list, which is why an
// item in use cannot be evicted.
TVQ::CHashKey Key(int i) { return TVQ::CHashKey::FromString("tile:" + std::to_string(i)); }

// Byte k is (31 × i + k) modulo 256, so Bytes(1, 100) starts with 31, 32, 33. Numbers 256 apart
// start alike, and then only the length tells them apart.
std::vector<uint8_t> Bytes(int i, size_t n) {
  std::vector<uint8_t> b(n);
  for (size_t k = 0; k < n; ++k) b[k] = static_cast<uint8_t>(size_t(i) * 31 + k);
  return b;
}

// Not a plain query: a tile that is found becomes the newest, which changes what is evicted next.
// Without the link back it would stay out of the list, beyond the reach of trimming.
bool Holds(CMemCache& cache, int i) {
  CMemCache::ReadAccessor acc;
  if (!cache.Find(acc, Key(i))) return false;
  cache.LinkAsNewest(acc->second.get());
  return true;
}

}  // namespace

TEST(MemCache, LimitFollowsTheMachine) {
  struct Case {
    uint64_t memory, limit;
  };
  // The limit is a quarter of the memory but at least 256 MiB: 8 GiB gives 2 GiB, while 512 MiB
  // would give 128 MiB and is raised, as is an unknown size of 0.
  const Case cases[] = {
      {512ull << 20, 256ull << 20},
      {8ull << 30, 2ull << 30},
      {0, 256ull << 20},
      {1ull << 40, 1ull << 38},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.memory);
    EXPECT_EQ(CMemCache::LimitForMemory(c.memory), c.limit);
  }
  CMemCache machine;
  EXPECT_GE(machine.GetLimit(), 256ull << 20);
}

TEST(MemCache, FirstInsertWinsAndFindCopiesOut) {
  CMemCache cache(1 << 20);
  const auto a = Bytes(1, 100), b = Bytes(2, 50);
  EXPECT_TRUE(cache.Insert(Key(1), a.data(), a.size(), 7, 8, TILE_FORMAT_PNG));
  EXPECT_FALSE(cache.Insert(Key(1), b.data(), b.size(), 0, 0, TILE_FORMAT_JPEG));
  // Still the 100 bytes of the first insert; the refused 50 must not be counted.
  EXPECT_EQ(cache.GetBytesHeld(), 100u);
  EXPECT_EQ(cache.GetItemsHeld(), 1u);
  EXPECT_EQ(cache.GetListCount(), 1u);

  CMemCache::ReadAccessor acc;
  ASSERT_TRUE(cache.Find(acc, Key(1)));
  const CMemCache::CMemCacheItem* item = acc->second.get();
  EXPECT_EQ(std::vector<uint8_t>(item->GetData(), item->GetData() + item->GetLength()), a);
  EXPECT_EQ(item->GetFormat(), TILE_FORMAT_PNG);
  EXPECT_EQ(item->GetUseCount(), 2u);
  EXPECT_EQ(cache.GetListCount(), 0u) << "a found item is out of the list until linked back";
  cache.LinkAsNewest(acc->second.get());
  acc.release();
  EXPECT_EQ(cache.GetListCount(), 1u);
  EXPECT_FALSE(cache.Find(acc, Key(2)));
}

TEST(MemCache, InsertingTrimsTheLeastRecentlyUsed) {
  constexpr uint64_t kLimit = 10000;
  CMemCache cache(kLimit);
  const auto tile = Bytes(0, 1000);
  for (int i = 0; i < 14; ++i) {
    ASSERT_TRUE(cache.Insert(Key(i), tile.data(), tile.size(), 0, 0, TILE_FORMAT_JPEG));
    ASSERT_TRUE(Holds(cache, 0)) << "tile 0 is used after every insert, so it stays";
    EXPECT_LE(cache.GetBytesHeld(), kLimit * 12 / 10);
  }
  // 12 tiles fill 1.2 × the limit; the 13th and 14th push out the two oldest.
  EXPECT_EQ(cache.GetBytesHeld(), 12000u);
  EXPECT_FALSE(Holds(cache, 1)) << "the oldest unused tile went first";
  EXPECT_FALSE(Holds(cache, 2));
  EXPECT_TRUE(Holds(cache, 3));
  EXPECT_EQ(cache.GetItemsHeld(), cache.GetListCount());
}

TEST(MemCache, AFoundItemIsNeverEvicted) {
  CMemCache cache(1000);
  const auto tile = Bytes(0, 400);
  ASSERT_TRUE(cache.Insert(Key(0), tile.data(), tile.size(), 0, 0, TILE_FORMAT_PNG));
  CMemCache::ReadAccessor held;
  ASSERT_TRUE(cache.Find(held, Key(0)));
  // Inserting trims above 1.2 × 1000 = 1200 bytes, room for three tiles of 400, so these nine
  // inserts evict repeatedly while tile 0 is held.
  for (int i = 1; i < 10; ++i) ASSERT_TRUE(cache.Insert(Key(i), tile.data(), tile.size(), 0, 0, TILE_FORMAT_PNG));
  EXPECT_EQ(std::memcmp(held->second->GetData(), tile.data(), tile.size()), 0);
  // Linked back before the accessor is released, so that the item is in the list again once nobody
  // holds it.
  cache.LinkAsNewest(held->second.get());
  held.release();
  EXPECT_TRUE(Holds(cache, 0));
  EXPECT_LE(cache.GetBytesHeld(), 1200u);
}

TEST(MemCache, PurgeThreadTrimsToEightyPercentAndStops) {
  constexpr uint64_t kLimit = 100000;
  auto cache = std::make_unique<CMemCache>(kLimit);
  const auto tile = Bytes(0, 1000);
  // Above the limit but below 1.2 × it: the inserting thread leaves the
  // trimming to the purge thread. (Filled first, so that the thread finds
  // the cache over its limit whenever it starts looking.)
  for (int i = 0; i < 115; ++i) ASSERT_TRUE(cache->Insert(Key(i), tile.data(), tile.size(), 0, 0, TILE_FORMAT_PNG));
  EXPECT_EQ(cache->GetBytesHeld(), 115000u);
  cache->StartPurgeThread();
  cache->StartPurgeThread();  // once only
  EXPECT_TRUE(cache->IsRunning());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (cache->GetBytesHeld() > kLimit * 8 / 10 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_LE(cache->GetBytesHeld(), kLimit * 8 / 10);
  // Trimming goes tile by tile and stops once the target is reached, so at most one tile of 1000
  // bytes less than 80000 may remain.
  EXPECT_GE(cache->GetBytesHeld(), kLimit * 8 / 10 - 1000);
  const auto t0 = std::chrono::steady_clock::now();
  cache.reset();  // stops and joins the thread
  // The thread has to react to the stop request promptly, as the destructor waits for it.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
}

TEST(MemCache, ThreadsShareItWithoutLosingCount) {
  CMemCache cache(200000);
  cache.StartPurgeThread();
  constexpr int kThreads = 8, kOps = 3000;
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  std::atomic<int> corrupt{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 rng(t);
      for (int op = 0; op < kOps; ++op) {
        const int i = static_cast<int>(rng() % 400);
        // Sizes run from 500 to 899 bytes. All 400 tiles would take 279800 bytes, more than the
        // 240000 at which inserting threads trim, so evictions are certain to matter if the cache
        // fills.
        const size_t n = 500 + i;
        CMemCache::ReadAccessor acc;
        if (cache.Find(acc, Key(i))) {
          const auto* item = acc->second.get();
          // Compared while the accessor still holds the item, so that it cannot be evicted during
          // the reading.
          if (item->GetLength() != n || std::memcmp(item->GetData(), Bytes(i, n).data(), n) != 0) ++corrupt;
          cache.LinkAsNewest(acc->second.get());
        } else {
          acc.release();
          const auto b = Bytes(i, n);
          // The result is ignored: if another thread was first with this key, its tile has the
          // same bytes.
          cache.Insert(Key(i), b.data(), b.size(), 0, 0, TILE_FORMAT_JPEG);
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  // The purge thread may still be trimming what the last inserts left over
  // the limit; the counts are compared once it has stopped.
  cache.Stop(true);
  EXPECT_FALSE(cache.IsRunning());
  EXPECT_EQ(corrupt.load(), 0);
  EXPECT_EQ(cache.GetItemsHeld(), cache.GetListCount());
  uint64_t bytes = 0;
  // Adds up the lengths of the tiles actually found, to compare them with the running byte count.
  // Each is linked back so that it stays in the list.
  for (int i = 0; i < 400; ++i) {
    CMemCache::ReadAccessor acc;
    if (cache.Find(acc, Key(i))) {
      bytes += acc->second->GetLength();
      cache.LinkAsNewest(acc->second.get());
    }
  }
  EXPECT_EQ(bytes, cache.GetBytesHeld());
  EXPECT_LE(cache.GetBytesHeld(), 240000u);
}
