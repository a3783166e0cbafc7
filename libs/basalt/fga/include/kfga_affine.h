/* Affine transforms, rotation matrices, the shift of a coordinate block
 * and the coordinates of a raster window.
 *
 * An affine transform is a Kfga_Polynomial of order 1: its matrix M
 * (numdimtransform x numdimpolynomial, the linear terms in input order) and
 * its vector t give y = M x + t. The steps that multiply or add go through
 * the matrix operations of kfga.h and pass their reports on as causes.
 *
 * Rotation angles are in degrees, turned into radians with the factor
 * 0.01745329252 (so the cosine of 90 degrees is close to, not exactly, 0).
 *
 * Reports follow kerr.h (slot last, may be NULL, cleared on entry, severity
 * 2); tags and numbers are given with each function. A failed check ends
 * the call before anything is written; a failure in a later step leaves the
 * earlier steps' results in place. */
#ifndef BASALT_KFGA_AFFINE_H
#define BASALT_KFGA_AFFINE_H

#include "kerr.h"
#include "kfga_coordblock.h"
#include "kfga_polynomial.h"
#include "kgda.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Affine transforms ---- */

/* D = inverse of S (D(y) = M^-1 y - M^-1 t); S may be D. Reports
 * "KFGA_AFFTRANSINVERT": 1 S or D not of order 1 (or NULL), 2 their
 * dimensions differ or S is not square, 3 inverting the matrix failed, 4 the
 * product for the translation failed, 5 the negation failed (cause for 3 to
 * 5). */
BASALT_API void kfga_AffTransInvert(Kfga_Polynomial *S, Kfga_Polynomial *D, Kerr_ErrorReport **err);
/* T3 = T1 after T2: T3(x) = T1(T2(x)), so M3 = M1 M2 and t3 = M1 t2 + t1.
 * T3 may be T1 or T2. Sizes are checked by the operators. Reports
 * "KFGA_AFFTRANSTRANSFORM": 1 one of the three not of order 1 (or NULL), 2
 * the matrix product failed, 3 the product M1 t2 failed, 4 adding t1 failed
 * (cause for 2 to 4). */
BASALT_API void kfga_AffTransTransform(Kfga_Polynomial *T1, Kfga_Polynomial *T2, Kfga_Polynomial *T3,
                                       Kerr_ErrorReport **err);
/* Y = X followed by scaling output i by s[i] (s a vector of
 * Y.numdimtransform values): Y.M(i, j) = s[i] X.M(i, j), Y.t = X.t * s.
 * With X NULL: Y's main diagonal becomes s (other elements kept) and Y.t 0.
 * Reports "KFGA_AFFTRANSSCALE": 1 Y not square (or NULL), 2 Y or a given X
 * not of order 1, 3 X's dimensions differ from Y's, 4 s has not
 * Y.numdimtransform elements (or is NULL), 5 the pixel types of Y's matrix,
 * s and X's matrix differ or are not f32/f64, 6 setting Y without X
 * failed (cause); "KFGA_MATRIXMULTIPLY" 1 the product for the translation
 * failed (cause). */
BASALT_API void kfga_AffTransScale(Kfga_Polynomial *X, Kgda_BaseData *s, Kfga_Polynomial *Y, Kerr_ErrorReport **err);

/* Moves every position of the source block by M v (M the linear part of T;
 * T's translation is not used) into the destination block, matrix by
 * matrix (the blocks may be the same). Reports "KFGA_AFFCOORDBLKSHIFT":
 * 1 T.numdimtransform is not 2 (or T is NULL), 2 forming the shift failed
 * (cause: "KFGA_VECTORMULTIPLYMATRIX" 1 with the operator's report), 3
 * shifting a matrix failed (cause), or a block is NULL, has no first
 * matrix or the destination has fewer matrices than the source. */
BASALT_API void kfga_AffCoordBlkShift(Kfga_CoordBlock *source, Kfga_CoordBlock *destination, Kfga_Polynomial *T,
                                      Kgda_BaseData *v, Kerr_ErrorReport **err);
/* Writes the positions under T of every pixel of the window (width,
 * height, first column, first row) into the block: matrix k gets row k of
 * the window as a dense run of (x, y) pairs from its dataStart. The
 * positions are accumulated by repeated addition of M's columns from each
 * row's start, in f64 when T's matrix is f64 and in f32 when it is f32.
 * Reports "kfga_AffineTransBlockCoords": 1 the pixel type of T's matrix
 * differs from that of the block's first matrix, 2 the block does not hold
 * height dense matrices of at least 2 x width elements of that type (or a
 * window size is negative), 3 T is not a 2-input, 2-output transform with
 * an f32 or f64 matrix of at least 2 x 2 and a vector of 2 values. */
BASALT_API void kfga_AffineTransBlockCoords(Kgda_Window *window, Kfga_Polynomial *T, Kfga_CoordBlock *block,
                                            Kerr_ErrorReport **err);

/* ---- Rotation matrices ---- */

/* Writes the 2 x 2 rotation [[c, -s], [s, c]] of angle degrees into M (its
 * pixel type) as one dense column-major run, or into a new 2 x 2 matrix of
 * pixelType when M is NULL; returns the matrix. NULL with a report
 * "KFGA_FORM2DROTATIONMATRIX": 1 creating the matrix failed (also a
 * pixelType without a converter), 2 M is not 2 x 2 or has no numeric type.
 * A matrix made by the call is freed on failure. */
BASALT_API Kgda_BaseData *kfga_Form2DRotationMatrix(double angle, Kgda_BaseData *M, Kgda_PixelType pixelType,
                                                    Kerr_ErrorReport **err);
/* The 3 x 3 rotation about axis 0 (x), 1 (y) or 2 (z), as above. Reports
 * "KFGA_FORM3DSINGLEAXISROTATIONMATRIX": 1 creating the matrix failed, 2 M
 * is not 3 x 3 or has no numeric type, 3 the axis is not 0, 1 or 2. */
BASALT_API Kgda_BaseData *kfga_Form3DSingleAxisRotationMatrix(double angle, int32_t axis, Kgda_BaseData *M,
                                                              Kgda_PixelType pixelType, Kerr_ErrorReport **err);

#ifdef __cplusplus
}
#endif

#endif
