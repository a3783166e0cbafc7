// Histograms in the "Histogram" column of a layer's descriptor table.
#include "ksta_histogram_column.h"
#include "ksta_internal.h"

#include "KerrException.h"

#include "kmsc.h"
#include "ktxt.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdarg>
#include <exception>

namespace {

using T = Ktxt_TChar;
using ksta_internal::Fail;
using ksta_internal::Sub;

const T *const kHistogram = KTXT_T("Histogram");

// Prints a report of the given severity and drops it.
void Print(const T *function, int32_t number, int32_t severity, Kerr_ErrorReport *cause, const T *message) {
  Kerr_ErrorReport *r = kerr_CreateErrorReport(function, number, severity, cause, KTXT_T("%s"), message);
  // Without a report nothing has taken over the cause, so it is freed here.
  if (!r) return kerr_DeleteErrorReportEx(&cause);
  PrintAndFree(&r);
}

// Reads the histogram from an open "Histogram" column (source "HistogramRead").
Ksta_Histogram *ReadOpenColumn(Kdsc_DescriptorColumn *column, Ksta_Histogram *histogram, int startBin, int numBins,
                               Kerr_ErrorReport **err) {
  // Works on a window, a copy of the table's bin function cut to the requested bins. The histogram
  // takes that window as its bin function before the counts are read, so bins and counts describe
  // the same range.
  const T *const fn = KTXT_T("HistogramRead");
  Kdsc_DescriptorTable *table = column->table;
  if (!table || !table->binFunction) return Fail(err, fn, 1498, nullptr, KTXT_T("Bad histogram table")), nullptr;
  if (startBin < 0)
    return Fail(err, fn, 1501, nullptr, KTXT_T("Invalid starting bin for histogram:  %ld"),
                static_cast<long>(startBin)),
           nullptr;
  // With 256 bins and startBin 200, 56 are available: -1 or 100 becomes 56, while 10 stays 10. A
  // startBin at or past the end leaves zero or less, which the next check rejects.
  const int available = kdsc_BinFunctionBinCount(table->binFunction) - startBin;
  if (numBins == -1 || numBins >= available) numBins = available;
  if (numBins <= 0)
    return Fail(err, fn, 1520, nullptr, KTXT_T("Non-positive number of bins requested from histogram:  %d"), numBins),
           nullptr;
  if (histogram) {
    if (histogram->datatype != KGDA_TYPE_F64)
      return Fail(err, fn, 1523, nullptr, KTXT_T("Input histogram not an Ksta_Histogram (wrong data type)")), nullptr;
    // A caller's histogram limits the read to its own rows, so a short one receives only the first
    // part of the range.
    numBins = std::min(numBins, histogram->numrows);
  }
  Sub sub;
  // The cut is made on a copy because the table's own bin function must keep describing the whole
  // column.
  Kdsc_BinFunction *window = kdsc_BinFunctionCopy(table->binFunction, nullptr, sub.slot());
  if (!window) return Fail(err, fn, 1537, sub.release(), KTXT_T("kdsc_BinFunctionCopy failed")), nullptr;
  Ksta_Histogram *made = nullptr;
  bool ok = true;
  kdsc_BinFunctionBinCountModify(window, startBin, numBins, sub.slot());
  if (sub) {
    ok = Fail(err, fn, 1541, sub.release(), KTXT_T("kdsc_BinFunctionBinCountModify failed"));
  } else if (histogram) {
    ksta_HistogramBinFunctionReplace(histogram, window, sub.slot());
    if (sub) ok = Fail(err, fn, 1559, sub.release(), KTXT_T("ksta_HistogramBinFunctionReplace fail"));
  } else {
    // Only a histogram created here is remembered in made, so the failure path below deletes that
    // one and leaves a caller's histogram alone.
    made = histogram = ksta_HistogramCreate(numBins, window, sub.slot());
    if (!made) ok = Fail(err, fn, 1552, sub.release(), KTXT_T("ksta_HistogramCreate fail"));
  }
  if (ok) {
    kdsc_ColumnRead(column, startBin, numBins, histogram, sub.slot());
    if (sub) {
      ok = Fail(err, fn, 1566, sub.release(), KTXT_T("Could not read histogram data from table"));
    } else {
      // Clears counts left from earlier use: 10 bins read into 16 rows set rows 10 to 15 to zero.
      for (int i = numBins; i < histogram->numrows; ++i) reinterpret_cast<double *>(histogram->data)[i] = 0.0;
    }
  }
  // Both branches above gave the histogram its own copy, so the window is deleted on success and
  // failure alike. A failed delete is printed and does not change the result.
  kdsc_BinFunctionDelete(window, sub.slot());
  if (sub) Print(fn, 1579, 0, sub.release(), KTXT_T("kdsc_BinFunctionDelete fail"));
  if (!ok) {
    if (made) {
      ksta_HistogramDelete(made, sub.slot());
      if (sub) Print(fn, 1587, 0, sub.release(), KTXT_T("ksta_HistogramDelete fail"));
    }
    // A caller's histogram survives a failure, but its bin function may already have been replaced
    // by the window.
    return nullptr;
  }
  return histogram;
}

}  // namespace

