// The IHS conversions of the general pixel functions (codes 100 and 101):
// every destination layer reads all three colour layers and its index picks
// the component it receives. Generated from kgda_colour_list.h on the
// kernel frame.
#include "kgda_colour.h"

#include "kgda_colour_frame.h"
#include "kgda_colour_list.h"
#include "kgda_colour_model.h"
#include "kgda_gpf_frame.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>
#if defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__) && defined(__x86_64__)
#include <immintrin.h>
#define KGDA_IHS_BYTES_AVX2 1
#endif

namespace {

using kgda::colour::ComponentRefusal;
using kgda::colour::DestinationRefusal;
using kgda::colour::Extremes;
using kgda::colour::ExtremesOf;
using kgda::colour::FirstAsDouble;
using kgda::colour::kAccepted;
using kgda::colour::kColourMap;
using kgda::colour::kWrongCount;
using kgda::colour::Levels;
using kgda::colour::LevelsOf;
using kgda::colour::RangeRefusal;
using kgda::frame::LayerPick;
using kgda::frame::LayerWalk;
using kgda::frame::Lines;
using kgda::frame::MemberMap;
using kgda::frame::Refusal;
using kgda::frame::Shape;
namespace detail = kgda::frame::detail;

struct Scales {
  double s[3];
};

// RGB to IHS: each colour value over its full-scale value, then component
// 0 (intensity), 1 (hue) or 2 (saturation).
struct RgbToIhsRule {
  static double Normal(int k, double value, const Scales &q) { return value / q.s[k]; }
  template <int kComponent>
  static double Apply(double r, double g, double b) {
    const Extremes e = ExtremesOf(r, g, b);
    if constexpr (kComponent == 0) return kgda::colour::IntensityOf(e);
    else if constexpr (kComponent == 1) return kgda::colour::HueOf(r, g, b, e);
    else return kgda::colour::SaturationOf(e);
  }
};

// IHS to RGB: intensity and saturation over their full-scale values, the
// hue over its full scale times 360 (degrees, unreduced), then component 0
// (red), 1 (green) or 2 (blue).
struct IhsToRgbRule {
  static double Normal(int k, double value, const Scales &q) {
    return k == 1 ? (value / q.s[1]) * 360.0 : value / q.s[k];
  }
  template <int kComponent>
  static double Apply(double intensity, double angle, double saturation) {
    const Levels v = LevelsOf(intensity, saturation);
    if constexpr (kComponent == 0) return kgda::colour::RedAt(angle, v);
    else if constexpr (kComponent == 1) return kgda::colour::GreenAt(angle, v);
    else return kgda::colour::BlueAt(angle, v);
  }
};

// ---- RGB to IHS of bytes, the three components in one pass ----
//
// The common call, three dense u8 colour layers of one full-scale value
// into three dense f64 layers without a mask, reads each pixel once and
// writes all three components, instead of one walk per component. The
// values are the model's: a colour value v becomes fraction[v] =
// double(v) / scale, the same quotient each walk forms; the fractions of
// 0 .. 255 are strictly increasing (checked), so the largest and the
// smallest colour, and which colour is the largest, are the same for the
// bytes as for their fractions. Of the hue's three quotients only the two
// the model selects are formed (one of them is exactly 1), and of the
// saturation's two only the selected one; a quotient not selected never
// reaches a result, so the bits are those of every component walk.

// The fractions of the byte values: false when the three scales differ or
// the fractions are not strictly increasing and finite.
struct ByteFractions {
  double of[256];
};
inline bool FractionsOf(const Scales &q, ByteFractions *f) {
  if (!(q.s[0] == q.s[1] && q.s[1] == q.s[2])) return false;
  for (int v = 0; v < 256; ++v) {
    f->of[v] = static_cast<double>(v) / q.s[0];
    if (!std::isfinite(f->of[v]) || (v > 0 && !(f->of[v] > f->of[v - 1]))) return false;
  }
  return true;
}

// The pixels e of one line, by the scalar model.
inline void IhsOfBytes(const uint8_t *r, const uint8_t *g, const uint8_t *b, double *oi, double *oh, double *os,
                       int64_t from, int64_t to, const ByteFractions &f) {
  for (int64_t e = from; e < to; ++e) {
    const kgda::colour::Ihs v = kgda::colour::RgbToIhs(f.of[r[e]], f.of[g[e]], f.of[b[e]]);
    oi[e] = v.intensity;
    oh[e] = v.hue;
    os[e] = v.saturation;
  }
}

#if defined(KGDA_IHS_BYTES_AVX2)
// The fractions of four bytes: double(v) / scale as v times the nearest
// double to 1 / scale, mended by the exact remainder v - q * scale. The
// call checks beforehand that this gives the quotient for every byte value
// (FractionsByProduct); otherwise the fractions are looked up.
struct Product {
  __m256d scale, reciprocal;
};
__attribute__((target("avx2,fma"), always_inline)) inline __m256d FourFractions(const uint8_t *p, const double *of,
                                                                                const Product *product) {
  int32_t word;
  std::memcpy(&word, p, 4);
  const __m128i v = _mm_cvtepu8_epi32(_mm_cvtsi32_si128(word));
  if (!product)
    return _mm256_mask_i32gather_pd(_mm256_setzero_pd(), of, v, _mm256_castsi256_pd(_mm256_set1_epi64x(-1)), 8);
  const __m256d x = _mm256_cvtepi32_pd(v);
  const __m256d q = _mm256_mul_pd(x, product->reciprocal);
  const __m256d remainder = _mm256_fnmadd_pd(q, product->scale, x);
  return _mm256_fmadd_pd(remainder, product->reciprocal, q);
}
__attribute__((target("avx2,fma"))) bool FractionsByProduct(const ByteFractions &f, double scale, Product *product) {
  product->scale = _mm256_set1_pd(scale);
  product->reciprocal = _mm256_set1_pd(1.0 / scale);
  alignas(32) uint8_t v[256];
  for (int k = 0; k < 256; ++k) v[k] = static_cast<uint8_t>(k);
  for (int k = 0; k < 256; k += 4) {
    alignas(32) double got[4];
    _mm256_store_pd(got, FourFractions(v + k, nullptr, product));
    for (int j = 0; j < 4; ++j)
      if (std::memcmp(&got[j], &f.of[k + j], sizeof(double)) != 0) return false;
  }
  return true;
}

// Four pixels.
__attribute__((target("avx2,fma"), always_inline)) inline void IhsOfFourBytes(const uint8_t *r, const uint8_t *g,
                                                                              const uint8_t *b, const double *of,
                                                                              const Product *product,
                                                                              __m256d *intensity, __m256d *hue,
                                                                              __m256d *saturation) {
  const __m256d R = FourFractions(r, of, product), G = FourFractions(g, of, product), B = FourFractions(b, of, product);
  const __m256d mx = _mm256_max_pd(_mm256_max_pd(R, G), B);
  const __m256d mn = _mm256_min_pd(_mm256_min_pd(R, G), B);
  const __m256d d = _mm256_sub_pd(mx, mn), sum = _mm256_add_pd(mx, mn);
  const __m256d one = _mm256_set1_pd(1.0), grey = _mm256_cmp_pd(mx, mn, _CMP_EQ_OQ);
  *intensity = _mm256_mul_pd(sum, _mm256_set1_pd(0.5));
  // Saturation: the spread over the sum, or over 2 - sum above 1.
  const __m256d low = _mm256_cmp_pd(sum, one, _CMP_LE_OQ);
  const __m256d over = _mm256_blendv_pd(_mm256_sub_pd(_mm256_set1_pd(2.0), sum), sum, low);
  *saturation = _mm256_andnot_pd(grey, _mm256_div_pd(d, over));
  // Hue: by the largest colour, red first, then green: ((a + k) - b) * 60
  // with a and b the quotients the model takes for that colour.
  const __m256d byRed = _mm256_cmp_pd(R, mx, _CMP_EQ_OQ), byGreen = _mm256_cmp_pd(G, mx, _CMP_EQ_OQ);
  const __m256d a = _mm256_blendv_pd(_mm256_blendv_pd(G, R, byGreen), B, byRed);
  const __m256d c = _mm256_blendv_pd(_mm256_blendv_pd(R, B, byGreen), G, byRed);
  const __m256d k =
      _mm256_blendv_pd(_mm256_blendv_pd(_mm256_set1_pd(6.0), _mm256_set1_pd(4.0), byGreen), _mm256_set1_pd(2.0), byRed);
  // One of a and c is the smallest colour (unless all are equal, where
  // the hue is 0), so one of the two numerators is d itself and its
  // quotient exactly 1: only the other is divided.
  const __m256d na = _mm256_sub_pd(mx, a), nc = _mm256_sub_pd(mx, c);
  const __m256d aSmallest = _mm256_cmp_pd(na, d, _CMP_EQ_OQ);
  const __m256d other = _mm256_div_pd(_mm256_blendv_pd(na, nc, aSmallest), d);
  const __m256d qa = _mm256_blendv_pd(other, one, aSmallest), qc = _mm256_blendv_pd(one, other, aSmallest);
  __m256d h = _mm256_mul_pd(_mm256_sub_pd(_mm256_add_pd(qa, k), qc), _mm256_set1_pd(60.0));
  const __m256d turn = _mm256_set1_pd(360.0);
  h = _mm256_blendv_pd(h, _mm256_sub_pd(h, turn), _mm256_cmp_pd(h, turn, _CMP_GE_OQ));
  *hue = _mm256_andnot_pd(grey, h);
}

// One line. Streaming stores (Stream) write whole cache lines past the
// caches, which saves reading every destination line in before it is
// written; they need the three destinations equally placed against 32
// bytes, so that one head of single pixels aligns all three, and otherwise
// the line takes ordinary stores. The caller fences after the last line.
template <bool Stream>
__attribute__((target("avx2,fma"))) void IhsOfBytesAvx2(const uint8_t *r, const uint8_t *g, const uint8_t *b,
                                                        double *oi, double *oh, double *os, int64_t n,
                                                        const ByteFractions &f, const Product *product) {
  int64_t e = 0;
  if constexpr (Stream) {
    const uintptr_t place = reinterpret_cast<uintptr_t>(oi) % 32;
    if (place % sizeof(double) == 0 && reinterpret_cast<uintptr_t>(oh) % 32 == place &&
        reinterpret_cast<uintptr_t>(os) % 32 == place) {
      const int64_t head = std::min<int64_t>(n, static_cast<int64_t>((32 - place) % 32 / sizeof(double)));
      IhsOfBytes(r, g, b, oi, oh, os, 0, head, f);
      for (e = head; e + 4 <= n; e += 4) {
        __m256d i, h, s;
        IhsOfFourBytes(r + e, g + e, b + e, f.of, product, &i, &h, &s);
        _mm256_stream_pd(oi + e, i);
        _mm256_stream_pd(oh + e, h);
        _mm256_stream_pd(os + e, s);
      }
      IhsOfBytes(r, g, b, oi, oh, os, e, n, f);
      return;
    }
  }
  for (; e + 4 <= n; e += 4) {
    __m256d i, h, s;
    IhsOfFourBytes(r + e, g + e, b + e, f.of, product, &i, &h, &s);
    _mm256_storeu_pd(oi + e, i);
    _mm256_storeu_pd(oh + e, h);
    _mm256_storeu_pd(os + e, s);
  }
  IhsOfBytes(r, g, b, oi, oh, os, e, n, f);
}

// (GCC 12's AVX-512 headers leave lanes undefined on purpose, which its
// own uninitialised-value check reports.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
// Eight pixels with AVX-512, the same operations in the same order as
// IhsOfFourBytes, with mask registers for its selects.
struct Product8 {
  __m512d scale, reciprocal;
};
__attribute__((target("avx512f,avx512vl,avx2,fma"), always_inline)) inline __m512d EightFractions(
    const uint8_t *p, const double *of, const Product8 *product) {
  const __m256i v = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)));
  if (!product) return _mm512_i32gather_pd(v, of, 8);
  const __m512d x = _mm512_cvtepi32_pd(v);
  const __m512d q = _mm512_mul_pd(x, product->reciprocal);
  const __m512d remainder = _mm512_fnmadd_pd(q, product->scale, x);
  return _mm512_fmadd_pd(remainder, product->reciprocal, q);
}
__attribute__((target("avx512f,avx512vl,avx2,fma"), always_inline)) inline void IhsOfEightBytes(
    const uint8_t *r, const uint8_t *g, const uint8_t *b, const double *of, const Product8 *product, __m512d *intensity,
    __m512d *hue, __m512d *saturation) {
  const __m512d R = EightFractions(r, of, product), G = EightFractions(g, of, product),
                B = EightFractions(b, of, product);
  const __m512d mx = _mm512_max_pd(_mm512_max_pd(R, G), B);
  const __m512d mn = _mm512_min_pd(_mm512_min_pd(R, G), B);
  const __m512d d = _mm512_sub_pd(mx, mn), sum = _mm512_add_pd(mx, mn);
  const __m512d one = _mm512_set1_pd(1.0);
  const __mmask8 colour = _mm512_cmp_pd_mask(mx, mn, _CMP_NEQ_UQ);
  *intensity = _mm512_mul_pd(sum, _mm512_set1_pd(0.5));
  const __mmask8 low = _mm512_cmp_pd_mask(sum, one, _CMP_LE_OQ);
  const __m512d over = _mm512_mask_blend_pd(low, _mm512_sub_pd(_mm512_set1_pd(2.0), sum), sum);
  *saturation = _mm512_maskz_div_pd(colour, d, over);
  const __mmask8 byRed = _mm512_cmp_pd_mask(R, mx, _CMP_EQ_OQ), byGreen = _mm512_cmp_pd_mask(G, mx, _CMP_EQ_OQ);
  const __m512d a = _mm512_mask_blend_pd(byRed, _mm512_mask_blend_pd(byGreen, G, R), B);
  const __m512d c = _mm512_mask_blend_pd(byRed, _mm512_mask_blend_pd(byGreen, R, B), G);
  const __m512d k = _mm512_mask_blend_pd(byRed, _mm512_mask_blend_pd(byGreen, _mm512_set1_pd(6.0), _mm512_set1_pd(4.0)),
                                         _mm512_set1_pd(2.0));
  const __m512d na = _mm512_sub_pd(mx, a), nc = _mm512_sub_pd(mx, c);
  const __mmask8 aSmallest = _mm512_cmp_pd_mask(na, d, _CMP_EQ_OQ);
  const __m512d other = _mm512_maskz_div_pd(colour, _mm512_mask_blend_pd(aSmallest, na, nc), d);
  const __m512d qa = _mm512_mask_blend_pd(aSmallest, other, one), qc = _mm512_mask_blend_pd(aSmallest, one, other);
  __m512d h = _mm512_mul_pd(_mm512_sub_pd(_mm512_add_pd(qa, k), qc), _mm512_set1_pd(60.0));
  const __m512d turn = _mm512_set1_pd(360.0);
  h = _mm512_mask_sub_pd(h, _mm512_cmp_pd_mask(h, turn, _CMP_GE_OQ), h, turn);
  *hue = _mm512_maskz_mov_pd(colour, h);
}

