// Benchmarks of the raster engine on a 16,000 x 16,000 three-band tiled
// GeoTIFF with overviews (made once in the build folder, in a child process
// so that its memory does not count here):
//   first_render/ours   a true first view: a new process opens the dataset
//                       through the engine (translator loading and header
//                       included) and renders the first 1024 x 768 view
//   first_render/peer   a new process registers GDAL's drivers, opens the
//                       dataset and reads the same view with one RasterIO
//     Every view is one new process (programs in bin/bench-helpers); its
//     time is the child's own, from the start of its main to the finished
//     view, and a sample is the median of five such processes. Counters:
//     peak_rss_MB, the largest peak resident memory of a child; process_ms,
//     the mean wall time of a child from start to exit (loading included).
//   warm_render/ours    the same view rendered again and again by one engine
//                       algorithm in this process (dataset open, caches warm)
//   warm_render/peer    GDAL RasterIO of the same view on a dataset kept open
//   pan_vs_first/this   the roam manager's redraw after a 100-pixel pan
//   pan_vs_first/base   the roam manager's first render of the same view
//     An internal ratio, ours against ours: how much cheaper a pan is than a
//     first render; there is no peer.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../common/bench_data.h"
#include "../common/child_run.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <cpl_conv.h>
#include <cpl_string.h>
#include <gdal.h>

#include "mapvale/CRoamManager.h"

