// The arithmetic operators over several arguments: the operator policies,
// the left-fold body on the kernel frame and the table descriptions of
// kgda_mao_list.h. Each table's accessor is defined in a translation unit
// of its own (kgda_mao_add.cpp, ...), so the tables compile in parallel.
#ifndef BASALT_KGDA_MAO_ARITH_H
#define BASALT_KGDA_MAO_ARITH_H

#include "kgda_frame.h"
#include "kgda_mao.h"
#include "kgda_mao_elementwise.h"
#include "kgda_mao_list.h"
#include "kgda_mao_select.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace kgda::mao {

using frame::Failure;
using frame::LayerWalk;
using frame::LineStarts;
using frame::MemberMap;
using frame::Shape;

// ---- Operator policies ----
//
// Apply(l, r) is l op r in the member's storage type. Integers never
// overflow a signed type: bytes are worked in int and clamped on one side
// only (s8 keeps the low 8 bits of a result beyond its unclamped end), 16
// bits in int (products in uint32_t) and 32 bits in uint32_t, stored
// modulo the width. Complex parts are worked in double. kCanFail<S> says
// whether Fails(l, r) must be asked before Apply.

template <typename S>
inline constexpr bool kInteger = std::is_integral_v<S>;

// The low bits of v in S (two's complement for the signed types).
template <typename S, typename W>
inline S Low(W v) {
  return static_cast<S>(static_cast<std::make_unsigned_t<S>>(v));
}

template <typename S>
inline S Complexly(double re, double im) {
  using F = decltype(S::re);
  return S{static_cast<F>(re), static_cast<F>(im)};
}

struct AddOp {
  template <typename S>
  static constexpr bool kCanFail = false;
  template <typename S>
  static S Apply(S l, S r) {
    if constexpr (std::is_same_v<S, uint8_t>) {
      const int v = int(l) + int(r);
      return static_cast<uint8_t>(v > 255 ? 255 : v);
    } else if constexpr (std::is_same_v<S, int8_t>) {
      const int v = int(l) + int(r);
      return Low<int8_t>(v > 127 ? 127 : v);
    } else if constexpr (kInteger<S>) {
      return Low<S>(static_cast<uint32_t>(l) + static_cast<uint32_t>(r));
    } else if constexpr (kIsComplex<S>) {
      return Complexly<S>(double(l.re) + double(r.re), double(l.im) + double(r.im));
    } else {
      return l + r;
    }
  }
};

struct SubOp {
  template <typename S>
  static constexpr bool kCanFail = false;
  template <typename S>
  static S Apply(S l, S r) {
    if constexpr (std::is_same_v<S, uint8_t>) {
      const int v = int(l) - int(r);
      return static_cast<uint8_t>(v < 0 ? 0 : v);
    } else if constexpr (std::is_same_v<S, int8_t>) {
      const int v = int(l) - int(r);
      return Low<int8_t>(v < -128 ? -128 : v);
    } else if constexpr (kInteger<S>) {
      return Low<S>(static_cast<uint32_t>(l) - static_cast<uint32_t>(r));
    } else if constexpr (kIsComplex<S>) {
      return Complexly<S>(double(l.re) - double(r.re), double(l.im) - double(r.im));
    } else {
      return l - r;
    }
  }
};

struct MulOp {
  template <typename S>
  static constexpr bool kCanFail = false;
  template <typename S>
  static S Apply(S l, S r) {
    if constexpr (std::is_same_v<S, uint8_t>) {
      const int v = int(l) * int(r);
      return static_cast<uint8_t>(v > 255 ? 255 : v);
    } else if constexpr (std::is_same_v<S, int8_t>) {
      const int v = int(l) * int(r);
      return Low<int8_t>(v > 127 ? 127 : v);
    } else if constexpr (kInteger<S>) {
      return Low<S>(static_cast<uint32_t>(static_cast<std::make_unsigned_t<S>>(l)) *
                    static_cast<uint32_t>(static_cast<std::make_unsigned_t<S>>(r)));
    } else if constexpr (kIsComplex<S>) {
      const double a = l.re, b = l.im, c = r.re, d = r.im;
      return Complexly<S>(a * c - b * d, b * c + a * d);
    } else {
      return l * r;
    }
  }
};

