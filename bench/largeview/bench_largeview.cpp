// large_first_view: the first picture of a 30,000 x 30,000 three-band tiled
// GeoTIFF without overviews, each sample a new process (bench/mapvale/first_view.cpp):
//
//   large_first_view/ours   the engine through Gridport: open, algorithm
//                           with its stretch statistics, 1024 x 768 render
//   large_first_view/peer   GDAL: open, GDALComputeRasterStatistics
//                           (approximate) of each band, one decimated
//                           RasterIO of the same view
//
// peak_rss_MB is the largest peak resident memory of a child. The image is
// made once in a temporary folder (sparse: one tile in nine holds data) and
// removed when the benchmark ends.
#include <benchmark/benchmark.h>

#include <cpl_conv.h>
#include <cpl_string.h>
#include <gdal.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../common/child_run.h"

namespace {

constexpr int kSize = 30000, kTile = 256;
std::string g_image;

// The image: tiled, pixel-interleaved, no overviews; every third tile in
// each direction holds a pattern, the rest are left unwritten.
bool MakeImage(const std::string &path) {
  GDALAllRegister();
  CPLStringList opts;
  opts.SetNameValue("TILED", "YES");
  opts.SetNameValue("BLOCKXSIZE", "256");
  opts.SetNameValue("BLOCKYSIZE", "256");
  opts.SetNameValue("SPARSE_OK", "TRUE");
  opts.SetNameValue("BIGTIFF", "YES");
  GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), kSize, kSize, 3, GDT_Byte, opts.List());
  if (!ds) return false;
  std::vector<unsigned char> tile(static_cast<size_t>(kTile) * kTile * 3);
  bool ok = true;
  const int tiles = (kSize + kTile - 1) / kTile;
  for (int ty = 0; ty < tiles && ok; ty += 3)
    for (int tx = 0; tx < tiles && ok; tx += 3) {
      const int x0 = tx * kTile, y0 = ty * kTile;
      const int w = std::min(kTile, kSize - x0), h = std::min(kTile, kSize - y0);
      for (int b = 0; b < 3; ++b)
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x)
            tile[(static_cast<size_t>(b) * h + y) * w + x] =
                static_cast<unsigned char>((x0 + x) * 3 + (y0 + y) * 7 + b * 85);
      ok = GDALDatasetRasterIO(ds, GF_Write, x0, y0, w, h, tile.data(), w, h, GDT_Byte, 3, nullptr, 0, 0, 0) == CE_None;
    }
  GDALClose(ds);
  return ok;
}

void FirstView(benchmark::State &state, const char *program) {
  const std::string path = std::string(LARGE_VIEW_CHILDREN) + "/" + program;
  double peak = 0;
  for (auto _ : state) {
    double seconds = 0, wall = 0, rss = 0;
    std::string error;
    if (!bench_data::RunChild(path, g_image, &seconds, &wall, &rss, &error)) return state.SkipWithError(error.c_str());
    peak = std::max(peak, rss);
    state.SetIterationTime(seconds);
  }
  state.counters["peak_rss_MB"] = peak;
}

BENCHMARK_CAPTURE(FirstView, ours, "large_view_ours")
    ->Name("large_first_view/ours")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);
BENCHMARK_CAPTURE(FirstView, peer, "large_view_peer")
    ->Name("large_first_view/peer")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::string folder_template = (std::filesystem::temp_directory_path() / "large_view_XXXXXX").string();
  if (!mkdtemp(folder_template.data())) return 1;
  const std::string folder = folder_template;
  g_image = folder + "/large.tif";
  // Neither side may leave statistics beside the image for the other.
  setenv("GDAL_PAM_ENABLED", "NO", 1);
  const bool made = MakeImage(g_image);
  if (made) benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(folder);
  return made ? 0 : 1;
}
