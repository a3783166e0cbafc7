// The equal-area world maps: interrupted Goode homolosine (27), Mollweide
// (28), interrupted Mollweide (29), Hammer (30) and oblated equal area (33)
// side by side with PROJ's igh, moll, hammer and oea (interrupted
// Mollweide lobe by lobe with moll), their lobe choices, pole iterations,
// interruption stops and comparison rules.
#include "world_projection_test_support.h"

using namespace world_projection_test;

namespace {

// The printed lobe tables: central meridians in radians, and the Mollweide
// lobes' x offsets over R.
constexpr double kGoodeCentral[12] = {-1.74532925199, -1.74532925199, 0.523598775598, 0.523598775598,
                                      -2.79252680319, -1.0471975512,  -2.79252680319, -1.0471975512,
                                      0.349065850399, 2.44346095279,  0.349065850399, 2.44346095279};
constexpr bool kGoodeMollweide[12] = {true, false, true, false, false, false, true, true, false, false, true, true};
constexpr double kGoodeShift = 0.0528035274542;
constexpr double kMollweideCentral[6] = {1.0471975512,  -2.96705972839, -0.523598776,
                                         1.57079632679, -2.44346095279, -0.34906585};
constexpr double kMollweideOffset[6] = {-2.19988776387, -0.15713484, 2.04275292359,
                                        -1.72848324304, 0.31426968,  2.19988776387};

// PROJ's definition of one Goode lobe on its own: a sinusoidal or
// Mollweide map about the lobe's meridian, shifted to its place.
std::string GoodeLobe(int k, double r) {
  const double lon0 = kGoodeCentral[k] / kDeg, x0 = r * kGoodeCentral[k];
  if (!kGoodeMollweide[k]) return Format("+proj=sinu +lon_0=%.17g +x_0=%.17g +R=%.17g", lon0, x0, r);
  const double y0 = (k < 4 ? -kGoodeShift : kGoodeShift) * r;
  return Format("+proj=moll +lon_0=%.17g +x_0=%.17g +y_0=%.17g +R=%.17g", lon0, x0, y0, r);
}

std::string MollweideLobe(int k, double r) {
  return Format("+proj=moll +lon_0=%.17g +x_0=%.17g +R=%.17g", kMollweideCentral[k] / kDeg, r * kMollweideOffset[k], r);
}

// A point through one PROJ definition.
Kprj_Point Through(const std::string &definition, Kprj_Point p, bool forward = true) {
  proj_harness::Peer peer(definition);
  EXPECT_TRUE(peer.ok()) << definition;
  std::vector<proj_harness::Point3> points = {{p.x, p.y, 0.0}};
  if (peer.ok()) peer.Run(points, forward);
  return {points[0].a, points[0].b};
}

// PROJ's hammer, with its x and y scaled to the rounded √2 (1.414213562)
// of our forward, and then shifted by the false origin.
std::string ScaledHammer(double lon0, double fe, double fn, double r) {
  const double k = 1.414213562 / std::sqrt(2.0);
  return Format(
      "+proj=pipeline +step +proj=hammer +lon_0=%.17g +R=%.17g +step +proj=affine +s11=%.17g +s22=%.17g "
      "+xoff=%.17g +yoff=%.17g",
      lon0, r, k, k, fe, fn);
}

class PseudoCylindricalTest : public ::testing::Test {
 protected:
  PrintedReports printed;
};

}  // namespace

