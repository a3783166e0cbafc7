// Fuzz entry for the MUKB reader: opens the input as a file in memory, reads
// its tile blocks and tiles, and views every level whole. Fuzzing builds
// skip the chunk digests, so crafted tiles reach the tile decoders.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "tvq/Memory.h"
#include "tvqmukb/TVQMUKB.h"

namespace {

void ReadAll(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  TVQ::CMemoryIOStream stream;
  if (bytes.empty() || stream.Open(bytes.data(), bytes.size(), false, false) != TVQ_SUCCESS) return;
  CTVQMUKB mukb;
  if (mukb.Open(&stream) != TVQ_SUCCESS) return;
  const TVQFileInfo* info = mukb.GetFileInfo();
  if (!info) return;

  for (uint64_t block = 0; block < std::min<uint64_t>(mukb.GetTileBlocks(), 16); ++block) {
    uint8_t* payload = nullptr;
    uint32_t length = 0, width = 0, height = 0;
    TileFormat format = TILE_FORMAT_RAW;
    if (mukb.ReadTileBlock(block, payload, length, width, height, format) == TVQ_SUCCESS) TVQFree(payload);
    int16_t* cells = nullptr;
    if (mukb.ReadAndDecompressTileBlock(block, cells, width, height, false) == TVQ_SUCCESS) TVQFree(cells);
  }
  for (uint32_t level = 0; level < mukb.GetNumberLevels(); ++level) {
    uint8_t* tile = nullptr;
    uint32_t length = 0;
    TileFormat format = TILE_FORMAT_RAW;
    for (uint32_t t = 0; t < 4; ++t)
      if (mukb.GetTile(level, t % 2, t / 2, tile, length, format, false)) TVQFree(tile);
  }
  // Views: every level whole (the output at the level's size makes the view
  // read that level), so that every tile of the level reaches its decoder.
  // Levels above 1024 x 1024 cells and tile sizes above 1024 are valid but
  // slow; the fuzzer leaves their views alone.
  if (info->nWidth == 0 || info->nHeight == 0 || info->bands.empty() || mukb.GetTileSize() > 1024) return;
  const uint32_t bands[] = {0, 1, 2, 3};
  const uint32_t nBands = static_cast<uint32_t>(std::min<size_t>(info->bands.size(), 4));
  for (uint32_t level = 0; level < mukb.GetNumberLevels(); ++level) {
    uint32_t width = 0, height = 0;
    uint64_t across = 0, down = 0, first = 0;
    if (!mukb.GetInfoAtLevel(level, width, height, across, down, first)) continue;
    if (width == 0 || height == 0 || width > 1024 || height > 1024) continue;
    if (mukb.SetView(nBands, bands, 0, 0, info->nWidth - 1, info->nHeight - 1, width, height) != TVQ_SUCCESS) continue;
    std::vector<uint8_t> line(static_cast<size_t>(width) * 4);
    void* planes[4] = {&line[0], &line[width], &line[2 * size_t{width}], &line[3 * size_t{width}]};
    while (mukb.ReadLineBIL(TVQ_CT_UINT8, nBands, planes) == TVQ_SUCCESS) {
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 22)) return 0;
  ReadAll(data, size);
  // The tiles of one input are of no use to the next: both process-wide
  // caches are emptied, so that what they hold stays one input's worth
  // (their limit is a quarter of the machine's memory, beyond the
  // fuzzer's own limit on a large machine).
  CTVQMUKB::DecodedCache().Clear();
  while (CTVQMUKB::Cache().EvictOldest()) {
  }
  return 0;
}
