// Bin functions over arrays: every value of an array to its bin
// (kdsc_BinFunctionApplyToValues) and bins to their edges
// (kdsc_BinFunctionApplyInverseToValues).
//
// The built-in kinds are applied through their inline arithmetic rather
// than through the method pointers, and an f64 source is read in place
// instead of through a converted copy; both give the values the methods
// give, bit for bit.
#include "kdsc_bin_internal.h"

#include "kgda_convert.h"

#include <emmintrin.h>  // SSE2, always present on x86-64
#include <algorithm>
#if defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__) && defined(__x86_64__)
#include <immintrin.h>
#define KDSC_LOG_BINS_AVX2 1
#endif
#include <cmath>
#include <limits>
#include <type_traits>

using namespace kdsc_bin;

namespace {

bool IsMatrix(const Kgda_BaseData *a) { return a && a->objecttype == KGDA_MATRIX_OBJECT; }
bool IsWindow(const Kgda_BaseData *a) {
  return static_cast<int64_t>(a->pitch) != static_cast<int64_t>(a->numcolumns) * a->numbytes;
}

unsigned char *Element(Kgda_BaseData *a, int32_t r, int32_t c) {
  return a->data + static_cast<ptrdiff_t>(r) * a->pitch + static_cast<ptrdiff_t>(c) * a->numbytes;
}
unsigned char MaskByte(const Kgda_BaseData *mask, int32_t r, int32_t c) {
  return mask->dataStart[static_cast<ptrdiff_t>(r) * mask->pitch + c];
}

// Stores a bin or fill into a destination element of the given type.
template <typename D>
inline void Store(unsigned char *p, int v) {
  const D d = static_cast<D>(v);  // integers keep the low bits; floats the value
  std::memcpy(p, &d, sizeof d);
}
// Writes the bins of rows x columns values of f64 `values` (row pitch in
// bytes) into destination, under the mask when one is given.
template <typename D, typename Apply>
void WriteBins(const Kdsc_BinFunction *bf, Apply apply, const unsigned char *values, int64_t valuePitch, int32_t rows,
               int32_t columns, int lowFill, int highFill, const Kgda_BaseData *mask, Kgda_BaseData *destination) {
  const int64_t start = bf->startBin, count = bf->binCount;
  for (int32_t r = 0; r < rows; ++r) {
    const auto *in = reinterpret_cast<const double *>(values + r * valuePitch);
    unsigned char *out = destination->data + static_cast<ptrdiff_t>(r) * destination->pitch;
    if (mask) {
      const unsigned char *m = mask->dataStart + static_cast<ptrdiff_t>(r) * mask->pitch;
      for (int32_t c = 0; c < columns; ++c) {
        if (!m[c]) continue;
        const int64_t b = static_cast<int64_t>(apply(in[c])) - start;
        const int v = b < 0 ? lowFill : b >= count ? highFill : static_cast<int>(b);
        Store<D>(out + static_cast<ptrdiff_t>(c) * sizeof(D), v);
      }
      continue;
    }
    for (int32_t c = 0; c < columns; ++c) {
      const int64_t b = static_cast<int64_t>(apply(in[c])) - start;
      const int v = b < 0 ? lowFill : b >= count ? highFill : static_cast<int>(b);
      Store<D>(out + static_cast<ptrdiff_t>(c) * sizeof(D), v);
    }
  }
}

// Stores four int32 lanes as four elements of D, as Store<D> does each:
// integers keep their low bits, floats take the value.
template <typename D>
inline void Store4(unsigned char *p, __m128i v) {
  if constexpr (sizeof(D) == 1 && std::is_integral_v<D>) {
    const __m128i low = _mm_srai_epi32(_mm_slli_epi32(v, 24), 24);  // the low byte, sign-extended
    const __m128i packed = _mm_packs_epi16(_mm_packs_epi32(low, low), _mm_setzero_si128());
    const int32_t word = _mm_cvtsi128_si32(packed);
    std::memcpy(p, &word, 4);
  } else if constexpr (sizeof(D) == 2) {
    const __m128i low = _mm_srai_epi32(_mm_slli_epi32(v, 16), 16);  // the low 16 bits, sign-extended
    _mm_storel_epi64(reinterpret_cast<__m128i *>(p), _mm_packs_epi32(low, low));
  } else if constexpr (std::is_same_v<D, float>) {
    _mm_storeu_ps(reinterpret_cast<float *>(p), _mm_cvtepi32_ps(v));
  } else if constexpr (std::is_same_v<D, double>) {
    _mm_storeu_pd(reinterpret_cast<double *>(p), _mm_cvtepi32_pd(v));
    _mm_storeu_pd(reinterpret_cast<double *>(p) + 2, _mm_cvtepi32_pd(_mm_unpackhi_epi64(v, v)));
  } else {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);  // u32, s32
  }
}

