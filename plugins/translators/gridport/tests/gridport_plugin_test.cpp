// Gridport.so as the engine loads it: entry points found by name, called in
// the engine's order with the engine's records.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <mapvale/owners.h>
#include <mapvale/translator.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "grid_fixtures.h"
#include "translator_loader.h"

using grid_test::FreshFolder;
using grid_test::GdalWindow;
using grid_test::MakeRaster;
using grid_test::RasterSpec;
using grid_test::ValueOf;

namespace {

// Holds the library handle and one slot per entry point the tests call. The slots stay null until
// the fixture's SetUp fills them by exported name, so the tests reach the plugin only through its
// C interface and never link to its functions.
struct Gridport {
  void* handle = nullptr;
  TranslatorGetInfoExFn get_info_ex = nullptr;
  TranslatorGetFileAttrsFn get_file_attrs = nullptr;
  TranslatorGetDatasetHeaderFn get_header = nullptr;
  TranslatorOpenDatasetReadFn open_read = nullptr;
  TranslatorOpenDatasetReadResampleFn open_resample = nullptr;
  TranslatorReadLinesFn read_lines = nullptr;
  TranslatorOpenDatasetWriteFn open_write = nullptr;
  TranslatorWriteLinesFn write_lines = nullptr;
  TranslatorGetFileSizeFn file_size = nullptr;
  TranslatorReadPointFn read_point = nullptr;
  TranslatorCloseDatasetFn close = nullptr;

  // F is deduced from the slot, so the compiler cannot notice a name paired with a slot of another
  // signature. Keep each name and slot type in step by hand.
  template <class F>
  void Bind(const char* name, F& fn) {
    translator_test::Bind(handle, name, fn);
  }
};

// The function-local static loads the library on the first call and shares it among the tests. The
// record is never deleted, so the pointers stay usable until the process ends; a failed load is
// kept too, as a null handle.
Gridport& Plugin() {
  static Gridport* g = [] {
    auto* p = new Gridport;
    p->handle = translator_test::OpenPlugin("Gridport");
    return p;
  }();
  return *g;
}

using HeaderPtr = mvl::HeaderPtr;

class GridportPlugin : public ::testing::Test {
 protected:
  // Runs before each test and binds the same shared slots again, which gives the same addresses.
  void SetUp() override {
    Gridport& g = Plugin();
    // A fatal failure here makes gtest skip the test body, so no test calls through an unbound
    // slot.
    ASSERT_NE(g.handle, nullptr) << dlerror();
    g.Bind("TranslatorGetInfoEx", g.get_info_ex);
    g.Bind("TranslatorGetFileAttrs", g.get_file_attrs);
    g.Bind("TranslatorGetDatasetHeader", g.get_header);
    g.Bind("TranslatorOpenDatasetRead", g.open_read);
    g.Bind("TranslatorOpenDatasetReadResample", g.open_resample);
    g.Bind("TranslatorReadLines", g.read_lines);
    g.Bind("TranslatorOpenDatasetWrite", g.open_write);
    g.Bind("TranslatorWriteLines", g.write_lines);
    g.Bind("TranslatorGetFileSize", g.file_size);
    g.Bind("TranslatorReadPoint", g.read_point);
    g.Bind("TranslatorCloseDataset", g.close);
    // The tests use GDAL themselves, to make the input files and to read the expected cells, so
    // its drivers must be registered before a test body starts.
    GDALAllRegister();
  }
  Gridport& g() { return Plugin(); }

  // Asks the plugin for the header of a path, with a fresh record each time. A wrong return code
  // is reported but not fatal, so the caller still gets the record, perhaps unfilled. Refusal
  // tests pass the code they want as `expect`.
  HeaderPtr Header(const std::string& path, int expect = MVL_OK) {
    HeaderPtr h(ka_dshdr());
    h->path = strsave(path.c_str());
    EXPECT_EQ(g().get_header(h.get(), path.c_str()), expect) << KVH_error_text();
    return h;
  }

