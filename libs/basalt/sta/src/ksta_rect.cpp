// Block accumulation kernels (ksta_rect.h): statistics, covariance sums and
// histogram counts of one block, with and without a mask. Each family is one
// template over the element type, walked through all elements or those whose
// mask byte is nonzero.
//
// Sums run in long double through the block. Integer blocks whose sums stay
// exact integers (seed an integer, every partial sum below 2^63) are summed
// in 64-bit integers instead, which gives the same long double and so the
// same stored double. Histogram bins are computed per element (never written
// into the block); 8- and 16-bit blocks look their bins up in a table of the
// type's values when the block is at least as large as the table.
#include "ksta_rect.h"

#include "kdsc_binfunction.h"
#include "kgda.h"
#include "kmsc.h"
#include "ksta_block_walk.h"

#include <cmath>
#if defined(__SSE2__)
#include <immintrin.h>
#endif
#include <cstdint>
#include <limits>
#include <type_traits>

namespace {

using namespace ksta_walk;

Shape RowsOf(const Kgda_BaseData *b) {
  if (!b || b->numrows <= 0 || b->numcolumns <= 0) return {};
  return {b->numrows, b->numcolumns};
}

const unsigned char *RowOf(const Kgda_BaseData *b, int64_t k) { return b->dataStart + k * int64_t(b->pitch); }

// The value of an element.
template <class V>
struct Value {
  static long double Of(const unsigned char *e) { return static_cast<long double>(Read<V>(e)); }
};
template <class V>
struct Value<Complex<V>> {
  static long double Of(const unsigned char *e) {
    const long double re = Read<V>(e), im = Read<V>(e + sizeof(V));
    return std::sqrt(re * re + im * im);
  }
};

// Calls f(element) for every element of the block's rows, or those whose
// mask byte is nonzero, in row order.
template <class V, class F>
void EachIn(const Kgda_BaseData *b, const Kgda_BaseData *mask, Shape s, F &&f) {
  for (int64_t k = 0; k < s.lines; ++k) {
    const unsigned char *p = RowOf(b, k);
    if (!mask) {
      for (int64_t j = 0; j < s.length; ++j) f(p + j * int64_t(sizeof(V)));
      continue;
    }
    const unsigned char *m = RowOf(mask, k);
    for (int64_t j = 0; j < s.length; ++j)
      if (m[j]) f(p + j * int64_t(sizeof(V)));
  }
}

// The first element taken, or NULL.
template <class V>
const unsigned char *FirstIn(const Kgda_BaseData *b, const Kgda_BaseData *mask, Shape s) {
  if (s.lines == 0) return nullptr;
  if (!mask) return b->dataStart;
  for (int64_t k = 0; k < s.lines; ++k) {
    const unsigned char *m = RowOf(mask, k);
    for (int64_t j = 0; j < s.length; ++j)
      if (m[j]) return RowOf(b, k) + j * int64_t(sizeof(V));
  }
  return nullptr;
}

int64_t MaskCount(const Kgda_BaseData *mask, Shape s) {
  int64_t n = 0;
  for (int64_t k = 0; k < s.lines; ++k) {
    const unsigned char *m = RowOf(mask, k);
    int64_t line = 0;
    for (int64_t j = 0; j < s.length; ++j) line += m[j] != 0;
    n += line;
  }
  return n;
}

// ---- Statistics ----

// The running extremes after more elements: hi becomes v unless v < hi, lo
// becomes v unless v > lo.
inline void Step(long double v, long double &hi, long double &lo) {
  if (!(v < hi)) hi = v;
  if (!(v > lo)) lo = v;
}

// Extremes of the integer elements taken, in the block's own type; false
// when none is taken.
template <class V>
bool IntegerExtremes(const Kgda_BaseData *b, const Kgda_BaseData *mask, Shape s, V *maxOut, V *minOut) {
  V hi = std::numeric_limits<V>::lowest(), lo = std::numeric_limits<V>::max();
  int64_t taken = 0;
  for (int64_t k = 0; k < s.lines; ++k) {
    const unsigned char *p = RowOf(b, k);
    if (!mask) {
      for (int64_t j = 0; j < s.length; ++j) {
        const V v = Read<V>(p + j * int64_t(sizeof(V)));
        hi = v > hi ? v : hi;
        lo = v < lo ? v : lo;
      }
      taken += s.length;
      continue;
    }
    const unsigned char *m = RowOf(mask, k);
    int64_t in = 0;
    for (int64_t j = 0; j < s.length; ++j) {
      const V v = Read<V>(p + j * int64_t(sizeof(V)));
      // An element kept out counts as the value that never wins.
      const V keep = V(V(0) - V(m[j] != 0));
      const V up = V((v & keep) | (std::numeric_limits<V>::lowest() & ~keep));
      const V down = V((v & keep) | (std::numeric_limits<V>::max() & ~keep));
      hi = up > hi ? up : hi;
      lo = down < lo ? down : lo;
      in += m[j] != 0;
    }
    taken += in;
  }
  *maxOut = hi;
  *minOut = lo;
  return taken > 0;
}

#if defined(__SSE2__)
// Unsigned bytes, with or without a mask, where the processor has AVX2:
// totals, squares, extremes and the count in one pass, 32 at a time (per
// 32-bit lane of the squares at most 4096 x 4 x 255^2 before it is
// widened). An element kept out is 0 for the sums and the maximum and 255
// for the minimum. Other processors take the separate sums and extremes.
__attribute__((target("avx2"))) void ByteBlockAvx2(const Kgda_BaseData *b, const Kgda_BaseData *mask, Shape s,
                                                   IntegerTotals *t, uint8_t *maxOut, uint8_t *minOut) {
  const __m256i zero = _mm256_setzero_si256(), all = _mm256_set1_epi8(-1), one = _mm256_set1_epi8(1);
  __m256i up = zero, down = all;
  uint8_t hi = 0, lo = 255;
  int64_t count = 0;
  for (int64_t k = 0; k < s.lines; ++k) {
    const unsigned char *p = RowOf(b, k);
    const unsigned char *m = mask ? RowOf(mask, k) : nullptr;
    __m256i totals = zero, counts = zero;
    int64_t j = 0;
    while (j + 32 <= s.length) {
      __m256i block = zero;
      for (int64_t n = 0; n < 4096 && j + 32 <= s.length; ++n, j += 32) {
        __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + j)), high = x;
        if (m) {
          const __m256i out = _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(m + j)), zero);
          x = _mm256_andnot_si256(out, x);
          high = _mm256_or_si256(x, out);
          counts = _mm256_add_epi64(counts, _mm256_sad_epu8(_mm256_andnot_si256(out, one), zero));
        }
        up = _mm256_max_epu8(up, x);
        down = _mm256_min_epu8(down, high);
        totals = _mm256_add_epi64(totals, _mm256_sad_epu8(x, zero));
        const __m256i low = _mm256_unpacklo_epi8(x, zero), top = _mm256_unpackhi_epi8(x, zero);
        block = _mm256_add_epi32(block, _mm256_add_epi32(_mm256_madd_epi16(low, low), _mm256_madd_epi16(top, top)));
      }
      alignas(32) uint32_t lanes[8];
      _mm256_store_si256(reinterpret_cast<__m256i *>(lanes), block);
      for (uint32_t lane : lanes) t->squares += int64_t(lane);
    }
    alignas(32) uint64_t halves[4];
    _mm256_store_si256(reinterpret_cast<__m256i *>(halves), totals);
    t->sum += int64_t(halves[0] + halves[1] + halves[2] + halves[3]);
    _mm256_store_si256(reinterpret_cast<__m256i *>(halves), counts);
    count += m ? int64_t(halves[0] + halves[1] + halves[2] + halves[3]) : j;
    for (; j < s.length; ++j) {
      if (m && !m[j]) continue;
      const uint8_t v = p[j];
      t->sum += v;
      t->squares += int64_t(v) * v;
      hi = v > hi ? v : hi;
      lo = v < lo ? v : lo;
      ++count;
    }
  }
  alignas(32) uint8_t highs[32], lows[32];
  _mm256_store_si256(reinterpret_cast<__m256i *>(highs), up);
  _mm256_store_si256(reinterpret_cast<__m256i *>(lows), down);
  for (int i = 0; i < 32; ++i) {
    hi = highs[i] > hi ? highs[i] : hi;
    lo = lows[i] < lo ? lows[i] : lo;
  }
  t->count = count;
  *maxOut = hi;
  *minOut = lo;
}

