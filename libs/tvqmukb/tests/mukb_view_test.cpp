// Tiles and views: level choice, tile ranges, resampling, decoding, the
// cache's part in reading.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "test_util.h"
#include "tvq/Hash.h"
#include "tvq/Memory.h"

using namespace mukbtest;

namespace {

constexpr uint32_t kSide = 600;  // levels 600 × 600 (2 × 2 blocks) and 300 × 300 (1 block)

// The nearest-neighbour view of a level picture: output cell (i, j) takes
// level cell (first + i × window / out) on each axis, window edges being
// image edges scaled to the level and truncated.
Bytes ExpectedView(const TiledImage& img, uint32_t level, const std::vector<uint32_t>& bands, uint32_t c0, uint32_t r0,
                   uint32_t c1, uint32_t r1, uint32_t outW, uint32_t outH) {
  const auto [lw, lh] = img.sizes[level];
  // Divides by the ratio of the sides and truncates: from 600 to 300, edge 200 becomes 100 and 399
  // becomes 199.
  auto scale = [](uint32_t v, uint32_t image, uint32_t lvl) {
    return static_cast<uint32_t>(v / (static_cast<double>(image) / lvl));
  };
  // Level 0 keeps the window as it is. The sizes are divided from kSide, so this function suits
  // pictures of kSide × kSide only.
  const uint32_t fc = level ? scale(c0, kSide, lw) : c0, lc = level ? scale(c1, kSide, lw) : c1;
  const uint32_t fr = level ? scale(r0, kSide, lh) : r0, lr = level ? scale(r1, kSide, lh) : r1;
  // Output cells per level cell; the 1 is there because both window edges are included. Columns
  // 250 to 269 shown 60 wide give 3, so outputs 0, 1 and 2 all take column 250.
  const double sx = static_cast<double>(outW) / (lc - fc + 1), sy = static_cast<double>(outH) / (lr - fr + 1);
  Bytes out(size_t{outW} * outH * bands.size());
  for (uint32_t j = 0; j < outH; ++j)
    for (size_t k = 0; k < bands.size(); ++k)
      for (uint32_t i = 0; i < outW; ++i) {
        const uint32_t x = fc + static_cast<uint32_t>(i / sx), y = fr + static_cast<uint32_t>(j / sy);
        // The picture keeps four bytes of a cell together, while the output holds a whole line of
        // one band and then of the next, as ReadLineBIL delivers them.
        out[(size_t{j} * bands.size() + k) * outW + i] = img.levels[level][(size_t{y} * lw + x) * 4 + bands[k]];
      }
  return out;
}

class MukbView : public TempDirTest {
 protected:
  // The base set-up runs before a path in the temporary directory is asked for. Both levels are
  // required since tests index level 1, and a fatal failure here keeps the test body from running.
  void SetUp() override {
    TempDirTest::SetUp();
    file = Path("png.mukb");
    image = WriteTiledFile(file, kSide, kSide, TILE_FORMAT_PNG, 1);
    ASSERT_EQ(image.levels.size(), 2u);
  }
  fs::path file;
  // The picture the file was made from, level by level; ExpectedView computes from it what a view
  // must show.
  TiledImage image;
};

}  // namespace

