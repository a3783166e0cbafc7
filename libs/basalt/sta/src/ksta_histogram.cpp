// Histograms of the statistics (ksta.h): a numBins x 1 f64 table of counts
// whose binFunction field owns the histogram's bin function. Every loop over
// the bins runs to the bin function's bin count, which never exceeds the
// rows.
#include "ksta.h"

#include "kdsc_binfunction.h"
#include "kgda.h"
#include "ksta_internal.h"

#include <algorithm>

namespace {

using T = Ktxt_TChar;

using ksta_internal::Leave;

// Prints a report of the given severity over the cause and drops both.
void Print(const T *function, int32_t number, int32_t severity, Kerr_ErrorReport *cause, const T *message) {
  PrintAndFree(kerr_CreateErrorReport(function, number, severity, cause, KTXT_T("%s"), message), cause);
}

double *Count(Ksta_Histogram *h, int32_t bin) {
  // The pitch is a byte stride, so the offset is added before the cast: with a pitch of 8, bin 3
  // starts at byte 24. Widening to 64 bits keeps the product from overflowing.
  return reinterpret_cast<double *>(h->dataStart + int64_t(bin) * h->pitch);
}

// The bins a histogram holds: its bin function's bin count, never more than
// its rows.
int32_t Bins(const Ksta_Histogram *h) {
  return std::min<int32_t>(kdsc_BinFunctionBinCount(h->binFunction), h->numrows);
}

}  // namespace

