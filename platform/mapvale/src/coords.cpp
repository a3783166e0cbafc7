// Coordinate spaces and conversions. A coordinate space is named by its
// projection and datum texts; PROJ does every conversion between spaces and
// the geodesic distances. Raw spaces count cells and have no ground.
#include <geodesic.h>
#include <proj.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "engine.h"

namespace {

// Turns coordinate space records into PROJ definition texts, then converts points, measures
// distances and looks up EPSG codes and units from them. ProjDefinition is the hub: conversion,
// distance and description calls go through it, and an empty result means PROJ cannot place the
// space. Points then pass through ProjTransform to a cached PROJ object, and distances are solved
// on the datum's ellipsoid in degrees. The PROJ context and the cache are shared by all threads,
// so this mutex must be held around both; it is not recursive, so a holder must not call
// ProjTransform. The affine helpers at the end use plain arithmetic.
std::mutex g_proj_mutex;
PJ_CONTEXT *g_ctx = nullptr;

// Creates the shared context on first use. The test and the assignment are not atomic, so the
// caller must already hold g_proj_mutex.
PJ_CONTEXT *Ctx() {
  if (!g_ctx) {
    g_ctx = proj_context_create();
    // PROJ's own log output is switched off; failures reach callers through return values instead.
    proj_log_level(g_ctx, PJ_LOG_NONE);
  }
  return g_ctx;
}

// A null first text matches nothing, which lets callers pass unset projection, datum and units
// fields directly.
bool Is(const char *a, const char *b) { return a && KVH_strcasecmp(a, b) == 0; }

// Zone and hemisphere of an engine UTM name: "NUTM55", "SUTM 5"; 0 if none.
int UtmZone(const char *projection, bool *south) {
  // Five characters are the least that hold the hemisphere letter, "UTM" and one character of the
  // zone, so the fixed offsets below stay inside the text.
  if (!projection || std::strlen(projection) < 5) return 0;
  if (KVH_strncasecmp(projection + 1, "UTM", 3) != 0) return 0;
  char h = static_cast<char>(std::toupper(static_cast<unsigned char>(projection[0])));
  if (h != 'N' && h != 'S') return 0;
  char *end = nullptr;
  // strtol skips leading blanks, so the padded "SUTM 5" gives 5. Trailing blanks are accepted too,
  // but any other trailing text makes the name no zone at all.
  long zone = std::strtol(projection + 4, &end, 10);
  while (end && *end == ' ') ++end;
  if (!end || *end || zone < 1 || zone > 60) return 0;
  *south = h == 'S';
  return static_cast<int>(zone);
}

// A null or unlisted datum gets the WGS84 code 4326.
int GeographicCode(const char *datum) {
  if (Is(datum, "GDA94")) return 4283;
  if (Is(datum, "NAD83")) return 4269;
  if (Is(datum, "NAD27")) return 4267;
  if (Is(datum, "WGS72")) return 4322;
  return 4326;
}

// Ellipsoid (a, f) of a datum for geodesics.
void Ellipsoid(const char *datum, double *a, double *f) {
  if (Is(datum, "NAD27")) {
    *a = 6378206.4;
    *f = 1.0 / 294.9786982;
  } else if (Is(datum, "GDA94") || Is(datum, "NAD83")) {
    *a = 6378137.0;
    *f = 1.0 / 298.257222101;
  } else {
    *a = 6378137.0;
    *f = 1.0 / 298.257223563;
  }
}

// Cached transformations between two PROJ definitions, in x = easting or
// longitude order. Used under g_proj_mutex only.
PJ *Transformation(const std::string &from, const std::string &to) {
  // The map is allocated once and never destroyed, so the pointers handed out stay valid until the
  // process ends. Callers must not destroy them.
  static auto *cache = new std::map<std::pair<std::string, std::string>, PJ *>;
  // The key is ordered: the way back between the same two definitions is a separate entry.
  auto key = std::make_pair(from, to);
  auto it = cache->find(key);
  if (it != cache->end()) return it->second;
  PJ *p = proj_create_crs_to_crs(Ctx(), from.c_str(), to.c_str(), nullptr);
  PJ *norm = nullptr;
  if (p) {
    // EPSG:4326 is defined latitude first; normalising puts longitude or easting first, as every
    // caller here passes it. The result is a new object, so the unnormalised one can be destroyed.
    // A failure is cached as null as well, so a pair that cannot be converted is not tried again.
    norm = proj_normalize_for_visualization(Ctx(), p);
    proj_destroy(p);
  }
  (*cache)[key] = norm;
  return norm;
}

// Converts the point in place. On failure it returns false and leaves x and y as they were.
bool ProjTransform(const std::string &from, const std::string &to, double *x, double *y) {
  std::lock_guard<std::mutex> lock(g_proj_mutex);
  PJ *p = Transformation(from, to);
  if (!p) return false;
  PJ_COORD c = proj_coord(*x, *y, 0, 0);
  PJ_COORD r = proj_trans(p, PJ_FWD, c);
  // proj_trans reports a failed point through infinite coordinates, so this test is what detects
  // an error.
  if (!std::isfinite(r.xy.x) || !std::isfinite(r.xy.y)) return false;
  *x = r.xy.x;
  *y = r.xy.y;
  return true;
}

}  // namespace

