// Save As: options, sizing, the writer's outputs read back with GDAL,
// progress, cancel and the refusals of the command; the status dialog; the
// embedded item.
#include <gdal.h>
#include <ogr_srs_api.h>
#include <unistd.h>

#include <QBuffer>
#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeData>
#include <QPainter>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "AlgorithmDoc.h"
#include "SaveAs.h"
#include "SaveAsDlg.h"
#include "SaveStatus.h"
#include "SrvrItem.h"
#include "fixtures.h"
#include "full_folder.h"
#include "logic.h"
#include "mapvale/mapvale.h"

namespace {

// Collects what the writer reports; cancels once progress reaches cancelAt.
struct RecordingSink : SaveSink {
  // The writer's reports in the order they came: the percentages given to Progress and the texts
  // given to Message. WriteSaveAs hands back no result here, so the tests judge a save by these
  // two lists and by the files on disk.
  std::vector<int> progress;
  std::vector<QString> messages;
  // A negative value means that this sink never asks for a cancel.
  int cancelAt = -1;
  bool cancelled = false;
  bool TakeCancel() override {
    // The latest percentage is compared, not the highest one wanted exactly: with cancelAt 50, a
    // last report of 49 gives false and one of 50 or 53 gives true. The answer is true once; after
    // that cancelled makes each further call return false.
    if (cancelled || cancelAt < 0 || progress.empty() || progress.back() < cancelAt) return false;
    cancelled = true;
    return true;
  }
  void Progress(int p) override { progress.push_back(p); }
  void Message(const QString& text, unsigned, const QString&) override { messages.push_back(text); }
};

// Owns a read-only GDAL dataset for the length of a scope. Pass it by reference, as
// ExpectTestImage takes it: a copy would hold the same handle and close it a second time.
struct GdalKeeper {
  GDALDatasetH h;
  // GDALOpen gives null when the file is absent or in no known format, so a test must check h
  // before it reads a band or a size.
  explicit GdalKeeper(const QString& path) : h(GDALOpen(path.toUtf8().constData(), GA_ReadOnly)) {}
  ~GdalKeeper() {
    if (h) GDALClose(h);
  }
  // Takes a band number from 0, where GDAL counts from 1, and returns the cells line by line as
  // doubles, so that the cell at x, y is v[y * width + x] whatever the file's data type. On a
  // failed read the vector is empty, which the callers' size checks turn into a test failure.
  std::vector<double> Band(int b) const {
    const int w = GDALGetRasterXSize(h), hh = GDALGetRasterYSize(h);
    std::vector<double> v(static_cast<size_t>(w) * hh);
    // GDAL converts from the stored type to Float64 here. The two zeros for pixel and line spacing
    // ask for tightly packed cells, which the index in the callers relies on.
    if (GDALRasterIO(GDALGetRasterBand(h, b + 1), GF_Read, 0, 0, w, hh, v.data(), w, hh, GDT_Float64, 0, 0) != CE_None)
      v.clear();
    return v;
  }
};

// Gives each test a folder of its own with a small source dataset and an algorithm opened on it.
// Request turns that algorithm into a save request, the test hands the request to WriteSaveAs with
// a RecordingSink, and the output is then read back from the folder.
class SaveAsWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    GDALAllRegister();
    kvh = WriteKvh(dir.path(), "src.kvh", kCells, kLines);
    ASSERT_FALSE(kvh.isEmpty());
    ASSERT_EQ(source.Create(kvh.toUtf8().constData(), 0.0, 0.0), 0) << KVH_error_text();
    // The checks compare output cells with TestPixel directly, so the contrast setting has to be
    // made before Request passes the algorithm on.
    source.SetContrast(0);
  }
  // A request as the command and the options dialog make it.
  std::unique_ptr<SaveAsInfo> Request(const QString& out, int kind, int cellType = 2,
                                      const std::function<void(SaveAsInfo&)>& tweak = {}) {
    // The order matters: the path and the algorithm are in place before InitialSizing, which picks
    // the translator and the sizes, and the translator is in place before SetupSaveAsOpt, which
    // chooses the output kinds and data types by it.
    auto info = std::make_unique<SaveAsInfo>();
    info->options = std::make_unique<SaveAsOpt>();
    info->path = strsave(out.toUtf8().constData());
    info->alg = cp_algorithm(source.m_pAlg);
    saveas::InitialSizing(*info, mvl_raster_get_translator_list());
    // The checks in here are EXPECT and not ASSERT, because a fatal assertion can stand only in a
    // function that returns void.
    EXPECT_TRUE(saveas::SetupSaveAsOpt(info.get()));
    info->outputKind = info->translatorOutputKind = kind;
    info->cellType = cellType;
    info->defaultsInUse = 1;
    // The caller's changes come after the defaults, so they win over them, and before
    // PrepareAlgorithm, so that it sees the final sizes, kind and null value.
    if (tweak) tweak(*info);
    EXPECT_TRUE(saveas::PrepareAlgorithm(info.get()));
    return info;
  }

  // A 4:3 image of 192 cells. The width and the height differ, so an output with its axes swapped
  // fails the size checks.
  static constexpr int kCells = 16, kLines = 12;

  // Checks an output read back with GDAL: its size, band count, data type and
  // every cell against the test image (greyscale outputs against the grey of
  // the image's colours), each cell within tolerance (0 for lossless formats).
  static void ExpectTestImage(const GdalKeeper& g, int kind, int bands, GDALDataType type, int tolerance) {
    // A fatal failure leaves this function but not the test that called it. The callers therefore
    // wrap the call in ASSERT_NO_FATAL_FAILURE, without which they would go on to use a null
    // handle.
    ASSERT_NE(g.h, nullptr);
    ASSERT_EQ(GDALGetRasterXSize(g.h), kCells);
    ASSERT_EQ(GDALGetRasterYSize(g.h), kLines);
    ASSERT_EQ(GDALGetRasterCount(g.h), bands);
    EXPECT_EQ(GDALGetRasterDataType(GDALGetRasterBand(g.h, 1)), type);
    for (int b = 0; b < bands; ++b) {
      const std::vector<double> v = g.Band(b);
      // Band gives an empty vector when the read failed; without this check the loop below would
      // index past its end.
      ASSERT_EQ(v.size(), size_t(kCells * kLines));
      for (int y = 0; y < kLines; ++y)
        for (int x = 0; x < kCells; ++x) {
          // A greyscale output has one band, to be compared with the grey of all three source
          // bands, passed to GreyValue as band 2, band 1, band 0. The other kinds match the source
          // band for band.
          const int want = kind == kOutputGreyscale
                               ? lumisca::GreyValue(TestPixel(2, x, y), TestPixel(1, x, y), TestPixel(0, x, y))
                               : TestPixel(b, x, y);
          // ASSERT ends the check at the first bad cell, so a wholly wrong image gives one message
          // and not one for each of its 192 cells.
          ASSERT_LE(std::abs(v[y * kCells + x] - want), tolerance) << "band " << b << " at " << x << "," << y;
        }
    }
  }
  // Declared before source on purpose: members are destroyed in reverse order, so the algorithm is
  // gone before the folder with its dataset is removed.
  QTemporaryDir dir;
  QString kvh;
  CAlgorithm source;
};

// Checks what Request leaves untouched when no tweak is given: the size, the cell size and the
// band count all come from the source through InitialSizing.
TEST_F(SaveAsWriter, InitialSizingUsesTheFinestLayerAndTheWritableTranslator) {
  auto info = Request(dir.path() + "/o.tif", kOutputRgb);
  EXPECT_EQ(info->width, kCells);
  EXPECT_EQ(info->height, kLines);
  EXPECT_DOUBLE_EQ(info->cellWidth, 10.0);
  EXPECT_DOUBLE_EQ(info->cellHeight, 10.0);
  EXPECT_EQ(info->bandCount, 3);
  ASSERT_NE(info->translator, nullptr);
  // The path ends in .tif, the second entry of this list, so the match is made against each
  // extension of the list and not against the whole text.
  EXPECT_STREQ(info->translator->extensions, ".tiff;.tif");
  // A format that can only be read is no writer.
  EXPECT_EQ(saveas::FindTranslator(mvl_raster_get_translator_list(), ".PNG", true), nullptr);
  // The last argument of FindTranslator asks for a writer when true. With false the read-only
  // entry is found, and an upper-case extension finds it too.
  EXPECT_NE(saveas::FindTranslator(mvl_raster_get_translator_list(), ".PNG", false), nullptr);
  // JPEG is read by a plug-in and written by the engine itself.
  TranslatorInfo* jpegReader = saveas::FindTranslator(mvl_raster_get_translator_list(), ".JPG", false);
  TranslatorInfo* jpegWriter = saveas::FindTranslator(mvl_raster_get_translator_list(), ".JPG", true);
  // Both are needed: two null pointers would not differ, and the writer is dereferenced below.
  ASSERT_TRUE(jpegReader && jpegWriter);
  EXPECT_NE(jpegReader, jpegWriter);
  EXPECT_STREQ(jpegWriter->extensions, ".jpg");
}

