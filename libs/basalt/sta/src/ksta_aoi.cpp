// Area-of-interest entry points (ksta_aoi.h): dispatch to the feature and
// block kernels by mask and pixel type, the counting summaries over a direct
// kernel or a histogram, block covariance with combined masks, and the bin
// function and histogram of a source.
#include "ksta_aoi.h"

#include "kdsc_binfunction.h"
#include "kgda.h"
#include "kgda_convert.h"
#include "ksta_block_walk.h"
#include "ksta_feature.h"
#include "ksta_internal.h"
#include "ksta_rect.h"

#include <cmath>
#include <cstdint>
#include <type_traits>

namespace {

using namespace ksta_walk;
using T = Ktxt_TChar;

using ksta_internal::Leave;

// False, with number 5, for a source the kernels have no member for.
bool Numeric(const Kgda_BaseData *source, Kerr_ErrorReport **report, const T *function) {
  // The cast to unsigned turns a negative type into a very large number, so one comparison rejects
  // negative types as well as KGDA_TYPE_STRING and above. A null source takes the same error path.
  // Callers index the kernel tables by datatype right after this returns true, without a further
  // range test.
  if (source && unsigned(source->datatype) < unsigned(KGDA_TYPE_STRING)) return true;
  Leave(report, function, 5, nullptr, KTXT_T("No statistics of string values"));
  return false;
}

// The product is formed in 64 bits, since 70000 x 70000 = 4900000000 would overflow int32_t. A
// zero or negative dimension counts as no elements, so the result is never negative.
int64_t ElementsOf(const Kgda_BaseData *b) {
  return b->numrows > 0 && b->numcolumns > 0 ? int64_t(b->numrows) * b->numcolumns : 0;
}

// Nonzero mask bytes over the source's rows and columns (the rows the
// histogram kernels walk).
int64_t LetIn(const Kgda_BaseData *source, const Kgda_BaseData *mask) {
  // Without a mask every element is let in, so no walk is needed.
  if (!mask) return ElementsOf(source);
  int64_t n = 0;
  for (int32_t r = 0; r < source->numrows; ++r) {
    // The mask is stepped by its own pitch but bounded by the source's rows and columns, so it
    // must be at least as large as the source and hold one byte per element.
    const unsigned char *m = mask->dataStart + int64_t(r) * mask->pitch;
    for (int32_t c = 0; c < source->numcolumns; ++c) n += m[c] != 0;
  }
  return n;
}

// The histogram row for a bin function: its type, or -1 outside -1 .. 3.
int RowOf(const Kdsc_BinFunction *bf) {
  // The result is used unchanged as an index into the kernel table, so -1 addresses the entry just
  // before row 0. Any type outside the range shares that entry.
  const int type = kdsc_BinFunctionType(bf);
  return type >= -1 && type <= 3 ? type : -1;
}

// Counts one block into h with the kernel picked by bin function and pixel type. The datatype is
// not tested here, so callers must have passed it through Numeric first. The kernels get a null
// report, so no error from them reaches the caller.
void CountBlock(Ksta_Histogram *h, const Kgda_BaseData *block, const Kgda_BaseData *mask) {
  const int row = RowOf(h->binFunction);
  if (mask) (*kmsc_AddressOf_ksta_AoiFeatRectAccumHistogram())[row][block->datatype](h, block, mask, nullptr);
  else (*kmsc_AddressOf_ksta_FeatureRectAccumHistogram())[row][block->datatype](h, block, nullptr);
}

// ---- Counting summaries ----

enum Summary { kDiversity, kMinority, kMajority, kMedian };

// What Count needs to know about one summary: the name its reports carry, the number used when
// deleting the temporary histogram fails, and the getters of the direct kernel tables without and
// with a mask.
struct SummaryInfo {
  const T *name;
  int32_t deleteNote;
  const Ksta_FeatureFunction *(*plain)(void);
  const Ksta_AoiFeatFunction *(*masked)(void);
  int32_t slots;  // entries of the direct tables that may hold a member
};

// The array is indexed by the Summary value itself, so its entries must stay in the order of the
// enum: diversity, minority, majority, median.
const SummaryInfo &InfoOf(Summary s) {
  static const SummaryInfo info[] = {
      {KTXT_T("ksta_AoiFeatDiversity"), 4064, kmsc_AddressOf_ksta_FeatureBaseDataComparedDiversity,
       kmsc_AddressOf_ksta_AoiFeatBaseDataComparedDiversity, KGDA_NUM_PIXEL_TYPES},
      {KTXT_T("ksta_AoiFeatMinority"), 4104, kmsc_AddressOf_ksta_FeatureBaseDataComparedMinority,
       kmsc_AddressOf_ksta_AoiFeatBaseDataComparedMinority, KGDA_NUM_PIXEL_TYPES},
      {KTXT_T("ksta_AoiFeatMajority"), 4145, kmsc_AddressOf_ksta_FeatureBaseDataComparedMajority,
       kmsc_AddressOf_ksta_AoiFeatBaseDataComparedMajority, KGDA_NUM_PIXEL_TYPES},
      {KTXT_T("ksta_AoiFeatMedian"), 4186, kmsc_AddressOf_ksta_FeatureBaseDataComparedMedian,
       kmsc_AddressOf_ksta_AoiFeatBaseDataComparedMedian, KGDA_NUM_PIXEL_TYPES},
  };
  return info[s];
}

// Deletes a histogram that Count made for itself. A failure is printed instead of being put in the
// caller's report, because the summary has already been written to the result by then. The printed
// report wraps a duplicate, so r can still be deleted here on its own.
void DeleteOwn(Ksta_Histogram *h, const SummaryInfo &info) {
  Kerr_ErrorReport *r = nullptr;
  ksta_HistogramDelete(h, &r);
  if (!r) return;
  Kerr_ErrorReport *copy = kerr_ErrorReportDuplicate(r);
  PrintAndFree(
      kerr_CreateErrorReport(info.name, info.deleteNote, 0, copy, KTXT_T("%s"), KTXT_T("HistogramDelete fail")), copy);
  kerr_DeleteErrorReportEx(&r);
}

// Shared body of the four counting summaries. A small source with no histogram from the caller
// goes to a direct kernel; everything else is first counted into a histogram, and the summary is
// then read from that.
void Count(Summary s, Kgda_BaseData *source, Kgda_BaseData *result, Ksta_Histogram *histogram, Kgda_BaseData *mask,
           Kerr_ErrorReport **report) {
  kerr_Init(report);
  const SummaryInfo &info = InfoOf(s);
  if (!Numeric(source, report, info.name)) return;
  const Kgda_PixelType t = source->datatype;
  // The limit looks at the size of the source, not at how many elements the mask lets in: 9 x 11 =
  // 99 elements may go direct, 10 x 10 = 100 go through a histogram. A histogram from the caller
  // always takes the second path, because the caller gets it back filled.
  if (!histogram && ElementsOf(source) < 100) {
    Kerr_ErrorReport *r = nullptr;
    bool ran = false;
    if (mask) {
      if (Ksta_AoiFeatFunction k = info.masked()[t]) k(source, result, mask, &r), ran = true;
    } else {
      if (Ksta_FeatureFunction k = info.plain()[t]) k(source, result, &r), ran = true;
    }
    // Once a kernel has run the call is over, even if it reported an error; the histogram path is
    // no second try after a failure.
    if (ran) {
      if (r) Leave(report, info.name, 1, r, nullptr);
      return;
    }
    // No direct kernel for this type: the histogram path.
  }
  Kerr_ErrorReport *r = nullptr;
  // A histogram passed in is set to zero and refilled, so its earlier counts are lost. With a null
  // one a new histogram comes back, which this function has to delete.
  Ksta_Histogram *h = ksta_AoiFeatObjectHistogram(source, histogram, mask, &r);
  if (!h) return Leave(report, info.name, 2, r, nullptr);
  kerr_DeleteErrorReportEx(&r);
  switch (s) {
    case kDiversity: ksta_FeatureDiversityFromHistogram(h, result, nullptr); break;
    case kMinority: ksta_FeatureMinorityFromHistogram(h, result, nullptr); break;
    case kMajority: ksta_FeatureMajorityFromHistogram(h, result, nullptr); break;
    case kMedian: {
      // Integer division drops the remainder, so 7 elements let in give 3 and 8 give 4. The count
      // has to respect the mask, because the histogram holds just the elements let in.
      const auto half = LetIn(source, mask) / 2;  // a whole count
      ksta_FeatureMedianFromHistogram(h, static_cast<double>(half), result, nullptr);
      break;
    }
  }
  // A histogram from the caller stays alive with the counts of this source; a temporary one ends
  // here, after the summary has been read from it.
  if (!histogram) DeleteOwn(h, info);
}

// ---- Bin functions of a source ----

constexpr int32_t kMemberNumber[KGDA_NUM_PIXEL_TYPES] = {3703, 3703, 3703, 3703, 3704, 3705, 3706,
                                                         3707, 3708, 3709, 3710, 3711, 3712, 0};

template <class V>
long double ValueAt(const unsigned char *e) {
  return static_cast<long double>(Read<V>(e));
}
// The imaginary part lies directly behind the real one, sizeof(V) bytes further on. Both are
// widened before squaring, so the squares are not formed in the narrower type; 3 and 4 give 5.
template <class V>
long double MagnitudeAt(const unsigned char *e) {
  const long double re = Read<V>(e), im = Read<V>(e + sizeof(V));
  return std::sqrt(re * re + im * im);
}

// Gives each element one ordered number, so that Extent and FromData need no separate code for
// complex types, which have no order of their own: a plain type yields its value, the
// specialization below yields the magnitude.
template <class V>
struct Element {
  static long double Of(const unsigned char *e) { return ValueAt<V>(e); }
};
template <class V>
struct Element<Complex<V>> {
  static long double Of(const unsigned char *e) { return MagnitudeAt<V>(e); }
};

// The least and greatest value of every element in the feature walk order
// (a matrix column by column): hi = v unless v < hi, lo = v unless lo < v.
template <class V>
void Extent(const Kgda_BaseData *source, double *lo, double *hi) {
  // In a matrix the pitch leads from column to column and the elements of a column are adjacent,
  // so lines and length swap roles. The loops below then serve both layouts.
  const bool matrix = source->objecttype == KGDA_MATRIX_OBJECT;
  const int64_t lines = matrix ? source->numcolumns : source->numrows;
  const int64_t length = matrix ? source->numrows : source->numcolumns;
  // This must come before the first element is read, as an empty source has none. Both limits
  // become 0, from which BinFunctionOf still makes a bin function: one direct bin for the integer
  // types that get here, 256 linear bins otherwise.
  if (lines <= 0 || length <= 0) {
    *lo = *hi = 0.0;
    return;
  }
  long double l = Element<V>::Of(source->dataStart), h = l;
  for (int64_t k = 0; k < lines; ++k) {
    const unsigned char *p = source->dataStart + k * int64_t(source->pitch);
    for (int64_t j = 0; j < length; ++j) {
      const long double v = Element<V>::Of(p + j * int64_t(sizeof(V)));
      // A NaN makes both negated tests true, so it is taken and then replaced by whatever element
      // follows. The result can thus depend on the walk order: 5, NaN, 2 ends with both limits at
      // 2.
      if (!(v < h)) h = v;
      if (!(l < v)) l = v;
    }
  }
  *lo = static_cast<double>(l);
  *hi = static_cast<double>(h);
}

// Indexed by the bin function type 0 .. 2, in the same order as the create calls in FromData.
const T *const kCreateFailed[3] = {KTXT_T("kdsc_BinFunctionCreateDirect failed"),
                                   KTXT_T("kdsc_BinFunctionCreateLinear failed"),
                                   KTXT_T("kdsc_BinFunctionCreateLogarithm failed")};
constexpr const T *kMemberName = KTXT_T("ksta_AoiFeatObjectBinfunction");

// The given bin function's kind over the (masked) source's extremes.
template <class V>
Kdsc_BinFunction *FromData(const Kgda_BaseData *source, Kdsc_BinFunction *given, const Kgda_BaseData *mask,
                           Kerr_ErrorReport **err) {
  const int32_t number = kMemberNumber[source->datatype];
  // The new bin function keeps the number of bins and the kind of the given one; its limits alone
  // are taken from the data.
  const int n = kdsc_BinFunctionBinCount(given);
  const int type = kdsc_BinFunctionType(given);
  // The given pointer is returned together with a report, so a non-null result does not mean
  // success here. ksta_AoiFeatObjectHistogram therefore tests the report too, and does not delete
  // a pointer that still belongs to the histogram.
  if (type < 0 || type > 2) {
    Leave(err, kMemberName, number, nullptr, KTXT_T("This doesn't work"));
    return given;
  }
  // One element of the source's type (the magnitude as f64 for complex
  // types) seeded with the first element; the minimum, then the maximum.
  constexpr bool complex = !std::is_arithmetic_v<V>;
  // For complex types q holds a magnitude as a double, so the record and both conversions below
  // must use F64 and not the source's own type.
  const Kgda_PixelType qType = complex ? KGDA_TYPE_F64 : source->datatype;
  unsigned char q[16] = {};
  // An empty source leaves q at zero, and its dataStart is not read.
  if (ElementsOf(source) > 0) {
    if constexpr (complex) Write(q, static_cast<double>(Element<V>::Of(source->dataStart)));
    else std::memcpy(q, source->dataStart, sizeof(V));
  }
  // A scalar record over the local buffer q, so the minimum and maximum calls write their result
  // there without any allocation. It must not outlive this function.
  Kgda_BaseData one{};
  one.numrows = one.numcolumns = one.numelements = 1;
  one.datatype = qType;
  one.objecttype = KGDA_SCALAR_OBJECT;
  one.data = one.dataStart = q;
  one.numbytes = complex ? int32_t(sizeof(double)) : int32_t(sizeof(V));
  one.pitch = one.numbytes;
  one.derivedFlag = 1;
  double lo = 0.0, hi = 0.0;
  // Both calls write to the same q, so the minimum has to be converted into lo before the maximum
  // overwrites it. The casts are needed because the entry points take non-const records.
  ksta_AoiFeatMin(const_cast<Kgda_BaseData *>(source), &one, const_cast<Kgda_BaseData *>(mask), nullptr);
  kmsc_AddressOf_kgda_Convert()[qType][KGDA_TYPE_F64](q, &lo, 1);
  ksta_AoiFeatMax(const_cast<Kgda_BaseData *>(source), &one, const_cast<Kgda_BaseData *>(mask), nullptr);
  kmsc_AddressOf_kgda_Convert()[qType][KGDA_TYPE_F64](q, &hi, 1);
  Kerr_ErrorReport *r = nullptr;
  // A direct bin function takes a start and a bin count, so hi has no part in it; the linear and
  // logarithmic kinds span lo to hi.
  Kdsc_BinFunction *made = type == 0   ? kdsc_BinFunctionCreateDirect(lo, n, &r)
                           : type == 1 ? kdsc_BinFunctionCreateLinear(lo, hi, n, &r)
                                       : kdsc_BinFunctionCreateLogarithm(lo, hi, n, &r);
  if (!made) Leave(err, kMemberName, number, r, kCreateFailed[type]);
  else kerr_DeleteErrorReportEx(&r);
  return made;
}

template <class V>
Kdsc_BinFunction *BinFunctionOf(const Kgda_BaseData *source, Kdsc_BinFunction *given, const Kgda_BaseData *mask,
                                Kerr_ErrorReport **err) {
  kerr_Init(err);
  // A given bin function is returned as the same pointer unless its limits type is 1, which asks
  // for limits from the data. Callers compare pointers to see whether they received a new object
  // that they must delete.
  if (given) return kdsc_BinFunctionLimitsType(given) != 1 ? given : FromData<V>(source, given, mask, err);
  const Kgda_PixelType t = source->datatype;
  Kerr_ErrorReport *r = nullptr;
  Kdsc_BinFunction *made = nullptr;
  // For these small types the bins cover the whole range of the type and no pixel is read. A range
  // of -128 to 127 gives 127 + 128 + 1 = 256 bins, one per value.
  if (t <= KGDA_TYPE_S8) {
    const double lowest = kmsc_AddressOf_kgda_IntegerMinValue()[t];
    const double highest = kmsc_AddressOf_kgda_IntegerMaxValue()[t];
    made = kdsc_BinFunctionCreateDirect(lowest, int(highest - lowest + 1), &r);
  } else {
    double lo = 0.0, hi = 0.0;
    // The limits come from the whole source; the mask is not consulted, so elements it keeps out
    // can still widen the range.
    Extent<V>(source, &lo, &hi);
    // The number of integer values from lo to hi with both ends included: 10 to 20 gives 11.
    const double w = std::trunc(hi - lo + 1.0);
    // An integer source gets one bin per value up to 65536 bins: 0 to 65535 is still direct, 0 to
    // 65536 needs 65537 and falls back to 256 linear bins. Float and complex sources always take
    // the linear form. The limit also keeps the conversion of w to int in range.
    if (!std::is_integral_v<V> || !(w <= 65536.0)) made = kdsc_BinFunctionCreateLinear(lo, hi, 256, &r);
    else made = kdsc_BinFunctionCreateDirect(lo, int(w), &r);
  }
  if (!made) Leave(err, kMemberName, 1, r, nullptr);
  else kerr_DeleteErrorReportEx(&r);
  return made;
}

using C64 = Complex<float>;
using C128 = Complex<double>;

// Indexed by pixel type, so the order must follow the type numbers. The last entry is null;
// ksta_AoiFeatObjectHistogram rules it out with Numeric before it calls through the table.
constexpr Ksta_AoiFeatObjectBinfunctionFunction kBinfunction[KGDA_NUM_PIXEL_TYPES] = {
    &BinFunctionOf<uint8_t>, &BinFunctionOf<uint8_t>,
    &BinFunctionOf<uint8_t>, &BinFunctionOf<uint8_t>,
    &BinFunctionOf<int8_t>,  &BinFunctionOf<uint16_t>,
    &BinFunctionOf<int16_t>, &BinFunctionOf<uint32_t>,
    &BinFunctionOf<int32_t>, &BinFunctionOf<float>,
    &BinFunctionOf<double>,  &BinFunctionOf<C64>,
    &BinFunctionOf<C128>,    nullptr};

// Every count of the histogram's bins to 0.
void Zero(Ksta_Histogram *h) {
  int32_t bins = kdsc_BinFunctionBinCount(h->binFunction);
  // The bin function may describe more bins than the histogram has rows, and writing past the last
  // row must be avoided: 256 bins over 100 rows clear 100 counts. Without a bin function all rows
  // are cleared.
  if (!h->binFunction || bins > h->numrows) bins = h->numrows;
  for (int32_t i = 0; i < bins; ++i) Write(h->dataStart + int64_t(i) * h->pitch, 0.0);
}

}  // namespace

