// One first picture of a large image in a process of its own:
//
//   large_view_ours IMAGE   the engine: open the dataset through its
//                           translator, build its algorithm (the stretch's
//                           statistics) and render a 1024 x 768 view
//   large_view_peer IMAGE   GDAL: register the drivers, open the dataset,
//                           compute approximate statistics of each band and
//                           read the same view (768 x 768 of the square
//                           image) with one decimated RasterIO
//
// The time from the start of main to the finished picture, in nanoseconds,
// goes to standard output; the exit status is 0 on success.
#include <chrono>
#include <cstdio>
#include <vector>

#ifdef LARGE_VIEW_OURS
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
#ifdef LARGE_VIEW_OURS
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
  for (int b = 1; b <= GDALGetRasterCount(ds) && b <= 3; ++b) {
    double lo = 0, hi = 0, mean = 0, sd = 0;
    if (GDALComputeRasterStatistics(GDALGetRasterBand(ds, b), TRUE, &lo, &hi, &mean, &sd, nullptr, nullptr) !=
        CE_None) {
      std::fprintf(stderr, "%s\n", CPLGetLastErrorMsg());
      return 1;
    }
  }
  const int size = GDALGetRasterXSize(ds);
  std::vector<unsigned char> buf(static_cast<size_t>(kViewH) * kViewH * 3);
  if (GDALDatasetRasterIO(ds, GF_Read, 0, 0, size, GDALGetRasterYSize(ds), buf.data(), kViewH, kViewH, GDT_Byte, 3,
                          nullptr, 0, 0, 0) != CE_None) {
    std::fprintf(stderr, "%s\n", CPLGetLastErrorMsg());
    return 1;
  }
#endif
  const auto t1 = std::chrono::steady_clock::now();
#ifndef LARGE_VIEW_OURS
  GDALClose(ds);
#endif
  std::printf("%lld\n", static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count()));
  return 0;
}