// The squared modulus below which a complex divisor counts as zero.
inline constexpr double kComplexZero = 0.00001;

template <typename S>
inline bool DivisorIsZero(S r) {
  if constexpr (kIsComplex<S>) {
    const double c = r.re, d = r.im;
    return std::fabs(c * c + d * d) < kComplexZero;  // NaN passes
  } else {
    return r == 0;
  }
}

struct DivOp {
  template <typename S>
  static constexpr bool kCanFail = !std::is_floating_point_v<S>;
  template <typename S>
  static bool Fails(S, S r) {
    return DivisorIsZero(r);
  }
  template <typename S>
  static S Apply(S l, S r) {
    if constexpr (std::is_same_v<S, int32_t>) {
      // -2147483648 / -1 stores -2147483648, as the narrower types do.
      return r == -1 ? Low<int32_t>(0u - static_cast<uint32_t>(l)) : l / r;
    } else if constexpr (kInteger<S> && sizeof(S) < 4) {
      return Low<S>(int(l) / int(r));
    } else if constexpr (kIsComplex<S>) {
      const double a = l.re, b = l.im, c = r.re, d = r.im;
      const double n = c * c + d * d;
      return Complexly<S>((a * c + b * d) / n, (b * c - a * d) / n);
    } else {
      return l / r;  // u32; floating: IEEE, zero not tested
    }
  }
};

struct RemOp {
  template <typename S>
  static constexpr bool kCanFail = !std::is_floating_point_v<S>;
  template <typename S>
  static bool Fails(S, S r) {
    return r == 0;
  }
  template <typename S>
  static S Apply(S l, S r) {
    if constexpr (std::is_same_v<S, int32_t>) {
      return r == -1 ? 0 : l % r;
    } else if constexpr (kInteger<S> && sizeof(S) < 4) {
      return Low<S>(int(l) % int(r));
    } else if constexpr (kInteger<S>) {
      return l % r;
    } else {
      return std::fmod(l, r);
    }
  }
};

// ---- The left fold ----

inline constexpr Failure kDividedByZero{KTXT_T("KGDA_Div"), 6, KTXT_T("Divided by zero")};

struct MayFail {
  static constexpr Failure kFailure = kDividedByZero;
};
struct NeverFails {};

// The body of every member: count - 1 passes over the destination layer,
// pass 1 writing a0 op a1, pass j writing (destination) op aj. A scalar
// argument (element step 0) gives its first element to every position;
// the destination, and the left operand from pass 2 on, move one element
// per element. Masked positions are skipped in every pass. A member that
// can fail stops at the first selected position whose divisor is zero.
template <class Op, typename S>
struct Fold : std::conditional_t<Op::template kCanFail<S>, MayFail, NeverFails> {
  static constexpr Shape kShape{};
  static constexpr bool kCanFail = Op::template kCanFail<S>;

  template <bool Masked, bool LeftOne, bool RightOne>
  KGDA_FRAME_CLONES static bool Line(S *d, const S *l, const S *r, const unsigned char *m, int64_t n) {
    if constexpr (kCanFail) {
      for (int64_t e = 0; e < n; ++e) {
        if (Masked && !m[e]) continue;
        const S a = LeftOne ? l[0] : l[e];
        const S b = RightOne ? r[0] : r[e];
        if (Op::Fails(a, b)) return false;
        d[e] = Op::Apply(a, b);
      }
    } else {
      // A scalar operand is read once: the destination may not overlap it
      // unless it is that one element itself.
      const S a0 = l[0];
      const S b0 = r[0];
      for (int64_t e = 0; e < n; ++e) {
        const S v = Op::Apply(LeftOne ? a0 : l[e], RightOne ? b0 : r[e]);
        if constexpr (Masked) d[e] = frame::Blend(m[e], v, d[e]);
        else d[e] = v;
      }
    }
    return true;
  }

