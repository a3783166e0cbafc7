// Affine transforms, rotation matrices, the block shift and the window
// coordinates.
#include "poly_test_support.h"

#include <array>
#include <cmath>
#include <random>

namespace {

using namespace poly_test;
using H = std::array<std::array<double, 3>, 3>;  // homogeneous 2-D transform

// Builds an order 1 polynomial in two dimensions. Row r of polycoefmtx and entry r of
// polycoefvector together give output r, so output 0 is m00 * x + m01 * y + t0.
PolyPtr Affine(double m00, double m01, double m10, double m11, double t0, double t1,
               Kgda_PixelType type = KGDA_TYPE_F64) {
  PolyPtr p(kfga_BasePolynomialCreate(1, 2, 2, type, nullptr));
  EXPECT_TRUE(p);
  SetValue(p->polycoefmtx, 0, 0, m00);
  SetValue(p->polycoefmtx, 0, 1, m01);
  SetValue(p->polycoefmtx, 1, 0, m10);
  SetValue(p->polycoefmtx, 1, 1, m11);
  SetValue(p->polycoefvector, 0, 0, t0);
  SetValue(p->polycoefvector, 1, 0, t1);
  return p;
}

// Puts the linear part and the constant terms into one 3 x 3 matrix with last row 0, 0, 1, so that
// composing two transforms becomes a plain matrix product.
H Homogeneous(const Kfga_Polynomial *p) {
  return {{{Value(p->polycoefmtx, 0, 0), Value(p->polycoefmtx, 0, 1), Value(p->polycoefvector, 0, 0)},
           {Value(p->polycoefmtx, 1, 0), Value(p->polycoefmtx, 1, 1), Value(p->polycoefvector, 1, 0)},
           {0, 0, 1}}};
}

// In the product a * b the transform b acts first. The result must start at zero because the inner
// loop adds into it.
H Multiply(const H &a, const H &b) {
  H c{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) c[i][j] += a[i][k] * b[k][j];
  return c;
}

// Reference inverse, written independently of the library: the 2 x 2 part is inverted through its
// determinant, then the translation is minus that inverse times the old translation. For scales 2
// and 4 with translation (2, 4), det is 8, the diagonal becomes 4/8 = 0.5 and 2/8 = 0.25, and the
// translation becomes (-1, -1). The determinant must not be zero.
H Inverse(const H &a) {
  const double det = a[0][0] * a[1][1] - a[0][1] * a[1][0];
  H r{};
  r[0][0] = a[1][1] / det;
  r[0][1] = -a[0][1] / det;
  r[1][0] = -a[1][0] / det;
  r[1][1] = a[0][0] / det;
  r[0][2] = -(r[0][0] * a[0][2] + r[0][1] * a[1][2]);
  r[1][2] = -(r[1][0] * a[0][2] + r[1][1] * a[1][2]);
  r[2][2] = 1;
  return r;
}

// Compares the two upper rows, as the last one is constant. The tolerance grows with the expected
// entry but does not drop below relative itself: with 1e-12, an expected 20 allows 2e-11 and an
// expected 0.1 allows 1e-12. A relative of 0 demands equality.
void ExpectNear(const H &got, const H &want, double relative) {
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 3; ++j)
      EXPECT_LE(std::fabs(got[i][j] - want[i][j]), relative * std::max(1.0, std::fabs(want[i][j])))
          << i << "," << j << ": " << got[i][j] << " vs " << want[i][j];
}

// ---- Inverse, composition, scale ----

TEST(KfgaAffTrans, InverseOfTheListedExample) {
  PolyPtr S = Affine(2, 0, 0, 4, 2, 4), D = Affine(0, 0, 0, 0, 0, 0);
  Slot err;
  kfga_AffTransInvert(S.get(), D.get(), &err);
  ASSERT_FALSE(err) << Chain(err);
  // x' = 2x + 2 turns into x = 0.5x' - 1, and y' = 4y + 4 into y = 0.25y' - 1. These values are
  // exact in binary, hence the zero tolerance.
  ExpectNear(Homogeneous(D.get()), H{{{0.5, 0, -1}, {0, 0.25, -1}, {0, 0, 1}}}, 0);
  // In place: S becomes its own inverse.
  kfga_AffTransInvert(S.get(), S.get(), &err);
  ASSERT_FALSE(err) << Chain(err);
  ExpectNear(Homogeneous(S.get()), H{{{0.5, 0, -1}, {0, 0.25, -1}, {0, 0, 1}}}, 0);
}

