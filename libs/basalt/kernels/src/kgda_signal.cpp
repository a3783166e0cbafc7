// The complex-part and signal operator tables and their accessors,
// generated from the one list in kgda_signal_list.h on the kernel frame.
#include "kgda_frame.h"
#include "kgda_ops.h"
#include "kgda_sao_signal.h"
#include "kgda_signal_list.h"
#include "kgda_table_rows.h"

#include <cmath>
#include <type_traits>

namespace {

using kgda::C128;
using kgda::kIsComplex;
using kgda::frame::kNone;
using kgda::frame::MemberMap;
using kgda::frame::Unary;
using kgda::ops::CopyOp;
using kgda::rows::kBySize;
using kgda::rows::kOwnType;

constexpr int8_t T(Kgda_PixelType p) { return static_cast<int8_t>(p); }

// The unsigned member writes without reading, so one serves every width.
constexpr MemberMap kUnsignedOne = {{T(KGDA_TYPE_U8), T(KGDA_TYPE_U8), T(KGDA_TYPE_U8), T(KGDA_TYPE_U8),
                                     T(KGDA_TYPE_S8), T(KGDA_TYPE_U8), T(KGDA_TYPE_S16), T(KGDA_TYPE_U8),
                                     T(KGDA_TYPE_S32), T(KGDA_TYPE_F32), T(KGDA_TYPE_F64), T(KGDA_TYPE_C64),
                                     T(KGDA_TYPE_C128), kNone}};

// The double nearest pi.
constexpr double kPi = 3.141592653589793;

// ---- Policies ----

// The conjugate of a complex value: the imaginary part's sign flipped (a
// negation, not a subtraction, so +0 becomes -0). Other types copy
// (ConjBody).
struct ConjOp {
  template <typename F>
  static kgda::Complex<F> Apply(kgda::Complex<F> v) {
    return {v.re, -v.im};
  }
};

// The angle of a complex value; a real-valued type's angle is a 0 of its
// own type, written without reading the source.
struct AngleOp {
  static double Apply(kgda::C128 v) { return std::atan2(v.im, v.re); }
  // The single-precision source carries single precision only.
  static double Apply(kgda::C64 v) {
    return static_cast<float>(std::atan2(static_cast<double>(v.im), static_cast<double>(v.re)));
  }
  template <typename S>
  requires(!kIsComplex<S>) static constexpr S kConstant = S(0);
};

// Indicators: complex values pass only when both parts do.
template <class Test>
struct Indicator {
  template <typename S>
  static uint8_t Apply(S v) {
    if constexpr (kIsComplex<S>) return Test::Real(v.re) && Test::Real(v.im);
    else return Test::Real(v);
  }
};

struct NonZeroTest {
  template <typename S>
  static bool Real(S v) {
    return !(v == 0);  // NaN is non-zero; +0 and -0 are not
  }
};
using NonZeroTestOp = Indicator<NonZeroTest>;

struct WholeTest {
  template <typename S>
  static bool Real(S v) {
    if constexpr (std::is_floating_point_v<S>) return v >= 0 && std::floor(v) == v;
    else return v >= 0;
  }
};
struct StepTest {
  template <typename S>
  static bool Real(S v) {
    return v >= 0;
  }
};
// Every unsigned value passes Whole and Step: 1 without reading.
template <class Test>
struct UnsignedPasses : Indicator<Test> {
  template <typename S>
  requires std::is_unsigned_v<S>
  static constexpr uint8_t kConstant = 1;
};
using WholeOp = UnsignedPasses<WholeTest>;
using StepOp = UnsignedPasses<StepTest>;

struct RectTest {
  template <typename S>
  static bool Real(S v) {
    if constexpr (std::is_floating_point_v<S>) return std::fabs(v) <= S(0.5);
    else return v == 0;
  }
};
using RectOp = Indicator<RectTest>;

// max(0, 1 - |x|): integers as 1 at 0 and 0 elsewhere, in their own type;
// reals in their own precision; complex values by |a| + |b| in double.
struct TrianOp {
  template <typename S>
  static auto Apply(S v) {
    if constexpr (kIsComplex<S>) {
      const double d = std::fabs(static_cast<double>(v.re)) + std::fabs(static_cast<double>(v.im));
      return d <= 1.0 ? 1.0 - d : 0.0;
    } else if constexpr (std::is_floating_point_v<S>) {
      const S d = std::fabs(v);
      return d <= S(1) ? S(1) - d : S(0);
    } else {
      return static_cast<S>(v == 0);
    }
  }
};

// sin(pi x) / (pi x) in double, without a case at 0 (0 / 0 is NaN); a
// complex z gives sin(pi z) / z.
struct SincOp {
  template <typename S>
  static auto Apply(S v) {
    if constexpr (kIsComplex<S>) {
      const double a = v.re, b = v.im;
      const double sr = std::sin(kPi * a) * std::cosh(kPi * b);
      const double si = std::cos(kPi * a) * std::sinh(kPi * b);
      const double n = a * a + b * b;
      return C128{(a * sr + b * si) / n, (a * si - b * sr) / n};
    } else {
      const double t = kPi * static_cast<double>(v);
      return std::sin(t) / t;
    }
  }
};

// Conj copies every real-valued type (whole lines when unmasked).
template <class Op, typename S>
using ConjBody = Unary<std::conditional_t<kIsComplex<S>, Op, CopyOp>, S>;

KGDA_SIGNAL_TABLES(KGDA_TABLE_ROW)

}  // namespace

extern "C" {
KGDA_SIGNAL_TABLES(KGDA_TABLE_ACCESSOR)
}