  // Reads every line of the listed bands the way the engine does for the
  // dataset's caps: whole lines, or a resampled open at full size.
  std::vector<std::vector<uint8_t>> ReadAll(const std::string& path, DatasetHeader* h, std::vector<int32_t> bands) {
    TranslatorDataset ds{};
    ds.fd = -1;
    ds.path = strsave(path.c_str());
    ds.band_mode = 1;
    ds.nr_sel_bands = static_cast<int32_t>(bands.size());
    // Borrowed from the by-value parameter, which lives until this function returns and so
    // outlasts the close below.
    ds.sel_bands = bands.data();
    ds.cell_bytes = h->cell_bytes;
    ds.first_cell = 0;
    ds.nr_cells = h->cells;
    ds.first_line = 0;
    ds.nr_lines = h->lines;
    // The resampled open gets the same header twice, as source and as view, so the output size
    // equals the file's size and no cell is skipped or repeated.
    int rc = h->caps ? g().open_resample(&ds, h, h) : g().open_read(&ds, h);
    EXPECT_EQ(rc, MVL_OK) << KVH_error_text();
    const size_t line = static_cast<size_t>(h->cells) * static_cast<size_t>(h->cell_bytes);
    // Zero-filled, one buffer per selected band: 40 cells of 1 byte by 30 lines gives 1,200 bytes.
    // After a failed open the zeros are returned, and the caller's comparison shows it as well.
    std::vector<std::vector<uint8_t>> out(bands.size(), std::vector<uint8_t>(line * static_cast<size_t>(h->lines)));
    if (rc == MVL_OK) {
      for (int32_t l = 0; l < h->lines; ++l) {
        std::vector<uint8_t*> ptrs;
        ptrs.reserve(out.size());
        for (auto& b : out) ptrs.push_back(b.data() + line * static_cast<size_t>(l));
        EXPECT_EQ(g().read_lines(&ds, ptrs.data(), l, 1), MVL_OK) << KVH_error_text();
      }
    }
    // Called even when the open failed: close has to accept a dataset with nothing open.
    EXPECT_EQ(g().close(&ds), MVL_OK);
    // A pointer left behind would let a second close or a late read use a freed object.
    EXPECT_EQ(ds.priv, nullptr);
    safe_free(ds.path);
    return out;
  }
};

// A null name becomes an empty string, since building a std::string from null is undefined.
std::vector<std::string> Names(const DatasetHeader* h) {
  std::vector<std::string> out;
  out.reserve(static_cast<size_t>(h->nr_bands));
  for (int i = 0; i < h->nr_bands; ++i) out.emplace_back(h->bands[i].name ? h->bands[i].name : "");
  return out;
}

}  // namespace

TEST_F(GridportPlugin, ListsElevenFormatsEndingWithNull) {
  translator_test::InfoList list;
  ASSERT_EQ(g().get_info_ex(list.Out()), MVL_OK);
  ASSERT_NE(list.get(), nullptr);
  // The list carries no count; its end is the null entry, so this index is also the number of
  // formats.
  int n = 0;
  while (list[n]) ++n;
  EXPECT_EQ(n, 11);
  // The positions matter as well as the names: the write test takes entries 0 and 3 as its output
  // formats.
  EXPECT_STREQ(list[0]->format_name, "National Imagery Transmission Format");
  EXPECT_EQ(list[0]->mode, 3);
  EXPECT_EQ(list[0]->feature_query.can_write, 1);
  EXPECT_STREQ(list[3]->format_name, "GeoTIFF/TIFF");
  EXPECT_STREQ(list[3]->extensions, ".tiff;.tif");
  EXPECT_EQ(list[3]->mode, 3);
  EXPECT_STREQ(list[7]->extensions, ".dt0;.dt1;.dt2;.dt3;.dt4;.dt5");
  for (int i = 0; i < n; ++i) {
    SCOPED_TRACE(list[i]->format_name);
    EXPECT_STREQ(list[i]->version, "1.10.1");
    // An entry of mode 1 must not offer writing, while entry 0, of mode 3, must.
    if (list[i]->mode == 1) {
      EXPECT_EQ(list[i]->feature_query.can_write, 0);
    }
  }
}