// 16-bit words without a mask in one pass, 8 at a time. Unsigned words are
// taken as signed s = v - 32768 (the top bit flipped), so that the signed
// SSE2 extremes and multiply-adds serve both: sum v = sum s + 32768 n, sum
// v^2 = sum s^2 + 65536 sum s + 2^30 n. Each multiply-add lane of s^2 holds
// at most 2^31, read unsigned and widened at once; the lanes of sum s hold
// at most 2^16 per step, widened every 16384 steps.
template <class V>
void WordBlock(const Kgda_BaseData *b, Shape s, IntegerTotals *t, V *maxOut, V *minOut) {
  constexpr bool kUnsigned = std::is_unsigned_v<V>;
  constexpr uint16_t kFlip = kUnsigned ? 0x8000 : 0;
  const __m128i flip = _mm_set1_epi16(int16_t(kFlip)), ones = _mm_set1_epi16(1), zero = _mm_setzero_si128();
  __m128i up = _mm_set1_epi16(std::numeric_limits<int16_t>::min());
  __m128i down = _mm_set1_epi16(std::numeric_limits<int16_t>::max());
  int16_t hi = std::numeric_limits<int16_t>::min(), lo = std::numeric_limits<int16_t>::max();
  int64_t sum = 0;
  uint64_t squares = 0;
  for (int64_t k = 0; k < s.lines; ++k) {
    const unsigned char *p = RowOf(b, k);
    __m128i wide = zero;
    int64_t j = 0;
    while (j + 8 <= s.length) {
      __m128i narrow = zero;
      for (int64_t n = 0; n < 16384 && j + 8 <= s.length; ++n, j += 8) {
        const __m128i x = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 2 * j)), flip);
        up = _mm_max_epi16(up, x);
        down = _mm_min_epi16(down, x);
        narrow = _mm_add_epi32(narrow, _mm_madd_epi16(x, ones));
        const __m128i q = _mm_madd_epi16(x, x);
        wide = _mm_add_epi64(wide, _mm_add_epi64(_mm_unpacklo_epi32(q, zero), _mm_unpackhi_epi32(q, zero)));
      }
      alignas(16) int32_t lanes[4];
      _mm_store_si128(reinterpret_cast<__m128i *>(lanes), narrow);
      sum += int64_t(lanes[0]) + lanes[1] + lanes[2] + lanes[3];
    }
    alignas(16) uint64_t halves[2];
    _mm_store_si128(reinterpret_cast<__m128i *>(halves), wide);
    squares += halves[0] + halves[1];
    for (; j < s.length; ++j) {
      const int16_t x = int16_t(uint16_t(Read<uint16_t>(p + 2 * j) ^ kFlip));
      sum += x;
      squares += uint64_t(int64_t(x) * x);
      hi = x > hi ? x : hi;
      lo = x < lo ? x : lo;
    }
  }
  alignas(16) int16_t highs[8], lows[8];
  _mm_store_si128(reinterpret_cast<__m128i *>(highs), up);
  _mm_store_si128(reinterpret_cast<__m128i *>(lows), down);
  for (int i = 0; i < 8; ++i) {
    hi = highs[i] > hi ? highs[i] : hi;
    lo = lows[i] < lo ? lows[i] : lo;
  }
  const int64_t n = s.lines * s.length;
  t->count = n;
  if (kUnsigned) {
    t->sum = sum + 32768 * n;
    t->squares = int64_t(squares) + 65536 * sum + (int64_t(1) << 30) * n;
  } else {
    t->sum = sum;
    t->squares = int64_t(squares);
  }
  *maxOut = V(uint16_t(uint16_t(hi) ^ kFlip));
  *minOut = V(uint16_t(uint16_t(lo) ^ kFlip));
}
#endif

