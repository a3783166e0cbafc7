/*
 * Turns an open GDAL dataset into the engine's grid header: size, cell type, null value, band
 * names and georeferencing. FillGridHeader drives the work and first decides whether the grid is
 * raw or georeferenced. A georeferenced grid gets its origin, cell size and rotation from the
 * geotransform, and NameReference then names it and rescales those same fields in place, so it has
 * to run after they are set. Questions about the engine's own names go through the GridNaming
 * callbacks, each tested before use, so an unset one leads to a plainer name. DefaultNaming
 * supplies three of them.
 */
#include "grid_header.h"

#include <algorithm>

#include <cpl_conv.h>
#include <cpl_string.h>
#include <ogr_spatialref.h>
#include <ogr_srs_api.h>

#include <strings.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace gridport {

namespace {

// Fills the parameter slots that a projection lookup expects but that have no value here.
constexpr double kNotGiven = 1e9;

// Null on either side compares unequal, so names and metadata items that GDAL lacks can be passed
// in unchecked.
bool EqualNoCase(const char* a, const char* b) { return a && b && strcasecmp(a, b) == 0; }

// `fmt` must hold exactly one int conversion; text beyond 63 characters is cut off.
std::string Printf(const char* fmt, int v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, v);
  return buf;
}

// Engine projection for a projected reference that has no UTM zone: look
// the GDAL projection name up and ask the engine with the parameters it
// expects for that kind (PCI order: p2 central meridian, p3 reference
// latitude, p4 and p5 standard parallels, p6 false easting, p7 false
// northing, p8 scale; angles go to the engine in radians).
std::string EngineProjectionOf(const OGRSpatialReference& srs, const GridNaming& naming) {
  // An empty result means no engine projection was found; NameReference then ends up with "LOCAL".
  if (!naming.find_projection) return {};
  const char* name = srs.GetAttrValue("PROJECTION");
  if (!name) return {};
  char* pci_proj = nullptr;
  char* pci_units = nullptr;
  double* prm = nullptr;
  // The export allocates all three outputs and they belong to the caller, so they are freed on the
  // failure path as well as after the copy below.
  if (srs.exportToPCI(&pci_proj, &pci_units, &prm) != OGRERR_NONE || !prm) {
    CPLFree(pci_proj);
    CPLFree(pci_units);
    CPLFree(prm);
    return {};
  }
  const double d2r = M_PI / 180.0;
  double p[18] = {};
  // The shift by one is undone by the reads below: p2 comes from p[3], which is prm[2]. The names
  // p2 to p8 are therefore zero-based indexes into GDAL's array.
  for (int i = 0; i < 17; ++i) p[i + 1] = prm[i];
  CPLFree(pci_proj);
  CPLFree(pci_units);
  CPLFree(prm);
  const double p2 = p[3] * d2r, p3 = p[4] * d2r, p4 = p[5] * d2r, p5 = p[6] * d2r;
  const double p6 = p[7], p7 = p[8], p8 = p[9];
  // The values are positional and their order differs by kind, but each list starts with the false
  // northing, then the false easting.
  auto ask = [&](const char* kind, const std::vector<double>& v) { return naming.find_projection(kind, v); };
  if (EqualNoCase(name, "Transverse_Mercator")) return ask("tranmerc", {p7, p6, p8, p2, p3});
  if (EqualNoCase(name, "Mercator_1SP")) return ask("mercator", {p7, p6, p8, p2, p3});
  if (EqualNoCase(name, "Lambert_Conformal_Conic_2SP")) {
    // The lookup gets 17 values: these eight, then nine fillers. The same list is tried as
    // "lamcon2" when "lambert2" finds nothing.
    std::vector<double> v = {p7, p6, kNotGiven, kNotGiven, kNotGiven, p2, p4, p5};
    v.insert(v.end(), 9, kNotGiven);
    std::string r = ask("lambert2", v);
    return r.empty() ? ask("lamcon2", v) : r;
  }
  if (EqualNoCase(name, "Lambert_Conformal_Conic_1SP")) return ask("lambert1", {p7, p6, p8, p2, p4});
  if (EqualNoCase(name, "Lambert_Azimuthal_Equal_Area")) return ask("lambazea", {p7, p6, p8, p2, p3});
  if (EqualNoCase(name, "Albers_Conic_Equal_Area")) return ask("albersea", {p7, p6, p4, p5, p3, p2});
  if (EqualNoCase(name, "Azimuthal_Equidistant")) return ask("azimuted", {p7, p6, p2, p3, p4});
  if (EqualNoCase(name, "Equidistant_Conic")) return ask("coniced", {p7, p6, p2, p3, p4, p5});
  if (EqualNoCase(name, "Stereographic")) return ask("stereo", {p7, p6, p8, p2, p3, p3});
  if (EqualNoCase(name, "Cassini_Soldner")) return ask("cassini", {p7, p6, p2, p3});
  if (EqualNoCase(name, "Orthographic")) return ask("orthog", {p7, p6, p3, p2});
  if (EqualNoCase(name, "Robinson")) return ask("robinson", {p7, p6, p2});
  if (EqualNoCase(name, "Sinusoidal")) return ask("sinusoid", {p7, p6, p2});
  if (EqualNoCase(name, "New_Zealand_Map_Grid")) return ask("nzmapgrd", {p7, p6, p2, p3});
  if (EqualNoCase(name, "Transverse_Mercator_South_Orientated")) return ask("stm", {p7, p6, p8, p2, p3});
  // "Gnomonic", "Miller_Cylindrical" and every other name: none.
  return {};
}

