// Polynomial transforms: term order, creation, copy, change of order,
// comparison, scaling, translation, the 2-D constructors, printing and
// the private form.
#include "poly_test_support.h"

#include "kfga.h"
#include "kmsc.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

namespace {

using namespace poly_test;
using Exponents = std::vector<std::vector<int32_t>>;

// Copies the exponents into plain vectors, so lists can be compared with == and stay valid after
// the polynomial is gone. Each entry of exponentlist holds numdimpolynomial numbers.
Exponents ListOf(const Kfga_Polynomial *p) {
  Exponents out;
  for (int32_t k = 0; k < p->termcount; ++k)
    out.emplace_back(p->exponentlist[k], p->exponentlist[k] + p->numdimpolynomial);
  return out;
}

// The term order written out independently: every exponent vector of total
// degree up to order, by ascending degree, then descending lexicographic.
Exponents ExpectedOrder(int order, int dims) {
  // Counts through all vectors with digits 0 to order and keeps those whose sum is small enough.
  // For order 2 and 2 inputs it tries 9 vectors and keeps 6. It shares no code with the generator
  // under test, so the two cannot go wrong together.
  Exponents all;
  std::vector<int32_t> e(dims, 0);
  for (;;) {
    int sum = 0;
    for (int v : e) sum += v;
    if (sum <= order) all.push_back(e);
    // Adds one to the vector as a number in base order + 1, lowest digit first, so with order 2
    // the vector (2, 0) becomes (0, 1). When every digit has wrapped to 0, k reaches dims and the
    // loop ends.
    int k = 0;
    while (k < dims && ++e[k] > order) e[k++] = 0;
    if (k == dims) break;
  }
  // Vectors compare lexicographically, so a > b places (1, 0) before (0, 1) within one degree.
  std::sort(all.begin(), all.end(), [](const auto &a, const auto &b) {
    int sa = 0, sb = 0;
    for (int v : a) sa += v;
    for (int v : b) sb += v;
    return sa != sb ? sa < sb : a > b;
  });
  return all;
}

// A failure is recorded with its error chain and a null pointer is returned, since an ASSERT
// cannot be used in a function that returns a value. A caller that should stop at a failure needs
// its own ASSERT.
PolyPtr Create(int order, int out, int in, Kgda_PixelType type = KGDA_TYPE_F64) {
  Slot err;
  PolyPtr p(kfga_BasePolynomialCreate(order, out, in, type, &err));
  EXPECT_TRUE(p) << Chain(err);
  return p;
}

// Fills every coefficient with a distinct value.
void Fill(Kfga_Polynomial *p, double base = 1.0) {
  // With base 1 the vector holds 1, 101 and so on, row 0 of the matrix 2, 3, 4 and row 1 102, 103,
  // 104. Rows stay distinct while a polynomial has at most 100 terms. Later tests rely on this
  // formula for their expected numbers.
  for (int32_t i = 0; i < p->numdimtransform; ++i) {
    SetValue(p->polycoefvector, i, 0, base + 100.0 * i);
    for (int32_t c = 0; c < p->termcount - 1; ++c) SetValue(p->polycoefmtx, i, c, base + 100.0 * i + c + 1);
  }
}

// ---- Term counts and the triangle ----

TEST(KfgaTerms, CountsAndTriangle) {
  // The count is C(order + dims, dims), so order 6 with 3 inputs gives C(9, 3) = 84. Order 0
  // leaves just the constant term, whatever the number of inputs.
  struct Case {
    int order, dims, count;
  } cases[] = {{2, 2, 6}, {3, 2, 10}, {2, 3, 10}, {1, 2, 3}, {3, 1, 4}, {0, 4, 1}, {6, 3, 84}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.order << "," << c.dims);
    Slot err;
    EXPECT_EQ(kfga_CountTerms(c.order, c.dims, &err), c.count) << Chain(err);
  }
  Slot err;
  int32_t **t = kfga_GenPascalTriangle(5, &err);
  ASSERT_TRUE(t) << Chain(err);
  // Entry [n][k] is the binomial C(n, k), here C(5, 2) = 10.
  EXPECT_EQ(t[5][2], 10);
  EXPECT_EQ(t[4][4], 1);
  EXPECT_EQ(t[5][0], 1);
  EXPECT_EQ(t[2][3], 0);  // rows are n + 1 entries, zero past the row's end
  // Size 5 means rows 0 to 5, with a null pointer after the last one. The end has to be marked in
  // the array because kfga_Free2DArray is given no row count.
  EXPECT_EQ(t[6], nullptr);
  kfga_Free2DArray(t, &err);