// Runs SetupSaveAsOpt on a bare request per extension list and compares the output kinds, in their
// order, and the mask of data types. The list counts as a whole: .TIF alone gives mask 8, while
// .tiff;.tif gives 0x26.
TEST(SaveAsOptions, RowsByTheTranslatorsExtensionList) {
  struct Case {
    const char* extensions;  // null: no translator
    std::vector<std::pair<int, std::string>> kinds;
    // Bit i - 1 stands for entry i of kv_CellType, the way SaveAsDem below reads it. 0x26 has bits
    // 1, 2 and 5 set and so offers entries 2, 3 and 6; 8 has bit 3 set and offers entry 4 alone.
    int mask;
  } cases[] = {
      {nullptr, {{3, "Multi-Layer"}, {1, "RGB"}}, 0x1fe},
      {".png", {{3, "Multi-Layer"}, {1, "RGB"}}, 0x1fe},
      {".bmp", {{1, "RGB"}}, 8},
      {".TIF", {{1, "RGB"}, {4, "GreyScale"}, {3, "MultiLayer"}}, 8},
      {".tiff;.tif", {{1, "RGB"}, {4, "GreyScale"}, {3, "MultiLayer"}}, 0x26},
      {".jpg", {{1, "RGB"}, {4, "GreyScale"}}, 8},
      {".hdr", {{3, "MultiLayer"}, {1, "RGB"}}, 0x7e},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extensions ? c.extensions : "none");
    // Value-initialised, so that all the fields but the extensions are zero. It is declared before
    // info, which points to it, and so outlives it.
    TranslatorInfo t{};
    // The field is a plain char pointer, while the text is a string literal that must not be
    // written to; the cast holds as long as the setup just reads it.
    t.extensions = const_cast<char*>(c.extensions);
    SaveAsInfo info;
    info.options = std::make_unique<SaveAsOpt>();
    info.translator = c.extensions ? &t : nullptr;
    ASSERT_TRUE(saveas::SetupSaveAsOpt(&info));
    std::vector<std::pair<int, std::string>> kinds;
    // The array of kinds has no count; an entry with a null name ends it.
    for (const SaveAsOutputKind* k = info.options->outputKinds; k->name; ++k) kinds.emplace_back(k->kind, k->name);
    EXPECT_EQ(kinds, c.kinds);
    EXPECT_EQ(info.options->dataTypeMask, c.mask);
    EXPECT_EQ(info.options->flags, 255);
    EXPECT_EQ(info.options->quality, 100);
  }
  std::vector<QString> messages;
  // The hook captures the local messages by reference, so it has to be taken away again, as is
  // done below, before this test returns.
  mfc::SetMessageBoxHook([&](const QString& text, unsigned, const QString&) {
    messages.push_back(text);
    return int(mfc::IDOK);
  });
  // A request without an options object is refused with a message, which is why Request creates
  // the options first.
  SaveAsInfo bare;
  EXPECT_FALSE(saveas::SetupSaveAsOpt(&bare));
  // A path without an extension gives false and a message, a path with another extension gives
  // false silently, and the .ALG case shows that upper case is accepted. The two texts expected at
  // the end come from this call and from the bare request above.
  EXPECT_FALSE(saveas::IsSavingAlgToDisk("/a/noext"));
  EXPECT_TRUE(saveas::IsSavingAlgToDisk("/a/b.ALG"));
  EXPECT_FALSE(saveas::IsSavingAlgToDisk("/a/b.kvh"));
  mfc::SetMessageBoxHook({});
  EXPECT_EQ(messages, (std::vector<QString>{"SetupSaveAsOpt(): pSaveOpt is NULL, cannot initialise.",
                                            "IsSavingAlgToDisk() The file has no extension."}));
}

// Each output read back with GDAL: size, bands, pixels and georeferencing.
TEST_F(SaveAsWriter, GeoTiffAndNitfOutputsReadBackWithPixelsAndGeoreferencing) {
  // One row per output: cell type 2 is read back as Byte and 3 as UInt16, and a greyscale output
  // has one band where the others have three.
  struct Case {
    const char* name;
    int kind;
    int cellType;
    int bands;
    GDALDataType type;
  } cases[] = {
      {"rgb.tif", kOutputRgb, 2, 3, GDT_Byte},
      {"grey.tif", kOutputGreyscale, 2, 1, GDT_Byte},
      {"multi.tif", kOutputMultiLayer, 3, 3, GDT_UInt16},
      {"rgb.ntf", kOutputRgb, 2, 3, GDT_Byte},
      {"grey.ntf", kOutputGreyscale, 2, 1, GDT_Byte},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString out = dir.path() + "/" + c.name;
    auto info = Request(out, c.kind, c.cellType, [](SaveAsInfo& i) {
      i.options->quality = 1;  // NITF: a ratio of 1 is lossless
    });
    ASSERT_NE(info->translator, nullptr);
    RecordingSink sink;
    saveas::WriteSaveAs(*info, sink);
    // What follows << is evaluated only when the check fails, and then there is at least one
    // message, so front() is not called on an empty list.
    EXPECT_TRUE(sink.messages.empty()) << sink.messages.front().toStdString();
    GdalKeeper g(out);
    ASSERT_NO_FATAL_FAILURE(ExpectTestImage(g, c.kind, c.bands, c.type, 0));
    double gt[6] = {};
    ASSERT_EQ(GDALGetGeoTransform(g.h, gt), CE_None);
    // NITF holds its corner coordinates with limited precision, so its origin may be off by 1 and
    // its cell size by 0.1. For GeoTIFF the limits are 1e-6 and 1e-7.
    const double tol = QString(c.name).endsWith(".ntf") ? 1.0 : 1e-6;
    // In a GDAL geotransform elements 0 and 3 are the x and y of the outer corner of the top left
    // cell, and 1 and 5 the cell width and height. The height is negative because lines run from
    // north to south.
    EXPECT_NEAR(gt[0], 500000.0, tol);
    EXPECT_NEAR(gt[3], 6250000.0, tol);
    EXPECT_NEAR(gt[1], 10.0, tol / 10);
    EXPECT_NEAR(gt[5], -10.0, tol / 10);
    EXPECT_NE(std::string(GDALGetProjectionRef(g.h)), "");
    // With the default options in use a GeoTIFF is written compressed.
    if (QString(c.name).endsWith(".tif")) {
      // GDAL gives null for a file without compression; the empty text in its place simply differs
      // from LZW.
      const char* compression = GDALGetMetadataItem(g.h, "COMPRESSION", "IMAGE_STRUCTURE");
      EXPECT_STREQ(compression ? compression : "", "LZW");
    }
  }
}

