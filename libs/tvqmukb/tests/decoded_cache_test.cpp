// The decoded-tile cache: recency and its byte limit, tiles that outlive
// their eviction, sharing between threads; and its part in views: a warm
// view copies decoded tiles yet leaves the encoded cache's recency order as
// if it had decoded them again.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "test_util.h"
#include "tvq/Memory.h"
#include "tvqmukb/DecodedTileCache.h"

using namespace mukbtest;

namespace {

using TilePtr = CDecodedTileCache::TilePtr;

// Tests the cache of decoded tiles, first by itself and then through views of files. The first
// group builds small tiles with MakeTile and drives Insert, Find and Clear on caches of its own,
// with limits counted in whole tiles so that each eviction can be predicted. The DecodedViews
// group writes tiled files and reads windows of them, which goes through two caches shared by the
// whole process, one of encoded and one of decoded tiles. Those are therefore emptied before and
// after each of its tests.
TVQ::CHashKey Key(int i) { return TVQ::CHashKey::FromString("decoded:" + std::to_string(i)); }

// A 16 × 16 opaque tile whose red plane is all `value`.
TilePtr MakeTile(uint8_t value, bool alpha = false) {
  // Each plane is 16 × 16 = 256 bytes, the count memset fills. With alpha, the fourth plane is
  // also set to 0.
  auto tile = std::make_shared<CDecodedTileCache::CTile>(16, 16, 16, alpha);
  for (uint32_t b = 0; b < (alpha ? 4u : 3u); ++b) std::memset(tile->GetPlane(b), b == 0 ? value : 0, 256);
  return tile;
}

// 768 bytes, the size of an opaque tile of three planes; the limits below are multiples of it.
constexpr uint64_t kTileBytes = uint64_t{16} * 16 * 3;

}  // namespace

TEST(DecodedTileCache, PlanesAndTheirBytes) {
  const TilePtr opaque = MakeTile(1), withAlpha = MakeTile(2, true);
  EXPECT_EQ(opaque->GetBytes(), kTileBytes);
  EXPECT_EQ(opaque->GetPlane(3), nullptr) << "an opaque tile keeps no alpha plane";
  EXPECT_EQ(opaque->GetPlane(4), nullptr);
  EXPECT_EQ(withAlpha->GetBytes(), 16u * 16 * 4);
  ASSERT_NE(withAlpha->GetPlane(3), nullptr);
  // Index 255 is the last cell of the 16 × 16 plane.
  EXPECT_EQ(withAlpha->GetPlane(0)[255], 2);
  // Built without a limit, the cache derives one from the physical memory of the machine.
  CDecodedTileCache machine;
  EXPECT_EQ(machine.GetLimit(), CMemCache::LimitForMemory(TVQPhysicalMemorySize64()))
      << "the same setting as the encoded cache";
}

TEST(DecodedTileCache, FirstInsertWinsAndTheLeastRecentlyUsedGoFirst) {
  CDecodedTileCache cache(3 * kTileBytes);
  const TilePtr first = MakeTile(1);
  EXPECT_EQ(cache.Insert(Key(1), first), first);
  // Insert returns the tile the cache holds, which need not be the one passed in, so callers have
  // to go on with the returned pointer.
  EXPECT_EQ(cache.Insert(Key(1), MakeTile(9)), first) << "a present key keeps its tile";
  cache.Insert(Key(2), MakeTile(2));
  cache.Insert(Key(3), MakeTile(3));
  EXPECT_EQ(cache.GetBytesHeld(), 3 * kTileBytes);
  ASSERT_NE(cache.Find(Key(1)), nullptr);  // now the newest
  // The three tiles held are, from oldest to newest, 2, 3, 1. A fourth would make 3072 bytes
  // against a limit of 2304, so tile 2 goes.
  cache.Insert(Key(4), MakeTile(4));
  EXPECT_EQ(cache.Find(Key(2)), nullptr) << "the oldest unused tile went";
  for (int i : {1, 3, 4}) {
    SCOPED_TRACE(i);
    const TilePtr t = cache.Find(Key(i));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->GetPlane(0)[0], i);
  }
  EXPECT_EQ(cache.GetItemsHeld(), 3u);
  EXPECT_EQ(cache.GetBytesHeld(), 3 * kTileBytes);
  EXPECT_EQ(cache.Find(Key(5)), nullptr);
}

// The cache has room for one tile only. Tiles are shared pointers, so eviction and Clear drop just
// the cache's own reference and the holder can still read the cells.
TEST(DecodedTileCache, AHeldTileOutlivesItsEviction) {
  CDecodedTileCache cache(kTileBytes);
  cache.Insert(Key(1), MakeTile(7));
  const TilePtr held = cache.Find(Key(1));
  cache.Insert(Key(2), MakeTile(8));  // pushes tile 1 out
  EXPECT_EQ(cache.Find(Key(1)), nullptr);
  cache.Clear();
  EXPECT_EQ(cache.GetItemsHeld(), 0u);
  EXPECT_EQ(cache.GetBytesHeld(), 0u);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->GetPlane(0)[100], 7);
  // 32 × 32 cells in four planes make 4096 bytes, against a limit of 768.
  const TilePtr big = std::make_shared<CDecodedTileCache::CTile>(32, 32, 32, true);
  EXPECT_EQ(cache.Insert(Key(3), big), big) << "a tile larger than the limit is handed back, not kept";
  EXPECT_EQ(cache.GetBytesHeld(), 0u);
}

