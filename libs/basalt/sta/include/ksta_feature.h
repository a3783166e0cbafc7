/* Feature statistics: summaries of one whole base data (every element of a
 * block or a window of a layer), with and without an area-of-interest mask,
 * and four functions that take diversity, minority, majority and median from
 * a histogram instead of from the pixels.
 *
 * Kernel tables hold kernel pointers indexed by the SOURCE's Kgda_PixelType
 * (u1, u2, u4, u8, s8, u16, s16, u32, s32, f32, f64, c64, c128, string); a
 * NULL entry means no member for that type and must not be called. The
 * ComparedDiversity, ComparedMinority and ComparedMajority tables have a
 * fifteenth entry after the string entry, always NULL. The tables are
 * constant; where two pixel types share a member, both entries hold the same
 * function:
 *   - Total, Max, Min, MaxMin, Sdeviation: one member for u1 .. u8, one each
 *     for s8, u16, s16, u32, s32, f32, f64, c64, c128;
 *   - ComparedDiversity, ComparedMinority, ComparedMajority (u1 .. s32): one
 *     member for u1 .. s8 (byte equality), one for u16 and s16, one for u32
 *     and s32;
 *   - ComparedMedian (u1 .. f64): one for u1 .. s8, one for u16 and s16, one
 *     for u32 and s32, one each for f32 and f64; the shared members order the
 *     values with kgda_GpfOrder's function of the source's own pixel type.
 *
 * Walk order: a matrix source (stored column by column) is walked column by
 * column, every other source row by row; line k starts at dataStart + k *
 * pitch. "First met" means first in this order. A mask (u8, one byte per
 * element, at least as many lines and elements per line as the source) is
 * read in the same lines through its own pitch: byte j of mask line k governs
 * element j of source line k, so for a matrix source mask line k governs
 * source column k. A nonzero byte lets the element in. Mask type and object
 * type are not looked at.
 *
 * Results are written only through their dataStart and are not initialised:
 * sums are added to what the result holds and extremes are compared with it
 * (the caller seeds sums with 0 and extremes with an element of the source).
 * A result that receives a value of the source type has the source's pixel
 * type; sums, and the extremes of c64 / c128 (the magnitude), are f64.
 *   - Total adds each element into the double at sum's start (c64 / c128: the
 *     real part into sum[0], the imaginary part into sum[1]); sums are formed
 *     in long double and stored back as a double after every element.
 *   - Max / Min replace the stored value only by a strictly greater / smaller
 *     element: unsigned comparison for u1 .. u8, u16, u32, signed for s8,
 *     s16, s32; a NaN element never replaces it and a NaN seed stays; c64 /
 *     c128 compare the magnitude sqrt(re^2 + im^2) (long double) with a
 *     stored double.
 *   - Sdeviation adds v * v into sumOfSquares and v into sum; c64 / c128 add
 *     the parts into sum[0] and sum[1] and leave sumOfSquares unchanged.
 *   - The masked Total and Sdeviation also add 1.0 to *count per element let
 *     in (never reset).
 *   - ComparedDiversity writes the number of distinct values as an int32.
 *   - ComparedMinority / ComparedMajority write the least / most frequent
 *     value; ties go to the value met first. Masked with nothing let in: 0.
 *   - ComparedMedian writes values[order[n / 2]] of the n values (let in):
 *     the middle one for odd n, the upper middle one for even n. Masked with
 *     nothing let in, nothing is written.
 * Every kernel sets *err to NULL first. Only the Compared kernels fail: when
 * their work space (kmsc_HeapMalloc, so also for a source of no elements)
 * cannot be had, *err gets the report "<table name>" 1, severity 2, and
 * nothing is written. Kernels keep no state; a result (or count) must not be
 * shared by two calls running at once. */
#ifndef BASALT_KSTA_FEATURE_H
#define BASALT_KSTA_FEATURE_H

#include "kerr.h"
#include "kgda_kernel_types.h"
#include "kgda_types.h"
#include "ksta.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Entries of the tables that hold fifteen (the Compared counts). */
#define KSTA_FEATURE_COMPARED_SLOTS (KGDA_NUM_PIXEL_TYPES + 1)

/* ---- Without a mask ---- */

/* (source, result, err): Total (sum), Max, Min and the Compared families. */
typedef void (*Ksta_FeatureFunction)(const Kgda_BaseData *source, Kgda_BaseData *result, Kerr_ErrorReport **err);
/* (source, max, min, err). */
typedef void (*Ksta_FeatureMaxMinFunction)(const Kgda_BaseData *source, Kgda_BaseData *max, Kgda_BaseData *min,
                                           Kerr_ErrorReport **err);
/* (source, sumOfSquares, sum, err). */
typedef void (*Ksta_FeatureSdeviationFunction)(const Kgda_BaseData *source, Kgda_BaseData *sumOfSquares,
                                               Kgda_BaseData *sum, Kerr_ErrorReport **err);

