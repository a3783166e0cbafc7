// Polynomial evaluation: term values, the point transform on both paths,
// coordinate blocks, exponent and reduction tables, pixel windows.
#include "kfga.h"
#include "kfga_polyeval.h"
#include "poly_test_support.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace poly_test;

// A polynomial with random coefficients of moderate size.
PolyPtr RandomPoly(int32_t order, int32_t outputs, int32_t inputs, Kgda_PixelType type, uint32_t seed) {
  // The coefficients are filled in after creation, so the exponent list that the library built for
  // this order and number of inputs decides how large each one may be.
  PolyPtr p(kfga_BasePolynomialCreate(order, outputs, inputs, type, nullptr));
  EXPECT_TRUE(p);
  // A fixed seed makes a failing case repeatable: two calls with the same arguments build the same
  // polynomial within one standard library.
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int32_t i = 0; i < outputs; ++i) {
    SetValue(p->polycoefvector, i, 0, 10 * u(rng));
    for (int32_t k = 1; k < p->termcount; ++k) {
      int32_t degree = 0;
      for (int32_t d = 0; d < inputs; ++d) degree += p->exponentlist[k][d];
      // Term k sits in column k - 1 because the constant, term 0, lives in polycoefvector. The
      // factor is 1 for degree 1, 0.01 for degree 2 and 0.0001 for degree 3, so at coordinates
      // near 100 the terms of different degree stay of similar size and none drowns the others.
      SetValue(p->polycoefmtx, i, k - 1, u(rng) * std::pow(0.01, degree - 1));
    }
  }
  return p;
}

// The calls share one point, one result and one Slot. A refusal in the middle is followed by a
// call that must succeed and leave the slot empty, so the order of the steps is part of what is
// checked.
TEST(PolyTransCoords, EdgeCasesOfThePart) {
  // The order-1 identity maps (3, 4) to itself without looking at the work
  // matrix, whose shape would be refused on the general path.
  PolyPtr id(kfga_PolyCreate2DIdentity(nullptr, nullptr));
  ASSERT_TRUE(id);
  BaseDataPtr pt = Make(2, 1, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT);
  SetValue(pt.get(), 0, 0, 3);
  SetValue(pt.get(), 1, 0, 4);
  BaseDataPtr out = Make(2, 1, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT);
  // Order 1 in two inputs has the terms 1, x and y, while a work matrix takes the terms without
  // the constant, so the general path would want 2 rows here and not 3.
  BaseDataPtr badWork = Make(3, 1, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT);  // termcount rows
  Slot err;
  kfga_PolyTransCoords(pt.get(), out.get(), id.get(), badWork.get(), &err);
  EXPECT_FALSE(err) << Describe(err);
  EXPECT_EQ(Value(out.get(), 0, 0), 3);
  EXPECT_EQ(Value(out.get(), 1, 0), 4);

  // Order 2 with only the x^2 coefficient: (3, 4) -> 9.
  PolyPtr sq(kfga_BasePolynomialCreate(2, 2, 2, KGDA_TYPE_F64, nullptr));
  // Column 2 belongs to term 3 in the sequence 1, x, y, x^2, xy, y^2. The other coefficients are
  // left as created, and the expected (9, 0) holds only if creation zeroes them.
  SetValue(sq->polycoefmtx, 0, 2, 1.0);
  kfga_PolyTransCoords(pt.get(), out.get(), sq.get(), nullptr, &err);
  EXPECT_FALSE(err) << Describe(err);
  EXPECT_EQ(Value(out.get(), 0, 0), 9);
  EXPECT_EQ(Value(out.get(), 1, 0), 0);

  // A caller's work matrix with termcount rows (one too many) is refused.
  BaseDataPtr work6 = Make(6, 1, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT);
  kfga_PolyTransCoords(pt.get(), out.get(), sq.get(), work6.get(), &err);
  EXPECT_EQ(Describe(err), "KFGA_POLYTRANSCOORDS 2");
  // The report has no cause below it: the shape is refused by the transform itself and not passed
  // up from a nested call.
  EXPECT_EQ(err.get()->cause, nullptr);
  // The right shape is used and holds the term values afterwards.
  BaseDataPtr work5 = Make(5, 1, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT);
  kfga_PolyTransCoords(pt.get(), out.get(), sq.get(), work5.get(), &err);
  EXPECT_FALSE(err) << Describe(err);
  // For (3, 4) the rows are x, y, x^2 = 9, xy = 12 and y^2 = 16. The constant term has no row,
  // which is why 5 rows fit and 6 do not.
  const double terms[] = {3, 4, 9, 12, 16};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(Value(work5.get(), k, 0), terms[k]);
}

