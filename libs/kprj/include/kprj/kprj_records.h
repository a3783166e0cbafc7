/* Projection records: counted text and double arrays, coordinates, sizes,
 * points, parameter blocks, projection descriptions (Kprj_ProParameters),
 * spheroids and datums, and the shift-surface descriptions that surface
 * datums carry.
 *
 * Ownership. Every record and every buffer a record points to is a block of
 * the toolkit heap (kmsc_HeapMalloc, zero-filled; kmsc_HeapFree). A record
 * owns every text, array and record it points to, except where a field says
 * otherwise. The Free functions of whole records take the address of the
 * caller's pointer, free the record with everything it owns and set the
 * pointer to NULL; a NULL pointer makes them do nothing.
 *
 * Text is the build's text type (Ktxt_TChar: UTF-16 in kPrjU, UTF-8 in
 * kPrj). Every long of a record is int32_t; addresses and file handles are
 * pointer-sized. The head of each record is laid out as its MIF design
 * (kprj_designs.h) computes it: a Kprj_CharStr or Kprj_DblArray is the
 * design's counted pointer {count, 4 pad bytes, pointer}.
 *
 * Reports follow kerr.h: the slot is last, may be NULL, is cleared on entry;
 * every report has severity 2 and names the reporting function. Records
 * are not shared: one caller uses a record at a time. */
#ifndef KPRJ_RECORDS_H
#define KPRJ_RECORDS_H

#include "kprj_build.h"

#include "kerr.h"
#include "kfio.h"
#include "ktxt.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Values ---- */

/* Kprj_ProParameters.proType */
#define KPRJ_INTERNAL 0 /* a projection of this library, chosen by proNumber */
#define KPRJ_EXTERNAL 1 /* an outside projection program or DLL named by proExeName */

/* Kprj_Datum.type */
#define KPRJ_DATUM_PARAMETRIC 0 /* seven values in params */
#define KPRJ_DATUM_GRID 1       /* gridname and gridFile */
#define KPRJ_DATUM_REGRESSION 2 /* nothing beyond the name */
#define KPRJ_DATUM_NONE 3       /* "Undefined": no datum */
#define KPRJ_DATUM_SURFACE 4    /* shiftSurface */

/* Kprj_ShiftSurface.kind */
#define KPRJ_SURFACE_CONSTANT 0
#define KPRJ_SURFACE_REGRESSION 1
#define KPRJ_SURFACE_GRID 2
#define KPRJ_SURFACE_VECTOR 3
#define KPRJ_SURFACE_EXTERNAL 4

/* ---- Records ---- */

/* Counted text. count includes the terminating zero; 0 (and data NULL)
 * when there is no text. Text set by kprj_CharStrCreate never ends in a
 * blank, carriage return or line feed. */
typedef struct _Kprj_CharStr {
  int32_t count;
  Ktxt_TChar *data;
} Kprj_CharStr;

/* Counted doubles; data NULL when count is 0. */
typedef struct _Kprj_DblArray {
  int32_t count;
  double *data;
} Kprj_DblArray;

typedef struct _Kprj_Coordinate {
  double x, y;
} Kprj_Coordinate;

typedef struct _Kprj_Size {
  double width, height;
} Kprj_Size;

/* An array of n points is one block of n consecutive points. */
typedef struct _Kprj_Point {
  double x, y;
} Kprj_Point;

/* One term of a multiple regression equation; a table is a singly linked
 * list, in the order of the terms. */
typedef struct _Kprj_MreTableEntry {
  struct _Kprj_MreTableEntry *next;
  int32_t firstPower;  /* power of the first normalised coordinate */
  int32_t secondPower; /* power of the second normalised coordinate */
  double coefficient;
} Kprj_MreTableEntry;

/* The shift surfaces of a surface datum (one heap block owning every text,
 * value and table it points to). name is the "basedatum" value of the
 * spheroid table (NULL for none). Every text may be NULL; a NULL or empty
 * file name means the surface has no such shift. */
