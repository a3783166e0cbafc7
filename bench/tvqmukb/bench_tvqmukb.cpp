// Paired cases "<case>/ours" and "<case>/peer"; bench/run-all prints ours/peer.
//
// jpeg_tile_256: one 256 × 256 JPEG tile (quality 90, 4:2:2) to RGB planes.
//   ours: a view of exactly that tile through CTVQMUKB with the encoded
//   tile warm and the decoded-tile cache emptied before each view (cache
//   lookup, decode, planes); peer: libjpeg decoding the same bytes to RGBA
//   directly.
// view_1024_cold / view_1024_warm: a 1024 × 1024 three-band view of a
//   1024 × 1024 image stored as 256 × 256 JPEG tiles, set and read line by
//   line. ours: CTVQMUKB with both tile caches (encoded and decoded) emptied
//   before each cold view, and both warm for the warm one; peer: GDAL
//   reading the same pixels from a JPEG-tiled GeoTIFF, reopened for each
//   cold read (empty block cache) and kept open with its block cache warm
//   for the warm one. Both files stay in the page cache.
#include <benchmark/benchmark.h>
#include <gdal.h>
#include <unistd.h>

#include <cstdio>  // jpeglib.h needs FILE

#include <jpeglib.h>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tvq/Memory.h"
#include "tvqmukb/TVQMUKB.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr uint32_t kTile = 256;

// A picture with texture everywhere, so JPEG has real work to do.
Bytes Picture(uint32_t w, uint32_t h) {
  Bytes rgb(size_t{w} * h * 3);
  uint32_t s = 7;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      s = s * 1664525 + 1013904223;
      uint8_t* p = &rgb[(size_t{y} * w + x) * 3];
      p[0] = static_cast<uint8_t>((x * 3 + y) / 4 + (s >> 28));
      p[1] = static_cast<uint8_t>((x ^ y) + (s >> 29));
      p[2] = static_cast<uint8_t>(((x * y) >> 6) + (s >> 27));
    }
  return rgb;
}

Bytes EncodeJpeg(const Bytes& rgb, uint32_t w, uint32_t h) {
  TVQ::SDK::CBuffer2D buffer;
  buffer.Alloc(w, h, TVQ_CT_UINT8, 3);
  std::memcpy(buffer.GetPtr(), rgb.data(), rgb.size());
  TVQ::CMemoryIOStream stream;
  if (!CTVQMUKB::EncodeJPGFileFromBuffer(stream, buffer, 4, 3, 90)) return {};
  return Bytes(stream.GetBuffer(), stream.GetBuffer() + stream.Size());
}

Bytes Crop(const Bytes& rgb, uint32_t w, uint32_t x0, uint32_t y0, uint32_t cw, uint32_t ch) {
  Bytes out;
  out.reserve(size_t{cw} * ch * 3);
  for (uint32_t y = 0; y < ch; ++y) {
    const uint8_t* row = &rgb[((size_t{y0} + y) * w + x0) * 3];
    out.insert(out.end(), row, row + size_t{cw} * 3);
  }
  return out;
}

