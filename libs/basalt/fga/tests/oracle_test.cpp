// The decompositions against Eigen on random f64 matrices from a fixed seed,
// n = 2 to 60: QR, Cholesky, singular values, determinants and the
// eigenvalues of symmetric matrices whose eigenvalues lie far enough apart
// for the unshifted iteration to converge in its 50 steps.
#include "fga_test_support.h"

#include <gtest/gtest.h>
#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

using namespace fga_test;
using Eigen::MatrixXd;
using Eigen::VectorXd;

// Each test draws a matrix, copies it into a toolkit array, runs one operation and copies the
// result back, then multiplies the factors together again or sets the values beside Eigen's. The
// copies go element by element by row and column, so the two libraries need not share a storage
// layout. The fixture seeds its generator from the size, so the order of the draws within a test
// decides which matrices it sees.
BaseDataPtr FromEigen(const MatrixXd &m) {
  BaseDataPtr b = Make(int32_t(m.rows()), int32_t(m.cols()), KGDA_TYPE_F64);
  for (Eigen::Index j = 0; j < m.cols(); ++j)
    for (Eigen::Index i = 0; i < m.rows(); ++i) E<double>(b.get(), int32_t(i), int32_t(j)) = m(i, j);
  return b;
}
MatrixXd ToEigen(const Kgda_BaseData *b) {
  MatrixXd m(b->numrows, b->numcolumns);
  for (int32_t j = 0; j < b->numcolumns; ++j)
    for (int32_t i = 0; i < b->numrows; ++i) m(i, j) = E<double>(b, i, j);
  return m;
}
// A ratio of Frobenius norms, so one bound serves every size; want must not be the zero matrix.
double Relative(const MatrixXd &got, const MatrixXd &want) { return (got - want).norm() / want.norm(); }

class FgaOracle : public ::testing::TestWithParam<int> {
 protected:
  MatrixXd Random(int rows, int cols) {
    MatrixXd m(rows, cols);
    for (int j = 0; j < cols; ++j)
      for (int i = 0; i < rows; ++i) m(i, j) = m_value(m_random);
    return m;
  }
  int n() const { return GetParam(); }
  // Each test gets a new fixture and so starts from the same seed for its size, whichever tests
  // ran before it.
  std::mt19937_64 m_random{20261218u + unsigned(GetParam())};
  std::uniform_real_distribution<double> m_value{-1.0, 1.0};
};

TEST_P(FgaOracle, QRReproducesTheMatrix) {
  for (int m : {n(), std::max(1, n() / 2)}) {
    SCOPED_TRACE(m);
    const MatrixXd a = Random(n(), m);
    // Q is square even when A is tall: for n = 7 and m = 3 it is 7 x 7 and R is 7 x 3.
    BaseDataPtr ab = FromEigen(a), q = Make(n(), n(), KGDA_TYPE_F64), r = Make(n(), m, KGDA_TYPE_F64);
    Slot err;
    kfga_MatrixQRDecomposition(ab.get(), q.get(), r.get(), &err);
    ASSERT_EQ(Chain(err), "(none)");
    // Only the first m columns of Q and the top m rows of R enter the product, so the rest of Q
    // stays unchecked.
    const MatrixXd qm = ToEigen(q.get()).leftCols(m), rm = ToEigen(r.get()).topRows(m);
    EXPECT_LE(Relative(qm * rm, a), 1e-12);
    // The tolerance 0 demands exact zeros below the diagonal, not just small values.
    EXPECT_TRUE(ToEigen(r.get()).triangularView<Eigen::StrictlyLower>().toDenseMatrix().isZero(0));
  }
  // Well conditioned: the columns stay orthonormal.
  const MatrixXd w = Random(n(), n()) + 2.0 * n() * MatrixXd::Identity(n(), n());
  BaseDataPtr wb = FromEigen(w), q = Make(n(), n(), KGDA_TYPE_F64), r = Make(n(), n(), KGDA_TYPE_F64);
  Slot err;
  kfga_MatrixQRDecomposition(wb.get(), q.get(), r.get(), &err);
  const MatrixXd qm = ToEigen(q.get());
  EXPECT_LE((qm.transpose() * qm - MatrixXd::Identity(n(), n())).cwiseAbs().maxCoeff(), 1e-8);
}

TEST_P(FgaOracle, CholeskyOfAPositiveDefiniteMatrix) {
  const MatrixXd b = Random(n(), n());
  // The product alone could be nearly singular; adding n to the diagonal lifts every eigenvalue to
  // about n or more.
  const MatrixXd a = b.transpose() * b + n() * MatrixXd::Identity(n(), n());
  BaseDataPtr ab = FromEigen(a), r = Make(n(), n(), KGDA_TYPE_F64);
  Slot err;
  kfga_MatrixCholeskyDecomposition(ab.get(), r.get(), &err);
  ASSERT_EQ(Chain(err), "(none)");
  const MatrixXd rm = ToEigen(r.get());
  EXPECT_LE(Relative(rm.transpose() * rm, a), 1e-12);
  const MatrixXd u = a.llt().matrixU();
  // The upper factor with a positive diagonal is unique, so the two can be compared directly.
  EXPECT_LE(Relative(rm, u), 1e-12);
}