template <class V, bool Masked>
void Stats(Ksta_AllStats *a, const Kgda_BaseData *b, const Kgda_BaseData *mask) {
  Ksta_Statistics *st = a ? a->statistics : nullptr;
  if (!st) return;
  const Shape s = RowsOf(b);
  long double hi = st->maximum, lo = st->minimum;
  if (a->count == 0.0) {
    const unsigned char *first = FirstIn<V>(b, mask, s);
    if (!first) return;  // nothing to seed from, and nothing taken
    hi = lo = Value<V>::Of(first);
  }
  long double sum = st->mean, squares = st->stddev;
  int64_t taken = 0;
  bool done = false;
  if constexpr (std::is_integral_v<V>) {
    const long double elements = static_cast<long double>(s.lines) * s.length;
    const long double largest = LargestMagnitude<V>();
    if (ExactRun(st->mean, elements * largest, kExactLongLimit) &&
        ExactRun(st->stddev, elements * largest * largest, kExactLongLimit)) {
      IntegerTotals t;
      V blockMax{}, blockMin{};
      bool any = false;
#if defined(__SSE2__)
      if constexpr (std::is_same_v<V, uint8_t>) {
        static const bool avx2 = __builtin_cpu_supports("avx2");
        if (avx2) {
          ByteBlockAvx2(b, Masked ? mask : nullptr, s, &t, &blockMax, &blockMin);
          any = t.count > 0;
        } else {
          t = IntegerSums<V, true>(b, mask, s);
          any = IntegerExtremes<V>(b, mask, s, &blockMax, &blockMin);
        }
      } else if constexpr (sizeof(V) == 2 && !Masked) {
        WordBlock<V>(b, s, &t, &blockMax, &blockMin);
        any = t.count > 0;
      } else
#endif
      {
        t = IntegerSums<V, true>(b, mask, s);
        any = IntegerExtremes<V>(b, mask, s, &blockMax, &blockMin);
      }
      sum += static_cast<long double>(t.sum);
      squares += static_cast<long double>(t.squares);
      taken = t.count;
      if (any) {
        // In any order the integers leave the largest (smallest) of
        // themselves and the start, and a NaN start is replaced.
        const long double up = blockMax, down = blockMin;
        if (std::isnan(hi) || !(up < hi)) hi = up;
        if (std::isnan(lo) || !(down > lo)) lo = down;
      }
      done = true;
    }
  }
  if (!done) {
    EachIn<V>(b, mask, s, [&](const unsigned char *e) {
      const long double v = Value<V>::Of(e);
      Step(v, hi, lo);
      squares += v * v;
      sum += v;
      ++taken;
    });
  }
  st->mean = static_cast<double>(sum);
  st->stddev = static_cast<double>(squares);
  st->maximum = static_cast<double>(hi);
  st->minimum = static_cast<double>(lo);
  if (Masked) AddCount(&a->count, taken);
  else a->count += static_cast<double>(s.lines * s.length);
}

