// Transverse Mercator (9), its south-facing form (71) and UTM (1): against
// the family's stated series written out here and, for the series itself,
// PROJ's tmerc +approx; the refusals and stops of the family, the UTM zone
// rule, parameters, equality and details, and the north angle on a UTM
// zone.
#include "native_projection_test_support.h"

#include "kprj/kprj_lookups.h"

using namespace native_projection_test;

namespace {

constexpr double kHalfPi = kPi / 2.0;

// Transverse Mercator parameters from degrees.
std::vector<double> Tm(double k0, double lon0Deg, double lat0Deg, double fe, double fn) {
  return {0, 0, k0, 0, lon0Deg * kDeg, lat0Deg * kDeg, fe, fn};
}

std::string TmercDefinition(double k0, double lon0, double lat0, double fe, double fn) {
  return Format("+proj=tmerc +approx +k_0=%.17g +lon_0=%.17g +lat_0=%.17g +x_0=%.17g +y_0=%.17g", k0, lon0, lat0, fe,
                fn);
}

// ±4° about the meridian up to ±84°. The grid's latitudes miss the equator
// itself: there the closed form on the sphere takes acos of a value within
// rounding of 1, where both implementations carry up to ~1e-8 rad of
// rounding error in the northing, decided by how Δλ was rounded.
proj_harness::Area AboutMeridian(double lon0) { return {lon0 - 4.0, lon0 + 4.0, -84.0, 83.0}; }

// The family's stated formulas (Snyder's series as GCTP carries them out,
// the closed forms on a sphere), written out here from their statement:
// the oracle the native projections are held to at 1 mm and 1e-9 rad.
// PROJ's tmerc +approx is the same series carried one order further (terms
// of the seventh and eighth order in the longitude difference): at 4° from
// the meridian the two differ by up to about 1.4 mm and 1.2e-9 rad, which
// CompareFormulaWithProj shows for the series itself.
class TmSeries {
 public:
  TmSeries(const Figure &f, double k0, double lon0Deg, double lat0Deg, double fe, double fn, bool southFacing)
      : m_a(f.a),
        m_k0(k0),
        m_lon0(lon0Deg * kDeg),
        m_lat0(lat0Deg * kDeg),
        m_fe(fe),
        m_fn(fn),
        m_sign(southFacing ? -1.0 : 1.0),
        m_es(FigureEs(f)),
        m_meridian(m_es) {
    m_ellipsoid = std::sqrt(m_es) >= 0.00001;
    if (!m_ellipsoid) return;
    m_esp = m_es / (1.0 - m_es);
    m_ml0 = m_a * m_meridian.Distance(m_lat0);
  }

  void Forward(double lon, double lat, double &x, double &y) const {
    const double dl = Wrap(lon - m_lon0);
    double east, north;
    if (m_ellipsoid) {
      const double s = std::sin(lat), c = std::cos(lat), t = std::tan(lat) * std::tan(lat);
      const double C = m_esp * c * c, A = c * dl, N = m_a / std::sqrt(1.0 - m_es * s * s);
      const double M = m_a * m_meridian.Distance(lat), A2 = A * A;
      east = m_k0 * N * A *
             (1.0 + A2 / 6.0 * (1.0 - t + C + A2 / 20.0 * (5.0 - 18.0 * t + t * t + 72.0 * C - 58.0 * m_esp)));
      north = m_k0 * (M - m_ml0 +
                      N * std::tan(lat) * A2 *
                          (0.5 + A2 / 24.0 *
                                     (5.0 - t + 9.0 * C + 4.0 * C * C +
                                      A2 / 30.0 * (61.0 - 58.0 * t + t * t + 600.0 * C - 330.0 * m_esp))));
    } else {
      const double b = std::cos(lat) * std::sin(dl);
      east = 0.5 * m_a * m_k0 * std::log((1.0 + b) / (1.0 - b));
      double con = std::acos(std::cos(lat) * std::cos(dl) / std::sqrt(1.0 - b * b));
      if (lat < 0) con = -con;
      north = m_a * m_k0 * (con - m_lat0);
    }
    x = m_fe + m_sign * east;
    y = m_fn + m_sign * north;
  }

