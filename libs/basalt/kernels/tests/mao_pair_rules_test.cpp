// The two-operand operators' results by member, each case through
// kgda_BaseDataStackFunction and, with two operands, through the dispatcher:
// bit patterns across signedness, truncating real bitwise members and the
// fold of the integer ones, truth of wide integers, NaN, -0 and complex
// parts, every relation with NaN and signed zeros, strings, powers, the
// circle and square boundaries, distances and complex forming.
#include "mao_pair_test_support.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace {

using namespace mao_pair_test;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(MaoPairRules, BitwiseOnStoredBitsAndRealTruncations) {
  // Signedness changes only how a result reads: 0x0F ^ 0xFF is 240 in u8 and -16 in s8. Reals are
  // truncated toward zero to 32-bit signed integers first: 5.9 and 3.2 become 5 and 3, and 5 & 3 =
  // 1. NaN, infinities and values that do not fit after truncation become -2147483648, so
  // 3000000000 | 1 gives -2147483647. 2147483647.9 still fits, since its fraction is dropped
  // first.
  const Case cases[] = {
      {"MaoBitAnd", KGDA_TYPE_U8, {{0xF0}, {0x3C}}, {0x30}},
      {"MaoBitXor", KGDA_TYPE_S8, {{0x0F}, {-1}}, {-16}},
      {"MaoBitXor", KGDA_TYPE_U8, {{0x0F}, {0xFF}}, {240}},
      {"MaoBitOr", KGDA_TYPE_U4, {{5}, {10}}, {15}},
      {"MaoBitAnd", KGDA_TYPE_U16, {{0xFF00}, {0x0FF0}}, {0x0F00}},
      {"MaoBitAnd", KGDA_TYPE_S16, {{-256}, {0x0FF0}}, {0x0F00}},
      {"MaoBitXor", KGDA_TYPE_U16, {{65535}, {1}}, {65534}},
      {"MaoBitXor", KGDA_TYPE_S16, {{-1}, {1}}, {-2}},
      {"MaoBitAnd", KGDA_TYPE_S32, {{-1}, {255}}, {255}},
      {"MaoBitOr", KGDA_TYPE_U32, {{4294967040.0}, {255}}, {4294967295.0}},
      {"MaoBitOr", KGDA_TYPE_S32, {{-256}, {255}}, {-1}},
      {"MaoBitAnd", KGDA_TYPE_F64, {{5.9}, {3.2}}, {1}},
      {"MaoBitAnd", KGDA_TYPE_F64, {{-1.5}, {3}}, {3}},
      {"MaoBitOr", KGDA_TYPE_F64, {{3000000000.0}, {1}}, {-2147483647}},
      {"MaoBitXor", KGDA_TYPE_F64, {{kNaN}, {0}}, {-2147483648.0}},
      {"MaoBitOr", KGDA_TYPE_F64, {{-kInf}, {0}}, {-2147483648.0}},
      {"MaoBitOr", KGDA_TYPE_F64, {{2147483647.9}, {0}}, {2147483647}},
      {"MaoBitOr", KGDA_TYPE_F64, {{-2147483648.9}, {0}}, {-2147483648.0}},
      {"MaoBitAnd", KGDA_TYPE_F32, {{7.99f}, {6}}, {6}},
      {"MaoBitXor", KGDA_TYPE_F32, {{-0.5}, {3}}, {3}},
      // Folds: integers combine all three, reals only arguments 0 and 1.
      {"MaoBitOr", KGDA_TYPE_U8, {{1}, {2}, {4}}, {7}},
      {"MaoBitXor", KGDA_TYPE_S32, {{1}, {3}, {6}}, {4}},
      {"MaoBitOr", KGDA_TYPE_F32, {{1}, {2}, {4}}, {3}},
      {"MaoBitAnd", KGDA_TYPE_F64, {{7}, {3}, {0}}, {3}},
  };
  for (const Case &c : cases) Check(c);
}

