// Azimuthal projections: Lambert equal area (11, spherical and
// ellipsoidal), equidistant (12), gnomonic (13), orthographic (14) and the
// near-side perspective (15) side by side with PROJ's laea, aeqd, gnom,
// ortho and nsper, and their horizon, antipode and comparison rules.
#include "native_projection_test_support.h"

using namespace native_projection_test;

namespace {

constexpr double kHalfPi = kPi / 2.0;

std::vector<double> Centred(double lon0, double lat0, double fe, double fn, double p2 = 0, double form = -1) {
  std::vector<double> v = {0, 0, p2, 0, lon0 * kDeg, lat0 * kDeg, fe, fn};
  if (form >= 0) v.push_back(form);
  return v;
}

double Authalic(const Figure &f) {
  Params probe(KPRJ_INTERNAL, 12, {}, f.a, f.b);
  return probe.p->proSpheroid->radius;
}

struct Centre {
  double lon0, lat0, fe, fn;
};
const Centre kCentres[] = {
    {10, 40, 0, 0}, {-100, -20, 500000, 300000}, {0, 90, 1000, -1000}, {150, -90, 0, 0}, {30, 0, -2000, 0}};

proj_harness::Area Around(const Centre &c, double reach) {
  return {c.lon0 - reach, c.lon0 + reach, std::max(c.lat0 - reach, -89.99), std::min(c.lat0 + reach, 89.99)};
}

class AzimuthalTest : public ::testing::Test {
 protected:
  PrintedReports printed;
};

}  // namespace

TEST_F(AzimuthalTest, AgreeWithPROJ) {
  std::vector<HarnessCase> cases;
  for (const Figure &f : kFigures)
    for (const Centre &c : kCentres) {
      const std::string centre = Format(" +lat_0=%.17g +lon_0=%.17g +x_0=%.17g +y_0=%.17g", c.lat0, c.lon0, c.fe, c.fn);
      const std::string sphere = Format(" +R=%.17g", Authalic(f));
      // Over an area about the centre, and on circles out to 80° from it.
      const auto add = [&](const char *what, int32_t number, std::vector<double> v, const std::string &proj,
                           double reach, bool onSphere = true) {
        HarnessCase h{what, f, number, std::move(v), proj + centre, Around(c, reach)};
        if (onSphere) h.projFigure = sphere;
        cases.push_back(h);
        h.what += ", out to 80°";
        h.points = AroundCentre(c.lon0, c.lat0, {0.5, 10, 20, 30, 40, 50, 60, 70, 75, 80}, 15);
        cases.push_back(h);
      };
      add("equidistant", 12, Centred(c.lon0, c.lat0, c.fe, c.fn), "+proj=aeqd", 50);
      add("gnomonic", 13, Centred(c.lon0, c.lat0, c.fe, c.fn), "+proj=gnom", 40);
      add("orthographic", 14, Centred(c.lon0, c.lat0, c.fe, c.fn), "+proj=ortho", 50);
      add("perspective", 15, Centred(c.lon0, c.lat0, c.fe, c.fn, 35786000), "+proj=nsper +h=35786000", 40);
      add("Lambert, spherical", 11, Centred(c.lon0, c.lat0, c.fe, c.fn, 0, 0), "+proj=laea", 50);
      add("Lambert, ellipsoidal", 11, Centred(c.lon0, c.lat0, c.fe, c.fn, 0, 2), "+proj=laea", 50, false);
    }
  RunHarnessCases(cases, 11);
}