  void Inverse(double x, double y, double &lon, double &lat) const {
    const double dx = m_sign * (x - m_fe), dy = m_sign * (y - m_fn);
    if (m_ellipsoid) {
      const double phi1 = m_meridian.Footpoint((m_ml0 + dy / m_k0) / m_a);
      if (std::fabs(phi1) >= kHalfPi) {
        lat = dy < 0 ? -kHalfPi : kHalfPi;
        lon = m_lon0;
        return;
      }
      const double s = std::sin(phi1), c = std::cos(phi1), t = std::tan(phi1), C = m_esp * c * c, T = t * t;
      const double N = m_a / std::sqrt(1.0 - m_es * s * s), R = N * (1.0 - m_es) / (1.0 - m_es * s * s);
      const double D = dx / (N * m_k0), D2 = D * D;
      lat = phi1 -
            (N * t / R) * D2 *
                (0.5 - D2 / 24.0 *
                           (5.0 + 3.0 * T + 10.0 * C - 4.0 * C * C - 9.0 * m_esp -
                            D2 / 30.0 * (61.0 + 90.0 * T + 298.0 * C + 45.0 * T * T - 252.0 * m_esp - 3.0 * C * C)));
      lon = Wrap(m_lon0 +
                 D *
                     (1.0 - D2 / 6.0 *
                                (1.0 + 2.0 * T + C -
                                 D2 / 20.0 * (5.0 - 2.0 * C + 28.0 * T - 3.0 * C * C + 8.0 * m_esp + 24.0 * T * T))) /
                     c);
      return;
    }
    const double f = std::exp(dx / (m_a * m_k0)), g = 0.5 * (f - 1.0 / f);
    const double theta = m_lat0 + dy / (m_a * m_k0), h = std::cos(theta);
    lat = std::asin(std::clamp(std::sqrt((1.0 - h * h) / (1.0 + g * g)), -1.0, 1.0));
    if (theta < 0) lat = -lat;
    lon = (g == 0 && h == 0) ? m_lon0 : Wrap(std::atan2(g, h) + m_lon0);
  }

  Formula AsFormula() const {
    return {[this](double lon, double lat, double &x, double &y) { Forward(lon, lat, x, y); },
            [this](double x, double y, double &lon, double &lat) { Inverse(x, y, lon, lat); }};
  }

 private:
  static double Wrap(double angle) { return WrapAngle(angle); }

  double m_a, m_k0, m_lon0, m_lat0, m_fe, m_fn, m_sign, m_es;
  MeridianSeries m_meridian;
  double m_esp = 0, m_ml0 = 0;
  bool m_ellipsoid = false;
};

// How far the stated series may lie from PROJ's tmerc +approx (see above).
constexpr double kSeriesFromProjMetres = 2e-3, kSeriesFromProjRadians = 2e-9;

struct TmOrigin {
  double k0, lon0, lat0, fe, fn;
};
const TmOrigin kTmOrigins[] = {
    {0.9996, -75.0, 0.0, 500000.0, 0.0},
    {1.0, 10.0, 49.0, 400000.0, -100000.0},
    {0.9999079, 147.0, -35.0, 0.0, 10000000.0},
    {0.5, 179.0, 20.0, -3000.0, 2500.0},  // wraps across the antimeridian
};

class TmTest : public ::testing::Test {
 protected:
  PrintedReports printed;
};

}  // namespace

TEST_F(TmTest, AgreesWithItsSeriesAndPROJOnEveryFigure) {
  unsigned seed = 9;
  for (const Figure &f : kFigures)
    for (const TmOrigin &o : kTmOrigins)
      RunFormulaCase({"Transverse Mercator", f, 9, Tm(o.k0, o.lon0, o.lat0, o.fe, o.fn),
                      TmercDefinition(o.k0, o.lon0, o.lat0, o.fe, o.fn), AboutMeridian(o.lon0)},
                     TmSeries(f, o.k0, o.lon0, o.lat0, o.fe, o.fn, false).AsFormula(), ++seed, kSeriesFromProjMetres,
                     kSeriesFromProjRadians);
}