TEST(MaoPairRules, LogicalTruthOfWideIntegersRealsAndComplexParts) {
  // 256 and 65536 have a zero low byte, so a truth test on part of the element would fail here.
  // NaN counts as true and -0 as false. Complex operands are paired part by part and one true pair
  // is enough: (1, 0) and (0, 1) give 0 although neither is zero, while (1, 2) and (3, 0) give 1
  // through their real parts.
  const Case cases[] = {
      {"MaoAnd", KGDA_TYPE_U16, {{256}, {1}}, {1}},
      {"MaoAnd", KGDA_TYPE_S16, {{-32768}, {1}}, {1}},
      {"MaoAnd", KGDA_TYPE_U32, {{65536}, {4294967295.0}}, {1}},
      {"MaoAnd", KGDA_TYPE_S8, {{-128}, {0}}, {0}},
      {"MaoOr", KGDA_TYPE_U8, {{0}, {0}}, {0}},
      {"MaoOr", KGDA_TYPE_S32, {{0}, {-2147483648.0}}, {1}},
      {"MaoAnd", KGDA_TYPE_F64, {{-0.0}, {5}}, {0}},
      {"MaoOr", KGDA_TYPE_F64, {{-0.0}, {0.0}}, {0}},
      {"MaoAnd", KGDA_TYPE_F32, {{kNaN}, {1}}, {1}},
      {"MaoAnd", KGDA_TYPE_F64, {{kInf}, {1e-300}}, {1}},
      {"MaoAnd", KGDA_TYPE_C64, {{1, 0}, {0, 1}}, {0}},
      {"MaoOr", KGDA_TYPE_C64, {{1, 0}, {0, 1}}, {1}},
      {"MaoAnd", KGDA_TYPE_C64, {{1, 2}, {3, 0}}, {1}},
      {"MaoAnd", KGDA_TYPE_C128, {{0, 0}, {5, 5}}, {0}},
      {"MaoAnd", KGDA_TYPE_C128, {{0, kNaN}, {0, -1}}, {1}},
      {"MaoOr", KGDA_TYPE_C128, {{0, -0.0}, {-0.0, 0}}, {0}},
      // Arguments after the second are not read.
      {"MaoAnd", KGDA_TYPE_U8, {{1}, {1}, {0}}, {1}},
  };
  for (const Case &c : cases) Check(c);
}