// One value of the clamped form of Direct and Linear (below): t clamped to
// [-1, N] first (NaN to -1), then the truncated value, less one when it
// lies above t, is floor(t) as FlooredBin gives it.
inline int ClampedBin(double t, double top, int32_t start, int32_t count, int lowFill, int highFill) {
  t = t >= -1.0 ? t : -1.0;
  t = t < top ? t : top;
  int32_t b = static_cast<int32_t>(t);
  b -= static_cast<double>(b) > t ? 1 : 0;
  const int32_t w = b - start;
  return w < 0 ? lowFill : w >= count ? highFill : w;
}

// Four values of the clamped form in SSE2 lanes. Here t is clamped to
// [-0.5, N] instead (NaN to -0.5): truncation then gives floor(t) for
// t >= 0 and 0 for t in [-0.5, 0), which the lane mask of t < 0 (false for
// -0) turns into -1; the bins are those of the scalar form.
template <typename Offset>
inline __m128i ClampedBins4(const double *in, Offset offset, __m128d top, __m128i start, __m128i last, __m128i lowFill,
                            __m128i highFill) {
  const __m128d minusHalf = _mm_set1_pd(-0.5), zero = _mm_setzero_pd();
  // maxpd and minpd give their second operand when the first is NaN or the
  // two are equal.
  const __m128d t0 = _mm_min_pd(_mm_max_pd(offset(_mm_loadu_pd(in)), minusHalf), top);
  const __m128d t1 = _mm_min_pd(_mm_max_pd(offset(_mm_loadu_pd(in + 2)), minusHalf), top);
  const __m128i truncated = _mm_unpacklo_epi64(_mm_cvttpd_epi32(t0), _mm_cvttpd_epi32(t1));
  // The low 32 bits of each 64-bit mask, lanes in order.
  const __m128i negative = _mm_castps_si128(_mm_shuffle_ps(
      _mm_castpd_ps(_mm_cmplt_pd(t0, zero)), _mm_castpd_ps(_mm_cmplt_pd(t1, zero)), _MM_SHUFFLE(2, 0, 2, 0)));
  const __m128i w = _mm_sub_epi32(_mm_add_epi32(truncated, negative), start);
  const __m128i below = _mm_cmplt_epi32(w, _mm_setzero_si128());
  const __m128i beyond = _mm_cmpgt_epi32(w, last);
  __m128i v = _mm_or_si128(_mm_and_si128(beyond, highFill), _mm_andnot_si128(beyond, w));
  v = _mm_or_si128(_mm_and_si128(below, lowFill), _mm_andnot_si128(below, v));
  return v;
}

// Direct and Linear without a mask: the bin of t = x - m (Direct) or
// (x - m) x N / (u - m) (Linear) is floor(t) clamped to [-1, N]. For t
// clamped to [-1, N] first (NaN to -1), the truncated value less one when
// it lies above t is the kind's bin as FlooredBin gives it, so the loop
// needs no branches and runs four values at a time.
template <typename D, typename Offset, typename Offset2>
void WriteClampedRows(const Kdsc_BinFunction *bf, Offset offset, Offset2 offset2, uint32_t n,
                      const unsigned char *values, int64_t valuePitch, int32_t rows, int32_t columns, int lowFill,
                      int highFill, Kgda_BaseData *destination) {
  const double top = n;
  const int32_t start = bf->startBin, count = bf->binCount;
  for (int32_t r = 0; r < rows; ++r) {
    const auto *in = reinterpret_cast<const double *>(values + r * valuePitch);
    unsigned char *out = destination->data + static_cast<ptrdiff_t>(r) * destination->pitch;
    int32_t c = 0;
    const __m128d topV = _mm_set1_pd(top);
    const __m128i startV = _mm_set1_epi32(start), lastV = _mm_set1_epi32(count - 1);
    const __m128i lowV = _mm_set1_epi32(lowFill), highV = _mm_set1_epi32(highFill);
    for (; c + 4 <= columns; c += 4)
      Store4<D>(out + static_cast<ptrdiff_t>(c) * sizeof(D),
                ClampedBins4(in + c, offset2, topV, startV, lastV, lowV, highV));
    for (; c < columns; ++c)
      Store<D>(out + static_cast<ptrdiff_t>(c) * sizeof(D),
               ClampedBin(offset(in[c]), top, start, count, lowFill, highFill));
  }
}

