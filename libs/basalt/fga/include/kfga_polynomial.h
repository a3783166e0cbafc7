/* Polynomial transforms: the Kfga_Polynomial record, the order of its
 * terms, its creation, copy, comparison, change of order, the simple 2-D
 * constructors and its storable (private) form.
 *
 * A polynomial maps points of numdimpolynomial input coordinates to points
 * of numdimtransform output coordinates. Output i of a point x is
 *   polycoefvector[i] + sum over k = 1 .. termcount - 1 of
 *     polycoefmtx(i, k - 1) * prod over d of x[d] ^ exponentlist[k][d].
 *
 * Term order. Term 0 is the constant; the others follow by ascending total
 * degree, and within one degree the exponent vectors stand in descending
 * lexicographic order (for inputs x, y: 1, x, y, x^2, xy, y^2, x^3, ...).
 * So terms 1 .. numdimpolynomial are the linear terms in input order (an
 * order-1 polynomial is the affine map y = polycoefmtx x + polycoefvector),
 * and the terms of a lower order are a prefix of those of a higher one.
 *
 * Ownership. A polynomial owns its exponent list (termcount entries of
 * numdimpolynomial int32_t) and both arrays; kfga_PolynomialDelete frees
 * them. The coefficient arrays share one pixel type, the polynomial's: f32
 * or f64 for the numeric operations (creation takes any numeric type).
 *
 * Reports follow kerr.h: the slot is last, may be NULL, and is cleared on
 * entry; severity 2 throughout. The numbers of each function are given with
 * it. A polynomial is used by one thread at a time; nothing here keeps
 * state between calls. */
#ifndef BASALT_KFGA_POLYNOMIAL_H
#define BASALT_KFGA_POLYNOMIAL_H

#include "kerr.h"
#include "kgda_types.h"
#include "ktxt.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct Kfga_Polynomial {
  int32_t order;                 /* highest total degree of a term */
  int32_t numdimtransform;       /* output coordinates */
  int32_t numdimpolynomial;      /* input coordinates */
  int32_t termcount;             /* C(order + numdimpolynomial, numdimpolynomial) */
  int32_t **exponentlist;        /* termcount entries of numdimpolynomial exponents */
  Kgda_BaseData *polycoefmtx;    /* matrix, numdimtransform x (termcount - 1) */
  Kgda_BaseData *polycoefvector; /* table, numdimtransform x 1: the constants */
} Kfga_Polynomial;

/* The exponents of the storable form: count = termcount * numdimpolynomial
 * exponents, term after term. Laid out as a MIF counted pointer. */
typedef struct Kfga_ExponentRun {
  uint32_t count;
  int32_t *pointer;
} Kfga_ExponentRun;

/* The storable form, described by the MIF design "Kfga_Polynomial"
 * (kfga_PolynomialDesignDefine, kfga_store.h). Its two array pointers are
 * shared with the polynomial it was made from or is turned into. */
typedef struct Kfga_PolynomialPrivate {
  int32_t order;
  int32_t numdimtransform;
  int32_t numdimpolynomial;
  int32_t termcount;
  Kfga_ExponentRun exponentlist;
  Kgda_BaseData *polycoefmtx;
  Kgda_BaseData *polycoefvector;
} Kfga_PolynomialPrivate;

/* ---- Term counts and exponent lists ---- */

/* The binomial triangle of size n: n + 2 row pointers, row i (0 .. n)
 * holding C(i, j) for j = 0 .. i in a zero-filled row of n + 1 entries,
 * then a NULL pointer. Entries that would not fit int32_t hold INT32_MAX.
 * Freed with kfga_Free2DArray (or row by row, then the array, with
 * kmsc_HeapFree). NULL with a report "kfga_GenPascalTriangle": 1 "can't
 * allocate space" (what was made is freed), 2 "invalid triangle size" (n
 * negative, or (n + 1)^2 entries need more than 2^31 bytes). */
BASALT_API int32_t **kfga_GenPascalTriangle(int32_t n, Kerr_ErrorReport **err);
/* C(order + dims, dims), the number of terms of a polynomial of that order
 * in dims inputs. 0 with a report "kfga_CountTerms" 1 (cause: the
 * triangle's report) when the triangle cannot be made. */
BASALT_API int32_t kfga_CountTerms(int32_t order, int32_t dims, Kerr_ErrorReport **err);
/* count pointers, each to n zeroed int32_t; released by
 * kfga_PolyExponentListDelete. NULL with a report
 * "kfga_PolyExponentListCreate" 1 "can't allocate space" (nothing is
 * left allocated; also for a count or n below 1). */
