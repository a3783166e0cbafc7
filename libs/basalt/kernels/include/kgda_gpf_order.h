/* The index sort: one function per pixel type that fills an index array
 * with the permutation putting a vector of values in ascending order. The
 * medians of the image statistics use it.
 *
 * kmsc_AddressOf_kgda_GpfOrder returns KGDA_NUM_PIXEL_TYPES function
 * pointers indexed by Kgda_PixelType: u1 to u8 share one (bytes, unsigned),
 * s8, u16, s16, u32, s32, f32 and f64 have their own; c64, c128 and string
 * are NULL. A function takes the index array (count 32-bit integers, out),
 * count, and count contiguous values of its type (read only). On return the
 * index array holds each of 0 to count - 1 once, in the order of a heapsort
 * by strict less-than (not stable: ties come out in the heapsort's fixed
 * order; a comparison with NaN is false, so NaNs leave the values unordered
 * but the result is still a permutation). A count below 1 returns at once
 * and leaves the index array untouched. No allocation, no report, no
 * recursion. */
#ifndef BASALT_KGDA_GPF_ORDER_H
#define BASALT_KGDA_GPF_ORDER_H

#include "kgda_kernel_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*Kgda_OrderFunction)(int32_t *index, int32_t count, const void *values);

BASALT_API const Kgda_OrderFunction *kmsc_AddressOf_kgda_GpfOrder(void);

#ifdef __cplusplus
}
#endif

#endif