// Logarithmic (Toolkit) without a mask: the bin is floor((2^t - 1) N) with
// t = (x - m) / (u - m) and 2^t from the library's pow, clamped to [-1, N].
// Four values at a time, y = (2^t - 1) N is first formed from a polynomial
// for 2^t, within 1e-12 N (2^t + 1) of its exact value (the series' error
// is below 3e-13 of 2^t, a product for the quotient and the roundings add
// a few units of 1e-16), as pow's value is (within an ulp). Where every
// number of that interval has one clamped floor, it is the bin the scalar
// form gives; the rare value near an edge takes the scalar form itself.
// t is clamped to [-1, 2] first (NaN to -1): below -1, y < 0 (bin -1), and
// above 2, y > N (bin N), for the polynomial as for pow.
#if defined(KDSC_LOG_BINS_AVX2)
constexpr int32_t kUndecided = INT32_MIN;

__attribute__((target("avx2,fma"))) void LogarithmicCandidates(const double *in, int32_t count, double m,
                                                               double reciprocal, double n, int32_t *bins) {
  const __m256d mV = _mm256_set1_pd(m), rV = _mm256_set1_pd(reciprocal), nV = _mm256_set1_pd(n);
  const __m256d lowT = _mm256_set1_pd(-1.0), highT = _mm256_set1_pd(2.0), one = _mm256_set1_pd(1.0);
  const __m256d ln2 = _mm256_set1_pd(0.6931471805599453), margin = _mm256_set1_pd(1e-12);
  const __m256d top = _mm256_set1_pd(n), below = _mm256_set1_pd(-1.0);
  // ln2^j / j!, j = 0 .. 11.
  static const double kSeries[12] = {1.0,       1.0,        1.0 / 2,     1.0 / 6,      1.0 / 24,      1.0 / 120,
                                     1.0 / 720, 1.0 / 5040, 1.0 / 40320, 1.0 / 362880, 1.0 / 3628800, 1.0 / 39916800};
  int32_t i = 0;
  for (; i + 4 <= count; i += 4) {
    __m256d t = _mm256_mul_pd(_mm256_sub_pd(_mm256_loadu_pd(in + i), mV), rV);
    t = _mm256_min_pd(_mm256_max_pd(t, lowT), highT);  // maxpd gives -1 for a NaN t
    const __m256d k = _mm256_round_pd(t, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m256d z = _mm256_mul_pd(_mm256_sub_pd(t, k), ln2);  // |z| <= ln2 / 2
    __m256d p = _mm256_set1_pd(kSeries[11]);
    for (int j = 10; j >= 0; --j) p = _mm256_fmadd_pd(p, z, _mm256_set1_pd(kSeries[j]));
    // 2^k for k in -1 .. 2, by the exponent bits.
    const __m256i e =
        _mm256_slli_epi64(_mm256_add_epi64(_mm256_cvtepi32_epi64(_mm256_cvtpd_epi32(k)), _mm256_set1_epi64x(1023)), 52);
    p = _mm256_mul_pd(p, _mm256_castsi256_pd(e));
    const __m256d y = _mm256_mul_pd(_mm256_sub_pd(p, one), nV);
    const __m256d d = _mm256_mul_pd(_mm256_mul_pd(_mm256_add_pd(p, one), nV), margin);
    // Clamped to [-1, N] (as FlooredBin does), then floored.
    const __m256d lo = _mm256_floor_pd(_mm256_min_pd(_mm256_max_pd(_mm256_sub_pd(y, d), below), top));
    const __m256d hi = _mm256_floor_pd(_mm256_min_pd(_mm256_max_pd(_mm256_add_pd(y, d), below), top));
    const __m128i bin = _mm256_cvtpd_epi32(lo);
    const __m256d same = _mm256_cmp_pd(lo, hi, _CMP_EQ_OQ);
    const __m128i sameLanes = _mm256_cvtpd_epi32(_mm256_and_pd(same, one));  // 1 or 0 per lane
    const __m128i decided = _mm_cmpeq_epi32(sameLanes, _mm_set1_epi32(1));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(bins + i), _mm_blendv_epi8(_mm_set1_epi32(kUndecided), bin, decided));
  }
  for (; i < count; ++i) bins[i] = kUndecided;
}