  // Entries that do not fit 32 bits are held at INT32_MAX, never wrapped.
  t = kfga_GenPascalTriangle(40, &err);
  ASSERT_TRUE(t);
  // C(40, 20) is about 1.4e11, far above 2147483647, while C(40, 1) in the same row is still
  // exact.
  EXPECT_EQ(t[40][20], INT32_MAX);
  EXPECT_EQ(t[40][1], 40);
  kfga_Free2DArray(t, &err);

  EXPECT_EQ(kfga_GenPascalTriangle(-1, &err), nullptr);
  EXPECT_EQ(Chain(err), "kfga_GenPascalTriangle 2 invalid triangle size");
  // A real count is at least 1 because of the constant term, so 0 can serve as the failure value.
  // A negative order is refused without a cause in the chain, whereas the large order below is
  // refused by the triangle it needs.
  EXPECT_EQ(kfga_CountTerms(-1, 2, &err), 0);
  EXPECT_EQ(Chain(err), "kfga_CountTerms 1");
  EXPECT_EQ(kfga_CountTerms(23168, 2, &err), 0);
  EXPECT_EQ(Chain(err), "kfga_CountTerms 1 <- kfga_GenPascalTriangle 2 invalid triangle size");
}

TEST(KfgaTerms, AllocationFailuresFreeAndReport) {
  // Triangle: 0 the row array, 1.. the rows.
  for (int after : {0, 1, 3}) {
    SCOPED_TRACE(after);
    Slot err;
    // The argument is the number of allocations that still succeed, so 0 fails the very first. The
    // hook stays on until it is set to -1, which has to happen straight after the call so that no
    // later allocation fails as well.
    kmsc_HeapFailAfter(after);
    int32_t **t = kfga_GenPascalTriangle(4, &err);
    kmsc_HeapFailAfter(-1);
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(Chain(err), "kfga_GenPascalTriangle 1 can't allocate space");
  }
  // Exponent list: 0 the array, 1.. the entries.
  for (int after : {0, 1, 4}) {
    SCOPED_TRACE(after);
    Slot err;
    // With 4 the array and three of the five entries already exist when the failure comes, so the
    // cleanup has to handle a partly filled list.
    kmsc_HeapFailAfter(after);
    int32_t **list = kfga_PolyExponentListCreate(5, 2, &err);
    kmsc_HeapFailAfter(-1);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(Chain(err), "kfga_PolyExponentListCreate 1 can't allocate space");
  }
}