TEST(KfgaAffTrans, CompositionAppliesT2First) {
  // T1 shifts x by 1 and T2 doubles, so doubling first gives 2x + 1. The opposite order would give
  // 2x + 2, which makes the translation the entry that tells the two orders apart.
  PolyPtr T1 = Affine(1, 0, 0, 1, 1, 0), T2 = Affine(2, 0, 0, 2, 0, 0), T3 = Affine(0, 0, 0, 0, 0, 0);
  Slot err;
  kfga_AffTransTransform(T1.get(), T2.get(), T3.get(), &err);
  ASSERT_FALSE(err) << Chain(err);
  ExpectNear(Homogeneous(T3.get()), H{{{2, 0, 1}, {0, 2, 0}, {0, 0, 1}}}, 0);
}

TEST(KfgaAffTrans, RefusalsByNumber) {
  PolyPtr a = Affine(1, 0, 0, 1, 0, 0);
  PolyPtr quadratic(kfga_BasePolynomialCreate(2, 2, 2, KGDA_TYPE_F64, nullptr));
  PolyPtr wide(kfga_BasePolynomialCreate(1, 2, 3, KGDA_TYPE_F64, nullptr));
  // The rows are multiples of each other: 1 * 4 - 2 * 2 = 0, so there is no inverse.
  PolyPtr singular = Affine(1, 2, 2, 4, 0, 0);
  Slot err;
  kfga_AffTransInvert(quadratic.get(), a.get(), &err);
  EXPECT_EQ(Chain(err), "KFGA_AFFTRANSINVERT 1");
  // Using wide as source and destination keeps their dimensions equal to each other, which leaves
  // its own unequal counts, 2 and 3, as the ground for refusal.
  kfga_AffTransInvert(wide.get(), wide.get(), &err);
  EXPECT_EQ(Chain(err), "KFGA_AFFTRANSINVERT 2");
  kfga_AffTransInvert(singular.get(), a.get(), &err);
  EXPECT_EQ(Describe(err), "KFGA_AFFTRANSINVERT 3");
  // The failure comes from a nested call, so the report must carry a cause; its presence is
  // tested, not its wording.
  EXPECT_TRUE(err.get()->cause);
  kfga_AffTransTransform(a.get(), quadratic.get(), a.get(), &err);
  EXPECT_EQ(Chain(err), "KFGA_AFFTRANSTRANSFORM 1");
  kfga_AffTransTransform(a.get(), wide.get(), a.get(), &err);
  EXPECT_EQ(Describe(err), "KFGA_AFFTRANSTRANSFORM 2");
  EXPECT_TRUE(err.get()->cause);
}

TEST(KfgaAffTrans, RandomCompositionsAndInversesAgreeWithHomogeneousMatrices) {
  // The fixed seed makes a failing round repeatable.
  std::mt19937_64 random(20261218);
  std::uniform_real_distribution<double> value(-2.0, 2.0);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    auto make = [&] {
      for (;;) {
        const double m00 = value(random), m01 = value(random), m10 = value(random), m11 = value(random);
        // Matrices close to singular are drawn again. With entries up to 2 in size and a
        // determinant above 0.25, the entries of the inverse's linear part stay below 2 / 0.25 =
        // 8, so rounding errors remain small enough for the 1e-12 tolerance.
        if (std::fabs(m00 * m11 - m01 * m10) > 0.25)
          return Affine(m00, m01, m10, m11, value(random) * 10, value(random) * 10);
      }
    };
    PolyPtr T1 = make(), T2 = make(), T3 = Affine(0, 0, 0, 0, 0, 0), D = Affine(0, 0, 0, 0, 0, 0);
    Slot err;
    kfga_AffTransTransform(T1.get(), T2.get(), T3.get(), &err);
    ASSERT_FALSE(err) << Chain(err);
    ExpectNear(Homogeneous(T3.get()), Multiply(Homogeneous(T1.get()), Homogeneous(T2.get())), 1e-12);
    kfga_AffTransInvert(T3.get(), D.get(), &err);
    ASSERT_FALSE(err) << Chain(err);
    // D is the inverse of the composed T3, so this compares two library steps in a row with the
    // reference product and inverse.
    ExpectNear(Homogeneous(D.get()), Inverse(Multiply(Homogeneous(T1.get()), Homogeneous(T2.get()))), 1e-12);
    // Composing into one of the sources gives the same result.
    const H expected = Multiply(Homogeneous(T1.get()), Homogeneous(T2.get()));
    // T2 is source and destination here. The expected product had to be taken before this call,
    // because T2's old values are gone afterwards.
    kfga_AffTransTransform(T1.get(), T2.get(), T2.get(), &err);
    ASSERT_FALSE(err) << Chain(err);
    ExpectNear(Homogeneous(T2.get()), expected, 1e-12);
  }
}

