// The toolkit heap and memory utilities.
#include "kthr.h"
#include "test_support.h"

#include <cstring>
#include <thread>
#include <vector>

// The preference the big heap is sized by ("memory"/"heap_size"), answered
// by the test while the library has no preference manager of its own.
double g_heapSizePreference = 0;
extern "C" __attribute__((visibility("default"))) double kpmg_GetNumberPreference(const Ktxt_TChar *,
                                                                                  const Ktxt_TChar *name,
                                                                                  double defaultValue,
                                                                                  Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  return ktxt_Text_strcmp(name, KTXT_T("heap_size")) == 0 ? g_heapSizePreference : defaultValue;
}

// Declared by the start-up layer (kint.h) and the file layer (kfio_mmap.h).
extern "C" void kint_DeInit(void);
extern "C" void kfio_Munmap(void *address, size_t length);

namespace {

bool AllZero(const void *p, size_t n) {
  auto *b = static_cast<const unsigned char *>(p);
  for (size_t i = 0; i < n; ++i)
    if (b[i]) return false;
  return true;
}

TEST(KmscHeap, BlocksAreZeroFilledAndZeroCountGivesNull) {
  EXPECT_EQ(kmsc_HeapMalloc(0), nullptr);
  for (size_t n : {1u, 7u, 4096u, 1u << 20}) {
    SCOPED_TRACE(n);
    void *p = kmsc_HeapMalloc(n);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(AllZero(p, n));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    std::memset(p, 0xAB, n);
    EXPECT_NE(kmsc_HeapFree(p), 0);
  }
  EXPECT_EQ(kmsc_HeapFree(nullptr), 0);
}

TEST(KmscHeap, ReallocGrowsWithZeroFillAndFreesAtZero) {
  auto *p = static_cast<unsigned char *>(kmsc_HeapRealloc(nullptr, 8));
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(AllZero(p, 8));
  std::memset(p, 0x5A, 8);
  // Grow in several steps: the old bytes stay, every new byte is zero, even
  // where an earlier, larger block once held data.
  p = static_cast<unsigned char *>(kmsc_HeapRealloc(p, 100000));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(p[i], 0x5A);
  EXPECT_TRUE(AllZero(p + 8, 100000 - 8));
  std::memset(p, 0x77, 100000);
  p = static_cast<unsigned char *>(kmsc_HeapRealloc(p, 4));
  ASSERT_NE(p, nullptr);
  p = static_cast<unsigned char *>(kmsc_HeapRealloc(p, 64));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(p[i], 0x77);
  EXPECT_TRUE(AllZero(p + 4, 60));
  EXPECT_EQ(kmsc_HeapRealloc(p, 0), nullptr);
}

TEST(KmscHeap, FailAfterFailsExactlyOneLaterAllocationOfThisThread) {
  struct Case {
    const char *name;
    int32_t after;
  };
  for (const Case &c : {Case{"next", 0}, Case{"third", 2}}) {
    SCOPED_TRACE(c.name);
    kmsc_HeapFailAfter(c.after);
    std::vector<void *> blocks;
    blocks.reserve(static_cast<size_t>(c.after));
    for (int32_t i = 0; i < c.after; ++i) blocks.push_back(kmsc_HeapMalloc(16));
    for (void *b : blocks) EXPECT_NE(b, nullptr);
    EXPECT_EQ(kmsc_HeapMalloc(16), nullptr);
    void *after = kmsc_HeapMalloc(16);  // the switch is off again
    EXPECT_NE(after, nullptr);
    kmsc_HeapFree(after);
    for (void *b : blocks) kmsc_HeapFree(b);
  }
  // A growing realloc fails and keeps the old block; a copy fails too.
  auto *p = static_cast<unsigned char *>(kmsc_HeapMalloc(8));
  ASSERT_NE(p, nullptr);
  p[0] = 0x42;
  kmsc_HeapFailAfter(0);
  EXPECT_EQ(kmsc_HeapRealloc(p, 64), nullptr);
  EXPECT_EQ(p[0], 0x42);
  kmsc_HeapFailAfter(0);
  EXPECT_EQ(kmsc_MemDup(p, 8), nullptr);
  kmsc_HeapFree(p);
  // Another thread's allocations are not counted, and a negative value
  // turns a pending failure off.
  kmsc_HeapFailAfter(0);
  void *other = nullptr;
  std::thread([&] { other = kmsc_HeapMalloc(16); }).join();
  EXPECT_NE(other, nullptr);
  kmsc_HeapFree(other);
  kmsc_HeapFailAfter(-1);
  void *q = kmsc_HeapMalloc(16);
  EXPECT_NE(q, nullptr);
  kmsc_HeapFree(q);
}

TEST(KmscHeap, FreeExClearsThePointer) {
  void *p = kmsc_HeapMalloc(3);
  EXPECT_NE(kmsc_HeapFreeEx(&p), 0);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(kmsc_HeapFreeEx(nullptr), 0);
  void *q = kmsc_HeapMalloc(3);
  EXPECT_NE(kbuf_BufferFree(&q), 0);
  EXPECT_EQ(q, nullptr);
}

// The destructor callback frees what a thread left under a key when the
// thread ends (the leak checker of the sanitizer build sees a block that
// stays), and a thread that never set a value hands NULL, which is ignored.
TEST(KmscHeap, FreeFuncAsAThreadKeyDestructor) {
  kmsc_FreeFunc(nullptr);
  Kthr_Key key = nullptr;
  ASSERT_NE(kthr_KeyCreateWithCallback(&key, kmsc_FreeFunc), KTHR_KEY_OUT_OF_INDEXES);
  struct Job {
    Kthr_Key key;
    bool set;
    int stored;
  };
  auto body = [](void *arg) {
    auto *job = static_cast<Job *>(arg);
    if (job->set) job->stored = kthr_KeySetSpecificValue(job->key, kmsc_HeapMalloc(4));
  };
  for (bool set : {true, false}) {
    Job job{key, set, -1};
    const int id = kthr_ThreadCreate(body, &job, 0);
    ASSERT_NE(id, 0);
    EXPECT_EQ(kthr_ThreadJoin(id), 0);
    EXPECT_EQ(job.stored, set ? 1 : -1);
  }
  kthr_KeyDestroy(key);
}

TEST(KmscMem, NullSafeCopiesAndDup) {
  char dst[4] = "abc";
  EXPECT_EQ(kmsc_MemCpy(dst, nullptr, 3), dst);
  EXPECT_STREQ(dst, "abc");
  EXPECT_EQ(kmsc_MemMove(dst + 1, dst, 2), dst + 1);
  EXPECT_STREQ(dst, "aab");
  EXPECT_EQ(kmsc_MemDup(dst, 0), nullptr);
  void *copy = kmsc_MemDup("xyz", 4);
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(static_cast<char *>(copy), "xyz");
  kmsc_HeapFree(copy);
}

TEST(KmscMem, SwabReversesEachElement) {
  struct Case {
    size_t size, count;
    std::vector<unsigned char> in, out;
  };
  const Case cases[] = {
      {4, 2, {1, 2, 3, 4, 5, 6, 7, 8}, {4, 3, 2, 1, 8, 7, 6, 5}},
      {2, 2, {1, 2, 3, 4}, {2, 1, 4, 3}},
      {8, 1, {1, 2, 3, 4, 5, 6, 7, 8}, {8, 7, 6, 5, 4, 3, 2, 1}},
      {3, 2, {1, 2, 3, 4, 5, 6}, {3, 2, 1, 6, 5, 4}},
      {4, 0, {1, 2, 3, 4}, {1, 2, 3, 4}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.size);
    auto data = c.in;
    kmsc_MemSwab(data.data(), c.count, c.size);
    EXPECT_EQ(data, c.out);
  }
}

TEST(KmscMem, RepackBetweenUnitSizes) {
  struct Case {
    int dstUnit, srcUnit;
    long count;
    std::vector<unsigned char> src, expected;
  };
  const Case cases[] = {
      {8, 1, 8, {0xA5}, {1, 0, 1, 0, 0, 1, 0, 1}}, {8, 1, 3, {0xA5}, {1, 0, 1}},
      {8, 2, 5, {0x1B, 0xC0}, {0, 1, 2, 3, 3}},    {8, 4, 3, {0x12, 0x30}, {1, 2, 3}},
      {4, 8, 3, {0x1, 0x2, 0xF3}, {0x12, 0x30}},   {2, 8, 5, {0, 1, 2, 3, 3}, {0x1B, 0xC0}},
      {1, 8, 8, {1, 0, 1, 0, 0, 1, 0, 1}, {0xA5}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.srcUnit) + " to " + std::to_string(c.dstUnit));
    std::vector<unsigned char> dst(c.expected.size(), 0xEE);
    EXPECT_EQ(kmsc_MemRepack(dst.data(), c.dstUnit, 8, c.src.data(), c.srcUnit, 8, c.count), 0);
    EXPECT_EQ(dst, c.expected);
  }
}

