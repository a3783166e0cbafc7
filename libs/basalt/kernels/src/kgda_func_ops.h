// Operator policies of the mathematical function tables (kgda_func.cpp):
// one struct per function with Apply for every source storage type, for
// the frame's Unary body. Real sources are widened to double and go
// through the C library's double functions; complex sources follow
// explicit formulas in real arithmetic, evaluated in the order written
// (the build keeps fused multiply-add contraction off).
#ifndef BASALT_KGDA_FUNC_OPS_H
#define BASALT_KGDA_FUNC_OPS_H

#include "kgda_func.h"
#include "kgda_ops.h"
#include "kgda_pixel_traits.h"

#include <cmath>
#include <cstdint>
#include <type_traits>

namespace kgda::func {

using C = Complex<double>;

// The principal square root (p, q) of u + iv: p never negative, q negated
// when v is negative.
struct Root {
  double p, q;
};
inline Root PrincipalRoot(double u, double v) {
  const double m = std::sqrt(u * u + v * v);
  const double p = std::sqrt((m + u) * 0.5);
  const double q = std::sqrt((m - u) * 0.5);
  return {p, v < 0 ? -q : q};
}

// A function with a real form f(x) over double and a complex form g(a, b).
#define KGDA_FUNC_OP_(Name, real, ...)           \
  struct Name {                                  \
    template <typename T>                        \
    static auto Apply(T v) {                     \
      if constexpr (kIsComplex<T>) {             \
        const double a = v.re, b = v.im;         \
        __VA_ARGS__                              \
      } else {                                   \
        const double x = static_cast<double>(v); \
        return static_cast<double>(real);        \
      }                                          \
    }                                            \
  };

KGDA_FUNC_OP_(SinOp, std::sin(x), return C{std::sin(a) * std::cosh(b), std::cos(a) * std::sinh(b)};)
KGDA_FUNC_OP_(CosOp, std::cos(x), return C{std::cos(a) * std::cosh(b), -(std::sin(a) * std::sinh(b))};)
KGDA_FUNC_OP_(TanOp, std::tan(x), {
  const double d = std::cos(2 * a) + std::cosh(2 * b);
  return C{std::sin(2 * a) / d, std::sinh(2 * b) / d};
})
KGDA_FUNC_OP_(SinhOp, std::sinh(x), return C{std::sinh(a) * std::cos(b), std::cosh(a) * std::sin(b)};)
KGDA_FUNC_OP_(CoshOp, std::cosh(x), return C{std::cosh(a) * std::cos(b), std::sinh(a) * std::sin(b)};)
KGDA_FUNC_OP_(TanhOp, std::tanh(x), {
  const double sr = std::sinh(a) * std::cos(b), si = std::cosh(a) * std::sin(b);
  const double cr = std::cosh(a) * std::cos(b), ci = std::sinh(a) * std::sin(b);
  const double n = cr * cr + ci * ci;
  return C{(sr * cr + si * ci) / n, (si * cr - sr * ci) / n};
})
// -i ln(iz + sqrt(1 - z^2)).
KGDA_FUNC_OP_(AsinOp, std::asin(x), {
  const double A = 1 - (a * a - b * b), B = -(2 * a * b);
  const Root r = PrincipalRoot(A, B);
  const double u = r.p - b, w = r.q + a;
  return C{std::atan2(w, u), -(0.5 * std::log(u * u + w * w))};
})
// -i ln(z + sqrt(z^2 - 1)): not the principal branch everywhere.
KGDA_FUNC_OP_(AcosOp, std::acos(x), {
  const double G = a * a - b * b - 1, H = 2 * a * b;
  const Root r = PrincipalRoot(G, H);
  const double X = a + r.p, Y = b + r.q;
  return C{std::atan2(Y, X), -(0.5 * std::log(X * X + Y * Y))};
})
// (1 / 2i) ln((1 + iz) / (1 - iz)).
KGDA_FUNC_OP_(AtanOp, std::atan(x), {
  const double d = a * a + (1 + b) * (1 + b);
  const double qr = ((1 - b) * (1 + b) - a * a) / d;
  const double qi = (a * (1 + b) + a * (1 - b)) / d;
  return C{0.5 * std::atan2(qi, qr), -0.5 * (0.5 * std::log(qr * qr + qi * qi))};
})
// ln(z + sqrt(z^2 + 1)); the real form keeps its cancellation for large
// negative x (the square root first, then the sum, then the logarithm).
KGDA_FUNC_OP_(AsinhOp, std::log(std::sqrt(x* x + 1) + x), {
  const Root r = PrincipalRoot(a * a - b * b + 1, 2 * a * b);
  const double X = a + r.p, Y = b + r.q;
  return C{0.5 * std::log(X * X + Y * Y), std::atan2(Y, X)};
})
KGDA_FUNC_OP_(AcoshOp, std::log(x + std::sqrt(x * x - 1)), {
  const Root r = PrincipalRoot(a * a - b * b - 1, 2 * a * b);
  const double X = a + r.p, Y = b + r.q;
  return C{0.5 * std::log(X * X + Y * Y), std::atan2(Y, X)};
})
KGDA_FUNC_OP_(LogOp, std::log(x), return C{0.5 * std::log(a * a + b * b), std::atan2(b, a)};)
KGDA_FUNC_OP_(ExpOp, std::exp(x), {
  const double e = std::exp(a);
  return C{e * std::cos(b), e * std::sin(b)};
})
// The base-10 factor is the twelve-digit decimal, kept as it is.
inline constexpr double kLog10OfE = 0.434294481903;
KGDA_FUNC_OP_(Log10Op, std::log10(x),
              return C{(std::log(a * a + b * b) * kLog10OfE) * 0.5, std::atan2(b, a) * kLog10OfE};)
KGDA_FUNC_OP_(SqrtOp, std::sqrt(x), {
  const Root r = PrincipalRoot(a, b);
  return C{r.p, r.q};
})

// ---- Rounding: the source's type; integers unchanged ----

#define KGDA_ROUND_OP_(Name, f)                                           \
  struct Name {                                                           \
    static double Real(double x) { return f; }                            \
    template <typename T>                                                 \
    static T Apply(T v) {                                                 \
      if constexpr (kIsComplex<T>) {                                      \
        using F = decltype(v.re);                                         \
        return T{static_cast<F>(Real(v.re)), static_cast<F>(Real(v.im))}; \
      } else if constexpr (std::is_floating_point_v<T>) {                 \
        return static_cast<T>(Real(v));                                   \
      } else {                                                            \
        return v;                                                         \
      }                                                                   \
    }                                                                     \
  };

KGDA_ROUND_OP_(CeilOp, std::ceil(x))
KGDA_ROUND_OP_(FloorOp, std::floor(x))
// Halves go up: the sum is rounded to double before floor.
KGDA_ROUND_OP_(RoundOp, std::floor(x + 0.5))
// Through a signed 32-bit integer: NaN, the infinities and values outside
// its range give -2147483648; (-1, 1) gives +0.
KGDA_ROUND_OP_(TruncOp, static_cast<double>(ops::TruncateToS32(x)))

// ---- Factorial and gamma ----

inline double Dgamma(double x) {
  double r;
  kgda_Dgamma(&r, x);
  return r;
}
// exp(p) (cos q, sin q) of (p, q) = ln Gamma(z), exp(p) rounded first.
inline C ExpOfLogGamma(double re, double im) {
  Kgda_Complex128 r;
  kgda_Cgamma(&r, Kgda_Complex128{re, im});
  const double e = std::exp(r.re);
  return C{e * std::cos(r.im), e * std::sin(r.im)};
}

// The integer factorial: 0 gives 1; 35 and above Stirling's formula
// without correction term; below 35 (and negative values, which are
// written as themselves) the product v (v - 1) ... 2 in double.
template <typename T>
inline double IntegerFactorial(T v) {
  if (v == 0) return 1;
  const double x = static_cast<double>(v);
  if (v >= 35) return std::exp((x + 0.5) * std::log(x) - x + 0.918938533);
  double r = x;
  for (int64_t k = static_cast<int64_t>(v) - 1; k >= 2; --k) r *= static_cast<double>(k);
  return r;
}

struct FactOp {
  template <typename T>
  static auto Apply(T v) {
    if constexpr (kIsComplex<T>) return ExpOfLogGamma(static_cast<double>(v.re) + 1, v.im);
    else if constexpr (std::is_floating_point_v<T>) return std::exp(Dgamma(static_cast<double>(v) + 1));
    else return IntegerFactorial(v);
  }
};

struct GammaOp {
  template <typename T>
  static auto Apply(T v) {
    if constexpr (kIsComplex<T>) return ExpOfLogGamma(v.re, v.im);
    else return std::exp(Dgamma(static_cast<double>(v)));
  }
};

// ---- Absolute value ----

struct AbsOp {
  template <typename T>
  static auto Apply(T v) {
    if constexpr (kIsComplex<T>) {
      return std::hypot(static_cast<double>(v.re), static_cast<double>(v.im));
    } else if constexpr (std::is_floating_point_v<T>) {
      return std::fabs(v);
    } else if constexpr (std::is_signed_v<T>) {
      // Negated in unsigned arithmetic: the most negative value maps to
      // itself, without signed overflow.
      using U = std::make_unsigned_t<T>;
      return v < 0 ? static_cast<T>(static_cast<U>(U(0) - static_cast<U>(v))) : v;
    } else {
      return v;
    }
  }
};

#undef KGDA_FUNC_OP_
#undef KGDA_ROUND_OP_

}  // namespace kgda::func

#endif
