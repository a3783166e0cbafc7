// One first view in a process of its own, for the first_render benchmark:
// the program is started afresh for every sample, so that nothing (loaded
// translators, open datasets, caches, warmed allocators) survives from an
// earlier view.
//
//   first_view_ours IMAGE   the engine: open the dataset (translator
//                           loading and header included), build its
//                           algorithm and render the first 1024 x 768 view
//   first_view_peer IMAGE   GDAL: register the drivers, open the dataset and
//                           read the same view (768 x 768 of the square
//                           image) with one RasterIO; built with
//                           FIRST_VIEW_STATISTICS, first computing the
//                           approximate statistics of each of the first
//                           three bands, as the engine samples its stretch
//
// The program writes the time from the start of main to the finished view,
// in nanoseconds, on standard output; its exit status is 0 on success.
#include <chrono>
#include <cstdio>
#include <vector>

#ifdef FIRST_VIEW_OURS
#include "mapvale/CAlgorithm.h"
#else
#include <cpl_error.h>
#include <gdal.h>
#endif

namespace {
constexpr int kViewW = 1024, kViewH = 768;
}

int main(int argc, char **argv) {
  const auto t0 = std::chrono::steady_clock::now();
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s IMAGE\n", argv[0]);
    return 2;
  }
#ifdef FIRST_VIEW_OURS
  CAlgorithm alg;
  if (alg.Create(argv[1], 0.0, 0.0) != MVL_OK) {
    std::fprintf(stderr, "%s\n", KVH_error_text());
    return 1;
  }
  QImage img = alg.RenderImage(kViewW, kViewH);
  if (img.isNull()) {
    std::fprintf(stderr, "%s\n", KVH_error_text());
    return 1;
  }
#else
  GDALAllRegister();
  GDALDatasetH ds = GDALOpen(argv[1], GA_ReadOnly);
  if (!ds) {
    std::fprintf(stderr, "%s\n", CPLGetLastErrorMsg());
    return 1;
  }
#ifdef FIRST_VIEW_STATISTICS
  for (int b = 1; b <= GDALGetRasterCount(ds) && b <= 3; ++b) {
    double lo = 0, hi = 0, mean = 0, sd = 0;
    if (GDALComputeRasterStatistics(GDALGetRasterBand(ds, b), TRUE, &lo, &hi, &mean, &sd, nullptr, nullptr) !=
        CE_None) {
      std::fprintf(stderr, "%s\n", CPLGetLastErrorMsg());
      return 1;
    }
  }
#endif
  const int size = GDALGetRasterXSize(ds);
  std::vector<unsigned char> buf(static_cast<size_t>(kViewH) * kViewH * 3);
  if (GDALDatasetRasterIO(ds, GF_Read, 0, 0, size, GDALGetRasterYSize(ds), buf.data(), kViewH, kViewH, GDT_Byte, 3,
                          nullptr, 0, 0, 0) != CE_None) {
    std::fprintf(stderr, "%s\n", CPLGetLastErrorMsg());
    return 1;
  }
#endif
  const auto t1 = std::chrono::steady_clock::now();
#ifndef FIRST_VIEW_OURS
  GDALClose(ds);
#endif
  std::printf("%lld\n", static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count()));
  return 0;
}