TEST(KfgaAffTransScale, WithAndWithoutX) {
  for (Kgda_PixelType type : {KGDA_TYPE_F64, KGDA_TYPE_F32}) {
    SCOPED_TRACE(type);
    BaseDataPtr s = Make(2, 1, type, KGDA_TABLE_OBJECT);
    SetValue(s.get(), 0, 0, 2);
    SetValue(s.get(), 1, 0, 3);
    // Y starts full of nines, so an entry the call failed to write would show up in the
    // comparison.
    PolyPtr X = Affine(1, 0, 0, 1, 1, 1, type), Y = Affine(9, 9, 9, 9, 9, 9, type);
    Slot err;
    kfga_AffTransScale(X.get(), s.get(), Y.get(), &err);
    ASSERT_FALSE(err) << Chain(err);
    // Each row of X is multiplied by its factor, translation included: row 0 (1, 0, 1) times 2
    // gives (2, 0, 2), and row 1 (0, 1, 1) times 3 gives (0, 3, 3).
    ExpectNear(Homogeneous(Y.get()), H{{{2, 0, 2}, {0, 3, 3}, {0, 0, 1}}}, 0);
    PolyPtr Z = Affine(5, 6, 7, 8, 9, 9, type);
    kfga_AffTransScale(nullptr, s.get(), Z.get(), &err);
    ASSERT_FALSE(err) << Chain(err);
    // Without X the diagonal takes the factors and the translation becomes 0, but the off-diagonal
    // 6 and 7 stay as they were. A caller who wants a pure scale has to clear them beforehand.
    ExpectNear(Homogeneous(Z.get()), H{{{2, 6, 0}, {7, 3, 0}, {0, 0, 1}}}, 0);
  }
  // The objects below are combined so that each case pairs one unsuitable argument with otherwise
  // matching ones, which ties each report number to one condition.
  BaseDataPtr s = Make(2, 1, KGDA_TYPE_F64, KGDA_TABLE_OBJECT);
  BaseDataPtr s3 = Make(3, 1, KGDA_TYPE_F64, KGDA_TABLE_OBJECT);
  BaseDataPtr s32 = Make(2, 1, KGDA_TYPE_F32, KGDA_TABLE_OBJECT);
  PolyPtr Y = Affine(1, 0, 0, 1, 0, 0), Yf = Affine(1, 0, 0, 1, 0, 0, KGDA_TYPE_F32);
  PolyPtr wide(kfga_BasePolynomialCreate(1, 2, 3, KGDA_TYPE_F64, nullptr));
  PolyPtr quadratic(kfga_BasePolynomialCreate(2, 2, 2, KGDA_TYPE_F64, nullptr));
  PolyPtr three(kfga_BasePolynomialCreate(1, 3, 3, KGDA_TYPE_F64, nullptr));
  struct Case {
    const char *name;
    Kfga_Polynomial *X;
    Kgda_BaseData *s;
    Kfga_Polynomial *Y;
    const char *expected;
  } cases[] = {{"Y not square", nullptr, s.get(), wide.get(), "KFGA_AFFTRANSSCALE 1"},
               {"Y not order 1", nullptr, s.get(), quadratic.get(), "KFGA_AFFTRANSSCALE 2"},
               {"X not order 1", quadratic.get(), s.get(), Y.get(), "KFGA_AFFTRANSSCALE 2"},
               {"dimensions", three.get(), s.get(), Y.get(), "KFGA_AFFTRANSSCALE 3"},
               {"s count", nullptr, s3.get(), Y.get(), "KFGA_AFFTRANSSCALE 4"},
               {"types", nullptr, s32.get(), Y.get(), "KFGA_AFFTRANSSCALE 5"},
               {"X type", Yf.get(), s.get(), Y.get(), "KFGA_AFFTRANSSCALE 5"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Slot err;
    kfga_AffTransScale(c.X, c.s, c.Y, &err);
    EXPECT_EQ(Chain(err), c.expected);
  }
}

// ---- Rotation matrices ----

TEST(KfgaRotation, TwoDimensionsNinetyDegrees) {
  Slot err;
  BaseDataPtr m(kfga_Form2DRotationMatrix(90.0, nullptr, KGDA_TYPE_F64, &err));
  ASSERT_TRUE(m) << Chain(err);
  // The expected angle uses the same rounded degree factor as the library, so that the cosines and
  // sines can be compared for equality.
  const double a = 90.0 * 0.01745329252;
  EXPECT_EQ(Get<double>(m.get(), 0, 0), std::cos(a));
  EXPECT_NE(Get<double>(m.get(), 0, 0), 0.0);  // the factor is not exactly pi / 180
  // The factor is slightly larger than pi / 180, which puts the angle about 5e-12 past a right
  // angle; the cosine is off zero by the same small amount.
  EXPECT_NEAR(Get<double>(m.get(), 0, 0), 0.0, 1e-10);
  EXPECT_EQ(Get<double>(m.get(), 0, 1), -std::sin(a));
  EXPECT_EQ(Get<double>(m.get(), 1, 0), std::sin(a));
  EXPECT_EQ(Get<double>(m.get(), 1, 1), std::cos(a));

  BaseDataPtr f32 = Make(2, 2, KGDA_TYPE_F32, KGDA_MATRIX_OBJECT);
  // A given matrix is filled and returned itself, and its f32 type wins over the f64 asked for.
  // The result stays a bare pointer because f32 already owns the matrix; a second owner would
  // delete it twice.
  EXPECT_EQ(kfga_Form2DRotationMatrix(30.0, f32.get(), KGDA_TYPE_F64, &err), f32.get());
  EXPECT_EQ(Get<float>(f32.get(), 1, 0), static_cast<float>(std::sin(30.0 * 0.01745329252)));

  BaseDataPtr wrong = Make(3, 2, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT);
  EXPECT_EQ(kfga_Form2DRotationMatrix(30.0, wrong.get(), KGDA_TYPE_F64, &err), nullptr);
  EXPECT_EQ(Chain(err), "KFGA_FORM2DROTATIONMATRIX 2");
  EXPECT_EQ(kfga_Form2DRotationMatrix(30.0, nullptr, KGDA_TYPE_STRING, &err), nullptr);
  EXPECT_EQ(Chain(err), "KFGA_FORM2DROTATIONMATRIX 1");
}

TEST(KfgaRotation, ThreeDimensionsPerAxis) {
  // Sine and cosine are computed once with the library's factor, so the tables below can demand
  // exact equality. The row and column of the rotation axis stay those of the identity, and axis 1
  // has its minus sign below the diagonal, unlike the other two.
  const double a = 40.0 * 0.01745329252, c = std::cos(a), s = std::sin(a);
  struct Case {
    int axis;
    double m[3][3];
  } cases[] = {{0, {{1, 0, 0}, {0, c, -s}, {0, s, c}}},
               {1, {{c, 0, s}, {0, 1, 0}, {-s, 0, c}}},
               {2, {{c, -s, 0}, {s, c, 0}, {0, 0, 1}}}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.axis);
    Slot err;
    BaseDataPtr m(kfga_Form3DSingleAxisRotationMatrix(40.0, k.axis, nullptr, KGDA_TYPE_F64, &err));
    ASSERT_TRUE(m) << Chain(err);
    for (int r = 0; r < 3; ++r)
      for (int col = 0; col < 3; ++col) EXPECT_EQ(Get<double>(m.get(), r, col), k.m[r][col]) << r << "," << col;
  }
  Slot err;
  // Axes 3 and -1 lie just outside the accepted 0 to 2. They are refused under the same number
  // whether or not a matrix is given.
  EXPECT_EQ(kfga_Form3DSingleAxisRotationMatrix(40.0, 3, nullptr, KGDA_TYPE_F64, &err), nullptr);
  EXPECT_EQ(Chain(err), "KFGA_FORM3DSINGLEAXISROTATIONMATRIX 3");
  BaseDataPtr given = Make(3, 3, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT);
  EXPECT_EQ(kfga_Form3DSingleAxisRotationMatrix(40.0, -1, given.get(), KGDA_TYPE_F64, &err), nullptr);
  EXPECT_EQ(Chain(err), "KFGA_FORM3DSINGLEAXISROTATIONMATRIX 3");
  BaseDataPtr small = Make(2, 2, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT);
  EXPECT_EQ(kfga_Form3DSingleAxisRotationMatrix(40.0, 0, small.get(), KGDA_TYPE_F64, &err), nullptr);
  EXPECT_EQ(Chain(err), "KFGA_FORM3DSINGLEAXISROTATIONMATRIX 2");
}