template <typename D>
bool WriteLogarithmicRows(const Kdsc_BinFunction *bf, const LinearKind *k, const unsigned char *values,
                          int64_t valuePitch, int32_t rows, int32_t columns, int lowFill, int highFill,
                          Kgda_BaseData *destination) {
  static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  const double width = k->u - k->m;
  if (!avx2 || k->n < 1 || k->n > (1u << 29) || !std::isfinite(k->m) || !std::isfinite(width) || !(width > 0))
    return false;
  const double reciprocal = 1.0 / width, n = k->n;
  if (!std::isfinite(reciprocal)) return false;
  const int64_t start = bf->startBin, count = bf->binCount;
  constexpr int32_t kChunk = 256;
  int32_t bins[kChunk];
  for (int32_t r = 0; r < rows; ++r) {
    const auto *in = reinterpret_cast<const double *>(values + r * valuePitch);
    unsigned char *out = destination->data + static_cast<ptrdiff_t>(r) * destination->pitch;
    for (int32_t c0 = 0; c0 < columns; c0 += kChunk) {
      const int32_t length = std::min(kChunk, columns - c0);
      LogarithmicCandidates(in + c0, length, k->m, reciprocal, n, bins);
      for (int32_t j = 0; j < length; ++j) {
        const int32_t bin = bins[j] != kUndecided ? bins[j] : LogarithmicApply(k, in[c0 + j]);
        const int64_t b = static_cast<int64_t>(bin) - start;
        const int v = b < 0 ? lowFill : b >= count ? highFill : static_cast<int>(b);
        Store<D>(out + static_cast<ptrdiff_t>(c0 + j) * sizeof(D), v);
      }
    }
  }
  return true;
}
#endif

template <typename D>
void WriteBinsOfKind(const Kdsc_BinFunction *bf, const unsigned char *values, int64_t valuePitch, int32_t rows,
                     int32_t columns, int lowFill, int highFill, const Kgda_BaseData *mask,
                     Kgda_BaseData *destination) {
  void *kind = bf->binFunction;
  switch (BuiltinOf(bf->functions)) {
    case Builtin::Direct: {
      const auto *k = static_cast<const DirectKind *>(kind);
      if (!mask && k->n <= 0x7FFFFFFFu) {
        const double m = k->m;
        return WriteClampedRows<D>(
            bf, [m](double x) { return x - m; }, [m](__m128d x) { return _mm_sub_pd(x, _mm_set1_pd(m)); }, k->n, values,
            valuePitch, rows, columns, lowFill, highFill, destination);
      }
      return WriteBins<D>(
          bf, [k](double x) { return DirectApply(k, x); }, values, valuePitch, rows, columns, lowFill, highFill, mask,
          destination);
    }
    case Builtin::Linear: {
      const auto *k = static_cast<const LinearKind *>(kind);
      if (!mask && k->n <= 0x7FFFFFFFu) {
        const double m = k->m, n = k->n, width = k->u - k->m;
        return WriteClampedRows<D>(
            bf, [m, n, width](double x) { return (x - m) * n / width; },
            [m, n, width](__m128d x) {
              return _mm_div_pd(_mm_mul_pd(_mm_sub_pd(x, _mm_set1_pd(m)), _mm_set1_pd(n)), _mm_set1_pd(width));
            },
            k->n, values, valuePitch, rows, columns, lowFill, highFill, destination);
      }
      return WriteBins<D>(
          bf, [k](double x) { return LinearApply(k, x); }, values, valuePitch, rows, columns, lowFill, highFill, mask,
          destination);
    }
    case Builtin::Logarithmic: {
      const auto *k = static_cast<const LinearKind *>(kind);
#if defined(KDSC_LOG_BINS_AVX2)
      if (!mask && WriteLogarithmicRows<D>(bf, k, values, valuePitch, rows, columns, lowFill, highFill, destination))
        return;
#endif
      return WriteBins<D>(
          bf, [k](double x) { return LogarithmicApply(k, x); }, values, valuePitch, rows, columns, lowFill, highFill,
          mask, destination);
    }
    case Builtin::Explicit: {
      const auto *k = static_cast<const ExplicitKind *>(kind);
      const auto *v = reinterpret_cast<const double *>(k->limits->data);
      const uint32_t n = k->n;
      return WriteBins<D>(
          bf, [v, n](double x) { return ExplicitApply(v, n, x); }, values, valuePitch, rows, columns, lowFill, highFill,
          mask, destination);
    }
    case Builtin::Unique: {
      const auto *k = static_cast<const UniqueKind *>(kind);
      const auto *v = reinterpret_cast<const double *>(k->binLimits->data);
      const uint32_t n = k->numBins;
      return WriteBins<D>(
          bf, [v, n](double x) { return UniqueApply(v, n, x); }, values, valuePitch, rows, columns, lowFill, highFill,
          mask, destination);
    }
    default: {
      Kdsc_BinFunctionApplyMethod apply = bf->functions->Apply;
      return WriteBins<D>(
          bf, [apply, kind](double x) { return apply(kind, x); }, values, valuePitch, rows, columns, lowFill, highFill,
          mask, destination);
    }
  }
}