TEST_F(GridportPlugin, RecognisesItsFilesAndLeavesOthersQuietly) {
  const std::string dir = FreshFolder("attrs");
  MakeRaster(dir + "/a.tif", RasterSpec{});
  RasterSpec jpeg;
  jpeg.driver = "JPEG";
  MakeRaster(dir + "/a.jpg", jpeg);
  // The contents are a valid TIFF, so a refusal can only come from the extension.
  std::filesystem::copy_file(dir + "/a.tif", dir + "/tif_named.doq");
  // Each temporary stream closes at the end of its statement, so the text is on disk before the
  // plugin looks at the file.
  for (const char* junk : {"/a.sid", "/a.cit"}) std::ofstream(dir + junk) << "no reader for this here";
  RasterSpec grid;
  grid.bands = 1;
  grid.driver = "AAIGrid";
  MakeRaster(dir + "/a.asc", grid);
  grid.driver = "HFA";
  MakeRaster(dir + "/a.img", grid);
  // The spec is reused, so the single band set for the grid formats also applies to the PNG.
  grid.driver = "PNG";
  grid.georeferenced = false;
  MakeRaster(dir + "/a.png", grid);
  struct Case {
    const char* name;
    std::string path;
    int code;
    // Compared only when the file is accepted; the 0 in the refused cases is never checked.
    int caps;
  };
  const Case cases[] = {
      {"geotiff", dir + "/a.tif", MVL_OK, 1},
      {"jpeg", dir + "/a.jpg", MVL_OK, 0},
      {"other_extension", dir + "/tif_named.doq", MVL_E_NOT_FORMAT, 0},
      {"missing_file", dir + "/missing.tif", MVL_E_NOT_FORMAT, 0},
      {"arcinfo_grid", dir + "/a.asc", MVL_OK, 0},
      {"hfa", dir + "/a.img", MVL_OK, 0},
      {"png", dir + "/a.png", MVL_OK, 0},
      // Formats offered whose readers this platform's GDAL lacks: not mine.
      {"mrsid_without_reader", dir + "/a.sid", MVL_E_NOT_FORMAT, 0},
      {"cit_without_reader", dir + "/a.cit", MVL_E_NOT_FORMAT, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HeaderPtr rec(ka_dshdr());
    // Drops any error left by an earlier call, which would otherwise be taken for one registered
    // by this refusal.
    KVH_clear_error();
    EXPECT_EQ(g().get_file_attrs(rec.get(), c.path.c_str()), c.code);
    if (c.code == MVL_OK) {
      EXPECT_EQ(rec->recognised, 1);
      EXPECT_EQ(rec->caps, c.caps);
    } else {
      EXPECT_EQ(KVH_error_code(), 0);  // "not mine" registers nothing
    }
  }
}

TEST_F(GridportPlugin, HeadersAndPixelsOfEachFormatMatchGdal) {
  const std::string dir = FreshFolder("formats");
  struct Case {
    const char* name;
    std::string file;  // made with GDAL
    // Empty when the engine opens the file GDAL made. For the ESRI grid the two differ: the plugin
    // gets grid.hdr, while the expected cells are read from grid.bil.
    std::string open;  // what the engine opens
    RasterSpec spec;
    int caps;
    const char* projection;
    const char* datum;
    std::vector<std::string> bands;
  };
  std::vector<Case> cases;
  const std::vector<std::string> rgb = {"Red Layer", "Green Layer", "Blue Layer"};
  {
    Case c{"geotiff_epsg", "epsg.tif", "", {}, 1, "NUTM11", "WGS84", rgb};
    cases.push_back(c);
  }
  {
    // The header must show three colour bands here, although the expected values below are all
    // derived from the indices in band 1.
    Case c{"geotiff_palette", "pal.tif", "", {}, 1, "NUTM11", "WGS84", rgb};
    c.spec.paletted = true;
    cases.push_back(c);
  }
  {
    Case c{"nitf", "a.ntf", "", {}, 1, "NUTM11", "WGS84", rgb};
    c.spec.driver = "NITF";
    cases.push_back(c);
  }
  {
    Case c{"jpeg2000", "a.jp2", "", {}, 0, "NUTM11", "WGS84", rgb};
    c.spec.driver = "JP2OpenJPEG";
    c.spec.create_options = {"REVERSIBLE=YES", "QUALITY=100"};
    cases.push_back(c);
  }
  {
    Case c{"esri_bil", "grid.bil", "grid.hdr", {}, 0, "NUTM11", "WGS84", {"Psuedo Layer"}};
    c.spec.driver = "EHdr";
    c.spec.bands = 1;
    cases.push_back(c);
  }
  {
    Case c{"bmp", "a.bmp", "", {}, 0, "RAW", "RAW", rgb};
    c.spec.driver = "BMP";
    c.spec.georeferenced = false;
    cases.push_back(c);
  }
  {
    Case c{"jpeg", "a.jpg", "", {}, 0, "RAW", "RAW", rgb};
    c.spec.driver = "JPEG";
    c.spec.georeferenced = false;
    cases.push_back(c);
  }
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = MakeRaster(dir + "/" + c.file, c.spec);
    const std::string open = c.open.empty() ? file : dir + "/" + c.open;
    HeaderPtr attrs(ka_dshdr());
    // The recognition call comes before the header call and uses a record of its own, so the
    // header checks cannot pass on values it left behind.
    ASSERT_EQ(g().get_file_attrs(attrs.get(), open.c_str()), MVL_OK) << KVH_error_text();
    HeaderPtr h = Header(open);
    EXPECT_EQ(h->caps, c.caps);
    EXPECT_EQ(h->kind, 7);
    EXPECT_EQ(h->cell_size_kind, 2);
    EXPECT_STREQ(h->version, "11.0");
    EXPECT_STREQ(h->data_file, open.c_str());
    EXPECT_EQ(h->cells, 40);
    EXPECT_EQ(h->lines, 30);
    EXPECT_STREQ(h->cspace.projection, c.projection);
    EXPECT_STREQ(h->cspace.datum, c.datum);
    EXPECT_EQ(Names(h.get()), c.bands);
    // Code that walks the bands until a null name relies on this extra record.
    EXPECT_EQ(h->bands[h->nr_bands].name, nullptr);  // one record more than bands
    if (c.spec.georeferenced) {
      EXPECT_DOUBLE_EQ(h->cell_size_x, 2.0);
      EXPECT_DOUBLE_EQ(h->origin_x, 500000.0);
      EXPECT_DOUBLE_EQ(h->origin_y, 4000000.0);
      EXPECT_EQ(h->cspace.coord_type, MVL_COORD_EN);
    } else {
      EXPECT_EQ(h->cspace.coord_type, MVL_COORD_RAW);
    }
    std::vector<int32_t> bands;
    bands.reserve(static_cast<size_t>(h->nr_bands));
    for (int b = 0; b < h->nr_bands; ++b) bands.push_back(b);
    // The bands are selected in file order, so got[b] holds band b.
    auto got = ReadAll(open, h.get(), bands);
    for (int b = 0; b < h->nr_bands; ++b) {
      std::vector<uint8_t> want;
      if (c.spec.paletted) {
        // Expanded from the palette: component b of each index.
        GDALDatasetH ds = GDALOpen(file.c_str(), GA_ReadOnly);
        // The colour table belongs to the open dataset, and so do its entries; the dataset may be
        // closed only after the loop has copied their components.
        GDALColorTableH ct = GDALGetRasterColorTable(GDALGetRasterBand(ds, 1));
        for (uint8_t idx : GdalWindow(file, 1, 0, 0, 40, 30, 40, 30)) {
          const GDALColorEntry* e = GDALGetColorEntry(ct, idx);
          want.push_back(static_cast<uint8_t>(b == 0 ? e->c1 : b == 1 ? e->c2 : e->c3));
        }
        GDALClose(ds);
      } else {
        // GDAL counts bands from 1 and the engine from 0. The expected cells are read back from
        // the file rather than taken from the values written, so a lossy format such as JPEG can
        // still be compared exactly.
        want = GdalWindow(file, b + 1, 0, 0, 40, 30, 40, 30);
      }
      EXPECT_EQ(got[static_cast<size_t>(b)], want) << "band " << b;
    }
  }
}