// ---- Block shift and window coordinates ----

TEST(KfgaAffCoordBlkShift, MovesByTheLinearPartOnly) {
  // A block of two matrices, each with a row per dimension and a column per position. Column c of
  // matrix i holds the point (c + 10i, -c), so a mixed-up matrix, row or column changes the
  // result.
  BlockPtr block(kfga_BaseCoordBlockCreate(2, 3, 2, KGDA_TYPE_F64, nullptr));
  for (int i = 0; i < 2; ++i)
    for (int c = 0; c < 3; ++c) {
      Put<double>(block->matrices[i], 0, c, c + 10.0 * i);
      Put<double>(block->matrices[i], 1, c, -c);
    }
  // The translation of 100 is there to be ignored: shifting the point (0, 0) by (5, -5) must give
  // (5, -5), not (105, 95).
  PolyPtr T = Affine(1, 0, 0, 1, 100, 100);
  BaseDataPtr v = Make(2, 1, KGDA_TYPE_F64, KGDA_TABLE_OBJECT);
  Put<double>(v.get(), 0, 0, 5);
  Put<double>(v.get(), 1, 0, -5);
  BlockPtr out(kfga_BaseCoordBlockCreate(2, 3, 2, KGDA_TYPE_F64, nullptr));
  Slot err;
  kfga_AffCoordBlkShift(block.get(), out.get(), T.get(), v.get(), &err);
  ASSERT_FALSE(err) << Chain(err);
  for (int i = 0; i < 2; ++i)
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(Get<double>(out->matrices[i], 0, c), c + 10.0 * i + 5);
      EXPECT_EQ(Get<double>(out->matrices[i], 1, c), -c - 5.0);
    }
  PolyPtr three(kfga_BasePolynomialCreate(1, 3, 3, KGDA_TYPE_F64, nullptr));
  kfga_AffCoordBlkShift(block.get(), out.get(), three.get(), v.get(), &err);
  EXPECT_EQ(Chain(err), "KFGA_AFFCOORDBLKSHIFT 1");
  // One matrix in the destination against two in the source.
  BlockPtr shortBlock(kfga_BaseCoordBlockCreate(2, 3, 1, KGDA_TYPE_F64, nullptr));
  kfga_AffCoordBlkShift(block.get(), shortBlock.get(), T.get(), v.get(), &err);
  EXPECT_EQ(Describe(err), "KFGA_AFFCOORDBLKSHIFT 3 invalid coordinate block");
  BlockPtr f32(kfga_BaseCoordBlockCreate(2, 3, 2, KGDA_TYPE_F32, nullptr));
  kfga_AffCoordBlkShift(block.get(), f32.get(), T.get(), v.get(), &err);
  EXPECT_EQ(Describe(err), "KFGA_AFFCOORDBLKSHIFT 3");
}

