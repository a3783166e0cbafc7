// A large GeoTIFF without overviews opens without being read whole (the
// stretch statistics come from a bounded number of blocks), and its reduced
// views draw the cells GDAL's nearest sampling of the same window picks.
#include <gtest/gtest.h>

#include <cpl_string.h>
#include <gdal.h>

#include <mapvale/CAlgorithm.h>
#include <mapvale/CRoamManager.h>
#include <mapvale/mapvale.h>
#include <mapvale/owners.h>

#include <QImage>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "grid_fixtures.h"

namespace {

// Resident memory of this process in MiB.
double ResidentMiB() {
  std::ifstream in("/proc/self/status");
  std::string key;
  while (in >> key) {
    if (key == "VmRSS:") {
      double kb = 0;
      in >> kb;
      return kb / 1024.0;
    }
    std::string rest;
    std::getline(in, rest);
  }
  return -1;
}

}  // namespace

TEST(LargeImage, OpensWithoutReadingTheWholeFile) {
  // 30,000 x 30,000 cells of three bands (2.7 GB of cells), tiled, sparse:
  // only a band of tiles across the middle holds data, values 10..200.
  const std::string path = grid_test::FreshFolder("large_image") + "/large.tif";
  constexpr int kSize = 30000, kTile = 256;
  GDALAllRegister();
  CPLStringList opts;
  opts.SetNameValue("TILED", "YES");
  opts.SetNameValue("SPARSE_OK", "TRUE");
  opts.SetNameValue("BIGTIFF", "YES");
  GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), kSize, kSize, 3, GDT_Byte, opts.List());
  ASSERT_NE(ds, nullptr);
  std::vector<uint8_t> strip(static_cast<size_t>(kSize) * kTile * 3);
  for (size_t i = 0; i < strip.size(); ++i) strip[i] = static_cast<uint8_t>(10 + i % 191);
  ASSERT_EQ(GDALDatasetRasterIO(ds, GF_Write, 0, 18 * kTile, kSize, kTile, strip.data(), kSize, kTile, GDT_Byte, 3,
                                nullptr, 0, 0, 0),
            CE_None);
  GDALClose(ds);
  strip = {};

  // The bound: the blocks the statistics need (16 x 16 patches, each in
  // one 256 x 256 tile of three bands: 48 MiB) and the engine's own memory.
  // Reading the whole file reduced would touch all 13,689 tiles.
  constexpr double kBoundMiB = 96.0;
  const double before = ResidentMiB();
  mvl::AlgorithmPtr alg;
  ASSERT_EQ(MVL_create_algorithm(mvl::Out(alg), path.c_str(), 100.0, 99.0), MVL_OK) << KVH_error_text();
  const double grown = ResidentMiB() - before;
  EXPECT_LT(grown, kBoundMiB) << "resident memory grew by " << grown << " MiB";
  // The sampled statistics see the data: the stretch of each band lies
  // within the values written and the zeros of the unwritten tiles.
  ASSERT_NE(alg->surfaces, nullptr);
  int layers = 0;
  for (Layer* l = alg->surfaces->layers; l; l = l->next, ++layers) {
    ASSERT_NE(l->transforms, nullptr);
    EXPECT_GE(l->transforms->in_low, 0.0);
    EXPECT_LE(l->transforms->in_high, 200.0);
    EXPECT_GT(l->transforms->in_high, 10.0) << "the data band was not sampled";
  }
  EXPECT_EQ(layers, 3);
}

