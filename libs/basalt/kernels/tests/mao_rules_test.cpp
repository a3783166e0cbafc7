// The arithmetic operators' results by member kind, each case run through
// the dispatcher (with its check) and through kgda_BaseDataStackFunction;
// the division-by-zero stop with its partial writes; the check's refusals.
#include "both_ways_test_support.h"
#include "mao_test_support.h"

#include <limits>

namespace {

using gda_test::Chain;
using gda_test::Describe;
using gda_test::Make;
using namespace sao_test;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One call and its result. The type serves for the operands and the destination alike, and more
// than two operands make a fold.
struct EdgeCase {
  const char *table;  // "MaoAdd", ...
  Kgda_PixelType type;
  std::vector<Value> operands;  // a0, a1, ...: the fold's arguments
  Value expected;
};

int CodeOf(const std::string &table) {
  for (const mao_test::TableInfo &t : mao_test::Tables())
    if (t.name == table) return t.code;
  // ADD_FAILURE does not stop the test: an unknown name is reported and the run goes on with code
  // 0, so later failures under that name say nothing about the operator meant.
  ADD_FAILURE() << table;
  return 0;
}
// Takes the table from the dispatcher's own array, so the direct and the dispatched run of a case
// use the same table.
const Kgda_KernelTable *TableOf(const std::string &table) { return kmsc_AddressOf_kgda_BaseDataOP()[CodeOf(table)]; }

// Runs the case on 1 x 2 rasters (the same operands twice) both ways.
void Check(const EdgeCase &c) {
  SCOPED_TRACE(std::string(c.table) + " type " + std::to_string(c.type));
  ExpectBothWays(CodeOf(c.table), TableOf(c.table), c.operands, c.type, c.type, 1, 2, c.expected);
}

// u8 sums and products stop at 255 and differences at 0. In s8, sums and products clamp at the top
// and differences at the bottom, while the other side wraps: 100 + 100 gives 127, but -100 - 100
// is -200 and comes out as -200 + 256 = 56. u1 and u4 results are not cut to their bit width: 15 +
// 15 stays 30. Quotients go toward zero and remainders take the dividend's sign.
const EdgeCase kByteCases[] = {
    {"MaoAdd", KGDA_TYPE_U8, {{200}, {100}}, {255}},   {"MaoSub", KGDA_TYPE_U8, {{10}, {20}}, {0}},
    {"MaoMul", KGDA_TYPE_U8, {{16}, {16}}, {255}},     {"MaoDiv", KGDA_TYPE_U8, {{200}, {3}}, {66}},
    {"MaoRem", KGDA_TYPE_U8, {{200}, {3}}, {2}},       {"MaoAdd", KGDA_TYPE_U1, {{1}, {1}}, {2}},
    {"MaoSub", KGDA_TYPE_U1, {{0}, {1}}, {0}},         {"MaoAdd", KGDA_TYPE_U4, {{15}, {15}}, {30}},
    {"MaoAdd", KGDA_TYPE_S8, {{100}, {100}}, {127}},   {"MaoAdd", KGDA_TYPE_S8, {{-100}, {-100}}, {56}},
    {"MaoSub", KGDA_TYPE_S8, {{-100}, {100}}, {-128}}, {"MaoSub", KGDA_TYPE_S8, {{100}, {-100}}, {-56}},
    {"MaoMul", KGDA_TYPE_S8, {{-128}, {-1}}, {127}},   {"MaoMul", KGDA_TYPE_S8, {{-100}, {2}}, {56}},
    {"MaoMul", KGDA_TYPE_S8, {{-16}, {16}}, {0}},      {"MaoDiv", KGDA_TYPE_S8, {{-7}, {2}}, {-3}},
    {"MaoRem", KGDA_TYPE_S8, {{-7}, {2}}, {-1}},       {"MaoRem", KGDA_TYPE_S8, {{7}, {-2}}, {1}},
    {"MaoDiv", KGDA_TYPE_S8, {{-128}, {-1}}, {-128}},  {"MaoRem", KGDA_TYPE_S8, {{-128}, {-1}}, {0}},
};

// Nothing clamps from 16 bits up. 300 * 300 = 90000 leaves 90000 - 65536 = 24464 in both 16-bit
// types. 65535 * 65535 is worth its own case because the product does not fit the int that u16
// operands are promoted to; modulo 65536 it is 1.
const EdgeCase kWideCases[] = {
    {"MaoAdd", KGDA_TYPE_U16, {{65535}, {1}}, {0}},
    {"MaoSub", KGDA_TYPE_U16, {{0}, {1}}, {65535}},
    {"MaoAdd", KGDA_TYPE_S16, {{32767}, {1}}, {-32768}},
    {"MaoMul", KGDA_TYPE_U16, {{300}, {300}}, {24464}},
    {"MaoMul", KGDA_TYPE_S16, {{300}, {300}}, {24464}},
    {"MaoMul", KGDA_TYPE_U16, {{65535}, {65535}}, {1}},
    {"MaoDiv", KGDA_TYPE_S16, {{-32768}, {-1}}, {-32768}},
    {"MaoRem", KGDA_TYPE_S16, {{-32768}, {-1}}, {0}},
    {"MaoDiv", KGDA_TYPE_S16, {{-7}, {2}}, {-3}},
    {"MaoDiv", KGDA_TYPE_U16, {{65535}, {2}}, {32767}},
    {"MaoAdd", KGDA_TYPE_U32, {{4294967295.0}, {2}}, {1}},
    {"MaoAdd", KGDA_TYPE_S32, {{2147483647}, {1}}, {-2147483648.0}},
    {"MaoSub", KGDA_TYPE_S32, {{-2147483648.0}, {1}}, {2147483647}},
    {"MaoMul", KGDA_TYPE_S32, {{65536}, {65536}}, {0}},
    {"MaoMul", KGDA_TYPE_S32, {{-3}, {5}}, {-15}},
    {"MaoDiv", KGDA_TYPE_U32, {{4294967295.0}, {2}}, {2147483647}},
    {"MaoDiv", KGDA_TYPE_S32, {{-1}, {2}}, {0}},
    {"MaoDiv", KGDA_TYPE_S32, {{-7}, {2}}, {-3}},
    {"MaoRem", KGDA_TYPE_S32, {{-7}, {2}}, {-1}},
    {"MaoRem", KGDA_TYPE_S32, {{7}, {-2}}, {1}},
    {"MaoRem", KGDA_TYPE_U32, {{4294967295.0}, {10}}, {5}},
    // Mended: the quotient 2147483648 does not fit; as in the narrower types.
    {"MaoDiv", KGDA_TYPE_S32, {{-2147483648.0}, {-1}}, {-2147483648.0}},
    {"MaoRem", KGDA_TYPE_S32, {{-2147483648.0}, {-1}}, {0}},
};

// A real zero divisor is no error, unlike an integer one: it yields an infinity or NaN. The
// remainder is the truncated one, with the dividend's sign, and an infinite divisor leaves the
// dividend as it is. The f32 sum is expected as computed in float, because 0.1f + 0.2f widened to
// double is not the double 0.3.
const EdgeCase kFloatCases[] = {
    {"MaoDiv", KGDA_TYPE_F64, {{1}, {0}}, {kInf}},
    {"MaoDiv", KGDA_TYPE_F64, {{-1}, {0}}, {-kInf}},
    {"MaoDiv", KGDA_TYPE_F64, {{0}, {0}}, {kNaN}},
    {"MaoDiv", KGDA_TYPE_F32, {{1}, {0}}, {kInf}},
    {"MaoRem", KGDA_TYPE_F64, {{-7}, {2}}, {-1}},
    {"MaoRem", KGDA_TYPE_F64, {{5.5}, {2}}, {1.5}},
    {"MaoRem", KGDA_TYPE_F64, {{7}, {-2}}, {1}},
    {"MaoRem", KGDA_TYPE_F64, {{5}, {0}}, {kNaN}},
    {"MaoRem", KGDA_TYPE_F64, {{kInf}, {2}}, {kNaN}},
    {"MaoRem", KGDA_TYPE_F64, {{5}, {kInf}}, {5}},
    {"MaoRem", KGDA_TYPE_F32, {{5.5}, {2}}, {1.5}},
    {"MaoAdd", KGDA_TYPE_F32, {{0.1}, {0.2}}, {static_cast<double>(0.1f + 0.2f)}},
    {"MaoMul", KGDA_TYPE_F64, {{kNaN}, {2}}, {kNaN}},
    {"MaoSub", KGDA_TYPE_F64, {{0.5}, {0.25}}, {0.25}},
};

// (3 + 4i) / (1 + 2i) = (3 + 4i)(1 - 2i) / 5 = (11 - 2i) / 5 = 2.2 - 0.4i, rounded to float for
// c64. The divisor 0.00390625 (1/256) still divides, whereas half of it counts as zero in the zero
// divisor test below. A NaN divisor does not count as zero and makes both parts NaN.
const EdgeCase kComplexCases[] = {
    {"MaoMul", KGDA_TYPE_C64, {{1, 2}, {3, 4}}, {-5, 10}},
    {"MaoMul", KGDA_TYPE_C128, {{1, 2}, {3, 4}}, {-5, 10}},
    {"MaoDiv", KGDA_TYPE_C128, {{3, 4}, {1, 2}}, {2.2, -0.4}},
    {"MaoDiv", KGDA_TYPE_C64, {{3, 4}, {1, 2}}, {static_cast<double>(2.2f), static_cast<double>(-0.4f)}},
    {"MaoDiv", KGDA_TYPE_C64, {{1, 0}, {0.00390625, 0}}, {256, 0}},
    {"MaoDiv", KGDA_TYPE_C128, {{1, 0}, {0.00390625, 0}}, {256, 0}},
    {"MaoDiv", KGDA_TYPE_C128, {{1, 0}, {kNaN, 0}}, {kNaN, kNaN}},
    {"MaoAdd", KGDA_TYPE_C128, {{1, 2}, {3, -4}}, {4, -2}},
    {"MaoSub", KGDA_TYPE_C64, {{1, 2}, {3, -4}}, {-2, 6}},
};

// The operands are chosen so that the order shows: 10 - 3 - 2 is 5 from the left, but 10 - (3 - 2)
// would be 9. The s8 sum shows the clamp between passes: 100 + 100 becomes 127 and then 27, where
// a clamp at the end alone would give 100.
const EdgeCase kFoldCases[] = {
    {"MaoSub", KGDA_TYPE_S32, {{10}, {3}, {2}}, {5}},
    {"MaoSub", KGDA_TYPE_F64, {{10}, {3}, {2}}, {5}},
    {"MaoDiv", KGDA_TYPE_U16, {{100}, {5}, {2}}, {10}},
    {"MaoDiv", KGDA_TYPE_F32, {{100}, {5}, {2}}, {10}},
    {"MaoAdd", KGDA_TYPE_U8, {{200}, {100}, {50}}, {255}},
    {"MaoAdd", KGDA_TYPE_S8, {{100}, {100}, {-100}}, {27}},
    // i to the fourth: IEEE gives the last imaginary part as -0.
    {"MaoMul", KGDA_TYPE_C128, {{0, 1}, {0, 1}, {0, 1}, {0, 1}}, {1, -0.0}},
    {"MaoRem", KGDA_TYPE_S16, {{100}, {30}, {4}}, {2}},
};

TEST(MaoRules, BytesClampOnOneSideAndDivideExactly) {
  for (const EdgeCase &c : kByteCases) Check(c);
}
TEST(MaoRules, WiderIntegersWrapAndDivideTowardZero) {
  for (const EdgeCase &c : kWideCases) Check(c);
}
TEST(MaoRules, RealsFollowIeee) {
  for (const EdgeCase &c : kFloatCases) Check(c);
}
TEST(MaoRules, ComplexMembersWorkInDouble) {
  for (const EdgeCase &c : kComplexCases) Check(c);
}
TEST(MaoRules, FoldsGoFromTheLeftAndClampAfterEachPass) {
  for (const EdgeCase &c : kFoldCases) Check(c);
}

// A zero divisor stops the walk: what was written before it stays.
struct ZeroDivisor {
  const char *table;
  Kgda_PixelType type;
  Value zero;  // a divisor that counts as zero
};

TEST(MaoRules, AZeroDivisorStopsTheWalkAndKeepsEarlierWrites) {
  // Integers stop at an exact 0. Complex members already stop at a part of 1/512, tried once in
  // the real and once in the imaginary place. f32 and f64 are absent because they divide by zero
  // without an error.
  const ZeroDivisor cases[] = {
      {"MaoDiv", KGDA_TYPE_U8, {0}},
      {"MaoRem", KGDA_TYPE_U8, {0}},
      {"MaoDiv", KGDA_TYPE_S8, {0}},
      {"MaoRem", KGDA_TYPE_S16, {0}},
      {"MaoDiv", KGDA_TYPE_U16, {0}},
      {"MaoDiv", KGDA_TYPE_U32, {0}},
      {"MaoRem", KGDA_TYPE_S32, {0}},
      {"MaoDiv", KGDA_TYPE_S32, {0}},
      {"MaoDiv", KGDA_TYPE_C64, {0.001953125, 0}},
      {"MaoDiv", KGDA_TYPE_C128, {0, 0.001953125}},
  };
  for (const ZeroDivisor &c : cases) {
    SCOPED_TRACE(std::string(c.table) + " type " + std::to_string(c.type));
    // Two destination layers of 2 x 4; the divisor is zero at the third
    // element of line 0 of layer 0.
    BaseDataPtr dividend = Make(2, 4, c.type, KGDA_RASTER_OBJECT);
    BaseDataPtr divisor = Make(2, 4, c.type, KGDA_RASTER_OBJECT);
    // 60 and 4 give the quotient 15 and the remainder 0, both different from the destination's
    // fill of 7, so a written element can be told from an untouched one.
    FillAll(dividend.get(), {60});
    FillAll(divisor.get(), {4});
    Put(divisor.get(), 0, 2, c.zero);
    for (bool dispatched : {true, false}) {
      SCOPED_TRACE(dispatched ? "through the dispatcher" : "through kgda_BaseDataStackFunction");
      // Made anew for each way of calling, so the writes of the first run cannot pass for those of
      // the second.
      BaseDataPtr out[2] = {Make(2, 4, c.type, KGDA_RASTER_OBJECT), Make(2, 4, c.type, KGDA_RASTER_OBJECT)};
      for (const BaseDataPtr &layer : out) FillAll(layer.get(), {7});
      // The destination has two layers and each argument one; the single argument layer serves
      // both, as the masked run below confirms by finding the quotient in each.
      Stack destination{out[0].get(), out[1].get()};
      Stack a0{dividend.get()};
      Stack a1{divisor.get()};
      Args args{a0.get(), a1.get()};
      Slot err;
      if (dispatched) {
        kgda_BaseDataStackOperation(CodeOf(c.table), destination.get(), args.get(), &err);
        // The check has accepted the call, hence code 2. MaoRem reports its zero divisor under
        // KGDA_Div as well.
        EXPECT_EQ(Chain(err.get()), "kgda_BaseDataStackOperation 2 <- KGDA_Div 6 Divided by zero");
      } else {
        kgda_BaseDataStackFunction(TableOf(c.table), destination.get(), args.get(), &err);
        EXPECT_EQ(Chain(err.get()), "kgda_BaseDataStackFunction 2 <- KGDA_Div 6 Divided by zero");
      }
      // Fatal on purpose, since the next line reads through cause.
      ASSERT_TRUE(err && err.get()->cause);
      EXPECT_EQ(err.get()->cause->severity, 2);
      const double quotient = std::string(c.table) == "MaoDiv" ? 15 : 0;
      for (int32_t r = 0; r < 2; ++r)
        for (int32_t col = 0; col < 4; ++col) {
          const double expected = r == 0 && col < 2 ? quotient : 7;
          EXPECT_EQ(Get(out[0].get(), r, col).re, expected) << r << ", " << col;
        }
      // Layer 1 comes after layer 0 and was never reached.
      for (int32_t r = 0; r < 2; ++r)
        for (int32_t col = 0; col < 4; ++col) EXPECT_EQ(Get(out[1].get(), r, col).re, 7);

      // Masked out, the same divisor is not examined.
      BaseDataPtr mask = Make(2, 4, KGDA_TYPE_U8, KGDA_RASTER_OBJECT);
      FillAll(mask.get(), {1});
      // The mask hides exactly the element with the zero divisor.
      Put(mask.get(), 0, 2, {0});
      Args masked{{a0.get(), a1.get()}, mask.get()};
      if (dispatched) kgda_BaseDataStackOperation(CodeOf(c.table), destination.get(), masked.get(), &err);
      else kgda_BaseDataStackFunction(TableOf(c.table), destination.get(), masked.get(), &err);
      EXPECT_FALSE(err) << Chain(err.get());
      // The destination was not refilled after the stopped run. The walk now covers both layers,
      // and the hidden element alone still shows the first fill of 7.
      for (const BaseDataPtr &layer : out)
        for (int32_t r = 0; r < 2; ++r)
          for (int32_t col = 0; col < 4; ++col)
            EXPECT_EQ(Get(layer.get(), r, col).re, r == 0 && col == 2 ? 7 : quotient) << r << ", " << col;
    }
  }
}

TEST(MaoRules, AZeroDivisorInALaterPassKeepsTheEarlierPasses) {
  // (100, 5, d) as s16 with d zero at element 1: pass 1 wrote 20 everywhere,
  // pass 2 wrote element 0 only.
  BaseDataPtr a[3] = {Make(1, 3, KGDA_TYPE_S16, KGDA_RASTER_OBJECT), Make(1, 3, KGDA_TYPE_S16, KGDA_RASTER_OBJECT),
                      Make(1, 3, KGDA_TYPE_S16, KGDA_RASTER_OBJECT)};
  FillAll(a[0].get(), {100});
  FillAll(a[1].get(), {5});
  FillAll(a[2].get(), {2});
  // Elements 0 and 2 keep the divisor 2, so the state of element 2 tells whether the walk went on
  // after the zero.
  Put(a[2].get(), 0, 1, {0});
  BaseDataPtr out = Make(1, 3, KGDA_TYPE_S16, KGDA_RASTER_OBJECT);
  Stack destination{out.get()};
  Stack s0{a[0].get()}, s1{a[1].get()}, s2{a[2].get()};
  Args args{s0.get(), s1.get(), s2.get()};
  Slot err;
  kgda_BaseDataStackOperation(KGDA_OP_MaoDiv, destination.get(), args.get(), &err);
  EXPECT_EQ(Chain(err.get()), "kgda_BaseDataStackOperation 2 <- KGDA_Div 6 Divided by zero");
  // Both passes reached element 0: 100 / 5 = 20, then 20 / 2 = 10.
  EXPECT_EQ(Get(out.get(), 0, 0).re, 10);
  EXPECT_EQ(Get(out.get(), 0, 1).re, 20);
  // The divisor here is a valid 2, yet the result of pass 1 remains because the walk ended at
  // element 1. A pass covers the whole raster before the next begins; folding element by element
  // would have left this one unwritten.
  EXPECT_EQ(Get(out.get(), 0, 2).re, 20);
}

// With a single argument there is no pair to combine, and the argument is not copied to the
// destination either. The kernel is called directly because the check refuses one stack before any
// kernel runs.
TEST(MaoRules, OneArgumentWritesNothing) {
  BaseDataPtr in = Make(1, 2, KGDA_TYPE_F64, KGDA_RASTER_OBJECT);
  FillAll(in.get(), {3});
  BaseDataPtr out = Make(1, 2, KGDA_TYPE_F64, KGDA_RASTER_OBJECT);
  FillAll(out.get(), {8});
  Stack destination{out.get()};
  Stack a0{in.get()};
  Args args{a0.get()};
  Slot err;
  kgda_BaseDataStackFunction(kmsc_AddressOf_kgda_MaoAdd(), destination.get(), args.get(), &err);
  EXPECT_FALSE(err) << Chain(err.get());
  EXPECT_EQ(Get(out.get(), 0, 0).re, 8);
  EXPECT_EQ(Get(out.get(), 0, 1).re, 8);
}

TEST(MaoRules, TheChecksRefusalsArriveAsCauses) {
  BaseDataPtr raster = Make(2, 2, KGDA_TYPE_S32, KGDA_RASTER_OBJECT);
  BaseDataPtr other = Make(2, 2, KGDA_TYPE_S32, KGDA_RASTER_OBJECT);
  BaseDataPtr table = Make(2, 2, KGDA_TYPE_S32, KGDA_TABLE_OBJECT);
  BaseDataPtr f32 = Make(2, 2, KGDA_TYPE_F32, KGDA_RASTER_OBJECT);
  BaseDataPtr small = Make(2, 1, KGDA_TYPE_S32, KGDA_RASTER_OBJECT);
  BaseDataPtr out = Make(2, 2, KGDA_TYPE_S32, KGDA_RASTER_OBJECT);
  FillAll(out.get(), {4});
  Stack destination{out.get()};
  Stack r{raster.get()}, o{other.get()}, t{table.get()}, f{f32.get()}, s{small.get()};
  struct Refusal {
    const char *name;
    std::vector<Kgda_BaseDataStack *> stacks;
    const char *cause;
  };
  // The count is refused by kgda_BinaryCheck, the other faults by kgda_BinaryOpCheck. In "sizes"
  // the first two stacks are valid and the third is too narrow, so the arguments after the second
  // must be examined too; unlike the pair tables, three stacks are themselves no fault here.
  const Refusal refusals[] = {
      {"one stack", {r.get()}, "kgda_BinaryCheck 1 The source data contains less than two stacks"},
      {"object types",
       {t.get(), t.get()},
       "kgda_BinaryOpCheck 2 The object type is not matched between the input and output data"},
      {"pixel types",
       {r.get(), f.get()},
       "kgda_BinaryOpCheck 3 The data type is not matched between the input and output data"},
      {"sizes",
       {r.get(), o.get(), s.get()},
       "kgda_BinaryOpCheck 4 The data size is not matched between the input and output data"},
  };
  // One destination serves the whole double loop and is filled once, so a write to its last
  // element in one round would still show in the rounds after it.
  for (const mao_test::TableInfo &info : mao_test::Tables()) {
    for (const Refusal &c : refusals) {
      SCOPED_TRACE(info.name + ": " + c.name);
      std::vector<Kgda_BaseDataStack *> stacks = c.stacks;
      Kgda_BaseDataStackArray args{static_cast<int32_t>(stacks.size()), stacks.data(), nullptr};
      Slot err;
      kgda_BaseDataStackOperation(info.code, destination.get(), &args, &err);
      EXPECT_EQ(Chain(err.get()), std::string("kgda_BaseDataStackOperation 1 <- ") + c.cause);
      EXPECT_EQ(Get(out.get(), 1, 1).re, 4);
    }
  }
}

TEST(MaoRules, UnservedTypesReachNoOperation) {
  // Strings have no arithmetic member, and the remainder has none for complex types.
  const struct {
    const char *table;
    Kgda_PixelType type;
  } cases[] = {{"MaoAdd", KGDA_TYPE_STRING},
               {"MaoDiv", KGDA_TYPE_STRING},
               {"MaoRem", KGDA_TYPE_C64},
               {"MaoRem", KGDA_TYPE_C128}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.table) + " type " + std::to_string(c.type));
    BaseDataPtr a = Make(1, 1, c.type, KGDA_RASTER_OBJECT);
    BaseDataPtr out = Make(1, 1, c.type, KGDA_RASTER_OBJECT);
    Stack destination{out.get()};
    Stack s{a.get()};
    // One stack stands for both operands and the types agree, so the check passes and the call
    // gets as far as the table, where kgda_NoOperation answers with code 2.
    Args args{s.get(), s.get()};
    Slot err;
    kgda_BaseDataStackOperation(CodeOf(c.table), destination.get(), args.get(), &err);
    EXPECT_EQ(Chain(err.get()), "kgda_BaseDataStackOperation 2 <- kgda_NoOperation 1 no operation on this data");
  }
}

}  // namespace
