/* Lookups over the projection data of a toolkit context (kprj_init.h):
 * the projection query table, the spheroid and datum table and the State
 * Plane table; the printers of the query table in its own syntax; the
 * interactive entry of projections, spheroids and datums on standard
 * input; one-line projection descriptions; unit-name constants; and the
 * elevation information records.
 *
 * Entry points that take a context use the current one (kint_GetInit) when
 * it is NULL and load the projection data on first need. Returned table
 * entries belong to the table. Reports follow kerr.h (slot last, cleared on
 * entry, severity 2). Interactive functions read lines from the process's
 * standard input and print prompts on standard output through the file
 * layer; the end of input is a failure with a report. */
#ifndef KPRJ_LOOKUPS_H
#define KPRJ_LOOKUPS_H

#include "kprj/kprj_init.h"

#include "kcvt.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Projection query table ---- */

/* The first query of exactly that name (case matters). Reports 8022
 * "Toolkit has not been initialized", 8030 "kprj_Init failed", 8035
 * "Projection name not found in query list". err may be NULL. */
KPRJ_API Kprj_Query *kprj_QueryByName(KINT_INITTOOLKITDATA *context, const Ktxt_TChar *name, Kerr_ErrorReport **err);
/* The first internal query of that number; 1 / 2 start-up reports, 3
 * "Projection number not found in query list". */
KPRJ_API Kprj_Query *kprj_QueryByNumber(KINT_INITTOOLKITDATA *context, int32_t number, Kerr_ErrorReport **err);
/* Sets text to the name of the query of that number; 1 "Error returned
 * from kprj_QueryByNumber", 2 "Error returned from kprj_CharStrCreate". */
KPRJ_API void kprj_ProjName(KINT_INITTOOLKITDATA *context, int32_t number, Kprj_CharStr *text, Kerr_ErrorReport **err);
/* The number in the older numbering: 99 for an unknown name, an external
 * projection or a number above 20 or below 0; 100 for 0; 1 to 20 as they
 * are. Start-up reports 8272 / 8280 (99 returned). */
KPRJ_API int32_t kprj_Pro7xNumber(KINT_INITTOOLKITDATA *context, const Kprj_CharStr *name, Kerr_ErrorReport **err);
/* The names of all queries of the current context in table order (NULL
 * for an empty table). Reports 1 "Vistera Toolkit has not been
 * initialized", 2 "Error returned from kprj_Init", 3 "Error returned from
 * kstr_StringListAppend". */
KPRJ_API _kstr_StringList *kprj_ProjectionNamesGet(Kerr_ErrorReport **err);
/* A new record for the query of that name (ignoring case): name, type,
 * number or program, the spheroid "Clarke 1866" with its datum of that name
 * when the table has one, and zeroed parameters one more than the highest
 * parameter index. 1 "Invalid Projection Name". */
KPRJ_API Kprj_ProParameters *kprj_ProParametersCreateByName(const Ktxt_TChar *name, Kerr_ErrorReport **err);

/* Print the table in its own syntax on standard output. */
KPRJ_API void kprj_QueryListPrint(const Kprj_Query *list);
KPRJ_API void kprj_QueryEntryListPrint(const Kprj_QueryEntry *list);
KPRJ_API void kprj_CondQueryEntryListPrint(const Kprj_CondQueryEntry *list);

/* Interactive entry (standard input and output). */
KPRJ_API Kprj_ProParameters *kprj_ProParametersQuery(KINT_INITTOOLKITDATA *context, const Kprj_Query *query,
                                                     Kerr_ErrorReport **err);
KPRJ_API void kprj_QueryEntryQuery(KINT_INITTOOLKITDATA *context, const Kprj_QueryEntry *list,
                                   Kprj_ProParameters *parameters, Kerr_ErrorReport **err);
KPRJ_API const Kprj_CondQueryEntry *kprj_CondQueryEntryQuery(const Kprj_CondQueryEntry *list, Kerr_ErrorReport **err);
KPRJ_API Kprj_Query *kprj_QuerySelect(KINT_INITTOOLKITDATA *context, Kerr_ErrorReport **err);

