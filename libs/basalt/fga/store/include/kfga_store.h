/* The stored form of a polynomial: the MIF design "Kfga_Polynomial", which
 * describes Kfga_PolynomialPrivate (kfga_polynomial.h).
 *
 * Writing: kfga_PolynomialCopyToPrivate, then the MIF or HFA writers with
 * this design. Reading: a zeroed private record (kmif_ObjectAllocate) filled
 * by the readers with this design, then kfga_PolynomialCopyFromPrivate,
 * which checks the record before it builds the polynomial, then
 * kfga_PolynomialPrivateDelete. The design's items, in order: "order",
 * "numdimtransform", "numdimpolynomial", "termcount" (signed 32-bit, code
 * 12), "exponentlist" (counted pointer to signed 32-bit, 524),
 * "polycoefmtx" and "polycoefvector" (pointer to a base data, 1041). */
#ifndef BASALT_KFGA_STORE_H
#define BASALT_KFGA_STORE_H

#include "kerr.h"
#include "kfga_polynomial.h"
#include "kmif.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The design "Kfga_Polynomial" made in dictionary (kmif_DesignCreate: the
 * dictionary's design of that name is returned and stays owned by it; with
 * a NULL dictionary a new design owned by the caller). NULL with a report
 * "kfga_PolynomialDesignDefine" 1 "Error returned from kmif_DefineObject"
 * (cause). */
BASALT_API KMIF_DESIGN *kfga_PolynomialDesignDefine(KMIF_DICTIONARY *dictionary, Kerr_ErrorReport **err);

#ifdef __cplusplus
}
#endif

#endif
