/* The single-argument operator tables: bitwise, logical and parity tests,
 * arithmetic, fill, copy and complex parts.
 *
 * Each accessor takes nothing, does nothing else and returns the address of
 * its constant operator table (the kernel-table shape of
 * kgda_kernel_types.h): four object-type row pointers that share one row of
 * 14 entries {kernel, 0, 0}, indexed by the source pixel type. A pixel type
 * the operator does not support holds kgda_NoOperation. The same address is
 * returned on every call and in every thread; members that serve several
 * pixel types are one function.
 *
 * Every kernel clears its report slot; on failure it leaves a report
 * (severity 2, no cause) under the table's name ("kgda_SaoBitNeg", ...):
 *   5 "Out of memory": an argument list without stacks, or no memory for the
 *     kernel's layer pointers;
 *   4 "The data size is not matched between the input and output data": an
 *     argument stack of neither one layer nor at least as many layers as the
 *     destination, a missing (NULL) stack or layer, or a mask whose own
 *     lines or line length do not cover the walked layer's lines.
 * Both are reported before anything is written. Destination layer i is
 * computed from layer i of each argument stack, or from its layer 0 when
 * the stack has one layer; only argument 0 is read. The destination layer
 * gives the lines (rows of scalars and rasters, columns of matrices, one
 * line of all elements of a table); with a mask only elements whose mask
 * byte (the mask's own line and element, from its dataStart) is non-zero
 * are written. Results per source type (the checks of the operator codes
 * impose the destination's type and size; called through an accessor,
 * the caller must match them):
 *   SaoBitNeg (8)   bits inverted in the stored width; f32 and f64 truncated
 *                   to s32 first (NaN and out of range: -2147483648), s32
 *                   result; c64, c128, string: kgda_NoOperation.
 *   SaoNot (17), SaoEven (18), SaoOdd (19): u8 0 or 1. Not: value equal to 0
 *                   (complex: both parts). Even/Odd: integers by the lowest
 *                   bit, reals by fmod(value, 2.0) == 0 (fractions, NaN and
 *                   infinities are odd), complex: both parts. String:
 *                   kgda_NoOperation.
 *   SaoNotAllZero (no code): one u8 in element 0 of destination layer 0, set
 *                   to 0 first (also when the call fails), then 1 when any
 *                   selected element of any layer of argument stack 0 is
 *                   non-zero (complex: both parts non-zero; NaN counts);
 *                   each argument layer gives its own lines and mask layout.
 *   SaoInv (45)     1 / value in f64; c64 and c128 give c128
 *                   (re / d, -im / d), d = re^2 + im^2; nothing trapped.
 *   SaoNeg (46), SaoInc (47), SaoDec (48): same type; integers wrap in their
 *                   stored width, reals negate as 0.0 - value, increment
 *                   and decrement by 1.0 (complex: the real part).
 *   SaoSign (49)    same type: 0/1 unsigned, -1/0/1 signed, -1.0/+0.0/1.0
 *                   reals (NaN and -0 give +0.0), complex part by part.
 *   SaoFill (50)    every selected element gets element 0 of the argument
 *                   layer, bit for bit; no size requirement.
 *   SaoCopy (51)    bit for bit. Strings (fill and copy): each element gets
 *                   its own heap copy of the source text, NULL for NULL or
 *                   when no memory is left.
 *   SaoReal (68), SaoImag (69): c64 and c128 give their part as f64; other
 *                   types copy the value (Real) or write 0 of their own
 *                   type without reading the argument (Imag); string:
 *                   kgda_NoOperation.
 * Kernels take no locks; calls on different destinations may run at once.
 * Destination and argument may be the same layer. */
#ifndef BASALT_KGDA_SAO_H
#define BASALT_KGDA_SAO_H

#include "kgda_kernel_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Bitwise, logical and parity operators ---- */
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_SaoBitNeg(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_SaoNot(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_SaoEven(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_SaoOdd(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_SaoNotAllZero(void);

/* ---- Arithmetic operators ---- */
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_SaoInv(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_SaoNeg(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_SaoInc(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_SaoDec(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_SaoSign(void);

/* ---- Fill, copy and complex parts ---- */
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_SaoFill(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_SaoCopy(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_SaoReal(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_SaoImag(void);

#ifdef __cplusplus
}
#endif

#endif
