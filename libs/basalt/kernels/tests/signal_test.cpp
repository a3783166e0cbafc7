// The complex-part and signal operators: their edge lists as a table of
// cases, each run on every object type, unmasked, masked and (where the
// types allow) in place, through the accessors and by code through the
// dispatcher. Values computed through libm are compared within a few ulp;
// the rest exactly (signed zeros and NaN included).
#include "sao_test_support.h"

#include "kgda_operator.h"
#include "kgda_sao_signal.h"

#include <cfloat>
#include <cmath>
#include <limits>

namespace {

using gda_test::Chain;
using gda_test::Describe;
using gda_test::Make;
using namespace sao_test;

// Sinc at 0 and at infinity is expected to give this value. Near and SameNumber accept a NaN only
// against another NaN, whatever its sign or payload.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// The double nearest to pi. The exact Angle cases depend on that: the angle of (-1, 0) must equal
// it bit for bit and that of (-1, -0) its negative. Halving it loses nothing, so (0, 1) can be
// exact too, while the c64 cases round it to float first.
constexpr double kPi = 3.141592653589793;

// A row of kCases: one source pixel value and the pixel it must turn into. It carries both the
// table accessor and the operator code, so the same row can drive a kernel directly or through the
// dispatcher.
struct Case {
  const char *name;
  const Kgda_KernelTable *(*table)(void);
  int code;
  Kgda_PixelType source;
  // Store converts this to the source type before the kernel sees it, so 0.1 in an f32 case
  // reaches the kernel as the float nearest to 0.1.
  Value in;
  Kgda_PixelType destination;
  // Compared after Load has widened the pixel to double, so float arithmetic must be repeated
  // here: the f32 case of Trian at 0.1 expects 1.0f - 0.1f, because the double 0.9 would fail the
  // exact comparison. For real types im stays 0 on both sides.
  Value out;
  // Applies to the real and the imaginary part alike.
  int ulps;  // 0: exact
};

// Fills two neighbouring fields, table and code, from one name, so a row cannot pair the accessor
// of one operator with the code of another. OP(Conj) gives kmsc_AddressOf_kgda_SaoConj,
// KGDA_OP_SaoConj.
#define OP(Name) kmsc_AddressOf_kgda_Sao##Name, KGDA_OP_Sao##Name

// clang-format off
const Case kCases[] = {
    {"Conj c64 (1, 0)", OP(Conj), KGDA_TYPE_C64, {1, 0}, KGDA_TYPE_C64, {1, -0.0}, 0},
    {"Conj c128 (2, -3)", OP(Conj), KGDA_TYPE_C128, {2, -3}, KGDA_TYPE_C128, {2, 3}, 0},
    {"Conj c128 (NaN, -0)", OP(Conj), KGDA_TYPE_C128, {kNaN, -0.0}, KGDA_TYPE_C128, {kNaN, 0.0}, 0},
    {"Conj s16 -7", OP(Conj), KGDA_TYPE_S16, {-7}, KGDA_TYPE_S16, {-7}, 0},
    {"Conj f64 -0", OP(Conj), KGDA_TYPE_F64, {-0.0}, KGDA_TYPE_F64, {-0.0}, 0},
    {"Conj u32 4294967295", OP(Conj), KGDA_TYPE_U32, {4294967295.0}, KGDA_TYPE_U32, {4294967295.0}, 0},
    {"Conj s8 -128", OP(Conj), KGDA_TYPE_S8, {-128}, KGDA_TYPE_S8, {-128}, 0},
    {"Angle c128 (-1, 0)", OP(Angle), KGDA_TYPE_C128, {-1, 0}, KGDA_TYPE_F64, {kPi}, 0},
    {"Angle c128 (-1, -0)", OP(Angle), KGDA_TYPE_C128, {-1, -0.0}, KGDA_TYPE_F64, {-kPi}, 0},
    {"Angle c128 (0, 1)", OP(Angle), KGDA_TYPE_C128, {0, 1}, KGDA_TYPE_F64, {kPi / 2}, 0},
    {"Angle c128 (0, 0)", OP(Angle), KGDA_TYPE_C128, {0, 0}, KGDA_TYPE_F64, {0}, 0},
    {"Angle c128 (1, 1)", OP(Angle), KGDA_TYPE_C128, {1, 1}, KGDA_TYPE_F64, {kPi / 4}, 2},
    {"Angle f64 -5", OP(Angle), KGDA_TYPE_F64, {-5}, KGDA_TYPE_F64, {0}, 0},
    {"Angle f32 NaN", OP(Angle), KGDA_TYPE_F32, {kNaN}, KGDA_TYPE_F32, {0}, 0},
    {"Angle s32 -3", OP(Angle), KGDA_TYPE_S32, {-3}, KGDA_TYPE_S32, {0}, 0},
    {"Angle u8 9", OP(Angle), KGDA_TYPE_U8, {9}, KGDA_TYPE_U8, {0}, 0},
    {"Angle c64 (0, 1)", OP(Angle), KGDA_TYPE_C64, {0, 1}, KGDA_TYPE_F64, {static_cast<float>(kPi / 2)}, 0},
    {"Angle c64 (-1, 0)", OP(Angle), KGDA_TYPE_C64, {-1, 0}, KGDA_TYPE_F64, {static_cast<float>(kPi)}, 0},
    {"NonZero c64 (3, 0)", OP(NonZero), KGDA_TYPE_C64, {3, 0}, KGDA_TYPE_U8, {0}, 0},
    {"NonZero c64 (3, 2)", OP(NonZero), KGDA_TYPE_C64, {3, 2}, KGDA_TYPE_U8, {1}, 0},
    {"NonZero c64 (NaN, 1)", OP(NonZero), KGDA_TYPE_C64, {kNaN, 1}, KGDA_TYPE_U8, {1}, 0},
    {"NonZero c128 (1, -0)", OP(NonZero), KGDA_TYPE_C128, {1, -0.0}, KGDA_TYPE_U8, {0}, 0},
    {"NonZero f32 -0", OP(NonZero), KGDA_TYPE_F32, {-0.0}, KGDA_TYPE_U8, {0}, 0},
    {"NonZero f64 NaN", OP(NonZero), KGDA_TYPE_F64, {kNaN}, KGDA_TYPE_U8, {1}, 0},
    {"NonZero s8 -1", OP(NonZero), KGDA_TYPE_S8, {-1}, KGDA_TYPE_U8, {1}, 0},
    {"NonZero u16 0", OP(NonZero), KGDA_TYPE_U16, {0}, KGDA_TYPE_U8, {0}, 0},
    {"Whole f64 -0", OP(Whole), KGDA_TYPE_F64, {-0.0}, KGDA_TYPE_U8, {1}, 0},
    {"Whole f64 3", OP(Whole), KGDA_TYPE_F64, {3}, KGDA_TYPE_U8, {1}, 0},
    {"Whole f64 2.5", OP(Whole), KGDA_TYPE_F64, {2.5}, KGDA_TYPE_U8, {0}, 0},
    {"Whole f64 +inf", OP(Whole), KGDA_TYPE_F64, {kInf}, KGDA_TYPE_U8, {1}, 0},
    {"Whole f64 -inf", OP(Whole), KGDA_TYPE_F64, {-kInf}, KGDA_TYPE_U8, {0}, 0},
    {"Whole f64 NaN", OP(Whole), KGDA_TYPE_F64, {kNaN}, KGDA_TYPE_U8, {0}, 0},
    {"Whole f32 -2", OP(Whole), KGDA_TYPE_F32, {-2}, KGDA_TYPE_U8, {0}, 0},
    {"Whole s16 -1", OP(Whole), KGDA_TYPE_S16, {-1}, KGDA_TYPE_U8, {0}, 0},
    {"Whole s32 0", OP(Whole), KGDA_TYPE_S32, {0}, KGDA_TYPE_U8, {1}, 0},
    {"Whole u16 65535", OP(Whole), KGDA_TYPE_U16, {65535}, KGDA_TYPE_U8, {1}, 0},
    {"Whole u32 0", OP(Whole), KGDA_TYPE_U32, {0}, KGDA_TYPE_U8, {1}, 0},
    {"Whole c128 (2, 1)", OP(Whole), KGDA_TYPE_C128, {2, 1}, KGDA_TYPE_U8, {1}, 0},
    {"Whole c128 (2, 0.5)", OP(Whole), KGDA_TYPE_C128, {2, 0.5}, KGDA_TYPE_U8, {0}, 0},
    {"Whole c64 (2, -1)", OP(Whole), KGDA_TYPE_C64, {2, -1}, KGDA_TYPE_U8, {0}, 0},
    {"Step f32 -0", OP(Step), KGDA_TYPE_F32, {-0.0}, KGDA_TYPE_U8, {1}, 0},
    {"Step f32 NaN", OP(Step), KGDA_TYPE_F32, {kNaN}, KGDA_TYPE_U8, {0}, 0},
    {"Step f64 -1e-300", OP(Step), KGDA_TYPE_F64, {-1e-300}, KGDA_TYPE_U8, {0}, 0},
    {"Step c128 (0, -1)", OP(Step), KGDA_TYPE_C128, {0, -1}, KGDA_TYPE_U8, {0}, 0},
    {"Step c64 (0, 2)", OP(Step), KGDA_TYPE_C64, {0, 2}, KGDA_TYPE_U8, {1}, 0},
    {"Step c64 (NaN, 2)", OP(Step), KGDA_TYPE_C64, {kNaN, 2}, KGDA_TYPE_U8, {0}, 0},
    {"Step s8 -1", OP(Step), KGDA_TYPE_S8, {-1}, KGDA_TYPE_U8, {0}, 0},
    {"Step u8 0", OP(Step), KGDA_TYPE_U8, {0}, KGDA_TYPE_U8, {1}, 0},
    {"Rect f64 0.5", OP(Rect), KGDA_TYPE_F64, {0.5}, KGDA_TYPE_U8, {1}, 0},
    {"Rect f64 -0.5", OP(Rect), KGDA_TYPE_F64, {-0.5}, KGDA_TYPE_U8, {1}, 0},
    {"Rect f64 next above 0.5", OP(Rect), KGDA_TYPE_F64, {std::nextafter(0.5, 1.0)}, KGDA_TYPE_U8, {0}, 0},
    {"Rect f64 NaN", OP(Rect), KGDA_TYPE_F64, {kNaN}, KGDA_TYPE_U8, {0}, 0},
    {"Rect f32 -inf", OP(Rect), KGDA_TYPE_F32, {-kInf}, KGDA_TYPE_U8, {0}, 0},
    {"Rect s8 0", OP(Rect), KGDA_TYPE_S8, {0}, KGDA_TYPE_U8, {1}, 0},
    {"Rect s8 -1", OP(Rect), KGDA_TYPE_S8, {-1}, KGDA_TYPE_U8, {0}, 0},
    {"Rect c128 (0.5, -0.5)", OP(Rect), KGDA_TYPE_C128, {0.5, -0.5}, KGDA_TYPE_U8, {1}, 0},
    {"Rect c128 (0.25, 0.75)", OP(Rect), KGDA_TYPE_C128, {0.25, 0.75}, KGDA_TYPE_U8, {0}, 0},
    {"Trian f64 0.25", OP(Trian), KGDA_TYPE_F64, {0.25}, KGDA_TYPE_F64, {0.75}, 0},
    {"Trian f64 -1", OP(Trian), KGDA_TYPE_F64, {-1}, KGDA_TYPE_F64, {0}, 0},
    {"Trian f64 1.5", OP(Trian), KGDA_TYPE_F64, {1.5}, KGDA_TYPE_F64, {0}, 0},
    {"Trian f64 NaN", OP(Trian), KGDA_TYPE_F64, {kNaN}, KGDA_TYPE_F64, {0}, 0},
    {"Trian f32 0.1", OP(Trian), KGDA_TYPE_F32, {0.1}, KGDA_TYPE_F32, {1.0f - 0.1f}, 0},
    {"Trian c128 (0.25, -0.5)", OP(Trian), KGDA_TYPE_C128, {0.25, -0.5}, KGDA_TYPE_F64, {0.25}, 0},
    {"Trian c64 (0.75, 0.5)", OP(Trian), KGDA_TYPE_C64, {0.75, 0.5}, KGDA_TYPE_F64, {0}, 0},
    {"Trian u16 0", OP(Trian), KGDA_TYPE_U16, {0}, KGDA_TYPE_U16, {1}, 0},
    {"Trian u16 3", OP(Trian), KGDA_TYPE_U16, {3}, KGDA_TYPE_U16, {0}, 0},
    {"Trian s32 -1", OP(Trian), KGDA_TYPE_S32, {-1}, KGDA_TYPE_S32, {0}, 0},
    {"Sinc f64 0.5", OP(Sinc), KGDA_TYPE_F64, {0.5}, KGDA_TYPE_F64, {2 / kPi}, 2},
    {"Sinc f64 1", OP(Sinc), KGDA_TYPE_F64, {1}, KGDA_TYPE_F64, {1.2246467991473532e-16 / kPi}, 4},
    {"Sinc f64 0", OP(Sinc), KGDA_TYPE_F64, {0}, KGDA_TYPE_F64, {kNaN}, 0},
    {"Sinc f64 NaN", OP(Sinc), KGDA_TYPE_F64, {kNaN}, KGDA_TYPE_F64, {kNaN}, 0},
    {"Sinc f64 inf", OP(Sinc), KGDA_TYPE_F64, {kInf}, KGDA_TYPE_F64, {kNaN}, 0},
    {"Sinc u8 0", OP(Sinc), KGDA_TYPE_U8, {0}, KGDA_TYPE_F64, {kNaN}, 0},
    {"Sinc s16 -2", OP(Sinc), KGDA_TYPE_S16, {-2}, KGDA_TYPE_F64, {std::sin(-2 * kPi) / (-2 * kPi)}, 4},
    {"Sinc f32 0.5", OP(Sinc), KGDA_TYPE_F32, {0.5}, KGDA_TYPE_F64, {2 / kPi}, 2},
    {"Sinc c128 (0.5, 0)", OP(Sinc), KGDA_TYPE_C128, {0.5, 0}, KGDA_TYPE_C128, {2, 0}, 2},
    {"Sinc c64 (0, 0)", OP(Sinc), KGDA_TYPE_C64, {0, 0}, KGDA_TYPE_C128, {kNaN, kNaN}, 0},
    {"Sinc c128 (0, 1)", OP(Sinc), KGDA_TYPE_C128, {0, 1}, KGDA_TYPE_C128, {std::sinh(kPi), 0}, 4},
};
// clang-format on
#undef OP

// Equal within ulps units in the last place of the expected value (exact
// for 0); NaN equals NaN.
bool Near(double actual, double expected, int ulps) {
  // NaN has to be settled first, since a comparison with it is false and two NaNs would count as
  // different below.
  if (std::isnan(expected) || std::isnan(actual)) return std::isnan(expected) && std::isnan(actual);
  // The exact path also tells the zeros apart: Conj of (1, 0) must give an imaginary part of -0,
  // and +0 fails.
  if (ulps == 0) return SameNumber(actual, expected);
  // The bound is relative: for 2 / pi, about 0.64, and 2 ulps it is about 2.8e-16. DBL_MIN keeps
  // it above zero when the expected part is 0, where either signed zero then passes. An infinite
  // expected value needs ulps 0, because infinity minus infinity is NaN and fails here.
  return std::fabs(actual - expected) <= ulps * std::fabs(expected) * DBL_EPSILON + DBL_MIN;
}

// What a destination holds before the run. 77 and 99 fit all the destination types, s8 included,
// and no case expects them as a result, so an element that was wrongly skipped or wrongly written
// shows up.
Value Before(Kgda_PixelType type) { return Marker(type, 77, 99); }

// The tests trace a mode as its number, so the order here is what a failure message shows: 0
// unmasked, 1 masked, 2 in place.
enum class Mode { Unmasked, Masked, InPlace, ByCode, ByCodeMasked };

// Builds fresh layers, runs the operator once and compares all elements. It must return void for
// ASSERT_FALSE, which leaves only this function: the loops in the tests go on with the next run.
void RunCase(const Case &c, const ShapeCase &s, Mode mode) {
  const bool masked = mode == Mode::Masked || mode == Mode::ByCodeMasked;
  const bool inPlace = mode == Mode::InPlace;
  // In place, ShapedRun fills the destination with Before and then overwrites it with the input,
  // and it ignores the source type. The caller must therefore ask for InPlace only when both types
  // are equal.
  ShapedRun run(s, c.destination, Before(c.destination), c.source, c.in, masked, inPlace);
  const BaseDataPtr &out = run.out;
  Stack &destination = run.destination;
  Args &args = run.args;
  Slot err;
  if (mode == Mode::ByCode || mode == Mode::ByCodeMasked) {
    if (masked) return;  // the dispatcher of single arrays passes no mask; the stacks do
    kgda_BaseDataStackOperation(c.code, destination.get(), args.get(), &err);
  } else {
    // KernelFor indexes the table by the destination's object type and the argument's pixel type,
    // so this path does not go through kgda_BaseDataStackOperation and its argument check.
    KernelFor(c.table(), destination.get(), args.get())(destination.get(), args.get(), &err);
  }
  ASSERT_FALSE(err) << Chain(err.get());
  for (int32_t r = 0; r < s.rows; ++r)
    for (int32_t col = 0; col < s.columns; ++col) {
      const bool selected = Selected(masked, r, col);
      // With the mask on a 3 x 2 shape, (0, 0), (1, 1) and (2, 0) must hold the result and the
      // other three elements the marker. A scalar has only (0, 0), which is selected, so it is
      // written even when masked.
      const Value expected = selected ? c.out : Before(c.destination);
      const Value got = Get(out.get(), r, col);
      EXPECT_TRUE(Near(got.re, expected.re, c.ulps) && Near(got.im, expected.im, c.ulps))
          << "(" << r << ", " << col << ") is " << Show(got) << ", expected " << Show(expected);
    }
}

// The traces add the case, shape and mode to a failure, which RunCase itself reports only by
// element.
TEST(SignalRules, EveryCaseOnEveryObjectType) {
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    for (const ShapeCase &s : kShapes) {
      SCOPED_TRACE(s.name);
      for (Mode mode : {Mode::Unmasked, Mode::Masked, Mode::InPlace}) {
        // One array serves as source and destination here, so the types must agree: Conj c64 runs
        // in place, Angle c128 into f64 does not.
        if (mode == Mode::InPlace && c.source != c.destination) continue;
        SCOPED_TRACE(static_cast<int>(mode));
        RunCase(c, s, mode);
      }
    }
  }
}