  template <bool Masked>
  static bool Layer(const LayerWalk &w) {
    const LineStarts<S> destinations(*w.destination);
    for (int32_t j = 1; j < w.count; ++j) {
      const Kgda_BaseData &left = j == 1 ? *w.arguments[0] : *w.destination;
      const Kgda_BaseData &right = *w.arguments[j];
      const LineStarts<const S> lefts(left);
      const LineStarts<const S> rights(right);
      const bool leftOne = j == 1 && LayerWalk::ElementStep(left) == 0;
      const bool rightOne = LayerWalk::ElementStep(right) == 0;
      for (int64_t line = 0; line < w.lines.count; ++line) {
        S *d = destinations[line];
        const S *l = j == 1 ? lefts[line] : d;
        const S *r = rights[line];
        const unsigned char *m = Masked ? w.MaskLine(line) : nullptr;
        const int64_t n = w.lines.length;
        bool done;
        if (leftOne && rightOne) done = Line<Masked, true, true>(d, l, r, m, n);
        else if (leftOne) done = Line<Masked, true, false>(d, l, r, m, n);
        else if (rightOne) done = Line<Masked, false, true>(d, l, r, m, n);
        else done = Line<Masked, false, false>(d, l, r, m, n);
        if (!done) return false;
      }
    }
    return true;
  }
};

// ---- Member maps and table descriptions ----

constexpr int8_t T(Kgda_PixelType p) { return static_cast<int8_t>(p); }

//                                 u1 u2 u4 u8 s8 u16 s16 u32 s32 f32 f64 c64 c128 string
constexpr MemberMap kSignedBytes = {{T(KGDA_TYPE_U8), T(KGDA_TYPE_U8), T(KGDA_TYPE_U8), T(KGDA_TYPE_U8),
                                     T(KGDA_TYPE_S8), T(KGDA_TYPE_U16), T(KGDA_TYPE_U16), T(KGDA_TYPE_U32),
                                     T(KGDA_TYPE_U32), T(KGDA_TYPE_F32), T(KGDA_TYPE_F64), T(KGDA_TYPE_C64),
                                     T(KGDA_TYPE_C128), frame::kNone}};
constexpr MemberMap kEachType = {{T(KGDA_TYPE_U8), T(KGDA_TYPE_U8), T(KGDA_TYPE_U8), T(KGDA_TYPE_U8), T(KGDA_TYPE_S8),
                                  T(KGDA_TYPE_U16), T(KGDA_TYPE_S16), T(KGDA_TYPE_U32), T(KGDA_TYPE_S32),
                                  T(KGDA_TYPE_F32), T(KGDA_TYPE_F64), T(KGDA_TYPE_C64), T(KGDA_TYPE_C128),
                                  frame::kNone}};
constexpr MemberMap kEachTypeReal = {{T(KGDA_TYPE_U8), T(KGDA_TYPE_U8), T(KGDA_TYPE_U8), T(KGDA_TYPE_U8),
                                      T(KGDA_TYPE_S8), T(KGDA_TYPE_U16), T(KGDA_TYPE_S16), T(KGDA_TYPE_U32),
                                      T(KGDA_TYPE_S32), T(KGDA_TYPE_F32), T(KGDA_TYPE_F64), frame::kNone, frame::kNone,
                                      frame::kNone}};

#define KGDA_MAO_TABLE_(Name, code, check, map, op)                   \
  struct Name##Table {                                                \
    static constexpr const Ktxt_TChar *kName = KTXT_T("kgda_" #Name); \
    static constexpr MemberMap kMap = map;                            \
    template <typename S>                                             \
    using Body = Fold<op, S>;                                         \
  };
KGDA_MAO_TABLES(KGDA_MAO_TABLE_)
#undef KGDA_MAO_TABLE_

}  // namespace kgda::mao

// The accessor of one table; each translation unit defines one.
#define KGDA_MAO_ACCESSOR(Name)                                         \
  extern "C" const Kgda_KernelTable *kmsc_AddressOf_kgda_##Name(void) { \
    return &kgda::frame::kTable<kgda::mao::Name##Table>;                \
  }

#endif