TEST(PolyTransCoords, FastPathNeverWritesAWrongResult) {
  // Order-1 polynomials whose result has another type or too few columns go
  // the checked way and are refused before anything is written.
  PolyPtr p = RandomPoly(1, 2, 2, KGDA_TYPE_F64, 3);
  BaseDataPtr pts = Make(2, 4, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT);
  // Point j is (j, 2j), so apart from the origin the inputs are nonzero and would show in a result
  // that had been written by mistake.
  for (int j = 0; j < 4; ++j) SetValue(pts.get(), 0, j, j), SetValue(pts.get(), 1, j, 2 * j);
  struct Case {
    const char *name;
    int32_t columns;
    Kgda_PixelType type;
  } cases[] = {{"f32 result", 4, KGDA_TYPE_F32}, {"narrow result", 3, KGDA_TYPE_F64}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    BaseDataPtr out = Make(2, c.columns, c.type, KGDA_MATRIX_OBJECT);
    Slot err;
    kfga_PolyTransCoords(pts.get(), out.get(), p.get(), nullptr, &err);
    EXPECT_EQ(Describe(err), "KFGA_POLYTRANSCOORDS 3");
    // This relies on Make handing out zeroed elements. The polynomial has a random constant of up
    // to 10 in size, so a column that had been computed would hardly come out as exactly 0.
    for (int j = 0; j < c.columns; ++j) EXPECT_EQ(Value(out.get(), 0, j), 0.0);
  }
}

// Order 1 stands for the fast path and orders 2 and 3 for the general one. In place, an output
// written before the remaining outputs of that point have read their inputs would spoil them, for
// example y' computed from x' instead of x.
TEST(PolyTransCoords, InPlaceEqualsOutOfPlaceOnBothPaths) {
  struct Case {
    int32_t order, dims;
    Kgda_PixelType type;
  } cases[] = {{1, 2, KGDA_TYPE_F64}, {1, 3, KGDA_TYPE_F64}, {1, 2, KGDA_TYPE_F32},
               {1, 3, KGDA_TYPE_F32}, {2, 2, KGDA_TYPE_F64}, {3, 3, KGDA_TYPE_F32}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.order) + "/" + std::to_string(c.dims) + "/" + std::to_string(c.type));
    PolyPtr p = RandomPoly(c.order, c.dims, c.dims, c.type, 11);
    // 17 is one more than a multiple of 2, 4, 8 and 16, so a loop that handles columns in such
    // groups has a remainder to deal with.
    const int32_t n = 17;
    BaseDataPtr pts = Make(c.dims, n, c.type, KGDA_MATRIX_OBJECT);
    // The coordinates are multiples of 0.5 and small, hence exact in f32 as well as in f64.
    for (int j = 0; j < n; ++j)
      for (int d = 0; d < c.dims; ++d) SetValue(pts.get(), d, j, 0.5 * j - 3 * d + 1);
    BaseDataPtr out = Make(c.dims, n, c.type, KGDA_MATRIX_OBJECT);
    Slot err;
    kfga_PolyTransCoords(pts.get(), out.get(), p.get(), nullptr, &err);
    ASSERT_FALSE(err) << Chain(err);
    // The separate result has to be computed first, because this call overwrites the points. The
    // comparison below is exact, so both calls must round alike and not merely come close.
    kfga_PolyTransCoords(pts.get(), pts.get(), p.get(), nullptr, &err);
    ASSERT_FALSE(err) << Chain(err);
    for (int j = 0; j < n; ++j)
      for (int d = 0; d < c.dims; ++d) EXPECT_EQ(Value(pts.get(), d, j), Value(out.get(), d, j));
  }
}