using WriteFunction = void (*)(const Kdsc_BinFunction *, const unsigned char *, int64_t, int32_t, int32_t, int, int,
                               const Kgda_BaseData *, Kgda_BaseData *);
WriteFunction WriterFor(Kgda_PixelType type) {
  switch (type) {
    case KGDA_TYPE_U8: return WriteBinsOfKind<uint8_t>;
    case KGDA_TYPE_S8: return WriteBinsOfKind<int8_t>;
    case KGDA_TYPE_U16: return WriteBinsOfKind<uint16_t>;
    case KGDA_TYPE_S16: return WriteBinsOfKind<int16_t>;
    case KGDA_TYPE_U32: return WriteBinsOfKind<uint32_t>;
    case KGDA_TYPE_S32: return WriteBinsOfKind<int32_t>;
    case KGDA_TYPE_F32: return WriteBinsOfKind<float>;
    case KGDA_TYPE_F64: return WriteBinsOfKind<double>;
    default: return nullptr;
  }
}

// The in-place f64 form for Direct (type 0) and Linear (type 1).
void InPlace(const Kdsc_BinFunction *bf, Kgda_BaseData *a, int lowFill, int highFill) {
  const double B = bf->binCount;
  const bool linear = bf->binFunctionType == KDSC_BIN_LINEAR;
  double N = 0, width = 1, offset;
  if (linear) {
    const auto *k = static_cast<const LinearKind *>(bf->binFunction);
    N = k->n;
    width = k->u - k->m;
    offset = N * k->m / width + bf->startBin;
  } else {
    offset = bf->startBin + static_cast<const DirectKind *>(bf->binFunction)->m;
  }
  for (int32_t r = 0; r < a->numrows; ++r) {
    auto *v = reinterpret_cast<double *>(a->data + static_cast<ptrdiff_t>(r) * a->pitch);
    for (int32_t c = 0; c < a->numcolumns; ++c) {
      // Linear: v x N / (u - m) - (N x m / (u - m) + startBin), the product
      // before the quotient; Direct: v - (startBin + m).
      const double t = linear ? v[c] * N / width - offset : v[c] - offset;
      if (t < 0) v[c] = lowFill;
      else if (t >= B) v[c] = highFill;
      else if (!std::isnan(t)) v[c] = std::floor(t);
    }
  }
}

