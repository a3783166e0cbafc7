// Shared helpers of the TvqMukb tests: temporary folders, file bytes, and a
// writer of small MUKB files.
#ifndef TVQMUKB_TEST_UTIL_H
#define TVQMUKB_TEST_UTIL_H

#include "lumisca_test.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tvqmukb/TVQMUKB.h"

namespace mukbtest {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// A fresh folder per test, removed afterwards.
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  fs::path Path(const std::string& name) const { return dir / name; }
  std::unique_ptr<lumisca_test::TempFolder> folder;
  fs::path dir;
};

Bytes ReadBytes(const fs::path& p);
void WriteBytes(const fs::path& p, const Bytes& b);
void PutLE(Bytes& b, size_t at, uint64_t v, int width);
uint64_t GetLE(const Bytes& b, size_t at, int width);
// Stores a new digest for the tile block chunk at `at` of a file's bytes
// (after its fields were changed).
void Redigest(Bytes& f, size_t at);

// An 8-bit image record of width × height with the given band descriptions.
TVQFileInfo MakeInfo(uint32_t width, uint32_t height, std::vector<std::string> bands);

struct BlockData {
  uint32_t width, height;
  Bytes payload;
  TileFormat format;
};

struct WriteSpec {
  float version = 1.3f;
  uint32_t chunkSize = 4096;
  uint16_t tileSize = 256;
  TVQFileInfo info;
  std::map<uint64_t, BlockData> blocks;
};

// Writes a file; returns the error of Close (that of any earlier step fails the test).
TVQ::CError WriteFile(const fs::path& p, const WriteSpec& spec);

// A tiled block payload: a directory of {offset, size} entries for the tiles
// (row-major, columns × rows), then the tiles.
Bytes TiledPayload(const std::vector<Bytes>& tiles, uint32_t columns, uint32_t rows);

// Encodes an RGBA image as PNG or JPEG through the library's encoders.
Bytes EncodePng(const Bytes& rgba, uint32_t width, uint32_t height);
Bytes EncodeJpeg(const Bytes& rgb, uint32_t width, uint32_t height, int quality);

// A smooth test picture: RGB (3 bytes per cell) or RGBA (4).
Bytes Picture(uint32_t width, uint32_t height, uint32_t components, uint32_t seed);

}  // namespace mukbtest

#endif

namespace mukbtest {

// What a PNG holds, read with libpng.
struct PngFacts {
  bool ok = false;
  uint32_t width = 0, height = 0;
  int bitDepth = 0, colorType = -1;
  int paletteSize = 0;
  std::vector<uint8_t> palette;  // r, g, b per entry
  std::vector<uint8_t> trans;    // alpha of the first entries
  Bytes rgba;                    // decoded to 4 bytes per cell
};
PngFacts InspectPng(const Bytes& png);

// What a JPEG holds, read with libjpeg.
struct JpegFacts {
  bool ok = false;
  uint32_t width = 0, height = 0;
  int components = 0;
  int hSample0 = 0, vSample0 = 0;
  bool baseline = false;
  Bytes pixels;  // components bytes per cell, as decoded
};
JpegFacts InspectJpeg(const Bytes& jpeg);

}  // namespace mukbtest

namespace mukbtest {

// A W × H image written as tiles of 256 cells in blocks of 512, every level
// its own RGBA picture (Picture(levelWidth, levelHeight, 4, seed + level)).
// JPEG tiles are encoded from the picture's RGB at quality 90. The file's
// record names the given bands (the tiles are RGBA whatever they say).
struct TiledImage {
  std::vector<Bytes> levels;  // RGBA pictures, index = level
  std::vector<std::pair<uint32_t, uint32_t>> sizes;
};
TiledImage WriteTiledFile(const fs::path& p, uint32_t width, uint32_t height, TileFormat format, uint32_t seed,
                          uint32_t chunkSize = 65536,
                          const std::vector<std::string>& bands = {"Red", "Green", "Blue", "Alpha"});

// Reads a whole view: lines of `bands` planes of outWidth bytes each.
TVQ::CError ReadView(CTVQMUKB& view, const std::vector<uint32_t>& bands, uint32_t c0, uint32_t r0, uint32_t c1,
                     uint32_t r1, uint32_t outWidth, uint32_t outHeight, Bytes& out);

}  // namespace mukbtest