TEST(MaoPairRules, ComparisonsByMemberSignednessAndIeee) {
  // Equal bits must order by type: -1 < 1 holds for s8, s16 and s32, while the same bits read
  // unsigned are the largest value and are not below 1. Complex values are equal only when both
  // parts are, so a NaN in either part makes a value unequal even to itself. This is a vector
  // because the loop below appends to it.
  std::vector<Case> cases = {
      {"MaoLt", KGDA_TYPE_S8, {{-1}, {1}}, {1}},
      {"MaoLt", KGDA_TYPE_U8, {{255}, {1}}, {0}},
      {"MaoLt", KGDA_TYPE_S16, {{-1}, {1}}, {1}},
      {"MaoLt", KGDA_TYPE_U16, {{65535}, {1}}, {0}},
      {"MaoLt", KGDA_TYPE_S32, {{-1}, {1}}, {1}},
      {"MaoLt", KGDA_TYPE_U32, {{4294967295.0}, {1}}, {0}},
      {"MaoGt", KGDA_TYPE_U32, {{4294967295.0}, {1}}, {1}},
      {"MaoEq", KGDA_TYPE_S16, {{-1}, {-1}}, {1}},
      {"MaoNe", KGDA_TYPE_U32, {{7}, {8}}, {1}},
      {"MaoGe", KGDA_TYPE_U1, {{1}, {1}}, {1}},
      {"MaoLe", KGDA_TYPE_U4, {{15}, {3}}, {0}},
      {"MaoEq", KGDA_TYPE_C64, {{1, 2}, {1, 3}}, {0}},
      {"MaoNe", KGDA_TYPE_C64, {{1, 2}, {1, 3}}, {1}},
      {"MaoEq", KGDA_TYPE_C128, {{1, 2}, {1, 2}}, {1}},
      {"MaoNe", KGDA_TYPE_C128, {{1, 2}, {1, 2}}, {0}},
      {"MaoEq", KGDA_TYPE_C128, {{kNaN, 0}, {kNaN, 0}}, {0}},
      {"MaoNe", KGDA_TYPE_C64, {{0, kNaN}, {0, kNaN}}, {1}},
      {"MaoEq", KGDA_TYPE_C64, {{0.0, -0.0}, {-0.0, 0.0}}, {1}},
      // Arguments after the second are not compared.
      {"MaoEq", KGDA_TYPE_S32, {{3}, {3}, {4}}, {1}},
  };
  // NaN in every relation and every position; +0 against -0.
  const struct {
    const char *table;
    double nan;   // with a NaN operand
    double zero;  // +0 against -0
  } relations[] = {{"MaoEq", 0, 1}, {"MaoNe", 1, 0}, {"MaoGt", 0, 0},
                   {"MaoGe", 0, 1}, {"MaoLt", 0, 0}, {"MaoLe", 0, 1}};
  // Each relation adds five cases for each of the two real types: NaN on the left, on the right
  // and on both sides, then the zeros in both orders. By IEEE rules only MaoNe holds with a NaN,
  // and +0 equals -0, so MaoEq, MaoGe and MaoLe hold for the zeros.
  for (const auto &r : relations)
    for (Kgda_PixelType type : {KGDA_TYPE_F32, KGDA_TYPE_F64}) {
      cases.push_back({r.table, type, {{kNaN}, {1}}, {r.nan}});
      cases.push_back({r.table, type, {{1}, {kNaN}}, {r.nan}});
      cases.push_back({r.table, type, {{kNaN}, {kNaN}}, {r.nan}});
      cases.push_back({r.table, type, {{0.0}, {-0.0}}, {r.zero}});
      cases.push_back({r.table, type, {{-0.0}, {0.0}}, {r.zero}});
    }
  for (const Case &c : cases) Check(c);
}

