// The file layout: header fields, chunk chains, versions, damaged input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "test_util.h"
#include "tvq/Hash.h"
#include "tvq/Memory.h"

using namespace mukbtest;

namespace {

// 600 × 600 cells with 256-cell tiles: level 1 (300 × 300) is block 0,
// level 0 (600 × 600) is blocks 1-4 (2 × 2).
constexpr uint32_t kSide = 600;
// From 1.1 on a chunk spends 65 bytes on its fields (49) and digest (16), so 4096 bytes carry 4031
// of payload. The payload sizes below are chosen around that number.
constexpr uint32_t kChunk = 4096;

// Fills byte i with i × 7 + seed modulo 256, so seed 1 gives 1, 8, 15 and so on. Different seeds
// differ at every byte, and a chunk joined at the wrong place shifts the pattern, so the
// comparisons notice both.
Bytes Payload(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + seed);
  return b;
}

// Blocks 1 and 4 are left out on purpose: their slots still take up room in the file, and
// BlockDamageIsNamed reads block 1 as the one that was never written. Block 3 has 12288 bytes,
// which is 3 × 4031 plus 195, hence its own chunk and three more. Changing the chunk size or the
// payloads moves every offset the damage tables use.
WriteSpec BasicSpec(float version) {
  WriteSpec s;
  s.version = version;
  s.chunkSize = kChunk;
  s.info = MakeInfo(kSide, kSide, {"Red", "Green", "Blue", "Alpha"});
  // Longer than the 16-byte projection field, so that the cut copy there and the full text after
  // the band records can be told apart.
  s.info.projection = "A projection name longer than sixteen characters";
  s.blocks[0] = {300, 300, Payload(100, 1), TILE_FORMAT_JPEG};
  s.blocks[2] = {88, 512, Payload(kChunk - 65 + 1, 2), TILE_FORMAT_PNG};     // needs one overflow chunk
  s.blocks[3] = {88, 88, Payload(size_t{3} * kChunk, 3), TILE_FORMAT_PNG8};  // needs three
  return s;
}

// Adds n bytes of b, starting at `at`, to a digest already begun with MD5Init. The caller keeps at
// + n within b, as nothing is checked here.
void Md5(TVQMD5Context& ctx, const Bytes& b, size_t at, size_t n) { MD5Update(&ctx, b.data() + at, n); }

}  // namespace

class MukbFile : public TempDirTest {};

// Checks the raw bytes against fixed offsets and not through the reader, so that a mistake made
// alike in writer and reader still shows.
TEST_F(MukbFile, HeaderFieldsLieAtTheirOffsetsWithTheirDigest) {
  const auto p = Path("a.mukb");
  WriteSpec spec = BasicSpec(1.3f);
  ASSERT_EQ(WriteFile(p, spec), TVQ_SUCCESS);
  const Bytes f = ReadBytes(p);

  EXPECT_EQ(GetLE(f, 0, 4), 0x6D756B62u);
  EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "bkum") << "the magic is a little-endian UINT32";
  float version;
  // The bits are copied into the float with memcpy because reading them through a cast pointer
  // would break the aliasing rules. The exact comparison works as the same 32 bits were stored.
  uint32_t vbits = static_cast<uint32_t>(GetLE(f, 4, 4));
  std::memcpy(&version, &vbits, 4);
  EXPECT_EQ(version, 1.3f);
  EXPECT_EQ(GetLE(f, 10, 2), 256u);
  EXPECT_EQ(GetLE(f, 12, 2), 512u);
  EXPECT_EQ(GetLE(f, 14, 4), kChunk);
  EXPECT_EQ(GetLE(f, 18, 8), 4u) << "one overflow chunk for block 2, three for block 3";
  EXPECT_EQ(GetLE(f, 26, 4), kSide);
  EXPECT_EQ(GetLE(f, 30, 4), kSide);
  EXPECT_EQ(GetLE(f, 34, 2), 4u);
  EXPECT_EQ(GetLE(f, 36, 2), 10u);
  EXPECT_EQ(GetLE(f, 38, 4), 4u);
  double d;
  uint64_t dbits = GetLE(f, 58, 8);
  std::memcpy(&d, &dbits, 8);
  // 500000.25 has an exact binary form, so plain equality holds with no tolerance.
  EXPECT_EQ(d, 500000.25);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[74])), "WGS84");
  // The text fills all 16 bytes, so the length is given; reading up to a zero would run on into
  // the next field.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[90]), 16), "A projection nam") << "cut, no terminator";
  EXPECT_EQ(GetLE(f, 114, 4), 4u);
  EXPECT_EQ(GetLE(f, 118, 4), static_cast<uint64_t>(TVQ_CT_UINT8));
  // Band records from 122: bits, signed, L, text with its zero.
  size_t at = 122;
  // Records vary in length, so each one's start follows from the texts before it: 8 bytes for Red,
  // 10 for Green, 9 for Blue and 10 for Alpha bring `at` from 122 to 159.
  for (const char* name : {"Red", "Green", "Blue", "Alpha"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(f[at], 8);
    EXPECT_EQ(f[at + 1], 0);
    // Fatal on a mismatch, because the following text and record are found from this length.
    ASSERT_EQ(GetLE(f, at + 2, 2), std::strlen(name) + 1);
    EXPECT_STREQ(reinterpret_cast<const char*>(&f[at + 4]), name);
    at += 4 + std::strlen(name) + 1;
  }
  const size_t projAt = at;
  ASSERT_EQ(GetLE(f, projAt, 2), spec.info.projection.size() + 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[projAt + 2])), spec.info.projection);
  // With the 48-character projection, 159 + 2 + 49 puts the digest at 210 and makes the header
  // size 226.
  const size_t digestAt = projAt + 2 + spec.info.projection.size() + 1;
  EXPECT_EQ(GetLE(f, 8, 2), digestAt + 16) << "header size: just past the digest";

  // The digest: every field but the header size in order, lengths as 4-byte
  // integers, then the 2-byte header size.
  TVQMD5Context ctx;
  ASSERT_TRUE(MD5Init(&ctx));
  // Bytes 8 and 9, the header size, are skipped here and added last, just before MD5Final. MD5
  // depends on the order, so the calls below cannot be rearranged.
  Md5(ctx, f, 0, 8);
  Md5(ctx, f, 10, 122 - 10);
  at = 122;
  for (int b = 0; b < 4; ++b) {
    const uint32_t L = static_cast<uint32_t>(GetLE(f, at + 2, 2));
    Md5(ctx, f, at, 2);
    // The file stores a length in two bytes but the digest takes four, so the upper two are zero:
    // Red with its terminator is hashed as 4, 0, 0, 0.
    const uint8_t L4[4] = {uint8_t(L), uint8_t(L >> 8), 0, 0};
    MD5Update(&ctx, L4, 4);
    Md5(ctx, f, at + 4, L);
    at += 4 + L;
  }
  const uint32_t P = static_cast<uint32_t>(GetLE(f, projAt, 2));
  const uint8_t P4[4] = {uint8_t(P), uint8_t(P >> 8), 0, 0};
  MD5Update(&ctx, P4, 4);
  Md5(ctx, f, projAt + 2, P);
  Md5(ctx, f, 8, 2);
  uint8_t digest[16];
  MD5Final(digest, &ctx);
  EXPECT_EQ(0, std::memcmp(digest, &f[digestAt], 16));

  // All five block slots are present although blocks 1 and 4 were not written: 10 × 4096 = 40960
  // bytes.
  EXPECT_EQ(f.size(), (1u + 5u + 4u) * kChunk) << "(H + B + overflow) × C";
}

