/* Polynomial transforms applied and derived: evaluation over point matrices,
 * coordinate blocks and raster windows; least-squares fitting to control
 * points, residuals, choice of order, inversion and composition.
 *
 * A point matrix is a matrix object with one column per point and one row
 * per coordinate (numdimpolynomial rows for inputs, numdimtransform rows for
 * outputs). A term-value matrix has termcount - 1 rows and one column per
 * point: column j holds terms 1 .. termcount - 1 at point j.
 *
 * Arithmetic runs in the polynomial's pixel type (f32 or f64); sums run term
 * by term in term order and point by point in point order, so results are
 * reproducible bit for bit.
 *
 * Reports follow kerr.h: the slot is last, may be NULL, and is cleared on
 * entry; severity 2 throughout. Tags and numbers are given with each
 * function. Nothing here keeps state between calls; the arrays and
 * polynomials of one call belong to one thread. */
#ifndef BASALT_KFGA_POLYEVAL_H
#define BASALT_KFGA_POLYEVAL_H

#include "kerr.h"
#include "kfga_coordblock.h"
#include "kfga_polynomial.h"
#include "kgda.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Evaluation ---- */

/* Powers of count consecutive values v = start, start + 1, ... of one input
 * coordinate: powers is (order - 1) x count (row k: v^(k + 1); NULL for an
 * order-1 polynomial), top is 1 x count (v^order). Both have the
 * polynomial's pixel type. */
typedef struct Kfga_PolyExponentTable {
  int32_t dimension; /* the input coordinate served, 1-based */
  Kgda_BaseData *powers;
  Kgda_BaseData *top;
} Kfga_PolyExponentTable;

/* Fills termValues ((termcount - 1) x n) with the term values of the n
 * points. "KFGA_FORMPOLYCOORDMATRIX": 1 numdimpolynomial differs from the
 * points' rows (or an argument is NULL), 2 the term values' columns differ
 * from the points', 3 their rows + 1 differ from termcount, 4 the pixel types
 * differ or are not f32/f64. */
BASALT_API void kfga_FormPolyCoordMatrix(Kgda_BaseData *points, Kfga_Polynomial *polynomial, Kgda_BaseData *termValues,
                                         Kerr_ErrorReport **err);
/* result (numdimtransform x n) = the polynomial at each of the n points;
 * result may be points. work is an optional term-value matrix of the
 * points' type (NULL: one is made and freed here). An order-1 polynomial
 * with 2 or 3 inputs and as many outputs, given f32 or f64 points and a
 * result of the points' type with room for the points, is applied directly
 * (work unused; every output of a point is computed before any is stored).
 * "KFGA_POLYTRANSCOORDS": 1 the work matrix cannot be made (cause), 2 the
 * caller's work matrix has the wrong type, columns or rows (no cause) or the
 * term values failed (cause; also NULL arguments), 3 the product failed, 4
 * the shift failed (cause). */
BASALT_API void kfga_PolyTransCoords(Kgda_BaseData *points, Kgda_BaseData *result, Kfga_Polynomial *polynomial,
                                     Kgda_BaseData *work, Kerr_ErrorReport **err);
/* Transforms every row matrix of source into destination; a NULL
 * destination is made with the source's matrix shapes and types (numrows
 * and numcolumns of the record 0) and freed again on failure. Returns the
 * destination. "KFGA_POLYTRANSCOORDBLOCK": 1 "Invalid source coordinate
 * block" (the destination argument is returned), 3 "Error returned from
 * kgda_MatrixCreate" (cause), 4 "Destination coordinate block does not
 * contain correct number of matrices", 5 "Error returned from
 * kfga_PolyTransCoords" (cause); NULL for 3 to 5. */
BASALT_API Kfga_CoordBlock *kfga_PolyTransCoordinateBlock(Kfga_CoordBlock *source, Kfga_CoordBlock *destination,
                                                          Kfga_Polynomial *polynomial, Kerr_ErrorReport **err);
/* The same into an existing block: "kfga_PolyTransCoordBlock" 1 a block is
 * NULL, 2 the blocks hold different numbers of matrices; a failing row
 * leaves that row's report of kfga_PolyTransCoords. */
BASALT_API void kfga_PolyTransCoordBlock(Kfga_CoordBlock *source, Kfga_CoordBlock *destination,
                                         Kfga_Polynomial *polynomial, Kerr_ErrorReport **err);

/* A new exponent table for input dimension (1-based) over count values,
 * released by kfga_PolyExponentTableDelete. NULL without a report when
 * dimension exceeds numdimpolynomial; NULL with a report
 * "KFGA_POLYEXPONENTTABLECREATE" 1 for a NULL or non-f32/f64 polynomial, a
 * dimension or count below 1, or an array that cannot be made (cause). */