TEST(MaoPairRules, PowerTakesArgumentOneAsTheBase) {
  const double eps = 1.2246467991473532e-16;  // sin(pi) in double
  // The exponent comes first in each pair: {2}, {3} is 3^2 = 9 and {3}, {2} is 2^3 = 8. Results
  // are not held to the operand type, so u8 gives 200^2 = 40000 and s16 gives 4^-1 = 0.25. A
  // negative base with a fractional exponent gives NaN, and exponent 0 gives 1 even for a NaN
  // base. In polar form i^2 has the angle pi, which leaves sin(pi) in the imaginary part; 0^-1 has
  // infinite modulus and angle 0, and infinity times sin(0) is NaN.
  const Case cases[] = {
      {"MaoPow", KGDA_TYPE_F64, {{2}, {3}}, {9}},
      {"MaoPow", KGDA_TYPE_F64, {{3}, {2}}, {8}},
      {"MaoPow", KGDA_TYPE_F64, {{1.0 / 3}, {-8}}, {kNaN}},
      {"MaoPow", KGDA_TYPE_F64, {{3}, {-2}}, {-8}},
      {"MaoPow", KGDA_TYPE_F64, {{-1}, {0}}, {kInf}},
      {"MaoPow", KGDA_TYPE_F64, {{0}, {5}}, {1}},
      {"MaoPow", KGDA_TYPE_F64, {{0}, {kNaN}}, {1}},
      {"MaoPow", KGDA_TYPE_F32, {{0.5}, {16}}, {4}},
      {"MaoPow", KGDA_TYPE_U8, {{2}, {200}}, {40000}},
      {"MaoPow", KGDA_TYPE_S8, {{3}, {-2}}, {-8}},
      {"MaoPow", KGDA_TYPE_S16, {{-1}, {4}}, {0.25}},
      // u32 is read unsigned on both sides (mended: the exponent is not read
      // as f64 elements).
      {"MaoPow", KGDA_TYPE_U32, {{1}, {4294967295.0}}, {4294967295.0}},
      {"MaoPow", KGDA_TYPE_U32, {{2}, {65536}}, {4294967296.0}},
      {"MaoPow", KGDA_TYPE_S32, {{2}, {-3}}, {9}},
      // Complex bases in polar form; a complex exponent by its real part.
      {"MaoPow", KGDA_TYPE_C128, {{2, 7}, {0, 1}}, {-1, eps}},
      {"MaoPow", KGDA_TYPE_C64, {{2, 0}, {0, 1}}, {-1, eps}},
      {"MaoPow", KGDA_TYPE_C128, {{0, 0}, {0, 0}}, {1, 0}},
      {"MaoPow", KGDA_TYPE_C128, {{-1, 0}, {0, 0}}, {kInf, kNaN}},
      {"MaoPow", KGDA_TYPE_C128, {{2, 0}, {3, 4}}, {-7.0000000000000036, 24}},
  };
  for (const Case &c : cases) {
    // This condition matches the last case alone. It is compared within a tolerance because its
    // digits depend on how the angle, cosine and sine are rounded.
    if (c.type == KGDA_TYPE_C128 && c.operands[0].re == 2 && c.operands[1].re == 3) {
      // (3 + 4i)^2 = -7 + 24i up to the rounding of the polar form.
      SCOPED_TRACE("(3 + 4i)^2");
      BaseDataPtr e = Make(1, 1, KGDA_TYPE_C128, KGDA_RASTER_OBJECT),
                  b = Make(1, 1, KGDA_TYPE_C128, KGDA_RASTER_OBJECT);
      BaseDataPtr out = Make(1, 1, KGDA_TYPE_C128, KGDA_RASTER_OBJECT);
      FillAll(e.get(), c.operands[0]);
      FillAll(b.get(), c.operands[1]);
      Stack d{out.get()}, se{e.get()}, sb{b.get()};
      // The exponent stack must come before the base stack; swapped, the call would compute 2^(3 +
      // 4i).
      Args args{se.get(), sb.get()};
      Slot err;
      kgda_BaseDataStackOperation(KGDA_OP_MaoPow, d.get(), args.get(), &err);
      EXPECT_FALSE(err);
      EXPECT_NEAR(Get(out.get(), 0, 0).re, -7, 1e-12);
      EXPECT_NEAR(Get(out.get(), 0, 0).im, 24, 1e-12);
      continue;
    }
    Check(c);
  }
}

