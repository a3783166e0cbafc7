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
  double mean;   /* the sum of the values while accumulating */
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
  Ksta_Covariance *covariance;  /* owned numLayers x numLayers, or NULL (no covariance wanted) */
  Ksta_AllStats **allStats;     /* numLayers accumulators (an entry may be NULL) */
  Kgda_BaseData *excludedValues; /* owned column of values left out of every layer, or NULL */
  double covarianceCount;       /* pixels that entered the covariance sums */
  Kgda_BaseData *layerSums;     /* owned numLayers x 1 f64 table: per layer the sum for the covariance */
  int32_t skipFactorX;          /* 1 at creation; finishing multiplies every */
  int32_t skipFactorY;          /* histogram count by their product */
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

#ifdef __cplusplus
}
#endif

#endif
