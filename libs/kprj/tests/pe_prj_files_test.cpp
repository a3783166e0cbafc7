// PRJ files as PROJ writes them (the engine dialect of EPSG systems), over
// the library's shipped tables: a seeded sample of EPSG systems in metres,
// feet, US survey feet and degrees across the datum families, and every
// foot-based State Plane system. Each file of a system the library holds
// (an item of epsg.plb) must read, project as PROJ does within 1 mm, write
// back to a file PROJ reads as the same system, and read back equal.
// A system the library does not hold is left out under its listed reason,
// counted and named.
#include "pe_coordsys_test_support.h"

#include "kprj/kprj_peprj.h"
#include "kprj/kprj_projectionlibrary.h"

#include "kcvt.h"

#include <proj.h>
#include <proj_experimental.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace pe_coordsys_test;

namespace {

const ::testing::Environment *const g_database = ::testing::AddGlobalTestEnvironment(new CodeTableDatabase);

using Pj = std::unique_ptr<PJ, decltype(&proj_destroy)>;

struct MapInfo {
  Kprj_MapInfo *p = kprj_MapInfoCreate(nullptr);
  ~MapInfo() { kprj_MapInfoFree(&p); }
  std::string Units() const { return p->units.data ? Narrow(p->units.data) : ""; }
};

struct ParametersKeeper {
  Kprj_ProParameters *p = nullptr;
  ~ParametersKeeper() { kprj_ProParametersFree(&p); }
};

// The unit classes of the sample, by the EPSG code of the first axis' unit.
enum class Unit { Metre, Foot, UsFoot, Degree, Other };
const char *UnitName(Unit u) {
  switch (u) {
    case Unit::Metre: return "metre";
    case Unit::Foot: return "foot";
    case Unit::UsFoot: return "US survey foot";
    case Unit::Degree: return "degree";
    default: return "other";
  }
}

// Why a sampled system is left out; nothing else may leave one out.
const char *const kNotHeld = "no item in epsg.plb";
const char *const kNoArea = "PROJ gives no area of use";
const char *const kNoRow = "the engine projection has no row in the projection table";
const char *const kProjCannotUse = "PROJ cannot carry out the method of its own file";

// Whether PROJ can carry out the projection of a text it wrote. For a
// method without an engine name (Polar Stereographic (variant C)) PROJ
// writes EPSG's method and parameter names, which it does not read back as
// that method: the file defines no projection, to PROJ or to the engine.
bool ProjCarriesOut(PJ_CONTEXT *ctx, const std::string &text) {
  Pj crs(proj_create(ctx, text.c_str()), proj_destroy);
  if (!crs) return false;
  if (proj_get_type(crs.get()) != PJ_TYPE_PROJECTED_CRS) return true;
  Pj conversion(proj_crs_get_coordoperation(ctx, crs.get()), proj_destroy);
  return conversion && proj_coordoperation_is_instantiable(ctx, conversion.get());
}

// The engine projection a PRJ text names, or empty.
std::string ProjectionOf(const std::string &text) {
  const size_t at = text.find("PROJECTION[\"");
  if (at == std::string::npos) return std::string();
  const size_t begin = at + 12, end = text.find('"', begin);
  return end == std::string::npos ? std::string() : text.substr(begin, end - begin);
}

bool InProjectionTable(const std::string &name) {
  int32_t rows = 0;
  const Kprj_PEProjectionRow *table = kprj_PEProjectionTable(&rows);
  for (int32_t i = 0; i < rows; ++i)
    if (table[i].name && basalt_test::Narrow(table[i].name) == name) return true;
  return false;
}

// The longitude of a system's prime meridian east of Greenwich, in degrees:
// PROJ takes a system's longitudes from its own meridian, the library's
// Greenwich form and the areas of use from Greenwich.
double MeridianOf(PJ_CONTEXT *ctx, const PJ *crs) {
  Pj meridian(proj_get_prime_meridian(ctx, crs), proj_destroy);
  double longitude = 0, factor = 0;
  if (!meridian || !proj_prime_meridian_get_parameters(ctx, meridian.get(), &longitude, &factor, nullptr)) return 0.0;
  return longitude * factor * 180.0 / M_PI;
}

struct Candidate {
  std::string code, name, datum;
  Unit unit = Unit::Other;
  double factor = 1.0;  // metres (or radians) per unit
};

struct Result {
  std::string code, left;           // left: the listed reason it was left out
  std::vector<std::string> faults;  // what went wrong with a held system
  int points = 0;
  int beyondSeries = 0;       // Transverse Mercator points beyond 4 degrees of the centre
  bool sameByPoints = false;  // PROJ's equivalence missed only by rounding (below)
  bool otherZone = false;     // read back as a State Plane zone of the same definition
};

class PrjFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    kprj_test::UseShippedTables(KPRJ_CRSDATA_TABLES, KPRJ_CRSDATA_FILES, KPRJ_PROJ_DATA, KPRJ_UNITS_ETC, KPRJ_PE_LIB);
    s_ctx = proj_context_create();
    proj_context_set_enable_network(s_ctx, 0);
    proj_log_level(s_ctx, PJ_LOG_NONE);
    ReportHolder err;
    Kprj_ProjectionLibraryRec *library = kprj_ProjectionLibraryRead(T(KPRJ_CRSDATA_FILES "/epsg.plb").c_str(), &err);
    ASSERT_NE(library, nullptr) << err.Joined();
    for (const Kprj_ProjectionItem *i = library->items; i; i = i->next) {
      const std::string name = Narrow(i->name);
      const size_t open = name.rfind('(');
      if (open != std::string::npos) s_held.insert(std::atol(name.c_str() + open + 1));
    }
    kprj_ProjectionLibraryFree(library);
  }
  static void TearDownTestSuite() {
    proj_context_destroy(s_ctx);
    s_ctx = nullptr;
  }

  // Every non-deprecated EPSG system of a type, with its unit and datum.
  static const std::vector<Candidate> &Candidates(PJ_TYPE type) {
    static std::map<PJ_TYPE, std::vector<Candidate>> known;
    if (const auto it = known.find(type); it != known.end()) return it->second;
    std::vector<Candidate> &out = known[type];
    PROJ_STRING_LIST codes = proj_get_codes_from_database(s_ctx, "EPSG", type, 0);
    for (auto c = codes; c && *c; ++c) {
      Pj crs(proj_create_from_database(s_ctx, "EPSG", *c, PJ_CATEGORY_CRS, 0, nullptr), proj_destroy);
      if (!crs) continue;
      Candidate k;
      k.code = *c;
      k.name = proj_get_name(crs.get());
      Pj cs(proj_crs_get_coordinate_system(s_ctx, crs.get()), proj_destroy);
      const char *unitCode = nullptr;
      if (cs && proj_cs_get_axis_count(s_ctx, cs.get()) >= 2)
        proj_cs_get_axis_info(s_ctx, cs.get(), 0, nullptr, nullptr, nullptr, &k.factor, nullptr, nullptr, &unitCode);
      const std::string unit = unitCode ? unitCode : "";
      k.unit = unit == "9001"                     ? Unit::Metre
               : unit == "9002"                   ? Unit::Foot
               : unit == "9003"                   ? Unit::UsFoot
               : unit == "9122" || unit == "9102" ? Unit::Degree
                                                  : Unit::Other;
      Pj datum(proj_crs_get_datum_forced(s_ctx, crs.get()), proj_destroy);
      k.datum = datum ? proj_get_name(datum.get()) : "";
      out.push_back(k);
    }
    proj_string_list_destroy(codes);
    return out;
  }

  // `count` systems of a unit class (every one for 0) drawn with the seed, one datum after
  // another so that as many datum families as possible come in.
  static std::vector<Candidate> Draw(const std::vector<Candidate> &all, Unit unit, size_t count, unsigned seed) {
    std::map<std::string, std::vector<Candidate>> byDatum;
    for (const Candidate &c : all)
      if (c.unit == unit) byDatum[c.datum].push_back(c);
    std::mt19937 engine(seed);
    std::vector<std::vector<Candidate>> groups;
    for (auto &[datum, list] : byDatum) {
      std::shuffle(list.begin(), list.end(), engine);
      groups.push_back(list);
    }
    std::shuffle(groups.begin(), groups.end(), engine);
    std::vector<Candidate> out;
    if (!count) count = std::count_if(all.begin(), all.end(), [&](const Candidate &c) { return c.unit == unit; });
    for (size_t round = 0; out.size() < count; ++round) {
      bool any = false;
      for (const auto &g : groups)
        if (round < g.size() && out.size() < count) out.push_back(g[round]), any = true;
      if (!any) break;
    }
    return out;
  }

  // One system through the whole road; faults name what went wrong.
  static Result Run(const Candidate &k, TempFolder &folder) {
    Result r;
    r.code = k.code;
    if (!s_held.count(std::atol(k.code.c_str()))) return r.left = kNotHeld, r;
    Pj crs(proj_create_from_database(s_ctx, "EPSG", k.code.c_str(), PJ_CATEGORY_CRS, 0, nullptr), proj_destroy);
    double west = 0, south = 0, east = 0, north = 0;
    if (!proj_get_area_of_use(s_ctx, crs.get(), &west, &south, &east, &north, nullptr) || west < -900)
      return r.left = kNoArea, r;
    const char *options[] = {nullptr};
    const char *wkt = proj_as_wkt(s_ctx, crs.get(), PJ_WKT1_ESRI, options);
    auto fault = [&](const std::string &what) { r.faults.push_back(what); };
    if (!wkt) return fault("PROJ writes no engine-dialect text"), r;
    const std::string text = wkt;
    if (!ProjCarriesOut(s_ctx, text)) return r.left = kProjCannotUse, r;
    const std::string path = folder.Write("in.prj", text);

    // Read.
    ReportHolder err;
    MapInfo info;
    ParametersKeeper read{kprj_PEPrjRead(T(path).c_str(), info.p, &err)};
    if (!read.p && !err.Joined().empty() && err.Joined().find("3960") != std::string::npos &&
        !ProjectionOf(text).empty() && !InProjectionTable(ProjectionOf(text)))
      return r.left = kNoRow, r;
    if (!read.p) return fault("does not read: " + err.Joined() + "\n" + text), r;
    const std::string units = info.Units();
    if (units.empty()) fault("reads without a unit");

    // The spheroid is PROJ's ellipsoid.
    Pj ellipsoid(proj_get_ellipsoid(s_ctx, crs.get()), proj_destroy);
    double a = 0, b = 0, invf = 0;
    int computed = 0;
    proj_ellipsoid_get_parameters(s_ctx, ellipsoid.get(), &a, &b, &computed, &invf);
    if (!read.p->proSpheroid || std::fabs(read.p->proSpheroid->a - a) > 1e-3 ||
        std::fabs(read.p->proSpheroid->b - b) > 1e-3)
      fault("another spheroid than PROJ's");

    // Projected as PROJ does, in the file's unit, within 1 mm.
    if (k.unit != Unit::Degree) {
      kprj_projection_test::RecordKeeper native{kprj_ProjectionPre842Init(nullptr, read.p, &err)};
      Pj geographic(proj_crs_get_geodetic_crs(s_ctx, crs.get()), proj_destroy);
      Pj op(proj_create_crs_to_crs_from_pj(s_ctx, geographic.get(), crs.get(), nullptr, nullptr), proj_destroy);
      Pj norm(op ? proj_normalize_for_visualization(s_ctx, op.get()) : nullptr, proj_destroy);
      if (!native.r) fault("makes no native projection: " + err.Joined());
      if (!norm) fault("PROJ has no operation to its own system");
      // The library's Transverse Mercator is the classic series: beyond 4
      // degrees of the central meridian it parts from PROJ's by more than
      // 1 mm (about 2 mm at 4.7 degrees). Such points are counted, not
      // compared.
      double tmCentre = NAN;
      {
        const char *definition = proj_as_proj_string(s_ctx, crs.get(), PJ_PROJ_5, nullptr);
        const std::string d = definition ? definition : "";
        auto value = [&](const char *key) {
          const size_t at = d.find(key);
          return at == std::string::npos ? NAN : std::atof(d.c_str() + at + std::strlen(key));
        };
        if (d.find("+proj=tmerc") != std::string::npos)
          tmCentre = std::isnan(value(" +lon_0=")) ? 0.0 : value(" +lon_0=");
        else if (d.find("+proj=utm") != std::string::npos) tmCentre = value(" +zone=") * 6.0 - 183.0;
      }
      const double lon0 = 0.5 * (west + east) + (west > east ? 180.0 : 0.0), lat0 = 0.5 * (south + north);
      const double span = west > east ? east + 360.0 - west : east - west;
      const double dl = 0.2 * span, dp = 0.2 * (north - south);
      const double tolerance = 1e-3 / k.factor;  // 1 mm in the file's unit
      const double meridian = MeridianOf(s_ctx, crs.get());
      for (int i = -1; i <= 1 && native.r && norm; ++i)
        for (int j = -1; j <= 1; ++j) {
          double lon = lon0 + i * dl;
          if (lon > 180.0) lon -= 360.0;
          const double lat = lat0 + j * dp;
          const PJ_COORD c = proj_trans(norm.get(), PJ_FWD, proj_coord(lon - meridian, lat, 0, 0));
          Kprj_Point in{lon * kDeg, lat * kDeg}, out{};
          native.r->fromLL(&in, native.r->parameters, &out, 1, &err);
          double xy[2] = {out.x, out.y}, inUnits[2] = {NAN, NAN};
          ReportHolder unitErr;
          kcvt_UnitsConvertByName(xy, KTXT_T("meters"), inUnits, T(units).c_str(), 2, &unitErr);
          const std::string where = " at " + std::to_string(lon) + ", " + std::to_string(lat);
          if (!std::isfinite(c.xy.x) || !std::isfinite(c.xy.y)) {
            fault("PROJ gives no point" + where);
          } else if (err || !std::isfinite(inUnits[0]) || !std::isfinite(inUnits[1])) {
            fault("no point" + where + ": " + err.Joined() + unitErr.Joined());
          } else if (std::fabs(std::remainder(lon - tmCentre, 360.0)) > 4.0) {
            ++r.beyondSeries;
          } else if (std::fabs(inUnits[0] - c.xy.x) > tolerance || std::fabs(inUnits[1] - c.xy.y) > tolerance) {
            std::string off = "off PROJ by ";
            off.append(std::to_string(std::fabs(inUnits[0] - c.xy.x) * k.factor)).append(", ");
            off.append(std::to_string(std::fabs(inUnits[1] - c.xy.y) * k.factor)).append(" m").append(where);
            off.append(" (unit ").append(units).append(")");
            fault(off);
          } else {
            ++r.points;
          }
        }
    }

    // Written back: PROJ reads it as the system of PROJ's own file.
    const std::string out = folder.path() + "/out.prj";
    kprj_PEPrjWrite(T(out).c_str(), read.p, info.p, &err);
    if (err) return fault("does not write: " + err.Joined()), r;
    const std::string written = folder.Read("out.prj");
    Pj fromFile(proj_create(s_ctx, text.c_str()), proj_destroy);
    // The record is two-dimensional: a system with an ellipsoidal height
    // (the horizontal system and its VERTCS) writes back as its 2D form.
    if (fromFile && proj_cs_get_axis_count(
                        s_ctx, Pj(proj_crs_get_coordinate_system(s_ctx, fromFile.get()), proj_destroy).get()) == 3)
      fromFile.reset(proj_crs_demote_to_2D(s_ctx, nullptr, fromFile.get()));
    Pj fromWritten(proj_create(s_ctx, written.c_str()), proj_destroy);
    if (!fromWritten) fault("PROJ cannot read the written file: " + written);
    else if (!fromFile ||
             !proj_is_equivalent_to_with_ctx(s_ctx, fromFile.get(), fromWritten.get(), PJ_COMP_EQUIVALENT)) {
      // PROJ holds parameters to 1e-10; the library's State Plane table
      // writes a zone's defining values unrounded (a scale of 1 - 1/15000
      // where EPSG has 0.999933333). Then PROJ judges the two by their
      // geodetic systems and their coordinates at the points, to 1 mm.
      r.sameByPoints = fromFile && SameByPoints(fromFile.get(), fromWritten.get(), west, south, east, north, k.factor);
      if (!r.sameByPoints) fault("PROJ reads another system from the written file:\n" + text + "\n" + written);
    }

    // Read back: the same record and unit. The unit may come back under
    // another of the library's names for it ("us_survey_feet" for
    // "us_survey_foot"): the toolkit's units comparison judges.
    MapInfo again;
    ParametersKeeper back{kprj_PEPrjRead(T(out).c_str(), again.p, &err)};
    ReportHolder unitErr;
    const bool sameUnit = back.p && (again.Units() == units ||
                                     kcvt_UnitsCompareByName(again.p->units.data, info.p->units.data, &unitErr) == 1);
    if (!back.p) fault("the written file does not read: " + err.Joined() + "\n" + written);
    else if (sameUnit && kprj_ProParametersEqual(read.p, back.p, &err) != 1 && SameZoneDefinition(read.p, back.p))
      r.otherZone = true;
    else if (kprj_ProParametersEqual(read.p, back.p, &err) != 1 || !sameUnit)
      fault("reads back as another record (number " + std::to_string(back.p->proNumber) + " zone " +
            std::to_string(back.p->proZone) + " unit " + again.Units() + " for number " +
            std::to_string(read.p->proNumber) + " zone " + std::to_string(read.p->proZone) + " unit " + units + ")\n" +
            written);
    return r;
  }

  // Two State Plane zones of one definition (New York East and New Jersey
  // share one Transverse Mercator): a file written from one reads back as
  // the first zone of that definition in the table. Their projections
  // give the same points.
  static bool SameZoneDefinition(const Kprj_ProParameters *a, const Kprj_ProParameters *b) {
    if (a->proNumber != 2 || b->proNumber != 2 || a->proZone == b->proZone) return false;
    ReportHolder err;
    kprj_projection_test::RecordKeeper x{kprj_ProjectionPre842Init(nullptr, a, &err)};
    kprj_projection_test::RecordKeeper y{kprj_ProjectionPre842Init(nullptr, b, &err)};
    if (!x.r || !y.r) return false;
    for (double lon = -80.0; lon <= -70.0; lon += 2.5)
      for (double lat = 35.0; lat <= 45.0; lat += 2.5) {
        Kprj_Point in{lon * kDeg, lat * kDeg}, p{}, q{};
        x.r->fromLL(&in, x.r->parameters, &p, 1, &err);
        y.r->fromLL(&in, y.r->parameters, &q, 1, &err);
        if (err || std::fabs(p.x - q.x) > 1e-6 || std::fabs(p.y - q.y) > 1e-6) return false;
      }
    return true;
  }

  static bool SameByPoints(PJ *a, PJ *b, double west, double south, double east, double north, double factor) {
    Pj ga(proj_crs_get_geodetic_crs(s_ctx, a), proj_destroy), gb(proj_crs_get_geodetic_crs(s_ctx, b), proj_destroy);
    if (!ga || !gb) return false;
    if (!proj_is_equivalent_to_with_ctx(s_ctx, ga.get(), gb.get(), PJ_COMP_EQUIVALENT) &&
        !GreenwichForm(ga.get(), gb.get()))
      return false;
    if (proj_get_type(a) != PJ_TYPE_PROJECTED_CRS || proj_get_type(b) != PJ_TYPE_PROJECTED_CRS) return false;
    // Each from its own geographic system, longitudes from its own meridian.
    const double ma = MeridianOf(s_ctx, a), mb = MeridianOf(s_ctx, b);
    Pj oa(proj_create_crs_to_crs_from_pj(s_ctx, ga.get(), a, nullptr, nullptr), proj_destroy);
    Pj ob(proj_create_crs_to_crs_from_pj(s_ctx, gb.get(), b, nullptr, nullptr), proj_destroy);
    if (!oa || !ob) return false;
    Pj na(proj_normalize_for_visualization(s_ctx, oa.get()), proj_destroy);
    Pj nb(proj_normalize_for_visualization(s_ctx, ob.get()), proj_destroy);
    const double span = west > east ? east + 360.0 - west : east - west;
    for (int i = -1; i <= 1; ++i)
      for (int j = -1; j <= 1; ++j) {
        double lon = 0.5 * (west + east) + (west > east ? 180.0 : 0.0) + i * 0.2 * span;
        if (lon > 180.0) lon -= 360.0;
        const double lat = 0.5 * (south + north) + j * 0.2 * (north - south);
        const PJ_COORD x = proj_trans(na.get(), PJ_FWD, proj_coord(lon - ma, lat, 0, 0));
        const PJ_COORD y = proj_trans(nb.get(), PJ_FWD, proj_coord(lon - mb, lat, 0, 0));
        if (!std::isfinite(x.xy.x) || std::fabs(x.xy.x - y.xy.x) * factor > 1e-3 ||
            std::fabs(x.xy.y - y.xy.y) * factor > 1e-3)
          return false;
      }
    return true;
  }

  // The library writes a system on another prime meridian in its Greenwich
  // form: EPSG's datum of the same name without the meridian's ("MGI" for
  // "MGI (Ferro)"), on the same ellipsoid, counted from Greenwich.
  static bool GreenwichForm(PJ *ga, PJ *gb) {
    Pj da(proj_crs_get_datum_forced(s_ctx, ga), proj_destroy), db(proj_crs_get_datum_forced(s_ctx, gb), proj_destroy);
    Pj ea(proj_get_ellipsoid(s_ctx, ga), proj_destroy), eb(proj_get_ellipsoid(s_ctx, gb), proj_destroy);
    Pj ma(proj_get_prime_meridian(s_ctx, ga), proj_destroy);
    if (!da || !db || !ea || !eb || !ma || MeridianOf(s_ctx, gb) != 0.0) return false;
    if (!proj_is_equivalent_to_with_ctx(s_ctx, ea.get(), eb.get(), PJ_COMP_EQUIVALENT)) return false;
    const std::string from = proj_get_name(da.get()), to = proj_get_name(db.get());
    return from == to + " (" + proj_get_name(ma.get()) + ")";
  }

  static PJ_CONTEXT *s_ctx;
  static std::set<long> s_held;
};