TEST_F(MukbView, WindowsReadBackThePicture) {
  struct Case {
    const char* name;
    std::vector<uint32_t> bands;
    uint32_t c0, r0, c1, r1, outW, outH;
    // The level the view is expected to choose. It enters only the expected picture, so a wrong
    // choice shows up as different cells.
    uint32_t level;
  };
  // Shrinking by two, whole or in part, should take level 1, and showing 1:1 or enlarged should
  // take level 0. Windows include both edges, so columns 100 to 256 make 157 and just reach the
  // second tile.
  const Case cases[] = {
      {"whole image 1:1", {0, 1, 2, 3}, 0, 0, 599, 599, 600, 600, 0},
      {"window ending on a tile's first column", {0, 1, 2}, 100, 200, 256, 300, 157, 101, 0},
      {"window inside the last tile", {1}, 520, 530, 599, 599, 80, 70, 0},
      {"last cell", {0, 3}, 599, 599, 599, 599, 1, 1, 0},
      {"one cell magnified", {2}, 10, 20, 10, 20, 3, 2, 0},
      {"bands reordered", {2, 0}, 0, 0, 99, 99, 100, 100, 0},
      {"half size uses level 1", {0, 1, 2, 3}, 0, 0, 599, 599, 300, 300, 1},
      {"half size of a part", {0, 1, 2}, 200, 100, 399, 299, 100, 100, 1},
      {"enlarged part at level 0", {1}, 250, 250, 269, 259, 60, 30, 0},
  };
  // One object serves all the cases, so nothing of one view may linger in the next.
  CTVQMUKB view;
  ASSERT_EQ(view.Open(file.string().c_str()), TVQ_SUCCESS);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes got;
    ASSERT_EQ(ReadView(view, c.bands, c.c0, c.r0, c.c1, c.r1, c.outW, c.outH, got), TVQ_SUCCESS);
    EXPECT_EQ(got, ExpectedView(image, c.level, c.bands, c.c0, c.r0, c.c1, c.r1, c.outW, c.outH));
    // As wide as the widest output line. ReadView has taken every line by now, so one more has to
    // report the end of the view.
    uint8_t extra[600];
    void* planes[4] = {extra, extra, extra, extra};
    EXPECT_EQ(view.ReadLineBIL(TVQ_CT_UINT8, 1, planes), TVQ_ERR_END_OF_VIEW);
  }
}

TEST_F(MukbView, JpegTilesDecodeWithinTheCodecsTolerance) {
  const auto jpegFile = Path("jpeg.mukb");
  const TiledImage jpeg = WriteTiledFile(jpegFile, kSide, kSide, TILE_FORMAT_JPEG, 7);
  CTVQMUKB view;
  ASSERT_EQ(view.Open(jpegFile.string().c_str()), TVQ_SUCCESS);
  Bytes got;
  ASSERT_EQ(ReadView(view, {0, 1, 2, 3}, 0, 0, 599, 599, 600, 600, got), TVQ_SUCCESS);
  double diff = 0;
  for (uint32_t j = 0; j < 600; ++j)
    for (uint32_t k = 0; k < 4; ++k)
      for (uint32_t i = 0; i < 600; ++i) {
        const uint8_t v = got[(size_t{j} * 4 + k) * 600 + i];
        // JPEG stores no opacity, so band 3 must be exactly 255 and stays out of the average.
        if (k == 3) {
          ASSERT_EQ(v, 255) << "JPEG cells are opaque";
          continue;
        }
        diff += std::abs(int(v) - int(jpeg.levels[0][(size_t{j} * 600 + i) * 4 + k]));
      }
  // The mean error over 1080000 colour values is tested, as a lossy codec may stray further on
  // single cells.
  EXPECT_LT(diff / (600.0 * 600 * 3), 3.0);
}