TEST(KmscMem, RepackFailuresPrintTheirReport) {
  basalt_test::LogRecorder log;
  unsigned char src = 0, dst = 0;
  EXPECT_EQ(kmsc_MemRepack(&dst, 16, 8, &src, 8, 8, 1), 1);
  EXPECT_EQ(log.Joined(), " ***ERROR NUMBER 631 IN FUNCTION kmsc_MemRepack***\n >>>Args<<<\n\n");
  log.Clear();
  EXPECT_EQ(kmsc_MemRepack(&dst, 4, 8, &src, 2, 8, 1), 1);
  EXPECT_NE(log.Joined().find(" >>>Unit or package size params not yet supported<<<"), std::string::npos);
  EXPECT_EQ(kmsc_MemRepack(&dst, 8, 8, &src, 1, 8, 0), 0);
}

TEST(KmscMem, PageSizeIsCachedAndPositive) {
  const long page = kmsc_MemPageSizeGet();
  EXPECT_GT(page, 0);
  EXPECT_EQ(page % 4096, 0);
  EXPECT_EQ(kmsc_MemPageSizeGet(), page);
}

TEST(KmscHeap, BigHeapServesLargeBlocksZeroFilled) {
  g_heapSizePreference = 0.5;  // below 1 MB: nothing is made
  kmsc_HeapBigInit();
  g_heapSizePreference = 1.9;  // truncated to 1 MB
  kmsc_HeapBigInit();
  // A preference manager in the library may have printed why it has no
  // preferences yet; later tests compare exact log lines.
  basalt_test::LogRecorder::DropHeldLines();
  // Blocks of a page or more come from the big heap while it has room, and
  // from the process heap after that; all are zero-filled, also when a
  // freed block's storage is handed out again.
  std::vector<unsigned char *> blocks;
  for (int i = 0; i < 24; ++i) {
    auto *p = static_cast<unsigned char *>(kmsc_HeapMalloc(65536));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(AllZero(p, 65536));
    std::memset(p, 0xAB, 65536);
    blocks.push_back(p);
  }
  for (size_t i = 0; i < blocks.size(); i += 2) kmsc_HeapFree(blocks[i]);
  for (size_t i = 0; i < blocks.size(); i += 2) {
    blocks[i] = static_cast<unsigned char *>(kmsc_HeapMalloc(65536));
    EXPECT_TRUE(AllZero(blocks[i], 65536));
  }
  auto *grown = static_cast<unsigned char *>(kmsc_HeapRealloc(blocks[1], 200000));
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(grown[65535], 0xAB);
  EXPECT_TRUE(AllZero(grown + 65536, 200000 - 65536));
  blocks[1] = grown;
  void *huge = kmsc_HeapMalloc(2u << 20);  // more than the big heap holds
  ASSERT_NE(huge, nullptr);
  EXPECT_TRUE(AllZero(huge, 2u << 20));
  kmsc_HeapFree(huge);
  for (auto *p : blocks) EXPECT_NE(kmsc_HeapFree(p), 0);
}

