/* Block accumulation kernels: add one block of pixels (a pixel rectangle)
 * to a layer's running statistics, a stack's running covariance sums or a
 * histogram's counts, with and without an area-of-interest mask.
 *
 * A block is walked row by row whatever its object type: numrows rows of
 * numcolumns elements, row k at dataStart + k * pitch. A mask (one byte per
 * element, at least as large as the block) is read in the same rows through
 * its own pitch; a nonzero byte lets the element in. The value of an element
 * is the element itself (unsigned for u1 .. u8, u16, u32; signed for s8, s16,
 * s32), and for c64 / c128 its magnitude sqrt(re^2 + im^2) in long double.
 * u1, u2 and u4 elements take one byte each.
 *
 * No kernel changes the block or the mask. Kernel tables are constant and
 * indexed by the block's Kgda_PixelType (the covariance tables by layer 0's);
 * u1, u2, u4 and u8 share one member, string has none (NULL).
 *
 * Statistics (Ksta_AllStats): while accumulating, the statistics record's
 * mean holds the running sum and stddev the running sum of squares. Sums run
 * in long double from the stored values and are stored back once per block.
 * An accumulator without a statistics record is left alone.
 *   - Unmasked: when count is 0 both extremes start from the block's first
 *     element, otherwise from the stored ones; count grows by numrows x
 *     numcolumns.
 *   - Masked: when count is 0 both extremes start from the first element let
 *     in (none: nothing changes); count grows by 1 per element let in.
 *   - For every element v taken: the maximum becomes v unless v < maximum,
 *     the minimum becomes v unless v > minimum (so a NaN element becomes both
 *     extremes and the next element replaces a NaN extreme); NaN values reach
 *     the sums.
 *
 * Covariance (Ksta_AllStatsStack, a block stack of numlayers equal layers):
 * for every pair i <= j the products of layers i and j are added to
 * covariance element (i, j) (column-major: dataStart + j * pitch + i * 8),
 * and for j = i the values of layer i to layerSums[i]; the lower triangle is
 * not touched. covarianceCount grows by the elements of layer 0 (unmasked)
 * or the nonzero mask bytes over layer 0's rows and columns (masked). The
 * masked real members (u1 .. f64) then set each layer's accumulator: count =
 * covarianceCount, mean = layerSums[i], stddev = element (i, i); the masked
 * complex members set only stddev. Every accumulator and statistics record of
 * the stack must exist (masked form).
 *
 * Histograms (Ksta_Histogram with its bin function bf; N = bf's bin count,
 * or the rows without bf): every element taken is counted in one bin 0 ..
 * N - 1; a bin outside goes to bin 0 or N - 1. The histogram rows are
 * chosen by kdsc_BinFunctionType(bf), -1 .. 3: row 0 (Direct) holds the
 * direct members for u1 .. u8, s8, u16 and s16; the other rows, and row 0
 * for the other types, hold the generic members.
 *   - Unmasked, generic: u8 .. f64 blocks with a bin function are counted by
 *     their bins; u1, u2 and u4 values, complex magnitudes, and any value
 *     without a bin function (or one that cannot be read) are used as bin
 *     numbers, truncated toward zero (NaN: bin 0).
 *   - Masked, generic: every element let in is counted by its bin under bf
 *     (without a usable bf: bin 0).
 *   - Direct members without a bin function count value - lowest (0 for u1
 *     .. u8 and u16, -128 for s8, -32768 for s16); with one, as the generic
 *     members of their form.
 * Counts are f64 and grow by 1 per element (blocks of equal values may add
 * their number at once where that gives the same double).
 *
 * Every kernel sets *err to NULL (when err is given) and never fails. An
 * accumulator or histogram must not be given to two kernels at once. */
#ifndef BASALT_KSTA_RECT_H
#define BASALT_KSTA_RECT_H

#include "kerr.h"
#include "kgda_kernel_types.h"
#include "kgda_types.h"
#include "ksta.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Rows of the histogram tables, by bin-function type -1 .. 3. */
#define KSTA_HISTOGRAM_ROWS 5

/* ---- Without a mask ---- */

typedef void (*Ksta_RectAccumStatsFunction)(Ksta_AllStats *allStats, const Kgda_BaseData *block,
                                            Kerr_ErrorReport **err);
typedef void (*Ksta_RectAccumCovarianceFunction)(Ksta_AllStatsStack *allStatsStack, const Kgda_BaseDataStack *blocks,
                                                 Kerr_ErrorReport **err);
typedef void (*Ksta_RectAccumHistogramFunction)(Ksta_Histogram *histogram, const Kgda_BaseData *block,
                                                Kerr_ErrorReport **err);

BASALT_API const Ksta_RectAccumStatsFunction *kmsc_AddressOf_ksta_FeatureRectAccumStats(void);
BASALT_API const Ksta_RectAccumCovarianceFunction *kmsc_AddressOf_ksta_FeatureRectAccumCovariance(void);
/* The address of a variable that points at row 0 of five rows of 14
 * members, so that (*result)[type][pixelType] is the kernel for any
 * bin-function type -1 .. 3. */
BASALT_API const Ksta_RectAccumHistogramFunction *const *const *kmsc_AddressOf_ksta_FeatureRectAccumHistogram(void);

/* ---- With an area-of-interest mask ---- */

typedef void (*Ksta_AoiFeatRectAccumStatsFunction)(Ksta_AllStats *allStats, const Kgda_BaseData *block,
                                                   const Kgda_BaseData *mask, Kerr_ErrorReport **err);
typedef void (*Ksta_AoiFeatRectAccumCovarianceFunction)(Ksta_AllStatsStack *allStatsStack,
                                                        const Kgda_BaseDataStack *blocks, const Kgda_BaseData *mask,
                                                        Kerr_ErrorReport **err);
typedef void (*Ksta_AoiFeatRectAccumHistogramFunction)(Ksta_Histogram *histogram, const Kgda_BaseData *block,
                                                       const Kgda_BaseData *mask, Kerr_ErrorReport **err);

BASALT_API const Ksta_AoiFeatRectAccumStatsFunction *kmsc_AddressOf_ksta_AoiFeatRectAccumStats(void);
BASALT_API const Ksta_AoiFeatRectAccumCovarianceFunction *kmsc_AddressOf_ksta_AoiFeatRectAccumCovariance(void);
BASALT_API const Ksta_AoiFeatRectAccumHistogramFunction *const *const *kmsc_AddressOf_ksta_AoiFeatRectAccumHistogram(
    void);

#ifdef __cplusplus
}
#endif

#endif