// `index` is 1-based. The result may point into `scratch`, so it must be copied before `scratch`
// is reused or goes away.
const char* BandName(GDALColorInterp ci, int index, int bands, std::string& scratch) {
  switch (ci) {
    case GCI_Undefined:
      if (bands > 1) {
        scratch = Printf("Layer %d", index);
        return scratch.c_str();
      }
      return "Psuedo Layer";
    case GCI_GrayIndex:
      if (bands == 1) return "Grey Layer";
      scratch = Printf("Layer %d", index);
      return scratch.c_str();
    case GCI_PaletteIndex: return "Psuedo Layer";
    case GCI_RedBand:
    case GCI_YCbCr_YBand: return "Red Layer";
    case GCI_GreenBand:
    case GCI_YCbCr_CbBand: return "Green Layer";
    case GCI_BlueBand:
    case GCI_YCbCr_CrBand: return "Blue Layer";
    case GCI_AlphaBand: return "Alpha Layer";
    case GCI_HueBand: return "Hue Layer";
    case GCI_SaturationBand: return "Saturation Layer";
    case GCI_LightnessBand: return "Intensity Layer";
    case GCI_CyanBand: return "Cyan Layer";
    case GCI_MagentaBand: return "Magenta Layer";
    case GCI_YellowBand: return "Yellow Layer";
    case GCI_BlackBand: return "Black Layer";
    default: return "Pseudo Layer";
  }
}

// True only for a NITF file that carries an RPC00B record. FillGridHeader then treats the grid as
// raw even if GDAL reports a geotransform.
bool HasRpcTre(GDALDatasetH ds) {
  GDALDriverH drv = GDALGetDatasetDriver(ds);
  if (!drv || !EqualNoCase(GDALGetDriverShortName(drv), "NITF")) return false;
  char** tre = GDALGetMetadata(ds, "TRE");
  for (int i = 0; tre && tre[i]; ++i)
    if (std::strncmp(tre[i], "RPC00B", 6) == 0) return true;
  return false;
}