typedef struct _Kprj_ShiftSurface {
  int32_t kind; /* KPRJ_SURFACE_... */
  Ktxt_TChar *name;
  union {
    struct {              /* KPRJ_SURFACE_CONSTANT */
      double extent[4];   /* the area in which it applies, in table order */
      double latShift;    /* 0: none */
      double lonShift;    /* 0: none */
      double heightShift; /* 0: none */
    } constant;
    struct { /* KPRJ_SURFACE_REGRESSION */
      double extent[4];
      double normalisation[4]; /* scale, offset of the second coordinate,
                                  then of the first */
      Kprj_MreTableEntry *latTable;
      Kprj_MreTableEntry *lonTable;
      Kprj_MreTableEntry *heightTable;
    } regression;
    struct {                /* KPRJ_SURFACE_GRID */
      Ktxt_TChar *resample; /* resampling method */
      double *noData;       /* one owned double, NULL for none */
      Ktxt_TChar *latGrid;
      Ktxt_TChar *lonGrid;
      Ktxt_TChar *heightGrid;
      Ktxt_TChar *gridBaseDatum;
    } grid;
    struct { /* KPRJ_SURFACE_VECTOR: copied and freed only */
      Ktxt_TChar *interpolation;
      Ktxt_TChar *latFile;
      Ktxt_TChar *lonFile;
      Ktxt_TChar *heightFile;
    } vector;
    struct {                   /* KPRJ_SURFACE_EXTERNAL */
      Ktxt_TChar *surfaceName; /* the text handed to each surface DLL */
      Ktxt_TChar *latDll;
      Ktxt_TChar *lonDll;
      Ktxt_TChar *heightDll;
      Ktxt_TChar *gridBaseDatum;
    } external;
  } u;
} Kprj_ShiftSurface;

/* A datum. The head (datumname to gridname) is the "Kprj_Datum" design;
 * the run-time fields after it have no items. */
typedef struct _Kprj_Datum {
  Kprj_CharStr datumname;          /* "Undefined" for no datum */
  int32_t type;                    /* KPRJ_DATUM_... */
  Kprj_DblArray params;            /* the seven parameters of a parametric datum */
  Kprj_CharStr gridname;           /* grid file of a grid datum */
  _kfio_FdRec *gridFile;           /* NULL as the library makes, copies and reads
                                      datums (the shift opens the grid it needs);
                                      a caller's handle of the grid file, given back
                                      by kprj_DatumFree */
  Kprj_ShiftSurface *shiftSurface; /* owned, of a surface datum */
  Ktxt_TChar *extraText;           /* owned, NULL unless a caller sets it */
} Kprj_Datum;

/* A spheroid; the head (sphereName to radius) is the "Kprj_Spheroid"
 * design, which does not carry the datum. */
typedef struct _Kprj_Spheroid {
  Kprj_CharStr sphereName;
  double a;          /* semi-major axis */
  double b;          /* semi-minor axis */
  double eSquared;   /* (a*a - b*b) / (a*a) */
  double radius;     /* radius of the sphere of equal area */
  Kprj_Datum *datum; /* owned; made with the spheroid */
} Kprj_Spheroid;

/* A projection description; its head (proType to proParams) is also the
 * "Kprj_ProjectionObject830" design. */
typedef struct _Kprj_ProParameters {
  int32_t proType;            /* KPRJ_INTERNAL or KPRJ_EXTERNAL */
  int32_t proNumber;          /* native projection number */
  Kprj_CharStr proExeName;    /* external program or DLL, or an engine string */
  Kprj_CharStr proName;       /* projection name */
  int32_t proZone;            /* UTM or State Plane zone, 0 for none */
  Kprj_DblArray proParams;    /* meaning fixed by proNumber */
  Kprj_Spheroid *proSpheroid; /* owned; present in every record made by
                                 kprj_ProParametersCreate */
} Kprj_ProParameters;

/* ---- Counted text ---- */

/* Sets cs from text: trailing line feeds, carriage returns and blanks are
 * dropped (tabs stay), count is the kept length + 1. NULL text empties cs.
 * Reports 1 "Error allocating localstr", 2 "Error allocating
 * charStr->data" (cs is then empty). */