TEST_F(MukbView, TilesThatCannotBeReadOrDecodedAreLeftEmpty) {
  CTVQMUKB view;
  Bytes got;
  EXPECT_EQ(ReadView(view, {0}, 0, 0, 9, 9, 10, 10, got), TVQ_ERR_NOT_OPEN);

  // A file whose level-0 blocks were never written, and one with wavelet tiles.
  const auto sparse = Path("sparse.mukb");
  WriteSpec spec;
  spec.chunkSize = 65536;
  spec.info = MakeInfo(kSide, kSide, {"Red", "Green", "Blue", "Alpha"});
  const Bytes tile = EncodePng(Picture(256, 256, 4, 0), 256, 256);
  // Block 0, the whole of level 1, is the only one written, which leaves all of level 0 missing.
  spec.blocks[0] = {300, 300, TiledPayload({tile, tile, tile, tile}, 2, 2), TILE_FORMAT_PNG};
  ASSERT_EQ(WriteFile(sparse, spec), TVQ_SUCCESS);
  ASSERT_EQ(view.Open(sparse.string().c_str()), TVQ_SUCCESS);
  EXPECT_EQ(ReadView(view, {0}, 0, 0, 599, 599, 300, 300, got), TVQ_SUCCESS) << "level 1 is there";
  EXPECT_TRUE(view.GetViewDamage().empty());
  // A missing block does not make the read fail. The caller learns of it from the view's damage
  // list.
  EXPECT_EQ(ReadView(view, {0, 3}, 0, 0, 99, 99, 100, 100, got), TVQ_SUCCESS) << "level 0 is not";
  EXPECT_EQ(got, Bytes(got.size(), 0)) << "cells of a missing block are empty and transparent";
  ASSERT_EQ(view.GetViewDamage().size(), 1u);
  EXPECT_EQ(view.GetViewDamage()[0].level, 0u);
  // Block 0 belongs to level 1, so the upper left block of level 0 is number 1.
  EXPECT_EQ(view.GetViewDamage()[0].block, 1u);
  EXPECT_EQ(view.GetViewDamageText(), "tile block 1 of level 0: it is missing (its slot holds no chunk of this block)");

  const auto krv = Path("krv.mukb");
  // The payload stays the same and only its type changes, so the damage text must come from the
  // type.
  spec.blocks[0].format = TILE_FORMAT_KRV;
  ASSERT_EQ(WriteFile(krv, spec), TVQ_SUCCESS);
  ASSERT_EQ(view.Open(krv.string().c_str()), TVQ_SUCCESS);
  EXPECT_EQ(ReadView(view, {0, 3}, 0, 0, 599, 599, 300, 300, got), TVQ_SUCCESS);
  EXPECT_EQ(got, Bytes(got.size(), 0));
  EXPECT_EQ(view.GetViewDamageText(),
            "tile block 0 of level 1: its tiles are of type image/krv, which this build cannot decode");

  // Bands beyond the four bytes of a cell.
  const auto five = Path("five.mukb");
  spec.info = MakeInfo(kSide, kSide, {"a", "b", "c", "d", "e"});
  // Without any blocks no tile can be decoded, so the refusal has to come from the band number.
  spec.blocks.clear();
  ASSERT_EQ(WriteFile(five, spec), TVQ_SUCCESS);
  ASSERT_EQ(view.Open(five.string().c_str()), TVQ_SUCCESS);
  EXPECT_EQ(ReadView(view, {4}, 0, 0, 9, 9, 10, 10, got), TVQ_ERR_INVALID_PARAMETER);
}

namespace {

// Where the chunks of a written 1.3 file lie.
struct ChunkMap {
  // Taken from the file itself, because the header may need more than one chunk when chunks are
  // small.
  size_t chunk = 0, header = 0;  // chunk size, header chunks
  size_t Slot(uint64_t k) const { return (header + k) * chunk; }
};
ChunkMap MapOf(const Bytes& f) {
  ChunkMap m;
  m.chunk = GetLE(f, 14, 4);
  // Rounds the header size up to whole chunks: 600 bytes in chunks of 512 make 2. Call this before
  // the file is damaged, as it relies on the header fields.
  m.header = (GetLE(f, 8, 2) + m.chunk - 1) / m.chunk;
  return m;
}

struct BlockDamageCase {
  const char* name;
  // Damages one block of the file; returns its number.
  uint64_t (*apply)(Bytes& f);
  const char* what;
};

const BlockDamageCase kBlockDamage[] = {
    {"bad digest",
     [](Bytes& f) -> uint64_t {
       // The payload begins 49 bytes into the chunk, so this changes a payload byte and leaves the
       // fields whole.
       f[MapOf(f).Slot(2) + 49 + 100] ^= 0x5A;
       return 2;
     },
     "its digest does not match its contents"},
    {"missing",
     [](Bytes& f) -> uint64_t {
       const ChunkMap m = MapOf(f);
       // The zeroed slot then claims to be block 0, which is not the block looked for there.
       std::fill(f.begin() + m.Slot(3), f.begin() + m.Slot(4), 0);
       return 3;
     },
     "it is missing (its slot holds no chunk of this block)"},
    {"chain loops",
     [](Bytes& f) -> uint64_t {
       // The first chunk of block 4 leads back to itself, under a good digest.
       const size_t at = MapOf(f).Slot(4);
       // The link names the chunk's own slot. The digest is renewed after it, since otherwise the
       // mismatch would be reported and not the loop.
       PutLE(f, at + 41, 4, 8);
       Redigest(f, at);
       return 4;
     },
     "its chunk chain loops back on itself"},
    {"truncated last block",
     [](Bytes& f) -> uint64_t {
       // The file ends inside its last chunk; the block it belongs to fails.
       const ChunkMap m = MapOf(f);
       const size_t last = f.size() - m.chunk;
       // Read before the cut. The last chunk may be an overflow chunk, so its owner is taken from
       // the block number it carries.
       const uint64_t block = GetLE(f, last, 8);
       f.resize(last + 100);
       return block;
     },
     "the file ends inside it (the file is truncated)"},
};

}  // namespace