TEST_F(PseudoCylindricalTest, AgreeWithPROJ) {
  std::vector<HarnessCase> cases;
  for (const Figure &f : kFigures) {
    const double r = Authalic(f);
    for (const Origin &o : kOrigins) {
      const auto v = Central(o.lon0, o.fe, o.fn);
      HarnessCase moll{
          "Mollweide",   f, 28, v, Format("+proj=moll +lon_0=%.17g +x_0=%.17g +y_0=%.17g", o.lon0, o.fe, o.fn),
          Around(o.lon0)};
      moll.projFigure = Sphere(f);
      cases.push_back(moll);
    }
    // Oblated equal area: m, n, rotation (degrees), centre, false origin.
    struct Oblated {
      double m, n, theta, lon0, lat0, fe, fn;
    } oblated[] = {{1, 2, 30, 0, 0, 0, 0}, {2, 3, -20, 10, 45, 1000, -2000}, {1.5, 1.2, 90, -120, -30, 0, 500}};
    for (const Oblated &o : oblated) {
      HarnessCase oea{"oblated equal area",
                      f,
                      33,
                      {0, 0, o.m, o.n, o.lon0 * kDeg, o.lat0 * kDeg, o.fe, o.fn, o.theta * kDeg},
                      Format("+proj=oea +m=%.17g +n=%.17g +theta=%.17g +lon_0=%.17g +lat_0=%.17g +x_0=%.17g +y_0=%.17g",
                             o.m, o.n, o.theta, o.lon0, o.lat0, o.fe, o.fn),
                      {o.lon0 - 40, o.lon0 + 40, std::max(o.lat0 - 40, -89.9), std::min(o.lat0 + 40, 89.9)}};
      oea.projFigure = Sphere(f);
      cases.push_back(oea);
    }
    // The interrupted maps over the inside of each lobe (degrees).
    const proj_harness::Area goodeAreas[12] = {
        {-179.9, -40.1, 40.8, 89.9},    {-179.9, -40.1, 0, 40.7},      {-39.9, 179.9, 40.8, 89.9},
        {-39.9, 179.9, 0, 40.7},        {-179.9, -100.1, -40.7, -0.1}, {-99.9, -20.1, -40.7, -0.1},
        {-179.9, -100.1, -89.9, -40.8}, {-99.9, -20.1, -89.9, -40.8},  {-19.9, 79.9, -40.7, -0.1},
        {80.1, 179.9, -40.7, -0.1},     {-19.9, 79.9, -89.9, -40.8},   {80.1, 179.9, -89.9, -40.8}};
    // igh's Mollweide lobes join the sinusoidal ones by an exact shift,
    // ours by the printed 0.0528035274542: forward that is 0.5 mm at most,
    // but towards the poles the inverse longitude's slope (1/cos² θ) takes
    // it past 1e-9 rad. There each lobe is compared with PROJ's map of that
    // lobe alone, shifted by the printed value.
    for (int k = 0; k < 12; ++k) {
      proj_harness::Area area = goodeAreas[k];
      if (kGoodeMollweide[k]) area.latMax = std::min(area.latMax, 75.0), area.latMin = std::max(area.latMin, -75.0);
      HarnessCase goode{Format("Goode lobe %d", k), f, 27, {}, "+proj=igh", area};
      goode.projFigure = Sphere(f);
      cases.push_back(goode);
      HarnessCase lobe{Format("Goode lobe %d alone", k), f, 27, {}, GoodeLobe(k, r), goodeAreas[k]};
      lobe.projFigure = " ";
      cases.push_back(lobe);
    }
    const struct {
      int lobe;
      proj_harness::Area area;
    } mollweideAreas[] = {{0, {20.1, 109.9, 0, 89.9}},       {1, {110.1, 179.9, 0, 89.9}},
                          {1, {-179.9, -100.1, 0, 89.9}},    {2, {-99.9, 19.9, 0, 89.9}},
                          {3, {20.1, 139.9, -89.9, -0.1}},   {4, {140.1, 179.9, -89.9, -0.1}},
                          {4, {-179.9, -70.1, -89.9, -0.1}}, {5, {-69.9, 19.9, -89.9, -0.1}}};
    for (const auto &m : mollweideAreas) {
      HarnessCase lobe{Format("interrupted Mollweide lobe %d", m.lobe), f, 29, {}, MollweideLobe(m.lobe, r), m.area};
      lobe.projFigure = " ";
      cases.push_back(lobe);
    }
  }
  RunHarnessCases(cases, 27);
}

