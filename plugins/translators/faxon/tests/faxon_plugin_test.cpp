// Faxon.so as the engine loads it, and DOQ files through the engine, with
// GDAL's own DOQ readers as the oracle where GDAL accepts the file.
#include <dlfcn.h>
#include <gdal.h>
#include <gtest/gtest.h>

#include <mapvale/owners.h>
#include <mapvale/translator.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "doq_fixture.h"
#include "lumisca_test.h"
#include "translator_loader.h"

using faxon_test::DoqSpec;
using faxon_test::MakeKeywordDoq;
using faxon_test::MakeOldDoq;
using faxon_test::PixelOf;
using faxon_test::WriteFile;
using translator_test::Bind;

namespace {

// The plug-in's handle and its entry points. The pointers are null until SetUp binds them, and
// they point into the loaded library, so they must not be called after TearDown has closed it.
struct Faxon {
  void* handle = nullptr;
  TranslatorGetInfoFn get_info = nullptr;
  TranslatorGetFileAttrsFn get_file_attrs = nullptr;
  TranslatorGetDatasetHeaderFn get_header = nullptr;
  TranslatorOpenDatasetReadFn open_read = nullptr;
  TranslatorReadLinesFn read_lines = nullptr;
  TranslatorOpenDatasetWriteFn open_write = nullptr;
  TranslatorWriteLinesFn write_lines = nullptr;
  TranslatorGetFileSizeFn file_size = nullptr;
  TranslatorReadPointFn read_point = nullptr;
  TranslatorSeekFn seek = nullptr;
  TranslatorCloseDatasetFn close = nullptr;
};

using HeaderPtr = mvl::HeaderPtr;

// Gives an empty folder of this name. Calling it again with the same name deletes what the first
// call's user wrote there, so each test needs a name of its own.
std::string Folder(const std::string& name) {
  // One folder of the program's own, removed at exit.
  static const lumisca_test::TempFolder fixtures("faxon-fixtures", TEST_BINARY_DIR);
  std::filesystem::path dir = std::filesystem::path(fixtures.path()) / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string();
}

class FaxonPlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    f_.handle = translator_test::OpenPlugin("Faxon");
    // A fatal failure here leaves SetUp before the binding, and GoogleTest then skips the test
    // body but still runs TearDown, which is why that one checks the handle for null.
    ASSERT_NE(f_.handle, nullptr) << dlerror();
    Bind(f_.handle, "TranslatorGetInfo", f_.get_info);
    Bind(f_.handle, "TranslatorGetFileAttrs", f_.get_file_attrs);
    Bind(f_.handle, "TranslatorGetDatasetHeader", f_.get_header);
    Bind(f_.handle, "TranslatorOpenDatasetRead", f_.open_read);
    Bind(f_.handle, "TranslatorReadLines", f_.read_lines);
    Bind(f_.handle, "TranslatorOpenDatasetWrite", f_.open_write);
    Bind(f_.handle, "TranslatorWriteLines", f_.write_lines);
    Bind(f_.handle, "TranslatorGetFileSize", f_.file_size);
    Bind(f_.handle, "TranslatorReadPoint", f_.read_point);
    Bind(f_.handle, "TranslatorSeek", f_.seek);
    Bind(f_.handle, "TranslatorCloseDataset", f_.close);
  }
  void TearDown() override {
    if (f_.handle) dlclose(f_.handle);
  }

  // Opens and reads every line of the given bands (list mode).
  std::vector<std::vector<uint8_t>> ReadAll(const std::string& path, DatasetHeader* h, std::vector<int32_t> bands,
                                            int32_t mode = 1) {
    // The fd of -1 and the null priv are the state of a dataset that is not open, and close must
    // bring both back. sel_bands points into the bands parameter, which is a copy and lives until
    // this function returns. The path is allocated here and freed here.
    TranslatorDataset ds{};
    ds.fd = -1;
    ds.path = strsave(path.c_str());
    ds.band_mode = mode;
    ds.nr_sel_bands = static_cast<int32_t>(bands.size());
    ds.sel_bands = bands.data();
    ds.cell_bytes = h->cell_bytes;
    ds.nr_cells = h->cells;
    ds.nr_lines = h->lines;
    std::vector<std::vector<uint8_t>> out(
        bands.size(), std::vector<uint8_t>(static_cast<size_t>(h->cells * h->lines * h->cell_bytes)));
    // These are EXPECT checks because GoogleTest's ASSERT macros return without a value and so
    // cannot stand in a function that returns one. After a failure the calls below therefore still
    // run.
    EXPECT_EQ(f_.open_read(&ds, h), MVL_OK) << KVH_error_text();
    std::vector<uint8_t*> ptrs;
    ptrs.reserve(out.size());
    for (auto& b : out) ptrs.push_back(b.data());
    // Asks for the whole image in one call, so each buffer has room for all lines, packed one
    // after another.
    EXPECT_EQ(f_.read_lines(&ds, ptrs.data(), 0, h->lines), MVL_OK) << KVH_error_text();
    EXPECT_EQ(f_.close(&ds), MVL_OK);
    EXPECT_EQ(ds.priv, nullptr);
    EXPECT_LT(ds.fd, 0);
    safe_free(ds.path);
    return out;
  }

  Faxon f_;
};

}  // namespace

