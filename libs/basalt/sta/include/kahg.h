/* Sparse value histograms: how often each distinct value occurs in typed
 * arrays of any numeric pixel type, without binning. The statistics use them
 * to collect the unique values of a layer, with a cap on the number of
 * distinct values after which they give up.
 *
 * Storage. Values of 1- and 2-byte pixel types (u1 .. s8, u16, s16) are
 * counted in a direct table of 256 or 65536 unsigned 32-bit counts indexed by
 * the value's bits read as an unsigned number. Wider values are counted in a
 * khsh hash table keyed by the value's raw bytes, so values are told apart
 * by their bit patterns: +0.0 and -0.0, or NaNs with different payloads, are
 * different values.
 *
 * Results. The distinct values and their counts come out as two one-column
 * tables, sorted: real values ascending with NaN before every number; complex
 * values (which come out as c128) ascending by re^2 + im^2, equal magnitudes
 * by quadrant class (see kahg_HistogramConvertToValuesAndCounts).
 *
 * Reports follow kerr.h (slot last, cleared on entry, severity 2 unless
 * said). The khsh calls run inside the process-wide thread-unsafe section;
 * a histogram is used by one thread at a time. */
#ifndef BASALT_KAHG_H
#define BASALT_KAHG_H

#include "kerr.h"
#include "kgda_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A sparse value histogram, made by kahg_HistogramCreate and freed by
 * kahg_HistogramDestroy. Callers read total, unique and pixelType; the other
 * fields belong to the kahg functions. */
typedef struct _Kahg_Histogram {
  uint32_t total;           /* values counted so far */
  uint32_t unique;          /* distinct values counted so far */
  double maxUnique;         /* cap on unique: a new value is refused once unique equals it */
  Kgda_PixelType pixelType; /* type of the values, u1 .. c128 */
  int16_t bytesPerValue;    /* 1, 2, 4, 8 or 16 */
  uint32_t *counts;         /* the direct table (bytesPerValue 1 or 2), else NULL */
  int32_t hashTable;        /* the khsh table id (bytesPerValue 4 or more), else 0 */
  double *sorted;           /* cache of the sorted entries, NULL until built;
                               dropped by every accumulation */
} Kahg_Histogram;

/* A new empty histogram for values of pixelType (u1 .. c128), released by
 * kahg_HistogramDestroy. valueCount, the number of values the caller expects,
 * only sizes the hash table (at most 8192 buckets at first); maxUnique caps
 * the number of distinct values (a cap that is not a whole number never
 * triggers). NULL on failure with a report "kahg_HistogramCreate":
 * 72 "Invalid data type for histogram", 75 "Insufficient memory" (the record),
 * 83 "Not implemented yet" (valueCount above 4294967295), 101 "Insufficient
 * memory" (the direct table), 122 "khsh_TableCreate failed" (cause
 * attached). */
BASALT_API Kahg_Histogram *kahg_HistogramCreate(double valueCount, Kgda_PixelType pixelType, double maxUnique,
                                                Kerr_ErrorReport **err);

/* Frees *histogram and sets it to NULL; a NULL address or pointer is
 * ignored. A failure to delete the hash table is printed as the note 147
 * "khsh_TableDelete failed" of "kahg_HistogramDestroy" and dropped. */
BASALT_API void kahg_HistogramDestroy(Kahg_Histogram **histogram);

/* Counts every element of data (of the histogram's pixel type) whose mask
 * byte is nonzero; mask, when given, is a one-byte-per-element array with at
 * least data's rows and columns, element (r, c) over data's element (r, c).
 * Elements are visited in data's storage order (row by row; column by column
 * for matrix objects). Once unique has reached maxUnique the first new value
 * stops the call: it and the elements after it are not counted.
 * Returns the number of elements not taken (0 when all were), or -1 on an
 * argument error: NULL data (no report), or a report
 * "kahg_HistogramAccumulateValues" 476 "Args" (NULL histogram, or a mask
 * smaller than data or not one byte per element) or 483 "Not implemented
 * yet" (data of another pixel type). A hash table failure ends the walk with
 * the count still left and a report "HistogramAccumulateValues" 251
 * "khsh_KeyHash failed" or 265 "khsh_KeyUnHash failed" (masked:
 * "HistogramAccumulateMaskedValues" 420 or 434); the values counted so far
 * stay counted. */
BASALT_API int32_t kahg_HistogramAccumulateValues(Kahg_Histogram *histogram, const Kgda_BaseData *data,
                                                  const Kgda_BaseData *mask, Kerr_ErrorReport **err);

/* Hands out the distinct values in sorted order and their counts as two new
 * unique x 1 table objects (kgda_BaseDataCreate), owned by the caller and
 * freed with kgda_BaseDataDelete: *values is f64 for real pixel types and
 * c128 for c64 and c128 histograms; *counts is f64.
 * Order: real values ascending, a NaN before every number. Complex values
 * ascending by re^2 + im^2; equal magnitudes by quadrant class, the higher
 * class first (1: re > 0 and im >= 0, 2: re <= 0 and im > 0, 3: re < 0 and
 * im <= 0, 4: re >= 0 and im < 0, 5: anything else, including 0 and values
 * with a NaN part), ascending real part within classes 1 and 2, descending
 * within 3 and 4; values with a NaN part come first.
 * On failure both pointers are left NULL with a report
 * "kahg_HistogramConvertToValuesAndCounts": 562 "Args" (a NULL argument),
 * 565 "histogramArrayCreate failed" (cause attached; its root is
 * "histogramArrayCreate" 746 "No unique values" for an empty histogram),
 * 573 / 577 (complex) or 593 / 597 "kgda_TableCreate failed". */
BASALT_API void kahg_HistogramConvertToValuesAndCounts(Kahg_Histogram *histogram, Kgda_BaseData **values,
                                                       Kgda_BaseData **counts, Kerr_ErrorReport **err);

/* Prints "%lu total / %lu unique\n", then one line per distinct value in the
 * order above, "%g: %g\n" (value, count) or "(%g,%g): %g\n" (real,
 * imaginary, count), to standard output through kfio_Printf. NULL prints
 * nothing; a failure to sort is printed as the report 902
 * "histogramArrayCreate failed" of "kahg_HistogramPrint" and dropped. */
BASALT_API void kahg_HistogramPrint(Kahg_Histogram *histogram);

#ifdef __cplusplus
}
#endif

#endif
