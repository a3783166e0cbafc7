// The mathematical functions element by element, through the dispatcher by
// operator code: each family's edge cases as one table, the complex members
// against std::complex and their inverse identities, the log-gamma series.
#include "func_test_support.h"

#include <complex>
#include <vector>

namespace {

using namespace func_test;

// Sends single values through the dispatcher by operator code and holds the results against
// expected numbers. A Case names the operator, the source and destination types, the input, the
// wanted value and how closely it must match; rel counts only under Match::Rel. RunCases passes
// each one to RunByCode and compares both parts of the result. The complex functions are also run
// over Grid() through RunComplex, against std::complex or back through the forward function, and
// the log-gamma series is called directly. Wanted values follow the kernels' own arithmetic, even
// where that differs from the exact mathematical result.
struct Case {
  const char *name;
  int32_t code;
  Kgda_PixelType source;
  Value in;
  Kgda_PixelType destination;
  Value want;
  Match match;
  double rel = 1e-9;
};

void RunCases(const std::vector<Case> &cases) {
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Value got = RunByCode(c.code, c.source, c.in, c.destination);
    // Real and imaginary parts are held to the same match, so a real result must also read back
    // the wanted imaginary part. The check does not stop the loop, so one run shows all the cases
    // that fail.
    EXPECT_TRUE(NumberMatches(got.re, c.want.re, c.match, c.rel) && NumberMatches(got.im, c.want.im, c.match, c.rel))
        << "got " << Full(got) << ", want " << Full(c.want);
  }
}

constexpr auto U8 = KGDA_TYPE_U8, S8 = KGDA_TYPE_S8, U16 = KGDA_TYPE_U16, S16 = KGDA_TYPE_S16, U32 = KGDA_TYPE_U32,
               S32 = KGDA_TYPE_S32, F32 = KGDA_TYPE_F32, F64 = KGDA_TYPE_F64, C64 = KGDA_TYPE_C64,
               C128 = KGDA_TYPE_C128;

TEST(FuncValues, TrigonometricAndHyperbolic) {
  // Read as signed, the u32 value 4294967295 would be -1 and give the sine of the next case. The
  // cosine of complex zero has the imaginary part -sin(0) * sinh(0), which is -0, and an exact
  // match tells that from +0. Atan has its poles at +i and -i, and the two are expected to differ:
  // an infinite imaginary part at the first, NaN in both parts at the second.
  RunCases({
      {"Sin u32 max is read unsigned",
       KGDA_OP_FuncSin,
       U32,
       {4294967295.0},
       F64,
       {std::sin(4294967295.0)},
       Match::Ulp4},
      {"Sin s32 -1", KGDA_OP_FuncSin, S32, {-1}, F64, {std::sin(-1.0)}, Match::Ulp4},
      {"Cos s16 -3", KGDA_OP_FuncCos, S16, {-3}, F64, {std::cos(-3.0)}, Match::Ulp4},
      {"Tan f32 0.25", KGDA_OP_FuncTan, F32, {0.25}, F64, {std::tan(0.25)}, Match::Ulp4},
      {"Asin u8 2 is NaN", KGDA_OP_FuncAsin, U8, {2}, F64, {kNaN}, Match::Exact},
      {"Acos f64 -1.5 is NaN", KGDA_OP_FuncAcos, F64, {-1.5}, F64, {kNaN}, Match::Exact},
      {"Atan s8 -128", KGDA_OP_FuncAtan, S8, {-128}, F64, {std::atan(-128.0)}, Match::Ulp4},
      {"Sinh f64 1000", KGDA_OP_FuncSinh, F64, {1000}, F64, {kInf}, Match::Exact},
      {"Sinh f64 -1000", KGDA_OP_FuncSinh, F64, {-1000}, F64, {-kInf}, Match::Exact},
      {"Cosh u16 1000", KGDA_OP_FuncCosh, U16, {1000}, F64, {kInf}, Match::Exact},
      {"Tanh f64 NaN", KGDA_OP_FuncTanh, F64, {kNaN}, F64, {kNaN}, Match::Exact},
      // The imaginary part of a real asin is -ln|u + iw| with |u + iw| = 1
      // only up to rounding (u = sqrt(1 - a^2) squared back need not give
      // 1 - a^2): a residue of either sign (+5.6e-17 here, -0 for 0.25), so
      // the case checks its size and not its sign.
      {"Asin c64 0.5", KGDA_OP_FuncAsin, C64, {0.5, 0}, C128, {std::asin(0.5), 0}, Match::Ulp4},
      {"Tan c128 0.5", KGDA_OP_FuncTan, C128, {0.5, 0}, C128, {std::tan(0.5), 0}, Match::Ulp4},
      {"Sin c128 (0, 0)", KGDA_OP_FuncSin, C128, {0, 0}, C128, {0, 0}, Match::Exact},
      {"Cos c128 (0, 0)", KGDA_OP_FuncCos, C128, {0, 0}, C128, {1, -0.0}, Match::Exact},
      {"Atan +i", KGDA_OP_FuncAtan, C128, {0, 1}, C128, {0, kInf}, Match::Exact},
      {"Atan -i", KGDA_OP_FuncAtan, C128, {0, -1}, C128, {kNaN, kNaN}, Match::Exact},
  });
}

