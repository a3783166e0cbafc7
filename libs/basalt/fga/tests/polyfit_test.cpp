// Polynomial fitting, residuals, choice of order, inversion, composition and
// the 2-D affine constructor. Eigen serves as the least-squares oracle.
#include "kfga.h"
#include "kfga_polyeval.h"
#include "poly_test_support.h"

#include <Eigen/Dense>

#include <cmath>
#include <random>
#include <vector>

namespace {

using namespace poly_test;

// Each inner vector is one point and becomes one matrix column. There must be at least one point,
// and none shorter than the first, whose length sets the number of rows: {{0, 0}, {4, 0}, {0, 4}}
// gives a 2 x 3 matrix with (4, 0) in column 1.
BaseDataPtr Points(const std::vector<std::vector<double>> &columns, Kgda_PixelType type = KGDA_TYPE_F64) {
  const int32_t rows = int32_t(columns[0].size());
  BaseDataPtr b = Make(rows, int32_t(columns.size()), type, KGDA_MATRIX_OBJECT);
  for (size_t j = 0; j < columns.size(); ++j)
    for (int32_t i = 0; i < rows; ++i) SetValue(b.get(), i, int32_t(j), columns[j][i]);
  return b;
}

// Builds a map with as many outputs as inputs, so that it can be inverted and composed with others
// of its kind.
PolyPtr RandomPoly(int32_t order, int32_t dims, uint32_t seed, double shrink = 0.05) {
  PolyPtr p(kfga_BasePolynomialCreate(order, dims, dims, KGDA_TYPE_F64, nullptr));
  EXPECT_TRUE(p);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int32_t i = 0; i < dims; ++i) {
    SetValue(p->polycoefvector, i, 0, u(rng));
    for (int32_t k = 1; k < p->termcount; ++k) {
      int32_t degree = 0;
      for (int32_t d = 0; d < dims; ++d) degree += p->exponentlist[k][d];
      // shrink sets how fast the higher degrees fade: with 0.05 the bound is 0.05 for degree 2 and
      // 0.0025 for degree 3.
      double c = u(rng) * std::pow(shrink, degree - 1);
      // Terms 1 to dims are the single coordinates, so k - 1 == i marks the diagonal. It stays at
      // 0.8 or more and the other linear entries within 0.2. Even with four inputs 3 * 0.2 = 0.6
      // is below 0.8, so the linear part is invertible.
      if (degree == 1) c = (k - 1 == i ? 1.0 : 0.0) + 0.2 * c;  // near the identity
      SetValue(p->polycoefmtx, i, k - 1, c);
    }
  }
  return p;
}

TEST(PolyFit, ExactOrderOneFitHasNoError) {
  // x' = 2x + 1, y' = 3y - 2 from three points, in both pixel types.
  for (Kgda_PixelType type : {KGDA_TYPE_F64, KGDA_TYPE_F32}) {
    SCOPED_TRACE(type);
    // A tolerance of zero turns EXPECT_NEAR into a test for equality, in f32 as well.
    const double tol = 0.0;
    // Points whose normal system eliminates without rounding.
    BaseDataPtr pts = Points({{0, 0}, {4, 0}, {0, 4}}, type);
    // The point (4, 0) goes to (2 * 4 + 1, 3 * 0 - 2) = (9, -2), and (0, 4) goes to (1, 10).
    BaseDataPtr obs = Points({{1, -2}, {9, -2}, {1, 10}}, type);
    PolyPtr p(kfga_BasePolynomialCreate(1, 2, 2, type, nullptr));
    Slot err;
    // The observations come first here and the points second, while kfga_ComputePolyErrors below
    // takes the points first. Both matrices have the same shape, so a swap would not be refused
    // for it.
    kfga_DerivePolyCoefs(obs.get(), pts.get(), p.get(), &err);
    ASSERT_FALSE(err) << Chain(err);
    EXPECT_NEAR(Value(p->polycoefmtx, 0, 0), 2, tol);
    EXPECT_NEAR(Value(p->polycoefmtx, 0, 1), 0, tol);
    EXPECT_NEAR(Value(p->polycoefmtx, 1, 0), 0, tol);
    EXPECT_NEAR(Value(p->polycoefmtx, 1, 1), 3, tol);
    EXPECT_NEAR(Value(p->polycoefvector, 0, 0), 1, tol);
    EXPECT_NEAR(Value(p->polycoefvector, 1, 0), -2, tol);
    BaseDataPtr residuals = Make(2, 3, type, KGDA_MATRIX_OBJECT);
    BaseDataPtr rms = Make(2, 1, type, KGDA_TABLE_OBJECT);
    // A root mean square cannot be negative, so -1 would show that the call had left the total
    // unwritten.
    double total = -1;
    kfga_ComputePolyErrors(pts.get(), obs.get(), p.get(), residuals.get(), rms.get(), &total, &err);
    ASSERT_FALSE(err) << Chain(err);
    EXPECT_NEAR(Value(rms.get(), 0, 0), 0, tol);
    EXPECT_NEAR(Value(rms.get(), 1, 0), 0, tol);
    EXPECT_NEAR(total, 0, tol);
  }
}

