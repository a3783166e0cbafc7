// The least-recently-used cache and mapped views of a file, with a
// granularity of 64 KiB as on the systems the extents were designed for.
#include "fio_test_support.h"
#include "kfio_mmap.h"

#include <sys/stat.h>
#include <atomic>
#include <thread>

namespace {

using fio_test::Handle;
using fio_test::T;

struct Key {
  int lo, hi;
  bool operator<(const Key &o) const { return hi < o.lo; }
};

TEST(LRUCache, EvictsTheOldestUnpinnedAndFindsOverlaps) {
  std::vector<int> evicted;
  ostra::Basalt::LRUCache<Key, int> cache(3, [&](int &v) { evicted.push_back(v); });
  cache.insert({0, 9}, 1);
  cache.insert({10, 19}, 2, true);  // pinned
  cache.insert({20, 29}, 3);
  int value = 0;
  EXPECT_TRUE(cache.find({5, 5}, value));  // overlapping key; 1 becomes the newest
  EXPECT_EQ(value, 1);
  EXPECT_TRUE(cache.find({29, 35}, value));  // touching counts too
  EXPECT_EQ(value, 3);
  cache.insert({29, 30}, 99);  // an equivalent (touching) key exists: nothing happens
  EXPECT_EQ(cache.size(), 3u);
  cache.insert({40, 49}, 4);  // oldest is 2 (pinned), then 1
  EXPECT_EQ(evicted, std::vector<int>{1});
  cache.erase({15, 15});
  EXPECT_EQ(evicted, (std::vector<int>{1, 2}));
  cache.for_each([](int &v) { v *= 10; });
  EXPECT_TRUE(cache.find({45, 45}, value));
  EXPECT_EQ(value, 40);
}

TEST(LRUCache, AFullPinnedCacheWaitsForRoom) {
  ostra::Basalt::LRUCache<Key, int> cache(2, [](int &) {});
  cache.insert({0, 0}, 1, true);
  cache.insert({10, 10}, 2, true);
  std::atomic<bool> inserted{false};
  std::thread t([&] {
    cache.insert({20, 20}, 3);
    inserted = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(inserted.load());
  cache.erase({0, 0});
  t.join();
  EXPECT_TRUE(inserted.load());
  int value = 0;
  EXPECT_TRUE(cache.find({20, 20}, value));
}

class MappedFile : public fio_test::ScratchDir {
 protected:
  static constexpr int64_t kGranule = 65536;
  void Create(size_t size) {
    content_ = fio_test::Pattern(size);
    WriteRaw(Path("m.bin"), content_);
  }
  int64_t FileSize() {
    struct stat st;
    return ::stat(Path("m.bin").c_str(), &st) == 0 ? st.st_size : -1;
  }
  std::string content_;
};

TEST_F(MappedFile, ReadViewsAreAlignedAndShared) {
  Create(1 << 20);
  Handle fd(kfio_Open(TPath("m.bin").c_str(), KTXT_T("r"), nullptr));
  ASSERT_NE(fd.get(), nullptr);
  {
    kfio::MemoryMappedFile map(fd.get(), kGranule);
    auto *p = static_cast<const char *>(map.GetAddress(70000, 10, false));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::string(p, 10), content_.substr(70000, 10));
    // The same extent (65536 to 131072) serves a neighbouring request.
    auto *q = static_cast<const char *>(map.GetAddress(65536, 10, false));
    EXPECT_EQ(q, p - 4464);
    // 0 to 65536 touches the cached extent: it replaces it.
    auto *r = static_cast<const char *>(map.GetAddress(0, 10, false));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(std::string(r, 10), content_.substr(0, 10));
    // Read-only views of a read-only handle: a writable one is refused.
    EXPECT_EQ(map.GetAddress(200000, 10, true), nullptr);
    EXPECT_EQ(FileSize(), 1 << 20);
  }
}

TEST_F(MappedFile, ViewsStopAtTheEndOfTheFile) {
  Create(100000);
  Handle fd(kfio_Open(TPath("m.bin").c_str(), KTXT_T("r+"), nullptr));
  ASSERT_NE(fd.get(), nullptr);
  kfio::MemoryMappedFile map(fd.get(), kGranule);
  auto *p = static_cast<const char *>(map.GetAddress(99990, 10, false));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::string(p, 10), content_.substr(99990));
  EXPECT_EQ(map.GetAddress(200000, 10, false), nullptr);  // wholly past the end
  // A writable request past the end grows the file first.
  auto *w = static_cast<char *>(map.GetAddress(99990, 100, true));
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(FileSize(), 131072);
  std::memcpy(w, "0123456789", 10);  // NOLINT(bugprone-not-null-terminated-result): file bytes
  w[99] = 'Z';
  map.UnmapExtents();
  EXPECT_EQ(ReadRaw(Path("m.bin")).substr(99990, 10), "0123456789");
  EXPECT_EQ(ReadRaw(Path("m.bin"))[100089], 'Z');
  // A writable range starting beyond the last granule gets its own extent.
  auto *far = static_cast<char *>(map.GetAddress(300000, 16, true));
  ASSERT_NE(far, nullptr);
  far[15] = 'Q';
  EXPECT_GE(FileSize(), 300016);
}

TEST_F(MappedFile, UnmappedExtentsWaitForMapExtents) {
  Create(1 << 20);
  Handle fd(kfio_Open(TPath("m.bin").c_str(), KTXT_T("r+"), nullptr));
  kfio::MemoryMappedFile map(fd.get(), kGranule);
  ASSERT_NE(map.GetAddress(70000, 10, false), nullptr);
  map.UnmapExtents();
  EXPECT_EQ(map.GetAddress(70000, 10, false), nullptr);
  map.MapExtents();
  EXPECT_NE(map.GetAddress(70000, 10, false), nullptr);
  map.UnmapExtents();
  EXPECT_TRUE(map.MapExtent(70000, 10, false));
  // MapExtent of a new range only records it.
  EXPECT_FALSE(map.MapExtent(500000, 10, false));
  EXPECT_EQ(map.GetAddress(500000, 10, false), nullptr);
  EXPECT_TRUE(map.MapExtent(500000, 10, false));
  // A writable request for a read-only cached extent remaps it writable.
  EXPECT_TRUE(map.MapExtent(500000, 10, true));
  auto *w = static_cast<char *>(map.GetAddress(500000, 10, true));
  ASSERT_NE(w, nullptr);
  w[0] = 'W';
  EXPECT_TRUE(map.RemapExtent(500000, 10, false));
  EXPECT_EQ(*static_cast<const char *>(map.GetAddress(500000, 1, false)), 'W');
}

TEST_F(MappedFile, TheHundredAndFirstExtentEvictsTheOldest) {
  Create(static_cast<size_t>(kGranule) * 204);
  Handle fd(kfio_Open(TPath("m.bin").c_str(), KTXT_T("r"), nullptr));
  kfio::MemoryMappedFile map(fd.get(), kGranule);
  // Extents two granules apart never touch.
  for (int i = 0; i < 101; ++i) ASSERT_NE(map.GetAddress(int64_t(i) * 2 * kGranule, 10, false), nullptr) << i;
  // The first one was evicted: MapExtent only records it again (evicting
  // the next oldest), while a cached one gets its view back.
  map.UnmapExtents();
  EXPECT_FALSE(map.MapExtent(0, 10, false));
  EXPECT_FALSE(map.MapExtent(2 * kGranule, 10, false));
  EXPECT_TRUE(map.MapExtent(6 * kGranule, 10, false));
}

TEST(KfioMmapFunctions, AreNotAvailable) {
  EXPECT_EQ(kfio_MmapCreate(nullptr, nullptr), nullptr);
  EXPECT_EQ(kfio_Mmap(nullptr, 0, 10, 0, nullptr), -1);
  EXPECT_EQ(kfio_MmapAddressGet(nullptr, 0, nullptr, nullptr), -1);
  EXPECT_EQ(kfio_MmapMap(nullptr, nullptr), -1);
  EXPECT_EQ(kfio_MmapMapExtent(nullptr, 0, 1, nullptr), -1);
  EXPECT_EQ(kfio_MmapUnmap(nullptr, nullptr), -1);
  EXPECT_EQ(kfio_MmapUnmapExtent(nullptr, 0, 1, nullptr), -1);
  kfio_MmapDestroy(kmsc_HeapMalloc(16));
  kfio_Munmap(nullptr, 0);
}

// Declared by the container layer, which sits above this one.
extern "C" void khfa_CacheReduce(void);

// The calls that do nothing are one body exported under each name.
TEST(KfioEmptyExports, OneBodyUnderEveryName) {
  const struct {
    const char *name;
    void (*call)();
  } kNames[] = {{"kmsc_HeapBigExit", &kmsc_HeapBigExit},
                {"kmsc_HeapInitThreadSafeMode", &kmsc_HeapInitThreadSafeMode},
                {"kmsc_HeapEndThreadSafeMode", &kmsc_HeapEndThreadSafeMode},
                {"kdeb_BreakPoint", &kdeb_BreakPoint},
                {"kfio_CountOpenFiles", &kfio_CountOpenFiles},
                {"khfa_CacheReduce", &khfa_CacheReduce}};
  for (const auto &n : kNames) {
    SCOPED_TRACE(n.name);
    EXPECT_EQ(reinterpret_cast<void *>(n.call), reinterpret_cast<void *>(&kmsc_HeapPrint));
    n.call();
  }
}

}  // namespace