extern "C" {

const Ksta_AoiFeatObjectBinfunctionFunction *kmsc_AddressOf_ksta_AoiFeatObjectBinfunction(void) { return kBinfunction; }

void ksta_AoiFeatTotal(Kgda_BaseData *source, Kgda_BaseData *sum, Kgda_BaseData *mask, double *count,
                       Kerr_ErrorReport **report) {
  kerr_Init(report);
  // If the type is rejected, neither sum nor count is written, so the caller must look at the
  // report before using them.
  if (!Numeric(source, report, KTXT_T("ksta_AoiFeatTotal"))) return;
  // With a mask the kernel supplies the count through the pointer, which starts at 0. The plain
  // kernel takes no count, so it is set from the dimensions instead.
  if (mask) {
    *count = 0.0;
    kmsc_AddressOf_ksta_AoiFeatBaseDataTotal()[source->datatype](source, sum, mask, count, nullptr);
  } else {
    kmsc_AddressOf_ksta_FeatureBaseDataTotal()[source->datatype](source, sum, nullptr);
    *count = static_cast<double>(ElementsOf(source));
  }
}

void ksta_AoiFeatSdeviation(Kgda_BaseData *source, Kgda_BaseData *sumOfSquares, Kgda_BaseData *sum, Kgda_BaseData *mask,
                            double *count, Kerr_ErrorReport **report) {
  kerr_Init(report);
  if (!Numeric(source, report, KTXT_T("ksta_AoiFeatSdeviation"))) return;
  // The count is obtained in the same two ways as in ksta_AoiFeatTotal.
  if (mask) {
    *count = 0.0;
    kmsc_AddressOf_ksta_AoiFeatBaseDataSdeviation()[source->datatype](source, sumOfSquares, sum, mask, count, nullptr);
  } else {
    kmsc_AddressOf_ksta_FeatureBaseDataSdeviation()[source->datatype](source, sumOfSquares, sum, nullptr);
    *count = static_cast<double>(ElementsOf(source));
  }
}

// The report can carry just the rejected type, as the kernels are called with a null one. FromData
// calls this with a one-element record that already holds a value of the matching type.
void ksta_AoiFeatMax(Kgda_BaseData *source, Kgda_BaseData *max, Kgda_BaseData *mask, Kerr_ErrorReport **report) {
  kerr_Init(report);
  if (!Numeric(source, report, KTXT_T("ksta_AoiFeatMax"))) return;
  if (mask) kmsc_AddressOf_ksta_AoiFeatBaseDataMax()[source->datatype](source, max, mask, nullptr);
  else kmsc_AddressOf_ksta_FeatureBaseDataMax()[source->datatype](source, max, nullptr);
}

void ksta_AoiFeatMin(Kgda_BaseData *source, Kgda_BaseData *min, Kgda_BaseData *mask, Kerr_ErrorReport **report) {
  kerr_Init(report);
  if (!Numeric(source, report, KTXT_T("ksta_AoiFeatMin"))) return;
  if (mask) kmsc_AddressOf_ksta_AoiFeatBaseDataMin()[source->datatype](source, min, mask, nullptr);
  else kmsc_AddressOf_ksta_FeatureBaseDataMin()[source->datatype](source, min, nullptr);
}

void ksta_AoiFeatMaxMin(Kgda_BaseData *source, Kgda_BaseData *max, Kgda_BaseData *min, Kgda_BaseData *mask,
                        Kerr_ErrorReport **report) {
  kerr_Init(report);
  if (!Numeric(source, report, KTXT_T("ksta_AoiFeatMaxMin"))) return;
  if (mask) kmsc_AddressOf_ksta_AoiFeatBaseDataMaxMin()[source->datatype](source, max, min, mask, nullptr);
  else kmsc_AddressOf_ksta_FeatureBaseDataMaxMin()[source->datatype](source, max, min, nullptr);
}

void ksta_AoiFeatDiversity(Kgda_BaseData *source, Kgda_BaseData *result, Ksta_Histogram *histogram, Kgda_BaseData *mask,
                           Kerr_ErrorReport **report) {
  Count(kDiversity, source, result, histogram, mask, report);
}
void ksta_AoiFeatMinority(Kgda_BaseData *source, Kgda_BaseData *result, Ksta_Histogram *histogram, Kgda_BaseData *mask,
                          Kerr_ErrorReport **report) {
  Count(kMinority, source, result, histogram, mask, report);
}
void ksta_AoiFeatMajority(Kgda_BaseData *source, Kgda_BaseData *result, Ksta_Histogram *histogram, Kgda_BaseData *mask,
                          Kerr_ErrorReport **report) {
  Count(kMajority, source, result, histogram, mask, report);
}
void ksta_AoiFeatMedian(Kgda_BaseData *source, Kgda_BaseData *result, Ksta_Histogram *histogram, Kgda_BaseData *mask,
                        Kerr_ErrorReport **report) {
  Count(kMedian, source, result, histogram, mask, report);
}

// Nothing in allStats is reset here, so the caller prepares it before the first block and can pass
// it again for the next.
void ksta_AoiFeatRasterAccumStats(Ksta_AllStats *allStats, Kgda_BaseData *pixelRect, Kgda_BaseData *mask,
                                  Kerr_ErrorReport **report) {
  kerr_Init(report);
  if (!Numeric(pixelRect, report, KTXT_T("ksta_AoiFeatRasterAccumStats"))) return;
  if (mask) kmsc_AddressOf_ksta_AoiFeatRectAccumStats()[pixelRect->datatype](allStats, pixelRect, mask, nullptr);
  else kmsc_AddressOf_ksta_FeatureRectAccumStats()[pixelRect->datatype](allStats, pixelRect, nullptr);
}

Ksta_Histogram *ksta_AoiFeatRasterAccumHistogram(Ksta_Histogram *histogram, Kgda_BaseData *pixelRect,
                                                 Kgda_BaseData *mask, Kerr_ErrorReport **report) {
  const T *name = KTXT_T("ksta_AoiFeatRasterAccumHistogram");
  kerr_Init(report);
  if (!histogram) return Leave(report, name, 1, nullptr, KTXT_T("NULL histogram")), nullptr;
  // The histogram is returned even when the type is rejected, so a failure shows in the report and
  // not in the return value. The null case above is the one that returns null.
  if (!Numeric(pixelRect, report, name)) return histogram;
  // Unlike ksta_AoiFeatObjectHistogram, this does not zero the counts first, so one histogram can
  // gather several blocks. Its bin function is used as it is.
  CountBlock(histogram, pixelRect, mask);
  return histogram;
}

void ksta_AoiFeatRasterAccumCovariance(Ksta_AllStatsStack *allStatsStack, Kgda_BaseDataStack *pixelRectStack,
                                       Kerr_ErrorReport **report) {
  const T *name = KTXT_T("ksta_AoiFeatRasterAccumCovariance");
  kerr_Init(report);
  // A null or empty stack ends the call without a report. Just the first layer's type is tested,
  // and it selects the kernel for the whole stack.
  if (!pixelRectStack || pixelRectStack->numlayers <= 0 || !Numeric(pixelRectStack->layers[0], report, name)) return;
  const Kgda_PixelType t = pixelRectStack->layers[0]->datatype;
  const Kgda_BaseDataStack *masks = pixelRectStack->mask;
  // A missing mask stack, one without layers and one whose first layer is null all mean the same:
  // accumulate without a mask.
  if (!masks || masks->numlayers <= 0 || !masks->layers[0]) {
    kmsc_AddressOf_ksta_FeatureRectAccumCovariance()[t](allStatsStack, pixelRectStack, nullptr);
    return;
  }
  Kgda_BaseData *first = masks->layers[0];
  // A single mask can go to the kernel as it is, which saves the copy needed for combining.
  if (masks->numlayers == 1) {
    kmsc_AddressOf_ksta_AoiFeatRectAccumCovariance()[t](allStatsStack, pixelRectStack, first, nullptr);
    return;
  }
  // An empty first mask ends the call with nothing accumulated and nothing reported.
  if (first->numrows < 1 || first->numcolumns < 1) return;
  Kerr_ErrorReport *r = nullptr;
  // The combined mask keeps the first mask's object type, so that the copy
  // keeps its layout.
  Kgda_BaseData *combined =
      kgda_BaseDataCreate(first->numrows, first->numcolumns, KGDA_TYPE_U8, first->objecttype, nullptr, &r);
  if (!combined) return Leave(report, name, 1, r, KTXT_T("Error from kgda_BaseDataCreate!"));
  // The masks are combined in a copy, because the loop below writes its result in place and the
  // caller's first mask must stay as it was.
  if (!kgda_BaseDataCopy(first, combined, &r)) {
    kgda_BaseDataDelete(combined, nullptr);
    return Leave(report, name, 1, r, KTXT_T("Error from kgda_BaseDataCopy!"));
  }
  for (int32_t k = 1; k < masks->numlayers; ++k) {
    // The combined mask is both input and output, so each step builds on the one before. The walk
    // uses its dimensions, so every further mask must cover at least as many rows and columns.
    kgda_MaskOperation(combined, combined, masks->layers[k], combined->numcolumns, combined->numrows, 1, &r);
    if (r) {
      kgda_BaseDataDelete(combined, nullptr);
      return Leave(report, name, 1, r, KTXT_T("Error from kaoi_MaskOperation!"));
    }
  }
  // Accumulation waits until all masks are combined; a failure before this point leaves
  // allStatsStack unchanged.
  kmsc_AddressOf_ksta_AoiFeatRectAccumCovariance()[t](allStatsStack, pixelRectStack, combined, nullptr);
  kgda_BaseDataDelete(combined, nullptr);
}

Ksta_Histogram *ksta_AoiFeatObjectHistogram(Kgda_BaseData *source, Ksta_Histogram *histogram, Kgda_BaseData *mask,
                                            Kerr_ErrorReport **report) {
  const T *name = KTXT_T("ksta_FeatureObjectHistogram");
  kerr_Init(report);
  if (!Numeric(source, report, name)) return nullptr;
  const Kgda_PixelType t = source->datatype;
  Kerr_ErrorReport *r = nullptr;
  Ksta_Histogram *h = histogram;
  Kdsc_BinFunction *made = nullptr;  // a bin function of this call, deleted at the end
  if (!h) {
    made = kBinfunction[t](source, nullptr, mask, &r);
    // A report counts as a failure even if a bin function came back, and that one must then be
    // deleted here because nothing else owns it.
    if (r || !made) {
      if (made) kdsc_BinFunctionDelete(made, nullptr);
      return Leave(report, name, 1, r, nullptr), nullptr;
    }
    h = ksta_HistogramCreate(kdsc_BinFunctionBinCount(made), made, &r);
    if (!h) {
      kdsc_BinFunctionDelete(made, nullptr);
      return Leave(report, name, 2, r, nullptr), nullptr;
    }
  } else {
    // Clears the rows in use under the present bin function, before that function may be replaced.
    Zero(h);
    Kdsc_BinFunction *bf = kBinfunction[t](source, h->binFunction, mask, &r);
    if (r || !bf) {
      // The returned pointer may be the histogram's own bin function, which must survive the
      // failure; anything else was made by this call.
      if (bf && bf != h->binFunction) kdsc_BinFunctionDelete(bf, nullptr);
      return Leave(report, name, 1, r, nullptr), nullptr;
    }
    // A different pointer means that the limits were recomputed from the data, so the histogram
    // has to take over the new bin function before anything is counted.
    if (bf != h->binFunction) {
      made = bf;
      ksta_HistogramBinFunctionReplace(h, bf, &r);
      if (r) {
        kdsc_BinFunctionDelete(made, nullptr);
        return Leave(report, KTXT_T("<conditional>"), 3792, r, KTXT_T("ksta_HistogramBinFunctionReplace failed")),
               nullptr;
      }
      Zero(h);  // bins added by the larger bin function start at 0 as well
    }
  }
  // Counting comes after the bin function is settled, since it decides both the kernel and the bin
  // each value falls into.
  CountBlock(h, source, mask);
  // The histogram outlives this bin function and is still read by Count afterwards, so the code
  // relies on the histogram holding a copy and not this pointer. If the caller passed no
  // histogram, the returned one is the caller's to delete.
  if (made) kdsc_BinFunctionDelete(made, nullptr);
  return h;
}

}  // extern "C"
