// The ways a loop over many points may run: the plain lanes every x86-64
// runs, or AVX-512 where the processor has it. Each loop's variants give
// the same results bit for bit; the tests call each one directly.
// (Internal to the library.)
#pragma once

#include "kprj/kprj_projection.h"

#include <cstdint>

#if defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__) && defined(__x86_64__)
#define KPRJ_LANES_AVX512 1
#endif

enum Kprj_Lanes : int32_t { kKprjLanesPlain = 0, kKprjLanesAvx512 = 1 };

namespace kprj_lanes {

// The processor feature `lanes` needs that this build or this machine
// lacks, or nullptr when it runs here. `bmi2`: the variant needs BMI2 too.
inline const char *Missing(Kprj_Lanes lanes, bool bmi2) {
  if (lanes == kKprjLanesPlain) return nullptr;
#if defined(KPRJ_LANES_AVX512)
  if (!__builtin_cpu_supports("avx512f")) return "avx512f";
  if (bmi2 && !__builtin_cpu_supports("bmi2")) return "bmi2";
  return nullptr;
#else
  return bmi2 ? "avx512f and bmi2" : "avx512f";
#endif
}

// The widest variant this machine runs.
inline Kprj_Lanes Widest(bool bmi2) { return Missing(kKprjLanesAvx512, bmi2) ? kKprjLanesPlain : kKprjLanesAvx512; }

}  // namespace kprj_lanes

// Robinson's inverse of count points (the block a Robinson record's
// parameters) with the given lanes, as the record's toLL does it.
// Exported for the tests; not a public entry.
extern "C" KPRJ_API void kprj_RobinsonToLLWith(Kprj_Lanes lanes, const Kprj_Point *in, void *block, Kprj_Point *out,
                                               int32_t count, Kerr_ErrorReport **err);
// Robinson's one-point inverse, without lanes: whether it gave a point.
extern "C" KPRJ_API bool kprj_RobinsonToLLOne(const void *block, Kprj_Point in, Kprj_Point *out,
                                              Kerr_ErrorReport **err);

// Bit k for each edge p[k] .. p[k + 1] (k below count, at most 64) that
// lies beside the box [left, right] x [bottom, top], with the given lanes.
extern "C" KPRJ_API uint64_t kprj_BesideWith(Kprj_Lanes lanes, const Kprj_Point *p, int32_t count, double left,
                                             double right, double bottom, double top);
// Whether the one edge a .. b lies beside the box.
extern "C" KPRJ_API bool kprj_BesideOne(Kprj_Point a, Kprj_Point b, double left, double right, double bottom,
                                        double top);