// One damaged block fails only its own tiles, at every level, in files of
// one, three and four bands: the other blocks read back exactly, the damaged
// one's cells are empty, and the view names the block and what is wrong
// with it. Band 3, the view's opacity, is read whatever the band count (a
// one-band file has no band 3 of its own).
TEST_F(MukbView, ADamagedBlockFailsOnlyItsTiles) {
  struct Kind {
    std::vector<std::string> names;
    std::vector<uint32_t> bands;  // of the view
  };
  // The last kind puts opacity second and swaps the colours, so a band delivered by position and
  // not by number would be caught.
  const Kind kinds[] = {
      {{"Grey"}, {0, 3}}, {{"Red", "Green", "Blue"}, {0, 1, 2, 3}}, {{"Red", "Green", "Blue", "Alpha"}, {2, 3, 0, 1}}};
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.names.size());
    const auto good = Path("good.mukb");
    // Chunks of 512 bytes are far smaller than the encoded blocks, so chains with overflow chunks
    // arise.
    const TiledImage img = WriteTiledFile(good, kSide, kSide, TILE_FORMAT_PNG, 7, 512, kind.names);
    const Bytes original = ReadBytes(good);
    const std::vector<uint32_t>& bands = kind.bands;
    for (const auto& c : kBlockDamage) {
      SCOPED_TRACE(c.name);
      Bytes f = original;
      const ChunkMap m = MapOf(f);
      // The first chunk carries less than the block's total length, so a following chunk is really
      // needed; without one the loop case would test nothing.
      ASSERT_LT(GetLE(f, m.Slot(4) + 37, 4), GetLE(f, m.Slot(4) + 8, 4)) << "block 4 spans more than one chunk";
      const uint64_t damaged = c.apply(f);
      const auto p = Path(std::string("damaged_") + std::to_string(&c - kBlockDamage) + ".mukb");
      WriteBytes(p, f);
      CTVQMUKB view;
      ASSERT_EQ(view.Open(p.string().c_str()), TVQ_SUCCESS);
      for (uint32_t level = 0; level < 2; ++level) {
        SCOPED_TRACE(level);
        const auto [lw, lh] = img.sizes[level];
        Bytes got;
        ASSERT_EQ(ReadView(view, bands, 0, 0, kSide - 1, kSide - 1, lw, lh, got), TVQ_SUCCESS);
        const Bytes want = ExpectedView(img, level, bands, 0, 0, kSide - 1, kSide - 1, lw, lh);
        uint64_t across, down, first;
        uint32_t w, h;
        ASSERT_TRUE(view.GetInfoAtLevel(level, w, h, across, down, first));
        bool hit = false;
        for (uint32_t y = 0; y < lh; ++y)
          for (uint32_t x = 0; x < lw; ++x) {
            // At level 0 the first block is 1 and there are two across, so cell (550, 100) falls
            // in block 1 + 0 × 2 + 1 = 2.
            const uint64_t block = first + (y / 512) * across + x / 512;
            for (size_t k = 0; k < bands.size(); ++k) {
              const size_t at = (size_t{y} * bands.size() + k) * lw + x;
              // Every band must be 0 here, opacity included, so that the gap shows as transparent
              // and not as black.
              if (block == damaged) {
                hit = true;
                ASSERT_EQ(got[at], 0) << x << "," << y;
              } else {
                ASSERT_EQ(got[at], want[at]) << x << "," << y;
              }
            }
          }
        // A block that several tiles come from is still listed once. A level without the damaged
        // block must report nothing.
        if (hit) {
          ASSERT_EQ(view.GetViewDamage().size(), 1u);
          EXPECT_EQ(view.GetViewDamage()[0].block, damaged);
          EXPECT_EQ(view.GetViewDamage()[0].what, c.what);
        } else {
          EXPECT_TRUE(view.GetViewDamage().empty());
        }
      }
    }
  }
}

