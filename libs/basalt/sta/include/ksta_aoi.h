/* Area-of-interest statistics: the entry points to the feature and block
 * kernels (ksta_feature.h, ksta_rect.h), the bin function that fits a
 * source, and the histogram of a source.
 *
 * A mask is NULL (every pixel) or a u8 base data of one byte per element,
 * read in step with the source as the kernels describe; a nonzero byte lets
 * the pixel in. Each function picks the masked or the unmasked kernel table
 * by whether a mask is given and indexes it with the source's pixel type.
 * Results are written through their dataStart with the types the kernels
 * give (ksta_feature.h); they are added to or compared with, never reset.
 *
 * No function changes the source's pixels. Every function takes the report
 * slot last and sets it to NULL first; reports carry the function's own name
 * unless said otherwise, severity 2. A source of pixel type string (or of no
 * valid type) is refused with number 5 "No statistics of string values" and
 * nothing is changed. Functions keep no state; a result, count, histogram or
 * accumulator must not be used by two calls at once. */
#ifndef BASALT_KSTA_AOI_H
#define BASALT_KSTA_AOI_H

#include "kerr.h"
#include "kgda_kernel_types.h"
#include "kgda_types.h"
#include "ksta.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Sums and extremes ---- */

/* Adds the (masked) elements into sum; *count becomes the number added
 * (numrows x numcolumns without a mask). */
BASALT_API void ksta_AoiFeatTotal(Kgda_BaseData *source, Kgda_BaseData *sum, Kgda_BaseData *mask, double *count,
                                  Kerr_ErrorReport **report);
/* Update the seeded extremes. */
BASALT_API void ksta_AoiFeatMax(Kgda_BaseData *source, Kgda_BaseData *max, Kgda_BaseData *mask,
                                Kerr_ErrorReport **report);
BASALT_API void ksta_AoiFeatMin(Kgda_BaseData *source, Kgda_BaseData *min, Kgda_BaseData *mask,
                                Kerr_ErrorReport **report);
BASALT_API void ksta_AoiFeatMaxMin(Kgda_BaseData *source, Kgda_BaseData *max, Kgda_BaseData *min, Kgda_BaseData *mask,
                                   Kerr_ErrorReport **report);
/* Adds the squares and the values; *count as for the total. */
BASALT_API void ksta_AoiFeatSdeviation(Kgda_BaseData *source, Kgda_BaseData *sumOfSquares, Kgda_BaseData *sum,
                                       Kgda_BaseData *mask, double *count, Kerr_ErrorReport **report);

/* ---- Counting summaries ---- */

/* The number of distinct values, the least frequent value, the most
 * frequent value or the median of the (masked) source, into result's first
 * element. Without a histogram, a source of fewer than 100 elements (over
 * the whole source) whose type has a direct kernel is counted directly
 * (result: int32 for the diversity, else the source's type); otherwise a
 * histogram of the source (ksta_AoiFeatObjectHistogram) is built, or the
 * caller's histogram refilled and kept, and the result is taken from it
 * through the f64 converter of result's type: the number of nonempty bins,
 * the low edge of the least filled nonempty bin, of the fullest bin, or of
 * the bin holding the element at position n / 2 (from 0) of the n sorted
 * values let in. Reports: 1 (cause: the direct kernel's report, e.g. no work
 * space or no elements), 2 (cause: the histogram could not be built; nothing
 * is written). A failure to delete the function's own histogram is printed
 * as the note 4064 / 4104 / 4145 / 4186 "HistogramDelete fail". report may be
 * NULL (reports are then dropped). */
BASALT_API void ksta_AoiFeatDiversity(Kgda_BaseData *source, Kgda_BaseData *result, Ksta_Histogram *histogram,
                                      Kgda_BaseData *mask, Kerr_ErrorReport **report);
BASALT_API void ksta_AoiFeatMinority(Kgda_BaseData *source, Kgda_BaseData *result, Ksta_Histogram *histogram,
                                     Kgda_BaseData *mask, Kerr_ErrorReport **report);
BASALT_API void ksta_AoiFeatMajority(Kgda_BaseData *source, Kgda_BaseData *result, Ksta_Histogram *histogram,
                                     Kgda_BaseData *mask, Kerr_ErrorReport **report);
