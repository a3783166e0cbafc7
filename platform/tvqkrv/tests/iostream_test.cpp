/*
 * Exercises the memory and file streams: typed values written and read back, limits at the end of
 * the data, block ownership, and when a created file shows up under its name. The file cases share
 * a fixture that gives each test its own temporary folder object. They check results through a
 * separate reader and by counting folder entries, so a leftover temporary would show.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "lumisca_test.h"
#include "tvq/IOStream.h"
#include "tvq/Memory.h"

namespace fs = std::filesystem;

namespace {

// Reads through a plain ifstream, so the checks see what is on disk and not the state of the
// stream under test.
std::vector<uint8_t> FileBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = std::make_unique<lumisca_test::TempFolder>("tvqkrv_io", TEST_BINARY_DIR);
    dir = folder->path();
  }
  void TearDown() override { folder.reset(); }
  std::unique_ptr<lumisca_test::TempFolder> folder;
  fs::path dir;
};

}  // namespace

TEST(MemoryIOStream, TypedFieldsAreLittleEndianAndAdvanceByWidth) {
  // 27 is the exact sum of the fields written below: 1 + 2 + 4 + 8 + 4 + 8.
  uint8_t buf[27] = {};
  TVQ::CMemoryIOStream s;
  ASSERT_EQ(s.Open(buf, sizeof buf), TVQ_SUCCESS);
  EXPECT_TRUE(s.WriteUINT8(0xAB));
  EXPECT_TRUE(s.WriteUINT16(0x1234));
  EXPECT_TRUE(s.WriteUINT32(0x6D756B62));
  EXPECT_TRUE(s.WriteUINT64(0x0102030405060708ULL));
  EXPECT_TRUE(s.WriteIEEE4(1.5f));
  EXPECT_TRUE(s.WriteIEEE8(-2.25));
  EXPECT_EQ(s.Tell(), 27u);
  // Covers the first four fields, 15 bytes in all, low byte first: 0x1234 is stored as 34 12. The
  // two floating-point fields are checked only by reading them back.
  const uint8_t expectHead[] = {0xAB, 0x34, 0x12, 0x62, 0x6B, 0x75, 0x6D, 8, 7, 6, 5, 4, 3, 2, 1};
  EXPECT_EQ(0, std::memcmp(buf, expectHead, sizeof expectHead));
  EXPECT_FALSE(s.WriteUINT8(0)) << "writes stay inside the block";

  ASSERT_TRUE(s.Seek(0));
  uint8_t u8;
  uint16_t u16;
  uint32_t u32;
  uint64_t u64;
  float f;
  double d;
  ASSERT_TRUE(s.ReadUINT8(u8) && s.ReadUINT16(u16) && s.ReadUINT32(u32) && s.ReadUINT64(u64) &&
              s.ReadIEEE4(f) && s.ReadIEEE8(d));
  EXPECT_EQ(u8, 0xAB);
  EXPECT_EQ(u16, 0x1234);
  EXPECT_EQ(u32, 0x6D756B62u);
  EXPECT_EQ(u64, 0x0102030405060708ULL);
  EXPECT_EQ(f, 1.5f);
  EXPECT_EQ(d, -2.25);
  EXPECT_FALSE(s.ReadUINT8(u8)) << "reading past the end fails";
  // Offset 28 is one past the end position of 27, which is itself a valid place to stand.
  EXPECT_FALSE(s.Seek(28)) << "seeking past the block fails";
  EXPECT_FALSE(s.Seek(-1));
}

TEST(MemoryIOStream, OwnedBlockIsReleasedAndReadOnlyRefusesWrites) {
  // The block has to come from TVQMalloc because the stream takes ownership of it below.
  void* block = TVQMalloc(16, true);
  TVQ::CMemoryIOStream s;
  ASSERT_EQ(s.Open(block, 16, /*owns=*/true, /*writable=*/false), TVQ_SUCCESS);
  EXPECT_FALSE(s.WriteUINT8(1));
  // The shorter length limits reading even though the block has 16 bytes, so asking for 8 returns
  // 4.
  s.SetLength(4);
  uint8_t out[8];
  EXPECT_EQ(s.Read(out, 8), 4u);
  EXPECT_EQ(s.Close(), TVQ_SUCCESS);  // frees the block (checked by the sanitizers)
  EXPECT_FALSE(s.IsOpen());
}

TEST_F(TempDir, CreatedFileAppearsOnlyAfterClose) {
  const fs::path target = dir / "out.bin";
  TVQ::CFileIOStream s;
  ASSERT_EQ(s.Open(target.u16string(), true), TVQ_SUCCESS);
  EXPECT_TRUE(s.IsWrite());
  ASSERT_TRUE(s.WriteUINT32(7));
  // Jumps far past the 4 bytes written; the single byte at offset 99 then makes the file 100 bytes
  // long. A file being written allows this, while the memory stream refuses to seek past its
  // block.
  ASSERT_TRUE(s.Seek(99));
  ASSERT_TRUE(s.WriteUINT8(0));
  EXPECT_FALSE(fs::exists(target)) << "nothing under the target name before Close";
  ASSERT_EQ(s.Close(), TVQ_SUCCESS);
  auto bytes = FileBytes(target);
  ASSERT_EQ(bytes.size(), 100u);
  EXPECT_EQ(bytes[0], 7);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1)
      << "no temporary left behind";
}

TEST_F(TempDir, DiscardKeepsThePreviousFile) {
  // The inner block below closes the writer, so "old" is on disk before the stream opens the same
  // path.
  const fs::path target = dir / "keep.bin";
  { std::ofstream(target) << "old"; }
  TVQ::CFileIOStream s;
  ASSERT_EQ(s.Open(target.string(), true), TVQ_SUCCESS);
  ASSERT_TRUE(s.WriteUINT32(1));
  s.Discard();
  auto bytes = FileBytes(target);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "old");
  // One entry means that only the kept file remains and the discarded data left nothing behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(TempDir, ReadOpenMapsTheFileAndFailsCleanly) {
  TVQ::CFileIOStream s;
  EXPECT_EQ(s.Open((dir / "missing").string(), false), TVQ_ERR_FILE_OPEN);
  EXPECT_EQ(s.Open(dir.string(), false), TVQ_ERR_FILE_OPEN) << "a folder is not a file";

  const fs::path p = dir / "in.bin";
  { std::ofstream(p, std::ios::binary) << "abcdef"; }
  ASSERT_EQ(s.Open(p.string(), TVQ_OPEN_READ), TVQ_SUCCESS);
  EXPECT_FALSE(s.IsWrite());
  EXPECT_EQ(s.Size(), 6u);
  char buf[8] = {};
  ASSERT_TRUE(s.Seek(2));
  // From offset 2 a 6-byte file has 4 bytes left. buf starts zeroed, so the short read still ends
  // as a C string.
  EXPECT_EQ(s.Read(buf, 8), 4u);
  EXPECT_STREQ(buf, "cdef");
  EXPECT_FALSE(s.Write("x", 1));
  EXPECT_FALSE(s.Seek(7));

  // WRITE without CREATE updates the file in place.
  TVQ::CFileIOStream u;
  ASSERT_EQ(u.Open(p.string(), TVQ_OPEN_WRITE), TVQ_SUCCESS);
  // Offset 1 holds 'b'; the other five bytes must survive, which shows the file wasn't truncated
  // on opening.
  ASSERT_TRUE(u.Seek(1));
  ASSERT_TRUE(u.Write("Z", 1));
  ASSERT_EQ(u.Close(), TVQ_SUCCESS);
  auto bytes = FileBytes(p);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "aZcdef");
}