TEST(PolyFit, ResidualsAndRms) {
  // Observations off by (3, 0), (0, 4), (0, 0) from the identity fit.
  PolyPtr id(kfga_PolyCreate2DIdentity(nullptr, nullptr));
  BaseDataPtr pts = Points({{0, 0}, {1, 0}, {0, 1}});
  BaseDataPtr obs = Points({{-3, 0}, {1, -4}, {0, 1}});
  BaseDataPtr residuals = Make(2, 3, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT);
  BaseDataPtr rms = Make(2, 1, KGDA_TYPE_F64, KGDA_TABLE_OBJECT);
  double total = 0;
  Slot err;
  kfga_ComputePolyErrors(pts.get(), obs.get(), id.get(), residuals.get(), rms.get(), &total, &err);
  ASSERT_FALSE(err) << Chain(err);
  // A residual is the transformed point minus the observed one: 0 - (-3) = 3 for the first point
  // and 0 - (-4) = 4 for the second.
  EXPECT_EQ(Value(residuals.get(), 0, 0), 3);
  EXPECT_EQ(Value(residuals.get(), 1, 1), 4);
  // The squares are averaged over the three points: 9 / 3 for x and 16 / 3 for y. The total is the
  // root of (9 + 16) / 3, divided by the number of points and not by the six residuals.
  EXPECT_DOUBLE_EQ(Value(rms.get(), 0, 0), std::sqrt(3.0));
  EXPECT_DOUBLE_EQ(Value(rms.get(), 1, 0), std::sqrt(16.0 / 3));
  EXPECT_DOUBLE_EQ(total, std::sqrt(25.0 / 3));
  BaseDataPtr rms3 = Make(3, 1, KGDA_TYPE_F64, KGDA_TABLE_OBJECT);
  kfga_ComputePolyErrors(pts.get(), obs.get(), id.get(), residuals.get(), rms3.get(), &total, &err);
  // The row count of the rms vector is refused one level down, so the chain shows the outer report
  // first and its cause after it. The type mismatch below is caught by the outer function itself.
  EXPECT_EQ(Chain(err), "KFGA_COMPUTEPOLYERRORS 5 <- KFGA_COMPUTERMSERROR 1");
  BaseDataPtr rmsF = Make(2, 1, KGDA_TYPE_F32, KGDA_TABLE_OBJECT);
  kfga_ComputePolyErrors(pts.get(), obs.get(), id.get(), residuals.get(), rmsF.get(), &total, &err);
  EXPECT_EQ(Describe(err), "KFGA_COMPUTEPOLYERRORS 1");
}

TEST(PolyFit, NormalEquationRefusals) {
  PolyPtr p(kfga_BasePolynomialCreate(1, 2, 2, KGDA_TYPE_F64, nullptr));
  BaseDataPtr pts = Points({{0, 0}, {1, 0}, {0, 1}});
  BaseDataPtr pts3 = Points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  BaseDataPtr obs = Points({{1, -2}, {3, -2}, {1, 1}});
  BaseDataPtr obs1 = Points({{1}, {3}, {1}});
  BaseDataPtr ptsF = Points({{0, 0}, {1, 0}, {0, 1}}, KGDA_TYPE_F32);
  // Three terms for each of two outputs make 6 unknowns, hence a 6 x 6 system and a right-hand
  // side of 6 rows.
  BaseDataPtr m = Make(6, 6, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT);
  BaseDataPtr m5 = Make(6, 5, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT);
  BaseDataPtr m7 = Make(7, 6, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT);
  BaseDataPtr rhs = Make(6, 1, KGDA_TYPE_F64, KGDA_TABLE_OBJECT);
  BaseDataPtr rhs5 = Make(5, 1, KGDA_TYPE_F64, KGDA_TABLE_OBJECT);
  struct Case {
    Kgda_BaseData *obs, *pts, *m, *rhs;
    const char *want;
  } cases[] = {{obs.get(), pts.get(), m5.get(), rhs.get(), "KFGA_FORMPOLYNORMALEQ 2"},
               {obs.get(), pts.get(), m.get(), rhs5.get(), "KFGA_FORMPOLYNORMALEQ 2"},
               {obs1.get(), pts.get(), m.get(), rhs.get(), "KFGA_FORMPOLYNORMALEQ 3"},
               {obs.get(), pts.get(), m7.get(), rhs.get(), "KFGA_FORMPOLYNORMALEQ 4"},
               {obs.get(), pts3.get(), m.get(), rhs.get(), "KFGA_FORMPOLYNORMALEQ 5"},
               {obs.get(), ptsF.get(), m.get(), rhs.get(), "KFGA_FORMPOLYNORMALEQ 6"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.want);
    Slot err;
    kfga_FormPolyNormalEq(c.obs, c.pts, c.m, p.get(), c.rhs, &err);
    EXPECT_EQ(Describe(err), c.want);
  }
  // Fewer control points than terms: a singular system is refused.
  PolyPtr p2(kfga_BasePolynomialCreate(2, 2, 2, KGDA_TYPE_F64, nullptr));
  Slot err;
  kfga_DerivePolyCoefs(obs.get(), pts.get(), p2.get(), &err);
  EXPECT_EQ(Describe(err), "KFGA_DERIVEPOLYCOEFS 4");
}

