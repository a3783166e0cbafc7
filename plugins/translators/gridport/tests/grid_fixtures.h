// Small rasters made with GDAL for Gridport's tests, in a fresh folder of
// the test binary's build directory.
#ifndef GRIDPORT_TESTS_GRID_FIXTURES_H
#define GRIDPORT_TESTS_GRID_FIXTURES_H

#include <gdal.h>

#include <cstdint>
#include <string>
#include <vector>

namespace grid_test {

// A folder for one test's files, emptied first.
std::string FreshFolder(const std::string& name);

// Value of band b at (cell, line) in every fixture.
uint8_t ValueOf(int b, int cell, int line);

struct RasterSpec {
  std::string driver = "GTiff";
  int cells = 40;
  int lines = 30;
  int bands = 3;
  GDALDataType type = GDT_Byte;
  double gt[6] = {500000.0, 2.0, 0.0, 4000000.0, 0.0, -2.0};
  bool georeferenced = true;
  std::string wkt;        // empty: EPSG 32611 when georeferenced
  bool paletted = false;  // one band of indices with a colour table
  bool point = false;     // AREA_OR_POINT=Point
  std::vector<std::string> create_options;
  bool has_nodata = false;
  double nodata = 0.0;
};

// Writes a raster. Drivers without Create go through a MEM copy.
std::string MakeRaster(const std::string& path, const RasterSpec& spec);

// WKT of an EPSG code (traditional axis order).
std::string WktOfEpsg(int code);

// Reads a window of one band through GDAL directly (the oracle).
std::vector<uint8_t> GdalWindow(const std::string& path, int band, int x, int y, int w, int h, int out_w, int out_h,
                                GDALDataType type = GDT_Byte);

}  // namespace grid_test

#endif
