// The linear transform across layers kgda_MaoMatrixTrRaster: its table, the
// per-member arithmetic, random transforms against a plain loop (masked and
// unmasked, rows and columns), argument layers of other sizes, and every
// refusal, made before anything is written.
#include "matrix_test_support.h"

namespace {

using namespace matrix_test;

const Kgda_KernelTable *Table() { return kmsc_AddressOf_kgda_MaoMatrixTrRaster(); }

TEST(MaoMatrixTrRaster, TableSharesOneRowWithOneMemberPerWidth) {
  const Kgda_KernelTable *table = Table();
  ASSERT_NE(table, nullptr);
  // The accessor must hand out one table: two calls give the same pointer, and the dispatcher's
  // array holds that pointer under this operation's code.
  EXPECT_EQ(table, Table());
  EXPECT_EQ(kmsc_AddressOf_kgda_BaseDataOP()[KGDA_OP_MaoMatrixTrRaster], table);
  // Every object kind points at one row, so checking the members of row 0 covers rasters,
  // matrices, tables and scalars alike.
  for (const Kgda_KernelEntry *row : table->rows) EXPECT_EQ(row, table->rows[0]);
  ASSERT_NE(table->rows[0], nullptr);
  // u1 u2 u4 u8 s8 u16 s16 u32 s32 f32 f64 c64 c128 string
  const char *members = "aaaaabbccdefg-";
  // Types with the same letter are expected to share a member. Signed and unsigned integers of one
  // width can do so because products and sums cut to that width have the same bits either way. The
  // dash stands for strings, which have no member.
  const Kgda_KernelEntry *row = table->rows[0];
  ExpectMembers(row, members);
}

// A transform of argument layers filled with one value each.
struct Uniform {
  Kgda_PixelType type;
  Kgda_ObjectType object;
  Rows m;                    // the matrix, destination layers by argument layers
  std::vector<Value> layer;  // the value of each argument layer
  std::vector<Value> out;    // the value of each destination layer after the call
};

// Builds 2 x 3 layers from the case, runs the operation through the dispatcher or straight through
// the table, and expects no error. The length of u.out sets the number of destination layers, so
// it must be filled in even when a mask keeps everything unchanged.
void RunUniform(const Uniform &u, bool byCode, Kgda_BaseData *mask = nullptr, Value before = {9}) {
  BaseDataPtr m = Layer(u.type, KGDA_MATRIX_OBJECT, u.m);
  std::vector<BaseDataPtr> in, out;
  for (const Value &v : u.layer) in.push_back(Filled(2, 3, u.type, u.object, v));
  for (size_t i = 0; i < u.out.size(); ++i) out.push_back(Filled(2, 3, u.type, u.object, before));
  Stack sm{m.get()};
  std::vector<Kgda_BaseData *> inLayers, outLayers;
  for (auto &b : in) inLayers.push_back(b.get());
  for (auto &b : out) outLayers.push_back(b.get());
  // These stacks only borrow the pointer arrays, so both vectors must be complete before data() is
  // taken and must outlive the call.
  Kgda_BaseDataStack rs{static_cast<int32_t>(inLayers.size()), 1, inLayers.data(), nullptr};
  Kgda_BaseDataStack ds{static_cast<int32_t>(outLayers.size()), 1, outLayers.data(), nullptr};
  // Argument 0 is the matrix and argument 1 the stack of layers; the kernel tells them apart by
  // position alone.
  Args args{{sm.get(), &rs}, mask};
  const std::string report =
      byCode ? RunCode(KGDA_OP_MaoMatrixTrRaster, &ds, args.get()) : RunKernel(Table(), &ds, args.get());
  EXPECT_EQ(report, "(none)");
  for (size_t i = 0; i < out.size(); ++i)
    EXPECT_TRUE(Holds(out[i].get(), Rows(2, std::vector<Value>(3, u.out[i])))) << "layer " << i;
}

TEST(MaoMatrixTrRaster, TransformsOfEachMember) {
  // Integer results wrap to the width of the type: u8 2 * 200 = 400 gives 144, s8 200 + 100 = 300
  // gives 44, u16 300 * 300 = 90000 gives 24464, and s32 -4900000000 + 2^32 gives -605032704. The
  // f32 case fixes both precision and order: 1e8 + 1 rounds back to 1e8, and subtracting 1e8
  // leaves 0, where doubles would leave 1. The complex cases are i * i + 2 * (1 + i) = 1 + 2i.
  const Uniform cases[] = {
      {KGDA_TYPE_F64, KGDA_RASTER_OBJECT, {{{1}, {1}}}, {{3}, {4}}, {{7}}},
      {KGDA_TYPE_F64,
       KGDA_RASTER_OBJECT,
       {{{1}, {0}, {0}}, {{0}, {1}, {0}}, {{0}, {0}, {1}}},
       {{3}, {4}, {5}},
       {{3}, {4}, {5}}},
      {KGDA_TYPE_U8, KGDA_RASTER_OBJECT, {{{2}}}, {{200}}, {{144}}},
      {KGDA_TYPE_S8, KGDA_TABLE_OBJECT, {{{2}, {-1}}}, {{100}, {-100}}, {{44}}},
      {KGDA_TYPE_U16, KGDA_MATRIX_OBJECT, {{{300}}, {{2}}}, {{300}}, {{24464}, {600}}},
      {KGDA_TYPE_S32, KGDA_RASTER_OBJECT, {{{-70000}}}, {{70000}}, {{-605032704}}},
      {KGDA_TYPE_F32, KGDA_RASTER_OBJECT, {{{1}, {1}, {1}}}, {{1e8}, {1}, {-1e8}}, {{0}}},
      {KGDA_TYPE_C128, KGDA_RASTER_OBJECT, {{{0, 1}, {2, 0}}}, {{0, 1}, {1, 1}}, {{1, 2}}},
      {KGDA_TYPE_C64, KGDA_TABLE_OBJECT, {{{0, 1}, {2, 0}}}, {{0, 1}, {1, 1}}, {{1, 2}}},
  };
  for (const Uniform &u : cases) {
    // Only the identity, the u8 and the s32 case have as many matrix columns as destination layers
    // and run both ways; the others run through the table alone.
    for (bool byCode : {true, false}) {
      // The dispatcher's check wants as many matrix columns as destination
      // layers.
      if (byCode && u.m[0].size() != u.out.size()) continue;
      SCOPED_TRACE(std::to_string(u.type) + " object " + std::to_string(u.object) + (byCode ? " by code" : ""));
      RunUniform(u, byCode);
    }
  }
}

TEST(MaoMatrixTrRaster, AMaskOfZerosLeavesTheDestinationUnchanged) {
  BaseDataPtr mask = Filled(2, 3, KGDA_TYPE_U8, KGDA_RASTER_OBJECT, {0});
  // Without the mask the result would be 3 + 4 = 7, so finding the initial 9 shows that the mask
  // was obeyed.
  RunUniform({KGDA_TYPE_F64, KGDA_RASTER_OBJECT, {{{1}, {1}}}, {{3}, {4}}, {{9}}}, false, mask.get());
}

// The sum over l of M(i, l) R_l(j, k), by a plain loop in the member's
// arithmetic (single precision: every product and sum rounded).
Value Expected(Kgda_PixelType type, const Kgda_BaseData *m, const std::vector<BaseDataPtr> &r, int i, int j, int k) {
  // The casts and the float variables force rounding after each step. A sum kept in double would
  // differ in the last bits, and the comparison is exact.
  if (type == KGDA_TYPE_F32) {
    float s = 0;
    for (int32_t l = 0; l < static_cast<int32_t>(r.size()); ++l) {
      const float p = static_cast<float>(Get(m, i, l).re) * static_cast<float>(Get(r[l].get(), j, k).re);
      // The first product is assigned, not added to the starting zero, because 0 + -0 is +0 and
      // would lose the sign of a negative zero.
      s = l == 0 ? p : s + p;
    }
    return {s};
  }
  // The factors are widened to uint32_t because uint16_t operands would be promoted to int, where
  // 65535 * 65535 overflows. Unsigned arithmetic wraps instead, and the cast after each sum keeps
  // the low 16 bits.
  if (type == KGDA_TYPE_U16) {
    uint16_t s = 0;
    for (int32_t l = 0; l < static_cast<int32_t>(r.size()); ++l)
      s = static_cast<uint16_t>(s + static_cast<uint32_t>(Get(m, i, l).re) *
                                        static_cast<uint32_t>(Get(r[l].get(), j, k).re));
    return {static_cast<double>(s)};
  }
  // The product is written out by parts in single precision, (ar br - ai bi, ar bi + ai br), so
  // that each rounding step is fixed and does not depend on a library's complex multiplication.
  if (type == KGDA_TYPE_C64) {
    float re = 0, im = 0;
    for (int32_t l = 0; l < static_cast<int32_t>(r.size()); ++l) {
      const Value a = Get(m, i, l), b = Get(r[l].get(), j, k);
      const float ar = float(a.re), ai = float(a.im), br = float(b.re), bi = float(b.im);
      const float pr = ar * br - ai * bi, pi = ar * bi + ai * br;
      re = l == 0 ? pr : re + pr;
      im = l == 0 ? pi : im + pi;
    }
    return {re, im};
  }
  // The remaining path reads real parts only. The random test reaches it with f64 alone; a further
  // complex type would need a branch of its own.
  double s = 0;
  for (int32_t l = 0; l < static_cast<int32_t>(r.size()); ++l) {
    const double p = Get(m, i, l).re * Get(r[l].get(), j, k).re;
    s = l == 0 ? p : s + p;
  }
  return {s};
}

// Random transforms equal a plain loop to the bit, with and without a
// checkerboard mask, on rasters, tables and non-square matrices (walked by
// columns), with as many destination layers as matrix rows.
TEST(MaoMatrixTrRaster, RandomTransformsEqualAPlainLoop) {
  // The fixed seed repeats the same draws in each run, so a reported position can be reproduced.
  std::mt19937_64 rng(3);
  // Values up to 300 make u16 products up to 90000, past 65535, so the random cases exercise
  // wrapping too.
  std::uniform_int_distribution<int> small(0, 300);
  std::uniform_real_distribution<double> real(-100, 100);
  struct Shape {
    Kgda_ObjectType object;
    int32_t rows, columns;
  };
  const Shape shapes[] = {{KGDA_RASTER_OBJECT, 5, 37}, {KGDA_MATRIX_OBJECT, 7, 3}, {KGDA_TABLE_OBJECT, 4, 3}};
  for (Kgda_PixelType type : {KGDA_TYPE_F32, KGDA_TYPE_F64, KGDA_TYPE_U16, KGDA_TYPE_C64}) {
    for (const Shape &s : shapes) {
      for (bool masked : {false, true}) {
        SCOPED_TRACE(std::to_string(type) + " object " + std::to_string(s.object) + (masked ? " masked" : ""));
        // The two counts differ so that swapped matrix indices would show. They also rule out the
        // dispatcher, whose check wants as many matrix columns as destination layers, hence the
        // direct kernel call below.
        const int outputs = 3, inputs = 4;
        auto draw = [&]() -> Value {
          if (type == KGDA_TYPE_U16) return {double(small(rng))};
          if (type == KGDA_TYPE_C64) return {real(rng), real(rng)};
          return {real(rng)};
        };
        BaseDataPtr m = Make(outputs, inputs, type, KGDA_MATRIX_OBJECT);
        for (int i = 0; i < outputs; ++i)
          for (int l = 0; l < inputs; ++l) Put(m.get(), i, l, draw());
        std::vector<BaseDataPtr> in, out;
        std::vector<Kgda_BaseData *> inLayers, outLayers;
        for (int l = 0; l < inputs; ++l) {
          in.push_back(Make(s.rows, s.columns, type, s.object));
          for (int32_t j = 0; j < s.rows; ++j)
            for (int32_t k = 0; k < s.columns; ++k) Put(in.back().get(), j, k, draw());
          inLayers.push_back(in.back().get());
        }
        for (int i = 0; i < outputs; ++i) {
          // The 5 is the known content that unselected elements must still hold after a masked
          // call.
          out.push_back(Filled(s.rows, s.columns, type, s.object, {5}));
          outLayers.push_back(out.back().get());
        }
        // The mask in the walk's lines: for matrices the lines are columns.
        const bool byColumns = s.object == KGDA_MATRIX_OBJECT;
        BaseDataPtr mask = Make(s.rows, s.columns, KGDA_TYPE_U8, s.object);
        // Clears the positions where j and k leave the same remainder by 3, such as (0, 0), (1, 1)
        // and (0, 3), so each line mixes selected and cleared elements.
        auto selected = [&](int32_t j, int32_t k) { return (j + 2 * k) % 3 != 0; };
        for (int32_t j = 0; j < s.rows; ++j)
          for (int32_t k = 0; k < s.columns; ++k) {
            const int64_t line = byColumns ? k : j, element = byColumns ? j : k;
            mask->dataStart[line * mask->pitch + element] = selected(j, k);
          }
        Stack sm{m.get()};
        Kgda_BaseDataStack rs{inputs, 1, inLayers.data(), nullptr};
        Kgda_BaseDataStack ds{outputs, 1, outLayers.data(), nullptr};
        Args args{{sm.get(), &rs}, masked ? mask.get() : nullptr};
        ASSERT_EQ(RunKernel(Table(), &ds, args.get()), "(none)");
        for (int i = 0; i < outputs; ++i)
          for (int32_t j = 0; j < s.rows; ++j)
            for (int32_t k = 0; k < s.columns; ++k) {
              const Value expected = !masked || selected(j, k) ? Expected(type, m.get(), in, i, j, k) : Value{5};
              const Value got = Get(out[i].get(), j, k);
              // ASSERT ends the test at the first difference, so one wrong kernel does not print a
              // message for every element.
              ASSERT_TRUE(Same(got, expected)) << i << ": " << j << ", " << k << " is " << sao_test::Show(got)
                                               << ", expected " << sao_test::Show(expected);
            }
      }
    }
  }
}

// An argument layer covers its own rows and columns: where only a later
// layer reaches, its term is added to the destination's content.
TEST(MaoMatrixTrRaster, ArgumentLayersOfOtherSizesCoverTheirOwnPositions) {
  BaseDataPtr m = Layer(KGDA_TYPE_F64, KGDA_MATRIX_OBJECT, {{{1}, {1}}});
  BaseDataPtr r0 = Filled(1, 1, KGDA_TYPE_F64, KGDA_RASTER_OBJECT, {1});
  BaseDataPtr r1 = Filled(2, 2, KGDA_TYPE_F64, KGDA_RASTER_OBJECT, {2});
  BaseDataPtr out = Filled(2, 3, KGDA_TYPE_F64, KGDA_RASTER_OBJECT, {100});
  Stack destination{out.get()}, sm{m.get()}, sr{r0.get(), r1.get()};
  Args args{sm.get(), sr.get()};
  EXPECT_EQ(RunKernel(Table(), destination.get(), args.get()), "(none)");
  // At (0, 0) both layers reach: the first term replaces the 100 and the second is added, 1 + 2 =
  // 3. At (0, 1) and in row 1 only the second layer reaches, so 100 + 2 = 102. No layer covers the
  // third column, which keeps its 100.
  EXPECT_TRUE(Holds(out.get(), {{{3}, {102}, {100}}, {{102}, {102}, {100}}}));
}

constexpr const char *kSize = "kgda_MaoMatrixTrRaster 4 The data size is not matched between the input and output data";

// Refusals (the kernel's own, also for scalar destinations, which the
// dispatcher does not check): nothing is written.
TEST(MaoMatrixTrRaster, RefusalsWriteNothing) {
  struct Case {
    const char *name;
    int matrixRows, matrixColumns, destinationLayers, argumentLayers;
    Kgda_PixelType matrixType, argumentType;
    // The rows are given for the raster run. A maskRows of 0 means that the call gets no mask.
    int32_t argumentRows, maskRows;
    int arguments;
    bool overlap;
    std::string report;
  };
  const Case cases[] = {
      {"one argument stack", 1, 1, 1, 1, KGDA_TYPE_F64, KGDA_TYPE_F64, 2, 0, 1, false,
       "kgda_MaoMatrixTrRaster 1 The source data contains less than two stacks"},
      {"more matrix rows than destination layers", 3, 2, 2, 2, KGDA_TYPE_F64, KGDA_TYPE_F64, 2, 0, 2, false, kSize},
      {"fewer matrix columns than argument layers", 2, 2, 2, 3, KGDA_TYPE_F64, KGDA_TYPE_F64, 2, 0, 2, false, kSize},
      {"no argument layers", 1, 1, 1, 0, KGDA_TYPE_F64, KGDA_TYPE_F64, 2, 0, 2, false, kSize},
      {"matrix of another type", 1, 1, 1, 1, KGDA_TYPE_F32, KGDA_TYPE_F64, 2, 0, 2, false,
       "kgda_MaoMatrixTrRaster 3 The data type is not matched between the input and output data"},
      {"argument layer of another type", 1, 1, 1, 1, KGDA_TYPE_F64, KGDA_TYPE_F32, 2, 0, 2, false,
       "kgda_MaoMatrixTrRaster 3 The data type is not matched between the input and output data"},
      {"argument layer larger than the destination", 1, 1, 1, 1, KGDA_TYPE_F64, KGDA_TYPE_F64, 3, 0, 2, false, kSize},
      {"mask smaller than the walk", 1, 1, 1, 1, KGDA_TYPE_F64, KGDA_TYPE_F64, 2, 1, 2, false, kSize},
      {"destination is an argument layer", 1, 1, 1, 1, KGDA_TYPE_F64, KGDA_TYPE_F64, 2, 0, 2, true,
       "kgda_MaoMatrixTrRaster 7 The output data shares its elements with the input data"},
  };
  for (Kgda_ObjectType object : {KGDA_RASTER_OBJECT, KGDA_SCALAR_OBJECT}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.name) + " object " + std::to_string(object));
      const int32_t rows = object == KGDA_SCALAR_OBJECT ? 1 : 2;
      // Scalars have one row where the rasters have two, so the argument rows shrink by one as
      // well: 2 becomes 1 and still fits, 3 becomes 2 and is still one row too many.
      const int32_t argumentRows = object == KGDA_SCALAR_OBJECT ? c.argumentRows - 1 : c.argumentRows;
      BaseDataPtr m = Filled(c.matrixRows, c.matrixColumns, c.matrixType, KGDA_MATRIX_OBJECT, {1});
      std::vector<BaseDataPtr> in, out;
      std::vector<Kgda_BaseData *> inLayers, outLayers;
      for (int l = 0; l < c.argumentLayers; ++l) {
        in.push_back(Filled(argumentRows, 2, c.argumentType, object, {1}));
        inLayers.push_back(in.back().get());
      }
      for (int i = 0; i < c.destinationLayers; ++i) {
        out.push_back(Filled(rows, 2, KGDA_TYPE_F64, object, {9}));
        outLayers.push_back(out.back().get());
      }
      // Only the borrowed pointer is replaced. The layer made above stays owned by its own vector,
      // so nothing is released twice.
      if (c.overlap) inLayers[0] = outLayers[0];
      // With maskRows 1 the mask is 1 x 1 and too narrow for the two destination columns, for the
      // one-row scalar as well as for the raster.
      BaseDataPtr mask = Filled(c.maskRows ? c.maskRows : 1, c.maskRows ? 1 : 2, KGDA_TYPE_U8, object, {1});
      Stack sm{m.get()};
      Kgda_BaseDataStack rs{c.argumentLayers, 1, inLayers.empty() ? nullptr : inLayers.data(), nullptr};
      Kgda_BaseDataStack ds{c.destinationLayers, 1, outLayers.data(), nullptr};
      // Both argument lists are built and the reference below picks one, so the chosen list lives
      // until the end of the iteration.
      Args two{{sm.get(), &rs}, c.maskRows ? mask.get() : nullptr}, one{&rs};
      Args &args = c.arguments == 2 ? two : one;
      Slot err;
      // The member is picked by the destination's type, f64, even where the matrix or a layer has
      // another type, so the kernel itself has to notice the mismatch.
      Table()->rows[object][KGDA_TYPE_F64].kernel(&ds, args.get(), &err);
      EXPECT_EQ(Chain(err.get()), c.report);
      for (auto &o : out) EXPECT_TRUE(Holds(o.get(), Rows(rows, std::vector<Value>(2, Value{9}))));
    }
  }
}

TEST(MaoMatrixTrRaster, TheCheckRefusesARasterTransformBeforeTheKernel) {
  // The kernel alone accepts more matrix columns than destination layers, as the random transforms
  // show, so the refusal here can only come from the check that runs first.
  BaseDataPtr m = Filled(1, 2, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT, {1});
  BaseDataPtr r = Filled(2, 2, KGDA_TYPE_F64, KGDA_RASTER_OBJECT, {1});
  BaseDataPtr out = Filled(2, 2, KGDA_TYPE_F64, KGDA_RASTER_OBJECT, {9});
  Stack destination{out.get()}, sm{m.get()}, sr{r.get(), r.get()};
  Args args{sm.get(), sr.get()};
  // Two matrix columns against one destination layer.
  EXPECT_EQ(RunCode(KGDA_OP_MaoMatrixTrRaster, destination.get(), args.get()),
            "kgda_BaseDataStackOperation 1 <- MatrixTrRasterOpCheck 4 The data size is not matched between the "
            "input and output data");
  // An executed transform would leave 1 + 1 = 2 in every element.
  EXPECT_TRUE(Holds(out.get(), {{{9}, {9}}, {{9}, {9}}}));
}

}  // namespace
