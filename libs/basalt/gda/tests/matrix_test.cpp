// The matrix solvers: pivoting and singularity by the magnitude rules, the
// column order, the inverse, the shape and type errors, the refusal of
// arrays that column addressing would overrun, and agreement with LAPACK's
// dgesv and zgesv on random well-conditioned systems.
#include "gda_test_support.h"
#include "kgda_operator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

extern "C" {
// A Fortran routine, so scalars go by address and arrays are stored column by column. It
// overwrites a with its factors and b with the solution, which is why callers hand it copies.
void dgesv_(const int *n, const int *nrhs, double *a, const int *lda, int *ipiv, double *b, const int *ldb, int *info);
void zgesv_(const int *n, const int *nrhs, std::complex<double> *a, const int *lda, int *ipiv, std::complex<double> *b,
            const int *ldb, int *info);
}

namespace {

using gda_test::BaseDataPtr;
using gda_test::Chain;
using gda_test::Make;
using gda_test::ReportPtr;
using gda_test::Slot;

// Element (r, c) of a matrix record as T.
template <class T>
T &E(Kgda_BaseData *b, int32_t r, int32_t c) {
  // The column moves by the record's pitch and the row by its element size, whatever the object
  // type, so only column-ordered records or single columns fit. With a pitch of 32 and 8-byte
  // elements, (1, 2) lies at 2 * 32 + 1 * 8 = 72 bytes. The widening to ptrdiff_t comes before the
  // products so that they are not formed in 32 bits. Nothing checks the indices or that T matches
  // the data type.
  return *reinterpret_cast<T *>(b->data + std::ptrdiff_t(c) * b->pitch + std::ptrdiff_t(r) * b->numbytes);
}

// An f64 matrix object from rows.
BaseDataPtr MatrixF64(const std::vector<std::vector<double>> &rows) {
  // The column count comes from the first row, so there must be at least one row, and no row may
  // be shorter than the first.
  const int32_t n = int32_t(rows.size()), m = int32_t(rows[0].size());
  BaseDataPtr b = Make(n, m, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT);
  for (int32_t r = 0; r < n; ++r)
    for (int32_t c = 0; c < m; ++c) E<double>(b.get(), r, c) = rows[r][c];
  return b;
}

// The outputs of one decomposition.
struct LU {
  BaseDataPtr lower, upper;
  // Column c of lower * upper is column columns[c] of the input.
  std::vector<int32_t> rows, columns;
  std::string chain;
};
// Takes a square matrix of a type the solver knows or not; a failure is recorded in the chain
// rather than asserted, so callers must look at the chain before they use the factors.
LU Decompose(Kgda_BaseData *a) {
  LU out;
  const int32_t n = a->numrows;
  out.lower = Make(n, n, a->datatype, KGDA_MATRIX_OBJECT);
  out.upper = Make(n, n, a->datatype, KGDA_MATRIX_OBJECT);
  // -7 is no valid index, so an entry the solver fails to write cannot pass for a permutation
  // entry.
  out.rows.assign(n, -7);
  out.columns.assign(n, -7);
  Slot err;
  // With a slot given, the returned pointer is the same report the slot holds. The slot frees it,
  // so it must not be given a second owner.
  Kerr_ErrorReport *returned =
      kgda_MatrixLUDecomposition(a, out.rows.data(), out.lower.get(), out.upper.get(), out.columns.data(), &err);
  EXPECT_EQ(returned, err.get());
  // The chain is turned into text here because the slot frees the reports when this function
  // returns.
  out.chain = Chain(err.get());
  return out;
}

// Reads f64 elements only, and the record's own shape drives the loops, so rows must be at least
// that large. The default tolerance of 0 asks for exact equality.
void ExpectMatrix(Kgda_BaseData *b, const std::vector<std::vector<double>> &rows, double tolerance = 0) {
  for (int32_t r = 0; r < b->numrows; ++r)
    for (int32_t c = 0; c < b->numcolumns; ++c)
      EXPECT_NEAR(E<double>(b, r, c), rows[r][c], tolerance) << "(" << r << ", " << c << ")";
}

TEST(MatrixLU, ExamplesOfPivoting) {
  {
    SCOPED_TRACE("row 0's largest entry in column 1: columns exchanged");
    // Row 0 is (0, 1), so column 1 supplies the pivot. After the exchange the matrix is the
    // identity, and so are both factors.
    BaseDataPtr a = MatrixF64({{0, 1}, {1, 0}});
    LU f = Decompose(a.get());
    EXPECT_EQ(f.chain, "(none)");
    EXPECT_EQ(f.columns, (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(f.rows, (std::vector<int32_t>{0, 1}));
    ExpectMatrix(f.lower.get(), {{1, 0}, {0, 1}});
    ExpectMatrix(f.upper.get(), {{1, 0}, {0, 1}});
  }
  {
    SCOPED_TRACE("a tie keeps the lower column");
    // Both entries of row 0 are 2, so no exchange is expected. The multiplier is 1 / 2 = 0.5 and
    // the last pivot 3 - 0.5 * 2 = 2.
    BaseDataPtr a = MatrixF64({{2, 2}, {1, 3}});
    LU f = Decompose(a.get());
    EXPECT_EQ(f.chain, "(none)");
    EXPECT_EQ(f.columns, (std::vector<int32_t>{0, 1}));
    ExpectMatrix(f.lower.get(), {{1, 0}, {0.5, 1}});
    ExpectMatrix(f.upper.get(), {{2, 2}, {0, 2}});
  }
  {
    SCOPED_TRACE("two exchanges: the permutation follows both");
    // Row 0 has its largest entry, 2, in column 1; exchanging columns 0 and 1 gives rows (2, 1,
    // 0), (0, 0, 3), (0, 1, 1) and the order 1, 0, 2. Row 1 then has its 3 in column 2; exchanging
    // columns 1 and 2 gives (2, 0, 1), (0, 3, 0), (0, 1, 1) and the order 1, 2, 0. The multiplier
    // 1 / 3 then clears the last row's middle entry and leaves 1 on the diagonal.
    BaseDataPtr a = MatrixF64({{1, 2, 0}, {0, 0, 3}, {1, 0, 1}});
    LU f = Decompose(a.get());
    EXPECT_EQ(f.chain, "(none)");
    EXPECT_EQ(f.columns, (std::vector<int32_t>{1, 2, 0}));
    EXPECT_EQ(f.rows, (std::vector<int32_t>{0, 1, 2}));
    // 1 / 3 has no exact binary form, so these comparisons get a small tolerance where the
    // examples above are exact.
    ExpectMatrix(f.lower.get(), {{1, 0, 0}, {0, 1, 0}, {0, 1.0 / 3.0, 1}}, 1e-15);
    ExpectMatrix(f.upper.get(), {{2, 0, 1}, {0, 3, 0}, {0, 0, 1}}, 1e-15);
  }
}

TEST(MatrixLU, FactorsReproduceThePermutedMatrix) {
  // The fixed seed makes a failure repeatable.
  std::mt19937 random(7);
  std::uniform_real_distribution<double> value(-10, 10);
  const int32_t n = 9;
  BaseDataPtr a = Make(n, n, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT);
  for (int32_t c = 0; c < n; ++c)
    for (int32_t r = 0; r < n; ++r) E<double>(a.get(), r, c) = value(random);
  LU f = Decompose(a.get());
  ASSERT_EQ(f.chain, "(none)");
  // Once sorted, a true permutation reads 0 to n - 1; a repeated or missing column breaks that
  // run.
  std::vector<int32_t> sorted = f.columns;
  std::sort(sorted.begin(), sorted.end());
  for (int32_t i = 0; i < n; ++i) EXPECT_EQ(sorted[i], i);
  for (int32_t r = 0; r < n; ++r) {
    // The unit diagonal and the zeros outside each triangle must be exact; only the product below
    // is allowed rounding error.
    EXPECT_EQ(E<double>(f.lower.get(), r, r), 1.0);
    for (int32_t c = 0; c < n; ++c) {
      if (c > r) {
        EXPECT_EQ(E<double>(f.lower.get(), r, c), 0.0);
      }
      if (c < r) {
        EXPECT_EQ(E<double>(f.upper.get(), r, c), 0.0);
      }
      double product = 0;
      for (int32_t k = 0; k < n; ++k) product += E<double>(f.lower.get(), r, k) * E<double>(f.upper.get(), k, c);
      // The product is compared with the input's column columns[c], not column c. With an order of
      // 1, 0 the first column of the product is the input's column 1.
      EXPECT_NEAR(product, E<double>(a.get(), r, f.columns[c]), 1e-12) << r << ", " << c;
      // Pivoting keeps the factors bounded by 1.
      EXPECT_LE(std::fabs(E<double>(f.upper.get(), r, c)), std::fabs(E<double>(f.upper.get(), r, r)) + 1e-12);
    }
  }
}

// A 1 x 1 array of the type holding value (real part) in its one element.
BaseDataPtr OneByOne(Kgda_PixelType type, double value) {
  BaseDataPtr b = Make(1, 1, type, KGDA_MATRIX_OBJECT);
  // E writes sizeof(T) bytes, so each case must name the type the array was made with. The default
  // branch stands for C128, and callers pass one of the four floating types only.
  switch (type) {
    case KGDA_TYPE_F32: E<float>(b.get(), 0, 0) = float(value); break;
    case KGDA_TYPE_F64: E<double>(b.get(), 0, 0) = value; break;
    case KGDA_TYPE_C64: E<std::complex<float>>(b.get(), 0, 0) = {float(value), 0}; break;
    default: E<std::complex<double>>(b.get(), 0, 0) = {value, 0}; break;
  }
  return b;
}

// In a 1 x 1 matrix the value is the only possible pivot, so each case shows directly whether its
// magnitude counts as 0.
TEST(MatrixLU, SingularityFollowsTheMagnitudeRuleOfEachType) {
  struct Case {
    Kgda_PixelType type;
    double value;
    const char *worker;  // NULL when it decomposes
  };
  // F64 pivots are judged after rounding to single precision, whose least subnormal is about
  // 1.4e-45: 1e-46 rounds to 0 and 1e-40 does not. C64 goes by a square in single precision: 1e-30
  // squared is 1e-60 and vanishes, while 1e-15 squared is 1e-30 and survives. C128 squares in
  // double precision, where 1e-100 is still representable.
  const Case cases[] = {
      {KGDA_TYPE_F64, 1e-50, "kgda_MatrixLUDecompositionF64"},  // 0 in single precision
      {KGDA_TYPE_F64, 1e-46, "kgda_MatrixLUDecompositionF64"},  // below the least single subnormal
      {KGDA_TYPE_F64, 1e-40, nullptr},                          // a single subnormal, not 0
      {KGDA_TYPE_C128, 1e-50, nullptr},                         // double magnitude
      {KGDA_TYPE_F32, 1e-30, nullptr},
      {KGDA_TYPE_C64, 1e-30, "kgda_MatrixLUDecompositionC64"},  // re^2 is 0 in single precision
      {KGDA_TYPE_C64, 1e-15, nullptr},
      {KGDA_TYPE_F32, 0, "kgda_MatrixLUDecompositionF32"},
      {KGDA_TYPE_C128, 0, "kgda_MatrixLUDecompositionC128"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " value " << c.value);
    BaseDataPtr a = OneByOne(c.type, c.value);
    LU f = Decompose(a.get());
    EXPECT_EQ(f.chain, c.worker ? "kgda_MatrixLUDecomposition 7 <- " + std::string(c.worker) + " 1" : "(none)");
  }
  // A zero first row: singular at step 0.
  BaseDataPtr a = MatrixF64({{0, 0}, {1, 2}});
  // Columns are exchanged but rows are not, so the nonzero entries of row 1 cannot stand in for a
  // row 0 that is all zeros.
  EXPECT_EQ(Decompose(a.get()).chain, "kgda_MatrixLUDecomposition 7 <- kgda_MatrixLUDecompositionF64 1");
}

TEST(MatrixLU, ShapeAndTypeErrors) {
  BaseDataPtr a33 = Make(3, 3, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT);
  BaseDataPtr a32 = Make(3, 2, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT);
  BaseDataPtr m23 = Make(2, 3, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT);
  BaseDataPtr m32 = Make(3, 2, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT);
  BaseDataPtr f32 = Make(3, 3, KGDA_TYPE_F32, KGDA_MATRIX_OBJECT);
  BaseDataPtr u8 = Make(3, 3, KGDA_TYPE_U8, KGDA_MATRIX_OBJECT);
  BaseDataPtr u8b = Make(3, 3, KGDA_TYPE_U8, KGDA_MATRIX_OBJECT);
  BaseDataPtr u8c = Make(3, 3, KGDA_TYPE_U8, KGDA_MATRIX_OBJECT);
  BaseDataPtr good = Make(3, 3, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT);
  BaseDataPtr good2 = Make(3, 3, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT);
  // Left unset because each call below is expected to fail, and the test never reads them.
  int32_t rows[3], columns[3];
  struct Case {
    const char *name;
    Kgda_BaseData *a, *lower, *upper;
    int32_t *rows, *columns;
    std::string chain;
  };
  // Chain prints a message only for a report that carries one, so the other expected chains end at
  // the number.
  const std::string kBad = "kgda_MatrixLUDecomposition 8 an array is NULL or reaches past its data";
  // m23 has the wrong row count but the right column count, and m32 the reverse, so each shape
  // report is reached by one wrong dimension. The u8 arrays agree in type and shape, which leaves
  // the unsupported type as the only cause of report 6.
  const Case cases[] = {
      {"a not square", a32.get(), good.get(), good2.get(), rows, columns, "kgda_MatrixLUDecomposition 1"},
      {"lower rows", a33.get(), m23.get(), good2.get(), rows, columns, "kgda_MatrixLUDecomposition 2"},
      {"lower columns", a33.get(), m32.get(), good2.get(), rows, columns, "kgda_MatrixLUDecomposition 3"},
      {"upper rows", a33.get(), good.get(), m23.get(), rows, columns, "kgda_MatrixLUDecomposition 4"},
      {"upper columns", a33.get(), good.get(), m32.get(), rows, columns, "kgda_MatrixLUDecomposition 5"},
      {"mixed f32 and f64", a33.get(), f32.get(), good2.get(), rows, columns, "kgda_MatrixLUDecomposition 6"},
      {"u8 arrays", u8.get(), u8b.get(), u8c.get(), rows, columns, "kgda_MatrixLUDecomposition 6"},
      {"NULL a", nullptr, good.get(), good2.get(), rows, columns, kBad},
      {"NULL permutation", a33.get(), good.get(), good2.get(), rows, nullptr, kBad},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Slot err;
    kgda_MatrixLUDecomposition(c.a, c.rows, c.lower, c.upper, c.columns, &err);
    EXPECT_EQ(Chain(err.get()), c.chain);
  }
  // Without a slot the report is still returned, to the caller.
  ReportPtr returned(kgda_MatrixLUDecomposition(a32.get(), rows, good.get(), good2.get(), columns, nullptr));
  EXPECT_EQ(Chain(returned.get()), "kgda_MatrixLUDecomposition 1");
}

TEST(MatrixDivide, ShapeAndTypeErrors) {
  BaseDataPtr a33 = Make(3, 3, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT);
  BaseDataPtr a32 = Make(3, 2, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT);
  BaseDataPtr b32 = Make(3, 2, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT);
  BaseDataPtr b22 = Make(2, 2, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT);
  BaseDataPtr x33 = Make(3, 3, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT);
  BaseDataPtr x23 = Make(2, 3, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT);
  BaseDataPtr f32 = Make(3, 3, KGDA_TYPE_F32, KGDA_MATRIX_OBJECT);
  BaseDataPtr u8a = Make(3, 3, KGDA_TYPE_U8, KGDA_MATRIX_OBJECT);
  BaseDataPtr u8x = Make(3, 3, KGDA_TYPE_U8, KGDA_MATRIX_OBJECT);
  BaseDataPtr u8b = Make(3, 3, KGDA_TYPE_U8, KGDA_MATRIX_OBJECT);
  // A row-ordered 3 x 6 raster addressed by columns would run past its block.
  BaseDataPtr wide = Make(3, 6, KGDA_TYPE_F64, KGDA_RASTER_OBJECT);
  // It has the shape of wide, so the shape checks have nothing to refuse and only the reach check
  // can. With rows packed at 6 * 8 = 48 bytes, column 5 would start at 5 * 48 = 240, past the 3 *
  // 48 = 144 bytes of the block.
  BaseDataPtr b36 = Make(3, 6, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT);
  struct Case {
    const char *name;
    Kgda_BaseData *a, *x, *b;
    std::string chain;
  };
  const std::string kBad = "kgda_MatrixDivide 7 an array is NULL or reaches past its data";
  // The first three cases also have differing column counts in x and b, which alone would be
  // report 4, so they fix the order of the checks too: reports 1 to 3 come first.
  const Case cases[] = {
      {"a not square", a32.get(), x33.get(), b32.get(), "kgda_MatrixDivide 1"},
      {"x rows", a33.get(), x23.get(), b32.get(), "kgda_MatrixDivide 2"},
      {"b rows", a33.get(), x33.get(), b22.get(), "kgda_MatrixDivide 3"},
      {"3x3 by 3x2 into 3x3", a33.get(), x33.get(), b32.get(), "kgda_MatrixDivide 4"},
      {"mixed f32 and f64", a33.get(), f32.get(), x33.get(), "kgda_MatrixDivide 5"},
      {"u8 arrays", u8a.get(), u8x.get(), u8b.get(), "kgda_MatrixDivide 5"},
      {"NULL b", a33.get(), x33.get(), nullptr, kBad},
      {"overrunning raster", a33.get(), wide.get(), b36.get(), kBad},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Slot err;
    kgda_MatrixDivide(c.a, c.x, c.b, &err);
    EXPECT_EQ(Chain(err.get()), c.chain);
  }
}

TEST(MatrixDivide, SingularSystemLeavesXAlone) {
  // 1e-50 is 0 in single precision and the rest of row 0 is 0, so no column offers a pivot,
  // although the system has a solution in exact arithmetic.
  BaseDataPtr a = MatrixF64({{1e-50, 0}, {0, 1}});
  BaseDataPtr b = MatrixF64({{1}, {1}});
  BaseDataPtr x = MatrixF64({{7}, {7}});
  Slot err;
  kgda_MatrixDivide(a.get(), x.get(), b.get(), &err);
  EXPECT_EQ(Chain(err.get()),
            "kgda_MatrixDivide 6 <- kgda_MatrixDivideF64 2 <- kgda_MatrixLUDecomposition 7 <- "
            "kgda_MatrixLUDecompositionF64 1");
  ExpectMatrix(x.get(), {{7}, {7}});
}

TEST(MatrixDivide, NearSingularSystemsSolve) {
  // A tiny but single-representable pivot is no singularity.
  BaseDataPtr a = MatrixF64({{1, 1}, {1, 1 + 1e-9}});
  BaseDataPtr b = MatrixF64({{2}, {2 + 1e-9}});
  BaseDataPtr x = MatrixF64({{0}, {0}});
  Slot err;
  kgda_MatrixDivide(a.get(), x.get(), b.get(), &err);
  EXPECT_FALSE(err) << Chain(err.get());
  // The second pivot is about 1e-9, so a double rounding error near 2e-16 grows to about 2e-7 in
  // the solution. The tolerance has to leave room for that.
  ExpectMatrix(x.get(), {{1}, {1}}, 1e-5);
  // In c128 the f64-singular system above solves.
  BaseDataPtr ac = Make(2, 2, KGDA_TYPE_C128, KGDA_MATRIX_OBJECT);
  BaseDataPtr bc = Make(2, 1, KGDA_TYPE_C128, KGDA_MATRIX_OBJECT);
  BaseDataPtr xc = Make(2, 1, KGDA_TYPE_C128, KGDA_MATRIX_OBJECT);
  using C = std::complex<double>;
  // Only the diagonal is set, so the test relies on a new array starting out as zeros.
  E<C>(ac.get(), 0, 0) = {1e-50, 0};
  E<C>(ac.get(), 1, 1) = {0, 2};
  // The expected solution is (3e-50 + 1e-50i) / 1e-50 = 3 + i and 4 / 2i = -2i.
  E<C>(bc.get(), 0, 0) = {3e-50, 1e-50};
  E<C>(bc.get(), 1, 0) = {4, 0};
  kgda_MatrixDivide(ac.get(), xc.get(), bc.get(), &err);
  EXPECT_FALSE(err) << Chain(err.get());
  EXPECT_NEAR(E<C>(xc.get(), 0, 0).real(), 3, 1e-14);
  EXPECT_NEAR(E<C>(xc.get(), 0, 0).imag(), 1, 1e-14);
  EXPECT_NEAR(E<C>(xc.get(), 1, 0).real(), 0, 1e-14);
  EXPECT_NEAR(E<C>(xc.get(), 1, 0).imag(), -2, 1e-14);
}

TEST(MatrixDivide, PermutedSystemsAndEverySinglePrecisionType) {
  // x = (1, 2, 3) for a matrix that needs both column exchanges.
  const std::vector<std::vector<double>> rows = {{1, 2, 0}, {0, 0, 3}, {1, 0, 1}};
  // The column order for this matrix is 1, 2, 0, so the factors yield the unknowns as 2, 3, 1. A
  // solver that forgot to put them back in place would return that order instead of 1, 2, 3.
  const double expected[] = {1, 2, 3};
  for (Kgda_PixelType type : {KGDA_TYPE_F32, KGDA_TYPE_F64, KGDA_TYPE_C64, KGDA_TYPE_C128}) {
    SCOPED_TRACE(type);
    BaseDataPtr a = Make(3, 3, type, KGDA_MATRIX_OBJECT);
    BaseDataPtr b = Make(3, 1, type, KGDA_TABLE_OBJECT);  // one-column tables address alike
    BaseDataPtr x = Make(3, 1, type, KGDA_TABLE_OBJECT);
    // Fill through f64 values converted by the record's own setter.
    for (int32_t r = 0; r < 3; ++r) {
      // The right-hand side is the row times the expected solution: 1 + 4 = 5, then 9, then 1 + 3
      // = 4.
      double sum = 0;
      for (int32_t c = 0; c < 3; ++c) sum += rows[r][c] * expected[c];
      BaseDataPtr one = Make(1, 1, type, KGDA_MATRIX_OBJECT);
      for (int32_t c = 0; c < 3; ++c) {
        kgda_BaseDataSetScalar(one.get(), rows[r][c], 0, 0, nullptr);
        // E<char> serves only to get the address: the offset comes from the record's pitch and
        // element size, not from the template type, so one line copies elements of all four types.
        std::memcpy(&E<char>(a.get(), r, c), one->data, one->numbytes);
      }
      kgda_BaseDataSetScalar(one.get(), sum, 0, 0, nullptr);
      std::memcpy(&E<char>(b.get(), r, 0), one->data, one->numbytes);
    }
    Slot err;
    kgda_MatrixDivide(a.get(), x.get(), b.get(), &err);
    EXPECT_FALSE(err) << Chain(err.get());
    for (int32_t r = 0; r < 3; ++r) {
      double value = 0;
      switch (type) {
        case KGDA_TYPE_F32: value = E<float>(x.get(), r, 0); break;
        case KGDA_TYPE_F64: value = E<double>(x.get(), r, 0); break;
        case KGDA_TYPE_C64: value = E<std::complex<float>>(x.get(), r, 0).real(); break;
        default: value = E<std::complex<double>>(x.get(), r, 0).real(); break;
      }
      // The bound must suit the single-precision types, whose values near 3 lie about 2.4e-7
      // apart. For the complex types only the real part is compared.
      EXPECT_NEAR(value, expected[r], 1e-6) << r;
    }
  }
}

TEST(MatrixInvert, InverseOfAKnownMatrix) {
  // The determinant is 4 * 6 - 7 * 2 = 10, so the inverse is (6, -7; -2, 4) / 10.
  BaseDataPtr a = MatrixF64({{4, 7}, {2, 6}});
  Slot err;
  BaseDataPtr created(kgda_MatrixInvert(a.get(), nullptr, &err));
  ASSERT_TRUE(created) << Chain(err.get());
  EXPECT_EQ(created->objecttype, KGDA_MATRIX_OBJECT);
  EXPECT_EQ(created->datatype, KGDA_TYPE_F64);
  ExpectMatrix(created.get(), {{0.6, -0.7}, {-0.2, 0.4}}, 1e-15);
  BaseDataPtr given = Make(2, 2, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT);
  // A given x is returned as the same pointer and still belongs to its caller, so unlike the
  // created one it must not be wrapped in another owner.
  EXPECT_EQ(kgda_MatrixInvert(a.get(), given.get(), &err), given.get());
  EXPECT_FALSE(err);
  ExpectMatrix(given.get(), {{0.6, -0.7}, {-0.2, 0.4}}, 1e-15);
}

TEST(MatrixInvert, WindowsUseTheirPitch) {
  // a and x are 2 x 2 windows of 4 x 4 matrices; the elements around them
  // are neither read as part of a nor written.
  BaseDataPtr big = MatrixF64({{9, 9, 9, 9}, {9, 4, 7, 9}, {9, 2, 6, 9}, {9, 9, 9, 9}});
  BaseDataPtr out = MatrixF64({{5, 5, 5, 5}, {5, 5, 5, 5}, {5, 5, 5, 5}, {5, 5, 5, 5}});
  Slot err;
  // Stepping by the window's own column length, 16 bytes, instead of the parent's pitch would read
  // 9, 9 as the second column instead of 7, 6. The windows are declared after their parents and so
  // are destroyed before them.
  BaseDataPtr a(kgda_BaseDataDerived(big.get(), 1, 1, 2, 2, &err));
  // The window starts at row 2, column 1. The two differ so that a mix-up of row and column would
  // put the result in the wrong place.
  BaseDataPtr x(kgda_BaseDataDerived(out.get(), 2, 1, 2, 2, &err));
  ASSERT_TRUE(a && x) << Chain(err.get());
  EXPECT_EQ(kgda_MatrixInvert(a.get(), x.get(), &err), x.get());
  EXPECT_FALSE(err) << Chain(err.get());
  ExpectMatrix(out.get(), {{5, 5, 5, 5}, {5, 5, 5, 5}, {5, 0.6, -0.7, 5}, {5, -0.2, 0.4, 5}}, 1e-15);
}

TEST(MatrixInvert, Errors) {
  BaseDataPtr square = MatrixF64({{1, 2}, {3, 4}});
  // Column 1 supplies the first pivot, 2. The multiplier is 4 / 2 = 2 and the remaining entry 2 -
  // 2 * 1 = 0, so the second step finds no pivot.
  BaseDataPtr singular = MatrixF64({{1, 2}, {2, 4}});
  BaseDataPtr notSquare = Make(2, 3, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT);
  BaseDataPtr x32 = Make(3, 2, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT);
  BaseDataPtr x23 = Make(2, 3, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT);
  BaseDataPtr x22 = Make(2, 2, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT);
  BaseDataPtr strings = Make(2, 2, KGDA_TYPE_STRING, KGDA_MATRIX_OBJECT);
  BaseDataPtr u8 = Make(2, 2, KGDA_TYPE_U8, KGDA_MATRIX_OBJECT);
  const std::string kSingular =
      "kgda_MatrixInvert 6 <- kgda_MatrixDivide 6 <- kgda_MatrixDivideF64 2 <- kgda_MatrixLUDecomposition 7 <- "
      "kgda_MatrixLUDecompositionF64 1";
  struct Case {
    const char *name;
    Kgda_BaseData *a, *x;
    // A given x comes back on failure too, so a non-null return does not prove success; the report
    // does.
    Kgda_BaseData *returned;
    std::string chain;
  };
  const Case cases[] = {
      {"a not square", notSquare.get(), nullptr, nullptr, "kgda_MatrixInvert 1"},
      {"x rows", square.get(), x32.get(), x32.get(), "kgda_MatrixInvert 2"},
      {"x columns", square.get(), x23.get(), x23.get(), "kgda_MatrixInvert 3"},
      {"singular into a given x", singular.get(), x22.get(), x22.get(), kSingular},
      // The created x is freed (the leak check sees it) and NULL returned.
      {"singular into a new x", singular.get(), nullptr, nullptr, kSingular},
      {"u8 array", u8.get(), nullptr, nullptr, "kgda_MatrixInvert 6 <- kgda_MatrixDivide 5"},
      {"NULL a", nullptr, x22.get(), x22.get(), "kgda_MatrixInvert 7 an array is NULL or reaches past its data"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Slot err;
    EXPECT_EQ(kgda_MatrixInvert(c.a, c.x, &err), c.returned);
    EXPECT_EQ(Chain(err.get()), c.chain);
  }
  // A string array cannot take a diagonal of 1.0.
  Slot err;
  EXPECT_EQ(kgda_MatrixInvert(strings.get(), nullptr, &err), nullptr);
  // rfind with start 0 finds the text only at the very beginning, so this checks a prefix and
  // leaves the rest of the chain open.
  EXPECT_EQ(Chain(err.get()).rfind("kgda_MatrixInvert 5 <- kgda_BaseDataSetScalar 1", 0), 0u) << Chain(err.get());
}

// Random diagonally dominant systems, solved by us and by LAPACK.
template <class T>
void FillRandom(std::mt19937 &random, std::vector<T> &a, std::vector<T> &b, int n, int m) {
  std::uniform_real_distribution<double> value(-1, 1);
  auto draw = [&]() -> T {
    if constexpr (std::is_same_v<T, double>) {
      return value(random);
    } else {
      return T(value(random), value(random));
    }
  };
  a.resize(std::size_t(n) * n);
  b.resize(std::size_t(n) * m);
  // Each entry has parts between -1 and 1, and the added 2n makes the diagonal outweigh the rest
  // of its row. For n = 5 a real diagonal is at least 9 against at most 4 from the others, so the
  // systems are regular and well conditioned.
  for (int c = 0; c < n; ++c)
    for (int r = 0; r < n; ++r) a[std::size_t(c) * n + r] = draw() + (r == c ? T(2.0 * n) : T(0));
  for (T &v : b) v = draw();
}

template <class T>
void CompareWithLapack(Kgda_PixelType type) {
  // One generator runs through all sizes, so adding or reordering a size changes the systems drawn
  // for those after it.
  std::mt19937 random(11);
  for (int n : {1, 2, 5, 17, 64, 150}) {
    const int m = 3;
    SCOPED_TRACE(n);
    std::vector<T> a, b;
    FillRandom(random, a, b, n, m);
    // Column by column, as the matrix objects store them.
    BaseDataPtr A = Make(n, n, type, KGDA_MATRIX_OBJECT, a.data());
    BaseDataPtr B = Make(n, m, type, KGDA_MATRIX_OBJECT, b.data());
    BaseDataPtr X = Make(n, m, type, KGDA_MATRIX_OBJECT);
    Slot err;
    kgda_MatrixDivide(A.get(), X.get(), B.get(), &err);
    ASSERT_FALSE(err) << Chain(err.get());
    // LAPACK works in place, so it gets copies and its solution ends up in lapackB.
    std::vector<T> lapackA = a, lapackB = b;
    std::vector<int> pivots(n);
    int info = 0;
    // The choice must be made at compile time, since a pointer to T fits only one of the two
    // routines.
    if constexpr (std::is_same_v<T, double>) {
      dgesv_(&n, &m, lapackA.data(), &n, pivots.data(), lapackB.data(), &n, &info);
    } else {
      zgesv_(&n, &m, lapackA.data(), &n, pivots.data(), lapackB.data(), &n, &info);
    }
    // A nonzero info means LAPACK produced no solution to compare with.
    ASSERT_EQ(info, 0);
    // X is walked as one packed run in step with lapackB, which holds only while its pitch is n
    // elements with no padding between columns.
    const T *ours = reinterpret_cast<const T *>(X->data);
    // Relative to the largest element of the solution.
    double worst = 0, largest = 0;
    for (std::size_t i = 0; i < lapackB.size(); ++i) {
      worst = std::max(worst, std::abs(ours[i] - lapackB[i]));
      largest = std::max(largest, std::abs(lapackB[i]));
    }
    // With a diagonal near 2n the solution shrinks as n grows, to roughly 1 / 300 at n = 150, so a
    // fixed bound would be looser for the larger systems.
    EXPECT_LT(worst, 1e-10 * largest);
  }
}

// The element type and the pixel type must name the same format, since the vectors' bytes are
// handed over untyped.
TEST(MatrixDivide, AgreesWithLapackInF64) { CompareWithLapack<double>(KGDA_TYPE_F64); }
TEST(MatrixDivide, AgreesWithLapackInC128) { CompareWithLapack<std::complex<double>>(KGDA_TYPE_C128); }

}  // namespace
