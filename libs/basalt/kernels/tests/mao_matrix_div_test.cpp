// The matrix quotient kgda_MaoMatrixDiv: X solves B X = A through the
// solver, integer destinations in single precision with the converters'
// rounding, the solver's failures as causes, comparisons with Eigen's LU
// solve, and every refusal, made before anything is written.
#include "matrix_test_support.h"

#include "kmsc.h"

namespace {

using namespace matrix_test;

const Kgda_KernelTable *Table() { return kmsc_AddressOf_kgda_MaoMatrixDiv(); }

TEST(MaoMatrixDiv, TableServesTablesAndMatricesWithAMemberPerTypeFromS8) {
  const Kgda_KernelTable *table = Table();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table, Table());
  EXPECT_EQ(kmsc_AddressOf_kgda_BaseDataOP()[KGDA_OP_MaoMatrixDiv], table);
  EXPECT_EQ(table->rows[KGDA_SCALAR_OBJECT], nullptr);
  EXPECT_EQ(table->rows[KGDA_RASTER_OBJECT], nullptr);
  ASSERT_NE(table->rows[KGDA_TABLE_OBJECT], nullptr);
  EXPECT_EQ(table->rows[KGDA_MATRIX_OBJECT], table->rows[KGDA_TABLE_OBJECT]);
  // u1 u2 u4 u8 s8 u16 s16 u32 s32 f32 f64 c64 c128 string
  const char *members = "aaaabcdefghij-";
  const Kgda_KernelEntry *row = table->rows[KGDA_TABLE_OBJECT];
  ExpectMembers(row, members);
}

struct QuotientCase {
  const char *name;
  Kgda_PixelType destination, left, right;  // X, A, B
  Rows b, a, x;
};

const QuotientCase kQuotients[] = {
    {"f64 diagonal",
     KGDA_TYPE_F64,
     KGDA_TYPE_F64,
     KGDA_TYPE_F64,
     {{{2}, {0}}, {{0}, {4}}},
     {{{2}}, {{8}}},
     {{{1}}, {{2}}}},
    {"f32", KGDA_TYPE_F32, KGDA_TYPE_F32, KGDA_TYPE_F32, {{{4}}}, {{{1}}}, {{{0.25}}}},
    {"c128 divided by i", KGDA_TYPE_C128, KGDA_TYPE_C128, KGDA_TYPE_C128, {{{0, 1}}}, {{{2, 0}}}, {{{0, -2}}}},
    {"c64 divided by i", KGDA_TYPE_C64, KGDA_TYPE_C64, KGDA_TYPE_C64, {{{0, 1}}}, {{{2, 0}}}, {{{0, -2}}}},
    {"u8 2.5 rounds up", KGDA_TYPE_U8, KGDA_TYPE_U8, KGDA_TYPE_U8, {{{2}}}, {{{5}}}, {{{3}}}},
    {"u8 3.33 rounds down", KGDA_TYPE_U8, KGDA_TYPE_U8, KGDA_TYPE_U8, {{{3}}}, {{{10}}}, {{{3}}}},
    {"u8 255", KGDA_TYPE_U8, KGDA_TYPE_U8, KGDA_TYPE_U8, {{{1}}}, {{{255}}}, {{{255}}}},
    {"s8 -2.5 rounds away from zero", KGDA_TYPE_S8, KGDA_TYPE_S8, KGDA_TYPE_S8, {{{2}}}, {{{-5}}}, {{{-3}}}},
    {"s16 by -1", KGDA_TYPE_S16, KGDA_TYPE_S16, KGDA_TYPE_S16, {{{-1}}}, {{{5}}}, {{{-5}}}},
    {"u16 65535", KGDA_TYPE_U16, KGDA_TYPE_U16, KGDA_TYPE_U16, {{{1}}}, {{{65535}}}, {{{65535}}}},
    {"s8 -128", KGDA_TYPE_S8, KGDA_TYPE_S8, KGDA_TYPE_S8, {{{1}}}, {{{-128}}}, {{{-128}}}},
    {"s8 127", KGDA_TYPE_S8, KGDA_TYPE_S8, KGDA_TYPE_S8, {{{1}}}, {{{127}}}, {{{127}}}},
    {"u32 rounded to single precision, then clamped",
     KGDA_TYPE_U32,
     KGDA_TYPE_U32,
     KGDA_TYPE_U32,
     {{{1}}},
     {{{4294967295.0}}},
     {{{4294967295.0}}}},
    {"s32 in single precision", KGDA_TYPE_S32, KGDA_TYPE_S32, KGDA_TYPE_S32, {{{1}}}, {{{16777217}}}, {{{16777216}}}},
    {"u4 is clamped to its own range", KGDA_TYPE_U4, KGDA_TYPE_U8, KGDA_TYPE_U8, {{{1}}}, {{{200}}}, {{{15}}}},
    {"u8 2x2 in single precision",
     KGDA_TYPE_U8,
     KGDA_TYPE_U8,
     KGDA_TYPE_U8,
     {{{2}, {1}}, {{1}, {3}}},
     {{{5}}, {{10}}},
     {{{1}}, {{3}}}},
    // An integer destination takes its values from operands of other types,
    // each converted from its own type.
    {"u8 from f64 operands", KGDA_TYPE_U8, KGDA_TYPE_F64, KGDA_TYPE_F64, {{{2}}}, {{{5}}}, {{{3}}}},
    {"s16 from an s8 quotient of a u8 dividend",
     KGDA_TYPE_S16,
     KGDA_TYPE_U8,
     KGDA_TYPE_S8,
     {{{-2}}},
     {{{201}}},
     {{{-101}}}},
    {"u8 from a negative quotient clamps to 0", KGDA_TYPE_U8, KGDA_TYPE_S16, KGDA_TYPE_S16, {{{-1}}}, {{{5}}}, {{{0}}}},
};