// One line, as IhsOfBytesAvx2, with streaming stores aligned to 64 bytes;
// the fractions by product of the full-scale value *scale (checked by
// FractionsByProduct), or looked up when scale is null.
template <bool Stream>
__attribute__((target("avx512f,avx512vl,avx2,fma"))) void IhsOfBytesAvx512(const uint8_t *r, const uint8_t *g,
                                                                           const uint8_t *b, double *oi, double *oh,
                                                                           double *os, int64_t n,
                                                                           const ByteFractions &f,
                                                                           const double *scale) {
  Product8 byProduct;
  if (scale) byProduct = Product8{_mm512_set1_pd(*scale), _mm512_set1_pd(1.0 / *scale)};
  const Product8 *product = scale ? &byProduct : nullptr;
  int64_t e = 0;
  if constexpr (Stream) {
    const uintptr_t place = reinterpret_cast<uintptr_t>(oi) % 64;
    if (place % sizeof(double) == 0 && reinterpret_cast<uintptr_t>(oh) % 64 == place &&
        reinterpret_cast<uintptr_t>(os) % 64 == place) {
      const int64_t head = std::min<int64_t>(n, static_cast<int64_t>((64 - place) % 64 / sizeof(double)));
      IhsOfBytes(r, g, b, oi, oh, os, 0, head, f);
      for (e = head; e + 8 <= n; e += 8) {
        __m512d i, h, s;
        IhsOfEightBytes(r + e, g + e, b + e, f.of, product, &i, &h, &s);
        _mm512_stream_pd(oi + e, i);
        _mm512_stream_pd(oh + e, h);
        _mm512_stream_pd(os + e, s);
      }
      IhsOfBytes(r, g, b, oi, oh, os, e, n, f);
      return;
    }
  }
  for (; e + 8 <= n; e += 8) {
    __m512d i, h, s;
    IhsOfEightBytes(r + e, g + e, b + e, f.of, product, &i, &h, &s);
    _mm512_storeu_pd(oi + e, i);
    _mm512_storeu_pd(oh + e, h);
    _mm512_storeu_pd(os + e, s);
  }
  IhsOfBytes(r, g, b, oi, oh, os, e, n, f);
}

