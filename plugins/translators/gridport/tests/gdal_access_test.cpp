// Gridport's GDAL access without the engine: the extension filter, the
// header drawn from GDAL's georeferencing, the dataset pool, the readers and
// the writer.
#include <gtest/gtest.h>

#include <cpl_conv.h>
#include <ogr_spatialref.h>
#include <sys/stat.h>
#include <utime.h>

#include <atomic>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <thread>

#include "gdal_dataset.h"
#include "grid_fixtures.h"
#include "grid_header.h"
#include "grid_writer.h"
#include "gridport_setup.h"

using namespace gridport;
using grid_test::FreshFolder;
using grid_test::GdalWindow;
using grid_test::MakeRaster;
using grid_test::RasterSpec;
using grid_test::ValueOf;

namespace {

// Fixture for the tests that need GDAL's drivers. The empty folder skips GEOTIFF_CSV and the quiet
// error handler, so GDAL's own messages are still printed when a test goes wrong.
class GdalAccess : public ::testing::Test {
 protected:
  void SetUp() override { EnsureGdalSetup(""); }
};

// Opens the file by the name Gridport would use and fills a header without the engine. The checks
// are EXPECT, since a fatal assertion cannot stand in a function that returns a value; a failed
// open yields a default header, on which the caller's comparisons then fail.
GridHeader HeaderOf(const std::string& path) {
  GDALDatasetH ds = GDALOpen(GdalNameOf(path).c_str(), GA_ReadOnly);
  EXPECT_NE(ds, nullptr) << path;
  GridHeader h;
  std::string message;
  if (ds) {
    EXPECT_EQ(FillGridHeader(ds, path, DefaultNaming(), h, message), MVL_OK) << message;
    GDALClose(ds);
  }
  return h;
}

// A UTM system on a made-up datum, so that no EPSG code fits and the header has to derive its
// projection name from the zone and hemisphere. The datum is set after SetUTM and replaces the
// geographic part, leaving the projection as it is.
std::string CustomUtmWkt(int zone, bool north) {
  OGRSpatialReference srs;
  srs.SetUTM(zone, north);
  srs.SetGeogCS("Fixture datum", "Fixture_Datum", "Fixture spheroid", 6378200.0, 298.3);
  char* wkt = nullptr;
  srs.exportToWkt(&wkt);
  std::string out = wkt;
  CPLFree(wkt);
  return out;
}

}  // namespace

TEST(GridportExtensions, AcceptsRecordAndFurtherExtensionsOnly) {
  struct Case {
    const char* path;
    bool accepted;
  };
  // The refused paths cover the parsing: the last dot decides (a.tif.bak), a dot in a folder name
  // does not count (/d.tif/noext), and a mere beginning of a listed extension (.ti) is no match,
  // because entries are compared whole.
  const Case cases[] = {
      {"/d/a.tif", true},      {"/d/a.TIFF", true}, {"/d/a.ntf", true},      {"/d/a.vrt", true},
      {"/d/a.dt2", true},      {"/d/a.dt5", true},  {"/d/a.jpeg", true},     {"/d/a.jp2", true},
      {"/d/a.hdr", true},      {"/d/a.bmp", true},  {"/d/a.doq", false},     {"/d/a.mukb", false},
      {"/d/a.tif.bak", false}, {"/d/noext", false}, {"/d.tif/noext", false}, {"/d/a.ti", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ExtensionAccepted(c.path), c.accepted);
  }
  // Every extension a record offers is accepted.
  for (const auto& f : GridFormats()) {
    std::string list = f.extensions;
    // Walks the ';'-separated list entry by entry: ".tiff;.tif" gives /d/x.tiff and then /d/x.tif.
    // This keeps the filter in step with any record added later.
    for (size_t s = 0; s < list.size();) {
      size_t e = list.find(';', s);
      if (e == std::string::npos) e = list.size();
      std::string path = "/d/x" + list.substr(s, e - s);
      SCOPED_TRACE(path);
      EXPECT_TRUE(ExtensionAccepted(path.c_str()));
      s = e + 1;
    }
  }
}

// An unchanged RasterSpec is the base fixture of this file: 40 x 30 cells, three bands, 2 m cells
// from (500000, 4000000) in EPSG:32611. The other tests change single fields of it, so these
// expectations also document their starting point.
TEST_F(GdalAccess, HeaderOfGeoTiffWithEpsgCode) {
  const std::string path = MakeRaster(FreshFolder("epsg") + "/a.tif", RasterSpec{});
  GridHeader h = HeaderOf(path);
  EXPECT_EQ(h.cells, 40);
  EXPECT_EQ(h.lines, 30);
  EXPECT_EQ(h.bands, 3);
  EXPECT_EQ(h.caps, 1);
  EXPECT_EQ(h.version, "11.0");
  EXPECT_EQ(h.projection, "EPSG:32611");  // no engine names in this test
  EXPECT_EQ(h.datum, "WGS84");
  EXPECT_EQ(h.units, "metre");
  EXPECT_DOUBLE_EQ(h.units_factor, 1.0);
  EXPECT_EQ(h.coord_type, 2);
  EXPECT_DOUBLE_EQ(h.cell_x, 2.0);
  EXPECT_DOUBLE_EQ(h.cell_y, 2.0);
  EXPECT_DOUBLE_EQ(h.origin_x, 500000.0);
  EXPECT_DOUBLE_EQ(h.origin_y, 4000000.0);
  EXPECT_DOUBLE_EQ(h.reg_x, 0.0);
  EXPECT_DOUBLE_EQ(h.rotation, 0.0);
  EXPECT_EQ(h.band_names, (std::vector<std::string>{"Red Layer", "Green Layer", "Blue Layer"}));
}

