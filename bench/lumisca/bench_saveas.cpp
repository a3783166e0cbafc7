// SaveAsGeoTiff/ours: Save As of an 8192 x 8192 three-band GeoTIFF to a new
// GeoTIFF at full size, as the status dialog's worker runs it (the request
// prepared as after the options dialog's OK, then the writer reading the
// algorithm line by line and writing through the GeoTIFF translator).
// SaveAsGeoTiff/peer: GDAL's translate utility copying the same image to a
// GeoTIFF of the same form: Save As with the default options writes an
// LZW-compressed GeoTIFF, so the peer is asked for LZW too. The image is made once in the build folder, in a child
// process so that its memory does not count here.
#include <benchmark/benchmark.h>
#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal.h>
#include <gdal_utils.h>
#include <ogr_srs_api.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../common/bench_data.h"

#include <QTemporaryDir>
#include <string>
#include <vector>

#include "SaveAsRequest.h"
#include "mapvale/CAlgorithm.h"

namespace {

constexpr int kSize = 8192;

std::string ImagePath() { return std::string(LUMISCA_BUILD_DIR) + "/bench-data/lumisca_saveas_8k.tif"; }

void MakeImage(const std::string& path) {
  GDALAllRegister();
  GDALDriverH drv = GDALGetDriverByName("GTiff");
  char** opts = nullptr;
  opts = CSLSetNameValue(opts, "TILED", "YES");
  opts = CSLSetNameValue(opts, "INTERLEAVE", "PIXEL");
  const std::string tmp = path + ".tmp.tif";
  GDALDatasetH ds = GDALCreate(drv, tmp.c_str(), kSize, kSize, 3, GDT_Byte, opts);
  CSLDestroy(opts);
  if (!ds) _exit(1);
  double gt[6] = {500000.0, 1.0, 0.0, 6250000.0, 0.0, -1.0};
  GDALSetGeoTransform(ds, gt);
  OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
  OSRImportFromEPSG(srs, 32755);
  char* wkt = nullptr;
  OSRExportToWkt(srs, &wkt);
  GDALSetProjection(ds, wkt);
  CPLFree(wkt);
  OSRDestroySpatialReference(srs);
  const int rows = 256;
  std::vector<uint8_t> buf(static_cast<size_t>(kSize) * rows * 3);
  for (int l0 = 0; l0 < kSize; l0 += rows) {
    for (int b = 0; b < 3; ++b)
      for (int j = 0; j < rows; ++j)
        for (int i = 0; i < kSize; ++i)
          buf[(static_cast<size_t>(b) * rows + j) * kSize + i] =
              static_cast<uint8_t>((i / 3 + (l0 + j) / 7 + 70 * b) & 0xff);
    if (GDALDatasetRasterIO(ds, GF_Write, 0, l0, kSize, rows, buf.data(), kSize, rows, GDT_Byte, 3, nullptr, 0, 0, 0) !=
        CE_None)
      _exit(1);
  }
  GDALClose(ds);
  if (std::rename(tmp.c_str(), path.c_str()) != 0) _exit(1);
}

bool EnsureImage() {
  return bench_data::EnsureFile(std::string(LUMISCA_BUILD_DIR) + "/bench-data", ImagePath(), MakeImage);
}

struct NullSink : SaveSink {
  QString error;
  bool TakeCancel() override { return false; }
  void Progress(int) override {}
  void Message(const QString& text, unsigned, const QString&) override { error = text; }
};

void SaveAsGeoTiff_ours(benchmark::State& state) {
  if (!EnsureImage()) return state.SkipWithError("cannot make the image");
  CAlgorithm source;
  if (source.Create(ImagePath().c_str(), 0.0, 0.0) != 0) return state.SkipWithError(KVH_error_text());
  source.SetContrast(0);
  QTemporaryDir dir;
  const QByteArray out = (dir.path() + "/out.tif").toUtf8();
  for (auto _ : state) {
    SaveAsInfo info;
    info.options = std::make_unique<SaveAsOpt>();
    info.path = strsave(out.constData());
    {
      std::lock_guard lock(source.m_Lock);
      info.alg = cp_algorithm(source.m_pAlg);
    }
    saveas::InitialSizing(info, mvl_raster_get_translator_list());
    saveas::SetupSaveAsOpt(&info);
    info.outputKind = info.translatorOutputKind = kOutputRgb;
    info.defaultsInUse = 1;
    if (info.width != kSize || info.height != kSize || !saveas::PrepareAlgorithm(&info))
      return state.SkipWithError("the request was not sized to the image");
    NullSink sink;
    saveas::WriteSaveAs(info, sink);
    if (!sink.error.isEmpty()) return state.SkipWithError(sink.error.toStdString().c_str());
  }
  state.counters["MB"] = kSize * double(kSize) * 3 / 1e6;
}

void SaveAsGeoTiff_peer(benchmark::State& state) {
  if (!EnsureImage()) return state.SkipWithError("cannot make the image");
  QTemporaryDir dir;
  const QByteArray out = (dir.path() + "/out.tif").toUtf8();
  GDALAllRegister();
  for (auto _ : state) {
    GDALDatasetH src = GDALOpen(ImagePath().c_str(), GA_ReadOnly);
    char* argv[] = {const_cast<char*>("-of"), const_cast<char*>("GTiff"), const_cast<char*>("-co"),
                    const_cast<char*>("COMPRESS=LZW"), nullptr};
    GDALTranslateOptions* opts = GDALTranslateOptionsNew(argv, nullptr);
    int usageError = 0;
    GDALDatasetH dst = src ? GDALTranslate(out.constData(), src, opts, &usageError) : nullptr;
    GDALTranslateOptionsFree(opts);
    if (!dst) {
      if (src) GDALClose(src);
      return state.SkipWithError((std::string("GDALTranslate failed: ") + CPLGetLastErrorMsg()).c_str());
    }
    GDALClose(dst);
    GDALClose(src);
  }
  state.counters["MB"] = kSize * double(kSize) * 3 / 1e6;
}

}  // namespace

BENCHMARK(SaveAsGeoTiff_ours)->Name("SaveAsGeoTiff/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SaveAsGeoTiff_peer)->Name("SaveAsGeoTiff/peer")->Unit(benchmark::kMillisecond)->UseRealTime();