TEST(DecodedTileCache, ThreadsShareItWithinItsLimit) {
  // Room for 40 tiles while the threads ask for 100 different keys, so evictions go on throughout
  // the run.
  constexpr uint64_t kLimit = 40 * kTileBytes;
  CDecodedTileCache cache(kLimit);
  constexpr int kThreads = 8, kOps = 4000;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Seeded by the thread number, so each thread asks for the same sequence of keys in every
      // run.
      std::mt19937 rng(t);
      for (int op = 0; op < kOps; ++op) {
        const int i = static_cast<int>(rng() % 100);
        TilePtr tile = cache.Find(Key(i));
        // Another thread may have inserted the key since the failed Find; Insert then gives back
        // that thread's tile, which has the same cells.
        if (!tile) tile = cache.Insert(Key(i), MakeTile(static_cast<uint8_t>(i)));
        // The red plane of tile i is all i, so one random cell shows whether the tile belongs to
        // its key. Keys stay below 100 and fit in a byte.
        if (!tile || tile->GetPlane(0)[rng() % 256] != i) ++wrong;
        if (op % 500 == 0 && t == 0) cache.Clear();
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_LE(cache.GetBytesHeld(), kLimit);
  // The tiles are all of one size, so the byte count must match the item count exactly, even after
  // racing inserts, evictions and clears.
  EXPECT_EQ(cache.GetBytesHeld(), cache.GetItemsHeld() * kTileBytes);
}

namespace {

// Three tiles a side, 256 + 256 + 88 cells, so the last column and row are edge tiles and the
// second block holds only one column of tiles.
constexpr uint32_t kSide = 600;  // level 0: 2 × 2 blocks of tiles 256 cells wide

// Starts from empty caches, so that eviction order and counts are this
// test's alone.
class DecodedViews : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    EmptyCaches();
  }
  void TearDown() override {
    EmptyCaches();
    TempDirTest::TearDown();
  }
  // The encoded cache is drained one item at a time until EvictOldest reports that nothing is
  // left.
  static void EmptyCaches() {
    while (CTVQMUKB::Cache().EvictOldest()) {
    }
    CTVQMUKB::DecodedCache().Clear();
  }
  // Tells whether the encoded cache holds a level 0 tile. With the last argument true, GetTile
  // fails for an evicted tile although the file is still open. On success the caller owns data and
  // must free it with TVQFree.
  static bool Cached(CTVQMUKB& view, uint32_t tx, uint32_t ty) {
    uint8_t* data = nullptr;
    uint32_t length = 0;
    TileFormat format = TILE_FORMAT_RAW;
    if (!view.GetTile(0, tx, ty, data, length, format, true)) return false;
    TVQFree(data);
    return true;
  }
};

}  // namespace

