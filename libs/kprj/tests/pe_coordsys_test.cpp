// Native projection descriptions to engine coordinate systems and back,
// through the engine stand-in over PROJ: round trips for every native
// number with an engine form, the engine's own conversion of the systems
// against the native projections, and the recognitions of the way back.
#include "pe_coordsys_test_support.h"

#include "kprj/kprj_pcsconcordance.h"

#include <algorithm>
#include <cmath>
#include <vector>

using namespace pe_coordsys_test;

namespace {

const ::testing::Environment *const g_database = ::testing::AddGlobalTestEnvironment(new CodeTableDatabase);

struct Figure {
  const char *spheroid, *datum;
  double a, b;
};
const Figure kWgs84{"WGS 84", "WGS 84", 6378137, 6356752.314245179};
const Figure kNad27{"Clarke 1866", "NAD27", 6378206.4, 6356583.8};
const Figure kNad83{"GRS 1980", "NAD83", 6378137, 6356752.314140356};
// The engine's HARN datum: its systems come back with native parameter 0
// equal to 3.
const Figure kHarn{"GRS 1980", "HARN", 6378137, 6356752.314140356};
const Figure kSphere{"Sphere", "Sphere", 6370997, 6370997};

// Native values with the angles given in degrees at the listed indices.
std::vector<double> Values(std::vector<double> v, std::initializer_list<int> angles) {
  for (int i : angles) v[i] *= kDeg;
  v.resize(15, 0.0);
  return v;
}

struct NativeCase {
  const char *what;
  int32_t number;
  int32_t zone;
  std::vector<double> values;
  Figure figure;
  int32_t backNumber;  // what the way back gives
  int32_t backZone;
  std::vector<int> compared;  // native indices that come back unchanged
};

// The library datum the way back gives for a datum: the first row of the
// datum name table with the same engine datum.
std::string BackDatum(const std::string &datum) {
  const Ktxt_TChar *library = nullptr, *engine = nullptr;
  const auto name = T(datum);
  library = name.c_str();
  kprj_PEDatumNameLookup(&library, &engine);
  const Ktxt_TChar *back = nullptr;
  kprj_PEDatumNameLookup(&back, &engine);
  return Str(back);
}

std::vector<NativeCase> Cases() {
  const std::vector<int> conic = {2, 3, 4, 5, 6, 7}, centred = {4, 5, 6, 7}, world = {4, 6, 7};
  return {
      {"geographic", 0, 0, Values({}, {}), kWgs84, 0, 0, {}},
      {"UTM north", 1, 32, Values({0, 0, 0, 1}, {}), kWgs84, 1, 32, {3}},
      {"UTM south", 1, 33, Values({0, 0, 0, -1}, {}), kWgs84, 1, 33, {3}},
      {"UTM on NAD27", 1, 14, Values({0, 0, 0, 1}, {}), kNad27, 1, 14, {3}},
      {"State Plane, transverse Mercator, NAD83 (HARN)", 2, -2900, Values({3}, {}), kHarn, 2, -2900, {0}},
      {"State Plane, Lambert, NAD27", 2, -4701, Values({1}, {}), kNad27, 2, -4701, {0}},
      {"State Plane, polyconic, NAD27", 2, -5400, Values({1}, {}), kNad27, 2, -5400, {0}},
      {"State Plane, oblique Mercator, NAD83 (HARN)", 2, -5001, Values({3}, {}), kHarn, 2, -5001, {0}},
      {"Albers", 3, 0, Values({0, 0, 29.5, 45.5, -96, 23, 1000, 2000}, {2, 3, 4, 5}), kNad83, 3, 0, conic},
      {"Lambert", 4, 0, Values({0, 0, 33, 45, -97, 40, 100, 200}, {2, 3, 4, 5}), kWgs84, 4, 0, conic},
      {"Mercator", 5, 0, Values({0, 0, 0, 0, 10, 20, 300, 400}, {4, 5}), kWgs84, 5, 0, centred},
      {"polar stereographic north", 6, 0, Values({0, 0, 0, 0, -45, 70, 10, 20}, {4, 5}), kWgs84, 6, 0, centred},
      {"polar stereographic south", 6, 0, Values({0, 0, 0, 0, 30, -71, 10, 20}, {4, 5}), kWgs84, 6, 0, centred},
      {"polyconic", 7, 0, Values({0, 0, 0, 0, -54, -10, 5000, 10000}, {4, 5}), kWgs84, 7, 0, centred},
      {"equidistant conic, two parallels",
       8,
       0,
       Values({0, 0, 20, 60, 25, 40, 7, 8, 1}, {2, 3, 4, 5}),
       kWgs84,
       8,
       0,
       {2, 3, 4, 5, 6, 7, 8}},
      {"transverse Mercator of a UTM zone", 9, 0, Values({0, 0, 0.9996, 0, 9, 0, 500000, 0}, {4}), kWgs84, 1, 32, {}},
      {"transverse Mercator of a southern UTM zone",
       9,
       0,
       Values({0, 0, 0.9996, 0, -75, 0, 500000, 10000000}, {4}),
       kWgs84,
       1,
       18,
       {}},
      {"transverse Mercator",
       9,
       0,
       Values({0, 0, 0.9999, 0, 10, 5, 100000, 200000}, {4, 5}),
       kWgs84,
       9,
       0,
       {2, 4, 5, 6, 7}},
      {"stereographic",
       10,
       0,
       Values({0, 0, 0, 0, 10, 50, 100, 200, 0, 1}, {4, 5}),
       kSphere,
       10,
       0,
       {2, 4, 5, 6, 7, 9}},
      {"Lambert azimuthal, spherical form",
       11,
       0,
       Values({0, 0, 0, 0, 10, 52, 4321000, 3210000, 0}, {4, 5}),
       kSphere,
       11,
       0,
       {4, 5, 6, 7, 8}},
      {"Lambert azimuthal, ellipsoidal form",
       11,
       0,
       Values({0, 0, 0, 0, 10, 52, 4321000, 3210000, 2}, {4, 5}),
       kWgs84,
       11,
       0,
       {4, 5, 6, 7, 8}},
      {"azimuthal equidistant", 12, 0, Values({0, 0, 0, 0, 20, 30, 100, 200}, {4, 5}), kSphere, 12, 0, centred},
      {"gnomonic", 13, 0, Values({0, 0, 0, 0, -20, 40, 100, 200}, {4, 5}), kSphere, 13, 0, centred},
      {"orthographic", 14, 0, Values({0, 0, 0, 0, 20, -30, 100, 200}, {4, 5}), kSphere, 14, 0, centred},
      {"sinusoidal", 16, 0, Values({0, 0, 0, 0, 15, 0, 100, 200}, {4}), kSphere, 16, 0, world},
      {"Miller", 18, 0, Values({0, 0, 0, 0, -15, 0, 100, 200}, {4}), kSphere, 18, 0, world},
      {"Van der Grinten", 19, 0, Values({0, 0, 0, 0, 25, 0, 100, 200}, {4}), kSphere, 19, 0, world},
      {"oblique Mercator, azimuth form",
       20,
       0,
       Values({0, 0, 0.99984, 53.3158204722222, 115, 4, 590476.87, 442857.65, 0, 0, 0, 0, 1}, {3, 4, 5}),
       kWgs84,
       20,
       0,
       {2, 3, 4, 5, 6, 7, 12}},
      {"oblique Mercator, azimuth form, southern centre",
       20,
       0,
       Values({0, 0, 0.9996, -36.974209437118, 102.25, -4, 804671.3, 100, 0, 0, 0, 0, 1}, {3, 4, 5}),
       kWgs84,
       20,
       0,
       {2, 3, 4, 5, 6, 7, 12}},
      {"oblique Mercator, two-point form",
       20,
       0,
       Values({0, 0, 0.9999, 0, 0, 40, 1000, 2000, 10, 38, 20, 42, 0}, {5, 8, 9, 10, 11}),
       kWgs84,
       20,
       0,
       {2, 5, 6, 7, 8, 9, 10, 11, 12}},
      {"Robinson", 24, 0, Values({0, 0, 0, 0, 10, 0, 100, 200}, {4}), kSphere, 24, 0, world},
      {"Mollweide", 28, 0, Values({0, 0, 0, 0, -10, 0, 100, 200}, {4}), kSphere, 28, 0, world},
      {"Lambert with a scale factor",
       67,
       0,
       Values({0, 0, 40, -90, 0.9996, 1000, 2000}, {2, 3}),
       kWgs84,
       67,
       0,
       {2, 3, 4, 5, 6}},
  };
}

TEST(PECoordsys, RoundTripsThroughTheEngineForEveryNativeNumber) {
  PrintedReports printed;
  for (const auto &c : Cases()) {
    SCOPED_TRACE(c.what);
    Params params(KPRJ_INTERNAL, c.number, c.values, c.figure.a, c.figure.b);
    params.Spheroid(c.figure.spheroid).Datum(c.figure.datum).Zone(c.zone);
    ReportHolder err;
    Engine system(ToEngine(params, nullptr, err));
    ASSERT_FALSE(err) << err.Joined();
    ASSERT_NE(system.w, 0);
    EXPECT_EQ(kawp_PE_pe_geogcs_p(system.w) != 0, c.number == 0) << system.Text();
    Native back;
    Back(system.w, back, err);
    ASSERT_FALSE(err) << err.Joined();
    ASSERT_NE(back.p(), nullptr) << system.Text();
    EXPECT_EQ(back.p()->proNumber, c.backNumber) << system.Text();
    EXPECT_EQ(back.p()->proZone, c.backZone);
    EXPECT_EQ(back.Spheroid(), c.figure.spheroid);
    EXPECT_EQ(back.Datum(), BackDatum(c.figure.datum)) << system.Text();
    EXPECT_EQ(back.Units(), c.number == 0 ? "dd" : "meters");
    for (int i : c.compared) {
      const double want = c.values[i], got = back.Param(i);
      EXPECT_NEAR(got, want, 1e-12 * std::max(1.0, std::fabs(want))) << "index " << i << "\n" << system.Text();
    }
  }
}

// Robinson's forward as stated: the published table at 5° steps with a row
// for -5° in front, Stirling's interpolation, the x and y scales 0.8487
// and 1.3523, on the sphere of the given radius.
void RobinsonForward(double r, double lon0, double fe, double fn, double lon, double lat, double &x, double &y) {
  static constexpr double kX[20] = {0.9986, 1.0,    0.9986, 0.9954, 0.99,   0.9822, 0.973,  0.96,   0.9427, 0.9216,
                                    0.8962, 0.8679, 0.835,  0.7986, 0.7597, 0.7186, 0.6732, 0.6213, 0.5722, 0.5322};
  static constexpr double kY[20] = {-0.062, 0.0,    0.062,  0.124,  0.186,  0.248,  0.31,   0.372,  0.434,  0.4958,
                                    0.5571, 0.6176, 0.6769, 0.7346, 0.7903, 0.8435, 0.8936, 0.9394, 0.9761, 1.0};
  constexpr double kPi = kprj_projection_test::kPi;
  const double phi = std::clamp(lat, -kPi / 2, kPi / 2);
  double dl = lon - lon0;
  if (dl > kPi) dl -= 2 * kPi;
  if (dl < -kPi) dl += 2 * kPi;
  const double p = std::fabs(phi) * 57.29577951308232 / 5.0;
  const int i = static_cast<int>(p - 1e-10);
  const double f = p - i;
  // Row k of the published table is element k + 1 here.
  const auto stirling = [&](const double *t) {
    return t[i + 1] + f * (t[i + 2] - t[i]) / 2.0 + f * f * (t[i + 2] - 2.0 * t[i + 1] + t[i]) / 2.0;
  };
  x = fe + r * 0.8487 * stirling(kX) * dl;
  const double ys = r * 1.3523 * std::fabs(stirling(kY));
  y = phi >= 0 ? fn + ys : fn - ys;
}

// The engine's conversion of the system of each native record and the
// native projection itself agree on a grid about the projection's centre.
TEST(PECoordsys, TheEnginesProjectionAgreesWithTheNativeOneWithinAMillimetre) {
  PrintedReports printed;
  for (const auto &c : Cases()) {
    if (c.number == 0) continue;
    SCOPED_TRACE(c.what);
    Params params(KPRJ_INTERNAL, c.number, c.values, c.figure.a, c.figure.b);
    params.Spheroid(c.figure.spheroid).Datum(c.figure.datum).Zone(c.zone);
    ReportHolder err;
    kprj_projection_test::RecordKeeper native{kprj_ProjectionPre842Init(nullptr, params.p, &err)};
    if (!native.r) {
      ADD_FAILURE() << "no native projection: " << err.Joined();
      continue;
    }
    Engine system(ToEngine(params, nullptr, err));
    ASSERT_NE(system.w, 0) << err.Joined();
    // A grid about the centre (or the zone's central meridian).
    double lon0 = c.values.size() > 4 ? c.values[4] / kDeg : 0.0, lat0 = c.values.size() > 5 ? c.values[5] / kDeg : 0.0;
    if (c.number == 1) lon0 = c.zone * 6.0 - 183.0, lat0 = c.values[3] < 0 ? -30.0 : 30.0;
    if (c.number == 2 || c.number == 9 || c.number == 20) lat0 = std::fabs(lat0) > 80 ? 0 : lat0;
    if (c.number == 2) {
      const Kprj_SPTableEntry *zone = kprj_SPEntryByZoneNumber(nullptr, c.zone, c.values[0] >= 2 ? 2 : 1, nullptr);
      ASSERT_NE(zone, nullptr);
      const double packed = zone->params.data[2];  // DDDMMMSSS.SS
      const double sign = packed < 0 ? -1 : 1, v = std::fabs(packed);
      lon0 = sign * (std::floor(v / 1e6) + std::fmod(std::floor(v / 1e3), 1e3) / 60.0 + std::fmod(v, 1e3) / 3600.0);
      lat0 = c.zone == -5400 ? 13.5 : c.zone == -5001 ? 57.0 : 40.0;
    }
    if (c.number == 6) lat0 = lat0 > 0 ? 80 : -80;
    if (c.number == 3 || c.number == 4 || c.number == 8) lat0 = 0.5 * (c.values[2] + c.values[3]) / kDeg;
    if (c.number == 67) lon0 = c.values[3] / kDeg, lat0 = c.values[2] / kDeg;
    if (c.number == 20) lon0 = c.values[4] / kDeg, lat0 = c.values[5] / kDeg;
    if (c.number == 20 && c.values[12] == 0.0)  // between the two points
      lon0 = 0.5 * (c.values[8] + c.values[10]) / kDeg, lat0 = 0.5 * (c.values[9] + c.values[11]) / kDeg;
    std::vector<Kprj_Point> geographic;
    for (int i = -2; i <= 2; ++i)
      for (int j = -2; j <= 2; ++j) geographic.push_back({(lon0 + 1.5 * i) * kDeg, (lat0 + 1.0 * j) * kDeg});
    const int32_t n = static_cast<int32_t>(geographic.size());
    std::vector<Kprj_Point> ours(geographic.size());
    native.r->fromLL(geographic.data(), native.r->parameters, ours.data(), n, &err);
    ASSERT_FALSE(err) << err.Joined();
    std::vector<double> engine;
    for (const auto &g : geographic) engine.push_back(g.x / kDeg), engine.push_back(g.y / kDeg);
    ASSERT_EQ(kawp_PE_pe_geog_to_proj(system.w, n, reinterpret_cast<Kawp_Word>(engine.data())), n) << system.Text();
    // Robinson is a table: PROJ keeps it in single precision and
    // interpolates it with cubic splines where the stated formula takes
    // Stirling's interpolation, so the engine and the stated formula agree
    // within 20 m only (the native tests measure the difference). The
    // native projection is held to the stated formula at 1 mm, and the
    // engine within those 20 m of it.
    const double tolerance = c.number == 24 ? 20.0 : 1e-3;
    if (c.number == 24) {
      const double radius = params.p->proSpheroid->radius;
      for (int32_t k = 0; k < n; ++k) {
        double x = 0, y = 0;
        RobinsonForward(radius, c.values[4], c.values[6], c.values[7], geographic[k].x, geographic[k].y, x, y);
        EXPECT_NEAR(ours[k].x, x, 1e-3) << k;
        EXPECT_NEAR(ours[k].y, y, 1e-3) << k;
        ours[k] = {x, y};  // the engine is compared with the formula
      }
    }
    // The engine's two-point method is PROJ's, which puts the origin of its
    // two-point form on the central line near the points whatever the
    // natural-origin choice says (the native oblique Mercator tests measure
    // the same): its false origin is moved by the difference at the grid's
    // centre point, and everything else must agree.
    double dx = 0.0, dy = 0.0;
    if (c.number == 20 && c.values[12] == 0.0) {
      const int32_t centre = n / 2;
      dx = engine[2 * size_t(centre)] - ours[centre].x, dy = engine[2 * size_t(centre) + 1] - ours[centre].y;
    }
    for (int32_t k = 0; k < n; ++k) {
      if (!std::isfinite(ours[k].x)) continue;
      EXPECT_NEAR(engine[2 * size_t(k)] - dx, ours[k].x, tolerance) << k << "\n" << system.Text();
      EXPECT_NEAR(engine[2 * k + 1] - dy, ours[k].y, tolerance) << k;
    }
  }
}

}  // namespace