namespace {

// A single-band elevation model written with GDAL: cells x lines in UTM 55
// south, 30 m cells, some cells null (-32768), optionally registered at the
// cell centres (AREA_OR_POINT=Point) as many elevation files are.
struct Dem {
  // 37 x 23 gives 851 cells. Neither number is round or a multiple of the other, so a line length
  // mixed up with a height shows up in the values.
  int cells = 37, lines = 23;
  double gt[6] = {500010.0, 30.0, 0.0, 6250020.0, 0.0, -30.0};
  int base = 100;  // the integer cells' value at the top left
  static constexpr double kNull = -32768.0;
  // Spreads nulls in a slanted pattern: 7 and 11 share no factor, so in a line one column out of
  // every 11 is null. Cell 1,5 is null, as 7 + 15 = 22; cell 1,0 is not, as 7 leaves a remainder.
  static bool IsNull(int x, int y) { return (x * 7 + y * 3) % 11 == 0 || (x == 0 && y == 0); }
  // The value a cell must have in the source and again in the output; type is the source's type,
  // also when the output is saved in another one. Cell 1,0 is 103.75 for Float32 and 103 for
  // integers with base 100. The fractions are quarters, which a 32-bit float holds exactly, so the
  // tests can compare without a tolerance.
  double Value(GDALDataType type, int x, int y) const {
    if (IsNull(x, y)) return kNull;
    return type == GDT_Float32 ? 100.25 + x * 3.5 - y * 1.75 : base + x * 3 - y * 2;
  }
  // Creates the file and returns whether the cells were written. The dataset is closed in both
  // cases, and this close is what completes the file on disk, so the caller can open it as soon as
  // Write has returned true.
  bool Write(const QString& path, GDALDataType type, bool point) const {
    GDALDriverH drv = GDALGetDriverByName("GTiff");
    GDALDatasetH ds = GDALCreate(drv, path.toUtf8().constData(), cells, lines, 1, type, nullptr);
    if (!ds) return false;
    // GDAL reports the geotransform for the cell's outer corner under both registrations, so the
    // expected grid is gt with or without this item.
    if (point) GDALSetMetadataItem(ds, "AREA_OR_POINT", "Point", nullptr);
    double g[6];
    std::copy(gt, gt + 6, g);
    GDALSetGeoTransform(ds, g);
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(srs, 32755);
    GDALSetSpatialRef(ds, srs);
    // The dataset keeps its own copy of the reference system, so this one is released here.
    OSRDestroySpatialReference(srs);
    GDALRasterBandH b = GDALGetRasterBand(ds, 1);
    GDALSetRasterNoDataValue(b, kNull);
    // The cells are handed over as doubles and converted by GDAL to the band's type. The null
    // value is the lowest Int16 and is exact in Float32, so it comes through both conversions
    // unchanged.
    std::vector<double> v(static_cast<size_t>(cells) * lines);
    for (int y = 0; y < lines; ++y)
      for (int x = 0; x < cells; ++x) v[y * cells + x] = Value(type, x, y);
    const bool ok = GDALRasterIO(b, GF_Write, 0, 0, cells, lines, v.data(), cells, lines, GDT_Float64, 0, 0) == CE_None;
    GDALClose(ds);
    return ok;
  }
};

}  // namespace

// A multi-layer save of an elevation model at its own resolution reproduces
// it: the same grid (origin and cell size), every cell's value, and the null
// value as the output's NoData, whatever the source's registration, in
// GeoTIFF and in ESRI BIL.
TEST(SaveAsDem, MultiLayerGeoTiffKeepsTheGridTheValuesAndTheNullValue) {
  // This test has no fixture to register the drivers, and Dem needs the GeoTIFF driver before the
  // first file is written.
  GDALAllRegister();
  QTemporaryDir dir;
  // The source and the output type are separate columns, since one row saves an Int16 source as
  // Float32 and must still find the same whole numbers.
  struct Case {
    const char* name;
    GDALDataType source;
    bool point;
    int cellType;
    GDALDataType output;
    const char* ext;
  } cases[] = {
      {"float32", GDT_Float32, false, MVL_CT_FLOAT32, GDT_Float32, ".tif"},
      {"int16", GDT_Int16, false, MVL_CT_INT16, GDT_Int16, ".tif"},
      {"int16-as-float32", GDT_Int16, false, MVL_CT_FLOAT32, GDT_Float32, ".tif"},
      {"float32-point", GDT_Float32, true, MVL_CT_FLOAT32, GDT_Float32, ".tif"},
      {"float32-bil", GDT_Float32, false, MVL_CT_FLOAT32, GDT_Float32, ".hdr"},
      {"int16-bil", GDT_Int16, true, MVL_CT_INT16, GDT_Int16, ".hdr"},
  };
  const Dem dem;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString src = dir.path() + "/" + c.name + "-src.tif";
    ASSERT_TRUE(dem.Write(src, c.source, c.point));
    CAlgorithm doc;
    ASSERT_EQ(doc.Create(src.toUtf8().constData(), 0.0, 0.0), 0) << KVH_error_text();
    const QString out = dir.path() + "/" + c.name + "-out" + c.ext;
    SaveAsInfo info;
    info.options = std::make_unique<SaveAsOpt>();
    info.path = strsave(out.toUtf8().constData());
    info.alg = cp_algorithm(doc.m_pAlg);
    saveas::InitialSizing(info, mvl_raster_get_translator_list());
    ASSERT_TRUE(saveas::SetupSaveAsOpt(&info));
    ASSERT_NE(info.translator, nullptr);
    // The data type is one the options dialog offers for the format.
    bool offered = false;
    // Entry 0 of kv_CellType is skipped, and a null name ends the table. Entry i is offered when
    // bit i - 1 of the mask is set, so mask 0x26 offers entries 2, 3 and 6.
    for (int i = 1; kv_CellType[i].name; ++i)
      offered = offered || ((info.options->dataTypeMask & (1 << (i - 1))) && kv_CellType[i].code == c.cellType);
    EXPECT_TRUE(offered) << "data type " << c.cellType << " is not offered for " << c.ext;
    // With no size asked for, the sizing must arrive at the source's own grid. Any other size
    // would resample the cells, and the exact comparison below would fail.
    EXPECT_EQ(info.width, dem.cells);
    EXPECT_EQ(info.height, dem.lines);
    info.outputKind = info.translatorOutputKind = kOutputMultiLayer;
    info.cellType = c.cellType;
    info.defaultsInUse = 1;
    ASSERT_TRUE(saveas::PrepareAlgorithm(&info));
    RecordingSink sink;
    saveas::WriteSaveAs(info, sink);
    ASSERT_TRUE(sink.messages.empty()) << sink.messages.front().toStdString();

    // For BIL the request names the header, while GDAL opens the data file beside it:
    // int16-bil-out.hdr becomes int16-bil-out.bil.
    GdalKeeper g(QString(c.ext) == ".hdr" ? out.left(out.size() - 4) + ".bil" : out);
    ASSERT_NE(g.h, nullptr);
    EXPECT_NE(std::string(GDALGetProjectionRef(g.h)), "");
    ASSERT_EQ(GDALGetRasterXSize(g.h), dem.cells);
    ASSERT_EQ(GDALGetRasterYSize(g.h), dem.lines);
    ASSERT_EQ(GDALGetRasterCount(g.h), 1);
    GDALRasterBandH band = GDALGetRasterBand(g.h, 1);
    EXPECT_EQ(GDALGetRasterDataType(band), c.output);
    double gt[6] = {};
    ASSERT_EQ(GDALGetGeoTransform(g.h, gt), CE_None);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(gt[i], dem.gt[i], 1e-6) << "geotransform " << i;
    int hasNull = 0;
    // The function returns a number even when the band has no NoData value, so hasNull has to be
    // checked along with it.
    const double nodata = GDALGetRasterNoDataValue(band, &hasNull);
    EXPECT_TRUE(hasNull);
    EXPECT_EQ(nodata, Dem::kNull);
    const std::vector<double> v = g.Band(0);
    ASSERT_EQ(v.size(), size_t(dem.cells * dem.lines));
    // Counts all wrong cells but reports the first five: wrong++ runs only after a mismatch, and
    // the comparison with 5 stops the messages while the count goes on. Null cells are compared as
    // well and must hold -32768.
    int wrong = 0;
    for (int y = 0; y < dem.lines; ++y)
      for (int x = 0; x < dem.cells; ++x)
        if (v[y * dem.cells + x] != dem.Value(c.source, x, y) && wrong++ < 5)
          ADD_FAILURE() << "cell " << x << "," << y << ": " << v[y * dem.cells + x] << " instead of "
                        << dem.Value(c.source, x, y);
    EXPECT_EQ(wrong, 0);
  }
}

