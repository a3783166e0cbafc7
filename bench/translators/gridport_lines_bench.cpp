// Reading an 8192 x 8192 three-band GeoTIFF line by line: through Gridport's
// entry points in the order the raster engine calls them (ours), against
// GDAL RasterIO of the same lines (peer). The file is made once in the build
// folder.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <gdal.h>

#include <mapvale/owners.h>
#include <mapvale/translator.h>

#include <sys/stat.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kSide = 8192;
constexpr int kBands = 3;

const std::string& ImagePath() {
  static const std::string path = [] {
    std::string p = std::string(LUMISCA_BUILD_DIR) + "/bench-data/gridport_8192.tif";
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) return p;
    ::mkdir((std::string(LUMISCA_BUILD_DIR) + "/bench-data").c_str(), 0755);
    GDALAllRegister();
    const char* opts[] = {"INTERLEAVE=PIXEL", nullptr};
    GDALDatasetH ds =
        GDALCreate(GDALGetDriverByName("GTiff"), p.c_str(), kSide, kSide, kBands, GDT_Byte, const_cast<char**>(opts));
    std::vector<uint8_t> line(static_cast<size_t>(kSide) * kBands);
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide; ++x)
        for (int b = 0; b < kBands; ++b)
          line[static_cast<size_t>(x) * kBands + b] = static_cast<uint8_t>(x + y * 3 + b * 50);
      if (GDALDatasetRasterIO(ds, GF_Write, 0, y, kSide, 1, line.data(), kSide, 1, GDT_Byte, kBands, nullptr, kBands, 0,
                              1) != CE_None) {
        std::fprintf(stderr, "cannot write %s\n", p.c_str());
        std::abort();
      }
    }
    double gt[6] = {500000, 1, 0, 4000000, 0, -1};
    GDALSetGeoTransform(ds, gt);
    GDALClose(ds);
    return p;
  }();
  return path;
}

struct Gridport {
  void* handle = dlopen(LUMISCA_BUILD_DIR "/lib/translators/Gridport.so", RTLD_NOW | RTLD_LOCAL);
  template <class F>
  F Get(const char* name) {
    return reinterpret_cast<F>(dlsym(handle, name));
  }
};

// A read of every line of the image's three bands (sel: 0, 1, 2), its
// path an engine text that EndLineRead frees.
TranslatorDataset LineRead(const std::string& path, int32_t* sel) {
  TranslatorDataset ds{};
  ds.fd = -1;
  ds.path = strsave(path.c_str());
  ds.band_mode = 1;
  ds.nr_sel_bands = kBands;
  ds.sel_bands = sel;
  ds.cell_bytes = 1;
  ds.nr_cells = kSide;
  ds.nr_lines = kSide;
  return ds;
}

void EndLineRead(TranslatorCloseDatasetFn close, TranslatorDataset* ds) {
  close(ds);
  safe_free(ds->path);
  ds->path = nullptr;
}

void GridportLines(benchmark::State& state) {
  static Gridport g;
  auto attrs = g.Get<TranslatorGetFileAttrsFn>("TranslatorGetFileAttrs");
  auto header = g.Get<TranslatorGetDatasetHeaderFn>("TranslatorGetDatasetHeader");
  auto open = g.Get<TranslatorOpenDatasetReadResampleFn>("TranslatorOpenDatasetReadResample");
  auto read = g.Get<TranslatorReadLinesFn>("TranslatorReadLines");
  auto close = g.Get<TranslatorCloseDatasetFn>("TranslatorCloseDataset");
  if (!attrs || !header || !open || !read || !close) {
    state.SkipWithError("Gridport.so not found");
    return;
  }
  const std::string& path = ImagePath();
  std::vector<std::vector<uint8_t>> bands(kBands, std::vector<uint8_t>(kSide));
  uint8_t* ptrs[kBands] = {bands[0].data(), bands[1].data(), bands[2].data()};
  int32_t sel[kBands] = {0, 1, 2};
  // One pass before timing in both cases: the file is in the page cache and
  // GDAL's block cache holds what it keeps, whichever case runs first.
  bool warm = false;
  for (auto _ : state) {
    if (!warm) {
      state.PauseTiming();
      mvl::HeaderPtr w(ka_dshdr());
      if (header(w.get(), path.c_str()) == MVL_OK) {
        TranslatorDataset ds = LineRead(path, sel);
        if (open(&ds, w.get(), w.get()) == MVL_OK)
          for (int y = 0; y < kSide; ++y) read(&ds, ptrs, y, 1);
        EndLineRead(close, &ds);
      }
      warm = true;
      state.ResumeTiming();
    }
    mvl::HeaderPtr rec(ka_dshdr());
    mvl::HeaderPtr h(ka_dshdr());
    if (attrs(rec.get(), path.c_str()) != MVL_OK || header(h.get(), path.c_str()) != MVL_OK) {
      state.SkipWithError(KVH_error_text());
      break;
    }
    TranslatorDataset ds = LineRead(path, sel);
    if (open(&ds, h.get(), h.get()) != MVL_OK) {
      state.SkipWithError(KVH_error_text());
      EndLineRead(close, &ds);
      break;
    }
    int failed = 0;
    for (int y = 0; y < kSide; ++y) failed += read(&ds, ptrs, y, 1) != MVL_OK;
    if (failed) state.SkipWithError(KVH_error_text());
    // The last line read must hold the image's values.
    for (int b = 0; b < kBands && !failed; ++b)
      for (int x = 0; x < kSide; x += 97)
        if (bands[b][x] != static_cast<uint8_t>(x + (kSide - 1) * 3 + b * 50)) {
          state.SkipWithError("Gridport delivered wrong values");
          failed = 1;
          break;
        }
    benchmark::DoNotOptimize(bands[2][kSide - 1]);
    EndLineRead(close, &ds);
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kSide} * kSide * kBands);
}

void GdalLines(benchmark::State& state) {
  const std::string& path = ImagePath();
  GDALAllRegister();
  std::vector<uint8_t> buf(static_cast<size_t>(kSide) * kBands);
  int map[kBands] = {1, 2, 3};
  // Opened once, as Gridport's pool keeps its dataset open between the
  // engine's opens: both sides read through a warm GDAL block cache.
  GDALDatasetH ds = GDALOpen(path.c_str(), GA_ReadOnly);
  for (int y = 0; y < kSide; ++y)
    if (GDALDatasetRasterIO(ds, GF_Read, 0, y, kSide, 1, buf.data(), kSide, 1, GDT_Byte, kBands, map, 1, kSide,
                            kSide) != CE_None)
      break;
  for (auto _ : state) {
    int failed = 0;
    for (int y = 0; y < kSide; ++y)
      failed += GDALDatasetRasterIO(ds, GF_Read, 0, y, kSide, 1, buf.data(), kSide, 1, GDT_Byte, kBands, map, 1, kSide,
                                    kSide) != CE_None;
    if (failed) state.SkipWithError("GDAL read failed");
    benchmark::DoNotOptimize(buf[kSide - 1]);
  }
  GDALClose(ds);
  state.SetBytesProcessed(state.iterations() * int64_t{kSide} * kSide * kBands);
}

}  // namespace

BENCHMARK(GridportLines)
    ->Name("geotiff_8192_lines/ours")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(GdalLines)
    ->Name("geotiff_8192_lines/peer")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
