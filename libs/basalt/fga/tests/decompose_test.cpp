// The decompositions on small cases whose results are known: the
// triangularisation's pivot order, ties and singular chain, QR of the
// identity and of a dependent column, the Cholesky example, the singular
// value decomposition's order, signs and non-convergence, and the
// eigensystem's stopping rules; and every check's report number.
#include "fga_test_support.h"
#include "kmsc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace fga_test;
using Rows2 = std::vector<std::vector<double>>;

// NaN serves as a marker for elements that must not be read and as input that defeats comparisons.
// It is unequal even to itself, so results are tested with isnan.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// ---- Triangularisation ----

struct Triangularised {
  Rows2 a;
  std::vector<double> b;
  // Entry k is the original column that now stands at position k, and so the unknown that solution
  // element k belongs to.
  std::vector<int32_t> perm;
  std::string chain;
};

// Runs the triangularisation on fresh copies, since it overwrites both the matrix and the right
// side. Results come back widened to double, which is exact for f32, so callers may compare them
// with equality.
template <class T>
Triangularised Triangularise(const Rows2 &rows, const std::vector<double> &rhs) {
  BaseDataPtr a = Matrix<T>(rows);
  BaseDataPtr b = Vector<T>(rhs);
  Triangularised out;
  // -1 is no valid column, so an entry that the call leaves unwritten stands out.
  out.perm.assign(rows.size(), -1);
  Slot err;
  kfga_MatrixTriangularize(a.get(), b.get(), out.perm.data(), &err);
  out.a = Rows<T>(a.get());
  out.b = Values<T>(b.get());
  out.chain = Chain(err);
  return out;
}

// The largest element is 3 at (1, 0), so the rows are exchanged. Scaling by 1/3 gives {1, 1/3}
// with right side 5/3. The second row {0, 2} with 4 becomes {0, 1} with 2. Then y1 = 2 and y0 =
// 5/3 - 2/3 = 1.
TEST(FgaTriangularize, TheExampleAndItsBackSubstitution) {
  for (bool single : {false, true}) {
    SCOPED_TRACE(single ? "f32" : "f64");
    const Triangularised t =
        single ? Triangularise<float>({{0, 2}, {3, 1}}, {4, 5}) : Triangularise<double>({{0, 2}, {3, 1}}, {4, 5});
    EXPECT_EQ(t.chain, "(none)");
    EXPECT_EQ(t.perm, (std::vector<int32_t>{0, 1}));
    // The f32 run rounds 1/3 to float first, so the expected value has to be that rounded number
    // widened, not the double 1/3.
    const double third = single ? double(1.0f / 3.0f) : 1.0 / 3.0;
    EXPECT_EQ(t.a, (Rows2{{1, third}, {0, 1}}));
    EXPECT_NEAR(t.b[0], 5.0 / 3.0, 1e-6);
    EXPECT_EQ(t.b[1], 2);
    // Back substitution: y[1] = b[1], y[0] = b[0] - a01 y[1]; x[perm[k]] = y[k].
    const double y1 = t.b[1], y0 = t.b[0] - t.a[0][1] * y1;
    std::vector<double> x(2);
    // The solution comes out in pivot order, and perm puts each element back at its original
    // column.
    x[t.perm[0]] = y0;
    x[t.perm[1]] = y1;
    EXPECT_NEAR(x[0], 1, 1e-6);
    EXPECT_NEAR(x[1], 2, 1e-6);
  }
}