// Adds what the direct runs leave out: that the operator code leads to the right table and that
// the argument check accepts these type pairs.
TEST(SignalRules, EveryCaseByCodeThroughTheDispatcher) {
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    // The indices follow the order of kShapes: 3 is the 2 x 3 raster and 2 the 3 x 2 matrix.
    // Reordering that list changes what is covered here.
    RunCase(c, kShapes[3], Mode::ByCode);
    RunCase(c, kShapes[2], Mode::ByCode);
  }
}

// A mask of zeros leaves every destination as it was, also for the members
// that write a constant without reading their source.
TEST(SignalRules, AMaskOfZerosLeavesEveryDestinationUnchanged) {
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    BaseDataPtr out = Make(3, 5, c.destination, KGDA_RASTER_OBJECT);
    BaseDataPtr in = Make(3, 5, c.source, KGDA_RASTER_OBJECT);
    // The mask is not filled below, so the test relies on Make returning zeroed pixels.
    BaseDataPtr mask = Make(3, 5, KGDA_TYPE_U8, KGDA_RASTER_OBJECT);
    FillAll(out.get(), Before(c.destination));
    FillAll(in.get(), c.in);
    Stack destination{out.get()};
    Stack argument{in.get()};
    // The inner braces form the list of stacks; the mask is the separate second argument.
    Args args{{argument.get()}, mask.get()};
    Slot err;
    KernelFor(c.table(), destination.get(), args.get())(destination.get(), args.get(), &err);
    // Unlike in RunCase, a failure here ends the whole test, and the remaining cases do not run.
    ASSERT_FALSE(err) << Describe(err);
    for (int32_t r = 0; r < 3; ++r)
      for (int32_t col = 0; col < 5; ++col) EXPECT_TRUE(Same(Get(out.get(), r, col), Before(c.destination)));
  }
}