TEST(PolyTransCoords, FastPathMatchesTheGeneralPath) {
  // The 3-D order-1 transform, directly and through term values (as a
  // 3-output polynomial over an f64 point matrix whose result is wider).
  PolyPtr p = RandomPoly(1, 3, 3, KGDA_TYPE_F64, 5);
  BaseDataPtr pts = Make(3, 5, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT);
  for (int j = 0; j < 5; ++j)
    for (int d = 0; d < 3; ++d) SetValue(pts.get(), d, j, j * 1.25 + d);
  BaseDataPtr fast = Make(3, 5, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT);
  Slot err;
  kfga_PolyTransCoords(pts.get(), fast.get(), p.get(), nullptr, &err);
  ASSERT_FALSE(err);
  for (int j = 0; j < 5; ++j)
    for (int i = 0; i < 3; ++i) {
      long double scale;
      const std::vector<double> x = {Value(pts.get(), 0, j), Value(pts.get(), 1, j), Value(pts.get(), 2, j)};
      // PolyOutput serves as the reference, summing in long double and rounding to double once at
      // the end. The same call fills scale, so it must run before the tolerance below reads it.
      const double want = double(PolyOutput(p.get(), i, x, &scale));
      // 4e-16 is a little under two double epsilons. It multiplies the sum of the term magnitudes
      // and not the result: terms of 10 and -9.9 give 0.1, but their rounding errors belong to
      // 19.9.
      EXPECT_NEAR(Value(fast.get(), i, j), want, 4e-16 * double(scale));
    }
}

// Order 2 in two inputs needs 5 value rows, and three points need 3 columns. Each refused case
// departs from the accepted last one in a single trait, so the number in the report identifies the
// check that fired.
TEST(PolyTransCoords, TermValueRefusals) {
  PolyPtr p = RandomPoly(2, 2, 2, KGDA_TYPE_F64, 1);
  BaseDataPtr pts = Make(2, 3, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT);
  BaseDataPtr pts3 = Make(3, 3, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT);
  BaseDataPtr ptsF = Make(2, 3, KGDA_TYPE_F32, KGDA_MATRIX_OBJECT);
  BaseDataPtr good = Make(5, 3, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT);
  BaseDataPtr wide = Make(5, 4, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT);
  BaseDataPtr tall = Make(6, 3, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT);
  struct Case {
    Kgda_BaseData *points, *values;
    const char *want;
  } cases[] = {{pts3.get(), good.get(), "KFGA_FORMPOLYCOORDMATRIX 1"},
               {pts.get(), wide.get(), "KFGA_FORMPOLYCOORDMATRIX 2"},
               {pts.get(), tall.get(), "KFGA_FORMPOLYCOORDMATRIX 3"},
               {ptsF.get(), good.get(), "KFGA_FORMPOLYCOORDMATRIX 4"},
               {pts.get(), good.get(), "(none)"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.want);
    Slot err;
    kfga_FormPolyCoordMatrix(c.points, p.get(), c.values, &err);
    EXPECT_EQ(Describe(err), c.want);
  }
}

TEST(PolyExponentTable, PowersAndRefusals) {
  PolyPtr p(kfga_BasePolynomialCreate(3, 2, 2, KGDA_TYPE_F64, nullptr));
  Slot err;
  // This request yields NULL while the slot stays empty, so a caller has to test the pointer and
  // cannot go by the report alone.
  EXPECT_EQ(kfga_PolyExponentTableCreate(p.get(), 3, 3, &err), nullptr);
  EXPECT_FALSE(err);
  Kfga_PolyExponentTable *t = kfga_PolyExponentTableCreate(p.get(), 1, 3, &err);
  ASSERT_TRUE(t) << Describe(err);
  kfga_PolyExponentTableCompute(t, 10, &err);
  EXPECT_FALSE(err);
  // The start value 10 fills the columns for 10, 11 and 12. With order 3, powers holds the first
  // and second powers by row and top holds the cubes apart from them, for example 11, 121 and 1331
  // in the middle column.
  const double rows[2][3] = {{10, 11, 12}, {100, 121, 144}}, top[3] = {1000, 1331, 1728};
  ASSERT_EQ(t->powers->numrows, 2);
  for (int k = 0; k < 2; ++k)
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Value(t->powers, k, i), rows[k][i]);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Value(t->top, 0, i), top[i]);
  // A table whose type is not f32/f64 is refused.
  t->top->datatype = KGDA_TYPE_S32;
  kfga_PolyExponentTableCompute(t, 0, &err);
  EXPECT_EQ(Describe(err), "KFGA_POLYEXPONENTTABLECOMPUTE 1");
  // The type is put back so that deletion sees the table as it was created.
  t->top->datatype = KGDA_TYPE_F64;
  kfga_PolyExponentTableDelete(t, &err);
  // Deleting NULL has to be accepted, so cleanup code may call this without a check.
  kfga_PolyExponentTableDelete(nullptr, &err);
}

