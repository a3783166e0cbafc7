/* Histograms kept in the "Histogram" column (real) of a layer's descriptor
 * table: one count per row (bin). Reports follow ksta.h (source the
 * function's name, severity 2 unless called a note: printed and dropped). */
#ifndef BASALT_KSTA_HISTOGRAM_COLUMN_H
#define BASALT_KSTA_HISTOGRAM_COLUMN_H

#include "kdsc_table.h"
#include "ksta.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Rows startRow .. startRow + numRows - 1 (numRows -1: the table's row
 * count) from the histogram's counts; the column is created when missing.
 * An integer column takes the counts with the warning 2055 printed when one
 * does not fit; a column of another type refuses the write (2026). */
BASALT_API void ksta_HistogramWrite(Kdsc_DescriptorTable *table, Ksta_Histogram *histogram, int startRow, int numRows,
                                    Kerr_ErrorReport **err);
/* The counts of bins startBin .. of the table's bin function (numBins -1 or
 * too many: up to its last bin) into the given f64 histogram or a new one;
 * the histogram takes the table's bin function narrowed to that window.
 * NULL on failure (a given histogram stays the caller's). */
BASALT_API Ksta_Histogram *ksta_HistogramRead(Kdsc_DescriptorTable *table, Ksta_Histogram *histogram, int startBin,
                                              int numBins, Kerr_ErrorReport **err);
/* As ksta_HistogramRead, but a table without the column gives NULL without
 * a report. Failures come back as "ksta_HistogramReadIfPresent" 1664
 * "ksta_HistogramReadIfPresent failed" over the report of the step: 1638 a
 * NULL table, 1641 a negative start bin, 1644 a bin count other than -1
 * below 1, 1652 the column's opening, 1662 the read. */
BASALT_API Ksta_Histogram *ksta_HistogramReadIfPresent(Kdsc_DescriptorTable *table, Ksta_Histogram *histogram,
                                                       int startBin, int numBins, Kerr_ErrorReport **err);
/* The "Histogram" column's time stamp; 0 without the column. */
BASALT_API double ksta_HistogramGetTimeStamp(Kdsc_DescriptorTable *table, Kerr_ErrorReport **err);

#ifdef __cplusplus
}
#endif

#endif
