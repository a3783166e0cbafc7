// Raster accumulation of a block into a layer's running statistics and its
// histogram (ksta_raster_accum.h).
//
// Statistics: one member per element type, in an unmasked and a masked
// form. Integer blocks whose sums stay exact integers are summed in 64-bit
// integers (ksta_block_walk.h), which gives the same long double as the
// element-by-element walk; the rest walk in long double.
//
// Histograms: the block is copied once; the members that map values to bins
// map the copy in place through the bin function's own array mapping. The
// unmasked 8- and 16-bit members count each value first and map only the
// distinct values, which gives every element the bin the bin function gives
// its value.
#include "ksta_raster_accum.h"

#include "KerrException.h"
#include "KgdaBaseData.h"
#include "kdsc_binfunction.h"
#include "kgda.h"
#include "ksta_block_walk.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

namespace {

using namespace ksta_walk;

constexpr long double kInf = std::numeric_limits<long double>::infinity();

int64_t Rows(const Kgda_BaseData *b) { return b->numrows > 0 && b->numcolumns > 0 ? b->numrows : 0; }
int64_t Columns(const Kgda_BaseData *b) { return b->numrows > 0 && b->numcolumns > 0 ? b->numcolumns : 0; }
const unsigned char *RowAt(const Kgda_BaseData *b, int64_t r) { return b->dataStart + r * int64_t(b->pitch); }
unsigned char *RowAt(Kgda_BaseData *b, int64_t r) { return b->dataStart + r * int64_t(b->pitch); }

// The value an element enters with.
template <class V>
struct Value {
  static long double Of(const unsigned char *e) { return static_cast<long double>(Read<V>(e)); }
};
template <>
struct Value<Complex<float>> {
  static long double Of(const unsigned char *e) {
    const double re = Read<float>(e), im = Read<float>(e + sizeof(float));
    const float squares = static_cast<float>(re * re + im * im);
    return static_cast<long double>(std::sqrt(squares));  // sqrt of a float: single precision
  }
};
template <>
struct Value<Complex<double>> {
  static long double Of(const unsigned char *e) {
    const double re = Read<double>(e), im = Read<double>(e + sizeof(double));
    return static_cast<long double>(std::sqrt(re * re + im * im));
  }
};

// The running values of one call.
struct Run {
  long double sum = 0.0L, squares = 0.0L;
  long double lo = kInf, hi = -kInf;
  int64_t taken = 0;
  void Extremes(long double v) {
    if (!(v < hi)) hi = v;
    if (!(v > lo)) lo = v;
  }
  void Take(long double v) {
    ++taken;
    Extremes(v);
    sum += v;
    squares += v * v;
  }
};

// Stored extremes, sums and count after a run.
void Merge(Ksta_AllStats *a, const Run &run) {
  Ksta_Statistics *s = a->statistics;
  const long double lo = run.lo, hi = run.hi;
  if (!(lo > static_cast<long double>(s->minimum))) s->minimum = static_cast<double>(lo);
  if (!(hi < static_cast<long double>(s->maximum))) s->maximum = static_cast<double>(hi);
  s->mean = static_cast<double>(static_cast<long double>(s->mean) + run.sum);
  s->stddev = static_cast<double>(static_cast<long double>(s->stddev) + run.squares);
  AddCount(&a->count, run.taken);
}

// Integer element types whose sums can be formed in 64-bit integers.
template <class V>
bool IntegerExact(int64_t elements) {
  if constexpr (!std::is_integral_v<V>) {
    return false;
  } else {
    const long double largest = LargestMagnitude<V>();
    return ExactRun(0.0, static_cast<long double>(elements) * largest * largest, kExactLongLimit);
  }
}

// Extremes of an integer block's elements that take part, in V.
template <class V>
void IntegerExtremes(const Kgda_BaseData *b, const Kgda_BaseData *mask, Run &run) {
  V lo = std::numeric_limits<V>::max(), hi = std::numeric_limits<V>::min();
  bool any = false;
  for (int64_t r = 0; r < Rows(b); ++r) {
    const unsigned char *p = RowAt(b, r);
    const int64_t n = Columns(b);
    if (!mask) {
      for (int64_t j = 0; j < n; ++j) {
        const V v = Read<V>(p + j * int64_t(sizeof(V)));
        lo = v < lo ? v : lo;
        hi = v > hi ? v : hi;
      }
      any = any || n > 0;
      continue;
    }
    const unsigned char *m = RowAt(mask, r);
    for (int64_t j = 0; j < n; ++j) {
      if (!m[j]) continue;
      const V v = Read<V>(p + j * int64_t(sizeof(V)));
      lo = v < lo ? v : lo;
      hi = v > hi ? v : hi;
      any = true;
    }
  }
  if (!any) return;
  run.lo = lo;
  run.hi = hi;
}

// Sums, count and extremes of the elements that take part.
template <class V, bool Masked>
void Walk(const Kgda_BaseData *b, const Kgda_BaseData *mask, Run &run) {
  const int64_t rows = Rows(b), columns = Columns(b);
  if constexpr (std::is_integral_v<V>) {
    if (IntegerExact<V>(rows * columns)) {
      const IntegerTotals t = IntegerSums<V, true>(b, Masked ? mask : nullptr, Shape{rows, columns});
      run.sum = static_cast<long double>(t.sum);
      run.squares = static_cast<long double>(t.squares);
      run.taken = t.count;
      IntegerExtremes<V>(b, Masked ? mask : nullptr, run);
      return;
    }
  }
  for (int64_t r = 0; r < rows; ++r) {
    const unsigned char *p = RowAt(b, r);
    const unsigned char *m = Masked ? RowAt(mask, r) : nullptr;
    for (int64_t j = 0; j < columns; ++j) {
      if (Masked && !m[j]) continue;
      const long double v = Value<V>::Of(p + j * int64_t(sizeof(V)));
      if constexpr (std::is_floating_point_v<V> && !Masked) {
        if (std::isnan(v)) continue;
      }
      run.Take(v);
    }
  }
}

template <class V>
void UnmaskedStats(Ksta_AllStats *a, const Kgda_BaseData *b) {
  Ksta_Statistics *s = a->statistics;
  Run run;
  constexpr bool complex = !std::is_arithmetic_v<V>;
  if constexpr (complex) {
    if (a->count < 1.0) {
      s->minimum = std::numeric_limits<double>::infinity();
      s->maximum = -std::numeric_limits<double>::infinity();
    }
  } else if (a->count < 1.0 && Rows(b) > 0) {
    // The first element (for f32 and f64: the first that is a number) seeds
    // the stored and the running extremes.
    const unsigned char *seed = b->dataStart;
    if constexpr (std::is_floating_point_v<V>) {
      seed = nullptr;
      for (int64_t r = 0; r < Rows(b) && !seed; ++r)
        for (int64_t j = 0; j < Columns(b); ++j)
          if (!std::isnan(Read<V>(RowAt(b, r) + j * int64_t(sizeof(V))))) {
            seed = RowAt(b, r) + j * int64_t(sizeof(V));
            break;
          }
    }
    if (seed) {
      const long double v = Value<V>::Of(seed);
      s->minimum = s->maximum = static_cast<double>(v);
      run.lo = run.hi = v;
    }
  }
  const long double seededLo = run.lo, seededHi = run.hi;
  Walk<V, false>(b, nullptr, run);
  // The integer totals find the block's extremes on their own; the seed is
  // one of the block's elements, so it never lies outside them.
  if (!(seededLo > run.lo)) run.lo = seededLo;
  if (!(seededHi < run.hi)) run.hi = seededHi;
  if (complex && a->count < 1.0 && run.taken == 0) {
    s->minimum = s->maximum = 0.0;
    return;
  }
  Merge(a, run);
}

template <class V>
void MaskedStats(Ksta_AllStats *a, const Kgda_BaseData *b, const Kgda_BaseData *mask) {
  Ksta_Statistics *s = a->statistics;
  Run run;
  if (a->count < 1.0) {
    s->minimum = std::numeric_limits<double>::infinity();
    s->maximum = -std::numeric_limits<double>::infinity();
  }
  Walk<V, true>(b, mask, run);
  if (a->count < 1.0 && run.taken == 0) {
    s->minimum = s->maximum = 0.0;
    return;
  }
  Merge(a, run);
}

template <class V>
void Stats(Ksta_AllStats *a, const Kgda_BaseData *b, const Kgda_BaseData *mask) {
  if (!a || !a->statistics || !b || Rows(b) == 0) return;
  if (mask) MaskedStats<V>(a, b, mask);
  else UnmaskedStats<V>(a, b);
}

// ---- Histograms ----

struct Counts {
  Ksta_Histogram *h;
  int32_t bins;
  double &At(int64_t bin) const {
    const int64_t b = bin < 0 ? 0 : bin >= bins ? bins - 1 : bin;
    return *reinterpret_cast<double *>(h->dataStart + b * int64_t(h->pitch));
  }
  void Add(int64_t bin, int64_t n) const { AddCount(&At(bin), n); }
};

// The bin of one value through the bin function; a failed lookup (-2) goes
// to bin 0 with the clamping of Counts::At.
int64_t BinOf(Kdsc_BinFunction *bf, double v) {
  Kerr_ErrorReport *r = nullptr;
  const int bin = kdsc_BinFunctionApply(bf, v, &r);
  kerr_DeleteErrorReportEx(&r);
  return bin;
}

// Maps the copy's values to bins in place (0 below the first bin, N - 1 at
// or past the end); the report is dropped.
void MapInPlace(Kdsc_BinFunction *bf, Kgda_BaseData *copy, int32_t bins) {
  Kerr_ErrorReport *r = nullptr;
  kdsc_BinFunctionApplyToValues(bf, copy, 0, bins - 1, nullptr, copy, &r);
  kerr_DeleteErrorReportEx(&r);
}

// Calls f(element) for every element of b that takes part.
template <class V, class F>
void EachTaken(const Kgda_BaseData *b, const Kgda_BaseData *mask, F &&f) {
  for (int64_t r = 0; r < Rows(b); ++r) {
    const unsigned char *p = RowAt(b, r);
    const unsigned char *m = mask ? RowAt(mask, r) : nullptr;
    for (int64_t j = 0; j < Columns(b); ++j)
      if (!m || m[j]) f(p + j * int64_t(sizeof(V)));
  }
}

// Unmasked 8- and 16-bit blocks with a bin function: every value counted,
// then the distinct values mapped through the bin function at once.
template <class V>
void CountByValue(const Counts &c, Kdsc_BinFunction *bf, const Kgda_BaseData *b) {
  using U = std::make_unsigned_t<V>;
  constexpr int64_t kValues = int64_t(1) << (8 * sizeof(V));
  std::vector<uint32_t> perValue(size_t(kValues), 0);
  for (int64_t r = 0; r < Rows(b); ++r) {
    const unsigned char *p = RowAt(b, r);
    for (int64_t j = 0; j < Columns(b); ++j) ++perValue[Read<U>(p + j * int64_t(sizeof(V)))];
  }
  std::vector<double> values;
  std::vector<uint32_t> seen;
  for (int64_t u = 0; u < kValues; ++u)
    if (perValue[size_t(u)]) {
      values.push_back(static_cast<double>(static_cast<V>(static_cast<U>(u))));
      seen.push_back(uint32_t(u));
    }
  if (values.empty()) return;
  const int32_t n = int32_t(values.size());
  Kerr_ErrorReport *r = nullptr;
  Kgda_BaseData *valueTable = kgda_BaseDataCreate(n, 1, KGDA_TYPE_F64, KGDA_TABLE_OBJECT, values.data(), &r);
  Kgda_BaseData *binTable = kgda_BaseDataCreate(n, 1, KGDA_TYPE_S32, KGDA_TABLE_OBJECT, nullptr, &r);
  bool mapped = false;
  if (valueTable && binTable) {
    kdsc_BinFunctionApplyToValues(bf, valueTable, -1, c.bins, nullptr, binTable, &r);
    mapped = r == nullptr;
  }
  kerr_DeleteErrorReportEx(&r);
  for (int32_t i = 0; i < n; ++i) {
    const int64_t bin = mapped ? int64_t(Read<int32_t>(binTable->dataStart + int64_t(i) * binTable->pitch))
                               : BinOf(bf, values[size_t(i)]);
    c.Add(bin, perValue[seen[size_t(i)]]);
  }
  kgda_BaseDataDelete(valueTable, nullptr);
  kgda_BaseDataDelete(binTable, nullptr);
}

template <class V>
void Histogram(Ksta_Histogram *h, Kgda_BaseData *copy, const Kgda_BaseData *mask) {
  Kdsc_BinFunction *bf = h->binFunction;
  const Kgda_PixelType t = copy->datatype;
  constexpr bool complex = !std::is_arithmetic_v<V>;
  const bool small = t <= KGDA_TYPE_U4;  // one byte per element, values as bins
  if (!bf) {
    // Direct counting of 8- and 16-bit values; the other types are left.
    if constexpr (std::is_integral_v<V> && sizeof(V) <= 2) {
      if (small || h->numrows <= 0) return;
      const Counts c{h, h->numrows};
      const int64_t offset = -int64_t(std::numeric_limits<V>::min());
      EachTaken<V>(copy, mask, [&](const unsigned char *e) { c.At(int64_t(Read<V>(e)) + offset) += 1.0; });
    }
    return;
  }
  int32_t bins = kdsc_BinFunctionBinCount(bf);
  if (bins > h->numrows) bins = h->numrows;
  if (bins <= 0) return;
  const Counts c{h, bins};
  if (small) {
    EachTaken<uint8_t>(copy, mask, [&](const unsigned char *e) { c.At(*e) += 1.0; });
    return;
  }
  if constexpr (complex) {
    EachTaken<V>(copy, mask,
                 [&](const unsigned char *e) { c.At(BinOf(bf, static_cast<double>(Value<V>::Of(e)))) += 1.0; });
  } else if constexpr (std::is_integral_v<V> && sizeof(V) <= 2) {
    if (!mask) return CountByValue<V>(c, bf, copy);
    MapInPlace(bf, copy, bins);
    EachTaken<V>(copy, mask, [&](const unsigned char *e) { c.At(int64_t(Read<V>(e))) += 1.0; });
  } else if constexpr (std::is_integral_v<V>) {
    MapInPlace(bf, copy, bins);
    EachTaken<V>(copy, mask, [&](const unsigned char *e) { c.At(int64_t(Read<int32_t>(e))) += 1.0; });
  } else {
    // NaN elements are never counted: they are marked before the mapping
    // overwrites them.
    std::vector<uint8_t> taken(size_t(Rows(copy) * Columns(copy)), 0);
    for (int64_t r = 0; r < Rows(copy); ++r) {
      const unsigned char *p = RowAt(copy, r);
      const unsigned char *m = mask ? RowAt(mask, r) : nullptr;
      for (int64_t j = 0; j < Columns(copy); ++j)
        taken[size_t(r * Columns(copy) + j)] = (!m || m[j]) && !std::isnan(Read<V>(p + j * int64_t(sizeof(V))));
    }
    MapInPlace(bf, copy, bins);
    for (int64_t r = 0; r < Rows(copy); ++r) {
      const unsigned char *p = RowAt(copy, r);
      for (int64_t j = 0; j < Columns(copy); ++j) {
        if (!taken[size_t(r * Columns(copy) + j)]) continue;
        const V bin = std::trunc(Read<V>(p + j * int64_t(sizeof(V))));
        c.At(bin >= V(0) ? int64_t(bin < V(bins) ? bin : V(bins - 1)) : 0) += 1.0;
      }
    }
  }
}

using C64 = Complex<float>;
using C128 = Complex<double>;

// Calls F<V>::Run(args...) for the element type of pixel type t; false for
// a type without members (string included).
template <template <class> class F, class... A>
bool ByType(int32_t t, A &&...args) {
  switch (t) {
    case KGDA_TYPE_U1:
    case KGDA_TYPE_U2:
    case KGDA_TYPE_U4:
    case KGDA_TYPE_U8: F<uint8_t>::Run(args...); return true;
    case KGDA_TYPE_S8: F<int8_t>::Run(args...); return true;
    case KGDA_TYPE_U16: F<uint16_t>::Run(args...); return true;
    case KGDA_TYPE_S16: F<int16_t>::Run(args...); return true;
    case KGDA_TYPE_U32: F<uint32_t>::Run(args...); return true;
    case KGDA_TYPE_S32: F<int32_t>::Run(args...); return true;
    case KGDA_TYPE_F32: F<float>::Run(args...); return true;
    case KGDA_TYPE_F64: F<double>::Run(args...); return true;
    case KGDA_TYPE_C64: F<C64>::Run(args...); return true;
    case KGDA_TYPE_C128: F<C128>::Run(args...); return true;
    default: return false;
  }
}

template <class V>
struct StatsMember {
  static void Run(Ksta_AllStats *a, const Kgda_BaseData *b, const Kgda_BaseData *mask) { Stats<V>(a, b, mask); }
};
template <class V>
struct HistogramMember {
  static void Run(Ksta_Histogram *h, Kgda_BaseData *copy, const Kgda_BaseData *mask) { Histogram<V>(h, copy, mask); }
};

bool Invalid(int32_t t) { return t == KGDA_TYPE_STRING || t == -1; }

}  // namespace

