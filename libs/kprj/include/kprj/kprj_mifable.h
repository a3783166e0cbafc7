/* Self-describing forms of projections, elevation infos and coordinate
 * systems: a host record together with the MIF design that describes it,
 * and their MIF forms (file-form bytes, the text of a dictionary holding
 * the design, the design name).
 *
 * Forms of a map projection object:
 * - 830: a Kprj_MapProjection830 record (the native kind's form);
 * - 842: a Kprj_MapProjection842 record wrapping the self-describing record
 *   of any other kind: projection.type is the kind record's design name,
 *   projection.MIFDictionary a dictionary text holding that design,
 *   projection.MIFObject the kind record's file form; title is the kind
 *   name. Text counts are the length plus one, the block count its bytes;
 * - split: a kind name, a projection part and an earth-model part (each
 *   bytes, byte count, dictionary text, design name). The native kind is
 *   "Kprj_ProParameters" with a Kprj_ProjectionObject830 and a
 *   Kprj_EarthModel830 record, both dictionary texts holding the whole
 *   library dictionary; any other kind has its own record and design and an
 *   empty earth-model part.
 *
 * Everything handed out is the caller's: texts and blocks kmsc_HeapFree,
 * records kmif_ObjectFree by their design, designs kmif_DesignDestroy,
 * objects kprj_ProjectionFree, elevation infos kprj_ElevationInfoFree.
 * Reports follow kerr.h (slot last, may be NULL, cleared on entry, severity
 * 2, the failing call's report as cause); failures while freeing temporaries
 * are printed and deleted and do not fail the call. */
#ifndef KPRJ_MIFABLE_H
#define KPRJ_MIFABLE_H

#include "kprj/kprj_lookups.h"
#include "kprj/kprj_projection.h"

#include "kmif.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Host forms of the designs ---- */

/* The head of Kprj_ProParameters. */
typedef struct _Kprj_ProjectionObject830 {
  int32_t proType;
  int32_t proNumber;
  Kprj_CharStr proExeName;
  Kprj_CharStr proName;
  int32_t proZone;
  Kprj_DblArray proParams;
} Kprj_ProjectionObject830;

/* The spheroid pointed to is a Kprj_Spheroid head (no datum field). */
typedef struct _Kprj_EarthModel830 {
  Kprj_Spheroid *proSpheroid;
  Kprj_Datum *datum;
} Kprj_EarthModel830;

typedef struct _Kprj_MapProjection830 {
  Kprj_ProjectionObject830 *projectionObject;
  Kprj_EarthModel830 *earthModel;
} Kprj_MapProjection830;

typedef struct _Kprj_MapProjection842 {
  Kmif_MIFObject projection;
  Kmif_String title;
} Kprj_MapProjection842;

typedef struct _Kprj_CoordinateSystem {
  Kprj_MapProjection830 *projectionObject; /* owned, may be NULL */
  Kprj_CharStr horizontalUnits;            /* count 0 without a text */
  Kprj_ElevationInfo *verticalCSObject;    /* owned, may be NULL */
} Kprj_CoordinateSystem;

/* ---- Projections ---- */

/* The 830 form of a native object, the 842 form of any other; for a NULL
 * projection only the design (a copy of Kprj_MapProjection830). */
KPRJ_API void kprj_ProjectionConvertToMIFable(const Kprj_MapProjectionEx *projection, void **recordOut,
                                              KMIF_DESIGN **designOut, Kerr_ErrorReport **err);
/* A new object from an 830 or 842 record (the caller keeps both); NULL
 * without a report for a NULL record. */
KPRJ_API Kprj_MapProjectionEx *kprj_ProjectionConvertFromMIFable(const void *record, const KMIF_DESIGN *design,
                                                                 Kerr_ErrorReport **err);
/* The split form; a NULL projection leaves every output empty. */
KPRJ_API void kprj_ProjectionConvertToMIF(const Kprj_MapProjectionEx *projection, Ktxt_TChar **kindName,
                                          void **projectionBytes, int32_t *projectionByteCount,
                                          Ktxt_TChar **projectionDictionary, Ktxt_TChar **projectionDesignName,
                                          void **earthModelBytes, int32_t *earthModelByteCount,
                                          Ktxt_TChar **earthModelDictionary, Ktxt_TChar **earthModelDesignName,
                                          Kerr_ErrorReport **err);