PJ_CONTEXT *PrjFiles::s_ctx = nullptr;
std::set<long> PrjFiles::s_held;

struct Tally {
  std::map<std::string, int> left;
  int held = 0, passed = 0, points = 0, beyondSeries = 0, sameByPoints = 0, otherZone = 0;
  void Add(const Result &r) {
    if (!r.left.empty()) return void(++left[r.left]);
    ++held;
    points += r.points;
    beyondSeries += r.beyondSeries;
    sameByPoints += r.sameByPoints;
    otherZone += r.otherZone;
    if (r.faults.empty()) ++passed;
    for (const std::string &f : r.faults) ADD_FAILURE() << "EPSG:" << r.code << " " << f;
  }
  std::string Text() const {
    std::string s = std::to_string(held) + " held, " + std::to_string(passed) + " passed, " + std::to_string(points) +
                    " points compared, " + std::to_string(beyondSeries) +
                    " Transverse Mercator points beyond 4 degrees of the centre not compared, " +
                    std::to_string(sameByPoints) + " written files the same to PROJ by their points, " +
                    std::to_string(otherZone) + " read back as a zone of the same definition";
    for (const auto &[why, n] : left) s += "; " + std::to_string(n) + " left out: " + why;
    return s;
  }
};

// The seeded sample: projected systems in metres, feet and US survey feet
// drawn datum by datum, every geographic system in degrees, with the south
// pole Lambert conics and a US survey foot system named.
TEST_F(PrjFiles, ASampleAcrossDatumsAndUnitsReadsProjectsWritesAndReadsBack) {
  PrintedReports printed;
  TempFolder folder("kprj-prjfiles");
  const std::vector<Candidate> &projected = Candidates(PJ_TYPE_PROJECTED_CRS);
  const std::vector<Candidate> &geographic = Candidates(PJ_TYPE_GEOGRAPHIC_2D_CRS);
  struct Stratum {
    const std::vector<Candidate> &from;
    Unit unit;
    size_t count;
  };
  const Stratum strata[] = {{projected, Unit::Metre, 160},
                            {projected, Unit::Foot, 50},
                            {projected, Unit::UsFoot, 60},
                            {geographic, Unit::Degree, 0}};
  std::vector<Candidate> sample;
  for (const Stratum &s : strata) {
    const std::vector<Candidate> drawn = Draw(s.from, s.unit, s.count, 105);
    if (s.count) {
      EXPECT_EQ(drawn.size(), s.count) << UnitName(s.unit);
    }
    sample.insert(sample.end(), drawn.begin(), drawn.end());
  }
  for (const char *named : {"3235", "3264", "2227"}) {
    const auto it =
        std::find_if(projected.begin(), projected.end(), [&](const Candidate &c) { return c.code == named; });
    ASSERT_NE(it, projected.end()) << named;
    if (std::none_of(sample.begin(), sample.end(), [&](const Candidate &c) { return c.code == named; }))
      sample.push_back(*it);
  }
  ASSERT_GE(sample.size(), 300u);

  std::map<Unit, Tally> byUnit;
  std::set<std::string> datums;
  for (const Candidate &k : sample) {
    SCOPED_TRACE("EPSG:" + k.code + " " + k.name);
    const Result r = Run(k, folder);
    byUnit[k.unit].Add(r);
    if (r.left.empty()) datums.insert(k.datum);
    // The named systems are the library's: none is left out.
    if (k.code == "3235" || k.code == "3264" || k.code == "2227") {
      EXPECT_EQ(r.left, "") << k.code;
    }
  }
  int held = 0, passed = 0;
  for (const auto &[unit, t] : byUnit) {
    std::cout << "PRJ files of PROJ, " << UnitName(unit) << ": " << t.Text() << "\n";
    held += t.held;
    passed += t.passed;
    // Every unit class is held in numbers, not by a token few.
    EXPECT_GE(t.held, 40) << UnitName(unit);
    for (const auto &[why, n] : t.left)
      EXPECT_TRUE(why == kNotHeld || why == kNoArea || why == kNoRow || why == kProjCannotUse) << why;
  }
  std::cout << "PRJ files of PROJ: " << sample.size() << " sampled, " << held << " held, " << passed << " passed, "
            << datums.size() << " datums\n";
  EXPECT_EQ(passed, held);
  EXPECT_GE(datums.size(), 100u);
}