// Mirroring the input at the real axis must mirror the result. The point lies off the real axis,
// so no branch cut is involved.
TEST(FuncValues, InverseSineOfConjugatesIsConjugate) {
  const Value up = RunByCode(KGDA_OP_FuncAsin, C128, {0.5, 0.5}, C128);
  const Value down = RunByCode(KGDA_OP_FuncAsin, C128, {0.5, -0.5}, C128);
  EXPECT_LE(UlpDistance(up.re, down.re), 4u) << Full(up) << " " << Full(down);
  EXPECT_LE(UlpDistance(up.im, -down.im), 4u) << Full(up) << " " << Full(down);
  // The two comparisons above would also hold if both imaginary parts were 0 or had the wrong
  // sign; this one fixes the sign.
  EXPECT_GT(up.im, 0);
}

TEST(FuncValues, LogarithmsExponentialSquareRootAndInverseHyperbolic) {
  // The real asinh cases follow ln(x + sqrt(x * x + 1)). At -1e8 the 1 is lost in 1e16, the sum is
  // 0 and the logarithm -infinity; at -1e7 a few digits survive and give -16.8054, where the exact
  // value is about -16.8112. For the complex log10, ln 100 times 0.434294481903, twelve digits of
  // 1 / ln 10, is 1.9999999999988 and not 2. The real log10 of 1000 is exactly 3. Rewriting either
  // formula more accurately would change these results.
  RunCases({
      {"Log u8 0", KGDA_OP_FuncLog, U8, {0}, F64, {-kInf}, Match::Exact},
      {"Log10 u8 0", KGDA_OP_FuncLog10, U8, {0}, F64, {-kInf}, Match::Exact},
      {"Sqrt u8 0", KGDA_OP_FuncSqrt, U8, {0}, F64, {0}, Match::Exact},
      {"Exp u8 0", KGDA_OP_FuncExp, U8, {0}, F64, {1}, Match::Exact},
      {"Asinh u8 0", KGDA_OP_FuncAsinh, U8, {0}, F64, {0}, Match::Exact},
      {"Acosh u8 0", KGDA_OP_FuncAcosh, U8, {0}, F64, {kNaN}, Match::Exact},
      {"Acosh f64 1", KGDA_OP_FuncAcosh, F64, {1}, F64, {0}, Match::Exact},
      {"Acosh s16 2", KGDA_OP_FuncAcosh, S16, {2}, F64, {1.3169578969248166}, Match::Ulp4},
      {"Acosh f64 0.5", KGDA_OP_FuncAcosh, F64, {0.5}, F64, {kNaN}, Match::Exact},
      {"Acosh s8 -1", KGDA_OP_FuncAcosh, S8, {-1}, F64, {kNaN}, Match::Exact},
      {"Acosh s32 -2", KGDA_OP_FuncAcosh, S32, {-2}, F64, {kNaN}, Match::Exact},
      {"Log s8 -1", KGDA_OP_FuncLog, S8, {-1}, F64, {kNaN}, Match::Exact},
      {"Log10 s8 -1", KGDA_OP_FuncLog10, S8, {-1}, F64, {kNaN}, Match::Exact},
      {"Sqrt s8 -1", KGDA_OP_FuncSqrt, S8, {-1}, F64, {kNaN}, Match::Exact},
      {"Exp s8 -1", KGDA_OP_FuncExp, S8, {-1}, F64, {0.36787944117144233}, Match::Ulp4},
      {"Log10 u16 1000", KGDA_OP_FuncLog10, U16, {1000}, F64, {3}, Match::Exact},
      {"Sqrt u32 max is read unsigned",
       KGDA_OP_FuncSqrt,
       U32,
       {4294967295.0},
       F64,
       {std::sqrt(4294967295.0)},
       Match::Exact},
      {"Asinh f64 -1e8 loses every digit", KGDA_OP_FuncAsinh, F64, {-1e8}, F64, {-kInf}, Match::Exact},
      {"Asinh f64 -1e7 keeps its cancellation", KGDA_OP_FuncAsinh, F64, {-1e7}, F64, {-16.8054}, Match::Rel, 1e-5},
      {"Asinh f64 1", KGDA_OP_FuncAsinh, F64, {1}, F64, {std::asinh(1.0)}, Match::Ulp4},
      {"Exp f64 1000", KGDA_OP_FuncExp, F64, {1000}, F64, {kInf}, Match::Exact},
      {"Exp f64 -1000", KGDA_OP_FuncExp, F64, {-1000}, F64, {0}, Match::Exact},
      {"Sqrt c64 (3, -4)", KGDA_OP_FuncSqrt, C64, {3, -4}, C128, {2, -1}, Match::Exact},
      {"Sqrt c128 (3, 4)", KGDA_OP_FuncSqrt, C128, {3, 4}, C128, {2, 1}, Match::Exact},
      {"Sqrt c128 (-4, 0)", KGDA_OP_FuncSqrt, C128, {-4, 0}, C128, {0, 2}, Match::Exact},
      {"Log c128 (-1, 0)", KGDA_OP_FuncLog, C128, {-1, 0}, C128, {0, M_PI}, Match::Exact},
      {"Log c128 (0, 0)", KGDA_OP_FuncLog, C128, {0, 0}, C128, {-kInf, 0}, Match::Exact},
      {"Log10 c128 (100, 0) uses the twelve-digit constant",
       KGDA_OP_FuncLog10,
       C128,
       {100, 0},
       C128,
       {1.9999999999988, 0},
       Match::Rel,
       1e-13},
      {"Log10 c128 (-1, 0)", KGDA_OP_FuncLog10, C128, {-1, 0}, C128, {0, 1.3643763538}, Match::Rel, 1e-10},
      {"Exp c128 (0, pi)", KGDA_OP_FuncExp, C128, {0, M_PI}, C128, {-1, 1.2246467991473532e-16}, Match::Ulp4},
      {"Asinh c128 (0, 2)", KGDA_OP_FuncAsinh, C128, {0, 2}, C128, {1.3169578969, 1.5707963268}, Match::Rel, 1e-10},
      {"Asinh c128 (1, -1)", KGDA_OP_FuncAsinh, C128, {1, -1}, C128, {1.0612750619, -0.6662394325}, Match::Rel, 1e-10},
      {"Acosh c128 (-2, 0)", KGDA_OP_FuncAcosh, C128, {-2, 0}, C128, {-1.3169578969, 3.1415926536}, Match::Rel, 1e-10},
  });
  // The twelve-digit constant: a power of ten is not a whole number.
  EXPECT_NE(RunByCode(KGDA_OP_FuncLog10, C128, {100, 0}, C128).re, 2.0);
  // The library's inverse hyperbolic sine differs where the sum cancels.
  EXPECT_GT(std::fabs(RunByCode(KGDA_OP_FuncAsinh, F64, {-1e7}, F64).re - std::asinh(-1e7)), 1e-3);
}