// The targets contain a sine and an exponential, so no order fits them exactly and the comparison
// is about the least-squares solution itself. Coordinates within -1 and 1 keep the powers small
// and the normal equations well enough conditioned for the tolerance used.
TEST(PolyFit, AgreesWithEigenLeastSquares) {
  std::mt19937 rng(42);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int32_t order : {1, 2, 3}) {
    SCOPED_TRACE(order);
    const int32_t n = 200;
    PolyPtr p(kfga_BasePolynomialCreate(order, 2, 2, KGDA_TYPE_F64, nullptr));
    const int32_t terms = p->termcount;
    std::vector<std::vector<double>> in, out;
    Eigen::MatrixXd design(n, terms), target(n, 2);
    for (int32_t j = 0; j < n; ++j) {
      const double x = u(rng), y = u(rng);
      in.push_back({x, y});
      out.push_back({std::sin(x) + 0.3 * y, std::exp(0.5 * y) - x * x});
      // The design columns follow the polynomial's own exponent list, so row k of the solution is
      // the coefficient of term k and needs no reordering.
      for (int32_t k = 0; k < terms; ++k)
        design(j, k) = std::pow(x, p->exponentlist[k][0]) * std::pow(y, p->exponentlist[k][1]);
      target(j, 0) = out.back()[0];
      target(j, 1) = out.back()[1];
    }
    BaseDataPtr pts = Points(in), obs = Points(out);
    Slot err;
    kfga_DerivePolyCoefs(obs.get(), pts.get(), p.get(), &err);
    ASSERT_FALSE(err) << Chain(err);
    // Eigen factors the design matrix itself with pivoting and does not form normal equations, so
    // it reaches the coefficients by another numerical route than the code under test.
    const Eigen::MatrixXd want = design.colPivHouseholderQr().solve(target);
    for (int32_t i = 0; i < 2; ++i)
      for (int32_t k = 0; k < terms; ++k) {
        // Term 0 is read from the vector and term k from column k - 1 of the matrix.
        const double got = k == 0 ? Value(p->polycoefvector, i, 0) : Value(p->polycoefmtx, i, k - 1);
        // The tolerance is relative for coefficients above 1 in size and absolute below that, so a
        // coefficient near 0 does not demand an impossible accuracy.
        EXPECT_NEAR(got, want(k, i), 1e-9 * std::max(1.0, std::fabs(want(k, i)))) << "output " << i << " term " << k;
      }
  }
}

// n control points on a jittered grid, mapped by a polynomial of the order.
struct ControlPoints {
  // Column j of both matrices belongs to the same control point.
  BaseDataPtr source, destination;
};
// map needs two inputs and at least two outputs. The jitter stays within 1 on a spacing of 10, so
// the points remain distinct.
ControlPoints Control(int32_t n, const Kfga_Polynomial *map, double noise, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<std::vector<double>> src, dst;
  for (int32_t j = 0; j < n; ++j) {
    // Point 39 falls in column 4 of row 5, near (40, 50); with 40 points the last row holds only
    // five.
    const int32_t column = j % 7, row = j / 7;  // a grid of seven columns
    // The elements of a braced list are evaluated from left to right, so x takes its random number
    // before y and a seed gives one fixed set of points. The noise two lines down relies on the
    // same rule.
    const std::vector<long double> x = {(long double)column * 10 + u(rng), (long double)row * 10 + u(rng)};
    src.push_back({double(x[0]), double(x[1])});
    dst.push_back({double(PolyOutput(map, 0, x)) + noise * u(rng), double(PolyOutput(map, 1, x)) + noise * u(rng)});
  }
  return {Points(src), Points(dst)};
}