TEST(FgaTriangularize, TiesGoToTheFirstInRowOrder) {
  struct Case {
    const char *name;
    Rows2 a;
    std::vector<int32_t> perm;
    // Left empty where only the pivot order and the triangular form are checked.
    Rows2 result;
  };
  const Case cases[] = {
      // |-3| at (0, 1) and |3| at (1, 0): row 0 comes first, so columns 0 and
      // 1 are exchanged and no row is.
      {"row before column", {{1, -3}, {3, 2}}, {1, 0}, {{1, -1.0 / 3.0}, {0, 1}}},
      // 4 at (1, 0) and (1, 2), below a smaller first row: the lower column
      // (no column exchange). In the second step 1 at (1, 2), (2, 1) and
      // (2, 2) tie: (1, 2) comes first, so columns 1 and 2 are exchanged.
      {"same row", {{1, 0, 0}, {4, 2, 4}, {0, 1, 1}}, {0, 2, 1}, {}},
      // Row 0 of the remaining submatrix holds the later column's maximum.
      {"second step", {{5, 0, 0}, {0, 1, 2}, {0, -2, 1}}, {0, 2, 1}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Triangularised t = Triangularise<double>(c.a, std::vector<double>(c.a.size(), 1));
    EXPECT_EQ(t.chain, "(none)");
    EXPECT_EQ(t.perm, c.perm);
    if (!c.result.empty()) {
      EXPECT_EQ(t.a, c.result);
    }
    // The ones on the diagonal and the zeros below it are compared exactly, so no rounding residue
    // may remain there.
    for (size_t i = 0; i < t.a.size(); ++i) {
      EXPECT_EQ(t.a[i][i], 1);
      for (size_t j = 0; j < i; ++j) EXPECT_EQ(t.a[i][j], 0);
    }
  }
  // The second case: the pivot 4 of row 1 in column 0 wins over column 2's;
  // its row, scaled, then has its columns 1 and 2 exchanged by the second step.
  const Triangularised t = Triangularise<double>({{1, 0, 0}, {4, 2, 4}, {0, 1, 1}}, {1, 2, 3});
  // Row {4, 2, 4} times 1/4 is {1, 0.5, 1}, and exchanging columns 1 and 2 gives {1, 1, 0.5}. A
  // column exchange therefore reaches rows that are already finished. The right side is 2/4 = 0.5.
  EXPECT_EQ(t.a[0], (std::vector<double>{1, 1, 0.5}));
  EXPECT_EQ(t.b[0], 0.5);
}

// The pivot 4 at (1, 1) moves up by a row and a column exchange, leaving {4, 2} over {2, 1}. The
// first row scales to {1, 0.5} and the rest is 1 - 0.5 * 2 = 0, so no second pivot exists. The
// arrays keep the work done up to that point.
TEST(FgaTriangularize, ASingularSystemReportsThroughItsVariant) {
  const Triangularised d = Triangularise<double>({{1, 2}, {2, 4}}, {1, 1});
  EXPECT_EQ(d.chain, "KFGA_MATRIXTRIANGULARIZE 4 <- KFGA_DOUBLEMATRIXTRIANGULARIZE 1");
  // The first step was done: the pivot 4 moved to (0, 0).
  EXPECT_EQ(d.perm, (std::vector<int32_t>{1, 0}));
  EXPECT_EQ(d.a[0], (std::vector<double>{1, 0.5}));
  EXPECT_EQ(d.a[1], (std::vector<double>{0, 0}));
  const Triangularised f = Triangularise<float>({{1, 2}, {2, 4}}, {1, 1});
  EXPECT_EQ(f.chain, "KFGA_MATRIXTRIANGULARIZE 4 <- KFGA_FLOATMATRIXTRIANGULARIZE 1");
  // NaN never compares greater than the largest value so far, so a matrix of NaN finds no pivot
  // and is reported as singular.
  const Triangularised nan = Triangularise<double>({{kNaN, kNaN}, {kNaN, kNaN}}, {1, 1});
  EXPECT_EQ(nan.chain, "KFGA_MATRIXTRIANGULARIZE 4 <- KFGA_DOUBLEMATRIXTRIANGULARIZE 1");
}

// The elimination written as plainly as it is defined (rows scanned outer,
// columns inner, every row update element by element), for comparison bit
// for bit. Returns false at a zero submatrix.
template <class T>
bool PlainTriangularize(std::vector<std::vector<T>> &a, std::vector<T> &b, std::vector<int32_t> &perm) {
  const size_t n = a.size();
  for (size_t k = 0; k < n; ++k) perm[k] = int32_t(k);
  for (size_t k = 0; k < n; ++k) {
    T largest = 0;
    size_t r = 0, c = 0;
    // The strict comparison keeps the first of equal magnitudes in row order. It is also false for
    // NaN, so a submatrix of nothing but NaN leaves largest at 0.
    for (size_t i = k; i < n; ++i)
      for (size_t j = k; j < n; ++j)
        if (std::fabs(a[i][j]) > largest) {
          largest = std::fabs(a[i][j]);
          r = i;
          c = j;
        }
    if (largest == 0) return false;
    std::swap(a[k], a[r]);
    std::swap(b[k], b[r]);
    // The exchange runs over all rows, the finished ones above k included, because one perm has to
    // describe the columns of the whole matrix.
    for (size_t i = 0; i < n; ++i) std::swap(a[i][k], a[i][c]);
    std::swap(perm[k], perm[c]);
    // The row is multiplied by the reciprocal, not divided by the pivot, because the two round
    // differently: in double, 5 * (1.0 / 3) is one unit in the last place below 5.0 / 3. The bit
    // for bit comparison depends on it.
    const T d = T(1) / a[k][k];
    a[k][k] = 1;
    for (size_t j = k + 1; j < n; ++j) a[k][j] *= d;
    b[k] *= d;
    for (size_t i = k + 1; i < n; ++i) {
      // The factor is saved before its element is cleared, as the whole row update and the right
      // side still need it.
      const T f = a[i][k];
      a[i][k] = 0;
      for (size_t j = k + 1; j < n; ++j) a[i][j] = a[i][j] - a[k][j] * f;
      b[i] = b[i] - b[k] * f;
    }
  }
  return true;
}

// Builds the upper triangular r with r^T r = a, column by column. Element (i, j) uses rows above i
// of columns i and j, which are done by then. Only a[i][j] with i <= j is read. A negative
// remainder on the diagonal gives NaN through the square root, with no failure signal.
template <class T>
void PlainCholesky(const std::vector<std::vector<T>> &a, std::vector<std::vector<T>> &r) {
  const size_t n = a.size();
  for (size_t j = 0; j < n; ++j) {
    for (size_t i = 0; i <= j; ++i) {
      T sum = 0;
      for (size_t c = 0; c < i; ++c) sum += r[c][i] * r[c][j];
      const T s = a[i][j] - sum;
      r[i][j] = i == j ? std::sqrt(s) : s / r[i][i];
    }
    for (size_t i = j + 1; i < n; ++i) r[i][j] = 0;
  }
}

// Small integers make ties and zero submatrices common.
template <class T>
void ExpectSameAsPlainLoops(uint32_t seed, size_t n, bool integers) {
  // The seed is fixed, so a failure repeats on the same standard library. Another library's
  // distributions may draw other values, which does no harm since both sides get the same input.
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> value(-1, 1);
  std::uniform_int_distribution<int> small(-2, 2);
  std::vector<std::vector<T>> a(n, std::vector<T>(n));
  std::vector<T> b(n);
  for (auto &row : a)
    for (T &x : row) x = integers ? T(small(random)) : T(value(random));
  for (T &x : b) x = T(value(random));
  // This copy must be taken before the plain elimination runs, because that overwrites a and b in
  // place.
  Rows2 rows(n, std::vector<double>(n));
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j) rows[i][j] = a[i][j];
  const std::vector<double> rhs(b.begin(), b.end());

  std::vector<int32_t> perm(n);
  const bool done = PlainTriangularize(a, b, perm);
  const Triangularised t = Triangularise<T>(rows, rhs);
  EXPECT_EQ(t.chain == "(none)", done);
  // Compared after a singular stop as well: both sides must have stopped at the same step with the
  // same partial perm, matrix and right side.
  EXPECT_EQ(t.perm, perm);
  for (size_t i = 0; i < n; ++i) {
    EXPECT_EQ(t.b[i], double(b[i])) << i;
    for (size_t j = 0; j < n; ++j) ASSERT_EQ(t.a[i][j], double(a[i][j])) << i << ", " << j;
  }

  // Cholesky of the symmetric positive definite M^T M + n I.
  std::vector<std::vector<T>> spd(n, std::vector<T>(n)), r(n, std::vector<T>(n));
  // M^T M has no negative eigenvalues, and adding n to the diagonal lifts them all to n or more.
  // The Cholesky square roots thus stay real even when M itself is singular.
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j) {
      double sum = i == j ? double(n) : 0;
      for (size_t k = 0; k < n; ++k) sum += rows[k][i] * rows[k][j];
      spd[i][j] = T(sum);
    }
  PlainCholesky(spd, r);
  Rows2 spdRows(n, std::vector<double>(n));
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j) spdRows[i][j] = spd[i][j];
  BaseDataPtr am = Matrix<T>(spdRows), rm = Make(int32_t(n), int32_t(n), am->datatype);
  Slot err;
  kfga_MatrixCholeskyDecomposition(am.get(), rm.get(), &err);
  ASSERT_EQ(Chain(err), "(none)");
  const Rows2 got = Rows<T>(rm.get());
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j) ASSERT_EQ(got[i][j], double(r[i][j])) << i << ", " << j;
}

