// The fills from arguments (fill array, incremental fill) and the kernel
// names of the general pixel functions.
#include "gpf_select_test_support.h"
#include "kgda_colour.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace select_test;

// ---- Fill array ----

// Arguments 1 .. count as one-element layers of type t (scalars, except
// every third a raster whose first element is the value, the rest 0).
struct Values {
  // Argument i holds first + step * i, and a complex type gets the negated number as its imaginary
  // part, so a kernel that drops or swaps the parts gives a wrong cell. With the defaults and a
  // count of 6 the values are 1 .. 6, and the third and sixth arguments are the rasters. Each
  // argument becomes a stack of its own with a single layer.
  Values(Kgda_PixelType t, int count, double first = 1, double step = 1) {
    for (int i = 0; i < count; ++i) {
      const Value v = IsComplex(t) ? Value{first + step * i, -(first + step * i)} : Value{first + step * i};
      if (i % 3 == 2) {
        // With the default values no argument is 0, so a kernel that reads any element other than
        // (0, 0) of this raster leaves a wrong value in the destination.
        keep.push_back(Filled(2, 2, t, KGDA_RASTER_OBJECT, {0}));
        Put(keep.back().get(), 0, 0, v);
      } else {
        keep.push_back(Filled(1, 1, t, KGDA_SCALAR_OBJECT, v));
      }
      stacks.push_back({keep.back().get()});
    }
  }
  // Owns the data that `stacks` points into, so a Values object has to outlive the ArgList built
  // from it and the kernel call. The raw pointers stay good while this vector grows, because only
  // the owning pointers move.
  std::vector<BaseDataPtr> keep;
  std::vector<std::vector<Kgda_BaseData *>> stacks;
};

// One destination shape; rows * columns is also the number of arguments the test passes, so every
// cell has exactly one argument.
struct FillCase {
  const char *name;
  Kgda_ObjectType object;
  int32_t rows, columns;
  std::vector<double> expected;  // row by row
};

// The 2x3 and 3x2 shapes tell row order from column order: in a 2x3 destination argument 4 has to
// land at (1, 0), where a fill by columns would put argument 2. Matrix and raster share the same
// expected list, so the order must not depend on the object type.
const FillCase kFills[] = {
    {"matrix 2x3: row by row", KGDA_MATRIX_OBJECT, 2, 3, {1, 2, 3, 4, 5, 6}},
    {"table of 4 rows", KGDA_TABLE_OBJECT, 4, 1, {1, 2, 3, 4}},
    {"scalar", KGDA_SCALAR_OBJECT, 1, 1, {1}},
    {"raster of one row", KGDA_RASTER_OBJECT, 1, 4, {1, 2, 3, 4}},
    {"raster of one column", KGDA_RASTER_OBJECT, 4, 1, {1, 2, 3, 4}},
    {"raster 2x3: row by row as a matrix", KGDA_RASTER_OBJECT, 2, 3, {1, 2, 3, 4, 5, 6}},
    {"raster 3x2: row by row as a matrix", KGDA_RASTER_OBJECT, 3, 2, {1, 2, 3, 4, 5, 6}},
};

// Every object type and every numeric type; a mask of zeros is ignored.
TEST(GpfFillArray, EveryObjectTypeIgnoringTheMask) {
  for (const FillCase &c : kFills)
    for (Kgda_PixelType t : NumericTypes()) {
      SCOPED_TRACE(std::string(c.name) + " / " + TypeName(t));
      Values values(t, c.rows * c.columns);
      // 77 lies outside the expected 1 .. 6, so a cell the kernel skips can't pass for a filled
      // one.
      BaseDataPtr out = Filled(c.rows, c.columns, t, c.object, {77});
      BaseDataPtr mask = Filled(1, 1, KGDA_TYPE_U8, KGDA_RASTER_OBJECT, {0});  // neither read nor checked
      ArgList args(values.stacks, mask.get());
      LayerStack destination({out.get()});
      ASSERT_EQ(Apply(kmsc_AddressOf_kgda_GpfFillArray(), destination, args), "(none)");
      for (int32_t r = 0; r < c.rows; ++r)
        for (int32_t col = 0; col < c.columns; ++col) {
          // Row r starts at r * columns: cell (1, 2) of a 2x3 shape has index 1 * 3 + 2 = 5, the
          // sixth argument, so it must hold 6, or (6, -6) for a complex type.
          const double e = c.expected[r * c.columns + col];
          const Value want = IsComplex(t) ? Value{e, -e} : Value{e};
          EXPECT_TRUE(Same(Get(out.get(), r, col), want)) << r << ", " << col << ": " << Show(Get(out.get(), r, col));
        }
    }
}