/* A new object from the split form; NULL without a report for a NULL kind
 * name. Each part is decoded within its byte count: a record that would
 * run past its block is refused. The object is converted to the native
 * kind where that is possible. */
KPRJ_API Kprj_MapProjectionEx *kprj_ProjectionConvertFromMIF(
    const Ktxt_TChar *kindName, const void *projectionBytes, int32_t projectionByteCount,
    const Ktxt_TChar *projectionDictionary, const Ktxt_TChar *projectionDesignName, const void *earthModelBytes,
    int32_t earthModelByteCount, const Ktxt_TChar *earthModelDictionary, const Ktxt_TChar *earthModelDesignName,
    Kerr_ErrorReport **err);
/* Sets the datum of the parameters' spheroid from datum; the grid file
 * reference and shift surface the spheroid's datum held are given back
 * first. Without a datum only State Plane parameters change (spheroid and
 * datum by the NAD code of the first parameter). */
KPRJ_API void kprj_ProParametersDatumSet(Kprj_ProParameters *parameters, const Kprj_Datum *datum,
                                         Kerr_ErrorReport **err);
/* The MIF form of the self-describing record of the projection built from
 * the parameters. */
KPRJ_API void kprj_ProParametersConvertToMIFProjection(const Kprj_ProParameters *parameters, void **bytesOut,
                                                       Ktxt_TChar **dictionaryOut, Ktxt_TChar **designNameOut,
                                                       Kerr_ErrorReport **err);

/* The native kind's operations 6 and 7 (0 or -1; failures printed). */
KPRJ_API int32_t kprj_NativeProjectionConvertFromMIFable(void **kindObject, void *record, void *design);
KPRJ_API int32_t kprj_NativeProjectionConvertToMIFable(void *kindObject, void **record, void **design);

/* ---- Elevation infos ---- */

KPRJ_API void kprj_ElevationInfoConvertToMIFable(const Kprj_ElevationInfo *info, void **recordOut,
                                                 KMIF_DESIGN **designOut, Kerr_ErrorReport **err);
/* The datum is rebuilt by its name from the spheroid table; NULL without a
 * report for a NULL record. */
KPRJ_API Kprj_ElevationInfo *kprj_ElevationInfoConvertFromMIFable(const void *record, const KMIF_DESIGN *design,
                                                                  Kerr_ErrorReport **err);
KPRJ_API void kprj_ElevationInfoConvertToMIF(const Kprj_ElevationInfo *info, void **bytesOut,
                                             Ktxt_TChar **dictionaryOut, Ktxt_TChar **designNameOut,
                                             Kerr_ErrorReport **err);
KPRJ_API Kprj_ElevationInfo *kprj_ElevationInfoConvertFromMIF(const void *bytes, const Ktxt_TChar *dictionary,
                                                              const Ktxt_TChar *designName, Kerr_ErrorReport **err);

/* ---- Coordinate systems ---- */

KPRJ_API void kprj_MIFableCoordinateSystemWrap(void **recordOut, KMIF_DESIGN **designOut, const void *projectionRecord,
                                               const KMIF_DESIGN *projectionDesign, const Ktxt_TChar *horizontalUnits,
                                               const void *elevationRecord, const KMIF_DESIGN *elevationDesign,
                                               Kerr_ErrorReport **err);
KPRJ_API void kprj_MIFableCoordinateSystemUnwrap(const void *record, const KMIF_DESIGN *design,
                                                 void **projectionRecordOut, KMIF_DESIGN **projectionDesignOut,
                                                 Ktxt_TChar **horizontalUnitsOut, void **elevationRecordOut,
                                                 KMIF_DESIGN **elevationDesignOut, Kerr_ErrorReport **err);
KPRJ_API void kprj_MIFableCoordinateSystemToKPRJ(const void *record, const KMIF_DESIGN *design,
                                                 Kprj_MapProjectionEx **projectionOut, Ktxt_TChar **horizontalUnitsOut,
                                                 Kprj_ElevationInfo **elevationOut, Kerr_ErrorReport **err);

#ifdef __cplusplus
}

template <>
struct LegacyHelperFree<Kprj_ElevationInfo> {
  static void Free(Kprj_ElevationInfo *p) { kprj_ElevationInfoFree(&p); }
};
#endif

#endif