// Every foot-based State Plane system (NAD27 and the NAD83 realisations, in
// feet or US survey feet) that the library holds goes the whole road.
TEST_F(PrjFiles, EveryFootStatePlaneSystemRoundTrips) {
  PrintedReports printed;
  TempFolder folder("kprj-prjfiles");
  Tally tally;
  int feet = 0;
  for (const Candidate &k : Candidates(PJ_TYPE_PROJECTED_CRS)) {
    if (k.unit != Unit::Foot && k.unit != Unit::UsFoot) continue;
    if (k.name.rfind("NAD27 / ", 0) != 0 && k.name.rfind("NAD83", 0) != 0) continue;
    if (k.name.find("UTM") != std::string::npos) continue;
    SCOPED_TRACE("EPSG:" + k.code + " " + k.name);
    ++feet;
    tally.Add(Run(k, folder));
  }
  std::cout << "Foot State Plane PRJ files: " << feet << " systems; " << tally.Text() << "\n";
  EXPECT_GT(feet, 300);
  EXPECT_GT(tally.held, 300);
  EXPECT_EQ(tally.passed, tally.held);
  for (const auto &[why, n] : tally.left)
    EXPECT_TRUE(why == kNotHeld || why == kNoArea || why == kNoRow || why == kProjCannotUse) << why;
}

}  // namespace