// The engine's own writers, read back with GDAL: pixels, georeferencing from
// the world file or the BIL header, and the JPEG quality of the options.
TEST_F(SaveAsWriter, JpegBmpAndBilOutputsReadBackWithPixelsAndGeoreferencing) {
  // Adds to the table of the GeoTIFF test a tolerance, handed to ExpectTestImage, and the name of
  // a world file. A null name means that the row has no such file to look for.
  struct Case {
    const char* name;
    int kind;
    int cellType;
    int bands;
    GDALDataType type;
    int tolerance;      // JPEG is lossy
    const char* world;  // the world file beside the image, if any
  } cases[] = {
      {"rgb.bmp", kOutputRgb, 2, 3, GDT_Byte, 0, "rgb.bpw"},
      {"rgb.jpg", kOutputRgb, 2, 3, GDT_Byte, 8, "rgb.jgw"},
      {"grey.jpg", kOutputGreyscale, 2, 1, GDT_Byte, 3, "grey.jgw"},
      {"rgb.hdr", kOutputRgb, 2, 3, GDT_Byte, 0, nullptr},
      {"grey.hdr", kOutputGreyscale, 2, 1, GDT_Byte, 0, nullptr},
      {"multi.hdr", kOutputMultiLayer, MVL_CT_UINT16, 3, GDT_UInt16, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString out = dir.path() + "/" + c.name;
    auto info = Request(out, c.kind, c.cellType);
    ASSERT_NE(info->translator, nullptr);
    RecordingSink sink;
    saveas::WriteSaveAs(*info, sink);
    ASSERT_TRUE(sink.messages.empty()) << sink.messages.front().toStdString();
    // The three-letter world file extension follows the image's: bmp gives bpw and jpg gives jgw.
    if (c.world) {
      EXPECT_TRUE(QFileInfo::exists(dir.path() + "/" + c.world));
    }
    GdalKeeper g(out.endsWith(".hdr") ? out.left(out.size() - 4) + ".bil" : out);
    ASSERT_NO_FATAL_FAILURE(ExpectTestImage(g, c.kind, c.bands, c.type, c.tolerance));
    double gt[6] = {};
    ASSERT_EQ(GDALGetGeoTransform(g.h, gt), CE_None);
    // The same grid is wanted from both sources. A world file gives the centre of the top left
    // cell, here 500005 and 6249995, and GDAL moves it back by half a cell to the corner expected
    // here.
    const double want[6] = {500000.0, 10.0, 0.0, 6250000.0, 0.0, -10.0};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(gt[i], want[i], 1e-6) << "geotransform " << i;
    // BMP and JPEG get their place from a world file, which has no room for a projection, so the
    // projection is asked for in the BIL outputs alone.
    if (out.endsWith(".hdr")) {
      EXPECT_NE(std::string(GDALGetProjectionRef(g.h)), "");
    }
  }

  // The quality of the options reaches the JPEG encoder.
  qint64 sizes[2] = {};
  // The two saves differ in nothing but the quality, so a larger file at 100 than at 10 shows that
  // the option was used.
  const int qualities[2] = {100, 10};
  for (int i = 0; i < 2; ++i) {
    const QString out = dir.path() + QString("/q%1.jpg").arg(qualities[i]);
    // The lambda may take i by reference because Request calls it before returning.
    auto info = Request(out, kOutputRgb, 2, [&](SaveAsInfo& r) { r.options->quality = uint8_t(qualities[i]); });
    RecordingSink sink;
    saveas::WriteSaveAs(*info, sink);
    ASSERT_TRUE(sink.messages.empty()) << sink.messages.front().toStdString();
    sizes[i] = QFileInfo(out).size();
  }
  EXPECT_GT(sizes[0], sizes[1]);

  // A cancelled BIL leaves neither its header nor its data file.
  auto info = Request(dir.path() + "/stop.hdr", kOutputRgb, 2, [](SaveAsInfo& r) { r.height = 200; });
  RecordingSink sink;
  // The request is 200 lines high, so the percentage passes 50 well before the last line and the
  // cancel falls in the middle of the data.
  sink.cancelAt = 50;
  saveas::WriteSaveAs(*info, sink);
  EXPECT_TRUE(sink.cancelled);
  // The pattern takes in the header, the data file and whatever working file might carry the same
  // name in front.
  const QStringList left = QDir(dir.path()).entryList({"stop*"}, QDir::Files);
  EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString();
}

// Saves to the engine's own format, then checks the header through the engine and the data file
// byte by byte, so that an error shared by its writer and its reader would still show.
TEST_F(SaveAsWriter, OwnFormatWritesHeaderDataAndNullValue) {
  const QString out = dir.path() + "/own.kvh";
  auto info = Request(out, kOutputMultiLayer, 6, [](SaveAsInfo& i) {
    i.nullInUse = 1;
    i.nullValue = -5.0;
  });
  // No translator belongs to this extension; a null here is the normal state and leads to the
  // engine's own writer.
  EXPECT_EQ(info->translator, nullptr);
  RecordingSink sink;
  saveas::WriteSaveAs(*info, sink);
  EXPECT_TRUE(sink.messages.empty()) << sink.messages.front().toStdString();
  DatasetHeader* h = nullptr;
  ASSERT_EQ(kg_dshdr(&h, out.toUtf8().constData()), 0) << KVH_error_text();
  EXPECT_EQ(h->cells, kCells);
  EXPECT_EQ(h->lines, kLines);
  EXPECT_EQ(h->nr_bands, 3);
  EXPECT_EQ(h->cell_type, MVL_CT_INT16);
  EXPECT_EQ(h->null_flag, 1);
  EXPECT_EQ(h->null_value, -5.0);
  // The header that kg_dshdr delivered is handed back here, after the last field has been read.
  kf_dshdr(h);
  QFile data(dir.path() + "/own.dat");
  ASSERT_TRUE(data.open(QIODevice::ReadOnly));
  const QByteArray bytes = data.readAll();
  // 16 cells x 12 lines x 3 bands x 2 bytes is 1152 bytes, with no header or padding in the data
  // file.
  ASSERT_EQ(bytes.size(), kCells * kLines * 3 * 2);
  // Bands interleaved by line, 16-bit little-endian.
  auto at = [&](int b, int x, int y) {
    // A line of the image is three runs of 16 samples, one per band. Band 2 at 15,11 gives ((33 +
    // 2) * 16 + 15) * 2 = 1150, the last sample of the file.
    const int i = ((y * 3 + b) * kCells + x) * 2;
    // The low byte is taken unsigned and the high byte signed, so that negative values keep their
    // sign: the bytes FB FF give 251 and -256, together -5.
    return int(uint8_t(bytes[i])) | int(int8_t(bytes[i + 1])) << 8;
  };
  EXPECT_EQ(at(0, 3, 2), TestPixel(0, 3, 2));
  EXPECT_EQ(at(2, 15, 11), TestPixel(2, 15, 11));
}

TEST_F(SaveAsWriter, ProgressIsSentOnlyWhenTheWholePercentageGrows) {
  auto info = Request(dir.path() + "/tall.tif", kOutputRgb, 2, [](SaveAsInfo& i) {
    // 300 lines are three for each percent, so a report per line would give far more than the 101
    // entries expected, one for each value from 0 to 100.
    i.width = 8;
    i.height = 300;
  });
  RecordingSink sink;
  saveas::WriteSaveAs(*info, sink);
  ASSERT_EQ(sink.progress.size(), 101u);
  EXPECT_EQ(sink.progress.front(), 0);
  EXPECT_EQ(sink.progress.back(), 100);
  EXPECT_TRUE(std::is_sorted(sink.progress.begin(), sink.progress.end()));
  // The request keeps the last percentage itself, besides what was sent to the sink.
  EXPECT_EQ(info->progress.load(), 100);

  // An output of one line reports no percentage.
  auto one = Request(dir.path() + "/one.tif", kOutputRgb, 2, [](SaveAsInfo& i) { i.height = 1; });
  RecordingSink quiet;
  saveas::WriteSaveAs(*one, quiet);
  // With a single line there are no steps to count, yet the file must still be written.
  EXPECT_TRUE(quiet.progress.empty());
  EXPECT_TRUE(QFileInfo::exists(dir.path() + "/one.tif"));
}

TEST_F(SaveAsWriter, CancelOrFailureLeavesNoPartialOutputAndKeepsAnOldFile) {
  // The three rows cover a new file and an existing one through a translator, and a new dataset in
  // the engine's own format.
  struct Case {
    const char* name;
    bool existed;
  } cases[] = {{"new.tif", false}, {"old.tif", true}, {"new.kvh", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString out = dir.path() + "/" + c.name;
    if (c.existed) {
      // The inner scope closes the file, and so flushes it, before the save begins.
      QFile f(out);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write("old contents");
    }
    auto info = Request(out, kOutputRgb, 2, [](SaveAsInfo& i) { i.height = 200; });
    RecordingSink sink;
    sink.cancelAt = 50;
    saveas::WriteSaveAs(*info, sink);
    EXPECT_TRUE(sink.cancelled);
    EXPECT_LT(sink.progress.back(), 100);
    ASSERT_FALSE(sink.messages.empty());
    // The text speaks of a partially written dataset, but the checks below want no such file left:
    // a new name must not exist and an old file must keep its contents.
    EXPECT_EQ(sink.messages.front(), QString("Warning:  Stopped while writing to \"%1\".\nThis may be a partially "
                                             "written dataset.\n")
                                         .arg(out));
    EXPECT_EQ(sink.messages.size(), 1u);
    if (c.existed) {
      QFile f(out);
      ASSERT_TRUE(f.open(QIODevice::ReadOnly));
      EXPECT_EQ(f.readAll(), "old contents");
    } else {
      EXPECT_FALSE(QFileInfo::exists(out));
    }
    // The pattern old.tif.* matches files named after the old one with something added, and not
    // old.tif itself, which has to stay.
    const QStringList left = QDir(dir.path()).entryList({"new*", "old.tif.*"}, QDir::Files);
    EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString();
  }

  // A target that cannot be created fails with the engine's text.
  auto bad = Request(dir.path() + "/missing/out.tif", kOutputRgb);
  RecordingSink sink;
  saveas::WriteSaveAs(*bad, sink);
  ASSERT_EQ(sink.messages.size(), 1u);
  EXPECT_FALSE(sink.messages.front().isEmpty());
  // The missing folder is not created for the sake of the save.
  EXPECT_FALSE(QFileInfo::exists(dir.path() + "/missing"));
}

// A Save As on a file system that is full or refuses new files, over an
// existing dataset or to a new name, in every format the engine writes
// itself and in GeoTIFF: the message names the file and the reason, the
// files that were there stay byte-identical (the engine's own format: its
// header and data file) and nothing of the failed save is left.
TEST_F(SaveAsWriter, FailedSaveOnAFullDiskKeepsTheOldFilesAndSaysWhy) {
  const struct {
    const char* target;
    int kind;
  } formats[] = {{"out.kvh", kOutputRgb},
                 {"out.tif", kOutputRgb},
                 {"out.bmp", kOutputRgb},
                 {"out.jpg", kOutputRgb},
                 {"out.hdr", kOutputMultiLayer}};
  // Numbers a separate folder for each of the 5 x 2 x 2 = 20 combinations, so that one full or
  // read-only folder cannot affect the next.
  int n = 0;
  for (const auto& f : formats)
    for (bool existed : {true, false})
      for (bool readOnly : {false, true}) {
        SCOPED_TRACE(std::string(f.target) + (existed ? " over an old file" : " new") +
                     (readOnly ? " read-only" : " full"));
        const QString sub = dir.path() + QString("/full%1").arg(n++);
        ASSERT_TRUE(QDir().mkdir(sub));
        full_disk::FullFolder folder(sub.toStdString());
        const QString out = sub + "/" + f.target;
        if (existed) {
          // The old dataset is written by a normal save at the small default size, while the
          // folder still has room and accepts files.
          auto old = Request(out, f.kind);
          RecordingSink sink;
          saveas::WriteSaveAs(*old, sink);
          ASSERT_TRUE(sink.messages.empty()) << sink.messages.front().toStdString();
        }
        // Taken after the old save and before the folder is filled or locked, this is the state
        // that the failed save must leave behind.
        const auto before = full_disk::FilesOf(folder.Path());
        ASSERT_EQ(before.empty(), !existed);
        if (readOnly) folder.MakeReadOnly();
        else folder.Fill(4096);
        // Three bands of 1000 x 750 bytes are 2250000 bytes before any compression, against 576
        // for the default size, so the write needs much more room than the old dataset did.
        auto info = Request(out, f.kind, 2, [](SaveAsInfo& i) {
          i.width = 1000;
          i.height = 750;
        });
        RecordingSink sink;
        saveas::WriteSaveAs(*info, sink);
        ASSERT_EQ(sink.messages.size(), 1u);
        const std::string text = sink.messages.front().toStdString();
        // The search stops at the dot because a format with two files may fail on either one, and
        // the message may then name the header or the data file.
        EXPECT_NE(text.find(folder.Path() + "/out."), std::string::npos) << text;
        EXPECT_NE(text.find(folder.Reason()), std::string::npos) << text;
        full_disk::ExpectSameFiles(before, full_disk::FilesOf(folder.Path()));
      }
}

// With room, a Save As over an existing dataset replaces it: the engine's
// own header and data file both, a translator's file.
TEST_F(SaveAsWriter, SaveOverAnOldDatasetReplacesIt) {
  // Saves twice under one name, first 16 x 12 and then 32 x 24. Reading the second size back
  // proves that the old file was replaced and not kept.
  for (const char* name : {"again.kvh", "again.tif"}) {
    SCOPED_TRACE(name);
    const QString out = dir.path() + "/" + name;
    for (int width : {kCells, 2 * kCells}) {
      auto info = Request(out, kOutputRgb, 2, [&](SaveAsInfo& i) {
        i.width = width;
        i.height = width * kLines / kCells;
      });
      RecordingSink sink;
      saveas::WriteSaveAs(*info, sink);
      ASSERT_TRUE(sink.messages.empty()) << sink.messages.front().toStdString();
    }
    DatasetHeader* h = nullptr;
    // The engine's header call is used for both names, so the GeoTIFF is read back through the
    // engine here and not through GDAL directly.
    ASSERT_EQ(kg_dshdr(&h, out.toUtf8().constData()), 0) << KVH_error_text();
    EXPECT_EQ(h->cells, 2 * kCells);
    EXPECT_EQ(h->lines, 2 * kLines);
    kf_dshdr(h);
  }
  // The data file of the engine's own format has to be replaced together with its header: 32 x 24
  // x 3 bands of one byte are 2304 bytes, where the first save left 576.
  EXPECT_EQ(QFileInfo(dir.path() + "/again.dat").size(), 2 * kCells * 2 * kLines * 3);
  const QStringList left = QDir(dir.path()).entryList({"again*.part", "again*.old", "again*.tmp"}, QDir::Files);
  EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString();
}

TEST_F(SaveAsWriter, ReadFailureStopsTheWriteAndRemovesTheOutput) {
  const QString out = dir.path() + "/cut.tif";
  auto info = Request(out, kOutputRgb);
  // The source loses its data after the algorithm was made.
  ASSERT_TRUE(QFile::resize(kvh + ".dat", 10));
  RecordingSink sink;
  saveas::WriteSaveAs(*info, sink);
  // A read failure gives two messages in this order, the warning about the stopped write and then
  // the cause. A cancel gives the warning alone.
  ASSERT_EQ(sink.messages.size(), 2u);
  EXPECT_TRUE(sink.messages[0].startsWith("Warning:  Stopped while writing to"));
  EXPECT_TRUE(sink.messages[1].startsWith("vds_read failed - "));
  EXPECT_TRUE(
      sink.messages[1].endsWith("\n NOTE - Maximum size for saving krvp internet files is 4000 x 4000 pixels."));
  EXPECT_FALSE(QFileInfo::exists(out));
}

TEST_F(SaveAsWriter, RawImageWithWorldFilesWarnsAndStillWrites) {
  // Rewrites the source's header so that its coordinate type, projection and datum are all RAW;
  // the cells in the data file stay as they are.
  QFile h(kvh);
  ASSERT_TRUE(h.open(QIODevice::ReadOnly));
  QString text = QString::fromUtf8(h.readAll());
  h.close();
  text.replace("CoordType: EN", "CoordType: RAW")
      .replace("Projection: SUTM55", "Projection: RAW")
      .replace("Datum: WGS84", "Datum: RAW");
  ASSERT_TRUE(h.open(QIODevice::WriteOnly | QIODevice::Truncate));
  h.write(text.toUtf8());
  h.close();
  // The fixture's algorithm was created from the header as it was before, so a new one is opened
  // on the rewritten file.
  CAlgorithm raw;
  ASSERT_EQ(raw.Create(kvh.toUtf8().constData(), 0.0, 0.0), 0) << KVH_error_text();
  // Request takes its algorithm from source. A swap, rather than an assignment, leaves each of the
  // two objects with one algorithm, so none is lost or owned twice.
  std::swap(source.m_pAlg, raw.m_pAlg);
  qputenv("MVL_WORLD_FILES", "1");
  qputenv("MAPVALE", QFile::encodeName(dir.path()));  // the translator asks for it with raw data
  const QString out = dir.path() + "/raw.tif";
  auto info = Request(out, kOutputRgb);
  RecordingSink sink;
  saveas::WriteSaveAs(*info, sink);
  // Both variables belong to the whole process. They are removed before the first check that could
  // end the test, or later tests would run with them still set.
  qunsetenv("MVL_WORLD_FILES");
  qunsetenv("MAPVALE");
  ASSERT_FALSE(sink.messages.empty());
  EXPECT_EQ(sink.messages[0], QString("Cannot write world file for %1 due to RAW datum, projection and/or coordinate "
                                      "system type.")
                                  .arg(out));
  EXPECT_EQ(sink.messages.size(), 1u);
  EXPECT_TRUE(QFileInfo::exists(out));
}

// ---- The command, its dialogs and the status dialog ----

class SaveAsCommand : public AppFixture {
 protected:
  // The base fixture comes first because it provides the folder and the application. The dataset
  // is written before the application opens it, and the cast gives null if the open fails or
  // yields another kind of document.
  void SetUp() override {
    AppFixture::SetUp();
    kvh = WriteKvh(dir.path(), "src.kvh", 32, 16);
    ASSERT_TRUE(Start());
    doc = dynamic_cast<CAlgorithmDoc*>(app->OpenDocumentFile(kvh, 0));
    ASSERT_NE(doc, nullptr);
  }
  // Answers the file dialog with a typed name and a filter (1-based), and
  // the options dialog with OK.
  void Choose(const QString& typed, int filterIndex) {
    // The lambda copies the name and the index, since it runs when a dialog opens, long after
    // Choose has returned. A dialog other than the file dialog is accepted as it stands.
    modal = [=](QDialog& d) {
      if (auto* f = qobject_cast<QFileDialog*>(&d)) {
        f->selectNameFilter(f->nameFilters().at(filterIndex - 1));
        f->selectFile(typed);
        return int(mfc::IDOK);
      }
      return int(mfc::IDOK);
    };
  }
  bool WaitForSave() {
    // Waits with the event loop running, so that what the worker sends to the main thread is
    // delivered meanwhile. False means that the save was still running after 20 seconds.
    return QTest::qWaitFor([&] { return !app->m_pSaveStatus->IsSaveInProgress(); }, 20000);
  }
  QString kvh;
  CAlgorithmDoc* doc = nullptr;
};

TEST_F(SaveAsCommand, RefusesItsOwnFileBadExtensionsAndASecondSave) {
  // A link to the source has a different name but is the same file, so comparing the paths as text
  // would not be enough to refuse it.
  ASSERT_EQ(::symlink(kvh.toUtf8().constData(), (dir.path() + "/link.kvh").toUtf8().constData()), 0);
  struct Case {
    const char* typed;
    const char* message;
  } cases[] = {
      {"src.kvh", "Cannot overwrite original file. Please choose another file name."},
      {"link.kvh", "Cannot overwrite original file. Please choose another file name."},
      {"src.kvh.dat",
       "The file extension \".dat\" is not recognized with Lumisca Viewer. \nPlease specify a valid "
       "file extension."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    messages.clear();
    Choose(dir.path() + "/" + c.typed, 1);
    doc->OnFileSaveAs();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], c.message);
    EXPECT_FALSE(app->m_pSaveStatus->IsSaveInProgress());
  }

  // A save while another runs is refused before any dialog.
  std::atomic<bool> release{false};
  // Occupies the status dialog with a worker that does nothing until release is set. The worker
  // refers to the local flag, so the test waits for its end before it leaves the scope.
  ASSERT_TRUE(app->m_pSaveStatus->StartWorker([&](const std::atomic<int>&, std::atomic<int>&) {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }));
  messages.clear();
  dialogs.clear();
  doc->OnFileSaveAs();
  release = true;
  EXPECT_TRUE(WaitForSave());
  // No dialog may have opened: the refusal must come before the user is asked for a name.
  EXPECT_TRUE(dialogs.empty());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "There is currently a save in progress, try again when it is finished.");
}

