// Gridport through the raster engine: the engine loads the plug-ins of the
// build's translator folder, reads headers with kg_dshdr and pixels through
// an algorithm at the dataset's own size.
#include <gtest/gtest.h>

#include <mapvale/CAlgorithm.h>
#include <mapvale/mapvale.h>
#include <mapvale/owners.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>

#include <string>
#include <vector>

#include "grid_fixtures.h"

using grid_test::FreshFolder;
using grid_test::GdalWindow;
using grid_test::MakeRaster;
using grid_test::RasterSpec;
using grid_test::ValueOf;

namespace {

// Reads a dataset's colour rendering at its own size through the engine:
// rows of (blue, green, red, unused).
std::vector<std::vector<uint8_t>> RenderThroughEngine(const std::string& path, int cells, int lines) {
  // The checks here are EXPECT, since ASSERT cannot be used in a function that returns a value.
  // After a failure the result is empty, so callers must assert the row count before they index
  // the rows.
  mvl::AlgorithmPtr alg;
  EXPECT_EQ(MVL_create_algorithm(mvl::Out(alg), path.c_str(), 0.0, 0.0), MVL_OK) << KVH_error_text();
  std::vector<std::vector<uint8_t>> rows;
  if (!alg) return rows;
  // With smoothing off and the output as large as the dataset, one output pixel stands for one
  // cell, which makes exact comparison possible.
  alg->smoothing = 0;
  alg->output_width = cells;
  alg->output_height = lines;
  char err[256] = {};
  // Declared after alg, so it is destroyed first, while the algorithm it was opened on still
  // exists.
  mvl::VdsPtr vds(vds_open_alg_rgbh(alg.get(), err));
  EXPECT_NE(vds, nullptr) << err;
  if (vds) {
    // Four bytes per pixel. The buffer is reused for each read, and push_back stores a copy of it.
    // The loop stops at the first status other than MVL_OK, so an early error shows only as too
    // few rows.
    std::vector<uint8_t> line(static_cast<size_t>(cells) * 4);
    uint8_t* ptrs[] = {line.data()};
    while (vds_read(vds.get(), ptrs, 0, 0) == MVL_OK) rows.push_back(line);
  }
  return rows;
}

}  // namespace

TEST(GridportThroughEngine, HeadersOfEachFormat) {
  const std::string dir = FreshFolder("engine_headers");
  struct Case {
    const char* name;
    std::string file;
    // Name handed to the engine when it differs from the file GDAL writes; empty means the same
    // file.
    std::string open;
    RasterSpec spec;
    const char* projection;
    const char* datum;
    int bands;
    const char* band1;
  };
  std::vector<Case> cases;
  cases.push_back({"geotiff", "a.tif", "", {}, "NUTM11", "WGS84", 3, "Red Layer"});
  {
    // The file has one band of indices, yet three bands are expected: the palette is presented as
    // red, green and blue.
    Case c{"palette", "p.tif", "", {}, "NUTM11", "WGS84", 3, "Red Layer"};
    c.spec.paletted = true;
    cases.push_back(c);
  }
  {
    Case c{"nitf", "a.ntf", "", {}, "NUTM11", "WGS84", 3, "Red Layer"};
    c.spec.driver = "NITF";
    cases.push_back(c);
  }
  {
    Case c{"jpeg2000", "a.jp2", "", {}, "NUTM11", "WGS84", 3, "Red Layer"};
    c.spec.driver = "JP2OpenJPEG";
    c.spec.create_options = {"REVERSIBLE=YES", "QUALITY=100"};
    cases.push_back(c);
  }
  {
    // GDAL writes g.bil with g.hdr beside it, and the engine is given the header. The single band
    // keeps its count of one here, unlike the palette case.
    Case c{"bil", "g.bil", "g.hdr", {}, "NUTM11", "WGS84", 1, "Psuedo Layer"};
    c.spec.driver = "EHdr";
    c.spec.bands = 1;
    cases.push_back(c);
  }
  {
    // Without georeferencing the expected projection and datum are both RAW, and the cell size
    // checks below are skipped.
    Case c{"bmp", "a.bmp", "", {}, "RAW", "RAW", 3, "Red Layer"};
    c.spec.driver = "BMP";
    c.spec.georeferenced = false;
    cases.push_back(c);
  }
  {
    Case c{"jpeg", "a.jpg", "", {}, "RAW", "RAW", 3, "Red Layer"};
    c.spec.driver = "JPEG";
    c.spec.georeferenced = false;
    cases.push_back(c);
  }
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = MakeRaster(dir + "/" + c.file, c.spec);
    const std::string open = c.open.empty() ? file : dir + "/" + c.open;
    mvl::HeaderPtr h;
    ASSERT_EQ(kg_dshdr(mvl::Out(h), open.c_str()), MVL_OK) << KVH_error_text();
    EXPECT_EQ(h->cells, 40);
    EXPECT_EQ(h->lines, 30);
    EXPECT_EQ(h->nr_bands, c.bands);
    EXPECT_STREQ(h->bands[0].name, c.band1);
    EXPECT_STREQ(h->cspace.projection, c.projection);
    EXPECT_STREQ(h->cspace.datum, c.datum);
    if (c.spec.georeferenced) {
      EXPECT_DOUBLE_EQ(h->cell_size_x, 2.0);
      // The cell height is reported as positive although gt[5] is -2.0.
      EXPECT_DOUBLE_EQ(h->cell_size_y, 2.0);
      EXPECT_DOUBLE_EQ(h->reg_x, 0.0);
      EXPECT_DOUBLE_EQ(h->units_factor, 1.0);
    }
  }
}

