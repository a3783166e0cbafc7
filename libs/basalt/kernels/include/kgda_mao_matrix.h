/* The matrix operators over two arguments: the product (code 102), the
 * quotient (code 103) and the linear transform across layers (code 109).
 *
 * Each accessor takes nothing, does nothing else and returns the address of
 * its constant operator table (the kernel-table shape of kgda_kernel_types.h).
 * Members by source pixel type (that of layer 0 of argument stack 1):
 *   MaoMatrixMul (102), MaoMatrixTrRaster (109): u1 to u8 and s8 share one
 *     member, u16 and s16 one, u32 and s32 one; f32, f64, c64 and c128 one
 *     each; string: kgda_NoOperation.
 *   MaoMatrixDiv (103): u1 to u8 share one member; every other type from s8
 *     to c128 has its own; string: kgda_NoOperation.
 * MaoMatrixMul and MaoMatrixDiv serve tables and matrices only: their scalar
 * and raster rows are NULL, which the dispatcher answers as
 * kgda_NoOperation ("no operation on this data"). MaoMatrixTrRaster shares
 * one row among all four object types.
 *
 * Layers. For destination layer i each argument stack gives its layer 0 when
 * it holds one layer, else its layer i (product and quotient). Element (r, c)
 * of a layer is read in the layer's own storage order: column by column for
 * matrix objects, row by row for the others (a one-column table is one run of
 * numrows elements).
 *
 * MaoMatrixMul: destination C = A B, A from argument 0, B from argument 1;
 *   C(r, c) starts at 0 and adds A(r, k) B(k, c) for k = 0, 1, ... in this
 *   order, each sum stored in the element's type: integers wrap in their
 *   width (the low bits are those of either signedness), f32 and c64 round
 *   every product and every sum to single precision, f64 and c128 work in
 *   double. An inner size of 0 gives zeros. The mask is ignored: every
 *   element of C is written.
 * MaoMatrixDiv: destination X solves B X = A through kgda_MatrixDivide
 *   (arrays addressed column by column, as the solver does). A floating or
 *   string destination is handed to the solver as it is. An integer
 *   destination is solved in single precision: A and B are converted from
 *   their own pixel types to f32 matrices, the f32 solution is converted to
 *   the destination's own pixel type (clamped, rounded half away from zero).
 *   The mask is ignored. The first layer that fails ends the call; earlier
 *   layers keep their results and the failing one is unchanged.
 * MaoMatrixTrRaster: destination layer i = sum over l of M(i, l) R_l, where
 *   M is layer 0 of argument 0 (M(i, l) is its element (i, l)) and R_l is
 *   layer l of argument 1; one destination layer per row of M. Each element
 *   takes its terms in the order l = 0, 1, ..., the first assigned, each
 *   product and sum stored in the element's type as for the product. R_l
 *   covers its own rows and columns: positions outside R_0 keep their
 *   content or add later terms to it. The arrays are walked in lines: the
 *   columns when destination layer 0 is a matrix object, else the rows.
 *   With a mask, only positions whose mask byte (line L, element e: the
 *   mask's data start + L * its pitch + e) is non-zero are written; the
 *   others keep their content.
 *
 * Refusals (severity 2, no cause), made before anything is written, under
 * "kgda_MaoMatrixMul", "KGDA_MatrixDiv" and "kgda_MaoMatrixTrRaster":
 *   1 "The source data contains less than two stacks" (fewer than two
 *     argument stacks),
 *   3 "The data type is not matched between the input and output data"
 *     (product, transform: the arguments' and the destination's pixel types
 *     differ; quotient: an integer destination with a string argument),
 *   4 "The data size is not matched between the input and output data" (a
 *     missing stack or layer; product: C not rows(A) x columns(B) or
 *     columns(A) not rows(B); quotient, integer destination: an array that,
 *     addressed column by column, reaches past its storage; transform: more
 *     rows of M than destination layers, fewer columns of M than layers of
 *     argument 1, no layers in argument 1, an argument-1 layer with more
 *     rows or columns than a destination layer, or a mask that does not
 *     reach over the walk),
 *   7 "The output data shares its elements with the input data" (a
 *     destination layer that overlaps an argument layer: the operator would
 *     read elements it had already overwritten).
 * Failures: "kgda_MaoMatrixMul" and "kgda_MaoMatrixDiv" 5 "Out of memory"
 * (no argument stacks, or no memory for the list of argument layers;
 * nothing written); "KGDA_MatrixDiv" 5 (no message) when the f32 copies
 * cannot be made, and "KGDA_MatrixDiv" 6 (no message) with the report of
 * kgda_MatrixDivide as cause when the solver refuses or fails (a singular B
 * among others); the failing layer is unchanged, earlier layers keep their
 * results. The product's missing stack or layer is reported under
 * "kgda_MaoMatrixMul" like its other refusals; the quotient's too reports
 * under "KGDA_MatrixDiv". Kernels take no locks. */
#ifndef BASALT_KGDA_MAO_MATRIX_H
#define BASALT_KGDA_MAO_MATRIX_H

#include "kgda_kernel_types.h"

#ifdef __cplusplus
extern "C" {
#endif

BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_MaoMatrixMul(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_MaoMatrixDiv(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_MaoMatrixTrRaster(void);

#ifdef __cplusplus
}
#endif

#endif
