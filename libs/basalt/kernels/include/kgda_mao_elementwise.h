/* The element-wise operator tables over two or more arguments that are not
 * arithmetic: maximum and minimum.
 *
 * Each accessor takes nothing and returns the address of its constant
 * operator table (kgda_kernel_types.h): four object-type row pointers that
 * share one row of 14 entries {kernel, 0, 0}, indexed by the source pixel
 * type.
 *
 * MaoMax (20), MaoMin (21): the frame and left fold of the arithmetic
 *   operators (kgda_mao.h), checked by kgda_BinaryOpCheck; members u1 to u8
 *   (unsigned byte order); then one per type s8, u16, s16, u32, s32 (each in
 *   its own signedness), f32, f64; c64, c128 and string: kgda_NoOperation.
 *   Each pass writes L when L > R (MaoMin: L < R), otherwise R: a tie gives
 *   R (so of +0 and -0 the right one), a NaN on either side gives R, and a
 *   fold is NaN exactly when its last argument's element is. */
#ifndef BASALT_KGDA_MAO_ELEMENTWISE_H
#define BASALT_KGDA_MAO_ELEMENTWISE_H

#include "kgda_kernel_types.h"

#ifdef __cplusplus
extern "C" {
#endif

BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_MaoMax(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_MaoMin(void);

#ifdef __cplusplus
}
#endif

#endif
