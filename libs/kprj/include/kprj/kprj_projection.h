/* Map projection objects and the native projections.
 *
 * A map projection object (Kprj_MapProjectionEx) binds a kind object to the
 * table of 18 operations of its kind. The native kind, named
 * "Kprj_ProParameters", holds a native projection record (Kprj_MapProjection)
 * built from a Kprj_ProParameters by the initialiser of its projection
 * number; the engine kind is named "PE". Two kind names are the same when
 * they are the same pointer or equal as text.
 *
 * Inside the library projected coordinates are in the unit of the
 * spheroid's axes and geographic coordinates are (longitude, latitude) in
 * radians; point arrays are Kprj_Point arrays. A point with a NaN
 * coordinate converts to (NaN, NaN) without a report.
 *
 * Every record here is a toolkit-heap block. Reports follow kerr.h (slot
 * last, cleared on entry, severity 2 unless said otherwise). Copy functions
 * take (source, destination or NULL, slot); Free functions take the address
 * of the caller's pointer and set it to NULL. */
#ifndef KPRJ_PROJECTION_H
#define KPRJ_PROJECTION_H

#include "kprj/kprj_records.h"

#include "kint.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- The native projection record ---- */

typedef void (*Kprj_ConvertFunction)(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,
                                     Kerr_ErrorReport **err);
typedef void (*Kprj_Convert3DFunction)(const Kprj_Point *in, const double *heightsIn, void *block, Kprj_Point *out,
                                       double *heightsOut, int32_t count, Kerr_ErrorReport **err);
typedef void *(*Kprj_CopyParametersFunction)(const void *source, void *target, Kerr_ErrorReport **err);
typedef int32_t (*Kprj_ProParametersEqualFunction)(const Kprj_ProParameters *a, const Kprj_ProParameters *b,
                                                   Kerr_ErrorReport **err);
typedef int32_t (*Kprj_ProParametersEqualFlagFunction)(const Kprj_ProParameters *a, const Kprj_ProParameters *b,
                                                       int32_t undefinedMatches, Kerr_ErrorReport **err);
typedef void (*Kprj_QuitFunction)(void *block, Kerr_ErrorReport **err);
typedef void (*Kprj_FreeParametersFunction)(void *block);

typedef struct _Kprj_MapProjection {
  Kprj_ProParameters *proParameters; /* owned copy */
  void *parameters;                  /* owned parameter block of the projection */
  Kprj_ConvertFunction toLL;         /* projected to geographic */
  Kprj_ConvertFunction fromLL;       /* geographic to projected */
  Kprj_Convert3DFunction toLL3D;     /* NULL without a 3D form */
  Kprj_Convert3DFunction fromLL3D;
  Kprj_CopyParametersFunction copyParameters;
  Kprj_ProParametersEqualFunction proParametersEqual;
  Kprj_QuitFunction quit;                                  /* NULL unless the projection has work to end */
  Kprj_FreeParametersFunction freeParameters;              /* NULL: kmsc_HeapFree */
  Kprj_ProParametersEqualFlagFunction proParametersEqual2; /* NULL unless set */
} Kprj_MapProjection;

/* ---- Map projection objects ---- */

/* The two kind names (static texts of the library). */
KPRJ_API extern const Ktxt_TChar *const kprj_KindNameNative; /* "Kprj_ProParameters" */
KPRJ_API extern const Ktxt_TChar *const kprj_KindNamePE;     /* "PE" */

typedef void (*Kprj_ApplyFunction)(const Kprj_Point *in, void *kindObject, Kprj_Point *out, int32_t count,
                                   Kerr_ErrorReport **err);
typedef void (*Kprj_Apply3DFunction)(const Kprj_Point *in, const double *heightsIn, void *kindObject, Kprj_Point *out,
                                     double *heightsOut, int32_t count, Kerr_ErrorReport **err);

/* The operations of a kind, in slot order; a NULL slot means the kind
 * lacks the operation. */
