// The matrix product kgda_MaoMatrixMul: its table, the products of every
// member (wrapping integers, single-precision sums, complex terms), the
// fixed order of each element's terms, comparisons with Eigen, and every
// refusal, made before anything is written.
#include "matrix_test_support.h"

#include "kmsc.h"

namespace {

using namespace matrix_test;

const Kgda_KernelTable *Table() { return kmsc_AddressOf_kgda_MaoMatrixMul(); }

TEST(MaoMatrixMul, TableServesTablesAndMatricesWithOneMemberPerWidth) {
  const Kgda_KernelTable *table = Table();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table, Table());
  EXPECT_EQ(kmsc_AddressOf_kgda_BaseDataOP()[KGDA_OP_MaoMatrixMul], table);
  EXPECT_EQ(table->rows[KGDA_SCALAR_OBJECT], nullptr);
  EXPECT_EQ(table->rows[KGDA_RASTER_OBJECT], nullptr);
  ASSERT_NE(table->rows[KGDA_TABLE_OBJECT], nullptr);
  EXPECT_EQ(table->rows[KGDA_MATRIX_OBJECT], table->rows[KGDA_TABLE_OBJECT]);
  // u1 u2 u4 u8 s8 u16 s16 u32 s32 f32 f64 c64 c128 string
  const char *members = "aaaaabbccdefg-";
  const Kgda_KernelEntry *row = table->rows[KGDA_TABLE_OBJECT];
  ExpectMembers(row, members);
}

struct ProductCase {
  const char *name;
  Kgda_PixelType type;
  Rows a, b, product;
};

const ProductCase kProducts[] = {
    {"f64 2x3 by 3x2",
     KGDA_TYPE_F64,
     {{{1}, {2}, {3}}, {{4}, {5}, {6}}},
     {{{7}, {8}}, {{9}, {10}}, {{11}, {12}}},
     {{{58}, {64}}, {{139}, {154}}}},
    {"f64 3x2 by 2x3, the other product",
     KGDA_TYPE_F64,
     {{{7}, {8}}, {{9}, {10}}, {{11}, {12}}},
     {{{1}, {2}, {3}}, {{4}, {5}, {6}}},
     {{{39}, {54}, {69}}, {{49}, {68}, {87}}, {{59}, {82}, {105}}}},
    {"u8 16 by 16 wraps to 0", KGDA_TYPE_U8, {{{16}}}, {{{16}}}, {{{0}}}},
    {"s8 100 by 2 wraps to -56", KGDA_TYPE_S8, {{{100}}}, {{{2}}}, {{{-56}}}},
    {"u1 sums beyond its range in a byte", KGDA_TYPE_U1, {{{1}, {1}}}, {{{1}}, {{1}}}, {{{2}}}},
    {"u16 300 by 300 wraps", KGDA_TYPE_U16, {{{300}}}, {{{300}}}, {{{24464}}}},
    {"s16 200 by 200 wraps", KGDA_TYPE_S16, {{{200}}}, {{{200}}}, {{{-25536}}}},
    {"u32 70000 by 70000 wraps", KGDA_TYPE_U32, {{{70000}}}, {{{70000}}}, {{{605032704}}}},
    {"s32 -70000 by 70000 wraps", KGDA_TYPE_S32, {{{-70000}}}, {{{70000}}}, {{{-605032704}}}},
    {"s8 sum of wrapped terms", KGDA_TYPE_S8, {{{100}, {100}}}, {{{2}}, {{-1}}}, {{{100}}}},
    {"c128 i by i", KGDA_TYPE_C128, {{{0, 1}}}, {{{0, 1}}}, {{{-1, 0}}}},
    {"c128 2x2, every element of A taking part",
     KGDA_TYPE_C128,
     {{{1, 2}, {3, -1}}, {{0, 1}, {2, 2}}},
     {{{1, 0}, {0, 1}}, {{2, -1}, {1, 1}}},
     {{{6, -3}, {2, 3}}, {{6, 3}, {-1, 4}}}},
    {"c64 2x2",
     KGDA_TYPE_C64,
     {{{1, 2}, {3, -1}}, {{0, 1}, {2, 2}}},
     {{{1, 0}, {0, 1}}, {{2, -1}, {1, 1}}},
     {{{6, -3}, {2, 3}}, {{6, 3}, {-1, 4}}}},
    {"f32 1x3 by 3x1", KGDA_TYPE_F32, {{{0.5}, {-2}, {4}}}, {{{2}}, {{3}}, {{0.25}}}, {{{-4}}}},
};

