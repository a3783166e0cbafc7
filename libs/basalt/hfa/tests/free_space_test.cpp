// The 32-bit free list: allocation, reuse, splitting, end-block growth and
// coalescing as a table of small fixtures, each run directly and in
// deferred mode (which must leave the same list on disk), the 2^31 - 1
// limit on a sparse file, overlap refusal and corrupt lists.
#include "hfa_test_support.h"

#include <unistd.h>

#include <filesystem>

namespace {

using namespace hfa_test;
using hfa_check::FreeBlock;

// One step: allocate size (result named by its index) or free an earlier
// allocation (index) over size bytes at an offset into it.
struct Step {
  // True allocates size bytes; false frees them, and only then do index and offset count.
  bool allocate;
  int32_t size;
  // The step number of the allocation to free. Frees take a number too, so in {A, F, A} the second
  // allocation is 2.
  int index = -1;
  int32_t offset = 0;
};
Step A(int32_t size) { return {true, size}; }
Step F(int index, int32_t size, int32_t offset = 0) { return {false, size, index, offset}; }

// One row of the table. The last step is the one under test: expectReuse and growth describe that
// step alone, while freeList describes the finished file.
struct Case {
  const char *name;
  std::vector<Step> steps;
  int expectReuse;                                // the last allocation returns this earlier one (-1: none)
  std::vector<std::pair<int, int32_t>> freeList;  // (allocation index, size), offsets relative to it
  int64_t growth;                                 // file end after the last step minus before it
};

// What one run leaves behind. positions has one slot per step, so step numbers index it directly,
// and it stays empty when the file could not be opened.
struct Outcome {
  std::vector<uint32_t> positions;
  std::string bytes;
  int64_t endBefore = 0, endAfter = 0;
};

Outcome RunCase(const Folder &folder, const Case &c, bool deferred) {
  Outcome out;
  // The mode suffix keeps the two runs of a case in separate files within the shared folder.
  const std::string file = std::string(c.name) + (deferred ? ".deferred" : ".direct");
  NewFileBytes(folder, file);
  Report r;
  Khfa_File *f = khfa_FileOpen(folder.Name(file).c_str(), T("r+b").c_str(), Init(), &r);
  EXPECT_NE(f, nullptr) << r.Joined();
  // ASSERT macros need a void function, so a failed open is recorded by EXPECT and reported to the
  // caller through empty positions.
  if (!f) return out;
  if (deferred) khfa_FileChange(f, &r, 2, 0, 0);
  for (size_t i = 0; i < c.steps.size(); ++i) {
    const Step &s = c.steps[i];
    // Taken just before the last step, so growth caused by the setup steps is not counted.
    if (i + 1 == c.steps.size()) out.endBefore = f->endOfFile;
    if (s.allocate) {
      out.positions.push_back(khfa_NextFreePos(f, s.size, &r));
      EXPECT_NE(out.positions.back(), 0u) << r.Joined();
    } else {
      khfa_FreeSpace(f, out.positions[s.index] + s.offset, s.size, &r);
      // A free yields no position; the 0 fills its slot so that later indices still match step
      // numbers.
      out.positions.push_back(0);
      EXPECT_FALSE(r) << r.Joined();
    }
  }
  // Read before deferred mode ends and the file closes. The size check below therefore also
  // requires that neither of them moves the end of the file.
  out.endAfter = f->endOfFile;
  if (deferred) khfa_FileChange(f, &r, 2, 1, 0);
  EXPECT_EQ(khfa_FileClose(f, &r), 0) << r.Joined();
  out.bytes = folder.Read(file);
  EXPECT_EQ(static_cast<int64_t>(out.bytes.size()), out.endAfter);
  return out;
}

TEST(HfaFreeSpace, EdgeCasesTable) {
  // A free block fits if it matches exactly or leaves at least 8 bytes, the size of a list node.
  // With 16 wanted, 20 free bytes would leave 4, so the block is skipped and the file grows by 16;
  // 32 leave a 16-byte block. Rows without "end block" in their name put an allocation of 8 last
  // in the file, because a free block touching the end follows other rules: 16 free bytes there
  // serve a request for 24 by growing 8, and 18 serve 16 with a growth of 4.
  const Case cases[] = {
      {"small request takes 8", {A(1), A(7)}, -1, {}, 8},
      {"exact fit taken whole", {A(16), A(8), F(0, 16), A(16)}, 0, {}, 0},
      {"one to seven over is skipped", {A(20), A(8), F(0, 20), A(16)}, -1, {{0, 20}}, 16},
      {"eight over is split", {A(32), A(8), F(0, 32), A(16)}, 0, {{0, 16}}, 0},
      {"end block smaller grows by the rest", {A(8), A(16), F(1, 16), A(24)}, 1, {}, 8},
      {"end block two over grows by four", {A(8), A(18), F(1, 18), A(16)}, 1, {}, 4},
      {"end block three over grows by two", {A(8), A(19), F(1, 19), A(16)}, 1, {}, 2},
      {"end block four over does not grow", {A(8), A(20), F(1, 20), A(16)}, 1, {}, 0},
      {"end block seven over does not grow", {A(8), A(23), F(1, 23), A(16)}, 1, {}, 0},
      {"both neighbours merge", {A(16), A(16), A(16), A(8), F(0, 16), F(2, 16), F(1, 16)}, -1, {{0, 48}}, 0},
      {"merge with the following block", {A(16), A(16), A(8), F(1, 16), F(0, 16)}, -1, {{0, 32}}, 0},
      {"merge with the preceding block", {A(16), A(16), A(8), F(0, 16), F(1, 16)}, -1, {{0, 32}}, 0},
      {"seven bytes are not recorded", {A(16), A(8), F(0, 7), A(8)}, -1, {}, 8},
      {"first fit in list order", {A(24), A(8), A(40), A(8), F(0, 24), F(2, 40), A(24)}, 0, {{2, 40}}, 0},
  };
  Folder folder;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome direct = RunCase(folder, c, false);
    const Outcome deferred = RunCase(folder, c, true);
    // Guards the back() calls below when the open failed.
    ASSERT_FALSE(direct.positions.empty());
    if (c.expectReuse >= 0) {
      EXPECT_EQ(direct.positions.back(), direct.positions[c.expectReuse]);
    } else if (c.steps.back().allocate) {
      // With no reuse expected, the new position must differ from each earlier one. A case that
      // ends in a free has no new position to test.
      for (size_t i = 0; i + 1 < direct.positions.size(); ++i) EXPECT_NE(direct.positions.back(), direct.positions[i]);
    }
    EXPECT_EQ(direct.endAfter - direct.endBefore, c.growth);
    const auto im = hfa_check::Check(direct.bytes);
    EXPECT_TRUE(im.problems.empty()) << Problems(im);
    std::vector<FreeBlock> expected;
    for (const auto &[index, size] : c.freeList) {
      uint32_t at = direct.positions[index];
      // When the last allocation took the front of this block, the listed size is the rest behind
      // it. For "eight over is split" the 32 bytes at p become an expected block of 16 at p + 16.
      // Requests under 8 count as 8.
      if (c.expectReuse == index) at += static_cast<uint32_t>(c.steps.back().size < 8 ? 8 : c.steps.back().size);
      expected.push_back({at, size});
    }
    EXPECT_EQ(im.freeBlocks, expected);
    // Deferred mode leaves the same on-disk list (and the same file).
    EXPECT_EQ(deferred.positions, direct.positions);
    EXPECT_EQ(hfa_check::Check(deferred.bytes).freeBlocks, im.freeBlocks);
    EXPECT_EQ(deferred.bytes.size(), direct.bytes.size());
  }
}