// The first argument has two layers and the second only one. Destination layer 1 takes 2.5 from
// layer 1 of the first argument, but -7 from the only layer of the second, so a shorter stack
// still serves the later destination layers.
TEST(GpfFillArray, EachDestinationLayerFromItsOwnArgumentLayer) {
  BaseDataPtr a0 = Filled(1, 1, KGDA_TYPE_F64, KGDA_SCALAR_OBJECT, {1.5});
  BaseDataPtr a1 = Filled(1, 1, KGDA_TYPE_F64, KGDA_SCALAR_OBJECT, {2.5});
  BaseDataPtr b = Filled(1, 1, KGDA_TYPE_F64, KGDA_SCALAR_OBJECT, {-7});
  BaseDataPtr out0 = Filled(1, 2, KGDA_TYPE_F64, KGDA_RASTER_OBJECT, {77});
  BaseDataPtr out1 = Filled(1, 2, KGDA_TYPE_F64, KGDA_RASTER_OBJECT, {77});
  ArgList args(Stacks{{a0.get(), a1.get()}, {b.get()}});
  LayerStack destination({out0.get(), out1.get()});
  ASSERT_EQ(Apply(kmsc_AddressOf_kgda_GpfFillArray(), destination, args), "(none)");
  EXPECT_EQ(Get(out0.get(), 0, 0).re, 1.5);
  EXPECT_EQ(Get(out1.get(), 0, 0).re, 2.5);
  EXPECT_EQ(Get(out1.get(), 0, 1).re, -7);
}

// Covers a text replacing an old one, a null pointer, which has to arrive as null, and a text that
// wouldn't fit in the space of "old".
TEST(GpfFillArray, StringsAreCopiedIntoTheCells) {
  BaseDataPtr a = Texts(1, 1, KGDA_SCALAR_OBJECT, "first");
  BaseDataPtr b = Texts(1, 1, KGDA_SCALAR_OBJECT, nullptr);
  BaseDataPtr c = Texts(1, 1, KGDA_SCALAR_OBJECT, "a third, longer than the old text");
  BaseDataPtr out = Texts(1, 3, KGDA_RASTER_OBJECT, "old");
  ArgList args(Stacks{{a.get()}, {b.get()}, {c.get()}});
  LayerStack destination({out.get()});
  ASSERT_EQ(Apply(kmsc_AddressOf_kgda_GpfFillArray(), destination, args), "(none)");
  EXPECT_EQ(gda_test::TextAt(out.get(), 0, 0), "first");
  EXPECT_EQ(gda_test::TextAt(out.get(), 0, 1), "(null)");
  EXPECT_EQ(gda_test::TextAt(out.get(), 0, 2), "a third, longer than the old text");
  // Equal text isn't enough: the cell must hold its own copy, since a shared pointer would tie the
  // destination to the lifetime of the argument.
  EXPECT_NE(gda_test::Get<Ktxt_TChar *>(out.get(), 0, 0), gda_test::Get<Ktxt_TChar *>(a.get(), 0, 0));
}

