/* Units of measure: conversion of numbers between units of five kinds
 * (angle 0, distance 1, time 2, volume 3, area 4), pure scales (type 5) and
 * units of any kind (type -1). Units come from the file "units.dat", found
 * along TLX_ETC_PATH (OSTRA_ETC_PATH in Basalt), default ".".
 *
 * A unit holds the transform to the standard unit of its kind (toStd) and
 * its inverse (fromStd): order-1 polynomials over two coordinates, the
 * scale s times the identity with the constant (o, o). A value v in the
 * unit is s * v + o in the standard unit. Two types are compatible when
 * they are equal or either is -1 or 5.
 *
 * Units handed out by kcvt_UnitSetByName belong to the process chain and
 * live for the process: never free them. Reports follow kerr.h (slot last,
 * severity 2 unless stated). */
#ifndef BASALT_KCVT_H
#define BASALT_KCVT_H

#include "kerr.h"
#include "kfga_polynomial.h"
#include "kgda.h"
#include "kstr.h"
#include "ktxt.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct Kcvt_Unit {
  struct Kcvt_Unit *next;
  int32_t type;
  Ktxt_TChar *name;
  Kfga_Polynomial *toStd;
  Kfga_Polynomial *fromStd;
} Kcvt_Unit;

enum {
  KCVT_TYPE_ANY = -1,
  KCVT_TYPE_ANGLE = 0,
  KCVT_TYPE_DISTANCE = 1,
  KCVT_TYPE_TIME = 2,
  KCVT_TYPE_VOLUME = 3,
  KCVT_TYPE_AREA = 4,
  KCVT_TYPE_SCALE = 5
};

/* Source kinds of kcvt_UnitsFileParse (as klex_Parse's). */
enum { KCVT_SOURCE_FILE = 0, KCVT_SOURCE_STREAM = 1, KCVT_SOURCE_TEXT = 3 };

BASALT_API extern int32_t kcvt_private;
BASALT_API int32_t *kmsc_AddressOf_kcvt_private(void);

/* ---- Unit records ---- */
BASALT_API Kcvt_Unit *kcvt_UnitCreate(Kerr_ErrorReport **err);
BASALT_API Kcvt_Unit *kcvt_UnitNew(int32_t type, const Ktxt_TChar *name, double scale, double offset,
                                   Kerr_ErrorReport **err);
BASALT_API Kcvt_Unit *kcvt_UnitCopy(const Kcvt_Unit *source, Kcvt_Unit *destination, Kerr_ErrorReport **err);
BASALT_API void kcvt_UnitFree(Kcvt_Unit **unit);
/* Frees every unit after the given one. */
BASALT_API void kcvt_UnitListFree(Kcvt_Unit *unit);
/* Appends unless a unit of the same name is in the chain (490); the head. */
BASALT_API Kcvt_Unit *kcvt_UnitAddToList(Kcvt_Unit *head, Kcvt_Unit *unit, Kerr_ErrorReport **err);

/* ---- The units file and lookup ---- */
/* kind 0 with source NULL reads "units.dat"; the chain, or NULL. */
BASALT_API Kcvt_Unit *kcvt_UnitsFileParse(int sourceKind, const void *source, Kerr_ErrorReport **err);
BASALT_API Kcvt_Unit *kcvt_UnitSetByName(const Ktxt_TChar *name, Kerr_ErrorReport **err);
/* Calls visit(unit, argument) for each unit of the file kcvt_UnitsFileParse
 * reads for this name (NULL: "units.dat"), in the file's order; the file is
 * read and reported as that function reads and reports. The units are the
 * process's one reading of the file while it stays the same (identity and
 * bytes), shared with the lookups: the visitor must neither change nor keep
 * them. 1 when the file was read, else 0 with the report. */
typedef void (*Kcvt_UnitVisitor)(const Kcvt_Unit *unit, void *argument);
BASALT_API int32_t kcvt_UnitsFileVisit(const Ktxt_TChar *fileName, Kcvt_UnitVisitor visit, void *argument,
                                       Kerr_ErrorReport **err);

