/* The library's native projection descriptions and the projection engine's
 * coordinate systems, both ways: a map projection object to an engine
 * geographic or projected system (preferring the engine's predefined
 * objects), an engine system back to a native map projection object with
 * its units name, vertical systems to and from Kprj_ElevationInfo, and the
 * split of compound systems.
 *
 * Engine objects are words (Kawp_Word) reached through the toolkit's
 * wrappers (kawp.h). Every engine object handed out belongs to the caller,
 * who deletes it with the engine's delete function (kawp_PE_pe_coordsys_del,
 * kawp_PE_pe_geogtran_del, kawp_PE_pe_vertcs_del).
 *
 * Plain functions take an error slot last, clear it on entry and leave a
 * severity-2 report there on failure. A NULL result with no report means
 * that the description has no form on the other side.
 *
 * Threads: kprj_MapProjectionToCOORDSYS, with the preference
 * "force_ESRI_format" (category "filepref") set, changes the datum inside
 * the given object's own record. Like copying or freeing the object, it
 * must then not run while another thread uses the same object. */
#ifndef KPRJ_PECOORDSYS_H
#define KPRJ_PECOORDSYS_H

#include "kawp.h"
#include "kprj/kprj_lookups.h"
#include "kprj/kprj_projection.h"
#include "kprj/kprj_records.h"

#ifdef __cplusplus
#include "KerrException.h"
#include "LegacyHelperTemplate.h"
#include "kprj/kprj_mifable.h"
#include "kprj/kprj_text.h"
extern "C" {
#endif

/* ---- Native to engine ---- */

/* The engine system of a map projection object in the units (a library
 * unit name; NULL: meters, or degrees for a geographic system): an engine
 * string stored in the record, a geographic system (number 0), a projected
 * system, or the predefined system of an external projection. *transform
 * (when transform is given) receives the transformation of the datum to
 * WGS 84 when there is one. Reports 791 "Args", 800
 * "KPRJ_PROPARAMETERS_GET failed", 837 "Bad proSpheroid", 846
 * "kprj_ExternalMapProjectionToCOORDSYS failed", 884 / 894
 * "kprj_GEOGCSFromSpheroidDatum failed", 917
 * "kprj_PROJECTIONFromProNumber failed", 931
 * "kprj_PCSFromComponentsAndZone failed". */
KPRJ_API void kprj_MapProjectionToCOORDSYS(Kprj_MapProjectionEx *projection, const Ktxt_TChar *units,
                                           Kawp_Word *coordsys, Kawp_Word *transform, Kerr_ErrorReport **err);
/* The engine geographic system of a library spheroid and datum in the
 * angular units (NULL: degrees): predefined by the geographic system code
 * table, else built; *transform (when given) the datum's transformation to
 * WGS 84: the named one of the datum name table, else a three-parameter
 * one for a parametric datum without rotations and scale, else none. */
KPRJ_API void kprj_GEOGCSFromSpheroidDatum(const Kprj_Spheroid *spheroid, const Kprj_Datum *datum,
                                           const Ktxt_TChar *units, Kawp_Word *geogcs, Kawp_Word *transform,
                                           Kerr_ErrorReport **err);
/* The engine projection of a native number and its parameters (at least
 * 12 values; fewer are read as zeros) with the engine parameters in
 * engine[16] (new objects of the caller). No projection and no report for
 * a number without an engine form. Reports 1286 / 1319 / 1415 / 1437
 * "kprj_DblArrayCreate failed", 1291 "figureUTMzone failed", 1297
 * "kcvt_UnitsConvertByName failed", 1316 "kprj_SPEntryByZoneNumber
 * failed", 1376 "kprj_GCTPProParams2Radians failed". */
KPRJ_API void kprj_PROJECTIONFromProNumber(int32_t number, const Kprj_DblArray *native, int32_t zone,
                                           Kawp_Word *projection, Kawp_Word *engine, double angularFactor,
                                           double linearFactor, Kerr_ErrorReport **err);
/* A geographic system from parts: the predefined one of their codes (the
 * parts are then deleted) or a new one holding them. On failure the parts
 * stay with the caller: 3083 "KAWP_FCLL_PE(pe_factory_geogcs) failed",
 * 3099 "KAWP_FCLL_PE(pe_geogcs_new) failed". */
KPRJ_API Kawp_Word kprj_GCSFromComponents(const Ktxt_TChar *name, Kawp_Word datum, Kawp_Word primem, Kawp_Word unit,
                                          Kerr_ErrorReport **err);
/* A projected system from parts, as kprj_GCSFromComponents; the slots of
 * parameters taken over are cleared. 3417 "KAWP_FCLL_PE(pe_factory_projcs)
 * failed", 3436 "KAWP_FCLL_PE(pe_projcs_new) failed". */
KPRJ_API Kawp_Word kprj_PCSFromComponents(const Ktxt_TChar *name, Kawp_Word geogcs, Kawp_Word projection,
                                          Kawp_Word *parameters, Kawp_Word unit, Kerr_ErrorReport **err);
/* kprj_PCSFromComponents with a zone hint that picks the right one of the
 * predefined systems the engine keeps twice (3495, 3514). */
KPRJ_API Kawp_Word kprj_PCSFromComponentsAndZone(const Ktxt_TChar *name, Kawp_Word geogcs, Kawp_Word projection,
                                                 Kawp_Word *parameters, Kawp_Word unit, int32_t zone,
                                                 Kerr_ErrorReport **err);
/* A new engine system equal to coordsys in other units (a library unit
 * name): lengths of a projected system, the meridian of a geographic one,
 * rescaled. Reports 4091 / 4221 "Args", 4156 "kprj_PCSFromComponents
 * failed", 4206 "kprj_GCSFromComponents failed". */
KPRJ_API Kawp_Word kprj_COORDSYSUnitChange(Kawp_Word coordsys, const Ktxt_TChar *units, Kerr_ErrorReport **err);

/* ---- Engine to native ---- */

/* A new native map projection object (*projection) and a new heap units
 * name (*units) for an engine coordinate system; transform (or 0) names
 * the datum's transformation. Reports 1012 "Args", 1171 "Input coordinate
 * system is neither a PCS nor a GCS" and the callees' failures. */
KPRJ_API void kprj_COORDSYSToMapProjection(Kawp_Word coordsys, Kawp_Word transform, Kprj_MapProjectionEx **projection,
                                           Ktxt_TChar **units, Kerr_ErrorReport **err);
/* The library spheroid (with *datum attached to nothing), the library
 * datum and the angular units name (new records and a new heap text of the
 * caller) of a Greenwich geographic system; no outputs and no report when
 * the system has no native form. */
KPRJ_API void kprj_GEOGCSToSpheroidDatum(Kprj_Spheroid **spheroid, Kprj_Datum **datum, Ktxt_TChar **units,
                                         Kawp_Word geogcs, Kawp_Word transform, Kerr_ErrorReport **err);

/* ---- Vertical systems ---- */

/* A new elevation info of an engine vertical system, or NULL (silently for
 * a datum the datum name table does not hold). Reports 4487 / 4495 for
 * bad input, 4616 "Cannot translate Vertical CS with a Vertical Shift". */
KPRJ_API Kprj_ElevationInfo *kprj_VERTCSToElevationInfo(Kawp_Word vertcs, Kerr_ErrorReport **err);

#ifdef __cplusplus
}