KPRJ_API void kprj_CharStrCreate(const Ktxt_TChar *text, Kprj_CharStr *cs, Kerr_ErrorReport **err);
/* kprj_CharStrCreate of source's text into destination. Reports 1 "Invalid
 * input Kprj_CharStrPtr", 2 "Invalid output Kprj_CharStrPtr", 3 "Error
 * returned from kprj_CharStrCreate". */
KPRJ_API void kprj_CharStrCopy(const Kprj_CharStr *source, Kprj_CharStr *destination, Kerr_ErrorReport **err);
/* 1 when equal (case matters; count 0 equals the empty text), else 0. */
KPRJ_API int32_t kprj_CharStrsEqual(const Kprj_CharStr *a, const Kprj_CharStr *b, Kerr_ErrorReport **err);
/* A new heap copy of the text, cut at its first zero and at most count
 * characters; NULL for a NULL record, NULL data or no memory. */
KPRJ_API Ktxt_TChar *kprj_CharStrToString(const Kprj_CharStr *cs);
/* Frees data; count becomes 0. NULL does nothing. */
KPRJ_API void kprj_CharStrFree(Kprj_CharStr *cs);

/* ---- Counted doubles ---- */

/* The array holds count zeros (its buffer reused when the count is
 * unchanged). Reports 1 "Error allocating dblArray->data" (count 0), 2
 * "Count is less than 0" (array unchanged). */
KPRJ_API void kprj_DblArrayCreate(int32_t count, Kprj_DblArray *array, Kerr_ErrorReport **err);
/* Copies source over the first source-count values of destination, which
 * is re-made to source's count when shorter, or when longer and exact is
 * nonzero. Reports 1 "Invalid input Kprj_DblArrayPtr", 2 "Invalid output
 * Kprj_DblArrayPtr", 3 "Error returned from kprj_DblArrayCreate". */
KPRJ_API void kprj_DblArrayCopy(const Kprj_DblArray *source, Kprj_DblArray *destination, int32_t exact,
                                Kerr_ErrorReport **err);
/* 1 when the common values differ by at most 1e-9 and the longer array's
 * tail is within 1e-9 of 0, else 0. Never reports. */
KPRJ_API int32_t kprj_DblArraysEqual(const Kprj_DblArray *a, const Kprj_DblArray *b, Kerr_ErrorReport **err);
KPRJ_API void kprj_DblArrayFree(Kprj_DblArray *array);

/* ---- Coordinates, sizes, points, parameter blocks ---- */

/* New zeroed records; NULL with 1 "Error allocating Coordinate" / "Error
 * allocating Size". */
KPRJ_API Kprj_Coordinate *kprj_CoordinateCreate(Kerr_ErrorReport **err);
KPRJ_API Kprj_Size *kprj_SizeCreate(Kerr_ErrorReport **err);
/* Copy into destination (a new record when NULL) and return it. Reports 1
 * "Invalid input Kprj_Coordinate" (destination returned unchanged), 2
 * "Error returned from kprj_Coordinate" (NULL returned); the same for Size
 * with "Kprj_Size" and "kprj_Size". */
KPRJ_API Kprj_Coordinate *kprj_CoordinateCopy(const Kprj_Coordinate *source, Kprj_Coordinate *destination,
                                              Kerr_ErrorReport **err);
KPRJ_API Kprj_Size *kprj_SizeCopy(const Kprj_Size *source, Kprj_Size *destination, Kerr_ErrorReport **err);
/* 1 when both values differ by at most 1e-9 or both records are NULL; 0
 * otherwise, with 1 "One of the input coord's is NULL" / "One of the input
 * size's is NULL" when exactly one is NULL. */
KPRJ_API int32_t kprj_CoordinatesEqual(const Kprj_Coordinate *a, const Kprj_Coordinate *b, Kerr_ErrorReport **err);
KPRJ_API int32_t kprj_SizesEqual(const Kprj_Size *a, const Kprj_Size *b, Kerr_ErrorReport **err);
/* n zeroed points; NULL with 1 "Error allocating Points". */
KPRJ_API Kprj_Point *kprj_PointsCreate(int32_t n, Kerr_ErrorReport **err);
/* Copies n points into destination (n new points when NULL) and returns
 * it. Reports 1 "Invalid input Kprj_Point", 2 "Error return from
 * kprj_PointsCreate". */