// One row per way of naming a raster's coordinate system: no georeferencing, UTM without a code on
// either hemisphere, a coded system with point registration, and a local system.
TEST_F(GdalAccess, HeaderNamesTheGeoreferencingCases) {
  const std::string dir = FreshFolder("georef");
  struct Case {
    const char* name;
    RasterSpec spec;
    const char* projection;
    const char* datum;
    int coord_type;
    double reg;
  };
  // Without georeferencing both names become RAW and the coordinate type 1 instead of 2.
  RasterSpec raw;
  raw.georeferenced = false;
  // A one-digit zone is padded with a blank to two characters, so zone 5 reads "NUTM 5" while zone
  // 33 south reads "SUTM33".
  RasterSpec utm5;
  utm5.wkt = CustomUtmWkt(5, true);
  RasterSpec south;
  south.wkt = CustomUtmWkt(33, false);
  // Point registration shows up as a registration of 0.5 in both directions; the other rows expect
  // 0.
  RasterSpec point;
  point.point = true;
  RasterSpec local;
  {
    OGRSpatialReference srs;
    srs.SetLocalCS("site grid");
    char* wkt = nullptr;
    srs.exportToWkt(&wkt);
    local.wkt = wkt;
    CPLFree(wkt);
  }
  const Case cases[] = {
      {"raw", raw, "RAW", "RAW", 1, 0.0},
      {"utm_zone_5_without_code", utm5, "NUTM 5", "Fixture datum", 2, 0.0},
      {"utm_south_without_code", south, "SUTM33", "Fixture datum", 2, 0.0},
      {"point_registration", point, "EPSG:32611", "WGS84", 2, 0.5},
      {"local", local, "LOCAL", "WGS84", 2, 0.0},
  };
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Files are numbered rather than named after the case, so each row gets its own file in the
    // shared folder.
    GridHeader h = HeaderOf(MakeRaster(dir + "/" + std::to_string(i++) + ".tif", c.spec));
    EXPECT_EQ(h.projection, c.projection);
    EXPECT_EQ(h.datum, c.datum);
    EXPECT_EQ(h.coord_type, c.coord_type);
    EXPECT_DOUBLE_EQ(h.reg_x, c.reg);
    EXPECT_DOUBLE_EQ(h.reg_y, c.reg);
  }
}

TEST_F(GdalAccess, HeaderOfGeographicRotatedAndTypedRasters) {
  const std::string dir = FreshFolder("kinds");
  // A north-up raster of quarter-degree cells starting at 140 east, 30 south.
  RasterSpec geo;
  geo.wkt = grid_test::WktOfEpsg(4326);
  geo.gt[0] = 140.0;
  geo.gt[1] = 0.25;
  geo.gt[3] = -30.0;
  geo.gt[5] = -0.25;
  GridHeader g = HeaderOf(MakeRaster(dir + "/geo.tif", geo));
  // Without the engine's names for the code the datum stays unnamed, so the
  // geographic names apply.
  EXPECT_EQ(g.projection, "GEODETIC");
  EXPECT_EQ(g.datum, "WGS 84");
  EXPECT_EQ(g.units, "natural");
  EXPECT_DOUBLE_EQ(g.units_factor, 1.0);
  EXPECT_NEAR(g.cell_x, 0.25, 1e-12);
  EXPECT_NEAR(g.origin_x, 140.0, 1e-9);

  RasterSpec rotated;
  // Rotates the 2 m grid by 0.3 radians. Each cell size must come back as the length of its column
  // of the transform, the root of (2 cos a)² + (2 sin a)² = 2, and the rotation with its sign
  // reversed, -0.3.
  const double a = 0.3;
  rotated.gt[1] = 2.0 * std::cos(a);
  rotated.gt[2] = 2.0 * std::sin(a);
  rotated.gt[4] = 2.0 * std::sin(a);
  rotated.gt[5] = -2.0 * std::cos(a);
  GridHeader r = HeaderOf(MakeRaster(dir + "/rot.tif", rotated));
  EXPECT_NEAR(r.rotation, -a, 1e-12);
  EXPECT_NEAR(r.cell_x, 2.0, 1e-12);
  EXPECT_NEAR(r.cell_y, 2.0, 1e-12);

  struct TypeCase {
    GDALDataType type;
    int32_t cell_type;
    int32_t bytes;
  };
  // Each GDAL type with the engine's cell type and cell size in bytes. A NoData value of 3 can be
  // stored exactly in all six, so one expectation serves every row.
  const TypeCase types[] = {{GDT_UInt16, 3, 2}, {GDT_Int16, 6, 2},   {GDT_UInt32, 4, 4},
                            {GDT_Int32, 7, 4},  {GDT_Float32, 8, 4}, {GDT_Float64, 9, 8}};
  for (const auto& t : types) {
    SCOPED_TRACE(GDALGetDataTypeName(t.type));
    RasterSpec s;
    s.bands = 1;
    s.type = t.type;
    s.has_nodata = true;
    s.nodata = 3;
    GridHeader h = HeaderOf(MakeRaster(dir + "/" + GDALGetDataTypeName(t.type) + ".tif", s));
    EXPECT_EQ(h.cell_type, t.cell_type);
    EXPECT_EQ(h.cell_bytes, t.bytes);
    EXPECT_TRUE(h.null_set);
    EXPECT_DOUBLE_EQ(h.null_value, 3.0);
    // A single band without a palette is named as grey instead of red, green and blue.
    EXPECT_EQ(h.band_names, std::vector<std::string>{"Grey Layer"});
  }
}