/* ---- Spheroids and datums ---- */

/* The first entry of that number; 1 / 2 start-up reports, 3 "Spheroid
 * number not found in Spheroid table". */
KPRJ_API Kprj_SpheroidTableEntry *kprj_SpheroidEntryByNumber(KINT_INITTOOLKITDATA *context, int32_t number,
                                                             Kerr_ErrorReport **err);
/* The entry of exactly that name, else the first entry with that alias.
 * Reports 9784 / 9793 start-up, 9805 "Invalid input spheroid name", 9873
 * "Spheroid %s not found in Spheroid table". err may be NULL. */
KPRJ_API Kprj_SpheroidTableEntry *kprj_SpheroidEntryByName(KINT_INITTOOLKITDATA *context, const Ktxt_TChar *name,
                                                           Kerr_ErrorReport **err);
/* The entry's number, or 0 with 1 "Error returned from
 * kprj_SpheroidEntryByName". */
KPRJ_API int32_t kprj_SpheroidNumberByName(KINT_INITTOOLKITDATA *context, const Ktxt_TChar *name,
                                           Kerr_ErrorReport **err);
/* Sets a, b, eSquared = (a*a - b*b) / (a*a) and radius, the radius of the
 * sphere of equal surface area (a when eSquared is 0). Never reports. */
KPRJ_API void kprj_SpheroidByAxes(double a, double b, Kprj_Spheroid *spheroid, Kerr_ErrorReport **err);
/* Axes and the table's own name of the spheroid (an alias gives the table
 * name); the datum is left alone. 1 "Invalid spheroid name", 2 "Error
 * returned from kprj_SpheroidEntryByName", 3 "Error returned from
 * kprj_CharStrCreate". */
KPRJ_API void kprj_SpheroidByName(KINT_INITTOOLKITDATA *context, const Ktxt_TChar *name, Kprj_Spheroid *spheroid,
                                  Kerr_ErrorReport **err);
/* As kprj_SpheroidByName by number: 1 "Error returned from
 * kprj_SpheroidEntryByNumber", 2 "Error returned from kprj_SpheroidByAxes",
 * 3 "Error returned from kprj_CharStrCreate". */
KPRJ_API void kprj_SpheroidByNum(KINT_INITTOOLKITDATA *context, int32_t number, Kprj_Spheroid *spheroid,
                                 Kerr_ErrorReport **err);
/* The spheroid of a parameter array of at least 15 values: P[0] >= 0 a
 * spheroid number; else axes P[13] and P[14] (a sphere when P[14] <= 0),
 * named "Unknown" with an "Undefined" datum of seven zero parameters.
 * 1 "Insufficient projection parameters", 2 / 3 "Error returned from
 * kprj_CharStrCreate", 4 "Error returned from kprj_DblArrayCreate", 5
 * "Error returned from kprj_SpheroidByNum". */
KPRJ_API void kprj_SpheroidByParms(KINT_INITTOOLKITDATA *context, const Kprj_DblArray *parameters,
                                   Kprj_Spheroid *spheroid, Kerr_ErrorReport **err);
/* A new copy of the name of the first spheroid whose axes both differ
 * from a and b by less than the tolerance; 1 / 2 start-up, 3 "Spheroid
 * name not found in Spheroid table". The second uses 1e-5. */
KPRJ_API Ktxt_TChar *kprj_GetSpheroidNameByAxesWithTolerance(KINT_INITTOOLKITDATA *context, double a, double b,
                                                             double tolerance, Kerr_ErrorReport **err);
KPRJ_API Ktxt_TChar *kprj_GetSpheroidNameByAxes(KINT_INITTOOLKITDATA *context, double a, double b,
                                                Kerr_ErrorReport **err);
/* A new copy of the name of the first spheroid holding a datum of exactly
 * that name. 1 "The input datum name is not valid", 2 / 3 start-up, 4
 * "Spheroid name not found based on the given datum name". */