template <>
struct LegacyHelperFree<Kprj_Spheroid> {
  static void Free(Kprj_Spheroid *p) { kprj_SpheroidFree(&p); }
};
template <>
struct LegacyHelperFree<Kprj_Datum> {
  static void Free(Kprj_Datum *p) { kprj_DatumFree(&p); }
};

/* The library spheroid and datum of an engine datum into the holders
 * (replaced only when both are found); failures ("Unable to determine
 * Spheroid Name", "Unable to determine Datum Name", ...) are added to
 * frame. */
KPRJ_API void kprj_PEDatumToSpheroidDatum(Kawp_Word datum, LegacyHelperTemplate<Kprj_Spheroid> &spheroid,
                                          LegacyHelperTemplate<Kprj_Datum> &libraryDatum, KerrException &frame);
/* The engine vertical system of an elevation info (*vertcs NULL and no
 * report when the info has no vertical datum); failures are added to
 * frame. */
KPRJ_API void kprj_ElevationInfoToVERTCS(const LegacyHelperTemplate<Kprj_ElevationInfo> &info, Kawp_Word *vertcs,
                                         KerrException &frame);
/* Splits an engine compound system into a native map projection object
 * with its units name and an elevation info (left empty without a
 * vertical part); the frame's chain goes to report (the caller frees it with
 * kerr_DeleteErrorReportEx). */
KPRJ_API void kprj_HVCOORDSYSToMapProjectionElevationInfo(Kawp_Word hvcoordsys,
                                                          LegacyHelperTemplate<Kprj_MapProjectionEx> &projection,
                                                          LegacyHelperTemplate<Kprj_ElevationInfo> &info,
                                                          KprjText &units, KerrErrorReport &report);
#endif

#endif