// A palette file stores one index per cell, yet both the header and the reader present three
// colour bands.
TEST_F(GdalAccess, PalettedImageReportsRgbAndReadsExpanded) {
  RasterSpec s;
  s.paletted = true;
  s.has_nodata = true;
  s.nodata = 2;  // palette entry 2 is grey 7
  const std::string path = MakeRaster(FreshFolder("palette") + "/p.tif", s);
  GridHeader h = HeaderOf(path);
  EXPECT_EQ(h.bands, 3);
  EXPECT_EQ(h.band_names, (std::vector<std::string>{"Red Layer", "Green Layer", "Blue Layer"}));
  // The NoData value of the file is an index; the header must give the colour behind it. Entry 2
  // has 7 in all three components, so one number can stand for every band.
  EXPECT_DOUBLE_EQ(h.null_value, 7.0);

  CMVLGDALDataset ds;
  ds.Open(path);
  ASSERT_TRUE(ds.paletted);
  std::vector<uint8_t> r(size_t{40} * 2), g(size_t{40} * 2), b(size_t{40} * 2);
  uint8_t* bufs[] = {r.data(), g.data(), b.data()};
  std::string message;
  ASSERT_EQ(ReadWholeLines(ds, {0, 1, 2}, 1, 0, 40, 5, 2, bufs, message), MVL_OK) << message;
  const uint8_t red[4] = {10, 200, 7, 0}, green[4] = {20, 100, 7, 255}, blue[4] = {30, 50, 7, 0};
  for (int l = 0; l < 2; ++l)
    for (int c = 0; c < 40; ++c) {
      // The fixture's index is (cell + line) mod 4, and the 5 is the first line read. Cell 0 of
      // the first line thus has index 1 and must read 200, 100, 50.
      const int idx = (c + 5 + l) % 4;
      ASSERT_EQ(r[l * 40 + c], red[idx]);
      ASSERT_EQ(g[l * 40 + c], green[idx]);
      ASSERT_EQ(b[l * 40 + c], blue[idx]);
    }
  // Only the green component asked for: the one buffer gets green.
  std::vector<uint8_t> only(40);
  uint8_t* one[] = {only.data()};
  ASSERT_EQ(ReadWholeLines(ds, {1}, 1, 0, 40, 0, 1, one, message), MVL_OK) << message;
  EXPECT_EQ(only[1], green[1]);
}

TEST_F(GdalAccess, ZeroBandDatasetIsRefused) {
  // The MEM driver can create a dataset with no bands at all, which gives this case without a
  // damaged file on disk.
  GDALDatasetH ds = GDALCreate(GDALGetDriverByName("MEM"), "", 4, 4, 0, GDT_Byte, nullptr);
  ASSERT_NE(ds, nullptr);
  GridHeader h;
  std::string message;
  EXPECT_EQ(FillGridHeader(ds, "empty", DefaultNaming(), h, message), MVL_E_TRANSLATOR);
  // The trailing blank is part of the message, and the comparison is exact.
  EXPECT_EQ(message, "Dataset has 0 bands. Please verify that the dataset is correct. ");
  GDALClose(ds);
}

TEST_F(GdalAccess, BilHeaderPathOpensItsDataFile) {
  RasterSpec s;
  s.driver = "EHdr";
  s.bands = 1;
  const std::string dir = FreshFolder("bil");
  MakeRaster(dir + "/grid.bil", s);
  // The user may name the header file, but GDAL opens the data file beside it, so the name is
  // translated before the open.
  EXPECT_EQ(GdalNameOf(dir + "/grid.hdr"), dir + "/grid.bil");
  GridHeader h = HeaderOf(dir + "/grid.hdr");
  EXPECT_EQ(h.cells, 40);
  // Capability 0, where the GeoTIFF fixture has 1: for such files TranslatorGetDatasetHeader
  // leaves exact_windows and no_overviews at 0.
  EXPECT_EQ(h.caps, 0);
}

