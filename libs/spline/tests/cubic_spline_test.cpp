/*
 * Checks the one-dimensional splines against known results: cubics, lines and quadratics that a
 * boundary kind reproduces, then bad input and copies. Slopes come into being at the first
 * successful query, so a test that reads them through Variant queries a point first. With
 * ZUDIVA_HAVE_GSL defined, periodic and second-derivative ends are also compared with GSL's
 * splines.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "spline/CubicSpline.h"

#ifdef ZUDIVA_HAVE_GSL
#include <gsl/gsl_spline.h>
#endif

using OstraSpline::CubicSpline;
using OstraSpline::CubicSplineConstInterval;
using OstraSpline::CubicSplineVariantInterval;

namespace {

// Exposes the computed slopes.
struct Variant : CubicSplineVariantInterval {
  using CubicSplineVariantInterval::CubicSplineVariantInterval;
  // Valid for i in 0..n-1 after a successful InterpPoint; before that slopes is null.
  double Slope(long i) const { return slopes[i]; }
};

double Cube(double x) { return x * x * x; }

}  // namespace

TEST(CubicSplineNotAKnot, ReproducesCubicsForAnySpacing) {
  struct Case {
    const char* name;
    std::vector<double> x;
    std::vector<double> slopes;
  };
  // Expected slopes are 3x^2 at each knot, such as 3 * 4^2 = 48. Each set has at least the four
  // knots that kind 4 needs.
  const Case cases[] = {
      {"equal", {0, 1, 2, 3}, {0, 3, 12, 27}},
      {"uneven", {0, 1, 2, 4}, {0, 3, 12, 48}},
      {"five", {0, 2, 3, 4, 5}, {0, 12, 27, 48, 75}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> x = c.x, y;
    for (double v : x) y.push_back(Cube(v));
    Variant s(static_cast<int>(x.size()), x.data(), y.data(), 4);
    double v = 0;
    ASSERT_TRUE(s.InterpPoint(1.5, &v));
    EXPECT_NEAR(v, 3.375, 1e-12);
    for (size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(s.Slope(i), c.slopes[i], 1e-12) << i;
    // Everywhere, extrapolation included.
    for (double t = -1.0; t <= x.back() + 1.0; t += 0.37) {
      ASSERT_TRUE(s.InterpPoint(t, &v));
      EXPECT_NEAR(v, Cube(t), 1e-9 * (1 + std::fabs(Cube(t)))) << t;
    }
  }
  // The equally spaced class with the same rule.
  double y[] = {Cube(1), Cube(1.5), Cube(2), Cube(2.5), Cube(3)};
  CubicSplineConstInterval e(5, 1.0, 0.5, y, 4);
  double v = 0;
  ASSERT_TRUE(e.InterpPoint(2.2, &v));
  EXPECT_NEAR(v, Cube(2.2), 1e-12);
}

TEST(CubicSplineClamped, EndSlopesAreEndDifferencesAndLinesStayLines) {
  double x[] = {0, 1, 2};
  double y[] = {0, 1, 2};
  CubicSplineVariantInterval line(3, x, y);  // kind 1 by default
  double v = 0;
  // 5 lies beyond the last knot, so the last interval's cubic is extended; slopes of 1 make it the
  // line itself.
  ASSERT_TRUE(line.InterpPoint(5, &v));
  EXPECT_DOUBLE_EQ(v, 5);
  ASSERT_TRUE(line.InterpPoint(0.25, &v));
  EXPECT_DOUBLE_EQ(v, 0.25);

  double xs[] = {0, 1, 3, 4};
  double ys[] = {1, 3, 2, 5};
  Variant s(4, xs, ys, 1);
  // Needed for its side effect: it solves the slopes read below.
  ASSERT_TRUE(s.InterpPoint(0.5, &v));
  EXPECT_DOUBLE_EQ(s.Slope(0), 2.0);  // (3 - 1) / 1
  EXPECT_DOUBLE_EQ(s.Slope(3), 3.0);  // (5 - 2) / 1
}

TEST(CubicSplineSecondDerivativeEnds, ReproducesQuadratics) {
  // Second divided differences of x^2 are 2 at both ends, which the
  // end condition then holds: the quadratic is reproduced exactly.
  double x[] = {0, 0.5, 2, 3, 4.5};
  double y[5];
  for (int i = 0; i < 5; ++i) y[i] = x[i] * x[i];
  // For the last three knots, 2, 3 and 4.5, the differences are 5 and 7.5 over a half width of
  // 1.25, which gives the end value 2.
  CubicSplineVariantInterval s(5, x, y, 2);
  for (double t = 0; t <= 4.5; t += 0.3) {
    double v = 0;
    ASSERT_TRUE(s.InterpPoint(t, &v));
    EXPECT_NEAR(v, t * t, 1e-12) << t;
  }
}

TEST(CubicSplineConstInterval, SamplesAtKnotsAndStepRules) {
  double y[] = {3, -1, 4, 1, 5, 9};
  CubicSplineConstInterval s(6, 10.0, 2.0, y, 4);
  // i = 5 asks for x = 20, where flooring alone would name an interval past the end.
  for (int i = 0; i < 6; ++i) {
    double v = 0;
    ASSERT_TRUE(s.InterpPoint(10.0 + 2 * i, &v));
    EXPECT_NEAR(v, y[i], 1e-12) << i;
  }
  std::vector<double> xs = {10, 11, 13.5, 20}, vs(4);
  EXPECT_TRUE(s.InterpPoints(4, xs.data(), vs.data()));
  EXPECT_NEAR(vs[3], 9, 1e-12);

  CubicSplineConstInterval zero(6, 0.0, 0.0, y);
  double v = 0;
  EXPECT_FALSE(zero.InterpPoint(1.0, &v));
  // The constructor keeps the sign, so the solve refuses the step. The failure is not remembered:
  // once setCellSize stores 1.0 the same object answers, with y[1] = -1 at x = 1.
  CubicSplineConstInterval negative(6, 0.0, -1.0, y);
  EXPECT_FALSE(negative.InterpPoint(1.0, &v));
  negative.setCellSize(-1.0);  // stored as its absolute value
  EXPECT_EQ(negative.getCellSize(), 1.0);
  EXPECT_TRUE(negative.InterpPoint(1.0, &v));
  EXPECT_NEAR(v, -1, 1e-12);

  // Both the setter and the constructor turn a kind outside 1..4 into 1.
  s.setBoundaryType(7);
  EXPECT_EQ(s.getBoundaryType(), 1);
  CubicSplineConstInterval bad(6, 0.0, 1.0, y, 0);
  EXPECT_EQ(bad.getBoundaryType(), 1);
}

TEST(CubicSpline, RejectsBadKnotsAndTooFewSamples) {
  struct Case {
    const char* name;
    std::vector<double> x;
    int kind;
    bool ok;
  };
  // For the bad knot sets the query points 0.5 and 0.7 lie in a sound first interval, so a refusal
  // shows that later knots are examined too. The other entries sit at a kind's minimum count or
  // just below it: 2, 3, 3 and 4 for kinds 1 to 4.
  const Case cases[] = {
      {"repeated", {0, 1, 1, 2}, 1, false},     {"decreasing", {0, 2, 1, 3}, 4, false},
      {"two_kind1", {0, 1}, 1, true},           {"one_kind1", {0}, 1, false},
      {"two_kind2", {0, 1}, 2, false},          {"two_periodic", {0, 1}, 3, false},
      {"three_periodic", {0, 1, 2}, 3, true},   {"three_notaknot", {0, 1, 2}, 4, false},
      {"four_notaknot", {0, 1, 2, 3}, 4, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Constant samples also make the first and last equal, as kind 3 expects.
    std::vector<double> x = c.x, y(x.size(), 1.0);
    y.back() = 1.0;
    CubicSplineVariantInterval s(static_cast<int>(x.size()), x.data(), y.data(), c.kind);
    double v = -7;
    EXPECT_EQ(s.InterpPoint(0.5, &v), c.ok);
    double xs[] = {0.5, 0.7};
    double vs[] = {0, 0};
    EXPECT_EQ(s.InterpPoints(2, xs, vs), c.ok);
  }
  CubicSplineVariantInterval empty;
  double v = 0;
  EXPECT_FALSE(empty.InterpPoint(0, &v));
}

TEST(CubicSpline, CopiesKeepTheirOwnSlopesAndDeleteThroughBase) {
  double x[] = {0, 1, 2, 3, 4};
  double y[] = {0, 1, 0, 1, 0};
  auto s = std::make_unique<CubicSplineVariantInterval>(5, x, y, 4);
  double a = 0, b = 0;
  // Solves before the copies are made, so that they duplicate finished slopes instead of solving
  // anew. x and y stay in scope throughout, since the copies still read them.
  ASSERT_TRUE(s->InterpPoint(1.3, &a));
  CubicSplineVariantInterval copy(*s);
  CubicSplineVariantInterval assigned;
  assigned = *s;
  std::unique_ptr<CubicSpline> base = std::move(s);
  base.reset();  // virtual destructor frees the original's slopes
  ASSERT_TRUE(copy.InterpPoint(1.3, &b));
  EXPECT_EQ(a, b);
  ASSERT_TRUE(assigned.InterpPoint(1.3, &b));
  EXPECT_EQ(a, b);
}

#ifdef ZUDIVA_HAVE_GSL
namespace {

// Evaluates GSL's spline of the given type at the points.
std::vector<double> GslValues(const gsl_interp_type* type, const std::vector<double>& x, const std::vector<double>& y,
                              const std::vector<double>& at) {
  // The points must lie within the knots, because GSL reports a domain error outside them. The
  // accelerator remembers the last interval found, which suits ascending points.
  gsl_spline* sp = gsl_spline_alloc(type, x.size());
  gsl_interp_accel* acc = gsl_interp_accel_alloc();
  gsl_spline_init(sp, x.data(), y.data(), x.size());
  std::vector<double> out;
  out.reserve(at.size());
  for (double t : at) out.push_back(gsl_spline_eval(sp, t, acc));
  gsl_interp_accel_free(acc);
  gsl_spline_free(sp);
  return out;
}

}  // namespace

TEST(CubicSplineVersusGsl, PeriodicMatchesPeriodicSpline) {
  std::vector<double> x = {0, 0.7, 1.5, 2.0, 3.1, 4.0, 5.2, 2 * M_PI};
  std::vector<double> y;
  y.reserve(x.size());
  for (double t : x) y.push_back(std::sin(t) + 0.3 * std::cos(2 * t));
  // Rounding can make the last sine and cosine differ slightly from the first, and periodic
  // splines need equal end samples.
  y.back() = y.front();
  std::vector<double> at;
  for (double t = 0; t < 2 * M_PI; t += 0.05) at.push_back(t);
  const auto ref = GslValues(gsl_interp_cspline_periodic, x, y, at);
  CubicSplineVariantInterval s(static_cast<int>(x.size()), x.data(), y.data(), 3);
  for (size_t k = 0; k < at.size(); ++k) {
    double v = 0;
    ASSERT_TRUE(s.InterpPoint(at[k], &v));
    EXPECT_NEAR(v, ref[k], 1e-12) << at[k];
  }
  // The equally spaced class on an equal grid.
  const int n = 17;
  // 17 points give 16 steps of pi/8 that end at 2 pi, so the points in at still lie inside. ex[0]
  // is 0, which makes ex[1] the step passed to the constructor.
  std::vector<double> ex(n), ey(n);
  for (int i = 0; i < n; ++i) {
    ex[i] = i * (2 * M_PI / (n - 1));
    ey[i] = std::cos(ex[i]);
  }
  ey.back() = ey.front();
  const auto eref = GslValues(gsl_interp_cspline_periodic, ex, ey, at);
  CubicSplineConstInterval e(n, 0.0, ex[1], ey.data(), 3);
  for (size_t k = 0; k < at.size(); ++k) {
    double v = 0;
    ASSERT_TRUE(e.InterpPoint(at[k], &v));
    EXPECT_NEAR(v, eref[k], 1e-12) << at[k];
  }
}

TEST(CubicSplineVersusGsl, SecondDerivativeEndsMatchNaturalWhenEndsAreStraight) {
  // With collinear first three and last three samples the end second
  // divided differences are 0, which is GSL's natural end condition.
  std::vector<double> x = {0, 1, 2, 3.5, 4, 5.5, 6, 7};
  // The first three samples rise with slope 1 and the last three fall with slope 2, so both end
  // values come out as 0.
  std::vector<double> y = {0, 1, 2, 0.5, 3, 2, 1, -1};
  std::vector<double> at;
  for (double t = 0; t <= 7; t += 0.1) at.push_back(t);
  const auto ref = GslValues(gsl_interp_cspline, x, y, at);
  CubicSplineVariantInterval s(static_cast<int>(x.size()), x.data(), y.data(), 2);
  for (size_t k = 0; k < at.size(); ++k) {
    double v = 0;
    ASSERT_TRUE(s.InterpPoint(at[k], &v));
    EXPECT_NEAR(v, ref[k], 1e-12) << at[k];
  }
}
#endif