KPRJ_API Kprj_Point *kprj_PointsCopy(const Kprj_Point *source, Kprj_Point *destination, int32_t n,
                                     Kerr_ErrorReport **err);
/* Converts x then y of each point from inUnit to outUnit (kcvt unit names)
 * into destination (which may be source); stops at the first failure.
 * Reports 1 / 2 "Error returned from kcvt_UnitSetByName for inUnit" /
 * "... for outUnit", 3 / 4 "Error returned from kcvt_UnitsConvert for the
 * x value" / "... for the y value". */
KPRJ_API void kprj_PointsConvertByUnitName(const Kprj_Point *source, const Ktxt_TChar *inUnit, Kprj_Point *destination,
                                           const Ktxt_TChar *outUnit, int32_t n, Kerr_ErrorReport **err);
/* A zero-filled block of size bytes for a projection's precomputed values;
 * NULL with 1 "Error allocating Parameters". Freed by kprj_ParametersFree. */
KPRJ_API void *kprj_ParametersCreate(size_t size, Kerr_ErrorReport **err);
/* Free the block and set *p to NULL. */
KPRJ_API void kprj_SizeFree(Kprj_Size **p);
KPRJ_API void kprj_CoordinateFree(Kprj_Coordinate **p);
KPRJ_API void kprj_PointsFree(Kprj_Point **p);
KPRJ_API void kprj_ParametersFree(void **p);

/* ---- Projection descriptions ---- */

/* A new empty record with a new spheroid; NULL with 1 "Error allocating
 * ProParameters" or 2 "Error returned from kprj_SpheroidCreate". */
KPRJ_API Kprj_ProParameters *kprj_ProParametersCreate(Kerr_ErrorReport **err);
/* Deep copy into destination (new when NULL); returns it. Reports 1
 * "Invalid input ProProjection structure" (destination returned), 2 "Error
 * returned from kprj_ProParametersCreate", 3 / 4 "Error returned from
 * kprj_CharStrCopy for proExeName" / "... for proName", 5 "Error returned
 * from kprj_DblArrayCopy", 6 "Error returned from kprj_SpheroidCopy". After
 * a failure a record made here is freed (NULL returned); a given one is
 * returned as far as it was filled. */
KPRJ_API Kprj_ProParameters *kprj_ProParametersCopy(const Kprj_ProParameters *source, Kprj_ProParameters *destination,
                                                    Kerr_ErrorReport **err);
KPRJ_API void kprj_ProParametersFree(Kprj_ProParameters **p);
/* Prints the record on standard output (kfio_Fprintf), without the datum.
 * A record without a spheroid prints no spheroid lines. */
KPRJ_API void kprj_ProParametersPrint(const Kprj_ProParameters *p);

/* ---- Spheroids ---- */

/* A new zeroed spheroid with an "Undefined" datum; NULL with 1 "Error
 * allocating Spheroid". */
KPRJ_API Kprj_Spheroid *kprj_SpheroidCreate(Kerr_ErrorReport **err);
/* Copies name, axes, eccentricity, radius and the datum (name, type and by
 * type its parameters, grid file reference or shift surface; not extraText)
 * into destination (new when NULL); returns it. Reports 1 "Invalid input
 * Kprj_Spheroid", 2 "Error returned from kprj_SpheroidCreate", 3 / 4 / 5
 * "Error returned from kprj_CharStrCopy" (name, datum name, grid name), 5
 * "Error returned from kprj_ShiftSurfaceDuplicate", 6 "Cannot copy datum
 * info.". Failure rule as kprj_ProParametersCopy. */
KPRJ_API Kprj_Spheroid *kprj_SpheroidCopy(const Kprj_Spheroid *source, Kprj_Spheroid *destination,
                                          Kerr_ErrorReport **err);