TEST_F(GdalAccess, ResampledReadsMatchGdalAcrossChunks) {
  // 4096 cells x 3 bands: about 85 lines make 1 MiB, so chunks are 128
  // lines and 300 lines need three of them.
  RasterSpec s;
  s.cells = 4096;
  s.lines = 300;
  const std::string path = MakeRaster(FreshFolder("chunks") + "/big.tif", s);
  struct Case {
    const char* name;
    int first_cell, first_line, last_cell, last_line, out_w, out_h;
  };
  // First and last positions are inclusive. The window case is 3999 - 100 + 1 = 3900 cells by 288
  // - 17 + 1 = 272 lines, read unscaled but away from the origin; the decimated one brings 4088 x
  // 296 down to 512 x 37, or 8 lines to one.
  const Case cases[] = {
      {"full_resolution", 0, 0, 4095, 299, 4096, 300},
      {"window", 100, 17, 3999, 288, 3900, 272},
      {"decimated", 8, 4, 4095, 299, 512, 37},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CMVLGDALDataset ds;
    ds.Open(path);
    std::string message;
    ASSERT_EQ(SetupResample(ds, c.first_cell, c.first_line, c.last_cell, c.last_line, c.out_w, c.out_h, 1, 2, message),
              MVL_OK);
    std::vector<uint8_t> b2(static_cast<size_t>(c.out_w)), b0(static_cast<size_t>(c.out_w));
    // Buffers follow the order of the band list {2, 0}, not the file's order. Band indices count
    // from 0 here and from 1 in GDAL, so they are compared with GDAL's bands 3 and 1.
    uint8_t* bufs[] = {b2.data(), b0.data()};
    std::vector<uint8_t> got2, got0;
    for (int l = 0; l < c.out_h; ++l) {
      // Lines come strictly in sequence, with no line number passed. Every chunk border is
      // therefore crossed by the reader itself, and a line lost or repeated there would shift all
      // that follows.
      ASSERT_EQ(ReadResampledLine(ds, {2, 0}, 1, bufs, message), MVL_OK) << message;
      got2.insert(got2.end(), b2.begin(), b2.end());
      got0.insert(got0.end(), b0.begin(), b0.end());
    }
    const int w = c.last_cell - c.first_cell + 1, h = c.last_line - c.first_line + 1;
    if (c.out_h == h) {
      EXPECT_EQ(got2, GdalWindow(path, 3, c.first_cell, c.first_line, w, h, c.out_w, c.out_h));
      EXPECT_EQ(got0, GdalWindow(path, 1, c.first_cell, c.first_line, w, h, c.out_w, c.out_h));
    } else {
      // Decimated: one chunk covers the window, read at the output size.
      ASSERT_LE(c.out_h, ds.rows_per_chunk);
      EXPECT_EQ(got2, GdalWindow(path, 3, c.first_cell, c.first_line, w, h, c.out_w, c.out_h));
    }
    EXPECT_NE(ReadResampledLine(ds, {2, 0}, 1, bufs, message), MVL_OK);  // past the window
  }
}

TEST_F(GdalAccess, ReadsRefuseBadBandsSizesAndEmptyWindows) {
  const std::string path = MakeRaster(FreshFolder("bad") + "/a.tif", RasterSpec{});
  CMVLGDALDataset ds;
  ds.Open(path);
  std::string message;
  std::vector<uint8_t> buf(4096);
  // All three entries share one buffer larger than any request below, because these calls are
  // judged by their return code and not by the data.
  uint8_t* bufs[] = {buf.data(), buf.data(), buf.data()};
  // Bands count from 0, so 3 is the first one past a three-band file.
  EXPECT_EQ(ReadWholeLines(ds, {3}, 1, 0, 40, 0, 1, bufs, message), MVL_E_TRANSLATOR);
  EXPECT_EQ(ReadWholeLines(ds, {0}, 2, 0, 20, 0, 1, bufs, message), MVL_E_TRANSLATOR);  // wrong cell size
  EXPECT_EQ(ReadWholeLines(ds, {0}, 1, 0, 41, 0, 1, bufs, message), MVL_E_TRANSLATOR);
  EXPECT_EQ(ReadWholeLines(ds, {0}, 1, 0, 40, 29, 2, bufs, message), MVL_E_TRANSLATOR);
  // An output width of 0 is refused at set-up, before any line is read.
  EXPECT_EQ(SetupResample(ds, 0, 0, 39, 29, 0, 10, 1, 1, message), MVL_E_TRANSLATOR);
  EXPECT_EQ(message, "Invalid dataset extents.");
  // An object that was not opened has a null handle, which must give an error and not a call into
  // GDAL.
  CMVLGDALDataset none;
  EXPECT_EQ(ReadWholeLines(none, {0}, 1, 0, 1, 0, 1, bufs, message), MVL_E_TRANSLATOR);
  EXPECT_EQ(message, "NULL pointer to GDAL handle in dataset structure.");
}