typedef struct _Kprj_ProjectionMethods {
  Kprj_ApplyFunction applyInverse;                                                              /* 0 */
  Kprj_ApplyFunction apply;                                                                     /* 1 */
  void *(*copy)(void *kindObject);                                                              /* 2 */
  int32_t (*equal)(void *kindObject, void *other);                                              /* 3 */
  Ktxt_TChar *(*name)(void *kindObject);                                                        /* 4: heap text */
  void (*freeObject)(void *kindObject);                                                         /* 5 */
  int32_t (*convertFromMIFable)(void **kindObject, void *data, void *design);                   /* 6 */
  int32_t (*convertToMIFable)(void *kindObject, void **data, void **design);                    /* 7 */
  int32_t (*convertPossible)(void *kindObject, const Ktxt_TChar *kind);                         /* 8 */
  void *(*convert)(void *kindObject, const Ktxt_TChar *kind);                                   /* 9 */
  void *(*convertWithUnits)(void *kindObject, const Ktxt_TChar *kind, const Ktxt_TChar *units); /* 10 */
  void *(*csrGet)(void *kindObject);                                                            /* 11 */
  void *(*pcsrGet)(void *kindObject);                                                           /* 12 */
  void *(*gcsrGet)(void *kindObject);                                                           /* 13 */
  void (*gcsTransform)(void *source, void *target, int32_t count, Kprj_Point *points, Kerr_ErrorReport **err); /* 14 */
  int32_t (*equal2)(void *kindObject, void *other, int32_t flags);                                             /* 15 */
  Kprj_Apply3DFunction applyInverse3D;                                                                         /* 16 */
  Kprj_Apply3DFunction apply3D;                                                                                /* 17 */
} Kprj_ProjectionMethods;

#if KPRJ_TEXT_WIDE
#define KPRJ_MAPPROJECTIONEX_TAG _kprj_MapProjectionExKtxt_TextU
#else
#define KPRJ_MAPPROJECTIONEX_TAG _kprj_MapProjectionExKtxt_TextA
#endif

typedef struct KPRJ_MAPPROJECTIONEX_TAG {
  void *projection;                /* the kind object (as kindObject) */
  Kprj_ApplyFunction applyInverse; /* slot 0 of methods */
  Kprj_ApplyFunction apply;        /* slot 1 of methods */
  const Kprj_ProjectionMethods *methods;
  const Ktxt_TChar *kindName; /* one of the two static kind names */
  void *kindObject;           /* owned, freed through slot 5 */
} Kprj_MapProjectionEx;

typedef struct _Kprj_ProjectionPair {
  Kprj_MapProjectionEx *input;  /* owned */
  Kprj_MapProjectionEx *output; /* owned */
} Kprj_ProjectionPair;

/* A new object for the parameters: an engine object when an internal
 * record's proExeName holds text, else a native one. Reports 1577 "Args",
 * 1602 "pe_coordsys_from_string failed", 1612 "kprj_ProjectionPre842Init
 * failed", 1619 "kprj_ProjectionInitInternal failed". The caller keeps its
 * parameters. */
KPRJ_API Kprj_MapProjectionEx *kprj_ProjectionInit(KINT_INITTOOLKITDATA *context, const Kprj_ProParameters *parameters,
                                                   Kerr_ErrorReport **err);
/* A new object of the given kind taking over kindObject (the caller keeps
 * it on failure): 1520 "Insufficient memory", 1523 "kprj_ProjectionSet
 * failed". */
KPRJ_API Kprj_MapProjectionEx *kprj_ProjectionInitInternal(const Ktxt_TChar *kind, void *kindObject,
                                                           Kerr_ErrorReport **err);
/* Binds object to the kind: 1503 "Cannot initialize projection of type %s"
 * for an unknown kind (object unchanged). */
KPRJ_API void kprj_ProjectionSet(Kprj_MapProjectionEx *object, const Ktxt_TChar *kind, void *kindObject,
                                 Kerr_ErrorReport **err);
/* The operation table of a kind name, NULL for an unknown one (and for
 * "PE" until the engine kind's table is linked in). */