void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Writes a MUKB file of JPEG tiles (every level from its own downsampled
// picture) and returns false on any failure.
bool WriteMukb(const std::string& path, const Bytes& rgb, uint32_t w, uint32_t h) {
  CTVQMUKB m;
  if (m.Open(path.c_str(), false, true) != TVQ_SUCCESS) return false;
  TVQFileInfo info;
  info.nWidth = w;
  info.nHeight = h;
  info.bands = {{8, false, "Red"}, {8, false, "Green"}, {8, false, "Blue"}};
  if (m.SetFileInfo(info) != TVQ_SUCCESS || m.SetTileBlockSize(2 * kTile) != TVQ_SUCCESS) return false;
  for (uint32_t L = 0; L < m.GetNumberLevels(); ++L) {
    uint32_t lw, lh;
    uint64_t across, down, first;
    m.GetInfoAtLevel(L, lw, lh, across, down, first);
    Bytes level(size_t{lw} * lh * 3);
    for (uint32_t y = 0; y < lh; ++y)
      for (uint32_t x = 0; x < lw; ++x)
        std::memcpy(&level[(size_t{y} * lw + x) * 3], &rgb[((size_t{y} << L) * w + (size_t{x} << L)) * 3], 3);
    for (uint64_t by = 0; by < down; ++by)
      for (uint64_t bx = 0; bx < across; ++bx) {
        const uint32_t bw = std::min<uint32_t>(2 * kTile, lw - static_cast<uint32_t>(bx) * 2 * kTile);
        const uint32_t bh = std::min<uint32_t>(2 * kTile, lh - static_cast<uint32_t>(by) * 2 * kTile);
        const uint32_t cols = (bw + kTile - 1) / kTile, rows = (bh + kTile - 1) / kTile;
        std::vector<Bytes> tiles;
        for (uint32_t r = 0; r < rows; ++r)
          for (uint32_t c = 0; c < cols; ++c) {
            const uint32_t x0 = static_cast<uint32_t>(bx) * 2 * kTile + c * kTile;
            const uint32_t y0 = static_cast<uint32_t>(by) * 2 * kTile + r * kTile;
            const uint32_t tw = std::min(kTile, lw - x0), th = std::min(kTile, lh - y0);
            tiles.push_back(EncodeJpeg(Crop(level, lw, x0, y0, tw, th), tw, th));
          }
        Bytes payload(tiles.size() * 8);
        for (size_t i = 0; i < tiles.size(); ++i) {
          Put32(payload, i * 8, static_cast<uint32_t>(payload.size()));
          Put32(payload, i * 8 + 4, static_cast<uint32_t>(tiles[i].size()));
          payload.insert(payload.end(), tiles[i].begin(), tiles[i].end());
        }
        if (m.WriteTileBlock(first + by * across + bx, bw, bh, payload.data(), static_cast<uint32_t>(payload.size()),
                             TILE_FORMAT_JPEG) != TVQ_SUCCESS)
          return false;
      }
  }
  return m.Close() == TVQ_SUCCESS;
}

bool WriteGeoTiff(const std::string& path, const Bytes& rgb, uint32_t w, uint32_t h) {
  GDALAllRegister();
  GDALDriverH driver = GDALGetDriverByName("GTiff");
  if (!driver) return false;
  const char* options[] = {"TILED=YES",       "BLOCKXSIZE=256",    "BLOCKYSIZE=256", "COMPRESS=JPEG",
                           "JPEG_QUALITY=90", "PHOTOMETRIC=YCBCR", nullptr};
  GDALDatasetH ds = GDALCreate(driver, path.c_str(), static_cast<int>(w), static_cast<int>(h), 3, GDT_Byte,
                               const_cast<char**>(options));
  if (!ds) return false;
  int bands[] = {1, 2, 3};
  const CPLErr err = GDALDatasetRasterIO(ds, GF_Write, 0, 0, static_cast<int>(w), static_cast<int>(h),
                                         const_cast<uint8_t*>(rgb.data()), static_cast<int>(w), static_cast<int>(h),
                                         GDT_Byte, 3, bands, 3, static_cast<int>(w) * 3, 1);
  GDALClose(ds);
  return err == CE_None;
}

struct Fixture {
  std::string dir, mukb, tiff, tileMukb;
  Bytes tileJpeg;
  bool ok = false;
  Fixture() {
    dir = (fs::temp_directory_path() / ("bench_tvqmukb_" + std::to_string(getpid()))).string();
    fs::create_directories(dir);
    mukb = dir + "/view.mukb";
    tiff = dir + "/view.tif";
    tileMukb = dir + "/tile.mukb";
    const Bytes big = Picture(1024, 1024);
    // The tile file: 257 × 257 cells, so that level 0 exists and its first
    // tile is a full 256 × 256 tile.
    const Bytes small = Crop(big, 1024, 0, 0, 257, 257);
    tileJpeg = EncodeJpeg(Crop(big, 1024, 0, 0, kTile, kTile), kTile, kTile);
    ok = !tileJpeg.empty() && WriteMukb(mukb, big, 1024, 1024) && WriteGeoTiff(tiff, big, 1024, 1024) &&
         WriteMukb(tileMukb, small, 257, 257);
  }
  ~Fixture() { fs::remove_all(dir); }
};

Fixture& Files() {
  static Fixture f;
  return f;
}

// Empties both tile caches, encoded and decoded.
void EmptyTileCache() {
  while (CTVQMUKB::Cache().EvictOldest()) {
  }
  CTVQMUKB::DecodedCache().Clear();
}

// Reads a three-band view and its lines; returns false on failure.
bool ReadView(CTVQMUKB& m, uint32_t c1, uint32_t r1, uint32_t outW, uint32_t outH, Bytes& lines) {
  const uint32_t bands[] = {0, 1, 2};
  if (m.SetView(3, bands, 0, 0, c1, r1, outW, outH) != TVQ_SUCCESS) return false;
  lines.resize(size_t{outW} * 3);
  void* planes[] = {&lines[0], &lines[outW], &lines[2 * size_t{outW}]};
  for (uint32_t j = 0; j < outH; ++j)
    if (m.ReadLineBIL(TVQ_CT_UINT8, 3, planes) != TVQ_SUCCESS) return false;
  return true;
}

void JpegTileOurs(benchmark::State& state) {
  auto& f = Files();
  CTVQMUKB m;
  if (!f.ok || m.Open(f.tileMukb.c_str()) != TVQ_SUCCESS) return state.SkipWithError("fixture");
  const uint32_t bands[] = {0, 1, 2};
  for (auto _ : state) {
    state.PauseTiming();
    CTVQMUKB::DecodedCache().Clear();  // the decoding is what is measured
    state.ResumeTiming();
    if (m.SetView(3, bands, 0, 0, kTile - 1, kTile - 1, kTile, kTile) != TVQ_SUCCESS)
      return state.SkipWithError("view");
  }
}

void JpegTilePeer(benchmark::State& state) {
  auto& f = Files();
  if (!f.ok) return state.SkipWithError("fixture");
  Bytes rgba(size_t{kTile} * kTile * 4);
  for (auto _ : state) {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, f.tileJpeg.data(), f.tileJpeg.size());
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&cinfo);
    while (cinfo.output_scanline < cinfo.output_height) {
      JSAMPROW row = &rgba[size_t{cinfo.output_scanline} * kTile * 4];
      jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    benchmark::DoNotOptimize(rgba.data());
  }
}

