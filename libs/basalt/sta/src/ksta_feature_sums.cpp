// Running sums of f32 values and of their squares (ksta_feature_sums.h).
//
// A step s = double(long double(s) + v) with s inside one binade (ulp u,
// long double ulp g = u / 2048, s = S u with 2^52 <= |S| < 2^53) and the
// exact s + v inside it too rounds v first to a whole number t of g and
// then to a whole number of u, both with ties to even. s / g is even, so
// the first rounding does not depend on s; nor does the second, except a
// tie (t = 1024 modulo 2048), whose even neighbour depends on the parity
// of S. Any other step is the nearest whole number, (t + 1024) >> 11.
//
// So a chunk of steps that provably stays inside the binade is added at
// once: each value is scaled to units of g and rounded by adding
// 1.5 * 2^52 + 1024 (an even whole number, so ties still go to even), whose
// bits hold t + 1024 and, shifted right by 11, the rounded-up step. The
// steps are summed with no call and no branch; the low 16 bits of each are
// kept, from which a second short pass marks the ties and the odd steps and
// follows the parity of S through the chunk, taking a tie's lower
// neighbour where the upper one would leave S odd.
//
// The bound: every step moves S by at most the value in units of u plus
// one, and not at all below zero for a value that is not negative, so the
// chunk's largest positive and negative values bound every intermediate
// sum. A chunk that may leave the binade is split in halves; pieces of 64
// or fewer, and sums outside 2^-400 .. 2^400 (zero among them), take the
// serial steps, as do NaN and infinite values (which fail the bound). A
// mask zeroes the values it keeps out: a zero step moves no S and is no
// tie, and the serial steps skip them as the walk does.
#include "ksta_feature_sums.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#if defined(KSTA_SUM_LANES_X86)
#include <immintrin.h>
#endif

