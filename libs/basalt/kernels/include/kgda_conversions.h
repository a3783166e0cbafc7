/* The conversion operator tables: eleven truncating tables
 * (kgda_ConvertTo<T>) and six rounding tables (kgda_ConvertRoundTo<T>), each
 * converting one source stack into a destination stack of one pixel type T,
 * and kgda_FindNameFor_Convert.
 *
 * Each accessor takes nothing, does nothing else and returns the address of
 * its constant operator table (the kernel-table shape of
 * kgda_kernel_types.h): four object-type row pointers that share one row of
 * 14 entries {kernel, 0, 0}, indexed by the source pixel type. u1, u2, u4
 * and u8 share one member; s8, u16, s16, u32, s32, f32, f64, c64 and c128
 * have a member each; a string source holds kgda_NoOperation. No member
 * serves two tables.
 *
 * Values change type by the pixel converters' rule (kgda_convert.h):
 * integers saturate to T's range (to 0..15 for u4, stored one value per
 * byte); a real value bound for an integer T is clamped, NaN giving T's
 * maximum, then truncated toward zero (kgda_ConvertTo) or rounded half away
 * from zero (kgda_ConvertRoundTo); a complex value bound for a real or
 * integer T counts by its modulus; floating and complex targets take the
 * nearest value, a real value made complex gets the imaginary part +0.
 * Integer sources, and every source of the floating and complex targets,
 * convert through the converter table kgda_Convert, one call per line (one
 * per selected element under a mask); the real and complex members of the
 * truncating integer tables convert in place.
 *
 * The walk takes its lines from the source layer (rows of scalars and
 * rasters, columns of matrices, one line of all elements of a table); the
 * destination is walked in the same lines through its own pitch, so a
 * larger destination keeps the elements outside them. Destination layer i
 * is converted from source layer i, or from layer 0 of a one-layer source.
 * With a mask only elements whose mask byte (the mask's own line and
 * element, from its dataStart) is non-zero are written.
 *
 * Every kernel clears its report slot; on failure it leaves a report
 * (severity 2, no cause) under the table's name ("kgda_ConvertToU16", ...)
 * before anything is written:
 *   5 "Out of memory": an argument list without stacks, or no memory for the
 *     kernel's layer pointers;
 *   4 "The data size is not matched between the input and output data": a
 *     source stack of neither one layer nor at least as many layers as the
 *     destination, a missing (NULL) stack or layer, or a mask whose lines or
 *     line length do not cover the source layer's lines;
 *   3 "The data type is not matched between the input and output data": a
 *     destination layer whose pixel type is not T.
 * Kernels take no locks; calls on different destinations may run at once. */
#ifndef BASALT_KGDA_CONVERSIONS_H
#define BASALT_KGDA_CONVERSIONS_H

#include "kgda_kernel_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Truncating conversions (kgda_ConvertToU4 has no operator code) ---- */
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_ConvertToU4(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_ConvertToU8(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_ConvertToS8(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_ConvertToU16(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_ConvertToS16(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_ConvertToU32(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_ConvertToS32(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_ConvertToF32(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_ConvertToF64(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_ConvertToC64(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_ConvertToC128(void);

/* ---- Rounding conversions ---- */
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_ConvertRoundToU8(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_ConvertRoundToS8(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_ConvertRoundToU16(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_ConvertRoundToS16(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_ConvertRoundToU32(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_ConvertRoundToS32(void);

/* Names a conversion member from its address, for messages: the members
 * kgda_ConvertToS32_F64, kgda_ConvertToF64_U8, kgda_ConvertToF64_S32 and
 * kgda_ConvertToF64_F64 (the f64 and s32 entries of the tables
 * kgda_ConvertToS32 and kgda_ConvertToF64, and their shared u1 to u8 entry)
 * give their names and 1; any other address gives "Name not Found in
 * Convert" and 0. The text is cut to the buffer: at most length - 1
 * characters and a terminating zero. A length of 0 or less, or a NULL
 * buffer, writes nothing. Writes only the buffer. */
BASALT_API int32_t kgda_FindNameFor_Convert(Kgda_KernelFunction kernel, char *buffer, int32_t length);

#ifdef __cplusplus
}
#endif

#endif