// ---- Covariance ----

double *CovarianceAt(Ksta_Covariance *c, int32_t i, int32_t j) {
  return reinterpret_cast<double *>(c->dataStart + int64_t(j) * c->pitch + int64_t(i) * int64_t(sizeof(double)));
}
double *LayerSumAt(Kgda_BaseData *sums, int32_t i) { return reinterpret_cast<double *>(sums->dataStart) + i; }

// Sums of products (and of layer i's values) over 8- and 16-bit layers in
// 64-bit integers.
template <class V>
void IntegerPair(const Kgda_BaseData *li, const Kgda_BaseData *lj, const Kgda_BaseData *mask, Shape s, bool diagonal,
                 int64_t *products, int64_t *values) {
  using P = std::conditional_t<std::is_signed_v<V>, int64_t, uint64_t>;
  int64_t g = 0, c = 0;
  for (int64_t k = 0; k < s.lines; ++k) {
    const unsigned char *p = RowOf(li, k), *q = RowOf(lj, k);
    const unsigned char *m = mask ? RowOf(mask, k) : nullptr;
    P line = 0, lineValues = 0;
    for (int64_t x = 0; x < s.length; ++x) {
      const P in = m ? P(m[x] != 0) : P(1);
      const P a = P(Read<V>(p + x * int64_t(sizeof(V)))) * in;
      line += a * P(Read<V>(q + x * int64_t(sizeof(V))));
      if (diagonal) lineValues += a;
    }
    g += int64_t(line);
    c += int64_t(lineValues);
  }
  *products = g;
  *values = c;
}

