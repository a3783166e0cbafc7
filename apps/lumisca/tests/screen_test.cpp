// The program on a real X server: the sample image is opened from the
// command line and the screen's pixels of the view are compared with the
// image computed here from GDAL's pixels of the same file, with the same
// band choice (bands 1, 2, 3 as red, green, blue), contrast (none for 8-bit
// data without automatic contrast) and resampling (nearest, or bilinear
// between cell centres with smoothing). The screenshots are kept beside the
// test as lumisca-screenshot-*.png.
#include <gdal.h>

#include <QScreen>
#include <QWindow>
#include <cmath>

#include "AlgorithmDoc.h"
#include "fixtures.h"
#include "resource.h"

namespace {

struct Raster {
  int width = 0, height = 0;
  std::vector<unsigned char> bands[3];
  int at(int b, int x, int y) const {
    x = std::clamp(x, 0, width - 1);
    y = std::clamp(y, 0, height - 1);
    return bands[b][static_cast<size_t>(y) * width + x];
  }
};

bool ReadWithGdal(const QString& path, Raster& r) {
  GDALAllRegister();
  GDALDatasetH ds = GDALOpen(path.toUtf8().constData(), GA_ReadOnly);
  if (!ds || GDALGetRasterCount(ds) < 3) return false;
  r.width = GDALGetRasterXSize(ds);
  r.height = GDALGetRasterYSize(ds);
  bool ok = true;
  for (int b = 0; b < 3; ++b) {
    r.bands[b].resize(static_cast<size_t>(r.width) * r.height);
    ok = ok && GDALRasterIO(GDALGetRasterBand(ds, b + 1), GF_Read, 0, 0, r.width, r.height, r.bands[b].data(), r.width,
                            r.height, GDT_Byte, 0, 0) == CE_None;
  }
  GDALClose(ds);
  return ok;
}

// The colour at view pixel (px, py) when the view shows cells x0.. with
// `scale` view pixels per cell.
QRgb Expected(const Raster& r, double x0, double y0, double scale, int px, int py, bool smooth) {
  const double cx = x0 + (px + 0.5) / scale, cy = y0 + (py + 0.5) / scale;
  int rgb[3];
  for (int b = 0; b < 3; ++b) {
    if (!smooth) {
      rgb[b] = r.at(b, static_cast<int>(std::floor(cx)), static_cast<int>(std::floor(cy)));
      continue;
    }
    const double fx = cx - 0.5, fy = cy - 0.5;
    const int ix = static_cast<int>(std::floor(fx)), iy = static_cast<int>(std::floor(fy));
    const double ax = fx - ix, ay = fy - iy;
    const double top = r.at(b, ix, iy) * (1 - ax) + r.at(b, ix + 1, iy) * ax;
    const double bottom = r.at(b, ix, iy + 1) * (1 - ax) + r.at(b, ix + 1, iy + 1) * ax;
    rgb[b] = static_cast<int>(std::lround(top * (1 - ay) + bottom * ay));
  }
  return qRgb(rgb[0], rgb[1], rgb[2]);
}

class ScreenTest : public AppFixture {};

TEST_F(ScreenTest, SampleImageOnScreenMatchesGdalPixels) {
  if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server (run under xvfb-run)";
  const QString sample = QString(LUMISCA_BUILD_DIR) + "/share/lumisca/sample.tif";
  Raster raster;
  ASSERT_TRUE(ReadWithGdal(sample, raster)) << sample.toStdString();

  ASSERT_TRUE(Start({sample}));
  app->m_showGettingStarted = 0;
  if (app->m_pSplash) app->m_pSplash->Finish();
  Frame()->showNormal();
  Frame()->setGeometry(20, 20, 900, 700);
  CRoamView* view = ActiveView();
  ASSERT_NE(view, nullptr) << "the sample did not open; messages: "
                           << (messages.empty() ? std::string() : messages.back().toStdString());
  view->GetParentFrame()->move(0, 0);
  view->GetParentFrame()->resize(view->GetParentFrame()->size() - view->size() + QSize(raster.width, raster.height));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Frame()));
  ASSERT_EQ(view->size(), QSize(raster.width, raster.height));

  struct Case {
    const char* name;
    int zoomIns;
    bool smooth;
  } cases[] = {{"whole", 0, false}, {"zoom2-nearest", 1, false}, {"zoom2-bilinear", 1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Frame()->SendCommand(lumisca::ID_ZOOM_ORIGINAL);
    for (int i = 0; i < c.zoomIns; ++i) Frame()->SendCommand(lumisca::ID_ZOOM_IN);
    view->GetDocument()->SetSmoothing(c.smooth ? 1 : 0);
    view->GetUpdatedAlgorithm();
    ASSERT_TRUE(WaitForPicture(view));
    QTest::qWait(300);  // let the X server show the last paint
    const QPoint origin = view->mapToGlobal(QPoint(0, 0));
    const QImage shot = QGuiApplication::primaryScreen()
                            ->grabWindow(0, origin.x(), origin.y(), view->width(), view->height())
                            .toImage()
                            .convertToFormat(QImage::Format_RGB32);
    shot.save(QString(TEST_BINARY_DIR) + "/lumisca-screenshot-" + c.name + ".png");
    ASSERT_EQ(shot.size(), view->size());

    const double scale = c.zoomIns ? 2.0 : 1.0;
    const double x0 = (raster.width - raster.width / scale) / 2, y0 = (raster.height - raster.height / scale) / 2;
    int off = 0, worst = 0;
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x) {
        const QRgb want = Expected(raster, x0, y0, scale, x, y, c.smooth), got = shot.pixel(x, y);
        const int d = std::max({std::abs(qRed(want) - qRed(got)), std::abs(qGreen(want) - qGreen(got)),
                                std::abs(qBlue(want) - qBlue(got))});
        worst = std::max(worst, d);
        if (d > 3) ++off;
      }
    // A small tolerance: rounding of the bilinear weights, and the cells on
    // the few lines where a shape's edge meets the sampling position.
    EXPECT_LE(off, shot.width() * shot.height() / 200) << "worst difference " << worst;
  }
  const QRect frame = Frame()->frameGeometry();
  QGuiApplication::primaryScreen()
      ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
      .save(QString(TEST_BINARY_DIR) + "/lumisca-screenshot-frame.png");
}

}  // namespace
