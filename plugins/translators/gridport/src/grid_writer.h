// Writing GeoTIFF and NITF outputs through GDAL for the engine's Save As.
#ifndef GRIDPORT_GRID_WRITER_H
#define GRIDPORT_GRID_WRITER_H

#include <cstdint>
#include <string>
#include <vector>

#include "gdal_dataset.h"

namespace gridport {

// A corner of the output in the header's coordinate space: x easting or
// longitude, y northing or latitude.
struct Corner {
  double x = 0.0;
  double y = 0.0;
};

// What the writer needs of the engine's output header.
struct WriteRequest {
  bool nitf = false;
  std::string path;
  int32_t cells = 0;
  int32_t lines = 0;
  int32_t cell_type = 2;
  int32_t output_kind = 1;
  int32_t selected_bands = 0;
  uint8_t compression = 0;  // GeoTIFF: 1 = LZW; NITF: profile 0 EPJE, 1 NPJE
  int32_t target_ratio = 0;
  int32_t byte_order = 2;
  int32_t coord_type = 2;
  std::string projection;
  std::string datum;
  double units_factor = 1.0;
  double origin_x = 0.0;
  double origin_y = 0.0;
  double cell_x = 1.0;
  double cell_y = 1.0;
  bool null_set = false;  // the output's null value, written as every band's NoData
  double null_value = 0.0;
  int epsg = 0;         // the engine's code for projection and datum, 0 when none
  std::string mapvale;  // value of MAPVALE, empty when not set
  bool have_mapvale = false;
  bool corners_ok = false;  // the four cell-centre corners converted
  bool geodetic = false;    // corners are longitudes and latitudes
  Corner corners[4];
};

// NITF "IGEOLO" text of four geographic corners ("%2d%2d%2d%c%3d%2d%2d%c"
// each), latitudes folded into ±90 and longitudes wrapped into ±180.
std::string GeographicIgeolo(const Corner corners[4]);
// NITF "IGEOLO" text of four UTM corners ("%2s%6d%7d" each).
std::string UtmIgeolo(const std::string& zone, const Corner corners[4]);
// "TARGET" for a compression ratio: 100 - 100 / ratio, at least 0, "%f".
std::string TargetOption(int32_t ratio);

// WKT of the GeoTIFF output's spatial reference; empty when none. Returns
// an engine code (28 when MAPVALE is needed and not set).
int GeoTiffWkt(const WriteRequest& req, std::string& wkt, double& linear_units, std::string& message);

// Creates the output. The dataset is set up for writing even on failure, so
// that closing it cleans up.
int OpenWriter(CMVLGDALDataset& ds, const WriteRequest& req, std::string& message);
// Writes `count` lines of every band at the current line and advances it.
int WriteLines(CMVLGDALDataset& ds, uint8_t* const* buffers, int32_t count, int32_t bytes_per_cell,
               std::string& message);
// Ends writing: a complete output takes its name, an incomplete one is
// removed. Returns an engine code.
int FinishWriter(CMVLGDALDataset& ds, std::string& message);

}  // namespace gridport

#endif
