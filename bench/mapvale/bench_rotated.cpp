// Drawing a rotated dataset: a 1024 x 768 view of a rotated 8,000 x 8,000
// three-band tiled GeoTIFF with overviews (made once in the build folder, in
// a child process), the whole image in view.
//   rotated_view/ours  the engine draws the view through Gridport, mapping
//                      each pixel back to a cell through the geotransform
//   rotated_view/peer  GDAL's warped read of the same window at the same
//                      size: GDALCreateWarpedVRT (nearest) over the view's
//                      grid + RasterIO of the whole warped dataset
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../common/bench_data.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <cpl_conv.h>
#include <cpl_string.h>
#include <gdal.h>
#include <gdalwarper.h>
#include <ogr_srs_api.h>

#include "mapvale/CAlgorithm.h"

namespace {

constexpr int kSize = 8000;
constexpr int kViewW = 1024, kViewH = 768;
constexpr double kAngle = 0.35;  // radians
const double kGt[6] = {500000.0,  2.0 * std::cos(kAngle), 2.0 * std::sin(kAngle),
                       6250000.0, 2.0 * std::sin(kAngle), -2.0 * std::cos(kAngle)};

std::string ImagePath() { return std::string(BENCH_DATA_DIR) + "/mapvale_rotated_8k.tif"; }

void MakeImage(const std::string &path) {
  GDALAllRegister();
  char **opts = nullptr;
  opts = CSLSetNameValue(opts, "TILED", "YES");
  opts = CSLSetNameValue(opts, "INTERLEAVE", "PIXEL");
  const std::string tmp = path + ".tmp.tif";
  GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), tmp.c_str(), kSize, kSize, 3, GDT_Byte, opts);
  CSLDestroy(opts);
  if (!ds) std::exit(1);
  double gt[6];
  std::copy(kGt, kGt + 6, gt);
  GDALSetGeoTransform(ds, gt);
  OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
  OSRImportFromEPSG(srs, 32755);
  GDALSetSpatialRef(ds, srs);
  OSRDestroySpatialReference(srs);
  const int rows = 256;
  std::vector<uint8_t> buf(static_cast<size_t>(kSize) * rows * 3);
  for (int l0 = 0; l0 < kSize; l0 += rows) {
    const int n = std::min(rows, kSize - l0);
    for (int b = 0; b < 3; ++b)
      for (int j = 0; j < n; ++j)
        for (int i = 0; i < kSize; ++i)
          buf[(static_cast<size_t>(b) * n + j) * kSize + i] =
              static_cast<uint8_t>((i / 7 + (l0 + j) / 5 + 80 * b) & 0xff);
    if (GDALDatasetRasterIO(ds, GF_Write, 0, l0, kSize, n, buf.data(), kSize, n, GDT_Byte, 3, nullptr, 0, 0, 0) !=
        CE_None)
      std::exit(1);
  }
  int levels[] = {2, 4, 8, 16, 32};
  if (GDALBuildOverviews(ds, "NEAREST", 5, levels, 0, nullptr, nullptr, nullptr) != CE_None) std::exit(1);
  GDALClose(ds);
  if (std::rename(tmp.c_str(), path.c_str()) != 0) std::exit(1);
}

bool EnsureImage() { return bench_data::EnsureFile(BENCH_DATA_DIR, ImagePath(), MakeImage); }

// The view: the box around the rotated image, widened to 1024 x 768.
void ViewWindow(DSCoord *tl, DSCoord *br) {
  double xs[4], ys[4];
  const int cs[4][2] = {{0, 0}, {kSize, 0}, {0, kSize}, {kSize, kSize}};
  for (int i = 0; i < 4; ++i) {
    xs[i] = kGt[0] + cs[i][0] * kGt[1] + cs[i][1] * kGt[2];
    ys[i] = kGt[3] + cs[i][0] * kGt[4] + cs[i][1] * kGt[5];
  }
  const double x0 = *std::min_element(xs, xs + 4), x1 = *std::max_element(xs, xs + 4);
  const double y0 = *std::min_element(ys, ys + 4), y1 = *std::max_element(ys, ys + 4);
  const double scale = std::max((x1 - x0) / kViewW, (y1 - y0) / kViewH);
  const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
  *tl = {cx - scale * kViewW / 2, cy + scale * kViewH / 2};
  *br = {cx + scale * kViewW / 2, cy - scale * kViewH / 2};
}

