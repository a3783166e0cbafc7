/* The mathematical function tables: trigonometric and hyperbolic
 * functions, inverse hyperbolic functions, logarithms, the exponential and
 * the square root, rounding, factorial, gamma and absolute value; and the
 * log-gamma series kgda_Dgamma and kgda_Cgamma.
 *
 * Each accessor returns the address of its constant operator table (the
 * kernel-table shape of kgda_kernel_types.h): four object-type row pointers
 * that share one row of 14 entries, indexed by the source pixel type; the
 * string entry is kgda_NoOperation. Every kernel reads argument stack 0
 * only; the argument advances one element per element whatever its object
 * type. Results per source type (the checks of the operator codes impose
 * the destination's type and size):
 *   FuncSin (23) ... FuncAtan (31), FuncAsinh (32) ... FuncSqrt (37),
 *   FuncFact (42), FuncGamma (43): f64 for u1 to f64 sources, c128 for c64
 *     and c128 sources. Nothing is tested: domain errors give NaN or an
 *     infinity and no report.
 *   FuncCeil (38), FuncFloor (39), FuncRound (40: floor(x + 0.5)),
 *   FuncTrunc (41: through a signed 32-bit integer; NaN, the infinities
 *     and values outside its range give -2147483648): the source's type;
 *     integers are copied, complex values are rounded part by part.
 *   FuncAbs (44): the source's type (the most negative integer stays
 *     itself); c64 and c128 give their modulus as f64.
 * Reports (severity 2, no cause, under the table's name, "kgda_FuncSin",
 * ...), all before anything is written:
 *   5 "Out of memory": no argument stack, or no memory for the layer list;
 *   4 "The data size is not matched between the input and output data": a
 *     missing layer, or a mask that does not cover the walk;
 *   3 "The data type is not matched between the input and output data": a
 *     layer of argument stack 0 whose pixel type the called member does not
 *     serve (the dispatcher picks the member by the last argument stack).
 */
#ifndef BASALT_KGDA_FUNC_H
#define BASALT_KGDA_FUNC_H

#include "kgda_kernel_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A complex value of two doubles, real part first. */
typedef struct Kgda_Complex128 {
  double re;
  double im;
} Kgda_Complex128;

BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_FuncSin(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_FuncCos(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_FuncTan(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_FuncSinh(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_FuncCosh(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_FuncTanh(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_FuncAsin(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_FuncAcos(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_FuncAtan(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_FuncAsinh(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_FuncAcosh(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_FuncLog(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_FuncExp(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_FuncLog10(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_FuncSqrt(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_FuncCeil(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_FuncFloor(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_FuncRound(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_FuncTrunc(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_FuncFact(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_FuncGamma(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_FuncAbs(void);

/* ln Gamma(x) by a six-term series with fixed coefficients, written to
 * *result. Serves positive x; tests nothing (x = 0 gives +infinity, other
 * x <= 0 whatever the formula gives, often NaN). */
BASALT_API void kgda_Dgamma(double *result, double x);
/* ln Gamma(z) of a complex z by the same series in complex arithmetic,
 * written to *result. The imaginary part is not reduced to any range. */
BASALT_API void kgda_Cgamma(Kgda_Complex128 *result, Kgda_Complex128 z);

#ifdef __cplusplus
}
#endif

#endif
