// The conics: Albers (3), Lambert conformal with two parallels (4),
// equidistant (8) and Lambert conformal with one parallel and a scale (67),
// side by side with PROJ's aea, lcc and eqdc, and their own refusals, pole
// handling, stops and comparison rules.
#include "native_projection_test_support.h"

using namespace native_projection_test;

namespace {

constexpr double kHalfPi = kPi / 2.0;

// Entries 2 to 7 (and the mode, 8) from degrees.
std::vector<double> Conic(double lat1, double lat2, double lon0, double lat0, double fe, double fn, double mode = -1) {
  // Angles go in as degrees and are stored as radians; the false easting and northing pass
  // unchanged. Without a mode the result has 8 entries, which projections 3 and 4 accept;
  // projection 8 needs the ninth, so its cases must pass 0 or 1.
  std::vector<double> v = {0, 0, lat1 * kDeg, lat2 * kDeg, lon0 * kDeg, lat0 * kDeg, fe, fn};
  if (mode >= 0) v.push_back(mode);
  return v;
}

// Projection 67's entries 2 to 6.
std::vector<double> LambertSSP(double lat0, double lon0, double k0, double fe, double fn) {
  // The latitude comes before the longitude here, the reverse of entries 4 and 5 in Conic. The
  // scale is a plain ratio and is not converted.
  return {0, 0, lat0 * kDeg, lon0 * kDeg, k0, fe, fn};
}

// Angles are in degrees. The area lists west, east, south and north bounds, also in degrees.
struct Cone {
  double lat1, lat2, lon0, lat0, fe, fn;
  proj_harness::Area area;
};

// Each area reaches 30 degrees either side of its central meridian; the last one starts exactly at
// -180, so none crosses the antimeridian. The third cone opens south, which gives the negative
// cone constant its own coverage.
const Cone kCones[] = {
    {29.5, 45.5, -96, 23, 0, 0, {-126, -66, 20, 55}},
    {33, 45, 10, 40, 500000, 200000, {-20, 40, 25, 65}},
    {-20, -40, 135, -30, 1000, 10000000, {105, 165, -50, -10}},
    {60, 60, -150, 50, -3000, 0, {-180, -120, 45, 75}},  // one parallel
};

std::string ConicDefinition(const char *proj, const Cone &c) {
  // PROJ reads degrees, so the values go in unconverted, unlike in Conic. Seventeen significant
  // digits let each double survive the trip through text exactly; fewer could show up as a false
  // difference between the two libraries.
  return Format("+proj=%s +lat_1=%.17g +lat_2=%.17g +lon_0=%.17g +lat_0=%.17g +x_0=%.17g +y_0=%.17g", proj, c.lat1,
                c.lat2, c.lon0, c.lat0, c.fe, c.fn);
}

class ConicTest : public ::testing::Test {
 protected:
  PrintedReports printed;
};

}  // namespace

// Every figure meets every cone in five set-ups: Albers, Lambert, the equidistant conic in both
// modes, and projection 67. The cases are gathered first and run together at the end.
TEST_F(ConicTest, AgreeWithPROJ) {
  std::vector<HarnessCase> cases;
  for (const Figure &f : kFigures)
    for (const Cone &c : kCones) {
      const auto v = Conic(c.lat1, c.lat2, c.lon0, c.lat0, c.fe, c.fn);
      cases.push_back({"Albers", f, 3, v, ConicDefinition("aea", c), c.area});
      cases.push_back({"Lambert", f, 4, v, ConicDefinition("lcc", c), c.area});
      cases.push_back({"equidistant, two", f, 8, Conic(c.lat1, c.lat2, c.lon0, c.lat0, c.fe, c.fn, 1),
                       ConicDefinition("eqdc", c), c.area});
      // Mode 0: one parallel, the second entry ignored.
      Cone one = c;
      // PROJ has no mode entry, so one parallel is expressed by giving it the same latitude twice.
      // Our side gets 70 degrees as its second parallel, so the results would part if mode 0 ever
      // used that entry.
      one.lat2 = one.lat1;
      cases.push_back({"equidistant, one", f, 8, Conic(c.lat1, 70.0, c.lon0, c.lat0, c.fe, c.fn, 0),
                       ConicDefinition("eqdc", one), c.area});
      // The one parallel is also the latitude of origin, so c.lat1 serves as both lat_1 and lat_0
      // for PROJ, and the cone's own lat0 and lat2 play no part. The scale must be the same number
      // in both the parameter list and the text.
      cases.push_back({"Lambert SSP", f, 67, LambertSSP(c.lat1, c.lon0, 0.99987742, c.fe, c.fn),
                       Format("+proj=lcc +lat_1=%.17g +lat_0=%.17g +lon_0=%.17g +k_0=0.99987742 +x_0=%.17g +y_0=%.17g",
                              c.lat1, c.lat1, c.lon0, c.fe, c.fn),
                       c.area});
    }
  RunHarnessCases(cases, 3);
}