TEST_F(SaveAsCommand, NameWithoutExtensionTakesTheChosenFormatAndIsWritten) {
  // The name ends in a dot and has no extension. The second filter supplies it, and the file is
  // expected as picture.tif.
  Choose(dir.path() + "/picture.", 2);  // the GeoTIFF entry
  doc->OnFileSaveAs();
  EXPECT_TRUE(messages.empty());
  ASSERT_TRUE(WaitForSave());
  QTest::qWait(20);  // the completion message
  EXPECT_FALSE(app->m_pSaveStatus->isVisible());
  // The application remembers the filter and the folder of this save, which the next Save As
  // starts from.
  EXPECT_EQ(app->m_filterIndex, 2);
  EXPECT_EQ(app->m_previousDirectory, dir.path());
  GdalKeeper g(dir.path() + "/picture.tif");
  ASSERT_NE(g.h, nullptr);
  EXPECT_EQ(GDALGetRasterXSize(g.h), 32);
  EXPECT_EQ(GDALGetRasterYSize(g.h), 16);
  EXPECT_EQ(GDALGetRasterCount(g.h), 3);
}

// The file dialog starts in the source's folder with the source's format,
// and next time where and as the previous Save As wrote.
TEST_F(SaveAsCommand, FileDialogStartsAtTheSourceThenAtThePreviousSave) {
  ASSERT_TRUE(QDir(dir.path()).mkdir("out"));
  QStringList seenFolders, seenFilters;
  auto choose = [&](const QString& typed, int filterIndex) {
    modal = [=, &seenFolders, &seenFilters](QDialog& d) {
      if (auto* f = qobject_cast<QFileDialog*>(&d)) {
        // The folder and the filter are noted before anything is chosen, as selecting a name or a
        // filter would change what the dialog started with.
        seenFolders << f->directory().absolutePath();
        seenFilters << f->selectedNameFilter();
        if (filterIndex > 0) f->selectNameFilter(f->nameFilters().at(filterIndex - 1));
        f->selectFile(typed);
      }
      return int(mfc::IDOK);
    };
  };
  choose(dir.path() + "/out/first.tif", 2);
  doc->OnFileSaveAs();
  ASSERT_TRUE(WaitForSave());
  // Index 0 leaves the filter alone, so the second save depends on the one the dialog proposes.
  choose(dir.path() + "/out/second.tif", 0);
  doc->OnFileSaveAs();
  ASSERT_TRUE(WaitForSave());
  ASSERT_EQ(seenFolders.size(), 2);
  EXPECT_EQ(seenFolders[0], QDir(dir.path()).absolutePath());
  EXPECT_TRUE(seenFilters[0].contains("*.kvh")) << seenFilters[0].toStdString();
  EXPECT_EQ(seenFolders[1], QDir(dir.path() + "/out").absolutePath());
  EXPECT_TRUE(seenFilters[1].contains("*.tif")) << seenFilters[1].toStdString();
  EXPECT_TRUE(QFileInfo::exists(dir.path() + "/out/second.tif"));
}

