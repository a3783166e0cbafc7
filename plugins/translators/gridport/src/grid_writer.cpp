#include "grid_writer.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal.h>
#include <ogr_spatialref.h>
#include <ogr_srs_api.h>

#include <strings.h>
#include <unistd.h>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "grid_header.h"

namespace gridport {

namespace {

const char kKindMessage[] = "GDAL translator only supports output to Greyscale, RGB or Multiband images.";

std::string LastGdalMessage(const char* fallback) {
  const char* m = CPLGetLastErrorMsg();
  return m && *m ? m : fallback;
}

// errno values that say why a file could not be written.
bool FileReason(int err) {
  switch (err) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
    case EACCES:
    case EPERM:
    case EROFS:
    case EIO:
    case ENOENT: return true;
    default: return false;
  }
}

// Collects the failures GDAL reports on this thread while it lives: GDAL
// writes blocks when its cache fills and when a dataset is flushed or
// closed, and reports a failed write only through its error handler (the
// calls return nothing). The first failure is kept, with the system's
// reason when the message does not give one.
class WriteFailures {
 public:
  WriteFailures() { CPLPushErrorHandlerEx(&WriteFailures::Handler, this); }
  ~WriteFailures() { CPLPopErrorHandler(); }
  WriteFailures(const WriteFailures&) = delete;
  WriteFailures& operator=(const WriteFailures&) = delete;
  bool Any() const { return failed_; }
  const std::string& Message() const { return message_; }

