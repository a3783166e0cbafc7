// Cylindrical projections: Mercator (5), equirectangular (17) and Miller
// (18) side by side with PROJ's merc, eqc and mill, and their own pole
// rules, stops and comparison rules.
#include "native_projection_test_support.h"

#include "kprj/kprj_math.h"

using namespace native_projection_test;

namespace {

constexpr double kHalfPi = kPi / 2.0;

// Entries 4 to 7 from degrees.
std::vector<double> Cylinder(double lon0, double lat, double fe, double fn) {
  // Entries 0 to 3 stay 0, and the angles alone are converted. Cylinder(10, 20, 100, 200) gives
  // 0.1745 and 0.3491 radians in entries 4 and 5, then 100 and 200 untouched.
  return {0, 0, 0, 0, lon0 * kDeg, lat * kDeg, fe, fn};
}

// ±80° and 360° of longitude about the central meridian.
proj_harness::Area Around(double lon0) { return {lon0 - 179.9, lon0 + 179.9, -80, 80}; }

// PROJ on the authalic sphere of the figure.
std::string AuthalicSphere(const Figure &f) {
  // A throwaway record for projection 17 is made just to read the radius of its spheroid.
  // Seventeen significant digits carry a double through text without loss, so PROJ computes on the
  // same radius.
  Params probe(KPRJ_INTERNAL, 17, {}, f.a, f.b);
  return Format(" +R=%.17g", probe.p->proSpheroid->radius);
}

struct Origin {
  double lon0, lat, fe, fn;
};
// Apart from the plain zero origin, the values differ from one another in size or sign, so a
// swapped, dropped or negated entry moves the results.
const Origin kOrigins[] = {{0, 0, 0, 0}, {-100, 30, 500000, -200000}, {150, -45, 1000, 2000}};

class CylindricalTest : public ::testing::Test {
 protected:
  PrintedReports printed;
};

}  // namespace

TEST_F(CylindricalTest, AgreeWithPROJ) {
  std::vector<HarnessCase> cases;
  for (const Figure &f : kFigures)
    for (const Origin &o : kOrigins) {
      // The same eight entries serve the three projections of one figure and origin. With lon0 =
      // 150 the tested longitudes run from -29.9 to 329.9, so the cases cross the 180° meridian
      // too.
      const auto v = Cylinder(o.lon0, o.lat, o.fe, o.fn);
      cases.push_back({"Mercator", f, 5, v,
                       Format("+proj=merc +lat_ts=%.17g +lon_0=%.17g +x_0=%.17g +y_0=%.17g", o.lat, o.lon0, o.fe, o.fn),
                       Around(o.lon0)});
      HarnessCase eqc{"equirectangular",
                      f,
                      17,
                      v,
                      Format("+proj=eqc +lat_ts=%.17g +lon_0=%.17g +x_0=%.17g +y_0=%.17g", o.lat, o.lon0, o.fe, o.fn),
                      Around(o.lon0)};
      // PROJ gets a sphere here in place of the ellipsoid, while our side keeps the figure's own
      // axes. The Mercator case above leaves projFigure unset.
      eqc.projFigure = AuthalicSphere(f);
      cases.push_back(eqc);
      // Miller has no latitude in its PROJ string although entry 5 still carries one, so agreement
      // also shows that entry 5 does not affect the result.
      HarnessCase mill{
          "Miller",      f, 18, v, Format("+proj=mill +lon_0=%.17g +x_0=%.17g +y_0=%.17g", o.lon0, o.fe, o.fn),
          Around(o.lon0)};
      mill.projFigure = AuthalicSphere(f);
      cases.push_back(mill);
    }
  RunHarnessCases(cases, 5);
}