// Names the georeferencing of a dataset with a usable geotransform.
void NameReference(GDALDatasetH ds, const GridNaming& naming, GridHeader& h) {
  // Emptied first because the steps below read an empty string as "not named yet"; a value left
  // from earlier use of the header would block them.
  h.datum.clear();
  h.projection.clear();
  h.units.clear();
  const char* wkt = GDALGetProjectionRef(ds);
  OGRSpatialReference srs;
  srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  bool have_srs = wkt && *wkt && srs.importFromWkt(wkt) == OGRERR_NONE;
  const bool projected = have_srs && srs.IsProjected();
  const bool geographic = have_srs && srs.IsGeographic();
  const bool local = have_srs && srs.IsLocal();

  int code = 0;
  if (have_srs) {
    // May add an EPSG authority to `srs`. Its result can be ignored, since a failure just leaves
    // `code` at 0 for the fallback below.
    srs.AutoIdentifyEPSG();
    const char* key = projected ? "PROJCS" : geographic ? "GEOGCS" : nullptr;
    if (key && EqualNoCase(srs.GetAuthorityName(key), "EPSG") && srs.GetAuthorityCode(key))
      code = std::atoi(srs.GetAuthorityCode(key));
    if (code == 0 && naming.epsg_from_wkt) {
      // The ESRI form is made on a clone because the conversion rewrites the object, and `srs` is
      // still needed for units, zone and names.
      std::unique_ptr<OGRSpatialReference> esri(srs.Clone());
      char* esri_wkt = nullptr;
      if (esri->morphToESRI() == OGRERR_NONE && esri->exportToWkt(&esri_wkt) == OGRERR_NONE && esri_wkt)
        code = naming.epsg_from_wkt(esri_wkt);
      CPLFree(esri_wkt);
    }
  }

  bool epsg_taken = false;
  if (have_srs && (projected || geographic)) {
    // The code may depend on the linear unit. If the callback returns 0 or less, the EPSG block is
    // skipped and the reference is named from its own text.
    if (projected && code >= 1 && naming.correct_epsg) {
      const char* unit_name = nullptr;
      srs.GetLinearUnits(&unit_name);
      code = naming.correct_epsg(code, unit_name ? unit_name : "");
    }
    if (code > 0) {
      std::string proj, datum;
      // Without engine names, code 32633 becomes "EPSG:32633" with no datum. A projected reference
      // keeps that name and gets "WGS84" below; a geographic one is renamed "GEODETIC" because its
      // datum is empty.
      if (!naming.names_from_epsg || !naming.names_from_epsg(code, proj, datum) || proj.empty()) {
        proj = Printf("EPSG:%d", code);
        datum.clear();
      }
      h.projection = proj;
      h.datum = datum;
      if (projected) {
        const char* unit_name = nullptr;
        // `f` is metres per unit: a 10-foot cell with f = 0.3048 becomes 3.048. Only the cell size
        // is scaled; the origin stays in the reference's unit.
        double f = srs.GetLinearUnits(&unit_name);
        h.cell_x *= f;
        h.cell_y *= f;
        h.units_factor = f;
        h.units = unit_name ? unit_name : "";
      } else {
        // GDAL gives radians per unit, so `a` is degrees per unit: 1 for degrees, 0.9 for grads.
        // Origin and cell size are both converted, so 100 grads become 90 degrees.
        double a = srs.GetAngularUnits(nullptr) * 180.0 / M_PI;
        h.units_factor = 1.0;
        h.units = "natural";
        h.cell_x *= a;
        h.cell_y *= a;
        h.origin_x *= a;
        h.origin_y *= a;
      }
      epsg_taken = true;
    }
  }

  const char* geogcs = have_srs ? srs.GetAttrValue("GEOGCS") : nullptr;
  if (geographic && (h.datum.empty() || h.projection.empty())) {
    h.projection = "GEODETIC";
    h.units = "natural";
    h.datum = geogcs ? geogcs : "";
  } else if (local) {
    h.projection = "LOCAL";
    h.datum = "WGS84";
  } else if (projected && h.projection.empty()) {
    int north = 0;
    // Zone 0 means the reference is not UTM. One-digit zones are padded with a space: "NUTM 5",
    // but "NUTM33".
    int zone = srs.GetUTMZone(&north);
    if (zone != 0) h.projection = Printf(north ? "NUTM%2d" : "SUTM%2d", zone);
    else h.projection = EngineProjectionOf(srs, naming);
    h.datum = geogcs ? geogcs : "";
  }
  if (h.datum.empty()) h.datum = "WGS84";
  if (h.projection.empty()) h.projection = "LOCAL";
  h.coord_type = 2;
  if (h.units.empty()) {
    const char* ut = GDALGetRasterUnitType(GDALGetRasterBand(ds, 1));
    if (EqualNoCase(ut, "m")) h.units = "meters";
    else if (EqualNoCase(ut, "ft")) h.units = "feet";
    else h.units = "natural";
  }
  // The EPSG branch has already set the factor from the reference itself. Otherwise it follows
  // from the names chosen above; `u` serves only this lookup and does not replace h.units.
  if (!epsg_taken) {
    std::string u = naming.units_of ? naming.units_of(h.datum, h.projection) : std::string();
    if (naming.meter_factor) h.units_factor = naming.meter_factor(h.datum, h.projection, u);
  }
}

}  // namespace