template <class V, bool Masked>
void Covariance(Ksta_AllStatsStack *acc, const Kgda_BaseDataStack *blocks, const Kgda_BaseData *mask) {
  if (!acc || !acc->covariance || !acc->layerSums || !blocks || blocks->numlayers <= 0) return;
  const int32_t n = blocks->numlayers;
  const Shape s0 = RowsOf(blocks->layers[0]);
  if (Masked) acc->covarianceCount += static_cast<double>(MaskCount(mask, s0));
  else acc->covarianceCount += static_cast<double>(s0.lines * s0.length);
  for (int32_t i = 0; i < n; ++i) {
    const Kgda_BaseData *li = blocks->layers[i];
    const Shape s = RowsOf(li);
    long double c = *LayerSumAt(acc->layerSums, i);
    for (int32_t j = i; j < n; ++j) {
      const Kgda_BaseData *lj = blocks->layers[j];
      double *cell = CovarianceAt(acc->covariance, i, j);
      long double g = *cell;
      bool done = false;
      if constexpr (std::is_integral_v<V> && sizeof(V) <= 2) {
        const long double elements = static_cast<long double>(s.lines) * s.length;
        const long double largest = LargestMagnitude<V>();
        if (ExactRun(*cell, elements * largest * largest, kExactLongLimit) &&
            (j != i || ExactRun(*LayerSumAt(acc->layerSums, i), elements * largest, kExactLongLimit))) {
          int64_t products = 0, values = 0;
          IntegerPair<V>(li, lj, Masked ? mask : nullptr, s, j == i, &products, &values);
          g += static_cast<long double>(products);
          c += static_cast<long double>(values);
          done = true;
        }
      }
      if (!done) {
        for (int64_t k = 0; k < s.lines; ++k) {
          const unsigned char *p = RowOf(li, k), *q = RowOf(lj, k);
          const unsigned char *m = Masked ? RowOf(mask, k) : nullptr;
          for (int64_t x = 0; x < s.length; ++x) {
            if (Masked && !m[x]) continue;
            const long double a = Value<V>::Of(p + x * int64_t(sizeof(V)));
            g += a * Value<V>::Of(q + x * int64_t(sizeof(V)));
            if (j == i) c += a;
          }
        }
      }
      *cell = static_cast<double>(g);
    }
    *LayerSumAt(acc->layerSums, i) = static_cast<double>(c);
    if (Masked && acc->allStats && acc->allStats[i] && acc->allStats[i]->statistics) {
      Ksta_AllStats *layer = acc->allStats[i];
      layer->statistics->stddev = *CovarianceAt(acc->covariance, i, i);
      if constexpr (std::is_arithmetic_v<V>) {
        layer->count = acc->covarianceCount;
        layer->statistics->mean = *LayerSumAt(acc->layerSums, i);
      }
    }
  }
}

// ---- Histograms ----

// Maps a value to a count index 0 .. bins - 1.
struct Binner {
  enum Mode { kApply, kTruncate, kOffset };
  Mode mode = kTruncate;
  Kdsc_BinFunction *record = nullptr;  // current record for kApply; NULL: every value to bin 0
  Kdsc_BinFunction *given = nullptr;
  int32_t bins = 0;
  double lowest = 0.0;

