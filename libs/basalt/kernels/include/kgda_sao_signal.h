/* The complex-part and signal operator tables: conjugate, angle, the
 * indicators NonZero, Whole, Step and Rect, and the triangle and sinc
 * functions.
 *
 * Each accessor takes nothing, does nothing else and returns the address of
 * its constant operator table (the kernel-table shape of
 * kgda_kernel_types.h): four object-type row pointers that share one row of
 * 14 entries {kernel, 0, 0}, indexed by the source pixel type; a string
 * source holds kgda_NoOperation. Members shared by several pixel types are
 * one function: Conj, Angle, NonZero, Rect and Trian have one member for
 * u1, u2, u4, u8 and s8, one for u16 and s16, one for u32 and s32; Whole
 * and Step one for every unsigned integer type (it writes 1 without reading
 * the source) and one each for s8, s16 and s32; Sinc one for u1 to u8 and
 * one each for the other numeric types.
 *
 * The kernels follow the single-argument walk of kgda_sao.h (the
 * destination layer gives the lines; reports 5 "Out of memory" and 4 "The
 * data size is not matched between the input and output data" under the
 * table's name, before anything is written; the mask). Results, with v an
 * integer, x a real and (a, b) a complex source element:
 *   SaoConj (70)    the source's type: a bit-for-bit copy (whole lines when
 *                   unmasked); complex (a, -b), +0 becoming -0.
 *   SaoAngle (71)   0 of the source's type for integers and reals, without
 *                   reading them; c128 atan2(b, a) as f64; c64 atan2(b, a)
 *                   rounded to single precision, written as f64.
 *   SaoNonZero (72) u8: v != 0; x neither +0 nor -0 (NaN gives 1); complex
 *                   only when both parts are.
 *   SaoWhole (73)   u8: unsigned integers 1; signed v >= 0; x >= 0 and
 *                   floor(x) == x (-0 and +infinity give 1, NaN 0); complex
 *                   both parts.
 *   SaoStep (74)    u8: unsigned integers 1; v >= 0; x >= 0 (-0 gives 1, NaN
 *                   0); complex both parts.
 *   SaoRect (75)    u8: v == 0; |x| <= 0.5 (NaN and infinities give 0);
 *                   complex both parts.
 *   SaoTrian (76)   integers v == 0 as 1 or 0 of the source's type; x:
 *                   1 - |x| when |x| <= 1, else 0, in the source's precision
 *                   (NaN gives 0); complex 1 - (|a| + |b|) when the sum is at
 *                   most 1, else 0, as f64.
 *   SaoSinc (77)    integers and reals: sin(pi x) / (pi x) in double, as f64
 *                   (0 gives NaN); complex sin(pi z) / z as c128 (z = 0 gives
 *                   NaN parts).
 * Kernels take no locks; calls on different destinations may run at once.
 * Destination and argument may be the same layer where their types agree. */
#ifndef BASALT_KGDA_SAO_SIGNAL_H
#define BASALT_KGDA_SAO_SIGNAL_H

#include "kgda_kernel_types.h"

#ifdef __cplusplus
extern "C" {
#endif

BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_SaoConj(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_SaoAngle(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_SaoNonZero(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_SaoWhole(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_SaoStep(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_SaoRect(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_SaoTrian(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_SaoSinc(void);

#ifdef __cplusplus
}
#endif

#endif