TEST_F(FaxonPlugin, DescribesItsOneFormat) {
  translator_test::InfoRecord record;
  const TranslatorInfo& info = record.info;
  // The reference above was taken before this call, so it shows what the call fills in.
  ASSERT_EQ(f_.get_info(&record.info), MVL_OK);
  EXPECT_STREQ(info.format_name, "USGS Digital Ortho Quad ");
  EXPECT_STREQ(info.extensions, ".doq");
  EXPECT_STREQ(info.version, "1.0");
  EXPECT_EQ(info.mode, 1);
}

TEST_F(FaxonPlugin, RecognisesBothStylesAndRefusesOthers) {
  const std::string dir = Folder("faxon_attrs");
  DoqSpec old;
  old.cells = 400;
  old.lines = 2;
  struct Case {
    const char* name;
    std::string path;
    int code;
  };
  // The files are written while this table is being built, so they exist before the loop starts.
  // The last path is left unwritten on purpose, to make opening fail.
  const Case cases[] = {
      {"keyword", WriteFile(dir + "/k.doq", MakeKeywordDoq(DoqSpec{})), MVL_OK},
      {"old", WriteFile(dir + "/o.doq", MakeOldDoq(old)), MVL_OK},
      {"other", WriteFile(dir + "/t.doq", std::string(200, 'x')), MVL_E_NOT_FORMAT},
      {"missing", dir + "/missing.doq", MVL_E_OPEN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HeaderPtr rec(ka_dshdr());
    // The error state outlives a call, so without this a message from an earlier case could be
    // taken for this one's, and the check for code 0 below would mean nothing.
    KVH_clear_error();
    EXPECT_EQ(f_.get_file_attrs(rec.get(), c.path.c_str()), c.code);
    if (c.code == MVL_OK) {
      EXPECT_EQ(rec->recognised, 1);
      EXPECT_EQ(rec->caps, 0);
    }
    // A file of another format is an ordinary answer, given by the return code alone: no error may
    // be recorded for it.
    if (c.code == MVL_E_NOT_FORMAT) {
      EXPECT_EQ(KVH_error_code(), 0);
    }
    // When the file cannot be opened, the error text is the path and nothing more.
    if (c.code == MVL_E_OPEN) {
      EXPECT_STREQ(KVH_error_text(), c.path.c_str());
    }
  }
}

TEST_F(FaxonPlugin, ReadsKeywordAndOldFilesInEveryBandMode) {
  const std::string dir = Folder("faxon_read");
  DoqSpec bip;
  bip.cells = 9;
  bip.lines = 4;
  bip.bands = 3;
  bip.bip = true;
  DoqSpec bil = bip;
  // With bip off and bsq left at its default, the three bands are interleaved by line.
  bil.bip = false;
  DoqSpec old;
  old.cells = 410;
  old.lines = 3;
  struct Case {
    const char* name;
    std::string path;
    std::vector<int32_t> bands;
    int32_t mode;
    std::vector<int32_t> expect;  // file band of each buffer
  };
  const std::string p_bip = WriteFile(dir + "/bip.doq", MakeKeywordDoq(bip));
  const std::string p_bil = WriteFile(dir + "/bil.doq", MakeKeywordDoq(bil));
  const std::string p_old = WriteFile(dir + "/old.doq", MakeOldDoq(old));
  // In mode 1 the bands vector lists the file band of each buffer. In mode 2 only its first
  // element is a band, the start of a range, and its size gives the number of buffers: {1, 0}
  // reads bands 1 and 2, and {0, 0, 0} reads 0, 1 and 2. The other elements are fillers.
  const Case cases[] = {
      {"bip_list", p_bip, {2, 0}, 1, {2, 0}},
      {"bip_range", p_bip, {1, 0}, 2, {1, 2}},
      {"bil_list", p_bil, {1}, 1, {1}},
      {"bil_range", p_bil, {0, 0, 0}, 2, {0, 1, 2}},
      {"old", p_old, {0}, 1, {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HeaderPtr h(ka_dshdr());
    h->path = strsave(c.path.c_str());
    ASSERT_EQ(f_.get_header(h.get(), c.path.c_str()), MVL_OK) << KVH_error_text();
    EXPECT_EQ(h->kind, 7);
    EXPECT_STREQ(h->data_file, c.path.c_str());
    // The band array has one entry beyond nr_bands, and its null name marks the end of the list.
    EXPECT_EQ(h->bands[h->nr_bands].name, nullptr);
    auto got = ReadAll(c.path, h.get(), c.bands, c.mode);
    for (size_t k = 0; k < c.expect.size(); ++k) {
      std::vector<uint8_t> want;
      // Builds the expected band line by line and cell by cell, the same packed order as the
      // buffers, so whole vectors can be compared.
      for (int l = 0; l < h->lines; ++l)
        for (int x = 0; x < h->cells; ++x) want.push_back(PixelOf(c.expect[k], l, x));
      EXPECT_EQ(got[k], want) << "buffer " << k;
    }
  }
}

TEST_F(FaxonPlugin, HeaderErrorsKeepWhatWasRead) {
  const std::string dir = Folder("faxon_errors");
  DoqSpec bad;
  // The bad record comes after the fixture's own size and zone records, so those have been taken
  // in by the time the reader refuses. The record handed in must keep them: 8 cells and zone 11
  // are the defaults of the spec.
  bad.extra_records = {"BITS_PER_PIXEL 12"};
  const std::string path = WriteFile(dir + "/b.doq", MakeKeywordDoq(bad));
  HeaderPtr h(ka_dshdr());
  EXPECT_EQ(f_.get_header(h.get(), path.c_str()), MVL_E_TRANSLATOR);
  EXPECT_STREQ(KVH_error_text(), "Bits per pixel not supported for DOQ format [12].");
  EXPECT_EQ(h->cells, 8);  // read before the failing record
  EXPECT_STREQ(h->cspace.projection, "NUTM11");
}

TEST_F(FaxonPlugin, OpenRefusesAHeaderThatDoesNotMatchTheFile) {
  const std::string dir = Folder("faxon_mismatch");
  const std::string path = WriteFile(dir + "/k.doq", MakeKeywordDoq(DoqSpec{}));
  HeaderPtr h(ka_dshdr());
  ASSERT_EQ(f_.get_header(h.get(), path.c_str()), MVL_OK);
  // At 8 cells a line this asks for 800,000 image bytes, while the file holds 40. Open has to
  // compare the record with the file again and not rely on the earlier header call.
  h->lines = 100000;  // a record changed after the header call
  TranslatorDataset ds{};
  ds.fd = -1;
  ds.path = strsave(path.c_str());
  EXPECT_EQ(f_.open_read(&ds, h.get()), MVL_E_TRANSLATOR);
  EXPECT_EQ(ds.priv, nullptr);
  EXPECT_LT(ds.fd, 0);
  // Closing after a failed open is allowed and succeeds, so a caller can close without knowing how
  // far the open got.
  EXPECT_EQ(f_.close(&ds), MVL_OK);
  safe_free(ds.path);
}

TEST_F(FaxonPlugin, UnsupportedCallsSaySo) {
  // This dataset is never opened: the calls below must refuse on their own and not reach for a
  // file, which is also why null buffers can be passed. The path and the translator's name are set
  // because the seek message quotes both.
  TranslatorDataset ds{};
  ds.path = strsave("/data/q.doq");
  translator_test::InfoRecord info;
  info.info.translator_name = strsave("Faxon.so");
  ds.info = &info.info;
  EXPECT_EQ(f_.read_point(&ds, 0, 0, nullptr), MVL_E_UNSUPPORTED);
  EXPECT_STREQ(KVH_error_text(), "This function not supported by DOQQ translator");
  EXPECT_EQ(f_.seek(&ds), MVL_E_UNSUPPORTED);
  EXPECT_STREQ(KVH_error_text(),
               "/data/q.doq: Raster Translator (Faxon.so) does not support seek function for this format.\n");
  HeaderPtr h(ka_dshdr());
  uint8_t* none[1] = {nullptr};
  uint64_t size = 0;
  EXPECT_EQ(f_.open_write(&ds, h.get()), MVL_E_UNSUPPORTED);
  EXPECT_EQ(f_.write_lines(&ds, none, 1), MVL_E_UNSUPPORTED);
  EXPECT_EQ(f_.file_size(OutputSizeDesc{1, {1, 1, 1, 1}}, &size), MVL_E_UNSUPPORTED);
  safe_free(ds.path);
}

TEST(FaxonThroughEngine, HeadersOfBothStyles) {
  const std::string dir = Folder("faxon_engine");
  DoqSpec kw;
  kw.cells = 20;
  kw.lines = 10;
  kw.resolution = 1.0;
  DoqSpec old;
  old.cells = 400;
  old.lines = 5;
  old.zone = 5;
  struct Case {
    const char* name;
    std::string path;
    int cells, lines;
    const char* projection;
    const char* datum;
  };
  const Case cases[] = {
      {"keyword", WriteFile(dir + "/k.doq", MakeKeywordDoq(kw)), 20, 10, "NUTM11", "NAD83"},
      {"old", WriteFile(dir + "/o.doq", MakeOldDoq(old)), 400, 5, "NUTM 5", "NAD83"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DatasetHeader* raw = nullptr;
    ASSERT_EQ(kg_dshdr(&raw, c.path.c_str()), MVL_OK) << KVH_error_text();
    // The engine allocates the header and hands it over through the raw pointer; from here the
    // owner object frees it, also when a check ends the test early.
    HeaderPtr h(raw);
    EXPECT_EQ(h->cells, c.cells);
    EXPECT_EQ(h->lines, c.lines);
    EXPECT_EQ(h->nr_bands, 1);
    EXPECT_STREQ(h->bands[0].name, "band 1");
    EXPECT_STREQ(h->cspace.projection, c.projection);
    EXPECT_STREQ(h->cspace.datum, c.datum);
    // Neither spec sets an origin, so both header styles must give the fixture's default one.
    EXPECT_DOUBLE_EQ(h->origin_x, 500000.0);
    EXPECT_DOUBLE_EQ(h->origin_y, 4000000.0);
  }
}

// GDAL's own DOQ readers as the oracle (they take images of at least 500 x
// 500 cells): pixels and georeferencing agree with ours.
TEST_F(FaxonPlugin, AgreesWithGdalsDoqReaders) {
  const std::string dir = Folder("faxon_oracle");
  DoqSpec grey;
  grey.cells = 520;
  grey.lines = 500;
  DoqSpec colour = grey;
  colour.bands = 3;
  colour.bip = true;
  DoqSpec old = grey;
  old.zone = 5;
  old.origin_x = 612345.0;
  old.origin_y = 3712345.0;
  const std::string paths[] = {WriteFile(dir + "/grey.doq", MakeKeywordDoq(grey)),
                               WriteFile(dir + "/colour.doq", MakeKeywordDoq(colour)),
                               WriteFile(dir + "/old.doq", MakeOldDoq(old))};
  // GDAL finds a driver only among the registered ones, so this has to come before the first
  // GDALOpen.
  GDALAllRegister();
  for (const auto& path : paths) {
    SCOPED_TRACE(path);
    GDALDatasetH g = GDALOpen(path.c_str(), GA_ReadOnly);
    ASSERT_NE(g, nullptr);
    HeaderPtr h(ka_dshdr());
    ASSERT_EQ(f_.get_header(h.get(), path.c_str()), MVL_OK) << KVH_error_text();
    // These three are fatal because the buffers below are sized from h and filled through GDAL's
    // bands: reading on with sizes that differ would make no sense.
    ASSERT_EQ(GDALGetRasterXSize(g), h->cells);
    ASSERT_EQ(GDALGetRasterYSize(g), h->lines);
    ASSERT_EQ(GDALGetRasterCount(g), h->nr_bands);
    double gt[6];
    ASSERT_EQ(GDALGetGeoTransform(g, gt), CE_None);
    EXPECT_DOUBLE_EQ(gt[1], h->cell_size_x);
    // In GDAL's geotransform element 5 is the step from one line to the next, negative when the
    // image runs from north to south, while the header keeps the cell height positive.
    EXPECT_DOUBLE_EQ(-gt[5], h->cell_size_y);
    // Both place the upper-left corner of the first cell at the origin.
    EXPECT_DOUBLE_EQ(h->reg_x, 0.0);
    EXPECT_DOUBLE_EQ(gt[0], h->origin_x);
    EXPECT_DOUBLE_EQ(gt[3], h->origin_y);
    EXPECT_DOUBLE_EQ(gt[2], h->cspace.rotation);
    std::vector<int32_t> bands;
    bands.reserve(static_cast<size_t>(h->nr_bands));
    for (int b = 0; b < h->nr_bands; ++b) bands.push_back(b);
    auto got = ReadAll(path, h.get(), bands);
    for (int b = 0; b < h->nr_bands; ++b) {
      std::vector<uint8_t> want(static_cast<size_t>(h->cells * h->lines));
      // The buffer is as large as the window, so GDAL copies cells without resampling, and the
      // zero spacings mean packed cells and lines. GDAL counts bands from 1, the translator from
      // 0.
      ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(g, b + 1), GF_Read, 0, 0, h->cells, h->lines, want.data(), h->cells,
                             h->lines, GDT_Byte, 0, 0),
                CE_None);
      EXPECT_EQ(got[static_cast<size_t>(b)], want) << "band " << b;
    }
    GDALClose(g);
  }
}

// Three-band files through the engine, each with the description text that
// follows the organisation in its record: the picture shows band 1 as red,
// band 2 as green and band 3 as blue, whatever other organisations the
// description names.
TEST(FaxonThroughEngine, ColourFilesOfEveryBandOrganisation) {
  const std::string dir = Folder("faxon_engine_colour");
  struct Case {
    const char* name;
    bool bip, bsq;
    const char* record;
  };
  const Case cases[] = {
      {"bil", false, false, "BAND_ORGANIZATION     BIL          BAND INTERLEAVED BY LINE (ALSO BIP, BSQ)"},
      {"bip", true, false, "BAND_ORGANIZATION     BIP          BAND INTERLEAVED BY PIXEL (ALSO BIL, BSQ)"},
      {"bsq", false, true, "BAND_ORGANIZATION     BSQ          BAND SEQUENTIAL (ALSO BIL, BIP)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DoqSpec spec;
    spec.cells = 12;
    spec.lines = 6;
    spec.bands = 3;
    spec.bip = c.bip;
    spec.bsq = c.bsq;
    spec.organisation_record = c.record;
    const std::string path = WriteFile(dir + "/" + c.name + ".doq", MakeKeywordDoq(spec));
    Algorithm* alg = nullptr;
    ASSERT_EQ(MVL_create_algorithm(&alg, path.c_str(), 0.0, 0.0), MVL_OK) << KVH_error_text();
    // No smoothing and an output of the image's own size make each output pixel one cell of the
    // file, so the values can be compared exactly.
    alg->smoothing = 0;
    alg->output_width = spec.cells;
    alg->output_height = spec.lines;
    char err[256] = {};
    VDS* vds = vds_open_alg_rgbh(alg, err);
    ASSERT_NE(vds, nullptr) << err;
    // Each pixel takes four bytes, with blue at 0, green at 1 and red at 2; the fourth is not
    // checked. The three file bands therefore appear in reverse order in the line.
    std::vector<uint8_t> line(static_cast<size_t>(spec.cells) * 4);
    uint8_t* ptrs[] = {line.data()};
    int rows = 0;
    // The loop ends on any result other than MVL_OK, be it the end of the picture or an error. The
    // row count checked after it tells the two apart.
    while (vds_read(vds, ptrs, 0, 0) == MVL_OK) {
      for (int x = 0; x < spec.cells; ++x) {
        ASSERT_EQ(line[4 * x + 2], PixelOf(0, rows, x)) << "red at " << x << "," << rows;
        ASSERT_EQ(line[4 * x + 1], PixelOf(1, rows, x)) << "green at " << x << "," << rows;
        ASSERT_EQ(line[4 * static_cast<size_t>(x)], PixelOf(2, rows, x)) << "blue at " << x << "," << rows;
      }
      ++rows;
    }
    EXPECT_EQ(rows, spec.lines);
    // The stream was opened on the algorithm, so it is closed before the algorithm is freed.
    vds_close(vds);
    kf_algorithm(alg);
  }
}
