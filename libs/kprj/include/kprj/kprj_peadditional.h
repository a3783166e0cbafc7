/* Native projection numbers 34 to 52 and 54 to 66, served by the
 * projection engine: the record keeps an engine projected system as its
 * parameter block and converts points through it (geographic points in
 * radians, projected points in metres). */
#ifndef KPRJ_PEADDITIONAL_H
#define KPRJ_PEADDITIONAL_H

#include "kprj/kprj_projection.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The native record of an engine-served number, or NULL: 91 "Invalid
 * projection parameters", 95 "Insufficient projection parameters", 104
 * "kprj_GEOGCSFromSpheroidDatum failed", 113 "No translation for
 * spheroid/datum", 125 "kprj_ProParametersCopy failed", 153
 * "kprj_PROJECTIONFromProNumber failed", 154 "Missing PE translation", 160
 * "kprj_PCSFromComponents failed", 164 "kprj_ProjectionCreate failed". */
KPRJ_API Kprj_MapProjection *kprj_PEAdditionalInit(KINT_INITTOOLKITDATA *context, const Kprj_ProParameters *parameters,
                                                   Kerr_ErrorReport **err);

#ifdef __cplusplus
}
#endif

#endif