TEST(KfgaAffineTransBlockCoords, IdentityWindowExampleAndAccumulation) {
  for (Kgda_PixelType type : {KGDA_TYPE_F64, KGDA_TYPE_F32}) {
    SCOPED_TRACE(type);
    PolyPtr T = Affine(1, 0, 0, 1, 0, 0, type);
    BlockPtr block(kfga_BaseCoordBlockCreate(2, 3, 2, type, nullptr));
    // Width 3, height 2, origin (10, 20). Each window row has its own matrix and each pixel in it
    // a column, so matrix 1, column 2 holds (12, 21).
    Kgda_Window window{3, 2, 10, 20};
    Slot err;
    kfga_AffineTransBlockCoords(&window, T.get(), block.get(), &err);
    ASSERT_FALSE(err) << Chain(err);
    for (int k = 0; k < 2; ++k)
      for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(Value(block->matrices[k], 0, j), 10 + j);
        EXPECT_EQ(Value(block->matrices[k], 1, j), 20 + k);
      }
  }
  // Positions come from repeated addition, not from fresh evaluation.
  const double step = 0.1;
  PolyPtr T = Affine(step, 0, 0, step, 0.3, 0);
  BlockPtr block(kfga_BaseCoordBlockCreate(2, 4, 1, KGDA_TYPE_F64, nullptr));
  Kgda_Window window{4, 1, 0, 0};
  Slot err;
  kfga_AffineTransBlockCoords(&window, T.get(), block.get(), &err);
  ASSERT_FALSE(err) << Chain(err);
  // Follows the same additions as the library. Since 0.1 is not exact in binary, computing 0.3 + j
  // * 0.1 afresh could differ in the last bits, and the comparison is for equality.
  double x = 0.3;
  for (int j = 0; j < 4; ++j, x += step) EXPECT_EQ(Get<double>(block->matrices[0], 0, j), x) << j;
}