TEST_F(CylindricalTest, MercatorPolesAndFigures) {
  Params params(KPRJ_INTERNAL, 5, Cylinder(10, 20, 100, 200));
  Built built(params);
  ASSERT_TRUE(built.r);
  ReportHolder err;
  // The second point lies 1e-11 from the south pole, not on it. Both polar points must come back
  // as NaN without an error, and the ordinary point after them must still be converted.
  const auto out = Convert(built.r, true, {{0.1, kHalfPi}, {0.2, -kHalfPi + 1e-11}, {0.3, 0.4}}, err);
  EXPECT_FALSE(err);
  EXPECT_TRUE(IsNaNPoint(out[0]));
  EXPECT_TRUE(IsNaNPoint(out[1]));
  // A point the call never reached would keep its input, so a changed x shows that the conversion
  // went past the two NaN points.
  EXPECT_NE(out[2].x, 0.3);
  EXPECT_FALSE(std::isnan(out[2].y));

  // eSquared 0: a sphere of radius a, m1 = cos φ1; above 1: the semi-minor
  // axis.
  Params sphere(KPRJ_INTERNAL, 5, Cylinder(10, 20, 0, 0), kWgsA, kWgsA);
  Built s(sphere);
  // The init's results are read as a plain array of doubles, so this index depends on their order
  // there. For 20° the expected value is about 0.9397.
  EXPECT_DOUBLE_EQ(static_cast<const double *>(s.r->parameters)[6], std::cos(20 * kDeg));
  Params axis(KPRJ_INTERNAL, 5, Cylinder(10, 20, 0, 0));
  // The field is overwritten before the init runs, because the init is what interprets it. A value
  // above 1 cannot be a squared eccentricity of an ellipsoid, and here it is the axis in metres.
  axis.p->proSpheroid->eSquared = kWgsB;
  Built fromAxis(axis), fromE2(params);
  const auto p1 = Convert(fromAxis.r, true, {{0.5, 0.6}}, err).at(0),
             p2 = Convert(fromE2.r, true, {{0.5, 0.6}}, err).at(0);
  // The record built from e² has false origin 100, 200 and the one built from the axis has 0, 0.
  // Those offsets are taken off before the two are compared.
  EXPECT_NEAR(p1.x, p2.x - 100.0, 1e-6);
  EXPECT_NEAR(p1.y, p2.y - 200.0, 1e-6);
}

TEST_F(CylindricalTest, EquirectangularLatitudeBound) {
  // Equal axes make the figure a sphere of radius 6371000, and with entry 5 at 0 the latitude is
  // simply y / r.
  Params params(KPRJ_INTERNAL, 17, Cylinder(0, 0, 0, 0), 6371000.0, 6371000.0);
  Built built(params);
  ASSERT_TRUE(built.r);
  const double r = 6371000.0;
  ReportHolder err;
  // Here y is about 10007543 m, which divides back to π/2. The bound must accept the poles
  // themselves.
  const auto poles = Convert(built.r, false, {{0, r * kHalfPi}, {0, -r * kHalfPi}}, err);
  EXPECT_FALSE(err);
  EXPECT_DOUBLE_EQ(poles[0].y, kHalfPi);
  EXPECT_DOUBLE_EQ(poles[1].y, -kHalfPi);
  // The middle point asks for latitude 1.6, just above π/2 = 1.5708, so the call stops there. Its
  // x and the whole third point keep their input values.
  const auto out = Convert(built.r, false, {{1000, 2000}, {3000, r * 1.6}, {5000, 6000}}, err);
  EXPECT_EQ(err.Root(), "kprj_EquirectangularToLL 4 Improper parameter");
  EXPECT_DOUBLE_EQ(out[1].y, 1.6);  // the latitude that failed is written
  EXPECT_EQ(out[1].x, 3000);
  EXPECT_EQ(out[2].x, 5000);
}

TEST_F(CylindricalTest, MillerPoles) {
  Params params(KPRJ_INTERNAL, 18, Cylinder(0, 0, 0, 700), 6371000.0, 6371000.0);
  Built built(params);
  ASSERT_TRUE(built.r);
  ReportHolder err;
  const auto out = Convert(built.r, true, {{0, kHalfPi}, {0, -kHalfPi}}, err);
  // Miller's y at a pole is finite: 1.25 · ln tan(π/4 + 0.4 · π/2) = 1.25 · ln tan 81° = 2.3034
  // radii, about 14675041 m. The false northing of 700 is added at both poles, so the two results
  // are symmetric about 700 and not about 0.
  EXPECT_NEAR(out[0].y, 700 + 2.303412543376391 * 6371000.0, 1e-6);
  EXPECT_NEAR(out[1].y, 700 - 2.303412543376391 * 6371000.0, 1e-6);
  const auto back = Convert(built.r, false, out, err);
  EXPECT_NEAR(back[0].y, kHalfPi, 1e-12);
  EXPECT_NEAR(back[1].y, -kHalfPi, 1e-12);
}