struct Setup {
  Setup() {
    setenv("MAPVALE_TRANSLATORS", BENCH_GRIDPORT_TRANSLATORS, 1);
    setenv("GDAL_CACHEMAX", "64", 1);
    ok = EnsureImage();
  }
  bool ok = false;
};

const Setup &TheSetup() {
  static Setup s;
  return s;
}

void RotatedOurs(benchmark::State &state) {
  if (!TheSetup().ok) return state.SkipWithError("cannot make the image");
  CAlgorithm alg;
  if (alg.Create(ImagePath().c_str(), 0.0, 0.0) != MVL_OK) return state.SkipWithError(KVH_error_text());
  alg.SetSmoothing(0);
  DSCoord tl{}, br{};
  ViewWindow(&tl, &br);
  alg.SetExtents(tl, br);
  for (auto _ : state) {
    QImage img = alg.RenderImage(kViewW, kViewH);
    if (img.isNull()) return state.SkipWithError(KVH_error_text());
    benchmark::DoNotOptimize(img.constBits());
  }
}

// A warped dataset of exactly the view (1024 x 768 pixels over the view's
// window, same coordinate system), read whole. It is made for each draw, as
// the engine reads its window for each draw; the source stays open.
GDALDatasetH WarpedView(GDALDatasetH src, const DSCoord &tl, const DSCoord &br) {
  double src_gt[6];
  GDALGetGeoTransform(src, src_gt);
  double view_gt[6] = {tl.x, (br.x - tl.x) / kViewW, 0.0, tl.y, 0.0, (br.y - tl.y) / kViewH};
  const char *wkt = GDALGetProjectionRef(src);
  GDALWarpOptions *wo = GDALCreateWarpOptions();
  wo->hSrcDS = src;
  wo->eResampleAlg = GRA_NearestNeighbour;
  wo->nBandCount = 3;
  wo->panSrcBands = static_cast<int *>(CPLMalloc(sizeof(int) * 3));
  wo->panDstBands = static_cast<int *>(CPLMalloc(sizeof(int) * 3));
  for (int b = 0; b < 3; ++b) wo->panSrcBands[b] = wo->panDstBands[b] = b + 1;
  wo->pTransformerArg = GDALCreateGenImgProjTransformer3(wkt, src_gt, wkt, view_gt);
  wo->pfnTransformer = GDALGenImgProjTransform;
  GDALDatasetH vrt = GDALCreateWarpedVRT(src, kViewW, kViewH, view_gt, wo);
  GDALDestroyWarpOptions(wo);
  return vrt;
}

void RotatedPeer(benchmark::State &state) {
  if (!TheSetup().ok) return state.SkipWithError("cannot make the image");
  GDALAllRegister();
  DSCoord tl{}, br{};
  ViewWindow(&tl, &br);
  // The overview gdalwarp's "-ovr AUTO" would warp from: the coarsest level
  // that is not coarser than the view's pixels (levels 2, 4, 8, 16, 32).
  const double cells_per_px = (br.x - tl.x) / kViewW / std::hypot(kGt[1], kGt[4]);
  int level = -1;
  for (int i = 0; i < 5; ++i)
    if ((2 << i) <= cells_per_px) level = i;
  const std::string ovr = "OVERVIEW_LEVEL=" + std::to_string(level);
  const char *open_opts[] = {ovr.c_str(), nullptr};
  GDALDatasetH src = level >= 0 ? GDALOpenEx(ImagePath().c_str(), GDAL_OF_RASTER, nullptr, open_opts, nullptr)
                                : GDALOpen(ImagePath().c_str(), GA_ReadOnly);
  if (!src) return state.SkipWithError(CPLGetLastErrorMsg());
  state.counters["source_level"] = level + 1;
  std::vector<uint8_t> buf(static_cast<size_t>(kViewW) * kViewH * 3);
  for (auto _ : state) {
    GDALDatasetH vrt = WarpedView(src, tl, br);
    if (!vrt) return state.SkipWithError(CPLGetLastErrorMsg());
    const CPLErr err = GDALDatasetRasterIO(vrt, GF_Read, 0, 0, kViewW, kViewH, buf.data(), kViewW, kViewH, GDT_Byte, 3,
                                           nullptr, 0, 0, 0);
    GDALClose(vrt);
    if (err != CE_None) return state.SkipWithError(CPLGetLastErrorMsg());
    benchmark::DoNotOptimize(buf.data());
  }
  GDALClose(src);
}

}  // namespace

BENCHMARK(RotatedOurs)->Name("rotated_view/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RotatedPeer)->Name("rotated_view/peer")->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
