// The element rules of the single-argument operators, as tables of cases
// from their edge lists, each run over every object type, unmasked, masked
// and (where the types allow) in place, through the tables' accessors.
#include "sao_test_support.h"

#include <limits>
#include <set>

namespace {

using gda_test::Describe;
using gda_test::Make;
using namespace sao_test;

// Rows that list kNaN as the expected value can pass only because the comparison accepts a NaN
// where a NaN is expected. A plain == would reject them, since a NaN is unequal to itself.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// One row says that an element holding `in` must become `out`. The row gives no size or object
// type, because RunCase lays the same pair out on each shape it is handed. Complex rows fill both
// parts of the value, real and then imaginary.
struct RuleCase {
  // Goes into the failure trace, so a failing check names its row.
  const char *name;
  // Holds the accessor function and not the table itself. RunCase makes the call, so building the
  // array runs no kernel library code.
  const Kgda_KernelTable *(*table)(void);
  // Selects the stored width as well as the type. The u1 rows show that a whole byte takes part in
  // the arithmetic: negating the bits of 1 gives 254, incrementing 1 gives 2, and negating 1 gives
  // 255. Width matters for reals too: 16777216 + 1 stays 16777216 in f32 because the sum rounds
  // back, while f64 holds 16777217.
  Kgda_PixelType source;
  // The value is stored in the source type before the kernel sees it, so rounding comes first. For
  // f32, 0.1 becomes 0.1f, and for that reason the Inv and Imag rows build their expected results
  // from static_cast<double>(0.1f) and not from 0.1.
  Value in;
  // Differs from the source for the truth-valued operators (u8), for Inv (f64 or c128), for BitNeg
  // of reals (s32) and for Real and Imag of complex values (f64). Whether the two types agree also
  // decides if RunCase does the in-place run.
  Kgda_PixelType destination;
  // BitNeg of a real truncates toward zero and then complements: 2.9 gives 2 and then -3, while
  // -2.9 gives -2 and then 1. Inputs with no s32 value (3e9, NaN, -inf) must give 2147483647, the
  // complement of -2147483648. For reals Odd is the opposite of Even, so 2.5 and NaN count as odd.
  // For complex values both parts must qualify, so (2, 3) is neither even nor odd. Inv of (3, 4)
  // divides the conjugate by 3*3 + 4*4 = 25.
  Value out;
};

// clang-format off
const RuleCase kRuleCases[] = {
    // Bitwise negation: in the stored width; reals through s32.
    {"BitNeg u8 15", kmsc_AddressOf_kgda_SaoBitNeg, KGDA_TYPE_U8, {15}, KGDA_TYPE_U8, {240}},
    {"BitNeg s8 0", kmsc_AddressOf_kgda_SaoBitNeg, KGDA_TYPE_S8, {0}, KGDA_TYPE_S8, {-1}},
    {"BitNeg u16 0", kmsc_AddressOf_kgda_SaoBitNeg, KGDA_TYPE_U16, {0}, KGDA_TYPE_U16, {65535}},
    {"BitNeg s16 -1", kmsc_AddressOf_kgda_SaoBitNeg, KGDA_TYPE_S16, {-1}, KGDA_TYPE_S16, {0}},
    {"BitNeg u1 1", kmsc_AddressOf_kgda_SaoBitNeg, KGDA_TYPE_U1, {1}, KGDA_TYPE_U1, {254}},
    {"BitNeg u32 0", kmsc_AddressOf_kgda_SaoBitNeg, KGDA_TYPE_U32, {0}, KGDA_TYPE_U32, {4294967295.0}},
    {"BitNeg s32 5", kmsc_AddressOf_kgda_SaoBitNeg, KGDA_TYPE_S32, {5}, KGDA_TYPE_S32, {-6}},
    {"BitNeg f32 2.9", kmsc_AddressOf_kgda_SaoBitNeg, KGDA_TYPE_F32, {2.9}, KGDA_TYPE_S32, {-3}},
    {"BitNeg f32 -2.9", kmsc_AddressOf_kgda_SaoBitNeg, KGDA_TYPE_F32, {-2.9}, KGDA_TYPE_S32, {1}},
    {"BitNeg f64 3e9", kmsc_AddressOf_kgda_SaoBitNeg, KGDA_TYPE_F64, {3.0e9}, KGDA_TYPE_S32, {2147483647}},
    {"BitNeg f64 NaN", kmsc_AddressOf_kgda_SaoBitNeg, KGDA_TYPE_F64, {kNaN}, KGDA_TYPE_S32, {2147483647}},
    {"BitNeg f64 -inf", kmsc_AddressOf_kgda_SaoBitNeg, KGDA_TYPE_F64, {-kInf}, KGDA_TYPE_S32, {2147483647}},
    {"BitNeg f64 -2147483648.9", kmsc_AddressOf_kgda_SaoBitNeg, KGDA_TYPE_F64, {-2147483648.9}, KGDA_TYPE_S32, {2147483647}},
    // Logical negation.
    {"Not f64 -0", kmsc_AddressOf_kgda_SaoNot, KGDA_TYPE_F64, {-0.0}, KGDA_TYPE_U8, {1}},
    {"Not f64 NaN", kmsc_AddressOf_kgda_SaoNot, KGDA_TYPE_F64, {kNaN}, KGDA_TYPE_U8, {0}},
    {"Not c64 (0, 5)", kmsc_AddressOf_kgda_SaoNot, KGDA_TYPE_C64, {0, 5}, KGDA_TYPE_U8, {0}},
    {"Not c64 (0, 0)", kmsc_AddressOf_kgda_SaoNot, KGDA_TYPE_C64, {0, 0}, KGDA_TYPE_U8, {1}},
    {"Not c128 (-0, 0)", kmsc_AddressOf_kgda_SaoNot, KGDA_TYPE_C128, {-0.0, 0}, KGDA_TYPE_U8, {1}},
    {"Not s32 -7", kmsc_AddressOf_kgda_SaoNot, KGDA_TYPE_S32, {-7}, KGDA_TYPE_U8, {0}},
    {"Not u16 0", kmsc_AddressOf_kgda_SaoNot, KGDA_TYPE_U16, {0}, KGDA_TYPE_U8, {1}},
    {"Not u4 3", kmsc_AddressOf_kgda_SaoNot, KGDA_TYPE_U4, {3}, KGDA_TYPE_U8, {0}},
    {"Not s8 -1", kmsc_AddressOf_kgda_SaoNot, KGDA_TYPE_S8, {-1}, KGDA_TYPE_U8, {0}},
    {"Not u8 255", kmsc_AddressOf_kgda_SaoNot, KGDA_TYPE_U8, {255}, KGDA_TYPE_U8, {0}},
    {"Not u1 0", kmsc_AddressOf_kgda_SaoNot, KGDA_TYPE_U1, {0}, KGDA_TYPE_U8, {1}},
    {"Not s16 0", kmsc_AddressOf_kgda_SaoNot, KGDA_TYPE_S16, {0}, KGDA_TYPE_U8, {1}},
    {"Not u32 0", kmsc_AddressOf_kgda_SaoNot, KGDA_TYPE_U32, {0}, KGDA_TYPE_U8, {1}},
    {"Not f32 0", kmsc_AddressOf_kgda_SaoNot, KGDA_TYPE_F32, {0}, KGDA_TYPE_U8, {1}},
    {"Not f32 1e-45", kmsc_AddressOf_kgda_SaoNot, KGDA_TYPE_F32, {1e-45}, KGDA_TYPE_U8, {0}},
    // Parity.
    {"Even s16 -4", kmsc_AddressOf_kgda_SaoEven, KGDA_TYPE_S16, {-4}, KGDA_TYPE_U8, {1}},
    {"Even s16 -3", kmsc_AddressOf_kgda_SaoEven, KGDA_TYPE_S16, {-3}, KGDA_TYPE_U8, {0}},
    {"Even s8 -128", kmsc_AddressOf_kgda_SaoEven, KGDA_TYPE_S8, {-128}, KGDA_TYPE_U8, {1}},
    {"Even u8 6", kmsc_AddressOf_kgda_SaoEven, KGDA_TYPE_U8, {6}, KGDA_TYPE_U8, {1}},
    {"Even u32 4294967295", kmsc_AddressOf_kgda_SaoEven, KGDA_TYPE_U32, {4294967295.0}, KGDA_TYPE_U8, {0}},
    {"Even f32 4", kmsc_AddressOf_kgda_SaoEven, KGDA_TYPE_F32, {4}, KGDA_TYPE_U8, {1}},
    {"Even f32 2.5", kmsc_AddressOf_kgda_SaoEven, KGDA_TYPE_F32, {2.5}, KGDA_TYPE_U8, {0}},
    {"Even f32 -2", kmsc_AddressOf_kgda_SaoEven, KGDA_TYPE_F32, {-2}, KGDA_TYPE_U8, {1}},
    {"Even f32 inf", kmsc_AddressOf_kgda_SaoEven, KGDA_TYPE_F32, {kInf}, KGDA_TYPE_U8, {0}},
    {"Even f32 NaN", kmsc_AddressOf_kgda_SaoEven, KGDA_TYPE_F32, {kNaN}, KGDA_TYPE_U8, {0}},
    {"Even f64 -4", kmsc_AddressOf_kgda_SaoEven, KGDA_TYPE_F64, {-4}, KGDA_TYPE_U8, {1}},
    {"Even c128 (2, 4)", kmsc_AddressOf_kgda_SaoEven, KGDA_TYPE_C128, {2, 4}, KGDA_TYPE_U8, {1}},
    {"Even c128 (2, 3)", kmsc_AddressOf_kgda_SaoEven, KGDA_TYPE_C128, {2, 3}, KGDA_TYPE_U8, {0}},
    {"Odd f64 3", kmsc_AddressOf_kgda_SaoOdd, KGDA_TYPE_F64, {3}, KGDA_TYPE_U8, {1}},
    {"Odd f64 4", kmsc_AddressOf_kgda_SaoOdd, KGDA_TYPE_F64, {4}, KGDA_TYPE_U8, {0}},
    {"Odd f64 2.5", kmsc_AddressOf_kgda_SaoOdd, KGDA_TYPE_F64, {2.5}, KGDA_TYPE_U8, {1}},
    {"Odd f64 NaN", kmsc_AddressOf_kgda_SaoOdd, KGDA_TYPE_F64, {kNaN}, KGDA_TYPE_U8, {1}},
    {"Odd s8 -3", kmsc_AddressOf_kgda_SaoOdd, KGDA_TYPE_S8, {-3}, KGDA_TYPE_U8, {1}},
    {"Odd s32 -2147483648", kmsc_AddressOf_kgda_SaoOdd, KGDA_TYPE_S32, {-2147483648.0}, KGDA_TYPE_U8, {0}},
    {"Odd u2 3", kmsc_AddressOf_kgda_SaoOdd, KGDA_TYPE_U2, {3}, KGDA_TYPE_U8, {1}},
    {"Odd c128 (3, 5)", kmsc_AddressOf_kgda_SaoOdd, KGDA_TYPE_C128, {3, 5}, KGDA_TYPE_U8, {1}},
    {"Odd c128 (2, 3)", kmsc_AddressOf_kgda_SaoOdd, KGDA_TYPE_C128, {2, 3}, KGDA_TYPE_U8, {0}},
    {"Odd c64 (1, 2.5)", kmsc_AddressOf_kgda_SaoOdd, KGDA_TYPE_C64, {1, 2.5}, KGDA_TYPE_U8, {1}},
    {"Even s32 -6", kmsc_AddressOf_kgda_SaoEven, KGDA_TYPE_S32, {-6}, KGDA_TYPE_U8, {1}},
    {"Even u16 7", kmsc_AddressOf_kgda_SaoEven, KGDA_TYPE_U16, {7}, KGDA_TYPE_U8, {0}},
    {"Even u1 0", kmsc_AddressOf_kgda_SaoEven, KGDA_TYPE_U1, {0}, KGDA_TYPE_U8, {1}},
    {"Even c64 (4, -2)", kmsc_AddressOf_kgda_SaoEven, KGDA_TYPE_C64, {4, -2}, KGDA_TYPE_U8, {1}},
    {"Odd u8 255", kmsc_AddressOf_kgda_SaoOdd, KGDA_TYPE_U8, {255}, KGDA_TYPE_U8, {1}},
    {"Odd u16 2", kmsc_AddressOf_kgda_SaoOdd, KGDA_TYPE_U16, {2}, KGDA_TYPE_U8, {0}},
    {"Odd s16 -1", kmsc_AddressOf_kgda_SaoOdd, KGDA_TYPE_S16, {-1}, KGDA_TYPE_U8, {1}},
    {"Odd u32 3", kmsc_AddressOf_kgda_SaoOdd, KGDA_TYPE_U32, {3}, KGDA_TYPE_U8, {1}},
    {"Odd f32 -3", kmsc_AddressOf_kgda_SaoOdd, KGDA_TYPE_F32, {-3}, KGDA_TYPE_U8, {1}},
    {"Odd f32 -0.5", kmsc_AddressOf_kgda_SaoOdd, KGDA_TYPE_F32, {-0.5}, KGDA_TYPE_U8, {1}},
    {"Odd f32 -inf", kmsc_AddressOf_kgda_SaoOdd, KGDA_TYPE_F32, {-kInf}, KGDA_TYPE_U8, {1}},
    // Reciprocal: always floating, nothing trapped.
    {"Inv u8 0", kmsc_AddressOf_kgda_SaoInv, KGDA_TYPE_U8, {0}, KGDA_TYPE_F64, {kInf}},
    {"Inv u8 4", kmsc_AddressOf_kgda_SaoInv, KGDA_TYPE_U8, {4}, KGDA_TYPE_F64, {0.25}},
    {"Inv s8 -2", kmsc_AddressOf_kgda_SaoInv, KGDA_TYPE_S8, {-2}, KGDA_TYPE_F64, {-0.5}},
    {"Inv s16 -4", kmsc_AddressOf_kgda_SaoInv, KGDA_TYPE_S16, {-4}, KGDA_TYPE_F64, {-0.25}},
    {"Inv u16 2", kmsc_AddressOf_kgda_SaoInv, KGDA_TYPE_U16, {2}, KGDA_TYPE_F64, {0.5}},
    {"Inv u32 4294967295", kmsc_AddressOf_kgda_SaoInv, KGDA_TYPE_U32, {4294967295.0}, KGDA_TYPE_F64, {1.0 / 4294967295.0}},
    {"Inv s32 -8", kmsc_AddressOf_kgda_SaoInv, KGDA_TYPE_S32, {-8}, KGDA_TYPE_F64, {-0.125}},
    {"Inv f32 -0", kmsc_AddressOf_kgda_SaoInv, KGDA_TYPE_F32, {-0.0}, KGDA_TYPE_F64, {-kInf}},
    {"Inv f32 0.1", kmsc_AddressOf_kgda_SaoInv, KGDA_TYPE_F32, {0.1}, KGDA_TYPE_F64, {1.0 / static_cast<double>(0.1f)}},
    {"Inv f64 NaN", kmsc_AddressOf_kgda_SaoInv, KGDA_TYPE_F64, {kNaN}, KGDA_TYPE_F64, {kNaN}},
    {"Inv c64 (0, 2)", kmsc_AddressOf_kgda_SaoInv, KGDA_TYPE_C64, {0, 2}, KGDA_TYPE_C128, {0, -0.5}},
    {"Inv c128 (3, 4)", kmsc_AddressOf_kgda_SaoInv, KGDA_TYPE_C128, {3, 4}, KGDA_TYPE_C128, {3.0 / 25, -4.0 / 25}},
    {"Inv c128 (0, 0)", kmsc_AddressOf_kgda_SaoInv, KGDA_TYPE_C128, {0, 0}, KGDA_TYPE_C128, {kNaN, kNaN}},
    // Negation: integers wrap; reals from +0.
    {"Neg u8 5", kmsc_AddressOf_kgda_SaoNeg, KGDA_TYPE_U8, {5}, KGDA_TYPE_U8, {251}},
    {"Neg u1 1", kmsc_AddressOf_kgda_SaoNeg, KGDA_TYPE_U1, {1}, KGDA_TYPE_U1, {255}},
    {"Neg s8 -128", kmsc_AddressOf_kgda_SaoNeg, KGDA_TYPE_S8, {-128}, KGDA_TYPE_S8, {-128}},
    {"Neg u16 1", kmsc_AddressOf_kgda_SaoNeg, KGDA_TYPE_U16, {1}, KGDA_TYPE_U16, {65535}},
    {"Neg s32 -2147483648", kmsc_AddressOf_kgda_SaoNeg, KGDA_TYPE_S32, {-2147483648.0}, KGDA_TYPE_S32, {-2147483648.0}},
    {"Neg u32 1", kmsc_AddressOf_kgda_SaoNeg, KGDA_TYPE_U32, {1}, KGDA_TYPE_U32, {4294967295.0}},
    {"Neg f64 +0", kmsc_AddressOf_kgda_SaoNeg, KGDA_TYPE_F64, {0.0}, KGDA_TYPE_F64, {0.0}},
    {"Neg f64 -0", kmsc_AddressOf_kgda_SaoNeg, KGDA_TYPE_F64, {-0.0}, KGDA_TYPE_F64, {0.0}},
    {"Neg f32 2.5", kmsc_AddressOf_kgda_SaoNeg, KGDA_TYPE_F32, {2.5}, KGDA_TYPE_F32, {-2.5}},
    {"Neg c64 (1, -2)", kmsc_AddressOf_kgda_SaoNeg, KGDA_TYPE_C64, {1, -2}, KGDA_TYPE_C64, {-1, 2}},
    {"Neg c128 (-0, 0)", kmsc_AddressOf_kgda_SaoNeg, KGDA_TYPE_C128, {-0.0, 0}, KGDA_TYPE_C128, {0, 0}},
    {"Neg s16 -32768", kmsc_AddressOf_kgda_SaoNeg, KGDA_TYPE_S16, {-32768}, KGDA_TYPE_S16, {-32768}},
    {"Neg u4 0", kmsc_AddressOf_kgda_SaoNeg, KGDA_TYPE_U4, {0}, KGDA_TYPE_U4, {0}},
    // Increment and decrement.
    {"Inc u8 255", kmsc_AddressOf_kgda_SaoInc, KGDA_TYPE_U8, {255}, KGDA_TYPE_U8, {0}},
    {"Inc u1 1", kmsc_AddressOf_kgda_SaoInc, KGDA_TYPE_U1, {1}, KGDA_TYPE_U1, {2}},
    {"Inc s8 127", kmsc_AddressOf_kgda_SaoInc, KGDA_TYPE_S8, {127}, KGDA_TYPE_S8, {-128}},
    {"Inc s16 32767", kmsc_AddressOf_kgda_SaoInc, KGDA_TYPE_S16, {32767}, KGDA_TYPE_S16, {-32768}},
    {"Inc u32 4294967295", kmsc_AddressOf_kgda_SaoInc, KGDA_TYPE_U32, {4294967295.0}, KGDA_TYPE_U32, {0}},
    {"Inc f32 16777216", kmsc_AddressOf_kgda_SaoInc, KGDA_TYPE_F32, {16777216.0}, KGDA_TYPE_F32, {16777216.0}},
    {"Inc f64 16777216", kmsc_AddressOf_kgda_SaoInc, KGDA_TYPE_F64, {16777216.0}, KGDA_TYPE_F64, {16777217.0}},
    {"Inc c128 (1, 5)", kmsc_AddressOf_kgda_SaoInc, KGDA_TYPE_C128, {1, 5}, KGDA_TYPE_C128, {2, 5}},
    {"Dec u8 0", kmsc_AddressOf_kgda_SaoDec, KGDA_TYPE_U8, {0}, KGDA_TYPE_U8, {255}},
    {"Dec u32 0", kmsc_AddressOf_kgda_SaoDec, KGDA_TYPE_U32, {0}, KGDA_TYPE_U32, {4294967295.0}},
    {"Dec s8 -128", kmsc_AddressOf_kgda_SaoDec, KGDA_TYPE_S8, {-128}, KGDA_TYPE_S8, {127}},
    {"Dec s32 -2147483648", kmsc_AddressOf_kgda_SaoDec, KGDA_TYPE_S32, {-2147483648.0}, KGDA_TYPE_S32, {2147483647}},
    {"Dec c64 (1, 5)", kmsc_AddressOf_kgda_SaoDec, KGDA_TYPE_C64, {1, 5}, KGDA_TYPE_C64, {0, 5}},
    {"Inc u16 65535", kmsc_AddressOf_kgda_SaoInc, KGDA_TYPE_U16, {65535}, KGDA_TYPE_U16, {0}},
    {"Inc s32 2147483647", kmsc_AddressOf_kgda_SaoInc, KGDA_TYPE_S32, {2147483647}, KGDA_TYPE_S32, {-2147483648.0}},
    {"Inc c64 (-1, 2)", kmsc_AddressOf_kgda_SaoInc, KGDA_TYPE_C64, {-1, 2}, KGDA_TYPE_C64, {0, 2}},
    {"Dec u16 0", kmsc_AddressOf_kgda_SaoDec, KGDA_TYPE_U16, {0}, KGDA_TYPE_U16, {65535}},
    {"Dec s16 -32768", kmsc_AddressOf_kgda_SaoDec, KGDA_TYPE_S16, {-32768}, KGDA_TYPE_S16, {32767}},
    {"Dec f32 -16777216", kmsc_AddressOf_kgda_SaoDec, KGDA_TYPE_F32, {-16777216.0}, KGDA_TYPE_F32, {-16777216.0}},
    {"Dec f64 0.5", kmsc_AddressOf_kgda_SaoDec, KGDA_TYPE_F64, {0.5}, KGDA_TYPE_F64, {-0.5}},
    {"Dec c128 (0, -1)", kmsc_AddressOf_kgda_SaoDec, KGDA_TYPE_C128, {0, -1}, KGDA_TYPE_C128, {-1, -1}},
    // Sign.
    {"Sign u16 0", kmsc_AddressOf_kgda_SaoSign, KGDA_TYPE_U16, {0}, KGDA_TYPE_U16, {0}},
    {"Sign u16 7", kmsc_AddressOf_kgda_SaoSign, KGDA_TYPE_U16, {7}, KGDA_TYPE_U16, {1}},
    {"Sign u32 4294967295", kmsc_AddressOf_kgda_SaoSign, KGDA_TYPE_U32, {4294967295.0}, KGDA_TYPE_U32, {1}},
    {"Sign s8 -5", kmsc_AddressOf_kgda_SaoSign, KGDA_TYPE_S8, {-5}, KGDA_TYPE_S8, {-1}},
    {"Sign s32 -2147483648", kmsc_AddressOf_kgda_SaoSign, KGDA_TYPE_S32, {-2147483648.0}, KGDA_TYPE_S32, {-1}},
    {"Sign s16 9", kmsc_AddressOf_kgda_SaoSign, KGDA_TYPE_S16, {9}, KGDA_TYPE_S16, {1}},
    {"Sign f32 -0", kmsc_AddressOf_kgda_SaoSign, KGDA_TYPE_F32, {-0.0}, KGDA_TYPE_F32, {0.0}},
    {"Sign f64 NaN", kmsc_AddressOf_kgda_SaoSign, KGDA_TYPE_F64, {kNaN}, KGDA_TYPE_F64, {0.0}},
    {"Sign f64 -3.5", kmsc_AddressOf_kgda_SaoSign, KGDA_TYPE_F64, {-3.5}, KGDA_TYPE_F64, {-1}},
    {"Sign c64 (-2, 0)", kmsc_AddressOf_kgda_SaoSign, KGDA_TYPE_C64, {-2, 0}, KGDA_TYPE_C64, {-1, 0}},
    {"Sign c128 (NaN, 5)", kmsc_AddressOf_kgda_SaoSign, KGDA_TYPE_C128, {kNaN, 5}, KGDA_TYPE_C128, {0, 1}},
    {"Sign u8 200", kmsc_AddressOf_kgda_SaoSign, KGDA_TYPE_U8, {200}, KGDA_TYPE_U8, {1}},
    {"Sign u2 0", kmsc_AddressOf_kgda_SaoSign, KGDA_TYPE_U2, {0}, KGDA_TYPE_U2, {0}},
    {"Sign f32 inf", kmsc_AddressOf_kgda_SaoSign, KGDA_TYPE_F32, {kInf}, KGDA_TYPE_F32, {1}},
    // Fill (the argument filled throughout here), copy and complex parts.
    {"Fill s16 -3", kmsc_AddressOf_kgda_SaoFill, KGDA_TYPE_S16, {-3}, KGDA_TYPE_S16, {-3}},
    {"Fill c64 (1, -2)", kmsc_AddressOf_kgda_SaoFill, KGDA_TYPE_C64, {1, -2}, KGDA_TYPE_C64, {1, -2}},
    {"Fill f64 -0", kmsc_AddressOf_kgda_SaoFill, KGDA_TYPE_F64, {-0.0}, KGDA_TYPE_F64, {-0.0}},
    {"Copy c128 (1, -2)", kmsc_AddressOf_kgda_SaoCopy, KGDA_TYPE_C128, {1, -2}, KGDA_TYPE_C128, {1, -2}},
    {"Copy s8 -7", kmsc_AddressOf_kgda_SaoCopy, KGDA_TYPE_S8, {-7}, KGDA_TYPE_S8, {-7}},
    {"Copy f32 -0", kmsc_AddressOf_kgda_SaoCopy, KGDA_TYPE_F32, {-0.0}, KGDA_TYPE_F32, {-0.0}},
    {"Copy u32 4294967295", kmsc_AddressOf_kgda_SaoCopy, KGDA_TYPE_U32, {4294967295.0}, KGDA_TYPE_U32, {4294967295.0}},
    {"Fill u1 1", kmsc_AddressOf_kgda_SaoFill, KGDA_TYPE_U1, {1}, KGDA_TYPE_U1, {1}},
    {"Fill s8 -100", kmsc_AddressOf_kgda_SaoFill, KGDA_TYPE_S8, {-100}, KGDA_TYPE_S8, {-100}},
    {"Fill u32 4294967295", kmsc_AddressOf_kgda_SaoFill, KGDA_TYPE_U32, {4294967295.0}, KGDA_TYPE_U32, {4294967295.0}},
    {"Fill f32 NaN", kmsc_AddressOf_kgda_SaoFill, KGDA_TYPE_F32, {kNaN}, KGDA_TYPE_F32, {kNaN}},
    {"Fill c128 (NaN, -0)", kmsc_AddressOf_kgda_SaoFill, KGDA_TYPE_C128, {kNaN, -0.0}, KGDA_TYPE_C128, {kNaN, -0.0}},
    {"Copy u4 15", kmsc_AddressOf_kgda_SaoCopy, KGDA_TYPE_U4, {15}, KGDA_TYPE_U4, {15}},
    {"Copy u16 65535", kmsc_AddressOf_kgda_SaoCopy, KGDA_TYPE_U16, {65535}, KGDA_TYPE_U16, {65535}},
    {"Copy s32 -2147483648", kmsc_AddressOf_kgda_SaoCopy, KGDA_TYPE_S32, {-2147483648.0}, KGDA_TYPE_S32, {-2147483648.0}},
    {"Copy f64 -1e300", kmsc_AddressOf_kgda_SaoCopy, KGDA_TYPE_F64, {-1e300}, KGDA_TYPE_F64, {-1e300}},
    {"Copy c64 (1, -0)", kmsc_AddressOf_kgda_SaoCopy, KGDA_TYPE_C64, {1, -0.0}, KGDA_TYPE_C64, {1, -0.0}},
    {"Real u8 200", kmsc_AddressOf_kgda_SaoReal, KGDA_TYPE_U8, {200}, KGDA_TYPE_U8, {200}},
    {"Real s8 -1", kmsc_AddressOf_kgda_SaoReal, KGDA_TYPE_S8, {-1}, KGDA_TYPE_S8, {-1}},
    {"Real u32 4294967295", kmsc_AddressOf_kgda_SaoReal, KGDA_TYPE_U32, {4294967295.0}, KGDA_TYPE_U32, {4294967295.0}},
    {"Real f64 -0", kmsc_AddressOf_kgda_SaoReal, KGDA_TYPE_F64, {-0.0}, KGDA_TYPE_F64, {-0.0}},
    {"Imag s8 -3", kmsc_AddressOf_kgda_SaoImag, KGDA_TYPE_S8, {-3}, KGDA_TYPE_S8, {0}},
    {"Imag u16 5", kmsc_AddressOf_kgda_SaoImag, KGDA_TYPE_U16, {5}, KGDA_TYPE_U16, {0}},
    {"Imag u32 5", kmsc_AddressOf_kgda_SaoImag, KGDA_TYPE_U32, {5}, KGDA_TYPE_U32, {0}},
    {"Imag f64 -1", kmsc_AddressOf_kgda_SaoImag, KGDA_TYPE_F64, {-1}, KGDA_TYPE_F64, {0.0}},
    {"Real c64 (1.5, -2.5)", kmsc_AddressOf_kgda_SaoReal, KGDA_TYPE_C64, {1.5, -2.5}, KGDA_TYPE_F64, {1.5}},
    {"Real c128 (-0, 1)", kmsc_AddressOf_kgda_SaoReal, KGDA_TYPE_C128, {-0.0, 1}, KGDA_TYPE_F64, {-0.0}},
    {"Real s16 -7", kmsc_AddressOf_kgda_SaoReal, KGDA_TYPE_S16, {-7}, KGDA_TYPE_S16, {-7}},
    {"Real f32 NaN", kmsc_AddressOf_kgda_SaoReal, KGDA_TYPE_F32, {kNaN}, KGDA_TYPE_F32, {kNaN}},
    {"Imag c128 (1.5, -2.5)", kmsc_AddressOf_kgda_SaoImag, KGDA_TYPE_C128, {1.5, -2.5}, KGDA_TYPE_F64, {-2.5}},
    {"Imag c64 (1, 0.1)", kmsc_AddressOf_kgda_SaoImag, KGDA_TYPE_C64, {1, 0.1}, KGDA_TYPE_F64, {static_cast<double>(0.1f)}},
    {"Imag u8 200", kmsc_AddressOf_kgda_SaoImag, KGDA_TYPE_U8, {200}, KGDA_TYPE_U8, {0}},
    {"Imag f32 NaN", kmsc_AddressOf_kgda_SaoImag, KGDA_TYPE_F32, {kNaN}, KGDA_TYPE_F32, {0.0}},
    {"Imag s32 -5", kmsc_AddressOf_kgda_SaoImag, KGDA_TYPE_S32, {-5}, KGDA_TYPE_S32, {0}},
};
// clang-format on

// What a destination holds before the kernel runs.
Value Before(Kgda_PixelType type) { return Marker(type, 77, 99); }

// Runs one case on one shape: unmasked, masked (every other element), and
// in place when source and destination types agree.
void RunCase(const RuleCase &c, const ShapeCase &s) {
  // Fetched once for the three modes. The choice of a kernel within the table is made again for
  // each mode, from that mode's stacks and arguments.
  const Kgda_KernelTable *table = c.table();
  // Mode 0 is the plain run, 1 adds the mask and 2 works in place. Masking and working in place
  // are not combined.
  for (int mode = 0; mode < 3; ++mode) {
    const bool masked = mode == 1, inPlace = mode == 2;
    // Working in place needs one type for reading and writing. Not on f64 produces u8 and so gets
    // two runs, while Not on u8 gets all three.
    if (inPlace && c.source != c.destination) continue;
    // Lasts until the end of this loop pass and adds the mode to the row and shape names already
    // traced by the caller.
    SCOPED_TRACE(masked ? "masked" : inPlace ? "in place" : "unmasked");
    // Built anew for each mode, so a result left by the previous mode cannot pass for this one's.
    // The destination starts from the Before marker, which makes an element the kernel skipped
    // stand out from one it wrote.
    ShapedRun run(s, c.destination, Before(c.destination), c.source, c.in, masked, inPlace);
    const BaseDataPtr &out = run.out;
    Stack &destination = run.destination;
    Args &args = run.args;
    // A fresh slot for each mode, so an error found below belongs to this call alone.
    Slot err;
    // KernelFor only picks the function. The second pair of parentheses runs it on the same
    // destination and arguments that were used to pick it.
    KernelFor(table, destination.get(), args.get())(destination.get(), args.get(), &err);
    // Inside a helper, a failed ASSERT returns from the helper only. The remaining modes of this
    // shape are skipped, but the calling test goes on with the next shape.
    ASSERT_FALSE(err) << Describe(err);
    // Takes the expected result and the earlier marker together: selected elements are held to the
    // first, and those the mask leaves out to the second.
    ExpectWrittenWhereSelected(out.get(), masked, c.out, Before(c.destination));
  }
}

// Crosses each row with each shape, and RunCase then adds up to three modes. The two nested traces
// tell which combination failed, and a failure in one does not stop the others.
TEST(SaoRules, EveryCaseOnEveryObjectType) {
  for (const RuleCase &c : kRuleCases) {
    SCOPED_TRACE(c.name);
    for (const ShapeCase &s : kShapes) {
      SCOPED_TRACE(s.name);
      // A new row in kRuleCases or a new shape in kShapes is picked up here without further code.
      // A new row must therefore hold on all the listed shapes.
      RunCase(c, s);
    }
  }
}

// ---- Fill ----

TEST(SaoFill, OneValueFillsTheDestinationWhateverTheArgumentsShape) {
  // The test writes nothing into this raster itself. The check below expects 0 in the unselected
  // elements, so it depends on Make handing out zeroed data.
  BaseDataPtr out = Make(100, 100, KGDA_TYPE_S16, KGDA_RASTER_OBJECT);
  // One element set against a destination of 10000, so the fill cannot pair elements by position.
  BaseDataPtr value = Make(1, 1, KGDA_TYPE_S16, KGDA_SCALAR_OBJECT);
  BaseDataPtr mask = Make(100, 100, KGDA_TYPE_U8, KGDA_RASTER_OBJECT);
  Put(value.get(), 0, 0, {-3});
  // The two mask bytes differ on purpose: 1 and 255 must both select, so the rule is "non-zero",
  // not "equal to 1" or "all bits set".
  Put(mask.get(), 42, 17, {1});
  // This is the very last element, so a loop that stops one row or column short is caught.
  Put(mask.get(), 99, 99, {255});
  Stack destination{out.get()};
  Stack argument{value.get()};
  Args masked{argument.get()};
  // The arguments get a plain pointer to the mask, which the local `mask` must keep alive until
  // the kernel has returned.
  masked.get()->mask = mask.get();
  Slot err;
  // The masked run has to come before the unmasked one. Once the whole raster holds -3, a write
  // outside the mask could no longer be seen.
  KernelFor(kmsc_AddressOf_kgda_SaoFill(), destination.get(), masked.get())(destination.get(), masked.get(), &err);
  ASSERT_FALSE(err) << Describe(err);
  for (int32_t r = 0; r < 100; ++r)
    for (int32_t c = 0; c < 100; ++c) {
      // Exactly two of the 10000 elements may change, and the others must still read 0.
      const bool selected = (r == 42 && c == 17) || (r == 99 && c == 99);
      ASSERT_EQ(Get(out.get(), r, c).re, selected ? -3 : 0) << r << ", " << c;
    }
  // New arguments without a mask, over the same destination. The 9998 elements still at 0 must now
  // become -3 as well.
  Args args{argument.get()};
  KernelFor(kmsc_AddressOf_kgda_SaoFill(), destination.get(), args.get())(destination.get(), args.get(), &err);
  ASSERT_FALSE(err) << Describe(err);
  for (int32_t r = 0; r < 100; ++r)
    for (int32_t c = 0; c < 100; ++c) ASSERT_EQ(Get(out.get(), r, c).re, -3) << r << ", " << c;
}

TEST(SaoFill, EachLayerTakesElementZeroOfItsArgumentLayer) {
  BaseDataPtr out[3] = {Make(2, 2, KGDA_TYPE_F32, KGDA_RASTER_OBJECT), Make(2, 2, KGDA_TYPE_F32, KGDA_RASTER_OBJECT),
                        Make(2, 2, KGDA_TYPE_F32, KGDA_RASTER_OBJECT)};
  // Two rows by three columns against a 2 x 2 destination: a fill takes a single value from each
  // argument layer, so the shapes need not agree.
  BaseDataPtr in[3] = {Make(2, 3, KGDA_TYPE_F32, KGDA_RASTER_OBJECT), Make(2, 3, KGDA_TYPE_F32, KGDA_RASTER_OBJECT),
                       Make(2, 3, KGDA_TYPE_F32, KGDA_RASTER_OBJECT)};
  for (int i = 0; i < 3; ++i) {
    // A decoy for each element, then the real value at (0, 0). For layer 1 that is 101 everywhere
    // except 2.5 in front, so a kernel reading any other element gives a number far from the
    // expected one. The order matters, because FillAll would overwrite the value set by Put.
    FillAll(in[i].get(), {100.0 + i});
    Put(in[i].get(), 0, 0, {1.5 + i});
  }
  Stack destination{out[0].get(), out[1].get(), out[2].get()};
  Stack three{in[0].get(), in[1].get(), in[2].get()};
  // Holds the third layer and not the first, so its value 3.5 differs from the 1.5 and 2.5 that
  // the three-layer case leaves in the first two destination layers.
  Stack one{in[2].get()};
  struct {
    const char *name;
    Kgda_BaseDataStack *argument;
    // The expected value for each destination layer, in stack order.
    double values[3];
  } cases[] = {{"three layers", three.get(), {1.5, 2.5, 3.5}}, {"one layer", one.get(), {3.5, 3.5, 3.5}}};
  // The cases share the destination and run in order. Destination layer 2 already holds 3.5 when
  // the one-layer case starts, so it is layers 0 and 1 that show the single argument layer being
  // reused.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Args args{c.argument};
    Slot err;
    KernelFor(kmsc_AddressOf_kgda_SaoFill(), destination.get(), args.get())(destination.get(), args.get(), &err);
    ASSERT_FALSE(err) << Describe(err);
    for (int i = 0; i < 3; ++i)
      for (int32_t r = 0; r < 2; ++r)
        for (int32_t col = 0; col < 2; ++col) EXPECT_EQ(Get(out[i].get(), r, col).re, c.values[i]);
  }
}