TEST(KmscHeapGroup, BlocksAreZeroFilledAlignedAndApart) {
  const size_t sizes[] = {1, 7, 16, 17, 100, 3};
  size_t room = 0;
  for (size_t n : sizes) room += kmsc_HeapGroupRoom(n);
  Kmsc_HeapGroup *group = kmsc_HeapGroupCreate(room);
  ASSERT_NE(group, nullptr);
  std::vector<unsigned char *> blocks;
  for (size_t n : sizes) {
    auto *p = static_cast<unsigned char *>(kmsc_HeapGroupMalloc(group, n));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(AllZero(p, n));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    blocks.push_back(p);
  }
  // Filling each block to its end leaves every other block as it was.
  for (size_t i = 0; i < blocks.size(); ++i) std::memset(blocks[i], static_cast<int>(0x10 + i), sizes[i]);
  for (size_t i = 0; i < blocks.size(); ++i)
    for (size_t k = 0; k < sizes[i]; ++k) ASSERT_EQ(blocks[i][k], 0x10 + i) << i;
  kmsc_HeapGroupEnd(group);
  for (auto *p : blocks) EXPECT_NE(kmsc_HeapFree(p), 0);
}

TEST(KmscHeapGroup, ALargeGroupIsFilledToItsEnd) {
  // A group of megabytes (its own mapping on huge pages where the build
  // allows) carves
  // zero-filled blocks up to its last byte, then hands out ordinary ones.
  constexpr size_t kBlock = 1000, kCount = 3000;
  Kmsc_HeapGroup *group = kmsc_HeapGroupCreate(kCount * kmsc_HeapGroupRoom(kBlock));
  ASSERT_NE(group, nullptr);
  std::vector<unsigned char *> blocks;
  for (size_t i = 0; i <= kCount; ++i) {
    auto *p = static_cast<unsigned char *>(kmsc_HeapGroupMalloc(group, kBlock));
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(AllZero(p, kBlock)) << i;
    std::memset(p, static_cast<int>(i & 0xFF), kBlock);
    blocks.push_back(p);
  }
  for (size_t i = 0; i < blocks.size(); ++i) ASSERT_EQ(blocks[i][kBlock - 1], i & 0xFF) << i;
  for (size_t i = 0; i < blocks.size(); i += 2) kmsc_HeapFree(blocks[i]);
  kmsc_HeapGroupEnd(group);
  for (size_t i = 1; i < blocks.size(); i += 2) kmsc_HeapFree(blocks[i]);
}

