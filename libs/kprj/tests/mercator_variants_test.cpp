// The Mercator variants: pseudo-Mercator (68), Mercator variant A (69) and
// Hotine oblique Mercator variant A (70) side by side with PROJ's webmerc,
// merc and omerc, their longitude rules, pole rule and comparisons.
#include "oblique_test_support.h"

using namespace oblique_test;

namespace {

constexpr double kHalfPi = kPi / 2.0;

// Entries 2 and 4 to 7, angles in degrees.
std::vector<double> Mercatorish(double k0, double lon0, double lat, double fe, double fn) {
  return {0, 0, k0, 0, lon0 * kDeg, lat * kDeg, fe, fn};
}

// Hotine entries 2 to 8, angles in degrees.
std::vector<double> Hotine(double kc, double alpha, double lonC, double latC, double fe, double fn, double gamma) {
  return {0, 0, kc, alpha * kDeg, lonC * kDeg, latC * kDeg, fe, fn, gamma * kDeg};
}

// D of a Hotine centre latitude (radians) on e², as the projection
// derives it.
double HotineD(double es, double latC) {
  const double s = std::sin(latC), c = std::cos(latC);
  const double B = std::sqrt(1.0 + es * c * c * c * c / (1.0 - es));
  return B * std::sqrt(1.0 - es) / (c * std::sqrt(1.0 - es * s * s));
}

class MercatorVariantsTest : public ::testing::Test {
 protected:
  PrintedReports printed;
};

}  // namespace

TEST_F(MercatorVariantsTest, PseudoMercatorAndVariantAAgreeWithPROJ) {
  struct Origin {
    double k0, lon0, lat, fe, fn;
  } origins[] = {{1.0, 0, 0, 0, 0}, {0.9996, -100, 30, 500000, -200000}, {1.5, 150, -45, 1000, 2000}};
  std::vector<HarnessCase> cases;
  for (const Figure &f : kFigures)
    for (const Origin &o : origins) {
      // Pseudo-Mercator runs past ±180° from its meridian on both sides.
      HarnessCase pseudo{"pseudo-Mercator",
                         f,
                         68,
                         Mercatorish(o.k0, o.lon0, o.lat, o.fe, o.fn),
                         Format("+proj=webmerc +over +lon_0=%.17g +x_0=%.17g +y_0=%.17g", o.lon0, o.fe, o.fn),
                         {o.lon0 - 250, o.lon0 + 250, -85, 85}};
      cases.push_back(pseudo);
      cases.push_back({"Mercator variant A",
                       f,
                       69,
                       Mercatorish(o.k0, o.lon0, o.lat, o.fe, o.fn),
                       Format("+proj=merc +k_0=%.17g +lon_0=%.17g +x_0=%.17g +y_0=%.17g", o.k0, o.lon0, o.fe, o.fn),
                       {o.lon0 - 179.9, o.lon0 + 179.9, -85, 85}});
    }
  RunHarnessCases(cases, 68);
}

TEST_F(MercatorVariantsTest, HotineAgreesWithPROJNearItsCentralLine) {
  struct Centre {
    const char *what;
    double kc, alpha, lonC, latC, fe, fn, gamma;
  } centres[] = {
      {"northern, skew grid as the line", 0.9996, 30, 10, 45, 1000, 2000, 30},
      {"northern, rectified grid turned", 0.99984, 323.0257905, 115, 4, 590476.87, 442857.65, 323.1301023},
      {"southern", 1.0, -60, 140, -30, 0, 0, -50},
      {"southern, steep line", 0.9999, 170, -70, -40, 300000, 5000000, 0},
  };
  for (const Figure &f : kFigures)
    for (const Centre &c : centres) {
      SCOPED_TRACE(std::string(c.what) + " on " + f.name);
      Params params(KPRJ_INTERNAL, 70, Hotine(c.kc, c.alpha, c.lonC, c.latC, c.fe, c.fn, c.gamma), f.a, f.b);
      Built built(params);
      ASSERT_TRUE(built.r) << built.err.Joined();
      const std::string definition =
          Format(
              "+proj=omerc +no_uoff +lat_0=%.17g +lonc=%.17g +alpha=%.17g +gamma=%.17g +k_0=%.17g +x_0=%.17g "
              "+y_0=%.17g",
              c.latC, c.lonC, c.alpha, c.gamma, c.kc, c.fe, c.fn) +
          ProjFigure(f);
      const auto points = CentralLinePoints(c.latC, c.lonC, c.alpha, 40, 15, 70);
      const auto d = CompareAt(definition, built.r, points);
      ASSERT_TRUE(d.failure.empty()) << d.failure;
      EXPECT_LE(d.forwardMetres, 1e-3);
      EXPECT_LE(d.inverseRadians, 1e-9);
      EXPECT_LE(d.roundTripRadians, 1e-9);
      ExpectCopyConvertsAlike(built.r, {{points[0].a, points[0].b}, {points[5].a, points[5].b}});
    }
}

