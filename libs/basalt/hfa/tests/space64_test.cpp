// The 64-bit space: placement (first fit, alignment, gaps, growth of the
// last block), release with coalescing, the list's corruption messages,
// its texts, the read floor, and the 32-bit reserve top-up on a sparse file
// near 2^31.
#include "hfa_test_support.h"
#include "kfio.h"
#include "khfa_space64.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

namespace {

using namespace hfa_test;

// This is 2^31 - 1, the largest signed 32-bit value. It is held as int64_t because tests add to
// it, and kLimit + 100 would overflow an int32_t.
constexpr int64_t kLimit = 2147483647;

// A null text becomes an empty string, since building a std::string from a null pointer is
// undefined.
std::string What(const KerrException &e) {
  const char *w = e.get_What();
  return w ? w : "";
}

std::string Show(const khfa::File &space) {
  std::ostringstream out;
  space.ShowSpace(out);
  return out.str();
}

uint32_t Total(const khfa::File &space) {
  uint32_t n = 0;
  space.SizeOfSpace(n);
  return n;
}

// Returns the offset that AcquireSpace hands back through its last argument. The default alignment
// of 1 accepts whatever offset comes up.
int64_t Acquire(khfa::File &space, uint32_t size, uint32_t alignment = 1) {
  int64_t at = 0;
  space.AcquireSpace(size, alignment, at);
  return at;
}

void Release(khfa::File &space, uint32_t size, int64_t at) { space.ReleaseSpace(size, at); }

// A new file opened for update with a 64-bit space over it.
class Space64 : public ::testing::Test {
 protected:
  void SetUp() override {
    Report r;
    file = NewOpenFile(folder, "s.img", r);
    ASSERT_NE(file, nullptr) << r.Joined();
    space = std::make_unique<khfa::File>(file);
  }
  // The space works on the file handle, so it goes first. After Check() the file pointer is null
  // and the close is skipped, which lets a test end with Check() and still be torn down normally.
  void TearDown() override {
    space.reset();
    if (file) {
      EXPECT_EQ(khfa_FileClose(file, nullptr), 0);
    }
  }
  // Sets the list up and moves the end of the file to end.
  void EndAt(int64_t end) {
    // The first acquire also creates the list head and its designs. Doing that here keeps their
    // bytes from being added after the end has been fixed, which would shift the offsets the tests
    // expect.
    Release(*space, 0, 0);
    Acquire(*space, 16);
    // The write below can only move the end forward, so the target must lie past the current end.
    // A failed ASSERT leaves this helper but not the calling test.
    ASSERT_LT(space->Handle()->endOfFile, end);
    const unsigned char z = 0;
    // One byte at end - 1 is enough to make the file end at end. The stretch before it is not
    // written, which keeps files near 2^31 sparse.
    space->MIFDataWrite(end - 1, 1, &z);
    ASSERT_EQ(space->Handle()->endOfFile, end);
  }
  // Closes the file before checking it, so the checker reads what reached the disk. Space and file
  // are both gone afterwards; a test that goes on to use them must run SetUp again.
  std::string Check() {
    space.reset();
    EXPECT_EQ(khfa_FileClose(file, nullptr), 0);
    file = nullptr;
    return Problems(hfa_check::CheckSparse(folder.Path("s.img")));
  }