namespace {

constexpr int64_t kChunk = 2048;
constexpr int64_t kSerialPiece = 64;
// Added to a value in units of g (below 2^50 in magnitude), it rounds the
// value to a whole number t and leaves t + 1024 in the low bits.
constexpr double kHalfUp = 0x1.8p52 + 1024.0;
// The rounded-up step's bias: the bits of 1.5 * 2^52 shifted right by 11.
constexpr uint64_t kStepBias = std::bit_cast<uint64_t>(0x1.8p52) >> 11;
// The low 16 bits of a zero value's step: no tie, even.
constexpr uint16_t kZeroStep = 1024;

// The binade of a running sum s with 2^-400 <= |s| <= 2^400: its ulp u,
// 1 / u, 1 / g and S = s / u.
struct Binade {
  double u = 0, toU = 0, toG = 0;
  int64_t S = 0;
};
bool BinadeOf(double s, Binade *b) {
  const uint64_t bits = std::bit_cast<uint64_t>(s);
  const uint64_t magnitude = bits & 0x7FFFFFFFFFFFFFFFull;
  const double a = std::bit_cast<double>(magnitude);
  if (!(a >= 0x1p-400 && a <= 0x1p400)) return false;
  const uint64_t E = magnitude >> 52;                // biased exponent: u = 2^(E - 1075)
  b->u = std::bit_cast<double>((E - 52) << 52);      // 2^(E - 1075)
  b->toU = std::bit_cast<double>((2098 - E) << 52);  // 2^(1075 - E)
  b->toG = std::bit_cast<double>((2109 - E) << 52);  // 2^(1086 - E)
  const int64_t significand = int64_t((magnitude & ((uint64_t(1) << 52) - 1)) | (uint64_t(1) << 52));
  b->S = bits >> 63 ? -significand : significand;
  return true;
}

// What one pass over a chunk gives: the rounded-up steps' biased sums (of
// the values, of their squares), the lanes they cover (past the chunk's
// end: zero steps), and the largest value bits as signed and as unsigned
// integers (the largest positive value, the largest negative magnitude).
struct Scanned {
  uint64_t steps[2] = {0, 0};
  int64_t lanes = 0;
  int32_t highSigned = std::numeric_limits<int32_t>::min();
  uint32_t highUnsigned = 0;
};

// The parity bookkeeping of m <= 64 steps (bit k of ties: step k is a tie;
// bit k of odd: its rounded-up value is odd), *p the parity of S before
// them: the mend of their sum (0 or minus the ties rounded down), *p after.
inline uint64_t BitsBelow(int k) { return k >= 64 ? ~uint64_t(0) : (uint64_t(1) << k) - 1; }
inline int64_t Mend(uint64_t ties, uint64_t odd, int m, uint64_t *p) {
  int64_t mend = 0;
  int from = 0;
  for (; ties; ties &= ties - 1) {
    const int k = std::countr_zero(ties);
    const uint64_t before = *p ^ (uint64_t(std::popcount(odd & BitsBelow(k) & ~BitsBelow(from))) & 1);
    // Rounded up, S becomes odd unless before matches the step's parity:
    // then the lower neighbour.
    mend -= int64_t(before ^ ((odd >> k) & 1));
    *p = 0;
    from = k + 1;
  }
  *p ^= uint64_t(std::popcount(odd & BitsBelow(m) & ~BitsBelow(from))) & 1;
  return mend;
}

// ---- The plain pass, built for every x86-64 and again for AVX2 ----

template <bool Sum, bool Squares, bool Masked>
__attribute__((always_inline)) inline void ScanBody(const unsigned char *p, const unsigned char *m, int64_t n,
                                                    double toGs, double toGq, uint16_t *lowS, uint16_t *lowQ,
                                                    Scanned *out) {
  uint64_t ts = 0, tq = 0;
  int32_t hs = std::numeric_limits<int32_t>::min();
  uint32_t hu = 0;
  for (int64_t i = 0; i < n; ++i) {
    uint32_t b;
    std::memcpy(&b, p + i * 4, sizeof b);
    if (Masked) b &= uint32_t(0) - uint32_t(m[i] != 0);  // kept out: +0
    hs = std::max(hs, int32_t(b));
    hu = std::max(hu, b);
    const double x = static_cast<double>(std::bit_cast<float>(b));
    if (Sum) {
      const uint64_t w = std::bit_cast<uint64_t>(x * toGs + kHalfUp);
      ts += w >> 11;
      lowS[i] = uint16_t(w);
    }
    if (Squares) {
      const uint64_t w = std::bit_cast<uint64_t>((x * x) * toGq + kHalfUp);
      tq += w >> 11;
      lowQ[i] = uint16_t(w);
    }
  }
  out->steps[0] = ts;
  out->steps[1] = tq;
  out->lanes = n;
  out->highSigned = hs;
  out->highUnsigned = hu;
}

__attribute__((always_inline)) inline int64_t TiesBody(const uint16_t *low, int64_t n, uint64_t parity) {
  int64_t mend = 0;
  for (int64_t word = 0; word < n; word += 64) {
    const int m = int(std::min<int64_t>(64, n - word));
    uint64_t ties = 0, odd = 0;
    const auto mark = [&](int j) {
      const uint16_t w = low[word + j];
      ties |= uint64_t((w & 2047) == 0) << j;
      odd |= uint64_t((w >> 11) & 1) << j;
    };
    if (m == 64) {
      for (int j = 0; j < 64; ++j) mark(j);  // of fixed length, which vectorises
    } else {
      for (int j = 0; j < m; ++j) mark(j);
    }
    mend += Mend(ties, odd, m, &parity);
  }
  return mend;
}

// The mask bytes of n elements that are nonzero, eight at a time: a byte's
// high bit after adding 0x7F to its low seven bits, or its own high bit.
__attribute__((always_inline)) inline int64_t LetInBody(const unsigned char *m, int64_t n) {
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full, kHigh = 0x8080808080808080ull;
  int64_t in = 0, i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t x;
    std::memcpy(&x, m + i, sizeof x);
    in += std::popcount((((x & kLow7) + kLow7) | x) & kHigh);
  }
  for (; i < n; ++i) in += int64_t(m[i] != 0);
  return in;
}

template <bool Sum, bool Squares, bool Masked>
void ScanPlain(const unsigned char *p, const unsigned char *m, int64_t n, double toGs, double toGq, uint16_t *lowS,
               uint16_t *lowQ, Scanned *out) {
  ScanBody<Sum, Squares, Masked>(p, m, n, toGs, toGq, lowS, lowQ, out);
}
int64_t TiesPlain(const uint16_t *low, int64_t n, uint64_t parity) { return TiesBody(low, n, parity); }
int64_t LetInPlain(const unsigned char *m, int64_t n) { return LetInBody(m, n); }

