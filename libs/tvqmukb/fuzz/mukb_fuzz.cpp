// Fuzz entry for the MUKB reader: opens the input as a file in memory, reads
// its tile blocks and tiles, and reads small views of every level.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "tvq/Memory.h"
#include "tvqmukb/TVQMUKB.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 22)) return 0;
  std::vector<uint8_t> bytes(data, data + size);
  TVQ::CMemoryIOStream stream;
  if (bytes.empty() || stream.Open(bytes.data(), bytes.size(), false, false) != TVQ_SUCCESS) return 0;
  CTVQMUKB mukb;
  if (mukb.Open(&stream) != TVQ_SUCCESS) return 0;
  const TVQFileInfo* info = mukb.GetFileInfo();
  if (!info) return 0;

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
  // Views: the whole image small (a coarse level) and a corner at full size.
  // Tile sizes above 1024 make each tile's mosaic share 4 MiB or more; they
  // are valid but slow, so the fuzzer leaves their views alone.
  if (info->nWidth == 0 || info->nHeight == 0 || info->bands.empty() || mukb.GetTileSize() > 1024) return 0;
  const uint32_t bands[] = {0, 1, 2, 3};
  const uint32_t nBands = static_cast<uint32_t>(std::min<size_t>(info->bands.size(), 4));
  std::vector<uint8_t> line(64 * 4);
  void* planes[4] = {&line[0], &line[64], &line[128], &line[192]};
  struct Window { uint32_t c1, r1, w, h; };
  const Window windows[] = {
      {info->nWidth - 1, info->nHeight - 1, 32, 32},
      {std::min<uint32_t>(info->nWidth, 40) - 1, std::min<uint32_t>(info->nHeight, 40) - 1, 40, 40},
  };
  for (const auto& w : windows) {
    if (mukb.SetView(nBands, bands, 0, 0, w.c1, w.r1, w.w, w.h) != TVQ_SUCCESS) continue;
    while (mukb.ReadLineBIL(TVQ_CT_UINT8, nBands, planes) == TVQ_SUCCESS) {
    }
  }
  return 0;
}