TEST(HfaFreeSpace, NewFileGrowsAndZeroFillsItsEnd) {
  Folder folder;
  Report r;
  Khfa_File *f = NewOpenFile(folder, "g.img", r);
  ASSERT_NE(f, nullptr);
  const int64_t end = f->endOfFile;
  EXPECT_EQ(khfa_NextFreePos(f, 100, &r), static_cast<uint32_t>(end));
  EXPECT_EQ(f->endOfFile, end + 100);
  EXPECT_EQ(khfa_FileSize(f), end + 100);
  // Without a handle the call returns the size limit, 2^31 - 1, not 0.
  EXPECT_EQ(khfa_FileSize(nullptr), 2147483647);
  // Position 0 is the failure result, so callers must test for it before using the space.
  EXPECT_EQ(khfa_NextFreePos(f, 0, &r), 0u);
  EXPECT_NE(r.Joined().find("Zero or negative size"), std::string::npos);
  EXPECT_EQ(khfa_NextFreePos(nullptr, 8, &r), 0u);
  EXPECT_NE(r.Joined().find("Invalid KHFA file handle"), std::string::npos);
  EXPECT_EQ(khfa_FileClose(f, nullptr), 0);
  // The test wrote nothing into the 100 bytes, yet the file on disk must include them.
  EXPECT_EQ(static_cast<int64_t>(folder.Read("g.img").size()), end + 100);
}

