/* Statistics records: the per-layer statistics, the histogram and
 * covariance arrays, and the accumulators that the statistics kernels add
 * blocks of pixels into.
 *
 * While an accumulator is being filled, Ksta_Statistics.mean holds the
 * running sum of the values and stddev the running sum of their squares;
 * finishing turns them into the mean and the standard deviation.
 *
 * Records are plain heap records created and freed by paired functions;
 * releasing NULL does nothing. Reports follow kerr.h (slot last, cleared on
 * entry); their source is the function's own name and their number the one
 * listed with it, severity 2 unless called a note (severity 0: printed with
 * kerr_PrintErrorReport and dropped, the function going on). A failed step
 * leaves records as far as they were changed. Records are used by one
 * thread at a time. */
#ifndef BASALT_KSTA_H
#define BASALT_KSTA_H

#include "kahg.h"
#include "kerr.h"
#include "kgda_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The statistics of one layer; the same record is the stored statistics
 * object and the data rescaler's input. */
typedef struct _Ksta_Statistics {
  double minimum;
  double maximum;
  double mean; /* the sum of the values while accumulating */
  double median;
  double mode;
  double stddev; /* the sum of the squares while accumulating */
} Ksta_Statistics;

/* A histogram: numBins x 1 f64 table of counts whose binFunction field owns
 * the histogram's bin function. The rows may exceed the bin function's bin
 * count (never the reverse); loops over the bins run to the bin count. */
typedef Kgda_BaseData Ksta_Histogram;

/* A covariance: an n x n f64 matrix object (column-major). While
 * accumulating, element (i, j), j >= i, holds the sum of products of the
 * values of layers i and j. */
typedef Kgda_BaseData Ksta_Covariance;

/* The accumulator of one layer. */
typedef struct _Ksta_AllStats {
  double count;                /* values accumulated so far */
  Ksta_Statistics *statistics; /* owned; NULL: no scalar statistics wanted */
  Ksta_Histogram *histogram;   /* owned, or NULL */
  Kahg_Histogram *uvHistogram; /* the unique-value histogram in unique-value mode, else NULL */
} Ksta_AllStats;

/* The accumulator of a stack of layers. */
typedef struct _Ksta_AllStatsStack {
  int32_t numLayers;
  Ksta_Covariance *covariance;   /* owned numLayers x numLayers, or NULL (no covariance wanted) */
  Ksta_AllStats **allStats;      /* numLayers accumulators (an entry may be NULL) */
  Kgda_BaseData *excludedValues; /* owned column of values left out of every layer, or NULL */
  double covarianceCount;        /* pixels that entered the covariance sums */
  Kgda_BaseData *layerSums;      /* owned numLayers x 1 f64 table: per layer the sum for the covariance */
  int32_t skipFactorX;           /* 1 at creation; finishing multiplies every */
  int32_t skipFactorY;           /* histogram count by their product */
} Ksta_AllStatsStack;

/* count accumulator stacks. */
typedef struct _Ksta_AllStatsStackArray {
  int32_t count;
  Ksta_AllStatsStack **stacks;
} Ksta_AllStatsStackArray;

/* Returns context; a NULL context is "ksta_Init" 1 "Toolkit has not been
 * initialized". Nothing else is set up. */
BASALT_API void *ksta_Init(void *context, Kerr_ErrorReport **err);

/* ---- Statistics ---- */

/* A new zeroed record, released by ksta_StatisticsDelete; NULL with
 * "ksta_StatisticsCreate" 1 "Insufficient memory". */
BASALT_API Ksta_Statistics *ksta_StatisticsCreate(Kerr_ErrorReport **err);
/* Frees the record; NULL is accepted. */
BASALT_API void ksta_StatisticsDelete(Ksta_Statistics *statistics, Kerr_ErrorReport **err);
/* Copies the six fields into destination (a new record when NULL) and
 * returns it. NULL with "ksta_StatisticsCopy" 275 "No Source Statistics to
 * copy" or 1 "Insufficient memory" (the new record). */
BASALT_API Ksta_Statistics *ksta_StatisticsCopy(const Ksta_Statistics *source, Ksta_Statistics *destination,
                                                Kerr_ErrorReport **err);

/* ---- Covariance ---- */

/* A new zeroed n x n f64 matrix, released by ksta_CovarianceDelete; NULL
 * with "ksta_CovarianceCreate" 1 "Error reported by function
 * kfga_MatrixCreate" (cause attached). */
