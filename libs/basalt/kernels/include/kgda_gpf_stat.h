/* The statistics across arguments of the general pixel functions: per
 * pixel, over the argument stacks (each stack one sample), the mean, the
 * sample standard deviation, counts of values, and the value at a relative
 * position or the rank of one input in the sorted inputs.
 *
 * Each accessor takes nothing, does nothing else and returns the address of
 * its constant operator table (kgda_kernel_types.h): four object-type rows
 * sharing one row of 14 entries {kernel, 0, 0}, indexed by the pixel type of
 * the last argument stack's layer 0 (the kernel type). u1 to u4 share the u8
 * member everywhere.
 *
 * Frame (all tables). Destination layer i reads layer 0 of a one-layer
 * argument stack, else its layer i. The destination layer gives the lines:
 * rows for scalars and rasters, columns for matrices, one line for a table.
 * Every array moves by its own pitch; a scalar object (destination
 * included) has element and line step 0, so its one element serves every
 * position. With a mask (its bytes read from its data by the destination's
 * line and element), masked-out destination elements keep their value in
 * every pass, and every argument still moves on.
 *
 *   GpfMean (87): arguments 0 to n-1, n >= 2; destination f64 (c128 for
 *     c64 and c128 sources) = ((a0 + a1) + a2 ... ) / n, each value
 *     converted to double, complex parts separately. Members: u8 (u1 to
 *     u8), then one per type up to c128; string: kgda_NoOperation.
 *   GpfSdevi (88): as GpfMean; destination f64 = sqrt(sum of (aj - mean)^2
 *     / (n - 1)), for complex sources the squared modulus of the deviation.
 *     Takes a work buffer for each destination layer.
 *   GpfDiversity (89): argument 0 a work list of the kernel's type (at least
 *     n - 1 elements), inputs 1 to n-1, n >= 2; destination s32 = number of
 *     distinct inputs.
 *   GpfDensity (90): inputs 0 to n-1, n >= 1; destination s32 = number of
 *     inputs equal to input 0 (itself included).
 *   GpfMajority (91), GpfMinority (92): argument 0 a work list of the
 *     kernel's type, argument 1 a work list of s32 or u32 (the counts, all
 *     set to 0 at the start of each destination layer), both with at least
 *     n - 2 elements; inputs 2 to n-1, n >= 3; destination (of the kernel
 *     type's width) = the most (least) frequent input, the first seen on a
 *     tie.
 *     Members of 89 to 92: u8 (u1 to s8), u16 (u16, s16), u32 (u32, s32),
 *     f32, f64; others kgda_NoOperation. Integers are equal when their bits
 *     are; reals by IEEE comparison (NaN equals nothing, -0 equals +0).
 *   GpfPosition (93), GpfRank (94): argument 0 a work list of the kernel's
 *     type, argument 1 a work list of s32 or u32 (the sort order), both
 *     with at least m = n - 3 elements; argument 2 a parameter read once
 *     per destination layer from its first element: for position an f64 p,
 *     for rank an s32 or u32 e; inputs 3 to n-1, n >= 4. The inputs are
 *     copied into the work list and ordered by kgda_GpfOrder's function of
 *     the kernel type. Position: destination (of the kernel type) = the
 *     sorted value at c = m * p truncated (NaN and values outside s32 give
 *     0, c clamped to 0 .. m-1). Rank: destination s32 = the number of
 *     inputs smaller than input e (e clamped to 0 .. m-1). Members: u8 (u1
 *     to u8), then one per type up to f64; others kgda_NoOperation.
 *
 * Reports (severity 2, no cause, under the table's name, "kgda_GpfMean"
 * ...): 1 "The source data contains less than two stacks" (fewer arguments
 * than the table's least n), 3 "The data type is not matched between the
 * input and output data" (a destination layer not of the output type, an
 * input not of the kernel type's width, a work or parameter layer of the
 * wrong type), 4 "The data size is not matched between the input and output
 * data" (an input layer not covering the destination's walk, a scalar
 * without an element, a short work list, an empty parameter, a missing
 * stack or layer, a mask not covering the walk), all before anything is
 * written; 5 "Out of memory" (no argument stacks, or no work memory: a
 * standard deviation buffer failing for layer i leaves layers before i
 * written and the others untouched). Kernels take no locks; work lists must
 * not be shared between concurrent calls. */
#ifndef BASALT_KGDA_GPF_STAT_H
#define BASALT_KGDA_GPF_STAT_H

#include "kgda_kernel_types.h"

#ifdef __cplusplus
extern "C" {
#endif

BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_GpfMean(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_GpfSdevi(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_GpfDiversity(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_GpfDensity(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_GpfMajority(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_GpfMinority(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_GpfPosition(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_GpfRank(void);

#ifdef __cplusplus
}
#endif

#endif
