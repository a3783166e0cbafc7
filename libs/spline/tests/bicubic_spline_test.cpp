/*
 * Checks the two-dimensional splines by sampling known functions on small grids and comparing
 * queried values with the functions themselves. Sample and Range build the grids for the
 * equal-step class, while the free-knot class also gets uneven knots. Further tests cover refused
 * input and copies that outlive their source.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "spline/BiCubicSpline.h"

using OstraSpline::BiCubicSplineConstInterval;
using OstraSpline::BiCubicSplineVariantInterval;

namespace {

using Surface = std::function<double(double, double)>;

// x runs fastest: the sample at column i and row j lands at z[j * xs.size() + i], so with 7
// columns, i = 2 and j = 1 give index 9.
std::vector<double> Sample(const std::vector<double>& xs, const std::vector<double>& ys, const Surface& f) {
  std::vector<double> z;
  for (double y : ys)
    for (double x : xs) z.push_back(f(x, y));
  return z;
}

// Multiplies instead of adding step repeatedly, so rounding errors do not build up along the
// range.
std::vector<double> Range(double start, double step, int n) {
  std::vector<double> v;
  v.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) v.push_back(start + step * i);
  return v;
}

}  // namespace

TEST(BiCubicSplineConstInterval, ReproducesAPlaneEverywhere) {
  const Surface plane = [](double x, double y) { return 2.0 + 0.5 * x - 1.25 * y; };
  const auto xs = Range(100, 2, 6), ys = Range(-4, 2, 5);
  auto z = Sample(xs, ys, plane);
  BiCubicSplineConstInterval s(6, 5, z.data(), -2.0, 100, -4);  // cell -2 means spacing 2
  EXPECT_EQ(s.getCellSize(), 2.0);
  // The grid spans x 100..110 and y -4..4, so both loops run past it on each side and test
  // extrapolation too.
  for (double x = 95; x <= 115; x += 0.7)
    for (double y = -8; y <= 8; y += 0.9) {
      double v = 0;
      ASSERT_TRUE(s.InterpPoint(x, y, &v));
      EXPECT_NEAR(v, plane(x, y), 1e-12 * (1 + std::fabs(plane(x, y)))) << x << "," << y;
    }
}

TEST(BiCubicSpline, GridValuesAreSamplesForEveryKind) {
  const Surface wave = [](double x, double y) { return std::sin(x) * std::cos(0.7 * y) + 0.1 * x * y; };
  const auto xs = Range(0, 0.5, 7), ys = Range(1, 0.5, 6);
  auto z = Sample(xs, ys, wave);
  // Only grid points are compared, since between them the boundary kinds may give different
  // surfaces.
  for (int kind = 1; kind <= 4; ++kind) {
    SCOPED_TRACE(kind);
    BiCubicSplineConstInterval s(7, 6, z.data(), 0.5, 0, 1, kind);
    std::vector<double> gx = xs, gy = ys;
    BiCubicSplineVariantInterval v(7, 6, gx.data(), gy.data(), z.data(), kind);
    for (int j = 0; j < 6; ++j)
      for (int i = 0; i < 7; ++i) {
        double a = 0, b = 0;
        ASSERT_TRUE(s.InterpPoint(xs[i], ys[j], &a));
        ASSERT_TRUE(v.InterpPoint(xs[i], ys[j], &b));
        EXPECT_NEAR(a, z[j * 7 + i], 1e-12);
        EXPECT_NEAR(b, z[j * 7 + i], 1e-12);
        EXPECT_NEAR(a, b, 1e-12);  // same grid, same surface
      }
  }
}

TEST(BiCubicSplineVariantInterval, NotAKnotReproducesBicubicPolynomials) {
  // No term exceeds degree 3 in x or in y, which is what lets not-a-knot ends reproduce the
  // surface on uneven knots.
  const Surface poly = [](double x, double y) {
    return 1 + x - 2 * y + x * x * y - 0.5 * x * x * x + 0.25 * x * y * y * y - 0.1 * x * x * x * y * y * y;
  };
  std::vector<double> xs = {-1, -0.2, 0.5, 1.7, 2.0, 3.3};
  std::vector<double> ys = {0, 0.4, 1.5, 2.0, 3.1};
  auto z = Sample(xs, ys, poly);
  BiCubicSplineVariantInterval s(6, 5, xs.data(), ys.data(), z.data(), 4);
  // px and py hold coordinate pairs, one per output value, with points up to 0.5 outside the
  // knots.
  std::vector<double> px, py, pv;
  for (double x = -1.5; x <= 3.8; x += 0.31)
    for (double y = -0.5; y <= 3.5; y += 0.27) {
      px.push_back(x);
      py.push_back(y);
    }
  pv.resize(px.size());
  ASSERT_TRUE(s.InterpPoints(static_cast<long>(px.size()), px.data(), py.data(), pv.data()));
  for (size_t k = 0; k < px.size(); ++k)
    EXPECT_NEAR(pv[k], poly(px[k], py[k]), 1e-9 * (1 + std::fabs(poly(px[k], py[k])))) << px[k] << "," << py[k];
}

TEST(BiCubicSplineConstInterval, LastColumnUsesLastCellAtItsEnd) {
  const Surface f = [](double x, double y) { return x * x + y; };
  const auto g = Range(0, 1, 4);
  auto z = Sample(g, g, f);
  BiCubicSplineConstInterval s(4, 4, z.data(), 1, 0, 0, 4);
  double v = 0;
  // x = 3 is the last of the columns 0..3, so no cell starts there and the cell 2..3 must answer.
  // Kind 4 can represent x^2 + y, so the expected values are 11.5 here and 18.5 at x = 4.
  ASSERT_TRUE(s.InterpPoint(3, 2.5, &v));
  EXPECT_NEAR(v, f(3, 2.5), 1e-12);
  ASSERT_TRUE(s.InterpPoint(4, 2.5, &v));  // beyond: last cell's polynomial
  EXPECT_NEAR(v, f(4, 2.5), 1e-12);
}

TEST(BiCubicSpline, RejectsTooSmallGridsAndBadCoordinates) {
  std::vector<double> z(16, 1.0);
  double v = 0;
  struct Case {
    const char* name;
    long nx, ny;
    int kind;
    bool ok;
  };
  // Each rejected entry has too few columns, while its four rows would do for any kind. z holds 16
  // values, enough for the largest grid.
  const Case cases[] = {
      {"2x2_kind1", 2, 2, 1, true}, {"1x4_kind1", 1, 4, 1, false}, {"2x4_kind2", 2, 4, 2, false},
      {"3x3_kind3", 3, 3, 3, true}, {"3x4_kind4", 3, 4, 4, false}, {"4x4_kind4", 4, 4, 4, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BiCubicSplineConstInterval s(c.nx, c.ny, z.data(), 1, 0, 0, c.kind);
    EXPECT_EQ(s.InterpPoint(0.5, 0.5, &v), c.ok);
  }
  BiCubicSplineConstInterval zeroCell(4, 4, z.data(), 0.0, 0, 0);
  EXPECT_FALSE(zeroCell.InterpPoint(0.5, 0.5, &v));
  // The repeated 1 makes an empty interval; the query lies in 0..1, yet the whole grid is refused.
  std::vector<double> x = {0, 1, 1, 2}, y = {0, 1, 2, 3};
  BiCubicSplineVariantInterval repeated(4, 4, x.data(), y.data(), z.data());
  EXPECT_FALSE(repeated.InterpPoint(0.5, 0.5, &v));
  BiCubicSplineVariantInterval none;
  EXPECT_FALSE(none.InterpPoint(0, 0, &v));
}

TEST(BiCubicSpline, CopiesHoldTheirOwnCoefficients) {
  const Surface f = [](double x, double y) { return std::exp(0.1 * x) * y; };
  const auto g = Range(0, 1, 5);
  auto z = Sample(g, g, f);
  auto* s = new BiCubicSplineConstInterval(5, 5, z.data(), 1, 0, 0, 2);
  double a = 0, b = 0;
  // Queried before copying, so coefficients made on first use exist by then.
  ASSERT_TRUE(s->InterpPoint(1.3, 2.7, &a));
  BiCubicSplineConstInterval copy(*s);
  BiCubicSplineConstInterval assigned;
  assigned = *s;
  // Deleting through the base pointer needs a virtual destructor. The copies are queried after the
  // original is gone, while z is still alive.
  OstraSpline::BiCubicSpline* base = s;
  delete base;
  ASSERT_TRUE(copy.InterpPoint(1.3, 2.7, &b));
  EXPECT_EQ(a, b);
  ASSERT_TRUE(assigned.InterpPoint(1.3, 2.7, &b));
  EXPECT_EQ(a, b);
}
