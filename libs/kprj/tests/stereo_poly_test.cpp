// Polar stereographic (6), stereographic on a sphere (10) and polyconic (7):
// side by side with PROJ's stere, the polyconic against its stated formulas
// (and those against PROJ's poly), and their own refusals, stops and
// comparison rules.
#include "native_projection_test_support.h"

using namespace native_projection_test;

namespace {

constexpr double kHalfPi = kPi / 2.0;

// Parameters 4 to 7 (and 9) from degrees.
std::vector<double> Centred(double lonDeg, double latDeg, double fe, double fn, double radiusChoice = -1) {
  std::vector<double> v = {0, 0, 0, 0, lonDeg * kDeg, latDeg * kDeg, fe, fn};
  if (radiusChoice >= 0) {
    v.push_back(0);
    v.push_back(radiusChoice);
  }
  return v;
}

class StereoPolyTest : public ::testing::Test {
 protected:
  PrintedReports printed;
};

}  // namespace

TEST_F(StereoPolyTest, PolarStereographicAgreesWithPROJ) {
  struct Polar {
    double lon0, latTs, fe, fn;
  } polars[] = {{0, 90, 2000000, 2000000}, {-45, 70, 0, 0}, {70, -71, 6000, -3000}, {0, -90, 2000000, 2000000}};
  std::vector<HarnessCase> cases;
  for (const Figure &f : kFigures)
    for (const Polar &p : polars) {
      const bool north = p.latTs >= 0;
      cases.push_back({"polar stereographic", f, 6, Centred(p.lon0, p.latTs, p.fe, p.fn),
                       Format("+proj=stere +lat_0=%d +lat_ts=%.17g +lon_0=%.17g +x_0=%.17g +y_0=%.17g",
                              north ? 90 : -90, p.latTs, p.lon0, p.fe, p.fn),
                       north ? proj_harness::Area{-180, 180, 50, 89.99} : proj_harness::Area{-180, 180, -89.99, -50}});
    }
  RunHarnessCases(cases, 6);
}

TEST_F(StereoPolyTest, StereographicAgreesWithPROJOnItsRadius) {
  struct Centre {
    double lon0, lat0, fe, fn, radiusChoice;
  } centres[] = {{5, 52, 155000, 463000, 0},
                 {-60, -33, 0, 0, 1},
                 {30, 0, 1000, 2000, 0},
                 {0, 90, 0, 0, 1},
                 {120, -90, 500, 500, 0}};
  std::vector<HarnessCase> cases;
  for (const Figure &f : kFigures)
    for (const Centre &c : centres) {
      Params probe(KPRJ_INTERNAL, 10, {}, f.a, f.b);
      const double radius = c.radiusChoice == 1 ? f.a : probe.p->proSpheroid->radius;
      HarnessCase h{
          "stereographic",
          f,
          10,
          Centred(c.lon0, c.lat0, c.fe, c.fn, c.radiusChoice),
          Format("+proj=stere +k_0=1 +lat_0=%.17g +lon_0=%.17g +x_0=%.17g +y_0=%.17g", c.lat0, c.lon0, c.fe, c.fn),
          {c.lon0 - 40, c.lon0 + 40, std::max(c.lat0 - 40, -89.99), std::min(c.lat0 + 40, 89.99)}};
      h.projFigure = Format(" +R=%.17g", radius);
      cases.push_back(h);
    }
  RunHarnessCases(cases, 10);
}

// The polyconic's stated formulas (Snyder's, as GCTP carries them out),
// written out here: the oracle the native projection is held to at 1 mm
// and 1e-9 rad. Their meridian distance is GCTP's series to e^6; PROJ's
// poly carries it further, so on the ellipsoids the formulas lie up to
// about 1.2 mm from PROJ at 70° (CompareFormulaWithProj).
class PolyconicSeries {
 public:
  PolyconicSeries(const Figure &f, double lon0Deg, double lat0Deg, double fe, double fn)
      : m_a(f.a),
        m_es(FigureEs(f)),
        m_lon0(lon0Deg * kDeg),
        m_fe(fe),
        m_fn(fn),
        m_meridian(m_es),
        m_ml0(m_meridian.Distance(lat0Deg * kDeg)) {}

  void Forward(double lon, double lat, double &x, double &y) const {
    const double dl = WrapAngle(lon - m_lon0);
    if (std::fabs(lat) <= 1e-7) {
      x = m_fe + m_a * dl;
      y = m_fn - m_a * m_ml0;
      return;
    }
    const double s = std::sin(lat), ms = std::cos(lat) / std::sqrt(1.0 - m_es * s * s), E = dl * s;
    x = m_fe + m_a * ms * std::sin(E) / s;
    y = m_fn + m_a * (m_meridian.Distance(lat) - m_ml0 + ms * (1.0 - std::cos(E)) / s);
  }

