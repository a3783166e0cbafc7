// Gridport's one-time GDAL set-up, its format records and its extension
// filter.
#ifndef GRIDPORT_SETUP_H
#define GRIDPORT_SETUP_H

#include <string>
#include <vector>

namespace gridport {

// Configures GDAL once per process (GEOTIFF_CSV from the engine's PROJ_DATA
// folder, the quiet error handler) and registers the drivers; registers
// them again after TranslatorShutdown destroyed the driver manager.
// `mapvale_dir` is the engine's base folder, empty when unknown.
void EnsureGdalSetup(const std::string& mapvale_dir);

struct GridFormat {
  const char* name;
  const char* extensions;
  int mode;
};

// The formats offered to the engine, in order.
const std::vector<GridFormat>& GridFormats();

// Whether the path's extension (with its dot, without regard to case) is
// one Gridport tries: every extension of its records, and the further
// formats GDAL reads for the engine (virtual rasters, JPEG 2000, ESRI BIL,
// BMP and a few more).
bool ExtensionAccepted(const char* path);

}  // namespace gridport

#endif