// Sets a payload of exactly one chunk (4031 bytes) beside one of 4032, the two sides of the
// boundary where an overflow chunk becomes necessary. The raw chunks are checked first, then the
// same blocks are read back.
TEST_F(MukbFile, ChunkChainsCarryTheirFieldsAndOverflowInOrder) {
  const auto p = Path("chain.mukb");
  WriteSpec spec;
  spec.chunkSize = kChunk;
  spec.info = MakeInfo(kSide, kSide, {"Grey"});
  spec.blocks[1] = {512, 512, Payload(kChunk - 65, 9), TILE_FORMAT_JPEG};     // exactly one chunk
  spec.blocks[3] = {512, 512, Payload(kChunk - 65 + 1, 5), TILE_FORMAT_PNG};  // one byte more
  ASSERT_EQ(WriteFile(p, spec), TVQ_SUCCESS);
  const Bytes f = ReadBytes(p);
  // The size is settled first, since the offsets below index the buffer without a check of their
  // own.
  ASSERT_EQ(f.size(), (1u + 5u + 1u) * kChunk);
  // Slot numbers leave out the single header chunk, which the 1 adds back: slot 1 starts at 8192
  // and slot 5 at 24576. Overflow slots continue the numbering after the last block.
  auto slot = [&](uint64_t k) { return static_cast<size_t>((1 + k) * kChunk); };

  // Block 1: one full chunk, end marker, digest over everything before it.
  size_t c = slot(1);
  EXPECT_EQ(GetLE(f, c, 8), 1u);
  EXPECT_EQ(GetLE(f, c + 8, 4), kChunk - 65);
  EXPECT_EQ(GetLE(f, c + 12, 4), 512u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[c + 20])), "image/jpeg");
  EXPECT_EQ(f[c + 36], 0);
  EXPECT_EQ(GetLE(f, c + 37, 4), kChunk - 65);
  // All bits set marks the end of a chain; any other value is the slot number of the next chunk.
  EXPECT_EQ(GetLE(f, c + 41, 8), ~uint64_t{0});
  TVQMD5Context ctx;
  ASSERT_TRUE(MD5Init(&ctx));
  // Covers the first 4080 bytes, so the fields, the link to the next chunk and the payload are all
  // protected.
  Md5(ctx, f, c, kChunk - 16);
  uint8_t digest[16];
  MD5Final(digest, &ctx);
  EXPECT_EQ(0, std::memcmp(digest, &f[c + kChunk - 16], 16)) << "the digest fills the chunk to its last byte";

  // Block 3 continues in slot B = 5 (the first overflow slot) with sequence 1.
  c = slot(3);
  EXPECT_EQ(GetLE(f, c + 41, 8), 5u);
  const size_t o = slot(5);
  EXPECT_EQ(GetLE(f, o, 8), 3u);
  EXPECT_EQ(f[o + 36], 1);
  // The payload length belongs to one chunk, while the length at offset 8 is the whole block's:
  // 4031 bytes lie in the first chunk and the last byte here.
  EXPECT_EQ(GetLE(f, o + 37, 4), 1u);
  EXPECT_EQ(GetLE(f, o + 41, 8), ~uint64_t{0});

  CTVQMUKB r;
  ASSERT_EQ(r.Open(p.string().c_str()), TVQ_SUCCESS);
  for (uint64_t block : {1, 3}) {
    SCOPED_TRACE(block);
    // With a null pointer and no capacity the reader supplies the buffer, which is given back
    // through TVQFree.
    uint8_t* data = nullptr;
    uint32_t len = 0, w = 0, h = 0;
    TileFormat fmt = TILE_FORMAT_RAW;
    ASSERT_EQ(r.ReadTileBlock(block, data, len, w, h, fmt), TVQ_SUCCESS);
    EXPECT_EQ(Bytes(data, data + len), spec.blocks[block].payload);
    TVQFree(data);
  }
}