#if defined(KSTA_SUM_LANES_X86)
template <bool Sum, bool Squares, bool Masked>
__attribute__((target("avx2"))) void ScanAvx2(const unsigned char *p, const unsigned char *m, int64_t n, double toGs,
                                              double toGq, uint16_t *lowS, uint16_t *lowQ, Scanned *out) {
  ScanBody<Sum, Squares, Masked>(p, m, n, toGs, toGq, lowS, lowQ, out);
}
__attribute__((target("avx2"))) int64_t TiesAvx2(const uint16_t *low, int64_t n, uint64_t parity) {
  return TiesBody(low, n, parity);
}
__attribute__((target("avx2"))) int64_t LetInAvx2(const unsigned char *m, int64_t n) { return LetInBody(m, n); }

// ---- AVX-512: sixteen values a time ----

// (GCC 12's AVX-512 headers leave lanes undefined on purpose in the
// conversions and reductions, which its own uninitialised-value checks
// report.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

#define KSTA_AVX512 __attribute__((target("avx512f,avx512bw,avx512dq,avx512vl")))

// The steps of eight values x (already squared where asked): adds the
// rounded-up steps to *acc and keeps their low 16 bits at low.
KSTA_AVX512 inline void Steps8(__m512d x, __m512d toG, __m512i *acc, uint16_t *low) {
  const __m512i w = _mm512_castpd_si512(_mm512_fmadd_pd(x, toG, _mm512_set1_pd(kHalfUp)));
  *acc = _mm512_add_epi64(*acc, _mm512_srli_epi64(w, 11));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(low), _mm512_cvtepi64_epi16(w));
}

// The sum of the eight lanes, wrapping as the plain way's unsigned sums do
// (the compiler's own lane reduction adds them as signed numbers, where a
// wrap is undefined).
KSTA_AVX512 inline uint64_t WrappingLaneSum(__m512i v) {
  alignas(64) uint64_t lanes[8];
  _mm512_store_si512(lanes, v);
  uint64_t sum = 0;
  for (const uint64_t lane : lanes) sum += lane;
  return sum;
}

template <bool Sum, bool Squares, bool Masked>
KSTA_AVX512 void ScanAvx512(const unsigned char *p, const unsigned char *m, int64_t n, double toGs, double toGq,
                            uint16_t *lowS, uint16_t *lowQ, Scanned *out) {
  // x * toG is exact (a power of two, no overflow or underflow inside the
  // binades taken), so the fused step rounds as the plain one.
  const __m512d gs = _mm512_set1_pd(toGs), gq = _mm512_set1_pd(toGq);
  __m512i as0 = _mm512_setzero_si512(), as1 = as0, aq0 = as0, aq1 = as0;
  __m512i hs = _mm512_set1_epi32(std::numeric_limits<int32_t>::min()), hu = _mm512_setzero_si512();
  int64_t i = 0;
  for (; i < n; i += 16) {
    // Full groups take plain loads; the last one loads only what is there.
    // Kept out and past the end: +0.
    const bool full = n - i >= 16;
    const __mmask16 tail = full ? __mmask16(0xFFFF) : __mmask16((1u << (n - i)) - 1);
    __m512i raw = full ? _mm512_loadu_si512(p + i * 4) : _mm512_maskz_loadu_epi32(tail, p + i * 4);
    // The stream is read ahead past the ties' pass that follows the chunk
    // (an address only: a prefetch never faults).
    _mm_prefetch(reinterpret_cast<const char *>(reinterpret_cast<uintptr_t>(p) + uintptr_t(i) * 4 + 8192), _MM_HINT_T0);
    if (Masked) {
      const __m128i bytes =
          full ? _mm_loadu_si128(reinterpret_cast<const __m128i *>(m + i)) : _mm_maskz_loadu_epi8(tail, m + i);
      raw = _mm512_maskz_mov_epi32(_mm_test_epi8_mask(bytes, bytes), raw);
    }
    hs = _mm512_max_epi32(hs, raw);
    hu = _mm512_max_epu32(hu, raw);
    const __m512 f = _mm512_castsi512_ps(raw);
    const __m512d x0 = _mm512_cvtps_pd(_mm512_castps512_ps256(f));
    const __m512d x1 = _mm512_cvtps_pd(_mm512_extractf32x8_ps(f, 1));
    if (Sum) {
      Steps8(x0, gs, &as0, lowS + i);
      Steps8(x1, gs, &as1, lowS + i + 8);
    }
    if (Squares) {
      Steps8(_mm512_mul_pd(x0, x0), gq, &aq0, lowQ + i);
      Steps8(_mm512_mul_pd(x1, x1), gq, &aq1, lowQ + i + 8);
    }
  }
  out->steps[0] = WrappingLaneSum(_mm512_add_epi64(as0, as1));
  out->steps[1] = WrappingLaneSum(_mm512_add_epi64(aq0, aq1));
  out->lanes = i;
  out->highSigned = _mm512_reduce_max_epi32(hs);
  out->highUnsigned = _mm512_reduce_max_epu32(hu);
}

