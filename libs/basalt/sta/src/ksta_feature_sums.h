// The running sums of f32 values (and of their squares) that the feature
// statistics form: in walk order, each step s = double(long double(s) + v),
// v the value or its exact square as a double. The lines are added in
// chunks whose steps are shown not to depend on one another except through
// the parity of the running sum, which gives the serial walk's bits (see
// ksta_feature_sums.cpp). Several ways of running the chunks exist, each
// with the same results; the tests call each one directly. Internal to the
// library.
#pragma once

#include "basalt_build.h"

#include <cstdint>

#if defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__) && defined(__x86_64__)
#define KSTA_SUM_LANES_X86 1
#endif

enum Ksta_SumLanes : int32_t { kKstaSumLanesPlain = 0, kKstaSumLanesAvx2 = 1, kKstaSumLanesAvx512 = 2 };

namespace ksta_sums {

// The processor feature `lanes` needs that this build or this machine
// lacks, or nullptr when it runs here.
inline const char *Missing(Ksta_SumLanes lanes) {
  if (lanes == kKstaSumLanesPlain) return nullptr;
#if defined(KSTA_SUM_LANES_X86)
  if (lanes == kKstaSumLanesAvx2) return __builtin_cpu_supports("avx2") ? nullptr : "avx2";
  if (!__builtin_cpu_supports("avx512f")) return "avx512f";
  if (!__builtin_cpu_supports("avx512bw")) return "avx512bw";
  if (!__builtin_cpu_supports("avx512dq")) return "avx512dq";
  if (!__builtin_cpu_supports("avx512vl")) return "avx512vl";
  return nullptr;
#else
  return lanes == kKstaSumLanesAvx2 ? "avx2" : "avx512f";
#endif
}

// The widest way this machine runs.
inline Ksta_SumLanes Widest() {
  if (!Missing(kKstaSumLanesAvx512)) return kKstaSumLanesAvx512;
  return Missing(kKstaSumLanesAvx2) ? kKstaSumLanesPlain : kKstaSumLanesAvx2;
}

}  // namespace ksta_sums

namespace ksta_sums {

// Adds the n f32 values at p (element i at p + 4 i; those whose byte m[i]
// is nonzero, when m is given) into *sum, and their squares into *squares
// when it is given, as the serial walk would, with the given lanes; the
// number of elements let in.
int64_t AddLine(Ksta_SumLanes lanes, const unsigned char *p, const unsigned char *m, int64_t n, double *sum,
                double *squares);

}  // namespace ksta_sums

// AddLine, exported for the tests; not a public entry.
extern "C" BASALT_API int64_t ksta_FeatureFloatSumsWith(Ksta_SumLanes lanes, const unsigned char *p,
                                                        const unsigned char *m, int64_t n, double *sum,
                                                        double *squares);