// ---- Bits ----

TEST(SaoCopyAndFill, MoveNaNPayloadsBitForBit) {
  // Describes an element by its raw bytes, because number comparison cannot tell one NaN from
  // another.
  struct Case {
    const char *name;
    Kgda_PixelType type;
    uint64_t bits[2];  // the element's bytes, low word first
    // How many bytes of `bits` are copied in and compared. For the 4-byte type only the start of
    // the first word is used, which is its low half on a little-endian machine.
    int size;
  };
  // Several of these are signalling NaNs, which floating-point handling may turn quiet: 0x7f800001
  // would come back as 0x7fc00001. Such a change shows up only in the bits, so the kernels must
  // move the elements without computing on them.
  const Case cases[] = {{"f32 signalling NaN", KGDA_TYPE_F32, {0x7f800001u, 0}, 4},
                        {"f64 NaN payload", KGDA_TYPE_F64, {0xfff0000000000123u, 0}, 8},
                        {"c64 NaN parts", KGDA_TYPE_C64, {0x7fa000017f800002u, 0}, 8},
                        {"c128 NaN parts", KGDA_TYPE_C128, {0x7ff0000000000001u, 0xfff8000000000abcu}, 16}};
  for (const Case &c : cases) {
    // Both operators can share one expected result, because all input elements hold the same bits.
    // Filling from element zero and copying one by one then give the same raster.
    for (auto accessor : {kmsc_AddressOf_kgda_SaoCopy, kmsc_AddressOf_kgda_SaoFill}) {
      for (bool masked : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + (accessor == kmsc_AddressOf_kgda_SaoCopy ? " copy" : " fill") +
                     (masked ? " masked" : ""));
        BaseDataPtr out = Make(2, 5, c.type, KGDA_RASTER_OBJECT);
        BaseDataPtr in = Make(2, 5, c.type, KGDA_RASTER_OBJECT);
        BaseDataPtr mask = Make(2, 5, KGDA_TYPE_U8, KGDA_RASTER_OBJECT);
        for (int32_t r = 0; r < 2; ++r)
          for (int32_t col = 0; col < 5; ++col) {
            // Written with memcpy and not Put, so that the pattern reaches the element without
            // passing through a number that might alter it.
            std::memcpy(gda_test::At(in.get(), r, col), c.bits, c.size);
            // All elements are selected, so the masked run must write them all. What it adds is
            // the masked code path, not a different result.
            Put(mask.get(), r, col, {1});
          }
        Stack destination{out.get()};
        Stack argument{in.get()};
        Args args{argument.get()};
        // The mask is prepared in both runs but attached only here, so the unmasked run sees none.
        if (masked) args.get()->mask = mask.get();
        Slot err;
        KernelFor(accessor(), destination.get(), args.get())(destination.get(), args.get(), &err);
        ASSERT_FALSE(err) << Describe(err);
        for (int32_t r = 0; r < 2; ++r)
          for (int32_t col = 0; col < 5; ++col)
            EXPECT_EQ(std::memcmp(gda_test::At(out.get(), r, col), c.bits, c.size), 0) << r << ", " << col;
      }
    }
  }
}