BASALT_API Kfga_PolyExponentTable *kfga_PolyExponentTableCreate(Kfga_Polynomial *polynomial, int32_t dimension,
                                                                int32_t count, Kerr_ErrorReport **err);
/* Fills the table for the values start, start + 1, ... (a running sum).
 * "KFGA_POLYEXPONENTTABLECOMPUTE" 1 the pixel type is not f32/f64 (or the
 * table is NULL or its arrays disagree). */
BASALT_API void kfga_PolyExponentTableCompute(Kfga_PolyExponentTable *table, int32_t start, Kerr_ErrorReport **err);
/* Frees both arrays and the record; NULL is accepted. */
BASALT_API void kfga_PolyExponentTableDelete(Kfga_PolyExponentTable *table, Kerr_ErrorReport **err);

/* The dimension-reduction table of polynomials of order with dims inputs,
 * reduced by the last input: one entry per term of the (dims - 1)-input
 * polynomial of that order, in its term order; entry r lists the indices of
 * the full polynomial's terms whose other exponents equal those of reduced
 * term r, by ascending exponent of the last input, ended by -1. The array
 * of entries is ended by a NULL pointer; free it with kfga_Free2DArray.
 * NULL with a report "KFGA_GETDIMREDUCTIONTABLE" 1 for an order below 1 or
 * dims below 2, 2 when memory cannot be had or the sizes overflow (cause
 * when the binomial triangle failed). */
BASALT_API int32_t **kfga_GetDimReductionTable(int32_t order, int32_t dims, Kerr_ErrorReport **err);
/* Fills a reduction table for the given order over dims reduced inputs
 * (dims = full inputs - 1): nextSlot holds order + 1 zeroed cells, counter
 * starts at 0 and runs over the full polynomial's terms in term order.
 * "KFGA_GENHYPERPYRAMID" 1 for NULL arguments, a negative order or dims
 * below 1. */
BASALT_API void kfga_GenHyperPyramid(int32_t order, int32_t dims, int32_t **table, int32_t *nextSlot, int32_t *counter,
                                     Kerr_ErrorReport **err);
/* reduced (same order and outputs, one input fewer, made by the caller) :=
 * the polynomial with its last input fixed at value. workMatrix and
 * workVector have the shapes of the polynomial's arrays. The reduction table
 * is kfga_GetDimReductionTable's for the polynomial. "KFGA_POLYDIMENSIONREDUCE"
 * 1 the pixel types differ or are not f32/f64, 2 a shape disagrees (or an
 * argument is NULL), 3 copying into the work arrays failed (cause). */
BASALT_API void kfga_PolyDimensionReduce(Kfga_Polynomial *polynomial, Kfga_Polynomial *reduced,
                                         int32_t **reductionTable, Kgda_BaseData *workMatrix, Kgda_BaseData *workVector,
                                         double value, Kerr_ErrorReport **err);
/* The positions under a 2-input, 2-output polynomial (column, row) of every
 * pixel of the window (width, height, first column, first row): block
 * matrix r receives window row r as a 2 x width run. Returns the block, NULL
 * on failure. Reports: "kfga_PolyTransBlockCoords" 1 the polynomial has not
 * 2 outputs and 2 inputs (or is NULL), "KFGA_POLYTRANSBLOCKCOORDS" 2 its
 * pixel type is not f32/f64, "kfga_PolyTransBlockCoords" 4 the block has
 * fewer matrices than the window's height or a matrix that is not a dense 2 x
 * (width or more) matrix of the polynomial's type (or the window is
 * negative), 2 the order-1 computation failed (cause); for higher orders the
 * failing step's own report ("KFGA_VECTORMULTIPLYMATRIX", "kfga_MatrixMultiply",
 * "kfga_MatrixAdd" 1 with the operator's report). */
BASALT_API Kfga_CoordBlock *kfga_PolyTransBlockCoords(Kgda_Window *window, Kfga_Polynomial *polynomial,
                                                      Kfga_CoordBlock *block, Kerr_ErrorReport **err);

/* ---- Fitting, inversion and composition ---- */

/* The position of every term of a polynomial by its exponent vector:
 * table[key(e)] = term index (0 where no term), key(e) = sum of e[d] *
 * weights[d], weights[d] = (order + 1)^d. */
typedef struct Kfga_PolyCoefPositionLUT {
  int32_t order;
  int32_t numdimpolynomial;
  int32_t termcount;
  int32_t *weights;       /* numdimpolynomial values */
  int32_t size;           /* order * weights[numdimpolynomial - 1] + 1 */
  int32_t *table;         /* size values */
  int32_t **exponentlist; /* termcount entries of numdimpolynomial exponents */
} Kfga_PolyCoefPositionLUT;