namespace mvl {

// Creates the context ahead of the first conversion; later calls find it already there.
void InitialiseProj() {
  std::lock_guard<std::mutex> lock(g_proj_mutex);
  Ctx();
}

// Takes longitude first, while geod_inverse wants latitude first, hence the swapped order in the
// call. The ellipsoid is WGS84 whatever datum the points came from.
double GeodesicDistance(double lon1, double lat1, double lon2, double lat2) {
  geod_geodesic g;
  geod_init(&g, 6378137.0, 1.0 / 298.257223563);
  double s12 = 0, azi1 = 0, azi2 = 0;
  geod_inverse(&g, lat1, lon1, lat2, lon2, &s12, &azi1, &azi2);
  return s12;
}

// The order of the tests matters. Raw and local spaces give an empty text before anything else is
// looked at, and an explicit EPSG projection wins over a geodetic coordinate type and over the
// datum.
std::string ProjDefinition(const CoordSpace &cs) {
  if (cs.coord_type == MVL_COORD_RAW || Is(cs.projection, "RAW") || Is(cs.projection, "LOCAL"))
    return std::string();
  // The prefix is rewritten in capitals, so "epsg:32755" and "EPSG:32755" give the same text and
  // match both as cache keys and in the equality test of cvt_any_coord_to_coord.
  if (cs.projection && KVH_strncasecmp(cs.projection, "EPSG:", 5) == 0)
    return std::string("EPSG:") + (cs.projection + 5);
  if (cs.coord_type == MVL_COORD_LL || Is(cs.projection, "GEODETIC"))
    return Format("EPSG:%d", GeographicCode(cs.datum));
  bool south = false;
  int zone = UtmZone(cs.projection, &south);
  if (zone) {
    // SUTM55 on WGS84 gives 32700 + 55 = 32755, and on GDA94 28300 + 55 = 28355. The zone limits
    // of the other datums keep the sum inside the range of codes that belongs to each.
    if (Is(cs.datum, "WGS84")) return Format("EPSG:%d", (south ? 32700 : 32600) + zone);
    if (Is(cs.datum, "GDA94") && south && zone >= 49 && zone <= 56)
      return Format("EPSG:%d", 28300 + zone);
    if (Is(cs.datum, "NAD83") && !south && zone >= 1 && zone <= 23)
      return Format("EPSG:%d", 26900 + zone);
    if (Is(cs.datum, "NAD27") && !south && zone >= 1 && zone <= 22)
      return Format("EPSG:%d", 26700 + zone);
    // The remaining zone and datum pairs get a PROJ string rather than a code, so a caller that
    // needs an EPSG number must check the prefix.
    return Format("+proj=utm +zone=%d%s +datum=WGS84 +units=m +no_defs +type=crs", zone,
                  south ? " +south" : "");
  }
  return std::string();
}

bool DistanceInSpace(const CoordSpace &cs, const DSCoord &a, const DSCoord &b, double *out) {
  if (cs.coord_type == MVL_COORD_RAW) {
    *out = std::hypot(b.x - a.x, b.y - a.y);
    return true;
  }
  std::string def = ProjDefinition(cs);
  // A space without a definition is treated as a flat plane scaled to metres: 1000 units in "feet"
  // give 304.8.
  if (def.empty()) {
    *out = std::hypot(b.x - a.x, b.y - a.y) *
           get_meter_factor_from_datum_proj(cs.datum, cs.projection, cs.units);
    return true;
  }
  // The points are copied because ProjTransform overwrites its arguments.
  DSCoord p = a, q = b;
  // Geodetic points are already in degrees; others are first brought to the geographic system of
  // their own datum, so that they fit the ellipsoid chosen below.
  if (!is_geodetic_cspace(&cs)) {
    std::string geo = Format("EPSG:%d", GeographicCode(cs.datum));
    if (!ProjTransform(def, geo, &p.x, &p.y) || !ProjTransform(def, geo, &q.x, &q.y)) return false;
  }
  double ea = 0, ef = 0;
  Ellipsoid(cs.datum, &ea, &ef);
  geod_geodesic g;
  geod_init(&g, ea, ef);
  double azi1, azi2;
  // After conversion y is latitude and x longitude, and geod_inverse takes latitude first.
  geod_inverse(&g, p.y, p.x, q.y, q.x, out, &azi1, &azi2);
  return true;
}

}  // namespace mvl

