// The element-wise operators of two operands that write another pixel type
// than they read, or that read their operands apart: bitwise (whose integer
// members fold as the arithmetic operators do), logical, comparison, power,
// circle, square, distance and complex forming. Their tables come from one
// list, kgda_mao_pair_list.h:
//   X(Name, code, check, member map, body, operator policy)
// with the body Pair (below), Bitwise (the left fold of kgda_mao_arith.h for
// integers, Pair over s32 truncations for reals) or Power. FormComplex has
// no operator code (-1) and no check: its table refuses a call of its own
// (FormComplexKernel). The accessors are defined one family per translation
// unit (kgda_mao_bits.cpp, kgda_mao_compare.cpp, kgda_mao_shape.cpp).
#ifndef BASALT_KGDA_MAO_PAIR_H
#define BASALT_KGDA_MAO_PAIR_H

#include "kgda_mao_arith.h"
#include "kgda_mao_elementwise.h"
#include "kgda_mao_pair_list.h"
#include "kgda_ops.h"
#include "ktxt.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <utility>
#if defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__) && defined(__x86_64__)
#include <immintrin.h>
#define KGDA_MAO_DIST_AVX512 1
#endif

namespace kgda::mao {

// ---- Operator policies: Apply(l, r) of two elements of storage S ----

template <typename S>
inline constexpr bool kText = std::is_pointer_v<S>;

// An integer or real element is true when it is not 0 (-0 is false, NaN
// true); an integer member tests all its stored bits.
template <typename S>
inline bool Truth(S v) {
  return v != S(0);
}

// Bitwise: integers in their storage width (one member per width serves
// both signednesses). Reals go through TruncatedBits.
struct AndBits {
  template <typename S>
  static constexpr bool kCanFail = false;
  template <typename S>
  static S Apply(S l, S r) {
    return static_cast<S>(l & r);
  }
};
struct OrBits {
  template <typename S>
  static constexpr bool kCanFail = false;
  template <typename S>
  static S Apply(S l, S r) {
    return static_cast<S>(l | r);
  }
};
struct XorBits {
  template <typename S>
  static constexpr bool kCanFail = false;
  template <typename S>
  static S Apply(S l, S r) {
    return static_cast<S>(l ^ r);
  }
};
// A real member: both operands truncated to s32 (NaN and out of range:
// -2147483648), then combined.
template <class Bits>
struct TruncatedBits {
  template <typename S>
  static int32_t Apply(S l, S r) {
    return Bits::Apply(ops::TruncateToS32(static_cast<double>(l)), ops::TruncateToS32(static_cast<double>(r)));
  }
};

// Logical: u8 1 or 0. The complex And pairs real with real and imaginary
// with imaginary parts; Or is true when any of the four parts is.
struct AndTruth {
  template <typename S>
  static uint8_t Apply(S l, S r) {
    if constexpr (kIsComplex<S>) return static_cast<uint8_t>((Truth(l.re) & Truth(r.re)) | (Truth(l.im) & Truth(r.im)));
    else return static_cast<uint8_t>(Truth(l) & Truth(r));
  }
};
struct OrTruth {
  template <typename S>
  static uint8_t Apply(S l, S r) {
    if constexpr (kIsComplex<S>) return static_cast<uint8_t>(Truth(l.re) | Truth(l.im) | Truth(r.re) | Truth(r.im));
    else return static_cast<uint8_t>(Truth(l) | Truth(r));
  }
};

// Comparisons: u8 1 or 0. Integers in their own signedness, reals by the
// IEEE relations (NaN unordered), complex values part by part (Eq and Ne
// only), text by code unit with a NULL element as the empty text.
inline int TextOrder(const Ktxt_TChar *l, const Ktxt_TChar *r) {
  return ktxt_Text_strcmp(l ? l : KTXT_T(""), r ? r : KTXT_T(""));
}
template <class Relation>
struct Compare {
  template <typename S>
  static uint8_t Apply(S l, S r) {
    if constexpr (kText<S>) return static_cast<uint8_t>(Relation::Holds(TextOrder(l, r), 0));
    else if constexpr (kIsComplex<S>) return static_cast<uint8_t>(Relation::Holds(l.re == r.re && l.im == r.im, true));
    else return static_cast<uint8_t>(Relation::Holds(l, r));
  }
};
struct Eq {
  template <typename T>
  static bool Holds(T l, T r) {
    return l == r;
  }
};
struct Ne {
  template <typename T>
  static bool Holds(T l, T r) {
    return l != r;
  }
};
struct Gt {
  template <typename T>
  static bool Holds(T l, T r) {
    return l > r;
  }
};
struct Ge {
  template <typename T>
  static bool Holds(T l, T r) {
    return l >= r;
  }
};
struct Lt {
  template <typename T>
  static bool Holds(T l, T r) {
    return l < r;
  }
};
struct Le {
  template <typename T>
  static bool Holds(T l, T r) {
    return l <= r;
  }
};
using EqOp = Compare<Eq>;
using NeOp = Compare<Ne>;
using GtOp = Compare<Gt>;
using GeOp = Compare<Ge>;
using LtOp = Compare<Lt>;
using LeOp = Compare<Le>;

// An operand in double: integers exactly (u32 as unsigned), f32 widened.
template <typename S>
inline double Real(S v) {
  return static_cast<double>(v);
}

// Circle: 1 where a0^2 + a1^2 <= 1. Integer squares are formed in double;
// the real members round the sum to single precision first, so sums up to
// 1 + 2^-24 count as 1.
struct CircleOp {
  template <typename S>
  static uint8_t Apply(S l, S r) {
    const double s = Real(l) * Real(l) + Real(r) * Real(r);
    // A sum beyond 2 stays beyond 1 in single precision; the test before
    // the rounding keeps huge sums out of the float conversion.
    if constexpr (std::is_floating_point_v<S>)
      return static_cast<uint8_t>((s <= 2.0) & (static_cast<float>(s <= 2.0 ? s : 2.0) <= 1.0f));
    else return static_cast<uint8_t>(s <= 1.0);
  }
};
// Square: 1 where |a0| <= 0.5 and |a1| <= 0.5 (integers: both 0).
struct SquareOp {
  template <typename S>
  static uint8_t Apply(S l, S r) {
    if constexpr (std::is_floating_point_v<S>)
      return static_cast<uint8_t>((std::fabs(l) <= S(0.5)) & (std::fabs(r) <= S(0.5)));
    else return static_cast<uint8_t>((l == 0) & (r == 0));
  }
};
// Dist: sqrt(a0^2 + a1^2) in double.
struct DistOp {
  template <typename S>
  static double Apply(S l, S r) {
    return std::sqrt(Real(l) * Real(l) + Real(r) * Real(r));
  }
};
// FormComplex: a0 + i a1 in c128.
struct FormComplexOp {
  template <typename S>
  static C128 Apply(S l, S r) {
    return C128{Real(l), Real(r)};
  }
};

// Pow: base^exponent in double; a complex base in polar form, which gives
// the principal value ((+inf, NaN) for the base 0 and a negative exponent).
struct PowOp {
  template <typename S>
  static auto Apply(S base, double p) {
    if constexpr (kIsComplex<S>) {
      const double x = base.re, y = base.im;
      const double m = std::pow(std::sqrt(x * x + y * y), p);
      const double t = std::atan2(y, x);
      return C128{m * std::cos(p * t), m * std::sin(p * t)};
    } else {
      return std::pow(Real(base), p);
    }
  }
};

// ---- Distances of f32 pairs with AVX-512 ----
//
// The square roots of doubles bound the distance of f32 pairs: eight to a
// register take half the time of four, so lines of two f32 rasters into
// f64 take an AVX-512 loop where the processor has one. The steps are
// DistOp's, each correctly rounded, so the bits are the same. Outputs too
// large for the caches take streaming stores, which save reading every
// destination line in before it is written.
#if defined(KGDA_MAO_DIST_AVX512)
constexpr int64_t kDistStreamBytes = int64_t(16) << 20;

inline bool DistAvx512() {
  static const bool has = __builtin_cpu_supports("avx512f");
  return has;
}

// Whether the aBytes at a and the bBytes at b share a byte.
inline bool Overlap(const void *a, int64_t aBytes, const void *b, int64_t bBytes) {
  const auto x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
  return x < y + static_cast<uintptr_t>(bBytes) && y < x + static_cast<uintptr_t>(aBytes);
}

// (GCC 12's AVX-512 headers leave lanes undefined on purpose, which its
// own uninitialised-value check reports.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
// Eight distances of l[e..] and r[e..].
__attribute__((target("avx512f"), always_inline)) inline __m512d EightDistances(const float *l, const float *r) {
  const __m512d x = _mm512_cvtps_pd(_mm256_loadu_ps(l)), y = _mm512_cvtps_pd(_mm256_loadu_ps(r));
  return _mm512_sqrt_pd(_mm512_add_pd(_mm512_mul_pd(x, x), _mm512_mul_pd(y, y)));
}
template <bool Stream>
__attribute__((target("avx512f"))) inline void DistLineAvx512(double *d, const float *l, const float *r, int64_t n) {
  int64_t e = 0;
  const uintptr_t place = reinterpret_cast<uintptr_t>(d) % 64;
  if (Stream && place % sizeof(double) == 0) {
    // Single elements up to the first whole cache line.
    const int64_t head = std::min<int64_t>(n, static_cast<int64_t>((64 - place) % 64 / sizeof(double)));
    for (; e < head; ++e) d[e] = DistOp::Apply(l[e], r[e]);
    for (; e + 8 <= n; e += 8) _mm512_stream_pd(d + e, EightDistances(l + e, r + e));
  } else {
    for (; e + 8 <= n; e += 8) _mm512_storeu_pd(d + e, EightDistances(l + e, r + e));
  }
  for (; e < n; ++e) d[e] = DistOp::Apply(l[e], r[e]);
}
#pragma GCC diagnostic pop
#endif

// ---- Bodies ----

// Pair: destination element e of every line from Op::Apply(a0, a1), the
// elements of arguments 0 and 1 (a scalar argument gives its first element
// to every position); further arguments are not read, the destination is
// not read except where a mask keeps it. Text operands are only read at
// selected positions.
template <class Op, typename S>
struct Pair {
  static constexpr Shape kShape{};
  using R = decltype(Op::Apply(std::declval<S>(), std::declval<S>()));