TEST(KfgaTerms, ListedOrdersForOneTwoAndThreeInputs) {
  struct Case {
    // Written out by hand, as a fixed reference beside the computed one in ExpectedOrder. With two
    // inputs, degree 2 reads (2, 0), (1, 1), (0, 2): the first input's exponent falls first.
    int order, dims;
    Exponents expected;
  } cases[] = {
      {3, 1, {{0}, {1}, {2}, {3}}},
      {2, 2, {{0, 0}, {1, 0}, {0, 1}, {2, 0}, {1, 1}, {0, 2}}},
      {3, 2, {{0, 0}, {1, 0}, {0, 1}, {2, 0}, {1, 1}, {0, 2}, {3, 0}, {2, 1}, {1, 2}, {0, 3}}},
      {2,
       3,
       {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {2, 0, 0}, {1, 1, 0}, {1, 0, 1}, {0, 2, 0}, {0, 1, 1}, {0, 0, 2}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.order << "," << c.dims);
    PolyPtr p = Create(c.order, 1, c.dims);
    ASSERT_TRUE(p);
    EXPECT_EQ(ListOf(p.get()), c.expected);
  }
}

// The prefix property is what lets the order of a polynomial be changed by keeping or adding
// columns at the end: a term has the same index at every order that contains it.
TEST(KfgaTerms, GenerationThenReversalIsTheTermOrderAndOrdersArePrefixes) {
  for (int dims = 1; dims <= 4; ++dims) {
    // The largest list here has C(10, 4) = 210 terms. The lower orders are compared with its
    // beginning.
    PolyPtr top = Create(6, 1, dims);
    ASSERT_TRUE(top);
    const Exponents all = ListOf(top.get());
    EXPECT_EQ(all, ExpectedOrder(6, dims)) << dims;
    for (int order = 1; order <= 6; ++order) {
      SCOPED_TRACE(testing::Message() << "order " << order << " dims " << dims);
      PolyPtr p = Create(order, 1, dims);
      ASSERT_TRUE(p);
      const Exponents got = ListOf(p.get());
      EXPECT_EQ(got, ExpectedOrder(order, dims));
      // std::equal is given no end for the second list, so a longer got would make it read past
      // the end of all.
      ASSERT_LE(got.size(), all.size());
      EXPECT_TRUE(std::equal(got.begin(), got.end(), all.begin()));
    }
  }
  // The generator itself writes reversed vectors and returns the end.
  Slot err;
  // Order 2 with 2 inputs uses a triangle of size 2 + 2 = 4 and has C(4, 2) = 6 terms, which is
  // the length the list must have before the generator writes into it.
  int32_t **t = kfga_GenPascalTriangle(4, &err);
  int32_t **list = kfga_PolyExponentListCreate(6, 2, &err);
  int32_t **end = kfga_GenPolyExponents(2, 2, list, t, &err);
  // The end pointer shows that exactly six entries were written.
  EXPECT_EQ(end, list + 6);
  EXPECT_EQ(list[1][0], 0);  // x, reversed: (0, 1)
  EXPECT_EQ(list[1][1], 1);
  // The list has no end mark to rely on here, so the delete is passed the same count as the
  // create.
  kfga_PolyExponentListDelete(list, 6, &err);
  kfga_Free2DArray(t, &err);
}

// ---- Creation ----

TEST(KfgaPolynomialCreate, ShapesOfTheRecord) {
  // Three terms give only two matrix columns, because the constant term's coefficients are kept in
  // the vector. The matrix is numdimtransform x (termcount - 1) and the vector numdimtransform x
  // 1.
  PolyPtr p = Create(1, 2, 2, KGDA_TYPE_F32);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->termcount, 3);
  EXPECT_EQ(p->polycoefmtx->numrows, 2);
  EXPECT_EQ(p->polycoefmtx->numcolumns, 2);
  EXPECT_EQ(p->polycoefmtx->objecttype, KGDA_MATRIX_OBJECT);
  EXPECT_EQ(p->polycoefvector->numrows, 2);
  EXPECT_EQ(p->polycoefvector->numcolumns, 1);
  EXPECT_EQ(p->polycoefvector->objecttype, KGDA_TABLE_OBJECT);
  EXPECT_EQ(p->polycoefvector->datatype, KGDA_TYPE_F32);
}

TEST(KfgaPolynomialCreate, RefusalsAndAllocationFailures) {
  // Unusable arguments are reported with the same code and text as a failed allocation. The last
  // two rows have counts beyond 32 bits: INT32_MAX with one input would need 2147483648 terms, and
  // order 40 with 40 inputs C(80, 40).
  struct Refusal {
    int order, out, in;
  } refusals[] = {{0, 2, 2}, {1, 0, 2}, {1, 2, 0}, {-1, 2, 2}, {INT32_MAX, 1, 1}, {40, 1, 40}};
  for (const Refusal &c : refusals) {
    SCOPED_TRACE(testing::Message() << c.order << "," << c.out << "," << c.in);
    Slot err;
    EXPECT_EQ(kfga_BasePolynomialCreate(c.order, c.out, c.in, KGDA_TYPE_F64, &err), nullptr);
    EXPECT_EQ(Chain(err), "kfga_BasePolynomialCreate 3 can't allocate space");
  }
  // Allocation order for order 1, 2 x 2: triangle array and its 4 rows
  // (0-4), record (5), exponent list and 3 entries (6-9), matrix (10, 11),
  // vector (12, 13), scratch list (14-17).
  struct Case {
    int after;
    const char *expected;
  } cases[] = {{0, "kfga_BasePolynomialCreate 1 can't allocate space"},
               {3, "kfga_BasePolynomialCreate 1 can't allocate space"},
               {5, "kfga_BasePolynomialCreate 1 can't allocate space"},
               {6, "kfga_BasePolynomialCreate 2 can't allocate space"},
               {9, "kfga_BasePolynomialCreate 2 can't allocate space"},
               {11, "kfga_BasePolynomialCreate 3 can't allocate space"},
               {12, "kfga_BasePolynomialCreate 4 error from kgda_VectorCreate"},
               {15, "kfga_BasePolynomialCreate 5 error from kfga_PolyExponentListCreate"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.after);
    Slot err;
    kmsc_HeapFailAfter(c.after);
    Kfga_Polynomial *p = kfga_BasePolynomialCreate(1, 2, 2, KGDA_TYPE_F64, &err);
    kmsc_HeapFailAfter(-1);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(Chain(err), c.expected);
  }
}