// ---- Strings ----

class SaoText : public ::testing::Test {
 protected:
  // Gives a readable string for comparing contents. A NULL text reads as "(null)", which the copy
  // test relies on.
  static std::string Text(const Kgda_BaseData *b, int32_t r, int32_t c) { return gda_test::TextAt(b, r, c); }
  // Reads the stored pointer itself. The tests use it to tell equal texts from shared storage,
  // which Text cannot show.
  static Ktxt_TChar *Pointer(const Kgda_BaseData *b, int32_t r, int32_t c) {
    return gda_test::Get<Ktxt_TChar *>(b, r, c);
  }
  // Replaces the text an element owns. The element must hold NULL or a heap text at that point,
  // since the old pointer is freed. A null `ascii` leaves the element NULL.
  static void SetText(Kgda_BaseData *b, int32_t r, int32_t c, const char *ascii) {
    // Must come before the store below, which overwrites the only pointer to the old text.
    kmsc_HeapFree(Pointer(b, r, c));
    gda_test::Put<Ktxt_TChar *>(b, r, c, ascii ? gda_test::HeapText(ascii) : nullptr);
  }
};

// Each string element owns its text, so a fill has to allocate one copy per element and cannot
// hand out the argument's pointer.
TEST_F(SaoText, FillGivesEveryElementItsOwnCopy) {
  BaseDataPtr out = Make(2, 3, KGDA_TYPE_STRING, KGDA_RASTER_OBJECT);
  BaseDataPtr value = Make(1, 1, KGDA_TYPE_STRING, KGDA_SCALAR_OBJECT);
  // One element starts with a text longer than the new one. It must end up as exactly "abc", with
  // nothing left of the old contents.
  SetText(out.get(), 1, 1, "a much longer text than abc");
  SetText(value.get(), 0, 0, "abc");
  Stack destination{out.get()};
  Stack argument{value.get()};
  Args args{argument.get()};
  Slot err;
  KernelFor(kmsc_AddressOf_kgda_SaoFill(), destination.get(), args.get())(destination.get(), args.get(), &err);
  ASSERT_FALSE(err) << Describe(err);
  // Starts with the argument's own pointer, so an element that borrowed it is caught in the same
  // way as two elements sharing a copy.
  std::set<Ktxt_TChar *> storage{Pointer(value.get(), 0, 0)};
  for (int32_t r = 0; r < 2; ++r)
    for (int32_t c = 0; c < 3; ++c) {
      EXPECT_EQ(Text(out.get(), r, c), "abc");
      // insert reports false for a pointer already in the set. With six elements and the argument,
      // seven distinct pointers are needed to pass.
      EXPECT_TRUE(storage.insert(Pointer(out.get(), r, c)).second) << r << ", " << c << " shares its storage";
    }
  // A NULL text empties every element (their texts are freed).
  SetText(value.get(), 0, 0, nullptr);
  // The elements still hold "abc" from the first fill, so finding NULL afterwards shows that this
  // run emptied them.
  KernelFor(kmsc_AddressOf_kgda_SaoFill(), destination.get(), args.get())(destination.get(), args.get(), &err);
  ASSERT_FALSE(err) << Describe(err);
  for (int32_t r = 0; r < 2; ++r)
    for (int32_t c = 0; c < 3; ++c) EXPECT_EQ(Pointer(out.get(), r, c), nullptr);
}