/* ---- Conversions ---- */
BASALT_API void kcvt_UnitsConvert(const double *input, const Kcvt_Unit *from, double *output, const Kcvt_Unit *to,
                                  int32_t count, Kerr_ErrorReport **err);
BASALT_API void kcvt_UnitsConvertByName(const double *input, const Ktxt_TChar *from, double *output,
                                        const Ktxt_TChar *to, int32_t count, Kerr_ErrorReport **err);

/* Converts the coordinate pairs of a matrix (one column per point, two
 * rows) through the whole transforms: from's toStd, then to's fromStd
 * (skipping one that is the identity). A NULL output is made with the
 * input's shape in f64; output may be input. Incompatible types copy the
 * input with a warning (severity 1, number 5). Returns the output (the
 * output argument when the arguments are bad, 1 to 3; NULL when it could
 * not be made, 4). */
BASALT_API Kgda_BaseData *kcvt_UnitsConvertMatrix(Kgda_BaseData *input, const Kcvt_Unit *from, Kgda_BaseData *output,
                                                  const Kcvt_Unit *to, Kerr_ErrorReport **err);
BASALT_API Kgda_BaseData *kcvt_UnitsConvertMatrixByName(Kgda_BaseData *input, const Ktxt_TChar *from,
                                                        Kgda_BaseData *output, const Ktxt_TChar *to,
                                                        Kerr_ErrorReport **err);

/* ---- Comparisons and types ---- */
BASALT_API int32_t kcvt_UnitsCompare(const Kcvt_Unit *a, const Kcvt_Unit *b, Kerr_ErrorReport **err);
BASALT_API int32_t kcvt_UnitsCompareByName(const Ktxt_TChar *a, const Ktxt_TChar *b, Kerr_ErrorReport **err);
BASALT_API int32_t kcvt_UnitsCompareType(const Ktxt_TChar *name, int32_t type, Kerr_ErrorReport **err);
BASALT_API int32_t kcvt_UnitTypeByName(const Ktxt_TChar *name, Kerr_ErrorReport **err);
BASALT_API int32_t kcvt_UnitsTypeCompatibilityCheckByName(const Ktxt_TChar *a, const Ktxt_TChar *b,
                                                          Kerr_ErrorReport **err);

/* ---- The unit list for choice lists ----
 * The given names followed by the units of the file of that type (type -1:
 * the first given unit's) whose scales lie within [low x smallest given
 * scale, high x largest] (a NaN ratio: no bound; without names the ratios
 * are the bounds), that are not given already (ignoring case), and whose
 * scale differs relatively by at least tolerance (NaN: no test) from every
 * scale taken so far. A new list, or NULL; reports are printed. */
BASALT_API _kstr_StringList *kcvt_UnitsList(int32_t type, const _kstr_StringList *names, double low, double high,
                                            double tolerance);

/* ---- Packed degrees-minutes-seconds (version 0 DDDMMMSSS.SS, 1 DDDMMSS.SS) ---- */
BASALT_API void kcvt_GCTPPackedDMS2DecimalDegrees(const double *input, double *output, int32_t count, int32_t version,
                                                  Kerr_ErrorReport **err);
BASALT_API void kcvt_DecimalDegrees2GCTPPackedDMS(const double *input, double *output, int32_t count, int32_t version,
                                                  Kerr_ErrorReport **err);
BASALT_API void kcvt_GCTPPackedDMS2Radians(const double *input, double *output, int32_t count, int32_t version,
                                           Kerr_ErrorReport **err);
BASALT_API void kcvt_Radians2GCTPPackedDMS(const double *input, double *output, int32_t count, int32_t version,
                                           Kerr_ErrorReport **err);
BASALT_API void kcvt_DD2DMS(double degrees, double *d, double *m, double *s);
BASALT_API double kcvt_DMS2DD(double d, double m, double s);

#ifdef __cplusplus
}
#endif

#endif