// A bin value of the given type, or -1 when it is out of range (negative,
// NaN, or beyond the signed 32-bit range).
int64_t ReadBin(const unsigned char *p, Kgda_PixelType type) {
  switch (type) {
    case KGDA_TYPE_U8: return *p;
    case KGDA_TYPE_S8: return static_cast<int8_t>(*p);
    case KGDA_TYPE_U16: {
      uint16_t v;
      std::memcpy(&v, p, 2);
      return v;
    }
    case KGDA_TYPE_S16: {
      int16_t v;
      std::memcpy(&v, p, 2);
      return v;
    }
    case KGDA_TYPE_U32:  // read as a signed 32-bit number
    case KGDA_TYPE_S32: {
      int32_t v;
      std::memcpy(&v, p, 4);
      return v;
    }
    case KGDA_TYPE_F32:
    case KGDA_TYPE_F64: {
      double v;
      if (type == KGDA_TYPE_F32) {
        float f;
        std::memcpy(&f, p, 4);
        v = f;
      } else {
        std::memcpy(&v, p, 8);
      }
      v = std::trunc(v);  // toward zero
      if (!(v >= -2147483648.0 && v <= 2147483647.0)) return -1;
      return static_cast<int64_t>(v);
    }
    default: return -1;
  }
}

void DeleteTemporary(Kgda_BaseData *a, int32_t number, const T *fn) {
  Sub sub;
  kgda_BaseDataDelete(a, sub.slot());
  if (sub.get()) ReportAndPrint(fn, number, 0, sub.release(), KTXT_T("kgda_BaseDataDelete failed"));
}

bool IsBinType(Kgda_PixelType t) { return t >= KGDA_TYPE_U8 && t <= KGDA_TYPE_F64; }

}  // namespace