TEST_F(MercatorVariantsTest, HotineWithDBelowOneTakesFEqualD) {
  // A centre on the equator of the Airy figure, where D rounds just below
  // 1, so that F = D.
  const Figure airy{"Airy 1830", 6377563.396, 6356256.909};
  Params params(KPRJ_INTERNAL, 70, Hotine(1.0, 20, 30, 0, 0, 0, 20), airy.a, airy.b);
  Built built(params);
  ASSERT_TRUE(built.r) << built.err.Joined();
  ASSERT_LT(HotineD(static_cast<const double *>(built.r->parameters)[2], 0.0), 1.0);
  const std::string definition = "+proj=omerc +no_uoff +lat_0=0 +lonc=30 +alpha=20 +gamma=20 +k_0=1" + ProjFigure(airy);
  const auto d = CompareAt(definition, built.r, CentralLinePoints(0, 30, 20, 40, 15, 71));
  ASSERT_TRUE(d.failure.empty()) << d.failure;
  EXPECT_LE(d.forwardMetres, 1e-3);
  EXPECT_LE(d.inverseRadians, 1e-9);
  // With F = D the natural origin is the centre itself.
  ReportHolder err;
  const auto centre = Convert(built.r, true, {{30 * kDeg, 0.0}}, err).at(0);
  EXPECT_FALSE(err);
  EXPECT_NEAR(centre.x, 0.0, 1e-6);
  EXPECT_NEAR(centre.y, 0.0, 1e-6);
}

TEST_F(MercatorVariantsTest, HotineInverseUndoesForward) {
  // Southern and northern centres, with the grid turned and not.
  const std::vector<double> records[] = {Hotine(0.9996, -35, -60, -40, 2000, -3000, -20),
                                         Hotine(0.99, 100, 20, -10, 0, 0, 100), Hotine(1.0, 45, 0, 50, 0, 0, 0)};
  for (const auto &values : records)
    for (const Figure &f : kFigures) {
      SCOPED_TRACE(f.name);
      Params params(KPRJ_INTERNAL, 70, values, f.a, f.b);
      Built built(params);
      ASSERT_TRUE(built.r);
      const auto points = CentralLinePoints(values[5] / kDeg, values[4] / kDeg, values[3] / kDeg, 20, 10, 72);
      std::vector<Kprj_Point> geographic;
      geographic.reserve(points.size());
      for (const Point3 &p : points) geographic.push_back({p.a, p.b});
      ReportHolder err;
      const auto back = Convert(built.r, false, Convert(built.r, true, geographic, err), err);
      EXPECT_FALSE(err);
      for (size_t i = 0; i < geographic.size(); ++i) {
        EXPECT_NEAR(std::remainder(back[i].x - geographic[i].x, 2 * kPi), 0.0, 1e-11);
        EXPECT_NEAR(back[i].y, geographic[i].y, 1e-11);
      }
    }
}

TEST_F(MercatorVariantsTest, LongitudesPolesAndFlattening) {
  const double a = 6378137.0, fe = 100.0, fn = 200.0;
  Params pseudo(KPRJ_INTERNAL, 68, Mercatorish(1, 10, 0, fe, fn)),
      variantA(KPRJ_INTERNAL, 69, Mercatorish(1, 10, 0, fe, fn));
  Built p(pseudo), m(variantA);
  ASSERT_TRUE(p.r && m.r);
  ReportHolder err;
  // A turn east of the meridian: pseudo-Mercator keeps it, variant A wraps
  // it; both inverses keep a longitude three half-turns out.
  const double lon = 10 * kDeg + 2 * kPi;
  EXPECT_NEAR(Convert(p.r, true, {{lon, 0.3}}, err).at(0).x, fe + 2 * kPi * a, 1e-6);
  EXPECT_NEAR(Convert(m.r, true, {{lon, 0.3}}, err).at(0).x, fe, 1e-6);
  EXPECT_NEAR(Convert(p.r, false, {{fe + 3 * kPi * a, fn}}, err).at(0).x, 10 * kDeg + 3 * kPi, 1e-12);
  EXPECT_NEAR(Convert(m.r, false, {{fe + 3 * kPi * a, fn}}, err).at(0).x, 10 * kDeg + 3 * kPi, 1e-12);
  EXPECT_FALSE(err);

  // Pseudo-Mercator: no point within 1e-10 of a pole, and the next point
  // is converted; just outside that it is finite.
  const auto poles =
      Convert(p.r, true, {{0.1, kHalfPi}, {0.1, -kHalfPi + 5e-11}, {0.1, kHalfPi - 1e-9}, {0.2, 0.4}}, err);
  EXPECT_FALSE(err);
  EXPECT_TRUE(IsNaNPoint(poles[0]));
  EXPECT_TRUE(IsNaNPoint(poles[1]));
  EXPECT_TRUE(std::isfinite(poles[2].y));
  EXPECT_FALSE(std::isnan(poles[3].x));

  // The flattening does not matter: only the semi-major axis is read.
  const double expected = fn + a * std::log(std::tan(67.5 * kDeg));
  for (const double b : {a, kWgsB, 6356583.8, 6000000.0}) {
    SCOPED_TRACE(b);
    Params onFigure(KPRJ_INTERNAL, 68, Mercatorish(1, 10, 0, fe, fn), a, b);
    Built built(onFigure);
    const auto out = Convert(built.r, true, {{10 * kDeg, 45 * kDeg}}, err).at(0);
    EXPECT_NEAR(out.x, fe, 1e-9);
    EXPECT_NEAR(out.y, expected, 1e-8);
    const auto back = Convert(built.r, false, {out}, err).at(0);
    EXPECT_NEAR(back.y, 45 * kDeg, 1e-14);
  }

  // Mercator variant A: the inverse of the forward to the accuracy of the
  // latitude series, the scale factor in both directions.
  Params scaled(KPRJ_INTERNAL, 69, Mercatorish(0.9, -30, 0, 0, 0));
  Built s(scaled);
  for (const double lat : {-84.0, -45.0, -1e-6, 0.0, 12.5, 60.0, 85.0}) {
    SCOPED_TRACE(lat);
    const auto out = Convert(s.r, true, {{-20 * kDeg, lat * kDeg}}, err).at(0);
    EXPECT_NEAR(out.x, 0.9 * a * 10 * kDeg, 1e-6);
    const auto back = Convert(s.r, false, {out}, err).at(0);
    EXPECT_NEAR(back.x, -20 * kDeg, 1e-15);
    EXPECT_NEAR(back.y, lat * kDeg, 1e-11);
  }
  EXPECT_FALSE(err);
}