// Every case through the dispatcher as matrices, and as one-column tables
// through the table's kernel.
TEST(MaoMatrixDiv, QuotientsOfEachMember) {
  for (const QuotientCase &c : kQuotients) {
    for (Kgda_ObjectType object : {KGDA_MATRIX_OBJECT, KGDA_TABLE_OBJECT}) {
      if (object == KGDA_TABLE_OBJECT && c.a[0].size() != 1) continue;
      if (object == KGDA_TABLE_OBJECT && c.b.size() != 1) continue;
      SCOPED_TRACE(std::string(c.name) + (object == KGDA_MATRIX_OBJECT ? " matrix" : " table"));
      BaseDataPtr a = Layer(c.left, object, c.a), b = Layer(c.right, object, c.b);
      BaseDataPtr out =
          Filled(static_cast<int32_t>(c.x.size()), static_cast<int32_t>(c.x[0].size()), c.destination, object, {9});
      Stack destination{out.get()}, sa{a.get()}, sb{b.get()};
      Args args{sa.get(), sb.get()};
      const std::string report = object == KGDA_MATRIX_OBJECT
                                     ? RunCode(KGDA_OP_MaoMatrixDiv, destination.get(), args.get())
                                     : RunKernel(Table(), destination.get(), args.get());
      EXPECT_EQ(report, "(none)");
      EXPECT_TRUE(Holds(out.get(), c.x));
    }
  }
}

