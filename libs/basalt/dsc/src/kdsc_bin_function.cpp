// Bin-function records: creation by title, copy, delete, the older-record
// update, Apply and ApplyInverse, the queries, window narrowing, IsSame,
// Translate and Print.
#include "kdsc_bin_internal.h"
#include "ktxt_string.h"

#include "kfio.h"
#include "kstr.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

using namespace kdsc_bin;
using ktxt::TString;

namespace {

// Works on records that come in two forms: a current one, whose self field holds its own address,
// and an older one, for which that test fails. A current record pairs a kind object with the
// method set found from its title, plus a window (startBin, binCount) onto the kind's origBinCount
// bins. Mapping calls go from caller to window bin to kind bin and back, with the kind's methods
// doing the arithmetic. Many entry points first pass the record through UpToDate, which hands an
// older one on as a temporary current record. Creation and copying build a whole record first and
// discard it if a step fails.
bool IsCurrent(const Kdsc_BinFunction *bf) { return bf && bf->self == bf; }

// A new zero-filled current record without a kind.
Kdsc_BinFunction *NewRecord() {
  auto *bf = static_cast<Kdsc_BinFunction *>(kmsc_HeapMalloc(sizeof(Kdsc_BinFunction)));
  if (!bf) return nullptr;
  std::memset(bf, 0, sizeof *bf);
  bf->binFunctionType = KDSC_BIN_NONE;
  bf->self = bf;
  return bf;
}

// Releases what a current record owns, keeping the block.
void DestroyContents(Kdsc_BinFunction *bf) {
  // Also runs on half-built records, so the method set, the kind object and the title may each
  // still be null here.
  Kdsc_BinFunctionMethods *m = bf->functions;
  // A null kind object asks BCSyncOld to drop the older-form fields, such as the limit table. A
  // negative result is only printed, and the release goes on.
  if (m && m->BCSyncOld && m->BCSyncOld(nullptr, bf) < 0)
    ReportAndPrint(KTXT_T("kdsc_BinFunctionXDestroyContents"), 2673, 2, nullptr, KTXT_T("BinFunctionBCSyncOld failed"));
  if (m && m->Destroy && bf->binFunction) m->Destroy(bf->binFunction);
  bf->binFunction = nullptr;
  kmsc_HeapFree(bf->title);
  bf->title = nullptr;
}

// Deletes a half-built record, printing a failure.
void DiscardRecord(Kdsc_BinFunction *bf, int32_t number, const T *function) {
  // A clean-up failure goes to the printer and not to the caller's err, which already holds the
  // report of the failure that led here.
  Sub sub;
  kdsc_BinFunctionDelete(bf, sub.slot());
  if (sub.get()) ReportAndPrint(function, number, 0, sub.release(), KTXT_T("kdsc_BinFunctionDelete failed"));
}

// Opens the method set of the record's title (flag 0 or 1).
bool OpenMethods(Kdsc_BinFunction *bf, int flag, const T *fn, int32_t openNumber, int32_t nullNumber,
                 Kerr_ErrorReport **err) {
  // Only the title picks the method set, so bf->title must be set before this runs.
  const T *library = nullptr, *prefix = nullptr;
  LibraryFromTitle(bf->title, &library, &prefix);
  Sub sub;
  bf->functions = kdsc_BinFunctionMethodsOpen(library, prefix, flag, sub.slot());
  if (sub.get()) return Report(err, fn, openNumber, sub.release(), KTXT_T("kdsc_BinFunctionMethodsOpen failed"));
  if (!bf->functions) return Report(err, fn, nullNumber, nullptr, KTXT_T("Null methods"));
  return true;
}

// The record brought up to date for one call: the caller's record, or a
// temporary current record made from an older one (deleted at the end).
class UpToDate {
 public:
  // On failure ok() is false and err holds "bc_check_execute" number
  // "kdsc_BinFunctionBCCheck failed" with the conversion's report as cause.
  UpToDate(Kdsc_BinFunction *bf, int32_t number, Kerr_ErrorReport **err) : caller_(bf) {
    Sub sub;
    // A current record comes back as itself. A null one comes back null with no report, so ok()
    // can be false while err stays empty; callers that want a report for null test for it first.
    record_ = kdsc_BinFunctionBCCheck(bf, sub.slot());
    if (sub.get()) {
      record_ = nullptr;
      Report(err, KTXT_T("bc_check_execute"), number, sub.release(), KTXT_T("kdsc_BinFunctionBCCheck failed"));
    }
  }
  ~UpToDate() {
    // A record that differs from the caller's is the temporary made by the conversion, and this
    // object owns it. The caller's own record is never deleted here.
    if (record_ && record_ != caller_) DiscardRecord(record_, 4033, KTXT_T("kdsc_BinFunctionConvertFromMIFable"));
  }
  // A copied object would delete the same temporary a second time.
  UpToDate(const UpToDate &) = delete;
  UpToDate &operator=(const UpToDate &) = delete;
  bool ok() const { return record_ != nullptr; }
  Kdsc_BinFunction *get() const { return record_; }
  Kdsc_BinFunction *operator->() const { return record_; }

