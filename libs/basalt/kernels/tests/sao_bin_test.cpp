// The bin and lookup-table kernels: values to bins and back through an
// attached bin function (and the plain conversion without one), the layer
// pick, lookups with their range reports, the masked tables' low parts, the
// scatter, the routine tables called directly and the name lookup.
#include "kdsc_binfunction.h"
#include "kgda_convert.h"
#include "kgda_nooperation.h"
#include "kgda_operator.h"
#include "kgda_sao_bin.h"
#include "sao_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using gda_test::BaseDataPtr;
using gda_test::Describe;
using gda_test::Make;
using gda_test::Slot;
using sao_test::Args;
using sao_test::Get;
using sao_test::Put;
using sao_test::Stack;
using sao_test::Value;

// Lets unique_ptr own a bin function. Layers are given the raw pointer, so the owner has to stay
// alive while a carrier is in use; the tests declare it before the carrier for that reason.
struct BinFunctionDeleter {
  void operator()(Kdsc_BinFunction *bf) const { kdsc_BinFunctionDelete(bf, nullptr); }
};
using BinFunctionPtr = std::unique_ptr<Kdsc_BinFunction, BinFunctionDeleter>;

// Direct: bin k holds the value minimum + k, so bins and edges are exact.
BinFunctionPtr Direct(double minimum, int bins) {
  Slot err;
  // If creation fails, the expectation records the report and a null pointer is returned, since a
  // helper that returns a value cannot use an ASSERT.
  BinFunctionPtr bf(kdsc_BinFunctionCreateDirect(minimum, bins, &err));
  EXPECT_TRUE(bf) << Describe(err);
  return bf;
}

// Bins of equal width between the two limits: 0 to 100 in 10 bins puts 15 into bin 1 and 99.5 into
// bin 9.
BinFunctionPtr Linear(double minimum, double maximum, int bins) {
  Slot err;
  BinFunctionPtr bf(kdsc_BinFunctionCreateLinear(minimum, maximum, bins, &err));
  EXPECT_TRUE(bf) << Describe(err);
  return bf;
}

// A one-row raster of the values, of the given type.
BaseDataPtr Row(Kgda_PixelType type, const std::vector<double> &values, Kgda_ObjectType object = KGDA_RASTER_OBJECT) {
  BaseDataPtr b = Make(1, static_cast<int32_t>(values.size()), type, object);
  for (size_t i = 0; i < values.size(); ++i) Put(b.get(), 0, static_cast<int32_t>(i), {values[i]});
  return b;
}

// Reads row by row through the element accessor, so the order of the result does not depend on how
// the object type lays out its elements.
std::vector<double> Values(const Kgda_BaseData *b) {
  std::vector<double> out;
  for (int32_t r = 0; r < b->numrows; ++r)
    for (int32_t c = 0; c < b->numcolumns; ++c) out.push_back(Get(b, r, c).re);
  return out;
}

// The sizes are asserted first because the loop indexes both lists. SameNumber is used in place of
// == so that an expected NaN can match.
void ExpectValues(const Kgda_BaseData *b, const std::vector<double> &expected) {
  const std::vector<double> got = Values(b);
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i)
    EXPECT_TRUE(sao_test::SameNumber(got[i], expected[i]))
        << "element " << i << ": " << got[i] << ", expected " << expected[i];
}

// The raster row stands for every object type, since the rows of these tables are shared, as the
// first table test asserts.
Kgda_KernelFunction KernelOf(const Kgda_KernelTable *table, Kgda_PixelType type) {
  return table->rows[KGDA_RASTER_OBJECT][type].kernel;
}

// Runs the table's kernel for the pixel type with one layer to each stack:
// the destination, the first argument (the bin carrier, the table or the
// positions) and the second (the values, bins or indices), and the mask.
void RunOne(const Kgda_KernelTable *table, Kgda_PixelType type, Kgda_BaseData *out, Kgda_BaseData *first,
            Kgda_BaseData *second, Slot &err, Kgda_BaseData *mask = nullptr) {
  // The type picks the kernel and need not be the destination's: the plain lookup is run with the
  // type of the indices, while the scatter is run with the type of the values. The kernel is
  // called directly, so reports start at the kernel itself.
  Stack destination{out};
  Stack firsts{first};
  Stack seconds{second};
  Args args({firsts.get(), seconds.get()}, mask);
  KernelOf(table, type)(destination.get(), args.get(), &err);
}

// ---- Tables ----