// Random well-conditioned systems agree with Eigen's LU solve.
TEST(MaoMatrixDiv, AgreesWithEigensLuSolve) {
  std::mt19937_64 rng(5);
  for (int n : {1, 2, 3, 8, 17, 40}) {
    for (int m : {1, 3}) {
      SCOPED_TRACE(std::to_string(n) + " x " + std::to_string(m));
      const MatrixD mb = Random(rng, n, n) + MatrixD::Identity(n, n) * n;
      const MatrixD ma = Random(rng, n, m, -10, 10);
      BaseDataPtr a = LayerOf(ma, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT),
                  b = LayerOf(mb, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT);
      BaseDataPtr out = Make(n, m, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT);
      Stack destination{out.get()}, sa{a.get()}, sb{b.get()};
      Args args{sa.get(), sb.get()};
      ASSERT_EQ(RunCode(KGDA_OP_MaoMatrixDiv, destination.get(), args.get()), "(none)");
      const MatrixD expected = mb.partialPivLu().solve(ma);
      EXPECT_LE(RelativeError(RealOf(out.get()), expected), 1e-12);

      const MatrixC cb = mb.cast<std::complex<double>>() + MatrixC(Random(rng, n, n)) * std::complex<double>(0, 1);
      const MatrixC ca = ma.cast<std::complex<double>>() + MatrixC(Random(rng, n, m)) * std::complex<double>(0, 1);
      BaseDataPtr xa = LayerOf(ca, KGDA_TYPE_C128, KGDA_MATRIX_OBJECT),
                  xb = LayerOf(cb, KGDA_TYPE_C128, KGDA_MATRIX_OBJECT);
      BaseDataPtr xout = Make(n, m, KGDA_TYPE_C128, KGDA_MATRIX_OBJECT);
      Stack cdestination{xout.get()}, csa{xa.get()}, csb{xb.get()};
      Args cargs{csa.get(), csb.get()};
      ASSERT_EQ(RunCode(KGDA_OP_MaoMatrixDiv, cdestination.get(), cargs.get()), "(none)");
      EXPECT_LE(RelativeError(ComplexOf(xout.get()), MatrixC(cb.partialPivLu().solve(ca))), 1e-12);

      // Integer operands: the single-precision solution, rounded.
      const MatrixD ib = (mb * 4).array().round().matrix();
      const MatrixD ia = (ma * 10).array().round().matrix();
      BaseDataPtr sa16 = LayerOf(ia, KGDA_TYPE_S16, KGDA_MATRIX_OBJECT),
                  sb16 = LayerOf(ib, KGDA_TYPE_S16, KGDA_MATRIX_OBJECT);
      BaseDataPtr sout = Make(n, m, KGDA_TYPE_S16, KGDA_MATRIX_OBJECT);
      Stack sdestination{sout.get()}, ssa{sa16.get()}, ssb{sb16.get()};
      Args sargs{ssa.get(), ssb.get()};
      ASSERT_EQ(RunCode(KGDA_OP_MaoMatrixDiv, sdestination.get(), sargs.get()), "(none)");
      const MatrixD rounded = ib.partialPivLu().solve(ia);
      for (int r = 0; r < n; ++r)
        for (int c = 0; c < m; ++c) EXPECT_NEAR(Get(sout.get(), r, c).re, rounded(r, c), 0.5 + 1e-3) << r << ", " << c;
    }
  }
}

TEST(MaoMatrixDiv, TheMaskIsIgnoredAndALaterFailingLayerKeepsEarlierResults) {
  BaseDataPtr b0 = Layer(KGDA_TYPE_F64, KGDA_MATRIX_OBJECT, {{{2}}});
  BaseDataPtr b1 = Layer(KGDA_TYPE_F64, KGDA_MATRIX_OBJECT, {{{0}}});
  BaseDataPtr a = Layer(KGDA_TYPE_F64, KGDA_MATRIX_OBJECT, {{{6}}});
  BaseDataPtr out0 = Filled(1, 1, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT, {9});
  BaseDataPtr out1 = Filled(1, 1, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT, {9});
  BaseDataPtr mask = Filled(1, 1, KGDA_TYPE_U8, KGDA_MATRIX_OBJECT, {0});
  Stack destination{out0.get(), out1.get()}, sa{a.get()}, sb{b0.get(), b1.get()};
  Args args{{sa.get(), sb.get()}, mask.get()};
  Slot err;
  sao_test::KernelFor(Table(), destination.get(), args.get())(destination.get(), args.get(), &err);
  ASSERT_TRUE(err);
  EXPECT_EQ(Describe(err.get()), "KGDA_MatrixDiv 6");
  EXPECT_EQ(Describe(err.get()->cause), "kgda_MatrixDivide 6");
  EXPECT_TRUE(Holds(out0.get(), {{{3}}}));
  EXPECT_TRUE(Holds(out1.get(), {{{9}}}));
}