 private:
  static void CPL_STDCALL Handler(CPLErr type, CPLErrorNum, const char* text) {
    const int err = errno;
    auto* self = static_cast<WriteFailures*>(CPLGetErrorHandlerUserData());
    if (!self || type < CE_Failure || self->failed_) return;
    self->failed_ = true;
    self->message_ = text && *text ? text : "GDAL write failed";
    if (FileReason(err)) {
      const std::string reason = std::strerror(err);
      if (self->message_.find(reason) == std::string::npos) self->message_ += ": " + reason;
    }
  }
  bool failed_ = false;
  std::string message_;
};

// Whether a closed GeoTIFF reads back: its directory names the size and
// bands written, and the last line of every band is there.
bool CompleteGeoTiff(const std::string& path, int bands, int lines) {
  CPLErrorReset();
  GDALDatasetH h = GDALOpen(path.c_str(), GA_ReadOnly);
  if (!h) return false;
  bool ok = GDALGetRasterCount(h) == bands && GDALGetRasterYSize(h) == lines;
  const int cells = GDALGetRasterXSize(h);
  std::vector<double> line(static_cast<size_t>(cells));
  for (int b = 1; ok && b <= bands; ++b)
    ok = GDALRasterIO(GDALGetRasterBand(h, b), GF_Read, 0, lines - 1, cells, 1, line.data(), cells, 1, GDT_Float64, 0,
                      0) == CE_None;
  GDALClose(h);
  CPLErrorReset();
  return ok;
}

// "<file>: <why>" for a failure of the output `path`.
std::string Why(const std::string& path, const std::string& why) { return path + ": " + why; }

// A number of a parameter file or an option text, read the same under every
// locale ('.' decimal point); 0 when the text does not start with one.
double NumberOf(const std::string& text) {
  const char* p = text.c_str();
  if (*p == '+') ++p;
  double v = 0.0;
  std::from_chars(p, text.c_str() + text.size(), v);
  return v;
}

std::vector<std::string> Tokens(const std::string& line) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : line) {
    if (c == ' ' || c == ',' || c == '\t' || c == '\r' || c == '\n') {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// The engine's parameter files, in search order, with the projection kind
// each one's lines describe (empty: lines of that file set nothing).
struct ParamFile {
  const char* file;
  const char* kind;
};
const ParamFile kParamFiles[] = {
    {"albersea.dat", "albersea"},
    {"azimuted.dat", "azimuted"},
    {"bioconco.dat", ""},
    {"bonne.dat", ""},
    {"borneo.dat", ""},
    {"cassini.dat", "cassini"},
    {"coniced.dat", "coniced"},
    {"dutch.dat", ""},
    {"eckertiv.dat", ""},
    {"eckertvi.dat", ""},
    {"gnomonic.dat", "gnomonic"},
    {"grinten.dat", ""},
    {"labordom.dat", ""},
    {"lambazea.dat", "lambazea"},
    {"lambert1.dat", "lambert1"},
    {"lambert2.dat", "lambert2"},
    {"lamcon2.dat", "lambert2"},
    {"mercator.dat", "mercator"},
    {"meridian.dat", ""},
    {"millercy.dat", "millercy"},
    {"modpol.dat", ""},
    {"modstero.dat", ""},
    {"mollweid.dat", ""},
    {"obmerc_b.dat", "obmerc_b"},
    {"obmerc_c.dat", "obmerc_c"},
    {"orthog.dat", "orthog"},
    {"placaree.dat", ""},
    {"regpol.dat", ""},
    {"robinson.dat", "robinson"},
    {"sinusoid.dat", "sinusoid"},
    {"stereo.dat", "stereo"},
    {"stm.dat", "stm"},
    {"swiss.dat", ""},
    {"tranmerc.dat", "tranmerc"},
    {"utm.dat", "utm"},
};

// Sets the projection described for `name` by the first matching line of
// the parameter files in `folder`. Angles in the files are radians.
void ApplyParameterFiles(OGRSpatialReference& srs, const std::string& folder, const std::string& name,
                         double units_factor) {
  const double r2d = 180.0 / M_PI;
  for (const auto& pf : kParamFiles) {
    std::ifstream in(folder + "/" + pf.file);
    if (!in) continue;
    std::string line;
    while (std::getline(in, line)) {
      std::vector<std::string> tok = Tokens(line);
      if (tok.empty() || strcasecmp(tok[0].c_str(), name.c_str()) != 0) continue;
      auto t = [&](size_t i) { return i < tok.size() ? NumberOf(tok[i]) : 0.0; };
      const std::string kind = pf.kind;
      if (kind == "tranmerc") srs.SetTM(t(5) * r2d, t(4) * r2d, t(3), t(2), t(1));
      else if (kind == "mercator") srs.SetMercator(t(5) * r2d, t(4) * r2d, t(3), t(2), t(1));
      else if (kind == "lambert1") srs.SetLCC1SP(t(5) * r2d, t(4) * r2d, t(3), t(2), t(1));
      else if (kind == "lambazea") srs.SetLAEA(t(5) * r2d, t(4) * r2d, t(2), t(1));
      else if (kind == "albersea") srs.SetACEA(t(3) * r2d, t(4) * r2d, t(5) * r2d, t(6) * r2d, t(2), t(1));
      else if (kind == "robinson") srs.SetRobinson(t(3) * r2d, t(2), t(1));
      else if (kind == "lambert2")
        srs.SetLCC(t(7) * r2d, t(8) * r2d, t(3) * r2d, t(4) * r2d, t(2) * units_factor, t(1) * units_factor);
      return;  // the search stops at the first match, whatever its kind
    }
  }
}

// Removes every ",AUTHORITY[...]" clause of a WKT text.
std::string StripAuthorities(std::string wkt) {
  const std::string key = ",AUTHORITY[";
  for (size_t pos; (pos = wkt.find(key)) != std::string::npos;) {
    size_t end = wkt.find(']', pos);
    if (end == std::string::npos) break;
    wkt.erase(pos, end - pos + 1);
  }
  return wkt;
}

void Dms(double value, int& d, int& m, int& s) {
  double a = std::fabs(value);
  d = static_cast<int>(a);
  double minutes = (a - d) * 60.0;
  m = static_cast<int>(minutes);
  s = static_cast<int>(std::lround((minutes - m) * 60.0));
  if (s >= 60) {
    s -= 60;
    ++m;
  }
  if (m >= 60) {
    m -= 60;
    ++d;
  }
}

}  // namespace

std::string GeographicIgeolo(const Corner corners[4]) {
  std::string out;
  for (int i = 0; i < 4; ++i) {
    double lat = corners[i].y;
    double lon = corners[i].x;
    if (lat > 90.0 || lat < -90.0) lat = std::asin(std::sin(lat * M_PI / 180.0)) * 180.0 / M_PI;
    while (lon > 180.0) lon -= 360.0;
    while (lon < -180.0) lon += 360.0;
    int ad, am, as, od, om, os;
    Dms(lat, ad, am, as);
    Dms(lon, od, om, os);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%2d%2d%2d%c%3d%2d%2d%c", ad, am, as, lat < 0 ? 'S' : 'N', od, om, os,
                  lon < 0 ? 'W' : 'E');
    out += buf;
  }
  return out;
}

