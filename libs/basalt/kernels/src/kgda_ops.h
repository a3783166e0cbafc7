// Operator policies of the single-argument kernels: small structs around
// plain scalar functions, for the frame's bodies (kgda_frame.h) and for the
// families of several arguments that reuse them.
//
// Integer arithmetic is done in the width of the stored type, modulo 2 to
// the power of its bits (in unsigned arithmetic, so no overflow is
// undefined); floating arithmetic in the type's own precision. A member
// shared by u1, u2, u4 and u8 works on the byte: results are not reduced to
// 1, 2 or 4 bits.
#ifndef BASALT_KGDA_OPS_H
#define BASALT_KGDA_OPS_H

#include "kgda_pixel_traits.h"

#include <cmath>
#include <cstdint>
#include <type_traits>

namespace kgda::ops {

// ---- Scalar functions ----

// A value truncated toward zero to s32; NaN and values outside the s32
// range give -2147483648. Written as one select: the conversion happens
// only in range, where it is defined.
inline int32_t TruncateToS32(double x) {
  return (x > -2147483649.0 && x < 2147483648.0) ? static_cast<int32_t>(x) : INT32_MIN;
}

template <typename T>
inline auto BitNegate(T v) {
  if constexpr (std::is_floating_point_v<T>) return static_cast<int32_t>(~TruncateToS32(v));
  else return static_cast<T>(~v);
}

// +0 and -0 compare equal to 0; NaN does not. A complex value is zero when
// both parts are.
template <typename T>
inline bool IsZero(T v) {
  if constexpr (kIsComplex<T>) return v.re == 0 && v.im == 0;
  else return v == 0;
}

// Non-zero as the reduction counts it: integers not 0, reals not comparing
// equal to 0 (NaN is non-zero), complex values only when both parts are.
template <typename T>
inline bool IsNonZero(T v) {
  if constexpr (kIsComplex<T>) return !(v.re == 0) && !(v.im == 0);
  else return !(v == 0);
}

// The remainder value - 2n, n = value / 2 truncated, in double: it has the
// value's sign, and NaN for NaN and the infinities.
inline double RemainderOfTwo(double v) { return std::fmod(v, 2.0); }

// Even: integers by their lowest bit (two's complement keeps it for negative
// values); reals by a remainder comparing equal to 0; complex values when
// both parts are even.
template <typename T>
inline bool IsEven(T v) {
  if constexpr (kIsComplex<T>) return IsEven(v.re) && IsEven(v.im);
  else if constexpr (std::is_floating_point_v<T>) return RemainderOfTwo(v) == 0;
  else return (static_cast<std::make_unsigned_t<T>>(v) & 1u) == 0;
}
// Odd: the complement of IsEven for integers and reals (a fraction, NaN and
// the infinities are odd); complex values when both parts are odd, so (2, 3)
// is neither even nor odd.
template <typename T>
inline bool IsOdd(T v) {
  if constexpr (kIsComplex<T>) return IsOdd(v.re) && IsOdd(v.im);
  else return !IsEven(v);
}

// 1 / value in double; a complex value gives (re / d, -im / d) with
// d = re * re + im * im in double. Nothing is trapped: 1 / 0 is +infinity,
// 1 / -0 is -infinity, a complex 0 gives (NaN, NaN).
template <typename T>
inline auto Reciprocal(T v) {
  if constexpr (kIsComplex<T>) {
    const double re = v.re, im = v.im;
    const double d = re * re + im * im;
    return C128{re / d, -im / d};
  } else {
    return 1.0 / static_cast<double>(v);
  }
}

// 0 - value: integers modulo their width, reals from +0 (so +0 and -0 both
// give +0), complex values part by part.
template <typename T>
inline T Negate(T v) {
  if constexpr (kIsComplex<T>) return T{Negate(v.re), Negate(v.im)};
  else if constexpr (std::is_floating_point_v<T>) return T(0) - v;
  else return static_cast<T>(0u - static_cast<std::make_unsigned_t<T>>(v));
}

// value + step, integers modulo their width; a complex value's real part.
template <typename T>
inline T AddOne(T v, int step) {
  if constexpr (kIsComplex<T>) return T{AddOne(v.re, step), v.im};
  else if constexpr (std::is_floating_point_v<T>) return v + T(step);
  else return static_cast<T>(static_cast<std::make_unsigned_t<T>>(v) + static_cast<std::make_unsigned_t<T>>(step));
}

// Unsigned integers 1 unless 0; signed integers -1, 0 or 1; reals 1.0 when
// greater than 0, -1.0 when less, else +0.0 (+0, -0 and NaN); complex
// values part by part.
template <typename T>
inline T Sign(T v) {
  if constexpr (kIsComplex<T>) return T{Sign(v.re), Sign(v.im)};
  else if constexpr (std::is_floating_point_v<T>) return v > 0 ? T(1) : (v < 0 ? T(-1) : T(0));
  else if constexpr (std::is_unsigned_v<T>) return static_cast<T>(v != 0);
  else return static_cast<T>((v > 0) - (v < 0));
}

// A real-valued type's own value; a complex value's real part in double.
template <typename T>
inline auto RealPart(T v) {
  if constexpr (kIsComplex<T>) return static_cast<double>(v.re);
  else return v;
}
template <typename T>
inline double ImagPart(T v) {
  return static_cast<double>(v.im);
}

// ---- Policies ----

struct BitNegOp {
  template <typename T>
  static auto Apply(T v) {
    return BitNegate(v);
  }
};
struct NotOp {
  template <typename T>
  static uint8_t Apply(T v) {
    return IsZero(v);
  }
};
struct EvenOp {
  template <typename T>
  static uint8_t Apply(T v) {
    return IsEven(v);
  }
};
struct OddOp {
  template <typename T>
  static uint8_t Apply(T v) {
    return IsOdd(v);
  }
};
struct NonZeroOp {
  template <typename T>
  static bool Test(T v) {
    return IsNonZero(v);
  }
};
struct InvOp {
  template <typename T>
  static auto Apply(T v) {
    return Reciprocal(v);
  }
};
struct NegOp {
  template <typename T>
  static T Apply(T v) {
    return Negate(v);
  }
};
struct IncOp {
  template <typename T>
  static T Apply(T v) {
    return AddOne(v, 1);
  }
};
struct DecOp {
  template <typename T>
  static T Apply(T v) {
    return AddOne(v, -1);
  }
};
struct SignOp {
  template <typename T>
  static T Apply(T v) {
    return Sign(v);
  }
};
// Copy and fill: numbers bit for bit (an unmasked copy moves whole lines);
// a text element is replaced by its own copy of the source text, or NULL.
struct CopyOp {
  static constexpr bool kIdentity = true;
  template <typename T>
  static T Apply(T v) {
    return v;
  }
  static Ktxt_TChar *Text(Ktxt_TChar *old, const Ktxt_TChar *source) { return CopyTextElement(old, source); }
};
struct RealOp {
  template <typename T>
  static auto Apply(T v) {
    return RealPart(v);
  }
};
// The imaginary part of a real-valued type is a 0 of its own type, written
// without reading the argument.
struct ImagOp {
  template <typename T>
  static double Apply(T v) {
    return ImagPart(v);
  }
  template <typename T>
  requires(!kIsComplex<T>) static constexpr T kConstant = T(0);
};

}  // namespace kgda::ops

#endif
