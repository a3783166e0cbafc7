/* The arithmetic operator tables over several arguments (add, subtract,
 * multiply, divide, remainder) and the name lookup of their kernels.
 *
 * Each accessor takes nothing, does nothing else and returns the address of
 * its constant operator table (the kernel-table shape of
 * kgda_kernel_types.h): four object-type row pointers that share one row of
 * 14 entries {kernel, 0, 0}, indexed by the source pixel type. Members that
 * serve several pixel types are one function with one address:
 *   MaoAdd (0), MaoSub (1), MaoMul (2): u1 to u8; s8; u16 and s16; u32 and
 *     s32; f32; f64; c64; c128. String: kgda_NoOperation.
 *   MaoDiv (3): u1 to u8, then one member per type up to c128.
 *   MaoRem (4): as MaoDiv up to f64; c64, c128 and string: kgda_NoOperation.
 *
 * Every argument stack has the destination's pixel type (the dispatcher's
 * check kgda_BinaryOpCheck sees to it). Destination layer i takes layer i of
 * each argument stack, or its layer 0 when the stack has one layer. The
 * arguments are folded from the left: the destination receives
 * ((a0 op a1) op a2) op ..., one pass per argument after the first, each
 * pass over the whole layer and each rounding, clamping or wrapping after
 * its own pass. An argument layer of object type scalar gives its first
 * element to every position. With a mask, only positions whose mask byte
 * (the mask's own line and element, from its dataStart) is non-zero are
 * computed and written, in every pass; other positions keep their content.
 * With one argument stack nothing is written.
 *
 * Results:
 *   u1 to u8 (one byte member, so u1 1 + 1 is 2): add and multiply clamp at
 *     255, subtract at 0.
 *   s8: add and multiply clamp above at 127, subtract below at -128; a
 *     result beyond the other end keeps its low 8 bits (-100 + -100 = 56).
 *   16 and 32 bits: add, subtract and multiply wrap in the stored width.
 *   Integer divide and remainder truncate toward zero (the remainder takes
 *     the dividend's sign); the lowest signed value divided by -1 stores
 *     itself, its remainder 0, in every signed width.
 *   f32, f64: IEEE arithmetic in the type's precision; remainder is fmod;
 *     division by zero is not tested.
 *   c64, c128: computed in double; a divisor whose squared modulus is below
 *     0.00001 counts as zero.
 *
 * Reports (severity 2, no cause):
 *   "KGDA_Div" 6 "Divided by zero": an integer divisor 0, or a complex one
 *     as above, at a position the pass computes. The walk stops there; what
 *     it wrote before (earlier layers, earlier passes, earlier positions of
 *     this pass) stays, nothing at or after the position is written.
 *   under the table's name ("kgda_MaoAdd", ...): 5 "Out of memory" (an
 *     argument list without stacks, or no memory for the layer pointers) and
 *     4 "The data size is not matched between the input and output data" (a
 *     missing stack or layer, a stack of neither one layer nor enough, a
 *     mask that does not cover the walk); nothing is written.
 * Kernels take no locks. The destination may also be one of the arguments. */
#ifndef BASALT_KGDA_MAO_H
#define BASALT_KGDA_MAO_H

#include "kgda_kernel_types.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_MaoAdd(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_MaoSub(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_MaoMul(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_MaoDiv(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_MaoRem(void);

/* Writes the name of a kernel into buffer (length bytes, counting the
 * terminating zero; cut to length - 1 characters when longer; a length of 0
 * writes nothing) and returns 1 for the kernels it knows: the f64 members of
 * MaoDiv, MaoMul and MaoSub ("kgda_MaoDiv_F64", ...) and the layer stacking
 * kernel ("kgda_MaoStackBaseDataFunc", kgda_mao_stack.h). Any other kernel gets
 * "Name not Found in Mao" and 0. */
BASALT_API int32_t kgda_FindNameFor_Mao(Kgda_KernelFunction kernel, char *buffer, size_t length);

#ifdef __cplusplus
}
#endif

#endif