// Reads the table by its end marks alone: a null pointer ends the list of entries and a negative
// number ends an entry. A table lacking either mark would be read past its end.
std::vector<std::vector<int32_t>> Entries(int32_t **table) {
  std::vector<std::vector<int32_t>> out;
  for (; *table; ++table) {
    out.emplace_back();
    for (const int32_t *e = *table; *e >= 0; ++e) out.back().push_back(*e);
  }
  return out;
}

TEST(DimReductionTable, ExampleAndEveryShape) {
  Slot err;
  int32_t **t = kfga_GetDimReductionTable(2, 2, &err);
  ASSERT_TRUE(t) << Describe(err);
  // The full terms 0 to 5 are 1, x, y, x^2, xy, y^2 and the reduced ones 1, x, x^2. Dropping y
  // sends 1, y and y^2 to entry 0, x and xy to entry 1, and x^2 alone to entry 2.
  EXPECT_EQ(Entries(t), (std::vector<std::vector<int32_t>>{{0, 2, 5}, {1, 4}, {3}}));
  // The table is freed before t is assigned again in the loop below, otherwise the pointer to it
  // would be lost.
  kfga_Free2DArray(t, nullptr);

  // For every shape, entry r lists the full terms whose leading exponents
  // are those of reduced term r, by ascending last exponent.
  for (int32_t dims = 2; dims <= 4; ++dims)
    for (int32_t order = 1; order <= 4; ++order) {
      SCOPED_TRACE(std::to_string(order) + "/" + std::to_string(dims));
      PolyPtr full(kfga_BasePolynomialCreate(order, 1, dims, KGDA_TYPE_F64, nullptr));
      PolyPtr reduced(kfga_BasePolynomialCreate(order, 1, dims - 1, KGDA_TYPE_F64, nullptr));
      std::vector<std::vector<int32_t>> want(reduced->termcount);
      // Walking k upwards is enough to get the required order: with the leading exponents fixed, a
      // larger last exponent means a larger total degree, and terms of larger degree come later in
      // the list.
      for (int32_t k = 0; k < full->termcount; ++k)
        for (int32_t r = 0; r < reduced->termcount; ++r)
          if (std::equal(reduced->exponentlist[r], reduced->exponentlist[r] + dims - 1, full->exponentlist[k]))
            want[r].push_back(k);
      t = kfga_GetDimReductionTable(order, dims, &err);
      ASSERT_TRUE(t) << Describe(err);
      EXPECT_EQ(Entries(t), want);
      kfga_Free2DArray(t, nullptr);
    }
  EXPECT_EQ(kfga_GetDimReductionTable(0, 2, &err), nullptr);
  // rfind with position 0 tests for a prefix, so the text after the code is left open.
  EXPECT_EQ(Describe(err).rfind("KFGA_GETDIMREDUCTIONTABLE 1", 0), 0u);
}

// A block of height matrices, each 2 x width, of the type.
BlockPtr MakeBlock(int32_t width, int32_t height, Kgda_PixelType type) {
  Slot err;
  BlockPtr b(kfga_BaseCoordBlockCreate(2, width, height, type, &err));
  EXPECT_TRUE(b) << Describe(err);
  return b;
}