// Circle tests x^2 + y^2 against 1 with a small tolerance: 1 + 1e-9 is inside and 1.0001 is not,
// and the f32 values nearest 0.6 and 0.8, whose squares add up to slightly more than 1, stay
// inside. The integer cases catch squares computed too narrowly: 16^2 wraps to 0 in 8 bits, 12^2
// turns negative in s8, 65536^2 wraps to 0 in 32 bits and 4294967295^2 wraps to 1, each of which
// would wrongly count as inside.
TEST(MaoPairRules, CircleSquareDistanceAndComplexForming) {
  // Square includes its boundary at 0.5 on both sides, so among integers only (0, 0) is inside.
  // Distances need double precision: the square of 3e38 overflows f32, and the distance from
  // -2147483648 to 0 does not fit s32. MaoFormComplex takes the real part from argument 0 and the
  // imaginary part from argument 1; a real -0 keeps its sign, while the integer has none to keep.
  const Case cases[] = {
      {"MaoCircle", KGDA_TYPE_S8, {{1}, {0}}, {1}},
      {"MaoCircle", KGDA_TYPE_S8, {{0}, {-1}}, {1}},
      {"MaoCircle", KGDA_TYPE_U8, {{0}, {0}}, {1}},
      {"MaoCircle", KGDA_TYPE_S16, {{1}, {1}}, {0}},
      {"MaoCircle", KGDA_TYPE_U8, {{16}, {0}}, {0}},
      {"MaoCircle", KGDA_TYPE_U8, {{16}, {1}}, {0}},
      {"MaoCircle", KGDA_TYPE_S8, {{12}, {0}}, {0}},
      {"MaoCircle", KGDA_TYPE_S32, {{65536}, {65536}}, {0}},
      {"MaoCircle", KGDA_TYPE_U32, {{4294967295.0}, {0}}, {0}},
      {"MaoCircle", KGDA_TYPE_F32, {{0.6}, {0.8}}, {1}},
      {"MaoCircle", KGDA_TYPE_F64, {{1 + 1e-9}, {0}}, {1}},
      {"MaoCircle", KGDA_TYPE_F64, {{1.0001}, {0}}, {0}},
      {"MaoCircle", KGDA_TYPE_F64, {{kNaN}, {0}}, {0}},
      {"MaoCircle", KGDA_TYPE_F64, {{1e300}, {0}}, {0}},
      {"MaoCircle", KGDA_TYPE_F64, {{1e-300}, {-1e-300}}, {1}},
      {"MaoCircle", KGDA_TYPE_F32, {{kInf}, {0}}, {0}},
      {"MaoCircle", KGDA_TYPE_F64, {{-0.5}, {-0.5}}, {1}},
      {"MaoSquare", KGDA_TYPE_F64, {{0.5}, {-0.5}}, {1}},
      {"MaoSquare", KGDA_TYPE_F32, {{0.5}, {-0.5}}, {1}},
      {"MaoSquare", KGDA_TYPE_F64, {{0.5000001}, {0}}, {0}},
      {"MaoSquare", KGDA_TYPE_F32, {{0.5000001}, {0}}, {0}},
      {"MaoSquare", KGDA_TYPE_F64, {{0}, {kNaN}}, {0}},
      {"MaoSquare", KGDA_TYPE_S8, {{0}, {0}}, {1}},
      {"MaoSquare", KGDA_TYPE_S8, {{1}, {0}}, {0}},
      {"MaoSquare", KGDA_TYPE_S16, {{0}, {-1}}, {0}},
      {"MaoSquare", KGDA_TYPE_U32, {{0}, {0}}, {1}},
      {"MaoDist", KGDA_TYPE_S8, {{-3}, {-4}}, {5}},
      {"MaoDist", KGDA_TYPE_U32, {{4294967295.0}, {0}}, {4294967295.0}},
      {"MaoDist", KGDA_TYPE_S32, {{-2147483648.0}, {0}}, {2147483648.0}},
      {"MaoDist",
       KGDA_TYPE_F32,
       {{3e38}, {3e38}},
       {std::sqrt(2 * static_cast<double>(3e38f) * static_cast<double>(3e38f))}},
      {"MaoDist", KGDA_TYPE_F64, {{kNaN}, {0}}, {kNaN}},
      {"MaoFormComplex", KGDA_TYPE_U8, {{3}, {4}}, {3, 4}},
      {"MaoFormComplex", KGDA_TYPE_U32, {{4294967295.0}, {1}}, {4294967295.0, 1}},
      {"MaoFormComplex", KGDA_TYPE_S16, {{-1}, {-0.0}}, {-1, 0}},
      {"MaoFormComplex", KGDA_TYPE_F32, {{0.1f}, {-0.0}}, {static_cast<double>(0.1f), -0.0}},
      {"MaoFormComplex", KGDA_TYPE_F64, {{kNaN}, {kInf}}, {kNaN, kInf}},
  };
  for (const Case &c : cases) Check(c);
  // (3, 4) gives 5 for every real pixel type.
  for (Kgda_PixelType type : {KGDA_TYPE_U8, KGDA_TYPE_S8, KGDA_TYPE_U16, KGDA_TYPE_S16, KGDA_TYPE_U32, KGDA_TYPE_S32,
                              KGDA_TYPE_F32, KGDA_TYPE_F64})
    Check({"MaoDist", type, {{3}, {4}}, {5}});
}

