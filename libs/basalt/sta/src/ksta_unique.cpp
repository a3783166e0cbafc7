// Unique-value mode of an accumulator (ksta_accumulate.h): the distinct
// values of a layer collected in a sparse value histogram (kahg.h), folded
// into the sums, the extremes and a histogram when the mode ends.
#include "ksta_accumulate.h"

#include "KerrException.h"
#include "kahg.h"
#include "kdsc_binfunction.h"
#include "kgda.h"
#include "ksta_aoi.h"
#include "ksta_block_walk.h"
#include "ksta_internal.h"
#include "ksta_raster_accum.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using T = Ktxt_TChar;
using ksta_internal::Leave;
using ksta_walk::Read;

bool IsComplex(Kgda_PixelType t) { return t == KGDA_TYPE_C64 || t == KGDA_TYPE_C128; }

// Element i of a one-column table.
const unsigned char *Row(const Kgda_BaseData *b, int32_t i) { return b->dataStart + int64_t(i) * b->pitch; }

// Every element of the excluded values, in row order, converted to f64 or
// c128 (complex) pairs: {re, im}, im 0 for real values.
struct Excluded {
  bool complex = false;
  std::vector<double> re, im;
};

// Frees a record on every path.
struct Owned {
  Kgda_BaseData *p = nullptr;
  ~Owned() { kgda_BaseDataDelete(p, nullptr); }
};

bool ConvertExcluded(Kgda_BaseData *excluded, Excluded &out, Kerr_ErrorReport **report, const T *function) {
  if (!excluded) return true;
  out.complex = IsComplex(excluded->datatype);
  const Kgda_PixelType type = out.complex ? KGDA_TYPE_C128 : KGDA_TYPE_F64;
  Kerr_ErrorReport *r = nullptr;
  Owned table;
  table.p = kgda_BaseDataCreate(excluded->numrows, excluded->numcolumns, type, excluded->objecttype, nullptr, &r);
  if (!table.p) return Leave(report, function, 4413, r, KTXT_T("kgda_TableCreate failed")), false;
  if (!kgda_BaseDataCopy(excluded, table.p, &r))
    return Leave(report, function, 4420, r, KTXT_T("kgda_TableCreate failed")), false;
  const bool byColumns = table.p->objecttype == KGDA_MATRIX_OBJECT;
  for (int32_t row = 0; row < table.p->numrows; ++row)
    for (int32_t c = 0; c < table.p->numcolumns; ++c) {
      const unsigned char *e =
          byColumns ? table.p->dataStart + int64_t(c) * table.p->pitch + int64_t(row) * table.p->numbytes
                    : table.p->dataStart + int64_t(row) * table.p->pitch + int64_t(c) * table.p->numbytes;
      out.re.push_back(Read<double>(e));
      out.im.push_back(out.complex ? Read<double>(e + sizeof(double)) : 0.0);
    }
  return true;
}

bool IsExcluded(const Excluded &x, double v, double re, double im) {
  for (size_t i = 0; i < x.re.size(); ++i) {
    if (x.complex ? (x.re[i] == re && x.im[i] == im) : x.re[i] == v) return true;
  }
  return false;
}

// The distinct values as the bin kind and the fold take them: NaN is no
// value (it is left out with its count), and -0 and +0 are one value (+0)
// with both counts. Rebuilds both tables when either occurs; false with a
// report when a table cannot be made.
bool CleanDistinctValues(Owned &values, Owned &counts, Kerr_ErrorReport **report, const T *function) {
  const bool complex = values.p->datatype == KGDA_TYPE_C128;
  const int32_t n = values.p->numrows;
  struct Item {
    double re, im, count;
  };
  std::vector<Item> items;
  items.reserve(size_t(n));
  bool changed = false;
  for (int32_t i = 0; i < n; ++i) {
    const unsigned char *e = Row(values.p, i);
    const double re = Read<double>(e), im = complex ? Read<double>(e + sizeof(double)) : 0.0;
    if (std::isnan(re) || std::isnan(im)) {
      changed = true;
      continue;
    }
    if ((re == 0.0 && std::signbit(re)) || (im == 0.0 && std::signbit(im))) changed = true;
    items.push_back({re == 0.0 ? 0.0 : re, im == 0.0 ? 0.0 : im, Read<double>(Row(counts.p, i))});
  }
  if (!changed) return true;
  // The table is in the sparse histogram's order, in which NaN comes first
  // and the zeros are next to each other.
  std::vector<Item> merged;
  for (const Item &it : items) {
    if (!merged.empty() && merged.back().re == it.re && merged.back().im == it.im) merged.back().count += it.count;
    else merged.push_back(it);
  }
  Kerr_ErrorReport *r = nullptr;
  const int32_t m = int32_t(merged.size());
  Owned newValues, newCounts;
  if (m > 0) {
    newValues.p = kgda_BaseDataCreate(m, 1, values.p->datatype, values.p->objecttype, nullptr, &r);
    if (newValues.p) newCounts.p = kgda_BaseDataCreate(m, 1, counts.p->datatype, counts.p->objecttype, nullptr, &r);
    if (!newValues.p || !newCounts.p)
      return Leave(report, function, 4387, r, KTXT_T("kahg_HistogramConvertToValuesAndCounts failed")), false;
    for (int32_t i = 0; i < m; ++i) {
      unsigned char *v = newValues.p->dataStart + int64_t(i) * newValues.p->pitch;
      std::memcpy(v, &merged[size_t(i)].re, sizeof(double));
      if (complex) std::memcpy(v + sizeof(double), &merged[size_t(i)].im, sizeof(double));
      std::memcpy(newCounts.p->dataStart + int64_t(i) * newCounts.p->pitch, &merged[size_t(i)].count, sizeof(double));
    }
  }
  std::swap(values.p, newValues.p);
  std::swap(counts.p, newCounts.p);
  return true;
}

}  // namespace