// ---- Copy and change of order ----

TEST(KfgaPolynomialCopy, NewCopyAndCopyIntoSameShape) {
  PolyPtr src = Create(2, 2, 2);
  Fill(src.get());
  Slot err;
  PolyPtr copy(kfga_PolynomialCopy(src.get(), nullptr, &err));
  ASSERT_TRUE(copy) << Chain(err);
  // The copy must have arrays of its own, otherwise changing or deleting one polynomial would
  // affect the other.
  EXPECT_NE(copy->polycoefmtx, src->polycoefmtx);
  EXPECT_EQ(kfga_PolynomialEqual(src.get(), copy.get(), &err), 1);
  EXPECT_EQ(ListOf(copy.get()), ListOf(src.get()));

  PolyPtr f32 = Create(2, 2, 2, KGDA_TYPE_F32);
  // A destination of the same shape may have another pixel type: the values are converted and the
  // destination itself is returned. Element (1, 4) is 1 + 100 + 4 + 1 = 106, which f32 holds
  // exactly.
  EXPECT_EQ(kfga_PolynomialCopy(src.get(), f32.get(), &err), f32.get()) << Chain(err);
  EXPECT_EQ(Get<float>(f32->polycoefmtx, 1, 4), 106.0f);
}

TEST(KfgaPolynomialCopy, IntoAnotherOrderIsRefusedAndBothStayUnchanged) {
  PolyPtr src = Create(2, 2, 2);
  Fill(src.get(), 1.0);
  PolyPtr dst = Create(3, 2, 2);
  Fill(dst.get(), 7.0);
  // Snapshots of both sides, taken before the refused call, so that a copy which wrote a few
  // elements before giving up would be noticed.
  PolyPtr srcBefore(kfga_PolynomialCopy(src.get(), nullptr, nullptr));
  PolyPtr dstBefore(kfga_PolynomialCopy(dst.get(), nullptr, nullptr));
  Slot err;
  EXPECT_EQ(kfga_PolynomialCopy(src.get(), dst.get(), &err), nullptr);
  EXPECT_EQ(Chain(err), "kfga_PolynomialCopy 2 the polynomials differ in order or dimensions");
  EXPECT_EQ(kfga_PolynomialEqual(src.get(), srcBefore.get(), nullptr), 1);
  EXPECT_EQ(kfga_PolynomialEqual(dst.get(), dstBefore.get(), nullptr), 1);
  EXPECT_EQ(kfga_PolynomialCopy(nullptr, dst.get(), &err), nullptr);
  EXPECT_EQ(Chain(err), "kfga_PolynomialCopy 1 source polynomial is NULL");
}

TEST(KfgaPolynomialCopy, F64ToF32ConvertsIntoANewF32Polynomial) {
  PolyPtr src = Create(1, 2, 2);
  // 1/3 has no exact f32 form, so it shows the rounding of the conversion, while -2.5 passes
  // through unchanged.
  Put<double>(src->polycoefmtx, 0, 1, 1.0 / 3.0);
  Put<double>(src->polycoefvector, 1, 0, -2.5);
  Slot err;
  PolyPtr f32(kfga_PolynomialCopyF64ToF32(src.get(), nullptr, &err));
  ASSERT_TRUE(f32) << Chain(err);
  EXPECT_EQ(f32->polycoefmtx->datatype, KGDA_TYPE_F32);
  EXPECT_EQ(Get<float>(f32->polycoefmtx, 0, 1), static_cast<float>(1.0 / 3.0));
  EXPECT_EQ(Get<float>(f32->polycoefvector, 1, 0), -2.5f);
  // The two sides have different pixel types, and 1/3 differs between them by rounding only, which
  // is well inside the tolerance.
  EXPECT_EQ(kfga_PolynomialMostlyEqual(src.get(), f32.get()), 1);
}