// Distances of f32 rasters into f64 over long lines, short lines and
// windows of a wider destination (every placement against a cache line),
// large enough for the streaming stores and small: each element has the
// bits of the scalar steps, across zeros of both signs, subnormals, huge
// values, infinities and NaN (NaN for NaN).
TEST(MaoPairRules, DistanceOfF32LinesHasTheScalarStepsBits) {
  // The destination elements have 8 bytes, so the offsets 0, 1, 3, 5 and 7 start a row at
  // different places within a 64-byte line. The two largest shapes write 2048 * 1030 * 8 bytes,
  // nearly 17 million.
  const struct {
    int32_t rows, columns, offset;  // offset: the destination window's first column
  } shapes[] = {{3, 1, 0}, {4, 7, 0}, {4, 37, 1}, {5, 100, 3}, {2, 1000, 7}, {2048, 1030, 0}, {2048, 1030, 5}};
  // The list needs exactly the ten entries that the draw below can index. 1e-42f and -3e-45f are
  // subnormal in f32, and the squares of 3e38f overflow in f32 but not in f64.
  const float specials[] = {0.0f,
                            -0.0f,
                            1e-42f,
                            -3e-45f,
                            3e38f,
                            -3e38f,
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN(),
                            1.5f};
  std::mt19937 random(80);
  std::uniform_real_distribution<float> plain(-1000.0f, 1000.0f);
  for (const auto &shape : shapes) {
    SCOPED_TRACE(std::to_string(shape.rows) + " x " + std::to_string(shape.columns) + " at " +
                 std::to_string(shape.offset));
    BaseDataPtr in[2] = {Make(shape.rows, shape.columns, KGDA_TYPE_F32, KGDA_RASTER_OBJECT),
                         Make(shape.rows, shape.columns, KGDA_TYPE_F32, KGDA_RASTER_OBJECT)};
    for (BaseDataPtr &layer : in)
      for (int32_t r = 0; r < shape.rows; ++r)
        for (int32_t c = 0; c < shape.columns; ++c) {
          const uint32_t pick = random() % 16;
          // Picks 0 to 9 choose a special value, 10 to 14 a plain one, and 15 is replaced by
          // random bits, which can form any float, NaN patterns included.
          float v = pick < 10 ? specials[pick] : plain(random);
          if (pick == 15) {
            const uint32_t bits = static_cast<uint32_t>(random());
            std::memcpy(&v, &bits, sizeof v);
          }
          // Offsets are in bytes, pitch per row and 4 per element, and are computed in 64 bits so
          // that large layers cannot overflow an int.
          std::memcpy(layer->data + int64_t(r) * layer->pitch + int64_t(c) * 4, &v, 4);
        }
    // The eight spare columns leave room for the window's offset. This layer is declared before
    // the window derived from it, so the window is released first.
    BaseDataPtr whole = Make(shape.rows, shape.columns + 8, KGDA_TYPE_F64, KGDA_RASTER_OBJECT);
    Slot err;
    BaseDataPtr out(kgda_BaseDataDerived(whole.get(), 0, shape.offset, shape.rows, shape.columns, &err));
    ASSERT_TRUE(out) << Chain(err.get());
    Stack destination{out.get()}, left{in[0].get()}, right{in[1].get()};
    Args args({left.get(), right.get()});
    kgda_BaseDataStackOperation(Info("MaoDist").code, destination.get(), args.get(), &err);
    ASSERT_FALSE(err) << Chain(err.get());
    int64_t differ = 0;
    for (int32_t r = 0; r < shape.rows; ++r)
      for (int32_t c = 0; c < shape.columns; ++c) {
        float l, rv;
        double got;
        std::memcpy(&l, in[0]->data + int64_t(r) * in[0]->pitch + int64_t(c) * 4, 4);
        std::memcpy(&rv, in[1]->data + int64_t(r) * in[1]->pitch + int64_t(c) * 4, 4);
        std::memcpy(&got, out->data + int64_t(r) * out->pitch + int64_t(c) * 8, 8);
        // Floats widen to double exactly, and the square of a 24-bit significand fits in 53 bits,
        // so x * x and y * y are exact. Only the sum and the root round, and a fused multiply-add
        // would therefore give the same bits.
        const double x = l, y = rv, want = std::sqrt(x * x + y * y);
        // The bits are compared because == would take +0 for -0. A NaN needs only to be a NaN, as
        // its payload may differ.
        const bool same =
            std::isnan(want) ? std::isnan(got) : std::bit_cast<uint64_t>(got) == std::bit_cast<uint64_t>(want);
        // The counter rises for every mismatch, but only the first five are printed; the check
        // after the loops still reports the total.
        if (!same && differ++ < 5)
          ADD_FAILURE() << "(" << r << ", " << c << "): " << got << " instead of " << want << " from " << l << ", "
                        << rv;
      }
    EXPECT_EQ(differ, 0);
  }
}