TEST(CreatePolynomialFromPoints, ToleranceRules) {
  // Integer affine data: the order-1 fit is exact, the search stops there
  // and writes a norm of (about) 0 back.
  PolyPtr affine(kfga_BasePolynomialCreate(1, 2, 2, KGDA_TYPE_F64, nullptr));
  SetValue(affine->polycoefmtx, 0, 0, 2), SetValue(affine->polycoefmtx, 1, 1, 3);
  SetValue(affine->polycoefvector, 0, 0, 1), SetValue(affine->polycoefvector, 1, 0, -2);
  BaseDataPtr src = Points({{0, 0}, {1, 0}, {0, 1}, {1, 1}});
  BaseDataPtr dst = Points({{1, -2}, {3, -2}, {1, 1}, {3, 1}});
  // The tolerance works both ways: the limit goes in and the norm of the chosen fit comes out, so
  // it has to be set again before a later call.
  double tolerance = 1e-6;
  Slot err;
  PolyPtr fit(kfga_CreatePolynomialFromPoints(src.get(), dst.get(), &tolerance, 3, &err));
  ASSERT_TRUE(fit) << Chain(err);
  EXPECT_EQ(fit->order, 1);
  EXPECT_LT(tolerance, 1e-12);
  EXPECT_GE(tolerance, 0);
  EXPECT_NEAR(Value(fit->polycoefmtx, 0, 0), 2, 1e-12);
  EXPECT_NEAR(Value(fit->polycoefvector, 1, 0), -2, 1e-12);

  // NULL tolerance: runs on while the norm is above 0 and keeps the order
  // of the smallest norm. Order-2 data with noise: order 1 is worse than
  // order 2, and maxOrder 2 stops there.
  PolyPtr quad = RandomPoly(2, 2, 3, 0.01);
  ControlPoints cp = Control(40, quad.get(), 1e-3, 9);
  fit.reset(kfga_CreatePolynomialFromPoints(cp.source.get(), cp.destination.get(), nullptr, 2, &err));
  ASSERT_TRUE(fit) << Chain(err);
  EXPECT_EQ(fit->order, 2);
  // A tolerance between the two norms stops after order 1... only if order
  // 1 is good enough: a huge tolerance keeps order 1.
  tolerance = 1e9;
  fit.reset(kfga_CreatePolynomialFromPoints(cp.source.get(), cp.destination.get(), &tolerance, 5, &err));
  ASSERT_TRUE(fit);
  EXPECT_EQ(fit->order, 1);
  // The large limit must have been replaced by the norm of the order-1 fit, which is above 0
  // because a plane cannot follow curved, noisy data.
  EXPECT_GT(tolerance, 0);
  EXPECT_LT(tolerance, 1e9);

  // Exact order-1 data of equal norm at every order: the lower order stays.
  tolerance = -1;  // never reached: the search runs to maxOrder
  fit.reset(kfga_CreatePolynomialFromPoints(src.get(), dst.get(), &tolerance, 1, &err));
  ASSERT_TRUE(fit);
  EXPECT_EQ(fit->order, 1);
}

// Order n in two inputs has (n + 1)(n + 2) / 2 terms: 3, 6, 10 and 15 for orders 1 to 4. With 12
// points, order 3 is the last that the points can determine.
TEST(CreatePolynomialFromPoints, SearchIsBounded) {
  // Pure noise with a negative maxOrder: the search stops before an order
  // with more terms than the 12 control points (order 4 has 15).
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(0.0, 100.0);
  std::vector<std::vector<double>> a, b;
  for (int j = 0; j < 12; ++j) a.push_back({u(rng), u(rng)}), b.push_back({u(rng), u(rng)});
  BaseDataPtr src = Points(a), dst = Points(b);
  double tolerance = 0;
  Slot err;
  PolyPtr fit(kfga_CreatePolynomialFromPoints(src.get(), dst.get(), &tolerance, -1, &err));
  ASSERT_TRUE(fit) << Chain(err);
  EXPECT_LE(fit->order, 3);
  // Running out of orders is a normal end of the search and must not leave a report behind.
  EXPECT_FALSE(err);
}