  Folder folder;
  Khfa_File *file = nullptr;
  std::unique_ptr<khfa::File> space;
};

TEST_F(Space64, FirstAcquireSetsUpTheListAndItsDesigns) {
  // Constructing the space and asking for its total create nothing: the head entry and the designs
  // appear only with the first acquire.
  EXPECT_EQ(Total(*space), 0u);
  EXPECT_EQ(Show(*space), "");
  EXPECT_EQ(khfa_EntryPeek(file, KHFA_SEEK_PATH, T(":FreeList64").c_str(), nullptr), nullptr);
  EXPECT_EQ(kmif_DictionarySearchByName(file->dictionary, T("Khfa_FreeListNode64").c_str(), nullptr), nullptr);

  const int64_t before = file->endOfFile;
  const int64_t at = Acquire(*space, 100);
  // The bounds are inequalities because the head and the designs may take file space of their own
  // before the block is placed.
  EXPECT_GE(at, before);
  EXPECT_GE(file->endOfFile, at + 100);
  EXPECT_NE(khfa_EntryPeek(file, KHFA_SEEK_PATH, T(":FreeList64").c_str(), nullptr), nullptr);
  for (const char *name : {"Khfa_Ptr64", "Khfa_Size64", "Khfa_FreeListNode64"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(kmif_DictionarySearchByName(file->dictionary, T(name).c_str(), nullptr), nullptr);
  }
  EXPECT_EQ(CurrentPath(file), ":");  // the head's object calls leave the current entry alone
  EXPECT_EQ(Check(), "");
}

// A file whose dictionary describes "Khfa_Ptr64" larger than the library's
// 8-byte head: the head is not written through that design (it would read
// past the library's record and put process memory into the file); the
// allocation is refused and the file holds no head.
TEST_F(Space64, ACraftedHeadDesignIsRefused) {
  Report r;
  KMIF_DICTIONARY *crafted = kmif_DictionaryCreate(nullptr);
  // Eight array elements stand against the two 32-bit words of the library's own head record, so
  // the name matches but the size does not.
  kmif_DesignCreate(crafted, T("Khfa_Ptr64").c_str(), &r, KMIF_ULONG | KMIF_FIXED_ARRAY, T("doubleWords").c_str(),
                    int32_t{8}, 0);
  // The merge has to come before the first acquire, so that the acquire finds a design of this
  // name already in the file's dictionary.
  khfa_DictionaryMergeWithFileDictionary(file, crafted, 1, &r);
  kmif_DictionaryDestroy(crafted);
  ASSERT_FALSE(r) << r.Joined();
  try {
    Acquire(*space, 100);
    ADD_FAILURE() << "the crafted design was used";
  } catch (KerrException &e) {
    EXPECT_NE(What(e).find("The file's Khfa_Ptr64 design is not the library's"), std::string::npos) << What(e);
  }
  EXPECT_EQ(khfa_EntryPeek(file, KHFA_SEEK_PATH, T(":FreeList64").c_str(), nullptr), nullptr);
  EXPECT_EQ(Check(), "");
  // Check() has closed the file, so this second look is at the stored image: no entry carries the
  // head's name and no 64-bit free block is recorded.
  const auto im = hfa_check::CheckSparse(folder.Path("s.img"));
  for (uint32_t at : im.entries) EXPECT_NE(hfa_check::ReadEntry(im, at).name, "FreeList64");
  EXPECT_EQ(im.freeBlocks64.size(), 0u);
}

TEST_F(Space64, ReadsConsumeAtLeastSixteenBytes) {
  EndAt(1000);
  const unsigned char data[40] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  space->MIFDataWrite(900, 40, data);
  // The position after a read shows how much was consumed. From 900, a 4-byte read ends at 916
  // because 16 bytes are the least taken, while 40 bytes end at 940. With a null buffer only the
  // remainder of 16 - 4 = 12 bytes is read, which gives 912.
  struct Case {
    const char *name;
    uint32_t length;
    bool buffer;
    int64_t end;
  } cases[] = {{"short read", 4, true, 916},
               {"node-sized read", 16, true, 916},
               {"long read", 40, true, 940},
               {"null buffer reads the remainder only", 4, false, 912}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    unsigned char out[40] = {};
    space->MIFDataRead(900, c.length, c.buffer ? out : nullptr);
    EXPECT_EQ(kfio_ftello(file->fileHandle), c.end);
    if (c.buffer) {
      EXPECT_EQ(std::memcmp(out, data, c.length), 0);
    }
  }
  try {
    unsigned char out[4];
    space->MIFDataRead(900, 0, out);
    ADD_FAILURE() << "size 0 read";
  } catch (KerrException &e) {
    EXPECT_NE(What(e).find("Cannot read MIF data with requested size 0"), std::string::npos) << What(e);
  }
  // A converted record of 8 file bytes also consumes 16.
  KmifDesignT ptr(
      kmif_DesignCopy(kmif_DictionarySearchByName(file->dictionary, T("Khfa_Ptr64").c_str(), nullptr), nullptr));
  ASSERT_NE(ptr.get(), nullptr);
  uint32_t words[2] = {0x01020304u, 7u}, unused = 0;
  int64_t at = 960;
  space->HostDataWrite(at, ptr, unused, words);
  uint32_t back[2] = {};
  space->HostDataRead(at, ptr, unused, back);
  EXPECT_EQ(back[0], words[0]);
  EXPECT_EQ(back[1], words[1]);
  EXPECT_EQ(kfio_ftello(file->fileHandle), 976);
}

TEST_F(Space64, AlignedPlacementAtTheEnd) {
  // With the end at 10000 and alignment 4096 the next boundary is 12288, a gap of 2288 bytes. A
  // size of 100 fits into the gap and stays at 10000; 3000 does not fit and 4096 is a multiple of
  // the alignment, so both move and the gap is listed. From 9950 the gap to 10000 is 50 bytes,
  // below a tenth of 1000, so the block moves and nothing is listed.
  struct Case {
    const char *name;
    int64_t end;
    uint32_t size, alignment;
    int64_t at;
    const char *list;
  } cases[] = {
      {"fits before the boundary and stays unaligned", 10000, 100, 4096, 10000, ""},
      {"a multiple of the alignment moves, gap released", 10000, 4096, 4096, 12288,
       "Pointer 10000 is 2288 bytes...next @0\n"},
      {"larger than the gap moves", 10000, 3000, 4096, 12288, "Pointer 10000 is 2288 bytes...next @0\n"},
      {"a gap not above a tenth is ignored", 9950, 1000, 1000, 10000, ""},
      {"alignment 0 counts as 1", 10003, 20, 0, 10003, ""},
      {"requests below 16 take 16", 10000, 5, 1, 10000, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a new file with a known end, so the fixture is torn down and set up by hand.
    // The folder and the file name stay the same.
    Space64::TearDown();
    Space64::SetUp();
    EndAt(c.end);
    EXPECT_EQ(Acquire(*space, c.size, c.alignment), c.at);
    EXPECT_EQ(file->endOfFile, c.at + std::max<int64_t>(c.size, 16));
    EXPECT_EQ(Show(*space), c.list);
    EXPECT_EQ(Check(), "");
  }
}

// Four 64-byte blocks at the end of the file, numbered 0 to 3; the ones
// listed in free are released.
class Space64Blocks : public Space64 {
 protected:
  void Make(std::initializer_list<int> free) {
    EndAt(8192);
    // The assertion pins the blocks side by side from 8192 to 8448, so block 3 touches the end of
    // the file and Block(4) is the end itself.
    for (int k = 0; k < 4; ++k) ASSERT_EQ(Acquire(*space, 64), Block(k));
    for (int k : free) Release(*space, 64, Block(k));
  }
  static int64_t Block(int k) { return 8192 + 64 * k; }
};

TEST_F(Space64Blocks, FirstFitTable) {
  // Block 1 lies at 8256. Taking 48 of its 64 bytes leaves 16, just enough for a list node; taking
  // 50 would leave 14, so the block is passed over and the request goes to the end at 8448. Of the
  // blocks, 8192 and 8320 are multiples of 128, while 8256 and 8384 are not. Extending block 3 to
  // 100 bytes starts at 8384 and moves the end to 8484.
  struct Case {
    const char *name;
    std::initializer_list<int> free;
    uint32_t size, alignment;
    int64_t at;
    const char *list;  // after the acquire
  } cases[] = {
      {"exact fit taken whole", {1}, 64, 1, Block(1), ""},
      {"split leaves the rest", {1}, 48, 1, Block(1), "Pointer 8304 is 16 bytes...next @0\n"},
      {"too small to split is passed over", {1}, 50, 1, Block(4), "Pointer 8256 is 64 bytes...next @0\n"},
      {"unaligned block never taken", {1}, 64, 128, 8448, "Pointer 8256 is 64 bytes...next @0\n"},
      {"aligned block taken", {2}, 64, 128, Block(2), ""},
      {"last block touching the end is extended", {3}, 100, 1, Block(3), ""},
      {"unaligned last block passed over", {3}, 100, 4096, 8448, "Pointer 8384 is 64 bytes...next @0\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Space64::TearDown();
    Space64::SetUp();
    Make(c.free);
    EXPECT_EQ(Acquire(*space, c.size, c.alignment), c.at);
    EXPECT_EQ(Show(*space), c.list);
    EXPECT_EQ(Check(), "");
  }
}

TEST_F(Space64Blocks, ReleaseCoalesces) {
  // Block 3 stays allocated in these cases, so no merged block reaches the end of the file.
  // Releasing 0 and 2 leaves a hole at 8256; releasing 1 closes it and one block of 3 x 64 = 192
  // bytes remains.
  struct Case {
    const char *name;
    std::initializer_list<int> order;
    const char *list;
    uint32_t total;
  } cases[] = {
      {"both sides", {0, 2, 1}, "Pointer 8192 is 192 bytes...next @0\n", 192},
      {"with the following block", {2, 1}, "Pointer 8256 is 128 bytes...next @0\n", 128},
      {"with the preceding block", {0, 1}, "Pointer 8192 is 128 bytes...next @0\n", 128},
      {"apart", {0, 2}, "Pointer 8192 is 64 bytes...next @8320\nPointer 8320 is 64 bytes...next @0\n", 128},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Space64::TearDown();
    Space64::SetUp();
    Make({});
    for (int k : c.order) Release(*space, 64, Block(k));
    EXPECT_EQ(Show(*space), c.list);
    EXPECT_EQ(Total(*space), c.total);
    // Below 16 bytes nothing is recorded.
    Release(*space, 15, Block(3));
    EXPECT_EQ(Show(*space), c.list);
    EXPECT_EQ(Check(), "");
  }
}

TEST_F(Space64Blocks, OverlapsAndRangesOutsideTheFileAreRefused) {
  Make({1});
  const std::string list = Show(*space);
  // The free block covers 8256 up to 8320. The ranges tried are 8272 to 8304 inside it, 8224 to
  // 8288 across its start, the same range again, and 8416 to 8480, which passes the end at 8448.
  struct Case {
    const char *name;
    uint32_t size;
    int64_t at;
  } cases[] = {{"inside a free block", 32, Block(1) + 16},
               {"into the next free block", 64, Block(0) + 32},
               {"twice", 64, Block(1)},
               {"past the end", 64, Block(3) + 32}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(Release(*space, c.size, c.at), KerrException);
    // A refused release must leave the list as it was. The cases depend on this, since they share
    // one file.
    EXPECT_EQ(Show(*space), list);
  }
  EXPECT_EQ(Check(), "");
}

TEST_F(Space64Blocks, CorruptListsStopEveryWalk) {
  Make({0, 2});
  // The second block's link points back at the first.
  unsigned char node[16] = {};
  // A node holds the link in its first 8 bytes and the size in the next 8, low byte first. 8192 is
  // 0x2000, so only byte 1 is non-zero, and the list now loops 8192, 8320, 8192.
  node[0] = static_cast<unsigned char>(Block(0) & 0xFF);
  node[1] = static_cast<unsigned char>(Block(0) >> 8);
  node[8] = 64;
  space->MIFDataWrite(Block(2), 16, node);
  const struct {
    const char *name;
    std::function<void()> call;
    const char *message;
  } cases[] = {
      {"acquire", [&] { Acquire(*space, 200); }, "Free list corruption detected"},
      {"release", [&] { Release(*space, 64, Block(3)); }, "Free list corruption detected"},
      {"total", [&] { Total(*space); }, "Corrupt file! "},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.call();
      ADD_FAILURE() << "no failure";
    } catch (KerrException &e) {
      EXPECT_NE(What(e).find(c.message), std::string::npos) << What(e);
    }
  }
  // ShowSpace does not throw here: it prints both nodes once and then the message. Check() is left
  // out because the list on disk is still looped.
  EXPECT_EQ(Show(*space),
            "Pointer 8192 is 64 bytes...next @8320\nPointer 8320 is 64 bytes...next @8192\nCorrupt file! \n");
}

TEST(Space64Refusals, NullAndReadOnlyFiles) {
  EXPECT_THROW(khfa::File(nullptr), KerrException);
  Folder folder;
  const std::string bytes = NewFileBytes(folder, "r.img");
  Report r;
  Khfa_File *f = khfa_FileOpen(folder.Name("r.img").c_str(), T("r").c_str(), Init(), &r);
  ASSERT_NE(f, nullptr) << r.Joined();
  {
    // The inner scope ends the space before its file is closed below. Asking for the total works
    // on a file opened for reading, while an acquire throws, and the bytes compared at the end
    // show that nothing was written.
    khfa::File space(f);
    EXPECT_EQ(Total(space), 0u);
    EXPECT_THROW(Acquire(space, 64), KerrException);
  }
  khfa_FileClose(f, nullptr);
  EXPECT_EQ(folder.Read("r.img"), bytes);
}

// Near 2^31 the first allocation that would end in the last W bytes below
// the line first adds W bytes to the 32-bit free list and then lies at the
// new end of the file.
TEST_F(Space64, ReserveTopUpNearTwoGiB) {
  struct Case {
    const char *name;
    bool endBlock;  // a 64-bit free block touches the end before the request
  } cases[] = {{"plain growth", false}, {"growth of the last 64-bit block", true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Space64::TearDown();
    Space64::SetUp();
    const int64_t reserve = space->Handle()->reservedSpace;
    ASSERT_EQ(reserve, 26214400);
    // This first acquire creates the head and designs, so w is measured with their space already
    // accounted for.
    Acquire(*space, 16);
    const int64_t w = reserve - khfa_FileFreeSpaceSize(file);
    // A 4096-byte block placed here would end at kLimit - w + 1096, inside the last w bytes, so
    // this request is the one that triggers the top-up.
    const int64_t start = kLimit - w - 3000;
    EndAt(start);
    if (c.endBlock) {
      ASSERT_EQ(Acquire(*space, 64), start);
      Release(*space, 64, start);
    }
    const int64_t end = file->endOfFile;
    const int32_t free32 = khfa_FileFreeSpaceSize(file);
    const int64_t at = Acquire(*space, 4096);
    EXPECT_EQ(khfa_FileFreeSpaceSize(file), free32 + w);
    // The w bytes go in between the old end and the new block. In the plain case the block starts
    // at kLimit - 3000 and ends 1096 bytes past the line. In the other case the free block no
    // longer touches the end, so it stays listed instead of being extended.
    EXPECT_EQ(at, end + w);
    EXPECT_EQ(file->endOfFile, at + 4096);
    EXPECT_EQ(Show(*space), c.endBlock ? "Pointer " + std::to_string(start) + " is 64 bytes...next @0\n" : "");
    const std::string problems = Check();
    EXPECT_EQ(problems, "");
  }
}

TEST_F(Space64, NoTopUpPastTheLine) {
  Acquire(*space, 16);
  EndAt(kLimit + 100);
  const int32_t free32 = khfa_FileFreeSpaceSize(file);
  EXPECT_EQ(Acquire(*space, 4096), kLimit + 100);
  EXPECT_EQ(khfa_FileFreeSpaceSize(file), free32);
  uint32_t size = 0;
  space->Size(size);
  // The sum is 2147487843, which is too large for a signed 32-bit value but still fits the
  // unsigned one that Size fills.
  EXPECT_EQ(size, static_cast<uint32_t>(kLimit + 100 + 4096));
  EXPECT_EQ(Check(), "");
}

}  // namespace