TEST_F(GridportPlugin, NamesFromTheEnginesEpsgTables) {
  const std::string dir = FreshFolder("names");
  struct Case {
    const char* name;
    RasterSpec spec;
    const char* projection;
    const char* datum;
    const char* units;
    int coord_type;
  };
  RasterSpec geo;
  geo.driver = "GTiff";
  geo.wkt = grid_test::WktOfEpsg(4326);
  // A north-up grid in degrees: the corner is at 150 east, 30 south, with cells of 0.001 degree
  // and lines running south, hence the negative gt[5].
  geo.gt[0] = 150.0;
  geo.gt[1] = 0.001;
  geo.gt[3] = -30.0;
  geo.gt[5] = -0.001;
  // A one-digit zone, whose engine name is padded with a space: "NUTM 5" against "NUTM11".
  RasterSpec zone5;
  zone5.wkt = grid_test::WktOfEpsg(32605);
  RasterSpec rpc;
  rpc.driver = "NITF";
  // The field's content is "1" and 1,040 zeros, 1,041 characters in all. The spec keeps its
  // default georeferencing, yet the header is expected to be RAW: the RPC record takes precedence
  // over the map projection.
  rpc.create_options = {"TRE=RPC00B=1" + std::string(1040, '0')};
  const Case cases[] = {
      {"geographic", geo, "GEODETIC", "WGS84", "natural", MVL_COORD_EN},
      {"utm_zone_5", zone5, "NUTM 5", "WGS84", "metre", MVL_COORD_EN},
      {"nitf_with_rpc", rpc, "RAW", "RAW", "meters", MVL_COORD_RAW},
  };
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The counter keeps the files apart (0.tif, 1.tif, 2.ntf), and the extension has to suit the
    // driver because the plugin goes by it.
    const std::string path =
        MakeRaster(dir + "/" + std::to_string(i++) + (c.spec.driver == "NITF" ? ".ntf" : ".tif"), c.spec);
    HeaderPtr h = Header(path);
    EXPECT_STREQ(h->cspace.projection, c.projection);
    EXPECT_STREQ(h->cspace.datum, c.datum);
    EXPECT_STREQ(h->cspace.units, c.units);
    EXPECT_EQ(h->cspace.coord_type, c.coord_type);
    EXPECT_DOUBLE_EQ(h->units_factor, 1.0);
  }
}