// Hammer's forward rounds √2 to 1.414213562 (x off by up to 5 mm from
// PROJ's), its inverse is exact: the forward is held against PROJ's hammer
// scaled to the rounded value, the inverse against PROJ's own.
TEST_F(PseudoCylindricalTest, HammerAgreesWithPROJ) {
  unsigned seed = 30;
  for (const Figure &f : kFigures)
    for (const Origin &o : kOrigins) {
      SCOPED_TRACE(std::string(f.name) + Format(" about %g", o.lon0));
      const double r = Authalic(f);
      Params params(KPRJ_INTERNAL, 30, Central(o.lon0, o.fe, o.fn), f.a, f.b);
      Built built(params);
      ASSERT_TRUE(built.r) << built.err.Joined();
      const auto scaled =
          proj_harness::Compare(ScaledHammer(o.lon0, o.fe, o.fn, r), Around(o.lon0), ++seed, OursOf(built.r), false);
      ASSERT_TRUE(scaled.failure.empty()) << scaled.failure;
      EXPECT_LE(scaled.forwardMetres, 1e-3);
      const auto plain = proj_harness::Compare(
          Format("+proj=hammer +lon_0=%.17g +x_0=%.17g +y_0=%.17g +R=%.17g", o.lon0, o.fe, o.fn, r), Around(o.lon0),
          ++seed, OursOf(built.r), false);
      ASSERT_TRUE(plain.failure.empty()) << plain.failure;
      EXPECT_LE(plain.forwardMetres, 5e-3);
      EXPECT_LE(plain.inverseRadians, 1e-9);
      EXPECT_LE(plain.roundTripRadians, 5e-8);
    }
}