TEST_F(CylindricalTest, ComparedEntries) {
  struct Case {
    const char *what;
    int32_t number;
    // The entry that is changed in one of two otherwise identical records.
    int index;
    // Expected result of the comparison: 1 when the changed entry is ignored, 0 when it counts.
    int32_t equal;
  } cases[] = {{"Mercator 3 not compared", 5, 3, 1}, {"Mercator 5", 5, 5, 0}, {"equirectangular 5", 17, 5, 0},
               {"Miller 5 not compared", 18, 5, 1},  {"Miller 4", 18, 4, 0},  {"Miller 7", 18, 7, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Params a(KPRJ_INTERNAL, c.number, Cylinder(10, 20, 0, 0)), b(KPRJ_INTERNAL, c.number, Cylinder(10, 20, 0, 0));
    // The step of 0.5 is far above any rounding. Entry 5, for example, goes from 0.349 to 0.849
    // radians.
    b.Set(c.index, b.p->proParams.data[c.index] + 0.5);
    ExpectCompared(a, b, c.equal);
  }
  Params mercator(KPRJ_INTERNAL, 5, Cylinder(10, 20, 0, 0)), miller(KPRJ_INTERNAL, 18, Cylinder(10, 20, 0, 0));
  ReportHolder err;
  // The two records have the same entries and figure and differ in projection number, so the 0
  // must come from the projection. A mismatch is an answer, not an error.
  EXPECT_EQ(kprj_MercatorProParametersEqual(mercator.p, miller.p, &err), 0);
  EXPECT_FALSE(err);
}

namespace {

// Oblique Mercator parameters: the azimuth form (entry 12 = 1) or the
// two-point form (0), angles in degrees.
std::vector<double> AzimuthForm(double k0, double alpha, double lonC, double lat0, double fe, double fn) {
  // Thirteen entries. Entries 8 to 11, the two points of the other form, stay 0.
  return {0, 0, k0, alpha * kDeg, lonC * kDeg, lat0 * kDeg, fe, fn, 0, 0, 0, 0, 1};
}
std::vector<double> TwoPointForm(double k0, double lat0, double lon1, double lat1, double lon2, double lat2, double fe,
                                 double fn) {
  // Entries 3 and 4 stay 0, and each point is stored longitude first: entries 8 and 9, then 10 and
  // 11.
  return {0, 0, k0, 0, 0, lat0 * kDeg, fe, fn, lon1 * kDeg, lat1 * kDeg, lon2 * kDeg, lat2 * kDeg, 0};
}

// MTM by the formulas as written, longitudes folded by whole turns one at a
// time.
Kprj_Point MtmForward(double fe, double fn, double lon, double lat) {
  const double pi = 3.141592653589793, twoPi = 6.283185307179586;
  lat = std::min(std::max(lat, -1.5707963267948966), 1.5707963267948966);
  while (lon > pi) lon -= twoPi;
  while (lon < -pi) lon += twoPi;
  // For 73.5° west this gives (-73.5 + 150) · 0.0150537 = 1.1516 radians.
  const double theta = (lon * 57.29577951308232 + 150) * 0.015053658529998064;
  // The linear term takes the latitude in degrees, the sine takes it in radians. At 45.5° rho is
  // 4.13204 - 2.02099 + 0.00648 = 2.11754, in units of 2500000 m.
  const double rho = 4.1320402 - 0.04441727 * (lat * 57.29577951308232) + 0.0064816 * std::sin(2 * lat);
  return {fe + 2500000 * rho * std::sin(theta), fn + (1.561664 - rho * std::cos(theta)) * 2500000};
}

Kprj_Point MtmInverse(double fe, double fn, double x, double y) {
  // Undoes the scale and false origin of MtmForward, leaving u = rho · sin θ and v = rho · cos θ.
  // That is why atan2 below takes u first.
  const double u = (x - fe) / 2500000, v = 1.561664 - (y - fn) / 2500000;
  const double rho = std::sqrt(v * v + u * u);
  double theta = std::atan2(u, v);
  // Longitudes of -180° to 180° give θ from -0.4516 to 4.9677, but atan2 returns angles above π as
  // negative ones, down to -1.3155. The limit lies midway in the gap between -1.3155 and -0.4516,
  // so the two ranges cannot be confused.
  if (theta < -0.8835) theta += 6.283185307179586;
  double lon = (theta * 66.42903437773998 - 150) * 0.017453292519943295;
  while (lon > 3.141592653589793) lon -= 6.283185307179586;
  while (lon < -3.141592653589793) lon += 6.283185307179586;
  // Fixed-point iteration in degrees. A step shrinks the error to about 0.005 of itself at most,
  // so it settles quickly. Stopping at 1e-7 degree can still leave some 9e-12 radian, more than
  // the 1e-12 the MTM test allows, so changing the start value or the stopping rule can break that
  // test.
  double phi = 60;
  for (int k = 1; k < 50; ++k) {
    const double next = (0.0064816 * std::sin(2 * phi * 0.017453292519943295) + 4.1320402 - rho) / 0.04441727;
    const bool settled = std::fabs(next - phi) < 1e-7;
    phi = next;
    if (settled) break;
  }
  return {lon, phi * 0.017453292519943295};
}

}  // namespace

TEST_F(CylindricalTest, ObliqueMercatorAgreesWithPROJ) {
  std::vector<HarnessCase> cases;
  for (const Figure &f : kFigures) {
    cases.push_back({"azimuth form",
                     f,
                     20,
                     AzimuthForm(0.9996, 30, 10, 45, 1000, 2000),
                     "+proj=omerc +no_uoff +lat_0=45 +lonc=10 +alpha=30 +k_0=0.9996 +x_0=1000 +y_0=2000",
                     {0, 20, 35, 55}});
    cases.push_back({"azimuth form, south",
                     f,
                     20,
                     AzimuthForm(1.0, -60, 140, -30, 0, 0),
                     "+proj=omerc +no_uoff +lat_0=-30 +lonc=140 +alpha=-60 +k_0=1",
                     {130, 150, -40, -20}});
  }
  // Along the central line 60° each way from the centre, up to 15° off it.
  for (HarnessCase &c : std::vector<HarnessCase>(cases)) {
    // The entries are in radians, while Destination takes its position, distance and azimuth in
    // degrees.
    const double lonC = c.parameters[4] / kDeg, lat0 = c.parameters[5] / kDeg, alpha = c.parameters[3] / kDeg;
    c.what += ", along the central line";
    for (double along = -60; along <= 60; along += 10) {
      const proj_harness::Point3 onLine = Destination(lonC, lat0, along, alpha);
      // The direction back to the centre plus 90° is perpendicular to the central line at this
      // point. At the centre itself that direction is undefined, so the line's own azimuth is
      // used. Which side comes first does not matter, since the offsets are symmetric.
      const double across = along == 0 ? alpha + 90 : Azimuth(onLine, {lonC * kDeg, lat0 * kDeg, 0}) + 90;
      for (const double off : {-15.0, -7.5, 0.0, 7.5, 15.0})
        c.points.push_back(Destination(onLine.a / kDeg, onLine.b / kDeg, off, across));
    }
    // The loop walks a temporary copy because appending to cases could move its elements during
    // iteration. The area cases stay in the list, and a copy with 13 × 5 = 65 extra points joins
    // them.
    cases.push_back(c);
  }
  RunHarnessCases(cases, 20);
  // The two-point form against PROJ's: PROJ puts the origin of its
  // two-point form on the central line near the points (whatever no_uoff
  // says), so PROJ's false origin is moved by the difference of one point;
  // everything else must agree.
  std::vector<HarnessCase> two;
  for (const Figure &f : kFigures) {
    const std::string line = "+proj=omerc +no_uoff +lat_0=45 +lon_1=-5 +lat_1=40 +lon_2=15 +lat_2=50 +k_0=0.9999";
    Params params(KPRJ_INTERNAL, 20, TwoPointForm(0.9999, 45, -5, 40, 15, 50, 500, -500), f.a, f.b);
    Built built(params);
    ASSERT_TRUE(built.r) << built.err.Joined();
    proj_harness::Peer peer(line + ProjFigure(f));
    ASSERT_TRUE(peer.ok());
    // One probe point inside the area. Run overwrites it in place with PROJ's projected
    // coordinates, computed without a false origin.
    std::vector<proj_harness::Point3> theirs = {{5 * kDeg, 45 * kDeg, 0}};
    peer.Run(theirs, true);
    ReportHolder err;
    const Kprj_Point ours = Convert(built.r, true, {{5 * kDeg, 45 * kDeg}}, err).at(0);
    ASSERT_FALSE(err) << err.Joined();
    // The difference at the probe point contains both the origin shift and our false origin of
    // 500, -500, so it goes whole into x_0 and y_0. A scale or rotation error would still show at
    // the other points.
    two.push_back({"two-point form",
                   f,
                   20,
                   TwoPointForm(0.9999, 45, -5, 40, 15, 50, 500, -500),
                   line + Format(" +x_0=%.17g +y_0=%.17g", ours.x - theirs[0].a, ours.y - theirs[0].b),
                   {-5, 15, 38, 52}});
  }
  RunHarnessCases(two, 30);

  // The two-point form: its inverse undoes its forward.
  for (const Figure &f : kFigures) {
    SCOPED_TRACE(f.name);
    Params params(KPRJ_INTERNAL, 20, TwoPointForm(0.9999, 45, -5, 40, 15, 50, 500, -500), f.a, f.b);
    Built built(params);
    ASSERT_TRUE(built.r) << built.err.Joined();
    const auto points = proj_harness::AreaPoints({-5, 15, 38, 52}, 20, 5, 50);
    for (const auto &p : points) {
      ReportHolder err;
      const auto there = Convert(built.r, true, {{p.a, p.b}}, err);
      const auto back = Convert(built.r, false, there, err).at(0);
      EXPECT_FALSE(err);
      // 1e-9 radian is about 6 mm on the ground.
      EXPECT_NEAR(back.x, p.a, 1e-9);
      EXPECT_NEAR(back.y, p.b, 1e-9);
    }
  }
}

TEST_F(CylindricalTest, ObliqueMercatorRefusalsStopsAndComparison) {
  struct Case {
    const char *what;
    std::vector<double> values;
    std::string expected;
  } cases[] = {
      {"scale 0", AzimuthForm(0, 30, 10, 45, 0, 0), "kprj_ObliqueMercatorInit 3 Invalid scale factor"},
      {"12 entries",
       {0, 0, 1, 0, 0, 0.5, 0, 0, 0, 0, 0, 0},
       "kprj_ObliqueMercatorInit 2 Insufficient projection parameters"},
      {"equal latitudes", TwoPointForm(1, 45, -5, 40, 15, 40, 0, 0), "kprj_ObliqueMercatorInit 5 Improper parameter"},
      {"first point on the equator", TwoPointForm(1, 45, -5, 0, 15, 40, 0, 0),
       "kprj_ObliqueMercatorInit 5 Improper parameter"},
      {"centre on the equator", AzimuthForm(1, 30, 10, 0, 0, 0), "kprj_ObliqueMercatorInit 6 Improper parameter"},
      {"centre at a pole", AzimuthForm(1, 30, 10, 90, 0, 0), "kprj_ObliqueMercatorInit 6 Improper parameter"},
  };
  // The case with 12 entries ends at index 11 and so lacks entry 12, which selects the form. Equal
  // latitudes, or a first point on the equator, are refused in the two-point form, whereas a
  // centre on the equator or at a pole is refused in the azimuth form with a different report
  // number.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ExpectInit(Params(KPRJ_INTERNAL, 20, c.values), c.expected);
  }

  // A central line due north (α = 0, so γ0 = 0): the inverse of the point
  // where |U| = 1 is (λ0, π/2); the forward of a point with |U| = 1 (Q = 1
  // and B·Δλ = π/2) stops.
  Params params(KPRJ_INTERNAL, 20, AzimuthForm(1, 0, 10, 45, 0, 0));
  Built built(params);
  ASSERT_TRUE(built.r);
  const double *b = static_cast<const double *>(built.r->parameters);
  // These positions follow the order in which the init stores its results and must change along
  // with it.
  const double e = b[1], lon0 = b[12], A = b[13], B = b[14], E = b[15];
  ReportHolder err;
  // With no false origin and a due north line, y runs along the line, so B · y / A is π/2 and its
  // sine is 1.
  const auto pole = Convert(built.r, false, {{0.0, A * kHalfPi / B}}, err).at(0);
  EXPECT_FALSE(err);
  EXPECT_EQ(pole.x, lon0);
  EXPECT_EQ(pole.y, kHalfPi);
  // Q is E / t^B, so Q = 1 needs t = E^(1/B), and kprj_Phi2 turns that t into a latitude. A
  // longitude π/2 / B from λ0 then makes |U| exactly the forbidden 1.
  const double latQ1 = kprj_Phi2(e, std::pow(E, 1.0 / B), nullptr);
  const auto out = Convert(built.r, true, {{0.1, 0.7}, {lon0 + kHalfPi / B, latQ1}, {0.2, 0.6}}, err);
  EXPECT_EQ(err.Root(), "kprj_ObliqueMercatorFromLL 4 Point projectes into infinity");
  EXPECT_NE(out[0].x, 0.1);
  EXPECT_EQ(out[2].x, 0.2);

  // Two-point records compare entries 8 to 11, azimuth records 3 and 4.
  Params two(KPRJ_INTERNAL, 20, TwoPointForm(1, 45, -5, 40, 15, 50, 0, 0)),
      twoOther(KPRJ_INTERNAL, 20, TwoPointForm(1, 45, -5, 40, 15, 51, 0, 0));
  // Entry 3 now differs as well, but the two-point form ignores it. The 0 below therefore comes
  // from entry 11, and restoring that entry to 50° must give 1 with entry 3 still different.
  twoOther.Set(3, 9.0);
  Params azimuth(KPRJ_INTERNAL, 20, AzimuthForm(1, 30, 10, 45, 0, 0)),
      azimuthOther(KPRJ_INTERNAL, 20, AzimuthForm(1, 30, 10, 45, 0, 0));
  azimuthOther.Set(9, 1.0);
  EXPECT_EQ(kprj_ObliqueMercatorProParametersEqual(two.p, twoOther.p, &err), 0);
  twoOther.Set(11, 50 * kDeg);
  EXPECT_EQ(kprj_ObliqueMercatorProParametersEqual(two.p, twoOther.p, &err), 1);
  EXPECT_EQ(kprj_ObliqueMercatorProParametersEqual(azimuth.p, azimuthOther.p, &err), 1);
  azimuthOther.Set(3, 0.1);
  EXPECT_EQ(kprj_ObliqueMercatorProParametersEqual(azimuth.p, azimuthOther.p, &err), 0);
  EXPECT_FALSE(err);
}