TEST(FuncValues, Rounding) {
  // One input and what each of the four functions makes of it as f64.
  struct Row {
    double x;
    double ceil, floor, round, trunc;
  };
  // Round behaves as floor(x + 0.5), so -2.5 goes up to -2. The sum is itself rounded:
  // 0.49999999999999994 + 0.5 becomes 1, and 4503599627370497 + 0.5 becomes 4503599627370498.
  // Trunc behaves as if it went through a signed 32-bit integer: 1e10, the infinities and NaN all
  // end as -2147483648, while -2147483648.9 still truncates into the range. It also turns -0.5
  // into +0, since an integer has no negative zero.
  const Row rows[] = {
      {2.5, 3, 2, 3, 2},
      {-2.5, -2, -3, -2, -2},
      {-2.6, -2, -3, -3, -2},
      {0.5, 1, 0, 1, 0},
      {-0.5, std::ceil(-0.5), -1, 0, 0},
      {0.49999999999999994, 1, 0, 1, 0},
      {4503599627370497.0, 4503599627370497.0, 4503599627370497.0, 4503599627370498.0, -2147483648.0},
      {2147483647.9, 2147483648.0, 2147483647, 2147483648.0, 2147483647},
      {2147483648.0, 2147483648.0, 2147483648.0, 2147483648.0, -2147483648.0},
      {-2147483649.0, -2147483649.0, -2147483649.0, -2147483649.0, -2147483648.0},
      {-2147483648.9, -2147483648.0, -2147483649.0, -2147483649.0, -2147483648.0},
      {1e10, 1e10, 1e10, 1e10, -2147483648.0},
      {kInf, kInf, kInf, kInf, -2147483648.0},
      {-kInf, -kInf, -kInf, -kInf, -2147483648.0},
      {kNaN, kNaN, kNaN, kNaN, -2147483648.0},
  };
  std::vector<Case> cases;
  // Four cases share one row, so the case name tells only the function; the printed values show
  // which input failed.
  for (const Row &r : rows) {
    cases.push_back({"Ceil f64", KGDA_OP_FuncCeil, F64, {r.x}, F64, {r.ceil}, Match::Exact});
    cases.push_back({"Floor f64", KGDA_OP_FuncFloor, F64, {r.x}, F64, {r.floor}, Match::Exact});
    cases.push_back({"Round f64", KGDA_OP_FuncRound, F64, {r.x}, F64, {r.round}, Match::Exact});
    cases.push_back({"Trunc f64", KGDA_OP_FuncTrunc, F64, {r.x}, F64, {r.trunc}, Match::Exact});
  }
  // Complex values are rounded part by part, each by the rule for a real number: (NaN, -0.5) under
  // Trunc gives -2147483648 and +0. The f32 cases show that trunc has the same 32-bit limit there,
  // as 3e9 is beyond it.
  const Case more[] = {
      {"Ceil c64 (1.5, -1.5)", KGDA_OP_FuncCeil, C64, {1.5, -1.5}, C64, {2, -1}, Match::Exact},
      {"Floor c64 (1.5, -1.5)", KGDA_OP_FuncFloor, C64, {1.5, -1.5}, C64, {1, -2}, Match::Exact},
      {"Round c64 (1.5, -1.5)", KGDA_OP_FuncRound, C64, {1.5, -1.5}, C64, {2, -1}, Match::Exact},
      {"Trunc c64 (1.5, -1.5)", KGDA_OP_FuncTrunc, C64, {1.5, -1.5}, C64, {1, -1}, Match::Exact},
      {"Trunc c128 (NaN, -0.5)", KGDA_OP_FuncTrunc, C128, {kNaN, -0.5}, C128, {-2147483648.0, 0}, Match::Exact},
      {"Round f32 2.5", KGDA_OP_FuncRound, F32, {2.5}, F32, {3}, Match::Exact},
      {"Trunc f32 -0.75 is +0", KGDA_OP_FuncTrunc, F32, {-0.75}, F32, {0}, Match::Exact},
      {"Trunc f32 3e9", KGDA_OP_FuncTrunc, F32, {3e9}, F32, {-2147483648.0}, Match::Exact},
  };
  cases.insert(cases.end(), std::begin(more), std::end(more));
  // Integers must come back unchanged in their own type, up to the ends of their ranges. For f32
  // the value 16777215 is the hard one: in float arithmetic 16777215 + 0.5 would round to
  // 16777216, so Round has to form its sum in a wider type.
  for (int32_t code : {KGDA_OP_FuncCeil, KGDA_OP_FuncFloor, KGDA_OP_FuncRound, KGDA_OP_FuncTrunc}) {
    cases.push_back({"f32 16777215 stays", code, F32, {16777215.0}, F32, {16777215.0}, Match::Exact});
    cases.push_back({"u8 200 stays", code, U8, {200}, U8, {200}, Match::Exact});
    cases.push_back({"s8 -128 stays", code, S8, {-128}, S8, {-128}, Match::Exact});
    cases.push_back({"s16 -5 stays", code, S16, {-5}, S16, {-5}, Match::Exact});
    cases.push_back({"u16 65535 stays", code, U16, {65535}, U16, {65535}, Match::Exact});
    cases.push_back({"u32 max stays", code, U32, {4294967295.0}, U32, {4294967295.0}, Match::Exact});
    cases.push_back({"s32 min stays", code, S32, {-2147483648.0}, S32, {-2147483648.0}, Match::Exact});
  }
  RunCases(cases);
}