extern "C" {

void ksta_AllStatsUVHistogramBegin(Ksta_AllStats *allStats, double sizeHint, Kgda_PixelType pixelType,
                                   double maxUniqueValues, Kerr_ErrorReport **report) {
  const T *function = KTXT_T("ksta_AllStatsUVHistogramBegin");
  kerr_Init(report);
  if (!allStats) return Leave(report, function, 4246, nullptr, KTXT_T("Args"));
  if (allStats->uvHistogram) return;
  Kerr_ErrorReport *r = nullptr;
  Kahg_Histogram *h = kahg_HistogramCreate(sizeHint, pixelType, maxUniqueValues, &r);
  if (!h) return Leave(report, function, 4252, r, KTXT_T("kahg_HistogramCreate failed"));
  kerr_DeleteErrorReportEx(&r);
  allStats->uvHistogram = h;
}

void ksta_AllStatsUVHistogramEnd(Ksta_AllStats *allStats, Kgda_BaseData *excludedValues, Kerr_ErrorReport **report) {
  const T *function = KTXT_T("ksta_AllStatsUVHistogramEnd");
  kerr_Init(report);
  if (!allStats || !allStats->statistics) return Leave(report, function, 4380, nullptr, KTXT_T("Args"));
  if (!allStats->uvHistogram) return;
  Kerr_ErrorReport *r = nullptr;
  if (allStats->uvHistogram->unique == 0) {
    // Nothing was collected (no block, or no pixel let in): the mode ends
    // with nothing to fold, so that the accumulator can still be finished.
    if (allStats->count == 0.0)
      allStats->statistics->minimum = allStats->statistics->maximum = std::numeric_limits<double>::quiet_NaN();
    kahg_HistogramDestroy(&allStats->uvHistogram);
    return;
  }
  Owned values, counts;
  kahg_HistogramConvertToValuesAndCounts(allStats->uvHistogram, &values.p, &counts.p, &r);
  if (!values.p || !counts.p)
    return Leave(report, function, 4387, r, KTXT_T("kahg_HistogramConvertToValuesAndCounts failed"));
  kerr_DeleteErrorReportEx(&r);
  if (!CleanDistinctValues(values, counts, report, function)) return;
  if (!values.p) {
    // Only NaN was collected: nothing to fold.
    if (allStats->count == 0.0)
      allStats->statistics->minimum = allStats->statistics->maximum = std::numeric_limits<double>::quiet_NaN();
    kahg_HistogramDestroy(&allStats->uvHistogram);
    return;
  }
  struct OwnedHistogram {
    Ksta_Histogram *p = nullptr;
    ~OwnedHistogram() { ksta_HistogramDelete(p, nullptr); }
  } copy;
  if (allStats->histogram) {
    copy.p = ksta_HistogramCopy(allStats->histogram, nullptr, &r);
    if (!copy.p || r) return Leave(report, function, 4398, r, KTXT_T("ksta_HistogramCopy failed"));
  }
  Excluded excluded;
  if (!ConvertExcluded(excludedValues, excluded, report, function)) return;

  const bool complex = values.p->datatype == KGDA_TYPE_C128;
  const int32_t n = values.p->numrows;
  const int32_t bins = copy.p ? std::min<int32_t>(kdsc_BinFunctionBinCount(copy.p->binFunction), copy.p->numrows) : 0;
  double lo = std::numeric_limits<double>::quiet_NaN(), hi = lo;
  long double count = 0.0L, sum = 0.0L, squares = 0.0L;
  for (int32_t i = 0; i < n; ++i) {
    const unsigned char *e = Row(values.p, i);
    const double re = Read<double>(e), im = complex ? Read<double>(e + sizeof(double)) : 0.0;
    const double v = complex ? std::sqrt(re * re + im * im) : re;
    const double k = Read<double>(Row(counts.p, i));
    if (IsExcluded(excluded, v, re, im)) continue;
    if (std::isnan(lo)) lo = v;
    hi = v;
    count += k;
    sum += static_cast<long double>(v) * k;
    squares += static_cast<long double>(v) * (static_cast<long double>(v) * k);
    if (copy.p) {
      const int b = kdsc_BinFunctionApply(copy.p->binFunction, v, &r);
      if (r) return Leave(report, function, 4487, r, KTXT_T("kdsc_BinFunctionApply failed"));
      if (b >= 0 && b < bins) {
        double *c = reinterpret_cast<double *>(copy.p->dataStart + int64_t(b) * copy.p->pitch);
        *c += k;
      }
    }
  }
  Ksta_Histogram *made = copy.p;
  if (!made) {
    Kdsc_BinFunction *bf = kdsc_BinFunctionCreateFromTitle(KTXT_T("Unique Value"), unsigned(n), &r, values.p);
    if (!bf) return Leave(report, function, 4498, r, KTXT_T("kdsc_BinFunctionCreateFromTitle failed"));
    kerr_DeleteErrorReportEx(&r);
    made = counts.p;
    made->binFunction = bf;
    counts.p = nullptr;
  }
  copy.p = nullptr;

  // The fold: only after every step above succeeded.
  Ksta_Statistics *s = allStats->statistics;
  s->mean = static_cast<double>(static_cast<long double>(s->mean) + sum);
  s->stddev = static_cast<double>(static_cast<long double>(s->stddev) + squares);
  if (allStats->count == 0.0) {
    s->minimum = lo;
    s->maximum = hi;
  } else {
    if (!std::isnan(lo) && !(lo > s->minimum)) s->minimum = lo;
    if (!std::isnan(hi) && !(hi < s->maximum)) s->maximum = hi;
  }
  allStats->count = static_cast<double>(static_cast<long double>(allStats->count) + count);
  ksta_HistogramDelete(allStats->histogram, nullptr);
  allStats->histogram = made;
  kahg_HistogramDestroy(&allStats->uvHistogram);
}

void ksta_AllStatsUVHistogramAccumulate(Ksta_AllStats *allStats, Kgda_BaseData *layer, Kgda_BaseData *mask,
                                        Kerr_ErrorReport **report) {
  const T *function = KTXT_T("ksta_AllStatsUVHistogramAccumulate");
  kerr_Init(report);
  Kerr_ErrorReport *r = nullptr;
  const int32_t left = kahg_HistogramAccumulateValues(allStats ? allStats->uvHistogram : nullptr, layer, mask, &r);
  if (left < 0 || r) return Leave(report, function, 4278, r, KTXT_T("kahg_HistogramAccumulateValues failed"));
  if (left == 0) return;

  const bool hadHistogram = allStats->histogram != nullptr;
  ksta_AllStatsUVHistogramEnd(allStats, nullptr, &r);
  if (r) return Leave(report, function, 4294, r, KTXT_T("ksta_AllStatsUVHistogramEnd failed"));
  if (!hadHistogram) {
    ksta_HistogramDelete(allStats->histogram, nullptr);
    allStats->histogram = nullptr;
  }

  // The rest of the block, from the first element the distinct values did
  // not take: the rest of its row, then the rows below.
  const int64_t w = layer->numcolumns;
  int64_t c = int64_t(layer->numrows) * w - left;
  struct Window {
    Kgda_BaseData *p = nullptr;
    ~Window() { kgda_BaseDataDelete(p, nullptr); }
  };
  auto rest = [&](int32_t row, int32_t column, int32_t rows, int32_t columns, int32_t layerNumber, int32_t maskNumber,
                  int32_t statsNumber) {
    Window part, partMask;
    part.p = kgda_BaseDataDerived(layer, row, column, rows, columns, &r);
    if (!part.p) return Leave(report, function, layerNumber, r, KTXT_T("kgda_BaseDataDerived failed")), false;
    if (mask) {
      partMask.p = kgda_BaseDataDerived(mask, row, column, rows, columns, &r);
      if (!partMask.p) return Leave(report, function, maskNumber, r, KTXT_T("kgda_BaseDataDerived failed")), false;
    }
    ksta_AoiFeatRasterAccumStats(allStats, part.p, partMask.p, &r);
    if (r) return Leave(report, function, statsNumber, r, KTXT_T("krga_AoiFeatRasterAccumStats failed")), false;
    // The distinct values reached a kept histogram when the mode ended; the
    // rest of the block reaches it here.
    if (allStats->histogram) ksta_RasterAccumulateHistogram(allStats->histogram, part.p, partMask.p);
    return true;
  };
  if (c % w != 0) {
    if (!rest(int32_t(c / w), int32_t(c % w), 1, int32_t(w - c % w), 4309, 4318, 4323)) return;
    c += w - c % w;
  }
  if (c < int64_t(layer->numrows) * w)
    rest(int32_t(c / w), 0, int32_t(layer->numrows - c / w), int32_t(w), 4334, 4344, 4349);
}

}  // extern "C"