TEST(GridportColour, YCbCrConvertsWithTruncation) {
  struct Case {
    uint8_t y, cb, cr, r, g, b;
  };
  // R = (Y-16)1.164 + (Cr-128)1.596; G = (Y-16)1.164 - (Cr-128)0.813 -
  // (Cb-128)0.392 + 0.5; B = (Y-16)1.164 + (Cb-128)2.017 + 0.5; clamped.
  const Case cases[] = {
      {16, 128, 128, 0, 0, 0},
      {235, 128, 128, 254, 255, 255},
      {100, 90, 200, 212, 54, 21},
      {50, 250, 10, 0, 88, 255},
  };
  // The second row shows the rounding: 219 x 1.164 = 254.916 is cut to 254 for red, which has no
  // 0.5 added, while green and blue reach 255. In the third row red is 97.776 + 114.912 = 212.688,
  // cut to 212. The last row runs past both ends and is clamped to 0 and 255.
  for (const auto& c : cases) {
    uint8_t y = c.y, cb = c.cb, cr = c.cr;
    // Converts in place: the Y, Cb and Cr buffers hold red, green and blue afterwards.
    ConvertYCbCr(&y, &cb, &cr, 1);
    EXPECT_EQ(y, c.r);
    EXPECT_EQ(cb, c.g);
    EXPECT_EQ(cr, c.b);
  }
}

TEST_F(GdalAccess, PoolReusesUpToItsLimitAndNoticesChangedFiles) {
  const std::string path = MakeRaster(FreshFolder("pool") + "/a.tif", RasterSpec{});
  DatasetPool& pool = DatasetPool::Instance();
  // The pool is one object for the whole process, so what earlier tests left in it is dropped
  // first.
  pool.Clear();
  std::vector<std::unique_ptr<CMVLGDALDataset>> open;
  // All are held at the same time, so none can be reused and each Acquire has to open another
  // dataset: one more than the pool keeps for a name.
  for (size_t i = 0; i < DatasetPool::kPerName + 1; ++i) open.push_back(pool.Acquire(path));
  for (auto& d : open) pool.Release(std::move(d));
  EXPECT_EQ(pool.PooledCount(path), DatasetPool::kPerName);  // the 65th was closed

  auto reused = pool.Acquire(path);
  EXPECT_NE(reused->handle, nullptr);
  // The count covers datasets lying idle in the pool, so one fewer shows that the handle came out
  // of it and was not newly opened.
  EXPECT_EQ(pool.PooledCount(path), DatasetPool::kPerName - 1);
  pool.Release(std::move(reused));

  // Rewrite the file with another size and a later time: pooled datasets of
  // the old contents are not handed out.
  RasterSpec other;
  other.cells = 17;
  MakeRaster(path, other);
  struct utimbuf later {};
  // Set 100 seconds ahead, so that the file's time differs even when the rewrite falls in the same
  // second as the first version.
  later.actime = later.modtime = time(nullptr) + 100;
  utime(path.c_str(), &later);
  auto fresh = pool.Acquire(path);
  ASSERT_NE(fresh->handle, nullptr);
  // A width of 17 can come from the new file alone; a stale handle would still report 40.
  EXPECT_EQ(GDALGetRasterXSize(fresh->handle), 17);
  // The outdated datasets were dropped altogether, not merely passed over, and the fresh one is in
  // use and so not counted.
  EXPECT_EQ(pool.PooledCount(path), 0u);
  pool.Release(std::move(fresh));
  EXPECT_EQ(pool.PooledCount(path), 1u);

  // Shutdown closes what is pooled and frees the pool; the next use starts
  // an empty one.
  DatasetPool::Shutdown();
  EXPECT_EQ(DatasetPool::Instance().PooledCount(path), 0u);
}

TEST_F(GdalAccess, PoolServesConcurrentReaders) {
  const std::string path = MakeRaster(FreshFolder("pool_threads") + "/a.tif", RasterSpec{});
  std::vector<std::thread> threads;
  threads.reserve(4);
  // Threads count their failures here and the main thread checks the sum once, after all have been
  // joined.
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        auto ds = DatasetPool::Instance().Acquire(path);
        std::vector<uint8_t> line(40);
        uint8_t* bufs[] = {line.data()};
        std::string message;
        // Gives the threads different but overlapping lines: thread 3 at step 19 reads (21 + 19)
        // mod 30 = 10. Threads 0 and 3 also share band 0, so equal requests can meet.
        const int l = (t * 7 + i) % 30;
        // The value is compared only after a successful read. It depends on band, cell and line,
        // so data mixed up between two threads would show.
        if (ReadWholeLines(*ds, {t % 3}, 1, 0, 40, l, 1, bufs, message) != MVL_OK || line[5] != ValueOf(t % 3, 5, l))
          ++wrong;
        DatasetPool::Instance().Release(std::move(ds));
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  // Every thread holds one dataset at a time, so no more than four are ever needed at once and no
  // more can end up in the pool.
  EXPECT_LE(DatasetPool::Instance().PooledCount(path), 4u);
  DatasetPool::Instance().Clear();
}