BASALT_NS_BEGIN

void ksta_RasterAccumulateStats(Ksta_AllStats *allStats, Kgda_BaseData *block, Kgda_BaseData *mask) {
  KerrException frame("ksta_RasterAccumulateStats", "ksta_RasterAccumulateStats");
  const int32_t t = block ? static_cast<int32_t>(block->datatype) : -1;
  if (Invalid(t)) frame.Throw(453, "Invalid pixel type");
  ByType<StatsMember>(t, allStats, block, mask);
}

void ksta_RasterAccumulateHistogram(Ksta_Histogram *histogram, Kgda_BaseData *block, Kgda_BaseData *mask) {
  KerrException frame("ksta_RasterAccumulateHistogram", "ksta_RasterAccumulateHistogram");
  KgdaBaseData copy(kgda_BaseDataCopy(block, nullptr, frame));
  frame.Check(341);
  if (!copy) frame.Throw(341, "kgda_BaseDataCopy failed");
  const int32_t t = static_cast<int32_t>(copy->datatype);
  if (Invalid(t)) frame.Throw(426, "Invalid pixel type");
  if (!histogram || !histogram->dataStart || Rows(copy) == 0) return;
  ByType<HistogramMember>(t, histogram, static_cast<Kgda_BaseData *>(copy), mask);
}

BASALT_NS_END