TEST_F(SaoText, CopyGivesEqualTextsInSeparateStorageAndKeepsUnselectedOnes) {
  BaseDataPtr out = Make(2, 2, KGDA_TYPE_STRING, KGDA_MATRIX_OBJECT);
  BaseDataPtr in = Make(2, 2, KGDA_TYPE_STRING, KGDA_MATRIX_OBJECT);
  BaseDataPtr mask = Make(2, 2, KGDA_TYPE_U8, KGDA_MATRIX_OBJECT);
  // The NULL entry at (0, 1) covers a source element without a text, next to three that have one.
  const char *texts[2][2] = {{"one", nullptr}, {"three", "four"}};
  for (int32_t r = 0; r < 2; ++r)
    for (int32_t c = 0; c < 2; ++c) {
      SetText(in.get(), r, c, texts[r][c]);
      // Gives each destination element a text of its own, so both keeping it and replacing it can
      // be observed.
      SetText(out.get(), r, c, "old");
    }
  // Selects only the element whose source is "three". The other three must keep "old".
  Put(mask.get(), 1, 0, {1});
  Stack destination{out.get()};
  Stack argument{in.get()};
  Args masked{argument.get()};
  masked.get()->mask = mask.get();
  Slot err;
  // Taken before the run. Comparing the pointer afterwards asks for more than an equal text: the
  // unselected element must still hold the very same storage.
  Ktxt_TChar *kept = Pointer(out.get(), 0, 0);
  KernelFor(kmsc_AddressOf_kgda_SaoCopy(), destination.get(), masked.get())(destination.get(), masked.get(), &err);
  ASSERT_FALSE(err) << Describe(err);
  EXPECT_EQ(Text(out.get(), 1, 0), "three");
  // Equal text alone would also be true of a shared pointer, and then changing one element through
  // SetText would free the text of the other.
  EXPECT_NE(Pointer(out.get(), 1, 0), Pointer(in.get(), 1, 0));
  EXPECT_EQ(Pointer(out.get(), 0, 0), kept);
  // The source here is NULL. Since the element is not selected, it must keep its text and not be
  // emptied.
  EXPECT_EQ(Text(out.get(), 0, 1), "old");
  Args args{argument.get()};
  // The same destination again, now without a mask: "old" and the earlier "three" must both give
  // way to new copies, and (0, 1) must become NULL.
  KernelFor(kmsc_AddressOf_kgda_SaoCopy(), destination.get(), args.get())(destination.get(), args.get(), &err);
  ASSERT_FALSE(err) << Describe(err);
  for (int32_t r = 0; r < 2; ++r)
    for (int32_t c = 0; c < 2; ++c) {
      SCOPED_TRACE(std::to_string(r) + ", " + std::to_string(c));
      EXPECT_EQ(Text(out.get(), r, c), texts[r][c] ? texts[r][c] : "(null)");
      // Where the source is NULL both pointers are NULL and therefore equal, so separate storage
      // is asked for only where there is a text.
      if (texts[r][c]) {
        EXPECT_NE(Pointer(out.get(), r, c), Pointer(in.get(), r, c));
      }
    }
  // A copy that cannot be allocated leaves the element NULL.
  SetText(out.get(), 0, 0, "x");
  kmsc_HeapFailAfter(1);  // the kernel's pointer array, then the first text
  KernelFor(kmsc_AddressOf_kgda_SaoCopy(), destination.get(), args.get())(destination.get(), args.get(), &err);
  // Turned off before the checks, so that they and any later allocation work normally again.
  kmsc_HeapFailAfter(-1);
  // The failed text allocation is not reported as an error. The NULL element checked next is the
  // only sign of it.
  ASSERT_FALSE(err) << Describe(err);
  EXPECT_EQ(Pointer(out.get(), 0, 0), nullptr);
  // One failed text must not cost the others: the last element still reads "four".
  EXPECT_EQ(Text(out.get(), 1, 1), "four");
}