TEST(CreatePolynomialFromPoints, Refusals) {
  BaseDataPtr src = Points({{0, 0}, {1, 0}, {0, 1}});
  BaseDataPtr two = Points({{0, 0}, {1, 0}});
  BaseDataPtr f32 = Points({{0, 0}, {1, 0}, {0, 1}}, KGDA_TYPE_F32);
  struct Case {
    Kgda_BaseData *a, *b;
    int32_t maxOrder;
  } cases[] = {{src.get(), src.get(), 0},
               {nullptr, src.get(), 1},
               {src.get(), two.get(), 1},
               {two.get(), two.get(), 1},
               {f32.get(), f32.get(), 1}};
  for (const Case &c : cases) {
    Slot err;
    // An arbitrary value to show that a refusal leaves the caller's tolerance alone.
    double tolerance = 7;
    EXPECT_EQ(kfga_CreatePolynomialFromPoints(c.a, c.b, &tolerance, c.maxOrder, &err), nullptr);
    EXPECT_EQ(Describe(err), "kfga_CreatePolynomialFromPoints 10850 Args!");
    EXPECT_EQ(tolerance, 7);
  }
  EXPECT_EQ(kfga_CreatePolynomialFromPoints(src.get(), src.get(), nullptr, 0, nullptr), nullptr);
  // Collinear points: the first fit is singular, nothing is returned.
  BaseDataPtr line = Points({{0, 0}, {1, 1}, {2, 2}, {3, 3}});
  Slot err;
  EXPECT_EQ(kfga_CreatePolynomialFromPoints(line.get(), line.get(), nullptr, 3, &err), nullptr);
  EXPECT_EQ(Chain(err).rfind("kfga_CreatePolynomialFromPoints 10865 kfga_DerivePolyCoefs failed", 0), 0u);
}

TEST(PolynomialInvert, OrderOneIsAnalytic) {
  PolyPtr scale(kfga_PolyCreate2DScale(nullptr, 2, 2, nullptr));
  Slot err;
  // Without a result argument the inverse is newly created and belongs to the caller.
  PolyPtr inv(kfga_PolynomialInvert(scale.get(), nullptr, &err));
  ASSERT_TRUE(inv) << Chain(err);
  // The inverse of a scale by 2 is 0.5, which is exact in binary, so equality can be asked for.
  EXPECT_EQ(Value(inv->polycoefmtx, 0, 0), 0.5);
  EXPECT_EQ(Value(inv->polycoefmtx, 1, 1), 0.5);
  EXPECT_EQ(Value(inv->polycoefmtx, 0, 1), 0);
  EXPECT_EQ(Value(inv->polycoefvector, 0, 0), 0);
  // Into a given result of the right shape.
  PolyPtr given(kfga_BasePolynomialCreate(1, 2, 2, KGDA_TYPE_F64, nullptr));
  // The given polynomial itself comes back. It still belongs to its first pointer, and wrapping
  // the return value in a second one would free it twice.
  EXPECT_EQ(kfga_PolynomialInvert(scale.get(), given.get(), &err), given.get());
  EXPECT_EQ(Value(given->polycoefmtx, 1, 1), 0.5);
  // Singular: the affine inversion's own report, no result.
  PolyPtr singular(kfga_PolyCreate2DScale(nullptr, 0, 1, nullptr));
  EXPECT_EQ(kfga_PolynomialInvert(singular.get(), nullptr, &err), nullptr);
  EXPECT_EQ(Describe(err).rfind("KFGA_AFFTRANSINVERT", 0), 0u) << Chain(err);
  EXPECT_EQ(kfga_PolynomialInvert(singular.get(), nullptr, nullptr), nullptr);
  // A given result of another order or pixel type is refused.
  PolyPtr order2(kfga_BasePolynomialCreate(2, 2, 2, KGDA_TYPE_F64, nullptr));
  PolyPtr f32(kfga_BasePolynomialCreate(1, 2, 2, KGDA_TYPE_F32, nullptr));
  // The order and the pixel type are checked under the same code, and a refused result is answered
  // with NULL and not with the polynomial that was passed in.
  for (Kfga_Polynomial *bad : {order2.get(), f32.get()}) {
    EXPECT_EQ(kfga_PolynomialInvert(scale.get(), bad, &err), nullptr);
    EXPECT_EQ(Describe(err), "KFGA_POLYNOMIALINVERT 2");
  }
  PolyPtr four = RandomPoly(2, 4, 1);
  EXPECT_EQ(kfga_PolynomialInvert(four.get(), nullptr, &err), nullptr);
  EXPECT_EQ(Describe(err), "KFGA_POLYNOMIALINVERT 3  numdimtransform is larger than 3");
}