  ~Binner() {
    if (record && record != given) kdsc_BinFunctionDelete(record, nullptr);
  }
  int32_t Clamp(int64_t b) const { return b < 0 ? 0 : b >= bins ? bins - 1 : int32_t(b); }
  // Whole part, toward zero; NaN and negatives to bin 0.
  int32_t Truncated(long double x) const {
    if (!(x >= 1.0L)) return 0;
    if (!(x < static_cast<long double>(bins - 1))) return bins - 1;
    return int32_t(x);
  }
  int32_t Of(long double v) const {
    switch (mode) {
      case kApply:
        if (!record) return 0;
        return Clamp(int64_t(record->functions->Apply(record->binFunction, static_cast<double>(v))) - record->startBin);
      case kOffset: return Truncated(v - lowest);
      case kTruncate: break;
    }
    return Truncated(v);
  }
  // Uses bf through a current record (an older-form record is converted
  // once); false when there is none.
  bool Use(Kdsc_BinFunction *bf) {
    mode = kApply;
    given = bf;
    if (bf) record = kdsc_BinFunctionBCCheck(bf, nullptr);
    return record != nullptr;
  }
};

int32_t BinsOf(const Ksta_Histogram *h) {
  if (!h->binFunction) return h->numrows;
  const int32_t bins = kdsc_BinFunctionBinCount(h->binFunction);
  return bins < h->numrows ? bins : h->numrows;
}
double &CountAt(Ksta_Histogram *h, int32_t bin) {
  return *reinterpret_cast<double *>(h->dataStart + int64_t(bin) * h->pitch);
}

// The element types whose values can be tabulated.
template <class V>
constexpr bool kTabulated = std::is_integral_v<V> && sizeof(V) <= 2;

template <class V>
void Count(Ksta_Histogram *h, const Kgda_BaseData *b, const Kgda_BaseData *mask, const Binner &binner) {
  const Shape s = RowsOf(b);
  if constexpr (kTabulated<V>) {
    using U = std::make_unsigned_t<V>;
    constexpr int64_t kValues = int64_t(1) << (8 * sizeof(V));
    if (s.lines * s.length >= kValues) {
      // One bin per value of the type, indexed by the element's bits.
      static_assert(kValues <= 65536);
      int32_t bytes[256];
      int32_t *table = sizeof(V) == 1 ? bytes : static_cast<int32_t *>(kmsc_HeapMalloc(sizeof(int32_t) * kValues));
      if (table) {
        for (int64_t u = 0; u < kValues; ++u) table[u] = binner.Of(static_cast<long double>(V(U(u))));
        if constexpr (sizeof(V) == 1) {
          // Bytes are counted per value first, then added to their bins.
          // Four tables in turn keep runs of one value from waiting on the
          // same counter; an element the mask keeps out is counted in slot
          // 256, which is never added.
          uint32_t perValue[4][257] = {};
          for (int64_t k = 0; k < s.lines; ++k) {
            const unsigned char *p = RowOf(b, k);
            const unsigned char *m = mask ? RowOf(mask, k) : nullptr;
            int64_t j = 0;
            if (!m) {
              for (; j + 4 <= s.length; j += 4) {
                ++perValue[0][p[j]];
                ++perValue[1][p[j + 1]];
                ++perValue[2][p[j + 2]];
                ++perValue[3][p[j + 3]];
              }
              for (; j < s.length; ++j) ++perValue[0][p[j]];
            } else {
              for (; j + 4 <= s.length; j += 4) {
                ++perValue[0][m[j] ? p[j] : 256];
                ++perValue[1][m[j + 1] ? p[j + 1] : 256];
                ++perValue[2][m[j + 2] ? p[j + 2] : 256];
                ++perValue[3][m[j + 3] ? p[j + 3] : 256];
              }
              for (; j < s.length; ++j) ++perValue[0][m[j] ? p[j] : 256];
            }
          }
          for (int u = 0; u < 256; ++u) {
            const int64_t n = int64_t(perValue[0][u]) + perValue[1][u] + perValue[2][u] + perValue[3][u];
            if (n) AddCount(&CountAt(h, table[u]), n);
          }
        } else {
          for (int64_t k = 0; k < s.lines; ++k) {
            const unsigned char *p = RowOf(b, k);
            const unsigned char *m = mask ? RowOf(mask, k) : nullptr;
            for (int64_t j = 0; j < s.length; ++j)
              if (!m || m[j]) CountAt(h, table[Read<U>(p + j * int64_t(sizeof(V)))]) += 1.0;
          }
        }
        if (table != bytes) kmsc_HeapFree(table);
        return;
      }
    }
  }
  EachIn<V>(b, mask, s, [&](const unsigned char *e) { CountAt(h, binner.Of(Value<V>::Of(e))) += 1.0; });
}