// Strings have no real or imaginary part, so both operators must answer with an error and leave
// the destination alone.
TEST_F(SaoText, RealAndImagOfTextsAnswerNoOperation) {
  BaseDataPtr out = Make(1, 2, KGDA_TYPE_STRING, KGDA_RASTER_OBJECT);
  BaseDataPtr in = Make(1, 2, KGDA_TYPE_STRING, KGDA_RASTER_OBJECT);
  SetText(in.get(), 0, 0, "abc");
  Stack destination{out.get()};
  Stack argument{in.get()};
  Args args{argument.get()};
  for (auto accessor : {kmsc_AddressOf_kgda_SaoReal, kmsc_AddressOf_kgda_SaoImag}) {
    // A new slot for each operator, so the message from Real cannot satisfy the check for Imag.
    Slot err;
    KernelFor(accessor(), destination.get(), args.get())(destination.get(), args.get(), &err);
    EXPECT_EQ(Describe(err), "kgda_NoOperation 1 no operation on this data");
    // The input at this position is "abc", so a NULL here shows that nothing was copied before the
    // refusal.
    EXPECT_EQ(Pointer(out.get(), 0, 0), nullptr);
  }
}

// ---- The reduction ----

struct AnyCase {
  const char *name;
  // The pixel type of the argument layers. The destination is a single u8 element in all cases.
  Kgda_PixelType type;
  // The test passes on at most the first two layers and reads six values from each, so a case
  // needs one or two layers with six values apiece.
  std::vector<std::vector<Value>> layers;  // each layer a 2 x 3 raster, row by row
  // Either empty or six bytes in the same row order as the layers. Any non-zero byte selects its
  // pixel; one case uses 9.
  std::vector<double> mask;                // empty: no mask
  // The result is 0 or 1, not a count and not the pixel found: a layer holding 3 still gives 1.
  double expected;
};