#pragma GCC diagnostic pop

// Outputs of at least this many bytes in all take streaming stores: they
// cannot stay in the caches for whoever reads them next, and reading each
// destination line in before it is written would move a third more bytes.
constexpr int64_t kStreamBytes = int64_t(16) << 20;
#endif

// The bytes of a layer's lines, [first, last).
struct Span {
  uintptr_t first, last;
};
inline Span SpanOf(const Kgda_BaseData &b, const Lines &lines) {
  const uintptr_t first = reinterpret_cast<uintptr_t>(b.data);
  return {first, first + static_cast<uintptr_t>((lines.count - 1) * static_cast<int64_t>(b.pitch) +
                                                lines.length * static_cast<int64_t>(b.numbytes))};
}

// Whether a call takes the one pass: three colour layers of the byte
// member and three destination layers, all dense and of one walk, no mask,
// no destination sharing a byte with another layer, one full-scale value.
template <class Rule, typename S>
bool OnePass(const Kgda_BaseDataStack *d, const Kgda_BaseDataStackArray *a) {
  if constexpr (!std::is_same_v<Rule, RgbToIhsRule> || !std::is_same_v<S, uint8_t>) {
    return false;
  } else {
    if (a->mask || detail::LayerCount(d) < 3) return false;
    const Kgda_BaseDataStack *scale = detail::StackAt(a, 0), *colour = detail::StackAt(a, 1);
    const Kgda_BaseData *layers[6] = {detail::LayerAt(d, 0),      detail::LayerAt(d, 1),
                                      detail::LayerAt(d, 2),      detail::LayerAt(colour, 0),
                                      detail::LayerAt(colour, 1), detail::LayerAt(colour, 2)};
    const Lines walk = kgda::frame::LinesOf(*layers[0]);
    if (walk.count == 0 || walk.length == 0) return false;
    Span spans[6];
    for (int k = 0; k < 6; ++k) {
      const Kgda_BaseData &l = *layers[k];
      if (l.objecttype == KGDA_SCALAR_OBJECT || l.pitch <= 0 || !l.data) return false;
      const Lines own = kgda::frame::LinesOf(l);
      if (k < 3 && (own.count != walk.count || own.length != walk.length)) return false;
      if (kgda::frame::LineStride(l) * l.numbytes != l.pitch) return false;
      spans[k] = SpanOf(l, walk);
    }
    for (int k = 0; k < 3; ++k)
      for (int j = 0; j < 6; ++j)
        if (j != k && spans[k].first < spans[j].last && spans[j].first < spans[k].last) return false;
    ByteFractions f;
    return FractionsOf(
        Scales{{FirstAsDouble(*scale->layers[0]), FirstAsDouble(*scale->layers[1]), FirstAsDouble(*scale->layers[2])}},
        &f);
  }
}