BASALT_API const Ksta_FeatureFunction *kmsc_AddressOf_ksta_FeatureBaseDataTotal(void);
BASALT_API const Ksta_FeatureFunction *kmsc_AddressOf_ksta_FeatureBaseDataMax(void);
BASALT_API const Ksta_FeatureFunction *kmsc_AddressOf_ksta_FeatureBaseDataMin(void);
BASALT_API const Ksta_FeatureMaxMinFunction *kmsc_AddressOf_ksta_FeatureBaseDataMaxMin(void);
BASALT_API const Ksta_FeatureSdeviationFunction *kmsc_AddressOf_ksta_FeatureBaseDataSdeviation(void);
BASALT_API const Ksta_FeatureFunction *kmsc_AddressOf_ksta_FeatureBaseDataComparedDiversity(void);
BASALT_API const Ksta_FeatureFunction *kmsc_AddressOf_ksta_FeatureBaseDataComparedMinority(void);
BASALT_API const Ksta_FeatureFunction *kmsc_AddressOf_ksta_FeatureBaseDataComparedMajority(void);
BASALT_API const Ksta_FeatureFunction *kmsc_AddressOf_ksta_FeatureBaseDataComparedMedian(void);

/* ---- With an area-of-interest mask ---- */

/* (source, sum, mask, count, err). */
typedef void (*Ksta_AoiFeatTotalFunction)(const Kgda_BaseData *source, Kgda_BaseData *sum, const Kgda_BaseData *mask,
                                          double *count, Kerr_ErrorReport **err);
/* (source, result, mask, err): Max, Min and the Compared families. */
typedef void (*Ksta_AoiFeatFunction)(const Kgda_BaseData *source, Kgda_BaseData *result, const Kgda_BaseData *mask,
                                     Kerr_ErrorReport **err);
/* (source, max, min, mask, err). */
typedef void (*Ksta_AoiFeatMaxMinFunction)(const Kgda_BaseData *source, Kgda_BaseData *max, Kgda_BaseData *min,
                                           const Kgda_BaseData *mask, Kerr_ErrorReport **err);
/* (source, sumOfSquares, sum, mask, count, err). */
typedef void (*Ksta_AoiFeatSdeviationFunction)(const Kgda_BaseData *source, Kgda_BaseData *sumOfSquares,
                                               Kgda_BaseData *sum, const Kgda_BaseData *mask, double *count,
                                               Kerr_ErrorReport **err);

BASALT_API const Ksta_AoiFeatTotalFunction *kmsc_AddressOf_ksta_AoiFeatBaseDataTotal(void);
BASALT_API const Ksta_AoiFeatFunction *kmsc_AddressOf_ksta_AoiFeatBaseDataMax(void);
BASALT_API const Ksta_AoiFeatFunction *kmsc_AddressOf_ksta_AoiFeatBaseDataMin(void);
BASALT_API const Ksta_AoiFeatMaxMinFunction *kmsc_AddressOf_ksta_AoiFeatBaseDataMaxMin(void);
BASALT_API const Ksta_AoiFeatSdeviationFunction *kmsc_AddressOf_ksta_AoiFeatBaseDataSdeviation(void);
BASALT_API const Ksta_AoiFeatFunction *kmsc_AddressOf_ksta_AoiFeatBaseDataComparedDiversity(void);
BASALT_API const Ksta_AoiFeatFunction *kmsc_AddressOf_ksta_AoiFeatBaseDataComparedMinority(void);
BASALT_API const Ksta_AoiFeatFunction *kmsc_AddressOf_ksta_AoiFeatBaseDataComparedMajority(void);
BASALT_API const Ksta_AoiFeatFunction *kmsc_AddressOf_ksta_AoiFeatBaseDataComparedMedian(void);

/* ---- From a histogram ---- */

/* The histogram (not NULL) holds f64 bin counts, bin j at dataStart + j *
 * pitch, over the bins of its bin function (never more than its rows). The
 * value is made as a double and stored into result's first element through
 * the f64 converter of result's pixel type (any but string). *err is set to
 * NULL and stays NULL.
 *   - Diversity: the number of bins whose count is not 0.
 *   - Minority: the low edge of the bin with the smallest positive count
 *     (the lowest such bin on ties); with no positive bin, bin 0's.
 *   - Majority: the low edge of the bin with the largest count (the lowest
 *     such bin on ties).
 *   - Median: the low edge of the first bin at which the running total of
 *     counts exceeds threshold (strictly); if none does, the last bin's.
 * When the bin function cannot give the low edge, the note "HISTO_BIN_OP"
 * 987 (minority), 1020 (majority) or 1070 (median) with the text
 * "kdsc_BinFunctionApplyInverse failed" over its report is printed and the
 * result is left as it was. */
BASALT_API void ksta_FeatureDiversityFromHistogram(const Ksta_Histogram *histogram, Kgda_BaseData *result,
                                                   Kerr_ErrorReport **err);
BASALT_API void ksta_FeatureMinorityFromHistogram(const Ksta_Histogram *histogram, Kgda_BaseData *result,
                                                  Kerr_ErrorReport **err);
BASALT_API void ksta_FeatureMajorityFromHistogram(const Ksta_Histogram *histogram, Kgda_BaseData *result,
                                                  Kerr_ErrorReport **err);
BASALT_API void ksta_FeatureMedianFromHistogram(const Ksta_Histogram *histogram, double threshold,
                                                Kgda_BaseData *result, Kerr_ErrorReport **err);

#ifdef __cplusplus
}
#endif

#endif