TEST(SaoBinTables, EntriesServeTheirPixelTypesAndNoOperationElsewhere) {
  const struct {
    const char *name;
    const Kgda_KernelTable *table;
    int last;  // the last pixel type with the generic kernel
  } cases[] = {{"ConvertToBinValue", kmsc_AddressOf_kgda_SaoConvertToBinValue(), KGDA_TYPE_C128},
               {"BinToDataValue", kmsc_AddressOf_kgda_SaoBinToDataValue(), KGDA_TYPE_F64},
               {"LUTtransformation", kmsc_AddressOf_kgda_SaoLUTtransformation(), KGDA_TYPE_STRING},
               {"LUTtransformationWithMask", kmsc_AddressOf_kgda_SaoLUTtransformationWithMask(), KGDA_TYPE_STRING},
               {"CopyTableStackThroughLUT", kmsc_AddressOf_kgda_SaoCopyTableStackThroughLUT(), KGDA_TYPE_STRING}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The first entry is the reference for the loop below. It must not be kgda_NoOperation, or a
    // table that serves nothing would pass.
    const Kgda_KernelFunction generic = c.table->rows[0][0].kernel;
    EXPECT_NE(generic, &kgda_NoOperation);
    for (const Kgda_KernelEntry *row : c.table->rows) {
      // Fatal because the loop over pixel types looks at row 0 alone and would prove nothing about
      // differing rows.
      ASSERT_EQ(row, c.table->rows[0]);
    }
    for (int p = 0; p < KGDA_NUM_PIXEL_TYPES; ++p) {
      // Pixel types are ordered, so last draws the line: with KGDA_TYPE_C128 the string type is
      // refused, with KGDA_TYPE_F64 the complex types are as well.
      EXPECT_EQ(c.table->rows[0][p].kernel, p <= c.last ? generic : &kgda_NoOperation) << "pixel type " << p;
      EXPECT_EQ(c.table->rows[0][p].reserved1, nullptr);
    }
  }
  // The two lookup tables serve the same pixel types and would look alike in the loop above, so
  // their kernels are compared here.
  EXPECT_NE(KernelOf(kmsc_AddressOf_kgda_SaoLUTtransformation(), KGDA_TYPE_S32),
            KernelOf(kmsc_AddressOf_kgda_SaoLUTtransformationWithMask(), KGDA_TYPE_S32));
}

TEST(SaoBinTables, TheirOperatorCodesDispatchToThem) {
  const Kgda_KernelTable *const *op = kmsc_AddressOf_kgda_BaseDataOP();
  EXPECT_EQ(op[KGDA_OP_SaoConvertToBinValue], kmsc_AddressOf_kgda_SaoConvertToBinValue());
  EXPECT_EQ(op[KGDA_OP_SaoLUTtransformation], kmsc_AddressOf_kgda_SaoLUTtransformation());
  EXPECT_EQ(op[KGDA_OP_SaoLUTtransformationWithMask], kmsc_AddressOf_kgda_SaoLUTtransformationWithMask());
  // The numeric values themselves are fixed here, so renumbering the operator list fails this test
  // even when every code still finds its table.
  EXPECT_EQ(KGDA_OP_SaoConvertToBinValue, 105);
  EXPECT_EQ(KGDA_OP_SaoLUTtransformation, 106);
}

TEST(SaoBinTables, ByTypeRoutineTablesHoldFiveAlikeRowsFromTypeMinusOne) {
  const struct {
    const char *name;
    const Kgda_SaoRoutine *const *const *cell;
    int last;
  } cases[] = {{"ApplyBinFunc", kmsc_AddressOf_kgda_SaoApplyBinFunc(), KGDA_TYPE_C128},
               {"FromBinToDataFunc", kmsc_AddressOf_kgda_SaoFromBinToDataFunc(), KGDA_TYPE_F64}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The accessor returns the address of a cell that holds the row pointer, hence the extra
    // dereference. That pointer refers to the row of type 0, which is why the row before it is
    // reached with a negative index.
    const Kgda_SaoRoutine *const *rows = *c.cell;
    for (int t = KGDA_BIN_TYPE_FIRST; t <= KGDA_BIN_TYPE_LAST; ++t)
      for (int p = 0; p < KGDA_NUM_PIXEL_TYPES; ++p) {
        if (p <= c.last) EXPECT_EQ(rows[t][p], rows[0][0]) << "type " << t << " pixel " << p;
        else EXPECT_EQ(rows[t][p], nullptr) << "type " << t << " pixel " << p;
      }
  }
}

// ---- Values to bins and back ----

