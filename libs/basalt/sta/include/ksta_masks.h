/* Masks by excluded ("ignored") values: kernels that clear the byte of a u8
 * mask over every pixel that holds an excluded value.
 *
 * A mask is one byte per pixel; a nonzero byte lets the pixel in, 0 keeps it
 * out. These kernels only ever write 0: bytes of pixels that hold no
 * excluded value keep what they had, so the caller fills the mask first (all
 * ones, or an area of interest). Mask pixel (r, c) lies over pixel (r, c) of
 * the data, both counted from the top left.
 *
 * Two mechanisms:
 *   - a list of excluded values (a column of any numeric pixel type),
 *     converted to the pixel type of the data before comparing, so that
 *     comparisons are exact comparisons in that type: the table
 *     ksta_FeatureIgnoredValuesToMask (reports) and the dispatcher
 *     ksta_FeatureIgnoredValuesToMaskExt (exceptions), which the statistics
 *     accumulation uses. They differ on NaN: the table's f32 / f64 kernels
 *     clear a NaN pixel only when a NaN is among the excluded values, the
 *     dispatcher's always;
 *   - one ignored value tested over a stack or one pixel rectangle, for the
 *     area-of-interest summaries: the tables
 *     ksta_AoiFeatIgnoredValueToMaskThrStack and
 *     ksta_AoiFeatIgnoredValueToMaskThrPixelRect.
 *
 * Kernel tables hold 14 kernel pointers indexed by the data's
 * Kgda_PixelType; u1, u2, u4 and u8 share one kernel (one byte per pixel);
 * the string entry is NULL. The tables are constant; the kernels keep no
 * state. A mask must not be written by two calls at once. */
#ifndef BASALT_KSTA_MASKS_H
#define BASALT_KSTA_MASKS_H

#include "kerr.h"
#include "kgda_kernel_types.h"
#include "kgda_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Excluded-value lists ---- */

/* kernel(excludedValues, mask, pixelRect, &report). The excluded values are
 * converted to the kernel's pixel type through the converter table; every
 * mask pixel over a pixel equal to one of them is cleared. Rows and columns
 * run over the mask. Compare: integer types by equality; f32 and f64 by
 * equality, and a NaN pixel matches a NaN excluded value; c64 and c128 when
 * both parts are equal (a NaN part never matches). An empty list clears
 * nothing. The slot is always written (NULL on success); on failure nothing
 * was written to the mask and the report is "ksta_FeatureIgnoredValuesToMask"
 * 1: "pixelrect is smaller than mask" (fewer rows or columns than the mask),
 * "Invalid input arguments" (a NULL argument, or a rectangle whose element
 * size is not the kernel's), or no message with the cause of the failed
 * temporary table or conversion. */
typedef void (*Ksta_IgnoredValuesToMaskFunction)(const Kgda_BaseData *excludedValues, Kgda_BaseData *mask,
                                                 const Kgda_BaseData *pixelRect, Kerr_ErrorReport **err);

/* The table ksta_FeatureIgnoredValuesToMask (14 entries, string NULL). */
BASALT_API const Ksta_IgnoredValuesToMaskFunction *kmsc_AddressOf_ksta_FeatureIgnoredValuesToMask(void);

/* ---- One ignored value (area of interest) ---- */

/* kernel(value, mask, stack or pixelRect, &report): *report is set to NULL;
 * the kernels cannot fail. value's first element is the ignored value in the
 * data's pixel type; for c64 and c128 data it holds two doubles, the real and
 * the imaginary part. The mask is one contiguous run of rows x columns bytes
 * from its dataStart (pixel (i, j) at byte i * columns + j; its pitch is not
 * used). Element and value are widened to long double and compared; u32 as
 * unsigned, s8, s16 and s32 as signed; complex elements match when both parts
 * equal the value's; a NaN value matches nothing.
 * Stack form: rows and columns of layer 0; a pixel is cleared when any layer
 * holds the value (layers tested in order, the first match ends the test).
 * Pixel-rectangle form: the rectangle's rows and columns.
 * Only pixels inside every layer, the rectangle and the mask's elements are
 * tested; a NULL argument, or a value too short for the pixel type, clears
 * nothing. */
typedef void (*Ksta_AoiIgnoredValueStackFunction)(const Kgda_BaseData *value, Kgda_BaseData *mask,
                                                  const Kgda_BaseDataStack *stack, Kerr_ErrorReport **err);
typedef void (*Ksta_AoiIgnoredValueRectFunction)(const Kgda_BaseData *value, Kgda_BaseData *mask,
                                                 const Kgda_BaseData *pixelRect, Kerr_ErrorReport **err);

/* The tables ksta_AoiFeatIgnoredValueToMaskThrStack and
 * ksta_AoiFeatIgnoredValueToMaskThrPixelRect (14 entries, string NULL). */
BASALT_API const Ksta_AoiIgnoredValueStackFunction *kmsc_AddressOf_ksta_AoiFeatIgnoredValueToMaskThrStack(void);
BASALT_API const Ksta_AoiIgnoredValueRectFunction *kmsc_AddressOf_ksta_AoiFeatIgnoredValueToMaskThrPixelRect(void);

#ifdef __cplusplus
}

BASALT_NS_BEGIN
/* The excluded-value mask of the statistics accumulation: chooses the
 * template by the pixel rectangle's pixel type and clears the mask bytes of
 * pixels equal to an excluded value, as the table kernels do, except that
 * f32 and f64 pixels that are NaN are always excluded (one NaN joins the list
 * when it holds none). Failures throw KerrException with the source file
 * "ksta_ComputeIgnoredValuesMask":
 *   "FeatureIgnoredValuesToMaskT" (u1 .. s32) 261 / "ComputeIgnoredValuesToMaskFP"
 *   133 / "ComputeIgnoredValuesToMaskComplex" 36 "Invalid input arguments"
 *   (a NULL argument); 265 / 137 / 40 "Pixel buffer is smaller then input
 *   mask buffer"; 269 / 44 the failed temporary table or conversion (cause
 *   attached); "ksta_FeatureIgnoredValuesToMaskExt" 394 "Invalid pixel type"
 *   (string or -1) and 390 "Invalid input arguments" (NULL pixelRect). Any
 *   other pixel-type value does nothing. An empty list clears nothing but
 *   the NaN pixels of f32 and f64 rectangles. */
BASALT_API void ksta_FeatureIgnoredValuesToMaskExt(const Kgda_BaseData *excludedValues, Kgda_BaseData *mask,
                                                   const Kgda_BaseData *pixelRect);
BASALT_NS_END
#endif

#endif