// The destination has 2 * 3 = 6 elements, so six arguments suffice and five are refused with code
// 1. That report speaks of two stacks, although the limit met here is the element count.
TEST(GpfFillArray, RefusalsWriteNothing) {
  struct Refusal {
    const char *name;
    int arguments;
    Kgda_PixelType argumentType, out;
    bool empty;  // the last argument without an element
    std::string report;
  } cases[] = {
      {"fewer arguments than elements", 5, KGDA_TYPE_S16, KGDA_TYPE_S16, false,
       "kgda_GpfFillArray 1 The source data contains less than two stacks"},
      {"a destination of another type", 6, KGDA_TYPE_S16, KGDA_TYPE_F32, false,
       "kgda_GpfFillArray 3 The data type is not matched between the input and output data"},
      {"an argument without an element", 6, KGDA_TYPE_S16, KGDA_TYPE_U16, true,
       "kgda_GpfFillArray 4 The data size is not matched between the input and output data"},
  };
  for (const Refusal &c : cases) {
    SCOPED_TRACE(c.name);
    Values values(c.argumentType, c.arguments);
    unsigned char none[16] = {};
    // Zero rows make the raster empty while a real buffer stands behind it, so the refusal has to
    // come from the size and not from a null data pointer.
    BaseDataPtr empty = Make(0, 3, c.argumentType, KGDA_RASTER_OBJECT, none);
    if (c.empty) values.stacks.back() = {empty.get()};
    BaseDataPtr out = Filled(2, 3, c.out, KGDA_MATRIX_OBJECT, {77});
    ArgList args(values.stacks);
    LayerStack destination({out.get()});
    Slot err;
    // The s16 kernel is called straight from its slot whatever types the case uses, so its own
    // checks have to answer. In the third case arguments and destination are both u16, and the
    // report is still 4, about the size, not 3, about the type.
    kmsc_AddressOf_kgda_GpfFillArray()->rows[KGDA_MATRIX_OBJECT][KGDA_TYPE_S16].kernel(destination.get(), args.get(),
                                                                                       &err);
    EXPECT_EQ(Describe(err), c.report);
    // In the third case five good arguments come before the empty one, so this holds only if the
    // kernel checks all arguments before it writes the first cell.
    EXPECT_TRUE(AllAre(out.get(), {77}));
  }
}

// ---- Incremental fill ----

struct RampCase {
  const char *name;
  Kgda_PixelType type;
  Kgda_ObjectType object;
  int32_t rows, columns;
  // Cell (r, c) is s + a * r + b * c: `a` steps from line to line and `b` along a line. A table is
  // the exception, its rows step by `b`: 5, 100, 2 gives 5, 7, 9.
  Value s, a, b;
  std::vector<Value> expected;  // row by row
};

// -2^31, the result expected when a step along an s32 line leaves the range.
const double kMin32 = -2147483648.0;