KPRJ_API void kprj_SpheroidFree(Kprj_Spheroid **p);
/* 1 when a, b and radius agree within 1e-5 and eSquared within 1e-9 and the
 * datums match: a datum named "Undefined" (any case) matches any datum when
 * undefinedMatches is nonzero, only another "Undefined" when it is 0;
 * other datums match when their names and parameters are equal. Never
 * reports. */
KPRJ_API int32_t kprj_SpheroidsEqual2(const Kprj_Spheroid *a, const Kprj_Spheroid *b, int32_t undefinedMatches,
                                      Kerr_ErrorReport **err);
/* kprj_SpheroidsEqual2 with undefinedMatches 1. */
KPRJ_API int32_t kprj_SpheroidsEqual(const Kprj_Spheroid *a, const Kprj_Spheroid *b, Kerr_ErrorReport **err);

/* ---- Datums ---- */

/* A new datum "Undefined" of type KPRJ_DATUM_NONE; NULL with 1 "Error
 * allocating Kprj_Datum". */
KPRJ_API Kprj_Datum *kprj_DatumCreate(Kerr_ErrorReport **err);
/* *datum NULL: allocates a new datum into it (it stays NULL when memory is
 * exhausted: callers check). Otherwise empties it, giving back its grid
 * file reference and freeing its parameters, grid name and shift surface.
 * Either way the datum ends "Undefined", KPRJ_DATUM_NONE, no grid file, no
 * surface, no extraText. */
KPRJ_API void kprj_DatumInit(Kprj_Datum **datum);
/* A new deep copy (a grid datum's copy holds no grid file: the shift opens
 * the grid it needs, so a missing grid does not stop the copy), or NULL:
 * without a report for a NULL datum, else 18756 "Not enough memory",
 * 18763 / 18781 "Error from kprj_CharStrCopy", 18773 "Error from
 * kprj_DblArrayCreate", 18776 "Error from kprj_DblArrayCopy", 18790 "Error
 * from kprj_ShiftSurfaceDuplicate". err may be NULL. */
KPRJ_API Kprj_Datum *kprj_DatumDuplicate(const Kprj_Datum *datum, Kerr_ErrorReport **err);
/* Frees the datum with its texts, parameters and shift surface and gives
 * back its grid file reference (from any thread). */
KPRJ_API void kprj_DatumFree(Kprj_Datum **datum);

/* ---- Shift surfaces ---- */

/* A new deep copy or NULL: without a report for NULL, else 17525 / 17533
 * and the per-field numbers "Not enough memory", 17560 / 17562 / 17564
 * "Error from kprj_MreTableEntryDuplicate", 17649 "Unexpected surface
 * type". err may be NULL. */
KPRJ_API Kprj_ShiftSurface *kprj_ShiftSurfaceDuplicate(const Kprj_ShiftSurface *surface, Kerr_ErrorReport **err);
/* Frees the record and what it owns; takes the record itself (the caller's
 * pointer is left alone). NULL does nothing; never reports. */
KPRJ_API void kprj_ShiftSurfaceFree(Kprj_ShiftSurface *surface, Kerr_ErrorReport **err);
/* A copy of the whole list in order, NULL for NULL or with 17797 "Not
 * enough memory". err may be NULL. */
KPRJ_API Kprj_MreTableEntry *kprj_MreTableEntryDuplicate(const Kprj_MreTableEntry *table, Kerr_ErrorReport **err);
/* Frees every entry of the list; returns NULL. */
KPRJ_API Kprj_MreTableEntry *kprj_MreTableEntryFree(Kprj_MreTableEntry *table);
/* 0 nothing, 1 horizontal, 2 vertical, 3 both. */
KPRJ_API int32_t kprj_GetDatumValidDimensions(const Kprj_Datum *datum);
KPRJ_API int32_t kprj_IsDatumHorizontal(const Kprj_Datum *datum);
KPRJ_API int32_t kprj_IsDatumVertical(const Kprj_Datum *datum);

#ifdef __cplusplus
}
#endif

#endif