// The view's opacity is band 3 in every file, but other bands are still
// checked against the file's band count, and the base's other checks hold.
TEST_F(MukbView, TheViewsOpacityIsBandThreeOfEveryFile) {
  const auto grey = Path("grey.mukb");
  WriteTiledFile(grey, kSide, kSide, TILE_FORMAT_PNG, 3, 65536, {"Grey"});
  CTVQMUKB view;
  Bytes got;
  EXPECT_EQ(ReadView(view, {0, 3}, 0, 0, 9, 9, 10, 10, got), TVQ_ERR_NOT_OPEN);
  ASSERT_EQ(view.Open(grey.string().c_str()), TVQ_SUCCESS);
  // The window starts at 0, 0 in each case, so c1 equal to kSide is one column past the last, 599.
  struct Case {
    std::vector<uint32_t> bands;
    uint32_t c1, r1, w, h;
    TVQError want;
  } cases[] = {
      {{3}, 99, 99, 10, 10, TVQ_SUCCESS},
      {{0, 3}, 99, 99, 10, 10, TVQ_SUCCESS},
      {{1, 3}, 99, 99, 10, 10, TVQ_ERR_INVALID_PARAMETER},  // a grey file has no band 1
      {{2}, 99, 99, 10, 10, TVQ_ERR_INVALID_PARAMETER},
      {{0, 3}, kSide, 99, 10, 10, TVQ_ERR_INVALID_PARAMETER},  // the window leaves the image
      {{0, 3}, 99, 99, 0, 10, TVQ_ERR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bands) + " " + std::to_string(c.c1) + " " + std::to_string(c.w));
    EXPECT_EQ(ReadView(view, c.bands, 0, 0, c.c1, c.r1, c.w, c.h, got).GetCode(), c.want);
  }
  // A valid view after the refused ones shows that they leave the object usable.
  ASSERT_EQ(ReadView(view, {3}, 0, 0, 99, 99, 10, 10, got), TVQ_SUCCESS);
  EXPECT_EQ(view.GetViewBands(), std::vector<uint32_t>{3});
}

TEST_F(MukbView, OneBlockReadServesItsFourTiles) {
  CTVQMUKB view;
  ASSERT_EQ(view.Open(file.string().c_str()), TVQ_SUCCESS);
  uint8_t* data = nullptr;
  uint32_t length = 0;
  TileFormat format = TILE_FORMAT_RAW;
  // The last argument limits the search to the cache. The file was written just for this test, so
  // none of its tiles can be there yet.
  EXPECT_FALSE(view.GetTile(0, 1, 1, data, length, format, true)) << "cold cache, cache only";
  // Reads the block from the file; its four tiles should then all be in the cache, which the loop
  // below asks for without touching the file.
  ASSERT_TRUE(view.GetTile(0, 0, 0, data, length, format, false));
  EXPECT_EQ(format, TILE_FORMAT_PNG);
  const PngFacts first = InspectPng(Bytes(data, data + length));
  TVQFree(data);
  ASSERT_TRUE(first.ok);
  EXPECT_EQ(first.width, 256u);
  for (auto [tx, ty] : {std::pair{1u, 0u}, {0u, 1u}, {1u, 1u}}) {
    SCOPED_TRACE(testing::Message() << tx << "," << ty);
    ASSERT_TRUE(view.GetTile(0, tx, ty, data, length, format, true));
    EXPECT_TRUE(InspectPng(Bytes(data, data + length)).ok);
    TVQFree(data);
  }
  // Blocks are two tiles wide, so column 2 starts the next one.
  EXPECT_FALSE(view.GetTile(0, 2, 0, data, length, format, true)) << "the next block was not read";
  // 600 cells make three tile columns, 0 to 2, so column 4 does not exist even when the file may
  // be read.
  EXPECT_FALSE(view.GetTile(0, 4, 0, data, length, format, false)) << "past the level";
  EXPECT_FALSE(view.GetTile(2, 0, 0, data, length, format, false)) << "no such level";

  // Another object on the same file shares the cache.
  CTVQMUKB other;
  ASSERT_EQ(other.Open(file.string().c_str()), TVQ_SUCCESS);
  ASSERT_TRUE(other.GetTile(0, 1, 0, data, length, format, true));
  TVQFree(data);
}