// The one pass, run when the last destination layer is walked; the walks
// of layers 0 and 1 keep their destinations in the work memory.
struct OnePassWork {
  Kgda_BaseData *destination[2];
};
inline void IhsOfByteLayers(const LayerWalk &w, const Kgda_BaseData *const *colour, const Scales &q) {
  const auto *work = static_cast<const OnePassWork *>(w.work);
  ByteFractions f;
  FractionsOf(q, &f);
  const kgda::gpf::Cursor<const uint8_t> c0(*colour[0]), c1(*colour[1]), c2(*colour[2]);
  const kgda::gpf::Cursor<double> o0(*work->destination[0]), o1(*work->destination[1]), o2(*w.destination);
  const int64_t n = w.lines.length;
#if defined(KGDA_IHS_BYTES_AVX2)
  static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  Product byProduct;
  const Product *product = avx2 && FractionsByProduct(f, q.s[0], &byProduct) ? &byProduct : nullptr;
  const bool stream = 3 * int64_t(sizeof(double)) * n * w.lines.count >= kStreamBytes;
  static const bool avx512 = avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
  if (avx512) {
    const double *product8 = product ? &q.s[0] : nullptr;
    if (stream) {
      for (int64_t r = 0; r < w.lines.count; ++r)
        IhsOfBytesAvx512<true>(c0.Line(r), c1.Line(r), c2.Line(r), o0.Line(r), o1.Line(r), o2.Line(r), n, f, product8);
      _mm_sfence();
    } else {
      for (int64_t r = 0; r < w.lines.count; ++r)
        IhsOfBytesAvx512<false>(c0.Line(r), c1.Line(r), c2.Line(r), o0.Line(r), o1.Line(r), o2.Line(r), n, f, product8);
    }
    return;
  }
  if (avx2) {
    if (stream) {
      for (int64_t r = 0; r < w.lines.count; ++r)
        IhsOfBytesAvx2<true>(c0.Line(r), c1.Line(r), c2.Line(r), o0.Line(r), o1.Line(r), o2.Line(r), n, f, product);
      _mm_sfence();
    } else {
      for (int64_t r = 0; r < w.lines.count; ++r)
        IhsOfBytesAvx2<false>(c0.Line(r), c1.Line(r), c2.Line(r), o0.Line(r), o1.Line(r), o2.Line(r), n, f, product);
    }
    return;
  }
#endif
  for (int64_t r = 0; r < w.lines.count; ++r)
    IhsOfBytes(c0.Line(r), c1.Line(r), c2.Line(r), o0.Line(r), o1.Line(r), o2.Line(r), 0, n, f);
}