TEST_F(SaveAsCommand, OptionsDialogSizesKeepTheAspectAndRefuseBadValues) {
  SaveAsInfo info;
  info.options = std::make_unique<SaveAsOpt>();
  info.path = strsave((dir.path() + "/out.kvh").toUtf8().constData());
  info.alg = cp_algorithm(doc->m_pAlg);
  saveas::InitialSizing(info, mvl_raster_get_translator_list());
  saveas::SetupSaveAsOpt(&info);
  CSaveAsDialog dlg;
  // The dialog works on the request itself: the edits below are checked in info straight after
  // each handler has run. info is declared first and so outlives the dialog.
  dlg.SetSaveAsInfo(&info);
  ASSERT_TRUE(dlg.OnInitDialog());
  EXPECT_EQ(dlg.windowTitle(), "Save As... Raster Dataset");
  EXPECT_EQ(dlg.m_outputType->itemText(0), "Multi-Layer");
  EXPECT_EQ(info.outputKind, kOutputMultiLayer);
  EXPECT_TRUE(dlg.m_dataType->isEnabled());
  EXPECT_TRUE(dlg.m_nullValue->isEnabled());
  // Mask 0x1fe: entries 2 to 9, each of the eight cell types once.
  EXPECT_EQ(dlg.m_dataType->count(), 8);
  EXPECT_EQ(dlg.m_dataType->itemText(0), "INT16");
  QSet<int> codes;
  for (int i = 0; i < dlg.m_dataType->count(); ++i) codes.insert(dlg.m_dataType->itemData(i).toInt());
  EXPECT_EQ(codes, (QSet<int>{MVL_CT_UINT8, MVL_CT_UINT16, MVL_CT_UINT32, MVL_CT_INT8, MVL_CT_INT16, MVL_CT_INT32,
                              MVL_CT_FLOAT32, MVL_CT_FLOAT64}));
  EXPECT_EQ(dlg.m_width->text(), "32");
  EXPECT_EQ(dlg.m_height->text(), "16");
  // The first data type is shown and is the request's: 32 x 16 x 3 bands x 2 bytes.
  EXPECT_EQ(info.cellType, MVL_CT_INT16);
  EXPECT_EQ(dlg.m_sizeText->text(), "File Size: 3.00 Kb");

  // Setting the text is followed by a direct call of the handler. The area stays 320 by 160 units:
  // 1000 cells across make cells of 0.32, and 160 / 0.32 gives 500 lines.
  dlg.m_width->setText("1000");
  dlg.OnHeightWidthChange(true);
  EXPECT_EQ(info.width, 1000);
  EXPECT_EQ(info.height, 500);
  EXPECT_DOUBLE_EQ(info.cellWidth, info.cellHeight);
  EXPECT_DOUBLE_EQ(info.cellWidth, 32.0 / 1000 * 10.0);

  messages.clear();
  // Zero and a negative number are refused alike, with a message, and the field returns to the
  // last good value.
  for (const char* bad : {"0", "-4"}) {
    dlg.m_width->setText(bad);
    dlg.OnHeightWidthChange(true);
    EXPECT_EQ(dlg.m_width->text(), "1000");
  }
  dlg.m_pixelWidth->setText("0");
  dlg.OnPixelHeightWidthChange(true);
  EXPECT_EQ(messages, (std::vector<QString>{"Width must be greater than zero", "Width must be greater than zero",
                                            "Pixel Width must be greater than zero"}));
  EXPECT_EQ(info.width, 1000);
  EXPECT_EQ(info.height, 500);

  // The way back from cell size to cell count: 320 / 20 gives 16 and 160 / 20 gives 8, with the
  // cell height following the width.
  dlg.m_pixelWidth->setText("20");
  dlg.OnPixelHeightWidthChange(true);
  EXPECT_EQ(info.cellHeight, 20.0);
  EXPECT_EQ(info.width, 16);
  EXPECT_EQ(info.height, 8);

  // An RGB output has a fixed data type, so the choice of a type and of a null value is closed
  // while this kind is selected.
  dlg.m_outputType->setCurrentIndex(1);  // RGB
  dlg.OnOutputTypeChanged();
  EXPECT_EQ(info.outputKind, kOutputRgb);
  EXPECT_FALSE(dlg.m_dataType->isEnabled());
  EXPECT_FALSE(dlg.m_nullValue->isEnabled());
  messages.clear();
  dlg.OnOptions();
  EXPECT_EQ(messages, std::vector<QString>{"No options dialog to display."});
}