TEST(FuncValues, FactorialGammaAndAbsoluteValue) {
  // Integer factorials are expected to be accurate up to 34; from 35 on Stirling's formula is
  // used, about 0.24 percent too low at 35, and from 171 on the result is infinite. Negative
  // integers come back as they are. Floating-point sources use gamma(x + 1) through the log-gamma
  // series. Gamma as the exponential of a logarithm cannot give a negative value: it is NaN at
  // -0.5, -4.5 and -10.5, where the true gamma is negative, but 2.3632718 at -1.5. The smallest
  // s8, s16 and s32 have no positive counterpart, so Abs leaves them alone.
  RunCases({
      {"Fact u8 0", KGDA_OP_FuncFact, U8, {0}, F64, {1}, Match::Exact},
      {"Fact u8 1", KGDA_OP_FuncFact, U8, {1}, F64, {1}, Match::Exact},
      {"Fact u8 2", KGDA_OP_FuncFact, U8, {2}, F64, {2}, Match::Exact},
      {"Fact u8 5", KGDA_OP_FuncFact, U8, {5}, F64, {120}, Match::Exact},
      {"Fact s16 20", KGDA_OP_FuncFact, S16, {20}, F64, {2432902008176640000.0}, Match::Exact},
      {"Fact u8 34", KGDA_OP_FuncFact, U8, {34}, F64, {2.9523279903960414e38}, Match::Ulp4},
      {"Fact u8 35 by Stirling", KGDA_OP_FuncFact, U8, {35}, F64, {1.0308575164474e40}, Match::Rel, 1e-12},
      {"Fact u8 170", KGDA_OP_FuncFact, U8, {170}, F64, {7.2538589e306}, Match::Rel, 1e-7},
      {"Fact u8 171", KGDA_OP_FuncFact, U8, {171}, F64, {kInf}, Match::Exact},
      {"Fact u16 171", KGDA_OP_FuncFact, U16, {171}, F64, {kInf}, Match::Exact},
      {"Fact u16 65535", KGDA_OP_FuncFact, U16, {65535}, F64, {kInf}, Match::Exact},
      {"Fact u32 max", KGDA_OP_FuncFact, U32, {4294967295.0}, F64, {kInf}, Match::Exact},
      {"Fact s8 -3", KGDA_OP_FuncFact, S8, {-3}, F64, {-3}, Match::Exact},
      {"Fact s32 min", KGDA_OP_FuncFact, S32, {-2147483648.0}, F64, {-2147483648.0}, Match::Exact},
      {"Fact f64 0.5", KGDA_OP_FuncFact, F64, {0.5}, F64, {0.8862269}, Match::Rel, 1e-7},
      {"Fact f64 0", KGDA_OP_FuncFact, F64, {0}, F64, {1.0000000004}, Match::Rel, 1e-10},
      {"Fact f64 -1", KGDA_OP_FuncFact, F64, {-1}, F64, {kInf}, Match::Exact},
      {"Fact c128 1 + i", KGDA_OP_FuncFact, C128, {1, 1}, C128, {0.6529655, 0.3430658}, Match::Rel, 1e-6},
      {"Fact c64 -1", KGDA_OP_FuncFact, C64, {-1, 0}, C128, {kNaN, kNaN}, Match::Exact},
      {"Gamma u8 0", KGDA_OP_FuncGamma, U8, {0}, F64, {kInf}, Match::Exact},
      {"Gamma u8 5", KGDA_OP_FuncGamma, U8, {5}, F64, {24.00000004}, Match::Rel, 1e-9},
      {"Gamma f64 -0.5", KGDA_OP_FuncGamma, F64, {-0.5}, F64, {kNaN}, Match::Exact},
      {"Gamma f64 -1.5", KGDA_OP_FuncGamma, F64, {-1.5}, F64, {2.3632718}, Match::Rel, 1e-7},
      {"Gamma f64 -4.5", KGDA_OP_FuncGamma, F64, {-4.5}, F64, {kNaN}, Match::Exact},
      {"Gamma f32 -10.5", KGDA_OP_FuncGamma, F32, {-10.5}, F64, {kNaN}, Match::Exact},
      {"Gamma c128 (2, 0)", KGDA_OP_FuncGamma, C128, {2, 0}, C128, {1, 0}, Match::Rel, 1e-8},
      {"Abs s8 -128 stays", KGDA_OP_FuncAbs, S8, {-128}, S8, {-128}, Match::Exact},
      {"Abs s8 -127", KGDA_OP_FuncAbs, S8, {-127}, S8, {127}, Match::Exact},
      {"Abs s16 -32768 stays", KGDA_OP_FuncAbs, S16, {-32768}, S16, {-32768}, Match::Exact},
      {"Abs s32 min stays", KGDA_OP_FuncAbs, S32, {-2147483648.0}, S32, {-2147483648.0}, Match::Exact},
      {"Abs s32 -5", KGDA_OP_FuncAbs, S32, {-5}, S32, {5}, Match::Exact},
      {"Abs u32 3000000000", KGDA_OP_FuncAbs, U32, {3000000000.0}, U32, {3000000000.0}, Match::Exact},
      {"Abs u8 200", KGDA_OP_FuncAbs, U8, {200}, U8, {200}, Match::Exact},
      {"Abs f32 -0", KGDA_OP_FuncAbs, F32, {-0.0}, F32, {0}, Match::Exact},
      {"Abs f64 -inf", KGDA_OP_FuncAbs, F64, {-kInf}, F64, {kInf}, Match::Exact},
      {"Abs c64 3 + 4i", KGDA_OP_FuncAbs, C64, {3, 4}, F64, {5}, Match::Exact},
      {"Abs c128 3 - 4i", KGDA_OP_FuncAbs, C128, {3, -4}, F64, {5}, Match::Exact},
      {"Abs c128 1e200 (1 + i)", KGDA_OP_FuncAbs, C128, {1e200, 1e200}, F64, {std::hypot(1e200, 1e200)}, Match::Exact},
  });
  // Stirling's formula, not 35!.
  EXPECT_NE(RunByCode(KGDA_OP_FuncFact, U8, {35}, F64).re, 1.0333147966386e40);
  // A u8 0 gives exactly 1, but the f64 0 goes through the series and keeps its small error, about
  // 4e-10.
  EXPECT_NE(RunByCode(KGDA_OP_FuncFact, F64, {0}, F64).re, 1.0);
  // A NaN stays a NaN under the absolute value.
  EXPECT_TRUE(std::isnan(RunByCode(KGDA_OP_FuncAbs, F64, {kNaN}, F64).re));
}