TEST_F(CylindricalTest, MTMByItsFormulas) {
  Params params(KPRJ_INTERNAL, 22, {0, 0, 0, 0, 0, 0, 304800, 0});
  Built built(params);
  ASSERT_TRUE(built.r);
  // This projection sets no comparison function, so a caller has to test the pointer before using
  // it.
  EXPECT_EQ(built.r->proParametersEqual, nullptr);
  ReportHolder err;
  // The last three points leave the normal range: -4.0 and 7.0 radians fold to 2.283 and 0.717,
  // and latitude 2.0 is clamped to π/2.
  const std::vector<Kprj_Point> points = {
      {-73.5 * kDeg, 45.5 * kDeg}, {-79 * kDeg, 43 * kDeg}, {-4.0, 50 * kDeg}, {-60 * kDeg, 2.0}, {7.0, 0.3}};
  const auto projected = Convert(built.r, true, points, err);
  EXPECT_FALSE(err);
  for (size_t i = 0; i < points.size(); ++i) {
    SCOPED_TRACE(i);
    const Kprj_Point expected = MtmForward(304800, 0, points[i].x, points[i].y);
    // Coordinates of several million metres have doubles almost 1e-9 apart, so the reference has
    // to follow the same arithmetic nearly to the last digit.
    EXPECT_NEAR(projected[i].x, expected.x, 1e-9);
    EXPECT_NEAR(projected[i].y, expected.y, 1e-9);
    const auto back = Convert(built.r, false, {projected[i]}, err).at(0);
    EXPECT_FALSE(err);
    // The inverse is compared with the reference inverse, not with the input point, because folded
    // longitudes and clamped latitudes do not come back as they were given.
    const Kprj_Point inverse = MtmInverse(304800, 0, projected[i].x, projected[i].y);
    EXPECT_NEAR(back.x, inverse.x, 1e-12);
    EXPECT_NEAR(back.y, inverse.y, 1e-12);
  }
  // An infinite longitude has no point and the next is converted.
  const auto infinite = Convert(built.r, true, {{INFINITY, 0.5}, {-1.3, 0.8}}, err);
  EXPECT_FALSE(err);
  EXPECT_TRUE(IsNaNPoint(infinite[0]));
  EXPECT_FALSE(std::isnan(infinite[1].x));
  // A huge longitude is folded by a remainder.
  const auto huge = Convert(built.r, true, {{1e300, 0.8}}, err).at(0);
  // MtmForward cannot supply an expected value here: subtracting 2π from 1e300 changes nothing, so
  // its loop would never end.
  EXPECT_FALSE(std::isnan(huge.x));
  // The latitude iteration that cannot settle stops the call.
  const auto stopped = Convert(built.r, false, {{1000.0, 2000.0}, {INFINITY, 0.0}, {3000.0, 4000.0}}, err);
  // An infinite x makes rho infinite, the next latitude is then minus infinity and its sine NaN,
  // so the difference never falls below the tolerance.
  EXPECT_EQ(err.Root(), "kprj_MTMToLL 4 Too many iterations");
  EXPECT_EQ(stopped[1].x, INFINITY);
  EXPECT_EQ(stopped[2].x, 3000.0);
  // 4 to 7 entries are refused.
  Params shortRecord(KPRJ_INTERNAL, 22, {0, 0, 0, 0, 0, 0, 0});
  Built refused(shortRecord);
  EXPECT_FALSE(refused.r);
  // The init's own report is the second line, below the one its caller added on top.
  EXPECT_EQ(refused.err.Lines().at(1), "kprj_MTMInit 2 Insufficient projection parameters");
}

