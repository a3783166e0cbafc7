/* The 8-bit build's bridge to the wide build (kPrj only). kPrj loads
 * libkPrjU.so from its own folder on first need (once per process, under a
 * lock; a failed load is reported and tried again by the next call) and
 * carries map projection objects and elevation infos across in their
 * self-describing MIF forms: the texts are converted between UTF-8 and
 * UTF-16, the MIF bytes pass unchanged, and the other build's reader makes
 * the record.
 *
 * Objects that cross belong to the caller, who frees each with the build
 * that made it: a wide object with kprj_ProjectionFreeU, an 8-bit one with
 * kprj_ProjectionFree. The record free functions serve records of either
 * build (they own only heap blocks).
 *
 * The conversions take a report slot last (may be NULL: a failure's chain
 * is then printed); the result is NULL after a failure. */
#ifndef KPRJ_BRIDGE_H
#define KPRJ_BRIDGE_H

#include "kprj/kprj_mapinfo.h"
#include "kprj/kprj_mifable.h"

#if !KPRJ_TEXT_WIDE

#ifdef __cplusplus
extern "C" {
#endif

/* Records of the wide build, seen from here. */
struct _kprj_MapProjectionExKtxt_TextU;
typedef struct _kprj_MapProjectionExKtxt_TextU Kprj_MapProjectionExU;
typedef struct _Kprj_ElevationInfoU Kprj_ElevationInfoU;

KPRJ_API Kprj_MapProjectionExU *kprj_MapProjectionToUNICODE(const Kprj_MapProjectionEx *projection,
                                                            Kerr_ErrorReport **err);
KPRJ_API Kprj_MapProjectionEx *kprj_MapProjectionToASCII(const Kprj_MapProjectionExU *projection,
                                                         Kerr_ErrorReport **err);
KPRJ_API Kprj_ElevationInfoU *kprj_ElevationInfoToUNICODE(const Kprj_ElevationInfo *info, Kerr_ErrorReport **err);
KPRJ_API Kprj_ElevationInfo *kprj_ElevationInfoToASCII(const Kprj_ElevationInfoU *info, Kerr_ErrorReport **err);

/* Frees a wide object with the wide build's kprj_ProjectionFree (a failure
 * to reach it is printed). */
KPRJ_API void kprj_ProjectionFreeU(Kprj_MapProjectionExU **projection);
KPRJ_API void kprj_ProParametersFreeU(Kprj_ProParameters **parameters);
KPRJ_API void kprj_DatumFreeU(Kprj_Datum **datum);
KPRJ_API void kprj_MapInfoFreeU(Kprj_MapInfo **mapInfo);
KPRJ_API void kprj_ProjectionPairFreeU(Kprj_ProjectionPair **pair);
KPRJ_API void kprj_SpheroidFreeU(Kprj_Spheroid **spheroid);
KPRJ_API void kprj_ElevationInfoFreeU(Kprj_ElevationInfoU **info);

#ifdef __cplusplus
}

namespace kprj_bridge {
KPRJ_NS_BEGIN
/* Diagnostics: how often the wide build was opened by this process, and
 * the address an entry of the wide build is bound to (NULL before the
 * load or for an entry the bridge does not use). */
KPRJ_API int LoadCount();
KPRJ_API void *BoundEntry(const char *name);
KPRJ_NS_END
}  // namespace kprj_bridge
#endif

#endif /* !KPRJ_TEXT_WIDE */

#endif
