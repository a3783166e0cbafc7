// The block cache class: index levels, the byte count, seeking, read-only
// caches, missing nodes, reopening raw and through a design, Delete and the
// refusal of the 32-bit node form.
#include "hfa_test_support.h"
#include "khfa_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

namespace {

using namespace hfa_test;

std::string What(const KerrException &e) {
  const char *w = e.get_What();
  return w ? w : "";
}

std::vector<unsigned char> Pattern(size_t n, unsigned seed) {
  std::vector<unsigned char> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>((i * 131 + size_t{seed} * 7 + i / 251) & 0xFF);
  return v;
}

class CacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Report r;
    file = NewOpenFile(folder, "c.img", r);
    ASSERT_NE(file, nullptr) << r.Joined();
  }
  void TearDown() override {
    if (file) khfa_FileClose(file, nullptr);
  }
  std::unique_ptr<khfa::Cache> Make(uint32_t blockSize, uint32_t buffers = 2, const char *path = ":c") {
    KmifDesignT none;
    return std::unique_ptr<khfa::Cache>(khfa::Cache::Create(file, T(path).c_str(), blockSize, buffers, 0, none));
  }
  std::unique_ptr<khfa::Cache> Open(khfa::CacheMode mode, const char *path = ":c") {
    KmifDesignT none;
    return std::make_unique<khfa::Cache>(file, T(path).c_str(), mode, none);
  }
  // Closes the file and checks it; the image.
  hfa_check::Image Close() {
    EXPECT_EQ(khfa_FileClose(file, nullptr), 0);
    file = nullptr;
    hfa_check::Image im = hfa_check::CheckSparse(folder.Path("c.img"));
    EXPECT_EQ(Problems(im), "");
    return im;
  }
  void Reopen(const char *mode = "r+b") {
    Report r;
    file = khfa_FileOpen(folder.Name("c.img").c_str(), T(mode).c_str(), Init(), &r);
    ASSERT_NE(file, nullptr) << r.Joined();
  }

  Folder folder;
  Khfa_File *file = nullptr;
};