bool IsMappable(Kgda_PixelType t) { return t >= KGDA_TYPE_U8 && t <= KGDA_TYPE_F64; }
bool HasDirectRow(Kgda_PixelType t) { return t <= KGDA_TYPE_S16; }

template <class V, bool Direct, bool Masked>
void Histogram(Ksta_Histogram *h, const Kgda_BaseData *b, const Kgda_BaseData *mask) {
  if (!h || !h->dataStart) return;
  Binner binner;
  binner.bins = BinsOf(h);
  if (binner.bins <= 0) return;
  Kdsc_BinFunction *bf = h->binFunction;
  const Kgda_PixelType t = b->datatype;
  if (Direct && !bf && HasDirectRow(t)) {
    binner.mode = Binner::kOffset;
    binner.lowest = kmsc_AddressOf_kgda_IntegerMinValue()[t];
  } else if (Masked) {
    binner.Use(bf);  // without a usable bin function every element goes to bin 0
  } else if (!(bf && IsMappable(t) && binner.Use(bf))) {
    binner.mode = Binner::kTruncate;  // values are used as bins
  }
  Count<V>(h, b, Masked ? mask : nullptr, binner);
}

// ---- The members ----

template <class V>
struct Plain {
  static void Stats(Ksta_AllStats *a, const Kgda_BaseData *b, Kerr_ErrorReport **err) {
    kerr_Init(err);
    ::Stats<V, false>(a, b, nullptr);
  }
  static void Covariance(Ksta_AllStatsStack *acc, const Kgda_BaseDataStack *blocks, Kerr_ErrorReport **err) {
    kerr_Init(err);
    ::Covariance<V, false>(acc, blocks, nullptr);
  }
  static void Generic(Ksta_Histogram *h, const Kgda_BaseData *b, Kerr_ErrorReport **err) {
    kerr_Init(err);
    Histogram<V, false, false>(h, b, nullptr);
  }
  static void Direct(Ksta_Histogram *h, const Kgda_BaseData *b, Kerr_ErrorReport **err) {
    kerr_Init(err);
    Histogram<V, true, false>(h, b, nullptr);
  }
};

template <class V>
struct Aoi {
  static void Stats(Ksta_AllStats *a, const Kgda_BaseData *b, const Kgda_BaseData *mask, Kerr_ErrorReport **err) {
    kerr_Init(err);
    ::Stats<V, true>(a, b, mask);
  }
  static void Covariance(Ksta_AllStatsStack *acc, const Kgda_BaseDataStack *blocks, const Kgda_BaseData *mask,
                         Kerr_ErrorReport **err) {
    kerr_Init(err);
    ::Covariance<V, true>(acc, blocks, mask);
  }
  static void Generic(Ksta_Histogram *h, const Kgda_BaseData *b, const Kgda_BaseData *mask, Kerr_ErrorReport **err) {
    kerr_Init(err);
    Histogram<V, false, true>(h, b, mask);
  }
  static void Direct(Ksta_Histogram *h, const Kgda_BaseData *b, const Kgda_BaseData *mask, Kerr_ErrorReport **err) {
    kerr_Init(err);
    Histogram<V, true, true>(h, b, mask);
  }
};

using C64 = Complex<float>;
using C128 = Complex<double>;