// Both directions work on leading columns. Going from order 3 to 1 keeps columns 0 and 1 of 9.
// Going back to 3 restores those two and fills columns 2 to 8 with zeros, since the dropped values
// are gone.
TEST(KfgaPolynomialChangeOrder, LoweringDropsAndRaisingAddsZeroTerms) {
  for (Kgda_PixelType type : {KGDA_TYPE_F64, KGDA_TYPE_F32}) {
    SCOPED_TRACE(type);
    PolyPtr cubic = Create(3, 2, 2, type);
    Fill(cubic.get());
    Slot err;
    PolyPtr linear(kfga_PolynomialChangeOrder(cubic.get(), 1, &err));
    ASSERT_TRUE(linear) << Chain(err);
    EXPECT_EQ(linear->termcount, 3);
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(Value(linear->polycoefvector, i, 0), Value(cubic->polycoefvector, i, 0));
      for (int c = 0; c < 2; ++c) EXPECT_EQ(Value(linear->polycoefmtx, i, c), Value(cubic->polycoefmtx, i, c));
    }
    PolyPtr back(kfga_PolynomialChangeOrder(linear.get(), 3, &err));
    ASSERT_TRUE(back) << Chain(err);
    // The new polynomial has to keep the pixel type of its source, which is why the test runs for
    // both types.
    EXPECT_EQ(back->polycoefmtx->datatype, type);
    for (int i = 0; i < 2; ++i) {
      for (int c = 0; c < 2; ++c) EXPECT_EQ(Value(back->polycoefmtx, i, c), Value(cubic->polycoefmtx, i, c));
      for (int c = 2; c < 9; ++c) EXPECT_EQ(Value(back->polycoefmtx, i, c), 0.0);
    }
    // An order below 1 is refused, in line with the creation, which also accepts no order 0.
    EXPECT_EQ(kfga_PolynomialChangeOrder(cubic.get(), 0, &err), nullptr);
    EXPECT_EQ(Chain(err), "kfga_PolynomialChangeOrder 1");
  }
}

// ---- Comparison ----

TEST(KfgaPolynomialMostlyEqual, RelativeToleranceCases) {
  // The difference is measured against the size of the values: 0.0002 is too much beside 1.0 but
  // passes beside -3.0, where it is about 0.000067. The limit therefore lies between that ratio
  // and 0.0002. Beside 0 even 1e-300 counts as different, opposite signs do not match, and NaN
  // equals nothing, itself included.
  struct Case {
    double f, g;
    int equal;
  } cases[] = {{1.0, 1.00005, 1}, {1.0, 1.0002, 0},   {0.0, 1e-300, 0}, {0.0, 0.0, 1},
               {2.0, -2.0, 0},    {-3.0, -3.0002, 1}, {NAN, NAN, 0}};
  for (Kgda_PixelType type : {KGDA_TYPE_F64, KGDA_TYPE_F32}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(testing::Message() << c.f << " vs " << c.g << " type " << type);
      if (type == KGDA_TYPE_F32 && c.g == 1e-300) continue;  // underflows to 0 in f32
      PolyPtr a = Create(1, 1, 1, type), b = Create(1, 1, 1, type);
      SetValue(a->polycoefmtx, 0, 0, c.f);
      SetValue(b->polycoefmtx, 0, 0, c.g);
      EXPECT_EQ(kfga_PolynomialMostlyEqual(a.get(), b.get()), c.equal);
      // The vectors are compared the same way.
      SetValue(a->polycoefmtx, 0, 0, 5.0);
      SetValue(b->polycoefmtx, 0, 0, 5.0);
      // The matrices now agree, so the result depends on the vectors alone.
      SetValue(a->polycoefvector, 0, 0, c.f);
      SetValue(b->polycoefvector, 0, 0, c.g);
      EXPECT_EQ(kfga_PolynomialMostlyEqual(a.get(), b.get()), c.equal);
    }
  }
  // A different order or a null second polynomial counts as unequal and not as an error, so a 0
  // does not tell the caller which it was.
  PolyPtr a = Create(1, 2, 2), b = Create(2, 2, 2);
  EXPECT_EQ(kfga_PolynomialMostlyEqual(a.get(), b.get()), 0);
  EXPECT_EQ(kfga_PolynomialMostlyEqual(a.get(), nullptr), 0);
  EXPECT_EQ(kfga_PolynomialEqual(a.get(), b.get(), nullptr), 0);
}

// ---- Scaling and translation ----

TEST(KfgaPolynomialDiagScalar, WritesElementsOfThePolynomialsType) {
  PolyPtr p = Create(2, 2, 2, KGDA_TYPE_F32);
  // Every coefficient starts nonzero, so the zeros checked below must have been written by the
  // call.
  Fill(p.get());
  Slot err;
  kfga_PolynomialDiagScalar(p.get(), 2.5, &err);
  EXPECT_FALSE(err) << Chain(err);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(Get<float>(p->polycoefvector, i, 0), 0.0f);
    // Only the linear terms carry the scale. Column i belongs to input i, so the 2.5 stands at (0,
    // 0) and (1, 1), and the quadratic columns 2 to 4 are cleared.
    for (int c = 0; c < 5; ++c) EXPECT_EQ(Get<float>(p->polycoefmtx, i, c), c == i ? 2.5f : 0.0f);
  }
  // Creation accepts u8, but the scaling does not. The 9 is a marker that has to survive the
  // refused call.
  PolyPtr u8 = Create(1, 2, 2, KGDA_TYPE_U8);
  ASSERT_TRUE(u8);
  Put<uint8_t>(u8->polycoefmtx, 0, 1, 9);
  kfga_PolynomialDiagScalar(u8.get(), 2.0, &err);
  EXPECT_EQ(Chain(err), "KFGA_POLYNOMIALDIAGSCALAR 1");
  EXPECT_EQ(Get<uint8_t>(u8->polycoefmtx, 0, 1), 9);
}