// Integer types differ in how they overflow. In u8, 200 + 100 = 300 wraps to 44 and 200 + 200 =
// 400 to 144. In s32 the line part wraps, 2147483647 + 2 giving -2147483647, but a step along the
// line that goes too far gives the most negative number each time, so two cells in a row hold it.
// In u32, 4294967295 + 1 wraps to 0 and counting goes on. Complex parts are computed apart: (1, 1)
// is 1 + 10 + 100 = 111 and 2 + 20 + 200 = 222.
const RampCase kRamps[] = {
    {"raster 2x3", KGDA_TYPE_S16, KGDA_RASTER_OBJECT, 2, 3, {10}, {100}, {1}, {{10}, {11}, {12}, {110}, {111}, {112}}},
    {"matrix 2x3 as the raster",
     KGDA_TYPE_S16,
     KGDA_MATRIX_OBJECT,
     2,
     3,
     {10},
     {100},
     {1},
     {{10}, {11}, {12}, {110}, {111}, {112}}},
    {"f64 matrix 2x3",
     KGDA_TYPE_F64,
     KGDA_MATRIX_OBJECT,
     2,
     3,
     {10},
     {100},
     {1},
     {{10}, {11}, {12}, {110}, {111}, {112}}},
    {"u8 wraps",
     KGDA_TYPE_U8,
     KGDA_RASTER_OBJECT,
     1,
     8,
     {250},
     {0},
     {1},
     {{250}, {251}, {252}, {253}, {254}, {255}, {0}, {1}}},
    {"u4 shares the byte", KGDA_TYPE_U4, KGDA_RASTER_OBJECT, 1, 3, {254}, {0}, {1}, {{254}, {255}, {0}}},
    {"u8 line part wraps", KGDA_TYPE_U8, KGDA_RASTER_OBJECT, 3, 1, {200}, {100}, {0}, {{200}, {44}, {144}}},
    {"s8 steps down", KGDA_TYPE_S8, KGDA_RASTER_OBJECT, 1, 4, {0}, {0}, {-1}, {{0}, {-1}, {-2}, {-3}}},
    {"s8 wraps", KGDA_TYPE_S8, KGDA_RASTER_OBJECT, 1, 3, {126}, {0}, {1}, {{126}, {127}, {-128}}},
    {"u16 wraps", KGDA_TYPE_U16, KGDA_RASTER_OBJECT, 1, 2, {65535}, {0}, {1}, {{65535}, {0}}},
    {"s32 overflow gives the most negative",
     KGDA_TYPE_S32,
     KGDA_RASTER_OBJECT,
     1,
     3,
     {2147483647.0},
     {0},
     {1},
     {{2147483647.0}, {kMin32}, {kMin32}}},
    {"s32 line part wraps",
     KGDA_TYPE_S32,
     KGDA_RASTER_OBJECT,
     2,
     1,
     {2147483647.0},
     {2},
     {0},
     {{2147483647.0}, {-2147483647.0}}},
    {"u32 wraps through s64",
     KGDA_TYPE_U32,
     KGDA_RASTER_OBJECT,
     1,
     3,
     {4294967295.0},
     {0},
     {1},
     {{4294967295.0}, {0}, {1}}},
    {"table steps by the second increment", KGDA_TYPE_S32, KGDA_TABLE_OBJECT, 3, 1, {5}, {100}, {2}, {{5}, {7}, {9}}},
    {"f32 quarters", KGDA_TYPE_F32, KGDA_RASTER_OBJECT, 1, 4, {0.5}, {0}, {0.25}, {{0.5}, {0.75}, {1.0}, {1.25}}},
    // 2^24 + 1 is no f32: a line part rounded to f32 would give 2^24 at (1, 1).
    {"f32 line part unrounded",
     KGDA_TYPE_F32,
     KGDA_RASTER_OBJECT,
     2,
     2,
     {16777216.0},
     {1},
     {1},
     {{16777216.0}, {16777216.0}, {16777216.0}, {16777218.0}}},
    {"c64 part by part",
     KGDA_TYPE_C64,
     KGDA_RASTER_OBJECT,
     2,
     2,
     {1, 2},
     {10, 20},
     {100, 200},
     {{1, 2}, {101, 202}, {11, 22}, {111, 222}}},
    {"c128 matrix",
     KGDA_TYPE_C128,
     KGDA_MATRIX_OBJECT,
     2,
     2,
     {1, 2},
     {10, 20},
     {100, 200},
     {{1, 2}, {101, 202}, {11, 22}, {111, 222}}},
    {"scalar", KGDA_TYPE_F64, KGDA_SCALAR_OBJECT, 1, 1, {3}, {1}, {1}, {{3}}},
};

// Every case unmasked and with a checkerboard mask: honoured except on
// matrices.
TEST(GpfIncFill, RampsAndTheirWrapping) {
  for (const RampCase &c : kRamps)
    for (bool masked : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (masked ? " masked" : ""));
      BaseDataPtr s = Filled(1, 1, c.type, KGDA_SCALAR_OBJECT, c.s);
      BaseDataPtr a = Filled(1, 1, c.type, KGDA_SCALAR_OBJECT, c.a);
      // A 3x3 raster in place of a scalar: an increment may have more than one element, and its
      // shape need not match the destination.
      BaseDataPtr b = Filled(3, 3, c.type, KGDA_RASTER_OBJECT, c.b);
      // The marker is what a masked-out cell must still hold after the call.
      BaseDataPtr out = Filled(c.rows, c.columns, c.type, c.object, gpf_test::Marker(c.type));
      BaseDataPtr mask = Checkerboard(c.rows, c.columns, c.object);
      ArgList args(Stacks{{s.get()}, {a.get()}, {b.get()}}, masked ? mask.get() : nullptr);
      LayerStack destination({out.get()});
      ASSERT_EQ(Apply(kmsc_AddressOf_kgda_GpfIncFill(), destination, args), "(none)");
      // For a matrix the mask is passed all the same, and every cell must then hold its ramp
      // value.
      const bool honoured = masked && c.object != KGDA_MATRIX_OBJECT;
      for (int32_t r = 0; r < c.rows; ++r)
        for (int32_t col = 0; col < c.columns; ++col) {
          const Value want =
              sao_test::Selected(honoured, r, col) ? c.expected[r * c.columns + col] : gpf_test::Marker(c.type);
          EXPECT_TRUE(Same(Get(out.get(), r, col), want))
              << r << ", " << col << ": " << Show(Get(out.get(), r, col)) << " not " << Show(want);
        }
    }
}