BASALT_API Ksta_Covariance *ksta_CovarianceCreate(int32_t n, Kerr_ErrorReport **err);
/* Copies source into destination (made with source's row count when NULL)
 * and returns it. NULL on failure with "ksta_CovarianceCopy" 1 "Error
 * reported by function ksta_CovarianceCreate" or 2 "Error reported by
 * function kfga_MatrixCopy" (cause attached; also for a NULL source); a
 * destination made here is then freed again. */
BASALT_API Ksta_Covariance *ksta_CovarianceCopy(Ksta_Covariance *source, Ksta_Covariance *destination,
                                                Kerr_ErrorReport **err);
/* Frees the matrix; NULL is accepted. */
BASALT_API void ksta_CovarianceDestroy(Ksta_Covariance *covariance);
/* Clears the slot, then ksta_CovarianceDestroy. */
BASALT_API void ksta_CovarianceDelete(Ksta_Covariance *covariance, Kerr_ErrorReport **err);

/* ---- Histograms ---- */

/* A new zeroed histogram of numBins rows, released by ksta_HistogramDelete.
 * It owns a copy of binFunction; with one whose bin count exceeds numBins,
 * the rows are raised to that count and the warning 1259 "Number of bins
 * adjusted to match passed in bin function" is printed (not returned).
 * Without one it owns a new "Direct" bin function of numBins bins from 0.
 * NULL with "ksta_HistogramCreate" 1270 "kdsc_BinFunctionCopy failed", 1281
 * "kdsc_BinFunctionCreateDirect failed" or 1291 "Error reported by function
 * kgda_TableCreate" (cause attached); nothing made is left behind. */
BASALT_API Ksta_Histogram *ksta_HistogramCreate(int32_t numBins, struct Kdsc_BinFunction *binFunction,
                                                Kerr_ErrorReport **err);
/* Gives the histogram a copy of binFunction, first growing its rows to the
 * new bin count when it has fewer; the counts are not touched. Reports
 * "ksta_HistogramBinFunctionReplace" 1454 "Bad args" (a NULL argument), 1460
 * "kgda_TableReallocate fail", 1467 "kdsc_BinFunctionCopy fail" (the old
 * bin function stays); a failure to delete the old one is the note 1474. */
BASALT_API void ksta_HistogramBinFunctionReplace(Ksta_Histogram *histogram, struct Kdsc_BinFunction *binFunction,
                                                 Kerr_ErrorReport **err);
/* Copies source into destination and returns the destination: the
 * destination takes source's bin function (growing as above; a new
 * histogram when NULL), then the counts of the first min(source bins,
 * destination bins) bins are copied; rows past them stay. A NULL source
 * deletes the destination and returns NULL. On failure the destination it
 * has (NULL when none could be made) with "ksta_HistogramCopy" 1373 "Error
 * reported by function ksta_HistogramCreate" or 1386
 * "ksta_HistogramBinFunctionReplace fail". */
BASALT_API Ksta_Histogram *ksta_HistogramCopy(Ksta_Histogram *source, Ksta_Histogram *destination,
                                              Kerr_ErrorReport **err);
/* Deletes the bin function and the table; failures are the notes 2412 and
 * 2418. NULL is accepted. */
BASALT_API void ksta_HistogramDelete(Ksta_Histogram *histogram, Kerr_ErrorReport **err);
/* Adds every source bin's count to the destination bin that holds exactly
 * its values (kdsc_BinFunctionTranslate; pixelType is the type of the data
 * the bins stand for); bins without one are skipped. "ksta_HistogramTranslate"
 * 4596 "kdsc_BinFunctionTranslate failed" (also for a NULL histogram or
 * bin function). */
BASALT_API void ksta_HistogramTranslate(Ksta_Histogram *source, Ksta_Histogram *destination, Kgda_PixelType pixelType,
                                        Kerr_ErrorReport **err);

/* ---- One layer's accumulator ---- */

/* A new accumulator with count 0, new statistics and, when numBins is not
 * 0, a histogram (ksta_HistogramCreate(numBins, binFunction)); released by
 * ksta_AllStatsDelete. NULL with "ksta_AllStatsCreate" 1 "Error reported by
 * function ksta_StatisticsCreate", 2 "... ksta_HistogramCreate", 3 "...
 * ksta_AllStatsInit", 4 "Insufficient memory" (the record). */
BASALT_API Ksta_AllStats *ksta_AllStatsCreate(int32_t numBins, struct Kdsc_BinFunction *binFunction,
                                              Kerr_ErrorReport **err);
/* Copies statistics, histogram and count into destination (a new
 * accumulator without histogram when NULL) and returns it; a source without
 * statistics or histogram leaves the destination's. NULL with
 * "ksta_AllStatsCopy" 1 (creation), 3666 "Can't do this yet" (a source in
 * unique-value mode), 2 "Error reported by function ksta_StatisticsCopy"
 * (also for a NULL source), 3 "... ksta_HistogramCopy"; a destination made
 * here is freed again. */
