/* The element-wise operator tables over two or more arguments that are not
 * arithmetic: maximum and minimum, bitwise, logical and comparison
 * operators, power, circle, square, distance and complex forming.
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
 *   fold is NaN exactly when its last argument's element is.
 *
 * The others combine argument 0 (L) and argument 1 (R) once per element;
 * a scalar argument gives its first element to every position; with a mask
 * only positions whose mask byte is non-zero are written. Their reports
 * are the frame's (5 "Out of memory", 4 for missing layers or a mask that
 * does not cover the walk) under the table's name.
 * "by width" below: u1 to u8 and s8 share the byte member, u16 and s16 one,
 * u32 and s32 one (the stored bits decide).
 *
 * MaoBitAnd (5), MaoBitOr (6), MaoBitXor (7); check kgda_TwoFtoiOpCheck.
 *   Integers by width, same pixel type out: the bits of the left fold over
 *   every argument (as kgda_mao.h). f32, f64: arguments 0 and 1 only, each
 *   truncated to s32 (NaN and out of range: -2147483648), combined into an
 *   s32 destination. c64, c128, string: kgda_NoOperation.
 * MaoAnd (9), MaoOr (10); check kgda_BinaryLogicOpCheck; u8 1 or 0 out.
 *   Integers by width (true: any stored bit set), f32 and f64 (true: not
 *   equal to 0, so NaN is true and -0 false), c64 and c128: And is true when
 *   both real parts or both imaginary parts are true; Or when any part is.
 *   String: kgda_NoOperation.
 * MaoEq (11), MaoNe (12), MaoGt (13), MaoGe (14), MaoLt (15), MaoLe (16);
 *   check kgda_BinaryLogicOpCheck; u8 1 or 0 out. Eq and Ne: integers by
 *   width, f32, f64, c64 and c128 (part by part), string. The orderings:
 *   u1 to u8, then each type s8 to f64 in its own signedness, string; c64
 *   and c128: kgda_NoOperation. Reals by IEEE (NaN unordered: only Ne
 *   holds; +0 equals -0). Strings by ktxt_Text_strcmp, a NULL element as
 *   the empty string.
 * MaoPow (22); check kgda_TwoItofOpCheck. R is the base, L the exponent:
 *   pow(base, exponent) in double into f64; members u1 to u8, then each type
 *   s8 to c128. A complex base x + iy gives c128 m cos(pt) + i m sin(pt) with
 *   m = pow(sqrt(x^2 + y^2), p) and t = atan2(y, x). The exponent is read in
 *   its own layer's pixel type and converted to double (u32 as unsigned, a
 *   complex one by its real part).
 * MaoCircle (78), check kgda_BinaryLogicOpCheck: u8 1 where L^2 + R^2 <= 1
 *   (integer squares in double; f32 and f64 round the sum to single
 *   precision first). Members u1 to u8, then each real type.
 * MaoSquare (79), check kgda_BinaryLogicOpCheck: u8 1 where |L| <= 0.5 and
 *   |R| <= 0.5 (integers by width: both 0); NaN gives 0.
 * MaoDist (80), check kgda_TwoItofOpCheck: f64 sqrt(L^2 + R^2) in double
 *   (u32 as unsigned). Members as MaoCircle.
 * MaoFormComplex (no code, run through kgda_BaseDataStackFunction): c128
 *   L + iR, each converted to double. Members as MaoCircle. It refuses,
 *   under its name and before writing anything, fewer than two argument
 *   stacks (1 "The source data contains less than two stacks") and a
 *   destination layer that is not c128 (3 "The data type is not matched
 *   between the input and output data"). */
#ifndef BASALT_KGDA_MAO_ELEMENTWISE_H
#define BASALT_KGDA_MAO_ELEMENTWISE_H

#include "kgda_kernel_types.h"

#ifdef __cplusplus
extern "C" {
#endif

BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_MaoMax(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_MaoMin(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_MaoBitAnd(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_MaoBitOr(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_MaoBitXor(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_MaoAnd(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_MaoOr(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_MaoEq(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_MaoNe(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_MaoGt(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_MaoGe(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_MaoLt(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_MaoLe(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_MaoPow(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_MaoCircle(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_MaoSquare(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_MaoDist(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_MaoFormComplex(void);

#ifdef __cplusplus
}
#endif

#endif