// The limits of the pole and refusal rules, and the stops of the inverses
// whose latitude does not settle: each with the point just inside and just
// outside where the rule is a bound.
TEST_F(CylindricalTest, LimitsAndLatitudeStops) {
  // Mercator: within 1e-10 of a pole no point, and on; just beyond a point.
  Params mercator(KPRJ_INTERNAL, 5, Cylinder(10, 20, 100, 200));
  Built m(mercator);
  ASSERT_TRUE(m.r) << m.err.Joined();
  ReportHolder err;
  const auto poles =
      Convert(m.r, true, {{0.1, kHalfPi - 0.9e-10}, {0.1, -kHalfPi + 2e-10}, {0.1, kHalfPi - 2e-10}}, err);
  EXPECT_FALSE(err) << err.Joined();
  EXPECT_TRUE(IsNaNPoint(poles[0]));
  EXPECT_TRUE(std::isfinite(poles[1].y) && poles[1].y < 0);
  EXPECT_TRUE(std::isfinite(poles[2].y) && poles[2].y > 0);

  // A figure so flat (b = 2 m) that the conformal latitude does not settle
  // in 15 steps: the inverse stops with the latitude written, the
  // longitude and the next point as they were.
  struct Stop {
    const char *what;
    int32_t number;
    std::vector<double> values;
    std::string top, root;
  } stops[] = {
      {"Mercator", 5, Cylinder(10, 20, 0, 0), "kprj_MercatorToLL 4 Error returned from kprj_Phi2",
       "kprj_Phi2 1 Latitude failed to converge after 15 iterations"},
      {"oblique Mercator",
       20,
       {0, 0, 1, 30 * kDeg, 10 * kDeg, 45 * kDeg, 0, 0, 0, 0, 0, 0, 1},
       "kprj_ObliqueMercatorToLL 4 Error returned from kprj_Phi2",
       "kprj_Phi2 1 Latitude failed to converge after 15 iterations"},
  };
  for (const Stop &s : stops) {
    SCOPED_TRACE(s.what);
    // With b = 2 the squared eccentricity is 1 - 9.8e-14, nearly 1. The init must still succeed,
    // so that the failure belongs to the inverse.
    Params flat(KPRJ_INTERNAL, s.number, s.values, kWgsA, 2.0);
    Built built(flat);
    ASSERT_TRUE(built.r) << built.err.Joined();
    const auto out = Convert(built.r, false, {{1000, 2000}, {3000, 4000}}, err);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.Lines().at(0), s.top);
    EXPECT_EQ(err.Root(), s.root);
    EXPECT_EQ(out[0].x, 1000);
    // The failed latitude is stored before the longitude is computed, so y has changed while x
    // still holds its input.
    EXPECT_NE(out[0].y, 2000);
    EXPECT_EQ(out[1].x, 3000);
    EXPECT_EQ(out[1].y, 4000);
  }

  // The two-point form's remaining refusals, and MTM's smallest short record.
  struct Refusal {
    const char *what;
    int32_t number;
    std::vector<double> values;
    std::string line;
  } refusals[] = {
      {"first point at a pole",
       20,
       {0, 0, 1, 0, 0, 45 * kDeg, 0, 0, -5 * kDeg, kHalfPi, 15 * kDeg, 40 * kDeg, 0},
       "kprj_ObliqueMercatorInit 5 Improper parameter"},
      {"two-point centre at a pole",
       20,
       {0, 0, 1, 0, 0, -kHalfPi, 0, 0, -5 * kDeg, 40 * kDeg, 15 * kDeg, 50 * kDeg, 0},
       "kprj_ObliqueMercatorInit 5 Improper parameter"},
      {"MTM of 4 entries", 22, {0, 0, 0, 0}, "kprj_MTMInit 2 Insufficient projection parameters"},
  };
  for (const Refusal &r : refusals) {
    SCOPED_TRACE(r.what);
    ExpectInit(Params(KPRJ_INTERNAL, r.number, r.values), r.line);
  }
}

