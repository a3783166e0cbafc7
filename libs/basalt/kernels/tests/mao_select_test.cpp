// Maximum and minimum: the selection by signedness, NaN positions, signed
// zeros and folds, each case through the dispatcher (with its check) and
// through kgda_BaseDataStackFunction; scalars, masks and the unserved types.
#include "both_ways_test_support.h"
#include "mao_test_support.h"

#include <limits>

namespace {

using gda_test::Chain;
using gda_test::Make;
using namespace sao_test;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One selection to verify: operands holds one value per argument, in argument order, and type is
// handed to ExpectBothWays twice, so no case here mixes pixel types.
struct SelectCase {
  const char *table;
  Kgda_PixelType type;
  std::vector<Value> operands;
  Value expected;
};

// Any name other than "MaoMax" selects the minimum, here and in TableOf, so the two stay in step
// as long as the cases spell the names exactly.
int CodeOf(const std::string &table) { return table == "MaoMax" ? KGDA_OP_MaoMax : KGDA_OP_MaoMin; }
const Kgda_KernelTable *TableOf(const std::string &table) {
  return table == "MaoMax" ? kmsc_AddressOf_kgda_MaoMax() : kmsc_AddressOf_kgda_MaoMin();
}

void Check(const SelectCase &c) {
  // The expectations fail inside a shared helper, so this trace is what tells which row of a case
  // list was running.
  SCOPED_TRACE(std::string(c.table) + " type " + std::to_string(c.type));
  ExpectBothWays(CodeOf(c.table), TableOf(c.table), c.operands, c.type, c.type, 2, 3, c.expected);
}

TEST(MaoSelect, IntegersCompareInTheirOwnSignedness) {
  // Several cases are the same bits read two ways: 200 as u8 is -56 as s8, so the maximum with 100
  // is 200 for u8 but 100 for s8. Likewise 65535 and -1 for 16 bits, and 4294967295 and -1 for 32
  // bits. A kernel comparing in the wrong signedness swaps these results.
  const SelectCase cases[] = {
      {"MaoMax", KGDA_TYPE_U8, {{200}, {100}}, {200}},
      {"MaoMin", KGDA_TYPE_U8, {{200}, {100}}, {100}},
      {"MaoMax", KGDA_TYPE_S8, {{-56}, {100}}, {100}},
      {"MaoMin", KGDA_TYPE_S8, {{-56}, {100}}, {-56}},
      {"MaoMax", KGDA_TYPE_U1, {{1}, {0}}, {1}},
      {"MaoMin", KGDA_TYPE_U4, {{15}, {3}}, {3}},
      {"MaoMax", KGDA_TYPE_U16, {{65535}, {1}}, {65535}},
      {"MaoMax", KGDA_TYPE_S16, {{-1}, {1}}, {1}},
      {"MaoMin", KGDA_TYPE_U16, {{65535}, {1}}, {1}},
      {"MaoMin", KGDA_TYPE_S16, {{-1}, {1}}, {-1}},
      {"MaoMax", KGDA_TYPE_U32, {{4294967295.0}, {1}}, {4294967295.0}},
      {"MaoMax", KGDA_TYPE_S32, {{-1}, {1}}, {1}},
      {"MaoMin", KGDA_TYPE_U32, {{4294967295.0}, {1}}, {1}},
      {"MaoMin", KGDA_TYPE_S32, {{-2147483648.0}, {2147483647}}, {-2147483648.0}},
  };
  for (const SelectCase &c : cases) Check(c);
}

TEST(MaoSelect, RealsTakeTheRightOperandOnTiesAndNaN) {
  // A comparison with NaN is false and 0.0 equals -0.0, so a selection of the form l > r ? l : r
  // yields r in both situations. Hence {NaN, 5} gives 5 while {5, NaN} gives NaN, and the sign of
  // a zero result is that of the right operand. For the maximum of {5, NaN, 3} the left fold goes
  // 5, NaN, 3; folding from the right would give 5 instead.
  const SelectCase cases[] = {
      {"MaoMax", KGDA_TYPE_F64, {{kNaN}, {5}}, {5}},      {"MaoMin", KGDA_TYPE_F64, {{kNaN}, {5}}, {5}},
      {"MaoMax", KGDA_TYPE_F64, {{5}, {kNaN}}, {kNaN}},   {"MaoMin", KGDA_TYPE_F64, {{5}, {kNaN}}, {kNaN}},
      {"MaoMax", KGDA_TYPE_F64, {{5}, {kNaN}, {3}}, {3}}, {"MaoMin", KGDA_TYPE_F32, {{5}, {kNaN}, {3}}, {3}},
      {"MaoMax", KGDA_TYPE_F32, {{0.0}, {-0.0}}, {-0.0}}, {"MaoMin", KGDA_TYPE_F32, {{0.0}, {-0.0}}, {-0.0}},
      {"MaoMax", KGDA_TYPE_F32, {{-0.0}, {0.0}}, {0.0}},  {"MaoMin", KGDA_TYPE_F64, {{-0.0}, {0.0}}, {0.0}},
      {"MaoMax", KGDA_TYPE_F32, {{1.5}, {-2.5}}, {1.5}},  {"MaoMin", KGDA_TYPE_F64, {{-1e300}, {1e300}}, {-1e300}},
  };
  for (const SelectCase &c : cases) Check(c);
}

TEST(MaoSelect, FoldsGoFromTheLeft) {
  // A NaN survives a fold just when it is the last operand: {NaN, NaN, 2} passes through NaN and
  // ends at 2, while {1, 2, NaN} ends at NaN.
  const SelectCase cases[] = {
      {"MaoMax", KGDA_TYPE_S16, {{1}, {7}, {3}}, {7}},         {"MaoMin", KGDA_TYPE_S16, {{4}, {2}, {9}}, {2}},
      {"MaoMax", KGDA_TYPE_U8, {{1}, {7}, {3}, {250}}, {250}}, {"MaoMin", KGDA_TYPE_F64, {{kNaN}, {kNaN}, {2}}, {2}},
      {"MaoMax", KGDA_TYPE_F64, {{1}, {2}, {kNaN}}, {kNaN}},
  };
  for (const SelectCase &c : cases) Check(c);
}

// A scalar s16 0 on either side replaces every negative value by 0; with a
// mask, unselected positions keep their old content in every pass.
TEST(MaoSelect, ScalarsOnEitherSideAndMasks) {
  for (bool scalarFirst : {false, true}) {
    for (bool masked : {false, true}) {
      SCOPED_TRACE(std::string(scalarFirst ? "scalar first" : "scalar second") + (masked ? ", masked" : ""));
      BaseDataPtr raster = Make(3, 4, KGDA_TYPE_S16, KGDA_RASTER_OBJECT);
      BaseDataPtr zero = Make(1, 1, KGDA_TYPE_S16, KGDA_SCALAR_OBJECT);
      BaseDataPtr mask = Make(3, 4, KGDA_TYPE_U8, KGDA_RASTER_OBJECT);
      BaseDataPtr out = Make(3, 4, KGDA_TYPE_S16, KGDA_RASTER_OBJECT);
      for (int32_t r = 0; r < 3; ++r)
        for (int32_t c = 0; c < 4; ++c) {
          // The values run from -6 to 5, so the comparison with 0 meets both signs and a tie.
          Put(raster.get(), r, c, {double(r * 4 + c - 6)});
          // A checkerboard that selects the positions where r + c is odd.
          Put(mask.get(), r, c, {double((r + c) % 2)});
        }
      FillAll(zero.get(), {0});
      // 99 lies outside the range of possible results, so a position the kernel left alone can be
      // told from one it wrote.
      FillAll(out.get(), {99});
      Stack destination{out.get()};
      Stack a{raster.get()}, z{zero.get()};
      // A braced list is not an expression, so each branch of the conditional has to name the
      // initializer_list type.
      Args args(scalarFirst ? std::initializer_list<Kgda_BaseDataStack *>{z.get(), a.get()}
                            : std::initializer_list<Kgda_BaseDataStack *>{a.get(), z.get()},
                masked ? mask.get() : nullptr);
      Slot err;
      kgda_BaseDataStackOperation(KGDA_OP_MaoMax, destination.get(), args.get(), &err);
      EXPECT_FALSE(err) << Chain(err.get());
      for (int32_t r = 0; r < 3; ++r)
        for (int32_t c = 0; c < 4; ++c) {
          const double v = r * 4 + c - 6;
          const double expected = masked && (r + c) % 2 == 0 ? 99 : (v > 0 ? v : 0);
          EXPECT_EQ(Get(out.get(), r, c).re, expected) << r << ", " << c;
        }
    }
  }
}

TEST(MaoSelect, UnservedTypesAndMismatchedDestinations) {
  for (const char *table : {"MaoMax", "MaoMin"}) {
    for (Kgda_PixelType type : {KGDA_TYPE_C64, KGDA_TYPE_C128, KGDA_TYPE_STRING}) {
      SCOPED_TRACE(std::string(table) + " type " + std::to_string(type));
      BaseDataPtr a = Make(1, 1, type, KGDA_RASTER_OBJECT);
      BaseDataPtr out = Make(1, 1, type, KGDA_RASTER_OBJECT);
      Stack destination{out.get()};
      Stack s{a.get()};
      // The same stack serves as both arguments, which satisfies the two-stack minimum; the
      // refusal then comes from the table entry and not from the argument check. The outer report
      // has number 2 for a failing kernel and 1, further down, for a failing check.
      Args args{s.get(), s.get()};
      Slot err;
      kgda_BaseDataStackOperation(CodeOf(table), destination.get(), args.get(), &err);
      EXPECT_EQ(Chain(err.get()), "kgda_BaseDataStackOperation 2 <- kgda_NoOperation 1 no operation on this data");
    }
    BaseDataPtr a = Make(1, 1, KGDA_TYPE_S16, KGDA_RASTER_OBJECT);
    BaseDataPtr out = Make(1, 1, KGDA_TYPE_S32, KGDA_RASTER_OBJECT);
    FillAll(out.get(), {7});
    // Two s16 arguments into an s32 destination are stopped by the check before a kernel runs, so
    // the 7 filled in above must still be there afterwards.
    Stack destination{out.get()};
    Stack s{a.get()};
    Args args{s.get(), s.get()};
    Slot err;
    kgda_BaseDataStackOperation(CodeOf(table), destination.get(), args.get(), &err);
    EXPECT_EQ(Chain(err.get()),
              "kgda_BaseDataStackOperation 1 <- kgda_BinaryOpCheck 3 The data type is not "
              "matched between the input and output data");
    EXPECT_EQ(Get(out.get(), 0, 0).re, 7);
  }
}

}  // namespace