namespace {

// A tiled three-band GeoTIFF without overviews whose values change from
// each cell to the next in both directions, so that a neighbouring cell
// never passes for the right one; "" when GDAL could not write it.
std::string MakePatternTiff(const std::string& folder, int size) {
  const std::string path = grid_test::FreshFolder(folder) + "/pattern.tif";
  GDALAllRegister();
  CPLStringList opts;
  opts.SetNameValue("TILED", "YES");
  GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), size, size, 3, GDT_Byte, opts.List());
  if (!ds) return "";
  constexpr int kRows = 500;
  std::vector<uint8_t> rows(static_cast<size_t>(size) * kRows * 3);
  bool ok = true;
  for (int y0 = 0; y0 < size && ok; y0 += kRows) {
    const int n = std::min(kRows, size - y0);
    for (int b = 0; b < 3; ++b)
      for (int y = 0; y < n; ++y)
        for (int x = 0; x < size; ++x)
          rows[(static_cast<size_t>(b) * n + y) * size + x] =
              static_cast<uint8_t>(x * 7 + (y0 + y) * 13 + (x / 256) * 5 + b * 50);
    ok = GDALDatasetRasterIO(ds, GF_Write, 0, y0, size, n, rows.data(), size, n, GDT_Byte, 3, nullptr, 0, 0, 0) ==
         CE_None;
  }
  GDALClose(ds);
  return ok ? path : "";
}

// A window of a square image in cells, drawn in a square view.
struct ViewCase {
  const char* name;
  int c0, l0, cw, lh;
  int size;  // pixels
};

// Draws each window through the engine (nearest, no contrast) and expects
// every pixel to be what GDAL's nearest RasterIO of each band of the same
// window at the view's size reads (the oracle).
template <size_t N>
void ExpectViewsLikeGdal(const std::string& path, int image_size, const ViewCase (&cases)[N]) {
  CAlgorithm alg;
  ASSERT_EQ(alg.Create(path.c_str(), 0.0, 0.0), MVL_OK) << KVH_error_text();
  alg.SetContrast(0);
  alg.SetSmoothing(0);
  DSCoord tl{}, br{};
  alg.GetAllDatasetsExtents(&tl, &br);
  const double fx = (br.x - tl.x) / image_size, fy = (br.y - tl.y) / image_size;
  for (const ViewCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(alg.SetExtents(DSCoord{tl.x + c.c0 * fx, tl.y + c.l0 * fy},
                             DSCoord{tl.x + (c.c0 + c.cw) * fx, tl.y + (c.l0 + c.lh) * fy}),
              MVL_OK);
    const QImage img = alg.RenderImage(c.size, c.size);
    ASSERT_FALSE(img.isNull()) << KVH_error_text();
    GDALDatasetH g = GDALOpen(path.c_str(), GA_ReadOnly);
    ASSERT_NE(g, nullptr);
    std::vector<std::vector<uint8_t>> want(3, std::vector<uint8_t>(static_cast<size_t>(c.size) * c.size));
    bool read = true;
    for (int b = 0; b < 3; ++b)
      read = read && GDALRasterIO(GDALGetRasterBand(g, b + 1), GF_Read, c.c0, c.l0, c.cw, c.lh, want[b].data(), c.size,
                                  c.size, GDT_Byte, 0, 0) == CE_None;
    GDALClose(g);
    ASSERT_TRUE(read);
    int wrong = 0;
    for (int j = 0; j < c.size; ++j)
      for (int i = 0; i < c.size; ++i) {
        const size_t k = static_cast<size_t>(j) * c.size + i;
        if (img.pixel(i, j) != qRgb(want[0][k], want[1][k], want[2][k]) && wrong++ < 5)
          ADD_FAILURE() << "pixel " << i << "," << j;
      }
    EXPECT_EQ(wrong, 0);
  }
}

}  // namespace

// Every reduction of a dataset without overviews, whole or in a corner,
// draws pixel for pixel what GDAL's nearest RasterIO of the same window at
// the view's size reads.
TEST(LargeImage, ReducedViewsDrawLikeNearestSampling) {
  constexpr int kSize = 6000;
  const std::string path = MakePatternTiff("large_image_views", kSize);
  ASSERT_FALSE(path.empty());
  const ViewCase cases[] = {
      {"whole_integer_step", 0, 0, kSize, kSize, 600},   // 10 cells a pixel
      {"whole_fraction", 0, 0, kSize, kSize, 700},       // 8.57
      {"whole_near_power", 0, 0, kSize, kSize, 371},     // 16.17
      {"corner_fraction", 1000, 2000, 3000, 3000, 430},  // 6.98
      {"odd_window", 37, 11, 2500, 2500, 999},           // 2.50
  };
  ExpectViewsLikeGdal(path, kSize, cases);
}

