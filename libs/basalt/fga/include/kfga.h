/* Matrices and linear algebra on data arrays.
 *
 * A matrix is a Kgda_BaseData of object type KGDA_MATRIX_OBJECT, stored
 * column by column: element (i, j) lies at data + j * pitch + i * numbytes.
 * Every function that walks a matrix uses that rule with the array's own
 * pitch and numbytes. A vector is any array read as a dense run of its
 * numrows * numcolumns elements from data. An array that the column rule or
 * the dense run would read past its own storage is refused (the number
 * after the function's own checks, message "an array is NULL or reaches past
 * its data"), as is a NULL array.
 *
 * Reports follow kerr.h: the slot comes last and is cleared on entry; a
 * failure leaves one report (severity 2) under the function's tag with the
 * number of the failed check and, where a callee failed, the callee's report
 * as cause. Most reports carry no message.
 *
 * Operators. The sums, differences and products run the kernels of the
 * operator tables (kgda_operator.h) through kfga_BinaryOperation, which first
 * runs the operator's argument check unless the calling thread switched the
 * checks off with kfga_CheckFlag(0). The flag is per thread: a thread that
 * never called kfga_CheckFlag runs with checks on. Its cell is a heap block
 * freed by kmsc_FreeFunc when a toolkit thread ends.
 *
 * Numeric functions accept f32 and f64 arrays, all arrays of one call of one
 * type; each step is formed and stored in that type. Any thread may call any
 * function; calls share nothing but the arrays passed in. */
#ifndef BASALT_KFGA_H
#define BASALT_KFGA_H

#include "kerr.h"
#include "kgda_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- The operator wrapper and the per-thread check switch ---- */

/* Stores flag as the calling thread's check flag (non-zero: run the argument
 * checks). Returns non-zero when stored, 0 when the thread's key or cell
 * cannot be made. */
BASALT_API int kfga_CheckFlag(int flag);

/* C = op(A, B) through the kernel of operator code op for C's object type and
 * pixel type, after the operator's argument check when the thread's flag is
 * on. Reports "kfga_BinaryOperation": 1 "No memory" (the thread's cell or the
 * argument list), 1 the check failed (cause), 2 the kernel failed (cause; an
 * operator without a kernel for C's types answers as kgda_NoOperation),
 * 3 "an array is NULL or reaches past its data" (a NULL array). When the
 * thread's key cannot be made the check runs. */
BASALT_API void kfga_BinaryOperation(int32_t op, Kgda_BaseData *a, Kgda_BaseData *b, Kgda_BaseData *c,
                                     Kerr_ErrorReport **err);

/* ---- Operations through the wrapper: report 1 with the wrapper's report
 * as cause when it fails ---- */

/* C = A + B element by element (code 0); "kfga_MatrixAdd". */
BASALT_API void kfga_MatrixAdd(Kgda_BaseData *a, Kgda_BaseData *b, Kgda_BaseData *c, Kerr_ErrorReport **err);
/* C = A - B element by element (code 1); "kfga_MatrixSubtract". */
BASALT_API void kfga_MatrixSubtract(Kgda_BaseData *a, Kgda_BaseData *b, Kgda_BaseData *c, Kerr_ErrorReport **err);
/* C = A x B, the matrix product (code 102); "kfga_MatrixMultiply". */
BASALT_API void kfga_MatrixMultiply(Kgda_BaseData *a, Kgda_BaseData *b, Kgda_BaseData *c, Kerr_ErrorReport **err);
/* C = A . B element by element (code 2); "KFGA_MATRIXMULTIPLY". */
BASALT_API void kfga_VectorMultiply(Kgda_BaseData *a, Kgda_BaseData *b, Kgda_BaseData *c, Kerr_ErrorReport **err);
/* C = A x v, the matrix product (code 102); "KFGA_VECTORMULTIPLYMATRIX". */
BASALT_API void kfga_VectorMultiplyMatrix(Kgda_BaseData *a, Kgda_BaseData *v, Kgda_BaseData *c, Kerr_ErrorReport **err);
/* C = M + s and C = M . s (codes 0 and 2): s is converted to C's pixel type
 * by the f64 converter and applied as a 1 x 1 scalar object;
 * "KFGA_MATRIXADDSCALAR", "KFGA_MATRIXMULTIPLYSCALAR" (1 also when the
 * scalar array cannot be made, its report as cause). */
BASALT_API void kfga_MatrixAddScalar(Kgda_BaseData *m, double s, Kgda_BaseData *c, Kerr_ErrorReport **err);
BASALT_API void kfga_MatrixMultiplyScalar(Kgda_BaseData *m, double s, Kgda_BaseData *c, Kerr_ErrorReport **err);

/* ---- Other operations ---- */