// Sets only the geotransform split and the two unit lookups. As units_of here answers "natural" or
// "meters", the factor it leads to is 1.0.
GridNaming DefaultNaming() {
  GridNaming n;
  n.decompose = [](const double gt[6], double& cx, double& cy, double& ox, double& oy, double& rot) {
    // x = gt0 + gt1*col + gt2*row; y = gt3 + gt4*col + gt5*row
    double det = gt[1] * gt[5] - gt[2] * gt[4];
    // A zero determinant means columns and rows run along one line or have no length, so no grid
    // can be laid out; the caller falls back to raw.
    if (det == 0.0 || !std::isfinite(det)) return false;
    // Sizes are lengths of the column and row steps, hence positive even when gt[5] is negative.
    // With gt[1] = 3 and gt[4] = 4, cx is 5 and rot about 0.927 radians.
    cx = std::hypot(gt[1], gt[4]);
    cy = std::hypot(gt[2], gt[5]);
    ox = gt[0];
    oy = gt[3];
    rot = std::atan2(gt[4], gt[1]);
    return true;
  };
  n.units_of = [](const std::string& datum, const std::string& projection) -> std::string {
    (void)datum;
    if (projection == "GEODETIC" || projection == "RAW") return "natural";
    return "meters";
  };
  n.meter_factor = [](const std::string&, const std::string&, const std::string& units) {
    if (strcasecmp(units.c_str(), "feet") == 0) return 0.3048006096;
    return 1.0;
  };
  return n;
}

int CapsForDriver(GDALDriverH driver) {
  if (!driver) return 0;
  const char* n = GDALGetDriverShortName(driver);
  return (EqualNoCase(n, "GTiff") || EqualNoCase(n, "NITF") || EqualNoCase(n, "MrSID")) ? 1 : 0;
}

// Needs both the palette interpretation and a colour table; an index band without a table is
// handled as an ordinary single band.
bool IsPaletted(GDALDatasetH ds) {
  if (GDALGetRasterCount(ds) != 1) return false;
  GDALRasterBandH b = GDALGetRasterBand(ds, 1);
  return GDALGetRasterColorInterpretation(b) == GCI_PaletteIndex && GDALGetRasterColorTable(b) != nullptr;
}

// Types not listed, complex ones included, are reported as one-byte cells of type 2.
void CellTypeOf(GDALDataType type, int32_t& cell_type, int32_t& cell_bytes) {
  switch (type) {
    case GDT_UInt16:
      cell_type = 3;
      cell_bytes = 2;
      break;
    case GDT_Int16:
      cell_type = 6;
      cell_bytes = 2;
      break;
    case GDT_UInt32:
      cell_type = 4;
      cell_bytes = 4;
      break;
    case GDT_Int32:
      cell_type = 7;
      cell_bytes = 4;
      break;
    case GDT_Float32:
      cell_type = 8;
      cell_bytes = 4;
      break;
    case GDT_Float64:
      cell_type = 9;
      cell_bytes = 8;
      break;
    default:
      cell_type = 2;
      cell_bytes = 1;
      break;
  }
}

// Inverse of CellTypeOf for the six listed types; any other number gives GDT_Byte, so an unlisted
// GDAL type does not survive the round trip.
GDALDataType GdalTypeOfCell(int32_t cell_type) {
  switch (cell_type) {
    case 3: return GDT_UInt16;
    case 4: return GDT_UInt32;
    case 6: return GDT_Int16;
    case 7: return GDT_Int32;
    case 8: return GDT_Float32;
    case 9: return GDT_Float64;
    default: return GDT_Byte;
  }
}