TEST(SaoBinKernels, ValuesToBinsWithAndWithoutACarrier) {
  // Ten bins of width 10. Values outside the window are clamped: -5 goes to bin 0 and 250 to bin
  // 9, and so does 100, which would otherwise begin an eleventh bin.
  BinFunctionPtr bf = Linear(0, 100, 10);
  BaseDataPtr carrier = Make(1, 1, KGDA_TYPE_U8, KGDA_SCALAR_OBJECT);
  // The carrier contributes just its bin function; its own pixel is not set anywhere in the test.
  carrier->binFunction = bf.get();
  const std::vector<double> in = {-5, 0, 15, 99.5, 100, 250};
  BaseDataPtr source = Row(KGDA_TYPE_F64, in);
  const struct {
    const char *name;
    bool withCarrier;
    bool masked;
    std::vector<double> expected;
  } cases[] = {
      // Below the window: bin 0; at or above its end: the last bin.
      {"carrier", true, false, {0, 0, 1, 9, 9, 9}},
      {"carrier, masked", true, true, {0, -1, 1, -1, 9, -1}},
      // Without a bin function the values are converted.
      {"no carrier", false, false, {-5, 0, 15, 100, 100, 250}},
      {"no carrier, masked", false, true, {-5, -1, 15, -1, 100, -1}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // No expected result for a selected element is -1, so a remaining -1 shows an element that the
    // mask kept from being written. The mask below selects elements 0, 2 and 4.
    BaseDataPtr out = Row(KGDA_TYPE_S32, std::vector<double>(in.size(), -1));
    BaseDataPtr mask = Row(KGDA_TYPE_U8, {1, 0, 1, 0, 1, 0});
    std::vector<double> converted(in.size());
    if (!c.withCarrier) {
      // The plain conversion of each value, as the conversion table does it.
      for (size_t i = 0; i < in.size(); ++i) {
        int32_t v;
        Slot e;
        // The expected values come from the library's own conversion, so this test asks for
        // agreement with it and does not fix how 99.5 is rounded.
        kgda_ConvertPixels(&v, KGDA_TYPE_S32, &in[i], KGDA_TYPE_F64, 1, &e);
        converted[i] = v;
      }
    }
    Stack destination{out.get()};
    Stack carriers{carrier.get()};
    Stack values{source.get()};
    // A null first stack is accepted here and means that there is no bin function; the list still
    // has two entries, so the values stay in second place.
    Args args({c.withCarrier ? carriers.get() : nullptr, values.get()}, c.masked ? mask.get() : nullptr);
    Slot err;
    KernelOf(kmsc_AddressOf_kgda_SaoConvertToBinValue(), KGDA_TYPE_F64)(destination.get(), args.get(), &err);
    ASSERT_FALSE(err) << gda_test::Chain(err);
    std::vector<double> expected = c.expected;
    if (!c.withCarrier)
      for (size_t i = 0; i < in.size(); ++i)
        if (expected[i] != -1 || !c.masked) expected[i] = converted[i];
    ExpectValues(out.get(), expected);
  }
}

TEST(SaoBinKernels, BinsBackToDataGiveLowEdgesAndNaNOutsideTheWindow) {
  BinFunctionPtr bf = Direct(0, 10);
  BaseDataPtr carrier = Make(1, 1, KGDA_TYPE_U8, KGDA_SCALAR_OBJECT);
  carrier->binFunction = bf.get();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char *name;
    Kgda_PixelType type;
    std::vector<double> expected;
  } cases[] = {{"f64", KGDA_TYPE_F64, {0, 3, 9, nan, nan}}, {"f32", KGDA_TYPE_F32, {0, 3, 9, nan, nan}}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Bins 0 to 9 exist, and since bin k starts at the value k, bins 0, 3 and 9 give themselves
    // back. Bins -1 and 10 lie just outside on either side and give NaN instead of being clamped.
    BaseDataPtr bins = Row(KGDA_TYPE_S32, {0, 3, 9, -1, 10});
    // The 7s show that NaN is really written for bad bins and that those elements are not just
    // skipped.
    BaseDataPtr out = Row(c.type, {7, 7, 7, 7, 7});
    Slot err;
    // The kernel is chosen by the type of the bins, so the same s32 entry has to serve both the
    // f32 and the f64 destination.
    RunOne(kmsc_AddressOf_kgda_SaoBinToDataValue(), KGDA_TYPE_S32, out.get(), carrier.get(), bins.get(), err);
    ASSERT_FALSE(err) << gda_test::Chain(err);
    ExpectValues(out.get(), c.expected);
  }
}

TEST(SaoBinKernels, AFailingBinFunctionIsReportedWithItsCause) {
  BinFunctionPtr bf = Linear(0, 100, 10);
  BaseDataPtr carrier = Make(1, 1, KGDA_TYPE_U8, KGDA_SCALAR_OBJECT);
  carrier->binFunction = bf.get();
  // A string destination is no bin number.
  BaseDataPtr source = Row(KGDA_TYPE_F64, {1, 2});
  BaseDataPtr out = Make(1, 2, KGDA_TYPE_STRING, KGDA_RASTER_OBJECT);
  Slot err;
  RunOne(kmsc_AddressOf_kgda_SaoConvertToBinValue(), KGDA_TYPE_F64, out.get(), carrier.get(), source.get(), err);
  ASSERT_TRUE(err);
  // The kernel's own report carries just its number; the reason sits in the cause, which comes
  // from the routine for the bin function's type.
  EXPECT_EQ(Describe(err), "kgda_SaoConvertToBinValue 1");
  // Fatal, because the next line reads the cause.
  ASSERT_TRUE(err.get()->cause);
  EXPECT_EQ(Describe(err.get()->cause), "kgda_ToBinVGeneric 628 kdsc_BinFunctionApplyToValues failed");
}