KPRJ_API Ktxt_TChar *kprj_GetSpheroidNameByDatumName(KINT_INITTOOLKITDATA *context, const Ktxt_TChar *datumName,
                                                     Kerr_ErrorReport **err);
/* Fills the datum from the spheroid's datum of exactly that name. The
 * datum is reset to "Undefined" first and stays so, without a report, for
 * empty names, the name "Undefined", an unknown spheroid or datum. 1 / 3
 * "Error returned from kprj_CharStrCreate", 2 "Error returned from
 * kprj_DblArrayCreate", 4 "Error returned from
 * kprj_ShiftSurfaceDuplicate". A grid datum gets its grid name; its file is
 * opened by the shift that needs it (kprj_DatumShiftGrid). */
KPRJ_API void kprj_DatumByName(KINT_INITTOOLKITDATA *context, const Ktxt_TChar *spheroidName,
                               const Ktxt_TChar *datumName, Kprj_Datum *datum, Kerr_ErrorReport **err);
/* 1 when a datum of that name (ignoring case) is in the table of the
 * current context. 1 "Vistera Toolkit has not been initialized", 2 "Error
 * returned from kprj_Init". */
KPRJ_API int32_t kprj_DatumExist(const Ktxt_TChar *datumName, Kerr_ErrorReport **err);
/* The names of the parametric datums of the spheroid whose seven values
 * each differ from the given ones by less than max(|tolerance|, 1e-11);
 * NULL when none. 1 / 2 start-up, 3 "Error returned from
 * kstr_StringListAppend". */
KPRJ_API _kstr_StringList *kprj_DatumNamesGetBySpheroidNameAndSevenParameters(const Ktxt_TChar *spheroidName,
                                                                              const double *parameters,
                                                                              double tolerance, Kerr_ErrorReport **err);
/* A new copy of the shift surface of that surface datum, or NULL (also,
 * without a report, for a datum of another kind). 17691 "Spheroid Name and
 * Datum Name should not be NULL", 17696 "Not enough memory for
 * Kprj_Datum", 17701 "Error from kprj_DatumByName", 17707 "Error from
 * kprj_ShiftSurfaceDuplicate". err may be NULL. */
KPRJ_API Kprj_ShiftSurface *kprj_ShiftSurfaceGetByName(const Ktxt_TChar *spheroidName, const Ktxt_TChar *datumName,
                                                       Kerr_ErrorReport **err);
/* The same for the record's spheroid and datum: 17670 "Kprj_ProParameters
 * should not be NULL", 17675 "Error from prj_ShiftSurfaceGetByName". */
KPRJ_API Kprj_ShiftSurface *kprj_ShiftSurfaceGetByProParams(const Kprj_ProParameters *parameters,
                                                            Kerr_ErrorReport **err);
/* Asks for a spheroid name and a datum name on standard input and fills
 * the spheroid and its datum: 1 "Error returned from kprj_SpheroidByName",
 * 2 "Error returned from kprj_DatumByName", 3 "No answer on standard
 * input". */
KPRJ_API void kprj_SpheroidSelect(KINT_INITTOOLKITDATA *context, Kprj_Spheroid *spheroid, Kerr_ErrorReport **err);

/* ---- State Plane zones, descriptions, unit names ---- */

/* The first zone with that NAD and, for zone >= 0, that zone number, for a
 * negative zone, that FIPS number. 1 / 2 start-up, 3 "Zone number not
 * found in State Plane table". */
KPRJ_API Kprj_SPTableEntry *kprj_SPEntryByZoneNumber(KINT_INITTOOLKITDATA *context, int32_t zone, int32_t nad,
                                                     Kerr_ErrorReport **err);
/* The first zone with that NAD and those names (ignoring case). 1 / 2
 * start-up, 3 "State name and Zone name not found in State Plane table". */
KPRJ_API Kprj_SPTableEntry *kprj_SPEntryByNames(KINT_INITTOOLKITDATA *context, const Ktxt_TChar *stateName,
                                                const Ktxt_TChar *zoneName, int32_t nad, Kerr_ErrorReport **err);