TEST(KmscHeapGroup, EdgesAndAFullGroup) {
  EXPECT_EQ(kmsc_HeapGroupRoom(0), 0u);
  EXPECT_EQ(kmsc_HeapGroupCreate(0), nullptr);
  kmsc_HeapGroupEnd(nullptr);
  // No group, or no room left: an ordinary block.
  void *plain = kmsc_HeapGroupMalloc(nullptr, 24);
  ASSERT_NE(plain, nullptr);
  EXPECT_TRUE(AllZero(plain, 24));
  EXPECT_NE(kmsc_HeapFree(plain), 0);
  Kmsc_HeapGroup *group = kmsc_HeapGroupCreate(kmsc_HeapGroupRoom(32));
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(kmsc_HeapGroupMalloc(group, 0), nullptr);
  void *inside = kmsc_HeapGroupMalloc(group, 32);
  void *beyond = kmsc_HeapGroupMalloc(group, 32);
  void *big = kmsc_HeapGroupMalloc(group, 1u << 20);
  ASSERT_NE(inside, nullptr);
  ASSERT_NE(beyond, nullptr);
  ASSERT_NE(big, nullptr);
  EXPECT_TRUE(AllZero(beyond, 32));
  EXPECT_TRUE(AllZero(big, 1u << 20));
  kmsc_HeapGroupEnd(group);
  for (void *p : {inside, beyond, big}) EXPECT_NE(kmsc_HeapFree(p), 0);
}

TEST(KmscHeapGroup, BlocksOutliveTheGroupAndAreFreedFromAnyThreadInAnyOrder) {
  for (const bool endFirst : {true, false}) {
    SCOPED_TRACE(endFirst);
    Kmsc_HeapGroup *group = kmsc_HeapGroupCreate(64 * kmsc_HeapGroupRoom(40));
    ASSERT_NE(group, nullptr);
    std::vector<void *> blocks;
    blocks.reserve(64);
    for (int i = 0; i < 64; ++i) blocks.push_back(kmsc_HeapGroupMalloc(group, 40));
    if (endFirst) kmsc_HeapGroupEnd(group);
    // Half freed here, half on two other threads at once; the last one
    // freed, or the end, gives the allocation back (the sanitizer runs
    // see a use after that or a leak).
    for (size_t i = 0; i < blocks.size(); i += 2) kmsc_HeapFree(blocks[i]);
    std::thread a([&] {
      for (size_t i = 1; i < blocks.size(); i += 4) kmsc_HeapFree(blocks[i]);
    });
    std::thread b([&] {
      for (size_t i = 3; i < blocks.size(); i += 4) kmsc_HeapFree(blocks[i]);
    });
    a.join();
    b.join();
    if (!endFirst) kmsc_HeapGroupEnd(group);
  }
}

