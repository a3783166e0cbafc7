/* The selections and fills of the general pixel functions, and the names of
 * their kernels.
 *
 * Each accessor takes nothing, does nothing else and returns the address of
 * its constant operator table (kgda_kernel_types.h): four object-type rows
 * sharing one row of 14 entries {kernel, 0, 0}, indexed by the pixel type of
 * the last argument stack's layer 0 (the kernel type).
 *
 * Frame (all tables). Destination layer i reads layer 0 of a one-layer
 * argument stack, else its layer i. The destination layer gives the lines:
 * rows for scalars and rasters, columns for matrices, one line for a table.
 * Every array moves by its own pitch; a scalar object (destination
 * included) has element and line step 0, so its one element serves every
 * position. With a mask (its bytes read from its data by the destination's
 * line and element), masked-out destination elements keep their value and
 * every argument still moves on.
 *
 * Selections. Members: u8 (u1 to s8), u16 (u16, s16), u32 (u32, s32), f32,
 * f64, c64, c128, string. Values are copied by their bits; a string value is
 * copied into the destination cell's own storage (kstr_StringCopy), a null
 * string makes the cell null. The zero of a type is 0, +0.0, (+0.0, +0.0),
 * or a null cell (its old string freed).
 *   GpfIndex (95): arguments 0 to n-1 values, n >= 1; destination s32 or
 *     u32 = the first a in 1 .. n-1 with v(a) equal to v(0), else 0.
 *     Integers equal by their bits, reals by IEEE comparison (NaN equals
 *     nothing, -0 equals +0), complex values part by part, strings code unit
 *     by code unit (case matters), a null cell being the empty text.
 *   GpfPick (96): argument 0 the selector (s32 or u32, read as s32),
 *     arguments 1 to n-1 values, n >= 1; destination (of the kernel type) =
 *     v(s) for 0 < s < n, else the zero.
 *   GpfCondition (97): with h = n / 2, arguments 0 to h-1 conditions (one
 *     byte: u1 to s8, non-zero true), h to 2h-1 values, an odd last argument
 *     unread, n >= 1; destination = v(h + c) for the first true condition c,
 *     else the zero.
 *   GpfIfOr (98): argument 0 a condition, 1 the value for true, 2 the value
 *     for false, further arguments unread, n >= 3.
 * Fills. Every argument gives its layer's first element.
 *   GpfFillArray (99): members as the selections. Element (r, c) of a
 *     matrix or raster receives argument r * columns + c (row by row), row r
 *     of a table argument r, a scalar argument 0. The mask is never read.
 *   GpfIncFill (no code; run through kgda_BaseDataStackFunction): members
 *     u8 (u1 to u8), then one per type up to c128; string:
 *     kgda_NoOperation. With s, a, b the arguments 0, 1 and 2: element
 *     (r, c) = s + a * r + b * c of rasters, scalars and matrices, element r
 *     = s + b * r of tables. The line part (s plus the line's step times the
 *     line) is formed once per line: integers in the kernel's width,
 *     wrapping; reals in double, unrounded. The element part is added in
 *     double; an integer sum is truncated to s32 (s64 for u32), a sum outside
 *     that range giving its most negative integer, and keeps its low bits; a
 *     real one is rounded to the kernel's type; complex values part by part.
 *     Matrices are written whole, the others where the mask allows.
 *
 * Reports (severity 2, no cause, under the table's name, "kgda_GpfIndex"
 * ...): 1 "The source data contains less than two stacks" (fewer arguments
 * than the table needs: 3 for if-or and the incremental fill, as many as
 * the destination's elements for the fill array), 3 "The data type is not
 * matched between the input and output data" (a destination layer not of
 * the output type, a value not of the kernel's member, a selector not of
 * 32-bit integers, a condition not of one byte), 4 "The data size is not
 * matched between the input and output data" (a layer not covering the
 * destination's walk, an argument without an element, a missing stack or
 * layer, a mask not covering the walk), all before anything is written;
 * 5 "Out of memory" (no argument stacks, or no work memory). Kernels take
 * no locks.
 *
 * kgda_FindNameFor_Gpf: the name of a kernel for messages, written into
 * buffer (length bytes with the terminating zero, cut to fit; a length of 0
 * writes nothing): "kgda_GpfFillArray_F64" and "kgda_GpfIhsToRgb_F64" give
 * 1, any other kernel "Name not Found in Convert" and 0. */
#ifndef BASALT_KGDA_GPF_SELECT_H
#define BASALT_KGDA_GPF_SELECT_H

#include "kgda_kernel_types.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_GpfIndex(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_GpfPick(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_GpfCondition(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_GpfIfOr(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_GpfFillArray(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_GpfIncFill(void);

BASALT_API int32_t kgda_FindNameFor_Gpf(Kgda_KernelFunction kernel, char *buffer, size_t length);

#ifdef __cplusplus
}
#endif

#endif