BASALT_API Ksta_AllStats *ksta_AllStatsCopy(Ksta_AllStats *source, Ksta_AllStats *destination, Kerr_ErrorReport **err);
/* count, the six statistics and every histogram count to 0; the
 * unique-value histogram is not touched. NULL is accepted. */
BASALT_API void ksta_AllStatsInit(Ksta_AllStats *allStats, Kerr_ErrorReport **err);
/* 1 when allStats is not NULL and has a histogram or a unique-value
 * histogram, else 0. */
BASALT_API int ksta_AllStatsHasHistogram(const Ksta_AllStats *allStats);
/* Frees the unique-value histogram, the statistics, the histogram and the
 * record; NULL is accepted. */
BASALT_API void ksta_AllStatsDelete(Ksta_AllStats *allStats, Kerr_ErrorReport **err);

/* ---- A stack's accumulator ---- */

/* numLayers accumulators (ksta_AllStatsCreate(numBins, binFunction)), a
 * numLayers x numLayers covariance, numLayers layer sums, no excluded
 * values, skip factors 1 and 1; released by ksta_AllStatsStackDelete. NULL
 * with "ksta_AllStatsStackCreate" 1 "Error reported by function
 * kfga_MatrixCreate", 2 "... ksta_AllStatsCreate", 3 "... kgda_TableCreate",
 * 5 "Insufficient memory" (the record); nothing made is left behind. */
BASALT_API Ksta_AllStatsStack *ksta_AllStatsStackCreate(int32_t numLayers, int32_t numBins,
                                                        struct Kdsc_BinFunction *binFunction, Kerr_ErrorReport **err);
/* Copies every part of source into destination (a new stack without
 * histograms when NULL) and returns it; a covariance or excluded values
 * that source lacks are removed. NULL without a report for a NULL source
 * or a destination of another layer count; NULL with
 * "ksta_AllStatsStackCopy" 1 "Error reported by function
 * ksta_AllStatsStackCreate", 2 "... kfga_MatrixCopy", 3 "...
 * ksta_AllStatsCopy", 4 or 5 "... kgda_TableCopy"; a destination made here
 * is freed again. */
BASALT_API Ksta_AllStatsStack *ksta_AllStatsStackCopy(Ksta_AllStatsStack *source, Ksta_AllStatsStack *destination,
                                                      Kerr_ErrorReport **err);
/* covarianceCount 0; with a covariance, its elements and the layer sums 0;
 * every accumulator as ksta_AllStatsInit. NULL is accepted. */
BASALT_API void ksta_AllStatsStackInit(Ksta_AllStatsStack *stack, Kerr_ErrorReport **err);
/* Deletes the accumulators, the covariance, the excluded values, the layer
 * sums and the record, stopping at the first failure ("ksta_AllStatsStackDelete"
 * 1 to 4). NULL is accepted. */
BASALT_API void ksta_AllStatsStackDelete(Ksta_AllStatsStack *stack, Kerr_ErrorReport **err);

/* ---- Arrays of stacks ---- */

/* count stacks of ksta_AllStatsStackCreate(numLayers, numBins, binFunction);
 * released by ksta_AllStatsStackArrayDelete. NULL with
 * "ksta_AllStatsStackArrayCreate" 1 "Error reported by function
 * ksta_AllStatsStackCreate" or 2 "Insufficient memory"; what was made is
 * freed. */
BASALT_API Ksta_AllStatsStackArray *ksta_AllStatsStackArrayCreate(int32_t count, int32_t numLayers, int32_t numBins,
                                                                  struct Kdsc_BinFunction *binFunction,
                                                                  Kerr_ErrorReport **err);
/* Deletes every stack (one that cannot be released is abandoned), the
 * array and the record. NULL is accepted. */
BASALT_API void ksta_AllStatsStackArrayDelete(Ksta_AllStatsStackArray *array, Kerr_ErrorReport **err);
/* Only the record and an array of count NULL stack pointers; NULL with
 * "ksta_AllStatsStackArrayStructureCreate" 1 "Insufficient memory". */
BASALT_API Ksta_AllStatsStackArray *ksta_AllStatsStackArrayStructureCreate(int32_t count, Kerr_ErrorReport **err);
/* Frees only the record and the array. */
BASALT_API void ksta_AllStatsStackArrayStructureDelete(Ksta_AllStatsStackArray *array, Kerr_ErrorReport **err);

#ifdef __cplusplus
}
#endif

#endif