// The block transform reaches its values by another order of sums than the point transform, so the
// two are compared within a rounding bound. The allowance in ulps grows from 8 at orders 1 and 2
// to 32 at order 4.
TEST(PolyTransBlockCoords, EqualsPointEvaluation) {
  struct Case {
    int32_t order;
    Kgda_PixelType type;
    Kgda_Window window;  // width, height, first column, first row
    double ulps;
  } cases[] = {{1, KGDA_TYPE_F64, {3, 2, 10, 20}, 8},       {2, KGDA_TYPE_F64, {3, 2, 10, 20}, 8},
               {2, KGDA_TYPE_F64, {37, 5, 0, 0}, 8},        {3, KGDA_TYPE_F64, {29, 7, 100, 250}, 16},
               {4, KGDA_TYPE_F64, {23, 6, 1000, 3000}, 32}, {3, KGDA_TYPE_F32, {19, 4, 30, 40}, 32}};
  for (const Case &c : cases) {
    SCOPED_TRACE("order " + std::to_string(c.order) + " type " + std::to_string(c.type));
    PolyPtr p = RandomPoly(c.order, 2, 2, c.type, 100 + c.order);
    Kgda_Window w = c.window;
    BlockPtr block = MakeBlock(w.first, w.second, c.type);
    Slot err;
    // Success is signalled by handing back the very block that was passed in. The block stays
    // owned by the local pointer and must not be wrapped a second time.
    ASSERT_EQ(kfga_PolyTransBlockCoords(&w, p.get(), block.get(), &err), block.get()) << Chain(err);
    const double eps =
        c.type == KGDA_TYPE_F32 ? std::numeric_limits<float>::epsilon() : std::numeric_limits<double>::epsilon();
    BaseDataPtr pts = Make(2, w.first, c.type, KGDA_MATRIX_OBJECT);
    BaseDataPtr out = Make(2, w.first, c.type, KGDA_MATRIX_OBJECT);
    for (int32_t r = 0; r < w.second; ++r) {
      // Column x of row r stands for the pixel (third + x, fourth + r): in the window {3, 2, 10,
      // 20}, the last column of the last row is the point (12, 21).
      for (int32_t x = 0; x < w.first; ++x) {
        SetValue(pts.get(), 0, x, w.third + x);
        SetValue(pts.get(), 1, x, w.fourth + r);
      }
      kfga_PolyTransCoords(pts.get(), out.get(), p.get(), nullptr, &err);
      ASSERT_FALSE(err) << Chain(err);
      for (int32_t x = 0; x < w.first; ++x)
        for (int i = 0; i < 2; ++i) {
          long double scale;
          // Only scale is wanted here. The template argument is spelled out because a braced list
          // gives the compiler nothing to deduce it from. At order 4 and y = 3000 a single term
          // can reach 3000^4 * 1e-6, about 8e7, so a fixed tolerance would not do.
          PolyOutput<double>(p.get(), i, {double(w.third + x), double(w.fourth + r)}, &scale);
          EXPECT_NEAR(Value(block->matrices[r], i, x), Value(out.get(), i, x), c.ulps * eps * double(scale))
              << "row " << r << " column " << x << " output " << i;
        }
    }
  }
}

TEST(PolyTransBlockCoords, WiderBlockKeepsItsWidth) {
  for (int32_t order : {1, 3}) {
    SCOPED_TRACE(order);
    PolyPtr p = RandomPoly(order, 2, 2, KGDA_TYPE_F64, 7);
    BlockPtr block = MakeBlock(8, 3, KGDA_TYPE_F64);
    // The window covers 5 columns and 2 rows of a block that has 8 columns and 3 rows.
    Kgda_Window w{5, 2, 4, 9};
    Slot err;
    ASSERT_TRUE(kfga_PolyTransBlockCoords(&w, p.get(), block.get(), &err)) << Chain(err);
    for (int32_t r = 0; r < 3; ++r) {
      // The transform may not leave a matrix narrowed to the window: numcolumns stays 8 and
      // numelements stays 2 * 8 = 16.
      EXPECT_EQ(block->matrices[r]->numcolumns, 8);
      EXPECT_EQ(block->matrices[r]->numelements, 16);
      // Columns past the window and rows past its height stay untouched.
      for (int32_t x = (r < 2 ? 5 : 0); x < 8; ++x) EXPECT_EQ(Value(block->matrices[r], 0, x), 0.0);
    }
  }
}

