// Rendering of .kvh datasets, compared pixel by pixel with images computed
// here from the datasets' values.
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include <QtGui/QPainter>

#include "fixtures.h"
#include "mapvale/CAlgorithm.h"

using mvtest::ScratchDir;

namespace {

// Stays within 0..255, so the 8-bit file stores it unchanged. The step of 60 between bands makes a
// swapped channel show: cell (1, 2) gives 13, 73 and 133.
int Value(int c, int l, int b) { return (7 * c + 3 * l + 60 * b) % 256; }

// Builds the wanted picture backwards, from each pixel to the cell it shows. The two functions
// must return cells inside the dataset, and being plain pointers they accept only lambdas without
// captures.
QImage Expected(int w, int h, int (*cell_x)(int), int (*cell_y)(int)) {
  QImage img(w, h, QImage::Format_ARGB32);
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) {
      int c = cell_x(i), l = cell_y(j);
      img.setPixel(i, j, qRgb(Value(c, l, 0), Value(c, l, 1), Value(c, l, 2)));
    }
  return img;
}

}  // namespace

// Every view keeps the 4:3 shape of the 40 x 30 data, so the picture fills it and no empty margin
// enters the comparison.
TEST(Render, NearestSamplingMatchesTheDataAtEveryScale) {
  ScratchDir dir;
  std::string path = mvtest::WriteKvh(dir, "rgb", 40, 30, 3, Value);
  CAlgorithm alg;
  ASSERT_EQ(alg.Create(path.c_str(), 0.0, 0.0), MVL_OK) << KVH_error_text();
  struct Case {
    const char *name;
    int w, h;
    int (*cx)(int);
    int (*cy)(int);
  };
  const Case cases[] = {
      {"one_to_one", 40, 30, [](int i) { return i; }, [](int j) { return j; }},
      {"magnified_2x", 80, 60, [](int i) { return i / 2; }, [](int j) { return j / 2; }},
      // Decimated by 2: grid cell i covers cells 2i and 2i+1; the reader
      // samples the middle of the block, cell 2i+1.
      {"decimated_2x", 20, 15, [](int i) { return 2 * i + 1; }, [](int j) { return 2 * j + 1; }},
      // A picture of several MiB (the engine's large-picture memory).
      {"magnified_32x", 1280, 960, [](int i) { return i / 32; }, [](int j) { return j / 32; }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    QImage img = alg.RenderImage(c.w, c.h);
    ASSERT_FALSE(img.isNull()) << KVH_error_text();
    EXPECT_TRUE(mvtest::SameImage(img, Expected(c.w, c.h, c.cx, c.cy)));
  }
}

// QImage copies share one pixel buffer until one is written to. The test drops and changes copies
// in turn and checks that the remaining one still reads the engine's pixels.
TEST(Render, ALargePictureLivesAsLongAsItsLastCopy) {
  ScratchDir dir;
  std::string path = mvtest::WriteKvh(dir, "rgb", 40, 30, 3, Value);
  CAlgorithm alg;
  ASSERT_EQ(alg.Create(path.c_str(), 0.0, 0.0), MVL_OK) << KVH_error_text();
  const QImage want = Expected(
      1280, 960, [](int i) { return i / 32; }, [](int j) { return j / 32; });
  QImage first = alg.RenderImage(1280, 960);
  ASSERT_FALSE(first.isNull()) << KVH_error_text();
  QImage kept = first;
  QImage changed = first;
  // Drops the handle the engine returned; from here only the two copies keep the buffer alive.
  first = QImage();
  {
    QPainter painter(&changed);  // writing detaches the copy
    painter.fillRect(0, 0, 100, 100, Qt::red);
  }
  EXPECT_EQ(changed.pixel(5, 5), QColor(Qt::red).rgb());
  EXPECT_TRUE(mvtest::SameImage(kept, want));
  // Freeing the detached copy must not touch the buffer that the kept one still holds.
  changed = QImage();
  EXPECT_TRUE(mvtest::SameImage(kept, want));
}

TEST(Render, StretchAndContrastMapTheDataRangeToFullScale) {
  ScratchDir dir;
  // One band, values 100..150 along the cells.
  std::string path =
      mvtest::WriteKvh(dir, "ramp", 51, 4, 1, [](int c, int, int) { return 100 + c; });
  struct Case {
    const char *name;
    double stretch, clip;
    int contrast;
    // Values at or below lo become 0 and those at or above hi become 255. For clip_80, a tenth of
    // the 50-step range goes at each end: 100 + 5 and 150 - 5.
    double lo, hi;  // expected mapping
  };
  const Case cases[] = {
      {"raw_values", 0.0, 0.0, 0, 0, 255},
      {"min_max_stretch", 100.0, 0.0, 0, 100, 150},
      // Contrast on: the central 80% of the sampled values.
      {"clip_80", 100.0, 80.0, 1, 105, 145},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    CAlgorithm alg;
    ASSERT_EQ(alg.Create(path.c_str(), c.stretch, c.clip), MVL_OK) << KVH_error_text();
    alg.SetContrast(c.contrast);
    QImage img = alg.RenderImage(51, 4);
    ASSERT_FALSE(img.isNull());
    for (int i = 0; i < 51; ++i) {
      double v = 100 + i;
      // Linear mapping rounded half up. With clip_80, value 115 gives 10 * 255 / 40 = 63.75, so
      // 64; value 101 gives a negative number, which the next line raises to 0.
      int want = static_cast<int>(std::floor((v - c.lo) * 255.0 / (c.hi - c.lo) + 0.5));
      want = std::max(0, std::min(255, want));
      // Any row would do, since the values change only along the cells. Green must equal red
      // because the single band is shown as grey.
      ASSERT_EQ(qRed(img.pixel(i, 2)), want) << "cell " << i;
      ASSERT_EQ(qGreen(img.pixel(i, 2)), want);
    }
  }
}

// Eight cells across 32 pixels make each cell 4 pixels wide. Both lines hold the same values, so
// blending between lines changes nothing and one row is enough to check.
TEST(Render, SmoothingInterpolatesBetweenCellCentres) {
  ScratchDir dir;
  std::string path =
      mvtest::WriteKvh(dir, "steps", 8, 2, 1, [](int c, int, int) { return 20 * c; });
  CAlgorithm alg;
  ASSERT_EQ(alg.Create(path.c_str(), 0.0, 0.0), MVL_OK);
  QImage nearest = alg.RenderImage(32, 8);
  alg.SetSmoothing(1);
  EXPECT_EQ(alg.GetSmoothing(), 1);
  QImage smooth = alg.RenderImage(32, 8);
  for (int i = 0; i < 32; ++i) {
    EXPECT_EQ(qRed(nearest.pixel(i, 4)), 20 * (i / 4));
    // Pixel centre at cell position (i + 0.5) / 4; cell centres at c + 0.5.
    double pos = std::clamp((i + 0.5) / 4 - 0.5, 0.0, 7.0);
    // Pixel 5 lies at 5.5 / 4 - 0.5 = 0.875, giving 17.5 and so 18. Pixel 0 falls before the first
    // cell centre and is clamped to cell 0, pixel 31 likewise to cell 7, value 140.
    int want = static_cast<int>(std::floor(20 * pos + 0.5));
    EXPECT_EQ(qRed(smooth.pixel(i, 4)), want) << "pixel " << i;
  }
}

// The cells on the diagonal hold 0, which the extra header line declares as the null value; the
// others hold 200.
TEST(Render, NullCellsAndAreasOutsideTheDataStayEmpty) {
  ScratchDir dir;
  std::string path = mvtest::WriteKvh(
      dir, "holes", 4, 4, 1, [](int c, int l, int) { return c == l ? 0 : 200; }, "Null: 0\n");
  CAlgorithm alg;
  ASSERT_EQ(alg.Create(path.c_str(), 0.0, 0.0), MVL_OK);
  QImage img = alg.RenderImage(8, 4);  // wider than the data: 2 columns either side
  ASSERT_FALSE(img.isNull());
  EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0);  // outside the data
  EXPECT_EQ(qAlpha(img.pixel(2, 0)), 0);  // null cell (0, 0)
  // With one pixel per cell and a margin of 2, pixel (x, y) shows cell (x - 2, y), so this is cell
  // (1, 0).
  EXPECT_EQ(img.pixel(3, 0), qRgb(200, 200, 200));
  EXPECT_EQ(qAlpha(img.pixel(7, 3)), 0);
}