void ViewOurs(benchmark::State& state, bool cold) {
  auto& f = Files();
  CTVQMUKB m;
  if (!f.ok || m.Open(f.mukb.c_str()) != TVQ_SUCCESS) return state.SkipWithError("fixture");
  Bytes lines;
  if (!ReadView(m, 1023, 1023, 1024, 1024, lines)) return state.SkipWithError("view");
  for (auto _ : state) {
    if (cold) {
      state.PauseTiming();
      EmptyTileCache();
      state.ResumeTiming();
    }
    if (!ReadView(m, 1023, 1023, 1024, 1024, lines)) return state.SkipWithError("view");
  }
}

void ViewPeer(benchmark::State& state, bool cold) {
  auto& f = Files();
  if (!f.ok) return state.SkipWithError("fixture");
  GDALDatasetH ds = GDALOpen(f.tiff.c_str(), GA_ReadOnly);
  if (!ds) return state.SkipWithError("open");
  Bytes pixels(size_t{1024} * 1024 * 3);
  int bands[] = {1, 2, 3};
  auto read = [&](GDALDatasetH d) {
    return GDALDatasetRasterIO(d, GF_Read, 0, 0, 1024, 1024, pixels.data(), 1024, 1024, GDT_Byte, 3, bands, 1, 1024 * 3,
                               1024) == CE_None;
  };
  read(ds);
  for (auto _ : state) {
    if (cold) {
      state.PauseTiming();
      GDALClose(ds);  // drops the dataset's cached blocks
      ds = GDALOpen(f.tiff.c_str(), GA_ReadOnly);
      state.ResumeTiming();
    }
    if (!ds || !read(ds)) return state.SkipWithError("read");
  }
  GDALClose(ds);
}

}  // namespace

BENCHMARK(JpegTileOurs)->Name("jpeg_tile_256/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(JpegTilePeer)->Name("jpeg_tile_256/peer")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ViewOurs, cold, true)->Name("view_1024_cold/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ViewPeer, cold, true)->Name("view_1024_cold/peer")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ViewOurs, warm, false)->Name("view_1024_warm/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ViewPeer, warm, false)->Name("view_1024_warm/peer")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