TEST(KfgaPolyTranslate, WithAndWithoutSource) {
  BaseDataPtr shift = Make(2, 1, KGDA_TYPE_F64, KGDA_TABLE_OBJECT);
  Put<double>(shift.get(), 0, 0, 3.0);
  Put<double>(shift.get(), 1, 0, -4.0);
  PolyPtr result = Create(1, 2, 2);
  // Old values around 50 and 150 would show up in any element the call failed to overwrite.
  Fill(result.get(), 50.0);
  Slot err;
  // Without a source the result is the identity with the shift as its vector.
  kfga_PolyTranslate(nullptr, shift.get(), result.get(), &err);
  EXPECT_FALSE(err) << Chain(err);
  EXPECT_EQ(Get<double>(result->polycoefmtx, 0, 0), 1.0);
  EXPECT_EQ(Get<double>(result->polycoefmtx, 0, 1), 0.0);
  EXPECT_EQ(Get<double>(result->polycoefmtx, 1, 0), 0.0);
  EXPECT_EQ(Get<double>(result->polycoefmtx, 1, 1), 1.0);
  EXPECT_EQ(Get<double>(result->polycoefvector, 0, 0), 3.0);
  EXPECT_EQ(Get<double>(result->polycoefvector, 1, 0), -4.0);

  PolyPtr src = Create(1, 2, 2);
  Fill(src.get());
  kfga_PolyTranslate(src.get(), shift.get(), result.get(), &err);
  EXPECT_FALSE(err) << Chain(err);
  // The matrix is taken from the source unchanged: element (1, 1) is 1 + 100 + 1 + 1 = 103. Only
  // the vector moves, from 1 and 101 to 1 + 3 = 4 and 101 - 4 = 97.
  EXPECT_EQ(Get<double>(result->polycoefmtx, 1, 1), 103.0);
  EXPECT_EQ(Get<double>(result->polycoefvector, 0, 0), 4.0);
  EXPECT_EQ(Get<double>(result->polycoefvector, 1, 0), 97.0);

  // A translation of the wrong size fails in the addition.
  BaseDataPtr wrong = Make(3, 1, KGDA_TYPE_F64, KGDA_TABLE_OBJECT);
  kfga_PolyTranslate(src.get(), wrong.get(), result.get(), &err);
  EXPECT_EQ(Describe(err), "KFGA_AFFTRANSTRANSLATE 2");
  // Describe gives one report without its causes, so the inner report is read separately, and only
  // after this check that it exists.
  ASSERT_TRUE(err.get()->cause);
  EXPECT_EQ(Describe(err.get()->cause), "kfga_MatrixAdd 1");
  kfga_PolyTranslate(src.get(), shift.get(), nullptr, &err);
  EXPECT_EQ(Chain(err), "KFGA_AFFTRANSTRANSLATE 1");
}

// ---- 2-D constructors ----