// With overviews GDAL reads the views from the level it picks; the engine's
// views are still GDAL's nearest RasterIO of the same windows.
TEST(LargeImage, ViewsOfAnImageWithOverviewsDrawLikeGdal) {
  constexpr int kSize = 3000;
  const std::string path = MakePatternTiff("large_image_overviews", kSize);
  ASSERT_FALSE(path.empty());
  {
    GDALDatasetH ds = GDALOpen(path.c_str(), GA_Update);
    ASSERT_NE(ds, nullptr);
    int levels[] = {2, 4, 8};
    ASSERT_EQ(GDALBuildOverviews(ds, "NEAREST", 3, levels, 0, nullptr, nullptr, nullptr), CE_None);
    GDALClose(ds);
  }
  const ViewCase cases[] = {
      {"whole_fraction", 0, 0, kSize, kSize, 700},      // 4.29: level 4
      {"whole_level", 0, 0, kSize, kSize, 375},         // 8: level 8
      {"corner_fraction", 500, 1000, 2000, 2000, 333},  // 6.01: level 4
  };
  ExpectViewsLikeGdal(path, kSize, cases);
}

// Pans at a reduction: the strips read after each move join the kept part
// of the picture without a seam, as one render of the new view.
TEST(LargeImage, PansMatchAFreshRender) {
  const std::string path = MakePatternTiff("large_image_pans", 3000);
  ASSERT_FALSE(path.empty());
  CAlgorithm alg;
  ASSERT_EQ(alg.Create(path.c_str(), 0.0, 0.0), MVL_OK) << KVH_error_text();
  alg.SetContrast(0);
  DSCoord tl{}, br{};
  alg.GetAllDatasetsExtents(&tl, &br);
  // 7.3 cells a pixel, around the middle.
  const double fx = (br.x - tl.x) / 3000, fy = (br.y - tl.y) / 3000;
  ASSERT_EQ(alg.SetExtents(DSCoord{tl.x + 400 * fx, tl.y + 500 * fy}, DSCoord{tl.x + 2590 * fx, tl.y + 2325 * fy}),
            MVL_OK);
  QImage window(300, 250, QImage::Format_ARGB32);
  CRoamManager roam;
  ASSERT_EQ(roam.InitialiseRoam(&window, &alg), 1);
  auto idle = [&] {
    for (int i = 0; i < 1000; ++i) {
      if (roam.RoamPollWindow() == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  };
  ASSERT_TRUE(idle());
  const QPoint moves[] = {QPoint(17, 5), QPoint(-40, 0), QPoint(0, -23), QPoint(9, 31)};
  for (const QPoint& m : moves) {
    SCOPED_TRACE(std::to_string(m.x()) + "," + std::to_string(m.y()));
    roam.BeginRoam(QPoint(0, 0));
    roam.DoRoam(m);
    roam.EndRoam(m);
    ASSERT_TRUE(idle());
    const QImage panned = roam.GetRoamImage().convertToFormat(QImage::Format_ARGB32);
    const QImage fresh = alg.RenderImage(300, 250).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(panned.size(), fresh.size());
    int wrong = 0;
    for (int j = 0; j < fresh.height(); ++j)
      for (int i = 0; i < fresh.width(); ++i)
        if (panned.pixel(i, j) != fresh.pixel(i, j) && wrong++ < 5) ADD_FAILURE() << "pixel " << i << "," << j;
    EXPECT_EQ(wrong, 0);
  }
  roam.StopRoaming();
}
