// Pixel traits and the one rule for changing a pixel value's type.
//
// Every kernel family of the toolkit (the pixel converters, the truncating
// and rounding conversion operators, the multi-argument operators and the
// general pixel functions) describes pixel types through this header and
// changes a value's type through ConvertValue, so that all of them agree to
// the bit:
//   1. same type: the same bits;
//   2. integer to integer: saturated to the destination's range (no wrap);
//   3. real to integer: NaN gives the maximum; below the minimum gives the
//      minimum, at or above the maximum the maximum (infinities included);
//      any other value is truncated toward zero or rounded half away from
//      zero (x + 0.5 or x - 0.5 formed in double, then truncated), as the
//      Rounding parameter says; an f32 is widened exactly first;
//   4. complex to integer: rule 3 with the modulus sqrt(re*re + im*im) formed
//      in double (an overflowing sum gives +infinity, hence the maximum);
//   5. to f32: the nearest f32 (ties to even; beyond the range the infinity
//      of the sign); a complex source by its modulus;
//   6. to f64: the exact value; a complex source by its modulus;
//   7. real or integer to complex: the real part by rule 5 or 6, the
//      imaginary part +0;
//   8. complex to complex: each part on its own.
// Strings convert only into strings, by copying the text (kgda_convert.h).
//
// Members are keyed on the storage type: u1, u2 and u4 are stored one value
// per byte and are read through the u8 member. A destination's range is a
// separate parameter (IntegerRange), so a u4 result is clamped to 0..15
// although it is stored as a byte.
//
// The results depend on DESIGN's floating-point flags (-ffp-contract=off, no
// -ffast-math): with them the double sums and products above are formed
// exactly as written on every build.
#ifndef BASALT_KGDA_PIXEL_TRAITS_H
#define BASALT_KGDA_PIXEL_TRAITS_H

#include "kgda_types.h"
#include "kmsc.h"
#include "kstr.h"
#include "ktxt.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>