KPRJ_API const Kprj_ProjectionMethods *MapProjectionFunctionsFromTitle(const Ktxt_TChar *kind);
/* A copy of source; on success oldTarget (when given) is freed. On failure
 * oldTarget is returned: 1786 "Args", 1790 "ProjectionCopy not implemented
 * by %s", 1794 "ProjectionCopy failed", 1798 "kprj_ProjectionInitInternal
 * failed". */
KPRJ_API Kprj_MapProjectionEx *kprj_ProjectionCopy(const Kprj_MapProjectionEx *source, Kprj_MapProjectionEx *oldTarget,
                                                   Kerr_ErrorReport **err);
/* Runs a native object's quit function once: 1890 "kprj_ProjectionPre842Quit
 * failed" (cause: kprj_ProjectionPre842Quit 1). */
KPRJ_API void kprj_ProjectionQuit(Kprj_MapProjectionEx *object, Kerr_ErrorReport **err);
/* Empties the object's first field and frees a native record's parameter
 * block (the object stays). */
KPRJ_API void kprj_ProjectionParametersFree(Kprj_MapProjectionEx *object);
KPRJ_API void kprj_ProjectionFree(Kprj_MapProjectionEx **object);

/* Single operations (borrowed results). */
KPRJ_API void *kprj_MapProjectionCSRGet(const Kprj_MapProjectionEx *object, const Ktxt_TChar *kind);
KPRJ_API void *kprj_MapProjectionPCSRGet(const Kprj_MapProjectionEx *object, const Ktxt_TChar *kind);
KPRJ_API void *kprj_MapProjectionGCSRGet(const Kprj_MapProjectionEx *object, const Ktxt_TChar *kind);
KPRJ_API int32_t kprj_MapProjectionEqual(const Kprj_MapProjectionEx *a, const Kprj_MapProjectionEx *b,
                                         Kerr_ErrorReport **err);
/* A heap text the caller frees; "Unknown" when the object cannot name itself. */
KPRJ_API Ktxt_TChar *kprj_MapProjectionName(const Kprj_MapProjectionEx *object);
KPRJ_API int32_t kprj_MapProjectionConvertPossible(const Kprj_MapProjectionEx *object, const Ktxt_TChar *kind);
/* 15379 "ProjectionApplyInverse3D failed" / 15400 "ProjectionApply3D failed". */
KPRJ_API void kprj_MapProjectionApplyInverse3D(const Kprj_Point *in, const double *heightsIn,
                                               const Kprj_MapProjectionEx *object, Kprj_Point *out, double *heightsOut,
                                               int32_t count, Kerr_ErrorReport **err);
KPRJ_API void kprj_MapProjectionApply3D(const Kprj_Point *in, const double *heightsIn,
                                        const Kprj_MapProjectionEx *object, Kprj_Point *out, double *heightsOut,
                                        int32_t count, Kerr_ErrorReport **err);
/* Converts the object in place to the kind; 1 on success (or when it has
 * the kind already), else 0 with the object unchanged. */
KPRJ_API int32_t kprj_MapProjectionConvert(Kprj_MapProjectionEx *object, const Ktxt_TChar *kind);
/* As kprj_MapProjectionConvert, only when converting back with the units
 * gives an equal object. */
KPRJ_API int32_t kprj_MapProjectionConvertWithUnits(Kprj_MapProjectionEx *object, const Ktxt_TChar *kind,
                                                    const Ktxt_TChar *units);

/* Projection pairs. */
KPRJ_API Kprj_ProjectionPair *kprj_ProjectionPairCreate(Kerr_ErrorReport **err);
KPRJ_API Kprj_ProjectionPair *kprj_ProjectionPairInit(KINT_INITTOOLKITDATA *context, const Kprj_ProParameters *input,
                                                      const Kprj_ProParameters *output, Kerr_ErrorReport **err);
KPRJ_API Kprj_ProjectionPair *kprj_ProjectionPairCopy(const Kprj_ProjectionPair *source, Kprj_ProjectionPair *target,
                                                      Kerr_ErrorReport **err);
KPRJ_API void kprj_ProjectionPairQuit(Kprj_ProjectionPair *pair, Kerr_ErrorReport **err);
KPRJ_API void kprj_ProjectionPairFree(Kprj_ProjectionPair **pair);

