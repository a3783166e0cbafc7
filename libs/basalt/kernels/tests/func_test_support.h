// Helpers of the mathematical function tests: one value through the
// dispatcher by operator code, and closeness in units in the last place.
#pragma once

#include "sao_test_support.h"

#include "kgda_func.h"
#include "kgda_operator.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace func_test {

using namespace sao_test;
using gda_test::Chain;
using gda_test::Make;

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();

// The value of a 1 x 2 raster of the source type (both elements `in`) under
// operator `code` into a destination of type `destination`; element 1 must
// match element 0. Fails the test on a report.
inline Value RunByCode(int32_t code, Kgda_PixelType source, Value in, Kgda_PixelType destination) {
  BaseDataPtr out = Make(1, 2, destination, KGDA_RASTER_OBJECT);
  BaseDataPtr arg = Make(1, 2, source, KGDA_RASTER_OBJECT);
  FillAll(arg.get(), in);
  Stack d{out.get()};
  Stack a{arg.get()};
  Args args{a.get()};
  Slot err;
  kgda_BaseDataStackOperation(code, d.get(), args.get(), &err);
  EXPECT_FALSE(err) << Chain(err.get());
  EXPECT_TRUE(Same(Get(out.get(), 0, 0), Get(out.get(), 0, 1)));
  return Get(out.get(), 0, 0);
}

// Distance in units in the last place between two finite doubles.
inline uint64_t UlpDistance(double a, double b) {
  auto key = [](double x) {
    int64_t i;
    std::memcpy(&i, &x, sizeof i);
    return i < 0 ? static_cast<uint64_t>(INT64_MIN) - static_cast<uint64_t>(i)
                 : static_cast<uint64_t>(i) + (1ull << 63);
  };
  const uint64_t ka = key(a), kb = key(b);
  return ka > kb ? ka - kb : kb - ka;
}

// How an expected value is held against the result.
enum class Match {
  Exact,  // bit for bit as a number: NaN is NaN, +0 is not -0
  Ulp4,   // within 4 ulp (a libm transcendental takes part); NaN and infinities exact
  Rel     // within a relative 1e-9 (a value the arithmetic gives only approximately)
};

inline bool NumberMatches(double got, double want, Match m, double rel = 1e-9) {
  if (m == Match::Exact || std::isnan(want) || std::isinf(want)) return SameNumber(got, want);
  if (std::isnan(got) || std::isinf(got)) return false;
  // A zero that a libm function gives only approximately: within 4 ulp of 1.
  if (m == Match::Ulp4)
    return want == 0 ? std::fabs(got) <= 4 * std::numeric_limits<double>::epsilon() : UlpDistance(got, want) <= 4;
  return std::fabs(got - want) <= rel * std::fabs(want) || (want == 0 && std::fabs(got) < 1e-15);
}

inline std::string Full(Value v) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "(%.17g, %.17g)", v.re, v.im);
  return buf;
}

}  // namespace func_test
