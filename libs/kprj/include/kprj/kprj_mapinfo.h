/* The map information of a raster: its projection's name, the map
 * coordinates of the centres of its upper-left and lower-right pixels, its
 * pixel size and its map units; its "Map_Info" node in HFA files (a child
 * of type "Kprj_MapInfo" of the raster's node), its self-describing form,
 * the pixel-to-map polynomial, the transform between two rasters, the unit
 * scale and the comparison of two rasters' projections.
 *
 * Pixel positions count from the centre of the upper-left pixel; rows run
 * downwards and map y upwards:
 *   x = upperLeftCenter.x + pixelSize.width * column
 *   y = upperLeftCenter.y - pixelSize.height * row
 *
 * Records are toolkit-heap blocks. Reports follow kerr.h (slot last, may be
 * NULL, cleared on entry unless said otherwise, severity 2). */
#ifndef KPRJ_MAPINFO_H
#define KPRJ_MAPINFO_H

#include "kprj/kprj_projection.h"

#include "kcvt.h"
#include "kfga_polynomial.h"
#include "khfa.h"
#include "kmif.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _Kprj_MapInfo {
  Kprj_CharStr proName;              /* "Unknown" after reading when stored empty, "Other" or "None" */
  Kprj_Coordinate *upperLeftCenter;  /* owned, may be NULL */
  Kprj_Coordinate *lowerRightCenter; /* owned, may be NULL */
  Kprj_Size *pixelSize;              /* owned, may be NULL */
  Kprj_CharStr units;                /* a unit name of the toolkit's units */
} Kprj_MapInfo;

/* ---- Records ---- */

KPRJ_API Kprj_MapInfo *kprj_MapInfoCreate(Kerr_ErrorReport **err);
/* The destination (a new record when NULL); parts the source lacks leave
 * the destination's as they were. */
KPRJ_API Kprj_MapInfo *kprj_MapInfoCopy(const Kprj_MapInfo *source, Kprj_MapInfo *destination, Kerr_ErrorReport **err);
KPRJ_API void kprj_MapInfoFree(Kprj_MapInfo **mapInfo);
/* Two NULL records are equal; one NULL record gives 0 with a report. */
KPRJ_API int32_t kprj_MapInfosEqual(const Kprj_MapInfo *a, const Kprj_MapInfo *b, Kerr_ErrorReport **err);
KPRJ_API void kprj_MapInfoProjectionNameSet(Kprj_MapInfo *mapInfo, const Ktxt_TChar *name, Kerr_ErrorReport **err);
KPRJ_API void kprj_MapInfoUnitsSet(Kprj_MapInfo *mapInfo, const Ktxt_TChar *units, Kerr_ErrorReport **err);
KPRJ_API void kprj_MapInfoUpperLeftCenterSet(Kprj_MapInfo *mapInfo, double x, double y, Kerr_ErrorReport **err);
KPRJ_API void kprj_MapInfoLowerRightCenterSet(Kprj_MapInfo *mapInfo, double x, double y, Kerr_ErrorReport **err);
KPRJ_API void kprj_MapInfoPixelSizeSet(Kprj_MapInfo *mapInfo, double width, double height, Kerr_ErrorReport **err);
/* The toolkit's unit of the record's units (not to be freed). */
KPRJ_API Kcvt_Unit *kprj_UnitGetFromMapInfo(const Kprj_MapInfo *mapInfo, Kerr_ErrorReport **err);

/* ---- HFA nodes ---- */

/* Writes the owner node's Map_Info node, rewriting in place the one
 * kprj_MapInfoReadIfPresent finds there. */
KPRJ_API void kprj_MapInfoWrite(Khfa_File *file, const Ktxt_TChar *ownerPath, const Kprj_MapInfo *mapInfo,
                                Kerr_ErrorReport **err);
/* Always a new first child of the owner node. */
KPRJ_API void kprj_MapInfoWriteSimple(Khfa_File *file, const Ktxt_TChar *ownerPath, const Kprj_MapInfo *mapInfo,
                                      Kerr_ErrorReport **err);
KPRJ_API Kprj_MapInfo *kprj_MapInfoRead(Khfa_File *file, const Ktxt_TChar *ownerPath, Kprj_MapInfo *target,
                                        int32_t sibling, Kerr_ErrorReport **err);
/* A new record, or NULL without a report when the owner node has no
 * Map_Info child. A name "Other" or "None" also makes the units "other". */
KPRJ_API Kprj_MapInfo *kprj_MapInfoReadIfPresent(Khfa_File *file, const Ktxt_TChar *ownerPath, Kerr_ErrorReport **err);
KPRJ_API Kprj_MapInfo *kprj_MapInfoReadSimple(Khfa_File *file, Kprj_MapInfo *target, Kerr_ErrorReport **err);

/* ---- Self-describing form ---- */

KPRJ_API void kprj_MapInfoConvertToMIFable(const Kprj_MapInfo *mapInfo, void **recordOut, KMIF_DESIGN **designOut,
                                           Kerr_ErrorReport **err);
KPRJ_API Kprj_MapInfo *kprj_MapInfoConvertFromMIFable(const void *record, const KMIF_DESIGN *design,
                                                      Kerr_ErrorReport **err);

/* ---- Transforms and units ---- */

/* The pixel-to-map transform (order 1, two in, two out, f64), in the given
 * polynomial or a new one (kfga_PolynomialDelete). The record needs both
 * upperLeftCenter and pixelSize. */
KPRJ_API Kfga_Polynomial *kprj_MapInfoToPolynomial(const Kprj_MapInfo *mapInfo, Kfga_Polynomial *polynomial,
                                                   Kerr_ErrorReport **err);
/* A new polynomial from pixel positions of the first raster to those of
 * the second. When the units differ, the second record's upper-left centre
 * and pixel size are rewritten in the first record's units. Does nothing
 * (NULL) when the slot already holds a report. */
KPRJ_API Kfga_Polynomial *kprj_ComputeTransformBetweenMapInfos(const Kprj_MapInfo *first, Kprj_MapInfo *second,
                                                               Kerr_ErrorReport **err);
/* How many of the second record's units make one of the first's; 0.0 when
 * the slot already holds a report or on failure. */
KPRJ_API double kprj_MapInfoComputeUnitScale(const Kprj_MapInfo *first, const Kprj_MapInfo *second,
                                             Kerr_ErrorReport **err);

/* ---- Projections of two rasters ---- */

/* 1 when the two rasters are in the same system: equal parameters when
 * both are given, else equal projection names; and equal units. */
KPRJ_API int32_t kprj_ProjectionsEqual(const Kprj_MapInfo *firstInfo, const Kprj_ProParameters *firstParameters,
                                       const Kprj_MapInfo *secondInfo, const Kprj_ProParameters *secondParameters,
                                       Kerr_ErrorReport **err);
/* The pair that moves coordinates from the input raster's system to the
 * output's; NULL without a report for equal systems, else 1 "Error
 * returned from kprj_ProjectionsEqual", 2 "Not enough information to do
 * projection", 3 "Error returned from kprj_ProjectionPairInit". */
KPRJ_API Kprj_ProjectionPair *kprj_ProjectionPairGet(KINT_INITTOOLKITDATA *context, const Kprj_MapInfo *inputInfo,
                                                     const Kprj_ProParameters *inputParameters,
                                                     const Kprj_MapInfo *outputInfo,
                                                     const Kprj_ProParameters *outputParameters,
                                                     Kerr_ErrorReport **err);

#ifdef __cplusplus
}
#endif

#endif