TEST(KmscHeapGroup, ReallocMovesABlockOutOfItsGroup) {
  Kmsc_HeapGroup *group = kmsc_HeapGroupCreate(4 * kmsc_HeapGroupRoom(16));
  ASSERT_NE(group, nullptr);
  auto *p = static_cast<unsigned char *>(kmsc_HeapGroupMalloc(group, 16));
  auto *neighbour = static_cast<unsigned char *>(kmsc_HeapGroupMalloc(group, 16));
  ASSERT_NE(p, nullptr);
  ASSERT_NE(neighbour, nullptr);
  std::memset(p, 0x5A, 16);
  std::memset(neighbour, 0x33, 16);
  kmsc_HeapGroupEnd(group);
  auto *grown = static_cast<unsigned char *>(kmsc_HeapRealloc(p, 4000));
  ASSERT_NE(grown, nullptr);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(grown[i], 0x5A);
  EXPECT_TRUE(AllZero(grown + 16, 4000 - 16));
  auto *shrunk = static_cast<unsigned char *>(kmsc_HeapRealloc(neighbour, 4));
  ASSERT_NE(shrunk, nullptr);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(shrunk[i], 0x33);
  EXPECT_NE(kmsc_HeapFree(grown), 0);
  EXPECT_NE(kmsc_HeapFree(shrunk), 0);
}

TEST(KmscHeapGroup, FailAfterCountsGroupAllocations) {
  Kmsc_HeapGroup *group = kmsc_HeapGroupCreate(8 * kmsc_HeapGroupRoom(8));
  ASSERT_NE(group, nullptr);
  kmsc_HeapFailAfter(1);
  void *first = kmsc_HeapGroupMalloc(group, 8);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(kmsc_HeapGroupMalloc(group, 8), nullptr);
  void *after = kmsc_HeapGroupMalloc(group, 8);  // the switch turned itself off
  EXPECT_NE(after, nullptr);
  kmsc_HeapFree(first);
  kmsc_HeapFree(after);
  kmsc_HeapGroupEnd(group);
}

#if defined(__SANITIZE_ADDRESS__)
TEST(KmscHeapGroupDeathTest, AWritePastABlockOrAfterItsFreeIsCaught) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Kmsc_HeapGroup *group = kmsc_HeapGroupCreate(4 * kmsc_HeapGroupRoom(24));
  ASSERT_NE(group, nullptr);
  auto *p = static_cast<volatile unsigned char *>(kmsc_HeapGroupMalloc(group, 24));
  auto *q = static_cast<unsigned char *>(kmsc_HeapGroupMalloc(group, 24));
  EXPECT_DEATH(p[24] = 1, "");
  kmsc_HeapFree(const_cast<unsigned char *>(p));
  EXPECT_DEATH(p[0] = 1, "");
  kmsc_HeapFree(q);
  kmsc_HeapGroupEnd(group);
}
#endif

// The tear-down of the toolkit and the unmapping of a view do nothing: both
// are the one empty body the calls that do nothing share.
TEST(KmscEmptyBody, DeInitAndMunmapShareIt) {
  EXPECT_EQ(reinterpret_cast<void *>(&kint_DeInit), reinterpret_cast<void *>(&kmsc_HeapPrint));
  EXPECT_EQ(reinterpret_cast<void *>(&kfio_Munmap), reinterpret_cast<void *>(&kmsc_HeapPrint));
  void *block = kmsc_HeapMalloc(32);
  ASSERT_NE(block, nullptr);
  kfio_Munmap(block, 32);  // the block stays the caller's
  std::memset(block, 7, 32);
  kint_DeInit();
  kmsc_HeapFree(block);
}

}  // namespace