TEST_F(ConicTest, ParallelsAndInitialiserRefusals) {
  // The values are raw radians. Parallels at 0.5 and -0.5 would give a cone constant of 0, which
  // is no cone, and projection 8 refuses them even in mode 0, where the second parallel is
  // otherwise ignored. The short lists sit one entry below the minimum: 8 for Albers, 9 for the
  // equidistant conic and 7 for projection 67. Code 84 comes when either the origin latitude or
  // the scale is 0, not just when both are.
  struct Case {
    const char *what;
    int32_t number;
    std::vector<double> values;
    std::string expected;  // the initialiser's report, empty for success
  } cases[] = {
      {"Albers opposite",
       3,
       {0, 0, 0.5, -0.5, 0, 0, 0, 0},
       "kprj_AlbersConicalEqualAreaInit 4 Equal latitudes for st. parallels on opposite sides of equator"},
      {"Lambert opposite",
       4,
       {0, 0, 0.5, -0.5, 0, 0, 0, 0},
       "kprj_LambertConformalConicInit 4 Equal latitudes for st. parallels on opposite sides of equator"},
      {"equidistant opposite, mode 0",
       8,
       {0, 0, 0.5, -0.5, 0, 0, 0, 0, 0},
       "kprj_EquidistantConicInit 4 Equal latitudes for st. parallels on opposite sides of equator"},
      {"equidistant with 8 entries",
       8,
       {0, 0, 0.5, 0.6, 0, 0, 0, 0},
       "kprj_EquidistantConicInit 2 Insufficient projection parameters"},
      {"Albers with 7 entries",
       3,
       {0, 0, 0.5, 0.6, 0, 0, 0},
       "kprj_AlbersConicalEqualAreaInit 2 Insufficient projection parameters"},
      {"SSP origin and scale 0",
       67,
       {0, 0, 0, 0.1, 0, 0, 0},
       "kprj_LambertConformalConicSSPInit 84 Invalid projection parameters. Latitude of natural origin and scale both "
       "cannot be 0"},
      {"SSP origin 0 alone",
       67,
       {0, 0, 0, 0.1, 1, 0, 0},
       "kprj_LambertConformalConicSSPInit 84 Invalid projection parameters. Latitude of natural origin and scale both "
       "cannot be 0"},
      {"SSP scale 0 alone",
       67,
       {0, 0, 0.5, 0.1, 0, 0, 0},
       "kprj_LambertConformalConicSSPInit 84 Invalid projection parameters. Latitude of natural origin and scale both "
       "cannot be 0"},
      {"SSP with 6 entries",
       67,
       {0, 0, 0.5, 0.1, 1, 0},
       "kprj_LambertConformalConicSSPInit 81 Insufficient projection parameters"},
      {"SSP minimum", 67, {0, 0, 0.5, 0.1, 1, 0, 0}, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ExpectInit(Params(KPRJ_INTERNAL, c.number, c.values), c.expected);
  }
  ReportHolder err;
  EXPECT_EQ(kprj_LambertConformalConicSSPInit(nullptr, nullptr, &err), nullptr);
  EXPECT_EQ(err.Root(), "kprj_LambertConformalConicSSPInit 79 Invalid projection parameters");

  // Equal parallels make a cone of n = sin φ1.
  Params albers(KPRJ_INTERNAL, 3, {0, 0, 0.5, 0.5, 0, 0.4, 0, 0}),
      lambert(KPRJ_INTERNAL, 4, {0, 0, 0.5, 0.5, 0, 0.4, 0, 0});
  Built a(albers), l(lambert);
  ASSERT_TRUE(a.r);
  ASSERT_TRUE(l.r);
  // The cone constant is read by its position in the parameter block, slot 9 for Albers and slot 8
  // for Lambert, so a change of either layout must be carried over here. For Lambert the usual
  // quotient of logarithms would be 0/0 with equal parallels, hence the check that sin 0.5, about
  // 0.479, comes out.
  EXPECT_DOUBLE_EQ(static_cast<const double *>(a.r->parameters)[9], std::sin(0.5));
  EXPECT_DOUBLE_EQ(static_cast<const double *>(l.r->parameters)[8], std::sin(0.5));
}

TEST_F(ConicTest, PolesOfTheTwoLambertForms) {
  Params four(KPRJ_INTERNAL, 4, Conic(33, 45, 10, 40, 100, 200));
  Built lambert(four);
  ASSERT_TRUE(lambert.r);
  // Slot 10 holds the radius from the apex to the parallel of origin. The near pole is the apex,
  // with radius 0, so it must land at the false easting 100 and at the false northing 200 plus
  // this radius.
  const double rho0 = static_cast<const double *>(lambert.r->parameters)[10];
  ReportHolder err;
  // The far pole: (NaN, NaN), and the next point is converted.
  const auto out = Convert(lambert.r, true, {{10 * kDeg, -kHalfPi}, {10 * kDeg, kHalfPi}, {12 * kDeg, 0.7}}, err);
  EXPECT_FALSE(err);
  EXPECT_TRUE(IsNaNPoint(out[0]));
  EXPECT_NEAR(out[1].x, 100.0, 1e-9);
  EXPECT_NEAR(out[1].y, 200.0 + rho0, 1e-6);
  EXPECT_NE(out[2].x, 12 * kDeg);

  // Projection 67 stops at the far pole and leaves it and what follows.
  Params ssp(KPRJ_INTERNAL, 67, LambertSSP(40, 10, 0.9999, 100, 200));
  Built lambertSSP(ssp);
  ASSERT_TRUE(lambertSSP.r);
  const auto stopped = Convert(lambertSSP.r, true, {{12 * kDeg, 0.7}, {10 * kDeg, -kHalfPi}, {11 * kDeg, 0.6}}, err);
  EXPECT_EQ(err.Root(), "kprj_LambertConformalConicSSPFromLL 242 Point cannot be projected");
  // A changed x shows that the point was converted; the two after it must still hold their input
  // radians.
  EXPECT_NE(stopped[0].x, 12 * kDeg);
  EXPECT_EQ(stopped[1].x, 10 * kDeg);
  EXPECT_EQ(stopped[1].y, -kHalfPi);
  EXPECT_EQ(stopped[2].x, 11 * kDeg);

  // A cone opening south: the apex's inverse is the south pole.
  Params southern(KPRJ_INTERNAL, 4, Conic(-20, -40, 135, -30, 1000, 5000));
  Built south(southern);
  // On a cone opening south this radius is negative, so adding it to the false northing 5000 puts
  // the apex below the origin. The angle is undefined at the apex, and the longitude returned is
  // the central meridian, 135 degrees.
  const double southRho0 = static_cast<const double *>(south.r->parameters)[10];
  const auto apex = Convert(south.r, false, {{1000.0, 5000.0 + southRho0}}, err).at(0);
  EXPECT_FALSE(err);
  EXPECT_EQ(apex.y, -kHalfPi);
  EXPECT_DOUBLE_EQ(apex.x, 135 * kDeg);
}

TEST_F(ConicTest, AlbersBeyondThePoleCircle) {
  for (const Figure &f : {kWgs84, kClarke1866}) {
    SCOPED_TRACE(f.name);
    Params params(KPRJ_INTERNAL, 3, Conic(29.5, 45.5, -96, 23, 0, 0), f.a, f.b);
    Built built(params);
    ASSERT_TRUE(built.r);
    // Slot 11 is the origin's radius in the Albers block, against slot 10 in the Lambert one.
    // Albers draws the pole as an arc and not as a point, so positions nearer the apex than that
    // arc match no latitude. The second point is about 1118 m from the apex, well inside, and both
    // must give exactly the pole.
    const double rho0 = static_cast<const double *>(built.r->parameters)[11];
    ReportHolder err;
    // The apex and a point beside it lie inside the pole's circle.
    const auto out = Convert(built.r, false, {{0.0, rho0}, {1000.0, rho0 + 500.0}}, err);
    EXPECT_FALSE(err);
    EXPECT_EQ(out[0].y, kHalfPi);
    EXPECT_EQ(out[1].y, kHalfPi);
  }
  // On a sphere q = 2 sin φ and the inverse goes through asin(q / 2).
  Params sphere(KPRJ_INTERNAL, 3, Conic(29.5, 45.5, -96, 23, 0, 0), 6371000.0, 6371000.0);
  Built built(sphere);
  ReportHolder err;
  const auto there = Convert(built.r, true, {{-90 * kDeg, 50 * kDeg}}, err);
  const auto back = Convert(built.r, false, there, err).at(0);
  EXPECT_NEAR(back.y, 50 * kDeg, 1e-14);
  EXPECT_NEAR(back.x, -90 * kDeg, 1e-14);
}

// An infinite easting, on which the latitude function cannot settle.
TEST_F(ConicTest, LatitudeFunctionFailureStopsWithTheLatitudeWritten) {
  Params params(KPRJ_INTERNAL, 8, Conic(20, 60, 0, 30, 0, 0, 1));
  Built built(params);
  ASSERT_TRUE(built.r);
  ReportHolder err;
  // The bad point sits between two good ones, to show that the first is converted and the last
  // left alone.
  const auto out = Convert(built.r, false, {{1000.0, 2000.0}, {-HUGE_VAL, 0.0}, {3000.0, 4000.0}}, err);
  ExpectLatitudeFailure(err, "kprj_EquidistantConicToLL 4 Error returned from kprj_Phi3", "kprj_Phi3");
  EXPECT_NE(out[0].x, 1000.0);
  // This holds for a NaN too: it only shows that the latitude was overwritten before the stop. The
  // easting still has its input value, so a failed point is left half converted.
  EXPECT_NE(out[1].y, 0.0);
  EXPECT_EQ(out[1].x, -INFINITY);
  EXPECT_EQ(out[2].x, 3000.0);
  EXPECT_EQ(out[2].y, 4000.0);
}

// Each case names one entry to alter and whether the two records must still compare equal. The
// lists for projection 67 carry an eighth entry beyond the seven it needs, so that there is an
// entry 7 to change.
TEST_F(ConicTest, ComparisonRules) {
  struct Case {
    const char *what;
    int32_t number;
    std::vector<double> values;
    int index;
    int32_t equal;
  } cases[] = {
      {"Albers 2", 3, Conic(20, 50, 0, 30, 0, 0), 2, 0},
      {"Albers 3", 3, Conic(20, 50, 0, 30, 0, 0), 3, 0},
      {"Lambert 7", 4, Conic(20, 50, 0, 30, 0, 0), 7, 0},
      {"Lambert 1 not compared", 4, Conic(20, 50, 0, 30, 0, 0), 1, 1},
      {"equidistant mode 0 ignores 3", 8, Conic(20, 50, 0, 30, 0, 0, 0), 3, 1},
      {"equidistant mode 1 compares 3", 8, Conic(20, 50, 0, 30, 0, 0, 1), 3, 0},
      {"equidistant compares 2", 8, Conic(20, 50, 0, 30, 0, 0, 0), 2, 0},
      {"equidistant compares the mode", 8, Conic(20, 50, 0, 30, 0, 0, 0), 8, 0},
      {"SSP 6", 67, {0, 0, 0.5, 0.1, 1, 0, 0, 0}, 6, 0},
      {"SSP 7 not compared", 67, {0, 0, 0.5, 0.1, 1, 0, 0, 0}, 7, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Params a(KPRJ_INTERNAL, c.number, c.values), b(KPRJ_INTERNAL, c.number, c.values);
    // Only b changes. A quarter is about 14 degrees for an angle, and it turns mode 0 into 0.25,
    // so a compared entry differs by far more than rounding.
    b.Set(c.index, b.p->proParams.data[c.index] + 0.25);
    ExpectCompared(a, b, c.equal);
  }
}

// Projection 67 converts to the plane under its own name, but its comparison, copy and inverse
// report under the names of projection 4. A report with one of those names therefore does not tell
// which of the two projections was in use.
TEST_F(ConicTest, LambertSSPReportsUnderProjectionFourNames) {
  Params a(KPRJ_INTERNAL, 67, LambertSSP(40, 10, 0.9999, 0, 0)), shortRecord(KPRJ_INTERNAL, 67, {0, 0, 0.5, 0.1, 1, 0});
  Params otherFigure(KPRJ_INTERNAL, 67, LambertSSP(40, 10, 0.9999, 0, 0), 6378206.4, 6356583.8);
  Built built(a);
  ASSERT_TRUE(built.r);
  const Kprj_MapProjection *r = built.r;
  ReportHolder err;
  EXPECT_EQ(r->proParametersEqual(nullptr, a.p, &err), 0);
  EXPECT_EQ(err.Root(), "kprj_LambertConformalConicProParametersEqual 416 Invalid input parameters");
  EXPECT_EQ(r->proParametersEqual(a.p, shortRecord.p, &err), 0);
  EXPECT_EQ(err.Root(), "kprj_LambertConformalConicProParametersEqual 429 Too few parameters in input param array");
  // Different axes make the records unequal without a report, unlike a null or a short record,
  // which return 0 with one. Callers must look at the report to tell the two apart.
  EXPECT_EQ(r->proParametersEqual(a.p, otherFigure.p, &err), 0);
  EXPECT_FALSE(err);
  EXPECT_EQ(r->proParametersEqual(a.p, a.p, &err), 1);

  Kprj_Point p{0, 0};
  r->fromLL(&p, nullptr, &p, 1, &err);
  EXPECT_EQ(err.Root(), "kprj_LambertConformalConicSSPFromLL 213 Invalid input parameters");
  r->fromLL(&p, r->parameters, nullptr, 1, &err);
  EXPECT_EQ(err.Root(), "kprj_LambertConformalConicSSPFromLL 215 Invalid input projected points");
  r->toLL(nullptr, r->parameters, &p, 1, &err);
  EXPECT_EQ(err.Root(), "kprj_LambertConformalConicToLL 297 Invalid input projected points");
  void *target = kprj_ParametersCreate(8, nullptr);
  // A refused copy hands the target back, so the caller still owns it.
  EXPECT_EQ(r->copyParameters(nullptr, target, &err), target);
  EXPECT_EQ(err.Root(), "kprj_LambertConformalConicCopyParameters 367 Invalid input parameters");
  // From here on only the returned pointer is used and freed. Freeing target as well would risk
  // releasing the same block twice.
  void *copy = r->copyParameters(r->parameters, target, &err);
  EXPECT_FALSE(err);
  // Eleven doubles are compared byte for byte, so the copy must be exact and not just close.
  EXPECT_EQ(std::memcmp(copy, r->parameters, 11 * sizeof(double)), 0);
  kprj_ParametersFree(&copy);

  // The equidistant conic's copy reports under its short name.
  Params eqdc(KPRJ_INTERNAL, 8, Conic(20, 50, 0, 30, 0, 0, 0));
  Built equidistant(eqdc);
  ASSERT_TRUE(equidistant.r);
  equidistant.r->copyParameters(nullptr, nullptr, &err);
  EXPECT_EQ(err.Root(), "kprj_EquidistantCopyParameters 1 Invalid input parameters");
}