extern "C" {

// Writes into the existing column, or creates a real one if the table has none. An existing
// integer column is accepted too; other types are refused.
BASALT_API void ksta_HistogramWrite(Kdsc_DescriptorTable *table, Ksta_Histogram *histogram, int startRow, int numRows,
                                    Kerr_ErrorReport **err) {
  const T *const fn = KTXT_T("ksta_HistogramWrite");
  kerr_Init(err);
  // Here -1 means as many rows as the table has. With a null table it stays -1 and is rejected
  // below as non-positive.
  if (numRows == -1 && table) numRows = table->rowCount;
  if (startRow < 0) return (void)Fail(err, fn, 1, nullptr, KTXT_T("Invalid starting bin for histogram:  %d"), startRow);
  if (numRows <= 0)
    return (void)Fail(err, fn, 2, nullptr, KTXT_T("Non-positive number of bins requested from histogram:  %d"),
                      numRows);
  if (!histogram) return (void)Fail(err, fn, 5, nullptr, KTXT_T("Could not write histogram data to table"));
  Sub sub;
  const bool exists = kdsc_ColumnExist(table, kHistogram, sub.slot()) == KMSC_TRUE;
  if (sub) return (void)Fail(err, fn, 3, sub.release(), KTXT_T("Could not open histogram column of table"));
  KdscColumn column(exists ? kdsc_ColumnOpen(table, kHistogram, sub.slot())
                           : kdsc_ColumnCreate(table, kHistogram, KDSC_COLUMN_REAL, 0, sub.slot()));
  if (!column.column)
    return (void)Fail(err, fn, exists ? 3 : 4, sub.release(),
                      exists ? KTXT_T("Could not open histogram column of table")
                             : KTXT_T("Could not create histogram column of table"));
  const int type = column.column->dataType;
  if (type == KDSC_COLUMN_INTEGER) {
    const int bins = std::min(numRows, histogram->numrows);
    const double *counts = reinterpret_cast<const double *>(histogram->data);
    for (int i = 0; i < bins; ++i) {
      // The negated test also catches NaN, for which both comparisons are false. It checks the
      // range only: 3000000000 brings the warning, 12.5 does not. One warning is enough, and the
      // write still goes ahead.
      if (!(counts[i] >= -2147483648.0 && counts[i] <= 2147483647.0)) {
        Print(fn, 2055, 1, nullptr, KTXT_T("Histogram column is integer instead of real; some data will be truncated"));
        break;
      }
    }
  } else if (type != KDSC_COLUMN_REAL) {
    Fail(err, fn, 2026, nullptr, KTXT_T("Histogram column, '%s', has the wrong data type!"), kHistogram);
    kdsc_ColumnClose(column.column, sub.slot());
    // Clearing the pointer after an explicit close keeps the wrapper from closing the column a
    // second time.
    column.column = nullptr;
    if (sub) Print(fn, 2029, 0, sub.release(), KTXT_T("kdsc_ColumnClose failed"));
    return;
  }
  kdsc_ColumnWrite(column.column, startRow, numRows, histogram, sub.slot());
  if (sub) Fail(err, fn, 5, sub.release(), KTXT_T("Could not write histogram data to table"));
  // Remembers whether err is still free of a report, so that a failed close does not replace the
  // report of a failed write. The column is closed in both cases.
  const bool written = !(err && *err);
  kdsc_ColumnClose(column.column, sub.slot());
  column.column = nullptr;
  if (sub && written) Fail(err, fn, 6, sub.release(), KTXT_T("Could not close histogram column of table"));
}

// A column that cannot be opened is an error here, unlike in ksta_HistogramReadIfPresent.
BASALT_API Ksta_Histogram *ksta_HistogramRead(Kdsc_DescriptorTable *table, Ksta_Histogram *histogram, int startBin,
                                              int numBins, Kerr_ErrorReport **err) {
  const T *const fn = KTXT_T("ksta_HistogramRead");
  kerr_Init(err);
  Sub sub;
  KdscColumn column(kdsc_ColumnOpen(table, kHistogram, sub.slot()));
  if (!column.column)
    return Fail(err, fn, 1724, sub.release(), KTXT_T("Could not open histogram column of table")), nullptr;
  Ksta_Histogram *got = ReadOpenColumn(column.column, histogram, startBin, numBins, sub.slot());
  // Releasing the read's report first empties sub, so the check after the close sees only the
  // close's own failure. That one is printed, and a histogram already read is still returned.
  if (sub) Fail(err, fn, 1728, sub.release(), KTXT_T("HistogramRead failed"));
  kdsc_ColumnClose(column.column, sub.slot());
  column.column = nullptr;
  if (sub) Print(fn, 1735, 0, sub.release(), KTXT_T("kdsc_ColumnClose fail"));
  return got;
}

// A missing column gives null without a report, so the caller needs err to tell absence from
// failure.
BASALT_API Ksta_Histogram *ksta_HistogramReadIfPresent(Kdsc_DescriptorTable *table, Ksta_Histogram *histogram,
                                                       int startBin, int numBins, Kerr_ErrorReport **err) {
  kerr_Init(err);
  // The frame collects reports from the calls below and turns them into exceptions. They are
  // caught before the end of the function, since its callers expect a report in err.
  KerrException frame("ksta", "ksta_HistogramReadIfPresent");
  KdscColumn column;  // closed on every path
  Ksta_Histogram *got = nullptr;
  try {
    if (!table) frame.Throw(1638, "Invalid input table to read histogram from");
    if (startBin < 0) frame.Throw(1641, "Invalid start bin - start bin must be greater than or equal to 0");
    if (numBins != -1 && numBins < 1) frame.Throw(1644, "Number of bins to read should be greater than 0");
    column.column = kdsc_ColumnOpenIfPresent(table, kHistogram, frame, nullptr);
    frame.Check(1652);
    if (column.column) {
      // The frame stands in for the error slot, so a report left by the read is picked up by the
      // check that follows.
      got = ReadOpenColumn(column.column, histogram, startBin, numBins, frame);
      frame.Check(1662);
    }
  } catch (...) {
    KerrBoundaryCatch(frame, 1664);
  }
  // The chain passes to the caller, or is freed when there is no slot to hold it.
  if (Kerr_ErrorReport *chain = frame.Release()) {
    got = nullptr;
    if (err) *err = chain;
    else kerr_DeleteErrorReportEx(&chain);
  }
  return got;
}

// Returns 0.0 both for a table without the column, which is no error, and for a failed lookup or
// open, which leaves a report.
BASALT_API double ksta_HistogramGetTimeStamp(Kdsc_DescriptorTable *table, Kerr_ErrorReport **err) {
  const T *const fn = KTXT_T("ksta_HistogramGetTimeStamp");
  kerr_Init(err);
  Sub sub;
  const bool exists = kdsc_ColumnExist(table, kHistogram, sub.slot()) == KMSC_TRUE;
  // The report is checked before exists is used, because a failed lookup would otherwise pass for
  // a missing column.
  if (sub) return Fail(err, fn, 1786, sub.release(), KTXT_T("kdsc_ColumnExist failed")), 0.0;
  if (!exists) return 0.0;
  KdscColumn column(kdsc_ColumnOpen(table, kHistogram, sub.slot()));
  if (!column.column) return Fail(err, fn, 1803, sub.release(), KTXT_T("kdsc_ColumnOpen failed")), 0.0;
  const double time = kdsc_ColumnGetTimeStamp(column.column, sub.slot());
  if (sub) Fail(err, fn, 1812, sub.release(), KTXT_T("kdsc_ColumnGetTimeStamp failed"));
  kdsc_ColumnClose(column.column, sub.slot());
  column.column = nullptr;
  if (sub) Print(fn, 1822, 0, sub.release(), KTXT_T("kdsc_ColumnClose failed"));
  // A failed close was only printed, so it does not discard a time stamp that was read.
  return err && *err ? 0.0 : time;
}

}  // extern "C"