// At least two argument stacks of at least three layers: full-scale values
// of a real type with an element, colour layers of the member's types that
// cover every destination layer they serve (or are scalar); destination
// layers 0 to 2, as far as they exist, of type f64.
template <typename S>
Refusal IhsRefusal(const Kgda_BaseDataStack *d, const Kgda_BaseDataStackArray *a) {
  if (a->count < 2) return kWrongCount;
  const Kgda_BaseDataStack *scale = detail::StackAt(a, 0), *colour = detail::StackAt(a, 1);
  if (detail::LayerCount(scale) < 3 || detail::LayerCount(colour) < 3) return kWrongCount;
  for (int32_t k = 0; k < 3; ++k) {
    const Refusal r = RangeRefusal(detail::LayerAt(scale, k));
    if (r.number) return r;
  }
  const int32_t layers = detail::LayerCount(d) < 3 ? detail::LayerCount(d) : 3;
  for (int32_t i = 0; i < layers; ++i) {
    const Kgda_BaseData *dest = detail::LayerAt(d, i);
    Refusal r = DestinationRefusal(dest);
    if (r.number) return r;
    for (int32_t k = 0; k < 3; ++k) {
      r = ComponentRefusal<S>(detail::LayerAt(colour, k), *dest);
      if (r.number) return r;
    }
  }
  return kAccepted;
}