BASALT_API int32_t **kfga_PolyExponentListCreate(int32_t count, int32_t n, Kerr_ErrorReport **err);
/* Frees each non-NULL entry of the first count, then the array; NULL is
 * accepted. */
BASALT_API void kfga_PolyExponentListDelete(int32_t **list, int32_t count, Kerr_ErrorReport **err);
/* Copies n exponents of each of count entries of src into the existing
 * entries of dst. */
BASALT_API void kfga_PolyExponentListCopy(int32_t **src, int32_t **dst, int32_t count, int32_t n,
                                          Kerr_ErrorReport **err);
/* Writes the C(order + dims, dims) exponent vectors of every term up to
 * order into list (which has that many entries of at least dims values),
 * each vector with its coordinates reversed (the last input first), and
 * returns the entry after the last one written. triangle is a binomial
 * triangle of size at least order + dims. NULL with a report
 * "kfga_GenPolyExponents" 1 for a NULL list or triangle or a negative
 * order, or dims below 1. */
BASALT_API int32_t **kfga_GenPolyExponents(int32_t order, int32_t dims, int32_t **list, int32_t **triangle,
                                           Kerr_ErrorReport **err);
/* Writes the reverse of each of the polynomial's termcount vectors of list
 * into its exponentlist; kfga_GenPolyExponents followed by this gives the
 * term order above. The triangle is not read. */
BASALT_API void kfga_ReversePolyExponents(int32_t **list, Kfga_Polynomial *polynomial, int32_t **triangle,
                                          Kerr_ErrorReport **err);

/* ---- Polynomials ---- */

/* A new polynomial with zeroed coefficients, released by
 * kfga_PolynomialDelete. NULL with a report "kfga_BasePolynomialCreate":
 * 1 "can't allocate space" (the record or the binomial triangle), 2 "can't
 * allocate space" (exponent list), 3 "can't allocate space" (coefficient
 * matrix; also every shape that cannot be made: order 0, fewer than 1
 * input or output, a term or element count beyond 32 bits), 4 "error from kgda_VectorCreate", 5 "error from
 * kfga_PolyExponentListCreate", 6 "error from kfga_GenPolyExponents". */
BASALT_API Kfga_Polynomial *kfga_BasePolynomialCreate(int32_t order, int32_t numdimtransform, int32_t numdimpolynomial,
                                                      Kgda_PixelType pixelType, Kerr_ErrorReport **err);
/* Frees the exponent list, both arrays and the record; NULL is accepted. */
BASALT_API void kfga_PolynomialDelete(Kfga_Polynomial *polynomial, Kerr_ErrorReport **err);
/* Copies src into dst (the coefficients converted to dst's pixel type) and
 * returns dst; with dst NULL returns a new copy. NULL with a report
 * "kfga_PolynomialCopy": 1 "source polynomial is NULL", 2 "the
 * polynomials differ in order or dimensions" (both left unchanged), 3
 * (cause) creating or copying failed (a copy made here is freed). */
BASALT_API Kfga_Polynomial *kfga_PolynomialCopy(Kfga_Polynomial *src, Kfga_Polynomial *dst, Kerr_ErrorReport **err);
/* As kfga_PolynomialCopy without the dimension check (the overlap of the
 * arrays is copied); a NULL dst is created as an f32 polynomial of src's
 * order and dimensions. Reports "kfga_PolynomialCopyF64ToF32" 1 and 3 as
 * kfga_PolynomialCopy. */
BASALT_API Kfga_Polynomial *kfga_PolynomialCopyF64ToF32(Kfga_Polynomial *src, Kfga_Polynomial *dst,
                                                        Kerr_ErrorReport **err);
/* A new polynomial of newOrder with src's dimensions and pixel type: the
 * coefficients of the terms both orders share are copied, the others are
 * 0. NULL with a report "kfga_PolynomialChangeOrder" 1 (NULL src, or the
 * new polynomial cannot be made). */
BASALT_API Kfga_Polynomial *kfga_PolynomialChangeOrder(Kfga_Polynomial *src, int32_t newOrder, Kerr_ErrorReport **err);
/* 1 when order, dimensions, matrices and vectors are equal element for
 * element (kfga_MatrixEqual), else 0. Reports nothing. */
BASALT_API int32_t kfga_PolynomialEqual(Kfga_Polynomial *a, Kfga_Polynomial *b, Kerr_ErrorReport **err);
/* 1 when the matrices and the vectors have the same shapes and every pair
 * of elements (f, g) satisfies |f - g| <= |(f + g) * 0.5 / 10000|, else 0
 * (also for NULL, NaN or string elements). Elements are read in their own
 * pixel type and widened to f64. */
