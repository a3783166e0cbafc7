#include "test_util.h"

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>

#include "tvq/Memory.h"

namespace mukbtest {

void TempDirTest::SetUp() {
  static std::atomic<int> serial{0};
  dir = fs::path(TEST_BINARY_DIR) / ("mukb_" + std::to_string(getpid()) + "_" + std::to_string(serial++));
  fs::remove_all(dir);
  fs::create_directories(dir);
}

void TempDirTest::TearDown() { fs::remove_all(dir); }

Bytes ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const fs::path& p, const Bytes& b) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

void PutLE(Bytes& b, size_t at, uint64_t v, int width) {
  for (int i = 0; i < width; ++i) b.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
}

uint64_t GetLE(const Bytes& b, size_t at, int width) {
  uint64_t v = 0;
  for (int i = 0; i < width; ++i) v |= static_cast<uint64_t>(b.at(at + i)) << (8 * i);
  return v;
}

TVQFileInfo MakeInfo(uint32_t width, uint32_t height, std::vector<std::string> bands) {
  TVQFileInfo info;
  info.nWidth = width;
  info.nHeight = height;
  info.nCompressionRate = 10;
  info.eCellSizeUnits = 4;
  info.dCellSizeX = 0.5;
  info.dCellSizeY = -0.5;
  info.dOriginX = 500000.25;
  info.dOriginY = 4100000.75;
  info.datum = "WGS84";
  info.projection = "NUTM33";
  info.dCWRotationDegrees = 1.5;
  info.eColorSpace = 4;
  info.eCellType = TVQ_CT_UINT8;
  for (auto& d : bands) info.bands.push_back(TVQBandInfo{8, false, d});
  return info;
}

TVQ::CError WriteFile(const fs::path& p, const WriteSpec& spec) {
  CTVQMUKB w;
  EXPECT_EQ(w.SetVersion(spec.version), TVQ_SUCCESS);
  w.SetTileSize(spec.tileSize);
  EXPECT_EQ(w.Open(p.string().c_str(), false, true), TVQ_SUCCESS);
  w.SetChunkSize(spec.chunkSize);
  EXPECT_EQ(w.SetFileInfo(spec.info), TVQ_SUCCESS);
  EXPECT_EQ(w.SetTileBlockSize(static_cast<uint16_t>(2 * spec.tileSize)), TVQ_SUCCESS);
  for (const auto& [number, b] : spec.blocks)
    EXPECT_EQ(w.WriteTileBlock(number, b.width, b.height, b.payload.data(),
                               static_cast<uint32_t>(b.payload.size()), b.format),
              TVQ_SUCCESS)
        << "block " << number;
  return w.Close(true);
}

Bytes TiledPayload(const std::vector<Bytes>& tiles, uint32_t columns, uint32_t rows) {
  Bytes out(static_cast<size_t>(columns) * rows * 8);
  size_t offset = out.size();
  for (size_t i = 0; i < tiles.size(); ++i) {
    PutLE(out, i * 8, offset, 4);
    PutLE(out, i * 8 + 4, tiles[i].size(), 4);
    offset += tiles[i].size();
  }
  for (const auto& t : tiles) out.insert(out.end(), t.begin(), t.end());
  return out;
}

namespace {
Bytes Encode(bool png, const Bytes& cells, uint32_t width, uint32_t height, uint32_t components, int level) {
  TVQ::SDK::CBuffer2D buffer;
  EXPECT_TRUE(buffer.Alloc(width, height, TVQ_CT_UINT8, components));
  std::memcpy(buffer.GetPtr(), cells.data(), cells.size());
  TVQ::CMemoryIOStream stream;
  const bool ok = png ? CTVQMUKB::EncodePNGFileFromBuffer(stream, buffer, 0, components, level)
                      : CTVQMUKB::EncodeJPGFileFromBuffer(stream, buffer, 4, components, level);
  EXPECT_TRUE(ok);
  if (!ok) return {};
  return Bytes(stream.GetBuffer(), stream.GetBuffer() + stream.Size());
}
}  // namespace

Bytes EncodePng(const Bytes& rgba, uint32_t width, uint32_t height) {
  return Encode(true, rgba, width, height, 4, 6);
}

Bytes EncodeJpeg(const Bytes& rgb, uint32_t width, uint32_t height, int quality) {
  return Encode(false, rgb, width, height, 3, quality);
}

Bytes Picture(uint32_t width, uint32_t height, uint32_t components, uint32_t seed) {
  Bytes out(static_cast<size_t>(width) * height * components);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      for (uint32_t c = 0; c < components; ++c)
        out[(static_cast<size_t>(y) * width + x) * components + c] =
            static_cast<uint8_t>(c == 3 ? 255 - (x + y) / 4 : (x * (c + 1) + y * (3 - c) + seed * 37) / 2);
  return out;
}

}  // namespace mukbtest