template <class Rule, typename S>
struct IhsBody {
  // Layer 0 of each stack for the frame; the body reads the layers of the
  // scale and colour stacks itself. The mask is read through its data.
  static constexpr Shape kShape{LayerPick::Layer0, kgda::frame::Geometry::Destination, kgda::frame::MaskBase::Data};

  static Refusal Refuse(const Kgda_BaseDataStack *d, const Kgda_BaseDataStackArray *a) { return IhsRefusal<S>(d, a); }
  // Work memory only for the one pass, which is how a walk knows it.
  static std::size_t WorkBytes(const Kgda_BaseDataStack *d, const Kgda_BaseDataStackArray *a) {
    return OnePass<Rule, S>(d, a) ? sizeof(OnePassWork) : 0;
  }
  // Every array moves by its own element and line steps (a scalar object
  // by 0, the destination included), as in every general pixel function.
  template <bool Masked, int kComponent>
  KGDA_FRAME_CLONES static void Walk(const LayerWalk &w, const Kgda_BaseData *const *colour, const Scales &q) {
    const kgda::gpf::Cursor<const S> c0(*colour[0]), c1(*colour[1]), c2(*colour[2]);
    const kgda::gpf::Cursor<double> out(*w.destination);
    const bool dense = c0.element == 1 && c1.element == 1 && c2.element == 1 && out.element == 1;
    const int64_t n = w.lines.length;
    for (int64_t r = 0; r < w.lines.count; ++r) {
      const S *p0 = c0.Line(r), *p1 = c1.Line(r), *p2 = c2.Line(r);
      double *d = out.Line(r);
      const unsigned char *m = Masked ? w.MaskLine(r) : nullptr;
      if (!Masked && dense) {
        // The common case of whole layers, as a loop that vectorises.
        for (int64_t e = 0; e < n; ++e)
          d[e] = Rule::template Apply<kComponent>(Rule::Normal(0, static_cast<double>(p0[e]), q),
                                                  Rule::Normal(1, static_cast<double>(p1[e]), q),
                                                  Rule::Normal(2, static_cast<double>(p2[e]), q));
      } else {
        for (int64_t e = 0; e < n; ++e) {
          if (Masked && !m[e]) continue;
          d[e * out.element] =
              Rule::template Apply<kComponent>(Rule::Normal(0, static_cast<double>(p0[e * c0.element]), q),
                                               Rule::Normal(1, static_cast<double>(p1[e * c1.element]), q),
                                               Rule::Normal(2, static_cast<double>(p2[e * c2.element]), q));
        }
      }
    }
  }