 private:
  // Kept only to tell a temporary from the caller's record at the end.
  Kdsc_BinFunction *caller_;
  Kdsc_BinFunction *record_ = nullptr;
};

// The window bin of a kind's bin.
int WindowBin(const Kdsc_BinFunction *bf, int kindBin) {
  // With startBin 10 and binCount 5, kind bin 12 gives 2, kind bin 9 gives -1 and kind bin 15
  // gives 5. Bins the window cuts off thus look like values below or above the range. The 64-bit
  // difference cannot overflow.
  const int64_t b = static_cast<int64_t>(kindBin) - bf->startBin;
  if (b < 0) return -1;
  return b >= bf->binCount ? bf->binCount : static_cast<int>(b);
}

// Two null titles match and a null never matches a text. The null test comes first, so TString is
// built only from a real text.
bool SameTitle(const T *a, const T *b) {
  if (!a || !b) return a == b;
  return TString(a) == b;
}

int IsSameCurrent(const Kdsc_BinFunction *a, const Kdsc_BinFunction *b) {
  // Method sets are compared by address, and the window must match too: two records over equal
  // kind objects but with different windows are not the same. A kind without an IsSame method
  // gives 0.
  if (a->functions != b->functions) return 0;
  if (!SameTitle(a->title, b->title)) return 0;
  if (a->origBinCount != b->origBinCount || a->startBin != b->startBin || a->binCount != b->binCount) return 0;
  if (!a->functions || !a->functions->IsSame) return 0;
  return a->functions->IsSame(b->binFunction, a->binFunction) != 0 ? 1 : 0;
}

}  // namespace