  void Inverse(double x, double y, double &lon, double &lat) const {
    const double X = x - m_fe, A = m_ml0 + (y - m_fn) / m_a;
    if (std::fabs(A) <= 1e-7) {
      lon = m_lon0 + X / m_a;
      lat = 0.0;
      return;
    }
    const double B = A * A + (X / m_a) * (X / m_a);
    double C = 0.0;
    lat = Latitude(A, B, C);
    lon = WrapAngle(m_lon0 + std::asin(std::clamp(X * C / m_a, -1.0, 1.0)) / std::sin(lat));
  }

  Formula AsFormula() const {
    return {[this](double lon, double lat, double &x, double &y) { Forward(lon, lat, x, y); },
            [this](double x, double y, double &lon, double &lat) { Inverse(x, y, lon, lat); }};
  }

 private:
  // The stated Newton iteration for the latitude from A and B (at most 15
  // steps, to a step of 1e-11), with its factor C.
  double Latitude(double A, double B, double &C) const {
    double phi = A;
    for (int i = 0; i < 15; ++i) {
      const double s = std::sin(phi), s2 = std::sin(2 * phi);
      C = std::tan(phi) * std::sqrt(1.0 - m_es * s * s);
      const double ml = m_meridian.Distance(phi), mlp = m_meridian.Slope(phi);
      const double con1 = 2.0 * ml + C * (ml * ml + B) - 2.0 * A * (C * ml + 1.0);
      const double con2 = m_es * s2 * (ml * ml + B - 2.0 * A * ml) / (2.0 * C);
      const double con3 = 2.0 * (A - ml) * (C * mlp - 2.0 / s2) - 2.0 * mlp;
      const double step = con1 / (con2 + con3);
      phi += step;
      if (std::fabs(step) <= 1e-11) break;
    }
    return phi;
  }

  double m_a, m_es, m_lon0, m_fe, m_fn;
  MeridianSeries m_meridian;
  double m_ml0;
};

TEST_F(StereoPolyTest, PolyconicAgreesWithItsFormulasAndPROJ) {
  struct Origin {
    double lon0, lat0, fe, fn;
  } origins[] = {{-96, 0, 0, 0}, {-117, 30, 500000, 100000}, {150, -40, -2000, 7000}};
  unsigned seed = 7;
  for (const Figure &f : kFigures)
    for (const Origin &o : origins)
      RunFormulaCase({"polyconic",
                      f,
                      7,
                      Centred(o.lon0, o.lat0, o.fe, o.fn),
                      Format("+proj=poly +lat_0=%.17g +lon_0=%.17g +x_0=%.17g +y_0=%.17g", o.lat0, o.lon0, o.fe, o.fn),
                      {o.lon0 - 10, o.lon0 + 10, -70, 70}},
                     PolyconicSeries(f, o.lon0, o.lat0, o.fe, o.fn).AsFormula(), ++seed, 2e-3, 1e-9);
}

TEST_F(StereoPolyTest, PolarStereographicPoles) {
  // About the south pole: latitude -80° on the central meridian lands at
  // x = FE, y = FN + rho.
  Params south(KPRJ_INTERNAL, 6, Centred(30, -90, 1000, 2000));
  Built built(south);
  ASSERT_TRUE(built.r);
  ReportHolder err;
  const auto p = Convert(built.r, true, {{30 * kDeg, -80 * kDeg}}, err).at(0);
  EXPECT_NEAR(p.x, 1000.0, 1e-6);
  EXPECT_GT(p.y, 2000.0 + 1e6);
  // The inverse of (FE, FN): the pole, longitude fac * lon0.
  const auto pole = Convert(built.r, false, {{1000.0, 2000.0}}, err).at(0);
  EXPECT_FALSE(err);
  EXPECT_EQ(pole.y, -kHalfPi);
  EXPECT_EQ(pole.x, -30 * kDeg);
  Params north(KPRJ_INTERNAL, 6, Centred(30, 71, 1000, 2000));
  Built northern(north);
  const auto northPole = Convert(northern.r, false, {{1000.0, 2000.0}}, err).at(0);
  EXPECT_EQ(northPole.y, kHalfPi);
  EXPECT_EQ(northPole.x, 30 * kDeg);
}

