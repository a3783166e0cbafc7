/* Statistics accumulation: a host creates an accumulator stack (ksta.h),
 * initialises it (ksta_AllStatsStackInit), optionally switches layers into
 * unique-value mode, hands it one block of pixels after the other
 * (ksta_AllStatsAccumulate), ends the unique-value mode of layers still in
 * it (ksta_AllStatsUVHistogramEnd) and finishes it
 * (ksta_AllStatsStackFinish). Finishing turns the running sums into the
 * mean and the standard deviation and takes the median and the mode from
 * the histogram's bins; finishing twice applies the formulas twice, so
 * callers reinitialise before reuse.
 *
 * A block is a stack of layers of one size (Kgda_BaseDataStack), optionally
 * with a mask stack of u8 masks: one mask for every layer, or a single mask
 * shared by all layers.
 *
 * Reports follow kerr.h (slot last, cleared on entry), severity 2, with the
 * function's own name as source unless said otherwise. A failed step leaves
 * the records as far as they were changed. The excluded-value masks and the
 * block accumulation throw KerrException (an invalid pixel type, a failed
 * block copy or excluded-value conversion); such exceptions pass through
 * ksta_AllStatsAccumulate to its caller. Records are used by one thread at
 * a time. */
#ifndef BASALT_KSTA_ACCUMULATE_H
#define BASALT_KSTA_ACCUMULATE_H

#include "kerr.h"
#include "kgda_kernel_types.h"
#include "kgda_types.h"
#include "ksta.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Unique-value mode ---- */

/* Switches the accumulator into unique-value mode: a new sparse histogram
 * (kahg_HistogramCreate(sizeHint, pixelType, maxUniqueValues)) collects the
 * distinct values of the layer and their counts instead of the sums. An
 * accumulator already in the mode is left unchanged. Reports 4246 "Args"
 * (NULL accumulator), 4252 "kahg_HistogramCreate failed" (cause attached). */
BASALT_API void ksta_AllStatsUVHistogramBegin(Ksta_AllStats *allStats, double sizeHint, Kgda_PixelType pixelType,
                                              double maxUniqueValues, Kerr_ErrorReport **report);

/* Adds one block of one layer (its elements whose mask byte is not 0) to
 * the distinct values. When the block brings more distinct values than
 * allowed, the mode ends at once (ksta_AllStatsUVHistogramEnd without
 * excluded values): the values counted so far are folded in, the rest of
 * the block goes through ksta_AoiFeatRasterAccumStats (and, when the
 * accumulator has a histogram, through the raster histogram accumulation),
 * and an accumulator that had no histogram has none afterwards. Reports
 * 4278 "kahg_HistogramAccumulateValues failed", 4294
 * "ksta_AllStatsUVHistogramEnd failed", 4309 / 4318 / 4334 / 4344
 * "kgda_BaseDataDerived failed", 4323 / 4349
 * "krga_AoiFeatRasterAccumStats failed" (causes attached). */
BASALT_API void ksta_AllStatsUVHistogramAccumulate(Ksta_AllStats *allStats, Kgda_BaseData *layer, Kgda_BaseData *mask,
                                                   Kerr_ErrorReport **report);

/* Ends the mode and folds the distinct values, in ascending order, into the
 * accumulator: each value v (complex: its magnitude) with its count k that
 * no excluded value equals (complex excluded values compare part by part
 * with the complex value) adds k to count, v * k to the sum and v * v * k
 * to the sum of squares; the extremes of an empty accumulator become the
 * first and the last value kept (NaN when none is kept), those of another
 * one are widened by them. When the accumulator has a histogram, a copy of
 * it gains k in the bin of every value kept; otherwise the counts become a
 * histogram of one bin per distinct value over a "Unique Value" bin
 * function. Nothing to do without the mode. Reports 4380 "Args" (NULL
 * accumulator or no statistics), 4387
 * "kahg_HistogramConvertToValuesAndCounts failed", 4398
 * "ksta_HistogramCopy failed", 4413 / 4420 "kgda_TableCreate failed",
 * 4487 "kdsc_BinFunctionApply failed", 4498
 * "kdsc_BinFunctionCreateFromTitle failed" (causes attached); a failed end
 * leaves the accumulator unchanged, still in the mode. */