// Dispatched by code, a destination of the wrong type or size is refused by
// the argument check and nothing is written.
TEST(SignalRules, TheChecksRefuseAWrongDestination) {
  // The source is 2 x 2 throughout, so rows alone decides whether the sizes match. The first four
  // entries have a wrong type at the right size; the last has the right type with 3 rows, and so
  // gets number 4 instead of 3.
  struct Refusal {
    const char *name;
    int code;
    Kgda_PixelType source, destination;
    int32_t rows;
    const char *cause;
  } cases[] = {
      {"Conj f32 into f64", KGDA_OP_SaoConj, KGDA_TYPE_F32, KGDA_TYPE_F64, 2,
       "kgda_SingleCtofOpCheck 3 The data type is not matched between the input and output data"},
      {"Angle c64 into f32", KGDA_OP_SaoAngle, KGDA_TYPE_C64, KGDA_TYPE_F32, 2,
       "kgda_SingleCtofOpCheck 3 The data type is not matched between the input and output data"},
      {"Sinc f32 into f32", KGDA_OP_SaoSinc, KGDA_TYPE_F32, KGDA_TYPE_F32, 2,
       "kgda_SingleItofOpCheck 3 The data type is not matched between the input and output data"},
      {"Rect f64 into s8", KGDA_OP_SaoRect, KGDA_TYPE_F64, KGDA_TYPE_S8, 2,
       "kgda_SingleLogicOpCheck 3 The data type is not matched between the input and output data"},
      {"Step larger u8", KGDA_OP_SaoStep, KGDA_TYPE_F64, KGDA_TYPE_U8, 3,
       "kgda_SingleLogicOpCheck 4 The data size is not matched between the input and output data"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    BaseDataPtr out = Make(c.rows, 2, c.destination, KGDA_RASTER_OBJECT);
    BaseDataPtr in = Make(2, 2, c.source, KGDA_RASTER_OBJECT);
    // 5 is exact in all four destination types and is not a result of these operators for 0.25, so
    // a kernel that ran despite the refusal would be noticed.
    FillAll(out.get(), {5});
    FillAll(in.get(), {0.25});
    Stack destination{out.get()};
    Stack argument{in.get()};
    Args args{argument.get()};
    Slot err;
    kgda_BaseDataStackOperation(c.code, destination.get(), args.get(), &err);
    // The whole chain is compared: the dispatcher's own entry comes first, then the check that
    // refused, with its number and text. A refusal by a different check fails too.
    EXPECT_EQ(Chain(err.get()), std::string("kgda_BaseDataStackOperation 1 <- ") + c.cause);
    // Runs to the destination's own row count, so the third row of the oversized one is covered.
    // Comparing re is enough because these destinations are all real.
    for (int32_t r = 0; r < c.rows; ++r)
      for (int32_t col = 0; col < 2; ++col) EXPECT_EQ(Get(out.get(), r, col).re, 5);
  }
}

}  // namespace