BASALT_API int32_t kfga_PolynomialMostlyEqual(Kfga_Polynomial *a, Kfga_Polynomial *b);
/* Makes the polynomial a pure scaling: vector 0, matrix (i, i) = scalar,
 * every other element 0. Report "KFGA_POLYNOMIALDIAGSCALAR" 1 when the
 * pixel type is not f32 or f64 (or the polynomial is NULL). */
BASALT_API void kfga_PolynomialDiagScalar(Kfga_Polynomial *polynomial, double scalar, Kerr_ErrorReport **err);
/* result = src followed by a shift by translation (numdimtransform values):
 * result's matrix = src's, result's vector = src's + translation. With src
 * NULL: identity matrix and the translation as vector. result must exist.
 * Reports "KFGA_AFFTRANSTRANSLATE" (cause attached): 1 copying the matrix
 * failed (also a NULL result), 2 the addition failed, 3 the identity
 * failed, 4 copying the translation failed. */
BASALT_API void kfga_PolyTranslate(Kfga_Polynomial *src, Kgda_BaseData *translation, Kfga_Polynomial *result,
                                   Kerr_ErrorReport **err);

/* The 2-D constructors: x' = c0 + m00 x + m01 y, y' = c1 + m10 x + m11 y.
 * With polynomial NULL each creates an order-1, 2-input, 2-output f64
 * polynomial; a given one must have 2 inputs, 2 outputs and pixel type
 * f64 (only its first two matrix columns and its vector are written).
 * Returns the polynomial; NULL with a report under the function's name:
 * 1 "Error returned from kfga_PolynomialCreate" (cause), 2 "polynomial is
 * not a 2-D f64 polynomial". The angle of Rotate is in radians. */
BASALT_API Kfga_Polynomial *kfga_PolyCreate2DIdentity(Kfga_Polynomial *polynomial, Kerr_ErrorReport **err);
BASALT_API Kfga_Polynomial *kfga_PolyCreate2DTranslate(Kfga_Polynomial *polynomial, double tx, double ty,
                                                       Kerr_ErrorReport **err);
BASALT_API Kfga_Polynomial *kfga_PolyCreate2DRotate(Kfga_Polynomial *polynomial, double angle, Kerr_ErrorReport **err);
BASALT_API Kfga_Polynomial *kfga_PolyCreate2DScale(Kfga_Polynomial *polynomial, double sx, double sy,
                                                   Kerr_ErrorReport **err);

/* Prints the term count, the exponents of every term, the coefficient
 * matrix and the vector to the toolkit's standard output. NULL prints
 * nothing. */
BASALT_API void kfga_PrintPolyInfo(Kfga_Polynomial *polynomial, Kerr_ErrorReport **err);

/* ---- The storable form ---- */

/* A new private form of the polynomial: the counts, a flat copy of the
 * exponents and the polynomial's own two array pointers (shared, not
 * copied). Released by kfga_PolynomialPrivateDelete. NULL for NULL; NULL
 * with a report "kfga_PolynomialCopyToPrivate": 2 "Error allocating
 * Kfga_PolynomialPrivate", 3 "Error allocating Polynomial exponentlist". */
BASALT_API Kfga_PolynomialPrivate *kfga_PolynomialCopyToPrivate(Kfga_Polynomial *polynomial, Kerr_ErrorReport **err);
/* A new polynomial from a private form, taking over its two array pointers
 * (the private form keeps them too; delete it with
 * kfga_PolynomialPrivateDelete, which leaves them alone). A private form
 * read from a file is outside input, so everything is checked before it is
 * used: order and both dimensions at least 1, termcount the term count of
 * that order, the exponent run of termcount * numdimpolynomial values in
 * the term order above, the matrix a numdimtransform x (termcount - 1)
 * matrix object and the vector a numdimtransform x 1 table, both of one
 * pixel type, f32 or f64, with their data. NULL for NULL; NULL
 * with a report "kfga_PolynomialCopyFromPrivate": 1 (message naming the
 * disagreement) when a check fails, 2 "Error allocating Polynomial", 3
 * "Error returned from kfga_PolyExponentListCreate" (cause). */
BASALT_API Kfga_Polynomial *kfga_PolynomialCopyFromPrivate(Kfga_PolynomialPrivate *privatePolynomial,
                                                           Kerr_ErrorReport **err);
/* Frees the flat exponent array and the record, not the shared arrays;
 * NULL is accepted. */
BASALT_API void kfga_PolynomialPrivateDelete(Kfga_PolynomialPrivate *privatePolynomial, Kerr_ErrorReport **err);

#ifdef __cplusplus
}
#endif

#endif