TEST(HfaFreeSpace, DoubleFreeAndOverlapAreRefused) {
  Folder folder;
  Report r;
  Khfa_File *f = NewOpenFile(folder, "o.img", r);
  ASSERT_NE(f, nullptr);
  const uint32_t a = khfa_NextFreePos(f, 32, &r);
  khfa_NextFreePos(f, 8, &r);
  khfa_FreeSpace(f, a, 32, &r);
  ASSERT_FALSE(r);
  const struct {
    const char *name;
    uint32_t position;
    int32_t size;
    // The third case frees a - 8 up to a + 8, so only its second half touches the free block; a
    // partial overlap is refused as a whole.
    const char *message;
  } cases[] = {{"double free", a, 32, "overlaps free space"},
               {"inside a free block", a + 8, 8, "overlaps free space"},
               {"running into a free block", a - 8, 16, "overlaps free space"},
               {"outside the file", 0x100000, 16, "lies outside the file"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    khfa_FreeSpace(f, c.position, c.size, &r);
    EXPECT_NE(r.Joined().find(c.message), std::string::npos) << r.Joined();
    // Each refusal must leave the total at the 32 bytes freed first.
    EXPECT_EQ(khfa_FileFreeSpaceSize(f), 32);
  }
  EXPECT_EQ(khfa_FileClose(f, nullptr), 0);
  const auto im = hfa_check::Check(folder.Read("o.img"));
  EXPECT_TRUE(im.problems.empty()) << Problems(im);
  EXPECT_EQ(im.freeBlocks, (std::vector<FreeBlock>{{a, 32}}));
}

// A file of 2^31 - 1 bytes (sparse): growth fails, reuse still works.
TEST(HfaFreeSpace, TheLimitOnASparseFile) {
  Folder folder;
  Report r;
  Khfa_File *f = NewOpenFile(folder, "big.img", r);
  ASSERT_NE(f, nullptr);
  const uint32_t a = khfa_NextFreePos(f, 12, &r);
  // Keeps the 12-byte block away from the end of the file, where it could be extended instead of
  // skipped.
  khfa_NextFreePos(f, 8, &r);
  khfa_FreeSpace(f, a, 12, &r);
  EXPECT_EQ(khfa_FileClose(f, nullptr), 0);
  // Extends the closed file without writing data, leaving exactly 24 bytes below the limit.
  ASSERT_EQ(::truncate(folder.Path("big.img").c_str(), 2147483647 - 24), 0);
  f = khfa_FileOpen(folder.Name("big.img").c_str(), T("r+b").c_str(), Init(), &r);
  ASSERT_NE(f, nullptr) << r.Joined();
  EXPECT_EQ(khfa_NextFreePos(f, 16, &r), 2147483647u - 24);
  EXPECT_EQ(f->endOfFile, 2147483647 - 8);
  // The first request used 16 of the 24 bytes, so 9 no longer fit. The free block of 12 cannot
  // help either, as 3 would be left over.
  EXPECT_EQ(khfa_NextFreePos(f, 9, &r), 0u);
  EXPECT_NE(r.Joined().find("Cannot allocate free block; resulting file would exceed the OS or KHFA limit"),
            std::string::npos);
  // Exactly the last 8 bytes; the end may equal the limit but not pass it.
  EXPECT_EQ(khfa_NextFreePos(f, 8, &r), 2147483647u - 8);
  EXPECT_EQ(f->endOfFile, 2147483647);
  EXPECT_EQ(khfa_NextFreePos(f, 1, &r), 0u);
  EXPECT_NE(r.Joined().find("exceed the OS or KHFA limit"), std::string::npos);
  EXPECT_EQ(khfa_NextFreePos(f, 12, &r), a);  // reuse below the limit still works
  EXPECT_EQ(khfa_FileClose(f, &r), 0) << r.Joined();
  EXPECT_EQ(std::filesystem::file_size(folder.Path("big.img")), 2147483647u);
}

// Corrupt lists: a link that does not ascend ends the list; a node outside
// the file is never read; nothing loops.
TEST(HfaFreeSpace, CorruptListsEndTheWalk) {
  Folder folder;
  Report r;
  Khfa_File *f = NewOpenFile(folder, "c.img", r);
  ASSERT_NE(f, nullptr);
  const uint32_t a = khfa_NextFreePos(f, 16, &r);
  const uint32_t b = khfa_NextFreePos(f, 16, &r);
  khfa_NextFreePos(f, 8, &r);
  khfa_FreeSpace(f, b, 16, &r);
  // Frees only the first half of a. The 8 bytes still in use before b stop the two blocks from
  // merging, so the list is a (8 bytes), then b (16 bytes).
  khfa_FreeSpace(f, a, 8, &r);
  EXPECT_EQ(khfa_FileClose(f, nullptr), 0);
  const std::string good = folder.Read("c.img");
  // Copies the good file and overwrites four bytes, little-endian. In a node the link is at +0 and
  // the size at +4.
  auto with = [&](uint32_t at, uint32_t value) {
    std::string bytes = good;
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
  };
  const struct {
    const char *name;
    std::string bytes;
    // The total counts the blocks accepted before the walk stops. "loop back" breaks only the link
    // of b, so 8 + 16 = 24; in the other cases b is not counted and 8 remain.
    int32_t total;
  } cases[] = {{"loop back", with(b, a), 24},
               {"self link", with(a, a), 8},
               {"next outside", with(a, 0x7FFFFF00), 8},
               {"size outside", with(b + 4, 0x7FFFFF00), 8},
               {"negative size", with(b + 4, 0xFFFFFFF0), 8}};
  basalt_test::LogRecorder log;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    folder.Write(c.name, c.bytes);
    f = khfa_FileOpen(folder.Name(c.name).c_str(), T("r+b").c_str(), Init(), &r);
    ASSERT_NE(f, nullptr) << r.Joined();
    EXPECT_EQ(khfa_FileFreeSpaceSize(f), c.total);
    const uint32_t got = khfa_NextFreePos(f, 64, &r);
    // Neither block can hold 64 bytes, so the space must start at or beyond the old end of the
    // file. This also rules out the failure value 0.
    EXPECT_GE(static_cast<int64_t>(got), static_cast<int64_t>(c.bytes.size()));
    khfa_ShowFreeSpace(f, &r);
    EXPECT_EQ(khfa_FileClose(f, nullptr), 0);
  }
}

TEST(HfaFreeSpace, ListingPrintsEachBlock) {
  Folder folder;
  Report r;
  Khfa_File *f = NewOpenFile(folder, "l.img", r);
  ASSERT_NE(f, nullptr);
  const uint32_t a = khfa_NextFreePos(f, 16, &r);
  khfa_NextFreePos(f, 8, &r);
  khfa_FreeSpace(f, a, 16, &r);
  basalt_test::LogRecorder log;
  khfa_ShowFreeSpace(f, &r);
  EXPECT_FALSE(r);
  kfio_Fprintf(KFIO_STDERR, nullptr);
  // The only block on the list, so its link prints as 0, the end of the list.
  EXPECT_NE(log.Joined().find("Pointer " + std::to_string(a) + " is 16 bytes...next @0"), std::string::npos)
      << log.Joined();
  EXPECT_EQ(khfa_FileClose(f, nullptr), 0);
}

}  // namespace