TEST_P(FgaOracle, SingularValueDecomposition) {
  for (int rows : {n(), n() + 3}) {
    SCOPED_TRACE(rows);
    const MatrixXd a = Random(rows, n());
    // u goes in as the matrix and comes back as the left vectors, so a is kept for the comparison.
    BaseDataPtr u = FromEigen(a), w = Make(n(), 1, KGDA_TYPE_F64, KGDA_TABLE_OBJECT), v = Make(n(), n(), KGDA_TYPE_F64);
    Slot err;
    kfga_MatrixSVDF64(u.get(), w.get(), v.get(), &err);
    ASSERT_EQ(Chain(err), "(none)");
    VectorXd values(n());
    for (int k = 0; k < n(); ++k) values(k) = V<double>(w.get(), k);
    const MatrixXd product = ToEigen(u.get()) * values.asDiagonal() * ToEigen(v.get()).transpose();
    EXPECT_LE(Relative(product, a), 1e-12);
    const VectorXd want = Eigen::JacobiSVD<MatrixXd>(a).singularValues();
    // Eigen sorts its values from the largest down, and comparing by index asks the same order of
    // the toolkit. The bound scales with the largest value.
    for (int k = 0; k < n(); ++k) EXPECT_LE(std::fabs(values(k) - want(k)), 1e-10 * want(0)) << k;
  }
}

TEST_P(FgaOracle, Determinant) {
  const MatrixXd a = Random(n(), n());
  BaseDataPtr ab = FromEigen(a);
  Slot err;
  const double d = kfga_MatrixDeterminant(ab.get(), &err);
  ASSERT_EQ(Chain(err), "(none)");
  const double want = a.fullPivLu().determinant();
  EXPECT_LE(std::fabs(d - want), 1e-12 * std::fabs(want));
}

// Magnitudes 2^k with random signs: each ratio 1/2, so the off-diagonal part
// falls below 1e-6 within 50 steps up to n = 14. Beyond, classical
// Gram-Schmidt's loss of orthogonality, which grows with the square of the
// condition (2^(n - 1)), keeps it above that absolute bound.
class FgaEigenOracle : public FgaOracle {};

TEST_P(FgaEigenOracle, EigenvaluesOfSymmetricMatrices) {
  std::vector<double> lambda(n());
  // Magnitudes run 1, 2, 4 and so on; equal magnitudes would keep the unshifted iteration from
  // separating them.
  for (int k = 0; k < n(); ++k) lambda[k] = std::ldexp(m_value(m_random) < 0 ? -1.0 : 1.0, k);
  const MatrixXd q = Random(n(), n()).householderQr().householderQ();
  const MatrixXd a = q * Eigen::Map<VectorXd>(lambda.data(), n()).asDiagonal() * q.transpose();
  // Rounding leaves the product slightly unsymmetric, and the average with its transpose removes
  // that.
  const MatrixXd sym = (a + a.transpose()) / 2;
  BaseDataPtr ab = FromEigen(sym), values = Make(n(), 1, KGDA_TYPE_F64, KGDA_TABLE_OBJECT),
              v = Make(n(), n(), KGDA_TYPE_F64);
  int32_t iterations = 0;
  double off = 0;
  Slot err;
  kfga_MatrixEigensystem(ab.get(), values.get(), v.get(), &iterations, &off, &err);
  ASSERT_EQ(Chain(err), "(none)");
  EXPECT_LE(off, 1e-6);
  // Stopping short of 50 shows that the iteration converged and did not just run out of steps.
  EXPECT_LT(iterations, 50);
  std::vector<double> got = Values(values.get());
  // Eigen returns ascending values. Only this copy is sorted, so values keeps its pairing with the
  // columns of v for the last check.
  std::sort(got.begin(), got.end());
  VectorXd want = Eigen::SelfAdjointEigenSolver<MatrixXd>(sym).eigenvalues();
  for (int k = 0; k < n(); ++k) EXPECT_NEAR(got[k], want(k), 1e-6) << k;
  // The accumulated rotation holds the eigenvectors: A V = V diag(values).
  const MatrixXd vm = ToEigen(v.get());
  VectorXd diag(n());
  for (int k = 0; k < n(); ++k) diag(k) = V<double>(values.get(), k);
  EXPECT_LE((sym * vm - vm * diag.asDiagonal()).cwiseAbs().maxCoeff(), 1e-5);
}

INSTANTIATE_TEST_SUITE_P(Sizes, FgaOracle, ::testing::Values(2, 3, 4, 5, 7, 8, 12, 16, 20, 31, 45, 56, 60));
// A separate list, because the eigenvalue test has to end at 14 while the others run to 60.
INSTANTIATE_TEST_SUITE_P(Sizes, FgaEigenOracle, ::testing::Values(2, 3, 4, 6, 9, 12, 14));

}  // namespace
