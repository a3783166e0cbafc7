/* Operator dispatch: the table of the 117 operator tables, the table of
 * their argument checks, and the calls that run an operator's kernel on a
 * destination stack and an argument list; and the matrix solvers.
 *
 * The kernel-table shape, the kernel calling form and the operator codes are
 * in kgda_kernel_types.h; kgda_NoOperation in kgda_nooperation.h.
 *
 * Tables are constant after the one-time fill of kgda_BaseDataOP (done once
 * per process, whichever thread asks first); dispatch takes no lock. */
#ifndef BASALT_KGDA_OPERATOR_H
#define BASALT_KGDA_OPERATOR_H

#include "kerr.h"
#include "kgda_kernel_types.h"
#include "kgda_nooperation.h"

#ifdef __cplusplus
extern "C" {
#endif

/* kgda_BaseDataOP: the KGDA_NUM_OPERATORS operator tables, indexed by
 * operator code, each the table that its accessor returns. Filled on the
 * first call, exactly once even when threads ask at the same time. */
BASALT_API const Kgda_KernelTable *const *kmsc_AddressOf_kgda_BaseDataOP(void);

/* kgda_CheckInitialCheck: KGDA_NUM_OPERATORS rows, indexed by operator code,
 * each of KGDA_NUM_OBJECT_TYPES entries {check, 0, 0} indexed by object
 * type. Constant data. A check has the kernel calling form; it compares the
 * destination layers with the argument layers (for destination layer i,
 * the only layer of a one-layer argument stack, else its layer i) and
 * reports under its own name:
 *   1 "The source data contains less than two stacks" (wrong number of
 *     arguments; kgda_BinaryOpCheck reports this one as "kgda_BinaryCheck"),
 *   2 "The object type is not matched between the input and output data",
 *   3 "The data type is not matched between the input and output data",
 *   4 "The data size is not matched between the input and output data",
 *   5 "The sourcedata does not exit" (its working list cannot be allocated,
 *     or a stack or layer it must read is NULL).
 * kgda_SingleOpCheck reports as "kgda_SingleCtofOpCheck"; MatrixTrRasterOpCheck
 * has no prefix; kgda_NoCheck accepts everything. A destination without
 * layers passes every check. Argument layers of scalar objects are one value:
 * their size is not compared (the conversion and matrix checks excepted). */
BASALT_API const Kgda_KernelEntry *const *kmsc_AddressOf_kgda_CheckInitialCheck(void);

/* Runs operator op (0 .. KGDA_NUM_OPERATORS - 1) on the destination stack
 * with the argument list: the check of kgda_CheckInitialCheck for op and the
 * object type, then the kernel of kgda_BaseDataOP for op, the object type and
 * the pixel type. Success is an empty slot. Reports
 * "kgda_BaseDataStackOperation": 1 the check failed, 2 the kernel failed
 * (both without message, the check's or kernel's report as cause; a NULL
 * row or entry of the operator table, and an object or pixel type outside
 * the table, count as a kernel that failed with kgda_NoOperation's report,
 * and nothing is called), 3 "operator code out of range",
 * 4 "destdatastack or sourcedatastackarray is NULL !", 5 "the argument list
 * holds no data" (no argument stack, or no layer 0 to select by). */
BASALT_API void kgda_BaseDataStackOperation(int32_t op, Kgda_BaseDataStack *destination,
                                            Kgda_BaseDataStackArray *arguments, Kerr_ErrorReport **err);

/* The same for single arrays: each record is wrapped in a one-layer stack
 * that borrows it (no mask), the sources form an argument list without mask;
 * the wrappers are freed before returning. The object type is the
 * destination's, the pixel type that of the last source (the destination's
 * when there is none). sources may be NULL with count 0. Reports
 * "kgda_BaseDataOperation": 1 the wrappers cannot be allocated, 2 the check
 * failed, 3 the kernel failed (cause attached, as above), 4 "operator code
 * out of range", 5 "destdata or sourcedata is NULL !" (a NULL destination
 * or source), 6 "sources and count do not match" (a negative count, count 0
 * with sources, or sources NULL with count above 0). */
BASALT_API void kgda_BaseDataOperation(int32_t op, Kgda_BaseData *destination, Kgda_BaseData **sources, int32_t count,
                                       Kerr_ErrorReport **err);

/* Runs the kernel of a caller's kernel table for the object type and pixel
 * type, selected as kgda_BaseDataStackOperation selects them, without a
 * check. Reports "kgda_BaseDataStackFunction": 1 "destdatastack or
 * sourcedatastackarray is NULL !", 2 the kernel failed (cause attached; a
 * NULL table, row or entry as above), 3 "the argument list holds no data". */
BASALT_API void kgda_BaseDataStackFunction(const Kgda_KernelTable *table, Kgda_BaseDataStack *destination,
                                           Kgda_BaseDataStackArray *arguments, Kerr_ErrorReport **err);

/* ---- Matrix solvers (f32, f64, c64, c128) ----
 *
 * Arrays are addressed column by column whatever their object type: element
 * (r, c) at data + c * pitch + r * numbytes. An array so addressed must stay
 * within its own storage (always true of matrix objects, of one-column
 * arrays and of square arrays). Permutations are arrays of n int32_t. */

/* Factors the n x n array a: a Q = lower * upper, where column j of a Q is
 * column columnPermutation[j] of a; lower is unit lower triangular, upper
 * upper triangular (0 below the diagonal); rowPermutation receives 0 .. n-1.
 * The pivot of step k is the column of row k of largest magnitude (the
 * lowest on a tie); magnitudes are compared in single precision for f32,
 * f64 and c64, in double for c128, so f64 and c64 values below the smallest
 * single-precision value count as 0. lower and upper are existing n x n
 * arrays of a's pixel type. Returns the report (NULL on success), which also
 * goes to the slot (without a slot the caller owns it). Reports
 * "kgda_MatrixLUDecomposition" (no message): 1 a not square, 2 lower's row
 * count, 3 lower's column count, 4 upper's row count, 5 upper's column count
 * differ from n, 6 the pixel types differ or are not floating, 7 the worker
 * failed (cause: "kgda_MatrixLUDecompositionF32" ... "C128" 1 singular, the
 * outputs then hold the steps done; 2 no working memory),
 * 8 "an array is NULL or reaches past its data" (also a NULL permutation). */
BASALT_API Kerr_ErrorReport *kgda_MatrixLUDecomposition(Kgda_BaseData *a, int32_t *rowPermutation, Kgda_BaseData *lower,
                                                        Kgda_BaseData *upper, int32_t *columnPermutation,
                                                        Kerr_ErrorReport **err);

/* Solves a x = b for x, column by column of b, with one factorisation of a
 * (n x n); b is n x m and x an existing n x m array, all of one floating
 * pixel type. Success is an empty slot. Reports "kgda_MatrixDivide" (no
 * message): 1 a not square, 2 x's row count, 3 b's row count differ from n,
 * 4 b's and x's column counts differ, 5 the pixel types differ or are not
 * floating, 6 the worker failed (cause: "kgda_MatrixDivideF32" ... "C128"
 * 2 the decomposition failed, its chain "kgda_MatrixLUDecomposition" 7 <-
 * the decomposition worker 1 below it; 3 no working memory),
 * 7 "an array is NULL or reaches past its data". x is not written unless
 * the division succeeds. */
BASALT_API void kgda_MatrixDivide(Kgda_BaseData *a, Kgda_BaseData *x, Kgda_BaseData *b, Kerr_ErrorReport **err);

/* The inverse of the n x n array a, into x (n x n) or, with a NULL x, into a
 * new n x n matrix object of a's pixel type (released by kgda_BaseDataDelete).
 * Returns x; on failure a given x (contents undefined) or NULL (a created
 * one is freed). Reports "kgda_MatrixInvert" (no message): 1 a not square,
 * 2 x's row count, 3 x's column count differ from n, 4 x or the identity
 * cannot be created, 5 the diagonal cannot be set, 6 the division failed
 * (causes attached), 7 "an array is NULL or reaches past its data" (a NULL a). */
BASALT_API Kgda_BaseData *kgda_MatrixInvert(Kgda_BaseData *a, Kgda_BaseData *x, Kerr_ErrorReport **err);

#ifdef __cplusplus
}
#endif

#endif