namespace kgda {

// A complex element: two floating values, real part first.
template <typename F>
struct Complex {
  F re;
  F im;
};
using C64 = Complex<float>;
using C128 = Complex<double>;
static_assert(sizeof(C64) == 8 && sizeof(C128) == 16, "complex elements are two packed parts");

template <typename T>
struct IsComplex : std::false_type {};
template <typename F>
struct IsComplex<Complex<F>> : std::true_type {};
template <typename T>
inline constexpr bool kIsComplex = IsComplex<T>::value;

// An integer range [min, max]; every integer pixel range fits int64_t.
struct IntegerRange {
  int64_t min;
  int64_t max;
};

// What a storage type is, whichever pixel types use it.
template <typename T>
struct StorageTraits {
  static constexpr bool kInteger = std::is_integral_v<T>;
  static constexpr bool kFloating = std::is_floating_point_v<T>;
  static constexpr bool kComplex = kIsComplex<T>;
  static constexpr bool kSigned = std::is_signed_v<T> || kFloating || kComplex;
  // The full range of an integer storage type ({0, 0} for the others).
  static constexpr IntegerRange kRange = [] {
    if constexpr (std::is_integral_v<T>) {
      return IntegerRange{static_cast<int64_t>(std::numeric_limits<T>::min()),
                          static_cast<int64_t>(std::numeric_limits<T>::max())};
    } else {
      return IntegerRange{0, 0};
    }
  }();
};

// The description of one pixel type: its storage type, element size,
// signedness, whether it is complex or a string, and its integer range.
template <Kgda_PixelType P>
struct PixelTraits;

#define KGDA_PIXEL_TRAITS_(P, T, LO, HI)                           \
  template <>                                                      \
  struct PixelTraits<P> {                                          \
    using Storage = T;                                             \
    static constexpr Kgda_PixelType kType = P;                     \
    static constexpr std::size_t kSize = sizeof(T);                \
    static constexpr bool kString = std::is_pointer_v<T>;          \
    static constexpr bool kInteger = std::is_integral_v<T>;        \
    static constexpr bool kComplex = kIsComplex<T>;                \
    static constexpr bool kFloating = std::is_floating_point_v<T>; \
    static constexpr bool kSigned = StorageTraits<T>::kSigned;     \
    static constexpr IntegerRange kRange = {LO, HI};               \
  };
KGDA_PIXEL_TRAITS_(KGDA_TYPE_U1, uint8_t, 0, 1)
KGDA_PIXEL_TRAITS_(KGDA_TYPE_U2, uint8_t, 0, 3)
KGDA_PIXEL_TRAITS_(KGDA_TYPE_U4, uint8_t, 0, 15)
KGDA_PIXEL_TRAITS_(KGDA_TYPE_U8, uint8_t, 0, 255)
KGDA_PIXEL_TRAITS_(KGDA_TYPE_S8, int8_t, -128, 127)
KGDA_PIXEL_TRAITS_(KGDA_TYPE_U16, uint16_t, 0, 65535)
KGDA_PIXEL_TRAITS_(KGDA_TYPE_S16, int16_t, -32768, 32767)
KGDA_PIXEL_TRAITS_(KGDA_TYPE_U32, uint32_t, 0, 4294967295LL)
KGDA_PIXEL_TRAITS_(KGDA_TYPE_S32, int32_t, -2147483648LL, 2147483647LL)
KGDA_PIXEL_TRAITS_(KGDA_TYPE_F32, float, 0, 0)
KGDA_PIXEL_TRAITS_(KGDA_TYPE_F64, double, 0, 0)
KGDA_PIXEL_TRAITS_(KGDA_TYPE_C64, C64, 0, 0)
KGDA_PIXEL_TRAITS_(KGDA_TYPE_C128, C128, 0, 0)
KGDA_PIXEL_TRAITS_(KGDA_TYPE_STRING, Ktxt_TChar *, 0, 0)
#undef KGDA_PIXEL_TRAITS_

template <Kgda_PixelType P>
using Storage = typename PixelTraits<P>::Storage;

// Calls f(std::integral_constant<Kgda_PixelType, P>{}) for every pixel type
// P in order; for building tables of members at compile time.
template <typename F, std::size_t... I>
constexpr void ForEachPixelTypeImpl(F &&f, std::index_sequence<I...>) {
  (f(std::integral_constant<Kgda_PixelType, static_cast<Kgda_PixelType>(I)>{}), ...);
}
template <typename F>
constexpr void ForEachPixelType(F &&f) {
  ForEachPixelTypeImpl(f, std::make_index_sequence<KGDA_NUM_PIXEL_TYPES>{});
}

// How a real value bound for an integer type loses its fraction.
enum class Rounding {
  Truncate,         // toward zero
  HalfAwayFromZero  // 0.5 gives 1, -0.5 gives -1, 2.5 gives 3
};

// The modulus of a complex value, formed in double.
template <typename F>
inline double Modulus(Complex<F> c) {
  const double re = c.re, im = c.im;
  return std::sqrt(re * re + im * im);
}

// Rule 3: a real value x (in double) to an integer of storage D and range R.
// The fraction is dropped first and the clamp comes after, which gives the
// same result as clamping first: a sum that leaves R was made from an x at or
// beyond a bound, or from one within half a step of it that rounds onto the
// bound anyway. Written as selects and one conversion, with no constant
// result for the optimiser to branch to, so loops over it vectorise; the
// clamped value lies in R, so the conversion is always defined.
template <typename D, IntegerRange R, Rounding Mode>
inline D RealToInteger(double x) {
  constexpr double lo = static_cast<double>(R.min);
  constexpr double hi = static_cast<double>(R.max);
  double r = x;
  if constexpr (Mode == Rounding::HalfAwayFromZero) {
    if constexpr (R.min >= 0) r = x + 0.5;  // a negative x gives min either way
    else r = x + std::copysign(0.5, x);     // x + 0.5 or x - 0.5, without a branch
  }
  r = r < lo ? lo : r;  // NaN stays NaN here
  r = r < hi ? r : hi;  // NaN and values at or above max give max
  // Every range but u32's fits int32_t, whose conversion vectorises.
  using Wide = std::conditional_t<(R.max > INT32_MAX || R.min < INT32_MIN), int64_t, int32_t>;
  return static_cast<D>(static_cast<Wide>(r));
}

// Converts one value of storage type S into storage type D. R is the
// destination's integer range (the full range of D unless the pixel type
// narrows it, as u1, u2 and u4 do); Mode says how a real value bound for an
// integer type loses its fraction. Strings are not handled here.
template <typename D, typename S, Rounding Mode, IntegerRange R = StorageTraits<D>::kRange>
inline D ConvertValue(S s) {
  if constexpr (std::is_same_v<D, S> && !std::is_integral_v<D>) {
    return s;  // rule 1 (integer copies still clamp to a narrower range R)
  } else if constexpr (kIsComplex<S>) {
    if constexpr (kIsComplex<D>) {
      using P = decltype(D{}.re);
      return D{static_cast<P>(s.re), static_cast<P>(s.im)};  // rule 8
    } else {
      return ConvertValue<D, double, Mode, R>(Modulus(s));  // rules 4 to 6
    }
  } else if constexpr (kIsComplex<D>) {
    using P = decltype(D{}.re);
    return D{static_cast<P>(s), P(0)};  // rule 7
  } else if constexpr (std::is_floating_point_v<D>) {
    return static_cast<D>(s);  // rules 5 and 6: nearest, ties to even
  } else if constexpr (std::is_floating_point_v<S>) {
    return RealToInteger<D, R, Mode>(static_cast<double>(s));  // rule 3
  } else {
    // Rule 2: saturate. Both bounds of R lie in S's range whenever S can
    // exceed them (every range holds 0), so the clamp runs in S as two
    // selects, which vectorise.
    if constexpr (StorageTraits<S>::kRange.min < R.min) {
      constexpr S lo = static_cast<S>(R.min);
      s = s < lo ? lo : s;
    }
    if constexpr (StorageTraits<S>::kRange.max > R.max) {
      constexpr S hi = static_cast<S>(R.max);
      s = s > hi ? hi : s;
    }
    return static_cast<D>(s);
  }
}

// The same, keyed on the destination pixel type (its storage and range).
template <Kgda_PixelType DP, Rounding Mode, typename S>
inline Storage<DP> ConvertTo(S s) {
  return ConvertValue<Storage<DP>, S, Mode, PixelTraits<DP>::kRange>(s);
}

// Rule 9, one string element: replaces the heap text old by a copy of src
// and returns the new element. A NULL src frees old and gives NULL; so does
// a copy that cannot be allocated (nothing is left behind unowned). An
// element that already holds src itself is kept as it is.
inline Ktxt_TChar *CopyTextElement(Ktxt_TChar *old, const Ktxt_TChar *src) {
  if (old == src) return old;
  Ktxt_TChar *copy = src ? kstr_StringCopy(old, src) : nullptr;
  if (!copy) kmsc_HeapFree(old);
  return copy;
}

}  // namespace kgda

#endif