std::string UtmIgeolo(const std::string& zone, const Corner corners[4]) {
  std::string out;
  for (int i = 0; i < 4; ++i) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%2s%6d%7d", zone.c_str(), static_cast<int>(std::lround(corners[i].x)),
                  static_cast<int>(std::lround(corners[i].y)));
    out += buf;
  }
  return out;
}

std::string TargetOption(int32_t ratio) {
  double target = 100.0 - 100.0 / ratio;
  if (target < 0.0) target = 0.0;
  // Six decimals with a '.' whatever the process locale: GDAL reads the
  // option's number the same way.
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, target, std::chars_format::fixed, 6);
  return std::string(buf, r.ptr);
}

int GeoTiffWkt(const WriteRequest& req, std::string& wkt, double& linear_units, std::string& message) {
  OGRSpatialReference srs;
  srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  const std::string& proj = req.projection;
  const bool local = proj == "LOCAL";
  bool from_epsg = false;
  if (local) {
    srs.SetLocalCS("LOCAL");
  } else if (req.epsg > 0 && srs.importFromEPSG(req.epsg) == OGRERR_NONE) {
    from_epsg = true;
  } else if (proj == "GEODETIC") {
    // Latitudes and longitudes: the geographic system of the datum alone.
  } else if (proj.size() == 6 && (proj.rfind("NUTM", 0) == 0 || proj.rfind("SUTM", 0) == 0)) {
    srs.SetUTM(std::atoi(proj.c_str() + 4), proj[0] == 'N');
  } else {
    if (!req.have_mapvale) {
      message = "MAPVALE";
      return MVL_E_ENV;
    }
    ApplyParameterFiles(srs, req.mapvale + "/PROJ_DATA", proj, req.units_factor);
  }
  if (!local && !from_epsg) {
    const std::string& d = req.datum;
    if (d == "WGS84" || d == "WGS72" || d == "NAD27" || d == "NAD83") srs.SetWellKnownGeogCS(d.c_str());
    else if (!srs.GetAttrNode("GEOGCS"))
      srs.SetGeogCS(d.c_str(), d.c_str(), "WGS 84", SRS_WGS84_SEMIMAJOR, SRS_WGS84_INVFLATTENING);
  }
  const bool feet_plane = from_epsg && (req.epsg == 2992 || req.epsg == 2994);
  if (feet_plane) srs.SetLinearUnits("Meter", 1.0);
  linear_units = srs.IsProjected() ? srs.GetLinearUnits(nullptr) : 1.0;
  if (!(linear_units > 0.0)) linear_units = 1.0;
  char* text = nullptr;
  if (srs.exportToWkt(&text) != OGRERR_NONE || !text) {
    CPLFree(text);
    wkt.clear();
    return MVL_OK;
  }
  wkt = text;
  CPLFree(text);
  if (feet_plane) {
    wkt = StripAuthorities(wkt);
    for (size_t pos; (pos = wkt.find("1312335.958")) != std::string::npos;) wkt.replace(pos, 11, "400000.0000");
  }
  return MVL_OK;
}