extern "C" {

// The histogram gets its own copy of the bin function, so the caller still owns the one passed in.
// Without one, a direct bin function of numBins bins is made.
Ksta_Histogram *ksta_HistogramCreate(int32_t numBins, Kdsc_BinFunction *binFunction, Kerr_ErrorReport **err) {
  const T *function = KTXT_T("ksta_HistogramCreate");
  kerr_Init(err);
  Kerr_ErrorReport *cause = nullptr;
  Kdsc_BinFunction *owned = nullptr;
  if (binFunction) {
    const int32_t binCount = kdsc_BinFunctionBinCount(binFunction);
    if (binCount > numBins) {
      // Raising numBins keeps the bin count within the rows: 10 requested with a 16-bin function
      // gives 16 rows. A request for 20 stands, and the loops use the first 16.
      numBins = binCount;
      Print(function, 1259, 1, nullptr, KTXT_T("Number of bins adjusted to match passed in bin function"));
    }
    owned = kdsc_BinFunctionCopy(binFunction, nullptr, &cause);
    if (!owned) {
      Leave(err, function, 1270, cause, KTXT_T("kdsc_BinFunctionCopy failed"));
      return nullptr;
    }
  } else {
    owned = kdsc_BinFunctionCreateDirect(0.0, numBins, &cause);
    if (!owned) {
      Leave(err, function, 1281, cause, KTXT_T("kdsc_BinFunctionCreateDirect failed"));
      return nullptr;
    }
  }
  // The new table is zero-filled.
  Ksta_Histogram *h = kgda_BaseDataCreate(numBins, 1, KGDA_TYPE_F64, KGDA_TABLE_OBJECT, nullptr, &cause);
  if (!h) {
    // No table owns the copy yet, so it would leak if it were not deleted here.
    kdsc_BinFunctionDelete(owned, nullptr);
    Leave(err, function, 1291, cause, KTXT_T("Error reported by function kgda_TableCreate"));
    return nullptr;
  }
  h->binFunction = owned;
  return h;
}

// Grows the table when needed but does not shrink it, and does not itself clear or redistribute
// the counts; ksta_HistogramCopy writes them afterwards.
void ksta_HistogramBinFunctionReplace(Ksta_Histogram *histogram, Kdsc_BinFunction *binFunction,
                                      Kerr_ErrorReport **err) {
  const T *function = KTXT_T("ksta_HistogramBinFunctionReplace");
  kerr_Init(err);
  if (!histogram || !binFunction) return Leave(err, function, 1454, nullptr, KTXT_T("Bad args"));
  Kerr_ErrorReport *cause = nullptr;
  const int32_t binCount = kdsc_BinFunctionBinCount(binFunction);
  if (histogram->numrows < binCount) {
    kgda_BaseDataReallocate(histogram, binCount, 1, &cause);
    if (cause) return Leave(err, function, 1460, cause, KTXT_T("kgda_TableReallocate fail"));
  }
  // Copying before the old function is deleted leaves the histogram its old one if the copy fails,
  // and lets a caller pass the histogram's own bin function.
  Kdsc_BinFunction *copy = kdsc_BinFunctionCopy(binFunction, nullptr, &cause);
  if (!copy) return Leave(err, function, 1467, cause, KTXT_T("kdsc_BinFunctionCopy fail"));
  kdsc_BinFunctionDelete(histogram->binFunction, &cause);
  if (cause) Print(function, 1474, 0, cause, KTXT_T("kdsc_BinFunctionDelete failed"));
  histogram->binFunction = copy;
}

// A null source deletes the destination, which the caller must not use again. A null destination
// is created with just as many rows as the source has bins.
Ksta_Histogram *ksta_HistogramCopy(Ksta_Histogram *source, Ksta_Histogram *destination, Kerr_ErrorReport **err) {
  const T *function = KTXT_T("ksta_HistogramCopy");
  kerr_Init(err);
  Kerr_ErrorReport *cause = nullptr;
  if (!source) {
    ksta_HistogramDelete(destination, nullptr);
    return nullptr;
  }
  if (destination) {
    ksta_HistogramBinFunctionReplace(destination, source->binFunction, &cause);
    if (cause) {
      Leave(err, function, 1386, cause, KTXT_T("ksta_HistogramBinFunctionReplace fail"));
      // The destination is handed back even on failure, so err, not the result, tells whether the
      // copy worked.
      return destination;
    }
  } else {
    destination = ksta_HistogramCreate(kdsc_BinFunctionBinCount(source->binFunction), source->binFunction, &cause);
    if (!destination) {
      Leave(err, function, 1373, cause, KTXT_T("Error reported by function ksta_HistogramCreate"));
      return nullptr;
    }
  }
  const int32_t bins = std::min(Bins(source), Bins(destination));
  // Further rows of a reused destination are not written here: with 100 rows and 16 bins, rows 16
  // to 99 stay outside the new bin count.
  for (int32_t i = 0; i < bins; ++i) *Count(destination, i) = *Count(source, i);
  return destination;
}

void ksta_HistogramDelete(Ksta_Histogram *histogram, Kerr_ErrorReport **err) {
  const T *function = KTXT_T("ksta_HistogramDelete");
  kerr_Init(err);
  if (!histogram) return;
  Kerr_ErrorReport *cause = nullptr;
  // The bin function is reached through the table, so it has to go first. Failures here are
  // printed, not left in err.
  kdsc_BinFunctionDelete(histogram->binFunction, &cause);
  if (cause) Print(function, 2412, 0, cause, KTXT_T("kdsc_BinFunctionDelete fail"));
  histogram->binFunction = nullptr;
  kgda_BaseDataDelete(histogram, &cause);
  if (cause) Print(function, 2418, 0, cause, KTXT_T("kgda_TableDelete fail"));
}

void ksta_HistogramTranslate(Ksta_Histogram *source, Ksta_Histogram *destination, Kgda_PixelType pixelType,
                             Kerr_ErrorReport **err) {
  const T *function = KTXT_T("ksta_HistogramTranslate");
  kerr_Init(err);
  if (!source || !destination || !source->binFunction || !destination->binFunction)
    return Leave(err, function, 4596, nullptr, KTXT_T("kdsc_BinFunctionTranslate failed"));
  Kerr_ErrorReport *cause = nullptr;
  const int32_t bins = Bins(source);
  int *map = kdsc_BinFunctionTranslate(bins, source->binFunction, destination->binFunction, pixelType, &cause);
  if (cause) {
    kmsc_HeapFree(map);
    return Leave(err, function, 4596, cause, KTXT_T("kdsc_BinFunctionTranslate failed"));
  }
  // No array and no report: no source bin has a destination bin.
  if (!map) return;
  const int32_t targets = Bins(destination);
  // Counts are added to what the destination holds, and source bins may share a target: counts 5,
  // 7, 2 with map 0, 0, 1 add 12 to bin 0 and 2 to bin 1. Counts mapped outside the destination's
  // bins are dropped.
  for (int32_t i = 0; i < bins; ++i)
    if (map[i] >= 0 && map[i] < targets) *Count(destination, map[i]) += *Count(source, i);
  kmsc_HeapFree(map);
}

}  // extern "C"