TEST_F(StereoPolyTest, StereographicRadiusAntipodeAndCount) {
  // Entry 9 = 1 takes the semi-major axis, 0 the radius field.
  Params major(KPRJ_INTERNAL, 10, Centred(0, 45, 0, 0, 1)), radius(KPRJ_INTERNAL, 10, Centred(0, 45, 0, 0, 0));
  Built a(major), r(radius);
  ASSERT_TRUE(a.r);
  ASSERT_TRUE(r.r);
  EXPECT_EQ(static_cast<const double *>(a.r->parameters)[0], kWgsA);
  EXPECT_EQ(static_cast<const double *>(r.r->parameters)[0], radius.p->proSpheroid->radius);
  EXPECT_NE(radius.p->proSpheroid->radius, kWgsA);

  // The antipode of the centre stops the call with number 1; the point
  // before it is converted, those from it on are left.
  ReportHolder err;
  const auto out = Convert(a.r, true, {{0.1, 0.8}, {kPi, -45 * kDeg}, {0.2, 0.7}}, err);
  EXPECT_EQ(err.Root(), "kprj_StereographicFromLL 1 Point projects into infinity");
  EXPECT_NE(out[0].x, 0.1);
  EXPECT_EQ(out[1].x, kPi);
  EXPECT_EQ(out[2].x, 0.2);
  // The centre's inverse.
  const auto centre = Convert(a.r, false, {{0.0, 0.0}}, err).at(0);
  EXPECT_EQ(centre.x, 0.0);
  EXPECT_EQ(centre.y, 45 * kDeg);

  std::vector<double> nine = Centred(0, 45, 0, 0, 1);
  nine.pop_back();
  Params short9(KPRJ_INTERNAL, 10, nine);
  Built refused(short9);
  EXPECT_FALSE(refused.r);
  EXPECT_EQ(refused.err.Lines().at(1), "kprj_StereographicInit 2 Insufficient projection parameters");
}

TEST_F(StereoPolyTest, PolyconicEquatorAndLatitudeFailure) {
  Params params(KPRJ_INTERNAL, 7, Centred(-100, 25, 300, 400));
  Built built(params);
  ASSERT_TRUE(built.r);
  const double a = kWgsA;
  const double ml0 = static_cast<const double *>(built.r->parameters)[11];
  ReportHolder err;
  const auto onEquator = Convert(built.r, true, {{-99 * kDeg, 0.0}}, err).at(0);
  EXPECT_NEAR(onEquator.y, 400.0 - a * ml0, 1e-6);
  EXPECT_NEAR(onEquator.x, 300.0 + a * kDeg, 1e-6);
  // (y - FN) / a = -ml0: latitude 0 and a longitude not wrapped.
  const auto back = Convert(built.r, false, {{300.0 + 4.0 * a, 400.0 - a * ml0}}, err).at(0);
  EXPECT_EQ(back.y, 0.0);
  EXPECT_DOUBLE_EQ(back.x, -100 * kDeg + 4.0);

  // A point the latitude function cannot settle on stops the call with its
  // latitude written and its longitude left.
  const std::vector<Kprj_Point> points = {{1000.0, 2000.0}, {1e22, 5e21}, {3000.0, 4000.0}};
  const auto out = Convert(built.r, false, points, err);
  ExpectLatitudeFailure(err, "kprj_PolyconicToLL 4 Error returned from kprj_Phi4", "kprj_Phi4");
  EXPECT_NE(out[1].y, 5e21);
  EXPECT_EQ(out[1].x, 1e22);
  EXPECT_EQ(out[2].x, 3000.0);
}

TEST_F(StereoPolyTest, ComparedEntries) {
  struct Case {
    const char *what;
    int32_t number;
    int index;
    int32_t equal;
  } cases[] = {
      {"polar: 3 not compared", 6, 3, 1},
      {"polar: 4", 6, 4, 0},
      {"polar: 7", 6, 7, 0},
      {"stereo: 8 compared", 10, 8, 0},
      {"stereo: 9 compared", 10, 9, 0},
      {"stereo: 2 not compared", 10, 2, 1},
      {"polyconic: 2 not compared", 7, 2, 1},
      {"polyconic: 5", 7, 5, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Params a(KPRJ_INTERNAL, c.number, Centred(10, 60, 0, 0, 0)), b(KPRJ_INTERNAL, c.number, Centred(10, 60, 0, 0, 0));
    b.Set(c.index, b.p->proParams.data[c.index] + 0.5);
    ExpectCompared(a, b, c.equal);
  }
}