namespace {

// The options of the copy that writes a NITF output from its temporary
// image: target ratio, profile, compression, the image representation and,
// for WGS84 and GDA94 corners, the image coordinates.
void NitfCopyOptions(const WriteRequest& req, const char* irep, CMVLGDALDataset& ds) {
  // JPEG 2000 inside NITF is written by GDAL's OpenJPEG driver, which
  // encodes a whole image at once: lines go to an uncompressed temporary
  // image that is compressed into the output when writing ends.
  CPLStringList copy;
  // GDAL's OpenJPEG path knows no "EPJE" profile: profile 0 is written as
  // its baseline profile, 1 as "NPJE", and a ratio of 1 (a target of 0)
  // as its numerically lossless profile, so that nothing is lost.
  const std::string target = TargetOption(req.target_ratio);
  copy.SetNameValue("TARGET", target.c_str());
  const char* profile = req.compression == 1 ? "NPJE" : "BASELINE_1";
  if (NumberOf(target) == 0.0) profile = "NPJE_NUMERICALLY_LOSSLESS";
  copy.SetNameValue("PROFILE", profile);
  copy.SetNameValue("IC", "C8");
  copy.SetNameValue("IREP", irep);
  copy.SetNameValue("JPEG2000_DRIVER", "JP2OPENJPEG");
  const bool datum_ok = req.datum == "WGS84" || req.datum == "GDA94";
  const std::string& p = req.projection;
  if (req.corners_ok && datum_ok) {
    if (req.geodetic) {
      copy.SetNameValue("ICORDS", "G");
      copy.SetNameValue("IGEOLO", GeographicIgeolo(req.corners).c_str());
    } else if (p.size() == 6 && (p.rfind("NUTM", 0) == 0 || p.rfind("SUTM", 0) == 0)) {
      copy.SetNameValue("ICORDS", p[0] == 'N' ? "N" : "S");
      copy.SetNameValue("IGEOLO", UtmIgeolo(p.substr(4, 2), req.corners).c_str());
    }
  }
  for (int i = 0; i < copy.size(); ++i) ds.copy_options.emplace_back(copy[i]);
}

// Georeferences a GeoTIFF output: its WKT and a geotransform in the units
// the WKT names.
void SetGeoTiffGeoreference(CMVLGDALDataset& ds, const WriteRequest& req, const std::string& wkt, double linear_units) {
  if (!wkt.empty()) GDALSetProjection(ds.handle, wkt.c_str());
  double s = 1.0;
  if (req.coord_type == 3) linear_units = 1.0;
  else s = req.units_factor / linear_units;
  double gt[6] = {s * req.origin_x, req.cell_x / linear_units, 0.0, s * req.origin_y, 0.0, -req.cell_y / linear_units};
  GDALSetGeoTransform(ds.handle, gt);
}

// The colour meaning of a NITF output's bands: red, green and blue in the
// request's byte order for an RGB output, grey otherwise.
int SetNitfBandColours(CMVLGDALDataset& ds, const WriteRequest& req, int kind, int bands, std::string& message) {
  for (int b = 1; b <= bands; ++b) {
    GDALColorInterp ci = GCI_GrayIndex;
    if (kind == 1) {
      static const GDALColorInterp kRgb[] = {GCI_RedBand, GCI_GreenBand, GCI_BlueBand};
      static const GDALColorInterp kBgr[] = {GCI_BlueBand, GCI_GreenBand, GCI_RedBand};
      if (req.byte_order == 1) ci = kRgb[b - 1];
      else if (req.byte_order == 2) ci = kBgr[b - 1];
      else {
        message = "Error writing to file, unknown byte order";
        return MVL_E_TRANSLATOR;
      }
    }
    if (GDALSetRasterColorInterpretation(GDALGetRasterBand(ds.handle, b), ci) != CE_None) {
      message = "Error setting color interpretation";
      return MVL_E_TRANSLATOR;
    }
  }
  return MVL_OK;
}

}  // namespace

