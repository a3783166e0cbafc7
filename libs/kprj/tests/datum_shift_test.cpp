// Point datum shifts of the function interface: the geodetic functions,
// the parametric shift against the ellipsoid datums' array shift, the
// regression equations against a hand evaluation of the published terms,
// and every route of kprj_DatumShift against the chain of elementary steps
// composed here, with test tables (in child processes) that hold the
// intermediate datums, a NADCON test grid and a surface datum, and the
// report of each step whose intermediate datum is missing.
#include "catalogue_test_support.h"
#include "kprj/EllipsoidDatum.h"
#include "kprj/SurfaceDatum.h"
#include "kprj/kprj_datumshift.h"
#include "kprj/kprj_lookups.h"
#include "kprj/kprj_nadcon.h"
#include "nadcon_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <vector>

namespace {

using namespace catalogue_test;
using kprj_test::T;
using OstraDatum::EllipsoidDatum;

// ---- Records ----

// A spheroid record with a parametric datum of the seven values.
struct SpheroidRecord {
  // The record arrives with an empty datum attached, which the constructor fills in. No lookup is
  // involved, so these records work without tables and can hold names or values that no table has.
  Kprj_Spheroid *s = kprj_SpheroidCreate(nullptr);
  SpheroidRecord(const char *name, double a, double b, const char *datum, std::vector<double> seven,
                 int32_t type = KPRJ_DATUM_PARAMETRIC) {
    kprj_CharStrCreate(T(name).c_str(), &s->sphereName, nullptr);
    kprj_SpheroidByAxes(a, b, s, nullptr);
    kprj_CharStrCreate(T(datum).c_str(), &s->datum->datumname, nullptr);
    s->datum->type = type;
    // An empty list leaves the parameter array uncreated, as the grid datums in these tests need
    // none.
    if (!seven.empty()) {
      kprj_DblArrayCreate(static_cast<int32_t>(seven.size()), &s->datum->params, nullptr);
      for (size_t i = 0; i < seven.size(); ++i) s->datum->params.data[i] = seven[i];
    }
  }
  ~SpheroidRecord() { kprj_SpheroidFree(&s); }
  // Two copies would free the same record, so copying is ruled out and the tests pass records by
  // reference.
  SpheroidRecord(const SpheroidRecord &) = delete;
  SpheroidRecord &operator=(const SpheroidRecord &) = delete;
};

// Puts each report on a line as function, number and message, the outermost first, so a test can
// compare a whole chain with one string. It releases the chain, and the tests then use the same
// variable for their next call.
std::string Report(Kerr_ErrorReport *&err) {
  std::string text;
  for (const Kerr_ErrorReport *r = err; r; r = r->cause)
    text += S(r->function) + " " + std::to_string(r->number) + " " + S(r->message) + "\n";
  kerr_DeleteErrorReportEx(&err);
  return text;
}

// Gives n by n points in radians from limits in degrees, both ends included, with latitude running
// fastest. The division by n - 1 needs n of at least 2. For -170 to 170 and n = 7 the longitude
// step is 340 / 6, about 56.7 degrees, and the middle column lies at 0.
std::vector<Kprj_Point> Grid(double lon0, double lon1, double lat0, double lat1, int n) {
  std::vector<Kprj_Point> p;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      p.push_back({(lon0 + (lon1 - lon0) * i / (n - 1)) * kDeg, (lat0 + (lat1 - lat0) * j / (n - 1)) * kDeg});
  return p;
}

// ---- Geodetic functions ----

TEST(DatumShiftGeodesy, GeocentricRoundTripAndTheModesOfTheGeocentricStep) {
  // The squared eccentricity (a² - b²) / a² follows from the two axes; for this spheroid it is
  // about 0.00677.
  const double a = 6378206.4, e2 = (a * a - 6356583.8 * 6356583.8) / (a * a);
  for (const auto &p : Grid(-170, 170, -80, 80, 7)) {
    double x, y, z, lon, lat, h;
    kprj_Geog2Geoc(a, e2, p.x, p.y, 250.0, &x, &y, &z);
    kprj_Geoc2Geog(a, e2, 0.0, x, y, z, &lon, &lat, &h);
    EXPECT_NEAR(lon, p.x, 1e-12);
    EXPECT_NEAR(lat, p.y, 1e-12);
    // The height is in metres and the angles are in radians, so the limits are of like size on the
    // ground: 1e-5 is 10 micrometres, and 1e-12 radians is about 6.
    EXPECT_NEAR(h, 250.0, 1e-5);
  }
  // Value initialisation leaves rx and ry at zero, so in mode 2 only rz mixes the axes. The scale
  // is kept as the whole factor 1 + 1e-6 and not as the change alone.
  OstraDatum::DatumDMA b{};
  b.dx = 1, b.dy = 2, b.dz = 3, b.rz = 1e-6, b.scale = 1 + 1e-6;
  // Mode 0 copies, mode 1 adds the translations, and mode 2 also rotates and scales before adding
  // them. In mode 2, x is 1 + 1.000001 * (100 + 0.0002), about 101.0003, and y is 2 + 1.000001 *
  // (200 - 0.0001), about 202.0001; the opposite signs fix the sense of the rotation.
  const struct {
    int32_t mode;
    double x, y, z;
  } cases[] = {{0, 100, 200, 300},
               {1, 101, 202, 303},
               {2, 1 + (1 + 1e-6) * (100 + 1e-6 * 200), 2 + (1 + 1e-6) * (200 - 1e-6 * 100), 3 + (1 + 1e-6) * 300}};
  for (const auto &c : cases) {
    b.mode = c.mode;
    double x, y, z;
    Kerr_ErrorReport *err = nullptr;
    kprj_Geoc2Geoc(&b, 100, 200, 300, &x, &y, &z, &err);
    EXPECT_EQ(err, nullptr);
    EXPECT_DOUBLE_EQ(x, c.x);
    EXPECT_DOUBLE_EQ(y, c.y);
    EXPECT_DOUBLE_EQ(z, c.z);
  }
  // The first value past the three modes has to be reported and not treated as one of them.
  b.mode = 3;
  double x, y, z;
  Kerr_ErrorReport *err = nullptr;
  kprj_Geoc2Geoc(&b, 1, 2, 3, &x, &y, &z, &err);
  EXPECT_EQ(Report(err), "kprj_Geoc2Geoc 1 Invalid transformation mode\n");
}

// ---- Parametric shifts ----

EllipsoidDatum Object(const SpheroidRecord &r) {
  // Carries a record over to the class interface so that both sides of the comparison start from
  // the same numbers. It reads seven parameters without checking the count, so the record must
  // have been built with all seven.
  OstraDatum::SpatialReferenceInfo info;
  info.setName(r.s->datum->datumname.data);
  EllipsoidDatum d(OstraDatum::Spheroid(OstraDatum::SpatialReferenceInfo(), r.s->a, r.s->b));
  d.setSrInfo(info);
  const double *p = r.s->datum->params.data;
  d.setTransX(p[0]);
  d.setTransY(p[1]);
  d.setTransZ(p[2]);
  d.setRotationX(p[3]);
  d.setRotationY(p[4]);
  d.setRotationZ(p[5]);
  // Here the scale is the change itself, as in the record, unlike the whole factor that DatumDMA
  // holds.
  d.setScaleChange(p[6]);
  return d;
}

TEST(DatumShiftParametric, EqualsTheEllipsoidDatumsArrayShiftAtHeightZero) {
  // The names differ on purpose: two datums with the same name would be copied and not shifted.
  const SpheroidRecord clarke("Clarke 1866", 6378206.4, 6356583.8, "NAD27 (DMA)", {-8, 160, 176, 0, 0, 0, 0});
  const SpheroidRecord intl("International 1924", 6378388.0, 6356911.946127946, "Seven",
                            {-87, -98, -121, 2e-6, -1e-6, 3e-6, 5e-6});
  const SpheroidRecord wgs("WGS 84", 6378137.0, 6356752.314245179, "WGS 84", {0, 0, 0, 0, 0, 0, 0});
  // The parameters equal those of WGS 84 and the polar axis differs by about 0.15 millimetres, so
  // this pair tests a shift caused by the ellipsoid alone.
  const SpheroidRecord shape("GRS 1980", 6378137.0, 6356752.31414036, "Same parameters", {0, 0, 0, 0, 0, 0, 0});
  // The 15 by 15 grid gives 225 points, and the eight latitudes added next bring the total to 233.
  std::vector<Kprj_Point> points = Grid(-179, 179, -88.5, 88.5, 15);
  // Into and through the polar band.
  for (double lat : {88.9, 88.95, 89.0, 89.02, 89.05, 89.1, -89.0, 89.9}) points.push_back({10 * kDeg, lat * kDeg});
  const int32_t n = static_cast<int32_t>(points.size());
  const struct {
    const char *label;
    const SpheroidRecord &from, &to;
  } cases[] = {{"three parameters", clarke, wgs}, {"seven parameters", intl, clarke}, {"ellipsoid only", wgs, shape}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<Kprj_Point> out(points.size());
    Kerr_ErrorReport *err = nullptr;
    kprj_DatumShiftParametric(points.data(), c.from.s, out.data(), c.to.s, n, &err);
    ASSERT_EQ(err, nullptr) << Report(err);
    const EllipsoidDatum from = Object(c.from), to = Object(c.to);
    // The class works on points with a height, so each gets height 0 to match what the function
    // assumes for its flat points.
    std::vector<Point3D> in, theirs(points.size());
    for (const auto &p : points) in.emplace_back(p.x, p.y, 0.0);
    // A plain bool array is needed because std::vector<bool> packs its elements and has no bool
    // pointer to hand over.
    std::unique_ptr<bool[]> flags(new bool[points.size()]);
    from.TransformGeogPointsToDatum(to, n, in.data(), theirs.data(), flags.get());
    int32_t moved = 0;
    for (int32_t i = 0; i < n; ++i) {
      EXPECT_NEAR(out[i].x, theirs[i].get_X(), 1e-14) << i;
      EXPECT_NEAR(out[i].y, theirs[i].get_Y(), 1e-14) << i;
      moved += out[i].y != points[i].y;
    }
    // Guards against both sides merely copying their input. The limit is 233 * 9 / 10 = 209 and
    // not the full count, because the 15 points on the equator keep their latitude when only the
    // ellipsoid changes.
    EXPECT_GT(moved, n * 9 / 10);
  }
}

// The blend is checked by computing both routes separately from the elementary functions and
// weighting them here. The later parts cover a point pushed across the pole, the copy for equal
// names and the refusals.
TEST(DatumShiftParametric, ThePolarBlendTheFoldAndTheCopy) {
  const SpheroidRecord clarke("Clarke 1866", 6378206.4, 6356583.8, "NAD27 (DMA)", {-8, 160, 176, 0, 0, 0, 0});
  const SpheroidRecord wgs("WGS 84", 6378137.0, 6356752.314245179, "WGS 84", {0, 0, 0, 0, 0, 0, 0});
  // The two routes alone: Molodensky below the band, geocentric above.
  auto one = [&](double lat) {
    // Shifts a single point at longitude 0.3 through the function under test; the two lambdas
    // below use the same longitude so that their results can be compared directly.
    Kprj_Point in{0.3, lat}, out{};
    kprj_DatumShiftParametric(&in, clarke.s, &out, wgs.s, 1, nullptr);
    return out;
  };
  // The parameters of clarke to wgs as the elementary steps take them. The target's translations
  // are zero, so the source's stand unchanged, and mode 1 suffices because there is no rotation or
  // scale. da and df are target minus source.
  OstraDatum::DatumDMA b{};
  b.a = clarke.s->a;
  b.f = 1 - clarke.s->b / clarke.s->a;
  b.dx = -8, b.dy = 160, b.dz = 176, b.scale = 1, b.mode = 1;
  b.da = wgs.s->a - clarke.s->a;
  b.df = (1 - wgs.s->b / wgs.s->a) - b.f;
  b.e2 = clarke.s->eSquared;
  auto molodensky = [&](double lat) {
    double dLon, dLat, dH;
    // The function returns differences in radians, which still have to be added to the starting
    // point.
    kprj_Molod(&b, 0.3, lat, 0.0, &dLon, &dLat, &dH);
    return Kprj_Point{0.3 + dLon, lat + dLat};
  };
  auto geocentric = [&](double lat) {
    double x, y, z, lon, la, h;
    kprj_Geog2Geoc(clarke.s->a, clarke.s->eSquared, 0.3, lat, 0, &x, &y, &z);
    kprj_Geoc2Geoc(&b, x, y, z, &x, &y, &z, nullptr);
    // The way back to angles uses the target's axis and eccentricity. With the source's values
    // here the change of ellipsoid would be lost.
    kprj_Geoc2Geog(wgs.s->a, wgs.s->eSquared, 0, x, y, z, &lon, &la, &h);
    return Kprj_Point{lon, la};
  };
  // Both limits belong to one route alone: 1.55247 (about 88.95 degrees) is pure Molodensky and
  // 1.55422 (about 89.05 degrees) is pure geocentric. No weights enter, so exact equality is
  // expected.
  EXPECT_EQ(one(1.55247).y, molodensky(1.55247).y);
  EXPECT_EQ(one(1.55422).y, geocentric(1.55422).y);
  // The weights are the distances to the two limits, each applied to the route of the opposite
  // side so that the result is continuous there. At 89 degrees, 1.553343 radians, w1 is about
  // 0.000873 and w2 about 0.000877, nearly an even mix.
  const double lat = 89.0 * kDeg, w1 = lat - 1.55247, w2 = 1.55422 - lat;
  EXPECT_DOUBLE_EQ(one(lat).y, (w1 * geocentric(lat).y + w2 * molodensky(lat).y) / (w1 + w2));
  EXPECT_DOUBLE_EQ(one(lat).x, (w1 * geocentric(lat).x + w2 * molodensky(lat).x) / (w1 + w2));

  // A shift over the pole is folded back and the longitude turned.
  const SpheroidRecord north("WGS 84", 6378137.0, 6356752.314245179, "North", {0, 0, -2e7, 0, 0, 0, 0});
  // Latitude 1.552 lies below 1.55247, so Molodensky alone decides the result and one call of
  // kprj_Molod can reproduce it.
  Kprj_Point in{3.0, 1.552}, out{};
  kprj_DatumShiftParametric(&in, wgs.s, &out, north.s, 1, nullptr);
  double dLon, dLat, dH;
  OstraDatum::DatumDMA up = b;
  // The copy still describes Clarke 1866, so the axis, flattening and eccentricity have to be
  // replaced. Both ends now share one ellipsoid, which makes da and df zero.
  up.a = wgs.s->a, up.f = 1 - wgs.s->b / wgs.s->a, up.e2 = wgs.s->eSquared;
  up.dx = 0, up.dy = 0, up.dz = 2e7, up.da = 0, up.df = 0;
  kprj_Molod(&up, 3.0, 1.552, 0.0, &dLon, &dLat, &dH);
  // The fold is exercised only if the raw latitude really passes the pole; otherwise the checks
  // below would test nothing.
  ASSERT_GT(1.552 + dLat, M_PI / 2);
  EXPECT_DOUBLE_EQ(out.y, M_PI - (1.552 + dLat));
  // Crossing the pole puts the point on the opposite meridian. Turning 3.0 by +π would give about
  // 6.14, outside the range, so it is turned by -π to about -0.14.
  EXPECT_NEAR(out.x, 3.0 - M_PI, 1e-12);
  EXPECT_GE(out.x, -M_PI);

  // The same name copies exactly; bad arguments and types report.
  const SpheroidRecord again("Anything", 1, 1, "NAD27 (DMA)", {1, 2, 3, 4, 5, 6, 7});
  Kprj_Point copy{};
  kprj_DatumShiftParametric(&in, clarke.s, &copy, again.s, 1, nullptr);
  EXPECT_EQ(copy.x, in.x);
  EXPECT_EQ(copy.y, in.y);
  // A grid datum without parameters cannot take part in a parametric shift, so its type has to be
  // refused before the parameters are read.
  const SpheroidRecord grid("GRS 1980", 6378137.0, 6356752.31414036, "NAD83", {}, KPRJ_DATUM_GRID);
  Kerr_ErrorReport *err = nullptr;
  kprj_DatumShiftParametric(&in, clarke.s, &copy, grid.s, 1, &err);
  EXPECT_EQ(Report(err), "kprj_DatumShiftParametric 2 Wrong datum types.\n");
  // A count of zero is reported as an empty argument, not accepted as a call with nothing to do.
  kprj_DatumShiftParametric(&in, clarke.s, &copy, wgs.s, 0, &err);
  EXPECT_EQ(Report(err), "kprj_DatumShiftParametric 1 Empty argument(s).\n");
}

// ---- Regression ----

// The published terms of Australian Geodetic 1966, as (coefficient, power
// of U, power of V), evaluated here on their own.
const std::vector<std::tuple<double, int, int>> kAgd66Lat = {
    {5.19238, 0, 0}, {0.12666, 1, 0},  {0.52309, 0, 1},  {-0.42069, 2, 0},  {-0.39326, 1, 1}, {0.93484, 2, 1},
    {0.44249, 1, 2}, {-0.30074, 1, 3}, {1.00092, 5, 0},  {-0.07565, 0, 6},  {-1.42988, 9, 0}, {-16.06639, 4, 5},
    {0.07428, 0, 9}, {0.24256, 1, 9},  {38.27946, 6, 7}, {-62.06403, 7, 8}, {89.19184, 9, 8}};
const std::vector<std::tuple<double, int, int>> kAgd66Lon = {
    {4.6925, 0, 0},   {-0.87138, 1, 0}, {-0.50104, 0, 1}, {0.12678, 1, 1}, {-0.23076, 0, 2},
    {-0.61098, 2, 1}, {-0.38064, 0, 3}, {2.89189, 6, 0},  {5.26013, 2, 5}, {-2.97897, 8, 0},
    {5.43221, 3, 5},  {-3.40748, 2, 6}, {0.07772, 0, 8},  {1.08514, 8, 1}, {0.71516, 1, 8},
    {0.20185, 0, 9},  {5.18012, 2, 8},  {-1.72907, 3, 8}, {-1.24329, 2, 9}};

// Sums coefficient * u^i * v^j. std::pow(0, 0) is 1, so at the origin the constant term is the
// only one left: 5.19238 for the first table.
double ByHand(const std::vector<std::tuple<double, int, int>> &terms, double u, double v) {
  double sum = 0;
  for (const auto &[c, i, j] : terms) sum += c * std::pow(u, i) * std::pow(v, j);
  return sum;
}

TEST(DatumShiftRegression, AustralianGeodetic1966ReproducesThePublishedEquations) {
  const KprjString name = T("Australian Geodetic 1966 (MRE)");
  // The origin goes first because the checks after the loop rely on index 0.
  std::vector<Kprj_Point> points = {{134 * kDeg, -27 * kDeg}};  // the origin
  for (const auto &p : Grid(114, 153, -43, -11, 6)) points.push_back(p);
  const int32_t n = static_cast<int32_t>(points.size());
  std::vector<Kprj_Point> forward(points.size()), back(points.size());
  Kerr_ErrorReport *err = nullptr;
  // Direction 1 goes from the regression datum to WGS 84, and direction 0 comes back.
  kprj_DatumShiftRegression(points.data(), forward.data(), n, name.c_str(), 1, &err);
  ASSERT_EQ(err, nullptr) << Report(err);
  for (int32_t i = 0; i < n; ++i) {
    // The variables are three times the distance from the origin, in radians. A latitude of -24
    // lies 3 degrees north of it, so u is 3 * 0.05236, about 0.157.
    const double u = 3 * (points[i].y + 27 * kDeg), v = 3 * (points[i].x - 134 * kDeg);
    // The equations give arc-seconds and the points are in radians; the divisor is one arc-second
    // in radians.
    EXPECT_NEAR((forward[i].y - points[i].y) / 4.848136811099238e-6, ByHand(kAgd66Lat, u, v), 1e-3) << i;
    EXPECT_NEAR((forward[i].x - points[i].x) / 4.848136811099238e-6, ByHand(kAgd66Lon, u, v), 1e-3) << i;
  }
  // At the origin the constant terms alone (to the rounding of the stored
  // offsets).
  EXPECT_NEAR((forward[0].y - points[0].y) / 4.848136811099238e-6, 5.19238, 1e-4);
  EXPECT_NEAR((forward[0].x - points[0].x) / 4.848136811099238e-6, 4.6925, 1e-4);
  // Back from WGS 84 evaluates the equations at the shifted point: close
  // to the start, not exactly there.
  kprj_DatumShiftRegression(forward.data(), back.data(), n, name.c_str(), 0, &err);
  ASSERT_EQ(err, nullptr);
  double worst = 0;
  for (int32_t i = 0; i < n; ++i) worst = std::max(worst, std::fabs(back[i].y - points[i].y));
  // A worst miss of exactly zero would mean that the way back had been iterated to the start. The
  // single evaluation must leave a small remainder.
  EXPECT_GT(worst, 0.0);
  EXPECT_LT(worst, 1e-6);
}

// NAD27 (CONUS): the published terms, evaluated on their own.
const std::vector<std::tuple<double, int, int>> kConusLat = {
    {0.16984, 0, 0}, {-0.76173, 1, 0}, {0.09585, 0, 1},  {1.09919, 2, 0},   {-4.57801, 3, 0}, {-1.13239, 2, 1},
    {0.49831, 0, 3}, {-0.98399, 3, 1}, {0.12415, 1, 3},  {0.1145, 0, 4},    {27.05396, 5, 0}, {2.03449, 4, 1},
    {0.73357, 2, 3}, {-0.37548, 0, 5}, {-0.14197, 0, 6}, {-59.96555, 7, 0}, {0.07439, 0, 7},  {-4.76082, 8, 0},
    {0.03385, 0, 8}, {49.0432, 9, 0},  {-1.30575, 6, 3}, {-0.07653, 3, 9},  {0.08646, 4, 9}};
const std::vector<std::tuple<double, int, int>> kConusLon = {
    {-0.88437, 0, 0}, {2.05061, 0, 1},  {0.26361, 2, 0},  {-0.76804, 1, 1}, {0.13374, 0, 2},  {-1.31974, 3, 0},
    {-0.52162, 2, 1}, {-1.05853, 1, 2}, {-0.49211, 2, 2}, {2.17204, 1, 3},  {-0.06004, 0, 4}, {0.30139, 4, 1},
    {1.88585, 1, 4},  {-0.81162, 1, 5}, {-0.05183, 0, 6}, {-0.96723, 1, 6}, {-0.12948, 3, 5}, {3.41827, 9, 0},
    {-0.44507, 8, 1}, {0.18882, 1, 8},  {-0.01444, 0, 9}, {0.04794, 1, 9},  {-0.59013, 9, 3}};

TEST(DatumShiftRegression, Nad27ConusReproducesThePublishedEquationsAndAgreesWithItsThreeParameters) {
  const KprjString name = T("NAD27 (CONUS) (MRE)");
  // The origin, then places across the conterminous states (the
  // equations hold over the land they were fitted to, not over the
  // oceans of the bounding box).
  std::vector<Kprj_Point> points = {{-95 * kDeg, 37 * kDeg}};
  for (const auto &[lon, lat] : std::vector<std::pair<double, double>>{{-122.3, 47.6},
                                                                       {-122.4, 37.8},
                                                                       {-118.2, 34.05},
                                                                       {-112.1, 33.45},
                                                                       {-105, 39.7},
                                                                       {-96.8, 32.8},
                                                                       {-87.6, 41.9},
                                                                       {-84.4, 33.7},
                                                                       {-74, 40.7},
                                                                       {-80.2, 25.8},
                                                                       {-93.3, 45},
                                                                       {-71.1, 42.4},
                                                                       {-111.9, 40.8},
                                                                       {-108.5, 45.8},
                                                                       {-100.8, 46.8},
                                                                       {-68.8, 44.8},
                                                                       {-97.5, 26},
                                                                       {-90.1, 30}})
    points.push_back({lon * kDeg, lat * kDeg});
  const int32_t n = static_cast<int32_t>(points.size());
  // Forward results go into their own array because the originals are needed again, both for the
  // expected values and for the error of the way back.
  std::vector<Kprj_Point> forward(points.size()), back(points.size());
  Kerr_ErrorReport *err = nullptr;
  kprj_DatumShiftRegression(points.data(), forward.data(), n, name.c_str(), 1, &err);
  ASSERT_EQ(err, nullptr) << Report(err);
  // NAD27 to WGS 84 by its three parameters (-8, 160, 176 on Clarke
  // 1866): within 0.45 arc-seconds (about 14 m on the ground) everywhere,
  // as the regression equations refine that mean shift.
  const SpheroidRecord clarke("Clarke 1866", 6378206.4, 6356583.8, "NAD27 (DMA)", {-8, 160, 176, 0, 0, 0, 0});
  const SpheroidRecord wgs("WGS 84", 6378137.0, 6356752.314245179, "WGS 84", {0, 0, 0, 0, 0, 0, 0});
  // An independent route to WGS 84. It would expose a wrong sign or a swapped axis even if the
  // same mistake had slipped into the coefficients of both evaluations.
  std::vector<Kprj_Point> mean(points.size());
  kprj_DatumShiftParametric(points.data(), clarke.s, mean.data(), wgs.s, n, &err);
  ASSERT_EQ(err, nullptr) << Report(err);
  for (int32_t i = 0; i < n; ++i) {
    SCOPED_TRACE(i);
    // West longitudes are negative, so adding 95 degrees gives the distance from the origin. For
    // -122.3 and 47.6, u is 3 * 10.6 degrees, about 0.555, and v is 3 * -27.3 degrees, about
    // -1.429.
    const double u = 3 * (points[i].y - 37 * kDeg), v = 3 * (points[i].x + 95 * kDeg);
    EXPECT_NEAR((forward[i].y - points[i].y) / kArcSecond, ByHand(kConusLat, u, v), 1e-3);
    EXPECT_NEAR((forward[i].x - points[i].x) / kArcSecond, ByHand(kConusLon, u, v), 1e-3);
    EXPECT_NEAR(forward[i].y, mean[i].y, 0.45 * kArcSecond);
    // Scaling by the cosine of the latitude turns the longitude difference into a ground distance,
    // so one limit serves both axes.
    EXPECT_NEAR(forward[i].x * std::cos(points[i].y), mean[i].x * std::cos(points[i].y), 0.45 * kArcSecond);
  }
  EXPECT_NEAR((forward[0].y - points[0].y) / kArcSecond, 0.16984, 1e-4);
  EXPECT_NEAR((forward[0].x - points[0].x) / kArcSecond, -0.88437, 1e-4);
  // Back: the shift is taken at the WGS 84 point, so the start is missed
  // by the change of the shift over the shift itself.
  kprj_DatumShiftRegression(forward.data(), back.data(), n, name.c_str(), 0, &err);
  ASSERT_EQ(err, nullptr) << Report(err);
  double worst = 0;
  for (int32_t i = 0; i < n; ++i) {
    worst = std::max({worst, std::fabs(back[i].y - points[i].y), std::fabs(back[i].x - points[i].x)});
    // Here u and v come from the WGS 84 point, unlike in the forward check, because that is the
    // point the backward call has in hand.
    const double u = 3 * (forward[i].y - 37 * kDeg), v = 3 * (forward[i].x + 95 * kDeg);
    EXPECT_NEAR(back[i].y, forward[i].y - ByHand(kConusLat, u, v) * 4.848136811099238e-6, 1e-12);
  }
  EXPECT_GT(worst, 0.0);
  // A thousandth of an arc-second is about 3 centimetres on the ground.
  EXPECT_LT(worst, 1e-3 * kArcSecond);
}

TEST(DatumShiftRegression, UnknownAndUnavailableDatumsReport) {
  // The output starts at 7 so that a later check can tell an untouched point from one written
  // before the failure.
  Kprj_Point in{2.3, -0.5}, out{7, 7};
  // The second name differs from a known one only in the case of its first letters and is still
  // unknown, so names are matched with case.
  const struct {
    const char *name;
    const char *report;
  } cases[] = {
      {"Nowhere (MRE)", "kprj_DatumShiftRegression 2 Unknown regression datum Nowhere (MRE)\n"},
      {"australian geodetic 1966 (MRE)",
       "kprj_DatumShiftRegression 2 Unknown regression datum australian geodetic 1966 (MRE)\n"},
  };
  // These names are recognised but have no equations, which is a separate report: number 3, where
  // an unknown name gives 2.
  for (const char *unavailable : {"Australian Geodetic 1984 (MRE)", "Campo Inchauspe (MRE)", "Corrego Alegre (MRE)",
                                  "European 1950 (West Europe) (MRE)", "NAD27 (Canada) (MRE)", "SAD69 (MRE)"}) {
    SCOPED_TRACE(unavailable);
    Kerr_ErrorReport *err = nullptr;
    kprj_DatumShiftRegression(&in, &out, 1, T(unavailable).c_str(), 0, &err);
    EXPECT_EQ(Report(err), std::string("kprj_DatumShiftRegression 3 The regression equations of ") + unavailable +
                               " are not available\n");
    EXPECT_EQ(out.x, 7.0);
  }
  for (const auto &c : cases) {
    Kerr_ErrorReport *err = nullptr;
    kprj_DatumShiftRegression(&in, &out, 1, T(c.name).c_str(), 1, &err);
    EXPECT_EQ(Report(err), c.report);
    EXPECT_EQ(out.x, 7.0);
  }
  Kerr_ErrorReport *err = nullptr;
  // This name would give report 3 by itself. Getting report 1 shows that the arguments are checked
  // before the name is looked at.
  kprj_DatumShiftRegression(&in, nullptr, 1, T("SAD69 (MRE)").c_str(), 1, &err);
  EXPECT_EQ(Report(err), "kprj_DatumShiftRegression 1 Empty argument(s).\n");
}

// ---- Routes ----

// The test tables: the intermediate datums, a NADCON grid over Australia
// named by the grid datums, a parametric datum, a surface datum.
std::string Tables(bool withDma, bool withGridNad83, bool withWgs84, bool withGrs80 = true) {
  // Each flag takes out an intermediate datum that the routes look up, so a test can make one
  // chosen step fail while the end datums stay readable. Dropping GRS 1980 also takes its HARN and
  // Surf datums along, so routes ending on those cannot be used then.
  std::string t;
  if (withWgs84) t += "\"WGS 84\" { 12 6378137 6356752.31424518\n \"WGS 84\" 0 0 0 0 0 0 0 }\n";
  if (withGrs80) {
    t += "\"GRS 1980\" { 8 6378137 6356752.31414036\n";
    if (withDma) t += " \"NAD83 (DMA)\" 0 0 0 0 0 0 0\n";
    // NAD83 and the NAD27 entry below name the same grid file, which links the two. HARN has a
    // file of its own, so a route from NAD27 to it involves both grids.
    if (withGridNad83) t += " \"NAD83\" grid \"aus.las\"\n";
    t += " \"HARN\" grid \"harn.las\"\n";
    t += " \"Surf\" surface basedatum = \"Base\" { constant -90 -180 90 180 0.5 0.25 0 }\n}\n";
  }
  t += "\"Clarke 1866\" { 0 6378206.4 6356583.8\n \"NAD27\" grid \"aus.las\"\n \"Base\" 0 0 0 0 0 0 0\n";
  // Both surface datums rest on the same Base, but with different constants, so a shift between
  // them cannot cancel out to nothing.
  t += " \"Surf2\" surface basedatum = \"Base\" { constant -90 -180 90 180 -0.75 0.5 0 }\n}\n";
  t += "\"International 1924\" { 14 6378388 6356911.946127946\n \"Euro\" -87 -98 -121 0 0 0 0\n}\n";
  return t;
}

// Writes the grid files beside the tables that name them. The frame spans 8 by 6 degrees with 9
// columns and 7 rows, so the nodes are one degree apart, and the test points between 131 and 137
// east and 29 and 25 south keep a full cell from the edges.
struct RouteFolder {
  TableFolder folder;
  explicit RouteFolder(const std::string &tables) : folder(tables) {
    kprj_test::NadconGrid g;
    g.name = "AUS";
    g.minLon = 130, g.maxLon = 138, g.minLat = -30, g.maxLat = -24;
    g.columns = 9, g.rows = 7;
    g.FillRandom(7, 4.0f);
    folder.Write("aus.las", kprj_test::NadconFile({g}));
    // The second grid keeps the frame but is filled with other and smaller values, so picking the
    // wrong file changes the result.
    kprj_test::NadconGrid h = g;
    h.name = "HARN";
    h.FillRandom(23, 0.5f);
    folder.Write("harn.las", kprj_test::NadconFile({h}));
  }
};

// A spheroid with its datum read from the current tables (a regression
// datum is made by hand: the tables have no such kind).
struct Read {
  Kprj_Spheroid *s = kprj_SpheroidCreate(nullptr);
  Read(const char *spheroid, const char *datum) {
    kprj_SpheroidByName(nullptr, T(spheroid).c_str(), s, nullptr);
    // The name alone selects this branch. The spheroid is still looked up before it, which is why
    // tests using a regression datum append Australian National to the tables.
    if (std::string(datum).find("(MRE)") != std::string::npos) {
      kprj_CharStrCreate(T(datum).c_str(), &s->datum->datumname, nullptr);
      s->datum->type = KPRJ_DATUM_REGRESSION;
    } else {
      kprj_DatumByName(nullptr, T(spheroid).c_str(), T(datum).c_str(), s->datum, nullptr);
    }
  }
  ~Read() { kprj_SpheroidFree(&s); }
  Read(const Read &) = delete;
  Read &operator=(const Read &) = delete;
};

using Step = std::function<void(std::vector<Kprj_Point> &)>;

// The elementary steps, each moving the points in place.
Step Parametric(const char *fromSpheroid, const char *from, const char *toSpheroid, const char *to) {
  // The records are read when the step runs, not when it is made. The lambda keeps only the
  // pointers to the names, so they must outlive it, as string literals do.
  return [=](std::vector<Kprj_Point> &p) {
    const Read a(fromSpheroid, from), b(toSpheroid, to);
    std::vector<Kprj_Point> out(p.size());
    kprj_DatumShiftParametric(p.data(), a.s, out.data(), b.s, static_cast<int32_t>(p.size()), nullptr);
    // The result replaces the input, so that the next step of a chain continues from it.
    p = out;
  };
}
Step GridStep(const char *fromSpheroid, const char *from, const char *toSpheroid, const char *to) {
  return [=](std::vector<Kprj_Point> &p) {
    const Read a(fromSpheroid, from), b(toSpheroid, to);
    std::vector<Kprj_Point> out(p.size());
    // Takes the datum records alone, without the spheroids: a grid shift needs no axes.
    kprj_DatumShiftGrid(p.data(), a.s->datum, out.data(), b.s->datum, static_cast<int32_t>(p.size()), nullptr);
    p = out;
  };
}
Step Regression(const char *name, int direction) {
  return [=](std::vector<Kprj_Point> &p) {
    std::vector<Kprj_Point> out(p.size());
    // Needs no record, because the equations are chosen by name; direction 1 leads to WGS 84 and 0
    // away from it.
    kprj_DatumShiftRegression(p.data(), out.data(), static_cast<int32_t>(p.size()), T(name).c_str(), direction,
                              nullptr);
    p = out;
  };
}
Step Classes(const char *fromSpheroid, const char *from, const char *toSpheroid, const char *to) {
  return [=](std::vector<Kprj_Point> &p) {
    const Read a(fromSpheroid, from), b(toSpheroid, to);
    std::vector<Kprj_Point> out(p.size());
    // Serves pairs in which at least one end is a surface datum. The class interface finds the
    // base datum itself, so the chain has no step for it.
    kprj_DatumShift4EllipsoidSurfaceDatum(p.data(), a.s->datum, out.data(), b.s->datum, static_cast<int32_t>(p.size()),
                                          nullptr);
    p = out;
  };
}

const char kAgd[] = "Australian Geodetic 1966 (MRE)";

struct End {
  const char *spheroid, *datum;
};
// One datum for each type, plus one name that the tables do not hold. kNone keeps a valid
// spheroid, so only its datum is missing.
const End kParametric{"International 1924", "Euro"}, kGridDatum{"Clarke 1866", "NAD27"}, kHarn{"GRS 1980", "HARN"},
    kSurface{"GRS 1980", "Surf"}, kRegression{"Australian National", kAgd}, kNone{"WGS 84", "Undefined"};

TEST(DatumShiftRoutes, EveryPairOfDatumTypesFollowsItsChain) {
  const RouteFolder folder(Tables(true, true, true) + "\"Australian National\" { 21 6378160 6356774.719195306 }\n");
  InChild(folder.folder, [] {
    const std::vector<Kprj_Point> start = Grid(131, 137, -29, -25, 5);
    // NAD83 appears under two names: the grid datum "NAD83" ends the grid steps and the parametric
    // "NAD83 (DMA)" begins the parametric ones. A chain passes from one to the other without
    // moving the points. Regression datums likewise meet the rest at WGS 84.
    const struct {
      const char *label;
      End from, to;
      std::vector<Step> steps;
    } routes[] = {
        {"parametric to parametric",
         kParametric,
         {"Clarke 1866", "Base"},
         {Parametric("International 1924", "Euro", "Clarke 1866", "Base")}},
        {"parametric to grid",
         kParametric,
         kGridDatum,
         {Parametric("International 1924", "Euro", "GRS 1980", "NAD83 (DMA)"),
          GridStep("GRS 1980", "NAD83", "Clarke 1866", "NAD27")}},
        {"parametric to surface", kParametric, kSurface, {Classes("International 1924", "Euro", "GRS 1980", "Surf")}},
        {"parametric to regression",
         kParametric,
         kRegression,
         {Parametric("International 1924", "Euro", "WGS 84", "WGS 84"), Regression(kAgd, 0)}},
        {"grid to parametric",
         kGridDatum,
         kParametric,
         {GridStep("Clarke 1866", "NAD27", "GRS 1980", "NAD83"),
          Parametric("GRS 1980", "NAD83 (DMA)", "International 1924", "Euro")}},
        {"grid to grid", kGridDatum, kHarn, {GridStep("Clarke 1866", "NAD27", "GRS 1980", "HARN")}},
        {"grid to surface",
         kGridDatum,
         kSurface,
         {GridStep("Clarke 1866", "NAD27", "GRS 1980", "NAD83"),
          Classes("GRS 1980", "NAD83 (DMA)", "GRS 1980", "Surf")}},
        {"grid to regression",
         kGridDatum,
         kRegression,
         {GridStep("Clarke 1866", "NAD27", "GRS 1980", "NAD83"),
          Parametric("GRS 1980", "NAD83 (DMA)", "WGS 84", "WGS 84"), Regression(kAgd, 0)}},
        {"surface to parametric", kSurface, kParametric, {Classes("GRS 1980", "Surf", "International 1924", "Euro")}},
        {"surface to surface",
         kSurface,
         {"Clarke 1866", "Surf2"},
         {Classes("GRS 1980", "Surf", "Clarke 1866", "Surf2")}},
        {"surface to grid",
         kSurface,
         kGridDatum,
         {Classes("GRS 1980", "Surf", "GRS 1980", "NAD83 (DMA)"),
          GridStep("GRS 1980", "NAD83", "Clarke 1866", "NAD27")}},
        {"regression to parametric",
         kRegression,
         kParametric,
         {Regression(kAgd, 1), Parametric("WGS 84", "WGS 84", "International 1924", "Euro")}},
        {"regression to grid",
         kRegression,
         kGridDatum,
         {Regression(kAgd, 1), Parametric("WGS 84", "WGS 84", "GRS 1980", "NAD83 (DMA)"),
          GridStep("GRS 1980", "NAD83", "Clarke 1866", "NAD27")}},
        {"regression to regression", kRegression, kRegression, {Regression(kAgd, 1), Regression(kAgd, 0)}},
    };
    for (const auto &r : routes) {
      SCOPED_TRACE(r.label);
      std::vector<Kprj_Point> want = start;
      // Runs the chain on a copy of the start, each step taking up the points where the one before
      // left them.
      for (const Step &s : r.steps) s(want);
      const Read from(r.from.spheroid, r.from.datum), to(r.to.spheroid, r.to.datum);
      std::vector<Kprj_Point> got(start.size());
      Kerr_ErrorReport *err = nullptr;
      kprj_DatumShift(start.data(), from.s, got.data(), to.s, static_cast<int32_t>(start.size()), &err);
      ASSERT_EQ(err, nullptr) << Report(err);
      for (size_t i = 0; i < start.size(); ++i) {
        // Exact equality is intended: the route has to call the same functions in the same order,
        // so even the last bit must agree. A tolerance would hide an extra or a swapped step.
        EXPECT_EQ(got[i].x, want[i].x) << i;
        EXPECT_EQ(got[i].y, want[i].y) << i;
        // Shows that the points really moved. It holds even for a regression datum to itself,
        // which goes to WGS 84 and back and misses the start slightly, so that pair is not treated
        // as a copy.
        EXPECT_NE(got[i].y, start[i].y) << i;
      }
    }
    // No route: a regression datum against a surface datum, both ways; no
    // datum at either end (a regression step on a name outside the eight,
    // or no datum object for the datum classes).
    const struct {
      // The number in the first line of a report tells which step of which route gave up, so an
      // undefined target gives 9, 22 or 33 depending on the type it is reached from. The texts are
      // compared whole, causes included.
      End from, to;
      const char *report;
    } refused[] = {
        {kRegression, kSurface,
         "kprj_DatumShift 34 No datum shift from Australian Geodetic 1966 (MRE) to a surface datum\n"},
        {kSurface, kRegression, "kprj_DatumShiftNew 1 Invalid datum type for this function\n"},
        {kNone, kSurface, "kprj_DatumShift 34 No datum shift from Undefined to a surface datum\n"},
        {kNone, kParametric,
         "kprj_DatumShift 24 Cannot do forward regression\nkprj_DatumShiftRegression 2 Unknown regression datum "
         "Undefined\n"},
        {kParametric, kNone,
         "kprj_DatumShift 9 Datum Shift Failed.\nkprj_DatumShiftRegression 2 Unknown regression datum Undefined\n"},
        {kGridDatum, kNone,
         "kprj_DatumShift 22 Datum Shift Failed.\nkprj_DatumShiftRegression 2 Unknown regression datum Undefined\n"},
        {kRegression, kNone,
         "kprj_DatumShift 33 Datum Shift Error.\nkprj_DatumShiftRegression 2 Unknown regression datum Undefined\n"},
        {kSurface, kNone,
         "kprj_DatumShift4EllipsoidSurfaceDatum 3200 kprj_DatumShift4EllipsoidSurfaceDatum failed\n"
         "kprj_DatumShift4EllipsoidSurfaceDatum 3154 No memeory\n"},
    };
    for (const auto &c : refused) {
      SCOPED_TRACE(std::string(c.from.datum) + " to " + c.to.datum);
      const Read from(c.from.spheroid, c.from.datum), to(c.to.spheroid, c.to.datum);
      std::vector<Kprj_Point> got(start.size());
      Kerr_ErrorReport *err = nullptr;
      kprj_DatumShift(start.data(), from.s, got.data(), to.s, static_cast<int32_t>(start.size()), &err);
      EXPECT_EQ(Report(err), c.report);
    }
  });
}

TEST(DatumShiftRoutes, AGridDatumTheTablesDoNotHoldEndsTheCallWithTheLookupsReport) {
  const RouteFolder folder(Tables(true, true, true));
  InChild(folder.folder, [] {
    // Both records have usable axes of their own, so the failure can come only from looking the
    // name up again. The first has a spheroid the tables know but not the datum; the second has a
    // known datum name under an unknown spheroid.
    const SpheroidRecord gone("Clarke 1866", 6378206.4, 6356583.8, "NAD1927", {}, KPRJ_DATUM_GRID);
    const SpheroidRecord nowhere("Nowhere 1900", 6378206.4, 6356583.8, "NAD27", {}, KPRJ_DATUM_GRID);
    const Read euro(kParametric.spheroid, kParametric.datum);
    const struct {
      const SpheroidRecord &grid;
      const char *report;
    } cases[] = {{gone, "kprj_DatumByName 0 The datum NAD1927 of Clarke 1866 is not in the tables\n"},
                 {nowhere, "kprj_SpheroidByName 2 Error returned from kprj_SpheroidEntryByName\n"}};
    for (const auto &c : cases) {
      SCOPED_TRACE(c.report);
      // The grid datum stands once as source and once as target, since the two directions reach
      // the lookup along different routes.
      for (const bool forward : {true, false}) {
        Kprj_Point in{133 * kDeg, -27 * kDeg}, out{7, 7};
        Kerr_ErrorReport *err = nullptr;
        kprj_DatumShift(&in, forward ? c.grid.s : euro.s, &out, forward ? euro.s : c.grid.s, 1, &err);
        EXPECT_TRUE(Has(Report(err), c.report));
        EXPECT_EQ(out.x, 7.0);
        // The same call without an error slot: the failed lookup must still end it before a point
        // is written, even though nothing can be reported.
        kprj_DatumShift(&in, forward ? c.grid.s : euro.s, &out, forward ? euro.s : c.grid.s, 1, nullptr);
        EXPECT_EQ(out.x, 7.0);
      }
    }
  });
}

// A datum the tables mark as having no known transformation to WGS 84 (the
// entry exactly as the generated tables write it) shifts to no other datum:
// each way the call reports it by name and leaves the points alone.
TEST(DatumShiftRoutes, ADatumWithoutTransformationIsRefusedByName) {
  // Greek has the same zero parameters as a datum that coincides with WGS 84, so the description
  // is all that marks it. Seven is an ordinary parametric datum and serves as a second partner.
  const RouteFolder folder(
      Tables(true, true, true) +
      "\"Bessel\" { 2 6377397.155 6356078.962818189\n"
      " \"Greek\" parametric 0 0 0 0 0 0 0 description = \"No transformation to WGS 84 is known\"\n"
      " \"Seven\" parametric 582 105 414 0 0 0 0\n}\n");
  InChild(folder.folder, [] {
    const Read greek("Bessel", "Greek"), seven("Bessel", "Seven"), wgs("WGS 84", "WGS 84");
    // The entry says parametric, but reading it yields the regression type. That sends each shift
    // to kprj_DatumShiftRegression, where the name is refused, instead of letting the zeros pass
    // as a real transformation.
    EXPECT_EQ(greek.s->datum->type, KPRJ_DATUM_REGRESSION);
    const char kReport[] = "kprj_DatumShiftRegression 2 No transformation to WGS 84 is known for datum Greek\n";
    // Pointers are used because Read cannot be copied.
    for (const Read *other : {&wgs, &seven}) {
      for (const bool forward : {true, false}) {
        SCOPED_TRACE(forward ? "from Greek" : "to Greek");
        Kprj_Point in{23 * kDeg, 38 * kDeg}, out{7, 7};
        Kerr_ErrorReport *err = nullptr;
        kprj_DatumShift(&in, forward ? greek.s : other->s, &out, forward ? other->s : greek.s, 1, &err);
        const std::string report = Report(err);
        // Only this part of the text is required, since the report of the calling route may stand
        // in front of it.
        EXPECT_TRUE(Has(report, kReport)) << report;
        EXPECT_EQ(out.x, 7.0);
        EXPECT_EQ(out.y, 7.0);
      }
    }
  });
}

TEST(DatumShiftRoutes, AMissingIntermediateDatumGivesTheStepsReport) {
  // The cause is the lookup's report: kprj_SpheroidByName for a missing
  // spheroid (WGS 84 is looked up as a spheroid first), kprj_DatumByName
  // for a missing datum.
  const char *spheroid = "kprj_SpheroidByName", *datum = "kprj_DatumByName";
  // Each case removes one table entry and lists the routes that need it, with the number expected
  // from each. The numbers rise along a route: parametric to grid gives 2 without GRS 1980, 3
  // without NAD83 (DMA) and 5 without the grid NAD83, so they also fix the order of the lookups.
  const struct {
    const char *label;
    bool dma, nad83, wgs84, grs80;
    std::vector<std::tuple<End, End, int32_t, const char *, const char *>> routes;
  } cases[] = {
      {"no NAD83 (DMA)",
       false,
       true,
       true,
       true,
       {{kParametric, kGridDatum, 3, "Cannot get datum by name", datum},
        {kGridDatum, kParametric, 14, "Cannot get datum by name", datum},
        {kGridDatum, kRegression, 18, "Cannot get datum by name", datum},
        {kRegression, kGridDatum, 29, "Cannot get datum by name", datum}}},
      {"no grid NAD83",
       true,
       false,
       true,
       true,
       {{kParametric, kGridDatum, 5, "Cannot get datum by name", datum},
        {kGridDatum, kParametric, 12, "Cannot get datum by name", datum},
        {kGridDatum, kRegression, 16, "Cannot get datum by name", datum},
        {kRegression, kGridDatum, 31, "Cannot get datum by name", datum}}},
      {"no WGS 84",
       true,
       true,
       false,
       true,
       {{kParametric, kRegression, 7, "Cannot get spheroid by name", spheroid},
        {kGridDatum, kRegression, 20, "Cannot get spheroid by name", spheroid},
        {kRegression, kParametric, 25, "Cannot get spheroid by name", spheroid},
        {kRegression, kGridDatum, 27, "Cannot get spheroid by name", spheroid}}},
      {"no GRS 1980",
       true,
       true,
       true,
       false,
       {{kParametric, kGridDatum, 2, "Cannot get spheroid by name", spheroid},
        {kGridDatum, kParametric, 11, "Cannot get spheroid by name", spheroid},
        {kGridDatum, kRegression, 15, "Cannot get spheroid by name", spheroid},
        {kRegression, kGridDatum, 28, "Cannot get spheroid by name", spheroid}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    // The end datums used in these cases lie on International 1924, Clarke 1866 and Australian
    // National, none of which a flag removes. Reading the ends therefore succeeds even without GRS
    // 1980 or WGS 84.
    const RouteFolder folder(Tables(c.dma, c.nad83, c.wgs84, c.grs80) +
                             "\"Australian National\" { 21 6378160 6356774.719195306 }\n");
    InChild(folder.folder, [&] {
      const std::vector<Kprj_Point> start = Grid(131, 137, -29, -25, 3);
      // Unpacks one route: the two ends, the number and message of the outer report, and the
      // function its cause must name.
      for (const auto &[from, to, number, message, cause] : c.routes) {
        SCOPED_TRACE(std::string(from.datum) + " to " + to.datum);
        const Read a(from.spheroid, from.datum), b(to.spheroid, to.datum);
        std::vector<Kprj_Point> got(start.size());
        Kerr_ErrorReport *err = nullptr;
        kprj_DatumShift(start.data(), a.s, got.data(), b.s, static_cast<int32_t>(start.size()), &err);
        // Ends the test here if nothing was reported, because the checks below read through the
        // pointer; the same holds for the cause further down.
        ASSERT_NE(err, nullptr);
        EXPECT_EQ(S(err->function), "kprj_DatumShift");
        EXPECT_EQ(err->number, number);
        EXPECT_EQ(S(err->message), message);
        ASSERT_NE(err->cause, nullptr);
        // The outer message is the same for several steps, so the name of the failing lookup is
        // what separates a missing spheroid from a missing datum.
        EXPECT_EQ(S(err->cause->function), cause);
        kerr_DeleteErrorReportEx(&err);
      }
    });
  }
}

}  // namespace
