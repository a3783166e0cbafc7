// Feature statistics kernels with and without an area-of-interest mask
// (ksta_feature.h). Every family is one template walked through one of two
// element filters: all elements, or those whose mask byte is nonzero. The
// walk reads only the source's lines (numrows x numcolumns elements, line k
// at dataStart + k * pitch) and the mask's lines at its own pitch.
//
// Sums of real values run in walk order in long double, rounded to double
// after every element. Integer sources take exact 64-bit (or per-line
// 32-bit) totals instead whenever every running double of that walk would
// be an exact integer, which gives the same bits; f32 sources add chunks of
// elements at once where each step's rounding can be shown not to depend
// on the running sum (ksta_feature_sums.h), again with the same bits. Integer
// extremes reduce line by line, since their result does not depend on the
// order.
#include "ksta_feature.h"

#include "KerrException.h"
#include "kdsc_binfunction.h"
#include "kgda_convert.h"
#include "kgda_gpf_order.h"
#include "kmsc.h"
#include "ksta_block_walk.h"
#include "ksta_feature_sums.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

namespace {

using namespace ksta_walk;
using T = Ktxt_TChar;

Shape ShapeOf(const Kgda_BaseData *b) {
  if (b->numrows <= 0 || b->numcolumns <= 0) return {};
  return b->objecttype == KGDA_MATRIX_OBJECT ? Shape{b->numcolumns, b->numrows} : Shape{b->numrows, b->numcolumns};
}

// Calls f(element) for every element of the source in walk order, or for
// those whose mask byte is nonzero.
template <class V, class F>
void Walk(const Kgda_BaseData *source, const Kgda_BaseData *mask, F &&f) {
  const Shape s = ShapeOf(source);
  for (int64_t k = 0; k < s.lines; ++k) {
    const unsigned char *p = source->dataStart + k * source->pitch;
    if (!mask) {
      for (int64_t j = 0; j < s.length; ++j) f(p + j * int64_t(sizeof(V)));
      continue;
    }
    const unsigned char *m = mask->dataStart + k * mask->pitch;
    for (int64_t j = 0; j < s.length; ++j)
      if (m[j]) f(p + j * int64_t(sizeof(V)));
  }
}

// ---- Sums ----

inline double Add(double stored, long double v) { return static_cast<double>(static_cast<long double>(stored) + v); }

// Sums of an f32 source, line by line (ksta_feature_sums.h).
void FloatSums(const Kgda_BaseData *source, const Kgda_BaseData *mask, double *sum, double *squares, int64_t *counted) {
  static const Ksta_SumLanes lanes = ksta_sums::Widest();
  const Shape shape = ShapeOf(source);
  int64_t in = 0;
  for (int64_t k = 0; k < shape.lines; ++k) {
    const unsigned char *p = source->dataStart + k * source->pitch;
    const unsigned char *m = mask ? mask->dataStart + k * mask->pitch : nullptr;
    in += ksta_sums::AddLine(lanes, p, m, shape.length, sum, squares);
  }
  *counted = in;
}

template <class V>
struct Sums {
  // sum[0] += v; the count, when given, counts every element.
  static void Total(const Kgda_BaseData *source, Kgda_BaseData *sum, const Kgda_BaseData *mask, double *count) {
    double s = Read<double>(sum->dataStart), n = count ? *count : 0.0;
    if constexpr (std::is_integral_v<V>) {
      const Shape shape = ShapeOf(source);
      const long double elements = static_cast<long double>(shape.lines) * shape.length;
      if (ExactRun(s, elements * LargestMagnitude<V>())) {
        const IntegerTotals t = IntegerSums<V, false>(source, mask, shape);
        Write(sum->dataStart, static_cast<double>(static_cast<int64_t>(s) + t.sum));
        AddCount(count, t.count);
        return;
      }
    }
    if constexpr (std::is_same_v<V, float>) {
      int64_t in = 0;
      FloatSums(source, mask, &s, nullptr, &in);
      Write(sum->dataStart, s);
      AddCount(count, in);
      return;
    }
    Walk<V>(source, mask, [&](const unsigned char *e) {
      s = Add(s, static_cast<long double>(Read<V>(e)));
      n += 1.0;
    });
    Write(sum->dataStart, s);
    if (count) *count = n;
  }
  static void Sdeviation(const Kgda_BaseData *source, Kgda_BaseData *squares, Kgda_BaseData *sum,
                         const Kgda_BaseData *mask, double *count) {
    double q = Read<double>(squares->dataStart), s = Read<double>(sum->dataStart), n = count ? *count : 0.0;
    if constexpr (std::is_integral_v<V>) {
      const Shape shape = ShapeOf(source);
      const long double elements = static_cast<long double>(shape.lines) * shape.length;
      const long double largest = LargestMagnitude<V>();
      if (ExactRun(s, elements * largest) && ExactRun(q, elements * largest * largest)) {
        const IntegerTotals t = IntegerSums<V, true>(source, mask, shape);
        Write(squares->dataStart, static_cast<double>(static_cast<int64_t>(q) + t.squares));
        Write(sum->dataStart, static_cast<double>(static_cast<int64_t>(s) + t.sum));
        AddCount(count, t.count);
        return;
      }
    }
    if constexpr (std::is_same_v<V, float>) {
      int64_t in = 0;
      FloatSums(source, mask, &s, &q, &in);
      Write(squares->dataStart, q);
      Write(sum->dataStart, s);
      AddCount(count, in);
      return;
    }
    Walk<V>(source, mask, [&](const unsigned char *e) {
      const long double v = static_cast<long double>(Read<V>(e));
      q = Add(q, v * v);
      s = Add(s, v);
      n += 1.0;
    });
    Write(squares->dataStart, q);
    Write(sum->dataStart, s);
    if (count) *count = n;
  }
};

template <class V>
struct Sums<Complex<V>> {
  static void Total(const Kgda_BaseData *source, Kgda_BaseData *sum, const Kgda_BaseData *mask, double *count) {
    double re = Read<double>(sum->dataStart), im = Read<double>(sum->dataStart + sizeof(double));
    double n = count ? *count : 0.0;
    Walk<Complex<V>>(source, mask, [&](const unsigned char *e) {
      re = Add(re, static_cast<long double>(Read<V>(e)));
      im = Add(im, static_cast<long double>(Read<V>(e + sizeof(V))));
      n += 1.0;
    });
    Write(sum->dataStart, re);
    Write(sum->dataStart + sizeof(double), im);
    if (count) *count = n;
  }
  // The parts go into sum[0] and sum[1]; the sum of squares is left alone.
  static void Sdeviation(const Kgda_BaseData *source, Kgda_BaseData *, Kgda_BaseData *sum, const Kgda_BaseData *mask,
                         double *count) {
    Total(source, sum, mask, count);
  }
};

// ---- Extremes ----

// The value compared and stored: the element itself, or a complex
// element's magnitude as a double.
template <class V>
struct Extreme {
  using Stored = V;
  static Stored Of(const unsigned char *e) { return Read<V>(e); }
  static bool Greater(Stored v, Stored stored) { return v > stored; }
  static bool Less(Stored v, Stored stored) { return v < stored; }
};
template <class V>
struct Extreme<Complex<V>> {
  using Stored = double;
  static long double Of(const unsigned char *e) {
    const long double re = Read<V>(e), im = Read<V>(e + sizeof(V));
    return std::sqrt(re * re + im * im);
  }
  static bool Greater(long double v, double stored) { return v > static_cast<long double>(stored); }
  static bool Less(long double v, double stored) { return v < static_cast<long double>(stored); }
};

// Real extremes in lanes: lane l keeps the extremes of every kLanes-th
// element of the walk with the walk's strict comparisons, starting from the
// seed, so a NaN element never enters and a NaN seed stays in every lane;
// an element kept out by the mask reads as NaN. Equal real values are the
// same value except for the two zeros, the one case where the order of the
// walk picks the result: when an extreme comes out as zero and the lanes
// hold zeros of both signs, the caller walks in order instead (false, hi
// and lo untouched).
template <class V, bool WantMax, bool WantMin>
bool RealExtremes(const Kgda_BaseData *source, const Kgda_BaseData *mask, V &hi, V &lo) {
  constexpr int kLanes = 32 / sizeof(V);
  constexpr V kNaN = std::numeric_limits<V>::quiet_NaN();
  V up[kLanes], down[kLanes];
  std::fill(up, up + kLanes, hi);
  std::fill(down, down + kLanes, lo);
  const Shape s = ShapeOf(source);
  for (int64_t k = 0; k < s.lines; ++k) {
    const unsigned char *p = source->dataStart + k * source->pitch;
    const unsigned char *m = mask ? mask->dataStart + k * mask->pitch : nullptr;
    int64_t j = 0;
    for (; j + kLanes <= s.length; j += kLanes) {
      V v[kLanes];
      std::memcpy(v, p + j * int64_t(sizeof(V)), sizeof v);
      if (m)
        for (int l = 0; l < kLanes; ++l) v[l] = m[j + l] ? v[l] : kNaN;
      for (int l = 0; l < kLanes; ++l) {
        if (WantMax) up[l] = v[l] > up[l] ? v[l] : up[l];
        if (WantMin) down[l] = v[l] < down[l] ? v[l] : down[l];
      }
    }
    for (int l = 0; j < s.length; ++j, ++l) {
      const V v = m && !m[j] ? kNaN : Read<V>(p + j * int64_t(sizeof(V)));
      if (WantMax) up[l] = v > up[l] ? v : up[l];
      if (WantMin) down[l] = v < down[l] ? v : down[l];
    }
  }
  V a = up[0], b = down[0];
  for (int l = 1; l < kLanes; ++l) {
    a = up[l] > a ? up[l] : a;
    b = down[l] < b ? down[l] : b;
  }
  // Each lane holds the first of its zeros; when every lane that holds a
  // zero holds the same one, that is also the first zero of the walk.
  for (int l = 0; l < kLanes; ++l) {
    if (WantMax && a == V(0) && up[l] == V(0) && std::signbit(up[l]) != std::signbit(a)) return false;
    if (WantMin && b == V(0) && down[l] == V(0) && std::signbit(down[l]) != std::signbit(b)) return false;
  }
  if (WantMax) hi = a;
  if (WantMin) lo = b;
  return true;
}

// Integer extremes do not depend on the order of the walk (equal values are
// the same value), so each line reduces on its own with branch-free
// selects; real and complex extremes walk in order (NaN and signed zeros).
template <class V, bool WantMax, bool WantMin>
void Extremes(const Kgda_BaseData *source, Kgda_BaseData *max, Kgda_BaseData *min, const Kgda_BaseData *mask) {
  using E = Extreme<V>;
  using S = typename E::Stored;
  S hi{}, lo{};
  if (WantMax) hi = Read<S>(max->dataStart);
  if (WantMin) lo = Read<S>(min->dataStart);
  if constexpr (std::is_integral_v<V>) {
    const Shape s = ShapeOf(source);
    for (int64_t k = 0; k < s.lines; ++k) {
      const unsigned char *p = source->dataStart + k * source->pitch;
      if (!mask) {
        for (int64_t j = 0; j < s.length; ++j) {
          const V v = Read<V>(p + j * int64_t(sizeof(V)));
          if (WantMax) hi = v > hi ? v : hi;
          if (WantMin) lo = v < lo ? v : lo;
        }
      } else {
        const unsigned char *m = mask->dataStart + k * mask->pitch;
        for (int64_t j = 0; j < s.length; ++j) {
          const V v = Read<V>(p + j * int64_t(sizeof(V)));
          // An element kept out counts as the type's lowest (for the
          // maximum) or highest (for the minimum) value, which never wins;
          // chosen with bit masks so that the loop has no branch.
          const V in = V(V(0) - V(m[j] != 0));
          const V up = V((v & in) | (std::numeric_limits<V>::lowest() & ~in));
          const V down = V((v & in) | (std::numeric_limits<V>::max() & ~in));
          if (WantMax) hi = up > hi ? up : hi;
          if (WantMin) lo = down < lo ? down : lo;
        }
      }
    }
  } else if constexpr (std::is_floating_point_v<V>) {
    if (!RealExtremes<V, WantMax, WantMin>(source, mask, hi, lo)) {
      Walk<V>(source, mask, [&](const unsigned char *e) {
        const V v = Read<V>(e);
        if (WantMax && v > hi) hi = v;
        if (WantMin && v < lo) lo = v;
      });
    }
  } else {
    Walk<V>(source, mask, [&](const unsigned char *e) {
      const auto v = E::Of(e);
      if (WantMax && E::Greater(v, hi)) hi = static_cast<S>(v);
      if (WantMin && E::Less(v, lo)) lo = static_cast<S>(v);
    });
  }
  if (WantMax) Write(max->dataStart, hi);
  if (WantMin) Write(min->dataStart, lo);
}

template <class V>
void MaxMin(const Kgda_BaseData *source, Kgda_BaseData *max, Kgda_BaseData *min, const Kgda_BaseData *mask) {
  if (max && min) Extremes<V, true, true>(source, max, min, mask);
  else if (max) Extremes<V, true, false>(source, max, min, mask);
  else if (min) Extremes<V, false, true>(source, max, min, mask);
}

// ---- Compared families ----

// Kernel names for the reports, by family and form.
enum Family { kFamilyDiversity, kFamilyMinority, kFamilyMajority, kFamilyMedian };
template <bool Masked>
const T *NameOf(Family f) {
  static const T *const unmasked[] = {
      KTXT_T("ksta_FeatureBaseDataComparedDiversity"), KTXT_T("ksta_FeatureBaseDataComparedMinority"),
      KTXT_T("ksta_FeatureBaseDataComparedMajority"), KTXT_T("ksta_FeatureBaseDataComparedMedian")};
  static const T *const masked[] = {
      KTXT_T("ksta_AoiFeatBaseDataComparedDiversity"), KTXT_T("ksta_AoiFeatBaseDataComparedMinority"),
      KTXT_T("ksta_AoiFeatBaseDataComparedMajority"), KTXT_T("ksta_AoiFeatBaseDataComparedMedian")};
  return Masked ? masked[f] : unmasked[f];
}

void NoWorkSpace(Kerr_ErrorReport **err, const T *name) {
  Kerr_ErrorReport *r = kerr_CreateErrorReport(name, 1, 2, nullptr, nullptr);
  if (err) *err = r;
  else kerr_DeleteErrorReportEx(&r);
}

// Work space for every element of the source; NULL for none (and for a
// source of no elements, as the heap gives nothing for 0 bytes).
void *WorkFor(const Kgda_BaseData *source, size_t size) {
  const Shape s = ShapeOf(source);
  return kmsc_HeapMalloc(size_t(s.lines) * size_t(s.length) * size);
}

// The distinct values in order of first appearance, with a count each when
// wanted. New values are searched from the newest entry back.
template <class V>
struct Distinct {
  V *values = nullptr;
  uint32_t *counts = nullptr;
  int64_t size = 0;
  bool Take(const Kgda_BaseData *source, bool counted) {
    values = static_cast<V *>(WorkFor(source, sizeof(V)));
    if (counted && values) counts = static_cast<uint32_t *>(WorkFor(source, sizeof(uint32_t)));
    return values && (!counted || counts);
  }
  ~Distinct() {
    kmsc_HeapFree(values);
    kmsc_HeapFree(counts);
  }
  void Add(V v) {
    for (int64_t i = size - 1; i >= 0; --i)
      if (values[i] == v) {
        if (counts) ++counts[i];
        return;
      }
    values[size] = v;
    if (counts) counts[size] = 1;
    ++size;
  }
  // The entry kept by better(count, best) scanning from entry 0; entry 0
  // of an empty list is the zero-filled work space.
  template <class Better>
  V Best(Better better) const {
    int64_t best = 0;
    for (int64_t i = 1; i < size; ++i)
      if (better(counts[i], counts[best])) best = i;
    return values[best];
  }
};

template <class V, bool Masked>
void Diversity(const Kgda_BaseData *source, Kgda_BaseData *result, const Kgda_BaseData *mask, Kerr_ErrorReport **err) {
  kerr_Init(err);
  Distinct<V> list;
  if (!list.Take(source, false)) return NoWorkSpace(err, NameOf<Masked>(kFamilyDiversity));
  Walk<V>(source, mask, [&](const unsigned char *e) { list.Add(Read<V>(e)); });
  Write(result->dataStart, static_cast<int32_t>(list.size));
}

template <class V, bool Masked, bool Most>
void Frequency(const Kgda_BaseData *source, Kgda_BaseData *result, const Kgda_BaseData *mask, Kerr_ErrorReport **err) {
  kerr_Init(err);
  Distinct<V> list;
  if (!list.Take(source, true)) return NoWorkSpace(err, NameOf<Masked>(Most ? kFamilyMajority : kFamilyMinority));
  Walk<V>(source, mask, [&](const unsigned char *e) { list.Add(Read<V>(e)); });
  const V best = Most ? list.Best([](uint32_t c, uint32_t b) { return c > b; })
                      : list.Best([](uint32_t c, uint32_t b) { return c < b; });
  Write(result->dataStart, best);
}

// The median is the value at rank n / 2 of the values ordered by the
// ordering function of the source's own pixel type (so u8 / s8 share a
// member and still order correctly). Equal integers are the same value, so
// any selection gives the heapsort's value: a histogram for 8-bit values
// (and 16-bit ones when there are enough of them), an introselect
// otherwise. Equal real values are the same bits too except for the two
// zeros; where the heapsort's fixed order of ties or its treatment of NaN
// decides the value (a NaN among the values, or a zero median with zeros of
// both signs present), the values are ordered by kgda_GpfOrder instead.
// The work space is taken as before: one block for the order (or the copy
// that is selected in), one for the values of a window or a mask.
template <class V>
bool Signed(const Kgda_BaseData *source) {
  if constexpr (std::is_floating_point_v<V>) return true;
  const Kgda_PixelType t = static_cast<Kgda_PixelType>(source->datatype);
  return t == KGDA_TYPE_S8 || t == KGDA_TYPE_S16 || t == KGDA_TYPE_S32;
}

// The values let in, in walk order, at work; returns how many.
template <class V, bool Masked>
int64_t Gather(const Kgda_BaseData *source, const Kgda_BaseData *mask, V *work) {
  const Shape s = ShapeOf(source);
  int64_t n = 0;
  for (int64_t k = 0; k < s.lines; ++k) {
    const unsigned char *p = source->dataStart + k * source->pitch;
    if (!Masked) {
      std::memcpy(work + n, p, size_t(s.length) * sizeof(V));
      n += s.length;
      continue;
    }
    const unsigned char *m = mask->dataStart + k * mask->pitch;
    for (int64_t j = 0; j < s.length; ++j) {
      work[n] = Read<V>(p + j * int64_t(sizeof(V)));
      n += int64_t(m[j] != 0);
    }
  }
  return n;
}

// The value at rank r of n integers by their counts in 2^Bits bins; the
// signed types count their values with the sign bit flipped.
template <class V, int Bits, class Counts>
V RankFromCounts(const V *values, int64_t n, int64_t r, bool isSigned, Counts *counts) {
  constexpr uint32_t kBins = uint32_t(1) << Bits;
  using U = std::make_unsigned_t<V>;
  const U flip = isSigned ? U(U(1) << (Bits - 1)) : U(0);
  // Four sets of bins for 8-bit values, so that runs of equal values do not
  // wait on each other's increments.
  constexpr int kSets = Bits == 8 ? 4 : 1;
  std::fill(counts, counts + kSets * kBins, Counts(0));
  int64_t i = 0;
  if constexpr (kSets == 4) {
    for (; i + 4 <= n; i += 4) {
      ++counts[U(U(values[i]) ^ flip)];
      ++counts[kBins + U(U(values[i + 1]) ^ flip)];
      ++counts[2 * kBins + U(U(values[i + 2]) ^ flip)];
      ++counts[3 * kBins + U(U(values[i + 3]) ^ flip)];
    }
  }
  for (; i < n; ++i) ++counts[U(U(values[i]) ^ flip)];
  int64_t below = 0;
  for (uint32_t b = 0; b < kBins; ++b) {
    int64_t c = 0;
    for (int set = 0; set < kSets; ++set) c += int64_t(counts[set * kBins + b]);
    if (below + c > r) return static_cast<V>(U(U(b) ^ flip));
    below += c;
  }
  return V(0);  // not reached: r < n
}

// The value at rank r of n values, selected in selectIn (which may be
// values itself); counts is room for 2^16 bins when n reaches that many.
// False when the heapsort's order must decide.
template <class V>
bool Select(const V *values, int64_t n, V *selectIn, uint32_t *counts, bool isSigned, V *out) {
  const int64_t r = n / 2;
  if constexpr (sizeof(V) == 1) {
    uint32_t counts[4 * 256];
    *out = RankFromCounts<V, 8>(values, n, r, isSigned, counts);
    return true;
  } else if constexpr (sizeof(V) == 2 && std::is_integral_v<V>) {
    // 2^16 bins pay for themselves from about as many values on; the
    // scratch (four bytes per value) then holds them.
    if (n >= 65536) {
      *out = RankFromCounts<V, 16>(values, n, r, isSigned, counts);
      return true;
    }
  }
  bool positiveZero = false, negativeZero = false;
  if constexpr (std::is_floating_point_v<V>) {
    int64_t nans = 0, positive = 0, negative = 0;
    for (int64_t i = 0; i < n; ++i) {
      const V v = values[i];
      nans += int64_t(std::isnan(v));
      positive += int64_t(v == V(0) && !std::signbit(v));
      negative += int64_t(v == V(0) && std::signbit(v));
    }
    if (nans) return false;
    positiveZero = positive > 0;
    negativeZero = negative > 0;
  }
  V *scratch = selectIn;
  if (scratch != values) std::memcpy(scratch, values, size_t(n) * sizeof(V));
  if constexpr (std::is_integral_v<V>) {
    using S = std::make_signed_t<V>;
    if (isSigned) {
      S *s = reinterpret_cast<S *>(scratch);
      std::nth_element(s, s + r, s + n);
    } else {
      std::nth_element(scratch, scratch + r, scratch + n);
    }
  } else {
    std::nth_element(scratch, scratch + r, scratch + n);
  }
  *out = scratch[r];
  if constexpr (std::is_floating_point_v<V>) {
    if (*out == V(0) && positiveZero && negativeZero) return false;
  }
  return true;
}

template <class V, bool Masked>
void Median(const Kgda_BaseData *source, Kgda_BaseData *result, const Kgda_BaseData *mask, Kerr_ErrorReport **err) {
  kerr_Init(err);
  const T *name = NameOf<Masked>(kFamilyMedian);
  // Room for the order's 32-bit positions, or for a copy of the values.
  constexpr size_t kScratch = sizeof(V) > sizeof(int32_t) ? sizeof(V) : sizeof(int32_t);
  void *scratch = WorkFor(source, kScratch);
  if (!scratch) return NoWorkSpace(err, name);
  const Shape s = ShapeOf(source);
  // An owned block with lines that follow each other is read in place.
  const bool inPlace =
      !Masked && source->derivedFlag == 0 && (s.lines <= 1 || int64_t(source->pitch) == s.length * int64_t(sizeof(V)));
  V *work = nullptr;
  if (!inPlace) {
    work = static_cast<V *>(WorkFor(source, sizeof(V)));
    if (!work) {
      kmsc_HeapFree(scratch);
      return NoWorkSpace(err, name);
    }
  }
  int64_t n = 0;
  const V *values = nullptr;
  if (inPlace) {
    n = s.lines * s.length;
    values = reinterpret_cast<const V *>(source->dataStart);
  } else {
    n = Gather<V, Masked>(source, mask, work);
    values = work;
  }
  if (n > 0) {
    V median{};
    // Integers may be selected among the gathered values themselves; reals
    // keep them for the heapsort.
    V *selectIn = std::is_integral_v<V> && work ? work : static_cast<V *>(scratch);
    if (!Select<V>(values, n, selectIn, static_cast<uint32_t *>(scratch), Signed<V>(source), &median)) {
      auto *index = static_cast<int32_t *>(scratch);
      kmsc_AddressOf_kgda_GpfOrder()[source->datatype](index, static_cast<int32_t>(n), values);
      median = values[index[n / 2]];
    }
    Write(result->dataStart, median);
  }
  kmsc_HeapFree(work);
  kmsc_HeapFree(scratch);
}

// ---- The kernels of the two forms ----

template <class V>
struct Plain {
  static void Total(const Kgda_BaseData *source, Kgda_BaseData *sum, Kerr_ErrorReport **err) {
    kerr_Init(err);
    Sums<V>::Total(source, sum, nullptr, nullptr);
  }
  static void Max(const Kgda_BaseData *source, Kgda_BaseData *max, Kerr_ErrorReport **err) {
    kerr_Init(err);
    MaxMin<V>(source, max, nullptr, nullptr);
  }
  static void Min(const Kgda_BaseData *source, Kgda_BaseData *min, Kerr_ErrorReport **err) {
    kerr_Init(err);
    MaxMin<V>(source, nullptr, min, nullptr);
  }
  static void Both(const Kgda_BaseData *source, Kgda_BaseData *max, Kgda_BaseData *min, Kerr_ErrorReport **err) {
    kerr_Init(err);
    MaxMin<V>(source, max, min, nullptr);
  }
  static void Sdeviation(const Kgda_BaseData *source, Kgda_BaseData *squares, Kgda_BaseData *sum,
                         Kerr_ErrorReport **err) {
    kerr_Init(err);
    Sums<V>::Sdeviation(source, squares, sum, nullptr, nullptr);
  }
  static void Diversity(const Kgda_BaseData *source, Kgda_BaseData *result, Kerr_ErrorReport **err) {
    ::Diversity<V, false>(source, result, nullptr, err);
  }
  static void Minority(const Kgda_BaseData *source, Kgda_BaseData *result, Kerr_ErrorReport **err) {
    Frequency<V, false, false>(source, result, nullptr, err);
  }
  static void Majority(const Kgda_BaseData *source, Kgda_BaseData *result, Kerr_ErrorReport **err) {
    Frequency<V, false, true>(source, result, nullptr, err);
  }
  static void Median(const Kgda_BaseData *source, Kgda_BaseData *result, Kerr_ErrorReport **err) {
    ::Median<V, false>(source, result, nullptr, err);
  }
};

template <class V>
struct Aoi {
  static void Total(const Kgda_BaseData *source, Kgda_BaseData *sum, const Kgda_BaseData *mask, double *count,
                    Kerr_ErrorReport **err) {
    kerr_Init(err);
    Sums<V>::Total(source, sum, mask, count);
  }
  static void Max(const Kgda_BaseData *source, Kgda_BaseData *max, const Kgda_BaseData *mask, Kerr_ErrorReport **err) {
    kerr_Init(err);
    MaxMin<V>(source, max, nullptr, mask);
  }
  static void Min(const Kgda_BaseData *source, Kgda_BaseData *min, const Kgda_BaseData *mask, Kerr_ErrorReport **err) {
    kerr_Init(err);
    MaxMin<V>(source, nullptr, min, mask);
  }
  static void Both(const Kgda_BaseData *source, Kgda_BaseData *max, Kgda_BaseData *min, const Kgda_BaseData *mask,
                   Kerr_ErrorReport **err) {
    kerr_Init(err);
    MaxMin<V>(source, max, min, mask);
  }
  static void Sdeviation(const Kgda_BaseData *source, Kgda_BaseData *squares, Kgda_BaseData *sum,
                         const Kgda_BaseData *mask, double *count, Kerr_ErrorReport **err) {
    kerr_Init(err);
    Sums<V>::Sdeviation(source, squares, sum, mask, count);
  }
  static void Diversity(const Kgda_BaseData *source, Kgda_BaseData *result, const Kgda_BaseData *mask,
                        Kerr_ErrorReport **err) {
    ::Diversity<V, true>(source, result, mask, err);
  }
  static void Minority(const Kgda_BaseData *source, Kgda_BaseData *result, const Kgda_BaseData *mask,
                       Kerr_ErrorReport **err) {
    Frequency<V, true, false>(source, result, mask, err);
  }
  static void Majority(const Kgda_BaseData *source, Kgda_BaseData *result, const Kgda_BaseData *mask,
                       Kerr_ErrorReport **err) {
    Frequency<V, true, true>(source, result, mask, err);
  }
  static void Median(const Kgda_BaseData *source, Kgda_BaseData *result, const Kgda_BaseData *mask,
                     Kerr_ErrorReport **err) {
    ::Median<V, true>(source, result, mask, err);
  }
};

using C64 = Complex<float>;
using C128 = Complex<double>;

// The member tables. Every real-typed family: u1 .. u8 share the u8 member.
// A template name cannot be parenthesised.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define KSTA_REAL_ROW(Form, Kernel)                                                                                   \
  {                                                                                                                   \
    &Form<uint8_t>::Kernel, &Form<uint8_t>::Kernel, &Form<uint8_t>::Kernel, &Form<uint8_t>::Kernel,                   \
        &Form<int8_t>::Kernel, &Form<uint16_t>::Kernel, &Form<int16_t>::Kernel, &Form<uint32_t>::Kernel,              \
        &Form<int32_t>::Kernel, &Form<float>::Kernel, &Form<double>::Kernel, &Form<C64>::Kernel, &Form<C128>::Kernel, \
        nullptr                                                                                                       \
  }
// Compared counts: one member per element size, fifteen slots.
#define KSTA_COMPARED_ROW(Form, Kernel)                                                                    \
  {                                                                                                        \
    &Form<uint8_t>::Kernel, &Form<uint8_t>::Kernel, &Form<uint8_t>::Kernel, &Form<uint8_t>::Kernel,        \
        &Form<uint8_t>::Kernel, &Form<uint16_t>::Kernel, &Form<uint16_t>::Kernel, &Form<uint32_t>::Kernel, \
        &Form<uint32_t>::Kernel, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr                      \
  }
// Medians: as the compared counts, plus f32 and f64.
#define KSTA_MEDIAN_ROW(Form)                                                                              \
  {                                                                                                        \
    &Form<uint8_t>::Median, &Form<uint8_t>::Median, &Form<uint8_t>::Median, &Form<uint8_t>::Median,        \
        &Form<uint8_t>::Median, &Form<uint16_t>::Median, &Form<uint16_t>::Median, &Form<uint32_t>::Median, \
        &Form<uint32_t>::Median, &Form<float>::Median, &Form<double>::Median, nullptr, nullptr, nullptr    \
  }
// NOLINTEND(bugprone-macro-parentheses)

constexpr Ksta_FeatureFunction kTotal[KGDA_NUM_PIXEL_TYPES] = KSTA_REAL_ROW(Plain, Total);
constexpr Ksta_FeatureFunction kMax[KGDA_NUM_PIXEL_TYPES] = KSTA_REAL_ROW(Plain, Max);
constexpr Ksta_FeatureFunction kMin[KGDA_NUM_PIXEL_TYPES] = KSTA_REAL_ROW(Plain, Min);
constexpr Ksta_FeatureMaxMinFunction kMaxMin[KGDA_NUM_PIXEL_TYPES] = KSTA_REAL_ROW(Plain, Both);
constexpr Ksta_FeatureSdeviationFunction kSdeviation[KGDA_NUM_PIXEL_TYPES] = KSTA_REAL_ROW(Plain, Sdeviation);
constexpr Ksta_FeatureFunction kDiversity[KSTA_FEATURE_COMPARED_SLOTS] = KSTA_COMPARED_ROW(Plain, Diversity);
constexpr Ksta_FeatureFunction kMinority[KSTA_FEATURE_COMPARED_SLOTS] = KSTA_COMPARED_ROW(Plain, Minority);
constexpr Ksta_FeatureFunction kMajority[KSTA_FEATURE_COMPARED_SLOTS] = KSTA_COMPARED_ROW(Plain, Majority);
constexpr Ksta_FeatureFunction kMedian[KGDA_NUM_PIXEL_TYPES] = KSTA_MEDIAN_ROW(Plain);

constexpr Ksta_AoiFeatTotalFunction kAoiTotal[KGDA_NUM_PIXEL_TYPES] = KSTA_REAL_ROW(Aoi, Total);
constexpr Ksta_AoiFeatFunction kAoiMax[KGDA_NUM_PIXEL_TYPES] = KSTA_REAL_ROW(Aoi, Max);
constexpr Ksta_AoiFeatFunction kAoiMin[KGDA_NUM_PIXEL_TYPES] = KSTA_REAL_ROW(Aoi, Min);
constexpr Ksta_AoiFeatMaxMinFunction kAoiMaxMin[KGDA_NUM_PIXEL_TYPES] = KSTA_REAL_ROW(Aoi, Both);
constexpr Ksta_AoiFeatSdeviationFunction kAoiSdeviation[KGDA_NUM_PIXEL_TYPES] = KSTA_REAL_ROW(Aoi, Sdeviation);
constexpr Ksta_AoiFeatFunction kAoiDiversity[KSTA_FEATURE_COMPARED_SLOTS] = KSTA_COMPARED_ROW(Aoi, Diversity);
constexpr Ksta_AoiFeatFunction kAoiMinority[KSTA_FEATURE_COMPARED_SLOTS] = KSTA_COMPARED_ROW(Aoi, Minority);
constexpr Ksta_AoiFeatFunction kAoiMajority[KSTA_FEATURE_COMPARED_SLOTS] = KSTA_COMPARED_ROW(Aoi, Majority);
constexpr Ksta_AoiFeatFunction kAoiMedian[KGDA_NUM_PIXEL_TYPES] = KSTA_MEDIAN_ROW(Aoi);

#undef KSTA_REAL_ROW
#undef KSTA_COMPARED_ROW
#undef KSTA_MEDIAN_ROW

// ---- From a histogram ----

int32_t BinsOf(const Ksta_Histogram *h) {
  const int32_t bins = kdsc_BinFunctionBinCount(h->binFunction);
  return bins < h->numrows ? bins : h->numrows;
}
double CountOf(const Ksta_Histogram *h, int32_t bin) { return Read<double>(h->dataStart + int64_t(bin) * h->pitch); }

void Store(double value, Kgda_BaseData *result) {
  if (!result || !result->dataStart || unsigned(result->datatype) >= unsigned(KGDA_TYPE_STRING)) return;
  kmsc_AddressOf_kgda_Convert()[KGDA_TYPE_F64][result->datatype](&value, result->dataStart, 1);
}

// Stores the low edge of bin; when the bin function cannot give it, prints
// the note and stores nothing.
void StoreLowEdge(const Ksta_Histogram *h, int32_t bin, int32_t number, Kgda_BaseData *result) {
  double low = 0.0, high = 0.0;
  Kerr_ErrorReport *cause = nullptr;
  kdsc_BinFunctionApplyInverse(h->binFunction, bin, &low, &high, &cause);
  if (!cause) return Store(low, result);
  Kerr_ErrorReport *copy = kerr_ErrorReportDuplicate(cause);
  PrintAndFree(kerr_CreateErrorReport(KTXT_T("HISTO_BIN_OP"), number, 0, copy, KTXT_T("%s"),
                                      KTXT_T("kdsc_BinFunctionApplyInverse failed")),
               copy);
  kerr_DeleteErrorReportEx(&cause);
}

}  // namespace