// Every case as matrices and as tables, through the dispatcher by code and
// through kgda_BaseDataStackFunction with the accessor's table.
TEST(MaoMatrixMul, ProductsOfEachMember) {
  for (const ProductCase &c : kProducts) {
    for (Kgda_ObjectType object : {KGDA_MATRIX_OBJECT, KGDA_TABLE_OBJECT}) {
      for (bool byCode : {true, false}) {
        SCOPED_TRACE(std::string(c.name) + (object == KGDA_MATRIX_OBJECT ? " matrix" : " table") +
                     (byCode ? " by code" : " by table"));
        BaseDataPtr a = Layer(c.type, object, c.a), b = Layer(c.type, object, c.b);
        BaseDataPtr out = Filled(static_cast<int32_t>(c.product.size()), static_cast<int32_t>(c.product[0].size()),
                                 c.type, object, {9, 9});
        Stack destination{out.get()}, sa{a.get()}, sb{b.get()};
        Args args{sa.get(), sb.get()};
        if (byCode) {
          EXPECT_EQ(RunCode(KGDA_OP_MaoMatrixMul, destination.get(), args.get()), "(none)");
        } else {
          Slot err;
          kgda_BaseDataStackFunction(Table(), destination.get(), args.get(), &err);
          EXPECT_EQ(Chain(err.get()), "(none)");
        }
        EXPECT_TRUE(Holds(out.get(), c.product));
      }
    }
  }
}

// The same small product in every numeric type.
TEST(MaoMatrixMul, EveryNumericType) {
  for (Kgda_PixelType type : NumericTypes()) {
    SCOPED_TRACE(type);
    const double im = IsComplexType(type) ? 1 : 0;
    BaseDataPtr a = Layer(type, KGDA_MATRIX_OBJECT, {{{1, im}, {2}}, {{3}, {4}}});
    BaseDataPtr b = Layer(type, KGDA_MATRIX_OBJECT, {{{5}, {6}}, {{7}, {8}}});
    BaseDataPtr out = Filled(2, 2, type, KGDA_MATRIX_OBJECT, {0});
    Stack destination{out.get()}, sa{a.get()}, sb{b.get()};
    Args args{sa.get(), sb.get()};
    EXPECT_EQ(RunCode(KGDA_OP_MaoMatrixMul, destination.get(), args.get()), "(none)");
    EXPECT_TRUE(Holds(out.get(), {{{19, 5 * im}, {22, 6 * im}}, {{43}, {50}}}));
  }
}