extern "C" {

// ---- Creation ---------------------------------------------------------------

BASALT_API Kdsc_BinFunction *kdsc_BinFunctionCreateFromTitleInternal(const T *title, unsigned int binCount,
                                                                     va_list *args, Kerr_ErrorReport **err) {
  const T *fn = KTXT_T("kdsc_BinFunctionCreateFromTitleInternal");
  kerr_Init(err);
  // Window fields are signed: a count must also stay below 2^31.
  if (binCount == 0 || binCount > static_cast<unsigned>(std::numeric_limits<int32_t>::max()))
    return Report(err, fn, 3840, nullptr, KTXT_T("The number of bins must be a positive integer")), nullptr;
  Kdsc_BinFunction *bf = NewRecord();
  if (!bf) return Report(err, fn, 3843, nullptr, KTXT_T("Insufficient memory")), nullptr;
  // The window starts as the whole range; startBin is already 0 from the zero fill.
  bf->numBins = bf->binCount = bf->origBinCount = static_cast<int32_t>(binCount);
  // A NULL title is stored as an empty text, so a null bf->title afterwards can only mean that the
  // duplication failed.
  bf->title = kstr_Duplicate(title ? title : KTXT_T(""));
  bool ok = bf->title != nullptr || (Report(err, fn, 3857, nullptr, KTXT_T("kstr_Duplicate failed")), false);
  // From here each step runs only while ok holds, so the first failure sets the report and control
  // falls through to the single clean-up below.
  ok = ok && OpenMethods(bf, 0, fn, 3864, 3865, err);
  if (ok && !bf->functions->Create)
    ok = Report(err, fn, 3868, nullptr, KTXT_T("Title %s does not support BinFunctionCreate"), bf->title);
  if (ok && !(bf->binFunction = bf->functions->Create(binCount, args)))
    ok = Report(err, fn, 3874, nullptr, KTXT_T("BinFunctionCreate failed"));
  // Comes after Create because it takes the finished kind object and brings the record's
  // older-form fields in line with it.
  if (ok && bf->functions->BCSyncOld && bf->functions->BCSyncOld(bf->binFunction, bf) < 0)
    ok = Report(err, fn, 3881, nullptr, KTXT_T("BinFunctionBCSyncOld failed"));
  if (!ok) {
    DiscardRecord(bf, 3888, fn);
    return nullptr;
  }
  return bf;
}

BASALT_API Kdsc_BinFunction *kdsc_BinFunctionCreateFromTitle(const T *title, unsigned int binCount,
                                                             Kerr_ErrorReport **err, ...) {
  // The kind's own arguments follow err in the call. Their number and types must be exactly what
  // that kind's Create reads, as nothing checks them on the way.
  va_list args;
  va_start(args, err);
  Kdsc_BinFunction *bf = kdsc_BinFunctionCreateFromTitleInternal(title, binCount, &args, err);
  va_end(args);
  return bf;
}

}  // extern "C"

namespace {
// The arguments pass through a C variadic call, so each must already have the type the kind reads:
// a double stays a double, while an int in its place would be misread.
template <typename... A>
Kdsc_BinFunction *Shorthand(const T *title, const T *fn, int32_t number, int binCount, Kerr_ErrorReport **err,
                            A... arguments) {
  kerr_Init(err);
  Sub sub;
  // A negative binCount wraps to a large unsigned number, -1 to 4294967295, which is above 2^31 -
  // 1 and so is refused by the creation's range check.
  Kdsc_BinFunction *bf =
      kdsc_BinFunctionCreateFromTitle(title, static_cast<unsigned int>(binCount), sub.slot(), arguments...);
  if (!bf) Report(err, fn, number, sub.release(), KTXT_T("kdsc_BinFunctionCreateFromTitle failed"));
  return bf;
}
}  // namespace