TEST_F(DecodedViews, AWarmViewEqualsTheColdOne) {
  struct Case {
    const char* name;
    TileFormat format;
    std::vector<uint32_t> bands;
    // The window's corners are inclusive: columns 250 to 269 are 20 cells, shown 60 wide in the
    // magnified case, so each cell is enlarged three times.
    uint32_t c0, r0, c1, r1, outW, outH;
  };
  const Case cases[] = {
      {"JPEG, whole level 0", TILE_FORMAT_JPEG, {0, 1, 2, 3}, 0, 0, 599, 599, 600, 600},
      {"JPEG, reduced", TILE_FORMAT_JPEG, {2, 1}, 0, 0, 599, 599, 300, 300},
      {"PNG, across the edge tiles", TILE_FORMAT_PNG, {3, 0}, 300, 300, 599, 599, 300, 300},
      {"PNG, magnified", TILE_FORMAT_PNG, {1}, 250, 250, 269, 259, 60, 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The first view has to decode everything itself; tiles left from the case before would make
    // it a warm one.
    EmptyCaches();
    const auto file = Path(c.format == TILE_FORMAT_JPEG ? "j.mukb" : "p.mukb");
    WriteTiledFile(file, kSide, kSide, c.format, 3);
    CTVQMUKB view;
    ASSERT_EQ(view.Open(file.string().c_str()), TVQ_SUCCESS);
    Bytes cold, warm, again;
    ASSERT_EQ(ReadView(view, c.bands, c.c0, c.r0, c.c1, c.r1, c.outW, c.outH, cold), TVQ_SUCCESS);
    // Taken after the cold view, so that an equal count after the warm one shows that it added no
    // decoded tile.
    const uint64_t decoded = CTVQMUKB::DecodedCache().GetItemsHeld();
    EXPECT_GT(decoded, 0u);
    ASSERT_EQ(ReadView(view, c.bands, c.c0, c.r0, c.c1, c.r1, c.outW, c.outH, warm), TVQ_SUCCESS);
    EXPECT_EQ(warm, cold);
    EXPECT_EQ(CTVQMUKB::DecodedCache().GetItemsHeld(), decoded) << "nothing decoded twice";
    // Decoded tiles gone, encoded ones kept: decoded again from the cache.
    CTVQMUKB::DecodedCache().Clear();
    ASSERT_EQ(ReadView(view, c.bands, c.c0, c.r0, c.c1, c.r1, c.outW, c.outH, again), TVQ_SUCCESS);
    EXPECT_EQ(again, cold);
  }
}

TEST_F(DecodedViews, WarmViewsKeepTheEncodedCachesRecencyOrder) {
  const auto file = Path("order.mukb");
  WriteTiledFile(file, kSide, kSide, TILE_FORMAT_PNG, 4);
  CTVQMUKB view;
  ASSERT_EQ(view.Open(file.string().c_str()), TVQ_SUCCESS);
  Bytes got;
  // View A reads block (0, 0): tiles (0,0) (1,0) (0,1) (1,1) enter the
  // encoded cache. View B reads block (1, 0): tiles (2,0) and (2,1).
  ASSERT_EQ(ReadView(view, {0}, 0, 0, 255, 255, 256, 256, got), TVQ_SUCCESS);
  // Columns 512 to 599 are the 88 cells of the narrow third tile column.
  ASSERT_EQ(ReadView(view, {0}, 512, 0, 599, 255, 88, 256, got), TVQ_SUCCESS);
  EXPECT_EQ(CTVQMUKB::Cache().GetItemsHeld(), 6u);
  EXPECT_EQ(CTVQMUKB::DecodedCache().GetItemsHeld(), 2u) << "only the tiles viewed are decoded";
  // View A again finds tile (0,0) decoded, and the encoded cache's look-up
  // still makes it the newest there.
  ASSERT_EQ(ReadView(view, {0}, 0, 0, 255, 255, 256, 256, got), TVQ_SUCCESS);
  EXPECT_EQ(CTVQMUKB::DecodedCache().GetItemsHeld(), 2u);
  // Five of the six encoded tiles go, which leaves only the newest. Had the warm view skipped the
  // encoded cache, tile (0,0) would still rank behind (2,0) and (2,1) and be gone by now.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(CTVQMUKB::Cache().EvictOldest());
  EXPECT_TRUE(Cached(view, 0, 0)) << "the tile of the latest view is the last to go";
  EXPECT_FALSE(Cached(view, 2, 0));
  EXPECT_FALSE(Cached(view, 1, 0));
}

TEST_F(DecodedViews, ViewsOfManyThreadsShareDecodedTiles) {
  const auto file = Path("threads.mukb");
  const TiledImage image = WriteTiledFile(file, kSide, kSide, TILE_FORMAT_PNG, 5);
  constexpr int kThreads = 6;
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  // Each thread counts in its own element, so no lock is needed; the sums are read only after the
  // join.
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      CTVQMUKB view;
      if (view.Open(file.string().c_str()) != TVQ_SUCCESS) {
        ++failures[t];
        return;
      }
      for (int round = 0; round < 6; ++round) {
        // Both corners stay below 400, so the window of 200 cells ends at 598 at most, inside the
        // 600. Thread 5 in round 5 starts at column 1010 % 400 = 210 and row 540 % 400 = 140.
        const uint32_t c0 = static_cast<uint32_t>((t * 89 + round * 113) % 400);
        const uint32_t r0 = static_cast<uint32_t>((t * 47 + round * 61) % 400);
        Bytes got;
        // The output interleaves the two bands by row: output row 2j holds band 0 of picture row
        // r0 + j, and row 2j + 1 holds band 3.
        if (ReadView(view, {0, 3}, c0, r0, c0 + 199, r0 + 199, 200, 200, got) != TVQ_SUCCESS) {
          ++failures[t];
          continue;
        }
        // Level 0 at 1:1: each output cell is the picture's cell.
        for (uint32_t j = 0; j < 200; j += 7)
          for (uint32_t i = 0; i < 200; i += 5)
            if (got[(size_t{j} * 2) * 200 + i] != image.levels[0][((size_t{r0} + j) * kSide + c0 + i) * 4] ||
                got[(size_t{j} * 2 + 1) * 200 + i] != image.levels[0][((size_t{r0} + j) * kSide + c0 + i) * 4 + 3])
              ++failures[t];
        // Clearing in rounds 1, 3 and 5 takes decoded tiles out of the cache while other threads
        // may be copying from them.
        if (t == 0 && round % 2) CTVQMUKB::DecodedCache().Clear();
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}
