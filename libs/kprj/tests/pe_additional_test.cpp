// Native projection numbers served by the projection engine: every number
// initialises, converts a grid as PROJ's definition of its projection
// does, copies, and compares by its own table of entries.
#include "pe_coordsys_test_support.h"

#include "kprj/kprj_peadditional.h"
#include "kprj/kprj_peprj.h"

#include <proj.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace pe_coordsys_test;
using kprj_projection_test::RecordKeeper;

namespace {

// The initialiser of this unused-looking constant registers the environment while statics are
// built, before the tests run. GoogleTest takes ownership of the object, so nothing here may
// delete it.
const ::testing::Environment *const g_database = ::testing::AddGlobalTestEnvironment(new CodeTableDatabase);

// Both sides of a comparison take their radius from here: Sphere() passes it as the two axes and
// ProjFigure() prints it into the PROJ definition, so a change reaches both.
constexpr double kR = 6370997.0;

// The spheroid of a case: the sphere of radius kR unless a case says.
enum class Figure { Sphere, Bessel, Wgs84 };

// The tables below fill this by position, so the order of the members matters. A row that stops
// after the span gets the sphere.
struct Case {
  int32_t number;
  // As the rows use them, entry 2 holds a scale, a parallel or a height depending on the number, 3
  // an azimuth, 4 and 5 the central longitude and latitude, 6 and 7 the false offsets, and 8 to 11
  // the extra values of the longer rows.
  std::vector<double> values;  // native entries, angles in degrees at the angle indices
  // Indices into values, not angles themselves. Entry 2 is listed only where it is a parallel:
  // number 35 has {2, 4}, but 36, whose entry 2 is the scale 0.9996, has {4, 5}.
  std::vector<int> angles;
  const char *proj;         // PROJ's definition (sphere of radius kR added); "" none
  // The grid reaches the full span each way in longitude but only half of it in latitude.
  double lon0, lat0, span;  // grid centre and half width in degrees
  Figure figure = Figure::Sphere;
};

// Padding to 15 entries comes before the scaling, so that an angle index past the end of a short
// list still finds an entry. For number 35, entry 2 goes from 30 to about 0.5236 radians while the
// offsets 1000 and 2000 stay in metres.
std::vector<double> Native(const Case &c) {
  std::vector<double> v = c.values;
  v.resize(15, 0.0);
  for (int i : c.angles) v[i] *= kDeg;
  return v;
}

// False easting 1000, false northing 2000 everywhere.
std::vector<Case> Cases() {
  // Shared by the rows that need nothing but a central meridian of 15 degrees and the false
  // offsets.
  const std::vector<double> cm = {0, 0, 0, 0, 15, 0, 1000, 2000};
  // Centre (15, 10) with span 40 gives a grid from 25 degrees west to 55 east and from 10 south to
  // 30 north, which stays clear of the poles and of the meridian opposite the centre.
  auto world = [&](int32_t n, const char *proj) { return Case{n, cm, {4}, proj, 15, 10, 40}; };
  return {
      world(34, "+proj=eqc +lon_0=15"),
      {35, {0, 0, 30, 0, 15, 0, 1000, 2000}, {2, 4}, "+proj=eqc +lat_ts=30 +lon_0=15", 15, 10, 40},
      {36, {0, 0, 0.9996, 0, 15, 10, 1000, 2000}, {4, 5}, "+proj=tmerc +k=0.9996 +lon_0=15 +lat_0=10", 15, 15, 3},
      world(37, "+proj=eck6 +lon_0=15"),
      world(38, "+proj=eck5 +lon_0=15"),
      world(39, "+proj=eck4 +lon_0=15"),
      world(40, "+proj=eck3 +lon_0=15"),
      world(41, "+proj=eck2 +lon_0=15"),
      world(42, "+proj=eck1 +lon_0=15"),
      world(43, "+proj=gall +lon_0=15"),
      // Behrmann: the equal-area cylinder true at 30 degrees, on the sphere
      // and on WGS 84 (EPSG:6933 is it).
      world(44, "+proj=cea +lat_ts=30 +lon_0=15"),
      {44, cm, {4}, "+proj=cea +lat_ts=30 +lon_0=15", 15, 10, 40, Figure::Wgs84},
      {45, {0, 0, 40, 0, 15, 0, 1000, 2000}, {2, 4}, "+proj=wink1 +lat_ts=40 +lon_0=15", 15, 10, 40},
      {46, {0, 0, 40, 0, 15, 0, 1000, 2000}, {2, 4}, "+proj=wink2 +lat_1=40 +lon_0=15", 15, 10, 40},
      world(47, "+proj=qua_aut +lon_0=15"),
      {48, {0, 0, 0, 0, 15, 40, 1000, 2000}, {4, 5}, "+proj=loxim +lat_1=40 +lon_0=15", 15, 30, 20},
      {49, {0, 0, 45, 0, 15, 0, 1000, 2000}, {2, 4}, "+proj=bonne +lat_1=45 +lon_0=15", 15, 40, 20},
      {50, {0, 0, 1, 0, 15, 50, 1000, 2000}, {4, 5}, "+proj=stere +lat_0=50 +lon_0=15 +k=1", 15, 50, 10},
      {51, {0, 0, 1, 0, 15, 50, 1000, 2000}, {4, 5}, "+proj=cass +lat_0=50 +lon_0=15", 15, 50, 3},
      {52,
       {0, 0, 0, 0, 0, 0, 1000, 2000, 10, 40, 30, 50},
       {8, 9, 10, 11},
       "+proj=tpeqd +lon_1=10 +lat_1=40 +lon_2=30 +lat_2=50",
       20,
       45,
       10},
      // Krovak on Bessel 1841, its own figure (PROJ 9.1's Krovak inverts only
      // there, not on a sphere or on WGS 84), south-west (scales 1, no
      // rotation) and north orientated (x scale -1, rotation 90).
      {54,
       {0, 0, 0.9999, 30.28813975277778, 24.83333333333333, 49.5, 1000, 2000, 0, 78.5, 1, 1},
       {3, 4, 5, 8, 9},
       "+proj=krovak +axis=swu +lat_0=49.5 +lon_0=24.83333333333333 +alpha=30.28813975277778 +k=0.9999",
       17,
       49.5,
       2,
       Figure::Bessel},
      {54,
       {0, 0, 0.9999, 30.28813975277778, 24.83333333333333, 49.5, 1000, 2000, 90, 78.5, -1, 1},
       {3, 4, 5, 8, 9},
       "+proj=krovak +lat_0=49.5 +lon_0=24.83333333333333 +alpha=30.28813975277778 +k=0.9999",
       17,
       49.5,
       2,
       Figure::Bessel},
      {55, {0, 0, 0.9999, 0, 15, 50, 1000, 2000}, {4, 5}, "+proj=sterea +lat_0=50 +lon_0=15 +k=0.9999", 15, 50, 5},
      world(56, "+proj=aitoff +lon_0=15"),
      world(57, "+proj=crast +lon_0=15"),
      {58, {0, 0, 30, 0, 15, 0, 1000, 2000}, {2, 4}, "+proj=cea +lat_ts=30 +lon_0=15", 15, 10, 40},
      world(59, "+proj=mbtfpq +lon_0=15"),
      world(60, "+proj=times +lon_0=15"),
      {61, {0, 0, 50.467, 0, 15, 0, 1000, 2000}, {2, 4}, "+proj=wintri +lat_1=50.467 +lon_0=15", 15, 10, 40},
      world(62, "+proj=hammer +lon_0=15"),
      {63, {0, 0, 35786000, 0, 15, 40, 1000, 2000}, {4, 5}, "+proj=nsper +h=35786000 +lat_0=40 +lon_0=15", 15, 40, 10},
      {64,
       {0, 0, 0.9999, 30, 15, 40, 1000, 2000},
       {3, 4, 5},
       "+proj=omerc +k=0.9999 +alpha=30 +lonc=15 +lat_0=40",
       15,
       40,
       3},
      {65,
       {0, 0, 0.9999, 0, 0, 40, 1000, 2000, 10, 38, 20, 42},
       {5, 8, 9, 10, 11},
       "+proj=omerc +k=0.9999 +lat_0=40 +lon_1=10 +lat_1=38 +lon_2=20 +lat_2=42",
       15,
       40,
       3},  // the centre
      {65,
       {0, 0, 0.9999, 0, 0, 40, 1000, 2000, 10, 38, 20, 42},
       {5, 8, 9, 10, 11},
       "+proj=omerc +k=0.9999 +lat_0=40 +lon_1=10 +lat_1=38 +lon_2=20 +lat_2=42",
       15,
       40,
       3,
       Figure::Wgs84},
      {66,
       {0, 0, 0.9999, 0, 0, 40, 1000, 2000, 10, 38, 20, 42},
       {5, 8, 9, 10, 11},
       "+proj=omerc +no_uoff +k=0.9999 +lat_0=40 +lon_1=10 +lat_1=38 +lon_2=20 +lat_2=42",
       15,
       40,
       3},
  };
}

// Builds the parameters on whichever figure the case names, not only on the sphere. The axes here
// must agree with what ProjFigure() hands to PROJ, or the 1e-3 metre comparison compares two
// different figures.
std::unique_ptr<Params> Sphere(const Case &c) {
  if (c.figure == Figure::Bessel) {
    auto p = std::make_unique<Params>(KPRJ_INTERNAL, c.number, Native(c), 6377397.155, 6356078.962818189);
    p->Spheroid("Bessel").Datum("Bessel");
    return p;
  }
  if (c.figure == Figure::Wgs84) {
    auto p = std::make_unique<Params>(KPRJ_INTERNAL, c.number, Native(c), 6378137.0, 6356752.314245179);
    p->Spheroid("WGS 84").Datum("WGS 84");
    return p;
  }
  auto p = std::make_unique<Params>(KPRJ_INTERNAL, c.number, Native(c), kR, kR);
  p->Spheroid("Sphere").Datum("Sphere");
  return p;
}

// The figure of a case's PROJ definition.
std::string ProjFigure(const Case &c) {
  switch (c.figure) {
    case Figure::Bessel: return " +ellps=bessel";
    case Figure::Wgs84: return " +ellps=WGS84";
    case Figure::Sphere: break;
  }
  // std::to_string writes six decimals, which is exact for the whole number kR: "
  // +R=6370997.000000". The leading blank separates it from the case's own definition.
  return " +R=" + std::to_string(kR);
}

// The comparison of the number's record.
int32_t Equal(const Params &a, const Params &b, ReportHolder &err) {
  // The record is made only to reach its comparison function. A failed init gives -1, which
  // matches neither 1 nor 0, so the caller's expectation fails instead of passing for "different".
  RecordKeeper r{kprj_PEAdditionalInit(nullptr, a.p, &err)};
  if (!r.r) return -1;
  return r.r->proParametersEqual(a.p, b.p, &err);
}

// For each case the record must invert its own projection, agree with PROJ, and have a copy that
// behaves identically. The three checks share one grid and one set of projected points.
TEST(PEAdditional, EveryNumberProjectsAsProjAndCopies) {
  PrintedReports printed;
  PJ_CONTEXT *ctx = proj_context_create();
  // With network access off, PROJ cannot fetch remote grids, so the results depend on local data
  // alone.
  proj_context_set_enable_network(ctx, 0);
  for (const Case &c : Cases()) {
    SCOPED_TRACE("number " + std::to_string(c.number));
    auto params = Sphere(c);
    ReportHolder err;
    RecordKeeper native{kprj_ProjectionPre842Init(nullptr, params->p, &err)};
    ASSERT_NE(native.r, nullptr) << err.Joined();
    ASSERT_NE(native.r->parameters, nullptr);
    EXPECT_EQ(native.r->proParameters->proZone, 0);
    // A clone of the record's engine object, used only to print its text when an expectation
    // fails.
    Engine text(kawp_PE_pe_coordsys_clone(reinterpret_cast<Kawp_Word>(native.r->parameters)));
    std::vector<Kprj_Point> grid;
    // 25 points in radians, x being longitude. For number 50 (centre 15, 50, span 10) longitude
    // runs 5, 10, 15, 20, 25 and latitude 45, 47.5, 50, 52.5, 55.
    for (int i = -2; i <= 2; ++i)
      for (int j = -2; j <= 2; ++j)
        grid.push_back({(c.lon0 + 0.5 * c.span * i) * kDeg, (c.lat0 + 0.5 * c.span * j * 0.5) * kDeg});
    const int32_t n = static_cast<int32_t>(grid.size());
    std::vector<Kprj_Point> projected(grid.size()), back(grid.size());
    native.r->fromLL(grid.data(), native.r->parameters, projected.data(), n, &err);
    ASSERT_FALSE(err) << err.Joined();
    native.r->toLL(projected.data(), native.r->parameters, back.data(), n, &err);
    ASSERT_FALSE(err) << err.Joined();
    for (int32_t k = 0; k < n; ++k) {
      // A point without a finite projection has nothing to invert, so it is left out of the round
      // trip.
      if (!std::isfinite(projected[k].x)) continue;
      // 1e-9 radians is about 6 mm on a sphere of radius kR.
      EXPECT_NEAR(back[k].x, grid[k].x, 1e-9) << k << "\n" << text.Text();
      EXPECT_NEAR(back[k].y, grid[k].y, 1e-9) << k;
    }
    if (c.proj[0]) {
      // The offsets appended here repeat entries 6 and 7 of the rows. Number 37 becomes
      // "+proj=eck6 +lon_0=15 +R=6370997.000000 +x_0=1000 +y_0=2000".
      const std::string definition = std::string(c.proj) + ProjFigure(c) + " +x_0=1000 +y_0=2000";
      PJ *pj = proj_create(ctx, definition.c_str());
      ASSERT_NE(pj, nullptr) << definition;
      for (int32_t k = 0; k < n; ++k) {
        // A plain +proj definition takes longitude and latitude in radians, so the grid goes in
        // unscaled, unlike the degrees used in the EPSG test.
        PJ_COORD in = proj_coord(grid[k].x, grid[k].y, 0, 0);
        PJ_COORD out = proj_trans(pj, PJ_FWD, in);
        // PROJ answers HUGE_VAL for a point it cannot project. Such a point, or one the record
        // leaves non-finite, is not compared.
        if (!std::isfinite(out.xy.x) || !std::isfinite(projected[k].x)) continue;
        EXPECT_NEAR(projected[k].x, out.xy.x, 1e-3) << k << " " << definition << "\n" << text.Text();
        EXPECT_NEAR(projected[k].y, out.xy.y, 1e-3) << k;
      }
      proj_destroy(pj);
    }
    // A copy converts the same and compares equal.
    RecordKeeper copy{kprj_ProjectionPre842Copy(native.r, &err)};
    ASSERT_NE(copy.r, nullptr) << err.Joined();
    // The copy must have a parameter block of its own, not a second pointer to the original's.
    EXPECT_NE(copy.r->parameters, native.r->parameters);
    std::vector<Kprj_Point> again(grid.size());
    copy.r->fromLL(grid.data(), copy.r->parameters, again.data(), n, &err);
    for (int32_t k = 0; k < n; ++k) {
      if (std::isfinite(projected[k].x)) {
        // Exact equality, with no tolerance: the same parameters put through the same arithmetic
        // must give the same bits.
        EXPECT_EQ(again[k].x, projected[k].x);
      }
    }
    EXPECT_EQ(native.r->proParametersEqual(native.r->proParameters, copy.r->proParameters, &err), 1) << err.Joined();
  }
  proj_context_destroy(ctx);
}

// EPSG systems that read as these numbers, from the files PROJ writes for
// them, project as PROJ projects the EPSG system, over their areas of use.
TEST(PEAdditional, EpsgSystemsOfTheseNumbersProjectAsProj) {
  // Each system travels from the EPSG database through ESRI WKT and a .prj file into native
  // parameters, and the resulting record is then held against PROJ's own conversion for that
  // system.
  TempFolder folder("kprj-pe-additional");
  PrintedReports printed;
  PJ_CONTEXT *ctx = proj_context_create();
  proj_context_set_enable_network(ctx, 0);
  struct System {
    const char *code;
    int32_t number;
  };
  // The two Krovak systems differ in their axes: 5513 counts south and west, 5514 east and north.
  // Both must read as number 54.
  const System systems[] = {{"6933", 44}, {"5514", 54}, {"5513", 54}};
  // The list holds just its null terminator, which means no options.
  const char *wktOptions[] = {nullptr};
  for (const System &s : systems) {
    SCOPED_TRACE(std::string("EPSG:") + s.code);
    PJ *crs = proj_create_from_database(ctx, "EPSG", s.code, PJ_CATEGORY_CRS, 0, nullptr);
    ASSERT_NE(crs, nullptr);
    // The string belongs to crs, so it is valid only until crs is destroyed at the end of the loop
    // body.
    const char *wkt = proj_as_wkt(ctx, crs, PJ_WKT1_ESRI, wktOptions);
    ASSERT_NE(wkt, nullptr);
    double west = 0, south = 0, east = 0, north = 0;
    ASSERT_TRUE(proj_get_area_of_use(ctx, crs, &west, &south, &east, &north, nullptr));
    const std::string path = folder.Write("p.prj", wkt);
    ReportHolder err;
    MapInfoHolder info;
    Kprj_ProParameters *p = kprj_PEPrjRead(T(path).c_str(), info.p, &err);
    ASSERT_NE(p, nullptr) << err.Joined() << "\n" << wkt;
    EXPECT_EQ(p->proNumber, s.number) << wkt;
    RecordKeeper native{kprj_ProjectionPre842Init(nullptr, p, &err)};
    // The parameters are released straight after the init while the record is used further down,
    // so the record must not depend on them.
    kprj_ProParametersFree(&p);
    ASSERT_NE(native.r, nullptr) << err.Joined();
    // Starting from the system's own geodetic base keeps a datum shift out of the comparison and
    // leaves only the projection.
    PJ *geographic = proj_crs_get_geodetic_crs(ctx, crs);
    PJ *op = proj_create_crs_to_crs_from_pj(ctx, geographic, crs, nullptr, nullptr);
    // Normalising makes the operation take longitude first, where EPSG geographic systems put
    // latitude first. A null op is passed on as a null norm, so the one assertion below covers
    // both failures.
    PJ *norm = op ? proj_normalize_for_visualization(ctx, op) : nullptr;
    ASSERT_NE(norm, nullptr);
    int compared = 0;
    for (int a = 0; a <= 4; ++a)
      for (int b = 0; b <= 4; ++b) {
        // The fractions are 0.1, 0.3, 0.5, 0.7 and 0.9 of the area, so no point lies on its
        // border.
        const double lon = west + (east - west) * (0.1 + 0.2 * a), lat = south + (north - south) * (0.1 + 0.2 * b);
        // This operation takes degrees, whereas the record takes radians; hence the factor kDeg on
        // the next line only.
        const PJ_COORD c = proj_trans(norm, PJ_FWD, proj_coord(lon, lat, 0, 0));
        Kprj_Point in{lon * kDeg, lat * kDeg}, out{}, back{};
        native.r->fromLL(&in, native.r->parameters, &out, 1, &err);
        ASSERT_FALSE(err) << err.Joined();
        // Inside the area of use each point must project, so a non-finite result fails here
        // instead of being skipped.
        ASSERT_TRUE(std::isfinite(c.xy.x) && std::isfinite(c.xy.y)) << lon << " " << lat;
        EXPECT_NEAR(out.x, c.xy.x, 1e-3) << lon << " " << lat;
        EXPECT_NEAR(out.y, c.xy.y, 1e-3) << lon << " " << lat;
        native.r->toLL(&out, native.r->parameters, &back, 1, &err);
        EXPECT_NEAR(back.x, in.x, 1e-9);
        EXPECT_NEAR(back.y, in.y, 1e-9);
        ++compared;
      }
    EXPECT_EQ(compared, 25);
    proj_destroy(norm);
    proj_destroy(op);
    proj_destroy(geographic);
    proj_destroy(crs);
  }
  proj_context_destroy(ctx);
}

// Two equal parameter sets are built for a number, one entry of the second is changed, and the
// comparison must notice it only if that number uses the entry. Entry 2, for instance, counts for
// 35, where it is a parallel, but not for 34.
TEST(PEAdditional, EqualityByTheEntriesEachNumberCompares) {
  struct Change {
    int32_t number;
    int index;
    bool equal;
  };
  // Entries outside a number's list do not count; those inside do.
  const std::vector<Change> changes = {
      {35, 5, true},   {36, 5, false},  {35, 2, false}, {34, 2, true},  {34, 4, false}, {48, 2, true},
      {48, 5, false},  {64, 3, false},  {50, 3, true},  {52, 4, true},  {52, 9, false}, {65, 4, true},
      {65, 11, false}, {54, 11, false}, {37, 6, false}, {37, 7, false},
  };
  ReportHolder err;
  for (const Change &ch : changes) {
    SCOPED_TRACE(std::to_string(ch.number) + " entry " + std::to_string(ch.index));
    // Twelve entries are enough for the two-point numbers as well. The angle list is empty, so the
    // values reach the parameters unscaled.
    Case c{ch.number, std::vector<double>(12, 0.0), {}, "", 0, 0, 0};
    // A nonzero start for entry 2; the change to 0.25 below therefore alters whichever entry is
    // chosen, from 0.5 here and from 0 elsewhere.
    c.values[2] = 0.5;
    auto a = Sphere(c), b = Sphere(c);
    b->Set(ch.index, 0.25);
    EXPECT_EQ(Equal(*a, *b, err), ch.equal ? 1 : 0);
    EXPECT_FALSE(err) << err.Joined();
  }
  // Other spheroids and other numbers differ.
  Case c{39, std::vector<double>(12, 0.0), {}, "", 0, 0, 0};
  // Entries are all zero in the next comparisons, so only the spheroid and datum, and then only
  // the number, can make the sets differ.
  auto a = Sphere(c);
  Params other(KPRJ_INTERNAL, 39, std::vector<double>(12, 0.0), 6378137, 6356752.314245179);
  other.Spheroid("WGS 84").Datum("WGS 84");
  EXPECT_EQ(Equal(*a, other, err), 0);
  Case d{40, std::vector<double>(12, 0.0), {}, "", 0, 0, 0};
  EXPECT_EQ(Equal(*a, *Sphere(d), err), 0);
  EXPECT_FALSE(err);
}

// Covers the values the init adjusts in its own parameters, and the exact report for each kind of
// refused input. The texts include function names and numbers, so changing either in the library
// means changing them here.
TEST(PEAdditional, ReportsAndTheAdjustedCopy) {
  PrintedReports printed;
  ReportHolder err;
  // Gauss-Kruger with scale 0 is scale 1.
  Case gk{36, {0, 0, 0, 0, 15, 0, 0, 0}, {4}, "", 0, 0, 0};
  auto p = Sphere(gk);
  // A nonzero zone going in shows that the 0 expected below is set by the init.
  p->Zone(7);
  RecordKeeper r{kprj_PEAdditionalInit(nullptr, p->p, &err)};
  ASSERT_NE(r.r, nullptr) << err.Joined();
  EXPECT_EQ(r.r->proParameters->proParams.data[2], 1.0);
  EXPECT_EQ(r.r->proParameters->proZone, 0);
  Case one{36, {0, 0, 1, 0, 15, 0, 0, 0}, {4}, "", 0, 0, 0};
  auto q = Sphere(one);
  RecordKeeper s{kprj_PEAdditionalInit(nullptr, q->p, &err)};
  ASSERT_NE(s.r, nullptr);
  // One degree east of the central meridian, so the scale affects both coordinates. The records
  // made with scale 0 and scale 1 must agree exactly.
  Kprj_Point in{16 * kDeg, 45 * kDeg}, outR{}, outS{};
  r.r->fromLL(&in, r.r->parameters, &outR, 1, &err);
  s.r->fromLL(&in, s.r->parameters, &outS, 1, &err);
  EXPECT_EQ(outR.x, outS.x);
  EXPECT_EQ(outR.y, outS.y);

  // Two-point numbers need 12 entries to compare.
  Case tp{52, std::vector<double>(12, 0.0), {}, "", 0, 0, 0};
  auto full = Sphere(tp);
  // Only the second set is short, with entries 0 to 10, so entry 11, the last one the number
  // compares, is absent.
  Params short11(KPRJ_INTERNAL, 52, std::vector<double>(11, 0.0), kR, kR);
  short11.Spheroid("Sphere").Datum("Sphere");
  // The function belongs to a record of number 36 yet is given sets of number 52: it goes by the
  // parameters passed in, not by the record it was taken from.
  EXPECT_EQ(r.r->proParametersEqual(full->p, short11.p, &err), 0);
  EXPECT_EQ(err.Joined(), "kprj_PEAdditionalProParametersEqual 481 Too few parameters in input parmArray\n");
  EXPECT_EQ(r.r->proParametersEqual(nullptr, full->p, &err), 0);
  EXPECT_EQ(err.Joined(), "kprj_PEAdditionalProParametersEqual 371 Invalid input parmArray\n");

  // Init failures.
  EXPECT_EQ(kprj_PEAdditionalInit(nullptr, nullptr, &err), nullptr);
  EXPECT_EQ(err.Joined(), "kprj_PEAdditionalInit 91 Invalid projection parameters\n");
  // Seven entries end at index 6, which leaves out the false northing at index 7.
  Params few(KPRJ_INTERNAL, 37, std::vector<double>(7, 0.0), kR, kR);
  EXPECT_EQ(kprj_PEAdditionalInit(nullptr, few.p, &err), nullptr);
  EXPECT_EQ(err.Joined(), "kprj_PEAdditionalInit 95 Insufficient projection parameters\n");
  // Conversions with bad arguments.
  kprj_PEAdditionalInit(nullptr, nullptr, &err);
  r.r->fromLL(nullptr, r.r->parameters, &outR, 1, &err);
  // The init call above failed with a report of its own, yet the text expected here holds only the
  // conversion's report.
  EXPECT_EQ(err.Joined(), "kprj_PEAdditionalFromLL 224 Invalid input geog points\n");
  r.r->toLL(&in, nullptr, &outR, 1, &err);
  EXPECT_EQ(err.Joined(), "kprj_PEAdditionalToLL 276 Invalid input parameters\n");
  r.r->toLL(&in, r.r->parameters, nullptr, 1, &err);
  EXPECT_EQ(err.Joined(), "kprj_PEAdditionalToLL 282 Invalid input geog points\n");
  EXPECT_EQ(r.r->copyParameters(nullptr, nullptr, &err), nullptr);
  EXPECT_EQ(err.Joined(), "kprj_PEAdditionalCopyParameters 331 Invalid input parameters\n");
}

}  // namespace