// Long f32 lines (the vector loop and its tail) against the rule.
TEST(GpfIncFill, LongRealLines) {
  for (Kgda_PixelType t : {KGDA_TYPE_F32, KGDA_TYPE_F64}) {
    SCOPED_TRACE(TypeName(t));
    BaseDataPtr s = Filled(1, 1, t, KGDA_SCALAR_OBJECT, {0.1});
    BaseDataPtr a = Filled(1, 1, t, KGDA_SCALAR_OBJECT, {-3.3});
    BaseDataPtr b = Filled(1, 1, t, KGDA_SCALAR_OBJECT, {0.7});
    // 41 is one more than a multiple of 4 and of 8, so a loop over four or eight elements at a
    // time leaves one element for the tail.
    BaseDataPtr out = Filled(3, 41, t, KGDA_RASTER_OBJECT, {77});
    ArgList args(Stacks{{s.get()}, {a.get()}, {b.get()}});
    LayerStack destination({out.get()});
    ASSERT_EQ(Apply(kmsc_AddressOf_kgda_GpfIncFill(), destination, args), "(none)");
    // Read back from the arguments instead of repeating the literals: 0.1 stored as f32 isn't the
    // double 0.1, and the exact comparison below would fail.
    const double sv = Get(s.get(), 0, 0).re, av = Get(a.get(), 0, 0).re, bv = Get(b.get(), 0, 0).re;
    for (int32_t r = 0; r < 3; ++r)
      for (int32_t c = 0; c < 41; ++c) {
        // Keep this grouping. Floating-point addition isn't associative, so adding the two
        // increments first could change the last bit. At (1, 1) it is about (0.1 - 3.3) + 0.7 =
        // -2.5.
        const double v = (sv + av * r) + bv * c;
        // Only the finished sum is rounded to f32; the line part stays in double.
        const double want = t == KGDA_TYPE_F32 ? double(float(v)) : v;
        EXPECT_EQ(Get(out.get(), r, c).re, want) << r << ", " << c;
      }
  }
}