// TempDirTest already brings in the test base class, so the parameter comes from
// WithParamInterface; TestWithParam would add that base a second time.
class MukbVersions : public TempDirTest, public ::testing::WithParamInterface<float> {};

TEST_P(MukbVersions, WrittenFilesReadBackExactly) {
  const float version = GetParam();
  const auto p = Path("v.mukb");
  WriteSpec spec = BasicSpec(version);
  // The level counts expected below depend on 256-cell tiles.
  spec.tileSize = 256;
  // A 1.0 file names one tile type for all of its blocks.
  if (version < 1.1f)
    for (auto& [number, b] : spec.blocks) b.format = b.format == TILE_FORMAT_PNG8 ? TILE_FORMAT_PNG8 : TILE_FORMAT_PNG;
  ASSERT_EQ(WriteFile(p, spec), TVQ_SUCCESS);

  CTVQMUKB r;
  // Opens through the UTF-16 path overload, where other tests pass a narrow string, so both ways
  // in are exercised.
  ASSERT_EQ(r.Open(p.u16string().c_str(), false, false), TVQ_SUCCESS);
  EXPECT_EQ(r.GetVersion(), version);
  const TVQFileInfo* info = r.GetFileInfo();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->nWidth, kSide);
  EXPECT_EQ(info->datum, "WGS84");
  // Before 1.3 only the 16-byte field carries the projection, so the rest of the name is lost on
  // the way.
  EXPECT_EQ(info->projection, version >= 1.3f ? spec.info.projection : spec.info.projection.substr(0, 16));
  EXPECT_EQ(info->dOriginY, spec.info.dOriginY);
  ASSERT_EQ(info->bands.size(), 4u);
  EXPECT_EQ(info->bands[3].description, "Alpha");
  EXPECT_EQ(r.GetChunkSize(), kChunk);
  // 1.0 chunks carry no MIME text (49 bytes besides the payload), so block 2
  // fits one chunk there.
  EXPECT_EQ(r.GetOverflowChunks(), version < 1.1f ? 3u : 4u);

  // Level rules: 1.2 and 1.3 count levels whose smaller side exceeds the
  // tile size (600, 300); 1.0 and 1.1 those exceeding the block size (600).
  const uint32_t levels = version >= 1.2f ? 2 : 1;
  // With two levels there are 1 + 4 blocks, with one level just the 4 of the full image. Blocks 0,
  // 2 and 3 exist under either count, which lets one spec serve every version.
  ASSERT_EQ(r.GetNumberLevels(), levels);
  EXPECT_EQ(r.GetTileBlocks(), levels == 2 ? 5u : 4u);

  for (const auto& [number, b] : spec.blocks) {
    SCOPED_TRACE(number);
    uint8_t* data = nullptr;
    uint32_t len = 0, w = 0, h = 0;
    TileFormat fmt = TILE_FORMAT_RAW;
    ASSERT_EQ(r.ReadTileBlock(number, data, len, w, h, fmt), TVQ_SUCCESS);
    EXPECT_EQ(Bytes(data, data + len), b.payload);
    EXPECT_EQ(w, b.width);
    EXPECT_EQ(h, b.height);
    // 1.0 files name the type of their tiles once, in the header; palette
    // PNG reads back as PNG.
    const TileFormat expected = b.format == TILE_FORMAT_PNG8 ? TILE_FORMAT_PNG : b.format;
    EXPECT_EQ(fmt, expected);
    TVQFree(data);
  }
}

// Test names may not contain a dot, so 1.3 becomes v1_3: 13 modulo 10 leaves the digit after the
// point. Rounding comes before the cast because 1.3f × 10 need not be exactly 13.
INSTANTIATE_TEST_SUITE_P(AllVersions, MukbVersions, ::testing::Values(1.0f, 1.1f, 1.2f, 1.3f), [](const auto& info) {
  return "v1_" + std::to_string(static_cast<int>(std::lround(info.param * 10)) % 10);
});

// Both versions store 128 at offset 10, but a reader of a 1.2 file answers 256 all the same; from
// 1.3 the stored value counts.
TEST_F(MukbFile, TileSizeFieldCountsFromVersionOnePointThree) {
  for (float version : {1.2f, 1.3f}) {
    SCOPED_TRACE(version);
    const auto p = Path("t.mukb");
    WriteSpec spec;
    spec.version = version;
    spec.tileSize = 128;
    spec.info = MakeInfo(kSide, kSide, {"Grey"});
    ASSERT_EQ(WriteFile(p, spec), TVQ_SUCCESS);
    EXPECT_EQ(GetLE(ReadBytes(p), 10, 2), 128u);
    // Declared inside the loop so that the reader is gone before the next turn writes the same
    // path again.
    CTVQMUKB r;
    ASSERT_EQ(r.Open(p.string().c_str()), TVQ_SUCCESS);
    EXPECT_EQ(r.GetTileSize(), version >= 1.3f ? 128 : 256);
  }
}