KSTA_AVX512 int64_t TiesAvx512(const uint16_t *low, int64_t n, uint64_t parity) {
  const __m512i fill = _mm512_set1_epi16(int16_t(kZeroStep));
  const __m512i fraction = _mm512_set1_epi16(2047), unit = _mm512_set1_epi16(2048);
  int64_t mend = 0;
  for (int64_t j = 0; j < n; j += 32) {
    const __m512i w = n - j >= 32 ? _mm512_loadu_si512(low + j)
                                  : _mm512_mask_loadu_epi16(fill, __mmask32((uint32_t(1) << (n - j)) - 1), low + j);
    const uint64_t ties = _mm512_testn_epi16_mask(w, fraction);
    const uint64_t odd = _mm512_test_epi16_mask(w, unit);
    if (ties) {
      mend += Mend(ties, odd, 32, &parity);
    } else {
      parity ^= uint64_t(std::popcount(odd)) & 1;
    }
  }
  return mend;
}

// The nonzero mask bytes, 64 at a time.
KSTA_AVX512 int64_t LetInAvx512(const unsigned char *m, int64_t n) {
  int64_t in = 0, i = 0;
  for (; i + 64 <= n; i += 64) {
    const __m512i bytes = _mm512_loadu_si512(m + i);
    in += std::popcount(uint64_t(_mm512_test_epi8_mask(bytes, bytes)));
  }
  return in + LetInBody(m + i, n - i);
}
#undef KSTA_AVX512
#pragma GCC diagnostic pop
#endif

// ---- The chunks ----

using ScanFunction = void (*)(const unsigned char *, const unsigned char *, int64_t, double, double, uint16_t *,
                              uint16_t *, Scanned *);
using TiesFunction = int64_t (*)(const uint16_t *, int64_t, uint64_t);
using LetInFunction = int64_t (*)(const unsigned char *, int64_t);

// A way of running the chunks: the passes for the values, their squares
// and both, without and with a mask, the ties' pass and the mask's count.
struct Way {
  ScanFunction scan[3][2];
  TiesFunction ties;
  LetInFunction letIn;
};
template <template <bool, bool, bool> class P>
constexpr Way WayOf(TiesFunction ties, LetInFunction letIn) {
  return {{{P<true, false, false>::f, P<true, false, true>::f},
           {P<false, true, false>::f, P<false, true, true>::f},
           {P<true, true, false>::f, P<true, true, true>::f}},
          ties,
          letIn};
}
template <bool A, bool B, bool C>
struct PlainPass {
  static constexpr ScanFunction f = &ScanPlain<A, B, C>;
};
#if defined(KSTA_SUM_LANES_X86)
template <bool A, bool B, bool C>
struct Avx2Pass {
  static constexpr ScanFunction f = &ScanAvx2<A, B, C>;
};
template <bool A, bool B, bool C>
struct Avx512Pass {
  static constexpr ScanFunction f = &ScanAvx512<A, B, C>;
};
#endif

const Way &WayFor(Ksta_SumLanes lanes) {
  static constexpr Way kPlain = WayOf<PlainPass>(&TiesPlain, &LetInPlain);
#if defined(KSTA_SUM_LANES_X86)
  static constexpr Way kAvx2 = WayOf<Avx2Pass>(&TiesAvx2, &LetInAvx2);
  static constexpr Way kAvx512 = WayOf<Avx512Pass>(&TiesAvx512, &LetInAvx512);
  if (lanes == kKstaSumLanesAvx512) return kAvx512;
  if (lanes == kKstaSumLanesAvx2) return kAvx2;
#else
  (void)lanes;
#endif
  return kPlain;
}

// The serial steps over n elements.
void Serial(bool squares, double *s, const unsigned char *p, const unsigned char *m, int64_t n) {
  double t = *s;
  for (int64_t i = 0; i < n; ++i) {
    if (m && !m[i]) continue;
    float f;
    std::memcpy(&f, p + i * 4, sizeof f);
    const long double v = f;
    t = static_cast<double>(static_cast<long double>(t) + (squares ? v * v : v));
  }
  *s = t;
}