BASALT_API void ksta_AllStatsUVHistogramEnd(Ksta_AllStats *allStats, Kgda_BaseData *excludedValues,
                                            Kerr_ErrorReport **report);

/* ---- Accumulation and finishing ---- */

/* Adds one block: for every layer i in order, its mask (none without a mask
 * stack, mask 0 when the mask stack has one layer, else mask i; none when
 * the mask stack has no layer i) first loses the pixels equal to one of the
 * stack's excludedValues (only while i is below the number of masks, so a
 * single shared mask is tested against the values of layer 0 only); then
 * an accumulator with statistics adds the layer to its distinct values (in
 * unique-value mode) or to its sums and extremes, and an accumulator with a
 * histogram (not in unique-value mode) adds it to its bins. With a
 * covariance matrix the block's covariance sums follow
 * (ksta_AoiFeatRasterAccumCovariance); with masks they take only the pixels
 * every mask lets in, and they then set each layer's count, sum and sum of
 * squares to the covariance pass's (the extremes stay the layers' own).
 * Reports 1 "Ksta_AllStatsStack structure and Kimg_PixelRectStack have
 * different numbers of layers (%d vs. %d)" (nothing accumulated), 2 "Values
 * are to be excluded from the statistics computation, but no mask is
 * available" (earlier layers stay accumulated), 4729
 * "ksta_AllStatsUVHistogramAccumulate failed", 6 "Error reported by
 * function krga_AoiFeatRasterAccumCovariance" (causes attached); 3 "Args"
 * for a NULL stack, block stack or layer. */
BASALT_API void ksta_AllStatsAccumulate(Ksta_AllStatsStack *stack, Kgda_BaseDataStack *pixelRectStack,
                                        Kerr_ErrorReport **report);

/* Finishes one accumulator: with n = count, S the sum and Q the sum of
 * squares, mean = S / n and stddev = sqrt((Q - n * mean^2) / (n - 1)) (0
 * for n == 1, the radicand never below 0; mean and stddev 0 for n <= 0 or
 * NaN); the extremes stay. With a histogram the median is the mean of the
 * values of the bins holding ranks ceil(n / 2) and ceil((n + 1) / 2) and the
 * mode the value of the fullest bin (the lower one of a tie), a bin's value
 * being its low edge under the bin function; without one both are 0. An
 * accumulator without statistics is left alone. Reports 1 "Pointer to
 * Ksta_AllStats structure is NULL", 3751 "uvHistogram must be terminated",
 * 3 / 4 "Error reported by function kgda_TableCreate", 5 "Error reported by
 * function kgda_SaoFromBinToDataFunc" (causes attached). */
BASALT_API void ksta_AllStatsFinish(Ksta_AllStats *allStats, Kerr_ErrorReport **report);

/* Finishes every accumulator (a NULL one is skipped), then multiplies every
 * histogram count by skipFactorX * skipFactorY, and, with a covariance,
 * turns the sums into the covariance matrix: with N = covarianceCount the
 * layer sums become means m (N not 0), C(i, j) = (C(i, j) / N - m(i) m(j))
 * N / (N - 1) for N > 1 (else 0), a diagonal element that is exactly 0 the
 * square of the layer's stddev, and the lower triangle a copy of the upper
 * one. Reports 1 "Pointer to Ksta_AllStatsStack structure is NULL", 2
 * "Ksta_AllStatsStack has no layers", 3 "Error reported by function
 * ksta_AllStatsFinish" (cause attached), 4 "Cannot compute covariance
 * matrix because scalar statistics are missing for at least one layer of
 * the layer stack". */
BASALT_API void ksta_AllStatsStackFinish(Ksta_AllStatsStack *stack, Kerr_ErrorReport **report);

#ifdef __cplusplus
}
#endif

#endif