TEST(FgaDecompositionOrder, BitForBitAsThePlainLoops) {
  for (size_t n : {1, 2, 5, 8, 13, 37}) {
    for (bool integers : {false, true}) {
      SCOPED_TRACE(std::to_string(n) + (integers ? " integers" : " reals"));
      // Adding the flag gives the two kinds of input different seeds: size 5 uses 35 for reals and
      // 36 for integers.
      ExpectSameAsPlainLoops<double>(uint32_t(n * 7 + integers), n, integers);
      ExpectSameAsPlainLoops<float>(uint32_t(n * 11 + integers), n, integers);
    }
  }
}

// ---- Checks of every decomposition ----

TEST(FgaDecompositionChecks, EachCheckReportsItsNumber) {
  // These operands are shared by all the cases, and some cases pass one matrix as both input and
  // output. That works only because each call is refused before it writes.
  BaseDataPtr m22 = Matrix({{1, 2}, {3, 4}}), m23 = Matrix({{1, 2, 3}, {4, 5, 6}}),
              m32 = Matrix({{1, 2}, {3, 4}, {5, 6}});
  BaseDataPtr m33 = Make(3, 3, KGDA_TYPE_F64), f22 = Matrix<float>({{1, 2}, {3, 4}}), s22 = Make(2, 2, KGDA_TYPE_S32);
  BaseDataPtr v2 = Vector({1, 2}), v3 = Vector({1, 2, 3}), v1 = Vector({1}), f2 = Vector<float>({1, 2});
  // Its shape would suit the SVD case below; the table object type is what gets it refused.
  BaseDataPtr wideTable = Make(2, 3, KGDA_TYPE_F64, KGDA_TABLE_OBJECT);
  int32_t perm[3] = {};
  // iterations and off start at -1 so that a write by a refused call would show.
  int32_t iterations = -1;
  double off = -1;
  struct Case {
    const char *name;
    std::function<void(Kerr_ErrorReport **)> call;
    const char *chain;
  };
  // Each case satisfies the checks with lower numbers and fails its own. "QR wide" has a fitting 2
  // x 2 Q and 2 x 3 R of the same type, so it gets as far as check 6, which refuses fewer rows
  // than columns. Cholesky reports under the QR name with its own numbering, so name and number
  // alone do not tell the two apart.
  const Case cases[] = {
      {"triangularize square", [&](auto e) { kfga_MatrixTriangularize(m23.get(), v2.get(), perm, e); },
       "KFGA_MATRIXTRIANGULARIZE 1"},
      {"triangularize b", [&](auto e) { kfga_MatrixTriangularize(m22.get(), v3.get(), perm, e); },
       "KFGA_MATRIXTRIANGULARIZE 2"},
      {"triangularize types", [&](auto e) { kfga_MatrixTriangularize(m22.get(), f2.get(), perm, e); },
       "KFGA_MATRIXTRIANGULARIZE 3"},
      {"triangularize integers", [&](auto e) { kfga_MatrixTriangularize(s22.get(), v2.get(), perm, e); },
       "KFGA_MATRIXTRIANGULARIZE 3"},
      {"triangularize perm", [&](auto e) { kfga_MatrixTriangularize(m22.get(), v2.get(), nullptr, e); },
       "KFGA_MATRIXTRIANGULARIZE 5 an array is NULL or reaches past its data"},
      {"QR Q rows", [&](auto e) { kfga_MatrixQRDecomposition(m32.get(), m22.get(), m32.get(), e); },
       "KFGA_MATRIXQRDECOMPOSITION 1"},
      {"QR Q columns", [&](auto e) { kfga_MatrixQRDecomposition(m32.get(), m32.get(), m32.get(), e); },
       "KFGA_MATRIXQRDECOMPOSITION 2"},
      {"QR R rows", [&](auto e) { kfga_MatrixQRDecomposition(m32.get(), m33.get(), m22.get(), e); },
       "KFGA_MATRIXQRDECOMPOSITION 3"},
      {"QR R columns", [&](auto e) { kfga_MatrixQRDecomposition(m32.get(), m33.get(), m33.get(), e); },
       "KFGA_MATRIXQRDECOMPOSITION 4"},
      {"QR types", [&](auto e) { kfga_MatrixQRDecomposition(m22.get(), f22.get(), m22.get(), e); },
       "KFGA_MATRIXQRDECOMPOSITION 5"},
      {"QR wide", [&](auto e) { kfga_MatrixQRDecomposition(m23.get(), m22.get(), m23.get(), e); },
       "KFGA_MATRIXQRDECOMPOSITION 6"},
      {"Cholesky square", [&](auto e) { kfga_MatrixCholeskyDecomposition(m23.get(), m22.get(), e); },
       "KFGA_MATRIXQRDECOMPOSITION 1"},
      {"Cholesky R rows", [&](auto e) { kfga_MatrixCholeskyDecomposition(m22.get(), m32.get(), e); },
       "KFGA_MATRIXQRDECOMPOSITION 2"},
      {"Cholesky R columns", [&](auto e) { kfga_MatrixCholeskyDecomposition(m22.get(), m23.get(), e); },
       "KFGA_MATRIXQRDECOMPOSITION 3"},
      {"Cholesky types", [&](auto e) { kfga_MatrixCholeskyDecomposition(m22.get(), f22.get(), e); },
       "KFGA_MATRIXQRDECOMPOSITION 4"},
      {"SVD types", [&](auto e) { kfga_MatrixSVDF64(f22.get(), v2.get(), m22.get(), e); }, "kfga_MatrixSVDF64 1"},
      {"SVD W", [&](auto e) { kfga_MatrixSVDF64(m22.get(), v1.get(), m22.get(), e); }, "kfga_MatrixSVDF64 2"},
      {"SVD V", [&](auto e) { kfga_MatrixSVDF64(m32.get(), v2.get(), m33.get(), e); }, "kfga_MatrixSVDF64 2"},
      {"SVD dense", [&](auto e) { kfga_MatrixSVDF64(wideTable.get(), v3.get(), m33.get(), e); }, "kfga_MatrixSVDF64 2"},
      {"eigen square", [&](auto e) { kfga_MatrixEigensystem(m23.get(), v2.get(), m22.get(), &iterations, &off, e); },
       "KFGA_MATRIXEIGENSYSTEM 1"},
      {"eigen V rows", [&](auto e) { kfga_MatrixEigensystem(m22.get(), v2.get(), m32.get(), &iterations, &off, e); },
       "KFGA_MATRIXEIGENSYSTEM 2"},
      {"eigen V columns", [&](auto e) { kfga_MatrixEigensystem(m22.get(), v2.get(), m23.get(), &iterations, &off, e); },
       "KFGA_MATRIXEIGENSYSTEM 3"},
      {"eigen types", [&](auto e) { kfga_MatrixEigensystem(m22.get(), f2.get(), m22.get(), &iterations, &off, e); },
       "KFGA_MATRIXEIGENSYSTEM 4"},
      {"eigen values", [&](auto e) { kfga_MatrixEigensystem(m22.get(), v1.get(), m22.get(), &iterations, &off, e); },
       "KFGA_MATRIXEIGENSYSTEM 7"},
      {"eigen NULL", [&](auto e) { kfga_MatrixEigensystem(m22.get(), nullptr, m22.get(), &iterations, &off, e); },
       "KFGA_MATRIXEIGENSYSTEM 8 an array is NULL or reaches past its data"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Slot err;
    c.call(&err);
    EXPECT_EQ(Chain(err), c.chain);
  }
  // No failed check wrote anything.
  EXPECT_EQ(Rows(m22.get()), (Rows2{{1, 2}, {3, 4}}));
  EXPECT_EQ(Values(v2.get()), (std::vector<double>{1, 2}));
  EXPECT_EQ(iterations, -1);
  EXPECT_EQ(off, -1);
}

// ---- QR and Cholesky ----

TEST(FgaQR, IdentityAndADependentColumn) {
  for (bool single : {false, true}) {
    SCOPED_TRACE(single ? "f32" : "f64");
    const Rows2 identity = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    BaseDataPtr a = single ? Matrix<float>(identity) : Matrix<double>(identity);
    BaseDataPtr q = Make(3, 3, a->datatype), r = Make(3, 3, a->datatype);
    Slot err;
    kfga_MatrixQRDecomposition(a.get(), q.get(), r.get(), &err);
    EXPECT_EQ(Chain(err), "(none)");
    // Equality is exact here: the columns have length 1 and are orthogonal, so no step rounds.
    EXPECT_EQ(single ? Rows<float>(q.get()) : Rows(q.get()), identity);
    EXPECT_EQ(single ? Rows<float>(r.get()) : Rows(r.get()), identity);
  }
  // Column 1 is twice column 0: Q's column 1 is zero, R(1, 1) is 0.
  BaseDataPtr a = Matrix({{1, 2}, {0, 0}, {0, 0}});
  // The input is 3 x 2, yet Q is 3 x 3 and R is 3 x 2. Only as many columns of Q are computed as
  // the input has.
  BaseDataPtr q = Make(3, 3, KGDA_TYPE_F64), r = Make(3, 2, KGDA_TYPE_F64);
  E<double>(q.get(), 0, 2) = 42;  // column 2 of Q is not written
  Slot err;
  kfga_MatrixQRDecomposition(a.get(), q.get(), r.get(), &err);
  EXPECT_EQ(Chain(err), "(none)");
  // Removing 2 times the first column leaves nothing of the second. Its length is 0, and Q gets a
  // zero column where a division would have given NaN. Q is then not orthogonal, but Q times R
  // still gives the input.
  EXPECT_EQ(Rows(q.get()), (Rows2{{1, 0, 42}, {0, 0, 0}, {0, 0, 0}}));
  EXPECT_EQ(Rows(r.get()), (Rows2{{1, 2}, {0, 0}, {0, 0}}));
  // A zero column.
  BaseDataPtr z = Matrix({{0, 1}, {0, 0}});
  BaseDataPtr qz = Make(2, 2, KGDA_TYPE_F64), rz = Make(2, 2, KGDA_TYPE_F64);
  kfga_MatrixQRDecomposition(z.get(), qz.get(), rz.get(), &err);
  EXPECT_EQ(Chain(err), "(none)");
  // The zero column does not stop the work: column 1 is still normalised to (1, 0), with its
  // length 1 at R(1, 1).
  EXPECT_EQ(Rows(qz.get()), (Rows2{{0, 1}, {0, 0}}));
  EXPECT_EQ(Rows(rz.get()), (Rows2{{0, 0}, {0, 1}}));
}

// The NaN below the diagonal would spread into the result if it were read. From the upper
// triangle, R(0, 0) = sqrt(4) = 2, R(0, 1) = 2/2 = 1 and R(1, 1) = sqrt(3 - 1 * 1).
TEST(FgaCholesky, TheExampleReadsOnlyTheUpperTriangle) {
  for (bool single : {false, true}) {
    SCOPED_TRACE(single ? "f32" : "f64");
    const Rows2 rows = {{4, 2}, {kNaN, 3}};
    BaseDataPtr a = single ? Matrix<float>(rows) : Matrix<double>(rows);
    BaseDataPtr r = Make(2, 2, a->datatype);
    Slot err;
    kfga_MatrixCholeskyDecomposition(a.get(), r.get(), &err);
    EXPECT_EQ(Chain(err), "(none)");
    const Rows2 got = single ? Rows<float>(r.get()) : Rows(r.get());
    EXPECT_EQ(got[0], (std::vector<double>{2, 1}));
    // The lower triangle of R is written as zero, not left as it was.
    EXPECT_EQ(got[1][0], 0);
    EXPECT_EQ(got[1][1], single ? double(std::sqrt(2.0f)) : std::sqrt(2.0));
  }
  // Indefinite input: NaN without a report.
  BaseDataPtr a = Matrix({{1, 2}, {2, 1}});
  BaseDataPtr r = Make(2, 2, KGDA_TYPE_F64);
  Slot err;
  kfga_MatrixCholeskyDecomposition(a.get(), r.get(), &err);
  EXPECT_EQ(Chain(err), "(none)");
  EXPECT_TRUE(std::isnan(E<double>(r.get(), 1, 1)));
}

// ---- Singular value decomposition ----

struct Svd {
  BaseDataPtr u, w, v;
  std::string chain;
};
// Runs the decomposition on a fresh matrix, which the call overwrites with U. Without a slot the
// chain reads "(none)" whatever happened, as nothing could be reported.
Svd Decompose(const Rows2 &rows, bool slot = true) {
  Svd out;
  out.u = Matrix(rows);
  const int32_t n = out.u->numcolumns;
  out.w = Make(n, 1, KGDA_TYPE_F64, KGDA_TABLE_OBJECT);
  out.v = Make(n, n, KGDA_TYPE_F64);
  Slot err;
  kfga_MatrixSVDF64(out.u.get(), out.w.get(), out.v.get(), slot ? &err : nullptr);
  out.chain = Chain(err);
  return out;
}

// U diag(W) V^T, row by row.
Rows2 Product(const Svd &s) {
  const int32_t m = s.u->numrows, n = s.u->numcolumns;
  Rows2 out(m, std::vector<double>(n));
  // The last factor takes V at (j, k), row and column swapped, because the call delivers V itself
  // and not its transpose.
  for (int32_t i = 0; i < m; ++i)
    for (int32_t j = 0; j < n; ++j)
      for (int32_t k = 0; k < n; ++k)
        out[i][j] += E<double>(s.u.get(), i, k) * V<double>(s.w.get(), k) * E<double>(s.v.get(), j, k);
  return out;
}

TEST(FgaSVD, DescendingValuesAndMatchingColumns) {
  struct Case {
    const char *name;
    Rows2 a;
    std::vector<double> w;
  };
  // An empty w leaves the values unchecked apart from sign and order. For "rank one" the values
  // are 2 and 0, so a zero singular value has to pass without a report.
  const Case cases[] = {
      {"ascending diagonal", {{1, 0}, {0, 5}}, {5, 1}},
      {"negative diagonal", {{-3, 0, 0}, {0, 1, 0}, {0, 0, -7}}, {7, 3, 1}},
      {"tall", {{3, 0}, {0, -4}, {0, 0}}, {4, 3}},
      {"rank one", {{1, 1}, {1, 1}}, {2, 0}},
      {"general", {{2, -1, 0}, {-1, 2, -1}, {0, -1, 2}, {1, 1, 1}}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Svd s = Decompose(c.a);
    EXPECT_EQ(s.chain, "(none)");
    const std::vector<double> w = Values(s.w.get());
    for (size_t k = 0; k < w.size(); ++k) {
      EXPECT_GE(w[k], 0);
      if (k) {
        EXPECT_GE(w[k - 1], w[k]);
      }
      if (!c.w.empty()) {
        EXPECT_NEAR(w[k], c.w[k], 1e-14);
      }
    }
    // Multiplying the factors back together catches values that were sorted or negated without
    // their columns, which the checks above would miss.
    const Rows2 p = Product(s);
    for (size_t i = 0; i < p.size(); ++i)
      for (size_t j = 0; j < p[i].size(); ++j) EXPECT_NEAR(p[i][j], c.a[i][j], 1e-14) << i << ", " << j;
  }
  // The ascending diagonal: the columns of U and V were exchanged with the
  // values, so the first ones belong to the 5.
  Svd s = Decompose({{1, 0}, {0, 5}});
  // Row 1 holds the 5, so the first columns of U and V must be plus or minus the second unit
  // vector. The sign is not fixed, hence the absolute value.
  EXPECT_EQ(std::fabs(E<double>(s.u.get(), 1, 0)), 1);
  EXPECT_EQ(std::fabs(E<double>(s.v.get(), 1, 0)), 1);
  // A negative value is made positive by negating V's column: U keeps the
  // sign of the input.
  Svd n = Decompose({{-2}});
  EXPECT_EQ(V<double>(n.w.get(), 0), 2);
  // Only the two signs together are pinned: u * 2 * v has to give back -2.
  EXPECT_EQ(E<double>(n.u.get(), 0, 0) * E<double>(n.v.get(), 0, 0), -1);
}

// Comparisons with NaN are false, so the iteration cannot settle and runs into its limit of 30.
TEST(FgaSVD, NonConvergenceWithAndWithoutASlot) {
  const Rows2 nan = {{1, kNaN}, {2, 3}};
  EXPECT_EQ(Decompose(nan).chain, "kfga_MatrixSVDF64 10592 No convergence in 30 iterations");
  // With no slot to report to, this shows only that the call still returns normally.
  EXPECT_EQ(Decompose(nan, false).chain, "(none)");
}

TEST(FgaSVD, NoWorkVector) {
  BaseDataPtr a = Matrix({{1, 2}, {3, 4}});
  BaseDataPtr w = Vector({0, 0}), v = Make(2, 2, KGDA_TYPE_F64);
  Slot err;
  // The operands are built before the switch is set, so the first allocation to fail is one inside
  // the call.
  kmsc_HeapFailAfter(0);
  kfga_MatrixSVDF64(a.get(), w.get(), v.get(), &err);
  kmsc_HeapFailAfter(-1);
  EXPECT_EQ(Chain(err), "kfga_MatrixSVDF64 3");
  // The work vector is obtained before the input is overwritten, so after this failure the caller
  // still has the matrix intact.
  EXPECT_EQ(Rows(a.get()), (Rows2{{1, 2}, {3, 4}}));
}

// ---- Eigensystem ----

struct Eigensystem {
  std::vector<double> values;
  Rows2 v;
  int32_t iterations = -1;
  // Measures what is left off the diagonal when the iteration ends: 0 for a diagonal matrix, and
  // above 1e-6 when the steps ran out.
  double off = -1;
  std::string chain;
};
// Solves a fresh copy of the matrix with value and vector storage of the same element type, as the
// call refuses mixed types. The vectors are the columns of v.
template <class T = double>
Eigensystem Solve(const Rows2 &rows) {
  BaseDataPtr a = Matrix<T>(rows);
  const int32_t n = a->numrows;
  BaseDataPtr values = Make(n, 1, a->datatype, KGDA_TABLE_OBJECT), v = Make(n, n, a->datatype);
  Eigensystem out;
  Slot err;
  kfga_MatrixEigensystem(a.get(), values.get(), v.get(), &out.iterations, &out.off, &err);
  out.chain = Chain(err);
  out.values = Values<T>(values.get());
  out.v = Rows<T>(v.get());
  return out;
}

// The input factors into Q = diag(1, -1, 1) and R = diag(3, 1, 2), and R times Q is the input
// again. The stopping test comes after a step, so the count is 1 and not 0. The values keep their
// diagonal order 3, -1, 2; nothing sorts them.
TEST(FgaEigensystem, ADiagonalMatrixStopsAfterOneStep) {
  for (bool single : {false, true}) {
    SCOPED_TRACE(single ? "f32" : "f64");
    const Rows2 d = {{3, 0, 0}, {0, -1, 0}, {0, 0, 2}};
    const Eigensystem e = single ? Solve<float>(d) : Solve<double>(d);
    EXPECT_EQ(e.chain, "(none)");
    EXPECT_EQ(e.iterations, 1);
    EXPECT_EQ(e.off, 0);
    EXPECT_EQ(e.values, (std::vector<double>{3, -1, 2}));
    // QR of a diagonal matrix with a negative entry: Q carries its sign.
    EXPECT_EQ(e.v, (Rows2{{1, 0, 0}, {0, -1, 0}, {0, 0, 1}}));
  }
}

TEST(FgaEigensystem, FiftyStepsAreNotAFailure) {
  // A rotation has no real eigenvalues: the unshifted iteration never
  // diagonalises it.
  const Eigensystem e = Solve({{0, -1}, {1, 0}});
  EXPECT_EQ(e.chain, "(none)");
  EXPECT_EQ(e.iterations, 50);
  // Running out of steps gives no report, so a caller has to judge the result by this value.
  EXPECT_GT(e.off, 1e-6);
  // A symmetric matrix converges, the larger eigenvalue first.
  const Eigensystem s = Solve({{2, 1}, {1, 2}});
  EXPECT_EQ(s.chain, "(none)");
  EXPECT_LT(s.iterations, 50);
  EXPECT_LE(s.off, 1e-6);
  EXPECT_NEAR(s.values[0], 3, 1e-6);
  EXPECT_NEAR(s.values[1], 1, 1e-6);
  // The eigenvector for 3 is (1, 1) divided by the root of 2. Either sign is valid, so only the
  // magnitude is compared.
  EXPECT_NEAR(std::fabs(s.v[0][0]), std::sqrt(0.5), 1e-6);
}

TEST(FgaEigensystem, AFailedProductLeavesTheValuesAlone) {
  ChecksOnAtExit restore;
  BaseDataPtr a = Matrix({{2, 1}, {1, 2}});
  // The 7s are markers that show whether the values were touched.
  BaseDataPtr values = Vector({7, 7}), v = Make(2, 2, KGDA_TYPE_F64);
  Slot err;
  int32_t iterations = 0;
  double off = 0;
  kmsc_HeapFailAfter(0);
  kfga_MatrixEigensystem(a.get(), values.get(), v.get(), &iterations, &off, &err);
  kmsc_HeapFailAfter(-1);
  // The first 59 characters cover the head report, the cause's function and number and the start
  // of its text; the rest of the message is left open.
  EXPECT_EQ(Chain(err).substr(0, 59), "KFGA_MATRIXEIGENSYSTEM 5 <- kgda_BaseDataCreate 1 calloc co");
  // The eigenvalues are stored only once the iteration has finished, so a failure inside a step
  // leaves the caller's array as it was.
  EXPECT_EQ(Values(values.get()), (std::vector<double>{7, 7}));
}

}  // namespace