// Calls the real and complex series directly, without dispatcher or tables. Both write the
// logarithm of gamma through their first argument, so r and c are reused from one call to the
// next.
TEST(FuncValues, TheLogGammaSeries) {
  double r = 0;
  kgda_Dgamma(&r, 1);
  // Gamma(1) and Gamma(2) are both 1, so the exact logarithm is 0. What is left is the error of
  // the series, and the narrow band of 0.2e-10 holds it to its present size; a more accurate
  // series would fail here too.
  EXPECT_NEAR(r, 3.7e-10, 0.2e-10);
  kgda_Dgamma(&r, 2);
  EXPECT_NEAR(r, 8.1e-10, 0.2e-10);
  kgda_Dgamma(&r, -1.5);
  // Gamma(-1.5) is 2.3632718, whose logarithm is 0.8600470.
  EXPECT_NEAR(r, 0.8600470, 1e-7);
  kgda_Dgamma(&r, 0);
  // Zero is a pole of gamma and must give +infinity, not NaN.
  EXPECT_EQ(r, kInf);
  kgda_Dgamma(&r, 6);
  // Gamma(6) is 5!, that is 120.
  EXPECT_NEAR(r, std::log(120.0), 1e-8);
  // On the positive real axis the complex series is the real one.
  for (double a : {0.25, 1.0, 3.5, 10.0, 100.0}) {
    SCOPED_TRACE(a);
    Kgda_Complex128 c{};
    kgda_Cgamma(&c, Kgda_Complex128{a, 0});
    kgda_Dgamma(&r, a);
    // The bound is relative for large logarithms and absolute for small ones. At 100 the logarithm
    // is about 359, which allows 3.6e-10; at 1 it is almost 0, and 1e-12 applies.
    EXPECT_NEAR(c.re, r, 1e-12 * std::max(1.0, std::fabs(r)));
    EXPECT_EQ(c.im, 0);
  }
  // ln Gamma(1 + i): modulus and argument of 0.4980157 - 0.1549498i.
  Kgda_Complex128 c{};
  kgda_Cgamma(&c, Kgda_Complex128{1, 1});
  // The real part of a complex logarithm is the logarithm of the modulus, the imaginary part the
  // argument. The reference gamma value has seven digits, so 1e-6 is as close as the comparison
  // can sensibly be.
  EXPECT_NEAR(c.re, std::log(std::hypot(0.4980157, -0.1549498)), 1e-6);
  EXPECT_NEAR(c.im, std::atan2(-0.1549498, 0.4980157), 1e-6);
}

