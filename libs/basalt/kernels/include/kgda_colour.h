/* The colour-space operator tables and the colour ramps.
 *
 * Each accessor takes nothing, does nothing else and returns the address of
 * its constant operator table (the kernel-table shape of
 * kgda_kernel_types.h): four object-type row pointers sharing one row of 14
 * entries {kernel, 0, 0}, indexed by the pixel type of layer 0 of the last
 * argument stack. u1, u2, u4 and u8 share one member; s8, u16, s16, u32,
 * s32, f32 and f64 have their own; c64, c128 and string hold
 * kgda_NoOperation. The members of one table differ only in how they read
 * an element (unsigned bytes, sign-extended s8, u32 never negative, f32
 * exactly) and compute in double; every result is written as an f64.
 *
 * The colour model (two-value, double hexcone): hue in degrees with blue at
 * 0, red at 120 and green at 240; intensity the midpoint of the largest and
 * the smallest fraction; saturation their spread relative to the nearer end
 * of the intensity scale. Nothing is clamped; a zero range gives the
 * infinities and NaN of IEEE division.
 *
 * Colour frame (codes 81-86 GpfInten, GpfHue, GpfSatur, GpfRed, GpfGreen,
 * GpfBlue and 110-112 GpfHSVtoRed, GpfHSVtoGreen, GpfHSVtoBlue): six
 * argument stacks, three ranges then three component layers. For
 * destination layer i each stack gives its only layer or its layer i; a
 * range is the first element of its layer, read in that layer's pixel type,
 * once per destination layer; a component layer that is a scalar object
 * gives its first element to every destination element. Masked-out
 * elements keep their value. Components: red, green, blue for 81-83;
 * intensity, hue (its range is one full turn), saturation for 84-86; value,
 * hue, saturation for 110-112, where a hue outside the first turn (a sector
 * beyond 0-5) is reduced into it, and a NaN hue with a nonzero saturation
 * gives NaN.
 *
 * CYMK (codes 113-115 GpfCYMKtoRed, GpfCYMKtoGreen, GpfCYMKtoBlue): one
 * kernel set in the three tables. Arguments: two ranges (M is the larger),
 * the ink layer C and the black layer K; layer 0 of every stack serves every
 * destination layer, further stacks are ignored; the result is
 * (M - K) / M * (M - C) in the units of M (NaN when M is 0). Reports go
 * under the name "funcname".
 *
 * Conversions (codes 100 GpfRgbToIhs, 101 GpfIhsToRgb): two argument stacks
 * of three layers, full-scale values then colour layers; destination layer
 * i (0 to 2) receives component i from all three colour layers; layers from
 * 3 on are left alone. The IHS hue is taken unreduced.
 *
 * Every kernel refuses before writing anything, under its table's name:
 * 1 "The source data contains less than two stacks" for a wrong number of
 * argument stacks (or, for 100 and 101, stacks of fewer than three layers),
 * 3 "The data type is not matched between the input and output data" for a
 * destination layer that is not f64, component layers not of the member's
 * pixel types, or a complex or string range, 4 "The data size is not matched
 * between the input and output data" for a range layer without an element
 * or a component layer that neither is a scalar object nor covers the
 * destination layer's walk; 5 "Out of memory" when its pointer array cannot
 * be had.
 *
 * Ramps (no operator code, no check): kgda_GpfColorElementsByIHS and
 * kgda_GpfColorElementsByRGB hold one kernel each in entries u1 to f64 of
 * all rows. Arguments: argument 0 layer 0 the number of colours n (a 32-bit
 * integer layer), arguments 1 and 2 the start and the end colour (three f64
 * layers, first elements): intensity, hue in degrees and saturation, or
 * red, green and blue fractions. Destination layers 0, 1 and 2 (f64, at
 * least n elements) receive the red, green and blue of n colours stepped
 * evenly in intensity, hue (straight line, no shorter way) and saturation.
 * n below 1 writes nothing. Mask and geometry play no part. Refusals under
 * the table's name with the numbers above; the RGB ramp reports a failure
 * of its conversions or of the IHS ramp as "kgda_GpfColorElementsByRGB" 1
 * with that failure as cause.
 *
 * Kernels take no locks; calls on different destinations may run at once. */
#ifndef BASALT_KGDA_COLOUR_H
#define BASALT_KGDA_COLOUR_H

#include "kgda_kernel_types.h"

#ifdef __cplusplus
extern "C" {
#endif

BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_GpfInten(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_GpfHue(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_GpfSatur(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_GpfRed(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_GpfGreen(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_GpfBlue(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_GpfHSVtoRed(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_GpfHSVtoGreen(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_GpfHSVtoBlue(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_GpfCYMKtoRed(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_GpfCYMKtoGreen(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_GpfCYMKtoBlue(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_GpfRgbToIhs(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_GpfIhsToRgb(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_GpfColorElementsByIHS(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_GpfColorElementsByRGB(void);

/* The ramp kernels, exported by name (the one kernel of their tables). */
BASALT_API Kerr_ErrorReport *kgda_GpfColorElementsByIHSFunc(Kgda_BaseDataStack *destination,
                                                            Kgda_BaseDataStackArray *arguments, Kerr_ErrorReport **err);
BASALT_API Kerr_ErrorReport *kgda_GpfColorElementsByRGBFunc(Kgda_BaseDataStack *destination,
                                                            Kgda_BaseDataStackArray *arguments, Kerr_ErrorReport **err);

#ifdef __cplusplus
}
#endif

#endif