TEST(GridportThroughEngine, PixelsOfEachFormatEqualGdal) {
  const std::string dir = FreshFolder("engine_pixels");
  struct Case {
    const char* file;
    const char* open;
    RasterSpec spec;
  };
  std::vector<Case> cases;
  cases.push_back({"a.tif", "", {}});
  {
    Case c{"p.tif", "", {}};
    c.spec.paletted = true;
    cases.push_back(c);
  }
  // The JPEG case is lossy, so its pixels need not equal ValueOf. That is why the expected values
  // come from GDAL's own decoding of the same file.
  for (const char* drv : {"NITF", "JP2OpenJPEG", "BMP", "JPEG"}) {
    Case c{"", "", {}};
    c.spec.driver = drv;
    c.file = std::string(drv) == "NITF"   ? "a.ntf"
             : std::string(drv) == "BMP"  ? "a.bmp"
             : std::string(drv) == "JPEG" ? "a.jpg"
                                          : "a.jp2";
    // Reversible coding at full quality keeps the JPEG 2000 samples exact.
    if (std::string(drv) == "JP2OpenJPEG") c.spec.create_options = {"REVERSIBLE=YES", "QUALITY=100"};
    cases.push_back(c);
  }
  {
    Case c{"g.bil", "g.hdr", {}};
    c.spec.driver = "EHdr";
    c.spec.bands = 1;
    cases.push_back(c);
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = MakeRaster(dir + "/" + c.file, c.spec);
    const std::string open = *c.open ? dir + "/" + c.open : path;
    auto rows = RenderThroughEngine(open, 40, 30);
    ASSERT_EQ(rows.size(), 30u);
    // Kept open through the band loop because the colour table belongs to this dataset. GdalWindow
    // opens and closes a handle of its own.
    GDALDatasetH g = GDALOpen(path.c_str(), GA_ReadOnly);
    GDALColorTableH ct = c.spec.paletted ? GDALGetRasterColorTable(GDALGetRasterBand(g, 1)) : nullptr;
    for (int b = 0; b < 3; ++b) {
      // A one-band file is compared three times against band 1: grey data must appear equally in
      // red, green and blue, while a palette is first turned into colours below.
      const int source_band = c.spec.bands == 1 || c.spec.paletted ? 1 : b + 1;
      auto want = GdalWindow(path, source_band, 0, 0, 40, 30, 40, 30);
      if (ct)
        for (auto& v : want) {
          // Replaces the index with the colour part for this channel. Index 1 is (200, 100, 50),
          // so it becomes 200 for b = 0, 100 for b = 1 and 50 for b = 2.
          const GDALColorEntry* e = GDALGetColorEntry(ct, v);
          v = static_cast<uint8_t>(b == 0 ? e->c1 : b == 1 ? e->c2 : e->c3);
        }
      // Rendered pixels are stored blue first, so channel b sits at offset 2 - b. Red of cell 5 is
      // byte 5 * 4 + 2 = 22.
      std::vector<uint8_t> got;
      for (const auto& r : rows)
        for (int x = 0; x < 40; ++x) got.push_back(r[static_cast<size_t>(x) * 4 + static_cast<size_t>(2 - b)]);
      EXPECT_EQ(got, want) << "band " << b;
    }
    GDALClose(g);
  }
}