TEST_F(MukbView, ARewrittenFileNeverGetsTheOldTiles) {
  {
    // Puts tiles of the first picture into the cache, and the scope ends so that the file is
    // closed before it is written again.
    CTVQMUKB view;
    ASSERT_EQ(view.Open(file.string().c_str()), TVQ_SUCCESS);
    Bytes got;
    ASSERT_EQ(ReadView(view, {0, 1, 2}, 0, 0, 599, 599, 300, 300, got), TVQ_SUCCESS);
  }
  // Same path, size and tile type but another picture, so tiles cached under the path alone would
  // show as a mismatch.
  const TiledImage second = WriteTiledFile(file, kSide, kSide, TILE_FORMAT_PNG, 50);
  CTVQMUKB view;
  ASSERT_EQ(view.Open(file.string().c_str()), TVQ_SUCCESS);
  Bytes got;
  ASSERT_EQ(ReadView(view, {0, 1, 2}, 0, 0, 599, 599, 300, 300, got), TVQ_SUCCESS);
  EXPECT_EQ(got, ExpectedView(second, 1, {0, 1, 2}, 0, 0, 599, 599, 300, 300));
}

TEST_F(MukbView, ThreadsReadViewsOfOneFileTogether) {
  constexpr int kThreads = 6;
  std::vector<std::thread> threads;
  // Each thread counts in its own element, so no lock is needed, and the counts are read after the
  // joins.
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while the thread runs. Every thread has
    // its own object, and the cache is what they share.
    threads.emplace_back([&, t] {
      CTVQMUKB view;
      if (view.Open(file.string().c_str()) != TVQ_SUCCESS) {
        ++failures[t];
        return;
      }
      for (int round = 0; round < 4; ++round) {
        // Starting edges are at most 399, so the window ends at 598 at the latest and stays within
        // the 600 cells. The differing steps make the threads' windows overlap in varying ways.
        const uint32_t c0 = static_cast<uint32_t>((t * 97 + round * 131) % 400),
                       r0 = static_cast<uint32_t>((t * 53 + round * 71) % 400);
        Bytes got;
        if (ReadView(view, {0, 1, 2, 3}, c0, r0, c0 + 199, r0 + 199, 200, 200, got) != TVQ_SUCCESS ||
            got != ExpectedView(image, 0, {0, 1, 2, 3}, c0, r0, c0 + 199, r0 + 199, 200, 200))
          ++failures[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

TEST_F(MukbView, ReadsFromACallersStream) {
  // The bytes, the stream and the view are declared in this order so that they are destroyed in
  // reverse, each outliving what reads from it.
  Bytes bytes = ReadBytes(file);
  TVQ::CMemoryIOStream stream;
  ASSERT_EQ(stream.Open(bytes.data(), bytes.size(), false, false), TVQ_SUCCESS);
  CTVQMUKB view;
  ASSERT_EQ(view.Open(&stream), TVQ_SUCCESS);
  Bytes got;
  ASSERT_EQ(ReadView(view, {0, 1, 2, 3}, 0, 0, 599, 599, 300, 300, got), TVQ_SUCCESS);
  EXPECT_EQ(got, ExpectedView(image, 1, {0, 1, 2, 3}, 0, 0, 599, 599, 300, 300));
  EXPECT_EQ(view.Close(), TVQ_SUCCESS);
  EXPECT_TRUE(stream.IsOpen()) << "a caller's stream stays the caller's";
}
