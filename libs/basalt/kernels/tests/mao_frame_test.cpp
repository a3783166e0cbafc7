// The frame's walk under the left fold, run across every table of the
// arithmetic operators: layer broadcast, column walks, windows, scalar
// arguments, masks, zero layers, the failed allocation and in-place use.
#include "mao_test_support.h"

#include <functional>

namespace {

using gda_test::Describe;
using gda_test::Make;
using mao_test::Reference;
using mao_test::TableInfo;
using namespace sao_test;

// Operands every operator handles exactly: left 20 to 43, right 1 to 7.
double LeftAt(int layer, int32_t r, int32_t c) { return 20 + layer * 9 + r * 3 + c; }
// The remainder is 0 to 6 and the added 1 keeps zero out, so the value can serve as a divisor. At
// layer 0, row 2, column 3 the sum is 7, the remainder 0 and the value 1.
double RightAt(int layer, int32_t r, int32_t c) { return 1 + (layer + r * 2 + c) % 7; }

// The layer number is only passed on to f and does not select anything in b. Fill and check use
// the same formula, so a case can recompute an operand from its position after the kernel has run,
// even where the layer was overwritten.
void FillWith(Kgda_BaseData *b, int layer, double (*f)(int, int32_t, int32_t)) {
  for (int32_t r = 0; r < b->numrows; ++r)
    for (int32_t c = 0; c < b->numcolumns; ++c) Put(b, r, c, {f(layer, r, c)});
}

::testing::AssertionResult AllAre(const Kgda_BaseData *b, Value v) {
  // The bounds come from the layer itself, and the first differing element ends the walk with its
  // position and value.
  for (int32_t r = 0; r < b->numrows; ++r)
    for (int32_t c = 0; c < b->numcolumns; ++c)
      if (!Same(Get(b, r, c), v))
        return ::testing::AssertionFailure() << "(" << r << ", " << c << ") is " << Show(Get(b, r, c));
  return ::testing::AssertionSuccess();
}

// The outcome is left in the slot and in the destination, and the caller has to check both. The
// kernel is picked anew from the stacks given, so one case can call this with different object
// types in turn.
void Run(const TableInfo &t, Stack &destination, Args &args, Slot &err) {
  mao_test::KernelFor(t.accessor(), destination.get(), args.get())(destination.get(), args.get(), &err);
}

// A case receives the table and the pixel type, makes its layers in that type and takes its
// expected values from Reference under the table's name. That lets one body serve all the
// operators.
struct FrameCase {
  const char *name;
  std::function<void(const TableInfo &, Kgda_PixelType)> run;
};

const FrameCase kFrameCases[] = {
    {"a one-layer argument serves each of three destination layers",
     [](const TableInfo &t, Kgda_PixelType type) {
       BaseDataPtr left[3] = {Make(2, 3, type, KGDA_RASTER_OBJECT), Make(2, 3, type, KGDA_RASTER_OBJECT),
                              Make(2, 3, type, KGDA_RASTER_OBJECT)};
       BaseDataPtr right = Make(2, 3, type, KGDA_RASTER_OBJECT);
       BaseDataPtr out[3] = {Make(2, 3, type, KGDA_RASTER_OBJECT), Make(2, 3, type, KGDA_RASTER_OBJECT),
                             Make(2, 3, type, KGDA_RASTER_OBJECT)};
       // The layer number shifts the left operand by 9, so element (0, 0) is 20, 29 and 38 in the
       // three layers. An output computed from the wrong layer differs.
       for (int i = 0; i < 3; ++i) FillWith(left[i].get(), i, LeftAt);
       FillWith(right.get(), 0, RightAt);
       Stack destination{out[0].get(), out[1].get(), out[2].get()};
       Stack a0{left[0].get(), left[1].get(), left[2].get()};
       Stack a1{right.get()};
       Args args{a0.get(), a1.get()};
       Slot err;
       Run(t, destination, args, err);
       EXPECT_FALSE(err) << Describe(err);
       // The left operand is taken at layer i but the right one at layer 0 throughout: that is the
       // reuse being tested, with a many-layer and a one-layer argument side by side in one call.
       for (int i = 0; i < 3; ++i)
         for (int32_t r = 0; r < 2; ++r)
           for (int32_t c = 0; c < 3; ++c)
             EXPECT_EQ(Get(out[i].get(), r, c).re, Reference(t.name, type, LeftAt(i, r, c), RightAt(0, r, c)))
                 << i << ": " << r << ", " << c;
     }},
    {"a one-column table is one line; a matrix window's columns are walked through its pitch",
     [](const TableInfo &t, Kgda_PixelType type) {
       // Entries 0 and 1 are the operands and entry 2 is the destination.
       BaseDataPtr column[3] = {Make(5, 1, type, KGDA_TABLE_OBJECT), Make(5, 1, type, KGDA_TABLE_OBJECT),
                                Make(5, 1, type, KGDA_TABLE_OBJECT)};
       FillWith(column[0].get(), 0, LeftAt);
       FillWith(column[1].get(), 0, RightAt);
       Stack destination{column[2].get()};
       Stack a0{column[0].get()};
       Stack a1{column[1].get()};
       Args args{a0.get(), a1.get()};
       Slot err;
       Run(t, destination, args, err);
       EXPECT_FALSE(err) << Describe(err);
       for (int32_t r = 0; r < 5; ++r)
         EXPECT_EQ(Get(column[2].get(), r, 0).re, Reference(t.name, type, LeftAt(0, r, 0), RightAt(0, r, 0)));
       // 3 x 2 windows at (1, 1) of 5 x 4 matrices (columns 5 apart) into a
       // 3 x 2 matrix (columns 3 apart).
       BaseDataPtr whole[2] = {Make(5, 4, type, KGDA_MATRIX_OBJECT), Make(5, 4, type, KGDA_MATRIX_OBJECT)};
       FillWith(whole[0].get(), 0, LeftAt);
       FillWith(whole[1].get(), 0, RightAt);
       BaseDataPtr window[2] = {BaseDataPtr(kgda_BaseDataDerived(whole[0].get(), 1, 1, 3, 2, &err)),
                                BaseDataPtr(kgda_BaseDataDerived(whole[1].get(), 1, 1, 3, 2, &err))};
       // Both windows must exist before their pointers go into the stacks. On failure the slot
       // says why, and the case ends here for this table and type.
       ASSERT_TRUE(window[0] && window[1]) << Describe(err);
       BaseDataPtr out = Make(3, 2, type, KGDA_MATRIX_OBJECT);
       Stack matrixOut{out.get()};
       Stack m0{window[0].get()};
       Stack m1{window[1].get()};
       Args matrixArgs{m0.get(), m1.get()};
       Run(t, matrixOut, matrixArgs, err);
       EXPECT_FALSE(err) << Describe(err);
       // The windows start at (1, 1), so both operands are recomputed one row and one column
       // further on: output (0, 0) comes from 20 + 3 + 1 = 24 and 1 + 3 = 4.
       for (int32_t r = 0; r < 3; ++r)
         for (int32_t c = 0; c < 2; ++c)
           EXPECT_EQ(Get(out.get(), r, c).re,
                     Reference(t.name, type, LeftAt(0, r + 1, c + 1), RightAt(0, r + 1, c + 1)))
               << r << ", " << c;
     }},
    {"a raster window as destination: the outside stays",
     [](const TableInfo &t, Kgda_PixelType type) {
       BaseDataPtr whole = Make(4, 6, type, KGDA_RASTER_OBJECT);
       // The 9 marks the elements around the window, which share its memory and lie between its
       // two lines.
       FillAll(whole.get(), {9});
       Slot err;
       BaseDataPtr window(kgda_BaseDataDerived(whole.get(), 1, 2, 2, 3, &err));
       ASSERT_TRUE(window) << Describe(err);
       BaseDataPtr left = Make(2, 3, type, KGDA_RASTER_OBJECT);
       BaseDataPtr right = Make(2, 3, type, KGDA_RASTER_OBJECT);
       FillWith(left.get(), 0, LeftAt);
       FillWith(right.get(), 0, RightAt);
       Stack destination{window.get()};
       Stack a0{left.get()};
       Stack a1{right.get()};
       Args args{a0.get(), a1.get()};
       Run(t, destination, args, err);
       EXPECT_FALSE(err) << Describe(err);
       for (int32_t r = 0; r < 4; ++r)
         for (int32_t c = 0; c < 6; ++c) {
           const bool inside = r >= 1 && r < 3 && c >= 2 && c < 5;
           // Positions in the whole raster are moved back by the window's origin (1, 2) to find
           // the operands, so element (1, 2) expects the result of 20 and 1.
           const double expected =
               inside ? Reference(t.name, type, LeftAt(0, r - 1, c - 2), RightAt(0, r - 1, c - 2)) : 9;
           EXPECT_EQ(Get(whole.get(), r, c).re, expected) << r << ", " << c;
         }
     }},
    {"a scalar argument meets every element, on either side",
     [](const TableInfo &t, Kgda_PixelType type) {
       BaseDataPtr raster = Make(3, 4, type, KGDA_RASTER_OBJECT);
       // The raster is the second argument in the first call, so it holds right-hand values. As
       // they are never zero, dividing the scalar by them is defined.
       FillWith(raster.get(), 0, RightAt);
       BaseDataPtr scalar = Make(1, 1, type, KGDA_SCALAR_OBJECT);
       Put(scalar.get(), 0, 0, {40});
       BaseDataPtr out = Make(3, 4, type, KGDA_RASTER_OBJECT);
       Stack destination{out.get()};
       Stack s{scalar.get()};
       Stack a{raster.get()};
       Args scalarFirst{s.get(), a.get()};
       Slot err;
       Run(t, destination, scalarFirst, err);
       EXPECT_FALSE(err) << Describe(err);
       for (int32_t r = 0; r < 3; ++r)
         for (int32_t c = 0; c < 4; ++c)
           EXPECT_EQ(Get(out.get(), r, c).re, Reference(t.name, type, 40, RightAt(0, r, c))) << r << ", " << c;
       // The raster now moves to the left side and is refilled to suit, with 3 as the scalar.
       // Testing both orders matters for operators that do not commute: 40 over an element is not
       // an element over 40.
       FillWith(raster.get(), 0, LeftAt);
       Put(scalar.get(), 0, 0, {3});
       Args scalarSecond{a.get(), s.get()};
       Run(t, destination, scalarSecond, err);
       EXPECT_FALSE(err) << Describe(err);
       for (int32_t r = 0; r < 3; ++r)
         for (int32_t c = 0; c < 4; ++c)
           EXPECT_EQ(Get(out.get(), r, c).re, Reference(t.name, type, LeftAt(0, r, c), 3)) << r << ", " << c;
     }},
    {"an all-zero mask: nothing written and no report, even over zero divisors",
     [](const TableInfo &t, Kgda_PixelType type) {
       BaseDataPtr left = Make(3, 4, type, KGDA_RASTER_OBJECT);
       BaseDataPtr zero = Make(3, 4, type, KGDA_RASTER_OBJECT);
       FillWith(left.get(), 0, LeftAt);
       BaseDataPtr out[2] = {Make(3, 4, type, KGDA_RASTER_OBJECT), Make(3, 4, type, KGDA_RASTER_OBJECT)};
       for (const BaseDataPtr &layer : out) FillAll(layer.get(), {5});
       // The mask is left at its starting zeros and so selects nothing.
       BaseDataPtr mask = Make(3, 4, KGDA_TYPE_U8, KGDA_RASTER_OBJECT);
       Stack destination{out[0].get(), out[1].get()};
       Stack a0{left.get()};
       Stack a1{zero.get()};
       // The zero layer is passed twice, so the fold has two steps that could each meet a zero
       // divisor.
       Args args{{a0.get(), a1.get(), a1.get()}, mask.get()};
       Slot err;
       Run(t, destination, args, err);
       // A divisor under an unselected element must not count: a kernel that computed first and
       // applied the mask only when storing could report here.
       EXPECT_FALSE(err) << Describe(err);
       for (const BaseDataPtr &layer : out) EXPECT_TRUE(AllAre(layer.get(), {5}));
     }},
    {"a destination of zero layers: nothing written, no report",
     [](const TableInfo &t, Kgda_PixelType type) {
       BaseDataPtr left = Make(2, 2, type, KGDA_RASTER_OBJECT);
       // Left at zero on purpose, so that an element computed in spite of the empty destination
       // could reveal itself through a zero divisor.
       BaseDataPtr zero = Make(2, 2, type, KGDA_RASTER_OBJECT);
       FillAll(left.get(), {7});
       Stack destination{};
       Stack a0{left.get()};
       Stack a1{zero.get()};
       Args args{a0.get(), a1.get()};
       Slot err;
       // The row is named directly because an empty destination has no layer to give the types.
       t.accessor()->rows[KGDA_RASTER_OBJECT][type].kernel(destination.get(), args.get(), &err);
       EXPECT_FALSE(err) << Describe(err);
       EXPECT_TRUE(AllAre(left.get(), {7}));
       EXPECT_TRUE(AllAre(zero.get(), {0}));
     }},
    {"no memory for the layer pointers: Out of memory under the table's name, destination untouched",
     [](const TableInfo &t, Kgda_PixelType type) {
       BaseDataPtr left = Make(2, 2, type, KGDA_RASTER_OBJECT);
       BaseDataPtr right = Make(2, 2, type, KGDA_RASTER_OBJECT);
       FillWith(left.get(), 0, LeftAt);
       FillWith(right.get(), 0, RightAt);
       BaseDataPtr out = Make(2, 2, type, KGDA_RASTER_OBJECT);
       FillAll(out.get(), {6});
       Stack destination{out.get()};
       Stack a0{left.get()};
       Stack a1{right.get()};
       Args args{a0.get(), a1.get()};
       Slot err;
       // Everything the case needs is built by now, so the failure falls on the call itself. The
       // next line but one lifts it before the checks build their strings.
       kmsc_HeapFailAfter(0);
       Run(t, destination, args, err);
       kmsc_HeapFailAfter(-1);
       EXPECT_EQ(Describe(err), "kgda_" + t.name + " 5 Out of memory");
       // The fields below are read through the slot's pointer, so the case has to stop here if no
       // report was made.
       ASSERT_TRUE(err);
       EXPECT_EQ(err.get()->severity, 2);
       EXPECT_EQ(err.get()->cause, nullptr);
       EXPECT_TRUE(AllAre(out.get(), {6}));
     }},
    {"the destination as argument 0, over a fold of three",
     [](const TableInfo &t, Kgda_PixelType type) {
       BaseDataPtr inout = Make(2, 3, type, KGDA_RASTER_OBJECT);
       BaseDataPtr right = Make(2, 3, type, KGDA_RASTER_OBJECT);
       FillWith(inout.get(), 0, LeftAt);
       FillWith(right.get(), 0, RightAt);
       Stack destination{inout.get()};
       // One layer is both the destination and the first operand, so each element's old value has
       // to be read before its result is stored.
       Stack a0{inout.get()};
       Stack a1{right.get()};
       Args args{a0.get(), a1.get(), a1.get()};
       Slot err;
       Run(t, destination, args, err);
       EXPECT_FALSE(err) << Describe(err);
       for (int32_t r = 0; r < 2; ++r)
         for (int32_t c = 0; c < 3; ++c) {
           // The fold goes from left to right and applies the right operand twice. For a
           // subtraction, element (0, 0) goes from 20 to 19 and then to 18; grouping from the
           // right would give 20 - (1 - 1) = 20.
           const double once = Reference(t.name, type, LeftAt(0, r, c), RightAt(0, r, c));
           EXPECT_EQ(Get(inout.get(), r, c).re, Reference(t.name, type, once, RightAt(0, r, c))) << r << ", " << c;
         }
     }},
};

// The cases are multiplied by the tables and by two pixel types, so an operator added to Tables()
// is covered without a change here, provided that Reference knows it and it accepts the operand
// ranges above.
TEST(MaoFrame, EveryCaseOnEveryTable) {
  for (const TableInfo &t : mao_test::Tables()) {
    // One integer and one floating-point type stand for the two kinds of arithmetic. The operands
    // are small whole numbers, which both types hold exactly.
    for (Kgda_PixelType type : {KGDA_TYPE_S32, KGDA_TYPE_F64}) {
      for (const FrameCase &c : kFrameCases) {
        // The pixel type appears in the trace as its enumerator's number, not as a name.
        SCOPED_TRACE(t.name + " " + std::to_string(type) + ": " + c.name);
        c.run(t, type);
      }
    }
  }
}

}  // namespace