int OpenWriter(CMVLGDALDataset& ds, const WriteRequest& req, std::string& message) {
  ds.writing = true;
  ds.nitf = req.nitf;
  ds.out_path = req.path;
  ds.byte_order = req.byte_order;
  ds.bands_in_order = true;
  ds.write_line = 0;
  ds.write_lines = req.lines;
  ds.use_mutex = !SkipsGdalLock(req.path);
  const GDALDataType type = GdalTypeOfCell(req.cell_type);

  GDALDriverH drv = GDALGetDriverByName(req.nitf ? "NITF" : "GTiff");
  GDALDriverH gtiff = GDALGetDriverByName("GTiff");
  if (!drv || !gtiff || !GDALGetMetadataItem(drv, GDAL_DCAP_CREATE, nullptr) ||
      !GDALGetMetadataItem(gtiff, GDAL_DCAP_CREATE, nullptr)) {
    message = req.path;
    return MVL_E_CREATE;
  }
  int kind = req.output_kind;
  if (!req.nitf && kind == 2) kind = 4;
  int bands;
  const char* irep;
  switch (kind) {
    case 1:
      bands = 3;
      irep = "RGB";
      break;
    case 3:
      bands = req.selected_bands;
      irep = "MULTI";
      break;
    case 4:
      bands = 1;
      irep = "MONO";
      break;
    default: message = kKindMessage; return MVL_E_TRANSLATOR;
  }
  ds.out_kind = kind;
  if (bands <= 0 || req.cells <= 0 || req.lines <= 0) {
    message = kKindMessage;
    return MVL_E_TRANSLATOR;
  }
  ds.write_bands = bands;

  CPLStringList create;
  if (req.nitf) {
    if (req.target_ratio <= 0) {
      message = "NITF output needs a target compression ratio of at least 1.";
      return MVL_E_TRANSLATOR;
    }
    NitfCopyOptions(req, irep, ds);
    ds.temp_path = req.path + ".part.tif";
  } else {
    create.SetNameValue("IREP", irep);
    create.SetNameValue("INTERLEAVE", "PIXEL");
    if (req.compression == 1) create.SetNameValue("COMPRESS", "LZW");
    ds.temp_path = req.path + ".part";
  }
  ds.name = ds.temp_path;

  std::string wkt;
  double linear_units = 1.0;
  if (!req.nitf) {
    int rc = GeoTiffWkt(req, wkt, linear_units, message);
    if (rc != MVL_OK) return rc;
  }

  {
    GdalLock lock(ds.use_mutex);
    WriteFailures failures;
    CPLErrorReset();
    errno = 0;
    ds.handle = GDALCreate(gtiff, ds.temp_path.c_str(), req.cells, req.lines, bands, type, create.List());
    if (!ds.handle) {
      const int err = errno;
      message = Why(req.path, failures.Any()    ? failures.Message()
                              : FileReason(err) ? std::string(std::strerror(err))
                                                : std::string("GDAL could not create the output."));
      return MVL_E_CREATE;
    }
  }
  GdalLock lock(ds.use_mutex);
  if (req.null_set && req.output_kind == 3)
    for (int b = 1; b <= bands; ++b) GDALSetRasterNoDataValue(GDALGetRasterBand(ds.handle, b), req.null_value);
  if (req.nitf) return SetNitfBandColours(ds, req, kind, bands, message);
  SetGeoTiffGeoreference(ds, req, wkt, linear_units);
  return MVL_OK;
}

