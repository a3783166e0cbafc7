// Block walks shared by the statistics kernels: element access, the exact
// integer totals of a block's lines (with or without a mask) and the count
// steps. A long double or double running sum over integer values is exact
// while every partial sum is an integer below the limit given, so such a
// walk can be formed in 64-bit integers in any order with the same result.
#pragma once

#include "kgda_types.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ksta_walk {

template <class V>
V Read(const unsigned char *p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <class V>
void Write(unsigned char *p, V v) {
  std::memcpy(p, &v, sizeof v);
}

template <class V>
struct Complex {
  V re, im;
};

// Lines and elements per line of the walk order.
struct Shape {
  int64_t lines = 0, length = 0;
};

// Integer sources: while every running sum is an integer below 2^53 in
// magnitude, each step of the long double walk is exact, so the sums can be
// formed in 64-bit integers, in any order, with the same result. A run
// qualifies when its seed is such an integer and the seed plus the largest
// growth the source can bring stays below 2^53.
constexpr long double kExactLimit = 9007199254740992.0L;  // 2^53: running doubles
// Running long doubles hold integers exactly to 2^64; the 64-bit totals
// below hold them to 2^63.
constexpr long double kExactLongLimit = 9223372036854775808.0L;  // 2^63

inline bool ExactRun(double seed, long double growth, long double limit = kExactLimit) {
  return seed == std::trunc(seed) && static_cast<long double>(std::fabs(seed)) + growth < limit;
}

template <class V>
long double LargestMagnitude() {
  return std::max(std::fabs(static_cast<long double>(std::numeric_limits<V>::min())),
                  static_cast<long double>(std::numeric_limits<V>::max()));
}

struct IntegerTotals {
  int64_t sum = 0, squares = 0, count = 0;
};

#if defined(__SSE2__)
// Unsigned bytes from p[*j] on, 16 at a time: the sum of absolute
// differences from zero gives the totals, and the 16-bit multiply-add the
// squares (per 32-bit lane at most 4096 x 4 x 255^2 before it is widened).
inline void UnsignedByteSums(const unsigned char *p, int64_t length, bool wantSquares, int64_t *j, int64_t *sum,
                             int64_t *squares) {
  const __m128i zero = _mm_setzero_si128();
  __m128i totals = zero;
  int64_t i = *j;
  while (i + 16 <= length) {
    __m128i block = zero;
    for (int64_t n = 0; n < 4096 && i + 16 <= length; ++n, i += 16) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
      totals = _mm_add_epi64(totals, _mm_sad_epu8(x, zero));
      if (wantSquares) {
        const __m128i low = _mm_unpacklo_epi8(x, zero), high = _mm_unpackhi_epi8(x, zero);
        block = _mm_add_epi32(block, _mm_add_epi32(_mm_madd_epi16(low, low), _mm_madd_epi16(high, high)));
      }
    }
    alignas(16) uint32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i *>(lanes), block);
    *squares += int64_t(lanes[0]) + lanes[1] + lanes[2] + lanes[3];
  }
  alignas(16) uint64_t halves[2];
  _mm_store_si128(reinterpret_cast<__m128i *>(halves), totals);
  *sum += int64_t(halves[0] + halves[1]);
  *j = i;
}
#endif

// One line's sums in A, which must hold them without overflow.
template <class V, class A, bool Squares>
void LineSums(const unsigned char *p, const unsigned char *m, int64_t length, IntegerTotals &t) {
  A sum = 0, squares = 0;
  int64_t count = length;
  if (!m) {
    int64_t j = 0;
#if defined(__SSE2__)
    if constexpr (std::is_same_v<V, uint8_t> && Squares) {
      int64_t wideSum = 0, wideSquares = 0;
      UnsignedByteSums(p, length, Squares, &j, &wideSum, &wideSquares);
      sum += A(wideSum);
      if (Squares) squares += A(wideSquares);
    }
#endif
    if constexpr (sizeof(V) == 1) {
      // Bytes: blocks of 128 sum in 16 bits (|total| <= 128 x 255) and
      // square in 32 bits, which vectorise wider again.
      using Narrow = std::conditional_t<std::is_signed_v<V>, int16_t, uint16_t>;
      for (; j + 128 <= length; j += 128) {
        Narrow block = 0;
        int32_t blockSquares = 0;
        for (int64_t i = 0; i < 128; ++i) {
          const int16_t v = Read<V>(p + j + i);
          block = Narrow(block + Narrow(v));
          if (Squares) blockSquares += int32_t(v) * int32_t(v);
        }
        sum += A(block);
        if (Squares) squares += A(blockSquares);
      }
    }
    for (; j < length; ++j) {
      const A v = Read<V>(p + j * int64_t(sizeof(V)));
      sum += v;
      if (Squares) squares += v * v;
    }
  } else {
    A in = 0;
    for (int64_t j = 0; j < length; ++j) {
      const A raw = Read<V>(p + j * int64_t(sizeof(V)));
      const A v = raw & A(A(0) - A(m[j] != 0));
      sum += v;
      if (Squares) squares += v * v;
      in += m[j] != 0;
    }
    count = int64_t(in);
  }
  t.sum += int64_t(sum);
  t.squares += int64_t(squares);
  t.count += count;
}

// The totals of s.lines lines of s.length elements (line k at dataStart + k *
// pitch; mask line k at the mask's dataStart + k * its pitch).
template <class V, bool Squares>
IntegerTotals IntegerSums(const Kgda_BaseData *source, const Kgda_BaseData *mask, Shape s) {
  IntegerTotals t;
  // Narrow lines sum in 32 bits, which vectorise twice as wide.
  const long double largest = LargestMagnitude<V>();
  const bool narrow = static_cast<long double>(s.length) * largest * (Squares ? largest : 1.0L) < 2147483647.0L;
  for (int64_t k = 0; k < s.lines; ++k) {
    const unsigned char *p = source->dataStart + k * source->pitch;
    const unsigned char *m = mask ? mask->dataStart + k * mask->pitch : nullptr;
    if (narrow) LineSums<V, int32_t, Squares>(p, m, s.length, t);
    else LineSums<V, int64_t, Squares>(p, m, s.length, t);
  }
  return t;
}

// Adds n counted elements to *count as n steps of 1.0 would.
inline void AddCount(double *count, int64_t n) {
  if (!count) return;
  if (ExactRun(*count, static_cast<long double>(n))) {
    *count = static_cast<double>(static_cast<int64_t>(*count) + n);
    return;
  }
  for (int64_t i = 0; i < n; ++i) *count += 1.0;
}

}  // namespace ksta_walk
