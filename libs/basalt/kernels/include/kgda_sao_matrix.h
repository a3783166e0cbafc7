/* The matrix operator tables: each layer is one matrix.
 *
 *   kgda_SaoMatrixInv (code 104)   the inverse of each layer
 *   kgda_SaoMatrixTranspose (none) the transpose of each layer
 *   kgda_SaoEigenVector (107)      the eigenvectors of each f64 layer
 *   kgda_SaoEigenValue (108)       the eigenvalues of each f64 layer
 *
 * Each accessor returns the address of its constant table. The inverse and
 * transpose tables have rows for table and matrix objects only (scalar and
 * raster rows are NULL); the eigen tables share one row among all four
 * object types. Members by source pixel type: the inverse has one member for
 * u1 to u8 and one each for s8 to c128; the transpose one member per element
 * width (1, 2, 4 bytes), and its own for f32, f64, c64, c128; the eigen
 * operators an f64 member only. kgda_NoOperation serves the rest (strings).
 *
 * Layers are matrices: element (r, c) at data + c * pitch + r * numbytes,
 * except a table with more than one column, which is stored row by row and
 * is read and written at data + r * pitch + c * numbytes. The mask is never
 * read.
 *
 * MatrixInv: destination layer i is the inverse of layer i of argument stack
 * 0 (its layer 0 when it has one). f32 and later destinations go through
 * kgda_MatrixInvert; integer destinations are inverted in f32 scratch
 * matrices and brought back by the converters. Reports: "kgda_SaoMatrixInv"
 * 5 "Out of memory" (no argument stack or no memory for the layer list),
 * 4 "The data size is not matched between the input and output data" (a
 * missing layer, or an argument stack of neither one layer nor as many as
 * the destination), 3 "The data type is not matched between the input and
 * output data" (integer inversion of a source or destination that does not
 * hold the member's type); "KGDA_MatrixInv" 5 (a scratch matrix cannot be
 * made), 6 (the inversion failed; its report as cause). Layers done before
 * a failure keep their results.
 *
 * MatrixTranspose: destination layer i = transpose of layer i of argument
 * stack 0, for each of that stack's layers; a layer may be its own
 * destination when square. Everything is checked before anything is written:
 * "kgda_SaoMatrixTranspose" 5 "Out of memory" (no argument stack), 4 "The
 * data size is not matched ..." (fewer destination layers, a missing layer,
 * a destination not of the transposed shape, an in-place layer that is not
 * square), 3 "The data type is not matched ..." (element widths differ).
 *
 * EigenVector and EigenValue: for each layer of argument stack 0,
 * kfga_MatrixEigensystem into destination layer i (the eigenvector matrix,
 * or the eigenvalue array of at least n elements). Reports
 * "kgda_SaoEigenVector" / "kgda_SaoEigenValue": 1 the scratch array cannot
 * be made (cause), 2 the eigensystem failed (cause), 4 and 5 as for the
 * transpose. */
#ifndef BASALT_KGDA_SAO_MATRIX_H
#define BASALT_KGDA_SAO_MATRIX_H

#include "kgda_kernel_types.h"

#ifdef __cplusplus
extern "C" {
#endif

BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_SaoMatrixInv(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_SaoMatrixTranspose(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_SaoEigenVector(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_SaoEigenValue(void);

#ifdef __cplusplus
}
#endif

#endif