// The spec names three bands and the reader reports four; the added one is unsigned and has 8
// bits.
TEST_F(MukbFile, ThreeBandFilesGainAnOpacityBand) {
  const auto p = Path("rgb.mukb");
  WriteSpec spec;
  spec.info = MakeInfo(kSide, kSide, {"R", "G", "B"});
  ASSERT_EQ(WriteFile(p, spec), TVQ_SUCCESS);
  CTVQMUKB r;
  ASSERT_EQ(r.Open(p.string().c_str()), TVQ_SUCCESS);
  const TVQFileInfo* info = r.GetFileInfo();
  // Fatal, as the next lines index band 3.
  ASSERT_EQ(info->bands.size(), 4u);
  EXPECT_EQ(info->bands[3].description, "AllOpacity");
  EXPECT_EQ(info->bands[3].nBits, 8);
  EXPECT_FALSE(info->bands[3].bSigned);
}

// Level 0 is the full image, yet block numbers start at the coarsest level. A third level would be
// 275 × 175, and 175 does not exceed the 256-cell tile, so there are two.
TEST_F(MukbFile, LevelsAreNumberedFromTheCoarsest) {
  const auto p = Path("levels.mukb");
  WriteSpec spec;
  spec.info = MakeInfo(1100, 700, {"Grey"});  // levels: 1100x700, 550x350
  ASSERT_EQ(WriteFile(p, spec), TVQ_SUCCESS);
  CTVQMUKB r;
  ASSERT_EQ(r.Open(p.string().c_str()), TVQ_SUCCESS);
  ASSERT_EQ(r.GetNumberLevels(), 2u);
  uint32_t w, h;
  uint64_t across, down, first;
  ASSERT_TRUE(r.GetInfoAtLevel(1, w, h, across, down, first));
  // 550 cells need two blocks of 512 and 350 need one, so level 1 owns blocks 0 and 1, and level 0
  // starts at block 2.
  EXPECT_EQ(std::make_tuple(w, h, across, down, first), std::make_tuple(550u, 350u, 2ull, 1ull, 0ull));
  ASSERT_TRUE(r.GetInfoAtLevel(0, w, h, across, down, first));
  EXPECT_EQ(std::make_tuple(w, h, across, down, first), std::make_tuple(1100u, 700u, 3ull, 2ull, 2ull));
  EXPECT_FALSE(r.GetInfoAtLevel(2, w, h, across, down, first));
  EXPECT_EQ(r.GetTileBlocks(), 8u);
  EXPECT_EQ(r.GetTileBlockFromCoords(0, 2, 1), 2u + 1 * 3 + 2);
  // Column 9 and row 9 are brought back to 2 and 1, giving 2 + 1 × 3 + 2 = 7, the last of the 8
  // blocks.
  EXPECT_EQ(r.GetTileBlockFromCoords(0, 9, 9), 7u) << "clamped to the level's last block";
  EXPECT_EQ(r.GetTileBlockFromCoords(5, 0, 0), 0u) << "level clamped to the coarsest";
  EXPECT_EQ(r.GetVersionString(), "1.30");
}

// Damage applied to a written file, and what reading it must answer.
struct Damage {
  const char* name;
  // A plain function pointer, so the lambdas in the table cannot capture anything; they find their
  // place from the bytes and the constants.
  void (*apply)(Bytes& f);
  TVQError openError;   // from Open
  // Not looked at when openError is a failure; those rows hold 0 here.
  TVQError blockError;  // from ReadTileBlock(2) when Open succeeded
};

namespace {
// The 1 is the header chunk, so block 2's slot starts at 12288.
constexpr size_t kSlot2 = size_t{1 + 2} * kChunk;
// The first overflow slot follows the five block slots, at 24576. It continues block 2, and the
// three after it belong to block 3, so cutting the end of the file spares block 2.
constexpr size_t kOverflow0 = size_t{1 + 5} * kChunk;
// The first row is the control: without damage both calls must succeed. The header digest row
// shows that a mismatch there does not stop Open. Chunk fields are changed without renewing the
// chunk's digest, so these rows fix the error code but not which check gave it; BlockDamageIsNamed
// does that. A file may lose part of its last chunk and still open, whereas losing more than a
// whole chunk makes Open fail.
const Damage kDamages[] = {
    {"intact", [](Bytes&) {}, TVQ_SUCCESS, TVQ_SUCCESS},
    {"header digest", [](Bytes& f) { f[GetLE(f, 8, 2) - 1] ^= 0xFF; }, TVQ_SUCCESS, TVQ_SUCCESS},
    {"magic", [](Bytes& f) { f[0] = 'x'; }, TVQ_ERR_INVALID_FILE, 0},
    {"version below 1.0", [](Bytes& f) { PutLE(f, 4, 0x3F000000, 4); }, TVQ_ERR_INVALID_FILE, 0},
    {"version NaN", [](Bytes& f) { PutLE(f, 4, 0x7FC00000, 4); }, TVQ_ERR_INVALID_FILE, 0},
    {"header size", [](Bytes& f) { PutLE(f, 8, GetLE(f, 8, 2) + 1, 2); }, TVQ_ERR_INVALID_FILE, 0},
    {"band length past the chunk", [](Bytes& f) { PutLE(f, 124, 0xFFFF, 2); }, TVQ_ERR_INVALID_FILE, 0},
    {"chunk size zero", [](Bytes& f) { PutLE(f, 14, 0, 4); }, TVQ_ERR_INVALID_FILE, 0},
    {"chunk size huge", [](Bytes& f) { PutLE(f, 14, 0xFFFFFFFF, 4); }, TVQ_ERR_INVALID_FILE, 0},
    {"overflow count huge", [](Bytes& f) { PutLE(f, 18, ~uint64_t{0} / 2, 8); }, TVQ_ERR_INVALID_FILE, 0},
    {"image too large for the file",
     [](Bytes& f) {
       // At 512 cells a block this is 8388608 blocks along each axis, far more slots than a file
       // of ten chunks can hold.
       PutLE(f, 26, 0xFFFFFFFF, 4);
       PutLE(f, 30, 0xFFFFFFFF, 4);
     },
     TVQ_ERR_INVALID_FILE, 0},
    {"tile-block size zero", [](Bytes& f) { PutLE(f, 12, 0, 2); }, TVQ_ERR_INVALID_FILE, 0},
    // Cut inside the last chunk (block 3's): the file opens, block 2 reads.
    {"truncated in the last chunk", [](Bytes& f) { f.resize(f.size() - 1); }, TVQ_SUCCESS, TVQ_SUCCESS},
    {"truncated before the last chunk", [](Bytes& f) { f.resize(f.size() - kChunk - 1); }, TVQ_ERR_INVALID_FILE, 0},
    {"chunk digest", [](Bytes& f) { f[kSlot2 + 60] ^= 1; }, TVQ_SUCCESS, TVQ_ERR_INVALID_FILE},
    {"block number", [](Bytes& f) { PutLE(f, kSlot2, 3, 8); }, TVQ_SUCCESS, TVQ_ERR_INVALID_FILE},
    {"sequence", [](Bytes& f) { f[kOverflow0 + 36] = 7; }, TVQ_SUCCESS, TVQ_ERR_INVALID_FILE},
    {"payload length", [](Bytes& f) { PutLE(f, kSlot2 + 37, kChunk, 4); }, TVQ_SUCCESS, TVQ_ERR_INVALID_FILE},
    {"total length huge", [](Bytes& f) { PutLE(f, kSlot2 + 8, 0xFFFFFFFF, 4); }, TVQ_SUCCESS, TVQ_ERR_INVALID_FILE},
    {"chain loops", [](Bytes& f) { PutLE(f, kSlot2 + 41, 2, 8); }, TVQ_SUCCESS, TVQ_ERR_INVALID_FILE},
    {"chain leaves the file", [](Bytes& f) { PutLE(f, kSlot2 + 41, 1ull << 40, 8); }, TVQ_SUCCESS,
     TVQ_ERR_INVALID_FILE},
    {"chain ends early", [](Bytes& f) { PutLE(f, kSlot2 + 41, ~uint64_t{0}, 8); }, TVQ_SUCCESS, TVQ_ERR_INVALID_FILE},
};
}  // namespace