extern "C" {

const Ksta_FeatureFunction *kmsc_AddressOf_ksta_FeatureBaseDataTotal(void) { return kTotal; }
const Ksta_FeatureFunction *kmsc_AddressOf_ksta_FeatureBaseDataMax(void) { return kMax; }
const Ksta_FeatureFunction *kmsc_AddressOf_ksta_FeatureBaseDataMin(void) { return kMin; }
const Ksta_FeatureMaxMinFunction *kmsc_AddressOf_ksta_FeatureBaseDataMaxMin(void) { return kMaxMin; }
const Ksta_FeatureSdeviationFunction *kmsc_AddressOf_ksta_FeatureBaseDataSdeviation(void) { return kSdeviation; }
const Ksta_FeatureFunction *kmsc_AddressOf_ksta_FeatureBaseDataComparedDiversity(void) { return kDiversity; }
const Ksta_FeatureFunction *kmsc_AddressOf_ksta_FeatureBaseDataComparedMinority(void) { return kMinority; }
const Ksta_FeatureFunction *kmsc_AddressOf_ksta_FeatureBaseDataComparedMajority(void) { return kMajority; }
const Ksta_FeatureFunction *kmsc_AddressOf_ksta_FeatureBaseDataComparedMedian(void) { return kMedian; }

const Ksta_AoiFeatTotalFunction *kmsc_AddressOf_ksta_AoiFeatBaseDataTotal(void) { return kAoiTotal; }
const Ksta_AoiFeatFunction *kmsc_AddressOf_ksta_AoiFeatBaseDataMax(void) { return kAoiMax; }
const Ksta_AoiFeatFunction *kmsc_AddressOf_ksta_AoiFeatBaseDataMin(void) { return kAoiMin; }
const Ksta_AoiFeatMaxMinFunction *kmsc_AddressOf_ksta_AoiFeatBaseDataMaxMin(void) { return kAoiMaxMin; }
const Ksta_AoiFeatSdeviationFunction *kmsc_AddressOf_ksta_AoiFeatBaseDataSdeviation(void) { return kAoiSdeviation; }
const Ksta_AoiFeatFunction *kmsc_AddressOf_ksta_AoiFeatBaseDataComparedDiversity(void) { return kAoiDiversity; }
const Ksta_AoiFeatFunction *kmsc_AddressOf_ksta_AoiFeatBaseDataComparedMinority(void) { return kAoiMinority; }
const Ksta_AoiFeatFunction *kmsc_AddressOf_ksta_AoiFeatBaseDataComparedMajority(void) { return kAoiMajority; }
const Ksta_AoiFeatFunction *kmsc_AddressOf_ksta_AoiFeatBaseDataComparedMedian(void) { return kAoiMedian; }

void ksta_FeatureDiversityFromHistogram(const Ksta_Histogram *histogram, Kgda_BaseData *result,
                                        Kerr_ErrorReport **err) {
  kerr_Init(err);
  if (!histogram) return;
  double distinct = 0.0;
  for (int32_t j = 0, bins = BinsOf(histogram); j < bins; ++j)
    if (CountOf(histogram, j) != 0.0) distinct += 1.0;
  Store(distinct, result);
}

void ksta_FeatureMinorityFromHistogram(const Ksta_Histogram *histogram, Kgda_BaseData *result, Kerr_ErrorReport **err) {
  kerr_Init(err);
  if (!histogram) return;
  const int32_t bins = BinsOf(histogram);
  int32_t i = 0;
  while (i < bins && !(CountOf(histogram, i) > 0.0)) ++i;
  if (i == bins) i = 0;  // no positive bin: bin 0
  double best = i < bins ? CountOf(histogram, i) : 0.0;
  for (int32_t j = i; j < bins; ++j) {
    const double c = CountOf(histogram, j);
    if (c < best && c > 0.0) {
      best = c;
      i = j;
    }
  }
  StoreLowEdge(histogram, i, 987, result);
}

void ksta_FeatureMajorityFromHistogram(const Ksta_Histogram *histogram, Kgda_BaseData *result, Kerr_ErrorReport **err) {
  kerr_Init(err);
  if (!histogram) return;
  const int32_t bins = BinsOf(histogram);
  int32_t i = 0;
  double best = bins > 0 ? CountOf(histogram, 0) : 0.0;
  for (int32_t j = 0; j < bins; ++j) {
    const double c = CountOf(histogram, j);
    if (c > best) {
      best = c;
      i = j;
    }
  }
  StoreLowEdge(histogram, i, 1020, result);
}

void ksta_FeatureMedianFromHistogram(const Ksta_Histogram *histogram, double threshold, Kgda_BaseData *result,
                                     Kerr_ErrorReport **err) {
  kerr_Init(err);
  if (!histogram) return;
  const int32_t bins = BinsOf(histogram);
  double total = 0.0;
  int32_t j = 0;
  for (; j < bins; ++j) {
    total += CountOf(histogram, j);
    if (total > threshold) break;
  }
  if (j == bins) j = bins > 0 ? bins - 1 : 0;  // never passed: the last bin
  StoreLowEdge(histogram, j, 1070, result);
}

}  // extern "C"