TEST_F(GridportPlugin, RotatedGeotransformGivesRotation) {
  // The grid is turned by 0.2 radians with square 2-unit cells. Since gt[4] is positive, y grows
  // along a line, so the lines are tilted anticlockwise.
  RasterSpec s;
  s.gt[1] = 2.0 * std::cos(0.2);
  s.gt[2] = 2.0 * std::sin(0.2);
  s.gt[4] = 2.0 * std::sin(0.2);
  s.gt[5] = -2.0 * std::cos(0.2);
  const std::string path = MakeRaster(FreshFolder("rotated") + "/r.tif", s);
  HeaderPtr h = Header(path);
  // The header counts clockwise as positive, so this anticlockwise tilt comes out negative.
  EXPECT_NEAR(h->cspace.rotation, -0.2, 1e-12);
  // The cell size is the length of the step, not gt[1] alone: gt[1] is about 1.960 and gt[4] about
  // 0.397, and the root of 3.842 + 0.158 is 2.
  EXPECT_NEAR(h->cell_size_x, 2.0, 1e-12);
  EXPECT_NEAR(h->cell_size_y, 2.0, 1e-12);
}

TEST_F(GridportPlugin, RefusalsAndUnsupportedCalls) {
  const std::string dir = FreshFolder("refusals");
  KVH_clear_error();
  // No such file is made; the extension alone decides. Unlike the recognition call, which stays
  // silent, the header call leaves the path as its error text.
  HeaderPtr h = Header(dir + "/x.doq", MVL_E_NOT_FORMAT);
  EXPECT_STREQ(KVH_error_text(), (dir + "/x.doq").c_str());

  // Zeroed, so its private pointer is null: the calls below see a dataset that was never opened.
  TranslatorDataset ds{};
  EXPECT_EQ(g().read_point(&ds, 0, 0, nullptr), MVL_E_UNSUPPORTED);
  EXPECT_STREQ(KVH_error_text(), "TranslatorReadPoint() function not supported for GDAL.");
  EXPECT_EQ(g().close(&ds), MVL_OK);  // nothing open
  // The pointer array itself is valid, so the read gets as far as the missing GDAL handle named in
  // the text.
  uint8_t* none[1] = {nullptr};
  EXPECT_EQ(g().read_lines(&ds, none, 0, 1), MVL_E_TRANSLATOR);
  EXPECT_STREQ(KVH_error_text(), "NULL pointer to GDAL handle in dataset structure.");
  HeaderPtr out(ka_dshdr());
  // Neither argument is null; what is lacking lies inside the records, where the output path,
  // format and bands are all unset.
  EXPECT_EQ(g().open_write(&ds, out.get()), MVL_E_TRANSLATOR);
  EXPECT_STREQ(KVH_error_text(), "Null pointer passed to GDAL TranslatorOpenDatasetWrite.");

  uint64_t size = 0;
  // Kind 2 leaves out the last dimension: 10 x 20 x 3 = 600. Kind 1 below multiplies by it as
  // well: 600 x 7 = 4,200.
  EXPECT_EQ(g().file_size(OutputSizeDesc{2, {10, 20, 3, 7}}, &size), MVL_OK);
  EXPECT_EQ(size, 600u);
  EXPECT_EQ(g().file_size(OutputSizeDesc{1, {10, 20, 3, 7}}, &size), MVL_OK);
  EXPECT_EQ(size, 4200u);
}

