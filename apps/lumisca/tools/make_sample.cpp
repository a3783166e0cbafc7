// Writes the program's sample image: a small georeferenced three-band
// GeoTIFF (UTM zone 55 south, 10 m cells) with smooth colour ramps and a few
// sharp shapes, so that contrast, smoothing and zoom all show.
//
//   lumisca_make_sample OUTPUT.tif
#include <cpl_conv.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Band computes a pixel from its band and position alone, so each run produces the same pixels;
// main writes them through GDAL band by band, one row at a time. The data goes to a sibling file
// with .part appended, which takes the requested name only once the dataset is closed, so a failed
// row write leaves an existing image under that name untouched. Exit status 2 means wrong
// arguments, 1 a failure while producing the file.
constexpr int kWidth = 320;
constexpr int kHeight = 240;

unsigned char Band(int b, int x, int y) {
  // Dividing by the size less one makes the last column and row reach exactly 1: red runs from 40
  // at x = 0 to 190 at x = 319.
  const double fx = double(x) / (kWidth - 1), fy = double(y) / (kHeight - 1);
  double v;
  switch (b) {
    case 0: v = 40 + 150 * fx; break;  // red rises eastwards
    case 1: v = 40 + 150 * fy; break;  // green rises southwards
    default: v = 90 + 60 * std::sin(fx * 6.2831853) * std::cos(fy * 3.14159265); break;
  }
  // A bright square, a dark disc and a diagonal line.
  if (x >= 40 && x < 90 && y >= 40 && y < 90) v = b == 2 ? 60 : 230;
  const double dx = x - 230.0, dy = y - 150.0;
  if (dx * dx + dy * dy < 35.0 * 35.0) v = b == 2 ? 200 : 30;
  // Drawn last, so the line wins where it crosses the square: (60, 60) is 230 in red after the
  // square, then 250.
  if (std::abs(x - y) <= 1) v = 250;
  return static_cast<unsigned char>(std::lround(std::clamp(v, 0.0, 255.0)));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.tif\n", argv[0]);
    return 2;
  }
  const std::filesystem::path out(argv[1]);
  std::error_code ec;
  // A bare file name has an empty parent path; the error is ignored here, and a directory that
  // could not be made shows up when GDALCreate fails.
  std::filesystem::create_directories(out.parent_path(), ec);
  const std::string tmp = out.string() + ".part";

  GDALAllRegister();
  GDALDriverH driver = GDALGetDriverByName("GTiff");
  if (!driver) {
    std::fprintf(stderr, "the GeoTIFF driver is missing\n");
    return 1;
  }
  GDALDatasetH ds = GDALCreate(driver, tmp.c_str(), kWidth, kHeight, 3, GDT_Byte, nullptr);
  if (!ds) {
    std::fprintf(stderr, "cannot create %s\n", tmp.c_str());
    return 1;
  }
  // The origin is the top-left corner, and the row step is negative because rows run south: the
  // bottom edge lies at 6250000 - 240 * 10 = 6247600.
  double gt[6] = {500000.0, 10.0, 0.0, 6250000.0, 0.0, -10.0};
  GDALSetGeoTransform(ds, gt);
  OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
  OSRImportFromEPSG(srs, 32755);
  char* wkt = nullptr;
  OSRExportToWkt(srs, &wkt);
  GDALSetProjection(ds, wkt);
  CPLFree(wkt);
  OSRDestroySpatialReference(srs);

  bool ok = true;
  std::vector<unsigned char> line(kWidth);
  for (int b = 0; b < 3 && ok; ++b) {
    GDALRasterBandH band = GDALGetRasterBand(ds, b + 1);
    // Relies on GDAL numbering its red, green and blue interpretations consecutively.
    GDALSetRasterColorInterpretation(band, static_cast<GDALColorInterp>(GCI_RedBand + b));
    for (int y = 0; y < kHeight && ok; ++y) {
      for (int x = 0; x < kWidth; ++x) line[x] = Band(b, x, y);
      ok = GDALRasterIO(band, GF_Write, 0, y, kWidth, 1, line.data(), kWidth, 1, GDT_Byte, 0, 0) == CE_None;
    }
  }
  // Closing flushes the dataset and releases the file, so it must come before the remove or
  // rename.
  GDALClose(ds);
  if (!ok) {
    std::filesystem::remove(tmp, ec);
    std::fprintf(stderr, "cannot write %s\n", tmp.c_str());
    return 1;
  }
  std::filesystem::rename(tmp, out, ec);
  if (ec) {
    std::fprintf(stderr, "cannot rename %s: %s\n", tmp.c_str(), ec.message().c_str());
    return 1;
  }
  return 0;
}