  template <bool Masked>
  static void Layer(const LayerWalk &w) {
    if (w.layer >= 3) return;
    const Kgda_BaseDataStack *scale = w.list->stacks[0];
    const Kgda_BaseData *const *colour = w.list->stacks[1]->layers;
    const Scales q{
        {FirstAsDouble(*scale->layers[0]), FirstAsDouble(*scale->layers[1]), FirstAsDouble(*scale->layers[2])}};
    if constexpr (std::is_same_v<Rule, RgbToIhsRule> && std::is_same_v<S, uint8_t>) {
      if (!Masked && w.work) {
        if (w.layer < 2) static_cast<OnePassWork *>(w.work)->destination[w.layer] = w.destination;
        else IhsOfByteLayers(w, colour, q);
        return;
      }
    }
    switch (w.layer) {
      case 0: Walk<Masked, 0>(w, colour, q); break;
      case 1: Walk<Masked, 1>(w, colour, q); break;
      default: Walk<Masked, 2>(w, colour, q); break;
    }
  }
};

#define KGDA_IHS_TABLE_(Name, code, rule)                             \
  struct Name##Table {                                                \
    static constexpr const Ktxt_TChar *kName = KTXT_T("kgda_" #Name); \
    static constexpr MemberMap kMap = kColourMap;                     \
    template <typename S>                                             \
    using Body = IhsBody<rule, S>;                                    \
  };
KGDA_IHS_TABLES(KGDA_IHS_TABLE_)
#undef KGDA_IHS_TABLE_

}  // namespace

#define KGDA_IHS_ACCESSOR_(Name, code, rule) \
  const Kgda_KernelTable *kmsc_AddressOf_kgda_##Name(void) { return &kgda::frame::kTable<Name##Table>; }
extern "C" {
KGDA_IHS_TABLES(KGDA_IHS_ACCESSOR_)
}
#undef KGDA_IHS_ACCESSOR_