TEST(KfgaPolyCreate2D, TableOfConstructors) {
  // Must equal the angle written in the rotate case. The lambdas capture nothing, because only
  // then do they convert to the plain function pointer in Case, so the 0.5 is repeated there.
  const double a = 0.5;
  struct Case {
    // The m values are the matrix by row and column, the c values the vector. They are compared
    // exactly, so the rotation has to give the very doubles that std::cos and std::sin return
    // here.
    const char *name;
    Kfga_Polynomial *(*make)(Kfga_Polynomial *, Kerr_ErrorReport **);
    double m00, m01, m10, m11, c0, c1;
  } cases[] = {
      {"identity", [](Kfga_Polynomial *p, Kerr_ErrorReport **e) { return kfga_PolyCreate2DIdentity(p, e); }, 1, 0, 0, 1,
       0, 0},
      {"translate",
       [](Kfga_Polynomial *p, Kerr_ErrorReport **e) { return kfga_PolyCreate2DTranslate(p, 7.0, -3.0, e); }, 1, 0, 0, 1,
       7, -3},
      {"rotate", [](Kfga_Polynomial *p, Kerr_ErrorReport **e) { return kfga_PolyCreate2DRotate(p, 0.5, e); },
       std::cos(a), -std::sin(a), std::sin(a), std::cos(a), 0, 0},
      {"scale", [](Kfga_Polynomial *p, Kerr_ErrorReport **e) { return kfga_PolyCreate2DScale(p, 2.0, 0.25, e); }, 2, 0,
       0, 0.25, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Slot err;
    // A null polynomial asks for a new one, which the caller owns. A given one is filled in place
    // and returned, so the test must not wrap that result in a second owner.
    PolyPtr made(c.make(nullptr, &err));
    ASSERT_TRUE(made) << Chain(err);
    PolyPtr given = Create(1, 2, 2);
    // Starts from values that are neither 0 nor 1, so an element left unwritten cannot pass for a
    // correct one.
    Fill(given.get(), 9.0);
    EXPECT_EQ(c.make(given.get(), &err), given.get());
    for (Kfga_Polynomial *p : {made.get(), given.get()}) {
      EXPECT_EQ(p->order, 1);
      EXPECT_EQ(Get<double>(p->polycoefmtx, 0, 0), c.m00);
      EXPECT_EQ(Get<double>(p->polycoefmtx, 0, 1), c.m01);
      EXPECT_EQ(Get<double>(p->polycoefmtx, 1, 0), c.m10);
      EXPECT_EQ(Get<double>(p->polycoefmtx, 1, 1), c.m11);
      EXPECT_EQ(Get<double>(p->polycoefvector, 0, 0), c.c0);
      EXPECT_EQ(Get<double>(p->polycoefvector, 1, 0), c.c1);
    }
    // Only 2-D f64 polynomials are filled; others are refused untouched.
    PolyPtr f32 = Create(1, 2, 2, KGDA_TYPE_F32);
    EXPECT_EQ(c.make(f32.get(), &err), nullptr);
    // The report begins with the name of the constructor, which differs from case to case. Cutting
    // at the first space leaves the code and the text, with that space still in front.
    EXPECT_EQ(Describe(err).substr(Describe(err).find(' ')), " 2 polynomial is not a 2-D f64 polynomial");
    // A new f32 polynomial is all zeros, while each of the constructors would put a nonzero value
    // at (0, 0).
    EXPECT_EQ(Get<float>(f32->polycoefmtx, 0, 0), 0.0f);
    // Fails the first allocation, so the constructor cannot get a new polynomial and has to report
    // that.
    kmsc_HeapFailAfter(0);
    Kfga_Polynomial *none = c.make(nullptr, &err);
    kmsc_HeapFailAfter(-1);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(Describe(err).substr(Describe(err).find(' ')), " 1 Error returned from kfga_PolynomialCreate");
  }
}

// ---- Printing ----

TEST(KfgaPrintPolyInfo, PrintsTermsMatrixAndVector) {
  LogRecorder::DropHeldLines();
  PolyPtr p = Create(1, 2, 2);
  Fill(p.get());
  // Declared outside the block so that the comparison runs after the recorder is gone.
  std::string printed, matrix, vector;
  {
    LogRecorder log;
    // The matrix and the vector are first printed on their own, and the captured text becomes part
    // of the expected output. The test thus checks how the pieces are put together without fixing
    // their number format.
    kfga_MatrixPrint(p->polycoefmtx, nullptr);
    matrix = log.Joined();
    log.Clear();
    kfga_VectorPrint(p->polycoefvector, nullptr);
    vector = log.Joined();
    // Without this the vector's lines would be counted again as part of the full printout.
    log.Clear();
    Slot err;
    kfga_PrintPolyInfo(p.get(), &err);
    EXPECT_FALSE(err);
    printed = Lines(log.Joined());
  }
  EXPECT_EQ(printed, Lines("\nNumber of terms = 3\n\nTerm    Exponents\n  1     0     0\n  2     1     0\n"
                           "  3     0     1\nThe Polynomial Coefficient Matrix\n" +
                           matrix + "The Polynomial Coefficient Vector\n" + vector));
  // Guards against an empty capture, which would let the comparison above pass without any
  // numbers. The first matrix element is 1 + 0 + 1 = 2.
  EXPECT_NE(matrix.find("2.0000000000000000e+00"), std::string::npos) << matrix;
}

// ---- The private form ----

TEST(KfgaPolynomialPrivate, RoundTripSharesTheArrays) {
  // Three outputs and two inputs keep the two dimensions apart: 6 terms times 2 inputs make 12
  // exponents, where a mix-up with the outputs would give 18.
  PolyPtr p = Create(2, 3, 2);
  Fill(p.get());
  Slot err;
  PrivatePtr priv(kfga_PolynomialCopyToPrivate(p.get(), &err));
  ASSERT_TRUE(priv) << Chain(err);
  EXPECT_EQ(priv->termcount, 6);
  EXPECT_EQ(priv->exponentlist.count, 12u);
  // The pointers themselves are compared, in both directions: only the exponents are copied, while
  // the coefficient arrays stay the ones p owns.
  EXPECT_EQ(priv->polycoefmtx, p->polycoefmtx);
  EXPECT_EQ(priv->polycoefvector, p->polycoefvector);
  Kfga_Polynomial *back = kfga_PolynomialCopyFromPrivate(priv.get(), &err);
  ASSERT_TRUE(back) << Chain(err);
  EXPECT_EQ(ListOf(back), ListOf(p.get()));
  EXPECT_EQ(back->polycoefmtx, p->polycoefmtx);
  EXPECT_EQ(back->polycoefvector, p->polycoefvector);
  EXPECT_EQ(kfga_PolynomialEqual(back, p.get(), nullptr), 1);
  // The arrays belong to p; the copy gives them back before it goes.
  back->polycoefmtx = back->polycoefvector = nullptr;
  kfga_PolynomialDelete(back, nullptr);

  // A null input gives a null result and no error, so a caller has to look at its own argument or
  // at the error slot to tell this from a failure.
  EXPECT_EQ(kfga_PolynomialCopyToPrivate(nullptr, &err), nullptr);
  EXPECT_FALSE(err);
  EXPECT_EQ(kfga_PolynomialCopyFromPrivate(nullptr, &err), nullptr);
  EXPECT_FALSE(err);
  kfga_PolynomialPrivateDelete(nullptr, &err);
}

TEST(KfgaPolynomialPrivate, AllocationFailures) {
  PolyPtr p = Create(1, 2, 2);
  // Making the private form takes one allocation for the record and one for all exponents
  // together, as they form a single run. The way back allocates the list entry by entry, so 1
  // fails its array and 3 its second entry.
  struct Case {
    int after;
    const char *expected;
  } toCases[] = {{0, "kfga_PolynomialCopyToPrivate 2 Error allocating Kfga_PolynomialPrivate"},
                 {1, "kfga_PolynomialCopyToPrivate 3 Error allocating Polynomial exponentlist"}};
  for (const Case &c : toCases) {
    SCOPED_TRACE(c.after);
    Slot err;
    kmsc_HeapFailAfter(c.after);
    Kfga_PolynomialPrivate *priv = kfga_PolynomialCopyToPrivate(p.get(), &err);
    kmsc_HeapFailAfter(-1);
    EXPECT_EQ(priv, nullptr);
    EXPECT_EQ(Chain(err), c.expected);
  }
  // One private form serves all the failing calls, so each of them has to leave it intact for the
  // next.
  PrivatePtr priv(kfga_PolynomialCopyToPrivate(p.get(), nullptr));
  Case fromCases[] = {{0, "kfga_PolynomialCopyFromPrivate 2 Error allocating Polynomial"},
                      {1,
                       "kfga_PolynomialCopyFromPrivate 3 Error returned from kfga_PolyExponentListCreate <- "
                       "kfga_PolyExponentListCreate 1 can't allocate space"},
                      {3,
                       "kfga_PolynomialCopyFromPrivate 3 Error returned from kfga_PolyExponentListCreate <- "
                       "kfga_PolyExponentListCreate 1 can't allocate space"}};
  for (const Case &c : fromCases) {
    SCOPED_TRACE(c.after);
    Slot err;
    kmsc_HeapFailAfter(c.after);
    // At a failure the unfinished polynomial may already hold the borrowed arrays, so its cleanup
    // must release only what the copy itself allocated.
    Kfga_Polynomial *back = kfga_PolynomialCopyFromPrivate(priv.get(), &err);
    kmsc_HeapFailAfter(-1);
    EXPECT_EQ(back, nullptr);
    EXPECT_EQ(Chain(err), c.expected);
    // The shared arrays survived the failed copy.
    EXPECT_EQ(Get<double>(p->polycoefmtx, 1, 1), 0.0);
  }
}

}  // namespace