// A complex pixel counts as non-zero only when both parts are: (0, 5) and (3, 0) give 0, while (1,
// 5) gives 1. A NaN counts as non-zero and -0 as zero. "no layer" means that no layer has a
// non-zero pixel; its stack does hold two layers.
const AnyCase kAnyCases[] = {
    {"zeros", KGDA_TYPE_S16, {{{0}, {0}, {0}, {0}, {0}, {0}}}, {}, 0},
    {"one non-zero pixel", KGDA_TYPE_U32, {{{0}, {0}, {0}, {0}, {0}, {1}}}, {}, 1},
    {"u1 one", KGDA_TYPE_U1, {{{0}, {1}, {0}, {0}, {0}, {0}}}, {}, 1},
    {"f32 NaN", KGDA_TYPE_F32, {{{0}, {kNaN}, {0}, {-0.0}, {0}, {0}}}, {}, 1},
    {"f64 -0 only", KGDA_TYPE_F64, {{{-0.0}, {0}, {0}, {-0.0}, {0}, {0}}}, {}, 0},
    {"c64 (0, 5) counts as zero", KGDA_TYPE_C64, {{{0, 5}, {0}, {3, 0}, {0}, {0}, {0}}}, {}, 0},
    {"c128 (1, 5)", KGDA_TYPE_C128, {{{0}, {0}, {0}, {0}, {1, 5}, {0}}}, {}, 1},
    {"non-zero under a zero mask byte", KGDA_TYPE_S8, {{{0}, {0}, {-1}, {0}, {0}, {0}}}, {1, 1, 0, 1, 1, 1}, 0},
    {"non-zero under a set mask byte", KGDA_TYPE_S8, {{{0}, {0}, {-1}, {0}, {0}, {0}}}, {0, 0, 9, 0, 0, 0}, 1},
    // Several layers: any layer holding a non-zero pixel sets the byte.
    {"first of two layers", KGDA_TYPE_U8, {{{0}, {2}, {0}, {0}, {0}, {0}}, {{0}, {0}, {0}, {0}, {0}, {0}}}, {}, 1},
    {"last of two layers", KGDA_TYPE_U8, {{{0}, {0}, {0}, {0}, {0}, {0}}, {{0}, {0}, {0}, {0}, {0}, {3}}}, {}, 1},
    {"no layer", KGDA_TYPE_U8, {{{0}, {0}, {0}, {0}, {0}, {0}}, {{0}, {0}, {0}, {0}, {0}, {0}}}, {}, 0},
};

