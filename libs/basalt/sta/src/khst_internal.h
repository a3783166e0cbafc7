// Helpers shared by the display tables.
//
// Guarded conversions of doubles to integers: the
// formulas of the tables truncate or round doubles that a division by zero,
// a NaN count or an extreme input can put outside the integer's range, and
// such a conversion is undefined in C++. Here NaN gives 0 and a value beyond
// the range gives the range's nearest end; every other value converts as the
// plain cast would (truncation toward zero).
#pragma once

#include "khst.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace khst_internal {

template <class I, class F>
inline I Truncate(F v) {
  if (std::isnan(v)) return 0;
  // The ends are exact in F for the integer types used here (the upper end
  // as the power of two just above the maximum).
  constexpr F low = F(std::numeric_limits<I>::min());
  constexpr F high = F(std::numeric_limits<I>::max()) + F(1);
  if (v <= low) return std::numeric_limits<I>::min();
  if (v >= high) return std::numeric_limits<I>::max();
  return I(v);
}

template <class F>
inline int32_t ToInt32(F v) {
  return Truncate<int32_t>(v);
}

// Where a breakpoint (x, y) goes in a list of count points: the index of the
// first point whose x is not smaller than x; *same tells whether that point
// has this very x (then only its y is replaced), else the new point is
// inserted at the index (count: at the end).
inline int32_t InsertionIndex(const Khst_BreakPoint *points, int32_t count, int32_t x, bool *same) {
  int32_t at = 0;
  while (at < count && points[at].x < x) ++at;
  *same = at < count && points[at].x == x;
  return at;
}

}  // namespace khst_internal