extern "C" {

CoordSpace *ka_coordspace(void) {
  auto *cs = static_cast<CoordSpace *>(malloc_or_die(sizeof(CoordSpace)));
  cs->coord_type = MVL_COORD_RAW;
  return cs;
}

// The strings belong to the record and go first, while the pointers to them can still be read.
void kf_coordspace(CoordSpace *cspace) {
  if (!cspace) return;
  mvl::FreeCoordSpaceFields(cspace);
  safe_free(cspace);
}

// Makes dst an independent copy in a record the caller already has. The strings dst holds are
// freed, so they must be null or owned by it.
int cp_coordspace_noalloc(CoordSpace *dst, const CoordSpace *src) {
  if (!dst || !src)
    return KVH_setup_error(MVL_E_BAD_ARGUMENT, "cp_coordspace_noalloc: null argument");
  // Copying a record onto itself would free the strings it is about to duplicate.
  if (dst == src) return MVL_OK;
  mvl::FreeCoordSpaceFields(dst);
  *dst = *src;
  // After the plain assignment both records point at the same strings; duplicating them gives dst
  // its own, so that each can be freed separately.
  mvl::DupCoordSpaceStrings(dst);
  return MVL_OK;
}

DSCoord *ka_dscoord(void) { return static_cast<DSCoord *>(malloc_or_die(sizeof(DSCoord))); }
void kf_dscoord(DSCoord *coord) { safe_free(coord); }
void cp_dscoord(DSCoord *dst, const DSCoord *src) {
  if (dst && src) *dst = *src;
}

int is_geodetic_cspace(const CoordSpace *cs) {
  if (!cs) return 0;
  return cs->coord_type == MVL_COORD_LL || Is(cs->projection, "GEODETIC");
}

int cvt_cell_to_coord(const DatasetHeader *h, double cell_x, double cell_y, DSCoord *out) {
  if (!h || !out) return KVH_setup_error(MVL_E_BAD_ARGUMENT, "cvt_cell_to_coord: null argument");
  // Without an affine transform, an origin x of 500000, a cell size of 30 and a registration of 0
  // place cell 10 at 500300. In world spaces y falls as lines increase; in raw ones it rises.
  mvl::CellToWorld(*h, cell_x, cell_y, &out->x, &out->y);
  return MVL_OK;
}

int cvt_coord_to_cell(const DatasetHeader *h, const DSCoord *coord, double *cell_x,
                      double *cell_y) {
  // WorldToCell divides by the cell sizes when there is no affine transform, so zero or negative
  // sizes are refused here for every header.
  if (!h || !coord || !cell_x || !cell_y || h->cell_size_x <= 0 || h->cell_size_y <= 0)
    return KVH_setup_error(MVL_E_BAD_ARGUMENT, "cvt_coord_to_cell: bad argument");
  mvl::WorldToCell(*h, coord->x, coord->y, cell_x, cell_y);
  return MVL_OK;
}

int cvt_any_coord_to_coord(const CoordSpace *from, const DSCoord *in, const CoordSpace *to,
                           DSCoord *out) {
  if (!from || !in || !to || !out)
    return KVH_setup_error(MVL_E_BAD_ARGUMENT, "cvt_any_coord_to_coord: null argument");
  std::string a = mvl::ProjDefinition(*from);
  std::string b = mvl::ProjDefinition(*to);
  // Working on local copies lets in and out be the same record, and leaves out untouched when the
  // conversion fails.
  double x = in->x, y = in->y;
  // Equal definitions need no PROJ call, and two spaces without one, such as two raw ones, also
  // count as equal. If only one is empty there is no path between them and the call fails.
  if (a == b || (a.empty() && b.empty())) {
    *out = *in;
    return MVL_OK;
  }
  if (a.empty() || b.empty() || !ProjTransform(a, b, &x, &y))
    return KVH_setup_error(MVL_E_COORD, "Cannot convert a coordinate from %s/%s to %s/%s",
                           from->projection ? from->projection : "?",
                           from->datum ? from->datum : "?", to->projection ? to->projection : "?",
                           to->datum ? to->datum : "?");
  out->x = x;
  out->y = y;
  return MVL_OK;
}

int delta_coords_meters(const CoordSpace *cs, const DSCoord *tl, const DSCoord *br, double *dx,
                        double *dy) {
  if (!cs || !tl || !br || !dx || !dy)
    return KVH_setup_error(MVL_E_BAD_ARGUMENT, "delta_coords_meters: null argument");
  std::string def = mvl::ProjDefinition(*cs);
  if (def.empty()) {
    // Raw spaces stay in cells, whatever units text the record carries.
    double f = cs->coord_type == MVL_COORD_RAW
                   ? 1.0
                   : get_meter_factor_from_datum_proj(cs->datum, cs->projection, cs->units);
    *dx = std::fabs(br->x - tl->x) * f;
    *dy = std::fabs(br->y - tl->y) * f;
    return MVL_OK;
  }
  // Width along the middle line, height along the middle column.
  double my = (tl->y + br->y) / 2, mx = (tl->x + br->x) / 2;
  // For corners (0, 100) and (200, 0), the width runs from (0, 50) to (200, 50) and the height
  // from (100, 100) to (100, 0).
  DSCoord a{tl->x, my}, b{br->x, my}, c{mx, tl->y}, d{mx, br->y};
  std::string geo = mvl::Format("EPSG:%d", GeographicCode(cs->datum));
  DSCoord pts[4] = {a, b, c, d};
  if (!is_geodetic_cspace(cs)) {
    for (DSCoord &p : pts)
      if (!ProjTransform(def, geo, &p.x, &p.y))
        return KVH_setup_error(MVL_E_COORD, "Cannot convert a coordinate to latitude/longitude");
  }
  double ea = 0, ef = 0;
  Ellipsoid(cs->datum, &ea, &ef);
  geod_geodesic g;
  geod_init(&g, ea, ef);
  double azi1, azi2;
  // The geodesic length has no sign, so dx and dy come out non-negative whichever way the corners
  // are given, as with fabs in the flat case.
  geod_inverse(&g, pts[0].y, pts[0].x, pts[1].y, pts[1].x, dx, &azi1, &azi2);
  geod_inverse(&g, pts[2].y, pts[2].x, pts[3].y, pts[3].x, dy, &azi1, &azi2);
  return MVL_OK;
}

// Each path returns a fresh string from strsave, which the caller owns. A null default becomes an
// empty text.
char *get_units_from_datum_proj(const char *datum, const char *projection, const char *dflt) {
  (void)datum;
  if (Is(projection, "RAW")) return strsave("natural");
  if (Is(projection, "GEODETIC")) return strsave("natural");
  bool south = false;
  if (UtmZone(projection, &south) || Is(projection, "LOCAL")) return strsave("meters");
  if (projection && KVH_strncasecmp(projection, "EPSG:", 5) == 0) {
    std::lock_guard<std::mutex> lock(g_proj_mutex);
    PJ *crs = proj_create(Ctx(), projection);
    const char *name = nullptr;
    if (crs) {
      PJ *cs = proj_crs_get_coordinate_system(Ctx(), crs);
      // The unit of the first axis stands for the whole system.
      if (cs && proj_cs_get_axis_count(Ctx(), cs) > 0)
        proj_cs_get_axis_info(Ctx(), cs, 0, nullptr, nullptr, nullptr, nullptr, &name, nullptr,
                              nullptr);
      char *r = nullptr;
      if (name) {
        if (KVH_strncasecmp(name, "metre", 5) == 0) r = strsave("meters");
        else if (std::strstr(name, "foot")) r = strsave("feet");
        else if (KVH_strncasecmp(name, "degree", 6) == 0) r = strsave("natural");
      }
      // The unit name belongs to the PROJ object, so it had to be turned into an own string before
      // this point.
      proj_destroy(cs);
      proj_destroy(crs);
      if (r) return r;
    }
  }
  return strsave(dflt ? dflt : "");
}

// Null or unrecognised units count as metres, and geodetic degrees are passed through with a
// factor of 1.
double get_meter_factor_from_datum_proj(const char *datum, const char *projection,
                                        const char *units) {
  (void)datum;
  if (Is(projection, "GEODETIC")) return 1.0;
  if (units) {
    if (Is(units, "feet") || Is(units, "foot")) return 0.3048;
    if (Is(units, "us_survey_feet") || Is(units, "US survey foot")) return 1200.0 / 3937.0;
  }
  return 1.0;
}

// Returns 0 when no code is found. A code stated in the text itself is preferred; only without one
// is PROJ asked for the closest EPSG match.
int32_t mvl_get_epsg_code_from_wkt(const char *wkt) {
  if (!wkt || !*wkt || KVH_strncasecmp(wkt, "KPRJ::", 6) == 0) return 0;
  std::lock_guard<std::mutex> lock(g_proj_mutex);
  PJ *crs = proj_create(Ctx(), wkt);
  if (!crs) return 0;
  int32_t code = 0;
  const char *auth = proj_get_id_auth_name(crs, 0);
  const char *id = proj_get_id_code(crs, 0);
  if (auth && id && KVH_strcasecmp(auth, "EPSG") == 0) code = std::atoi(id);
  if (!code) {
    int *confidence = nullptr;
    PJ_OBJ_LIST *list = proj_identify(Ctx(), crs, "EPSG", nullptr, &confidence);
    // PROJ lists matches by falling confidence in percent, so checking the first is enough; below
    // 70 the match is dropped.
    if (list && proj_list_get_count(list) > 0 && confidence && confidence[0] >= 70) {
      PJ *best = proj_list_get(Ctx(), list, 0);
      const char *bid = best ? proj_get_id_code(best, 0) : nullptr;
      // The code text belongs to best and must be read before best is destroyed.
      if (bid) code = std::atoi(bid);
      proj_destroy(best);
    }
    proj_int_list_destroy(confidence);
    proj_list_destroy(list);
  }
  proj_destroy(crs);
  return code;
}

// The two outputs are set to null first and stay null on failure; on success both are new strings
// for the caller to free.
int mvl_get_ProjDatum_from_epsg_code(int32_t code, char **projection, char **datum) {
  if (!projection || !datum) return KVH_setup_error(MVL_E_BAD_ARGUMENT, "null argument");
  *projection = *datum = nullptr;
  struct Range {
    int32_t first, last;
    const char *hemisphere;
    const char *datum;
  };
  static const Range kUtm[] = {{32601, 32660, "N", "WGS84"},
                               {32701, 32760, "S", "WGS84"},
                               {28349, 28356, "S", "GDA94"},
                               {26901, 26923, "N", "NAD83"},
                               {26701, 26722, "N", "NAD27"}};
  for (const Range &r : kUtm) {
    if (code >= r.first && code <= r.last) {
      // In every range of the table the last two digits are the zone: 32755 gives "SUTM55" and
      // 32705 gives "SUTM 5", padded to two places, a form UtmZone reads back.
      int zone = code % 100;
      *projection = strsave(mvl::Format("%sUTM%2d", r.hemisphere, zone).c_str());
      *datum = strsave(r.datum);
      return MVL_OK;
    }
  }
  struct Geo {
    int32_t code;
    const char *datum;
  };
  static const Geo kGeo[] = {
      {4326, "WGS84"}, {4283, "GDA94"}, {4269, "NAD83"}, {4267, "NAD27"}, {4322, "WGS72"}};
  for (const Geo &g : kGeo) {
    if (code == g.code) {
      *projection = strsave("GEODETIC");
      *datum = strsave(g.datum);
      return MVL_OK;
    }
  }
  std::lock_guard<std::mutex> lock(g_proj_mutex);
  PJ *crs = proj_create(Ctx(), mvl::Format("EPSG:%d", code).c_str());
  if (!crs) return KVH_setup_error(MVL_E_COORD, "Unknown EPSG code %d", code);
  *projection = strsave(mvl::Format("EPSG:%d", code).c_str());
  PJ *d = proj_crs_get_datum(Ctx(), crs);
  const char *name = d ? proj_get_name(d) : nullptr;
  // PROJ's long names for WGS 84 are shortened to "WGS84", the spelling the datum tests here
  // compare with. Other names are passed on as PROJ gives them.
  std::string dn = name ? name : "WGS84";
  if (dn.find("WGS 84") != std::string::npos ||
      dn.find("World Geodetic System 1984") != std::string::npos)
    dn = "WGS84";
  *datum = strsave(dn.c_str());
  proj_destroy(d);
  proj_destroy(crs);
  return MVL_OK;
}

int mvl_get_epsg_and_description(const char *datum, const char *projection, char **epsg,
                                 char **description) {
  if (!epsg || !description) return KVH_setup_error(MVL_E_BAD_ARGUMENT, "null argument");
  *epsg = *description = nullptr;
  // The record only borrows the caller's strings; ProjDefinition just reads them, so nothing here
  // may free its fields.
  CoordSpace cs{};
  cs.coord_type = Is(projection, "GEODETIC") ? MVL_COORD_LL : MVL_COORD_EN;
  cs.projection = const_cast<char *>(projection);
  cs.datum = const_cast<char *>(datum);
  std::string def = mvl::ProjDefinition(cs);
  // This refuses both an empty definition and the "+proj=utm" text, neither of which carries a
  // code. It also guarantees the five characters skipped when the number is copied out.
  if (def.compare(0, 5, "EPSG:") != 0)
    return KVH_setup_error(MVL_E_COORD, "No EPSG code for %s/%s", datum ? datum : "?",
                           projection ? projection : "?");
  std::lock_guard<std::mutex> lock(g_proj_mutex);
  PJ *crs = proj_create(Ctx(), def.c_str());
  if (!crs) return KVH_setup_error(MVL_E_COORD, "Unknown %s", def.c_str());
  *epsg = strsave(def.c_str() + 5);
  const char *name = proj_get_name(crs);
  *description = strsave(name ? name : "");
  proj_destroy(crs);
  return MVL_OK;
}

char *mvl_find_projection(const char *kind, int32_t, const double *values, int32_t nr_values) {
  // Only transverse Mercator grids that are UTM zones have an engine name.
  if (!kind || !values || !Is(kind, "tranmerc") || nr_values < 4) return nullptr;
  // The values are false northing, false easting, scale and central meridian, the last in radians.
  double fn = values[0], fe = values[1], scale = values[2], cm = values[3] * 180.0 / M_PI;
  if (std::fabs(fe - 500000.0) > 1e-3 || std::fabs(scale - 0.9996) > 1e-9) return nullptr;
  // Zones are 6 degrees wide, with zone 1 centred on -177: a meridian of 147 gives (147 + 183) / 6
  // = 55. A meridian between zone centres gives a fraction and is refused.
  double zone = (cm + 183.0) / 6.0;
  if (std::fabs(zone - std::round(zone)) > 1e-9 || zone < 1 || zone > 60) return nullptr;
  // The false northing decides the hemisphere: 10000000 for south, 0 for north, and anything else
  // is not UTM.
  bool south = std::fabs(fn - 10000000.0) < 1e-3;
  if (!south && std::fabs(fn) > 1e-3) return nullptr;
  return strsave(
      mvl::Format("%sUTM%2d", south ? "S" : "N", static_cast<int>(std::round(zone))).c_str());
}

// Returns 0 for a transform that is null, not finite or not invertible, 1 when its cell axes are
// at right angles, and 2 when they are skewed.
int MVL_get_transform_type(const double gt[6]) {
  if (!gt) return 0;
  for (int i = 0; i < 6; ++i)
    if (!std::isfinite(gt[i])) return 0;
  double a = gt[1], b = gt[2], d = gt[4], e = gt[5];
  double det = a * e - b * d;
  if (det == 0.0) return 0;
  double scale = std::max(std::hypot(a, d), std::hypot(b, e));
  // The dot product of the two axis vectors is compared relative to their squared length, so the
  // result does not depend on cell size. With a = 1, b = 0.5, d = 0, e = 1 it is 0.5, far above
  // the limit, giving 2.
  if (std::fabs(a * b + d * e) <= 1e-9 * scale * scale) return 1;
  return 2;
}

// Outputs may be null, which is how the single-value getters below ask for one part. Nothing is
// written when the transform is refused.
int MVL_decompose_affine_transform(const double gt[6], double *cell_x, double *cell_y, double *tx,
                                   double *ty, double *rotation) {
  if (MVL_get_transform_type(gt) == 0)
    return KVH_setup_error(MVL_E_COORD, "The transform cannot be decomposed");
  if (cell_x) *cell_x = std::hypot(gt[1], gt[4]);
  // The cell size is a vector length, so the sign of gt[5] is lost: a north-up transform with -30
  // gives 30.
  if (cell_y) *cell_y = std::hypot(gt[2], gt[5]);
  if (tx) *tx = gt[0];
  if (ty) *ty = gt[3];
  // The angle is that of the cell x axis, in radians; it is 0 when gt[4] is 0 and gt[1] is
  // positive.
  if (rotation) *rotation = std::atan2(gt[4], gt[1]);
  return MVL_OK;
}

int MVL_get_transform_rotation(const double gt[6], double *rotation) {
  return MVL_decompose_affine_transform(gt, nullptr, nullptr, nullptr, nullptr, rotation);
}
int MVL_get_transform_cellsize_x(const double gt[6], double *cell_x) {
  return MVL_decompose_affine_transform(gt, cell_x, nullptr, nullptr, nullptr, nullptr);
}
int MVL_get_transform_cellsize_y(const double gt[6], double *cell_y) {
  return MVL_decompose_affine_transform(gt, nullptr, cell_y, nullptr, nullptr, nullptr);
}
int MVL_get_transform_translation_x(const double gt[6], double *tx) {
  return MVL_decompose_affine_transform(gt, nullptr, nullptr, tx, nullptr, nullptr);
}
int MVL_get_transform_translation_y(const double gt[6], double *ty) {
  return MVL_decompose_affine_transform(gt, nullptr, nullptr, nullptr, ty, nullptr);
}

}  // extern "C"

// The argument is not kept, as getCorrectEPSG needs no state.
SPCSXRef::SPCSXRef(const char *) {}

// Codes are already those of the units in use; nothing to correct.
int SPCSXRef::getCorrectEPSG(int code, const char *) const { return code; }