TEST(PolynomialInvert, HigherOrdersAreFittedOnTheGrid) {
  // samples is the grid size expected for that order and dimension: 6 * 6, 7 * 7, 23 on a line and
  // 4 * 4 * 4.
  struct Case {
    int32_t order, dims, samples;
  } cases[] = {{2, 2, 36}, {3, 2, 49}, {2, 1, 23}, {2, 3, 64}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.order) + "/" + std::to_string(c.dims));
    // The small shrink keeps the map close to linear over the grid, so a polynomial of the same
    // order can approximate its inverse well.
    PolyPtr src = RandomPoly(c.order, c.dims, 17, 0.01);
    Slot err;
    PolyPtr inv(kfga_PolynomialInvert(src.get(), nullptr, &err));
    ASSERT_TRUE(inv) << Chain(err);
    EXPECT_EQ(inv->order, c.order);
    // The same grid, rebuilt: X = 1 .. n outermost, the last coordinate
    // from 0; in one dimension 0 .. count - 1.
    const int32_t side = c.dims == 1 ? c.samples : int32_t(std::lround(std::pow(c.samples, 1.0 / c.dims)));
    std::vector<std::vector<double>> grid;
    for (int32_t j = 0; j < c.samples; ++j) {
      std::vector<double> x(c.dims);
      int32_t rest = j;
      // Splits j into digits with the last coordinate running fastest. For side 6 and j = 7 the
      // last digit is 1 and the next one 1, raised by 1 because it is not the last coordinate,
      // which gives the point (2, 1).
      for (int32_t d = c.dims - 1; d >= 0; --d) {
        const int32_t digit = c.dims == 1 ? rest : rest % side;
        rest = c.dims == 1 ? 0 : rest / side;
        x[d] = digit + (d < c.dims - 1 ? 1 : 0);
      }
      grid.push_back(x);
    }
    BaseDataPtr g = Points(grid);
    BaseDataPtr mapped = Make(c.dims, c.samples, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT);
    kfga_PolyTransCoords(g.get(), mapped.get(), src.get(), nullptr, &err);
    ASSERT_FALSE(err);
    // The fit's own error over the grid...
    BaseDataPtr residuals = Make(c.dims, c.samples, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT);
    BaseDataPtr rms = Make(c.dims, 1, KGDA_TYPE_F64, KGDA_TABLE_OBJECT);
    double total = 0;
    // The mapped points are the input and the original grid is the observation, so a residual is
    // inverse(source(x)) - x.
    kfga_ComputePolyErrors(mapped.get(), g.get(), inv.get(), residuals.get(), rms.get(), &total, &err);
    ASSERT_FALSE(err) << Chain(err);
    double worst = 0;
    for (int32_t j = 0; j < c.samples; ++j)
      for (int32_t d = 0; d < c.dims; ++d) worst = std::max(worst, std::fabs(Value(residuals.get(), d, j)));
    EXPECT_LT(total, 0.05);
    // ...bounds the composition inverse(source(x)) - x at the samples.
    PolyPtr round(kfga_PolynomialComposition(inv.get(), src.get(), &err));
    ASSERT_TRUE(round) << Chain(err);
    BaseDataPtr back = Make(c.dims, c.samples, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT);
    kfga_PolyTransCoords(g.get(), back.get(), round.get(), nullptr, &err);
    ASSERT_FALSE(err);
    // The composed polynomial reaches the same values by another route, at order 9 when both maps
    // have order 3. The bound therefore gets a relative slack of 1e-6 and a further 1e-9 for
    // rounding, on top of the worst residual.
    for (int32_t j = 0; j < c.samples; ++j)
      for (int32_t d = 0; d < c.dims; ++d)
        EXPECT_LE(std::fabs(Value(back.get(), d, j) - grid[j][d]), worst * (1 + 1e-6) + 1e-9);
  }
}

// a(b(x)) = A(Bx + s) + t = (AB)x + (As + t). The loops build the product AB and, in shift, the
// constant of a plus A times the constant of b. Swapping the arguments would give other
// coefficients.
TEST(PolynomialComposition, OrderOneIsTheMatrixProduct) {
  PolyPtr a = RandomPoly(1, 3, 1), b = RandomPoly(1, 3, 2);
  Slot err;
  PolyPtr r(kfga_PolynomialComposition(a.get(), b.get(), &err));
  ASSERT_TRUE(r) << Chain(err);
  for (int i = 0; i < 3; ++i) {
    double shift = Value(a->polycoefvector, i, 0);
    for (int k = 0; k < 3; ++k) {
      double m = 0;
      for (int l = 0; l < 3; ++l) m += Value(a->polycoefmtx, i, l) * Value(b->polycoefmtx, l, k);
      EXPECT_NEAR(Value(r->polycoefmtx, i, k), m, 1e-15);
      shift += Value(a->polycoefmtx, i, k) * Value(b->polycoefvector, k, 0);
    }
    EXPECT_NEAR(Value(r->polycoefvector, i, 0), shift, 1e-15);
  }
}