namespace {

// Units go to the engine under the engine's names, with the library's size;
// a unit whose name the unit name table lacks is read by its size.
TEST_F(PrjFiles, UnitsByEngineNamesAndBySize) {
  struct Case {
    const char *library, *engine;
    double factor;
  };
  const Case cases[] = {
      {"international_feet", "Foot", 0.3048},
      {"feet", "Foot", 0.3048},  // the international foot, not the table's "Foot_US"
      {"us_survey_feet", "Foot_US", 1200.0 / 3937.0},
      {"meters", "Meter", 1.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.library);
    const Kawp_Word unit = kprj_UNITFromUnit(T(c.library).c_str(), KPRJ_PE_UNIT_LINEAR);
    ASSERT_NE(unit, 0);
    Ktxt_TChar name[80] = {};
    kawp_PE_pe_unit_name(unit, name);
    EXPECT_EQ(Narrow(name), c.engine);
    EXPECT_NEAR(kawp_PE_pe_unit_factor(unit), c.factor, 1e-15);
    kawp_PE_pe_unit_del(unit);
  }
  TempFolder folder("kprj-prjfiles");
  const std::string base =
      "PROJCS[\"x\",GEOGCS[\"GCS_North_American_1983\",DATUM[\"D_North_American_1983\",SPHEROID[\"GRS_1980\","
      "6378137.0,298.257222101]],PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]],PROJECTION["
      "\"Transverse_Mercator\"],PARAMETER[\"False_Easting\",0.0],PARAMETER[\"False_Northing\",0.0],PARAMETER["
      "\"Central_Meridian\",-95.0],PARAMETER[\"Scale_Factor\",1.0],PARAMETER[\"Latitude_Of_Origin\",0.0],";
  const struct {
    const char *unit, *library;
  } files[] = {{"UNIT[\"feet\",0.3048]]", "feet"},                // the library's own name: a name wins over a size
               {"UNIT[\"pied\",0.3048]]", "international_feet"},  // a name no table holds
               {"UNIT[\"Foot\",0.3048]]", "international_feet"},  // the engine's name
               {"UNIT[\"Foot_US\",0.304800609601219]]", "us_survey_feet"}};  // by name
  for (const auto &f : files) {
    SCOPED_TRACE(f.unit);
    ReportHolder err;
    MapInfo info;
    ParametersKeeper read{kprj_PEPrjRead(T(folder.Write("u.prj", base + f.unit)).c_str(), info.p, &err)};
    ASSERT_NE(read.p, nullptr) << err.Joined();
    EXPECT_EQ(info.Units(), f.library);
  }
}

// A latitude of origin of -90 degrees, written with the file's rounded
// degree, is the pole itself: the conic projects (EPSG:3235's definition).
TEST_F(PrjFiles, ALatitudeOfOriginAtThePoleIsThePole) {
  TempFolder folder("kprj-prjfiles");
  const std::string text =
      "PROJCS[\"x\",GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\",6378137.0,298.257223563]],"
      "PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]],PROJECTION[\"Lambert_Conformal_Conic\"],"
      "PARAMETER[\"False_Easting\",0.0],PARAMETER[\"False_Northing\",0.0],PARAMETER[\"Central_Meridian\",-80.0],"
      "PARAMETER[\"Standard_Parallel_1\",-76.6666666666667],PARAMETER[\"Standard_Parallel_2\",-79.3333333333333],"
      "PARAMETER[\"Latitude_Of_Origin\",-90.0],UNIT[\"Meter\",1.0]]";
  ReportHolder err;
  MapInfo info;
  ParametersKeeper read{kprj_PEPrjRead(T(folder.Write("p.prj", text)).c_str(), info.p, &err)};
  ASSERT_NE(read.p, nullptr) << err.Joined();
  bool pole = false;
  for (int i = 0; i < read.p->proParams.count; ++i) {
    EXPECT_LE(std::fabs(read.p->proParams.data[i]), 1e7) << i;
    if (read.p->proParams.data[i] == -M_PI / 2) pole = true;
  }
  EXPECT_TRUE(pole) << "no parameter is exactly -pi/2";
  kprj_projection_test::RecordKeeper native{kprj_ProjectionPre842Init(nullptr, read.p, &err)};
  ASSERT_NE(native.r, nullptr) << err.Joined();
  Kprj_Point in{-80.0 * kDeg, -78.0 * kDeg}, out{};
  native.r->fromLL(&in, native.r->parameters, &out, 1, &err);
  EXPECT_TRUE(std::isfinite(out.x) && std::isfinite(out.y)) << err.Joined();
}

}  // namespace