TEST_F(TmTest, SouthFacingAgreesWithItsSeriesAndPROJPipeline) {
  unsigned seed = 71;
  for (const Figure &f : kFigures)
    for (const TmOrigin &o : kTmOrigins) {
      // PROJ's pipeline takes the figure on its tmerc step; the figure the
      // case appends at its end falls on a step that ignores it.
      const std::string definition = "+proj=pipeline +step " + TmercDefinition(o.k0, o.lon0, o.lat0, 0.0, 0.0) +
                                     ProjFigure(f) + " +step +proj=axisswap +order=-1,-2" +
                                     Format(" +step +proj=affine +xoff=%.17g +yoff=%.17g", o.fe, o.fn) +
                                     " +step +proj=noop";
      RunFormulaCase({"south facing", f, 71, Tm(o.k0, o.lon0, o.lat0, o.fe, o.fn), definition, AboutMeridian(o.lon0)},
                     TmSeries(f, o.k0, o.lon0, o.lat0, o.fe, o.fn, true).AsFormula(), ++seed, kSeriesFromProjMetres,
                     kSeriesFromProjRadians);
    }
}

TEST_F(TmTest, UTMAgreesWithItsSeriesAndPROJ) {
  struct Zone {
    int32_t zone;
    double longitudeDeg;  // entry 2, used when the zone is 0
    bool south;
  } zones[] = {{18, 0.0, false}, {0, 13.5, false}, {56, 0.0, true}, {0, -178.0, true}, {60, 0.0, false}};
  unsigned seed = 1;
  for (const Figure &f : kFigures)
    for (const Zone &z : zones) {
      const int32_t zone = z.zone ? z.zone : static_cast<int32_t>(std::floor((z.longitudeDeg + 180.0) / 6.0)) + 1;
      const double lon0 = zone * 6.0 - 183.0, fn = z.south ? 10000000.0 : 0.0;
      const std::string definition = f.a == f.b
                                         ? TmercDefinition(0.9996, lon0, 0.0, 500000.0, fn)
                                         : Format("+proj=utm +approx +zone=%d%s", zone, z.south ? " +south" : "");
      RunFormulaCase(
          {"UTM", f, 1, {0, 0, z.longitudeDeg * kDeg, z.south ? -1.0 : 1.0}, definition, AboutMeridian(lon0), z.zone},
          TmSeries(f, 0.9996, lon0, 0.0, 500000.0, fn, false).AsFormula(), ++seed, kSeriesFromProjMetres,
          kSeriesFromProjRadians);
    }
}