// The complex members on a grid away from the branch cuts.
std::vector<std::complex<double>> Grid() {
  // Four real parts times three imaginary parts make 12 points. None of them has a zero part,
  // which keeps the grid off both axes, where the cuts of these functions lie, while all four
  // quadrants are still visited.
  std::vector<std::complex<double>> grid;
  for (double a : {-1.3, -0.4, 0.3, 1.1})
    for (double b : {-0.9, 0.2, 1.4}) grid.emplace_back(a, b);
  return grid;
}

// Carries a std::complex number through the dispatcher and back, with c128 on both sides so that
// no precision is lost on the way.
std::complex<double> RunComplex(int32_t code, std::complex<double> z) {
  const Value v = RunByCode(code, C128, {z.real(), z.imag()}, C128);
  return {v.re, v.im};
}

TEST(FuncValues, ComplexMembersAgreeWithStdComplex) {
  using Z = std::complex<double>;
  // The lambdas capture nothing and so convert to plain function pointers, which also picks the
  // overload of each std function.
  struct Ref {
    const char *name;
    int32_t code;
    Z (*f)(const Z &);
  };
  // Holds functions that are expected to choose the same branch as the library. Acosh is not among
  // them: at -2 it gives the real part -1.317, while std::acosh never returns a negative one.
  // Log10 is missing too, since its shortened constant alone puts it further off than the bound
  // below allows.
  const Ref refs[] = {
      {"sin", KGDA_OP_FuncSin, [](const Z &z) { return std::sin(z); }},
      {"cos", KGDA_OP_FuncCos, [](const Z &z) { return std::cos(z); }},
      {"tan", KGDA_OP_FuncTan, [](const Z &z) { return std::tan(z); }},
      {"sinh", KGDA_OP_FuncSinh, [](const Z &z) { return std::sinh(z); }},
      {"cosh", KGDA_OP_FuncCosh, [](const Z &z) { return std::cosh(z); }},
      {"tanh", KGDA_OP_FuncTanh, [](const Z &z) { return std::tanh(z); }},
      {"exp", KGDA_OP_FuncExp, [](const Z &z) { return std::exp(z); }},
      {"log", KGDA_OP_FuncLog, [](const Z &z) { return std::log(z); }},
      {"sqrt", KGDA_OP_FuncSqrt, [](const Z &z) { return std::sqrt(z); }},
      {"asinh", KGDA_OP_FuncAsinh, [](const Z &z) { return std::asinh(z); }},
  };
  constexpr double kEps = std::numeric_limits<double>::epsilon();
  for (const Ref &ref : refs) {
    for (const Z &z : Grid()) {
      SCOPED_TRACE(std::string(ref.name) + " " + Full({z.real(), z.imag()}));
      const Z got = RunComplex(ref.code, z);
      const Z want = ref.f(z);
      // The distance is measured in the complex plane against the size of the wanted value. A part
      // much smaller than the other may therefore be off by more than 8 units of its own
      // precision.
      EXPECT_LE(std::abs(got - want), 8 * kEps * std::abs(want))
          << Full({got.real(), got.imag()}) << " vs " << Full({want.real(), want.imag()});
    }
  }
}