TEST(GridportWriterText, NitfCornersAndTarget) {
  // 100 - 100 / 4 = 75, and a ratio of 1 gives 100 - 100 = 0.
  EXPECT_EQ(TargetOption(4), "75.000000");
  EXPECT_EQ(TargetOption(1), "0.000000");
  // The option keeps its '.' under a decimal-comma locale (made by
  // scripts/setup-deps.sh; a CI run without it fails).
  {
    // Copied into a string, because the text setlocale returns may be overwritten by the next
    // call.
    const std::string old = std::setlocale(LC_ALL, nullptr);
    const bool comma = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    const std::string target = TargetOption(3);
    // Put back before anything is checked, so that a failure cannot leave the comma locale to
    // later tests.
    std::setlocale(LC_ALL, old.c_str());
    const char* ci = std::getenv("CI");
    if (comma) {
      EXPECT_EQ(target, "66.666667");
    } else if (ci && std::string(ci) == "true") {
      ADD_FAILURE() << "the locale de_DE.UTF-8 is missing (scripts/setup-deps.sh makes it)";
    }
  }
  Corner geo[4] = {{151.25, -33.5}, {151.5, -33.5}, {151.5, -33.75}, {151.25, -33.75}};
  std::string g = GeographicIgeolo(geo);
  // Four corners of 15 characters each, so the third corner starts at 30.
  ASSERT_EQ(g.size(), 60u);
  // Latitude comes first although Corner holds x first: 33.5 south is 33 degrees 30 minutes 0
  // seconds. Numbers are padded with blanks and not zeros, hence " 0" for the seconds.
  EXPECT_EQ(g.substr(0, 15), "3330 0S15115 0E");
  EXPECT_EQ(g.substr(30, 15), "3345 0S15130 0E");
  // Seconds that round to 60 carry into the minutes and degrees.
  Corner carry[4] = {{-0.9999999, 10.9999999}, {0, 0}, {0, 0}, {0, 0}};
  // 10.9999999 degrees is 10° 59' 59.9996", which rounds to 60 seconds and must become 11 0 0
  // rather than 10 59 60.
  EXPECT_EQ(GeographicIgeolo(carry).substr(0, 15), "11 0 0N  1 0 0W");
  // Latitudes beyond the pole fold back, longitudes wrap.
  Corner wrap[4] = {{190.0, 100.0}, {0, 0}, {0, 0}, {0, 0}};
  // Latitude 100 folds to 180 - 100 = 80 north; longitude 190 wraps to 190 - 360 = -170, written
  // as 170 west.
  EXPECT_EQ(GeographicIgeolo(wrap).substr(0, 15), "80 0 0N170 0 0W");
  Corner utm[4] = {{500000.4, 4000000.6}, {500100, 4000000}, {500100, 3999900}, {500000, 3999900}};
  // Coordinates are rounded to whole metres, 500000.4 down and 4000000.6 up to 4000001, and follow
  // the blank-padded zone without separators.
  EXPECT_EQ(UtmIgeolo(" 5", utm).substr(0, 15), " 55000004000001");
}

TEST(GridportWriterSrs, SpatialReferencesOfTheOutputCases) {
  WriteRequest req;
  std::string wkt, message;
  double lu = 0;
  // The cases share one request and change it step by step, so their order matters: each relies on
  // the fields set before it.
  req.projection = "LOCAL";
  ASSERT_EQ(GeoTiffWkt(req, wkt, lu, message), MVL_OK);
  EXPECT_NE(wkt.find("LOCAL_CS[\"LOCAL\""), std::string::npos);

  req.projection = "NUTM11";
  req.datum = "NAD83";
  // No EPSG code is set yet, so zone and hemisphere can only come from the name NUTM11.
  ASSERT_EQ(GeoTiffWkt(req, wkt, lu, message), MVL_OK);
  OGRSpatialReference srs;
  srs.importFromWkt(wkt.c_str());
  int north = 0;
  EXPECT_EQ(srs.GetUTMZone(&north), 11);
  EXPECT_TRUE(north);
  EXPECT_NE(wkt.find("NAD83"), std::string::npos);

  req.projection = "EPSG:2992";
  req.epsg = 2992;
  ASSERT_EQ(GeoTiffWkt(req, wkt, lu, message), MVL_OK);
  // EPSG:2992 is defined in feet. The reference must come out without its authority codes and in
  // metres: a false easting of 1312335.958 ft x 0.3048 is 400000 m, and the linear unit is 1.
  EXPECT_EQ(wkt.find("AUTHORITY["), std::string::npos);
  EXPECT_NE(wkt.find("400000.0000"), std::string::npos);
  EXPECT_DOUBLE_EQ(lu, 1.0);

  req.epsg = 0;
  req.projection = "MYTM";
  req.have_mapvale = false;
  // A name that is neither LOCAL nor UTM and has no code needs the parameter files under MAPVALE.
  // With that unset, the message is the bare name of the variable.
  EXPECT_EQ(GeoTiffWkt(req, wkt, lu, message), MVL_E_ENV);
  EXPECT_EQ(message, "MAPVALE");

  // A parameter file line: name, false northing, false easting, scale,
  // central meridian and latitude of origin in radians.
  const std::string base = FreshFolder("mapvale");
  std::filesystem::create_directories(base + "/PROJ_DATA");
  // The first line must be passed over, and the wanted entry matched without regard to case and
  // with a comma after its name. The meridian is in radians, 147 degrees being about 2.5656, and
  // 17 digits keep it exact enough for the 1e-9 check below.
  std::ofstream(base + "/PROJ_DATA/tranmerc.dat")
      << std::setprecision(17) << "OTHER 1 2 3 4 5\nmytm,10000000 500000 0.9996 " << 147.0 * M_PI / 180.0 << " 0\n";
  req.have_mapvale = true;
  req.mapvale = base;
  req.datum = "WGS84";
  ASSERT_EQ(GeoTiffWkt(req, wkt, lu, message), MVL_OK);
  OGRSpatialReference tm;
  tm.importFromWkt(wkt.c_str());
  EXPECT_NEAR(tm.GetNormProjParm(SRS_PP_CENTRAL_MERIDIAN), 147.0, 1e-9);
  EXPECT_NEAR(tm.GetNormProjParm(SRS_PP_FALSE_NORTHING), 10000000.0, 1e-6);
  EXPECT_NEAR(tm.GetNormProjParm(SRS_PP_SCALE_FACTOR), 0.9996, 1e-12);
}