/* The NAD code of a State Plane record: the first parameter (truncated)
 * of an internal projection 2 when present and not 0, else 2 for a datum
 * named "NAD83" (any case), else 1. */
KPRJ_API int32_t StatePlaneNadCode(const Kprj_ProParameters *parameters);
/* A new heap text: "UTM, Zone %d", "State Plane, FIPS Zone %d", "State
 * Plane, Zone %d (FIPS Zone %d)", "State Plane, Zone %d", or the
 * projection name; NULL for NULL. */
KPRJ_API Ktxt_TChar *kprj_ProjectionDescribe(const Kprj_ProParameters *parameters);
/* "other": the name of units that cannot be converted. */
KPRJ_API const Ktxt_TChar *kprj_UnitsNameOther(void);
/* 1 for a name that is not empty, not "other" (any case) and known to the
 * units table. */
KPRJ_API int32_t kprj_UnitsAreConvertable(const Ktxt_TChar *name);
/* "Unknown". */
KPRJ_API const Ktxt_TChar *kprj_ProjectionNameUnknown(void);

/* ---- Elevation information ---- */

typedef enum Kprj_ElevationType {
  KPRJ_ELEVATION_TYPE_HEIGHT = 0,
  KPRJ_ELEVATION_TYPE_DEPTH = 1,
  KPRJ_ELEVATION_TYPE_UNKNOWN = 2
} Kprj_ElevationType;

typedef struct _Kprj_ElevationInfo {
  Kprj_Datum *verticalDatum; /* owned; may be NULL */
  Kprj_CharStr elevationUnit;
  int32_t elevationType; /* Kprj_ElevationType */
} Kprj_ElevationInfo;

/* Height, "meters", the datum "WGS 84" of the spheroid "WGS 84" (or
 * "Undefined"). 1 "Error allocating ElevationInfo" / "Error allocating
 * Kprj_Datum", 3 "Error returned from kprj_CharStrCreate". */
KPRJ_API Kprj_ElevationInfo *kprj_ElevationInfoCreate(Kerr_ErrorReport **err);
/* By names: the datum "<Anchor Point>" or "Undefined" (any case) is not
 * looked up; the type name "height" / "depth" (any case), else unknown.
 * 17980, 17988, 18001, 18006 "Invalid units", 18009. */
KPRJ_API Kprj_ElevationInfo *kprj_ElevationInfoCreateByName(const Ktxt_TChar *spheroidName, const Ktxt_TChar *datumName,
                                                            const Ktxt_TChar *unitName, const Ktxt_TChar *typeName,
                                                            Kerr_ErrorReport **err);
KPRJ_API Kprj_ElevationInfo *kprj_ElevationInfoCopy(const Kprj_ElevationInfo *source, Kprj_ElevationInfo *destination,
                                                    Kerr_ErrorReport **err);
KPRJ_API Kprj_ElevationInfo *kprj_ElevationInfoDuplicate(const Kprj_ElevationInfo *source, Kerr_ErrorReport **err);
KPRJ_API void kprj_ElevationInfoFree(Kprj_ElevationInfo **info);
KPRJ_API void kprj_ElevationInfoDatumSet(Kprj_ElevationInfo *info, const Kprj_Datum *datum, Kerr_ErrorReport **err);
KPRJ_API Kcvt_Unit *kprj_ElevationInfoUnitGet(const Kprj_ElevationInfo *info, Kerr_ErrorReport **err);
KPRJ_API void kprj_ElevationInfoUnitSet(Kprj_ElevationInfo *info, const Ktxt_TChar *unitName, Kerr_ErrorReport **err);
/* 1 when both are NULL, or the unit names, types and datum names are equal
 * (a missing datum counts as "Undefined"); differently named units are
 * never equal. */
KPRJ_API int32_t kprj_ElevationInfosEqual(const Kprj_ElevationInfo *a, const Kprj_ElevationInfo *b,
                                          Kerr_ErrorReport **err);

#ifdef __cplusplus
}
#endif

#endif