  template <bool Masked, bool LeftOne, bool RightOne>
  KGDA_FRAME_CLONES static void Line(R *d, const S *l, const S *r, const unsigned char *m, int64_t n) {
    if constexpr (kText<S>) {
      for (int64_t e = 0; e < n; ++e)
        if (!Masked || m[e]) d[e] = Op::Apply(LeftOne ? l[0] : l[e], RightOne ? r[0] : r[e]);
    } else {
      const S a0 = l[0];
      const S b0 = r[0];
      for (int64_t e = 0; e < n; ++e) {
        const R v = Op::Apply(LeftOne ? a0 : l[e], RightOne ? b0 : r[e]);
        if constexpr (Masked) d[e] = frame::Blend(m[e], v, d[e]);
        else d[e] = v;
      }
    }
  }

  template <bool Masked>
  static void Layer(const LayerWalk &w) {
    const LineStarts<R> destinations(*w.destination);
    const LineStarts<const S> lefts(*w.arguments[0]);
    const LineStarts<const S> rights(*w.arguments[1]);
    const bool leftOne = LayerWalk::ElementStep(*w.arguments[0]) == 0;
    const bool rightOne = LayerWalk::ElementStep(*w.arguments[1]) == 0;
#if defined(KGDA_MAO_DIST_AVX512)
    if constexpr (std::is_same_v<Op, DistOp> && std::is_same_v<S, float> && !Masked) {
      if (!leftOne && !rightOne && DistAvx512()) {
        const int64_t n = w.lines.length;
        const bool stream = int64_t(sizeof(double)) * n * w.lines.count >= kDistStreamBytes;
        for (int64_t line = 0; line < w.lines.count; ++line) {
          double *d = destinations[line];
          const float *l = lefts[line], *r = rights[line];
          const int64_t out = n * int64_t(sizeof(double)), in = n * int64_t(sizeof(float));
          if (Overlap(d, out, l, in) || Overlap(d, out, r, in)) Line<false, false, false>(d, l, r, nullptr, n);
          else if (stream) DistLineAvx512<true>(d, l, r, n);
          else DistLineAvx512<false>(d, l, r, n);
        }
        if (stream) _mm_sfence();
        return;
      }
    }
#endif
    for (int64_t line = 0; line < w.lines.count; ++line) {
      R *d = destinations[line];
      const S *l = lefts[line];
      const S *r = rights[line];
      const unsigned char *m = Masked ? w.MaskLine(line) : nullptr;
      const int64_t n = w.lines.length;
      if (leftOne && rightOne) Line<Masked, true, true>(d, l, r, m, n);
      else if (leftOne) Line<Masked, true, false>(d, l, r, m, n);
      else if (rightOne) Line<Masked, false, true>(d, l, r, m, n);
      else Line<Masked, false, false>(d, l, r, m, n);
    }
  }
};

// Bitwise: integers fold over every argument; reals combine arguments 0
// and 1 into s32.
template <class Bits, typename S>
using Bitwise = std::conditional_t<std::is_integral_v<S>, Fold<Bits, S>, Pair<TruncatedBits<Bits>, S>>;

// Power: argument 1 is the base, read in the member's type S; argument 0 is
// the exponent, read in its own layer's pixel type and converted to double
// (u32 as unsigned, a complex exponent by its real part; a text exponent,
// which no check lets through, counts as NaN).
template <class Op, typename S>
struct Power {
  static constexpr Shape kShape{};
  using R = decltype(Op::Apply(std::declval<S>(), 0.0));