namespace {

constexpr int kSize = 16000;
constexpr int kViewW = 1024, kViewH = 768;

std::string ImagePath() { return std::string(BENCH_DATA_DIR) + "/mapvale_16k.tif"; }

void MakeImage(const std::string &path) {
  GDALAllRegister();
  GDALDriverH drv = GDALGetDriverByName("GTiff");
  char **opts = nullptr;
  opts = CSLSetNameValue(opts, "TILED", "YES");
  opts = CSLSetNameValue(opts, "BLOCKXSIZE", "256");
  opts = CSLSetNameValue(opts, "BLOCKYSIZE", "256");
  opts = CSLSetNameValue(opts, "INTERLEAVE", "PIXEL");
  std::string tmp = path + ".tmp.tif";
  GDALDatasetH ds = GDALCreate(drv, tmp.c_str(), kSize, kSize, 3, GDT_Byte, opts);
  CSLDestroy(opts);
  if (!ds) std::exit(1);
  const int rows = 256;
  std::vector<uint8_t> buf(static_cast<size_t>(kSize) * rows * 3);
  for (int l0 = 0; l0 < kSize; l0 += rows) {
    int n = std::min(rows, kSize - l0);
    for (int b = 0; b < 3; ++b)
      for (int j = 0; j < n; ++j)
        for (int i = 0; i < kSize; ++i)
          buf[(static_cast<size_t>(b) * n + j) * kSize + i] =
              static_cast<uint8_t>((i / 7 + (l0 + j) / 5 + 80 * b) & 0xff);
    if (GDALDatasetRasterIO(ds, GF_Write, 0, l0, kSize, n, buf.data(), kSize, n, GDT_Byte, 3, nullptr, 0, 0, 0) !=
        CE_None)
      std::exit(1);
  }
  int levels[] = {2, 4, 8, 16, 32, 64};
  if (GDALBuildOverviews(ds, "NEAREST", 6, levels, 0, nullptr, nullptr, nullptr) != CE_None) std::exit(1);
  GDALClose(ds);
  if (std::rename(tmp.c_str(), path.c_str()) != 0) std::exit(1);
}

bool EnsureImage() { return bench_data::EnsureFile(BENCH_DATA_DIR, ImagePath(), MakeImage); }

void WaitIdle(CRoamManager &roam) {
  while (roam.RoamPollWindow() > 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
}

struct Setup {
  Setup() {
    setenv("MAPVALE_TRANSLATORS", BENCH_TRANSLATORS, 1);
    setenv("GDAL_CACHEMAX", "64", 1);
    ok = EnsureImage();
  }
  bool ok = false;
};

const Setup &TheSetup() {
  static Setup s;
  return s;
}

// Runs one helper program on the image; its time (ns) comes back on a pipe.
// false with a message when it cannot be started or fails.
bool RunChild(const std::string &program, double *seconds, double *wall_seconds, double *peak_rss_mb,
              std::string *error) {
  return bench_data::RunChild(program, ImagePath(), seconds, wall_seconds, peak_rss_mb, error);
}

// One sample is the median of kChildren new processes, so that a burst of
// load from elsewhere on the machine moves a sample less.
constexpr int kChildren = 5;

void FirstRender(benchmark::State &state, const char *program) {
  if (!TheSetup().ok) return state.SkipWithError("cannot make the image");
  const std::string path = std::string(BENCH_HELPERS) + "/" + program;
  double peak = 0, wall = 0;
  int64_t children = 0;
  for (auto _ : state) {
    std::vector<double> times;
    for (int i = 0; i < kChildren; ++i) {
      double seconds = 0, child_wall = 0, rss = 0;
      std::string error;
      if (!RunChild(path, &seconds, &child_wall, &rss, &error)) return state.SkipWithError(error.c_str());
      times.push_back(seconds);
      peak = std::max(peak, rss);
      wall += child_wall;
      ++children;
    }
    std::nth_element(times.begin(), times.begin() + kChildren / 2, times.end());
    state.SetIterationTime(times[kChildren / 2]);
  }
  state.counters["peak_rss_MB"] = peak;
  state.counters["process_ms"] = children ? 1e3 * wall / static_cast<double>(children) : 0.0;
}

void WarmRenderOurs(benchmark::State &state) {
  if (!TheSetup().ok) return state.SkipWithError("cannot make the image");
  CAlgorithm alg;
  if (alg.Create(ImagePath().c_str(), 0.0, 0.0) != MVL_OK) return state.SkipWithError(KVH_error_text());
  for (auto _ : state) {
    QImage img = alg.RenderImage(kViewW, kViewH);
    if (img.isNull()) return state.SkipWithError(KVH_error_text());
    benchmark::DoNotOptimize(img.constBits());
  }
}

void WarmRenderPeer(benchmark::State &state) {
  if (!TheSetup().ok) return state.SkipWithError("cannot make the image");
  GDALAllRegister();
  GDALDatasetH ds = GDALOpen(ImagePath().c_str(), GA_ReadOnly);
  if (!ds) return state.SkipWithError(CPLGetLastErrorMsg());
  // The whole square image fills the view's height: 768 x 768 pixels.
  std::vector<uint8_t> buf(static_cast<size_t>(kViewH) * kViewH * 3);
  for (auto _ : state) {
    if (GDALDatasetRasterIO(ds, GF_Read, 0, 0, kSize, kSize, buf.data(), kViewH, kViewH, GDT_Byte, 3, nullptr, 0, 0,
                            0) != CE_None)
      return state.SkipWithError(CPLGetLastErrorMsg());
    benchmark::DoNotOptimize(buf.data());
  }
  GDALClose(ds);
}

void PanRedraw(benchmark::State &state) {
  if (!TheSetup().ok) return state.SkipWithError("cannot make the image");
  CAlgorithm alg;
  if (alg.Create(ImagePath().c_str(), 0.0, 0.0) != MVL_OK) return state.SkipWithError(KVH_error_text());
  alg.Zoom(400, -1, -1);  // a view inside the image, so that pans uncover data
  QImage window(kViewW, kViewH, QImage::Format_ARGB32);
  CRoamManager roam;
  roam.InitialiseRoam(&window, &alg);
  WaitIdle(roam);
  int dir = 1;
  for (auto _ : state) {
    roam.BeginRoam(QPoint(0, 0));
    roam.DoRoam(QPoint(100 * dir, 0));
    roam.EndRoam(QPoint(100 * dir, 0));
    WaitIdle(roam);
    dir = -dir;
  }
  roam.StopRoaming();
}

void PanFirst(benchmark::State &state) {
  if (!TheSetup().ok) return state.SkipWithError("cannot make the image");
  CAlgorithm alg;
  if (alg.Create(ImagePath().c_str(), 0.0, 0.0) != MVL_OK) return state.SkipWithError(KVH_error_text());
  alg.Zoom(400, -1, -1);
  QImage window(kViewW, kViewH, QImage::Format_ARGB32);
  CRoamManager roam;
  for (auto _ : state) {
    roam.InitialiseRoam(&window, &alg);
    WaitIdle(roam);
  }
  roam.StopRoaming();
}

}  // namespace

BENCHMARK_CAPTURE(FirstRender, ours, "first_view_ours")
    ->Name("first_render/ours")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK_CAPTURE(FirstRender, peer, "first_view_peer")
    ->Name("first_render/peer")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK(WarmRenderOurs)->Name("warm_render/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WarmRenderPeer)->Name("warm_render/peer")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PanRedraw)->Name("pan_vs_first/this")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PanFirst)->Name("pan_vs_first/base")->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