// A template name cannot be parenthesised.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define KSTA_RECT_ROW(Form, Kernel, Low)                                                                    \
  {                                                                                                         \
    &Form<uint8_t>::Low, &Form<uint8_t>::Low, &Form<uint8_t>::Low, &Form<uint8_t>::Low, &Form<int8_t>::Low, \
        &Form<uint16_t>::Low, &Form<int16_t>::Low, &Form<uint32_t>::Kernel, &Form<int32_t>::Kernel,         \
        &Form<float>::Kernel, &Form<double>::Kernel, &Form<C64>::Kernel, &Form<C128>::Kernel, nullptr       \
  }
// NOLINTEND(bugprone-macro-parentheses)

constexpr Ksta_RectAccumStatsFunction kStats[KGDA_NUM_PIXEL_TYPES] = KSTA_RECT_ROW(Plain, Stats, Stats);
constexpr Ksta_RectAccumCovarianceFunction kCovariance[KGDA_NUM_PIXEL_TYPES] =
    KSTA_RECT_ROW(Plain, Covariance, Covariance);
constexpr Ksta_RectAccumHistogramFunction kGeneric[KGDA_NUM_PIXEL_TYPES] = KSTA_RECT_ROW(Plain, Generic, Generic);
constexpr Ksta_RectAccumHistogramFunction kDirect[KGDA_NUM_PIXEL_TYPES] = KSTA_RECT_ROW(Plain, Generic, Direct);
constexpr const Ksta_RectAccumHistogramFunction *kRows[KSTA_HISTOGRAM_ROWS] = {kGeneric, kDirect, kGeneric, kGeneric,
                                                                               kGeneric};
constexpr const Ksta_RectAccumHistogramFunction *const *kRowZero = &kRows[1];

constexpr Ksta_AoiFeatRectAccumStatsFunction kAoiStats[KGDA_NUM_PIXEL_TYPES] = KSTA_RECT_ROW(Aoi, Stats, Stats);
constexpr Ksta_AoiFeatRectAccumCovarianceFunction kAoiCovariance[KGDA_NUM_PIXEL_TYPES] =
    KSTA_RECT_ROW(Aoi, Covariance, Covariance);
constexpr Ksta_AoiFeatRectAccumHistogramFunction kAoiGeneric[KGDA_NUM_PIXEL_TYPES] =
    KSTA_RECT_ROW(Aoi, Generic, Generic);
constexpr Ksta_AoiFeatRectAccumHistogramFunction kAoiDirect[KGDA_NUM_PIXEL_TYPES] = KSTA_RECT_ROW(Aoi, Generic, Direct);
constexpr const Ksta_AoiFeatRectAccumHistogramFunction *kAoiRows[KSTA_HISTOGRAM_ROWS] = {
    kAoiGeneric, kAoiDirect, kAoiGeneric, kAoiGeneric, kAoiGeneric};
constexpr const Ksta_AoiFeatRectAccumHistogramFunction *const *kAoiRowZero = &kAoiRows[1];

#undef KSTA_RECT_ROW

}  // namespace

extern "C" {

const Ksta_RectAccumStatsFunction *kmsc_AddressOf_ksta_FeatureRectAccumStats(void) { return kStats; }
const Ksta_RectAccumCovarianceFunction *kmsc_AddressOf_ksta_FeatureRectAccumCovariance(void) { return kCovariance; }
const Ksta_RectAccumHistogramFunction *const *const *kmsc_AddressOf_ksta_FeatureRectAccumHistogram(void) {
  return &kRowZero;
}
const Ksta_AoiFeatRectAccumStatsFunction *kmsc_AddressOf_ksta_AoiFeatRectAccumStats(void) { return kAoiStats; }
const Ksta_AoiFeatRectAccumCovarianceFunction *kmsc_AddressOf_ksta_AoiFeatRectAccumCovariance(void) {
  return kAoiCovariance;
}
const Ksta_AoiFeatRectAccumHistogramFunction *const *const *kmsc_AddressOf_ksta_AoiFeatRectAccumHistogram(void) {
  return &kAoiRowZero;
}

}  // extern "C"
