// The kernel frame's walk, through the operator tables: layer picks, line
// geometry of every object type, windows, masks, the one allocation and the
// refusals made before anything is written.
#include "sao_test_support.h"

#include <functional>

namespace {

using gda_test::Describe;
using gda_test::Make;
using namespace sao_test;

// The refusal cases compare the whole description, so this text must match the kernel's message
// exactly; the table's name and the code 4 are put in front of it, as in "kgda_SaoNot 4 " and then
// this.
constexpr const char *kSizeMismatch = "The data size is not matched between the input and output data";

// Every element of a layer equals v.
::testing::AssertionResult AllAre(const Kgda_BaseData *b, Value v) {
  // The bounds are the layer's own, so a window is checked over its own elements and not over the
  // layer it was cut from. The walk stops at the first difference, and a layer without rows or
  // columns passes.
  for (int32_t r = 0; r < b->numrows; ++r)
    for (int32_t c = 0; c < b->numcolumns; ++c)
      if (!Same(Get(b, r, c), v))
        return ::testing::AssertionFailure()
               << "(" << r << ", " << c << ") is " << Show(Get(b, r, c)) << ", not " << Show(v);
  return ::testing::AssertionSuccess();
}

// A case takes nothing and returns nothing, since the ASSERT macros need a void function to return
// from. A failed ASSERT therefore ends its own lambda and the loop in the test goes on to the next
// case.
struct WalkCase {
  const char *name;
  std::function<void()> run;
};

const WalkCase kWalkCases[] = {
    {"a destination without layers: nothing written, no report",
     [] {
       BaseDataPtr source = Make(2, 2, KGDA_TYPE_U8, KGDA_RASTER_OBJECT);
       FillAll(source.get(), {7});
       // An empty destination holds no layer to read an object type or pixel type from, so the
       // kernel is fetched below by naming its row and column of the table.
       Stack destination{};
       Stack argument{source.get()};
       Args args{argument.get()};
       Slot err;
       kmsc_AddressOf_kgda_SaoCopy()->rows[KGDA_RASTER_OBJECT][KGDA_TYPE_U8].kernel(destination.get(), args.get(),
                                                                                    &err);
       // Nothing to write counts as success: the slot must stay empty, unlike the case of no
       // argument stacks, which is reported.
       EXPECT_FALSE(err) << Describe(err);
       EXPECT_TRUE(AllAre(source.get(), {7}));
     }},
    {"no argument stacks: Out of memory under the table's name, nothing written",
     [] {
       BaseDataPtr out = Make(2, 2, KGDA_TYPE_U8, KGDA_RASTER_OBJECT);
       FillAll(out.get(), {7});
       Stack destination{out.get()};
       Args args{};
       Slot err;
       kmsc_AddressOf_kgda_SaoCopy()->rows[KGDA_RASTER_OBJECT][KGDA_TYPE_U8].kernel(destination.get(), args.get(),
                                                                                    &err);
       // Describe puts the name, the code and the message in one string, so this one comparison
       // also proves that the report carries the name of the table called and not that of a shared
       // frame.
       EXPECT_EQ(Describe(err), "kgda_SaoCopy 5 Out of memory");
       EXPECT_EQ(err.get()->severity, 2);
       // The report stands alone, with no earlier report chained beneath it.
       EXPECT_EQ(err.get()->cause, nullptr);
       EXPECT_TRUE(AllAre(out.get(), {7}));
       // Without a slot the call fails the same, quietly.
       kmsc_AddressOf_kgda_SaoCopy()->rows[KGDA_RASTER_OBJECT][KGDA_TYPE_U8].kernel(destination.get(), args.get(),
                                                                                    nullptr);
       EXPECT_TRUE(AllAre(out.get(), {7}));
     }},
    {"one argument layer serves three destination layers",
     [] {
       BaseDataPtr source = Make(2, 3, KGDA_TYPE_S16, KGDA_RASTER_OBJECT);
       // The values run from 1 to 6 and leave out zero, so a destination layer that was skipped
       // and still holds its starting zeros cannot pass as negated.
       for (int32_t r = 0; r < 2; ++r)
         for (int32_t c = 0; c < 3; ++c) Put(source.get(), r, c, {static_cast<double>(r * 3 + c + 1)});
       BaseDataPtr out[3] = {Make(2, 3, KGDA_TYPE_S16, KGDA_RASTER_OBJECT),
                             Make(2, 3, KGDA_TYPE_S16, KGDA_RASTER_OBJECT),
                             Make(2, 3, KGDA_TYPE_S16, KGDA_RASTER_OBJECT)};
       Stack destination{out[0].get(), out[1].get(), out[2].get()};
       Stack argument{source.get()};
       Args args{argument.get()};
       Slot err;
       KernelFor(kmsc_AddressOf_kgda_SaoNeg(), destination.get(), args.get())(destination.get(), args.get(), &err);
       EXPECT_FALSE(err) << Describe(err);
       // All three layers are held to the same six values, because layer 0 of the argument is
       // reused when the destination moves on to its next layer.
       for (const BaseDataPtr &layer : out)
         for (int32_t r = 0; r < 2; ++r)
           for (int32_t c = 0; c < 3; ++c) EXPECT_EQ(Get(layer.get(), r, c).re, -(r * 3 + c + 1));
     }},
    {"matrix lines are columns, pitch / numbytes apart",
     [] {
       // A 3 x 2 window at (1, 1) of a 5 x 4 matrix: its columns start 5
       // elements apart; the 3 x 2 destination's 3 apart.
       BaseDataPtr whole = Make(5, 4, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT);
       // The value spells its position: 23 sits at row 2, column 3. A wrong stride then shows in
       // the number itself. The window's second column must start at 12; stepping 3 elements
       // instead of 5 from the window's start would read 41, from row 4 of column 1.
       for (int32_t r = 0; r < 5; ++r)
         for (int32_t c = 0; c < 4; ++c) Put(whole.get(), r, c, {r * 10.0 + c});
       Slot err;
       // The window views the memory of the whole matrix. It is declared later and so released
       // first, while that memory still exists.
       BaseDataPtr window(kgda_BaseDataDerived(whole.get(), 1, 1, 3, 2, &err));
       ASSERT_TRUE(window) << Describe(err);
       BaseDataPtr out = Make(3, 2, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT);
       // The case proves something only if the two strides differ. Were the new matrix also 5
       // elements from column to column, a kernel using one pitch for both sides would pass.
       ASSERT_EQ(out->pitch / out->numbytes, 3);
       Stack destination{out.get()};
       Stack argument{window.get()};
       Args args{argument.get()};
       KernelFor(kmsc_AddressOf_kgda_SaoCopy(), destination.get(), args.get())(destination.get(), args.get(), &err);
       EXPECT_FALSE(err) << Describe(err);
       for (int32_t r = 0; r < 3; ++r)
         for (int32_t c = 0; c < 2; ++c) EXPECT_EQ(Get(out.get(), r, c).re, (r + 1) * 10.0 + (c + 1));
     }},
    {"a window into a larger raster: two lines ten elements apart, the outside untouched",
     [] {
       BaseDataPtr whole = Make(4, 10, KGDA_TYPE_U8, KGDA_RASTER_OBJECT);
       // 9 is none of the results written below (255, 254, 253, 239, 238 and 237), so a stray
       // write outside the window is visible.
       FillAll(whole.get(), {9});
       Slot err;
       // The arguments are first row, first column, rows and columns: rows 1 to 2 and columns 2 to
       // 4, the same bounds that the check below spells out.
       BaseDataPtr window(kgda_BaseDataDerived(whole.get(), 1, 2, 2, 3, &err));
       ASSERT_TRUE(window) << Describe(err);
       BaseDataPtr source = Make(2, 3, KGDA_TYPE_U8, KGDA_RASTER_OBJECT);
       for (int32_t r = 0; r < 2; ++r)
         for (int32_t c = 0; c < 3; ++c) Put(source.get(), r, c, {static_cast<double>(r * 16 + c)});
       Stack destination{window.get()};
       Stack argument{source.get()};
       Args args{argument.get()};
       KernelFor(kmsc_AddressOf_kgda_SaoBitNeg(), destination.get(), args.get())(destination.get(), args.get(), &err);
       EXPECT_FALSE(err) << Describe(err);
       for (int32_t r = 0; r < 4; ++r)
         for (int32_t c = 0; c < 10; ++c) {
           const bool inside = r >= 1 && r < 3 && c >= 2 && c < 5;
           // The complement is taken on int after promotion, so it has to be cut back to a byte:
           // ~16 is -17, and as uint8_t it is 239, the value expected at row 2, column 2 of the
           // whole raster.
           const double expected = inside ? static_cast<uint8_t>(~((r - 1) * 16 + (c - 2))) : 9;
           EXPECT_EQ(Get(whole.get(), r, c).re, expected) << r << ", " << c;
         }
     }},
    {"a scalar destination: one line of one element",
     [] {
       BaseDataPtr out = Make(1, 1, KGDA_TYPE_F32, KGDA_SCALAR_OBJECT);
       BaseDataPtr source = Make(1, 1, KGDA_TYPE_F32, KGDA_SCALAR_OBJECT);
       // 2.5 is exact in a 32-bit float, so the result can be compared for equality without a
       // tolerance.
       Put(source.get(), 0, 0, {2.5});
       Stack destination{out.get()};
       Stack argument{source.get()};
       Args args{argument.get()};
       Slot err;
       KernelFor(kmsc_AddressOf_kgda_SaoNeg(), destination.get(), args.get())(destination.get(), args.get(), &err);
       EXPECT_FALSE(err) << Describe(err);
       EXPECT_EQ(Get(out.get(), 0, 0).re, -2.5);
     }},
    {"a table of several columns is one dense line",
     [] {
       BaseDataPtr out = Make(2, 3, KGDA_TYPE_U32, KGDA_TABLE_OBJECT);
       BaseDataPtr source = Make(2, 3, KGDA_TYPE_U32, KGDA_TABLE_OBJECT);
       BaseDataPtr mask = Make(2, 3, KGDA_TYPE_U8, KGDA_TABLE_OBJECT);
       for (int32_t r = 0; r < 2; ++r)
         for (int32_t c = 0; c < 3; ++c) {
           Put(source.get(), r, c, {static_cast<double>(r * 3 + c)});
           // The comparison becomes 1 or 0, so the mask selects columns 0 and 2 and leaves out
           // column 1. The gap recurs in both rows, which tests that the mask keeps step with the
           // data past the end of the first row.
           Put(mask.get(), r, c, {static_cast<double>(c != 1)});
         }
       Stack destination{out.get()};
       Stack argument{source.get()};
       Args args{argument.get()};
       Slot err;
       KernelFor(kmsc_AddressOf_kgda_SaoCopy(), destination.get(), args.get())(destination.get(), args.get(), &err);
       EXPECT_FALSE(err) << Describe(err);
       for (int32_t r = 0; r < 2; ++r)
         for (int32_t c = 0; c < 3; ++c) EXPECT_EQ(Get(out.get(), r, c).re, r * 3 + c);
       // The second run uses the same destination, which still holds the copied 0 to 5. That is
       // what the elements left out by the mask must go on showing.
       Args withMask{argument.get()};
       withMask.get()->mask = mask.get();
       KernelFor(kmsc_AddressOf_kgda_SaoInc(), destination.get(), args.get())(destination.get(), withMask.get(), &err);
       EXPECT_FALSE(err) << Describe(err);
       // Selected elements are one more than the source and column 1 keeps the copy: row 0 reads
       // 1, 1, 3 and row 1 reads 4, 4, 6.
       for (int32_t r = 0; r < 2; ++r)
         for (int32_t c = 0; c < 3; ++c) EXPECT_EQ(Get(out.get(), r, c).re, r * 3 + c + (c != 1));
     }},
    {"a mask with one selected byte changes one element",
     [] {
       BaseDataPtr out = Make(3, 4, KGDA_TYPE_U16, KGDA_RASTER_OBJECT);
       FillAll(out.get(), {100});
       BaseDataPtr source = Make(3, 4, KGDA_TYPE_U16, KGDA_RASTER_OBJECT);
       FillAll(source.get(), {5});
       BaseDataPtr mask = Make(3, 4, KGDA_TYPE_U8, KGDA_RASTER_OBJECT);
       // The rest of the mask stays at the zeros that Make starts with, so (1, 2) is the one
       // selected element. It becomes 5 + 1 = 6, while the others must keep the destination's 100
       // and not receive the source's 5.
       Put(mask.get(), 1, 2, {1});
       Stack destination{out.get()};
       Stack argument{source.get()};
       Args args{argument.get()};
       args.get()->mask = mask.get();
       Slot err;
       KernelFor(kmsc_AddressOf_kgda_SaoInc(), destination.get(), args.get())(destination.get(), args.get(), &err);
       EXPECT_FALSE(err) << Describe(err);
       for (int32_t r = 0; r < 3; ++r)
         for (int32_t c = 0; c < 4; ++c) EXPECT_EQ(Get(out.get(), r, c).re, r == 1 && c == 2 ? 6 : 100);
     }},
    {"a u1 value under the shared u8 member is its byte",
     [] {
       BaseDataPtr out = Make(1, 2, KGDA_TYPE_U1, KGDA_RASTER_OBJECT);
       BaseDataPtr source = Make(1, 2, KGDA_TYPE_U1, KGDA_RASTER_OBJECT);
       // The second element is left at 0, so both values a u1 can hold are covered.
       Put(source.get(), 0, 0, {1});
       Stack destination{out.get()};
       Stack argument{source.get()};
       Args args{argument.get()};
       const Kgda_KernelTable *table = kmsc_AddressOf_kgda_SaoBitNeg();
       // Both pixel types point at one and the same kernel. This is why the results below are
       // complements of a whole byte and not of a single bit.
       EXPECT_EQ(table->rows[KGDA_RASTER_OBJECT][KGDA_TYPE_U1].kernel,
                 table->rows[KGDA_RASTER_OBJECT][KGDA_TYPE_U8].kernel);
       Slot err;
       KernelFor(table, destination.get(), args.get())(destination.get(), args.get(), &err);
       EXPECT_FALSE(err) << Describe(err);
       // ~1 in a byte is 254. A kernel that treated the element as a truth value would give 0
       // here.
       EXPECT_EQ(Get(out.get(), 0, 0).re, 254);
       EXPECT_EQ(Get(out.get(), 0, 1).re, 255);
     }},
    {"the allocation fails: Out of memory, nothing written",
     [] {
       BaseDataPtr out = Make(2, 2, KGDA_TYPE_F32, KGDA_RASTER_OBJECT);
       FillAll(out.get(), {1.5});
       BaseDataPtr source = Make(2, 2, KGDA_TYPE_F32, KGDA_RASTER_OBJECT);
       FillAll(source.get(), {-4});
       Stack destination{out.get()};
       Stack argument{source.get()};
       Args args{argument.get()};
       Slot err;
       // The failure is armed after all layers and stacks exist, so that it falls on the kernel's
       // own allocation. It is lifted straight after the call, before the checks and the later
       // cases allocate again.
       kmsc_HeapFailAfter(0);
       KernelFor(kmsc_AddressOf_kgda_SaoCopy(), destination.get(), args.get())(destination.get(), args.get(), &err);
       kmsc_HeapFailAfter(-1);
       EXPECT_EQ(Describe(err), "kgda_SaoCopy 5 Out of memory");
       // The source holds -4, so a copy begun before the allocation would show against 1.5.
       EXPECT_TRUE(AllAre(out.get(), {1.5}));
     }},
    {"a two-layer argument under a three-layer destination is refused, nothing written",
     [] {
       BaseDataPtr out[3] = {Make(2, 2, KGDA_TYPE_U8, KGDA_RASTER_OBJECT), Make(2, 2, KGDA_TYPE_U8, KGDA_RASTER_OBJECT),
                             Make(2, 2, KGDA_TYPE_U8, KGDA_RASTER_OBJECT)};
       for (const BaseDataPtr &layer : out) FillAll(layer.get(), {3});
       BaseDataPtr in[2] = {Make(2, 2, KGDA_TYPE_U8, KGDA_RASTER_OBJECT), Make(2, 2, KGDA_TYPE_U8, KGDA_RASTER_OBJECT)};
       Stack destination{out[0].get(), out[1].get(), out[2].get()};
       // Two layers fit neither accepted form: a single layer, which is reused, or as many layers
       // as the destination has.
       Stack argument{in[0].get(), in[1].get()};
       Args args{argument.get()};
       Slot err;
       KernelFor(kmsc_AddressOf_kgda_SaoNot(), destination.get(), args.get())(destination.get(), args.get(), &err);
       // A mismatch of layers carries code 4, where the failed allocation carries 5.
       EXPECT_EQ(Describe(err), std::string("kgda_SaoNot 4 ") + kSizeMismatch);
       for (const BaseDataPtr &layer : out) EXPECT_TRUE(AllAre(layer.get(), {3}));
       // A further argument stack that the operator never reads is held to
       // the same rule, and so is a missing stack.
       Stack one{in[0].get()};
       // The first stack is valid by itself, so the refusal can come from the second one alone.
       Args further{one.get(), argument.get()};
       KernelFor(kmsc_AddressOf_kgda_SaoNot(), destination.get(), further.get())(destination.get(), further.get(),
                                                                                 &err);
       EXPECT_EQ(Describe(err), std::string("kgda_SaoNot 4 ") + kSizeMismatch);
       // The list counts two stacks, but the second pointer is null. The kernel is taken from its
       // row directly, so it is the kernel that meets the null entry.
       Args missing{one.get(), nullptr};
       kmsc_AddressOf_kgda_SaoNot()->rows[KGDA_RASTER_OBJECT][KGDA_TYPE_U8].kernel(destination.get(), missing.get(),
                                                                                   &err);
       EXPECT_EQ(Describe(err), std::string("kgda_SaoNot 4 ") + kSizeMismatch);
       for (const BaseDataPtr &layer : out) EXPECT_TRUE(AllAre(layer.get(), {3}));
     }},
    {"a mask a row short, or a byte short per row, is refused, nothing written",
     [] {
       BaseDataPtr out[2] = {Make(3, 4, KGDA_TYPE_S32, KGDA_RASTER_OBJECT),
                             Make(3, 4, KGDA_TYPE_S32, KGDA_RASTER_OBJECT)};
       for (const BaseDataPtr &layer : out) FillAll(layer.get(), {-8});
       BaseDataPtr source = Make(3, 4, KGDA_TYPE_S32, KGDA_RASTER_OBJECT);
       Stack destination{out[0].get(), out[1].get()};
       Stack argument{source.get()};
       // The destination is 3 x 4: the first shape lacks a row, the second a column. Each misses
       // in one dimension, so a check of rows alone or columns alone would let one of them
       // through.
       for (auto shape : {std::pair{2, 4}, std::pair{3, 3}}) {
         SCOPED_TRACE(std::to_string(shape.first) + " x " + std::to_string(shape.second));
         BaseDataPtr mask = Make(shape.first, shape.second, KGDA_TYPE_U8, KGDA_RASTER_OBJECT);
         // The mask selects all it covers, so an unchanged destination comes from the refusal and
         // not from elements being masked out.
         FillAll(mask.get(), {1});
         Args args{argument.get()};
         args.get()->mask = mask.get();
         Slot err;
         KernelFor(kmsc_AddressOf_kgda_SaoNeg(), destination.get(), args.get())(destination.get(), args.get(), &err);
         EXPECT_EQ(Describe(err), std::string("kgda_SaoNeg 4 ") + kSizeMismatch);
         for (const BaseDataPtr &layer : out) EXPECT_TRUE(AllAre(layer.get(), {-8}));
       }
       // A larger mask covers the walk.
       BaseDataPtr large = Make(4, 5, KGDA_TYPE_U8, KGDA_RASTER_OBJECT);
       FillAll(large.get(), {1});
       Args args{argument.get()};
       args.get()->mask = large.get();
       Slot err;
       KernelFor(kmsc_AddressOf_kgda_SaoNeg(), destination.get(), args.get())(destination.get(), args.get(), &err);
       EXPECT_FALSE(err) << Describe(err);
       // The source was never filled and holds zeros, whose negation is 0. Finding 0 in place of
       // -8 throughout both layers shows that the walk was not cut short.
       for (const BaseDataPtr &layer : out) EXPECT_TRUE(AllAre(layer.get(), {0}));
     }},
};

// Each case builds its own layers and slot and shares nothing with the others but the heap's
// failure setting, which the case using it puts back. A new case must do the same, as all of them
// run in one process and one test.
TEST(KernelFrame, WalkEdgeCases) {
  for (const WalkCase &c : kWalkCases) {
    // The trace lasts for one turn of the loop and adds the case's name to its failures, which
    // would otherwise show just a line number.
    SCOPED_TRACE(c.name);
    c.run();
  }
}

}  // namespace
