// Turning a GDAL dataset into the engine's description of it: size, bands,
// cell type, no-data value, georeferencing and the engine's datum,
// projection and units names.
//
// The naming steps ask the raster engine (EPSG code of a WKT, names of an
// EPSG code, an engine projection for a set of parameters, units of a datum
// and projection pair). Those questions reach the engine through GridNaming,
// so that this file depends on GDAL only; the plug-in's binding fills it.
#ifndef GRIDPORT_GRID_HEADER_H
#define GRIDPORT_GRID_HEADER_H

#include <gdal.h>
#include <mapvale/records.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace gridport {

// Failures answer the engine's own codes (MVL_E_* of mapvale/records.h).

// The engine's answers used while naming a dataset's georeferencing. Every
// member may be empty; an empty member answers "nothing found".
struct GridNaming {
  // EPSG code of a WKT text, 0 when none.
  std::function<int(const std::string& wkt)> epsg_from_wkt;
  // Corrects a State Plane EPSG code for its linear units name.
  std::function<int(int code, const std::string& units)> correct_epsg;
  // Projection and datum names of an EPSG code; false when unknown.
  std::function<bool(int code, std::string& projection, std::string& datum)> names_from_epsg;
  // Engine projection of a kind and its parameters (1e9 = not given); empty
  // when none matches.
  std::function<std::string(const char* kind, const std::vector<double>& values)> find_projection;
  // Units name of a datum and projection pair ("" when unknown).
  std::function<std::string(const std::string& datum, const std::string& projection)> units_of;
  // Metres per unit for a datum, projection and units name.
  std::function<double(const std::string& datum, const std::string& projection, const std::string& units)> meter_factor;
  // Splits a geotransform into cell sizes, origin and rotation (radians,
  // already in the engine's sense); false when it cannot be split.
  std::function<bool(const double gt[6], double& cell_x, double& cell_y, double& origin_x, double& origin_y,
                     double& rotation)>
      decompose;
};

// Naming answers that need no engine: a geotransform split by plain
// geometry, and the common units names. Used where the engine offers none.
GridNaming DefaultNaming();

// The engine header of one dataset.
struct GridHeader {
  int32_t cells = 0;
  int32_t lines = 0;
  int32_t bands = 0;
  bool paletted = false;
  int caps = 0;
  std::string version = "11.0";
  int32_t coord_type = 1;
  double rotation = 0.0;
  double origin_x = 0.0;
  double origin_y = 0.0;
  double cell_x = 1.0;
  double cell_y = 1.0;
  double reg_x = 0.0;
  double reg_y = 0.0;
  // GDAL's geotransform when it rotates or shears the cells: the engine
  // draws such data through it.
  bool affine_set = false;
  double affine[6] = {0, 1, 0, 0, 0, 1};
  std::string projection;
  std::string datum;
  std::string units;
  double units_factor = 1.0;
  bool null_set = false;
  double null_value = 0.0;
  int32_t cell_type = 2;
  int32_t cell_bytes = 1;
  std::vector<std::string> band_names;
};

// 1 for the drivers that deliver resampled windows themselves.
int CapsForDriver(GDALDriverH driver);

// Whether a dataset is a single band of palette indices with a colour table.
bool IsPaletted(GDALDatasetH ds);

// Engine cell type and its size for a GDAL data type.
void CellTypeOf(GDALDataType type, int32_t& cell_type, int32_t& cell_bytes);
// GDAL data type that carries an engine cell type.
GDALDataType GdalTypeOfCell(int32_t cell_type);

// Fills `out` from an open dataset. `path` is the name the engine knows the
// dataset by. Returns an engine code; `message` gets the error text.
int FillGridHeader(GDALDatasetH ds, const std::string& path, const GridNaming& naming, GridHeader& out,
                   std::string& message);

}  // namespace gridport

#endif