/* The powers 1 .. maxitemorder of every output of a polynomial:
 * items[k - 1][i] is a table object with one column holding the
 * coefficients, constant first, of output i raised to the power k. */
typedef struct Kfga_PolyItemExponent {
  int32_t maxitemorder;
  int32_t numdimtransform;
  int32_t numdimpolynomial;
  Kgda_BaseData ***items;
} Kfga_PolyItemExponent;

/* Fills the normal system of the least-squares fit (normalMatrix N x N,
 * rightHandSide N values, N = numdimtransform x termcount) from the
 * observations (numdimtransform x n) and points (numdimpolynomial x n).
 * "KFGA_FORMPOLYNORMALEQ": 2 the matrix's columns or the right-hand side's
 * values differ from N, 3 the observations' rows from numdimtransform, 4 the
 * matrix is not square, 5 the points' rows differ from numdimpolynomial (or
 * they have fewer columns than the observations), 6 the pixel types differ
 * or are not f32/f64 (also NULL arguments), 6 with cause "KFGA_FORMPOLYNORMALEQ"
 * 1 "Can't calloc" when no buffer can be had. */
BASALT_API void kfga_FormPolyNormalEq(Kgda_BaseData *observations, Kgda_BaseData *points, Kgda_BaseData *normalMatrix,
                                      Kfga_Polynomial *polynomial, Kgda_BaseData *rightHandSide,
                                      Kerr_ErrorReport **err);
/* Sets the polynomial's coefficients to the least-squares fit mapping the
 * points to the observations. "KFGA_DERIVEPOLYCOEFS": 1 a temporary cannot
 * be made (cause), 2 the pixel types differ or are not f32/f64 (or NULL), 3
 * the normal equations failed, 4 solving failed (cause). */
BASALT_API void kfga_DerivePolyCoefs(Kgda_BaseData *observations, Kgda_BaseData *points, Kfga_Polynomial *polynomial,
                                     Kerr_ErrorReport **err);
/* residuals (numdimtransform x n, made by the caller) = polynomial(points) -
 * observations; rms[i] = sqrt(sum over j of residual(i, j)^2 / n) and
 * *totalRms (may be NULL) = sqrt(sum over all residuals squared / n), in f32
 * for f32 residuals. "KFGA_COMPUTEPOLYERRORS": 1 the pixel types differ or
 * are not f32/f64 (or NULL), 2 the work matrix cannot be made, 3 the
 * transform, 4 the subtraction failed, 5 rms failed (cause
 * "KFGA_COMPUTERMSERROR" 1: rms has not as many values as residual rows). */
BASALT_API void kfga_ComputePolyErrors(Kgda_BaseData *points, Kgda_BaseData *observations, Kfga_Polynomial *polynomial,
                                       Kgda_BaseData *residuals, Kgda_BaseData *rms, double *totalRms,
                                       Kerr_ErrorReport **err);
/* A new 2-D order-n f64 polynomial mapping the source points to the
 * destination points (both 2 x n f64 matrices), n chosen from 1 upward: the
 * search stops at maxOrder, at order 10, before an order with more terms
 * than control points, or once the norm of the round-trip residual of the
 * order's inverse fit is at most *tolerance (0 when tolerance is NULL). The
 * order with the smallest norm is kept (the lower on equal norms) and its
 * norm written to *tolerance. err may be NULL. "kfga_CreatePolynomialFromPoints":
 * 10850 "Args!" (NULL points, maxOrder 0, points not 2 x n f64 with equal n,
 * fewer than 3 points); 10858, 10862 "kfga_PolynomialCreate failed"; 10865,
 * 10868 "kfga_DerivePolyCoefs failed"; 10877 "kxfr_Transform failed" (the
 * check of an order). A failure at a later order returns the best earlier
 * polynomial with the report and leaves *tolerance unchanged. */
BASALT_API Kfga_Polynomial *kfga_CreatePolynomialFromPoints(Kgda_BaseData *sourcePoints,
                                                            Kgda_BaseData *destinationPoints, double *tolerance,
                                                            int32_t maxOrder, Kerr_ErrorReport **err);