TEST(GpfIncFill, StringsAndRefusals) {
  // Strings have no ramp, so their slot holds the kernel that does nothing, not a null pointer.
  EXPECT_EQ(kmsc_AddressOf_kgda_GpfIncFill()->rows[0][KGDA_TYPE_STRING].kernel, &kgda_NoOperation);
  BaseDataPtr s = Filled(1, 1, KGDA_TYPE_S16, KGDA_SCALAR_OBJECT, {1});
  BaseDataPtr f = Filled(1, 1, KGDA_TYPE_F32, KGDA_SCALAR_OBJECT, {1});
  BaseDataPtr out = Filled(2, 2, KGDA_TYPE_S16, KGDA_RASTER_OBJECT, {77});
  // As wide as s16, so only a check of the type itself, not of the element size, can refuse it.
  BaseDataPtr u16 = Filled(2, 2, KGDA_TYPE_U16, KGDA_RASTER_OBJECT, {77});
  struct {
    const char *name;
    std::vector<std::vector<Kgda_BaseData *>> stacks;
    Kgda_BaseData *destination;
    std::string report;
  } cases[] = {
      {"two arguments",
       {{s.get()}, {s.get()}},
       out.get(),
       "kgda_GpfIncFill 1 The source data contains less than two stacks"},
      {"an increment of another type",
       {{s.get()}, {f.get()}, {s.get()}},
       out.get(),
       "kgda_GpfIncFill 3 The data type is not matched between the input and output data"},
      {"a u16 destination for the s16 kernel",
       {{s.get()}, {s.get()}, {s.get()}},
       u16.get(),
       "kgda_GpfIncFill 3 The data type is not matched between the input and output data"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    ArgList args(c.stacks);
    LayerStack destination({c.destination});
    Slot err;
    // Taking the s16 raster kernel directly lets the mismatched types reach it. `out` is shared by
    // two cases and the run after the loop, which works because a refusal leaves it at 77.
    kmsc_AddressOf_kgda_GpfIncFill()->rows[KGDA_RASTER_OBJECT][KGDA_TYPE_S16].kernel(destination.get(), args.get(),
                                                                                     &err);
    EXPECT_EQ(Describe(err), c.report);
    EXPECT_TRUE(AllAre(c.destination, {77}));
  }
  // Through the table, as a caller runs it.
  ArgList args(Stacks{{s.get()}, {s.get()}, {s.get()}});
  LayerStack destination({out.get()});
  Slot err;
  kgda_BaseDataStackFunction(kmsc_AddressOf_kgda_GpfIncFill(), destination.get(), args.get(), &err);
  EXPECT_EQ(Describe(err), "(none)");
  // All three arguments are 1, so the last cell is 1 + 1 * 1 + 1 * 1 = 3.
  EXPECT_EQ(Get(out.get(), 1, 1).re, 3);
}

// ---- Kernel names ----

Kgda_KernelFunction F64Member(const Kgda_KernelTable *table) { return table->rows[0][KGDA_TYPE_F64].kernel; }

// The buffer after the call: its text, and that nothing past `length` was
// touched.
TEST(GpfKernelNames, ShortExactAndLongBuffers) {
  // The lookup goes by the kernel's address, so the cases need the real table entries. Of the
  // kernels tried, the F64 ones of the fill array and of ihs to rgb have a name; the fill array's
  // f32 kernel has none.
  const Kgda_KernelFunction fill = F64Member(kmsc_AddressOf_kgda_GpfFillArray());
  struct {
    const char *name;
    Kgda_KernelFunction kernel;
    // Size of the buffer including the terminator. "kgda_GpfFillArray_F64" has 21 characters, so
    // 22 is exact, 21 loses the final 4, and 10 leaves nine characters.
    size_t length;
    // 1 when the kernel is known, 0 when not; a truncated name still counts as found.
    int32_t result;
    std::string text;
  } cases[] = {
      {"fill array, long buffer", fill, 64, 1, "kgda_GpfFillArray_F64"},
      {"fill array, exact buffer", fill, 22, 1, "kgda_GpfFillArray_F64"},
      {"fill array, one short", fill, 21, 1, "kgda_GpfFillArray_F6"},
      {"fill array, 10 bytes", fill, 10, 1, "kgda_GpfF"},
      {"fill array, 1 byte", fill, 1, 1, ""},
      {"ihs to rgb, long buffer", F64Member(kmsc_AddressOf_kgda_GpfIhsToRgb()), 64, 1, "kgda_GpfIhsToRgb_F64"},
      {"ihs to rgb, exact buffer", F64Member(kmsc_AddressOf_kgda_GpfIhsToRgb()), 21, 1, "kgda_GpfIhsToRgb_F64"},
      {"ihs to rgb, 10 bytes", F64Member(kmsc_AddressOf_kgda_GpfIhsToRgb()), 10, 1, "kgda_GpfI"},
      {"rgb to ihs", F64Member(kmsc_AddressOf_kgda_GpfRgbToIhs()), 64, 0, "Name not Found in Convert"},
      {"another kernel", F64Member(kmsc_AddressOf_kgda_GpfIfOr()), 64, 0, "Name not Found in Convert"},
      {"the fill array's f32 kernel", kmsc_AddressOf_kgda_GpfFillArray()->rows[0][KGDA_TYPE_F32].kernel, 64, 0,
       "Name not Found in Convert"},
      {"null", nullptr, 64, 0, "Name not Found in Convert"},
      {"not found, short", nullptr, 5, 0, "Name"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Larger than the longest length passed, 64, so there are always marked bytes behind the limit
    // to inspect.
    char buffer[80];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(kgda_FindNameFor_Gpf(c.kernel, buffer, c.length), c.result);
    EXPECT_EQ(std::string(buffer), c.text);
    // Starts at `length`, not at the end of the text: bytes between the terminator and the limit
    // are not checked.
    for (size_t i = c.length; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], '#') << i;
  }
}

// A length of 0 writes nothing and still answers.
TEST(GpfKernelNames, LengthZeroWritesNothing) {
  // With no room even for a terminator the buffer must stay as it is, and the result depends on
  // the kernel alone.
  char buffer[8];
  std::memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(kgda_FindNameFor_Gpf(F64Member(kmsc_AddressOf_kgda_GpfFillArray()), buffer, 0), 1);
  EXPECT_EQ(kgda_FindNameFor_Gpf(nullptr, buffer, 0), 0);
  for (char c : buffer) EXPECT_EQ(c, '#');
}

}  // namespace