TEST_F(MukbFile, DamagedFilesFailCleanly) {
  const auto good = Path("good.mukb");
  ASSERT_EQ(WriteFile(good, BasicSpec(1.3f)), TVQ_SUCCESS);
  const Bytes original = ReadBytes(good);
  for (const auto& d : kDamages) {
    SCOPED_TRACE(d.name);
    // Each row damages a fresh copy, so the effects do not add up.
    Bytes f = original;
    d.apply(f);
    const auto p = Path("damaged.mukb");
    WriteBytes(p, f);
    CTVQMUKB r;
    ASSERT_EQ(r.Open(p.string().c_str()).GetCode(), d.openError);
    if (d.openError != TVQ_SUCCESS) {
      // A failed Open leaves the object closed and without file information, not half set up.
      EXPECT_FALSE(r.IsOpen());
      EXPECT_EQ(r.GetFileInfo(), nullptr);
      continue;
    }
    uint8_t* data = nullptr;
    uint32_t len = 0, w = 0, h = 0;
    TileFormat fmt = TILE_FORMAT_RAW;
    // Block 2 is read because it has a chunk in its own slot and one in overflow, so both ends of
    // a chain can be damaged.
    EXPECT_EQ(r.ReadTileBlock(2, data, len, w, h, fmt).GetCode(), d.blockError);
    if (d.blockError == TVQ_SUCCESS) EXPECT_EQ(Bytes(data, data + len), BasicSpec(1.3f).blocks[2].payload);
    else EXPECT_EQ(data, nullptr);
    TVQFree(data);
  }
}