// Strings in code-unit order; NULL elements as the empty string.
TEST(MaoPairRules, StringsCompareByCodeUnit) {
  // "Z" sorts before "a" because 0x5A is below 0x61, with no folding of case. A prefix sorts
  // before the longer string, yet "b" follows "abc", since the first differing unit decides before
  // the length does.
  const struct {
    const char *left;  // NULL: a null element
    const char *right;
    int order;  // sign of left against right
  } pairs[] = {{"abc", "abd", -1}, {"ab", "abc", -1}, {"Z", "a", -1},       {"A", "a", -1},
               {"", "", 0},        {"abc", "abc", 0}, {"b", "abc", 1},      {nullptr, "", 0},
               {nullptr, "a", -1}, {"a", nullptr, 1}, {nullptr, nullptr, 0}};
  // Each entry turns the sign in pairs into the truth its operator must give, so every pair is
  // checked under all six relations.
  const struct {
    const char *table;
    bool (*holds)(int);
  } relations[] = {{"MaoEq", [](int c) { return c == 0; }}, {"MaoNe", [](int c) { return c != 0; }},
                   {"MaoGt", [](int c) { return c > 0; }},  {"MaoGe", [](int c) { return c >= 0; }},
                   {"MaoLt", [](int c) { return c < 0; }},  {"MaoLe", [](int c) { return c <= 0; }}};
  for (const auto &p : pairs) {
    BaseDataPtr l = Make(1, 1, KGDA_TYPE_STRING, KGDA_RASTER_OBJECT);
    BaseDataPtr r = Make(1, 1, KGDA_TYPE_STRING, KGDA_RASTER_OBJECT);
    // Replaces the string in the layer's only element. The old text is freed before the slot is
    // overwritten, or it would leak, and the new text comes from the heap because the element
    // takes it over. A null text leaves a null element.
    auto set = [](Kgda_BaseData *b, const char *text) {
      Ktxt_TChar **slot = reinterpret_cast<Ktxt_TChar **>(gda_test::At(b, 0, 0));
      kmsc_HeapFree(*slot);
      *slot = text ? gda_test::HeapText(text) : nullptr;
    };
    set(l.get(), p.left);
    set(r.get(), p.right);
    Stack sl{l.get()}, sr{r.get()};
    Args args{sl.get(), sr.get()};
    for (const auto &rel : relations) {
      SCOPED_TRACE(std::string(rel.table) + " " + (p.left ? p.left : "NULL") + " " + (p.right ? p.right : "NULL"));
      BaseDataPtr out = Make(1, 1, KGDA_TYPE_U8, KGDA_RASTER_OBJECT);
      // The 9 is neither truth value, so a result that was never written cannot pass for a 0 or a
      // 1.
      FillAll(out.get(), {9});
      Stack d{out.get()};
      Slot err;
      kgda_BaseDataStackOperation(Info(rel.table).code, d.get(), args.get(), &err);
      EXPECT_FALSE(err) << Chain(err.get());
      EXPECT_EQ(Get(out.get(), 0, 0).re, rel.holds(p.order) ? 1 : 0);
    }
  }
}