TEST_F(SaveAsCommand, StatusDialogShowsProgressAndAsksBeforeStopping) {
  CSaveStatusDialog& status = *app->m_pSaveStatus;
  qint64 now = 1000;
  // The dialog takes the time from this function, so the estimate can be checked without waiting.
  // 10 seconds for 10 percent means 100 seconds in all and 90 left, shown as 0:00:01:30.
  status.m_clock = [&] { return now; };
  status.m_initialTitle = "Save As Status...";
  status.m_startTime = 1000;
  now = 1010;
  status.OnProgressMessage(CSaveStatusDialog::kProgress, 10);
  EXPECT_EQ(status.m_progressBar->value(), 10);
  EXPECT_EQ(status.m_timeLeft->text(), "0:00:01:30");
  EXPECT_EQ(status.windowTitle(), "10% Save As Status...");

  std::atomic<bool> stopped{false};
  // The worker ends when it sees the cancel flag it is given, so stopped becomes true only if the
  // dialog has passed the cancel on.
  ASSERT_TRUE(status.StartWorker([&](const std::atomic<int>& cancel, std::atomic<int>&) {
    while (!cancel) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stopped = true;
  }));
  status.show();
  // Cancel in the question means to go on, so after it the worker must still run and the dialog
  // must still be visible.
  answer = [](const QString&, unsigned) { return int(mfc::IDCANCEL); };
  messages.clear();
  status.reject();  // Escape
  ASSERT_EQ(messages, std::vector<QString>{"Select OK to abort, or Cancel to continue."});
  QTest::qWait(20);
  EXPECT_TRUE(status.IsSaveInProgress());
  EXPECT_TRUE(status.isVisible());
  answer = [](const QString&, unsigned) { return int(mfc::IDOK); };
  // The dialog closes at once, while the worker may need a moment more to notice the flag; this is
  // why the end of the save is waited for separately.
  status.OnCancel();
  EXPECT_FALSE(status.isVisible());
  EXPECT_TRUE(WaitForSave());
  EXPECT_TRUE(stopped);
}

TEST_F(SaveAsCommand, CancelFromTheDialogDeletesTheOutput) {
  const QString out = dir.path() + "/big.tif";
  auto info = std::make_unique<SaveAsInfo>();
  info->options = std::make_unique<SaveAsOpt>();
  info->path = strsave(out.toUtf8().constData());
  info->alg = cp_algorithm(doc->m_pAlg);
  saveas::InitialSizing(*info, mvl_raster_get_translator_list());
  saveas::SetupSaveAsOpt(info.get());
  info->outputKind = kOutputRgb;
  info->width = 64;
  info->height = 20000;
  ASSERT_TRUE(saveas::PrepareAlgorithm(info.get()));
  // The worker is held at its first report of progress until the cancel has
  // been asked for, so that the write is stopped part-way however fast or
  // slow the worker runs. (Shared: the worker may outlive a failed check.)
  struct Hold {
    std::mutex mutex;
    std::condition_variable cond;
    bool held = false, released = false;
    // released stays true once set, so a release that comes before the worker waits is not lost,
    // and later progress reports pass straight through.
    void Release() {
      std::lock_guard lock(mutex);
      released = true;
      cond.notify_all();
    }
    bool Held() {
      std::lock_guard lock(mutex);
      return held;
    }
  };
  auto hold = std::make_shared<Hold>();
  // Frees the worker however the test ends. A failed ASSERT returns early, and without this the
  // worker would wait for ever.
  struct Releaser {
    std::shared_ptr<Hold> hold;
    ~Releaser() { hold->Release(); }
  } releaser{hold};
  app->m_pSaveStatus->m_onWorkerProgress = [hold](int percentage) {
    // The report of 0 percent passes; the worker stops at 1 percent or more, when part of the
    // output has been written.
    if (percentage < 1) return;
    std::unique_lock lock(hold->mutex);
    hold->held = true;
    // The wait gives up the mutex, so Held and Release can take it meanwhile, and the condition is
    // tested again after each wake-up.
    hold->cond.wait(lock, [&] { return hold->released; });
  };
  ASSERT_TRUE(app->m_pSaveStatus->StartSave(std::move(info)));
  // The hook is cleared as soon as the save has started, so that it does not reach a later save.
  // The hold below still has to take place, so StartSave must have taken the function over by now.
  app->m_pSaveStatus->m_onWorkerProgress = nullptr;
  EXPECT_TRUE(app->m_pSaveStatus->isVisible());
  EXPECT_EQ(app->m_pSaveStatus->m_statusText->text(), "Creating GEOTIFF/TIFF image file.");
  EXPECT_EQ(app->m_pSaveStatus->m_outputFile->text(), out);
  ASSERT_TRUE(QTest::qWaitFor([&] { return hold->Held(); }, 120000));
  messages.clear();
  // Cancel first, then release: the other way round the worker could finish the file before the
  // cancel reached it.
  app->m_pSaveStatus->OnCancel();
  hold->Release();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !app->m_pSaveStatus->IsSaveInProgress(); }, 120000));
  // Messages reach the main thread through the event loop and may come after the save counts as
  // finished. The warning is the second one, after the text that comes up for the cancel itself.
  ASSERT_TRUE(QTest::qWaitFor([&] { return messages.size() >= 2; }, 5000));
  EXPECT_TRUE(messages[1].startsWith("Warning:  Stopped while writing to"));
  EXPECT_FALSE(QFileInfo::exists(out));
}