// Each kind of damage to a block's chain is named, so that a message can
// say what is wrong with the file.
TEST_F(MukbFile, BlockDamageIsNamed) {
  const auto good = Path("good.mukb");
  ASSERT_EQ(WriteFile(good, BasicSpec(1.3f)), TVQ_SUCCESS);
  const Bytes original = ReadBytes(good);
  // Unlike Damage, a row says which block to read and the exact message, as the error code is the
  // same for all of them.
  struct Case {
    const char* name;
    void (*apply)(Bytes& f);
    uint64_t block;
    const char* what;
  };
  // Where a link is changed the digest is computed again, as otherwise the mismatch would be
  // reported in place of the bad link. The out-of-order row leaves the digest stale and still
  // expects the order message, so the sequence has to be checked ahead of the digest.
  const Case cases[] = {
      {"digest", [](Bytes& f) { f[kSlot2 + 60] ^= 1; }, 2, "its digest does not match its contents"},
      {"never written", [](Bytes&) {}, 1, "it is missing (its slot holds no chunk of this block)"},
      {"loops",
       [](Bytes& f) {
         // Block 2's chunk sits in slot 2, so a link to 2 makes it follow itself.
         PutLE(f, kSlot2 + 41, 2, 8);
         Redigest(f, kSlot2);
       },
       2, "its chunk chain loops back on itself"},
      {"leaves the file",
       [](Bytes& f) {
         // Slot 2^40 lies far beyond the ten chunks of the file.
         PutLE(f, kSlot2 + 41, 1ull << 40, 8);
         Redigest(f, kSlot2);
       },
       2, "its chunk chain points outside the file"},
      {"out of order", [](Bytes& f) { f[kOverflow0 + 36] = 7; }, 2, "its chunks are out of order"},
      {"truncated", [](Bytes& f) { f.resize(f.size() - 1); }, 3, "the file ends inside it (the file is truncated)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes f = original;
    c.apply(f);
    const auto p = Path("damaged.mukb");
    WriteBytes(p, f);
    CTVQMUKB r;
    ASSERT_EQ(r.Open(p.string().c_str()), TVQ_SUCCESS);
    uint8_t* data = nullptr;
    uint32_t len = 0, w = 0, h = 0;
    TileFormat fmt = TILE_FORMAT_RAW;
    const TVQ::CError e = r.ReadTileBlock(c.block, data, len, w, h, fmt);
    EXPECT_EQ(e.GetCode(), TVQ_ERR_INVALID_FILE);
    EXPECT_EQ(e.GetMessage(), c.what);
    EXPECT_EQ(data, nullptr);
  }
}

// When a capacity is passed, `data` is the caller's own memory: it must hold the whole block, is
// filled in place and is not to be freed with TVQFree.
TEST_F(MukbFile, ReadingIntoACallersBufferChecksItsCapacity) {
  const auto p = Path("cap.mukb");
  ASSERT_EQ(WriteFile(p, BasicSpec(1.3f)), TVQ_SUCCESS);
  CTVQMUKB r;
  ASSERT_EQ(r.Open(p.string().c_str()), TVQ_SUCCESS);
  // Block 0 has 100 bytes, so one buffer is too small and the other has room to spare.
  Bytes small(50), big(200);
  uint8_t* data = small.data();
  uint32_t len = 0, w = 0, h = 0;
  TileFormat fmt = TILE_FORMAT_RAW;
  EXPECT_EQ(r.ReadTileBlock(0, data, len, w, h, fmt, 50), TVQ_ERR_INVALID_PARAMETER);
  data = big.data();
  ASSERT_EQ(r.ReadTileBlock(0, data, len, w, h, fmt, 200), TVQ_SUCCESS);
  EXPECT_EQ(data, big.data());
  // The length is the block's, not the capacity handed in.
  EXPECT_EQ(len, 100u);
  // The file has blocks 0 to 4. A number beyond them is a wrong parameter, unlike an existing
  // block that was not written, which counts as a fault of the file.
  EXPECT_EQ(r.ReadTileBlock(99, data, len, w, h, fmt), TVQ_ERR_INVALID_PARAMETER);
}

TEST_F(MukbFile, WriteFailuresAtCloseAreReportedAndLeaveNoFile) {
  // A projection that cannot be stored.
  const auto p = Path("long.mukb");
  {
    CTVQMUKB w;
    ASSERT_EQ(w.Open(p.string().c_str(), false, true), TVQ_SUCCESS);
    TVQFileInfo info = MakeInfo(kSide, kSide, {"Grey"});
    // The length field in front of the projection has two bytes and ends at 65535. SetFileInfo
    // accepts the text, and the error comes at Close.
    info.projection.assign(70000, 'p');
    ASSERT_EQ(w.SetFileInfo(info), TVQ_SUCCESS);
    ASSERT_EQ(w.SetTileBlockSize(512), TVQ_SUCCESS);
    const TVQ::CError e = w.Close();
    EXPECT_EQ(e, TVQ_ERR_STRING_TOO_LONG);
    // Compared letter for letter, so the library's message and this text have to change together.
    EXPECT_EQ(e.GetMessage(), "Projeciton string is too long: MUKB file format does allow for such long string.");
  }
  EXPECT_FALSE(fs::exists(p));

  // A file of a later version reads with the 1.3 layout but cannot be written.
  const auto later = Path("later.mukb");
  ASSERT_EQ(WriteFile(later, BasicSpec(1.3f)), TVQ_SUCCESS);
  Bytes f = ReadBytes(later);
  const float v14 = 1.4f;
  uint32_t bits;
  std::memcpy(&bits, &v14, 4);
  // The header digest is left stale here, which Open tolerates.
  PutLE(f, 4, bits, 4);
  WriteBytes(later, f);
  CTVQMUKB w;
  ASSERT_EQ(w.Open(later.string().c_str()), TVQ_SUCCESS);
  EXPECT_EQ(w.GetVersion(), 1.4f);
  w.Close();
  const auto out = Path("out.mukb");
  // The same object goes from reading to writing and keeps the 1.4 taken from the file it read.
  // That is why this Close fails although no version was set for the new file.
  ASSERT_EQ(w.Open(out.string().c_str(), false, true), TVQ_SUCCESS);
  EXPECT_EQ(w.Close(), TVQ_ERR_UNSUPPORTED_VERSION);
  EXPECT_FALSE(fs::exists(out));
  EXPECT_EQ(w.SetVersion(1.4f), TVQ_ERR_UNSUPPORTED_VERSION);
}

// A 1.0 file records the type of the tiles written to it, so its own reader
// decodes them; a second type cannot be described and is refused.
TEST_F(MukbFile, VersionOneFilesRecordTheirTileType) {
  for (TileFormat format : {TILE_FORMAT_PNG, TILE_FORMAT_JPEG}) {
    SCOPED_TRACE(format);
    const auto p = Path(format == TILE_FORMAT_PNG ? "png10.mukb" : "jpeg10.mukb");
    {
      CTVQMUKB w;
      // The version is chosen before Open, and the file information and block size come before the
      // first block, since the block count depends on them.
      ASSERT_EQ(w.SetVersion(1.0f), TVQ_SUCCESS);
      ASSERT_EQ(w.Open(p.string().c_str(), false, true), TVQ_SUCCESS);
      ASSERT_EQ(w.SetFileInfo(MakeInfo(256, 256, {"Red", "Green", "Blue"})), TVQ_SUCCESS);
      ASSERT_EQ(w.SetTileBlockSize(512), TVQ_SUCCESS);
      ASSERT_EQ(w.GetTileBlocks(), 1u);
      const Bytes rgba = Picture(256, 256, 4, 3);
      Bytes rgb;
      // Drops every fourth byte, as the JPEG encoder is given three bytes a cell and the PNG
      // encoder four.
      for (std::ptrdiff_t i = 0; i < std::ssize(rgba); i += 4)
        rgb.insert(rgb.end(), rgba.begin() + i, rgba.begin() + i + 3);
      const Bytes tile = format == TILE_FORMAT_PNG ? EncodePng(rgba, 256, 256) : EncodeJpeg(rgb, 256, 256, 95);
      const Bytes payload = TiledPayload({tile}, 1, 1);
      ASSERT_EQ(w.WriteTileBlock(0, 256, 256, payload.data(), static_cast<uint32_t>(payload.size()), format),
                TVQ_SUCCESS);
      const TileFormat other = format == TILE_FORMAT_PNG ? TILE_FORMAT_JPEG : TILE_FORMAT_PNG;
      // Writes the same block again with only the type changed, so the type alone can be the
      // reason for the refusal.
      const TVQ::CError e = w.WriteTileBlock(0, 256, 256, payload.data(), static_cast<uint32_t>(payload.size()), other);
      EXPECT_EQ(e, TVQ_ERR_INVALID_PARAMETER);
      EXPECT_EQ(e.GetMessage(), std::string("A version 1.00 MUKB file holds tiles of one type: this file's are ") +
                                    CTVQMUKB::GetMimeType(format) + ", not " + CTVQMUKB::GetMimeType(other) + ".");
      // The refused write does no harm to the file: it closes well, and its first tile is read
      // back below.
      ASSERT_EQ(w.Close(), TVQ_SUCCESS);
    }
    const Bytes f = ReadBytes(p);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[24])), CTVQMUKB::GetMimeType(format));
    CTVQMUKB r;
    ASSERT_EQ(r.Open(p.string().c_str()), TVQ_SUCCESS);
    uint8_t* data = nullptr;
    uint32_t len = 0;
    TileFormat fmt = TILE_FORMAT_RAW;
    ASSERT_TRUE(r.GetTile(0, 0, 0, data, len, fmt, false));
    EXPECT_EQ(fmt, format);
    TVQFree(data);
    // The file has three bands; band 3 is the opacity, which the view offers all the same.
    const uint32_t bands[] = {0, 1, 2, 3};
    ASSERT_EQ(r.SetView(4, bands, 0, 0, 255, 255, 256, 256), TVQ_SUCCESS);
    EXPECT_TRUE(r.GetViewDamage().empty()) << r.GetViewDamageText();
    // One output line with its four bands one after another, 256 bytes each, so index 768 is the
    // opacity of the first cell.
    std::vector<uint8_t> line(size_t{256} * 4);
    void* planes[4] = {&line[0], &line[256], &line[512], &line[768]};
    ASSERT_EQ(r.ReadLineBIL(TVQ_CT_UINT8, 4, planes), TVQ_SUCCESS);
    EXPECT_EQ(line[768], 255) << "the first cell is opaque";
  }
}