TEST_F(GridportPlugin, WritesGeoTiffAndNitfInEngineOrder) {
  // The cases below borrow their format records from this list, so it has to outlive the loop.
  translator_test::InfoList list;
  ASSERT_EQ(g().get_info_ex(list.Out()), MVL_OK);
  const std::string dir = FreshFolder("plugin_write");
  struct Case {
    TranslatorInfo* info;
    const char* file;
    // Lines handed over per write call. It must divide the 9 lines evenly, as the loop always
    // sends full blocks: three calls of 3 lines, or nine of 1.
    int block;
  };
  const Case cases[] = {{list[3], "out.tif", 3}, {list[0], "out.ntf", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = dir + "/" + c.file;
    HeaderPtr h(ka_dshdr());
    h->path = strsave(path.c_str());
    h->cells = 16;
    h->lines = 9;
    h->cell_type = MVL_CT_UINT8;
    h->cell_bytes = 1;
    h->output_kind = 1;
    h->byte_order = MVL_LSB_FIRST;
    h->feature_set.target_ratio = 1;
    h->cspace.coord_type = MVL_COORD_EN;
    h->cspace.projection = strsave("NUTM11");
    h->cspace.datum = strsave("WGS84");
    h->cspace.units = strsave("meters");
    h->units_factor = 1.0;
    h->cell_size_x = h->cell_size_y = 2.0;
    h->origin_x = 500000.0;
    h->origin_y = 4000000.0;
    std::vector<int32_t> sel = {0, 1, 2};
    TranslatorDataset ds{};
    ds.fd = -1;
    ds.info = c.info;
    ds.band_mode = 1;
    ds.nr_sel_bands = 3;
    ds.sel_bands = sel.data();
    ds.cell_bytes = 1;
    ASSERT_EQ(g().open_write(&ds, h.get()), MVL_OK) << KVH_error_text();
    // Sized for the larger block, 16 cells by 3 lines; with one-line blocks only the first 16
    // bytes are used.
    std::vector<std::vector<uint8_t>> bands(3, std::vector<uint8_t>(size_t{16} * 3));
    for (int l0 = 0; l0 < 9; l0 += c.block) {
      for (int b = 0; b < 3; ++b)
        for (int l = 0; l < c.block; ++l)
          for (int x = 0; x < 16; ++x)
            bands[b][static_cast<size_t>(l) * 16 + static_cast<size_t>(x)] = ValueOf(b, x, l0 + l);
      uint8_t* ptrs[] = {bands[0].data(), bands[1].data(), bands[2].data()};
      // The call passes a line count but no position, so the plugin must put each block below the
      // one before; the blocks have to arrive from top to bottom.
      ASSERT_EQ(g().write_lines(&ds, ptrs, c.block), MVL_OK) << KVH_error_text();
    }
    // Closing comes before any check, since GDAL may hold cells and headers in memory until the
    // dataset is closed.
    ASSERT_EQ(g().close(&ds), MVL_OK) << KVH_error_text();
    for (int b = 0; b < 3; ++b) {
      std::vector<uint8_t> want;
      for (int l = 0; l < 9; ++l)
        for (int x = 0; x < 16; ++x) want.push_back(ValueOf(b, x, l));
      EXPECT_EQ(GdalWindow(path, b + 1, 0, 0, 16, 9, 16, 9), want) << "band " << b;
    }
    // Opened afresh, so the georeferencing checked is what reached the file and not what the
    // writer had in memory.
    GDALDatasetH back = GDALOpen(path.c_str(), GA_ReadOnly);
    ASSERT_NE(back, nullptr);
    double gt[6];
    ASSERT_EQ(GDALGetGeoTransform(back, gt), CE_None);
    EXPECT_NEAR(gt[0], 500000.0, 1.0);  // NITF corners are whole metres at cell centres
    EXPECT_NEAR(gt[3], 4000000.0, 1.0);
    GDALClose(back);
  }
}