TEST(SaoNotAllZero, TellsWhetherAnySelectedPixelOfAnyLayerIsNonZero) {
  for (const AnyCase &c : kAnyCases) {
    SCOPED_TRACE(c.name);
    BaseDataPtr out = Make(1, 1, KGDA_TYPE_U8, KGDA_SCALAR_OBJECT);
    // Neither 0 nor 1, so both results have to be written by the kernel and cannot be left over.
    Put(out.get(), 0, 0, {5});
    std::vector<BaseDataPtr> layers;
    for (const auto &values : c.layers) {
      layers.push_back(Make(2, 3, c.type, KGDA_RASTER_OBJECT));
      // Turns the running index into row and column: i = 5 gives row 1, column 2, the last pixel.
      for (int i = 0; i < 6; ++i) Put(layers.back().get(), i / 3, i % 3, values[i]);
    }
    BaseDataPtr mask = Make(2, 3, KGDA_TYPE_U8, KGDA_RASTER_OBJECT);
    // Does nothing for a case without a mask, since its list is empty.
    for (size_t i = 0; i < c.mask.size(); ++i)
      Put(mask.get(), static_cast<int32_t>(i / 3), static_cast<int32_t>(i % 3), {c.mask[i]});
    Stack destination{out.get()};
    // Both stacks are built in each case and only one is used. The conditional keeps layers[1]
    // from being read when there is a single layer.
    Stack argument{layers[0].get(), layers.size() > 1 ? layers[1].get() : layers[0].get()};
    Stack single{layers[0].get()};
    Args args{layers.size() > 1 ? argument.get() : single.get()};
    // A mask of zeros would deselect all pixels, so a case without a mask must leave the pointer
    // unset and not pass the blank raster.
    if (!c.mask.empty()) args.get()->mask = mask.get();
    Slot err;
    // Takes the kernel straight from the table instead of through KernelFor. The column is the
    // pixel type of the argument, not the u8 of the destination.
    kmsc_AddressOf_kgda_SaoNotAllZero()->rows[KGDA_SCALAR_OBJECT][c.type].kernel(destination.get(), args.get(), &err);
    ASSERT_FALSE(err) << Describe(err);
    EXPECT_EQ(Get(out.get(), 0, 0).re, c.expected);
  }
}

