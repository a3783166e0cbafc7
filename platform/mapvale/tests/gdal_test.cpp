// A GeoTIFF with overviews, made by GDAL and read through a GDAL translator:
// the engine's reduced views must equal GDAL's own RasterIO of the same
// window at the same size.
#include <cpl_string.h>
#include <gdal.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures.h"
#include "mapvale/CAlgorithm.h"
#include "mapvale/CRoamManager.h"

using mvtest::ScratchDir;

namespace {

constexpr int kW = 320, kH = 240;

std::string MakeTiff(const ScratchDir &dir) {
  GDALAllRegister();
  std::string path = dir.File("img.tif");
  char **opts = CSLSetNameValue(nullptr, "TILED", "YES");
  GDALDatasetH ds =
      GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), kW, kH, 3, GDT_Byte, opts);
  CSLDestroy(opts);
  if (!ds) return std::string();
  std::vector<uint8_t> data(static_cast<size_t>(kW) * kH * 3);
  for (int b = 0; b < 3; ++b)
    for (int l = 0; l < kH; ++l)
      for (int c = 0; c < kW; ++c)
        data[(static_cast<size_t>(b) * kH + l) * kW + c] =
            static_cast<uint8_t>((c * 3 + l * 7 + b * 90) & 0xff);
  CPLErr e = GDALDatasetRasterIO(ds, GF_Write, 0, 0, kW, kH, data.data(), kW, kH, GDT_Byte, 3,
                                 nullptr, 0, 0, 0);
  int levels[] = {2, 4};
  if (e == CE_None) e = GDALBuildOverviews(ds, "AVERAGE", 2, levels, 0, nullptr, nullptr, nullptr);
  GDALClose(ds);
  return e == CE_None ? path : std::string();
}

// GDAL's pixels of a window at an output size, as an image.
QImage Oracle(const std::string &path, int c0, int l0, int cw, int lh, int ow, int oh) {
  GDALDatasetH ds = GDALOpen(path.c_str(), GA_ReadOnly);
  std::vector<uint8_t> buf(static_cast<size_t>(ow) * oh * 3);
  CPLErr e = GDALDatasetRasterIO(ds, GF_Read, c0, l0, cw, lh, buf.data(), ow, oh, GDT_Byte, 3,
                                 nullptr, 0, 0, 0);
  GDALClose(ds);
  QImage img(ow, oh, QImage::Format_ARGB32);
  if (e != CE_None) return QImage();
  for (int j = 0; j < oh; ++j)
    for (int i = 0; i < ow; ++i) {
      size_t k = static_cast<size_t>(j) * ow + i, n = static_cast<size_t>(ow) * oh;
      img.setPixel(i, j, qRgb(buf[k], buf[n + k], buf[2 * n + k]));
    }
  return img;
}

}  // namespace

TEST(Gdal, ReducedViewsOfAGeoTiffWithOverviewsMatchGdal) {
  ScratchDir dir;
  std::string path = MakeTiff(dir);
  ASSERT_FALSE(path.empty()) << CPLGetLastErrorMsg();
  CAlgorithm alg;
  ASSERT_EQ(alg.Create(path.c_str(), 0.0, 0.0), MVL_OK) << KVH_error_text();
  struct Case {
    const char *name;
    int w, h;  // view size; the whole image, decimated by kW / w
  };
  const Case cases[] = {
      {"full", 320, 240}, {"half_overview", 160, 120}, {"quarter_overview", 80, 60}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    QImage ours = alg.RenderImage(c.w, c.h);
    ASSERT_FALSE(ours.isNull()) << KVH_error_text();
    EXPECT_TRUE(mvtest::SameImage(ours, Oracle(path, 0, 0, kW, kH, c.w, c.h)));
  }
  // Between overview levels (3.2 cells per pixel) the engine asks for the
  // level of factor 2 and samples it for the view, nearest to each pixel
  // centre.
  {
    SCOPED_TRACE("between_levels");
    QImage ours = alg.RenderImage(100, 75);
    ASSERT_FALSE(ours.isNull()) << KVH_error_text();
    QImage level = Oracle(path, 0, 0, kW, kH, kW / 2, kH / 2);
    QImage want(100, 75, QImage::Format_ARGB32);
    for (int j = 0; j < 75; ++j)
      for (int i = 0; i < 100; ++i)
        want.setPixel(
            i, j,
            level.pixel(static_cast<int>((i + 0.5) * 1.6), static_cast<int>((j + 0.5) * 1.6)));
    EXPECT_TRUE(mvtest::SameImage(ours, want));
  }
  // A zoomed-in corner: the top-left quarter at double size.
  ASSERT_EQ(alg.SetExtents(DSCoord{0, 0}, DSCoord{160, 120}), MVL_OK);
  QImage zoomed = alg.RenderImage(320, 240);
  QImage oracle = Oracle(path, 0, 0, 160, 120, 160, 120).scaled(320, 240);
  EXPECT_TRUE(mvtest::SameImage(zoomed, oracle));
}

// Pans at a scale between overview levels: the strips read after each move
// join the kept part of the picture without a seam.
TEST(Gdal, PansBetweenOverviewLevelsMatchAFreshRender) {
  ScratchDir dir;
  std::string path = MakeTiff(dir);
  ASSERT_FALSE(path.empty()) << CPLGetLastErrorMsg();
  CAlgorithm alg;
  ASSERT_EQ(alg.Create(path.c_str(), 0.0, 0.0), MVL_OK) << KVH_error_text();
  ASSERT_EQ(alg.SetExtents(DSCoord{40, 30}, DSCoord{232, 174}), MVL_OK);  // 3.2 cells per pixel
  QImage window(60, 45, QImage::Format_ARGB32);
  CRoamManager roam;
  ASSERT_EQ(roam.InitialiseRoam(&window, &alg), 1);
  ASSERT_TRUE(mvtest::WaitIdle([&] { return roam.RoamPollWindow(); }));
  const QPoint moves[] = {QPoint(5, 3), QPoint(-9, 0), QPoint(0, -7)};
  for (const QPoint &m : moves) {
    SCOPED_TRACE(std::to_string(m.x()) + "," + std::to_string(m.y()));
    roam.BeginRoam(QPoint(0, 0));
    roam.DoRoam(m);
    roam.EndRoam(m);
    ASSERT_TRUE(mvtest::WaitIdle([&] { return roam.RoamPollWindow(); }));
    EXPECT_TRUE(mvtest::SameImage(roam.GetRoamImage(), alg.RenderImage(60, 45)));
  }
  roam.StopRoaming();
}