TEST(PolynomialComposition, OrderTwoAfterOrderThree) {
  // With shrink 0.3 the third-degree coefficients still reach 0.09, so the high terms of the
  // product carry enough weight for an error in them to show.
  PolyPtr outer = RandomPoly(2, 2, 21, 0.3), inner = RandomPoly(3, 2, 22, 0.3);
  Slot err;
  PolyPtr r(kfga_PolynomialComposition(outer.get(), inner.get(), &err));
  ASSERT_TRUE(r) << Chain(err);
  // The orders multiply, 2 * 3 = 6, and order 6 in two inputs has 7 * 8 / 2 = 28 terms.
  EXPECT_EQ(r->order, 6);
  EXPECT_EQ(r->termcount, 28);
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(-2.0, 2.0);
  for (int t = 0; t < 50; ++t) {
    const std::vector<long double> x = {u(rng), u(rng)};
    // The expected value goes through both maps one after the other. The evaluation runs in long
    // double on both sides, so what remains is mainly the rounding in the composed coefficients.
    const std::vector<long double> y = {PolyOutput(inner.get(), 0, x), PolyOutput(inner.get(), 1, x)};
    for (int i = 0; i < 2; ++i) {
      const long double want = PolyOutput(outer.get(), i, y), got = PolyOutput(r.get(), i, x);
      EXPECT_NEAR(double(got), double(want), 1e-9 * std::max(1.0L, std::fabs(want)));
    }
  }
  // Refusals: other dimensions, other pixel types.
  PolyPtr three = RandomPoly(2, 3, 1);
  EXPECT_EQ(kfga_PolynomialComposition(outer.get(), three.get(), &err), nullptr);
  EXPECT_EQ(Describe(err), "KFGA_POLYNOMIALCOMPOSITION 1 dimensions of two polynomials are not the same !!");
  PolyPtr f32(kfga_BasePolynomialCreate(2, 2, 2, KGDA_TYPE_F32, nullptr));
  EXPECT_EQ(kfga_PolynomialComposition(outer.get(), f32.get(), &err), nullptr);
  EXPECT_EQ(Describe(err), "KFGA_POLYNOMIALCOMPOSITION 2");
}

TEST(PolyCoefPositionLUT, ExampleAndItemProducts) {
  PolyPtr p(kfga_BasePolynomialCreate(2, 2, 2, KGDA_TYPE_F64, nullptr));
  Slot err;
  // The table turns exponents into a position, here ex * 1 + ey * 3, and the position into a term
  // number. Positions add up when terms are multiplied: x at 1 times y at 3 lands on 4, the entry
  // for xy. The last position is y^2 at 6, hence the size of 7.
  Kfga_PolyCoefPositionLUT *lut = kfga_PolyCoefPositionLUTcreate(p.get(), &err);
  ASSERT_TRUE(lut) << Describe(err);
  EXPECT_EQ(lut->weights[0], 1);
  EXPECT_EQ(lut->weights[1], 3);
  EXPECT_EQ(lut->size, 7);
  EXPECT_EQ(lut->table[3], 2);  // y
  EXPECT_EQ(lut->table[4], 4);  // xy
  EXPECT_EQ(lut->table[6], 5);  // y^2
  // (1 + 2x + 3y)(x - y) = x - y + 2x^2 + xy - 3y^2.
  BaseDataPtr a = Make(3, 1, KGDA_TYPE_F64, KGDA_TABLE_OBJECT), b = Make(3, 1, KGDA_TYPE_F64, KGDA_TABLE_OBJECT);
  SetValue(a.get(), 0, 0, 1), SetValue(a.get(), 1, 0, 2), SetValue(a.get(), 2, 0, 3);
  // The constant of b is not set and has to be 0 from Make.
  SetValue(b.get(), 1, 0, 1), SetValue(b.get(), 2, 0, -1);
  BaseDataPtr r = Make(6, 1, KGDA_TYPE_F64, KGDA_TABLE_OBJECT);
  kfga_PolyItemMultiply(a.get(), b.get(), r.get(), lut, &err);
  ASSERT_FALSE(err) << Describe(err);
  // The coefficient of xy collects two products, 2x * (-y) and 3y * x, so -2 + 3 = 1. The result
  // therefore has to be accumulated and not just assigned.
  const double want[] = {0, 1, -1, 2, 1, -3};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(Value(r.get(), k, 0), want[k]);
  // A product beyond the table's order, or a short result, is refused.
  BaseDataPtr c = Make(6, 1, KGDA_TYPE_F64, KGDA_TABLE_OBJECT), r2 = Make(15, 1, KGDA_TYPE_F64, KGDA_TABLE_OBJECT);
  // Six coefficients are order 2 and three are order 1, so the product has order 3. The 15 rows of
  // the result would hold it, but the table was made for order 2.
  kfga_PolyItemMultiply(c.get(), a.get(), r2.get(), lut, &err);
  EXPECT_EQ(Describe(err).rfind("KFGA_POLYITEMMULTIPLY 2", 0), 0u);
  BaseDataPtr r3 = Make(5, 1, KGDA_TYPE_F64, KGDA_TABLE_OBJECT);
  kfga_PolyItemMultiply(a.get(), b.get(), r3.get(), lut, &err);
  EXPECT_EQ(Describe(err).rfind("KFGA_POLYITEMMULTIPLY 2", 0), 0u);
  BaseDataPtr f = Make(3, 1, KGDA_TYPE_F32, KGDA_TABLE_OBJECT);
  kfga_PolyItemMultiply(a.get(), f.get(), r.get(), lut, &err);
  EXPECT_EQ(Describe(err), "KFGA_POLYITEMMULTIPLY 1");
  kfga_PolyCoefPositionLUTdelete(lut, &err);
  // NULL must be accepted here as well, as with the other delete functions.
  kfga_PolyCoefPositionLUTdelete(nullptr, &err);
}

