/*
 * Writes small test rasters to disk through GDAL and reads pixel windows back, so that tests can
 * compare another reader with GDAL itself. MakeRaster fills an in-memory dataset from a formula or
 * a palette index pattern, then copies it to the requested driver's format; GdalWindow reopens
 * such a file and returns raw samples. A failed write, copy, open or read surfaces as an
 * exception.
 */
#include "grid_fixtures.h"

#include "lumisca_test.h"

#include <cpl_string.h>
#include <ogr_spatialref.h>

#include <filesystem>
#include <stdexcept>

namespace grid_test {

std::string FreshFolder(const std::string& name) {
  // One folder of the program's own, removed at exit.
  static const lumisca_test::TempFolder fixtures("gridport-fixtures", TEST_BINARY_DIR);
  std::filesystem::path dir = std::filesystem::path(fixtures.path()) / name;
  // A second call with the same name deletes what the first one's caller wrote, so each test needs
  // its own name.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string();
}

uint8_t ValueOf(int b, int cell, int line) { return static_cast<uint8_t>(b * 70 + cell * 3 + line * 5 + 1); }

std::string WktOfEpsg(int code) {
  OGRSpatialReference srs;
  srs.importFromEPSG(code);
  char* wkt = nullptr;
  srs.exportToWkt(&wkt);
  // The text is copied before CPLFree releases GDAL's buffer; a null pointer becomes an empty
  // string.
  std::string out = wkt ? wkt : "";
  CPLFree(wkt);
  return out;
}

std::string MakeRaster(const std::string& path, const RasterSpec& s) {
  GDALAllRegister();
  GDALDriverH mem = GDALGetDriverByName("MEM");
  const int bands = s.paletted ? 1 : s.bands;
  GDALDatasetH src = GDALCreate(mem, "", s.cells, s.lines, bands, s.type, nullptr);
  for (int b = 0; b < bands; ++b) {
    GDALRasterBandH band = GDALGetRasterBand(src, b + 1);
    std::vector<double> line(static_cast<size_t>(s.cells));
    for (int y = 0; y < s.lines; ++y) {
      // Paletted files hold the indices 0 to 3 instead of ValueOf, matching the four colour
      // entries set below.
      for (int x = 0; x < s.cells; ++x) line[static_cast<size_t>(x)] = s.paletted ? (x + y) % 4 : ValueOf(b, x, y);
      if (GDALRasterIO(band, GF_Write, 0, y, s.cells, 1, line.data(), s.cells, 1, GDT_Float64, 0, 0) != CE_None)
        throw std::runtime_error("fixture write failed");
    }
    if (s.has_nodata) GDALSetRasterNoDataValue(band, s.nodata);
    if (s.paletted) {
      GDALColorTableH ct = GDALCreateColorTable(GPI_RGB);
      const GDALColorEntry entries[4] = {{10, 20, 30, 255}, {200, 100, 50, 255}, {7, 7, 7, 255}, {0, 255, 0, 255}};
      for (int i = 0; i < 4; ++i) GDALSetColorEntry(ct, i, &entries[i]);
      GDALSetRasterColorTable(band, ct);
      GDALSetRasterColorInterpretation(band, GCI_PaletteIndex);
      GDALDestroyColorTable(ct);
    } else if (bands == 3) {
      const GDALColorInterp rgb[3] = {GCI_RedBand, GCI_GreenBand, GCI_BlueBand};
      GDALSetRasterColorInterpretation(band, rgb[b]);
    } else if (bands == 1) {
      GDALSetRasterColorInterpretation(band, GCI_GrayIndex);
    }
  }
  if (s.georeferenced) {
    GDALSetGeoTransform(src, const_cast<double*>(s.gt));
    std::string wkt = s.wkt.empty() ? WktOfEpsg(32611) : s.wkt;
    GDALSetProjection(src, wkt.c_str());
  }
  if (s.point) GDALSetMetadataItem(src, "AREA_OR_POINT", "Point", nullptr);
  CPLStringList opts;
  for (const auto& o : s.create_options) opts.AddString(o.c_str());
  // FALSE asks for a non-strict copy, so a driver may drop or adapt what its format cannot hold
  // instead of refusing.
  GDALDatasetH out =
      GDALCreateCopy(GDALGetDriverByName(s.driver.c_str()), path.c_str(), src, FALSE, opts.List(), nullptr, nullptr);
  GDALClose(src);
  if (!out) throw std::runtime_error("fixture copy failed: " + path + ": " + CPLGetLastErrorMsg());
  // Closing flushes the file to disk; the caller may open the path only after that.
  GDALClose(out);
  return path;
}

std::vector<uint8_t> GdalWindow(const std::string& path, int band, int x, int y, int w, int h, int out_w, int out_h,
                                GDALDataType type) {
  GDALAllRegister();
  GDALDatasetH ds = GDALOpen(path.c_str(), GA_ReadOnly);
  if (!ds) throw std::runtime_error("oracle cannot open " + path);
  // Packed rows of out_w samples, sized in bytes: 40 by 30 of GDT_Byte gives 1200. GDAL resamples
  // when the window and output sizes differ.
  std::vector<uint8_t> out(static_cast<size_t>(out_w) * out_h * GDALGetDataTypeSizeBytes(type));
  CPLErr err = GDALRasterIO(GDALGetRasterBand(ds, band), GF_Read, x, y, w, h, out.data(), out_w, out_h, type, 0, 0);
  GDALClose(ds);
  if (err != CE_None) throw std::runtime_error("oracle read failed");
  return out;
}

}  // namespace grid_test
