#include "gridport_setup.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal.h>

#include <cctype>
#include <cstring>
#include <mutex>

namespace gridport {

namespace {

// Extensions tried beyond those of the records: formats that GDAL reads for
// the engine although no record offers them for writing or in open dialogs.
const char kFurtherExtensions[] = ".vrt;.cmp;.rgb;.dim;.jp2;.j2k;.j2c;.jpc;.jpf;.jpx;.hdr;.bil;.bmp";

std::once_flag g_once;

std::string Lower(const char* s) {
  std::string out(s ? s : "");
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Whole-entry membership in a ';'-separated list.
bool InList(const std::string& ext, const std::string& list) {
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    if (list.compare(start, end - start, ext) == 0) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

void EnsureGdalSetup(const std::string& mapvale_dir) {
  std::call_once(g_once, [&] {
    if (!mapvale_dir.empty()) {
      std::string folder = mapvale_dir + "/PROJ_DATA";
      CPLSetConfigOption("GEOTIFF_CSV", folder.c_str());
      CPLSetErrorHandler(CPLQuietErrorHandler);
    }
  });
  // Registering is cheap once drivers exist; after the driver manager was
  // destroyed at shutdown it brings the drivers back.
  if (GDALGetDriverCount() == 0) GDALAllRegister();
}

const std::vector<GridFormat>& GridFormats() {
  static const std::vector<GridFormat> formats = {
      {"National Imagery Transmission Format", ".ntf", 3},
      {"ArcInfo ASCII Grid", ".asc", 1},
      {"Ostra Vistera", ".img", 1},
      {"GeoTIFF/TIFF", ".tiff;.tif", 3},
      {"Portable Network Graphics", ".png", 1},
      {"USGS ASCII DEM", ".dem", 1},
      {"USGS SDTS DEM", ".ddf", 1},
      {"Military Elevation Data", ".dt0;.dt1;.dt2;.dt3;.dt4;.dt5", 1},
      {"Lizardtech MrSID", ".sid", 1},
      {"JPEG", ".jpeg;.jpg", 1},
      {"Corvane CIT", ".cit", 1},
  };
  return formats;
}

bool ExtensionAccepted(const char* path) {
  if (!path) return false;
  const char* slash = std::strrchr(path, '/');
  const char* dot = std::strrchr(slash ? slash : path, '.');
  if (!dot) return false;
  const std::string ext = Lower(dot);
  if (InList(ext, kFurtherExtensions)) return true;
  for (const auto& f : GridFormats())
    if (InList(ext, Lower(f.extensions))) return true;
  return false;
}

}  // namespace gridport