TEST_F(TmTest, InitialiserRefusals) {
  struct Case {
    const char *what;
    int32_t number;
    std::vector<double> values;
    bool dropSpheroid;
    std::string expected;  // the initialiser's report, empty for success
  } cases[] = {
      {"minimum count", 9, Tm(1.0, 0, 0, 0, 0), false, ""},
      {"seven entries",
       9,
       {0, 0, 1.0, 0, 0, 0, 0},
       false,
       "kprj_TransverseMercatorInit 2 Insufficient projection parameters"},
      {"scale factor 0", 9, Tm(0.0, 0, 0, 0, 0), false, "kprj_TransverseMercatorInit 3 Invalid scale factor"},
      {"scale factor -1 passes", 9, Tm(-1.0, 0, 0, 0, 0), false, ""},
      {"no spheroid", 9, Tm(1.0, 0, 0, 0, 0), true, "kprj_TransverseMercatorInit 1 Invalid projection parameters"},
      {"south facing scale 0", 71, Tm(0.0, 0, 0, 0, 0), false,
       "kprj_TransverseMercatorSouthFacingInit 3 Invalid scale factor"},
      {"UTM three entries", 1, {0, 0, 0}, false, "kprj_UTMInit 2 Insufficient projection parameters"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Params params(KPRJ_INTERNAL, c.number, c.values);
    if (c.dropSpheroid) kprj_SpheroidFree(&params.p->proSpheroid);
    ExpectInit(params, c.expected);
  }
  ReportHolder err;
  EXPECT_EQ(kprj_TransverseMercatorInit(nullptr, nullptr, &err), nullptr);
  EXPECT_EQ(err.Root(), "kprj_TransverseMercatorInit 1 Invalid projection parameters");
}

TEST_F(TmTest, EccentricityRule) {
  // The semi-minor axis in the eSquared field.
  Params axis(KPRJ_INTERNAL, 9, Tm(1.0, 0, 0, 0, 0));
  axis.p->proSpheroid->a = 6378137.0;
  axis.p->proSpheroid->eSquared = 6356752.3141;
  Built fromAxis(axis);
  ASSERT_TRUE(fromAxis.r);
  const double *block = static_cast<const double *>(fromAxis.r->parameters);
  const double ratio = 6356752.3141 / 6378137.0;
  EXPECT_DOUBLE_EQ(block[2], 1.0 - ratio * ratio);
  EXPECT_DOUBLE_EQ(block[1], std::sqrt(1.0 - ratio * ratio));

  // e = 1e-6 takes the sphere's formulas: the results equal the sphere's;
  // e ≈ 3.2e-5 takes the series and differs (slightly).
  auto project = [](double eSquared) {
    Params p(KPRJ_INTERNAL, 9, Tm(1.0, 0, 10, 0, 0), kWgsA, kWgsA);
    p.p->proSpheroid->eSquared = eSquared;
    Built b(p);
    ReportHolder err;
    return Convert(b.r, true, {{3.0 * kDeg, 40.0 * kDeg}}, err).at(0);
  };
  const Kprj_Point sphere = project(0.0), nearSphere = project(1e-12), slightly = project(1e-9);
  EXPECT_EQ(nearSphere.x, sphere.x);
  EXPECT_EQ(nearSphere.y, sphere.y);
  EXPECT_NE(slightly.y, sphere.y);
  EXPECT_NEAR(slightly.y, sphere.y, 1.0);
}

TEST_F(TmTest, SphericalStopsAndPoles) {
  Params sphere(KPRJ_INTERNAL, 9, Tm(1.0, 20.0, 0, 100.0, 200.0), 6371000.0, 6371000.0);
  Built built(sphere);
  ASSERT_TRUE(built.r);
  // 90° from the central meridian on the equator: the call stops there.
  ReportHolder err;
  const auto out = Convert(built.r, true, {{21 * kDeg, 0.1}, {110 * kDeg, 0.0}, {22 * kDeg, 0.2}}, err);
  EXPECT_EQ(err.Root(), "kprj_TransverseMercatorFromLL 4 Point projects into infinity");
  EXPECT_NE(out[0].x, 21 * kDeg);
  EXPECT_EQ(out[1].x, 110 * kDeg);
  EXPECT_EQ(out[2].x, 22 * kDeg);

  // Points whose cosine rounds just above 1: find one and project it.
  bool found = false;
  for (int i = 1; i < 200000 && !found; ++i) {
    const double dlon = i * 1e-9;
    const double b = std::sin(dlon);
    if (std::cos(dlon) / std::sqrt(1.0 - b * b) > 1.0) {
      found = true;
      const auto p = Convert(built.r, true, {{20 * kDeg + dlon, 0.0}}, err).at(0);
      EXPECT_FALSE(err);
      EXPECT_EQ(p.y, 200.0);
      EXPECT_FALSE(std::isnan(p.x));
    }
  }
  EXPECT_TRUE(found);

  // The inverse beyond the pole of the series gives the pole at the
  // central meridian, by the side of the false northing.
  Params ellipsoid(KPRJ_INTERNAL, 9, Tm(1.0, 20.0, 0, 100.0, 200.0));
  Built tm(ellipsoid);
  const auto poles = Convert(tm.r, false, {{5000.0, 200.0 + 10100000.0}, {-5000.0, 200.0 - 10100000.0}}, err);
  EXPECT_FALSE(err);
  EXPECT_EQ(poles[0].x, 20 * kDeg);
  EXPECT_EQ(poles[0].y, kHalfPi);
  EXPECT_EQ(poles[1].x, 20 * kDeg);
  EXPECT_EQ(poles[1].y, -kHalfPi);

  // An infinite northing, on which the latitude function cannot settle,
  // stops the call with the latitude written and the longitude left.
  const auto stopped = Convert(tm.r, false, {{1000.0, 2000.0}, {3000.0, INFINITY}, {5000.0, 6000.0}}, err);
  ExpectLatitudeFailure(err, "kprj_TransverseMercatorToLL 4 Error returned from kprj_Phi3", "kprj_Phi3");
  EXPECT_NE(stopped[1].y, INFINITY);
  EXPECT_EQ(stopped[1].x, 3000.0);
  EXPECT_EQ(stopped[2].x, 5000.0);
}

TEST_F(TmTest, SouthFacingAxesAndItsInverse) {
  for (const Figure &f : kFigures) {
    SCOPED_TRACE(f.name);
    Params params(KPRJ_INTERNAL, 71, Tm(1.0, 25.0, -20.0, 50000.0, 70000.0), f.a, f.b);
    Built built(params);
    ASSERT_TRUE(built.r);
    ReportHolder err;
    const std::vector<Kprj_Point> points = {{26 * kDeg, -30 * kDeg}, {23.5 * kDeg, 10 * kDeg}, {25 * kDeg, -20 * kDeg}};
    const auto projected = Convert(built.r, true, points, err);
    EXPECT_LT(projected[0].x, 50000.0);  // east of the meridian: westing
    EXPECT_GT(projected[0].y, 70000.0);  // south of the origin: southing grows
    EXPECT_GT(projected[1].x, 50000.0);
    EXPECT_NEAR(projected[2].y, 70000.0, 1e-6);
    const auto back = Convert(built.r, false, projected, err);
    EXPECT_FALSE(err);
    for (size_t i = 0; i < points.size(); ++i) {
      EXPECT_NEAR(back[i].x, points[i].x, 1e-9);
      EXPECT_NEAR(back[i].y, points[i].y, 1e-9);
    }
  }
  // Equality asks for number 71 on both sides.
  Params a(KPRJ_INTERNAL, 71, Tm(1.0, 25.0, 0, 0, 0)), b(KPRJ_INTERNAL, 71, Tm(1.0, 25.0, 0, 0, 0)),
      tm(KPRJ_INTERNAL, 9, Tm(1.0, 25.0, 0, 0, 0));
  Built south(a);
  ReportHolder err;
  EXPECT_EQ(south.r->proParametersEqual(a.p, b.p, &err), 1);
  EXPECT_EQ(south.r->proParametersEqual(a.p, tm.p, &err), 0);
  EXPECT_FALSE(err);
}

TEST_F(TmTest, TransverseMercatorEquality) {
  struct Case {
    const char *what;
    int index;
    double delta;
    int32_t equal;
  } cases[] = {{"same", 0, 0.0, 1},
               {"entry 0 not compared", 0, 1.0, 1},
               {"entry 3 not compared", 3, 1.0, 1},
               {"scale", 2, 1e-15, 0},
               {"meridian", 4, 1e-15, 0},
               {"origin", 5, 1e-15, 0},
               {"easting", 6, 1e-9, 0},
               {"northing", 7, 1e-9, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Params a(KPRJ_INTERNAL, 9, Tm(0.9996, 3, 0, 500000, 0)), b(KPRJ_INTERNAL, 9, Tm(0.9996, 3, 0, 500000, 0));
    b.Set(c.index, b.p->proParams.data[c.index] + c.delta);
    ReportHolder err;
    EXPECT_EQ(kprj_TransverseMercatorProParametersEqual(a.p, b.p, &err), c.equal);
    EXPECT_FALSE(err);
  }
  Params a(KPRJ_INTERNAL, 9, Tm(0.9996, 3, 0, 500000, 0)), shortRecord(KPRJ_INTERNAL, 9, {0, 0, 1, 0, 0, 0, 0});
  ReportHolder err;
  EXPECT_EQ(kprj_TransverseMercatorProParametersEqual(a.p, shortRecord.p, &err), 0);
  EXPECT_EQ(err.Root(), "kprj_TransverseMercatorProParametersEqual 2 Too few parameters in input parmArray");
  EXPECT_EQ(kprj_TransverseMercatorProParametersEqual(a.p, nullptr, &err), 0);
  EXPECT_EQ(err.Root(), "kprj_TransverseMercatorProParametersEqual 1 Invalid input parmArray");
}

TEST_F(TmTest, UTMZoneRule) {
  struct Case {
    const char *what;
    int32_t proZone;
    double longitudeDeg;
    int32_t zone;  // 0: refused
  } cases[] = {
      {"-3", 0, -3.0, 30},
      {"3", 0, 3.0, 31},
      {"180", 0, 180.0, 1},
      {"-180", 0, -180.0, 1},
      {"177", 0, 177.0, 60},
      {"-186", 0, -186.0, 60},
      {"western edge", 0, 6.0, 32},
      {"far east", 0, 725.0, 31},
      {"zone 12 given", 12, 100.0, 12},
      {"zone 61", 61, 0.0, 0},
      {"zone -1", -1, 0.0, 0},
      {"NaN", 0, NAN, 0},
      {"infinity", 0, INFINITY, 0},
      {"-infinity", 0, -HUGE_VAL, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Params params(KPRJ_INTERNAL, 1, {0, 0, c.longitudeDeg * kDeg, 1.0});
    params.Zone(c.proZone);
    Built built(params);
    ReportHolder details;
    Kprj_ProParameters *tm = kprj_UTMDetailsGet(nullptr, params.p, &details);
    if (c.zone == 0) {
      EXPECT_FALSE(built.r);
      EXPECT_EQ(built.err.Lines().at(1), "kprj_UTMInit 4 Error returned from figureUTMzone");
      EXPECT_TRUE(built.err.Has("figureUTMzone 4 Illegal zone number"));
      EXPECT_TRUE(details);
      EXPECT_EQ(tm, nullptr);
    } else {
      ASSERT_TRUE(built.r) << built.err.Joined();
      // The record keeps the UTM parameters and compares them as UTM.
      EXPECT_EQ(built.r->proParameters->proNumber, 1);
      EXPECT_EQ(built.r->proParametersEqual, &kprj_UTMProParametersEqual);
      const double *block = static_cast<const double *>(built.r->parameters);
      EXPECT_NEAR(block[4], (c.zone * 6.0 - 183.0) * kDeg, 1e-15);
      ASSERT_TRUE(tm) << details.Joined();
      EXPECT_FALSE(details) << details.Joined();
      EXPECT_EQ(tm->proNumber, 9);
      EXPECT_NEAR(tm->proParams.data[4], (c.zone * 6.0 - 183.0) * kDeg, 1e-15);
    }
    kprj_ProParametersFree(&tm);
    if (c.proZone == 0) {
      ReportHolder err;
      EXPECT_EQ(kprj_UTMZoneFromLongitude(c.longitudeDeg * kDeg, &err), c.zone);
      if (c.zone == 0) {
        EXPECT_EQ(err.Lines().at(0), "Kprj_UTMZoneFromLongitude 415 Failed to find UTM zone");
        EXPECT_EQ(err.Root(), "figureUTMzone 4 Illegal zone number");
      } else {
        EXPECT_FALSE(err);
      }
    }
  }
}

TEST_F(TmTest, UTMParametersAndDetails) {
  // A southern hemisphere just below 0 takes the southern false northing.
  Params south(KPRJ_INTERNAL, 1, {0, 0, 0, -0.0001});
  south.Zone(33).Spheroid("WGS 84").Datum("WGS 84");
  Built built(south);
  ASSERT_TRUE(built.r);
  ReportHolder err;
  const auto equator = Convert(built.r, true, {{15 * kDeg, 0.0}}, err).at(0);
  EXPECT_NEAR(equator.x, 500000.0, 1e-6);
  EXPECT_NEAR(equator.y, 10000000.0, 1e-6);

  Kprj_ProParameters *tm = kprj_UTMDetailsGet(nullptr, south.p, &err);
  ASSERT_TRUE(tm) << err.Joined();
  EXPECT_FALSE(err);
  const double expected[] = {0, 0, 0.9996, 0, 15 * kDeg, 0, 500000, 10000000};
  for (int i = 0; i < 8; ++i) EXPECT_NEAR(tm->proParams.data[i], expected[i], 1e-15) << i;
  EXPECT_EQ(NameOf(tm->proName), "Transverse Mercator");
  EXPECT_EQ(tm->proSpheroid->a, kWgsA);
  EXPECT_EQ(NameOf(tm->proSpheroid->sphereName), "WGS 84");
  EXPECT_EQ(NameOf(tm->proSpheroid->datum->datumname), "WGS 84");
  // The details project as the UTM record does.
  Built fromDetails(tm);
  ASSERT_TRUE(fromDetails.r) << fromDetails.err.Joined();
  const std::vector<Kprj_Point> points = {{13 * kDeg, -40 * kDeg}, {17.5 * kDeg, 5 * kDeg}};
  const auto viaUtm = Convert(built.r, true, points, err), viaDetails = Convert(fromDetails.r, true, points, err);
  for (size_t i = 0; i < points.size(); ++i) {
    EXPECT_EQ(viaUtm[i].x, viaDetails[i].x);
    EXPECT_EQ(viaUtm[i].y, viaDetails[i].y);
  }
  kprj_ProParametersFree(&tm);

  // The details' refusals.
  Params three(KPRJ_INTERNAL, 1, {0, 0, 0}), notUtm(KPRJ_INTERNAL, 9, Tm(1, 0, 0, 0, 0));
  struct Refusal {
    const char *what;
    const Kprj_ProParameters *p;
    int32_t number;
    std::string message;
  } refusals[] = {{"null", nullptr, 211, "Invalid projection parameters"},
                  {"three entries", three.p, 214, "Insufficient projection parameters"},
                  {"not UTM", notUtm.p, 217, "Expected UTM projection parameters"}};
  for (const Refusal &r : refusals) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(kprj_UTMDetailsGet(nullptr, r.p, &err), nullptr);
    ASSERT_TRUE(err);
    EXPECT_TRUE(err.Has("kprj_UTMDetailsGet " + std::to_string(r.number) + " " + r.message)) << err.Joined();
  }
}

TEST_F(TmTest, UTMEquality) {
  struct Case {
    const char *what;
    int32_t zoneA;
    double lonA, hemisphereA;
    int32_t zoneB;
    double lonB, hemisphereB;
    int32_t equal;
    std::string report;
  } cases[] = {
      {"same zone", 31, 0, 1, 31, 0, 1, 1, ""},
      {"zone by longitude", 31, 0, 1, 0, 3.5, 0, 1, ""},
      {"other zone", 31, 0, 1, 32, 0, 1, 0, ""},
      {"opposite hemispheres", 31, 0, 1, 31, 0, -1, 0, ""},
      {"both southern", 31, 0, -0.5, 31, 0, -2, 1, ""},
      {"bad first zone", 61, 0, 1, 31, 0, 1, 0,
       "kprj_UTMProParametersEqual 3 Error returned from figureUTMzone for zone1"},
      {"bad second zone", 31, 0, 1, 0, NAN, 1, 0,
       "kprj_UTMProParametersEqual 3 Error returned from figureUTMzone for zone2"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Params a(KPRJ_INTERNAL, 1, {0, 0, c.lonA * kDeg, c.hemisphereA}),
        b(KPRJ_INTERNAL, 1, {0, 0, c.lonB * kDeg, c.hemisphereB});
    a.Zone(c.zoneA);
    b.Zone(c.zoneB);
    ReportHolder err;
    EXPECT_EQ(kprj_UTMProParametersEqual(a.p, b.p, &err), c.equal);
    if (c.report.empty()) EXPECT_FALSE(err) << err.Joined();
    else EXPECT_EQ(err.Lines().at(0), c.report);
  }
  Params a(KPRJ_INTERNAL, 1, {0, 0, 0, 1}), three(KPRJ_INTERNAL, 1, {0, 0, 0}), tm(KPRJ_INTERNAL, 9, Tm(1, 3, 0, 0, 0));
  Params otherFigure(KPRJ_INTERNAL, 1, {0, 0, 0, 1}, 6378206.4, 6356583.8);
  ReportHolder err;
  EXPECT_EQ(kprj_UTMProParametersEqual(a.p, three.p, &err), 0);
  EXPECT_EQ(err.Root(), "kprj_UTMProParametersEqual 2 Too few parameters in input parmArray");
  EXPECT_EQ(kprj_UTMProParametersEqual(nullptr, a.p, &err), 0);
  EXPECT_EQ(err.Root(), "kprj_UTMProParametersEqual 1 Invalid input parmArray");
  EXPECT_EQ(kprj_UTMProParametersEqual(a.p, tm.p, &err), 0);
  EXPECT_FALSE(err);
  EXPECT_EQ(kprj_UTMProParametersEqual(a.p, otherFigure.p, &err), 0);
}

// The north angle on a UTM zone against the chord of a one-degree step
// north through the family's stated series (the oracle, 1e-9 rad), the
// chord PROJ gives for the same step (whose series differs from the stated
// one by up to about 1.4 mm at the chord's ends: 1.5e-8 rad over the
// 111 km chord, shown between the two chords), and PROJ's meridian
// convergence.
TEST_F(TmTest, NorthAngleOnAUTMZone) {
  Params utm(KPRJ_INTERNAL, 1, {0, 0, 0, 1});
  utm.Zone(32);
  const TmSeries series(kWgs84, 0.9996, 9.0, 0.0, 500000.0, 0.0, false);
  proj_harness::Peer peer("+proj=utm +approx +zone=32 +ellps=WGS84");
  ASSERT_TRUE(peer.ok());
  proj_harness::Peer geographic("+proj=utm +zone=32 +ellps=WGS84");
  const double points[][2] = {{500000, 5000000}, {300000, 4000000}, {700000, 6500000}, {420000, 100000}};
  for (const auto &xy : points) {
    SCOPED_TRACE(::testing::Message() << xy[0] << " " << xy[1]);
    ReportHolder err;
    const double angle = kprj_ComputeNorthAngleFromXAxis(xy[0], xy[1], T("meters").c_str(), utm.p, &err);
    ASSERT_FALSE(err) << err.Joined();
    double lon = 0, lat = 0, x1 = 0, y1 = 0;
    series.Inverse(xy[0], xy[1], lon, lat);
    series.Forward(lon, lat + kDeg, x1, y1);
    const double stated = std::atan2(y1 - xy[1], x1 - xy[0]);
    EXPECT_NEAR(angle, stated, 1e-9);
    std::vector<proj_harness::Point3> chord = {{xy[0], xy[1], 0.0}};
    peer.Run(chord, false);
    chord.push_back({chord[0].a, chord[0].b + kDeg, 0.0});
    peer.Run(chord, true);
    EXPECT_NEAR(std::atan2(chord[1].b - chord[0].b, chord[1].a - chord[0].a), stated, 1.5e-8);
    std::vector<proj_harness::Point3> here = {{xy[0], xy[1], 0.0}};
    peer.Run(here, false);
    const PJ_FACTORS factors = proj_factors(geographic.get(), proj_coord(here[0].a, here[0].b, 0, 0));
    // PROJ gives the convergence negative west of the central meridian in
    // the north, where grid north turns east of true north.
    EXPECT_NEAR(angle, kHalfPi + factors.meridian_convergence, 1e-3);
  }
}