/* ---- The native kind ---- */

/* The native kind's operation table. */
KPRJ_API const Kprj_ProjectionMethods *kprj_NativeProjectionMethods(void);
/* A new zero-filled record; 1 "Error allocating MapProjection". */
KPRJ_API Kprj_MapProjection *kprj_ProjectionCreate(Kerr_ErrorReport **err);
/* The native record of the parameters, chosen by type and number: 1
 * "Invalid projection number", 2 "Error returned from projection
 * initialization" (also for a number whose projection this build lacks),
 * 3 "Error returned from external projection initialization", 4 "Invalid
 * projection type". An internal record's proExeName text is ignored with
 * a printed warning (1207). */
KPRJ_API Kprj_MapProjection *kprj_ProjectionPre842Init(KINT_INITTOOLKITDATA *context,
                                                       const Kprj_ProParameters *parameters, Kerr_ErrorReport **err);
/* 1 "Invalid input Map Projection structure", 2 "Error returned from
 * kprj_ProjectionCreate", 3 "Error returned from kprj_ProParametersCopy",
 * 4 "Invalid copyParameters function", 5 "Error returned from parameters
 * copy". */
KPRJ_API Kprj_MapProjection *kprj_ProjectionPre842Copy(const Kprj_MapProjection *record, Kerr_ErrorReport **err);
/* Runs a pending quit (its failure is dropped), frees everything. */
KPRJ_API void kprj_ProjectionPre842Free(Kprj_MapProjection **record);
KPRJ_API int32_t kprj_MapProjectionIsAnchoredLSR(const Kprj_MapProjectionEx *object);
KPRJ_API int32_t kprj_ProParametersIsAnchoredLSR(const Kprj_ProParameters *parameters);

/* ---- Anchored local space rectangular (53) and Geographic (0) ---- */

KPRJ_API Kprj_MapProjection *kprj_AnchoredLSRInit(KINT_INITTOOLKITDATA *context, const Kprj_ProParameters *parameters,
                                                  Kerr_ErrorReport **err);
KPRJ_API void kprj_AnchoredLSRFromLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,
                                     Kerr_ErrorReport **err);
KPRJ_API void kprj_AnchoredLSRToLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,
                                   Kerr_ErrorReport **err);
KPRJ_API void kprj_AnchoredLSRFromLL3D(const Kprj_Point *in, const double *heightsIn, void *block, Kprj_Point *out,
                                       double *heightsOut, int32_t count, Kerr_ErrorReport **err);
KPRJ_API void kprj_AnchoredLSRToLL3D(const Kprj_Point *in, const double *heightsIn, void *block, Kprj_Point *out,
                                     double *heightsOut, int32_t count, Kerr_ErrorReport **err);
KPRJ_API void *kprj_AnchoredLSRCopyParameters(const void *source, void *target, Kerr_ErrorReport **err);
KPRJ_API int32_t kprj_AnchoredLSRProParametersEqual(const Kprj_ProParameters *a, const Kprj_ProParameters *b,
                                                    Kerr_ErrorReport **err);
/* One point between geocentric coordinates and the anchored frame; the
 * geocentric X and Y travel as one Kprj_Point, Z and the height apart. */
KPRJ_API void kprj_AnchoredLSRFromGeocentric(const void *block, Kprj_Point *out, const Kprj_Point *geocentricXY,
                                             Kerr_ErrorReport **err, double z, double *height);
KPRJ_API void kprj_AnchoredLSRToGeocentric(const void *block, const Kprj_Point *in, Kprj_Point *geocentricXY,
                                           Kerr_ErrorReport **err, double height, double *z);

/* Every Geographic operation accepts a NULL slot. */
KPRJ_API Kprj_MapProjection *kprj_GeographicInit(KINT_INITTOOLKITDATA *context, const Kprj_ProParameters *parameters,
                                                 Kerr_ErrorReport **err);
KPRJ_API void kprj_GeographicToLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,
                                  Kerr_ErrorReport **err);
KPRJ_API void kprj_GeographicFromLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,
                                    Kerr_ErrorReport **err);