// Each element's terms are added for k = 0, 1, 2 in this order and the sum
// is stored in the element's precision after every term: 1 is lost against
// 1e8 in single precision (1e16 in double) unless the large terms cancel
// first.
TEST(MaoMatrixMul, TermsAreAddedInOrderAndRoundedAfterEach) {
  struct Case {
    const char *name;
    Kgda_PixelType type;
    double big;
    Value first, second, third, sum;
  };
  const Case cases[] = {
      {"f32 big first", KGDA_TYPE_F32, 1e8, {1e8}, {1}, {-1e8}, {0}},
      {"f32 cancel first", KGDA_TYPE_F32, 1e8, {1e8}, {-1e8}, {1}, {1}},
      {"f32 small first", KGDA_TYPE_F32, 1e8, {1}, {1e8}, {-1e8}, {0}},
      {"f64 big first", KGDA_TYPE_F64, 1e16, {1e16}, {1}, {-1e16}, {0}},
      {"f64 cancel first", KGDA_TYPE_F64, 1e16, {1e16}, {-1e16}, {1}, {1}},
      {"c64 big first", KGDA_TYPE_C64, 1e8, {1e8, -1e8}, {1, 1}, {-1e8, 1e8}, {0, 0}},
      {"c64 cancel first", KGDA_TYPE_C64, 1e8, {1e8, -1e8}, {-1e8, 1e8}, {1, 1}, {1, 1}},
      {"c128 big first", KGDA_TYPE_C128, 1e16, {1e16, 1e16}, {1, 1}, {-1e16, -1e16}, {0, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    BaseDataPtr a = Layer(c.type, KGDA_MATRIX_OBJECT, {{c.first, c.second, c.third}});
    BaseDataPtr b = Layer(c.type, KGDA_MATRIX_OBJECT, {{{1}}, {{1}}, {{1}}});
    BaseDataPtr out = Filled(1, 1, c.type, KGDA_MATRIX_OBJECT, {7});
    Stack destination{out.get()}, sa{a.get()}, sb{b.get()};
    Args args{sa.get(), sb.get()};
    EXPECT_EQ(RunKernel(Table(), destination.get(), args.get()), "(none)");
    EXPECT_TRUE(Holds(out.get(), {{c.sum}}));
  }
}

// Random single-precision products equal, to the bit, a sequential loop that
// rounds every product and every sum to single precision.
TEST(MaoMatrixMul, SinglePrecisionEqualsASequentialLoopToTheBit) {
  std::mt19937_64 rng(11);
  for (Kgda_ObjectType object : {KGDA_MATRIX_OBJECT, KGDA_TABLE_OBJECT}) {
    SCOPED_TRACE(object);
    const MatrixD ma = Random(rng, 13, 29, -100, 100), mb = Random(rng, 29, 7, -100, 100);
    BaseDataPtr a = LayerOf(ma, KGDA_TYPE_F32, object), b = LayerOf(mb, KGDA_TYPE_F32, object);
    BaseDataPtr out = Make(13, 7, KGDA_TYPE_F32, object);
    Stack destination{out.get()}, sa{a.get()}, sb{b.get()};
    Args args{sa.get(), sb.get()};
    ASSERT_EQ(RunKernel(Table(), destination.get(), args.get()), "(none)");
    for (int r = 0; r < 13; ++r)
      for (int c = 0; c < 7; ++c) {
        float sum = 0;
        for (int k = 0; k < 29; ++k)
          sum = sum + static_cast<float>(Get(a.get(), r, k).re) * static_cast<float>(Get(b.get(), k, c).re);
        EXPECT_EQ(static_cast<float>(Get(out.get(), r, c).re), sum) << r << ", " << c;
      }
  }
}

// Random f64 and c128 products agree with Eigen to 1e-12 relative, as
// matrices, as multi-column tables (stored by rows) and for long thin shapes.
TEST(MaoMatrixMul, AgreesWithEigen) {
  struct Shape {
    int rows, inner, columns;
  };
  const Shape shapes[] = {{1, 1, 1}, {5, 7, 3}, {17, 33, 9}, {64, 64, 64}, {100, 1, 50}, {1, 200, 1}, {3, 2, 120}};
  std::mt19937_64 rng(7);
  for (const Shape &s : shapes) {
    for (Kgda_ObjectType object : {KGDA_MATRIX_OBJECT, KGDA_TABLE_OBJECT}) {
      SCOPED_TRACE(std::to_string(s.rows) + "x" + std::to_string(s.inner) + "x" + std::to_string(s.columns) +
                   " object " + std::to_string(object));
      const MatrixD ma = Random(rng, s.rows, s.inner), mb = Random(rng, s.inner, s.columns);
      BaseDataPtr a = LayerOf(ma, KGDA_TYPE_F64, object), b = LayerOf(mb, KGDA_TYPE_F64, object);
      BaseDataPtr out = Make(s.rows, s.columns, KGDA_TYPE_F64, object);
      Stack destination{out.get()}, sa{a.get()}, sb{b.get()};
      Args args{sa.get(), sb.get()};
      ASSERT_EQ(RunKernel(Table(), destination.get(), args.get()), "(none)");
      const MatrixD expected = ma * mb;
      EXPECT_LE(RelativeError(RealOf(out.get()), expected), 1e-12);

      const MatrixC ca =
          ma.cast<std::complex<double>>() + MatrixC(Random(rng, s.rows, s.inner)) * std::complex<double>(0, 1);
      const MatrixC cb =
          mb.cast<std::complex<double>>() + MatrixC(Random(rng, s.inner, s.columns)) * std::complex<double>(0, 1);
      BaseDataPtr xa = LayerOf(ca, KGDA_TYPE_C128, object), xb = LayerOf(cb, KGDA_TYPE_C128, object);
      BaseDataPtr xout = Make(s.rows, s.columns, KGDA_TYPE_C128, object);
      Stack cdestination{xout.get()}, csa{xa.get()}, csb{xb.get()};
      Args cargs{csa.get(), csb.get()};
      ASSERT_EQ(RunKernel(Table(), cdestination.get(), cargs.get()), "(none)");
      const MatrixC cexpected = ca * cb;
      EXPECT_LE(RelativeError(ComplexOf(xout.get()), cexpected), 1e-12);
    }
  }
}

TEST(MaoMatrixMul, OneLayerOperandServesEveryDestinationLayerAndTheMaskChangesNothing) {
  BaseDataPtr a = Layer(KGDA_TYPE_F64, KGDA_MATRIX_OBJECT, {{{1}, {2}}, {{3}, {4}}});
  BaseDataPtr b[3] = {Layer(KGDA_TYPE_F64, KGDA_MATRIX_OBJECT, {{{1}, {0}}, {{0}, {1}}}),
                      Layer(KGDA_TYPE_F64, KGDA_MATRIX_OBJECT, {{{0}, {1}}, {{1}, {0}}}),
                      Layer(KGDA_TYPE_F64, KGDA_MATRIX_OBJECT, {{{2}, {0}}, {{0}, {2}}})};
  BaseDataPtr out[3] = {Filled(2, 2, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT, {9}),
                        Filled(2, 2, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT, {9}),
                        Filled(2, 2, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT, {9})};
  // A mask of zeros that would not even cover the destination.
  BaseDataPtr mask = Filled(1, 1, KGDA_TYPE_U8, KGDA_MATRIX_OBJECT, {0});
  Stack destination{out[0].get(), out[1].get(), out[2].get()}, sa{a.get()}, sb{b[0].get(), b[1].get(), b[2].get()};
  Args args{{sa.get(), sb.get()}, mask.get()};
  EXPECT_EQ(RunCode(KGDA_OP_MaoMatrixMul, destination.get(), args.get()), "(none)");
  EXPECT_TRUE(Holds(out[0].get(), {{{1}, {2}}, {{3}, {4}}}));
  EXPECT_TRUE(Holds(out[1].get(), {{{2}, {1}}, {{4}, {3}}}));
  EXPECT_TRUE(Holds(out[2].get(), {{{2}, {4}}, {{6}, {8}}}));
}

// An inner size of 0 makes every element 0.
TEST(MaoMatrixMul, EmptyInnerSizeGivesZeros) {
  // Records of no elements (the creator makes none), over a spare element.
  double spare = 5;
  auto *data = reinterpret_cast<unsigned char *>(&spare);
  Kgda_BaseData a{2, 0, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT, data, data, 16, 1, 0, 8, nullptr};
  Kgda_BaseData b{0, 3, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT, data, data, 0, 1, 0, 8, nullptr};
  BaseDataPtr out = Filled(2, 3, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT, {9});
  Stack destination{out.get()}, sa{&a}, sb{&b};
  Args args{sa.get(), sb.get()};
  EXPECT_EQ(RunKernel(Table(), destination.get(), args.get()), "(none)");
  EXPECT_TRUE(Holds(out.get(), {{{0}, {0}, {0}}, {{0}, {0}, {0}}}));
}

constexpr const char *kSize = "kgda_MaoMatrixMul 4 The data size is not matched between the input and output data";
constexpr const char *kType = "kgda_MaoMatrixMul 3 The data type is not matched between the input and output data";
constexpr const char *kOverlap = "kgda_MaoMatrixMul 7 The output data shares its elements with the input data";

// Every refusal comes before anything is written: the destination keeps its
// marker in every layer, also in layers before the one that breaks a rule.
TEST(MaoMatrixMul, RefusalsWriteNothing) {
  struct Case {
    const char *name;
    Kgda_ObjectType object;
    Kgda_PixelType destinationType, leftType, rightType;
    int32_t rows, inner, innerOfRight, columns, destinationColumns;
    int arguments;
    std::string report;
  };
  const Case cases[] = {
      {"one argument stack", KGDA_TABLE_OBJECT, KGDA_TYPE_F64, KGDA_TYPE_F64, KGDA_TYPE_F64, 2, 2, 2, 2, 2, 1,
       "kgda_MaoMatrixMul 1 The source data contains less than two stacks"},
      {"no argument stack", KGDA_TABLE_OBJECT, KGDA_TYPE_F64, KGDA_TYPE_F64, KGDA_TYPE_F64, 2, 2, 2, 2, 2, 0,
       "kgda_MaoMatrixMul 5 Out of memory"},
      {"table inner sizes differ", KGDA_TABLE_OBJECT, KGDA_TYPE_F64, KGDA_TYPE_F64, KGDA_TYPE_F64, 2, 3, 2, 2, 2, 2,
       kSize},
      {"table result columns differ", KGDA_TABLE_OBJECT, KGDA_TYPE_F64, KGDA_TYPE_F64, KGDA_TYPE_F64, 2, 2, 2, 2, 3, 2,
       kSize},
      {"matrix inner sizes differ", KGDA_MATRIX_OBJECT, KGDA_TYPE_U8, KGDA_TYPE_U8, KGDA_TYPE_U8, 2, 1, 3, 2, 2, 2,
       kSize},
      {"left of another type", KGDA_TABLE_OBJECT, KGDA_TYPE_F64, KGDA_TYPE_F32, KGDA_TYPE_F64, 2, 2, 2, 2, 2, 2, kType},
      {"destination of another type", KGDA_MATRIX_OBJECT, KGDA_TYPE_S16, KGDA_TYPE_U16, KGDA_TYPE_U16, 2, 2, 2, 2, 2, 2,
       kType},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    BaseDataPtr a = Filled(c.rows, c.inner, c.leftType, c.object, {1});
    BaseDataPtr b = Filled(c.innerOfRight, c.columns, c.rightType, c.object, {1});
    BaseDataPtr out = Filled(c.rows, c.destinationColumns, c.destinationType, c.object, {9});
    Stack destination{out.get()}, sa{a.get()}, sb{b.get()};
    Args two{sa.get(), sb.get()}, one{sb.get()}, none{};
    Args &args = c.arguments == 2 ? two : c.arguments == 1 ? one : none;
    Slot err;
    Table()->rows[c.object][c.rightType].kernel(destination.get(), args.get(), &err);
    EXPECT_EQ(Chain(err.get()), c.report);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.get()->severity, 2);
    EXPECT_TRUE(Holds(out.get(), Rows(c.rows, std::vector<Value>(c.destinationColumns, Value{9}))));
  }
}

TEST(MaoMatrixMul, ALaterLayerThatBreaksTheSizeRuleStopsTheCallBeforeTheFirstLayer) {
  BaseDataPtr a = Filled(2, 2, KGDA_TYPE_F64, KGDA_TABLE_OBJECT, {1});
  BaseDataPtr b0 = Filled(2, 2, KGDA_TYPE_F64, KGDA_TABLE_OBJECT, {1});
  BaseDataPtr b1 = Filled(3, 2, KGDA_TYPE_F64, KGDA_TABLE_OBJECT, {1});
  BaseDataPtr out0 = Filled(2, 2, KGDA_TYPE_F64, KGDA_TABLE_OBJECT, {9});
  BaseDataPtr out1 = Filled(2, 2, KGDA_TYPE_F64, KGDA_TABLE_OBJECT, {9});
  Stack destination{out0.get(), out1.get()}, sa{a.get()}, sb{b0.get(), b1.get()};
  Args args{sa.get(), sb.get()};
  EXPECT_EQ(RunKernel(Table(), destination.get(), args.get()), kSize);
  EXPECT_TRUE(Holds(out0.get(), {{{9}, {9}}, {{9}, {9}}}));
  // An operand stack of neither one layer nor enough.
  Stack three{out0.get(), out1.get(), a.get()};
  EXPECT_EQ(RunKernel(Table(), three.get(), args.get()), kSize);
  EXPECT_TRUE(Holds(out0.get(), {{{9}, {9}}, {{9}, {9}}}));
}

// A destination that shares elements with an operand would be read after it
// was written: refused. Windows side by side in one block share nothing.
TEST(MaoMatrixMul, DestinationSharingElementsWithAnOperandIsRefused) {
  BaseDataPtr block = Filled(4, 4, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT, {1});
  Slot err;
  BaseDataPtr left(kgda_BaseDataDerived(block.get(), 0, 0, 4, 2, &err));    // columns 0 and 1
  BaseDataPtr right(kgda_BaseDataDerived(block.get(), 0, 2, 4, 2, &err));   // columns 2 and 3
  BaseDataPtr top(kgda_BaseDataDerived(block.get(), 0, 0, 2, 4, &err));     // rows 0 and 1
  BaseDataPtr bottom(kgda_BaseDataDerived(block.get(), 2, 0, 2, 4, &err));  // rows 2 and 3
  ASSERT_TRUE(left && right && top && bottom) << Describe(err);
  BaseDataPtr b = Layer(KGDA_TYPE_F64, KGDA_MATRIX_OBJECT, {{{1}, {2}}, {{3}, {4}}});
  BaseDataPtr square = Filled(2, 2, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT, {2});
  {
    SCOPED_TRACE("in place");
    Stack destination{square.get()}, sa{square.get()}, sb{b.get()};
    Args args{sa.get(), sb.get()};
    EXPECT_EQ(RunKernel(Table(), destination.get(), args.get()), kOverlap);
    EXPECT_TRUE(Holds(square.get(), {{{2}, {2}}, {{2}, {2}}}));
  }
  {
    SCOPED_TRACE("a window over the right operand");
    BaseDataPtr a = Filled(4, 4, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT, {1});
    Stack destination{right.get()}, sa{a.get()}, sb{block.get()};
    Args args{sa.get(), sb.get()};
    // right is 4 x 2 and a (4 x 4) times block (4 x 4) would be 4 x 4: use a
    // 4 x 2 right operand window instead, the one being written.
    Stack sr{right.get()};
    Args overlapping{sa.get(), sr.get()};
    EXPECT_EQ(RunKernel(Table(), destination.get(), overlapping.get()), kOverlap);
    EXPECT_TRUE(Holds(block.get(), Rows(4, std::vector<Value>(4, Value{1}))));
  }
  {
    SCOPED_TRACE("columns 2 and 3 from columns 0 and 1: nothing shared");
    BaseDataPtr a = Layer(KGDA_TYPE_F64, KGDA_MATRIX_OBJECT,
                          {{{1}, {0}, {0}, {0}}, {{0}, {2}, {0}, {0}}, {{0}, {0}, {3}, {0}}, {{0}, {0}, {0}, {4}}});
    Stack destination{right.get()}, sa{a.get()}, sb{left.get()};
    Args args{sa.get(), sb.get()};
    EXPECT_EQ(RunKernel(Table(), destination.get(), args.get()), "(none)");
    EXPECT_TRUE(Holds(right.get(), {{{1}, {1}}, {{2}, {2}}, {{3}, {3}}, {{4}, {4}}}));
  }
  {
    SCOPED_TRACE("rows 0 and 1 against rows 2 and 3 of a column-ordered block: interleaved, nothing shared");
    BaseDataPtr a = Layer(KGDA_TYPE_F64, KGDA_MATRIX_OBJECT, {{{1}, {0}}, {{0}, {1}}});
    Stack destination{top.get()}, sa{a.get()}, sb{bottom.get()};
    Args args{sa.get(), sb.get()};
    EXPECT_EQ(RunKernel(Table(), destination.get(), args.get()), "(none)");
  }
}

TEST(MaoMatrixMul, UnservedDestinationsAndTypesEndInNoOperation) {
  constexpr const char *kNoOperation = "kgda_BaseDataStackOperation 2 <- kgda_NoOperation 1 no operation on this data";
  for (Kgda_ObjectType object : {KGDA_RASTER_OBJECT, KGDA_SCALAR_OBJECT}) {
    SCOPED_TRACE(object);
    BaseDataPtr a = Filled(1, 1, KGDA_TYPE_F64, object, {3});
    BaseDataPtr out = Filled(1, 1, KGDA_TYPE_F64, object, {9});
    Stack destination{out.get()}, sa{a.get()};
    Args args{sa.get(), sa.get()};
    EXPECT_EQ(RunCode(KGDA_OP_MaoMatrixMul, destination.get(), args.get()), kNoOperation);
    EXPECT_TRUE(Holds(out.get(), {{{9}}}));
  }
  BaseDataPtr text = Make(1, 1, KGDA_TYPE_STRING, KGDA_MATRIX_OBJECT);
  Stack destination{text.get()}, st{text.get()};
  Args args{st.get(), st.get()};
  // The check passes a string destination with string operands; the entry
  // of the string type refuses.
  EXPECT_EQ(RunCode(KGDA_OP_MaoMatrixMul, destination.get(), args.get()), kNoOperation);
}

TEST(MaoMatrixMul, CheckRefusesAMatrixDestinationOfOtherRowsBeforeTheKernel) {
  BaseDataPtr a = Filled(2, 3, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT, {1});
  BaseDataPtr b = Filled(3, 2, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT, {1});
  BaseDataPtr out = Filled(3, 2, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT, {9});
  Stack destination{out.get()}, sa{a.get()}, sb{b.get()};
  Args args{sa.get(), sb.get()};
  EXPECT_EQ(RunCode(KGDA_OP_MaoMatrixMul, destination.get(), args.get()),
            "kgda_BaseDataStackOperation 1 <- kgda_MatrixMulOpCheck 4 The data size is not matched between the input "
            "and output data");
  EXPECT_TRUE(Holds(out.get(), Rows(3, std::vector<Value>(2, Value{9}))));
}

TEST(MaoMatrixMul, NoMemoryForTheLayerListWritesNothing) {
  BaseDataPtr a = Filled(2, 2, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT, {1});
  BaseDataPtr out = Filled(2, 2, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT, {9});
  Stack destination{out.get()}, sa{a.get()};
  Args args{sa.get(), sa.get()};
  Slot err;
  Kgda_KernelFunction kernel = sao_test::KernelFor(Table(), destination.get(), args.get());
  kmsc_HeapFailAfter(0);
  kernel(destination.get(), args.get(), &err);
  kmsc_HeapFailAfter(-1);
  EXPECT_EQ(Chain(err.get()), "kgda_MaoMatrixMul 5 Out of memory");
  EXPECT_TRUE(Holds(out.get(), {{{9}, {9}}, {{9}, {9}}}));
}

}  // namespace