TEST(Render, DeviceRenderingPlacesAndStretchesThePicture) {
  ScratchDir dir;
  std::string path = mvtest::WriteKvh(dir, "dev", 4, 4, 3, Value);
  CAlgorithm alg;
  ASSERT_EQ(alg.Create(path.c_str(), 0.0, 0.0), MVL_OK);
  QImage page(20, 12, QImage::Format_ARGB32);
  page.fill(Qt::blue);
  QPainter p(&page);
  // No cell can be mistaken for this background: the largest value in the 4 x 4 data is 150.
  const QColor grey(254, 254, 254);
  // 8 x 4 pixels at (2, 3): the 4 x 4 data fills the middle 4 x 4, the
  // background the two columns either side.
  ASSERT_EQ(alg.RenderToDevice(&p, 2, 3, 8, 4, 96, 96, &grey, 1), MVL_OK);
  // Rendered at 4 x 4 and stretched onto 8 x 8 at (12, 2), no background.
  ASSERT_EQ(alg.StretchToDevice(&p, 4, 4, 12, 2, 8, 8, 96, 96, nullptr, 1), MVL_OK);
  // Qt lets only one painter at a time be active on an image, so this one must end before the
  // second starts on the page below.
  p.end();
  EXPECT_EQ(page.pixel(1, 3), QColor(Qt::blue).rgba());
  // The first picture covers columns 2 to 9, with data in columns 4 to 7; columns 2 and 9 are
  // checked as background.
  EXPECT_EQ(page.pixel(2, 3), grey.rgba());
  EXPECT_EQ(page.pixel(4, 3), qRgb(Value(0, 0, 0), Value(0, 0, 1), Value(0, 0, 2)));
  EXPECT_EQ(page.pixel(7, 6), qRgb(Value(3, 3, 0), Value(3, 3, 1), Value(3, 3, 2)));
  EXPECT_EQ(page.pixel(9, 6), grey.rgba());
  EXPECT_EQ(page.pixel(12, 2), qRgb(Value(0, 0, 0), Value(0, 0, 1), Value(0, 0, 2)));
  // The stretched picture covers columns 12 to 19 and rows 2 to 9 with 2 x 2 pixels per cell: (19
  // - 12) / 2 = 3 and (9 - 2) / 2 = 3. Row 10 is the first below it and keeps the page's blue.
  EXPECT_EQ(page.pixel(19, 9), qRgb(Value(3, 3, 0), Value(3, 3, 1), Value(3, 3, 2)));
  EXPECT_EQ(page.pixel(19, 10), QColor(Qt::blue).rgba());
  // An algorithm with nothing loaded and a null painter must each be refused with an error code.
  CAlgorithm empty;
  QPainter q(&page);
  EXPECT_NE(empty.RenderToDevice(&q, 0, 0, 4, 4, 96, 96, nullptr, 1), MVL_OK);
  EXPECT_NE(alg.RenderToDevice(nullptr, 0, 0, 4, 4, 96, 96, nullptr, 1), MVL_OK);
}