/* The inverse of source (same order, square) into result, or into a new
 * polynomial when result is NULL; returns it, NULL on failure (a polynomial
 * made here is freed). Order 1 is inverted analytically (a failure is
 * kfga_AffTransInvert's own report); higher orders are fitted over a grid of
 * D x termcount + 20 or more samples (D = 1, 2 or 3 dimensions).
 * "KFGA_POLYNOMIALINVERT": 1 the result cannot be made, 2 a given result
 * differs in order, dimensions or pixel type, or the source is not square
 * (or NULL), 3 " numdimtransform is larger than 3" (order 2 and more), 4 a
 * grid matrix cannot be made, 5 the grid's transform, 6 the fit failed
 * (cause for 4 to 6). */
BASALT_API Kfga_Polynomial *kfga_PolynomialInvert(Kfga_Polynomial *source, Kfga_Polynomial *result,
                                                  Kerr_ErrorReport **err);
/* A new polynomial R(x) = outer(inner(x)) of order outer order x inner
 * order. Both must be square with the same dimensions and pixel type.
 * "KFGA_POLYNOMIALCOMPOSITION": 1 "dimensions of two polynomials are not
 * the same !!" (also non-square or NULL), 2 pixel types differ or are not
 * f32/f64, 3 R cannot be made, 4 the table, 5 the item exponents failed
 * (cause for 3 to 5). */
BASALT_API Kfga_Polynomial *kfga_PolynomialComposition(Kfga_Polynomial *outer, Kfga_Polynomial *inner,
                                                       Kerr_ErrorReport **err);
/* The coefficient-position table of a polynomial, released by
 * kfga_PolyCoefPositionLUTdelete. "KFGA_POLYCOEFPOSITIONLUTCREATE" 1 "Can't
 * allocate memory" (also a NULL polynomial or a table beyond 32 bits). */
BASALT_API Kfga_PolyCoefPositionLUT *kfga_PolyCoefPositionLUTcreate(Kfga_Polynomial *polynomial,
                                                                    Kerr_ErrorReport **err);
BASALT_API void kfga_PolyCoefPositionLUTdelete(Kfga_PolyCoefPositionLUT *lut, Kerr_ErrorReport **err);
/* A new item-exponent record with zeroed vectors of C(k x order +
 * numdimpolynomial, numdimpolynomial) values for every power k.
 * "KFGA_POLYITEMEXPONENTCREATE" 1 a vector or the record cannot be made
 * (cause when a vector failed; also sizes below 1). */
BASALT_API Kfga_PolyItemExponent *kfga_PolyItemExponentCreate(Kgda_PixelType pixelType, int32_t order,
                                                              int32_t maxItemOrder, int32_t numdimtransform,
                                                              int32_t numdimpolynomial, Kerr_ErrorReport **err);
/* The powers 1 .. maxItemOrder of every output of the polynomial; lut must
 * have order at least maxItemOrder x the polynomial's order.
 * "KFGA_FORMPOLYITEMEXPONENT" 1 creation failed (cause), 2 the pixel type is
 * not f32/f64 (or NULL arguments), 3 a product failed (cause). */
BASALT_API Kfga_PolyItemExponent *kfga_FormPolyItemExponent(Kfga_Polynomial *polynomial, int32_t maxItemOrder,
                                                            Kfga_PolyCoefPositionLUT *lut, Kerr_ErrorReport **err);
/* result = a x b as coefficient vectors of polynomials in the table's term
 * order; result's entries beyond a's length must be 0. "KFGA_POLYITEMMULTIPLY"
 * 1 the pixel types differ or are not f32/f64 (or NULL), 2 the product's
 * order exceeds the table's or the result is too short for it. */
BASALT_API void kfga_PolyItemMultiply(Kgda_BaseData *a, Kgda_BaseData *b, Kgda_BaseData *result,
                                      Kfga_PolyCoefPositionLUT *lut, Kerr_ErrorReport **err);
/* Frees every vector, the arrays and the record; NULL is accepted. */
BASALT_API void kfga_PolyItemExponentDelete(Kfga_PolyItemExponent *items, Kerr_ErrorReport **err);
/* Prints the counts and every coefficient ("%-25.16le ") to the toolkit's
 * standard output; NULL prints nothing. */
BASALT_API void kfga_PrintPolyItemExp(Kfga_PolyItemExponent *items, Kerr_ErrorReport **err);
/* A new 2-D order-1 f64 polynomial: scale by (sx, sy), rotate by angle
 * (radians), translate by (tx, ty). "kfga_PolyCreate2DAffine": 1, 2, 3
 * "Error returned from kfga_PolyCreate2DTranslate" / "...Rotate" /
 * "...Scale", 5, 6 "Error returned from kfga_PolynomialComposition" (cause). */
BASALT_API Kfga_Polynomial *kfga_PolyCreate2DAffine(double tx, double ty, double angle, double sx, double sy,
                                                    Kerr_ErrorReport **err);

#ifdef __cplusplus
}
#endif

#endif