/* D(i, j) = v[i] + M(i, j) for every column j; M may be D. "KFGA_MATRIXSHIFT":
 * 1 M's and D's rows, 2 their columns differ, 3 D's rows differ from v's
 * element count, 4 the types differ or are not f32/f64, 5 NULL or overrun. */
BASALT_API void kfga_MatrixShift(Kgda_BaseData *m, Kgda_BaseData *v, Kgda_BaseData *d, Kerr_ErrorReport **err);
/* M := identity (every element 0, then the main diagonal 1, converted to M's
 * type). "KFGA_MATRIXIDENTITY": 1 setting 0 failed, 2 setting the diagonal
 * failed (a non-square M; the setter's report as cause). */
BASALT_API void kfga_MatrixIdentity(Kgda_BaseData *m, Kerr_ErrorReport **err);
/* The sum of the main diagonal, each element read in its own pixel type and
 * widened to double, summed in order from 0. "kfga_MatrixTrace": 1 "matrix
 * is not square", 2 "matrix is not of a real pixel type" (complex, string),
 * 3 NULL or overrun; the result is then 0. */
BASALT_API double kfga_MatrixTrace(Kgda_BaseData *m, Kerr_ErrorReport **err);
/* D := transpose of S, bit for bit; S may be D (square, in place).
 * "KFGA_MATRIXTRANSPOSE": 1 S's rows differ from D's columns, 2 S's columns
 * from D's rows, 3 the types differ or are not f32/f64, 4 NULL or overrun. */
BASALT_API void kfga_MatrixTranspose(Kgda_BaseData *s, Kgda_BaseData *d, Kerr_ErrorReport **err);
/* The determinant of a square f32/f64 matrix from the LU decomposition of
 * kgda_MatrixLUDecomposition: U's diagonal product in double, negated when
 * the two permutations hold an odd number of inversions; 1 for 0 x 0.
 * "KFGA_MATRIXDETERMINANT": 1 not square, 2 type not f32/f64, 3 the
 * decomposition failed or its arrays cannot be made (cause), 4 NULL or
 * overrun; the result is then 0. */
BASALT_API double kfga_MatrixDeterminant(Kgda_BaseData *m, Kerr_ErrorReport **err);
/* Solves A x = b (kgda_MatrixDivide; x and b n x 1 arrays of A's type).
 * "KFGA_SOLVELINEAREQS": 1 A not square (n = A's columns), 2 x's element
 * count, 3 b's element count differ from n, 4 the solver failed (cause),
 * 5 NULL. */
BASALT_API void kfga_SolveLinearEqs(Kgda_BaseData *a, Kgda_BaseData *b, Kgda_BaseData *x, Kerr_ErrorReport **err);
/* The sum of a[k] * b[k] in double, in order. "KFGA_VECTORDOTPRODUCT":
 * 1 element counts differ, 2 types differ or are not f32/f64, 3 NULL or
 * overrun; the result is then 0. */
BASALT_API double kfga_VectorDotProduct(Kgda_BaseData *a, Kgda_BaseData *b, Kerr_ErrorReport **err);
/* c = a x b for 3-element vectors, in the element type.
 * "KFGA_VECTORCROSSPRODUCT": 1, 2, 3 a, b, c have not 3 elements, 4 types
 * differ or are not f32/f64, 5 NULL or overrun. */
BASALT_API void kfga_VectorCrossProduct(Kgda_BaseData *a, Kgda_BaseData *b, Kgda_BaseData *c, Kerr_ErrorReport **err);
/* 1 when A and B have the same dimensions and the dense runs of
 * numrows * numcolumns elements from their data are equal value by value
 * (each read in its own pixel type, widened to double); else 0. A NaN is
 * never equal; complex and string arrays, NULL arrays and runs that reach
 * past an array's storage compare unequal. Never reports. */
BASALT_API int32_t kfga_MatrixCompare(Kgda_BaseData *a, Kgda_BaseData *b, Kerr_ErrorReport **err);
/* 1 when equal, walking both by A's object type with each array's own
 * pitch from dataStart (a matrix as columns, a table as one run, a scalar or
 * raster as rows); both NULL 1, one NULL 0, other dimensions 0. Values as
 * kfga_MatrixCompare reads them; a walk that would leave either array's
 * storage compares unequal. Never reports. */
BASALT_API int32_t kfga_MatrixEqual(Kgda_BaseData *a, Kgda_BaseData *b, Kerr_ErrorReport **err);
/* Print to the toolkit's standard output, each element with "%-25.16le "
 * (read in its own pixel type, widened to double; complex arrays print the
 * real part, string arrays NaN): M row by row; M's columns, each line
 * starting "  %ld   " with the column number; v's elements on one line.
 * NULL prints nothing. Never report. */