extern "C" {

BASALT_API void kdsc_BinFunctionApplyToValues(Kdsc_BinFunction *bf, Kgda_BaseData *source, int lowFill, int highFill,
                                              Kgda_BaseData *mask, Kgda_BaseData *destination, Kerr_ErrorReport **err) {
  const T *fn = KTXT_T("kdsc_BinFunctionApplyToValues");
  kerr_Init(err);
  if (!bf) return (void)Report(err, fn, 2872, nullptr, KTXT_T("NULL bin function"));
  if (!source || !destination) return (void)Report(err, fn, 2873, nullptr, KTXT_T("Args!"));
  WriteFunction write = WriterFor(destination->datatype);
  if (!write)
    return (void)Report(err, fn, 2887, nullptr, KTXT_T("Data type not currently supported for this operation."));
  Sub sub;
  Kdsc_BinFunction *r = kdsc_BinFunctionBCCheck(bf, sub.slot());
  if (!r)
    return (void)Report(err, KTXT_T("bc_check_execute"), 2891, sub.release(), KTXT_T("kdsc_BinFunctionBCCheck failed"));
  struct Temporary {
    Kdsc_BinFunction *record, *caller;
    ~Temporary() {
      if (record != caller) kdsc_BinFunctionDelete(record, nullptr);
    }
  } keep{r, bf};
  if (IsMatrix(source) || IsWindow(source) || IsMatrix(destination) || IsMatrix(mask))
    return (void)Report(err, fn, 2911, nullptr, KTXT_T("Can't handle these args right now"));
  const Builtin kind = BuiltinOf(r->functions);
  if (!mask && source->datatype == KGDA_TYPE_F64 && source == destination &&
      ((r->binFunctionType == KDSC_BIN_DIRECT && kind == Builtin::Direct) ||
       (r->binFunctionType == KDSC_BIN_LINEAR && kind == Builtin::Linear))) {
    InPlace(r, destination, lowFill, highFill);
    return;
  }
  int32_t rows = std::min(source->numrows, destination->numrows);
  int32_t columns = std::min(source->numcolumns, destination->numcolumns);
  if (mask) {
    rows = std::min(rows, mask->numrows);
    columns = std::min(columns, mask->numcolumns);
  }
  if (rows <= 0 || columns <= 0) return;
  if (source->datatype == KGDA_TYPE_F64) {
    write(r, source->data, source->pitch, rows, columns, lowFill, highFill, mask, destination);
    return;
  }
  Kgda_BaseData *values =
      kgda_BaseDataCreate(source->numrows, source->numcolumns, KGDA_TYPE_F64, source->objecttype, nullptr, sub.slot());
  if (!values) return (void)Report(err, fn, 3023, sub.release(), KTXT_T("kgda_BaseDataCreate failed"));
  if (!kgda_BaseDataCopy(source, values, sub.slot())) {
    Report(err, fn, 3027, sub.release(), KTXT_T("kgda_BaseDataCopy filed"));
  } else {
    write(r, values->data, values->pitch, rows, columns, lowFill, highFill, mask, destination);
  }
  DeleteTemporary(values, 3043, fn);
}

BASALT_API void kdsc_BinFunctionApplyInverseToValues(Kdsc_BinFunction *bf, Kgda_BaseData *bins, Kgda_BaseData *mask,
                                                     Kgda_BaseData *lowDestination, Kgda_BaseData *highDestination,
                                                     Kerr_ErrorReport **err) {
  const T *fn = KTXT_T("kdsc_BinFunctionApplyInverseToValues");
  kerr_Init(err);
  if (!bf) return (void)Report(err, fn, 3217, nullptr, KTXT_T("NULL bin function"));
  if (!bins || (!lowDestination && !highDestination)) return (void)Report(err, fn, 3218, nullptr, KTXT_T("Args!"));
  if (!IsBinType(bins->datatype)) return (void)Report(err, fn, 3232, nullptr, KTXT_T("I don't do this right now"));
  Sub sub;
  Kdsc_BinFunction *r = kdsc_BinFunctionBCCheck(bf, sub.slot());
  if (!r)
    return (void)Report(err, KTXT_T("bc_check_execute"), 3236, sub.release(), KTXT_T("kdsc_BinFunctionBCCheck failed"));
  struct Temporary {
    Kdsc_BinFunction *record, *caller;
    ~Temporary() {
      if (record != caller) kdsc_BinFunctionDelete(record, nullptr);
    }
  } keep{r, bf};
  Kgda_BaseData *destinations[2] = {lowDestination, highDestination};
  bool refused = IsMatrix(bins) || IsMatrix(mask);
  for (Kgda_BaseData *d : destinations)
    // A string destination has no converter from f64: refused with the rest.
    if (d && (IsMatrix(d) || IsWindow(d) || d->datatype >= KGDA_TYPE_STRING || d->datatype < KGDA_TYPE_U1))
      refused = true;
  if (refused) return (void)Report(err, fn, 3263, nullptr, KTXT_T("Can't handle these args right now"));
  Kgda_BaseData *temporaries[2] = {nullptr, nullptr};
  const int32_t createNumbers[2] = {3274, 3283};
  int32_t rows = bins->numrows, columns = bins->numcolumns;
  for (int i = 0; i < 2; ++i) {
    Kgda_BaseData *d = destinations[i];
    if (!d) continue;
    temporaries[i] = kgda_BaseDataCreate(d->numrows, d->numcolumns, KGDA_TYPE_F64, d->objecttype, nullptr, sub.slot());
    if (!temporaries[i]) {
      Report(err, fn, createNumbers[i], sub.release(), KTXT_T("kgda_BaseDataCreate failed"));
      DeleteTemporary(temporaries[0], 3389, fn);
      return;
    }
    rows = std::min(rows, d->numrows);
    columns = std::min(columns, d->numcolumns);
  }
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (int32_t row = 0; row < rows; ++row)
    for (int32_t c = 0; c < columns; ++c) {
      const int64_t b = ReadBin(Element(bins, row, c), bins->datatype);
      double low = nan, high = nan;
      if (b >= 0 && b < r->binCount)
        r->functions->ApplyInverse(r->binFunction, static_cast<int>(b) + r->startBin, &low, &high);
      if (temporaries[0]) std::memcpy(Element(temporaries[0], row, c), &low, 8);
      if (temporaries[1]) std::memcpy(Element(temporaries[1], row, c), &high, 8);
    }
  for (int i = 0; i < 2; ++i) {
    Kgda_BaseData *d = destinations[i];
    if (!d) continue;
    Kgda_ConvertFunction convert = kmsc_AddressOf_kgda_Convert()[KGDA_TYPE_F64][d->datatype];
    if (!mask) {
      convert(temporaries[i]->data, d->data, d->numrows * d->numcolumns);
      continue;
    }
    const int32_t mr = std::min(rows, mask->numrows), mc = std::min(columns, mask->numcolumns);
    for (int32_t row = 0; row < mr; ++row)
      for (int32_t c = 0; c < mc; ++c)
        if (MaskByte(mask, row, c)) convert(Element(temporaries[i], row, c), Element(d, row, c), 1);
  }
  DeleteTemporary(temporaries[0], 3389, fn);
  DeleteTemporary(temporaries[1], 3391, fn);
}

}  // extern "C"
