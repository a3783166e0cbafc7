// Benchmarks of the raster engine on a 16,000 x 16,000 three-band tiled
// GeoTIFF with overviews (made once in the build folder, in a child process
// so that its memory does not count here):
//   first_render/ours  the engine renders a 1024 x 768 view of the whole image
//   first_render/peer  GDAL RasterIO of the same window at the same output size
//   pan_vs_first/ours  the roam manager's redraw after a 100-pixel pan
//   pan_vs_first/peer  the roam manager's first render of the same view
// The counter peak_rss_MB is the process's peak resident memory.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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
    if (GDALDatasetRasterIO(ds, GF_Write, 0, l0, kSize, n, buf.data(), kSize, n, GDT_Byte, 3, nullptr,
                            0, 0, 0) != CE_None)
      std::exit(1);
  }
  int levels[] = {2, 4, 8, 16, 32, 64};
  if (GDALBuildOverviews(ds, "NEAREST", 6, levels, 0, nullptr, nullptr, nullptr) != CE_None) std::exit(1);
  GDALClose(ds);
  if (std::rename(tmp.c_str(), path.c_str()) != 0) std::exit(1);
}

bool EnsureImage() {
  struct stat st {};
  if (::stat(ImagePath().c_str(), &st) == 0) return true;
  ::mkdir(BENCH_DATA_DIR, 0755);
  pid_t pid = fork();
  if (pid == 0) {
    MakeImage(ImagePath());
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double PeakRssMb() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss / 1024.0;
}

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

void FirstRenderOurs(benchmark::State &state) {
  if (!TheSetup().ok) return state.SkipWithError("cannot make the image");
  CAlgorithm alg;
  if (alg.Create(ImagePath().c_str(), 0.0, 0.0) != MVL_OK) return state.SkipWithError(KVH_error_text());
  for (auto _ : state) {
    QImage img = alg.RenderImage(kViewW, kViewH);
    if (img.isNull()) return state.SkipWithError(KVH_error_text());
    benchmark::DoNotOptimize(img.constBits());
  }
  state.counters["peak_rss_MB"] = PeakRssMb();
}

void FirstRenderPeer(benchmark::State &state) {
  if (!TheSetup().ok) return state.SkipWithError("cannot make the image");
  GDALAllRegister();
  GDALDatasetH ds = GDALOpen(ImagePath().c_str(), GA_ReadOnly);
  // The whole square image fills the view's height: 768 x 768 pixels.
  std::vector<uint8_t> buf(static_cast<size_t>(kViewH) * kViewH * 3);
  for (auto _ : state) {
    if (GDALDatasetRasterIO(ds, GF_Read, 0, 0, kSize, kSize, buf.data(), kViewH, kViewH, GDT_Byte, 3,
                            nullptr, 0, 0, 0) != CE_None)
      return state.SkipWithError(CPLGetLastErrorMsg());
    benchmark::DoNotOptimize(buf.data());
  }
  GDALClose(ds);
  state.counters["peak_rss_MB"] = PeakRssMb();
}

void PanOurs(benchmark::State &state) {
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
  state.counters["peak_rss_MB"] = PeakRssMb();
}

void PanPeer(benchmark::State &state) {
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

BENCHMARK(FirstRenderOurs)->Name("first_render/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FirstRenderPeer)->Name("first_render/peer")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PanOurs)->Name("pan_vs_first/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PanPeer)->Name("pan_vs_first/peer")->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