  template <typename E>
  static double Exponent(E v) {
    if constexpr (kIsComplex<E>) return static_cast<double>(v.re);
    else if constexpr (kText<E>) return std::nan("");
    else return static_cast<double>(v);
  }

  template <bool Masked, typename E>
  KGDA_FRAME_CLONES static void Run(const LayerWalk &w) {
    const LineStarts<R> destinations(*w.destination);
    const LineStarts<const E> exponents(*w.arguments[0]);
    const LineStarts<const S> bases(*w.arguments[1]);
    const int64_t pStep = LayerWalk::ElementStep(*w.arguments[0]);
    const int64_t bStep = LayerWalk::ElementStep(*w.arguments[1]);
    for (int64_t line = 0; line < w.lines.count; ++line) {
      R *d = destinations[line];
      const E *p = exponents[line];
      const S *b = bases[line];
      const unsigned char *m = Masked ? w.MaskLine(line) : nullptr;
      for (int64_t e = 0; e < w.lines.length; ++e) {
        if (Masked && !m[e]) continue;
        d[e] = Op::Apply(b[e * bStep], Exponent(p[e * pStep]));
      }
    }
  }

  template <bool Masked>
  static void Layer(const LayerWalk &w) {
    switch (w.arguments[0]->datatype) {
      case KGDA_TYPE_U1:
      case KGDA_TYPE_U2:
      case KGDA_TYPE_U4:
      case KGDA_TYPE_U8: return Run<Masked, uint8_t>(w);
      case KGDA_TYPE_S8: return Run<Masked, int8_t>(w);
      case KGDA_TYPE_U16: return Run<Masked, uint16_t>(w);
      case KGDA_TYPE_S16: return Run<Masked, int16_t>(w);
      case KGDA_TYPE_U32: return Run<Masked, uint32_t>(w);
      case KGDA_TYPE_S32: return Run<Masked, int32_t>(w);
      case KGDA_TYPE_F32: return Run<Masked, float>(w);
      case KGDA_TYPE_C64: return Run<Masked, C64>(w);
      case KGDA_TYPE_C128: return Run<Masked, C128>(w);
      case KGDA_TYPE_STRING: return Run<Masked, const Ktxt_TChar *>(w);
      default: return Run<Masked, double>(w);
    }
  }
};

// ---- Member maps ----

//                                  u1 u2 u4 u8 s8 u16 s16 u32 s32 f32 f64 c64 c128 string
// One member per storage width, both signednesses; reals.
constexpr MemberMap kByWidthReal = {{T(KGDA_TYPE_U8), T(KGDA_TYPE_U8), T(KGDA_TYPE_U8), T(KGDA_TYPE_U8),
                                     T(KGDA_TYPE_U8), T(KGDA_TYPE_U16), T(KGDA_TYPE_U16), T(KGDA_TYPE_U32),
                                     T(KGDA_TYPE_U32), T(KGDA_TYPE_F32), T(KGDA_TYPE_F64), frame::kNone, frame::kNone,
                                     frame::kNone}};
// The same with the complex members.
constexpr MemberMap kByWidthComplex = {{T(KGDA_TYPE_U8), T(KGDA_TYPE_U8), T(KGDA_TYPE_U8), T(KGDA_TYPE_U8),
                                        T(KGDA_TYPE_U8), T(KGDA_TYPE_U16), T(KGDA_TYPE_U16), T(KGDA_TYPE_U32),
                                        T(KGDA_TYPE_U32), T(KGDA_TYPE_F32), T(KGDA_TYPE_F64), T(KGDA_TYPE_C64),
                                        T(KGDA_TYPE_C128), frame::kNone}};
// The same with text.
constexpr MemberMap kByWidthAll = {{T(KGDA_TYPE_U8), T(KGDA_TYPE_U8), T(KGDA_TYPE_U8), T(KGDA_TYPE_U8), T(KGDA_TYPE_U8),
                                    T(KGDA_TYPE_U16), T(KGDA_TYPE_U16), T(KGDA_TYPE_U32), T(KGDA_TYPE_U32),
                                    T(KGDA_TYPE_F32), T(KGDA_TYPE_F64), T(KGDA_TYPE_C64), T(KGDA_TYPE_C128),
                                    T(KGDA_TYPE_STRING)}};
// Every signedness its own member, reals and text: the orderings.
constexpr MemberMap kOrdered = {{T(KGDA_TYPE_U8), T(KGDA_TYPE_U8), T(KGDA_TYPE_U8), T(KGDA_TYPE_U8), T(KGDA_TYPE_S8),
                                 T(KGDA_TYPE_U16), T(KGDA_TYPE_S16), T(KGDA_TYPE_U32), T(KGDA_TYPE_S32),
                                 T(KGDA_TYPE_F32), T(KGDA_TYPE_F64), frame::kNone, frame::kNone, T(KGDA_TYPE_STRING)}};

// ---- Table descriptions ----

#define KGDA_MAO_PAIR_TABLE_(Name, code, check, map, body, op)        \
  struct Name##Table {                                                \
    static constexpr const Ktxt_TChar *kName = KTXT_T("kgda_" #Name); \
    static constexpr MemberMap kMap = map;                            \
    template <typename S>                                             \
    using Body = body<op, S>;                                         \
  };
KGDA_MAO_PAIR_TABLES(KGDA_MAO_PAIR_TABLE_)
#undef KGDA_MAO_PAIR_TABLE_

}  // namespace kgda::mao

#endif