BASALT_API void ksta_AoiFeatMedian(Kgda_BaseData *source, Kgda_BaseData *result, Ksta_Histogram *histogram,
                                   Kgda_BaseData *mask, Kerr_ErrorReport **report);

/* ---- Blocks ---- */

/* Adds one block to an accumulator's count, sums and extremes. */
BASALT_API void ksta_AoiFeatRasterAccumStats(Ksta_AllStats *allStats, Kgda_BaseData *pixelRect, Kgda_BaseData *mask,
                                             Kerr_ErrorReport **report);
/* Adds one block to a histogram with the row of its bin function's type;
 * returns histogram. A NULL histogram is number 1 "NULL histogram". */
BASALT_API Ksta_Histogram *ksta_AoiFeatRasterAccumHistogram(Ksta_Histogram *histogram, Kgda_BaseData *pixelRect,
                                                            Kgda_BaseData *mask, Kerr_ErrorReport **report);
/* Adds one block of every layer to the covariance sums. The stack's mask
 * stack: none (or a NULL first mask) takes every pixel; one mask serves all
 * layers; with several, a pixel is taken only where every mask lets it in
 * (a first mask of no rows or columns adds nothing). Reports, nothing added:
 * 1 "Error from kgda_BaseDataCreate!", 1 "Error from kgda_BaseDataCopy!",
 * 1 "Error from kaoi_MaskOperation!" (causes attached). */
BASALT_API void ksta_AoiFeatRasterAccumCovariance(Ksta_AllStatsStack *allStatsStack, Kgda_BaseDataStack *pixelRectStack,
                                                  Kerr_ErrorReport **report);

/* ---- Bin functions and object histograms ---- */

/* (source, binFunction or NULL, mask, err) -> bin function; indexed by the
 * source's pixel type, u1 .. u8 sharing one member, string NULL.
 *   - A given bin function whose limits type is not 1 is returned as it is.
 *   - Limits type 1: its bin count n over the (masked) source's least and
 *     greatest value (the first element takes part either way; complex: the
 *     magnitude): Direct from the least value, Linear or Logarithmic between
 *     them; a new bin function of the caller. Another kind is the report
 *     "This doesn't work" and the given one is returned.
 *   - None given: u1 .. u8 and s8 get Direct over every value of the type;
 *     the others get Direct from the least value with one bin per integer
 *     when that is at most 65536 bins, else (and always for f32 .. c128)
 *     256 Linear bins from the least to the greatest value (mask not used).
 * Reports "ksta_AoiFeatObjectBinfunction" with the member's number (3703 u1
 * .. u8, 3704 s8, 3705 u16, 3706 s16, 3707 u32, 3708 s32, 3709 f32, 3710
 * f64, 3711 c64, 3712 c128) for a given bin function ("This doesn't work",
 * "kdsc_BinFunctionCreateDirect failed", "...CreateLinear failed",
 * "...CreateLogarithm failed"), number 1 without one; NULL after a failed
 * creation. */
typedef struct Kdsc_BinFunction *(*Ksta_AoiFeatObjectBinfunctionFunction)(const Kgda_BaseData *source,
                                                                          struct Kdsc_BinFunction *binFunction,
                                                                          const Kgda_BaseData *mask,
                                                                          Kerr_ErrorReport **err);
BASALT_API const Ksta_AoiFeatObjectBinfunctionFunction *kmsc_AddressOf_ksta_AoiFeatObjectBinfunction(void);

/* The histogram of the (masked) source: with histogram NULL a new one (the
 * caller's, ksta_HistogramDelete) over the bin function that fits the
 * source; with a histogram, its counts set to 0 and refilled (over a bin
 * function adapted to the data when its limits type is 1) and returned. The
 * source is walked row by row; every pixel let in is counted in some bin
 * (out-of-range values in the first or last). NULL on failure with
 * "ksta_FeatureObjectHistogram" 1 (the bin function; a caller's histogram is
 * then left with counts 0) or 2 (ksta_HistogramCreate), or "<conditional>"
 * 3792 "ksta_HistogramBinFunctionReplace failed"; a caller's histogram stays
 * the caller's. */
BASALT_API Ksta_Histogram *ksta_AoiFeatObjectHistogram(Kgda_BaseData *source, Ksta_Histogram *histogram,
                                                       Kgda_BaseData *mask, Kerr_ErrorReport **report);

#ifdef __cplusplus
}
#endif

#endif