// From 1.2 on an image whose smaller side does not exceed the tile size has
// no level: such a file is refused at Close (nothing is left under its
// name), not written without tiles; 1.1 writes its one level.
TEST_F(MukbFile, ImagesTooSmallForAnyLevelAreRefused) {
  struct Case {
    float version;
    uint32_t side;
    TVQError close;
  };
  // The smaller side must exceed 256, not just reach it: 256 is refused and 257 accepted. Version
  // 1.1 takes even 200.
  const Case cases[] = {{1.2f, 200, TVQ_ERR_INVALID_PARAMETER},
                        {1.3f, 256, TVQ_ERR_INVALID_PARAMETER},
                        {1.2f, 257, TVQ_SUCCESS},
                        {1.1f, 200, TVQ_SUCCESS}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.version) + " " + std::to_string(c.side));
    const auto p = Path("tiny.mukb");
    // Clears what an earlier turn may have left, so that the check for a missing file speaks of
    // this turn.
    fs::remove(p);
    {
      CTVQMUKB w;
      ASSERT_EQ(w.SetVersion(c.version), TVQ_SUCCESS);
      ASSERT_EQ(w.Open(p.string().c_str(), false, true), TVQ_SUCCESS);
      ASSERT_EQ(w.SetFileInfo(MakeInfo(c.side, c.side, {"Grey"})), TVQ_SUCCESS);
      ASSERT_EQ(w.SetTileBlockSize(512), TVQ_SUCCESS);
      // One block of up to 2 x 2 tiles of 256 cells.
      const Bytes picture = Picture(c.side, c.side, 4, 1);
      // Rounds up: sides of 200 and 256 need one tile along each axis, 257 needs two.
      const uint32_t n = (c.side + 255) / 256;
      std::vector<Bytes> tiles;
      for (uint32_t ty = 0; ty < n; ++ty)
        for (uint32_t tx = 0; tx < n; ++tx) {
          // Tiles at the right and lower edge are cut to the image. For side 257 the second tile
          // is one cell wide.
          const uint32_t tw = std::min(256u, c.side - tx * 256), th = std::min(256u, c.side - ty * 256);
          Bytes crop;
          for (uint32_t y = 0; y < th; ++y) {
            // Byte offset of the tile's row y in the whole picture, at four bytes a cell. For side
            // 257, tile column 1 starts at 1024 in the first row.
            const auto at = static_cast<std::ptrdiff_t>(((size_t{ty} * 256 + y) * c.side + size_t{tx} * 256) * 4);
            crop.insert(crop.end(), picture.begin() + at, picture.begin() + at + std::ptrdiff_t{tw} * 4);
          }
          tiles.push_back(EncodePng(crop, tw, th));
        }
      const Bytes payload = TiledPayload(tiles, n, n);
      // An image without levels has no block to write to, so the refusal is left for Close to
      // report.
      if (w.GetTileBlocks() > 0) {
        ASSERT_EQ(
            w.WriteTileBlock(0, c.side, c.side, payload.data(), static_cast<uint32_t>(payload.size()), TILE_FORMAT_PNG),
            TVQ_SUCCESS);
      }
      const TVQ::CError e = w.Close();
      ASSERT_EQ(e, c.close) << e.GetText();
      if (c.close != TVQ_SUCCESS) {
        EXPECT_NE(e.GetMessage().find("too small"), std::string::npos) << e.GetMessage();
        EXPECT_FALSE(fs::exists(p));
        continue;
      }
    }
    CTVQMUKB r;
    ASSERT_EQ(r.Open(p.string().c_str()), TVQ_SUCCESS);
    ASSERT_EQ(r.GetNumberLevels(), 1u);
    const uint32_t bands[] = {0};
    ASSERT_EQ(r.SetView(1, bands, 0, 0, c.side - 1, c.side - 1, c.side, c.side), TVQ_SUCCESS);
    EXPECT_TRUE(r.GetViewDamage().empty()) << r.GetViewDamageText();
  }
}