KPRJ_API int32_t kprj_GeographicProParametersEqual(const Kprj_ProParameters *a, const Kprj_ProParameters *b,
                                                   Kerr_ErrorReport **err);
KPRJ_API int32_t kprj_GeographicProParametersEqual2(const Kprj_ProParameters *a, const Kprj_ProParameters *b,
                                                    int32_t undefinedMatches, Kerr_ErrorReport **err);

/* An engine geographic system moved to Greenwich: when its prime meridian
 * is not Greenwich (code 8901), *greenwich receives a new system (freed by
 * the caller with the engine) and *longitude the meridian's longitude in
 * the system's angular unit; otherwise *greenwich is 0 and *longitude 0. */
KPRJ_API void kprj_GEOGCSToGreenwich(intptr_t geogcs, intptr_t *greenwich, double *longitude, Kerr_ErrorReport **err);

/* ---- Projecting points ---- */

/* Points from source to target into out (a new array the caller owns when
 * out is NULL); returns the output array, or out (NULL when none was
 * given) on failure. */
KPRJ_API Kprj_Point *kprj_Project(const Kprj_Point *in, const Kprj_MapProjectionEx *source, Kprj_Point *out,
                                  const Kprj_MapProjectionEx *target, int32_t count, Kerr_ErrorReport **err);
KPRJ_API Kprj_Point *kprj_ProjectPair(const Kprj_ProjectionPair *pair, const Kprj_Point *in, Kprj_Point *out,
                                      int32_t count, Kerr_ErrorReport **err);
/* As kprj_Project with the input and output in the given units (NULL:
 * metres or radians); native objects only. */
KPRJ_API Kprj_Point *kprj_ProjectWithUnits(const Kprj_Point *in, const Ktxt_TChar *inUnits,
                                           const Kprj_MapProjectionEx *source, Kprj_Point *out,
                                           const Ktxt_TChar *outUnits, const Kprj_MapProjectionEx *target,
                                           int32_t count, Kerr_ErrorReport **err);
KPRJ_API Kprj_Point *kprj_ProjectPairWithUnits(const Kprj_ProjectionPair *pair, const Kprj_Point *in,
                                               const Ktxt_TChar *inUnits, Kprj_Point *out, const Ktxt_TChar *outUnits,
                                               int32_t count, Kerr_ErrorReport **err);
KPRJ_API int32_t kprj_ProjectionsOKToProject(const Kprj_ProParameters *a, const Kprj_ProParameters *b,
                                             Kerr_ErrorReport **err);

KPRJ_API Kprj_Point *kprj_ProjectFromLatLon(const Kprj_MapProjectionEx *object, const Kprj_Point *in, Kprj_Point *out,
                                            int32_t count, Kerr_ErrorReport **err);
KPRJ_API Kprj_Point *kprj_ProjectToLatLon(const Kprj_MapProjectionEx *object, const Kprj_Point *in, Kprj_Point *out,
                                          int32_t count, Kerr_ErrorReport **err);
KPRJ_API Kprj_Point *kprj_ProjectToLatLonWithUnits(const Kprj_MapProjectionEx *object, const Kprj_Point *in,
                                                   const Ktxt_TChar *inUnits, Kprj_Point *out,
                                                   const Ktxt_TChar *outUnits, int32_t count, Kerr_ErrorReport **err);
KPRJ_API Kprj_Point *kprj_ProjectFromLatLonWithUnits(const Kprj_MapProjectionEx *object, const Kprj_Point *in,
                                                     const Ktxt_TChar *inUnits, Kprj_Point *out,
                                                     const Ktxt_TChar *outUnits, int32_t count, Kerr_ErrorReport **err);

/* Ground sizes on the parameters' spheroid (the nominal sphere without
 * one); 0 on failure. */
KPRJ_API double kprj_ConvertLonSizeToMeters(KINT_INITTOOLKITDATA *context, const Kprj_ProParameters *parameters,
                                            double size, double latitude, Kerr_ErrorReport **err);