TEST_F(MercatorVariantsTest, RefusalsAndComparedEntries) {
  struct Refusal {
    int32_t number;
    size_t count;
    const char *expected;
  } refusals[] = {{68, 7, "kprj_PseudoMercatorInit 2 Insufficient projection parameters"},
                  {69, 7, "kprj_MercatorVariantAInit 2 Insufficient projection parameters"},
                  {70, 8, "kprj_HotineObliqueMercatorInit 2 Insufficient projection parameters"}};
  for (const Refusal &r : refusals) {
    SCOPED_TRACE(r.number);
    ExpectInit(Params(KPRJ_INTERNAL, r.number, std::vector<double>(r.count, 0.5)), r.expected);
  }

  // Each entry changed alone: 1 when the kind does not compare it. Hotine
  // compares every entry its formulas read, azimuth, scale and grid angle
  // among them.
  struct Case {
    int32_t number;
    int index;
    int32_t equal;
  } cases[] = {{68, 2, 1}, {68, 3, 1}, {68, 4, 0}, {68, 5, 0}, {68, 6, 0}, {68, 7, 0}, {69, 1, 1}, {69, 2, 0},
               {69, 3, 0}, {69, 4, 0}, {69, 5, 0}, {69, 6, 0}, {69, 7, 0}, {70, 1, 1}, {70, 2, 0}, {70, 3, 0},
               {70, 4, 0}, {70, 5, 0}, {70, 6, 0}, {70, 7, 0}, {70, 8, 0}, {70, 9, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.number << " entry " << c.index);
    const std::vector<double> values = {0.1, 0.2, 0.9996, 0.4, 0.5, 0.6, 700, 800, 0.9, 10};
    Params a(KPRJ_INTERNAL, c.number, values), b(KPRJ_INTERNAL, c.number, values);
    b.Set(c.index, values[c.index] + 0.25);
    ExpectCompared(a, b, c.equal);
    ExpectCompared(a, a, 1);
  }

  // Hotine needs its nine entries in both records to compare them.
  Params nine(KPRJ_INTERNAL, 70, Hotine(1, 30, 10, 45, 0, 0, 30)),
      eight(KPRJ_INTERNAL, 70, {0, 0, 1, 30 * kDeg, 10 * kDeg, 45 * kDeg, 0, 0});
  Built built(nine);
  ASSERT_TRUE(built.r);
  ReportHolder err;
  EXPECT_EQ(built.r->proParametersEqual(nine.p, eight.p, &err), 0);
  EXPECT_EQ(err.Root(), "kprj_HotineObliqueMercatorProParametersEqual 2 Too few parameters in input parmArray");
  // Another kind's number is not equal, without a report.
  Params pseudo(KPRJ_INTERNAL, 68, Mercatorish(1, 10, 0, 0, 0)),
      variantA(KPRJ_INTERNAL, 69, Mercatorish(1, 10, 0, 0, 0));
  EXPECT_EQ(kprj_PseudoMercatorProParametersEqual(pseudo.p, variantA.p, &err), 0);
  EXPECT_FALSE(err);
}