// ---- The embedded item ----

TEST_F(SaveAsCommand, ItemReportsItsExtentAndRendersAtItsDefaultSize) {
  CLumiscaSrvrItem item(doc);
  QSize extent;
  EXPECT_TRUE(item.OnGetExtent(CLumiscaSrvrItem::kAspectContent, extent));
  EXPECT_EQ(extent, QSize(3000, 3000));
  // An aspect other than the content has no extent, and the call says so by returning false.
  EXPECT_FALSE(item.OnGetExtent(2, extent));

  const QImage picture = item.RenderItem();
  ASSERT_EQ(picture.size(), QSize(300, 300));
  // The same as the document drawn at 300 x 300 pixels directly.
  QImage expected(300, 300, QImage::Format_RGB32);
  expected.fill(Qt::white);
  {
    // The inner scope ends the painter before the image is compared.
    QPainter direct(&expected);
    ASSERT_EQ(doc->RenderToDevice(&direct, 0, 0, 300, 300, expected.logicalDpiX(), expected.logicalDpiY(), nullptr, 1),
              0);
  }
  // Makes sure that something was drawn in the middle; two blank images would be equal as well.
  EXPECT_NE(picture.pixel(150, 150), QColor(Qt::white).rgb());
  // Both sides are brought to one format, because images of different formats do not compare as
  // equal even when their colours match.
  EXPECT_EQ(picture.convertToFormat(QImage::Format_RGB32), expected.convertToFormat(QImage::Format_RGB32));

  // Drawn onto a rectangle twice the size, the picture is stretched.
  QImage big(600, 600, QImage::Format_RGB32);
  big.fill(Qt::white);
  QPainter p(&big);
  EXPECT_TRUE(item.OnDraw(&p, big.size()));
  // The painter has to be finished before the pixels are read.
  p.end();
  // At twice the size a pixel covers half a source pixel, so 301 falls within source pixel 150.
  EXPECT_EQ(big.pixel(301, 301), picture.pixel(150, 150));
}

TEST_F(SaveAsCommand, ClipboardCarriesThePictureAndARecordThatRoundTrips) {
  // The zoom and the smoothing are set before the copy, so that the record has a view and a
  // setting of its own to bring back.
  doc->Zoom(200, -1, -1);
  doc->SetSmoothing(1);
  CLumiscaSrvrItem item(doc);
  ASSERT_TRUE(item.CopyToClipboard());
  // The clipboard owns this object; the test reads it and does not delete it.
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(data, nullptr);
  EXPECT_TRUE(data->hasImage());
  EXPECT_EQ(qvariant_cast<QImage>(data->imageData()).size(), QSize(300, 300));
  ASSERT_TRUE(data->hasFormat(CLumiscaSrvrItem::kMimeType));
  CAlgorithmDoc copy;
  ASSERT_TRUE(CLumiscaSrvrItem::LoadRecord(data->data(CLumiscaSrvrItem::kMimeType), copy));
  EXPECT_EQ(copy.m_sourcePath, kvh);
  EXPECT_EQ(copy.GetSmoothing(), 1);
  // One coordinate of each corner is compared, exactly, so the record must keep the doubles in
  // full.
  EXPECT_EQ(copy.m_pAlg->topleft.x, doc->m_pAlg->topleft.x);
  EXPECT_EQ(copy.m_pAlg->botright.y, doc->m_pAlg->botright.y);

  // A linked item stores nothing; a truncated record does not load.
  EXPECT_TRUE(CLumiscaSrvrItem(doc, true).Record().isEmpty());
  CAlgorithmDoc broken;
  // Six bytes are just the start of a record; loading must report the failure.
  EXPECT_FALSE(CLumiscaSrvrItem::LoadRecord(item.Record().left(6), broken));
}

}  // namespace

// A multi-layer GeoTIFF save of an Int16 elevation model through the
// command and its dialogs, taking the data type the dialog shows without
// picking it again, writes Int16 cells with every value kept (values well
// outside a byte's range, negative ones among them).
class SaveAsDemCommand : public AppFixture {};

TEST_F(SaveAsDemCommand, Int16MultiLayerSaveTakesTheShownTypeAndKeepsItsValues) {
  GDALAllRegister();
  Dem dem;
  // Base 1000 gives values from 958 to 1108, all too large for a byte; base -40 gives -82 to 68,
  // with both signs. Cells narrowed to a byte on the way would come back changed.
  for (const int base : {1000, -40}) {
    SCOPED_TRACE(base);
    dem.base = base;
    const QString src = dir.path() + QString("/dem%1.tif").arg(base);
    const QString out = dir.path() + QString("/dem%1-out.tif").arg(base);
    ASSERT_TRUE(dem.Write(src, GDT_Int16, false));
    // The application is started in the first round and serves the second as well.
    if (!app) {
      ASSERT_TRUE(Start());
    }
    auto* doc = dynamic_cast<CAlgorithmDoc*>(app->OpenDocumentFile(src, 0));
    ASSERT_NE(doc, nullptr);
    QString shown;
    modal = [&](QDialog& d) {
      if (auto* f = qobject_cast<QFileDialog*>(&d)) {
        f->selectNameFilter(f->nameFilters().at(1));  // GeoTIFF
        f->selectFile(out);
        return int(mfc::IDOK);
      }
      if (auto* o = dynamic_cast<CSaveAsDialog*>(&d)) {
        // The entry is looked up by its kind, as its position differs between formats; for GeoTIFF
        // it comes third. findData gives -1 when there is no such entry.
        const int multi = o->m_outputType->findData(kOutputMultiLayer);
        EXPECT_GE(multi, 0);
        o->m_outputType->setCurrentIndex(multi);
        o->OnOutputTypeChanged();  // as the user's choice of the output type
        // The type is read and not chosen, so the save must use what the dialog shows by itself.
        shown = o->m_dataType->currentText();
        return int(mfc::IDOK);
      }
      return int(mfc::IDCANCEL);
    };
    messages.clear();
    doc->OnFileSaveAs();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app->m_pSaveStatus->IsSaveInProgress(); }, 20000));
    EXPECT_EQ(shown, "INT16");
    QTest::qWait(20);  // the completion message
    // The text without its first letter matches both Error and error.
    for (const QString& m : messages) EXPECT_FALSE(m.contains("rror")) << m.toStdString();
    GdalKeeper g(out);
    ASSERT_NE(g.h, nullptr);
    ASSERT_EQ(GDALGetRasterCount(g.h), 1);
    EXPECT_EQ(GDALGetRasterDataType(GDALGetRasterBand(g.h, 1)), GDT_Int16);
    const std::vector<double> v = g.Band(0);
    ASSERT_EQ(v.size(), size_t(dem.cells * dem.lines));
    // Counts all wrong cells and reports the first five, as in the SaveAsDem test. The expected
    // values are those of the Int16 source, nulls included.
    int wrong = 0;
    for (int y = 0; y < dem.lines; ++y)
      for (int x = 0; x < dem.cells; ++x)
        if (v[y * dem.cells + x] != dem.Value(GDT_Int16, x, y) && wrong++ < 5)
          ADD_FAILURE() << "cell " << x << "," << y << ": " << v[y * dem.cells + x] << " instead of "
                        << dem.Value(GDT_Int16, x, y);
    EXPECT_EQ(wrong, 0);
  }
}