KPRJ_API double kprj_ConvertLatSizeToMeters(KINT_INITTOOLKITDATA *context, const Kprj_ProParameters *parameters,
                                            double size, Kerr_ErrorReport **err);
KPRJ_API double kprj_ConvertMetersToLonSize(KINT_INITTOOLKITDATA *context, const Kprj_ProParameters *parameters,
                                            double size, double latitude, Kerr_ErrorReport **err);
KPRJ_API double kprj_ConvertMetersToLatSize(KINT_INITTOOLKITDATA *context, const Kprj_ProParameters *parameters,
                                            double size, Kerr_ErrorReport **err);

/* Unit classes of kprj_IsLooseUnitName. */
#define KPRJ_UNITS_DEGREES 0
#define KPRJ_UNITS_RADIANS 1
#define KPRJ_UNITS_FEET 2
#define KPRJ_UNITS_METERS 3
KPRJ_API int32_t kprj_IsLooseUnitName(int32_t unitClass, const Ktxt_TChar *name);
KPRJ_API int32_t kprj_IsGeographic(const Kprj_ProParameters *parameters);

/* The angle (radians) from the x axis to grid north at (x, y) given in
 * units; 0 with a report on failure. */
KPRJ_API double kprj_ComputeNorthAngleFromXAxis(double x, double y, const Ktxt_TChar *units,
                                                const Kprj_ProParameters *parameters, Kerr_ErrorReport **err);

/* ---- Comparing projection parameters ---- */

KPRJ_API int32_t kprj_ProParametersEqual(const Kprj_ProParameters *a, const Kprj_ProParameters *b,
                                         Kerr_ErrorReport **err);
KPRJ_API int32_t kprj_ProParametersEqual2(const Kprj_ProParameters *a, const Kprj_ProParameters *b,
                                          int32_t undefinedMatches, Kerr_ErrorReport **err);
KPRJ_API int32_t kprj_ProParametersEqualWithProjection(const Kprj_ProParameters *a, const Kprj_ProParameters *b,
                                                       int32_t undefinedMatches, const Kprj_MapProjection *record,
                                                       Kerr_ErrorReport **err);
struct _Kprj_Query;
/* The query of the context's table that describes the record, or NULL:
 * 4238 "Unable to retrieve or initialize projection package data.". */
KPRJ_API struct _Kprj_Query *kprj_QueryByExample(KINT_INITTOOLKITDATA *context, const Kprj_ProParameters *parameters,
                                                 Kerr_ErrorReport **err);

#ifdef __cplusplus
}

#include "kprj/kprj_text.h"

template <>
struct LegacyHelperFree<Kprj_MapProjectionEx> {
  static void Free(Kprj_MapProjectionEx *p) { kprj_ProjectionFree(&p); }
};

namespace kprj {
KPRJ_NS_BEGIN
// The default map units of the parameters: "other" for none, "degrees"
// for geographic, "feet" for a State Plane zone of NAD code other than 2,
// 3 and 4, else "meters".
KPRJ_API KprjString GetDefaultUnits(const Kprj_ProParameters *parameters);
KPRJ_NS_END
}  // namespace kprj

namespace ostra {
namespace kprj {
KPRJ_NS_BEGIN
// A map projection object with its units, both owned copies.
class KPRJ_API MapProjectionWithUnits {
 public:
  MapProjectionWithUnits(const Kprj_MapProjectionEx *projection, const Ktxt_TChar *units);
  MapProjectionWithUnits(const MapProjectionWithUnits &other);
  MapProjectionWithUnits &operator=(const MapProjectionWithUnits &) = delete;
  ~MapProjectionWithUnits();
  // New copies of the projection (into holder, freeing what it held) and
  // of the units (into units).
  void GetParts(LegacyHelperTemplate<Kprj_MapProjectionEx> &holder, KprjText &units) const;
  const Kprj_MapProjectionEx *Projection() const { return m_projection; }
  const Ktxt_TChar *Units() const { return m_units; }

 private:
  LegacyHelperTemplate<Kprj_MapProjectionEx> m_projection;
  KprjText m_units;
};
KPRJ_NS_END
}  // namespace kprj
}  // namespace ostra
#endif

#endif
