/* Bin and lookup-table kernels: pixel values to bin numbers and back through
 * the bin function attached to a carrier layer, lookups through tables of
 * values, and the scatter of elements through a table of positions.
 *
 * Standard tables (one generic kernel each, the same row for every object
 * type; the entry is picked by the pixel type of the last argument stack):
 *   SaoConvertToBinValue (105)          u1 to c128; string: kgda_NoOperation.
 *     Stack 0: bin-function carriers (the stack may be NULL: no bin
 *     function), stack 1: the values.
 *   SaoBinToDataValue                   u1 to f64; c64, c128, string:
 *     kgda_NoOperation. Stack 0: carriers, stack 1: the bin numbers; each
 *     element gets the low edge of its bin (NaN outside the window).
 *   SaoLUTtransformation (106)          all types. Stack 0: lookup tables,
 *     stack 1: s32 index arrays.
 *   SaoLUTtransformationWithMask (116)  all types; tables of 32-bit entries,
 *     indices of the destination's own type, the entry's low part stored.
 *   SaoCopyTableStackThroughLUT         all types. Stack 0: s32 position
 *     tables, stack 1: the source; element k of the source goes to
 *     destination element p = position k when 0 < p < the destination's
 *     element count. The argument list's mask is not used.
 * Without a bin function the bin kernels copy the values with conversion.
 * For destination layer i an argument stack gives its layer i when it has
 * exactly as many layers as the destination, else its layer 0 (the scatter
 * always takes source layer i). The argument list needs at least 2 stacks.
 *
 * Routine tables. A routine takes (first, source, destination, mask or NULL,
 * report slot), clears the slot, on failure leaves a new report there and
 * returns it (NULL on success). first is the bin-function carrier (its
 * binFunction) for the bin routines and the lookup table for the lookup
 * members.
 *   kmsc_AddressOf_kgda_SaoApplyBinFunc / _SaoFromBinToDataFunc: the address
 *     of a cell holding P, where P[t] (t = bin-function type, -1 to 3; P[-1]
 *     is valid) is a row of 14 routines by pixel type; NULL where a type is
 *     not served (string for to-bin; c64, c128, string for to-data).
 *   kmsc_AddressOf_kgda_SaoLookUpValue / _SaoLookUpValueWithMask: a row of
 *     14 members by destination pixel type.
 *
 * kgda_FindNameFor_Sao: "kgda_SaoCopy_F64" for the f64 member of SaoCopy
 * (returns 1), else "Name not Found in Sao" (returns 0), written bounded
 * into buffer (length counts the terminating zero; 0 writes nothing). */
#ifndef BASALT_KGDA_SAO_BIN_H
#define BASALT_KGDA_SAO_BIN_H

#include "kerr.h"
#include "kgda_kernel_types.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef Kerr_ErrorReport *(*Kgda_SaoRoutine)(Kgda_BaseData *first, Kgda_BaseData *source, Kgda_BaseData *destination,
                                             Kgda_BaseData *mask, Kerr_ErrorReport **err);

/* The lowest and highest bin-function type of the by-type routine tables. */
#define KGDA_BIN_TYPE_FIRST (-1)
#define KGDA_BIN_TYPE_LAST 3

BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_SaoConvertToBinValue(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_SaoBinToDataValue(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_SaoLUTtransformation(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_SaoLUTtransformationWithMask(void);
BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_SaoCopyTableStackThroughLUT(void);

BASALT_API const Kgda_SaoRoutine *const *const *kmsc_AddressOf_kgda_SaoApplyBinFunc(void);
BASALT_API const Kgda_SaoRoutine *const *const *kmsc_AddressOf_kgda_SaoFromBinToDataFunc(void);
BASALT_API const Kgda_SaoRoutine *kmsc_AddressOf_kgda_SaoLookUpValue(void);
BASALT_API const Kgda_SaoRoutine *kmsc_AddressOf_kgda_SaoLookUpValueWithMask(void);

BASALT_API int32_t kgda_FindNameFor_Sao(Kgda_KernelFunction kernel, char *buffer, size_t length);

#ifdef __cplusplus
}
#endif

#endif