TEST_F(CacheTest, LevelsGrowWhenTheRootFillsAndAreRebuiltOnReopen) {
  struct Case {
    const char *name;
    uint32_t blockSize;
    int64_t blocks;
    size_t cacheBlocks;  // data, index and root blocks the checker finds
  } cases[] = {
      {"one level, full", 4096, 512, 513},
      {"the 513th block adds a level", 4096, 513, 513 + 2 + 1},
      {"three levels", 64, 70, 70 + 9 + 2 + 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    const auto data = Pattern(static_cast<size_t>(c.blocks) * c.blockSize - 1, c.blockSize);
    uint64_t firstRoot = 0, root = 0;
    {
      auto cache = Make(c.blockSize);
      cache->GetRoot(firstRoot);
      EXPECT_EQ(cache->Write(data.data(), static_cast<uint32_t>(data.size())), data.size());
      int64_t n = 0;
      cache->BlockCount(n);
      EXPECT_EQ(n, c.blocks);
      cache->GetRoot(root);
      EXPECT_EQ(root != firstRoot, c.blocks > c.blockSize / 8);
    }
    const hfa_check::Image im = Close();
    EXPECT_EQ(im.cacheBlocks.size(), c.cacheBlocks);
    Reopen("r");
    auto cache = Open(khfa::CacheReadOnly);
    int64_t n = 0;
    uint64_t again = 0;
    cache->BlockCount(n);
    cache->GetRoot(again);
    EXPECT_EQ(n, c.blocks);
    EXPECT_EQ(again, root);
    std::vector<unsigned char> back(data.size() + 10);
    cache->Seek(0, 0);
    // The byte count is one past the last byte written.
    EXPECT_EQ(cache->Read(back.data(), static_cast<uint32_t>(back.size())), data.size() + 1);
    back.resize(data.size());
    EXPECT_EQ(back, data);
  }
}

TEST_F(CacheTest, ByteCountAndSeeking) {
  auto cache = Make(16);
  const unsigned char ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  EXPECT_EQ(cache->Write(ten, 10), 10u);
  const struct {
    const char *name;
    int64_t offset;
    int whence;
    int64_t position;
  } cases[] = {{"from the end", 0, 2, 10},    {"before the end", -4, 2, 6}, {"from the start", 3, 0, 3},
               {"from the current", 2, 1, 5}, {"unknown whence", 9, 7, 0},  {"into a new block", 40, 0, 40}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    cache->Seek(c.offset, c.whence);
    int64_t at = -1;
    cache->Tell(at);
    EXPECT_EQ(at, c.position);
  }
  int64_t blocks = 0;
  cache->BlockCount(blocks);
  EXPECT_EQ(blocks, 3);  // seeking to 40 made block 2
  EXPECT_THROW(cache->Seek(-1, 0), KerrException);
  cache->Seek(2, 0);
  unsigned char out[20] = {};
  EXPECT_EQ(cache->Read(out, 20), 9u);  // up to the byte count 11
  EXPECT_EQ(std::memcmp(out, ten + 2, 8), 0);
  int64_t at = 0;
  cache->Tell(at);
  EXPECT_EQ(at, 11);
  EXPECT_EQ(cache->Read(out, 20), 0u);
  void *block = nullptr;
  try {
    cache->GetBlock(3, block);
    ADD_FAILURE() << "block 3 of 3";
  } catch (KerrException &e) {
    EXPECT_NE(What(e).find("Block number out of range"), std::string::npos) << What(e);
  }
  cache.reset();
  Close();
}

// Whole blocks written to new space, whole and partial overwrites, an
// Extend with nothing written and a block changed in a buffer: reads in the
// same cache and after reopening give the bytes written, the changed block
// included, and the file checks clean.
TEST_F(CacheTest, WholeAndPartialBlocksReadBackAsWritten) {
  constexpr uint32_t kSize = 64;
  struct Step {
    int64_t at;     // byte position
    uint32_t size;  // bytes written, 0 for an Extend
  };
  const struct Case {
    const char *name;
    std::vector<Step> steps;
  } cases[] = {
      {"whole blocks past an index level", {{0, 20 * kSize}}},
      {"partial head then whole blocks", {{10, 5 * kSize}, {5 * kSize + 10, 3 * kSize}}},
      {"whole overwrite of written blocks", {{0, 6 * kSize}, {kSize, 3 * kSize}, {2 * kSize + 7, 9}}},
      {"extend then whole blocks after it",
       {{0, 2 * kSize}, {0, 0}, {int64_t{3} * kSize, 4 * kSize}, {int64_t{2} * kSize, kSize}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    std::vector<unsigned char> model;
    {
      auto cache = Make(kSize);
      unsigned seed = 1;
      for (const Step &st : c.steps) {
        if (st.size == 0) {
          cache->Extend();
          int64_t blocks = 0;
          cache->BlockCount(blocks);
          model.resize(std::max<size_t>(model.size(), static_cast<size_t>(blocks) * kSize), 0);
          continue;
        }
        const auto bytes = Pattern(st.size, ++seed);
        cache->Seek(st.at, 0);
        EXPECT_EQ(cache->Write(bytes.data(), st.size), st.size);
        model.resize(std::max<size_t>(model.size(), static_cast<size_t>(st.at) + st.size), 0);
        std::copy(bytes.begin(), bytes.end(), model.begin() + st.at);
      }
      // A block changed in its buffer and not yet written out.
      void *data = nullptr;
      cache->GetBlock(1, khfa::CacheReadWrite, data);
      static_cast<unsigned char *>(data)[3] ^= 0x5A;
      model[kSize + 3] ^= 0x5A;
      std::vector<unsigned char> back(model.size());
      cache->Seek(0, 0);
      EXPECT_EQ(cache->Read(back.data(), static_cast<uint32_t>(back.size())), back.size());
      EXPECT_EQ(back, model);
    }
    Close();
    Reopen("r");
    auto cache = Open(khfa::CacheReadOnly);
    std::vector<unsigned char> back(model.size());
    cache->Seek(0, 0);
    EXPECT_EQ(cache->Read(back.data(), static_cast<uint32_t>(back.size())), back.size());
    EXPECT_EQ(back, model);
  }
}

// Whole blocks written in one call take space wherever the 64-bit list has
// it: first the holes left by a deleted cache whose blocks lay between
// another cache's, then the end of the file. The bytes of every block go to
// the block's own place, whether it lies next to the one before or not.
TEST_F(CacheTest, WholeBlocksWrittenAtOnceIntoScatteredSpace) {
  constexpr uint32_t kSize = 64;
  constexpr int64_t kBlocks = 12;
  {
    // Two caches whose blocks alternate in the file.
    auto a = Make(kSize, 2, ":a");
    auto b = Make(kSize, 2, ":b");
    const auto one = Pattern(kSize, 1);
    for (int64_t k = 0; k < kBlocks; ++k) {
      a->Write(one.data(), kSize);
      b->Write(one.data(), kSize);
    }
  }
  khfa::Cache::Delete(file, T(":a").c_str());
  const auto data = Pattern(3 * kBlocks * kSize, 5);
  {
    auto cache = Make(kSize);
    EXPECT_EQ(cache->Write(data.data(), static_cast<uint32_t>(data.size())), data.size());
    std::vector<unsigned char> back(data.size());
    cache->Seek(0, 0);
    EXPECT_EQ(cache->Read(back.data(), static_cast<uint32_t>(back.size())), back.size());
    EXPECT_EQ(back, data);
  }
  Close();
  Reopen("r");
  auto cache = Open(khfa::CacheReadOnly);
  std::vector<unsigned char> back(data.size());
  EXPECT_EQ(cache->Read(back.data(), static_cast<uint32_t>(back.size())), back.size());
  EXPECT_EQ(back, data);
  // Block by block, last first, through the index levels.
  for (int64_t k = 3 * kBlocks - 1; k >= 0; --k) {
    void *block = nullptr;
    cache->GetBlockReadOnly(k, block);
    EXPECT_EQ(std::memcmp(block, data.data() + k * kSize, kSize), 0) << "block " << k;
  }
}

// Blocks of 16 bytes make an index block for every two blocks, so the
// lowest index level has more blocks than it keeps in buffers: fetching
// blocks at random changes and drops index blocks over and over, in the
// same session and after reopening.
TEST_F(CacheTest, RandomFetchesAcrossMoreIndexBlocksThanBuffers) {
  constexpr uint32_t kSize = 16;
  constexpr int64_t kBlocks = 6000;
  std::vector<int64_t> order(kBlocks);
  std::iota(order.begin(), order.end(), 0);
  uint64_t state = 88172645463325252ull;
  for (int64_t i = kBlocks - 1; i > 0; --i) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    std::swap(order[static_cast<size_t>(i)], order[static_cast<size_t>(state % static_cast<uint64_t>(i + 1))]);
  }
  auto stamp = [](int64_t k, unsigned char *to) {
    for (uint32_t i = 0; i < kSize; ++i) to[i] = static_cast<unsigned char>(k * 7 + int64_t{i} * 13 + k / 256);
  };
  auto check = [&](khfa::Cache &cache) {
    unsigned char want[kSize];
    for (int64_t k : order) {
      void *block = nullptr;
      cache.GetBlockReadOnly(k, block);
      stamp(k, want);
      if (std::memcmp(block, want, kSize) != 0) {
        ADD_FAILURE() << "block " << k;
        return;
      }
    }
  };
  {
    auto cache = Make(kSize);
    for (int64_t k = 0; k < kBlocks; ++k) cache->Extend();
    for (int64_t k : order) {
      void *block = nullptr;
      cache->GetBlock(k, block);
      stamp(k, static_cast<unsigned char *>(block));
    }
    std::reverse(order.begin(), order.end());
    check(*cache);
  }
  Close();
  Reopen("r");
  auto cache = Open(khfa::CacheReadOnly);
  check(*cache);
}

TEST_F(CacheTest, ReadOnlyCachesNeverWriteAndReadOnlyFetchesStayClean) {
  const auto data = Pattern(size_t{64} * 6, 3);
  Make(64, 1)->Write(data.data(), static_cast<uint32_t>(data.size()));
  Close();
  const std::string before = folder.Read("c.img");
  Reopen();
  {
    auto cache = Open(khfa::CacheReadOnly);
    for (int64_t k = 0; k < 6; ++k) {
      void *block = nullptr;
      cache->GetBlock(k, khfa::CacheReadWrite, block);  // marked dirty, never written
      std::memset(block, 0xEE, 64);
    }
    EXPECT_THROW(cache->Write(data.data(), 4), KerrException);
    EXPECT_THROW(cache->Extend(), KerrException);
    cache->Flush();
  }
  {
    auto cache = Open(khfa::CacheReadWrite);
    void *block = nullptr;
    cache->GetBlockReadOnly(2, block);
    std::memset(block, 0xDD, 64);
    cache->Flush();
  }
  Close();
  const std::string after = folder.Read("c.img");
  // Only the control record may be rewritten: the cache's bytes are the same.
  Reopen("r");
  auto cache = Open(khfa::CacheReadOnly);
  std::vector<unsigned char> back(data.size());
  EXPECT_EQ(cache->Read(back.data(), static_cast<uint32_t>(back.size())), back.size());
  EXPECT_EQ(back, data);
  EXPECT_EQ(before.size(), after.size());
}

TEST_F(CacheTest, MissingNodes) {
  try {
    Open(khfa::CacheReadOnly, ":missing");
    ADD_FAILURE() << "opened";
  } catch (KerrException &e) {
    EXPECT_NE(What(e).find("Cache does not exist and can't be created - cache is read-only"), std::string::npos)
        << What(e);
  }
  EXPECT_EQ(khfa_EntryPeek(file, KHFA_SEEK_PATH, T(":missing").c_str(), nullptr), nullptr);
  ASSERT_TRUE(WriteEntry(file, KHFA_WRITE_LAST_CHILD, "group", "Grp"));
  {
    auto cache = Open(khfa::CacheReadWrite, ":group:made");
    EXPECT_EQ(CurrentPath(file), ":group");  // the caller's current entry stays
    uint32_t size = 0;
    cache->BlockSize(size);
    EXPECT_EQ(size, 4096u);
  }
  const Khfa_Entry *e = khfa_EntryPeek(file, KHFA_SEEK_PATH, T(":group:made").c_str(), nullptr);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(Narrow(e->type), "Khfa_CacheNode");
  EXPECT_EQ(e->dataSize, 32);
  KmifDesignT none;
  try {
    khfa::Cache c(file, T(":nowhere:c").c_str(), 64, 2, 0, none);
    ADD_FAILURE() << "created";
  } catch (KerrException &e2) {
    EXPECT_NE(What(e2).find("Cache's parent node doesn't exist"), std::string::npos) << What(e2);
  }
  EXPECT_THROW(khfa::Cache(file, T(":group:made").c_str(), 64, 2, 0, none), KerrException);  // exists
  Close();
}

TEST_F(CacheTest, DataSurvivesReopenThroughADesign) {
  // Blocks of 16 signed 16-bit values: 32 file bytes each.
  KmifDesignT design(kmif_DesignCreate(nullptr, T("Samples").c_str(), nullptr, KMIF_SHORT | KMIF_FIXED_ARRAY,
                                       T("v").c_str(), int32_t{16}, 0));
  ASSERT_NE(design.get(), nullptr);
  {
    std::unique_ptr<khfa::Cache> cache(khfa::Cache::Create(file, T(":s").c_str(), 32, 2, 0, design));
    for (int64_t k = 0; k < 5; ++k) cache->Extend();
    for (int64_t k = 0; k < 5; ++k) {
      void *block = nullptr;
      cache->GetBlock(k, block);
      auto *v = static_cast<int16_t *>(block);
      for (int i = 0; i < 16; ++i) v[i] = static_cast<int16_t>(k * 1000 - int64_t{i} * 77);
    }
  }
  Close();
  Reopen();
  std::unique_ptr<khfa::Cache> cache(
      khfa::Cache::Open(folder.Name("c.img").c_str(), T(":s").c_str(), khfa::CacheReadOnly, design));
  for (int64_t k = 4; k >= 0; --k) {
    SCOPED_TRACE(k);
    void *block = nullptr;
    cache->GetBlockReadOnly(k, block);
    const auto *v = static_cast<const int16_t *>(block);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(v[i], static_cast<int16_t>(k * 1000 - int64_t{i} * 77));
  }
}

TEST_F(CacheTest, DeleteReturnsEveryBlockRootIncluded) {
  const struct {
    const char *name;
    uint32_t blockSize;
    size_t bytes;
  } cases[] = {{"empty", 64, 0}, {"one level", 64, 300}, {"three levels", 64, size_t{64} * 70}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    {
      khfa::File space(file);
      int64_t at = 0;
      space.AcquireSpace(16, at);  // the list exists and is empty
      uint32_t total = 1;
      space.SizeOfSpace(total);
      ASSERT_EQ(total, 0u);
    }
    const auto data = Pattern(c.bytes, 9);
    {
      auto cache = Make(c.blockSize);
      if (!data.empty()) cache->Write(data.data(), static_cast<uint32_t>(data.size()));
    }
    const hfa_check::Image im = Close();
    uint64_t used = 0;
    for (const auto &b : im.cacheBlocks) used += b.second;
    ASSERT_GT(used, 0u);
    Reopen();
    khfa::Cache::Delete(file, T(":c").c_str());
    EXPECT_EQ(khfa_EntryPeek(file, KHFA_SEEK_PATH, T(":c").c_str(), nullptr), nullptr);
    {
      khfa::File space(file);
      uint32_t total = 0;
      space.SizeOfSpace(total);
      EXPECT_EQ(total, used);
    }
    const hfa_check::Image after = Close();
    EXPECT_TRUE(after.cacheBlocks.empty());
  }
}

TEST_F(CacheTest, TheTwoNodeFormsRefuseEachOther) {
  // A node of the 32-bit form (16-byte record).
  const unsigned char record[16] = {0, 16};
  Report r;
  khfa_ObjectDataWrite(file, T(":").c_str(), T("old").c_str(), T("Khfa_CacheNode").c_str(), KHFA_WRITE_LAST_CHILD,
                       record, 16, &r);
  ASSERT_EQ(r.Joined(), "");
  for (auto mode : {khfa::CacheReadOnly, khfa::CacheReadWrite}) {
    try {
      Open(mode, ":old");
      ADD_FAILURE() << "opened";
    } catch (KerrException &e) {
      EXPECT_NE(What(e).find("32-bit form"), std::string::npos) << What(e);
    }
  }
  // A dictionary that describes Khfa_CacheNode in the 32-bit form.
  KMIF_DESIGN *old = kmif_DesignCreate(file->dictionary, T("Khfa_CacheNode").c_str(), nullptr, KMIF_ULONG,
                                       T("blocksize").c_str(), KMIF_ULONG, T("blockcount").c_str(), KMIF_ULONG,
                                       T("bytecount").c_str(), KMIF_ULONG, T("rootptr").c_str(), 0);
  ASSERT_NE(old, nullptr);
  try {
    Make(64, 2, ":new");
    ADD_FAILURE() << "created";
  } catch (KerrException &e) {
    EXPECT_NE(What(e).find("32-bit form"), std::string::npos) << What(e);
  }
  EXPECT_EQ(khfa_EntryPeek(file, KHFA_SEEK_PATH, T(":new").c_str(), nullptr), nullptr);
}

// A dictionary whose Khfa_CacheNode has the 64-bit form's size but another
// layout (here four 64-bit reals, or a text pointer with padding): the
// control record is not converted through it and no node is made.
TEST_F(CacheTest, AControlRecordDesignOfAnotherLayoutIsRefused) {
  const struct {
    const char *name;
    std::function<KMIF_DESIGN *(KMIF_DICTIONARY *)> make;
  } cases[] = {
      {"reals",
       [](KMIF_DICTIONARY *d) {
         return kmif_DesignCreate(d, T("Khfa_CacheNode").c_str(), nullptr, KMIF_DOUBLE, T("a").c_str(), KMIF_DOUBLE,
                                  T("b").c_str(), KMIF_DOUBLE, T("c").c_str(), KMIF_DOUBLE, T("d").c_str(), 0);
       }},
      {"words",
       [](KMIF_DICTIONARY *d) {
         return kmif_DesignCreate(d, T("Khfa_CacheNode").c_str(), nullptr, KMIF_ULONG | KMIF_FIXED_ARRAY,
                                  T("words").c_str(), int32_t{8}, 0);
       }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Folder own;
    Report r;
    Khfa_File *f = NewOpenFile(own, "x.img", r);
    ASSERT_NE(f, nullptr) << r.Joined();
    KMIF_DESIGN *crafted = c.make(f->dictionary);
    ASSERT_NE(crafted, nullptr);
    ASSERT_EQ(crafted->fileSize, 32);
    try {
      KmifDesignT none;
      const std::unique_ptr<khfa::Cache> made(khfa::Cache::Create(f, T(":new").c_str(), 64, 2, 0, none));
      ADD_FAILURE() << "created";
    } catch (KerrException &e) {
      EXPECT_NE(What(e).find("The file's Khfa_CacheNode design is not the library's"), std::string::npos) << What(e);
    }
    EXPECT_EQ(khfa_EntryPeek(f, KHFA_SEEK_PATH, T(":new").c_str(), nullptr), nullptr);
    EXPECT_EQ(khfa_FileClose(f, &r), 0) << r.Joined();
    EXPECT_EQ(CheckFile(own, "x.img"), "");
  }
}

// A block size read from the node is bounded by the file: a node without
// blocks that claims blocks larger than the file had its root index of that
// size allocated (4 GB for a file of a few hundred bytes).
TEST_F(CacheTest, ABlockSizeLargerThanTheFileIsACorruptRecord) {
  const uint64_t sizes[] = {0xFFFFFFF8u, 1u << 20, static_cast<uint64_t>(file->endOfFile) + 4096};
  int k = 0;
  for (const uint64_t size : sizes) {
    SCOPED_TRACE(size);
    unsigned char record[32] = {};
    for (int i = 0; i < 8; ++i) record[i] = static_cast<unsigned char>(size >> (8 * i));
    const std::string name = "big" + std::to_string(k++);
    Report r;
    khfa_ObjectDataWrite(file, T(":").c_str(), T(name).c_str(), T("Khfa_CacheNode").c_str(), KHFA_WRITE_LAST_CHILD,
                         record, 32, &r);
    ASSERT_EQ(r.Joined(), "");
    ASSERT_LT(static_cast<uint64_t>(file->endOfFile), size);
    try {
      Open(khfa::CacheReadOnly, (":" + name).c_str());
      ADD_FAILURE() << "opened";
    } catch (KerrException &e) {
      EXPECT_NE(What(e).find("Corrupt cache control record"), std::string::npos) << What(e);
    }
  }
}

TEST(CacheShrink, SharesTheEmptyBody) {
  void (khfa::Cache::*member)() = &khfa::Cache::Shrink;
  void *address = nullptr;
  std::memcpy(&address, &member, sizeof address);
  EXPECT_EQ(address, reinterpret_cast<void *>(&kmsc_HeapPrint));
}

}  // namespace