TEST(MaoPairRules, FormComplexRefusesBeforeWriting) {
  BaseDataPtr a = Make(1, 2, KGDA_TYPE_U8, KGDA_RASTER_OBJECT);
  FillAll(a.get(), {3});
  Stack s{a.get()};
  const struct {
    const char *name;
    Kgda_PixelType destination;
    int stacks;
    const char *report;
  } cases[] = {
      {"no stacks", KGDA_TYPE_C128, 0, "kgda_MaoFormComplex 1 The source data contains less than two stacks"},
      {"one stack", KGDA_TYPE_C128, 1, "kgda_MaoFormComplex 1 The source data contains less than two stacks"},
      {"c64", KGDA_TYPE_C64, 2, "kgda_MaoFormComplex 3 The data type is not matched between the input and output data"},
      {"f64", KGDA_TYPE_F64, 2, "kgda_MaoFormComplex 3 The data type is not matched between the input and output data"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    BaseDataPtr out = Make(1, 2, c.destination, KGDA_RASTER_OBJECT);
    FillAll(out.get(), {7});
    Stack d{out.get()};
    // The same stack is repeated as often as the case asks. With no stacks the vector is empty and
    // the array gets a null pointer with count 0.
    std::vector<Kgda_BaseDataStack *> stacks(c.stacks, s.get());
    Kgda_BaseDataStackArray args{c.stacks, stacks.empty() ? nullptr : stacks.data(), nullptr};
    Slot err;
    // The kernel is taken from the row by the source type, u8, and called directly, so the report
    // is its own. The destination must be c128: c64 is refused although it is complex too.
    const Kgda_KernelFunction kernel =
        kmsc_AddressOf_kgda_MaoFormComplex()->rows[KGDA_RASTER_OBJECT][KGDA_TYPE_U8].kernel;
    Kerr_ErrorReport *returned = kernel(d.get(), &args, &err);
    // The kernel returns the same report that it stores through the error argument, not a second
    // one.
    EXPECT_EQ(returned, err.get());
    EXPECT_EQ(gda_test::Describe(err), c.report);
    // The last element still holds 7, so the refusal came before any write.
    EXPECT_EQ(Get(out.get(), 0, 1).re, 7);
  }
}

TEST(MaoPairRules, AFailedAllocationReportsUnderTheTablesName) {
  for (const TableInfo &t : Tables()) {
    SCOPED_TRACE(t.name);
    BaseDataPtr a = Make(1, 2, KGDA_TYPE_S32, KGDA_RASTER_OBJECT);
    // The destination type depends on the operator, so it is looked up for each table; with a
    // wrong type a kernel could refuse for that reason before it allocates.
    BaseDataPtr out = Make(1, 2, OutputType(t.name, KGDA_TYPE_S32), KGDA_RASTER_OBJECT);
    FillAll(out.get(), {7});
    Stack d{out.get()}, s{a.get()};
    Args args{s.get(), s.get()};
    Slot err;
    // From here the next allocation fails, so the layers, stacks and arguments must already exist.
    // The -1 has to follow the kernel call at once, because later allocations in the test would
    // fail as well.
    kmsc_HeapFailAfter(0);
    t.accessor()->rows[KGDA_RASTER_OBJECT][KGDA_TYPE_S32].kernel(d.get(), args.get(), &err);
    kmsc_HeapFailAfter(-1);
    // Each kernel must report under its own table's name and still deliver the report while the
    // heap is failing.
    EXPECT_EQ(gda_test::Describe(err), "kgda_" + t.name + " 5 Out of memory");
    EXPECT_EQ(Get(out.get(), 0, 1).re, 7);
  }
}

}  // namespace