TEST(FuncValues, ComplexInverseFunctionsSatisfyTheirIdentities) {
  using Z = std::complex<double>;
  struct Inverse {
    const char *name;
    int32_t code;
    Z (*forward)(const Z &);
  };
  // Each result is put back through the forward function and must return to the input. This holds
  // on any branch: cosh(-w) equals cosh(w), so an acosh of either sign passes, and the branch
  // itself is fixed only by the single cases further up.
  const Inverse inverses[] = {
      {"asin", KGDA_OP_FuncAsin, [](const Z &w) { return std::sin(w); }},
      {"acos", KGDA_OP_FuncAcos, [](const Z &w) { return std::cos(w); }},
      {"atan", KGDA_OP_FuncAtan, [](const Z &w) { return std::tan(w); }},
      {"acosh", KGDA_OP_FuncAcosh, [](const Z &w) { return std::cosh(w); }},
  };
  for (const Inverse &inv : inverses) {
    std::vector<Z> points = Grid();
    points.emplace_back(1, -1);  // cos w = 1 - i
    for (const Z &z : points) {
      SCOPED_TRACE(std::string(inv.name) + " " + Full({z.real(), z.imag()}));
      const Z w = RunComplex(inv.code, z);
      // Allows 1e-13 absolute for inputs of modulus up to 1 and relative beyond that; for 1.1 +
      // 1.4i, of modulus 1.78, the bound is 1.78e-13.
      EXPECT_LE(std::abs(inv.forward(w) - z), 1e-13 * std::max(1.0, std::abs(z)))
          << "w = " << Full({w.real(), w.imag()});
    }
  }
}

}  // namespace