TEST_F(AzimuthalTest, HorizonsAntipodesAndStops) {
  const double r = 6371000.0;
  struct Case {
    const char *what;
    int32_t number;
    double p2;
    bool forward;
    Kprj_Point point;    // forward: (Δλ, φ) about the centre (0, 0); inverse: (x, y)
    std::string report;  // empty: converted
  } cases[] = {
      {"equidistant antipode", 12, 0, true, {kPi, 0}, "KPRJ_AZIMUTHALEQUIDISTANTFROMLL 1 Point projects into a circle"},
      {"equidistant 179°", 12, 0, true, {179 * kDeg, 0}, ""},
      {"equidistant at πR", 12, 0, false, {kPi * r, 0}, ""},
      {"equidistant beyond πR",
       12,
       0,
       false,
       {kPi * r * (1 + 1e-12), 0},
       "KPRJ_AZIMUTHALEQUIDISTANTTOLL 1 Improper parameter"},
      {"gnomonic 90°", 13, 0, true, {kHalfPi, 0}, "kprj_GnomonicFromLL 4 Point projects into infinity"},
      {"gnomonic 120°", 13, 0, true, {120 * kDeg, 0}, ""},
      {"orthographic just beyond", 14, 0, true, {kHalfPi + 1e-11, 0}, ""},
      {"orthographic beyond", 14, 0, true, {kHalfPi + 1e-9, 0}, "kprj_OrthographicFromLL 4 Point cannot be projected"},
      {"orthographic inverse at R + 1e-7", 14, 0, false, {r + 0.9e-7, 0}, ""},
      {"orthographic inverse beyond", 14, 0, false, {r + 2e-7, 0}, "kprj_OrthographicToLL 4 Improper parameters"},
      {"perspective g just above 1/2", 15, r, true, {59.9 * kDeg, 0}, ""},
      {"perspective g below 1/2",
       15,
       r,
       true,
       {60.1 * kDeg, 0},
       "kprj_GeneralVerticalNear_SidePerspectiveFromLL 4 Point cannot be projected"},
      {"perspective inverse inside", 15, r, false, {r * std::sqrt(1.0 / 3.0) * 0.999, 0}, ""},
      {"perspective inverse beyond",
       15,
       r,
       false,
       {r * std::sqrt(1.0 / 3.0) * 1.001, 0},
       "kprj_GeneralVerticalNear_SidePerspectiveToLL 4 Improper parameter"},
      {"Lambert antipode",
       11,
       0,
       true,
       {kPi, 0},
       "kprj_LambertAzimuthalEqual_AreaFromLL 4 Point projects into a circle"},
      {"Lambert inverse beyond 2R",
       11,
       0,
       false,
       {2 * r * 1.0001, 0},
       "kprj_LambertAzimuthalEqual_AreaToLL 4 Improper parameter"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Params params(KPRJ_INTERNAL, c.number, Centred(0, 0, 0, 0, c.p2, 0), r, r);
    Built built(params);
    ASSERT_TRUE(built.r) << built.err.Joined();
    ReportHolder err;
    const auto out = Convert(built.r, c.forward, {c.point, {0.01, 0.02}}, err);
    if (c.report.empty()) {
      EXPECT_FALSE(err) << err.Joined();
      EXPECT_FALSE(std::isnan(out[0].x));
    } else {
      EXPECT_EQ(err.Root(), c.report);
      EXPECT_EQ(out[0].x, c.point.x);  // left as it was, as the next
      EXPECT_EQ(out[1].x, 0.01);
    }
  }
  // 120° from the centre the gnomonic lands on the opposite side.
  Params gnomonic(KPRJ_INTERNAL, 13, Centred(0, 0, 0, 0), r, r);
  Built g(gnomonic);
  ReportHolder err;
  EXPECT_LT(Convert(g.r, true, {{120 * kDeg, 0}}, err).at(0).x, 0.0);
  // The equidistant puts a point 179° away at R·z.
  Params equidistant(KPRJ_INTERNAL, 12, Centred(0, 0, 0, 0), r, r);
  Built eq(equidistant);
  EXPECT_NEAR(Convert(eq.r, true, {{179 * kDeg, 0}}, err).at(0).x, r * 179 * kDeg, 1e-5);
}

TEST_F(AzimuthalTest, CentresPolesAndForms) {
  // (FE, FN) gives back the centre, λ0 unreduced.
  for (const int32_t number : {11, 12, 13, 14, 15}) {
    SCOPED_TRACE(number);
    Params params(KPRJ_INTERNAL, number, Centred(200, 30, 10, 20, 1e6, 0));
    Built built(params);
    ASSERT_TRUE(built.r);
    ReportHolder err;
    const auto centre = Convert(built.r, false, {{10, 20}}, err).at(0);
    EXPECT_EQ(centre.x, 200 * kDeg);
    EXPECT_EQ(centre.y, 30 * kDeg);
  }
  // Polar centres: the inverse longitudes.
  Params north(KPRJ_INTERNAL, 12, Centred(20, 90, 0, 0)), south(KPRJ_INTERNAL, 12, Centred(20, -90, 0, 0));
  Built n(north), s(south);
  ReportHolder err;
  EXPECT_NEAR(Convert(n.r, false, {{3000, 4000}}, err).at(0).x, 20 * kDeg + std::atan2(3000, -4000), 1e-12);
  EXPECT_NEAR(Convert(s.r, false, {{3000, 4000}}, err).at(0).x, 20 * kDeg - std::atan2(-3000, 4000), 1e-12);

  // The Lambert form: entry 8 within 1e-6 of 2 is the ellipsoid (a and e).
  struct Form {
    double p8;
    bool ellipsoid;
  } forms[] = {{2, true}, {2.0000005, true}, {0, false}, {2.00001, false}};
  for (const Form &f : forms) {
    SCOPED_TRACE(f.p8);
    Params params(KPRJ_INTERNAL, 11, Centred(0, 50, 0, 0, 0, f.p8));
    Built built(params);
    const double *b = static_cast<const double *>(built.r->parameters);
    EXPECT_EQ(b[0], f.ellipsoid ? kWgsA : params.p->proSpheroid->radius);
    EXPECT_EQ(b[8] != 0.0, f.ellipsoid);
  }
  Params eight(KPRJ_INTERNAL, 11, Centred(0, 50, 0, 0));
  Built refused(eight);
  EXPECT_EQ(refused.err.Lines().at(1), "kprj_LambertAzimuthalEqual_AreaInit 2 Insufficient projection parameters");

  // Ellipsoidal: the centre's inverse, a point outside the disc (NaN, and
  // on), and the form on a sphere (the limits of its formulas).
  Params ellipsoid(KPRJ_INTERNAL, 11, Centred(10, 50, 100, 200, 0, 2));
  Built e(ellipsoid);
  const auto out = Convert(e.r, false, {{100, 200}, {100 + 3 * kWgsA, 200}, {1000, 2000}}, err);
  EXPECT_FALSE(err);
  EXPECT_NEAR(out[0].x, 10 * kDeg, 1e-12);
  EXPECT_NEAR(out[0].y, 50 * kDeg, 1e-12);
  EXPECT_TRUE(IsNaNPoint(out[1]));
  EXPECT_FALSE(std::isnan(out[2].y));
  Params onSphere(KPRJ_INTERNAL, 11, Centred(10, 50, 0, 0, 0, 2), kWgsA, kWgsA),
      spherical(KPRJ_INTERNAL, 11, Centred(10, 50, 0, 0, 0, 0), kWgsA, kWgsA);
  Built a(onSphere), b(spherical);
  const auto p1 = Convert(a.r, true, {{0.3, 0.7}}, err).at(0), p2 = Convert(b.r, true, {{0.3, 0.7}}, err).at(0);
  EXPECT_NEAR(p1.x, p2.x, 1e-6);
  EXPECT_NEAR(p1.y, p2.y, 1e-6);
  const auto back = Convert(a.r, false, {p1}, err).at(0);
  EXPECT_NEAR(back.x, 0.3, 1e-12);
  EXPECT_NEAR(back.y, 0.7, 1e-12);
}

TEST_F(AzimuthalTest, ComparisonAndCheckOrder) {
  Params a(KPRJ_INTERNAL, 12, Centred(10, 20, 0, 0, 5)), b(KPRJ_INTERNAL, 12, Centred(10, 20, 0, 0, 6));
  Params pa(KPRJ_INTERNAL, 15, Centred(10, 20, 0, 0, 5)), pb(KPRJ_INTERNAL, 15, Centred(10, 20, 0, 0, 6));
  ReportHolder err;
  EXPECT_EQ(kprj_AzimuthalEquidistantProParametersEqual(a.p, b.p, &err), 1);
  EXPECT_EQ(kprj_GeneralVerticalNear_SidePerspectiveProParametersEqual(pa.p, pb.p, &err), 0);
  EXPECT_FALSE(err);
  // The perspective's forward checks its output before its input.
  Built built(pa);
  Kprj_Point p{0, 0};
  built.r->fromLL(nullptr, built.r->parameters, nullptr, 1, &err);
  EXPECT_EQ(err.Root(), "kprj_GeneralVerticalNear_SidePerspectiveFromLL 2 Invalid input projected points");
  built.r->fromLL(nullptr, built.r->parameters, &p, 1, &err);
  EXPECT_EQ(err.Root(), "kprj_GeneralVerticalNear_SidePerspectiveFromLL 3 Invalid input geog points");
  built.r->toLL(nullptr, built.r->parameters, nullptr, 1, &err);
  EXPECT_EQ(err.Root(), "kprj_GeneralVerticalNear_SidePerspectiveToLL 2 Invalid input projected points");
}

// The bounds that are exact (Lambert's antipode and its disc, the
// equidistant's centre), the inverse longitude rule of an oblique centre
// (a point straight across the pole keeps λ0 or turns by π), and inverses
// without a bound.
TEST_F(AzimuthalTest, ExactBoundsAndObliqueInverseLongitudes) {
  const double r = 6371000.0;
  struct Case {
    const char *what;
    int32_t number;
    double lon0, lat0;  // degrees; false origin (100, 200)
    bool forward;
    Kprj_Point point;     // forward: (λ, φ); inverse: (dx, dy) from the false origin
    Kprj_Point expected;  // forward: (x, y) from the false origin; inverse: (λ, φ)
    double tolerance;
  } cases[] = {
      {"equidistant centre", 12, 17, 33, true, {17 * kDeg, 33 * kDeg}, {0, 0}, 0},
      {"Lambert next to the antipode", 11, 0, 0, true, {kPi - 1e-7, 0}, {0, 0}, -1},
      {"Lambert inverse on the disc's edge", 11, 0, 0, false, {2 * r, 0}, {kPi, 0}, 1e-7},
      {"orthographic inverse on the horizon", 14, 0, 0, false, {r, 0}, {kHalfPi, 0}, 1e-12},
      {"gnomonic inverse far out", 13, 0, 0, false, {1e3 * r, 0}, {std::atan(1e3), 0}, 1e-12},
      {"across the pole at 90° north: λ0", 12, 20, 40, false, {0, r * 50 * kDeg}, {20 * kDeg, kHalfPi}, 1e-7},
      {"beyond the pole: λ0 + π", 12, 20, 40, false, {0, r * 60 * kDeg}, {-160 * kDeg, 80 * kDeg}, 1e-12},
      {"beyond the south pole: λ0 + π", 12, 20, 40, false, {0, -r * 140 * kDeg}, {-160 * kDeg, -80 * kDeg}, 1e-12},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Params params(KPRJ_INTERNAL, c.number, Centred(c.lon0, c.lat0, 100, 200, 0, 0), r, r);
    Built built(params);
    ASSERT_TRUE(built.r) << built.err.Joined();
    ReportHolder err;
    const Kprj_Point in = c.forward ? c.point : Kprj_Point{100 + c.point.x, 200 + c.point.y};
    const auto out = Convert(built.r, c.forward, {in, {0.01, 0.02}}, err);
    ASSERT_FALSE(err) << err.Joined();
    if (c.tolerance < 0) {
      EXPECT_TRUE(std::isfinite(out[0].x) && std::isfinite(out[0].y));
      EXPECT_GT(std::hypot(out[0].x - 100, out[0].y - 200), 1.999 * r);
    } else if (c.forward) {
      EXPECT_NEAR(out[0].x, 100 + c.expected.x, c.tolerance);
      EXPECT_NEAR(out[0].y, 200 + c.expected.y, c.tolerance);
    } else {
      EXPECT_NEAR(std::remainder(out[0].x - c.expected.x, 2 * kPi), 0.0, c.tolerance);
      EXPECT_NEAR(out[0].y, c.expected.y, c.tolerance);
    }
    EXPECT_FALSE(std::isnan(out[1].x));
  }
  // Straight across the pole (dx within 1e-10 of 0, c within 1e-10 of 0)
  // the longitude is λ0 itself: atan2 of the two would be anything.
  Params params(KPRJ_INTERNAL, 12, Centred(20, 40, 0, 0), r, r);
  Built built(params);
  ReportHolder err;
  for (const double dx : {0.0, -5e-11, 5e-11})
    EXPECT_EQ(Convert(built.r, false, {{dx, r * 50 * kDeg}}, err).at(0).x, 20 * kDeg) << dx;
}
