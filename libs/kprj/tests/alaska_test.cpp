// Alaska Conformal (26) side by side with PROJ's alsk over Alaska, its
// fixed centre and eccentricity, the inverse's iteration limit and its
// comparison.
#include "oblique_test_support.h"

using namespace oblique_test;

namespace {

std::vector<double> Alaska(double fe, double fn) { return {0, 0, 0, 0, 0, 0, fe, fn}; }

class AlaskaTest : public ::testing::Test {
 protected:
  PrintedReports printed;
};

}  // namespace

TEST_F(AlaskaTest, AgreesWithPROJOverAlaska) {
  // PROJ fixes e² at 0.00676866 and the projection at 0.006768657997291094:
  // the difference stays below a centimetre and 2e-9 rad over the state.
  std::vector<HarnessCase> cases;
  for (const auto &offsets : {std::pair{0.0, 0.0}, std::pair{500000.0, -300000.0}}) {
    HarnessCase c{"Alaska Conformal",
                  kClarke1866,
                  26,
                  Alaska(offsets.first, offsets.second),
                  Format("+proj=alsk +x_0=%.17g +y_0=%.17g", offsets.first, offsets.second),
                  {-170, -130, 52, 72}};
    c.forwardMetres = 1e-2;
    c.inverseRadians = 2e-9;
    cases.push_back(c);
    c.what = "Alaska Conformal, Aleutians";
    c.area = {-179.5, -160, 51, 56};
    cases.push_back(c);
  }
  RunHarnessCases(cases, 26);
}

TEST_F(AlaskaTest, CentreAndEccentricity) {
  Params params(KPRJ_INTERNAL, 26, Alaska(1000, 2000), 6378206.4, 6356583.8);
  Built built(params);
  ASSERT_TRUE(built.r) << built.err.Joined();
  ReportHolder err;
  // The centre maps to the false origin and back through the ρ = 0 branch.
  const auto centre = Convert(built.r, true, {{-152 * kDeg, 64 * kDeg}}, err).at(0);
  EXPECT_FALSE(err);
  EXPECT_NEAR(centre.x, 1000, 1e-6);
  EXPECT_NEAR(centre.y, 2000, 1e-6);
  const auto back = Convert(built.r, false, {{1000, 2000}}, err).at(0);
  EXPECT_FALSE(err);
  EXPECT_DOUBLE_EQ(back.x, -152 * kDeg);
  EXPECT_DOUBLE_EQ(back.y, 64 * kDeg);

  // Only a is read from the spheroid: any flattening, even a sphere, gives
  // the same points for the same a.
  const std::vector<Kprj_Point> points = {{-150 * kDeg, 61 * kDeg}, {-165 * kDeg, 55 * kDeg}, {-141 * kDeg, 70 * kDeg}};
  const auto expected = Convert(built.r, true, points, err);
  for (const double b : {6378206.4, 6356752.3, 6300000.0}) {
    SCOPED_TRACE(b);
    Params other(KPRJ_INTERNAL, 26, Alaska(1000, 2000), 6378206.4, b);
    Built o(other);
    ASSERT_TRUE(o.r);
    const auto out = Convert(o.r, true, points, err);
    EXPECT_FALSE(err);
    for (size_t i = 0; i < points.size(); ++i) {
      EXPECT_EQ(out[i].x, expected[i].x);
      EXPECT_EQ(out[i].y, expected[i].y);
    }
  }
  ExpectCopyConvertsAlike(built.r, points);

  // A larger a scales the offsets from the origin.
  Params larger(KPRJ_INTERNAL, 26, Alaska(0, 0), 2 * 6378206.4, 2 * 6356583.8);
  Params base(KPRJ_INTERNAL, 26, Alaska(0, 0), 6378206.4, 6356583.8);
  Built l(larger), s(base);
  const auto big = Convert(l.r, true, points, err), small = Convert(s.r, true, points, err);
  for (size_t i = 0; i < points.size(); ++i) {
    EXPECT_NEAR(big[i].x, 2 * small[i].x, 1e-6);
    EXPECT_NEAR(big[i].y, 2 * small[i].y, 1e-6);
  }
}

TEST_F(AlaskaTest, InverseIterationLimit) {
  Params params(KPRJ_INTERNAL, 26, Alaska(0, 0), 6378206.4, 6356583.8);
  Built built(params);
  ASSERT_TRUE(built.r);
  const double a = 6378206.4;
  // Newton's steps from w shrink a far point by about 5/6 a step while the
  // sixth power leads: a thousand radii out needs more than 20 steps, the
  // state's corners far fewer.
  struct Case {
    double x, y;
    bool settles;
  } cases[] = {{0.5 * a, 0.3 * a, true},
               {-0.6 * a, -0.4 * a, true},
               {1000 * a, 0, false},
               {0, -1000 * a, false},
               {-2000 * a, 500 * a, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x / a << ", " << c.y / a);
    ReportHolder err;
    const auto out = Convert(built.r, false, {{1.0, 2.0}, {c.x, c.y}, {3.0, 4.0}}, err);
    EXPECT_NE(out[0].x, 1.0);
    if (c.settles) {
      EXPECT_FALSE(err);
      EXPECT_NE(out[2].x, 3.0);
      const auto there = Convert(built.r, true, {out[1]}, err).at(0);
      EXPECT_NEAR(there.x, c.x, 1e-3);
      EXPECT_NEAR(there.y, c.y, 1e-3);
    } else {
      EXPECT_EQ(err.Root(), Format("kprj_AlaskaConformalToLL 4 Too many iterations for Alaska Conformal inverse "
                                   "transformation, point # 1:  %lf, %lf",
                                   c.x, c.y));
      EXPECT_EQ(out[2].x, 3.0);
      EXPECT_EQ(out[2].y, 4.0);
    }
  }
}

TEST_F(AlaskaTest, Comparison) {
  struct Case {
    int index;
    int32_t equal;
  } cases[] = {{0, 1}, {2, 1}, {4, 1}, {5, 1}, {6, 0}, {7, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.index);
    Params a(KPRJ_INTERNAL, 26, Alaska(100, 200)), b(KPRJ_INTERNAL, 26, Alaska(100, 200));
    b.Set(c.index, b.p->proParams.data[c.index] + 1.0);
    ReportHolder err;
    EXPECT_EQ(kprj_AlaskaConformalProParametersEqual(a.p, b.p, &err), c.equal);
    EXPECT_FALSE(err);
  }
  Params a(KPRJ_INTERNAL, 26, Alaska(100, 200)), other(KPRJ_INTERNAL, 26, Alaska(100, 200), 6378206.4, 6356583.8);
  ReportHolder err;
  EXPECT_EQ(kprj_AlaskaConformalProParametersEqual(a.p, other.p, &err), 0);
  Params seven(KPRJ_INTERNAL, 26, {0, 0, 0, 0, 0, 0, 100});
  Built refused(seven);
  EXPECT_FALSE(refused.r);
  EXPECT_EQ(refused.err.Lines().at(1), "kprj_AlaskaConformalInit 2 Insufficient projection parameters");
}