// A rotated or sheared dataset is drawn through its full geotransform: at
// every pixel of a view, the cell that GDAL's geotransform puts under the
// view's read-out coordinate is the cell drawn there (nearest sampling),
// including the corner cells and the centre; pixels off the data stay empty.
TEST(GridportThroughEngine, RotatedAndShearedDataDrawThroughTheirGeotransform) {
  const std::string dir = FreshFolder("engine_rotated");
  struct Case {
    const char* name;
    double gt[6];
  } cases[] = {
      {"rotated",
       {500000.0, 2.0 * std::cos(0.5), 2.0 * std::sin(0.5), 4000000.0, 2.0 * std::sin(0.5), -2.0 * std::cos(0.5)}},
      {"sheared", {500000.0, 2.0, 0.7, 4000000.0, 0.4, -1.5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RasterSpec spec;
    // Unequal sizes expose swapped axes, and odd ones give an exact centre cell, (11, 8).
    spec.cells = 23;
    spec.lines = 17;
    std::copy(c.gt, c.gt + 6, spec.gt);
    const std::string path = MakeRaster(dir + "/" + c.name + ".tif", spec);
    mvl::HeaderPtr h;
    ASSERT_EQ(kg_dshdr(mvl::Out(h), path.c_str()), MVL_OK) << KVH_error_text();
    ASSERT_TRUE(h->affine_set);
    for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(h->affine[i], c.gt[i]);
    // cvt_cell_to_coord follows the geotransform too.
    DSCoord corner{};
    ASSERT_EQ(cvt_cell_to_coord(h.get(), spec.cells, spec.lines, &corner), MVL_OK);
    EXPECT_NEAR(corner.x, c.gt[0] + spec.cells * c.gt[1] + spec.lines * c.gt[2], 1e-6);
    EXPECT_NEAR(corner.y, c.gt[3] + spec.cells * c.gt[4] + spec.lines * c.gt[5], 1e-6);

    CAlgorithm alg;
    ASSERT_EQ(alg.Create(path.c_str(), 0.0, 0.0), MVL_OK) << KVH_error_text();
    // Contrast and smoothing must both be off, because the drawn colours are compared with the raw
    // ValueOf results.
    alg.SetContrast(0);
    alg.SetSmoothing(0);
    // A square view around the data's box, drawn at a square size so that
    // the extents stay as set.
    DSCoord tl{}, br{};
    alg.GetAllDatasetsExtents(&tl, &br);
    const double cx = (tl.x + br.x) / 2, cy = (tl.y + br.y) / 2;
    // The longer side sets the square, and 3 map units of margin leave empty pixels around the
    // data to check. A sheared box of 57.9 by 34.7 gives half = 31.95, about 0.27 units per pixel,
    // so a cell covers many pixels.
    const double half = std::max(br.x - tl.x, tl.y - br.y) / 2 + 3.0;
    DSCoord vtl{cx - half, cy + half}, vbr{cx + half, cy - half};
    alg.SetExtents(vtl, vbr);
    constexpr int kSize = 240;
    const QImage img = alg.RenderImage(kSize, kSize);
    ASSERT_FALSE(img.isNull()) << KVH_error_text();
    // Determinant of the geotransform's 2 by 2 part, used to invert it; it must not be zero. It is
    // -4 for the rotated case and -3.28 for the sheared one.
    const double det = c.gt[1] * c.gt[5] - c.gt[2] * c.gt[4];
    auto cellOf = [&](double x, double y, double* cell, double* line) {
      const double dx = x - c.gt[0], dy = y - c.gt[3];
      *cell = (c.gt[5] * dx - c.gt[2] * dy) / det;
      *line = (-c.gt[4] * dx + c.gt[1] * dy) / det;
    };
    // qRgb sets alpha to 255, so a matching pixel must be opaque as well as the right colour.
    auto expected = [&](int cell, int line) {
      return qRgb(ValueOf(0, cell, line), ValueOf(1, cell, line), ValueOf(2, cell, line));
    };
    int checked = 0, wrong = 0;
    for (int j = 0; j < kSize; ++j)
      for (int i = 0; i < kSize; ++i) {
        DSCoord at{};
        // Asks for the coordinate at the pixel's centre, given as fractions of the view from 0 to
        // 1.
        ASSERT_EQ(alg.GetCoordOfPoint((i + 0.5) / kSize, (j + 0.5) / kSize, &at), MVL_OK);
        double cell = 0, line = 0;
        cellOf(at.x, at.y, &cell, &line);
        // Within 0.02 of a cell boundary, rounding could pick either neighbour, so a position such
        // as 4.99 is skipped while 4.5 is checked.
        auto nearEdge = [](double v) { return std::fabs(v - std::round(v)) < 0.02; };
        if (nearEdge(cell) || nearEdge(line)) continue;
        const QRgb px = img.pixel(i, j);
        const bool inside = cell > 0 && cell < spec.cells && line > 0 && line < spec.lines;
        // Truncation finds the cell because both values are positive when inside. Outside the data
        // the pixel must be fully transparent.
        const bool good = inside ? px == expected(int(cell), int(line)) : qAlpha(px) == 0;
        ++checked;
        // Counts each wrong pixel but reports only the first five, to keep a broad failure
        // readable.
        if (!good && wrong++ < 5)
          ADD_FAILURE() << "pixel " << i << "," << j << " reads " << at.x << "," << at.y << " = cell " << cell << ","
                        << line;
      }
    // Keeps the test from passing because nearly all pixels were skipped: more than 28800 of the
    // 57600 must have been compared.
    EXPECT_GT(checked, kSize * kSize / 2);
    EXPECT_EQ(wrong, 0);
    // The corner cells and the centre cell are drawn where GDAL puts them.
    const int probes[5][2] = {{0, 0},
                              {spec.cells - 1, 0},
                              {0, spec.lines - 1},
                              {spec.cells - 1, spec.lines - 1},
                              {spec.cells / 2, spec.lines / 2}};
    // These probes go from cell to pixel using only the geotransform and the view's corners. They
    // do not use GetCoordOfPoint, so an error shared by drawing and read-out, which the loop above
    // could miss, shows up here.
    for (const auto& p : probes) {
      const double x = c.gt[0] + (p[0] + 0.5) * c.gt[1] + (p[1] + 0.5) * c.gt[2];
      const double y = c.gt[3] + (p[0] + 0.5) * c.gt[4] + (p[1] + 0.5) * c.gt[5];
      // Both differences in j are negative, so the row number grows downwards from the top of the
      // view.
      const int i = int((x - vtl.x) / (vbr.x - vtl.x) * kSize), j = int((y - vtl.y) / (vbr.y - vtl.y) * kSize);
      ASSERT_TRUE(i >= 0 && i < kSize && j >= 0 && j < kSize);
      EXPECT_EQ(img.pixel(i, j), expected(p[0], p[1])) << "cell " << p[0] << "," << p[1];
    }
  }
}

// The document's file test accepts what Gridport reads beyond its format
// records: ESRI BIL by its header, BMP and every JPEG 2000 name; an unknown
// file stays unknown. Each opens and draws GDAL's pixels.
TEST(GridportThroughEngine, FormatsReadBeyondTheRecordsOpenAsDocuments) {
  const std::string dir = FreshFolder("engine_documents");
  struct Case {
    const char* file;  // written by GDAL
    const char* open;  // what the user opens (empty: the file)
    const char* driver;
    const char* codec;  // JPEG 2000: "JP2" boxes or a "J2K" codestream
    int bands;
  };
  const Case cases[] = {
      {"g.bil", "g.hdr", "EHdr", nullptr, 1}, {"a.bmp", "", "BMP", nullptr, 3},
      {"a.jp2", "", "JP2OpenJPEG", "JP2", 3}, {"a.jpf", "", "JP2OpenJPEG", "JP2", 3},
      {"a.jpx", "", "JP2OpenJPEG", "JP2", 3}, {"a.j2k", "", "JP2OpenJPEG", "J2K", 3},
      {"a.j2c", "", "JP2OpenJPEG", "J2K", 3}, {"a.jpc", "", "JP2OpenJPEG", "J2K", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    RasterSpec spec;
    spec.driver = c.driver;
    spec.bands = c.bands;
    spec.georeferenced = std::string(c.driver) != "BMP";
    // The codec is named explicitly, so the file's content is fixed by the table whatever its
    // extension.
    if (c.codec) spec.create_options = {"REVERSIBLE=YES", "QUALITY=100", std::string("CODEC=") + c.codec};
    const std::string path = MakeRaster(dir + "/" + c.file, spec);
    ASSERT_FALSE(path.empty());
    const std::string open = *c.open ? dir + "/" + c.open : path;
    CAlgorithm doc;
    // The cases in this table must all give 4, whereas the files that are no images, further down,
    // must give -1.
    EXPECT_EQ(doc.GetExtensionOfFile(open.c_str()), 4);
    auto rows = RenderThroughEngine(open, 40, 30);
    ASSERT_EQ(rows.size(), 30u);
    for (int b = 0; b < 3; ++b) {
      // As in the pixel test, the one-band file is expected to repeat band 1 in the three
      // channels.
      const auto want = GdalWindow(path, c.bands == 1 ? 1 : b + 1, 0, 0, 40, 30, 40, 30);
      std::vector<uint8_t> got;
      for (const auto& r : rows)
        for (int x = 0; x < 40; ++x) got.push_back(r[static_cast<size_t>(x) * 4 + static_cast<size_t>(2 - b)]);
      EXPECT_EQ(got, want) << "band " << b;
    }
  }
  const std::string unknown = dir + "/plain.xyz";
  { std::ofstream(unknown) << "not an image"; }
  CAlgorithm doc;
  EXPECT_EQ(doc.GetExtensionOfFile(unknown.c_str()), -1);
  // A BMP name on a file that is no image is not taken for one either.
  const std::string fake = dir + "/fake.bmp";
  { std::ofstream(fake) << "not an image"; }
  // The content counts as well as the name: .bmp is accepted above for a real bitmap, but not for
  // this text.
  EXPECT_EQ(doc.GetExtensionOfFile(fake.c_str()), -1);
}