// The solver's refusals and failures come back as the cause of number 6;
// the kernel's own refusals come first; nothing is written.
TEST(MaoMatrixDiv, FailuresAndRefusalsWriteNothing) {
  struct Case {
    const char *name;
    Kgda_PixelType destination, left, right;
    int32_t xRows, xColumns, aRows, aColumns, bRows, bColumns;
    double bValue;
    int arguments;
    Kgda_ObjectType object;
    std::string report, cause;
  };
  const Case cases[] = {
      {"singular f64", KGDA_TYPE_F64, KGDA_TYPE_F64, KGDA_TYPE_F64, 2, 1, 2, 1, 2, 2, 0, 2, KGDA_MATRIX_OBJECT,
       "KGDA_MatrixDiv 6", "kgda_MatrixDivide 6"},
      {"singular u8", KGDA_TYPE_U8, KGDA_TYPE_U8, KGDA_TYPE_U8, 2, 1, 2, 1, 2, 2, 0, 2, KGDA_MATRIX_OBJECT,
       "KGDA_MatrixDiv 6", "kgda_MatrixDivide 6"},
      {"B not square", KGDA_TYPE_F64, KGDA_TYPE_F64, KGDA_TYPE_F64, 2, 1, 2, 1, 2, 3, 1, 2, KGDA_MATRIX_OBJECT,
       "KGDA_MatrixDiv 6", "kgda_MatrixDivide 1"},
      {"u8 B not square", KGDA_TYPE_U8, KGDA_TYPE_U8, KGDA_TYPE_U8, 2, 1, 2, 1, 2, 3, 1, 2, KGDA_MATRIX_OBJECT,
       "KGDA_MatrixDiv 6", "kgda_MatrixDivide 1"},
      {"A of other rows", KGDA_TYPE_F64, KGDA_TYPE_F64, KGDA_TYPE_F64, 2, 1, 3, 1, 2, 2, 1, 2, KGDA_MATRIX_OBJECT,
       "KGDA_MatrixDiv 6", "kgda_MatrixDivide 3"},
      {"floating operands of two types", KGDA_TYPE_F64, KGDA_TYPE_F32, KGDA_TYPE_F64, 1, 1, 1, 1, 1, 1, 1, 2,
       KGDA_MATRIX_OBJECT, "KGDA_MatrixDiv 6", "kgda_MatrixDivide 5"},
      {"one argument stack", KGDA_TYPE_F64, KGDA_TYPE_F64, KGDA_TYPE_F64, 1, 1, 1, 1, 1, 1, 1, 1, KGDA_MATRIX_OBJECT,
       "KGDA_MatrixDiv 1 The source data contains less than two stacks", "(none)"},
      {"no argument stack", KGDA_TYPE_F64, KGDA_TYPE_F64, KGDA_TYPE_F64, 1, 1, 1, 1, 1, 1, 1, 0, KGDA_MATRIX_OBJECT,
       "kgda_MaoMatrixDiv 5 Out of memory", "(none)"},
      {"integer destination, text dividend", KGDA_TYPE_U8, KGDA_TYPE_STRING, KGDA_TYPE_U8, 1, 1, 1, 1, 1, 1, 1, 2,
       KGDA_MATRIX_OBJECT, "KGDA_MatrixDiv 3 The data type is not matched between the input and output data", "(none)"},
      // A 1 x 3 table stored by rows, addressed by columns, reaches past
      // its three elements.
      {"integer table reaching past its storage", KGDA_TYPE_U8, KGDA_TYPE_U8, KGDA_TYPE_U8, 1, 3, 1, 3, 1, 1, 1, 2,
       KGDA_TABLE_OBJECT, "KGDA_MatrixDiv 4 The data size is not matched between the input and output data", "(none)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    BaseDataPtr a = Filled(c.aRows, c.aColumns, c.left, c.object, {1});
    BaseDataPtr b = Filled(c.bRows, c.bColumns, c.right, c.object, {c.bValue});
    BaseDataPtr out = Filled(c.xRows, c.xColumns, c.destination, c.object, {9});
    Stack destination{out.get()}, sa{a.get()}, sb{b.get()};
    Args two{sa.get(), sb.get()}, one{sb.get()}, none{};
    Args &args = c.arguments == 2 ? two : c.arguments == 1 ? one : none;
    Slot err;
    Table()->rows[c.object][c.right].kernel(destination.get(), args.get(), &err);
    ASSERT_TRUE(err);
    EXPECT_EQ(Describe(err.get()), c.report);
    EXPECT_EQ(Describe(err.get()->cause), c.cause);
    EXPECT_EQ(err.get()->severity, 2);
    EXPECT_TRUE(Holds(out.get(), Rows(c.xRows, std::vector<Value>(c.xColumns, Value{9}))));
  }
}

TEST(MaoMatrixDiv, DestinationSharingElementsWithAnOperandIsRefused) {
  for (Kgda_PixelType type : {KGDA_TYPE_F64, KGDA_TYPE_U8}) {
    SCOPED_TRACE(type);
    BaseDataPtr b = Layer(type, KGDA_MATRIX_OBJECT, {{{2}}});
    BaseDataPtr x = Layer(type, KGDA_MATRIX_OBJECT, {{{6}}});
    Stack destination{x.get()}, sa{x.get()}, sb{b.get()};
    Args args{sa.get(), sb.get()};
    EXPECT_EQ(RunKernel(Table(), destination.get(), args.get()),
              "KGDA_MatrixDiv 7 The output data shares its elements with the input data");
    EXPECT_TRUE(Holds(x.get(), {{{6}}}));
  }
}

TEST(MaoMatrixDiv, RasterDestinationsEndInNoOperation) {
  BaseDataPtr a = Filled(1, 1, KGDA_TYPE_F64, KGDA_RASTER_OBJECT, {3});
  BaseDataPtr out = Filled(1, 1, KGDA_TYPE_F64, KGDA_RASTER_OBJECT, {9});
  Stack destination{out.get()}, sa{a.get()};
  Args args{sa.get(), sa.get()};
  EXPECT_EQ(RunCode(KGDA_OP_MaoMatrixDiv, destination.get(), args.get()),
            "kgda_BaseDataStackOperation 2 <- kgda_NoOperation 1 no operation on this data");
  EXPECT_TRUE(Holds(out.get(), {{{9}}}));
}

// Every allocation of a call failed in turn: each failure is reported, the
// destination is either untouched or holds the whole result, and nothing
// leaks (the sanitizer build sees to that).
TEST(MaoMatrixDiv, EachFailedAllocationLeavesTheDestinationUnchanged) {
  for (Kgda_PixelType type : {KGDA_TYPE_F64, KGDA_TYPE_S16}) {
    SCOPED_TRACE(type);
    BaseDataPtr b = Layer(type, KGDA_MATRIX_OBJECT, {{{2}, {1}}, {{1}, {3}}});
    BaseDataPtr a = Layer(type, KGDA_MATRIX_OBJECT, {{{5}}, {{10}}});
    bool succeeded = false;
    for (int32_t after = 0; after < 40 && !succeeded; ++after) {
      SCOPED_TRACE(after);
      BaseDataPtr out = Filled(2, 1, type, KGDA_MATRIX_OBJECT, {9});
      Stack destination{out.get()}, sa{a.get()}, sb{b.get()};
      Args args{sa.get(), sb.get()};
      Kgda_KernelFunction kernel = sao_test::KernelFor(Table(), destination.get(), args.get());
      Slot err;
      Kerr_ErrorReport **slot = &err;
      kmsc_HeapFailAfter(after);
      kernel(destination.get(), args.get(), slot);
      kmsc_HeapFailAfter(-1);
      if (!err) {
        succeeded = true;
        EXPECT_TRUE(Holds(out.get(), {{{1}}, {{3}}}));
        break;
      }
      const std::string head = Describe(err.get());
      EXPECT_TRUE(head == "kgda_MaoMatrixDiv 5 Out of memory" || head == "KGDA_MatrixDiv 5" ||
                  head == "KGDA_MatrixDiv 6")
          << Chain(err.get());
      EXPECT_TRUE(Holds(out.get(), {{{9}}, {{9}}}));
    }
    EXPECT_TRUE(succeeded);
  }
}

}  // namespace