extern "C" {

// Bins are one unit wide and start at minimum, so no maximum is needed: with minimum 10, the value
// 12.7 falls in bin 2.
BASALT_API Kdsc_BinFunction *kdsc_BinFunctionCreateDirect(double minimum, int binCount, Kerr_ErrorReport **err) {
  return Shorthand(KTXT_T("Direct"), KTXT_T("kdsc_BinFunctionCreateDirect"), 2298, binCount, err, minimum);
}
// Bins have equal width. With 0, 10 and 5 bins, 7 gives 7 * 5 / 10 = 3.5, hence bin 3. The maximum
// itself still falls in the last bin, since the upper end used is one step above it.
BASALT_API Kdsc_BinFunction *kdsc_BinFunctionCreateLinear(double minimum, double maximum, int binCount,
                                                          Kerr_ErrorReport **err) {
  return Shorthand(KTXT_T("Linear"), KTXT_T("kdsc_BinFunctionCreateLinear"), 2344, binCount, err, minimum, maximum);
}
// The bin is floor((2^t - 1) * n), t being the value's position between the limits from 0 to 1.
// With 10 bins the midpoint t = 0.5 gives 4.14, hence bin 4, so bins narrow towards the maximum.
BASALT_API Kdsc_BinFunction *kdsc_BinFunctionCreateLogarithm(double minimum, double maximum, int binCount,
                                                             Kerr_ErrorReport **err) {
  return Shorthand(KTXT_T("Logarithmic (Toolkit)"), KTXT_T("kdsc_BinFunctionCreateLogarithm"), 2391, binCount, err,
                   minimum, maximum);
}
// The table needs binCount + 1 strictly ascending limits: 0, 1, 5 make 2 bins, and 3 falls in bin
// 1.
BASALT_API Kdsc_BinFunction *kdsc_BinFunctionCreateExplicit(Kgda_BaseData *limits, int binCount,
                                                            Kerr_ErrorReport **err) {
  return Shorthand(KTXT_T("Explicit"), KTXT_T("kdsc_BinFunctionCreateExplicit"), 2436, binCount, err, limits);
}

// ---- Copy, delete, update ---------------------------------------------------

BASALT_API Kdsc_BinFunction *kdsc_BinFunctionCopy(Kdsc_BinFunction *source, Kdsc_BinFunction *destination,
                                                  Kerr_ErrorReport **err) {
  const T *fn = KTXT_T("kdsc_BinFunctionCopy");
  kerr_Init(err);
  if (!source) return Report(err, fn, 2496, nullptr, KTXT_T("Source bin function is NULL")), nullptr;
  UpToDate src(source, 2498, err);
  if (!src.ok()) return nullptr;
  Kdsc_BinFunction *bf = NewRecord();
  if (!bf) return Report(err, fn, 2501, nullptr, KTXT_T("Insfufficient memory")), nullptr;
  // Counts the kind's full range and not the window; the window is carried over separately, so a
  // narrowed source gives an equally narrowed copy.
  bf->numBins = bf->origBinCount = src->origBinCount;
  bf->startBin = src->startBin;
  bf->binCount = src->binCount;
  bf->title = kstr_Duplicate(src->title ? src->title : KTXT_T(""));
  bool ok = bf->title != nullptr || Report(err, fn, 2501, nullptr, KTXT_T("Insfufficient memory"));
  ok = ok && OpenMethods(bf, 0, fn, 2521, 2522, err);
  if (ok && !(bf->binFunction = bf->functions->Copy(src->binFunction)))
    ok = Report(err, fn, 2527, nullptr, KTXT_T("BinFunctionCopy failed"));
  if (ok && bf->functions->BCSyncOld && bf->functions->BCSyncOld(bf->binFunction, bf) < 0)
    ok = Report(err, fn, 2533, nullptr, KTXT_T("BinFunctionBCSyncOld failed"));
  // An older-form destination receives only older-form fields, and BCSyncOld is what fills them,
  // so a kind without it has nothing to hand over.
  if (ok && destination && !IsCurrent(destination) && !bf->functions->BCSyncOld)
    ok = Report(err, fn, 2548, nullptr, KTXT_T("Rogue destination bin function"));
  // The steps that can fail the copy are all behind this point, so a failed copy leaves the
  // destination as it was.
  if (!ok) {
    DiscardRecord(bf, 2540, fn);
    return nullptr;
  }
  if (!destination) return bf;
  if (IsCurrent(destination)) {
    // The destination's block takes the copy's contents; its own are released.
    DestroyContents(destination);
    *destination = *bf;
    // The struct assignment brought over the address of bf's block; without this reset the
    // destination would no longer count as current.
    destination->self = destination;
    // Only the block is freed, because the title and kind object now belong to the destination.
    kmsc_HeapFree(bf);
    return destination;
  }
  // An older-form destination takes the older-form fields; the limit table
  // moves over to it.
  Sub sub;
  // The destination's old table must go before its pointer is overwritten below. A failure here is
  // printed and does not stop the copy.
  kgda_BaseDataDelete(destination->binLimits, sub.slot());
  if (sub.get()) ReportAndPrint(fn, 2636, 0, sub.release(), KTXT_T("kgda_BaseDataDelete failed"));
  destination->numBins = bf->numBins;
  destination->binFunctionType = bf->binFunctionType;
  destination->minLimit = bf->minLimit;
  destination->maxLimit = bf->maxLimit;
  destination->binLimits = bf->binLimits;
  destination->limitsType = bf->limitsType;
  bf->binLimits = nullptr;
  // The copy's kind object goes; its BCSyncOld(NULL) finds no table left.
  DiscardRecord(bf, 2540, fn);
  return destination;
}

BASALT_API void kdsc_BinFunctionDelete(Kdsc_BinFunction *bf, Kerr_ErrorReport **err) {
  kerr_Init(err);
  if (!bf) return;
  // A current record owns a title and a kind object; an older one owns just its limit table. The
  // block itself is freed in both cases.
  if (IsCurrent(bf)) {
    DestroyContents(bf);
  } else {
    Sub sub;
    kgda_BaseDataDelete(bf->binLimits, sub.slot());
    if (sub.get())
      ReportAndPrint(KTXT_T("kdsc_BinFunctionDelete"), 2636, 0, sub.release(), KTXT_T("kgda_BaseDataDelete failed"));
    bf->binLimits = nullptr;
  }
  kmsc_HeapFree(bf);
}

BASALT_API Kdsc_BinFunction *kdsc_BinFunctionBCCheck(Kdsc_BinFunction *bf, Kerr_ErrorReport **err) {
  kerr_Init(err);
  // The result may be bf itself or a new record that the caller must delete, so callers compare
  // the pointers to tell which. Null input gives null without a report.
  if (!bf || IsCurrent(bf)) return bf;
  Kdsc_BinFunction *current = nullptr;
  Sub sub;
  kdsc_BinFunctionConvertFromMIFable(&current, bf, OlderDesignFetch(), sub.slot());
  if (!current) {
    Report(err, KTXT_T("kdsc_BinFunctionBCCheck"), 4184, sub.release(),
           KTXT_T("kdsc_BinFunctionConvertFromMIFable failed"));
    return nullptr;
  }
  return current;
}

// ---- Queries ------------------------------------------------------------------

BASALT_API int kdsc_BinFunctionBinCount(const Kdsc_BinFunction *bf) {
  if (!bf) return 0;
  // A current record answers with its window's size, so a record narrowed from 10 bins to 4 gives
  // 4.
  return IsCurrent(bf) ? bf->binCount : bf->numBins;
}
// Read straight from the record without conversion; -1 stands for a null record.
BASALT_API int kdsc_BinFunctionType(const Kdsc_BinFunction *bf) { return bf ? bf->binFunctionType : -1; }
BASALT_API int kdsc_BinFunctionTypeFromTitle(const Kdsc_BinFunction *bf) { return kdsc_BinFunctionType(bf); }
BASALT_API int kdsc_BinFunctionLimitsType(const Kdsc_BinFunction *bf) { return bf ? bf->limitsType : 0; }

BASALT_API double kdsc_BinFunctionMinLimit(const Kdsc_BinFunction *bf) {
  if (!bf) return std::numeric_limits<double>::quiet_NaN();
  if (!IsCurrent(bf)) return bf->minLimit;
  double low = std::numeric_limits<double>::quiet_NaN();
  // The kind knows nothing of the window, so it is asked for startBin. For unit bins from 0 with
  // startBin 3, the answer is 3 and not 0.
  bf->functions->ApplyInverse(bf->binFunction, bf->startBin, &low, nullptr);
  return low;
}
BASALT_API double kdsc_BinFunctionMaxLimit(const Kdsc_BinFunction *bf) {
  if (!bf) return std::numeric_limits<double>::quiet_NaN();
  if (!IsCurrent(bf)) return bf->maxLimit;
  double high = std::numeric_limits<double>::quiet_NaN();
  // The window's last bin in the kind's numbering: startBin 3 and binCount 4 give bin 6, whose
  // upper limit is 7 for unit bins from 0.
  bf->functions->ApplyInverse(bf->binFunction, bf->startBin + bf->binCount - 1, nullptr, &high);
  return high;
}

BASALT_API int kdsc_BinFunctionIsSame(const Kdsc_BinFunction *a, const Kdsc_BinFunction *b) {
  // Also makes two null records the same, and a record the same as itself even when its kind has
  // no IsSame.
  if (a == b) return 1;
  if (!a || !b) return 0;
  // Older-form records are compared as the current records they convert to.
  UpToDate x(const_cast<Kdsc_BinFunction *>(a), 0, nullptr);
  UpToDate y(const_cast<Kdsc_BinFunction *>(b), 0, nullptr);
  // A record that cannot be converted equals nothing but itself; the conversion's report is
  // dropped, as no err was passed.
  if (!x.ok() || !y.ok()) return 0;
  return IsSameCurrent(x.get(), y.get());
}

BASALT_API T *kdsc_BinFunctionTitle(Kdsc_BinFunction *bf, Kerr_ErrorReport **err) {
  kerr_Init(err);
  UpToDate r(bf, 3910, err);
  if (!r.ok()) return nullptr;
  // The caller gets its own heap copy, since the record behind r may be a temporary that is
  // deleted on return.
  T *title = kstr_Duplicate(r->title ? r->title : KTXT_T(""));
  if (!title) Report(err, KTXT_T("kdsc_BinFunctionTitle"), 3912, nullptr, KTXT_T("kstr_Duplicate failed"));
  return title;
}

// ---- Mapping ------------------------------------------------------------------

BASALT_API int kdsc_BinFunctionApply(Kdsc_BinFunction *bf, double value, Kerr_ErrorReport **err) {
  kerr_Init(err);
  // -2 marks a failed call, apart from -1 for a value below the window and binCount for one above
  // it.
  if (!bf) return Report(err, KTXT_T("kdsc_BinFunctionApply"), 2753, nullptr, KTXT_T("NULL bin function")), -2;
  // For unit bins from 0 with startBin 3 and binCount 4, 5.2 is kind bin 5 and gives 2, 1.0 gives
  // -1 and 8.0 gives 4. Current records skip UpToDate; an older one is converted and deleted again
  // on each call.
  if (IsCurrent(bf)) return WindowBin(bf, bf->functions->Apply(bf->binFunction, value));
  UpToDate r(bf, 2755, err);
  if (!r.ok()) return -2;
  return WindowBin(r.get(), r->functions->Apply(r->binFunction, value));
}

BASALT_API void kdsc_BinFunctionApplyInverse(Kdsc_BinFunction *bf, int bin, double *low, double *high,
                                             Kerr_ErrorReport **err) {
  const T *fn = KTXT_T("kdsc_BinFunctionApplyInverse");
  kerr_Init(err);
  if (!bf) return (void)Report(err, fn, 3097, nullptr, KTXT_T("NULL bin function"));
  UpToDate r(bf, 3099, err);
  if (!r.ok()) return;
  // The bin is a window bin, checked against binCount before startBin is added, so the kind is
  // only asked for bins inside the window. On failure low and high stay untouched.
  if (bin < 0 || bin >= r->binCount)
    return (void)Report(err, fn, 3102, nullptr, KTXT_T("bin out of range for bin function"));
  r->functions->ApplyInverse(r->binFunction, bin + r->startBin, low, high);
}

BASALT_API int *kdsc_BinFunctionTranslate(int count, Kdsc_BinFunction *from, Kdsc_BinFunction *to,
                                          Kgda_PixelType pixelType, Kerr_ErrorReport **err) {
  kerr_Init(err);
  // Null here comes without a report. Otherwise the result is a heap array of count entries for
  // the caller to free: entry i is the bin of to with the same limits as bin i of from, or -1.
  if (!from || !to || count <= 0) return nullptr;
  UpToDate f(from, 3716, err);
  if (!f.ok()) return nullptr;
  UpToDate t(to, 3717, err);
  if (!t.ok()) return nullptr;
  auto *out = static_cast<int *>(kmsc_HeapMalloc(sizeof(int) * static_cast<size_t>(count)));
  if (!out)
    return Report(err, KTXT_T("kdsc_BinFunctionTranslate"), 3720, nullptr, KTXT_T("Insufficient memory")), nullptr;
  // Equal functions whose windows both hold exactly count bins map bin for bin, with no need to
  // look at limits.
  if (f->binCount == count && t->binCount == count && kdsc_BinFunctionIsSame(f.get(), t.get())) {
    for (int i = 0; i < count; ++i) out[i] = i;
    return out;
  }
  // Relies on the order of the pixel type values: those up to KGDA_TYPE_S32 are handled as integer
  // types.
  const bool integers = static_cast<int>(pixelType) <= static_cast<int>(KGDA_TYPE_S32);
  // Entries past the last bin of from keep the -1 set below.
  const int limit = std::min(count, f->binCount);
  const int64_t toEnd = std::min<int64_t>(static_cast<int64_t>(t->origBinCount) - t->startBin, t->binCount);
  bool any = false;
  for (int i = 0; i < count; ++i) out[i] = -1;
  for (int i = 0; i < limit; ++i) {
    double lo = 0, hi = 0;
    f->functions->ApplyInverse(f->binFunction, i + f->startBin, &lo, &hi);
    int j;
    if (integers) {
      // For [1.2, 1.8) the first integer at or above the lower limit is 2, which is already past
      // the upper one.
      if (std::ceil(lo) >= hi) continue;  // the bin holds no integer
      // Looks up the first integer in the bin, as the lower limit itself may lie in a neighbour.
      // With from bin [0.5, 2.5) and to bins [-0.3, 0.7) and [0.7, 2.2), 0.5 would find the first,
      // but 1 finds the second.
      j = t->functions->Apply(t->binFunction, std::ceil(lo));
    } else {
      j = t->functions->Apply(t->binFunction, lo);
    }
    // The lookup goes to the kind directly, so j is a kind bin and is tested against the full
    // count; -1 and the count itself mean the value lies outside.
    if (j < 0 || j >= t->origBinCount) continue;
    double lo2 = 0, hi2 = 0;
    t->functions->ApplyInverse(t->binFunction, j, &lo2, &hi2);
    // For integers two bins match when they hold the same ones: [0.5, 2.5) and [0.7, 2.2) both
    // round up to 1 and 3 and hold just 1 and 2. Other types need both limits exactly equal.
    const bool same =
        integers ? (std::ceil(lo) == std::ceil(lo2) && std::ceil(hi) == std::ceil(hi2)) : (lo == lo2 && hi == hi2);
    if (!same) continue;
    const int64_t k = static_cast<int64_t>(j) - t->startBin;
    // A matching bin that lies outside the window of to leaves the entry at -1.
    if (k >= 0 && k < toEnd) {
      out[i] = static_cast<int>(k);
      any = true;
    }
  }
  // No match at all gives null with no report, so callers tell it from a failure by err.
  if (!any) {
    kmsc_HeapFree(out);
    return nullptr;
  }
  return out;
}

// ---- Change -------------------------------------------------------------------

BASALT_API void kdsc_BinFunctionBinCountModify(Kdsc_BinFunction *bf, int first, int count, Kerr_ErrorReport **err) {
  const T *fn = KTXT_T("kdsc_BinFunctionBinCountModify");
  kerr_Init(err);
  if (!bf || count <= 0) return (void)Report(err, fn, 3415, nullptr, KTXT_T("Args"));
  // An older record is refused and not converted, since the change would land on a temporary and
  // be lost.
  if (!IsCurrent(bf)) return (void)Report(err, fn, 3419, nullptr, KTXT_T("Rogue bin function"));
  // first counts from the present window, not from the kind's bin 0, and may be negative to widen
  // again: with startBin 3 and 10 original bins, first -3 and count 10 restore the full range.
  const int64_t start = static_cast<int64_t>(bf->startBin) + first;
  if (start < 0 || start + count > bf->origBinCount)
    return (void)Report(err, fn, 3434, nullptr,
                        KTXT_T("Resulting bin function range is undefined by original bin function"));
  // Only the window moves; the kind object and origBinCount stay, which is what lets a later call
  // widen it. A refused call changes nothing.
  bf->startBin = static_cast<int32_t>(start);
  bf->binCount = count;
}

// ---- Print ----------------------------------------------------------------------

BASALT_API void kdsc_BinFunctionPrint(Kdsc_BinFunction *bf) {
  // A null record, or one that cannot be converted, prints nothing.
  UpToDate r(bf, 3613, nullptr);
  if (!r.ok()) return;
  _kfio_FdRec *out = KFIO_STDOUT;
  kfio_Fprintf(out, KTXT_T("Old Bin Function:\n"));
  kfio_Fprintf(out, KTXT_T("\tnumBins:\t%ld\n"), r->numBins);
  kfio_Fprintf(out, KTXT_T("\ttype:\t\t%d\n"), r->binFunctionType);
  kfio_Fprintf(out, KTXT_T("\tminLimit:\t%g\n"), r->minLimit);
  kfio_Fprintf(out, KTXT_T("\tmaxLimit:\t%g\n"), r->maxLimit);
  // Not every record carries a limit table among its older-form fields.
  if (r->binLimits) {
    kfio_Fprintf(out, KTXT_T("\tbinlimits:\n"));
    kgda_BaseDataPrint(r->binLimits, nullptr);
  }
  kfio_Fprintf(out, KTXT_T("\n"));
  kfio_Fprintf(out, KTXT_T("New Bin Function:\n"));
  kfio_Fprintf(out, KTXT_T("\tfunctions:\t%p\n"), static_cast<void *>(r->functions));
  kfio_Fprintf(out, KTXT_T("\ttitle:\t\t%s\n"), r->title);
  kfio_Fprintf(out, KTXT_T("\tbinFunction:\t%p\n"), r->binFunction);
  kfio_Fprintf(out, KTXT_T("\torigBinCount:\t%ld\n"), r->origBinCount);
  kfio_Fprintf(out, KTXT_T("\tstartBin:\t%ld\n"), r->startBin);
  kfio_Fprintf(out, KTXT_T("\tbinCount:\t%ld\n"), r->binCount);
  if (r->functions->Print) {
    kfio_Fprintf(out, KTXT_T("\tinternals:\n"));
    r->functions->Print(r->binFunction);
  }
  kfio_Fprintf(out, KTXT_T("\n"));
  kfio_Fprintf(out, KTXT_T("Binning:\n"));
  for (int i = 0; i < r->binCount; ++i) {
    double low = 0, high = 0;
    Sub sub;
    // Goes through the exported call, so i is a window bin and the limits listed are those callers
    // see. If it fails, the report is printed and the loop goes on.
    kdsc_BinFunctionApplyInverse(r.get(), i, &low, &high, sub.slot());
    if (sub.get())
      ReportAndPrint(KTXT_T("kdsc_BinFunctionPrint"), 3650, 0, sub.release(),
                     KTXT_T("kdsc_BinFunctionApplyInverse failed"));
    // 17 significant digits are enough to read a double back exactly.
    kfio_Fprintf(out, KTXT_T("%ld:\t%25.17g <= k < %25.17g\n"), i, low, high);
  }
  kfio_Fprintf(out, KTXT_T("\n"));
  kfio_Fprintf(out, nullptr);  // flush, so the text precedes later output of other writers
}

}  // extern "C"