TEST(PolyTransBlockCoords, Refusals) {
  PolyPtr three = RandomPoly(2, 2, 3, KGDA_TYPE_F64, 1);
  PolyPtr oneOut = RandomPoly(2, 1, 2, KGDA_TYPE_F64, 1);
  // Built without RandomPoly, because SetValue treats any type other than f32 as f64 and would
  // store doubles into byte elements.
  PolyPtr u8(kfga_BasePolynomialCreate(2, 2, 2, KGDA_TYPE_U8, nullptr));
  PolyPtr good = RandomPoly(2, 2, 2, KGDA_TYPE_F64, 1);
  BlockPtr block = MakeBlock(4, 2, KGDA_TYPE_F64);
  BlockPtr f32 = MakeBlock(4, 2, KGDA_TYPE_F32);
  Kgda_Window fits{4, 2, 0, 0}, tooWide{5, 2, 0, 0}, tooHigh{4, 3, 0, 0};
  struct Case {
    const char *name;
    Kfga_Polynomial *p;
    Kgda_Window *w;
    Kfga_CoordBlock *b;
    const char *want;
  } cases[] = {{"three inputs", three.get(), &fits, block.get(), "kfga_PolyTransBlockCoords 1"},
               {"one output", oneOut.get(), &fits, block.get(), "kfga_PolyTransBlockCoords 1"},
               {"u8", u8.get(), &fits, block.get(), "KFGA_POLYTRANSBLOCKCOORDS 2"},
               {"too wide", good.get(), &tooWide, block.get(), "kfga_PolyTransBlockCoords 4"},
               {"too high", good.get(), &tooHigh, block.get(), "kfga_PolyTransBlockCoords 4"},
               {"other type", good.get(), &fits, f32.get(), "kfga_PolyTransBlockCoords 4"},
               {"no window", good.get(), nullptr, block.get(), "kfga_PolyTransBlockCoords 4"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Slot err;
    EXPECT_EQ(kfga_PolyTransBlockCoords(c.w, c.p, c.b, &err), nullptr);
    EXPECT_EQ(Describe(err), c.want);
  }
  // Without a report slot a refusal still returns NULL.
  EXPECT_EQ(kfga_PolyTransBlockCoords(&tooWide, good.get(), block.get(), nullptr), nullptr);
}

// The window transform row by row as separate steps: reduce the polynomial
// to the row, then lower coefficients times the column powers (matrix
// product), shifted by the reduced constant, plus the top power's
// contribution. The block transform must give these rows bit for bit.
BlockPtr StepwiseWindow(const Kgda_Window &w, Kfga_Polynomial *p) {
  const Kgda_PixelType type = p->polycoefmtx->datatype;
  const int32_t order = p->order, width = w.first;
  Slot err;
  // The deleters are held in the smart pointers so that the early returns below release whatever
  // has been created by then.
  std::unique_ptr<Kfga_PolyExponentTable, void (*)(Kfga_PolyExponentTable *)> table(
      kfga_PolyExponentTableCreate(p, 1, width, &err),
      [](Kfga_PolyExponentTable *t) { kfga_PolyExponentTableDelete(t, nullptr); });
  EXPECT_TRUE(table) << Chain(err);
  if (!table) return nullptr;
  // The column powers depend on the first column and the width but not on the row, so one table
  // serves the whole window.
  kfga_PolyExponentTableCompute(table.get(), w.third, &err);
  EXPECT_FALSE(err) << Chain(err);
  PolyPtr reduced(kfga_BasePolynomialCreate(order, 2, 1, type, &err));
  std::unique_ptr<int32_t *, void (*)(int32_t **)> reduction(kfga_GetDimReductionTable(order, 2, &err),
                                                             [](int32_t **t) { kfga_Free2DArray(t, nullptr); });
  EXPECT_TRUE(reduced && reduction) << Chain(err);
  if (!reduced || !reduction) return nullptr;
  BaseDataPtr workMatrix = Make(2, p->termcount - 1, type, KGDA_MATRIX_OBJECT);
  BaseDataPtr workVector = Make(2, 1, type, KGDA_TABLE_OBJECT);
  // One column for each of x^1 to x^(order - 1). At order 1 this would be empty, so the function
  // is meant for order 2 and up, which is where its cases start.
  BaseDataPtr lower = Make(2, order - 1, type, KGDA_MATRIX_OBJECT);
  BaseDataPtr topVector = Make(2, 1, type, KGDA_MATRIX_OBJECT);
  BaseDataPtr topContribution = Make(2, width, type, KGDA_MATRIX_OBJECT);
  BlockPtr block = MakeBlock(width, w.second, type);
  for (int32_t r = 0; r < w.second; ++r) {
    // Fixes y at this row's coordinate. At order 2 the reduced constant becomes c0 + c2*y +
    // c5*y^2, the x coefficient c1 + c4*y, and the x^2 coefficient is c3 unchanged.
    kfga_PolyDimensionReduce(p, reduced.get(), reduction.get(), workMatrix.get(), workVector.get(),
                             double(w.fourth + r), &err);
    EXPECT_FALSE(err) << Chain(err);
    const Kgda_BaseData *rm = reduced->polycoefmtx;
    // The top coefficient is the same in each row: a term with x^order has no room left for a
    // power of y. Its contribution is therefore computed once and added to the rows that follow.
    if (r == 0) {
      for (int i = 0; i < 2; ++i) SetValue(topVector.get(), i, 0, Value(rm, i, order - 1));
      kfga_VectorMultiplyMatrix(topVector.get(), table->top, topContribution.get(), &err);
      EXPECT_FALSE(err) << Chain(err);
    }
    for (int32_t k = 0; k < order - 1; ++k)
      for (int i = 0; i < 2; ++i) SetValue(lower.get(), i, k, Value(rm, i, k));  // exact in either type
    Kgda_BaseData *out = block->matrices[r];
    // Product, shift and top contribution have to keep this order. Floating-point addition is not
    // associative, so another order could change the last bits that the caller compares.
    kfga_MatrixMultiply(lower.get(), table->powers, out, &err);
    EXPECT_FALSE(err) << Chain(err);
    kfga_MatrixShift(out, reduced->polycoefvector, out, &err);
    EXPECT_FALSE(err) << Chain(err);
    kfga_MatrixAdd(out, topContribution.get(), out, &err);
    EXPECT_FALSE(err) << Chain(err);
  }
  return block;
}

TEST(PolyTransBlockCoords, BitIdenticalToStepwiseRows) {
  // The widths are odd and run from 1 to 101, so none of them is a multiple of a group of 2, 4 or
  // 8 columns.
  struct Case {
    int32_t order;
    Kgda_PixelType type;
    Kgda_Window window;  // width, height, first column, first row
    bool negativeZeros;  // every coefficient -0: the signs of zero sums must agree too
  } cases[] = {{2, KGDA_TYPE_F64, {37, 5, 13, 7}, false},      {2, KGDA_TYPE_F32, {101, 3, 250, 1001}, false},
               {3, KGDA_TYPE_F64, {1, 4, 9, 3}, false},        {3, KGDA_TYPE_F64, {29, 7, 100, 250}, false},
               {3, KGDA_TYPE_F32, {19, 4, 30, 40}, false},     {3, KGDA_TYPE_F32, {67, 3, 4093, 17}, false},
               {4, KGDA_TYPE_F64, {23, 6, 1000, 3000}, false}, {4, KGDA_TYPE_F32, {45, 5, 77, 311}, false},
               {4, KGDA_TYPE_F64, {3, 2, 5, 11}, true},        {2, KGDA_TYPE_F32, {9, 2, 1, 2}, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE("order " + std::to_string(c.order) + " type " + std::to_string(c.type) + " width " +
                 std::to_string(c.window.first));
    PolyPtr p = RandomPoly(c.order, 2, 2, c.type, 300 + c.order + c.window.first);
    // -0 + -0 is -0, but +0 + -0 is +0. A sum that starts from an extra +0 would thus differ in
    // sign from the stepwise rows, and these coefficients bring that out.
    if (c.negativeZeros) {
      for (int32_t i = 0; i < 2; ++i) {
        SetValue(p->polycoefvector, i, 0, -0.0);
        for (int32_t k = 1; k < p->termcount; ++k) SetValue(p->polycoefmtx, i, k - 1, -0.0);
      }
    }
    Kgda_Window w = c.window;
    BlockPtr want = StepwiseWindow(w, p.get());
    ASSERT_TRUE(want);
    BlockPtr got = MakeBlock(w.first, w.second, c.type);
    Slot err;
    ASSERT_EQ(kfga_PolyTransBlockCoords(&w, p.get(), got.get(), &err), got.get()) << Chain(err);
    // The bytes are compared because == takes -0 and +0 as equal and would miss a wrong sign.
    const size_t bytes = c.type == KGDA_TYPE_F32 ? sizeof(float) : sizeof(double);
    for (int32_t r = 0; r < w.second; ++r)
      for (int32_t x = 0; x < w.first; ++x)
        for (int i = 0; i < 2; ++i)
          ASSERT_EQ(std::memcmp(At(got->matrices[r], i, x), At(want->matrices[r], i, x), bytes), 0)
              << "row " << r << " column " << x << " output " << i << ": " << Value(got->matrices[r], i, x)
              << " against " << Value(want->matrices[r], i, x);
  }
}

TEST(PolyTransCoordinateBlock, MadeCopiedAndRefused) {
  PolyPtr p = RandomPoly(2, 2, 2, KGDA_TYPE_F64, 9);
  BlockPtr src = MakeBlock(3, 2, KGDA_TYPE_F64);
  // Column x of matrix r holds the point (x, r), so the rows and columns of the block can be told
  // apart in the results.
  for (int r = 0; r < 2; ++r)
    for (int x = 0; x < 3; ++x) SetValue(src->matrices[r], 0, x, x), SetValue(src->matrices[r], 1, x, r);
  Slot err;
  // Without a destination the function creates the block, and the caller has to free it.
  BlockPtr made(kfga_PolyTransCoordinateBlock(src.get(), nullptr, p.get(), &err));
  ASSERT_TRUE(made) << Chain(err);
  ASSERT_EQ(made->ycount, 2);
  BaseDataPtr out = Make(2, 3, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT);
  for (int r = 0; r < 2; ++r) {
    // The result matrix is reused from row to row, so it is compared before the next row
    // overwrites it.
    kfga_PolyTransCoords(src->matrices[r], out.get(), p.get(), nullptr, &err);
    for (int x = 0; x < 3; ++x)
      for (int i = 0; i < 2; ++i) EXPECT_EQ(Value(made->matrices[r], i, x), Value(out.get(), i, x));
  }
  // Into an existing block of the right count, and refusals.
  BlockPtr existing = MakeBlock(3, 2, KGDA_TYPE_F64);
  kfga_PolyTransCoordBlock(src.get(), existing.get(), p.get(), &err);
  EXPECT_FALSE(err);
  EXPECT_EQ(Value(existing->matrices[1], 1, 2), Value(made->matrices[1], 1, 2));
  BlockPtr three = MakeBlock(3, 3, KGDA_TYPE_F64);
  // Three matrices against the two of the source: the count must match exactly, and a larger
  // destination is not filled in part.
  EXPECT_EQ(kfga_PolyTransCoordinateBlock(src.get(), three.get(), p.get(), &err), nullptr);
  EXPECT_EQ(Describe(err),
            "KFGA_POLYTRANSCOORDBLOCK 4 Destination coordinate block does not contain correct number of matrices");
  kfga_PolyTransCoordBlock(src.get(), three.get(), p.get(), &err);
  EXPECT_EQ(Describe(err), "kfga_PolyTransCoordBlock 2");
  // With no source the destination comes back although an error is reported, so a non-null return
  // does not prove success here.
  EXPECT_EQ(kfga_PolyTransCoordinateBlock(nullptr, three.get(), p.get(), &err), three.get());
  EXPECT_EQ(Describe(err), "KFGA_POLYTRANSCOORDBLOCK 1 Invalid source coordinate block");
  // A failing row frees the block made here.
  PolyPtr three3 = RandomPoly(2, 2, 3, KGDA_TYPE_F64, 1);
  // The polynomial wants three inputs and the source points have two rows, so the point transform
  // refuses and its report is wrapped in the one checked below.
  EXPECT_EQ(kfga_PolyTransCoordinateBlock(src.get(), nullptr, three3.get(), &err), nullptr);
  EXPECT_EQ(Chain(err).rfind("KFGA_POLYTRANSCOORDBLOCK 5 Error returned from kfga_PolyTransCoords", 0), 0u);
}

}  // namespace