BASALT_API void kfga_MatrixPrint(Kgda_BaseData *m, Kerr_ErrorReport **err);
BASALT_API void kfga_TransposeMatrixPrint(Kgda_BaseData *m, Kerr_ErrorReport **err);
BASALT_API void kfga_VectorPrint(Kgda_BaseData *v, Kerr_ErrorReport **err);
/* Frees (kmsc_HeapFree) each row of an array of row pointers ended by a NULL
 * entry, then the array; NULL is accepted. Never reports. */
BASALT_API void kfga_Free2DArray(void *rows, Kerr_ErrorReport **err);

/* ---- Decompositions ---- */

/* Reduces A x = b (A n x n, b n elements) in place to an upper
 * unit-triangular system by Gaussian elimination with complete pivoting
 * (the first largest magnitude, rows scanned outer, columns inner); perm[k]
 * receives the caller's index of the unknown now in position k.
 * "KFGA_MATRIXTRIANGULARIZE": 1 A not square, 2 b's element count differs
 * from n, 3 types differ or are not f32/f64, 4 the elimination met a zero
 * submatrix (cause "KFGA_FLOATMATRIXTRIANGULARIZE" or
 * "KFGA_DOUBLEMATRIXTRIANGULARIZE" 1; A, b and perm hold the steps done),
 * 5 NULL (perm too) or overrun. */
BASALT_API void kfga_MatrixTriangularize(Kgda_BaseData *a, Kgda_BaseData *b, int32_t *perm, Kerr_ErrorReport **err);
/* A = Q R by classical Gram-Schmidt (A n x m, m <= n; Q n x n, of which the
 * first m columns are written; R n x m upper triangular). A dependent column
 * gives a zero column of Q and 0 on R's diagonal. "KFGA_MATRIXQRDECOMPOSITION":
 * 1 A's rows differ from Q's rows, 2 from Q's columns, 3 from R's rows,
 * 4 A's columns from R's columns, 5 types differ or are not f32/f64, 6 more
 * columns than rows, 7 NULL or overrun. */
BASALT_API void kfga_MatrixQRDecomposition(Kgda_BaseData *a, Kgda_BaseData *q, Kgda_BaseData *r,
                                           Kerr_ErrorReport **err);
/* A = R^T R with R upper triangular; only A's upper triangle is read.
 * Indefinite input gives NaN or infinite elements without a report.
 * Reports under "KFGA_MATRIXQRDECOMPOSITION": 1 A not square, 2 A's rows
 * differ from R's rows, 3 from R's columns, 4 types differ or are not
 * f32/f64, 5 NULL or overrun. */
BASALT_API void kfga_MatrixCholeskyDecomposition(Kgda_BaseData *a, Kgda_BaseData *r, Kerr_ErrorReport **err);
/* Singular value decomposition A = U diag(W) V^T (Golub-Reinsch) of an m x n
 * f64 matrix: A is overwritten by U, W receives the n singular values in
 * descending order, V (n x n) the right vectors. The slot may be NULL.
 * "kfga_MatrixSVDF64": 1 A, W or V not f64, 2 W has fewer than n elements,
 * V is not n x n, or A or V is not dense (pitch = rows * 8), 3 the work
 * vector cannot be allocated (all three before anything is written),
 * 10592 "No convergence in 30 iterations" (A, W and V as reached). */
BASALT_API void kfga_MatrixSVDF64(Kgda_BaseData *a, Kgda_BaseData *w, Kgda_BaseData *v, Kerr_ErrorReport **err);
/* The eigensystem of A (n x n) by unshifted QR iteration: at most 50 steps,
 * stopping when the largest off-diagonal magnitude is at most 1e-6. values
 * (at least n elements) receives the diagonal left by the iteration (not
 * sorted), V the accumulated rotation (for a symmetric A the eigenvectors
 * as columns), *iterations the steps made and *offDiagonal the last largest
 * off-diagonal magnitude (either cell may be NULL). Reaching 50 steps is not
 * a failure. "KFGA_MATRIXEIGENSYSTEM": 1 A not square, 2 V's rows, 3 V's
 * columns differ from n, 4 types of A, V and values differ or are not
 * f32/f64, 5 a work matrix, the QR step or the product R x Q failed (cause),
 * 6 V's identity or the product V x Q failed (cause), 7 values has fewer
 * than n elements, 8 NULL or overrun. values is not written on failure. */
BASALT_API void kfga_MatrixEigensystem(Kgda_BaseData *a, Kgda_BaseData *values, Kgda_BaseData *v, int32_t *iterations,
                                       double *offDiagonal, Kerr_ErrorReport **err);

#ifdef __cplusplus
}
#endif

#endif
