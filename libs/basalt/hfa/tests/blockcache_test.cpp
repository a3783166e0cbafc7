// The flat block cache: index levels and their rebuilding on reopen, the
// byte-count rule, seeking, the block-number bounds, failing block
// operations and their reports, the control record written at close and
// the blocks returned by delete.
#include "hfa_test_support.h"
#include "khfa_blockcache.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace hfa_test;

// Read and written as raw memory through the design from khfa_CacheInit, so the order and width of
// these four fields must match that design. rootptr is signed here while block positions elsewhere
// are uint32_t, hence the casts where the two are compared.
struct NodeRecord {
  int32_t blocksize, blockcount, bytecount, rootptr;
};

// Since 131 is odd, the first term alone repeats every 256 bytes and would make each 1024-byte
// block identical. The i / 251 term breaks that: with seed 1, byte 0 is 7 and byte 1024 is 11, so
// a block read from the wrong position shows up in a comparison.
std::vector<unsigned char> Pattern(size_t n, unsigned seed) {
  std::vector<unsigned char> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>((i * 131 + size_t{seed} * 7 + i / 251) & 0xFF);
  return v;
}

// Frees a record made by khfa_CacheNew, create or open.
struct CacheKeeper {
  Khfa_Cache *cache = nullptr;
  // Runs for a null cache too, as when a test expects creation to fail. It frees without closing,
  // so no control record is written here. Do not copy a keeper, because both copies would free the
  // same cache, and do not hand it a cache that khfa_CacheClose has closed successfully.
  ~CacheKeeper() { khfa_CacheFree(cache, nullptr); }
  Khfa_Cache *operator->() const { return cache; }
  Khfa_Cache *get() const { return cache; }
};

// Gives each test an open file b.img in its own folder. Caches made in a test body must be freed
// or closed before the file is; keepers local to the body manage this, since they are destroyed
// before TearDown runs.
class BlockCacheTest : public ::testing::Test {
 protected:
  // Also called directly by a test that wants a new file for each case. It overwrites the file
  // pointer without closing it, so TearDown has to come first.
  void SetUp() override {
    Report r;
    file = NewOpenFile(folder, "b.img", r);
    ASSERT_NE(file, nullptr) << r.Joined();
  }
  // Leaves the pointer as it was, so a second call is valid only after SetUp, Reopen or CloseFile
  // has changed it.
  void TearDown() override {
    if (file) khfa_FileClose(file, nullptr);
  }
  // Joins the file path and the node path in the form that the cache functions parse, for example
  // ".../b.img(:tables:c)".
  TString Spec(const std::string &node) const { return T(folder.Path("b.img") + "(" + node + ")"); }
  void CloseFile() {
    Report r;
    EXPECT_EQ(khfa_FileClose(file, &r), 0) << r.Joined();
    // Cleared even when the close reported an error, so that TearDown does not close the same file
    // twice.
    file = nullptr;
  }
  void Reopen() {
    Report r;
    file = khfa_FileOpen(folder.Name("b.img").c_str(), T("r+b").c_str(), Init(), &r);
    ASSERT_NE(file, nullptr) << r.Joined();
  }
  // Closes the file, checks it and opens it again.
  hfa_check::Image CheckAndReopen() {
    // The checker reads the bytes on disk, so the file has to be closed first. The returned image
    // describes that closed state, and pointers taken from the old file object are stale after
    // this call.
    CloseFile();
    hfa_check::Image im = hfa_check::Check(folder.Read("b.img"));
    EXPECT_EQ(Problems(im), "");
    Reopen();
    return im;
  }
  NodeRecord ReadNode(const std::string &path) {
    Report r;
    // Zeroed so that a failed read yields zeros, which the callers' comparisons then reject,
    // instead of leftover memory.
    NodeRecord rec{};
    khfa_ObjectRead(file, nullptr, T(path).c_str(), KHFA_SEEK_PATH, &rec, khfa_CacheInit(nullptr), &r);
    EXPECT_FALSE(r) << r.Joined();
    return rec;
  }

  Folder folder;
  Khfa_File *file = nullptr;
};

// The number of levels above the data level.
int Levels(const Khfa_Cache *c) {
  // A cache whose root block lists its blocks directly has oneLevel set and counts 0. Otherwise
  // its index blocks form a cache of their own in indexCache, and the walk goes up until it meets
  // a oneLevel cache.
  int levels = 0;
  for (; c && !c->oneLevel; c = c->indexCache) ++levels;
  return levels;
}