// With no bands it fails before touching `h`; `message` is written only then. Cell type and null
// value come from band 1 and stand for the whole grid.
int FillGridHeader(GDALDatasetH ds, const std::string& /*path*/, const GridNaming& naming, GridHeader& h,
                   std::string& message) {
  const int count = GDALGetRasterCount(ds);
  if (count <= 0) {
    message = "Dataset has 0 bands. Please verify that the dataset is correct. ";
    return MVL_E_TRANSLATOR;
  }
  h.cells = GDALGetRasterXSize(ds);
  h.lines = GDALGetRasterYSize(ds);
  h.version = "11.0";
  h.paletted = IsPaletted(ds);
  h.bands = h.paletted ? 3 : count;

  double gt[6] = {0, 1, 0, 0, 0, 1};
  bool have_gt = GDALGetGeoTransform(ds, gt) == CE_None;
  const char* aop = GDALGetMetadataItem(ds, "AREA_OR_POINT", nullptr);
  const double r = EqualNoCase(aop, "Point") ? 0.5 : 0.0;

  double cx = 1, cy = 1, ox = 0, oy = 0, rot = 0;
  bool raw = !have_gt || HasRpcTre(ds);
  // Runs only while the grid still counts as georeferenced; a missing or failing split makes it
  // raw.
  if (!raw) raw = !naming.decompose || !naming.decompose(gt, cx, cy, ox, oy, rot);
  h.reg_x = h.reg_y = r;
  if (raw) {
    h.origin_x = h.origin_y = 0.0;
    h.cell_x = h.cell_y = 1.0;
    h.rotation = 0.0;
    h.datum = "RAW";
    h.projection = "RAW";
    h.units = "meters";
    h.coord_type = 1;
    h.units_factor = 1.0;
  } else {
    // GDAL's geotransform always places the top-left corner of the first
    // cell, also for data registered at cell centres; the engine's origin is
    // the registration point, so a centre registration takes that cell's
    // centre.
    h.origin_x = ox + r * (gt[1] + gt[2]);
    // Uses the signed terms, since cell_y has lost its direction. With gt[3] = 200, gt[4] = 0,
    // gt[5] = -10 and r = 0.5, the origin is 195.
    h.origin_y = oy + r * (gt[4] + gt[5]);
    h.cell_x = cx;
    h.cell_y = cy;
    h.rotation = -rot;
    // The affine is kept only for rotated or sheared grids, in the file's own units, before
    // NameReference rescales anything.
    h.affine_set = gt[2] != 0.0 || gt[4] != 0.0;
    if (h.affine_set) std::copy(gt, gt + 6, h.affine);
    NameReference(ds, naming, h);
  }

  h.caps = CapsForDriver(GDALGetDatasetDriver(ds));

  GDALRasterBandH b1 = GDALGetRasterBand(ds, 1);
  int has_null = 0;
  double nv = GDALGetRasterNoDataValue(b1, &has_null);
  h.null_set = has_null != 0;
  // A grid without a null value also holds 0 here, so null_set has to be tested first.
  h.null_value = has_null ? nv : 0.0;
  CellTypeOf(GDALGetRasterDataType(b1), h.cell_type, h.cell_bytes);

  h.band_names.clear();
  if (h.paletted) {
    h.band_names = {"Red Layer", "Green Layer", "Blue Layer"};
    // The null value is a palette index, while the header describes three colour bands. One number
    // can stand for all three only if the entry is grey: index 7 with colour 255, 255, 255 gives
    // 255, but with 255, 0, 0 it stays 7. Fractional or out-of-range values stay as they are.
    if (h.null_set) {
      GDALColorTableH ct = GDALGetRasterColorTable(b1);
      int idx = static_cast<int>(h.null_value);
      if (idx >= 0 && idx < GDALGetColorEntryCount(ct) && static_cast<double>(idx) == h.null_value) {
        const GDALColorEntry* e = GDALGetColorEntry(ct, idx);
        if (e && e->c1 == e->c2 && e->c2 == e->c3) h.null_value = e->c1;
      }
    }
  } else {
    std::string scratch;
    for (int i = 1; i <= count; ++i) {
      GDALColorInterp ci = GDALGetRasterColorInterpretation(GDALGetRasterBand(ds, i));
      // emplace_back copies the name at once, so `scratch` can be reused for the next band.
      h.band_names.emplace_back(BandName(ci, i, count, scratch));
    }
  }
  return MVL_OK;
}

}  // namespace gridport