int WriteLines(CMVLGDALDataset& ds, uint8_t* const* buffers, int32_t count, int32_t bytes_per_cell,
               std::string& message) {
  if (!ds.writing || !ds.handle) {
    message = "NULL pointer to GDAL handle in dataset structure.";
    return MVL_E_TRANSLATOR;
  }
  if (count <= 0 || ds.write_line + count > ds.write_lines) {
    message = "Write past the end of the output.";
    return MVL_E_TRANSLATOR;
  }
  GdalLock lock(ds.use_mutex);
  WriteFailures failures;
  const int cells = GDALGetRasterXSize(ds.handle);
  const GDALDataType type = GDALGetRasterDataType(GDALGetRasterBand(ds.handle, 1));
  if (bytes_per_cell != GDALGetDataTypeSizeBytes(type)) {
    message = "Requested cell size does not match the output.";
    return MVL_E_TRANSLATOR;
  }
  const GSpacing line = static_cast<GSpacing>(cells) * bytes_per_cell;
  for (int b = 0; b < ds.write_bands; ++b) {
    if (GDALRasterIOEx(GDALGetRasterBand(ds.handle, b + 1), GF_Write, 0, ds.write_line, cells, count, buffers[b], cells,
                       count, type, bytes_per_cell, line, nullptr) != CE_None ||
        failures.Any()) {
      ds.write_failed = true;
      message = Why(ds.out_path, failures.Any() ? failures.Message() : LastGdalMessage("GDAL write failed."));
      return MVL_E_TRANSLATOR;
    }
  }
  // Every call carries `count` lines in order: the next call starts after
  // all of them.
  ds.write_line += count;
  return MVL_OK;
}

int FinishWriter(CMVLGDALDataset& ds, std::string& message) {
  if (!ds.writing) return MVL_OK;
  ds.writing = false;
  bool complete = ds.handle && ds.write_lines > 0 && ds.write_line == ds.write_lines && !ds.write_failed;
  int rc = MVL_OK;
  GdalLock lock(ds.use_mutex);
  // A failed write of the data, of the flush or of the close (the TIFF
  // directory is written then) leaves a file that must not take the
  // output's name.
  auto fail = [&](int code, const std::string& why) {
    if (rc == MVL_OK) {
      rc = code;
      message = Why(ds.out_path, why);
    }
    complete = false;
  };
  if (complete && ds.nitf) {
    const std::string part = ds.out_path + ".part.ntf";
    {
      WriteFailures failures;
      GDALFlushCache(ds.handle);
      if (failures.Any()) fail(MVL_E_TRANSLATOR, failures.Message());
    }
    if (complete) {
      CPLStringList opts;
      for (const auto& o : ds.copy_options) opts.AddString(o.c_str());
      WriteFailures failures;
      CPLErrorReset();
      GDALDatasetH out =
          GDALCreateCopy(GDALGetDriverByName("NITF"), part.c_str(), ds.handle, FALSE, opts.List(), nullptr, nullptr);
      if (out) GDALClose(out);
      if (!out || failures.Any())
        fail(MVL_E_TRANSLATOR,
             failures.Any() ? failures.Message() : LastGdalMessage("NITF output could not be written."));
      else if (std::rename(part.c_str(), ds.out_path.c_str()) != 0) fail(MVL_E_CREATE, std::strerror(errno));
    }
    ::unlink(part.c_str());
    ::unlink((part + ".aux.xml").c_str());
  }
  if (ds.handle) {
    WriteFailures failures;
    GDALClose(ds.handle);
    ds.handle = nullptr;
    if (failures.Any()) fail(MVL_E_TRANSLATOR, failures.Message());
  }
  if (complete && !ds.nitf && !CompleteGeoTiff(ds.temp_path, ds.write_bands, ds.write_lines))
    fail(MVL_E_TRANSLATOR, "the written file could not be read back; it was removed.");
  if (complete && !ds.nitf) {
    if (std::rename(ds.temp_path.c_str(), ds.out_path.c_str()) != 0) fail(MVL_E_CREATE, std::strerror(errno));
    ::unlink((ds.temp_path + ".aux.xml").c_str());
  }
  // Whatever was not renamed into place goes: an interrupted or failed
  // write leaves no file that looks complete, and the file it would have
  // replaced stays as it was.
  ::unlink(ds.temp_path.c_str());
  ::unlink((ds.temp_path + ".aux.xml").c_str());
  return rc;
}

}  // namespace gridport