namespace {

// A small request that OpenWriter accepts as it stands; the refusal tests spoil one field at a
// time. The target ratio is 1 because 0 is refused for NITF.
WriteRequest SmallRequest(const std::string& path, bool nitf) {
  WriteRequest req;
  req.nitf = nitf;
  req.path = path;
  req.cells = 24;
  req.lines = 10;
  req.output_kind = 1;
  req.selected_bands = 3;
  req.target_ratio = 1;
  req.byte_order = 1;
  req.projection = "NUTM11";
  req.datum = "WGS84";
  req.origin_x = 500000;
  req.origin_y = 4000000;
  req.cell_x = req.cell_y = 2.0;
  req.corners_ok = true;
  // Centres of the corner cells, not outer edges: with 2 m cells, x runs from 500001 to 500000 +
  // 23.5 x 2 = 500047 and y from 3999999 to 4000000 - 9.5 x 2 = 3999981.
  const Corner corners[4] = {{500001, 3999999}, {500047, 3999999}, {500047, 3999981}, {500001, 3999981}};
  std::copy(corners, corners + 4, req.corners);
  return req;
}

// Writes the fixture values in blocks of `block` lines.
int WriteAll(CMVLGDALDataset& ds, const WriteRequest& req, int block, std::string& message) {
  std::vector<std::vector<uint8_t>> bands(3, std::vector<uint8_t>(static_cast<size_t>(req.cells * block)));
  for (int l0 = 0; l0 < req.lines; l0 += block) {
    // The last block may be short: 10 lines in blocks of 4 go out as 4, 4 and 2, with the tail of
    // the buffers unused.
    const int n = std::min(block, req.lines - l0);
    for (int b = 0; b < 3; ++b)
      for (int l = 0; l < n; ++l)
        for (int c = 0; c < req.cells; ++c)
          bands[b][static_cast<size_t>(l) * static_cast<size_t>(req.cells) + static_cast<size_t>(c)] =
              ValueOf(b, c, l0 + l);
    uint8_t* bufs[] = {bands[0].data(), bands[1].data(), bands[2].data()};
    int rc = WriteLines(ds, bufs, n, 1, message);
    if (rc != MVL_OK) return rc;
  }
  return MVL_OK;
}

}  // namespace

TEST_F(GdalAccess, WritesGeoTiffAndNitfThatReadBackEqual) {
  const std::string dir = FreshFolder("write");
  for (bool nitf : {false, true}) {
    // Single lines and blocks of 4, which do not divide the 10 lines evenly, must give the same
    // file.
    for (int block : {1, 4}) {
      const std::string path = dir + "/out" + std::to_string(block) + (nitf ? ".ntf" : ".tif");
      SCOPED_TRACE(path);
      WriteRequest req = SmallRequest(path, nitf);
      CMVLGDALDataset ds;
      std::string message;
      ASSERT_EQ(OpenWriter(ds, req, message), MVL_OK) << message;
      EXPECT_FALSE(std::filesystem::exists(path));  // not before it is complete
      ASSERT_EQ(WriteAll(ds, req, block, message), MVL_OK) << message;
      ASSERT_EQ(FinishWriter(ds, message), MVL_OK) << message;
      ASSERT_TRUE(std::filesystem::exists(path));
      for (int b = 0; b < 3; ++b) {
        std::vector<uint8_t> want;
        for (int l = 0; l < req.lines; ++l)
          for (int c = 0; c < req.cells; ++c) want.push_back(ValueOf(b, c, l));
        // Exact equality also for NITF, so compression at target ratio 1 has to be lossless.
        EXPECT_EQ(GdalWindow(path, b + 1, 0, 0, req.cells, req.lines, req.cells, req.lines), want) << "band " << b;
      }
      GDALDatasetH back = GDALOpen(path.c_str(), GA_ReadOnly);
      ASSERT_NE(back, nullptr);
      if (nitf) {
        // C8 is NITF's code for JPEG 2000, and coordinate type N stands for UTM on the northern
        // hemisphere.
        EXPECT_STREQ(GDALGetMetadataItem(back, "NITF_IC", nullptr), "C8");
        EXPECT_STREQ(GDALGetMetadataItem(back, "NITF_ICORDS", nullptr), "N");
      } else {
        double gt[6];
        ASSERT_EQ(GDALGetGeoTransform(back, gt), CE_None);
        EXPECT_DOUBLE_EQ(gt[0], 500000.0);
        EXPECT_DOUBLE_EQ(gt[5], -2.0);
        OGRSpatialReference srs(GDALGetProjectionRef(back));
        EXPECT_EQ(srs.GetUTMZone(), 11);
      }
      GDALClose(back);
    }
  }
}

