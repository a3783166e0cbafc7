/* Histogram matching: the lookup table that remaps the values of one layer
 * so that its histogram takes the shape of a reference histogram, or, with
 * no reference, is equalised. Entry l of the table is the reference bin
 * whose cumulative count first reaches the middle rank of source bin l.
 * Applying the table to pixels is the caller's (the lookup-table operator,
 * for instance).
 *
 * Histograms are f64 base data of N (source) and M (reference) counts, read
 * as numelements consecutive doubles from dataStart; their bin functions
 * are not used. A table is s32 base data of at least N elements, written as
 * N consecutive integers from dataStart; one made here is N x 1, s32, a
 * table object, released by kgda_BaseDataDelete.
 *
 * Reports follow kerr.h (slot last, cleared first, severity 2). Nothing is
 * shared between calls; the tables and histograms are used by one thread at
 * a time. */
#ifndef BASALT_KSTA_MATCH_H
#define BASALT_KSTA_MATCH_H

#include "kerr.h"
#include "kgda_kernel_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Fills lut (made when NULL) with the matching of source onto reference, or
 * the equalisation of source when reference is NULL or has no counts, and
 * returns it. A source whose counts total 0 (or NaN) gives a table of
 * zeros; a reference totalling 0 or NaN is taken as empty, so every source
 * bin past the leading empty ones maps to its last bin, M - 1. NULL on
 * failure with "ksta_FeatureHistogramMatchLUTlayer": 1 (no message) the
 * table could not be made; 2 (no message, cause attached) the rescaled
 * reference could not be made, a table made by this call is then freed; 3
 * "Bad histogram or lookup table" (no source, a source without counts or not
 * f64, a reference not f64, a table not s32 or of fewer than N elements). */
BASALT_API Kgda_BaseData *ksta_FeatureHistogramMatchLUTlayer(Kgda_BaseData *lut, Kgda_BaseData *reference,
                                                             Kgda_BaseData *source, Kerr_ErrorReport **err);

/* The kernel of ksta_FeatureHistogramMatchLUT: for every destination layer
 * m, the layer function with destination layer m as the table (a NULL
 * layer is made and put into the stack's slot m), layer m of argument stack
 * 1 as the source, and as the reference layer m of argument stack 0 when
 * that stack has as many layers as the destination, else its layer 0 (a
 * NULL layer, or a stack without layers, equalises). The first failure ends
 * the loop with "ksta_FeatureHistogramMatchLUT" 1 (no message, the layer
 * function's report as cause); layers done stay done. 2 "Bad arguments": no
 * destination or arguments, fewer than two argument stacks, or fewer source
 * layers than destination layers. Returns the report left (see
 * kgda_kernel_types.h). */
BASALT_API Kerr_ErrorReport *ksta_FeatureHistogramMatchLUTFunc(Kgda_BaseDataStack *destination,
                                                               Kgda_BaseDataStackArray *arguments,
                                                               Kerr_ErrorReport **err);

/* The operator table ksta_FeatureHistogramMatchLUT, for
 * kgda_BaseDataStackFunction: every object-type row holds the kernel above
 * for u1 .. c128 and kgda_NoOperation for strings. */
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_ksta_FeatureHistogramMatchLUT(void);

#ifdef __cplusplus
}
#endif

#endif