TEST(SaoNotAllZero, EmptyLayersLeaveZeroAndFailuresStillClearTheByte) {
  BaseDataPtr out = Make(1, 1, KGDA_TYPE_U8, KGDA_SCALAR_OBJECT);
  // Handed to Make as the data of a layer with no rows. The 7 is a trap: a kernel that read a
  // pixel in spite of the zero size would answer 1.
  uint8_t none[1] = {7};
  BaseDataPtr empty = Make(0, 3, KGDA_TYPE_U8, KGDA_RASTER_OBJECT, none);
  Stack destination{out.get()};
  Stack argument{empty.get()};
  Args args{argument.get()};
  // Looked up once, before any allocation is made to fail, and used for the four calls below.
  const Kgda_KernelFunction kernel = kmsc_AddressOf_kgda_SaoNotAllZero()->rows[KGDA_RASTER_OBJECT][KGDA_TYPE_U8].kernel;
  Slot err;
  Put(out.get(), 0, 0, {5});
  kernel(destination.get(), args.get(), &err);
  EXPECT_FALSE(err) << Describe(err);
  // The 5 set before the call must have become 0: a layer without pixels has no non-zero one, and
  // that is a result, not an error.
  EXPECT_EQ(Get(out.get(), 0, 0).re, 0);
  // No memory, or no argument stack: "Out of memory", the byte 0.
  Put(out.get(), 0, 0, {5});
  // With 0 the very first allocation fails, whereas the copy test passes 1 to let one succeed. It
  // is turned off again right after the call, before the error is described.
  kmsc_HeapFailAfter(0);
  kernel(destination.get(), args.get(), &err);
  kmsc_HeapFailAfter(-1);
  EXPECT_EQ(Describe(err), "kgda_SaoNotAllZero 5 Out of memory");
  // The byte is cleared even though the call failed, so a caller that looks only at the byte finds
  // 0 and not an old value.
  EXPECT_EQ(Get(out.get(), 0, 0).re, 0);
  Put(out.get(), 0, 0, {5});
  // Arguments with no stack set at all. The kernel must report this case with the same code and
  // text as a failed allocation.
  Args noStacks{};
  kernel(destination.get(), noStacks.get(), &err);
  EXPECT_EQ(Describe(err), "kgda_SaoNotAllZero 5 Out of memory");
  EXPECT_EQ(Get(out.get(), 0, 0).re, 0);
  // A mask that does not cover an argument layer is refused.
  BaseDataPtr layer = Make(2, 3, KGDA_TYPE_U8, KGDA_RASTER_OBJECT);
  // One column narrower than the 2 x 3 layer, so the pixels of column 2 have no mask byte. The
  // call must end in error 4 and not read past the mask.
  BaseDataPtr mask = Make(2, 2, KGDA_TYPE_U8, KGDA_RASTER_OBJECT);
  Stack full{layer.get()};
  Args shortMask{full.get()};
  shortMask.get()->mask = mask.get();
  kernel(destination.get(), shortMask.get(), &err);
  EXPECT_EQ(Describe(err), "kgda_SaoNotAllZero 4 The data size is not matched between the input and output data");
}

}  // namespace