TEST_F(GdalAccess, NitfWithGeographicCornersReadsBackPlaced) {
  const std::string path = FreshFolder("write_geo") + "/geo.ntf";
  WriteRequest req = SmallRequest(path, true);
  req.projection = "GEODETIC";
  req.geodetic = true;
  // Cell centres of a 24 x 10 image of 0.01 degree cells from (150.0, -33.5).
  const Corner corners[4] = {{150.005, -33.505}, {150.235, -33.505}, {150.235, -33.595}, {150.005, -33.595}};
  // Replaces the UTM corners of SmallRequest. They have to agree with the geodetic flag, which
  // selects the form of the corner text.
  std::copy(corners, corners + 4, req.corners);
  CMVLGDALDataset ds;
  std::string message;
  ASSERT_EQ(OpenWriter(ds, req, message), MVL_OK) << message;
  ASSERT_EQ(WriteAll(ds, req, 2, message), MVL_OK) << message;
  ASSERT_EQ(FinishWriter(ds, message), MVL_OK) << message;
  GDALDatasetH back = GDALOpen(path.c_str(), GA_ReadOnly);
  ASSERT_NE(back, nullptr);
  EXPECT_STREQ(GDALGetMetadataItem(back, "NITF_ICORDS", nullptr), "G");
  double gt[6];
  ASSERT_EQ(GDALGetGeoTransform(back, gt), CE_None);
  // Corners are whole seconds: positions agree to half a second.
  EXPECT_NEAR(gt[0] + 0.5 * gt[1], 150.005, 0.5 / 3600);
  EXPECT_NEAR(gt[3] + 0.5 * gt[5], -33.505, 0.5 / 3600);
  GDALClose(back);
}

// Every block uses its own file name in one folder, so the listing at the end shows which requests
// left something behind.
TEST_F(GdalAccess, WriterRefusesBadRequestsAndLeavesNoPartialFile) {
  const std::string dir = FreshFolder("write_bad");
  std::string message;
  {
    WriteRequest req = SmallRequest(dir + "/zero.ntf", true);
    req.target_ratio = 0;
    CMVLGDALDataset ds;
    EXPECT_EQ(OpenWriter(ds, req, message), MVL_E_TRANSLATOR);
    // Finishing is required after a failed open too, as the dataset is already set up for writing
    // and this is what removes its traces.
    FinishWriter(ds, message);
  }
  {
    WriteRequest req = SmallRequest(dir + "/kind2.ntf", true);
    req.output_kind = 2;
    CMVLGDALDataset ds;
    EXPECT_EQ(OpenWriter(ds, req, message), MVL_E_TRANSLATOR);
    EXPECT_EQ(message, "GDAL translator only supports output to Greyscale, RGB or Multiband images.");
    FinishWriter(ds, message);
  }
  {
    WriteRequest req = SmallRequest(dir + "/order.ntf", true);
    req.byte_order = 7;
    CMVLGDALDataset ds;
    EXPECT_EQ(OpenWriter(ds, req, message), MVL_E_TRANSLATOR);
    EXPECT_EQ(message, "Error writing to file, unknown byte order");
    FinishWriter(ds, message);
  }
  {
    WriteRequest req = SmallRequest(dir + "/nad27.ntf", true);
    req.datum = "NAD27";
    req.corners_ok = true;
    CMVLGDALDataset ds;
    ASSERT_EQ(OpenWriter(ds, req, message), MVL_OK);
    // For this datum the writer goes ahead without stating a coordinate type, so the image is
    // saved but not placed.
    for (const auto& o : ds.copy_options) EXPECT_EQ(o.find("ICORDS"), std::string::npos) << o;
    ASSERT_EQ(WriteAll(ds, req, 5, message), MVL_OK);
    std::vector<uint8_t> extra(size_t{24} * 3);
    uint8_t* bufs[] = {extra.data(), extra.data(), extra.data()};
    EXPECT_EQ(WriteLines(ds, bufs, 1, 1, message), MVL_E_TRANSLATOR);  // past the last line
    // The refused extra line does not spoil the output: all ten lines are there, so it is still
    // completed.
    ASSERT_EQ(FinishWriter(ds, message), MVL_OK);
  }
  {
    WriteRequest req = SmallRequest(dir + "/cut.tif", false);
    CMVLGDALDataset ds;
    ASSERT_EQ(OpenWriter(ds, req, message), MVL_OK);
    std::vector<uint8_t> line(24);
    uint8_t* bufs[] = {line.data(), line.data(), line.data()};
    ASSERT_EQ(WriteLines(ds, bufs, 1, 1, message), MVL_OK);
    // Ending early is not an error in itself: the call succeeds, but the incomplete output is
    // removed instead of taking its name.
    ASSERT_EQ(FinishWriter(ds, message), MVL_OK);  // closed after 1 of 10 lines
  }
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir)) left.push_back(e.path().filename().string());
  // Of the five requests one was completed, and neither partial nor temporary files of the others
  // remain. With a single expected name, the order of the directory listing does not matter.
  EXPECT_EQ(left, std::vector<std::string>{"nad27.ntf"});
}