TEST(PolyItemExponent, PowersOfTheOutputs) {
  // Output 0 = 1 + x, output 1 = y: squares 1 + 2x + x^2 and y^2.
  PolyPtr p(kfga_BasePolynomialCreate(1, 2, 2, KGDA_TYPE_F64, nullptr));
  SetValue(p->polycoefvector, 0, 0, 1), SetValue(p->polycoefmtx, 0, 0, 1), SetValue(p->polycoefmtx, 1, 1, 1);
  // Squares of an order-1 polynomial have order 2, so the table must come from a polynomial of
  // that order.
  PolyPtr big(kfga_BasePolynomialCreate(2, 2, 2, KGDA_TYPE_F64, nullptr));
  Slot err;
  Kfga_PolyCoefPositionLUT *lut = kfga_PolyCoefPositionLUTcreate(big.get(), &err);
  Kfga_PolyItemExponent *items = kfga_FormPolyItemExponent(p.get(), 2, lut, &err);
  ASSERT_TRUE(items) << Chain(err);
  // The first index is the power minus one and the second the output: items[1][0] is the square of
  // output 0. The row count of 6 is asserted before the loop reads the rows.
  ASSERT_EQ(items->items[1][0]->numrows, 6);
  const double x0[] = {1, 2, 0, 1, 0, 0}, y1[] = {0, 0, 0, 0, 0, 1};
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(Value(items->items[1][0], k, 0), x0[k]);
    EXPECT_EQ(Value(items->items[1][1], k, 0), y1[k]);
  }
  // Lines left over from earlier output are dropped first, so the text searched below comes from
  // this print call.
  LogRecorder::DropHeldLines();
  std::string printed;
  {
    LogRecorder log;
    kfga_PrintPolyItemExp(items, &err);
    printed = log.Joined();
  }
  EXPECT_NE(printed.find(" maxitemorder     =   2 "), std::string::npos) << printed;
  // The 2 is the x coefficient of (1 + x)^2, printed with 16 decimals.
  EXPECT_NE(printed.find("2.0000000000000000e+00    "), std::string::npos) << printed;
  kfga_PolyItemExponentDelete(items, &err);
  // Powers past the table's order are refused.
  EXPECT_EQ(kfga_FormPolyItemExponent(p.get(), 3, lut, &err), nullptr);
  EXPECT_EQ(Describe(err), "KFGA_FORMPOLYITEMEXPONENT 3");
  kfga_PolyCoefPositionLUTdelete(lut, nullptr);
  kfga_PolyItemExponentDelete(nullptr, nullptr);
}

// The point (1, 1) is scaled to (2, 3), turned a quarter to (-3, 2) and moved to (7, 22). Turning
// before scaling would give (8, 23), so the result also fixes the order of the steps.
TEST(PolyCreate2DAffine, ScaleRotateTranslate) {
  Slot err;
  PolyPtr p(kfga_PolyCreate2DAffine(10, 20, M_PI / 2, 2, 3, &err));
  ASSERT_TRUE(p) << Chain(err);
  BaseDataPtr pt = Points({{1, 1}}), out = Make(2, 1, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT);
  kfga_PolyTransCoords(pt.get(), out.get(), p.get(), nullptr, &err);
  // The cosine of M_PI / 2 is not exactly 0 in double, so a small tolerance is needed.
  EXPECT_NEAR(Value(out.get(), 0, 0), 7, 1e-12);
  EXPECT_NEAR(Value(out.get(), 1, 0), 22, 1e-12);
}

}  // namespace