TEST(KfgaAffineTransBlockCoords, RefusesBlocksTheWindowDoesNotFit) {
  PolyPtr T = Affine(1, 0, 0, 1, 0, 0);
  BlockPtr small(kfga_BaseCoordBlockCreate(2, 2, 2, KGDA_TYPE_F64, nullptr));
  BlockPtr few(kfga_BaseCoordBlockCreate(2, 3, 1, KGDA_TYPE_F64, nullptr));
  BlockPtr f32(kfga_BaseCoordBlockCreate(2, 3, 2, KGDA_TYPE_F32, nullptr));
  BlockPtr gap(kfga_BaseCoordBlockCreate(2, 3, 2, KGDA_TYPE_F64, nullptr));
  kgda_BaseDataDelete(gap->matrices[1], nullptr);
  // The slot is cleared because the matrix it pointed to has just been deleted; the block still
  // goes through the call and through its own deletion later.
  gap->matrices[1] = nullptr;
  // Order 2 and u8 at once, and its case pairs it with a block that is too small. The expected
  // number 3 therefore also fixes the order of the checks: the form of T comes before pixel type
  // and fit.
  PolyPtr quadratic(kfga_BasePolynomialCreate(2, 2, 2, KGDA_TYPE_U8, nullptr));
  Kgda_Window window{3, 2, 0, 0}, negative{-1, 2, 0, 0};
  struct Case {
    const char *name;
    Kgda_Window *window;
    Kfga_Polynomial *T;
    Kfga_CoordBlock *block;
    const char *expected;
  } cases[] = {{"pixel type", &window, T.get(), f32.get(), "kfga_AffineTransBlockCoords 1"},
               {"too few positions", &window, T.get(), small.get(),
                "kfga_AffineTransBlockCoords 2 the window does not fit the block"},
               {"too few matrices", &window, T.get(), few.get(),
                "kfga_AffineTransBlockCoords 2 the window does not fit the block"},
               {"missing matrix", &window, T.get(), gap.get(),
                "kfga_AffineTransBlockCoords 2 the window does not fit the block"},
               {"negative width", &negative, T.get(), few.get(),
                "kfga_AffineTransBlockCoords 2 the window does not fit the block"},
               {"not affine", &window, quadratic.get(), few.get(),
                "kfga_AffineTransBlockCoords 3 T is not a 2-D affine transform"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Slot err;
    kfga_AffineTransBlockCoords(c.window, c.T, c.block, &err);
    EXPECT_EQ(Chain(err), c.expected);
  }
  // With the identity transform and a window at (0, 0), this entry would have become 1, so a 0
  // shows that the fit is checked before the first write.
  EXPECT_EQ(Get<double>(small->matrices[0], 0, 1), 0.0);  // nothing written
}

}  // namespace