// An index entry takes 4 bytes, so a 1024-byte block lists 256 blocks and block 257 forces a
// second index block with a new root above. With 16-byte blocks there are 4 entries: 17 data
// blocks need 5 index blocks, those 5 need 2 more, and a root lists the 2, giving two levels.
TEST_F(BlockCacheTest, LevelsAreAddedPastTheFirstIndexBlockAndRebuiltOnReopen) {
  struct Case {
    const char *name;
    int32_t blockSize;
    int32_t blocks;
    int levels;           // index levels above the data level
    int32_t indexBlocks;  // blocks of the first index level
  } cases[] = {
      {"one index block, full", 1024, 256, 0, 0},
      {"block 257 adds a level", 1024, 257, 1, 2},
      {"two index blocks full", 1024, 512, 1, 2},
      {"a third index block", 1024, 513, 1, 3},
      {"three levels", 16, 17, 2, 5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a newly made file, so blocks left by the previous case cannot affect
    // it. The keepers of that case are already gone at this point, which lets the file close after
    // its caches.
    TearDown();
    SetUp();
    Report r;
    // The arguments after the block size are the number of buffers, the block count and the root
    // position. Zero for the last two asks for an empty cache with a newly allocated root.
    CacheKeeper cache{khfa_CacheNew(file, nullptr, c.blockSize, 2, 0, 0, &r)};
    ASSERT_NE(cache.get(), nullptr) << r.Joined();
    // Taken before the write, because growing past one index block turns this root into an
    // ordinary index block below a new root.
    const uint32_t firstRoot = cache->rootPosition;
    // Three bytes short of full, so the last block is only partly used while the block count stays
    // exact: 257 blocks give 263165 bytes, which still need 257 blocks.
    const auto bytes = Pattern(static_cast<size_t>(c.blocks) * c.blockSize - 3, c.blocks);
    ASSERT_EQ(khfa_CacheWrite(cache.get(), bytes.data(), static_cast<int32_t>(bytes.size()), &r),
              static_cast<int32_t>(bytes.size()))
        << r.Joined();
    EXPECT_EQ(cache->blockCount, c.blocks);
    ASSERT_EQ(Levels(cache.get()), c.levels);
    if (c.levels) {
      EXPECT_EQ(cache->indexCache->blockCount, c.indexBlocks);
      if (c.levels == 1) {
        // The first root is index block 0 of the level above.
        uint32_t *entry = khfa_CacheGetBlockPtrAddr(cache->indexCache, 0, 0, &r);
        ASSERT_NE(entry, nullptr) << r.Joined();
        EXPECT_EQ(*entry, firstRoot);
      }
    }
    std::vector<uint32_t> positions;
    for (int32_t k = 0; k < c.blocks; ++k) {
      uint32_t *entry = khfa_CacheGetBlockPtrAddr(cache.get(), k, 0, &r);
      ASSERT_NE(entry, nullptr) << k << r.Joined();
      positions.push_back(*entry);
    }
    // The second cache below reads the same blocks from the file, so buffered data and index
    // blocks must reach it before the root is handed over.
    khfa_CacheFlush(cache.get(), &r);
    ASSERT_FALSE(r) << r.Joined();
    const uint32_t root = khfa_CacheRootPtr(cache.get(), &r);
    ASSERT_NE(root, 0u) << r.Joined();
    // khfa_CacheNew takes no byte count, so it is carried over by hand. Without it the rebuilt
    // cache would have nothing to read, as reads stop at the byte count.
    const int32_t byteCount = cache->byteCount;

    // The same levels built from the root and the count.
    CacheKeeper again{khfa_CacheNew(file, nullptr, c.blockSize, 2, c.blocks, root, &r)};
    ASSERT_NE(again.get(), nullptr) << r.Joined();
    EXPECT_EQ(Levels(again.get()), c.levels);
    if (c.levels) {
      EXPECT_EQ(again->indexCache->blockCount, c.indexBlocks);
    }
    EXPECT_EQ(khfa_CacheRootPtr(again.get(), &r), root);
    for (int32_t k = 0; k < c.blocks; ++k) {
      uint32_t *entry = khfa_CacheGetBlockPtrAddr(again.get(), k, 0, &r);
      ASSERT_NE(entry, nullptr) << k << r.Joined();
      // Equal positions show that the rebuilt levels lead to the same blocks, not merely to the
      // same number of them.
      EXPECT_EQ(*entry, positions[static_cast<size_t>(k)]) << k;
    }
    again->byteCount = byteCount;
    std::vector<unsigned char> back(bytes.size());
    ASSERT_NE(khfa_CacheSeek(again.get(), 0, 0, &r), nullptr);
    EXPECT_EQ(khfa_CacheRead(again.get(), back.data(), static_cast<int32_t>(back.size()), &r),
              static_cast<int32_t>(back.size()));
    EXPECT_EQ(back, bytes);
  }
}

TEST_F(BlockCacheTest, ANodeWithTwoLevelsIsReopenedWithTheSameLevels) {
  Report r;
  const TString spec = Spec(":tables:c");
  // The parent entry is written first so that the path :tables:c has a node to hang the cache
  // under.
  ASSERT_TRUE(WriteEntry(file, KHFA_WRITE_LAST_CHILD, "tables", "Folder"));
  Khfa_Cache *cache = khfa_CacheCreate(file, spec.c_str(), Init(), &r);
  ASSERT_NE(cache, nullptr) << r.Joined();
  EXPECT_EQ(Narrow(cache->parentPath), ":tables:");
  EXPECT_EQ(Narrow(cache->nodeName), "c");
  const uint32_t firstRoot = cache->rootPosition;
  // One block more than the 256 entries of a 1024-byte root, the smallest size that gives this
  // cache an index level.
  const auto bytes = Pattern(size_t{257} * 1024, 5);
  ASSERT_EQ(khfa_CacheWrite(cache, bytes.data(), static_cast<int32_t>(bytes.size()), &r),
            static_cast<int32_t>(bytes.size()));
  EXPECT_EQ(Levels(cache), 1);
  // The close writes the final counts and root into the node. The pointer is not used after it.
  khfa_CacheClose(cache, &r);
  ASSERT_FALSE(r) << r.Joined();

  const hfa_check::Image im = CheckAndReopen();
  // 257 data blocks, 2 index blocks and a root.
  EXPECT_EQ(im.cacheBlocks.size(), 257u + 2 + 1);
  const NodeRecord rec = ReadNode(":tables:c");
  EXPECT_EQ(rec.blocksize, 1024);
  EXPECT_EQ(rec.blockcount, 257);
  // The stored count is one more than the bytes written, here 263169, although 257 blocks hold
  // only 263168. A check of the record on opening must therefore allow one byte beyond the blocks.
  EXPECT_EQ(rec.bytecount, 257 * 1024 + 1);

  CacheKeeper again{khfa_CacheOpen(file, spec.c_str(), 0, &r)};
  ASSERT_NE(again.get(), nullptr) << r.Joined();
  EXPECT_EQ(Levels(again.get()), 1);
  EXPECT_EQ(again->indexCache->blockCount, 2);
  uint32_t *entry = khfa_CacheGetBlockPtrAddr(again->indexCache, 0, 0, &r);
  ASSERT_NE(entry, nullptr) << r.Joined();
  EXPECT_EQ(*entry, firstRoot);
  std::vector<unsigned char> back(bytes.size());
  // No seek and no byte count set by hand are needed: an opened cache starts at position 0 and
  // takes its count from the record.
  EXPECT_EQ(khfa_CacheRead(again.get(), back.data(), static_cast<int32_t>(back.size()), &r),
            static_cast<int32_t>(back.size()));
  EXPECT_EQ(back, bytes);
}

// The byte count is one more than the highest position written, so ten bytes give 11. A seek from
// the end counts from byte count minus one, and a read returns the byte count minus the position,
// or 0 if that is negative. From position 6 that is 11 - 6 = 5 bytes.
TEST_F(BlockCacheTest, ByteCountSeekAndReadFollowTheStreamRules) {
  Report r;
  CacheKeeper cache{khfa_CacheNew(file, nullptr, 1024, 2, 0, 0, &r)};
  ASSERT_NE(cache.get(), nullptr) << r.Joined();
  const auto ten = Pattern(10, 1);
  ASSERT_EQ(khfa_CacheWrite(cache.get(), ten.data(), 10, &r), 10);
  EXPECT_EQ(khfa_CacheGetCurrPos(cache.get(), nullptr), 10);
  EXPECT_EQ(cache->byteCount, 11);

  struct Case {
    const char *name;
    // A whence of 0 counts from the start, 1 from the current position and 2 from the end.
    int32_t offset, whence;
    bool ok;
    int32_t position;  // after the seek
    int32_t read;      // bytes a read of 20 returns from there
  } cases[] = {
      {"from the end", 0, 2, true, 10, 1},       {"from the start", 0, 0, true, 0, 11},
      {"at the byte count", 11, 0, true, 11, 0}, {"past the byte count", 500, 0, true, 500, 0},
      {"back from the end", -4, 2, true, 6, 5},  {"relative", 3, 1, true, 3, 8},
      {"before the start", -1, 0, false, 0, 11}, {"an unknown whence", 0, 3, false, 0, 11},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Going back to 0 first gives the relative case a known base and makes it visible that a
    // refused seek leaves the position alone.
    ASSERT_NE(khfa_CacheSeek(cache.get(), 0, 0, &r), nullptr);
    void *block = khfa_CacheSeek(cache.get(), c.offset, c.whence, &r);
    EXPECT_EQ(block != nullptr, c.ok);
    // A refused seek is told by the null result only and makes no report.
    EXPECT_FALSE(r);
    EXPECT_EQ(khfa_CacheGetCurrPos(cache.get(), nullptr), c.position);
    std::vector<unsigned char> out(20, 0xEE);
    EXPECT_EQ(khfa_CacheRead(cache.get(), out.data(), 20, &r), c.read);
    EXPECT_FALSE(r) << r.Joined();
    // The byte at position 10 is within the byte count but was not written by the test, so its
    // value is not compared. Reading 11 bytes from 0 compares 10, and reading from 500 gives
    // min(0, -490), raised to 0. The source pointer is clamped in the same way to stay within the
    // ten bytes.
    const int32_t written = std::max(0, std::min(c.read, 10 - c.position));
    EXPECT_EQ(0, std::memcmp(out.data(), ten.data() + std::min(c.position, 10), static_cast<size_t>(written)));
  }
  // A write that ends before the byte count leaves it alone.
  ASSERT_NE(khfa_CacheSeek(cache.get(), 2, 0, &r), nullptr);
  // Covers positions 2 to 4, well below the byte count of 11.
  ASSERT_EQ(khfa_CacheWrite(cache.get(), ten.data(), 3, &r), 3);
  EXPECT_EQ(cache->byteCount, 11);
}

TEST_F(BlockCacheTest, WholeBlockTransfersAgreeWithTheBuffers) {
  Report r;
  CacheKeeper cache{khfa_CacheNew(file, nullptr, 1024, 2, 0, 0, &r)};
  ASSERT_NE(cache.get(), nullptr) << r.Joined();
  const auto first = Pattern(size_t{8} * 1024, 1);
  ASSERT_EQ(khfa_CacheWrite(cache.get(), first.data(), 8 * 1024, &r), 8 * 1024) << r.Joined();
  // A few bytes in block 2 stay in a dirty buffer.
  ASSERT_NE(khfa_CacheSeek(cache.get(), 2 * 1024 + 5, 0, &r), nullptr);
  ASSERT_EQ(khfa_CacheWrite(cache.get(), "XYZ", 3, &r), 3);
  std::vector<unsigned char> expected = first;
  std::memcpy(expected.data() + ptrdiff_t{2} * 1024 + 5, "XYZ", 3);
  // A whole-block read sees the buffered bytes.
  std::vector<unsigned char> back(size_t{8} * 1024);
  ASSERT_NE(khfa_CacheSeek(cache.get(), 0, 0, &r), nullptr);
  ASSERT_EQ(khfa_CacheRead(cache.get(), back.data(), 8 * 1024, &r), 8 * 1024) << r.Joined();
  EXPECT_EQ(back, expected);
  // A whole-block write replaces them; the old buffer is not written back
  // over it later.
  const auto second = Pattern(size_t{8} * 1024, 2);
  ASSERT_NE(khfa_CacheSeek(cache.get(), 0, 0, &r), nullptr);
  ASSERT_EQ(khfa_CacheWrite(cache.get(), second.data(), 8 * 1024, &r), 8 * 1024) << r.Joined();
  // Any buffer still marked dirty would be written now, so a stale copy of block 2 would overwrite
  // the new data here and be seen by the second cache.
  khfa_CacheFlush(cache.get(), &r);
  ASSERT_FALSE(r) << r.Joined();
  const uint32_t root = khfa_CacheRootPtr(cache.get(), &r);
  // A separate cache has buffers of its own, so its reads show what is in the file and not what
  // the first cache still holds.
  CacheKeeper again{khfa_CacheNew(file, nullptr, 1024, 2, cache->blockCount, root, &r)};
  ASSERT_NE(again.get(), nullptr) << r.Joined();
  again->byteCount = cache->byteCount;
  // The sizes cover single bytes, pieces that cross block borders, exactly one block, a mix of
  // partial and whole blocks, and the full length in one call.
  for (int32_t size : {1, 1000, 1024, 3000, 8 * 1024}) {
    SCOPED_TRACE(size);
    ASSERT_NE(khfa_CacheSeek(again.get(), 0, 0, &r), nullptr);
    std::vector<unsigned char> part(static_cast<size_t>(size));
    int32_t got = 0;
    while (got < 8 * 1024) {
      // Capped at what remains because the byte count is 8193, and an uncapped last read would
      // return that extra byte. With pieces of 1000 the ninth read asks for 192.
      const int32_t n = khfa_CacheRead(again.get(), part.data(), std::min(size, 8 * 1024 - got), &r);
      ASSERT_GT(n, 0) << r.Joined();
      EXPECT_EQ(0, std::memcmp(part.data(), second.data() + got, static_cast<size_t>(n)));
      got += n;
    }
  }
}

TEST_F(BlockCacheTest, WholeBlockWritesTakeFreedSpaceWithoutOverlaps) {
  Report r;
  // An ASSERT inside the lambda leaves only the lambda, so after a failure the test goes on with
  // its next statement.
  auto write = [&](const std::string &node, const std::vector<unsigned char> &bytes, size_t piece) {
    Khfa_Cache *c = khfa_CacheCreate(file, Spec(node).c_str(), Init(), &r);
    ASSERT_NE(c, nullptr) << r.Joined();
    for (size_t at = 0; at < bytes.size(); at += piece) {
      const int32_t n = static_cast<int32_t>(std::min(piece, bytes.size() - at));
      ASSERT_EQ(khfa_CacheWrite(c, bytes.data() + at, n, &r), n) << r.Joined();
    }
    khfa_CacheClose(c, &r);
    ASSERT_FALSE(r) << r.Joined();
  };
  // Returns a value, so it can only use EXPECT and gives back an empty vector when the node cannot
  // be opened. The result has one byte more than was written, as it is sized by the byte count;
  // callers trim it.
  auto read = [&](const std::string &node) {
    CacheKeeper c{khfa_CacheOpen(file, Spec(node).c_str(), 0, &r)};
    EXPECT_NE(c.get(), nullptr) << r.Joined();
    if (!c.get()) return std::vector<unsigned char>();
    std::vector<unsigned char> bytes(static_cast<size_t>(c->byteCount));
    bytes.resize(static_cast<size_t>(khfa_CacheRead(c.get(), bytes.data(), static_cast<int32_t>(bytes.size()), &r)));
    return bytes;
  };
  // The sizes come to 20, 51 and 111 blocks, each few enough to be listed by a root alone.
  const auto a = Pattern(size_t{20} * 1024, 1), b = Pattern(50 * 1024 + 7, 2), c = Pattern(110 * 1024 + 300, 3);
  write(":a", a, a.size());
  write(":b", b, 4096);
  // Frees the space of :a, which lies before that of later writes, so that the blocks of :c can be
  // placed in it.
  khfa_CacheDelete(file, Spec(":a").c_str(), 0, &r);
  ASSERT_FALSE(r) << r.Joined();
  ASSERT_GT(khfa_FileFreeSpaceSize(file), 20 * 1024);
  // Whole blocks in one large piece, then pieces of 3000 bytes that mix
  // whole and partial blocks and fit the freed space.
  {
    Khfa_Cache *cc = khfa_CacheCreate(file, Spec(":c").c_str(), Init(), &r);
    ASSERT_NE(cc, nullptr) << r.Joined();
    ASSERT_EQ(khfa_CacheWrite(cc, c.data(), 100 * 1024, &r), 100 * 1024) << r.Joined();
    // The remaining 10540 bytes go out as three pieces of 3000 and one of 1540.
    for (size_t at = size_t{100} * 1024; at < c.size(); at += 3000) {
      const int32_t n = static_cast<int32_t>(std::min<size_t>(3000, c.size() - at));
      ASSERT_EQ(khfa_CacheWrite(cc, c.data() + at, n, &r), n) << r.Joined();
    }
    khfa_CacheClose(cc, &r);
    ASSERT_FALSE(r) << r.Joined();
  }
  const hfa_check::Image im = CheckAndReopen();
  // Data blocks plus one root for :b and for :c. The blocks of :a must no longer be counted.
  EXPECT_EQ(im.cacheBlocks.size(), (51 + 1) + (111 + 1));
  std::vector<unsigned char> back = read(":b");
  // Drops the extra byte of the byte count. Taking the minimum keeps a short read short, so it
  // fails the comparison instead of being padded with zeros.
  back.resize(std::min(back.size(), b.size()));
  EXPECT_EQ(back, b);
  back = read(":c");
  back.resize(std::min(back.size(), c.size()));
  EXPECT_EQ(back, c);
}

TEST_F(BlockCacheTest, SeekAllocatesTheBlocksBeforeIt) {
  Report r;
  CacheKeeper cache{khfa_CacheNew(file, nullptr, 1024, 2, 0, 0, &r)};
  ASSERT_NE(cache.get(), nullptr) << r.Joined();
  // Position 5000 is in block 4, since 5000 / 1024 is 4, so blocks 0 to 4 must exist. Only a write
  // raises the byte count, which therefore stays 0.
  ASSERT_NE(khfa_CacheSeek(cache.get(), 5000, 0, &r), nullptr);
  EXPECT_EQ(cache->blockCount, 5);
  EXPECT_EQ(cache->byteCount, 0);
  EXPECT_EQ(khfa_CacheGetCurrPos(cache.get(), nullptr), 5000);
  std::vector<uint32_t> seen;
  for (int32_t k = 0; k < 5; ++k) {
    uint32_t *entry = khfa_CacheGetBlockPtrAddr(cache.get(), k, 0, &r);
    ASSERT_NE(entry, nullptr);
    EXPECT_NE(*entry, 0u);
    seen.push_back(*entry);
  }
  // After sorting, equal positions are neighbours, and std::unique returns the end only if there
  // are none. Two blocks sharing a position would overwrite each other.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());
}

TEST_F(BlockCacheTest, BlockNumbersOutsideTheCacheAreReported) {
  Report r;
  CacheKeeper cache{khfa_CacheNew(file, nullptr, 1024, 2, 0, 0, &r)};
  ASSERT_NE(cache.get(), nullptr) << r.Joined();
  // Position 2047 is the last byte of block 1, which gives exactly two blocks.
  ASSERT_NE(khfa_CacheSeek(cache.get(), 2047, 0, &r), nullptr);
  ASSERT_EQ(cache->blockCount, 2);
  struct Case {
    const char *name;
    int32_t k;
    std::string line;  // "" for success
  } getBlock[] = {
      {"last block", 1, ""},
      {"the block count", 2, "khfa_CacheGetBlock 1 Block number (2) not allocated!"},
      {"negative", -1, "khfa_CacheGetBlock 1 Block number (-1) not allocated!"},
  };
  for (const Case &c : getBlock) {
    SCOPED_TRACE(c.name);
    void *block = khfa_CacheGetBlock(cache.get(), c.k, 0, &r);
    EXPECT_EQ(block == nullptr, !c.line.empty());
    EXPECT_EQ(r.Joined(), c.line.empty() ? "" : c.line + "\n");
  }
  // The limit is one higher than for khfa_CacheGetBlock: an entry equal to the block count is
  // allowed, because extending the cache needs its address to store the next block's position.
  Case entries[] = {
      {"the entry khfa_CacheExtend fills", 2, ""},
      {"past it", 3, "khfa_CacheGetBlockPtrAttr 1 Block number (3) is not allocated!"},
  };
  for (const Case &c : entries) {
    SCOPED_TRACE(c.name);
    uint32_t *entry = khfa_CacheGetBlockPtrAddr(cache.get(), c.k, 0, &r);
    EXPECT_EQ(entry == nullptr, !c.line.empty());
    EXPECT_EQ(r.Joined(), c.line.empty() ? "" : c.line + "\n");
  }
  // The extending forms add the blocks.
  ASSERT_NE(khfa_CacheGetBlockExtendIfNecessary(cache.get(), 6, 1, &r), nullptr) << r.Joined();
  // Asking for block 6 itself needs blocks 0 to 6, so there are seven.
  EXPECT_EQ(cache->blockCount, 7);
  ASSERT_NE(khfa_CacheGetBlockPtrAddrExtendIfNecessary(cache.get(), 9, 0, &r), nullptr) << r.Joined();
  // Asking for the entry of block 9 needs only the blocks before it. The count stops at 9, where
  // entry 9 is the next one to fill.
  EXPECT_EQ(cache->blockCount, 9);
  EXPECT_EQ(khfa_CacheGetBlockExtendIfNecessary(cache.get(), -2, 1, &r), nullptr);
  EXPECT_TRUE(r.Has("khfa_CacheGetBlockExtendIfNecessary 1 Block number (-2) not allocated!")) << r.Joined();
}

// Block operations over the file that fail on purpose: the call of a kind
// numbered failAt (counted from 1) fails.
struct FailingOps {
  // The state below is static because the operations are plain functions that carry no context of
  // their own. A test must call Arm before each step whose calls it wants to count.
  enum Kind { kAllocate, kRelease, kRead, kWrite };
  static inline Kind kind = kAllocate;
  static inline int failAt = 0;
  static inline int calls = 0;
  static bool Fails(Kind k, Kerr_ErrorReport **err) {
    // Calls of other kinds are not counted, as the first test ends the expression before the
    // increment. A failAt of 0 matches nothing because the count is at least 1 when compared, and
    // only one call fails since the count then moves past failAt.
    if (k != kind || ++calls != failAt) return false;
    *err = kerr_CreateErrorReport(KTXT_T("TestOps"), 9, 2, nullptr, KTXT_T("failed on purpose"));
    return true;
  }
  static uint32_t Allocate(Khfa_Cache *c, Kerr_ErrorReport **err) {
    // Position 0 stands for a failed allocation, together with the report.
    return Fails(kAllocate, err) ? 0 : khfa_NextFreePos(c->file, c->blockSize, err);
  }
  static void Release(Khfa_Cache *c, uint32_t at, Kerr_ErrorReport **err) {
    if (!Fails(kRelease, err)) khfa_FreeSpace(c->file, at, c->blockSize, err);
  }
  // The root block has a design of its own, but only in a oneLevel cache, where rootPosition is
  // the block that lists the others. A null result sends the block through the plain data calls.
  // Read and Write share this choice so that a block is read back in the form it was written.
  static const KMIF_DESIGN *DesignAt(Khfa_Cache *c, uint32_t at) {
    return c->oneLevel && at == c->rootPosition ? c->rootDesign : c->blockDesign;
  }
  static void Read(Khfa_Cache *c, uint32_t at, void *buffer, Kerr_ErrorReport **err) {
    if (Fails(kRead, err)) return;
    if (const KMIF_DESIGN *d = DesignAt(c, at)) khfa_FileHostDataRead(c->file, at, d, 0, buffer, err);
    else khfa_FileMIFDataRead(c->file, at, c->blockSize, buffer, err);
  }
  static void Write(Khfa_Cache *c, uint32_t at, const void *buffer, Kerr_ErrorReport **err) {
    if (Fails(kWrite, err)) return;
    if (const KMIF_DESIGN *d = DesignAt(c, at)) khfa_FileHostDataWrite(c->file, at, d, 0, buffer, err);
    else khfa_FileMIFDataWrite(c->file, at, c->blockSize, buffer, err);
  }
  static const Khfa_CacheOps *Table() {
    // The entries are matched by position, so they must keep the member order of Khfa_CacheOps.
    // Being static, the table outlives the caches that are given a pointer to it.
    static const Khfa_CacheOps ops = {&Allocate, &Release, &Read, &Write};
    return &ops;
  }
  // Resetting the count makes failAt relative to this call, and Arm(kind, 0) turns failing off.
  static void Arm(Kind k, int at) {
    kind = k;
    failAt = at;
    calls = 0;
  }
};

// Each case makes one chosen block operation fail and checks the chain of reports that the layers
// above add. The numbers follow the order of the work: growing to 7 blocks allocates four data
// blocks, then the new root as call 5 and the new index block as call 6. In a flush the first
// write is a data buffer, the third an index block and the fifth the root.
TEST_F(BlockCacheTest, FailingBlockOperationsGiveTheReportsOfEachStep) {
  using Ops = FailingOps;
  struct Case {
    const char *name;
    Ops::Kind kind;
    int failAt;
    // Steps on a cache of block size 16 (4 entries an index block):
    // "new" khfa_CacheNew without root, "reopen" with one, "write" writes
    // 40 bytes (3 blocks), "grow" writes 100 bytes (7 blocks, a new level),
    // "flush" flushes after writing 100 bytes.
    const char *step;
    std::vector<std::string> lines;  // the chain's outer lines
  } cases[] = {
      {"root allocation", Ops::kAllocate, 1, "new", {"khfa_CacheNew 4 error allocating block!"}},
      {"root read", Ops::kRead, 1, "reopen", {"khfa_CacheNew 3 error reading block!"}},
      {"data block allocation",
       Ops::kAllocate,
       2,
       "write",
       {"khfa_CacheGetBlockExtendIfNecessary 2 error extending cache!", "khfa_CacheExtend 2 error extending cache"}},
      {"block read", Ops::kRead, 1, "write", {"khfa_CacheGetBlockExtendIfNecessary 4 error reading cache block!"}},
      {"write-back of a replaced buffer",
       Ops::kWrite,
       1,
       "write",
       {"khfa_CacheGetBlockExtendIfNecessary 2 error flushing cache!"}},
      {"allocation of the new level's root",
       Ops::kAllocate,
       5,
       "grow",
       {"khfa_CacheGetBlockExtendIfNecessary 2 error extending cache!", "khfa_CacheExtend 1 Out of Memory!",
        "khfa_CacheNew 4 error allocating block!"}},
      {"allocation of the new index block",
       Ops::kAllocate,
       6,
       "grow",
       {"khfa_CacheGetBlockExtendIfNecessary 2 error extending cache!", "khfa_CacheExtend 2 error extending cache",
        "khfa_CacheExtend 2 error extending cache"}},
      {"buffer at flush", Ops::kWrite, 1, "flush", {"khfa_CacheFlush 1 error writing cache buffer!"}},
      {"index level at flush",
       Ops::kWrite,
       3,
       "flush",
       {"khfa_CacheFlush 4 error writing cache buffer!", "khfa_CacheFlush 1 error writing cache buffer!"}},
      {"root at flush",
       Ops::kWrite,
       5,
       "flush",
       {"khfa_CacheFlush 4 error writing cache buffer!", "khfa_CacheFlush 3 error writing cache buffer!"}},
      {"index block of a lookup",
       Ops::kRead,
       2,
       "lookup",
       {"khfa_CacheGetBlock 3 error finding cache block!", "khfa_CacheGetBlockPtrAttr 2  err retrieving cache ptr!",
        "khfa_CacheGetBlock 4 error reading cache block!"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Report r;
    const std::string step = c.step;
    uint32_t root = 0;
    int32_t blocks = 0;
    if (step == "reopen" || step == "lookup") {
      // A cache to reopen: one block, or seven (two levels).
      blocks = step == "reopen" ? 1 : 7;
      // Nothing may fail while the cache to be reopened is prepared.
      Ops::Arm(c.kind, 0);
      CacheKeeper made{khfa_CacheNew(file, Ops::Table(), 16, 2, 0, 0, &r)};
      ASSERT_NE(made.get(), nullptr) << r.Joined();
      // Position 111 for seven blocks is the last byte of block 6, so the seek alone allocates
      // blocks 0 to 6.
      ASSERT_NE(khfa_CacheSeek(made.get(), blocks * 16 - 1, 0, &r), nullptr);
      khfa_CacheFlush(made.get(), &r);
      // The root position is all that is carried on. The first cache is freed at the end of this
      // scope, and the flush has put its blocks in the file.
      root = khfa_CacheRootPtr(made.get(), &r);
    }
    // For new, reopen and lookup the failure has to be armed before khfa_CacheNew, whose own calls
    // are counted: in lookup the root is read 1 and the index block read 2. The other steps need a
    // working cache first and are armed later.
    Ops::Arm(c.kind, step == "write" || step == "grow" || step == "flush" ? 0 : c.failAt);
    CacheKeeper cache{khfa_CacheNew(file, Ops::Table(), 16, 2, blocks, root, &r)};
    std::vector<std::string> lines = r.Lines();
    if (step == "lookup") {
      ASSERT_NE(cache.get(), nullptr) << r.Joined();
      // With seven blocks and 4 entries an index block, finding block 0 means reading an index
      // block first, and that is the read that fails.
      EXPECT_EQ(khfa_CacheGetBlock(cache.get(), 0, 0, &r), nullptr);
      lines = r.Lines();
    }
    if (cache.get() && step != "new" && step != "reopen" && step != "lookup") {
      const auto bytes = Pattern(step == "write" ? 40 : 100, 3);
      Ops::Arm(c.kind, step == "flush" ? 0 : c.failAt);
      const int32_t n = khfa_CacheWrite(cache.get(), bytes.data(), static_cast<int32_t>(bytes.size()), &r);
      // The write must succeed in full before failing is armed, so that the count starts with the
      // writes of the flush itself.
      if (step == "flush") {
        EXPECT_EQ(n, 100) << r.Joined();
        Ops::Arm(c.kind, c.failAt);
        khfa_CacheFlush(cache.get(), &r);
      } else {
        // A failed write is told by a count below the one asked for.
        EXPECT_LT(n, static_cast<int32_t>(bytes.size()));
      }
      lines = r.Lines();
    }
    // The lines run from the outermost layer to the cause. One more than the expected lines is
    // needed for the report made by FailingOps, which must come last; layers between the two are
    // not checked.
    ASSERT_GE(lines.size(), c.lines.size() + 1) << r.Joined();
    for (size_t i = 0; i < c.lines.size(); ++i) EXPECT_EQ(lines[i], c.lines[i]);
    EXPECT_EQ(lines.back(), "TestOps 9 failed on purpose");
  }
}

TEST_F(BlockCacheTest, CloseWritesTheControlRecordAndDeleteReturnsEveryBlock) {
  Report r;
  // Taken before the node exists, so that the difference after the delete covers everything the
  // node took.
  const int32_t freeBefore = khfa_FileFreeSpaceSize(file);
  const TString spec = Spec(":c");
  Khfa_Cache *cache = khfa_CacheCreate(file, spec.c_str(), Init(), &r);
  ASSERT_NE(cache, nullptr) << r.Joined();
  EXPECT_EQ(cache->blockSize, 1024);
  // Until close the node holds the record written at creation.
  NodeRecord rec = ReadNode(":c");
  EXPECT_EQ(rec.blocksize, 1024);
  EXPECT_EQ(rec.blockcount, 0);
  EXPECT_EQ(rec.rootptr, static_cast<int32_t>(cache->rootPosition));
  const auto bytes = Pattern(300 * 1024 + 17, 9);
  ASSERT_EQ(khfa_CacheWrite(cache, bytes.data(), static_cast<int32_t>(bytes.size()), &r),
            static_cast<int32_t>(bytes.size()));
  const int32_t blocks = cache->blockCount;
  // The count and the root are copied before the close, as the cache is not to be used after it.
  const uint32_t root = khfa_CacheRootPtr(cache, &r);
  khfa_CacheClose(cache, &r);
  ASSERT_FALSE(r) << r.Joined();
  rec = ReadNode(":c");
  EXPECT_EQ(rec.blocksize, 1024);
  EXPECT_EQ(rec.blockcount, blocks);
  // One more than the 300 * 1024 + 17 bytes written.
  EXPECT_EQ(rec.bytecount, 300 * 1024 + 18);
  EXPECT_EQ(static_cast<uint32_t>(rec.rootptr), root);

  const hfa_check::Image im = CheckAndReopen();
  // 301 data blocks need two index blocks, as one lists 256, and a root above them: 304 in all.
  EXPECT_EQ(im.cacheBlocks.size(), static_cast<size_t>(blocks) + 2 + 1);
  khfa_CacheDelete(file, spec.c_str(), 0, &r);
  ASSERT_FALSE(r) << r.Joined();
  EXPECT_EQ(ChildNames(file), std::vector<std::string>{});
  // Measured before the file is closed and reopened, on the same file object that did the delete.
  const int32_t freed = khfa_FileFreeSpaceSize(file) - freeBefore;
  CheckAndReopen();
  // Every data block, both index blocks and the root are free again (the
  // node's own entry and record too).
  EXPECT_GE(freed, (blocks + 3) * 1024);
  const hfa_check::Image after = CheckAndReopen();
  EXPECT_TRUE(after.cacheBlocks.empty());
  EXPECT_EQ(khfa_CacheOpen(file, spec.c_str(), 0, &r), nullptr);
  EXPECT_TRUE(r.Has("khfa_CacheOpen 6 Object c not found!")) << r.Joined();
}

TEST_F(BlockCacheTest, CreateWithoutAFileOpensTheFileOfTheText) {
  CloseFile();
  Report r;
  // A text naming a file that does not exist yet creates it; the file is
  // the text's file part, not the whole text.
  const TString spec = T(folder.Path("new.img") + "(:c)");
  Khfa_Cache *cache = khfa_CacheCreate(nullptr, spec.c_str(), Init(), &r);
  ASSERT_NE(cache, nullptr) << r.Joined();
  // Noted before the close because closing the cache leaves the file it opened still open, and the
  // test has to close that separately.
  Khfa_File *made = cache->file;
  ASSERT_EQ(khfa_CacheWrite(cache, "abc", 3, &r), 3);
  khfa_CacheClose(cache, &r);
  ASSERT_FALSE(r) << r.Joined();
  khfa_CacheFileClose(made, &r);
  EXPECT_EQ(CheckFile(folder, "new.img"), "");
  // A nonzero result means that no file was made under the whole text, node part included.
  EXPECT_NE(::access(folder.Path("new.img(:c)").c_str(), F_OK), 0);
  Reopen();
}

TEST_F(BlockCacheTest, BadTextsAndRecordsAreReported) {
  Report r;
  EXPECT_EQ(khfa_CacheCreate(file, T("f(").c_str(), Init(), &r), nullptr);
  EXPECT_TRUE(r.Has("getNodePathAndName 2269 Unable to parse file node list.")) << r.Joined();
  // Without a file nothing is opened and nothing is reported, unlike the failures around it.
  EXPECT_EQ(khfa_CacheOpen(nullptr, Spec(":c").c_str(), 0, &r), nullptr);
  EXPECT_FALSE(r);
  // A block of 4 bytes has room for a single index entry and is refused before anything is
  // allocated.
  EXPECT_EQ(khfa_CacheNew(file, nullptr, 4, 2, 0, 0, &r), nullptr);
  EXPECT_TRUE(r.Has("khfa_CacheNew 1 invalid cache (block size 4, 2 buffers, 0 blocks)")) << r.Joined();
  khfa_CacheDelete(file, Spec(":missing").c_str(), 0, &r);
  EXPECT_TRUE(r.Has("khfa_CacheDelete 529 error occurred opening cache " + Narrow(Spec(":missing").c_str())))
      << r.Joined();
  {
    // A record of no node cannot be closed; it stays the caller's.
    CacheKeeper loose{khfa_CacheNew(file, nullptr, 1024, 2, 0, 0, &r)};
    ASSERT_NE(loose.get(), nullptr);
    khfa_CacheClose(loose.get(), &r);
    EXPECT_TRUE(r.Has("khfa_CacheClose 2 error writing cache to file")) << r.Joined();
  }
  folder.Write("plain.txt", "not a container file at all, just text");
  // An existing file is opened and a missing one created, so the two failures give different
  // reports: this file exists but is no container, and the next path lies in a folder that does
  // not exist.
  EXPECT_EQ(khfa_CacheFileOpen(folder.Name("plain.txt").c_str(), Init(), &r), nullptr);
  EXPECT_TRUE(r.Has("khfa_CacheFileOpen 1 error opening " + folder.Path("plain.txt"))) << r.Joined();
  EXPECT_EQ(khfa_CacheFileOpen(folder.Name("no/such/folder.img").c_str(), Init(), &r), nullptr);
  EXPECT_TRUE(r.Has("khfa_CacheFileOpen 2 error creating " + folder.Path("no/such/folder.img"))) << r.Joined();

  // Control records that do not fit the file.
  KMIF_DESIGN *design = khfa_CacheInit(&r);
  ASSERT_NE(design, nullptr);
  // No cache has been created in this file so far, so the record design is added to its dictionary
  // by hand before records of that type are written.
  ASSERT_NE(kmif_AddDesignToDictionary(file->dictionary, design, &r), nullptr);
  struct Case {
    const char *name;
    NodeRecord rec;
  } cases[] = {
      {"block size 0", {0, 0, 0, 100}},
      {"no root", {1024, 0, 0, 0}},
      {"root past the end", {1024, 0, 0, 1 << 30}},
      {"blocks past the end", {1024, 1 << 20, 0, 100}},
      {"negative count", {1024, -1, 0, 100}},
      {"byte count past the blocks", {1024, 0, 5000, 100}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    khfa_ObjectWrite(file, T(":").c_str(), T("bad").c_str(), T("Khfa_CacheNode").c_str(), KHFA_WRITE_LAST_CHILD, &c.rec,
                     design, &r);
    // Writing the record succeeds; it is the open that refuses it.
    ASSERT_FALSE(r) << r.Joined();
    EXPECT_EQ(khfa_CacheOpen(file, Spec(":bad").c_str(), 0, &r), nullptr);
    EXPECT_TRUE(r.Has("khfa_CacheOpen 7 error generating [bad] cache object")) << r.Joined();
    // Removed so that the next case finds its own record under the same name and not this one.
    khfa_ObjectDelete(file, T(":").c_str(), T("bad").c_str(), KHFA_SEEK_CHILD_NAME, &r);
    ASSERT_FALSE(r) << r.Joined();
  }
}

}  // namespace