// Each point's lobe, by PROJ's map of that lobe alone; forward, and the
// inverse of the forward point back to where it came from.
TEST_F(PseudoCylindricalTest, GoodeLobeChoice) {
  const double r = 6371000.0;
  Params params(KPRJ_INTERNAL, 27, {}, r, r);
  Built built(params);
  ASSERT_TRUE(built.r) << built.err.Joined();
  const double band = 0.710987989993;
  struct Case {
    const char *what;
    double lon, lat;
    int lobe;
    // The inverse of a point exactly on a bound may land, by rounding, a
    // hair outside its lobe: only the others go back.
    bool onBound = false;
  } cases[] = {
      {"the western bound belongs to the western lobe", -0.698131700798, 0.5, 1, true},
      {"just east of it", -0.6981317, 0.5, 3},
      {"the band's edge is Mollweide, west", -1.0, band, 0, true},
      {"the band's edge is Mollweide, east", 1.0, band, 2, true},
      {"just below the edge, west", -1.0, band - 1e-9, 1},
      {"just below the edge, east", 1.0, band - 1e-9, 3},
      {"the equator is north", 0.2, 0.0, 3},
      {"the southern edge is sinusoidal", -2.0, -band, 4},
      {"below the southern edge", -2.0, -band - 1e-9, 6},
      {"-100° belongs to the western lobe", -1.74532925199, -0.3, 4, true},
      {"east of -100°", -1.7453292519, -0.3, 5},
      {"-20° belongs to the western lobe", -0.349065850399, -0.3, 5, true},
      {"east of -20°", -0.3490658503, -0.3, 8},
      {"80° belongs to the western lobe", 1.3962634016, -0.3, 8, true},
      {"east of 80°", 1.3962634017, -0.3, 9},
      {"south-west Mollweide", -1.74532925199, -1.0, 6, true},
      {"south Mollweide, -60°", -1.0, -1.0, 7},
      {"south Mollweide, 20°", 0.3, -1.0, 10},
      {"south Mollweide, 140°", 2.0, -1.0, 11},
      {"the antimeridian, south", kPi, -0.3, 9},
      {"beyond π is taken as it stands, north", 3.5, 0.5, 3},
      {"beyond -π, north", -3.5, 0.5, 1},
      {"beyond π, south", 3.5, -0.5, 9},
      {"beyond -π, south", -3.5, -0.5, 4},
      {"beyond π, north Mollweide", 3.5, 1.0, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Kprj_Point out;
    ASSERT_EQ(ConvertOne(built.r, true, {c.lon, c.lat}, out), "");
    const Kprj_Point expected = Through(GoodeLobe(c.lobe, r), {c.lon, c.lat});
    EXPECT_NEAR(out.x, expected.x, 1e-4);
    EXPECT_NEAR(out.y, expected.y, 1e-4);
    if (std::fabs(c.lon) > kPi || c.onBound) continue;
    Kprj_Point back;
    ASSERT_EQ(ConvertOne(built.r, false, out, back), "");
    EXPECT_NEAR(back.x, c.lon, 1e-9);
    EXPECT_NEAR(back.y, c.lat, 1e-9);
  }
}

// Inverse points in the interruptions and beyond the outline stop the call
// with the area report of their test; the seam's points come back on it.
TEST_F(PseudoCylindricalTest, GoodeInverseStopsAndSeam) {
  const double r = 6371000.0;
  Params params(KPRJ_INTERNAL, 27, {}, r, r);
  Built built(params);
  ASSERT_TRUE(built.r);
  const std::string area = "In interrupted area in Interrupted Goode Homolosine inverse transformation, point # 1:  ";
  const double cos05 = std::cos(0.5);
  struct Case {
    const char *what;
    double x, y;                  // over R
    std::string report;           // after the prefix of the function and number
    double lon = 0.0, lat = 0.0;  // when converted
  } cases[] = {
      {"between the two northern sinusoidal lobes, west", -0.75, 0.5, "476"},
      {"between the two northern sinusoidal lobes, east", -0.65, 0.5, "476"},
      {"between two southern lobes, west", -1.77, -0.5, "476"},
      {"between two southern lobes, east", -1.70, -0.5, "476"},
      {"between two southern Mollweide lobes", -0.36, -1.0, "476"},
      {"above the pole line", 0.5, 1.4, "421"},
      {"below the pole line", 0.5, -1.4, "421"},
      {"far west of the first lobe", -4.0, 0.9, "429"},
      {"the seam at -π, reached from the west", kGoodeCentral[4] + cos05 * (-kPi - 1e-12 - kGoodeCentral[4]), -0.5, "",
       -kPi, -0.5},
      {"the seam at π, reached from the east", kGoodeCentral[9] + cos05 * (kPi + 5e-11 - kGoodeCentral[9]), -0.5, "",
       kPi, -0.5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ReportHolder err;
    const auto out = Convert(built.r, false, {{0.1 * r, 0.1 * r}, {c.x * r, c.y * r}, {7.0, 8.0}}, err);
    if (c.report.empty()) {
      EXPECT_FALSE(err) << err.Joined();
      EXPECT_NEAR(out[1].x, c.lon, 1e-9);
      EXPECT_NEAR(out[1].y, c.lat, 1e-9);
      continue;
    }
    ASSERT_TRUE(err);
    EXPECT_EQ(err.Root(), "kprj_InterruptedGoodeToLL " + c.report + " " + area + Format("%f, %f", c.x * r, c.y * r));
    EXPECT_NE(out[0].x, 0.1 * r);  // converted
    EXPECT_EQ(out[2].x, 7.0);      // untouched
    EXPECT_EQ(out[2].y, 8.0);
  }
}

TEST_F(PseudoCylindricalTest, InterruptedMollweideLobes) {
  const double r = 6371000.0;
  Params params(KPRJ_INTERNAL, 29, {}, r, r);
  Built built(params);
  ASSERT_TRUE(built.r) << built.err.Joined();
  struct Case {
    const char *what;
    double lon, lat;
    int lobe;
  } cases[] = {
      {"20° opens lobe 0", 0.34906585, 0.3, 0},
      {"west of 20°", 0.34906584, 0.3, 2},
      {"the end of lobe 0 opens lobe 1", 1.91986217719, 0.3, 1},
      {"short of it", 1.9198621771, 0.3, 0},
      {"between the two printed forms of 110°", 1.91986217710, 0.3, 0},
      {"the east edge", 3.1415926535898033, 0.3, 1},
      {"beyond 3.1415926535898033", 3.2, 0.3, 2},
      {"the west edge", -3.1415926535898033, 0.3, 1},
      {"beyond the west edge", -3.2, 0.3, 2},
      {"-100° belongs to lobe 2", -1.745329252, 0.3, 2},
      {"west of -100°", -1.7453292521, 0.3, 1},
      {"the equator is north", 0.5, 0.0, 0},
      {"20° opens lobe 3", 0.34906585, -0.3, 3},
      {"140° opens lobe 4", 2.44346095279, -0.3, 4},
      {"short of 140°", 2.4434609527, -0.3, 3},
      {"-70° belongs to lobe 5", -1.2217304764, -0.3, 5},
      {"west of -70°", -1.2217304765, -0.3, 4},
      {"beyond π, south", 3.2, -0.3, 5},
      {"beyond -π, south", -3.2, -0.3, 5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Kprj_Point out;
    ASSERT_EQ(ConvertOne(built.r, true, {c.lon, c.lat}, out), "");
    const Kprj_Point expected = Through(MollweideLobe(c.lobe, r), {c.lon, c.lat});
    EXPECT_NEAR(out.x, expected.x, 1e-4);
    EXPECT_NEAR(out.y, expected.y, 1e-4);
  }

  // The inverse: back into the lobes, or stopped in the interruptions and
  // beyond the outline.
  const std::string prefix =
      "kprj_InterruptedMollweideToLL 371 In interrupted area in Interrupted Mollweide inverse transformation, point # "
      "0:  ";
  struct Back {
    const char *what;
    double lon, lat;  // through lobe `lobe` forward, or (x, y) over R when lobe < 0
    int lobe;
    bool stops;
  } backs[] = {
      {"lobe 0", 1.2, 0.4, 0, false},
      {"lobe 1 east", 2.5, 0.4, 1, false},
      {"lobe 1 west", -2.5, 0.4, 1, false},
      {"lobe 2", -0.5, 0.4, 2, false},
      {"lobe 3", 2.0, -0.4, 3, false},
      {"lobe 4", -2.0, -0.4, 4, false},
      {"lobe 5", 0.2, -0.4, 5, false},
      {"lobe 0 west of its bounds", 0.2, 1.2, 0, true},
      {"lobe 2 east of its bounds", 0.5, 1.2, 2, true},
      {"lobe 3 east of its bounds", 2.6, -1.2, 3, true},
      {"above the outline", 0.0, 1.5, -1, true},
      {"below the outline", 0.0, -1.5, -1, true},
  };
  for (const Back &b : backs) {
    SCOPED_TRACE(b.what);
    const Kprj_Point xy =
        b.lobe < 0 ? Kprj_Point{b.lon * r, b.lat * r} : Through(MollweideLobe(b.lobe, r), {b.lon, b.lat});
    Kprj_Point back;
    const std::string report = ConvertOne(built.r, false, xy, back);
    if (b.stops) {
      EXPECT_EQ(report, prefix + Format("%f, %f", xy.x, xy.y));
      continue;
    }
    EXPECT_EQ(report, "");
    EXPECT_NEAR(back.x, b.lon, 1e-9);
    EXPECT_NEAR(back.y, b.lat, 1e-9);
  }
}

// At the poles the Newton steps converge on the double root and the
// longitude difference is taken as 0: every pole point lies on its lobe's
// central meridian (Mollweide: the false easting).
TEST_F(PseudoCylindricalTest, PolesConverge) {
  const double r = 6371000.0, root2 = 1.4142135623731;
  struct Case {
    const char *what;
    int32_t number;
    double lon, lat;
    double x, y;      // over R, without the false origin
    double meridian;  // of the inverse
  } cases[] = {
      {"Mollweide north", 28, 1.0, kHalfPi, 0, root2, 40 * kDeg},
      {"Mollweide south", 28, -2.5, -kHalfPi, 0, -root2, 40 * kDeg},
      {"Mollweide within 1e-10 of the pole", 28, 2.0, kHalfPi - 5e-11, 0, root2, 40 * kDeg},
      {"Goode lobe 0", 27, -2.0, kHalfPi, kGoodeCentral[0], root2 - kGoodeShift, kGoodeCentral[0]},
      {"Goode lobe 2", 27, 1.0, kHalfPi, kGoodeCentral[2], root2 - kGoodeShift, kGoodeCentral[2]},
      {"Goode lobe 6", 27, -3.0, -kHalfPi, kGoodeCentral[6], kGoodeShift - root2, kGoodeCentral[6]},
      {"Goode lobe 7", 27, -1.0, -kHalfPi, kGoodeCentral[7], kGoodeShift - root2, kGoodeCentral[7]},
      {"Goode lobe 10", 27, 0.5, -kHalfPi, kGoodeCentral[10], kGoodeShift - root2, kGoodeCentral[10]},
      {"Goode lobe 11", 27, 2.0, -kHalfPi, kGoodeCentral[11], kGoodeShift - root2, kGoodeCentral[11]},
      {"interrupted Mollweide lobe 0", 29, 1.0, kHalfPi, kMollweideOffset[0], root2, kMollweideCentral[0]},
      {"interrupted Mollweide lobe 5", 29, -0.5, -kHalfPi, kMollweideOffset[5], -root2, kMollweideCentral[5]},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const bool central = c.number == 28;
    Params params(KPRJ_INTERNAL, c.number, central ? Central(40, 1000, 2000) : std::vector<double>{}, r, r);
    Built built(params);
    ASSERT_TRUE(built.r);
    const double fe = central ? 1000 : 0, fn = central ? 2000 : 0;
    Kprj_Point out;
    ASSERT_EQ(ConvertOne(built.r, true, {c.lon, c.lat}, out), "");
    EXPECT_EQ(out.x, fe + c.x * r);
    EXPECT_NEAR(out.y, fn + c.y * r, 1e-9 * r);
    // Back to the pole, on the lobe's meridian.
    Kprj_Point back;
    EXPECT_EQ(ConvertOne(built.r, false, out, back), "");
    EXPECT_NEAR(back.y, c.lat < 0 ? -kHalfPi : kHalfPi, 1e-12);
    EXPECT_NEAR(back.x, c.meridian, 1e-12);
  }

  // Mollweide's inverse keeps the pole lines at their poles.
  Params params(KPRJ_INTERNAL, 28, Central(40, 1000, 2000), r, r);
  Built built(params);
  ReportHolder err;
  const auto poles =
      Convert(built.r, false, {{1000, 2000 + root2 * r}, {1000, 2000 - root2 * r}, {1000, 2000 + 2 * r}}, err);
  EXPECT_FALSE(err);
  EXPECT_NEAR(poles[0].y, kHalfPi, 1e-9);
  EXPECT_NEAR(poles[1].y, -kHalfPi, 1e-9);
  EXPECT_NEAR(poles[2].y, kHalfPi, 1e-9);
  EXPECT_NEAR(poles[0].x, 40 * kDeg, 1e-12);
}

// A latitude no Newton step settles (an infinite one) stops the forward
// call at that point with a report naming it.
TEST_F(PseudoCylindricalTest, IterationReports) {
  struct Case {
    int32_t number;
    std::string report;
  } cases[] = {
      {28, "kprj_MollweideFromLL 218 Iteration failed to converge in Mollweide forward transformation, point # 1:  "},
      {27,
       "kprj_InterruptedGoodeFromLL 280 Too many iterations for Interrupted Goode Homolosine forward "
       "transformation, point # 1:  "},
      {29,
       "kprj_InterruptedMollweideFromLL 259 Iteration failed to converge in Interrupted Mollweide forward "
       "transformation, point # 1:  "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.number);
    Params params(KPRJ_INTERNAL, c.number, Central(0, 0, 0));
    Built built(params);
    ASSERT_TRUE(built.r);
    ReportHolder err;
    const auto out = Convert(built.r, true, {{0.3, 0.8}, {0.25, INFINITY}, {5.0, 6.0}}, err);
    EXPECT_EQ(err.Root(), c.report + "0.250000, inf");
    EXPECT_NE(out[0].x, 0.3);
    EXPECT_EQ(out[2].x, 5.0);
    EXPECT_EQ(out[2].y, 6.0);
  }
}

TEST_F(PseudoCylindricalTest, HammerOutline) {
  const double r = 6371000.0;
  Params params(KPRJ_INTERNAL, 30, Central(10, 100, 200), r, r);
  Built built(params);
  ASSERT_TRUE(built.r);
  ReportHolder err;
  const auto out =
      Convert(built.r, false, {{100 + 4.1 * r, 200}, {100, 200 + 2.1 * r}, {100 + 0.5 * r, 200 + 0.5 * r}}, err);
  EXPECT_FALSE(err);
  EXPECT_TRUE(IsNaNPoint(out[0]));
  EXPECT_TRUE(IsNaNPoint(out[1]));
  const Kprj_Point expected = Through(ScaledHammer(10, 100, 200, r), {100 + 0.5 * r, 200 + 0.5 * r}, false);
  EXPECT_NEAR(out[2].x, expected.x, 1e-9);
  EXPECT_NEAR(out[2].y, expected.y, 1e-9);
}

namespace {

const CommonReports kCommon[] = {
    {27, "InterruptedGoode", &kprj_InterruptedGoodeInit, 0, 126, 0, 196, 337, 3, 508, 559, 0},
    {28, "Mollweide", &kprj_MollweideInit, 8, 102, 106, 178, 273, 3, 350, 401, 418},
    {29, "InterruptedMollweide", &kprj_InterruptedMollweideInit, 0, 119, 0, 197, 309, 3, 403, 454, 0},
    {30, "Hammer", &kprj_HammerInit, 8, 100, 104, 175, 244, 3, 308, 359, 376},
    {33, "OblatedEqualArea", &kprj_OblatedEqualAreaInit, 9, 108, 112, 211, 318, 3, 401, 452, 469},
};

}  // namespace

// The checks every operation makes, with the numbers of its own report
// sites, and the same operations with no report slot at all.
TEST_F(PseudoCylindricalTest, CommonReportsAndNullSlots) {
  for (const CommonReports &c : kCommon) ExpectCommonReports(c);
}

// A stop with no report slot still ends the call at the failing point.
TEST_F(PseudoCylindricalTest, StopsWithoutASlot) {
  const double r = 6371000.0;
  for (const int32_t number : {27, 28, 29}) {
    SCOPED_TRACE(number);
    Params params(KPRJ_INTERNAL, number, Central(0, 0, 0), r, r);
    Built built(params);
    ASSERT_TRUE(built.r);
    std::vector<Kprj_Point> points = {{0.3, 0.8}, {0.25, INFINITY}, {5.0, 6.0}};
    built.r->fromLL(points.data(), built.r->parameters, points.data(), 3, nullptr);
    EXPECT_EQ(points[2].x, 5.0);
    EXPECT_NE(points[0].x, 0.3);
  }
  Params params(KPRJ_INTERNAL, 27, {}, r, r);
  Built built(params);
  std::vector<Kprj_Point> points = {{0.1 * r, 0.1 * r}, {-0.75 * r, 0.5 * r}, {5.0, 6.0}};
  built.r->toLL(points.data(), built.r->parameters, points.data(), 3, nullptr);
  EXPECT_NEAR(points[0].x, (0.1 - kGoodeCentral[3]) / std::cos(0.1) + kGoodeCentral[3], 1e-12);
  EXPECT_EQ(points[2].x, 5.0);
}

TEST_F(PseudoCylindricalTest, ComparedEntries) {
  struct Case {
    const char *what;
    int32_t number;
    int index;  // changed entry, -1: the spheroid
    int32_t equal;
  } cases[] = {
      {"Mollweide 4", 28, 4, 0},
      {"Mollweide 6", 28, 6, 0},
      {"Mollweide 7", 28, 7, 0},
      {"Mollweide 5 not compared", 28, 5, 1},
      {"Mollweide spheroid", 28, -1, 0},
      {"Hammer 4", 30, 4, 0},
      {"Hammer 2 not compared", 30, 2, 1},
      {"Hammer spheroid", 30, -1, 0},
      {"oblated 2", 33, 2, 0},
      {"oblated 3", 33, 3, 0},
      {"oblated 5", 33, 5, 0},
      {"oblated 8", 33, 8, 0},
      {"oblated 1 not compared", 33, 1, 1},
      {"Goode: any entries", 27, 3, 1},
      {"Goode spheroid", 27, -1, 0},
      {"interrupted Mollweide: any entries", 29, 0, 1},
      {"interrupted Mollweide spheroid", 29, -1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<double> v = {0, 0, 1, 2, 0.1, 0.2, 3, 4, 0.3};
    Params a(KPRJ_INTERNAL, c.number, v);
    Params b(KPRJ_INTERNAL, c.number, v, c.index < 0 ? 6378206.4 : kWgsA, c.index < 0 ? 6356583.8 : kWgsB);
    if (c.index >= 0) b.Set(c.index, v[c.index] + 0.5);
    ExpectCompared(a, b, c.equal);
  }
  // Records of another projection number never compare equal.
  Params moll(KPRJ_INTERNAL, 28, Central(0, 0, 0)), hammer(KPRJ_INTERNAL, 30, Central(0, 0, 0)),
      goode(KPRJ_INTERNAL, 27, {}), im(KPRJ_INTERNAL, 29, {});
  ReportHolder err;
  EXPECT_EQ(kprj_MollweideProParametersEqual(moll.p, hammer.p, &err), 0);
  EXPECT_EQ(kprj_InterruptedGoodeProParametersEqual(goode.p, im.p, &err), 0);
  EXPECT_EQ(kprj_InterruptedGoodeProParametersEqual(goode.p, goode.p, &err), 1);
  EXPECT_FALSE(err);
}