TEST_F(MukbFile, OpenErrors) {
  CTVQMUKB r;
  std::string builder;
  ASSERT_TRUE(TVQGetConfig(43, builder));
  EXPECT_EQ(builder, "Ostra MUKB Builder/14.0.0.0");
  EXPECT_EQ(r.Open(Path("missing.mukb").string().c_str()), TVQ_ERR_FILE_OPEN);
  // Creating a file does not create its folders, and the error differs from the one for a file
  // that cannot be opened.
  EXPECT_EQ(r.Open((dir / "no" / "such" / "folder.mukb").string().c_str(), false, true), TVQ_ERR_FILE_CREATE);
  // These two bytes cannot occur in UTF-8, so the path has no valid reading.
  EXPECT_EQ(r.Open("\xFF\xFE"), TVQ_ERR_FILE_OPEN);
  EXPECT_FALSE(r.IsOpen());
}

TEST_F(MukbFile, UpdateModeReadsTheHeaderAndKeepsTheFileValid) {
  const auto p = Path("update.mukb");
  ASSERT_EQ(WriteFile(p, BasicSpec(1.3f)), TVQ_SUCCESS);
  {
    CTVQMUKB u;
    // The existing file is opened for writing in place, and its header supplies the size and
    // layout; no SetFileInfo is needed before blocks are written.
    ASSERT_EQ(u.Open(p.u16string().c_str(), TVQ_OPEN_WRITE), TVQ_SUCCESS);
    EXPECT_TRUE(u.IsWrite());
    EXPECT_EQ(u.GetTileBlocks(), 5u);
    // 4096 bytes are 65 more than one chunk holds. The block had no chunk before, so its first
    // goes into the reserved slot and the second to the end, which makes 11 chunks in all.
    const Bytes payload = Payload(kChunk, 42);  // one more overflow chunk
    ASSERT_EQ(u.WriteTileBlock(1, 512, 512, payload.data(), static_cast<uint32_t>(payload.size()), TILE_FORMAT_PNG),
              TVQ_SUCCESS);
    ASSERT_EQ(u.Close(), TVQ_SUCCESS);
  }
  CTVQMUKB r;
  ASSERT_EQ(r.Open(p.string().c_str()), TVQ_SUCCESS);
  EXPECT_EQ(r.GetOverflowChunks(), 5u);
  EXPECT_EQ(ReadBytes(p).size(), (1u + 5u + 5u) * kChunk);
  uint8_t* data = nullptr;
  uint32_t len = 0, w = 0, h = 0;
  TileFormat fmt;
  ASSERT_EQ(r.ReadTileBlock(1, data, len, w, h, fmt), TVQ_SUCCESS);
  EXPECT_EQ(Bytes(data, data + len), Payload(kChunk, 42));
  TVQFree(data);
}

TEST_F(MukbFile, WholeImageBlocksNeedTheOutsideCodec) {
  const auto p = Path("krv.mukb");
  WriteSpec spec = BasicSpec(1.3f);
  spec.blocks[0].format = TILE_FORMAT_KRV;
  ASSERT_EQ(WriteFile(p, spec), TVQ_SUCCESS);
  CTVQMUKB r;
  ASSERT_EQ(r.Open(p.string().c_str()), TVQ_SUCCESS);
  // A pointer that is neither null nor usable, so that finding null afterwards proves the call
  // reset it.
  int16_t* buffer = reinterpret_cast<int16_t*>(1);
  uint32_t w = 0, h = 0;
  EXPECT_EQ(r.ReadAndDecompressTileBlock(0, buffer, w, h, false), TVQ_ERR_UNSUPPORTED);
  EXPECT_EQ(buffer, nullptr);
  // The failed call still gives a size, and it is the full 512 of a block, not the 300 stored for
  // this one.
  EXPECT_EQ(w, 512u);
  EXPECT_EQ(r.ReadAndDecompressTileBlock(1, buffer, w, h, false), TVQ_ERR_INVALID_FILE)
      << "an unwritten block is a read failure, not success";
  EXPECT_EQ(buffer, nullptr);
}