// The oblique Mercator's poles have a point of their own formula, as
// PROJ's: the forward of both poles and their inverse.
TEST_F(CylindricalTest, ObliqueMercatorPoles) {
  for (const Figure &f : kFigures) {
    SCOPED_TRACE(f.name);
    Params params(KPRJ_INTERNAL, 20, {0, 0, 0.9996, 30 * kDeg, 10 * kDeg, 45 * kDeg, 1000, 2000, 0, 0, 0, 0, 1}, f.a,
                  f.b);
    Built built(params);
    ASSERT_TRUE(built.r) << built.err.Joined();
    proj_harness::Peer peer("+proj=omerc +no_uoff +lat_0=45 +lonc=10 +alpha=30 +k_0=0.9996 +x_0=1000 +y_0=2000" +
                            ProjFigure(f));
    ASSERT_TRUE(peer.ok());
    // The two longitudes are arbitrary, since a pole has no longitude of its own. For the same
    // reason the inverse below is checked in latitude alone.
    std::vector<proj_harness::Point3> theirs = {{0.3, kHalfPi, 0}, {-0.2, -kHalfPi, 0}};
    peer.Run(theirs, true);
    ReportHolder err;
    const auto ours = Convert(built.r, true, {{0.3, kHalfPi}, {-0.2, -kHalfPi}}, err);
    ASSERT_FALSE(err) << err.Joined();
    for (size_t i = 0; i < ours.size(); ++i) {
      EXPECT_NEAR(ours[i].x, theirs[i].a, 1e-3) << i;
      EXPECT_NEAR(ours[i].y, theirs[i].b, 1e-3) << i;
    }
    const auto back = Convert(built.r, false, ours, err);
    ASSERT_FALSE(err) << err.Joined();
    EXPECT_NEAR(back[0].y, kHalfPi, 1e-9);
    EXPECT_NEAR(back[1].y, -kHalfPi, 1e-9);
  }
}