TEST(SaoBinKernels, ALayerComesFromAStackOfExactlyAsManyLayersElseFromLayerZero) {
  // The windows do not overlap, 0 to 9 against 100 to 109, so each result tells which bin function
  // and which source layer were combined.
  BinFunctionPtr narrow = Direct(0, 10);
  BinFunctionPtr wide = Direct(100, 10);
  BaseDataPtr c0 = Make(1, 1, KGDA_TYPE_U8, KGDA_SCALAR_OBJECT);
  BaseDataPtr c1 = Make(1, 1, KGDA_TYPE_U8, KGDA_SCALAR_OBJECT);
  c0->binFunction = narrow.get();
  c1->binFunction = wide.get();
  BaseDataPtr s0 = Row(KGDA_TYPE_F64, {5, 105});
  BaseDataPtr s1 = Row(KGDA_TYPE_F64, {7, 107});
  BaseDataPtr s2 = Row(KGDA_TYPE_F64, {8, 108});
  // For destination layer 1 with both stacks per layer, {7, 107} through the wide function gives
  // {0, 7}: 7 is below its window and 107 is its bin 7. One carrier sends the same values through
  // the narrow function, giving {7, 9}. Three sources do not match two destination layers, so s0
  // is used for both and the result equals that of one source, {0, 5}.
  const struct {
    const char *name;
    int carriers, sources;
    std::vector<double> layer0, layer1;
  } cases[] = {
      {"both per layer", 2, 2, {5, 9}, {0, 7}},
      {"one carrier", 1, 2, {5, 9}, {7, 9}},
      {"one source", 2, 1, {5, 9}, {0, 5}},
      {"three sources: layer 0", 2, 3, {5, 9}, {0, 5}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    BaseDataPtr o0 = Row(KGDA_TYPE_S32, {-1, -1});
    BaseDataPtr o1 = Row(KGDA_TYPE_S32, {-1, -1});
    Stack destination{o0.get(), o1.get()};
    // The conditional builds the stack in place, so one set of checks serves all the layer counts.
    Stack carriers = c.carriers == 2 ? Stack{c0.get(), c1.get()} : Stack{c0.get()};
    Stack values = c.sources == 1   ? Stack{s0.get()}
                   : c.sources == 2 ? Stack{s0.get(), s1.get()}
                                    : Stack{s0.get(), s1.get(), s2.get()};
    Args args({carriers.get(), values.get()});
    Slot err;
    KernelOf(kmsc_AddressOf_kgda_SaoConvertToBinValue(), KGDA_TYPE_F64)(destination.get(), args.get(), &err);
    ASSERT_FALSE(err) << gda_test::Chain(err);
    ExpectValues(o0.get(), c.layer0);
    ExpectValues(o1.get(), c.layer1);
  }
}

TEST(SaoBinKernels, MissingStacksOrLayersAreRefusedBeforeAnythingIsWritten) {
  BaseDataPtr source = Row(KGDA_TYPE_F64, {1, 2});
  BaseDataPtr out = Row(KGDA_TYPE_S32, {-1, -1});
  Stack destination{out.get()};
  Stack values{source.get()};
  Stack empty{};
  // A null first stack is fine for the conversion to bins, so its second case fails because the
  // source stack has no layers. For the lookup and the scatter the first stack holds the table or
  // the positions, and there null itself is refused.
  const struct {
    const char *name;
    const Kgda_KernelTable *table;
    std::vector<Kgda_BaseDataStack *> stacks;
  } cases[] = {
      {"one stack", kmsc_AddressOf_kgda_SaoConvertToBinValue(), {values.get()}},
      {"empty source", kmsc_AddressOf_kgda_SaoConvertToBinValue(), {nullptr, empty.get()}},
      {"lookup without table", kmsc_AddressOf_kgda_SaoLUTtransformation(), {nullptr, values.get()}},
      {"scatter without positions", kmsc_AddressOf_kgda_SaoCopyTableStackThroughLUT(), {nullptr, values.get()}}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The case is const, but the list needs a pointer to writable stack pointers, so it gets a
    // copy. The copy must live through the kernel call.
    std::vector<Kgda_BaseDataStack *> stacks = c.stacks;
    Kgda_BaseDataStackArray list{static_cast<int32_t>(stacks.size()), stacks.data(), nullptr};
    Slot err;
    KernelOf(c.table, KGDA_TYPE_F64)(destination.get(), &list, &err);
    ASSERT_TRUE(err);
    // Number 4 is shared by all these refusals; the function name in the report differs between
    // kernels, so it is left out of the comparison.
    EXPECT_EQ(err.get()->number, 4) << Describe(err);
    ExpectValues(out.get(), {-1, -1});
  }
}

// ---- Lookups ----

TEST(SaoLutKernels, EveryDestinationTypeTakesTheTableEntry) {
  const Kgda_PixelType types[] = {KGDA_TYPE_U1,  KGDA_TYPE_U8,  KGDA_TYPE_S8,  KGDA_TYPE_U16,
                                  KGDA_TYPE_S16, KGDA_TYPE_U32, KGDA_TYPE_S32, KGDA_TYPE_F32,
                                  KGDA_TYPE_F64, KGDA_TYPE_C64, KGDA_TYPE_C128};
  for (Kgda_PixelType type : types) {
    SCOPED_TRACE("pixel type " + std::to_string(type));
    BaseDataPtr table = Make(4, 1, type, KGDA_TABLE_OBJECT);
    for (int32_t k = 0; k < 4; ++k) Put(table.get(), k, 0, sao_test::Marker(type, k == 0 ? 1 : k % 2, k));
    // A matrix index array walks column by column.
    BaseDataPtr index = Make(2, 2, KGDA_TYPE_S32, KGDA_MATRIX_OBJECT);
    // Stored by columns the indices are walked as 3, 1, 0, 2, by rows as 3, 0, 1, 2. The
    // destination is a matrix too, so both have to be walked in the same order for each element to
    // land at its own position.
    const int32_t ks[2][2] = {{3, 0}, {1, 2}};
    for (int32_t r = 0; r < 2; ++r)
      for (int32_t c = 0; c < 2; ++c) Put(index.get(), r, c, {static_cast<double>(ks[r][c])});
    BaseDataPtr out = Make(2, 2, type, KGDA_MATRIX_OBJECT);
    Slot err;
    // The kernel is chosen by the s32 indices for every destination type, so the destination's
    // type has to be handled inside that one kernel.
    RunOne(kmsc_AddressOf_kgda_SaoLUTtransformation(), KGDA_TYPE_S32, out.get(), table.get(), index.get(), err);
    ASSERT_FALSE(err) << gda_test::Chain(err);
    for (int32_t r = 0; r < 2; ++r)
      for (int32_t c = 0; c < 2; ++c)
        EXPECT_TRUE(sao_test::Same(Get(out.get(), r, c), Get(table.get(), ks[r][c], 0))) << r << "," << c;
  }
}

TEST(SaoLutKernels, StringDestinationsReceiveCopies) {
  BaseDataPtr table = Make(2, 1, KGDA_TYPE_STRING, KGDA_TABLE_OBJECT);
  gda_test::Put(table.get(), 0, 0, gda_test::HeapText("zero"));
  gda_test::Put(table.get(), 1, 0, gda_test::HeapText("one"));
  BaseDataPtr index = Row(KGDA_TYPE_S32, {1, 0, 1});
  BaseDataPtr out = Make(1, 3, KGDA_TYPE_STRING, KGDA_RASTER_OBJECT);
  // Element 0 already holds a text, so the lookup has to replace existing content as well as fill
  // empty elements.
  gda_test::Put(out.get(), 0, 0, gda_test::HeapText("old"));
  Slot err;
  RunOne(kmsc_AddressOf_kgda_SaoLUTtransformation(), KGDA_TYPE_S32, out.get(), table.get(), index.get(), err);
  ASSERT_FALSE(err) << gda_test::Chain(err);
  EXPECT_EQ(gda_test::TextAt(out.get(), 0, 0), "one");
  EXPECT_EQ(gda_test::TextAt(out.get(), 0, 1), "zero");
  EXPECT_EQ(gda_test::TextAt(out.get(), 0, 2), "one");
  // Equal text at a different address: the destination has its own copy, so the table and the
  // destination can be released independently.
  EXPECT_NE(gda_test::Get<Ktxt_TChar *>(out.get(), 0, 0), gda_test::Get<Ktxt_TChar *>(table.get(), 1, 0));
}

TEST(SaoLutKernels, AnOutOfRangeIndexStopsThereWithItsNumbers) {
  // In expected, -1 marks an element that must still hold its initial 65535; a loop below
  // translates it. The messages print the index as 32-bit hexadecimal, so -1 appears as ffffffff,
  // and tablesize is the last valid index, 3 for a table of four entries. The tag is @A in the
  // masked case and @B in the unmasked ones.
  const struct {
    const char *name;
    std::vector<double> index;
    bool masked;
    std::vector<double> expected;  // the destination afterwards
    std::string message;
  } cases[] = {
      {"past the end",
       {1, 2, 7, 0},
       false,
       {20, 30, -1, -1},
       "kgda_SaoLookUpValue 1 Data value out of the range of LUT (@B) (*in=00000007 tablesize=00000003"},
      {"negative",
       {3, -1, 0, 0},
       false,
       {40, -1, -1, -1},
       "kgda_SaoLookUpValue 1 Data value out of the range of LUT (@B) (*in=ffffffff tablesize=00000003"},
      // The mask selects elements 0 and 2: element 1's bad index is never tested.
      {"masked out", {1, 99, 2, 5}, true, {20, -1, 30, -1}, ""},
      {"masked in",
       {1, 2, 4, 0},
       true,
       {20, -1, -1, -1},
       "kgda_SaoLookUpValue 1 Data value out of the range of LUT (@A) (*in=00000004 tablesize=00000003"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    BaseDataPtr table = Row(KGDA_TYPE_U16, {10, 20, 30, 40}, KGDA_TABLE_OBJECT);
    BaseDataPtr index = Row(KGDA_TYPE_S32, c.index);
    BaseDataPtr mask = Row(KGDA_TYPE_U8, {1, 0, 1, 0});
    BaseDataPtr out = Row(KGDA_TYPE_U16, {65535, 65535, 65535, 65535});
    Slot err;
    RunOne(kmsc_AddressOf_kgda_SaoLUTtransformation(), KGDA_TYPE_S32, out.get(), table.get(), index.get(), err,
           c.masked ? mask.get() : nullptr);
    std::vector<double> expected = c.expected;
    for (double &v : expected)
      if (v == -1) v = 65535;
    // Checked whether or not the lookup failed: elements before the bad index keep their looked-up
    // values, and those from it onwards are untouched.
    ExpectValues(out.get(), expected);
    if (c.message.empty()) {
      EXPECT_FALSE(err) << gda_test::Chain(err);
      continue;
    }
    ASSERT_TRUE(err);
    // The kernel adds its own report with number 2, and the numbers of the bad index are found one
    // level down.
    EXPECT_EQ(Describe(err), "kgda_SaoLUTtransformation 2");
    EXPECT_EQ(Describe(err.get()->cause), c.message);
  }
}

TEST(SaoLutKernels, LongLinesStopAtTheirFirstBadIndexWhereverItFalls) {
  // Eleven indices: the bad one early, late, in the last elements, or none.
  const struct {
    const char *name;
    int bad;  // element holding the bad index; -1: none
    // 4 is the first index past the table and -1 the nearest one below it. The two extreme s32
    // values show that the range test copes with the ends of the type.
    double value;
  } cases[] = {{"none", -1, 0},
               {"first", 0, 4},
               {"fourth", 3, -1},
               {"seventh", 6, 4},
               {"tenth", 9, 2147483647.0},
               {"last", 10, -2147483648.0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    BaseDataPtr table = Row(KGDA_TYPE_U16, {10, 20, 30, 40}, KGDA_TABLE_OBJECT);
    std::vector<double> ks(11), expected(11, 65535);
    // Gives the valid indices 1, 0, 3, 2 in repetition, so neighbouring elements differ and a
    // shifted lookup would be noticed.
    for (int e = 0; e < 11; ++e) ks[size_t(e)] = (e * 7 + 1) % 4;
    // Everything before this element is expected to be looked up; without a bad index that is the
    // whole line.
    const int stop = c.bad < 0 ? 11 : c.bad;
    if (c.bad >= 0) ks[size_t(c.bad)] = c.value;
    // Entry k of the table is 10 * (k + 1), so index 3 gives 40.
    for (int e = 0; e < stop; ++e) expected[size_t(e)] = 10 * (ks[size_t(e)] + 1);
    BaseDataPtr index = Row(KGDA_TYPE_S32, ks);
    BaseDataPtr out = Row(KGDA_TYPE_U16, std::vector<double>(11, 65535));
    Stack destination{out.get()};
    Stack tables{table.get()};
    Stack indices{index.get()};
    Args args({tables.get(), indices.get()});
    Slot err;
    KernelOf(kmsc_AddressOf_kgda_SaoLUTtransformation(), KGDA_TYPE_S32)(destination.get(), args.get(), &err);
    ExpectValues(out.get(), expected);
    EXPECT_EQ(static_cast<bool>(err), c.bad >= 0) << gda_test::Chain(err);
  }
}

TEST(SaoLutKernels, MaskedTablesStoreTheLowPartOfTheirEntries) {
  const double big = static_cast<double>(0x89AB5678u);
  // The index layer has the destination's type, which decides what counts as out of range: -1 is
  // negative for s8, and 4294967295 is past the end for u32. Entry 1 is 0x89AB5678, so u8 stores
  // 0x78 and u16 stores 0x5678. Entry 2 gives s16 the bits 0xDEF0, which read as -8464. The u4
  // case expects 0x78, so a whole byte is stored there.
  const struct {
    const char *name;
    Kgda_PixelType type;
    std::vector<double> index;
    std::vector<double> expected;
    // The test checks whether this is negative or not; the position of the failure shows in
    // expected, where the elements from it onwards stay 0.
    int failsAt;  // -1: no failure
  } cases[] = {
      {"u8", KGDA_TYPE_U8, {1, 0, 2}, {0x78, 0x34, 0xF0}, -1},
      {"u4", KGDA_TYPE_U4, {1, 0}, {0x78, 0x34}, -1},
      {"s8", KGDA_TYPE_S8, {1, -1, 0}, {0x78, 0, 0}, 1},
      {"u16", KGDA_TYPE_U16, {1, 2, 3}, {0x5678, 0xDEF0, 0}, 2},
      {"s16", KGDA_TYPE_S16, {2, -2, 1}, {static_cast<double>(int16_t(0xDEF0)), 0, 0}, 1},
      {"u32", KGDA_TYPE_U32, {1, 4294967295.0, 0}, {big, 0, 0}, 1},
      {"s32", KGDA_TYPE_S32, {0, 2}, {0x12345634, static_cast<double>(int32_t(0x9ABCDEF0u))}, -1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    BaseDataPtr table = Row(KGDA_TYPE_U32, {0x12345634, big, 0x9ABCDEF0u}, KGDA_TABLE_OBJECT);
    // Entry 1 may be 0 here because the s32 case uses indices 0 and 2. Entry 2 has its top bit set
    // and has to pass as the negative number with the same bits.
    if (c.type == KGDA_TYPE_S32) {
      // The s32 member takes an s32 table.
      table = Row(KGDA_TYPE_S32, {0x12345634, 0, static_cast<double>(int32_t(0x9ABCDEF0u))}, KGDA_TABLE_OBJECT);
    }
    BaseDataPtr index = Row(c.type, c.index);
    BaseDataPtr out = Row(c.type, std::vector<double>(c.index.size(), 0));
    Slot err;
    RunOne(kmsc_AddressOf_kgda_SaoLUTtransformationWithMask(), c.type, out.get(), table.get(), index.get(), err);
    EXPECT_EQ(static_cast<bool>(err), c.failsAt >= 0) << gda_test::Chain(err);
    ExpectValues(out.get(), c.expected);
  }
}

TEST(SaoLutKernels, MaskedTablesDoNothingForRealComplexAndStringDestinations) {
  const Kgda_PixelType types[] = {KGDA_TYPE_F32, KGDA_TYPE_F64, KGDA_TYPE_C64, KGDA_TYPE_C128};
  for (Kgda_PixelType type : types) {
    SCOPED_TRACE("pixel type " + std::to_string(type));
    BaseDataPtr table = Row(KGDA_TYPE_U32, {5, 6}, KGDA_TABLE_OBJECT);
    BaseDataPtr index = Row(type, {1, 0});
    BaseDataPtr out = Row(type, {9, 9});
    Slot err;
    RunOne(kmsc_AddressOf_kgda_SaoLUTtransformationWithMask(), type, out.get(), table.get(), index.get(), err);
    ASSERT_TRUE(err);
    // The outer report names kgda_SaoLUTtransformation although the kernel came from the masked
    // table, so the name alone does not tell the two apart. These types have table entries with
    // the generic kernel, and the refusal comes from the member it calls.
    EXPECT_EQ(gda_test::Chain(err), "kgda_SaoLUTtransformation 2 <- kgda_NoOperation 1 no operation on this data");
    ExpectValues(out.get(), {9, 9});
  }
}

TEST(SaoLutKernels, MembersWorkWhenCalledDirectly) {
  BaseDataPtr table = Row(KGDA_TYPE_F64, {0.5, 1.5, 2.5}, KGDA_TABLE_OBJECT);
  BaseDataPtr index = Row(KGDA_TYPE_S32, {2, 2, 0});
  BaseDataPtr out = Row(KGDA_TYPE_F64, {0, 0, 0});
  BaseDataPtr mask = Row(KGDA_TYPE_U8, {1, 0, 1});
  Slot err;
  // The member table is indexed by the destination's type and the arguments are table, indices,
  // destination, mask. A null result means success and a non-null one failure, in addition to the
  // report.
  EXPECT_EQ(kmsc_AddressOf_kgda_SaoLookUpValue()[KGDA_TYPE_F64](table.get(), index.get(), out.get(), mask.get(), &err),
            nullptr);
  ASSERT_FALSE(err) << gda_test::Chain(err);
  // The mask leaves out element 1, so that element keeps its 0 although its index is valid.
  ExpectValues(out.get(), {2.5, 0, 0.5});
  // A table of another element size than the destination is refused.
  BaseDataPtr small = Row(KGDA_TYPE_U8, {1, 2, 3}, KGDA_TABLE_OBJECT);
  // One-byte entries read as f64 would run past the table, so the sizes are compared first and the
  // destination keeps its earlier result.
  EXPECT_NE(kmsc_AddressOf_kgda_SaoLookUpValue()[KGDA_TYPE_F64](small.get(), index.get(), out.get(), nullptr, &err),
            nullptr);
  EXPECT_EQ(err.get()->number, 4) << Describe(err);
  ExpectValues(out.get(), {2.5, 0, 0.5});
}

TEST(SaoBinRoutines, BinRoutinesWorkWhenCalledDirectly) {
  BinFunctionPtr bf = Direct(0, 10);
  BaseDataPtr carrier = Make(1, 1, KGDA_TYPE_U8, KGDA_SCALAR_OBJECT);
  carrier->binFunction = bf.get();
  // The bin function's type selects the row, which is how a caller without the kernel finds the
  // right routine.
  const int type = kdsc_BinFunctionType(bf.get());
  BaseDataPtr values = Row(KGDA_TYPE_F64, {2, 101});
  BaseDataPtr bins = Row(KGDA_TYPE_S32, {-1, -1});
  Slot err;
  const Kgda_SaoRoutine toBin = (*kmsc_AddressOf_kgda_SaoApplyBinFunc())[type][KGDA_TYPE_F64];
  toBin(carrier.get(), values.get(), bins.get(), nullptr, &err);
  ASSERT_FALSE(err) << gda_test::Chain(err);
  // The window covers 0 to 9, so 101 is clamped to bin 9. The way back then gives 9, not 101:
  // clamping cannot be undone.
  ExpectValues(bins.get(), {2, 9});
  BaseDataPtr edges = Row(KGDA_TYPE_F64, {0, 0});
  // Row -1 is reached directly, which works because the table starts there and its rows are alike.
  const Kgda_SaoRoutine toData = (*kmsc_AddressOf_kgda_SaoFromBinToDataFunc())[-1][KGDA_TYPE_F64];
  toData(carrier.get(), bins.get(), edges.get(), nullptr, &err);
  ASSERT_FALSE(err) << gda_test::Chain(err);
  ExpectValues(edges.get(), {2, 9});
  // Without a carrier.
  toBin(nullptr, values.get(), bins.get(), nullptr, &err);
  EXPECT_EQ(Describe(err), "kgda_ToBinVGeneric 618 Args");
  toData(nullptr, bins.get(), edges.get(), nullptr, &err);
  EXPECT_EQ(Describe(err), "kgda_ToDataVGeneric 711 Args");
}

// ---- The scatter ----

TEST(SaoCopyThroughLut, ElementsGoToTheirPositionsSkippingZeroNegativeAndPastTheEnd) {
  const struct {
    const char *name;
    Kgda_PixelType type;
    // 5 is the first position past the end, and the largest s32 value is the far extreme.
    double pastTheEnd;  // a position at or beyond the five destination elements
  } cases[] = {{"u8", KGDA_TYPE_U8, 2147483647.0},
               {"s16", KGDA_TYPE_S16, 5},
               {"f64", KGDA_TYPE_F64, 2147483647.0},
               {"c128", KGDA_TYPE_C128, 5}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Six positions and sources, five destination elements: the walk
    // stops after five; positions 0 and below and 5 and above are skipped.
    BaseDataPtr positions = Row(KGDA_TYPE_S32, {3, 0, -2, 1, c.pastTheEnd, 2});
    BaseDataPtr source = Row(c.type, {10, 11, 12, 13, 14, 15});
    BaseDataPtr out = Row(c.type, {1, 1, 1, 1, 1});
    // All zero and shorter than the row: if it were applied, nothing at all would be written.
    BaseDataPtr mask = Row(KGDA_TYPE_U8, {0, 0, 0, 0});
    // The mask is not used by the scatter.
    Slot err;
    RunOne(kmsc_AddressOf_kgda_SaoCopyTableStackThroughLUT(), c.type, out.get(), positions.get(), source.get(), err,
           mask.get());
    ASSERT_FALSE(err) << gda_test::Chain(err);
    ExpectValues(out.get(), {1, 13, 1, 10, 1});
  }
}

TEST(SaoCopyThroughLut, StringsAreCopied) {
  BaseDataPtr positions = Row(KGDA_TYPE_S32, {2, 1});
  BaseDataPtr source = Make(1, 2, KGDA_TYPE_STRING, KGDA_RASTER_OBJECT);
  gda_test::Put(source.get(), 0, 0, gda_test::HeapText("a"));
  gda_test::Put(source.get(), 0, 1, gda_test::HeapText("b"));
  BaseDataPtr out = Make(1, 3, KGDA_TYPE_STRING, KGDA_RASTER_OBJECT);
  // Element 1 is the target of position 1 and already holds a text, which must give way to the new
  // one. Element 0 has no text and gets none, so it reads as (null).
  gda_test::Put(out.get(), 0, 1, gda_test::HeapText("old"));
  Slot err;
  RunOne(kmsc_AddressOf_kgda_SaoCopyTableStackThroughLUT(), KGDA_TYPE_STRING, out.get(), positions.get(), source.get(),
         err);
  ASSERT_FALSE(err) << gda_test::Chain(err);
  EXPECT_EQ(gda_test::TextAt(out.get(), 0, 0), "(null)");
  EXPECT_EQ(gda_test::TextAt(out.get(), 0, 1), "b");
  EXPECT_EQ(gda_test::TextAt(out.get(), 0, 2), "a");
}

// ---- Names ----

TEST(SaoNames, TheCopyMemberIsNamedWithinTheBuffer) {
  const Kgda_KernelFunction copyF64 = kmsc_AddressOf_kgda_SaoCopy()->rows[0][KGDA_TYPE_F64].kernel;
  const Kgda_KernelFunction other = kmsc_AddressOf_kgda_SaoCopy()->rows[0][KGDA_TYPE_U8].kernel;
  // Of the copy kernels tried here the f64 one is known by name; the others give the fallback text
  // and 0. That text is cut to the buffer in the same way as a name: five bytes hold four
  // characters and the terminating zero.
  const struct {
    const char *name;
    Kgda_KernelFunction kernel;
    size_t length;
    int32_t result;
    std::string text;
  } cases[] = {{"full", copyF64, 64, 1, "kgda_SaoCopy_F64"},
               {"five bytes", copyF64, 5, 1, "kgda"},
               {"other, five bytes", other, 5, 0, "Name"},
               {"other", nullptr, 64, 0, "Name not Found in Sao"},
               {"no room", copyF64, 0, 1, "xxxxxxx"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    char buffer[64];
    std::memset(buffer, 'x', sizeof buffer);
    // Ends the filler after seven characters, so that the case with length 0, which must write
    // nothing, can still be read as a string and gives xxxxxxx.
    buffer[7] = 0;
    EXPECT_EQ(kgda_FindNameFor_Sao(c.kernel, buffer, c.length), c.result);
    EXPECT_EQ(std::string(buffer), c.text);
  }
}

}  // namespace