// Whether every step of n values, the largest positive one pos and the
// largest negative magnitude neg (0: none), stays inside b's binade.
bool Fits(const Binade &b, int64_t n, double pos, double neg) {
  const double limit = b.u * 0x1p39;  // first roundings exact below it; fails NaN and infinities
  if (!(pos < limit && neg < limit)) return false;
  const int64_t up = pos > 0 ? int64_t(std::ceil(pos * b.toU)) + 1 : 0;
  const int64_t down = neg > 0 ? int64_t(std::ceil(neg * b.toU)) + 1 : 0;
  const int64_t low = b.S - n * down, high = b.S + n * up;
  constexpr int64_t kLow = int64_t(1) << 52, kHigh = int64_t(1) << 53;
  return b.S > 0 ? low >= kLow && high < kHigh : high <= -kLow && low > -kHigh;
}

// Adds a scanned chunk of n values into *s (of the values or of their
// squares) when its steps stay inside b's binade; whether it did.
bool Finish(const Way &way, const Binade &b, const Scanned &r, bool squares, int64_t n, const uint16_t *low,
            double *s) {
  double pos = r.highSigned >= 0 ? double(std::bit_cast<float>(uint32_t(r.highSigned))) : 0.0;
  double neg = r.highUnsigned >> 31 ? double(std::bit_cast<float>(r.highUnsigned & 0x7FFFFFFFu)) : 0.0;
  if (std::isnan(pos) || std::isnan(neg)) return false;
  if (squares) {
    const double largest = std::max(pos, neg);
    pos = largest * largest;  // exact
    neg = 0;
  }
  if (!Fits(b, n, pos, neg)) return false;
  const int64_t mend = way.ties(low, r.lanes, uint64_t(b.S) & 1);
  const uint64_t steps = r.steps[squares ? 1 : 0] - uint64_t(r.lanes) * kStepBias + uint64_t(mend);
  // |S + steps| < 2^53: exact, and so is the scaling by u.
  *s = static_cast<double>(b.S + int64_t(steps)) * b.u;
  return true;
}

// One sum over n <= kChunk values, split where a chunk may leave its binade.
void AddPiece(const Way &way, bool squares, double *s, const unsigned char *p, const unsigned char *m, int64_t n) {
  while (n > 0) {
    Binade b;
    if (!BinadeOf(*s, &b)) {
      const int64_t k = std::min(n, kSerialPiece);
      Serial(squares, s, p, m, k);
      p += k * 4;
      if (m) m += k;
      n -= k;
      continue;
    }
    uint16_t low[kChunk + 16];
    Scanned r;
    way.scan[squares ? 1 : 0][m ? 1 : 0](p, m, n, b.toG, b.toG, low, low, &r);
    if (Finish(way, b, r, squares, n, low, s)) return;
    if (n <= kSerialPiece) return Serial(squares, s, p, m, n);
    const int64_t half = (n / 2 + 15) & ~int64_t(15);
    AddPiece(way, squares, s, p, m, half);
    p += half * 4;
    if (m) m += half;
    n -= half;
  }
}

}  // namespace

namespace ksta_sums {

int64_t AddLine(Ksta_SumLanes lanes, const unsigned char *p, const unsigned char *m, int64_t n, double *sum,
                double *squares) {
  const Way &way = WayFor(lanes);
  for (int64_t j = 0; j < n; j += kChunk) {
    const int64_t k = std::min(kChunk, n - j);
    const unsigned char *chunk = p + j * 4, *mask = m ? m + j : nullptr;
    Binade bs, bq;
    if (squares && BinadeOf(*sum, &bs) && BinadeOf(*squares, &bq)) {
      // One pass for both sums.
      uint16_t lowS[kChunk + 16], lowQ[kChunk + 16];
      Scanned r;
      way.scan[2][mask ? 1 : 0](chunk, mask, k, bs.toG, bq.toG, lowS, lowQ, &r);
      if (!Finish(way, bs, r, false, k, lowS, sum)) AddPiece(way, false, sum, chunk, mask, k);
      if (!Finish(way, bq, r, true, k, lowQ, squares)) AddPiece(way, true, squares, chunk, mask, k);
      continue;
    }
    if (squares) AddPiece(way, true, squares, chunk, mask, k);
    AddPiece(way, false, sum, chunk, mask, k);
  }
  return m ? way.letIn(m, n) : n;
}

}  // namespace ksta_sums

extern "C" int64_t ksta_FeatureFloatSumsWith(Ksta_SumLanes lanes, const unsigned char *p, const unsigned char *m,
                                             int64_t n, double *sum, double *squares) {
  return ksta_sums::AddLine(lanes, p, m, n, sum, squares);
}
