/* Point datum shifts of the function interface: arrays of two-dimensional
 * geographic points (Kprj_Point, x = longitude, y = latitude, radians,
 * longitude positive east) moved from the datum of one spheroid to the
 * datum of another. Heights are not carried: a step that works in three
 * dimensions starts from height 0 and drops the height it computes.
 *
 * kprj_DatumShift chooses a route by the two datum types (0 parametric,
 * 1 grid, 2 regression, 3 none, 4 surface) through the intermediate datums
 * "NAD83 (DMA)" (parametric) and "NAD83" (grid) on the spheroid "GRS 1980"
 * and "WGS 84" on "WGS 84", all read from the current spheroid tables, and
 * chains the elementary shifts below. Grid datums are read again by name
 * for the calling thread (its own open grid files).
 *
 * Reports follow kerr.h (slot last, cleared on entry, severity 2, the
 * function's own name); each failing step of kprj_DatumShift is reported
 * with the step's number and the step's report as cause. C++ only (the
 * shift parameter block is the datum classes' OstraDatum::DatumDMA). */
#ifndef KPRJ_DATUMSHIFT_H
#define KPRJ_DATUMSHIFT_H

#include "kprj/EllipsoidDatum.h"
#include "kprj/kprj_records.h"

extern "C" {

/* Shifts count points from the source spheroid's datum to the target
 * spheroid's datum into output (the caller's array of count points).
 * Reports (function "kprj_DatumShift", the failing step's report as cause)
 * 1 to 33, one number per step of each route; a surface source hands on
 * the report of kprj_DatumShiftNew, and a grid datum the tables do not
 * hold the lookup's report, both unchanged. A regression (or no-datum)
 * source with a surface target has no route: 34 "No datum shift from %s
 * to a surface datum". The output holds whatever the steps wrote before a
 * failure. */
KPRJ_API void kprj_DatumShift(const Kprj_Point *input, const Kprj_Spheroid *source, Kprj_Point *output,
                              const Kprj_Spheroid *target, int32_t count, Kerr_ErrorReport **err);

/* Between two parametric datums: the same name copies; otherwise the
 * standard Molodensky formulae (translation only, |latitude| below 1.55422
 * rad) or the seven-parameter step through geocentric coordinates (seven
 * parameters, or |latitude| above 1.55247 rad), blended linearly between
 * the two limits, each result folded into latitude [-pi/2, pi/2] and
 * longitude [-pi, pi]. 1 "Empty argument(s).", 2 "Wrong datum types.", 3
 * "Error from kprj_Geoc2Geoc". */
KPRJ_API void kprj_DatumShiftParametric(const Kprj_Point *input, const Kprj_Spheroid *source, Kprj_Point *output,
                                        const Kprj_Spheroid *target, int32_t count, Kerr_ErrorReport **err);

/* The multiple regression equations of a built-in local datum: direction
 * 1 local datum to WGS 84, 0 WGS 84 to the local datum (the equations
 * evaluated at the input point, no iteration, so a shift there and back
 * misses the start by the change of the shift over the shift). Names are
 * matched exactly: "Australian Geodetic 1966 (MRE)" and "NAD27 (CONUS)
 * (MRE)" carry their equations; "Australian Geodetic 1984 (MRE)", "Campo
 * Inchauspe (MRE)", "Corrego Alegre (MRE)", "European 1950 (West Europe)
 * (MRE)", "NAD27 (Canada) (MRE)" and "SAD69 (MRE)" are known but their
 * equations are not in this build. 1 "Empty argument(s).", 2 "Unknown
 * regression datum %s", 3 "The regression equations of %s are not
 * available"; nothing is written on a report. */
KPRJ_API void kprj_DatumShiftRegression(const Kprj_Point *input, Kprj_Point *output, int32_t count,
                                        const Ktxt_TChar *datumName, int32_t direction, Kerr_ErrorReport **err);

/* Shifts that involve a surface datum, through the datum classes; a grid
 * datum at either end is reached through NAD83 / NAD83 (DMA). 1 "Invalid
 * datum type for this function" (a regression datum) or "Cannot create
 * space", 2 "Cannot get spheroid by name", 3 and 5 "Cannot get datum by
 * name", 4 "Cannot do parametric shift"; the last step's report is handed
 * on unchanged. */
KPRJ_API void kprj_DatumShiftNew(const Kprj_Point *input, const Kprj_Spheroid *source, Kprj_Point *output,
                                 const Kprj_Spheroid *target, int32_t count, Kerr_ErrorReport **err);

/* Between a parametric or surface datum and another of those kinds,
 * through OstraDatum::EllipsoidDatum and OstraDatum::SurfaceDatum. Reports
 * (function "kprj_DatumShift4EllipsoidSurfaceDatum", numbered by line):
 * 3101 "Invalid datum type for this function", 3154 "No memeory", 3171 "No
 * momery for allocating points", 3188 "Some points are not inside valid
 * area", anything else caught at 3200. */
KPRJ_API void kprj_DatumShift4EllipsoidSurfaceDatum(const Kprj_Point *input, const Kprj_Datum *source,
                                                    Kprj_Point *output, const Kprj_Datum *target, int32_t count,
                                                    Kerr_ErrorReport **err);

/* The geodetic functions shared with the datum classes. */
/* Standard Molodensky differences on the block's source ellipsoid. */
KPRJ_API void kprj_Molod(const OstraDatum::DatumDMA *block, double lon, double lat, double h, double *dLon,
                         double *dLat, double *dH);
/* Geographic to geocentric on the ellipsoid (a, e²). */
KPRJ_API void kprj_Geog2Geoc(double a, double e2, double lon, double lat, double h, double *x, double *y, double *z);
/* The geocentric step of the block by its mode (0 copy, 1 translation, 2
 * seven parameters); 1 "Invalid transformation mode". */
KPRJ_API void kprj_Geoc2Geoc(const OstraDatum::DatumDMA *block, double x, double y, double z, double *xOut,
                             double *yOut, double *zOut, Kerr_ErrorReport **err);
/* Geocentric to geographic on the ellipsoid (a, e²), closed form; unused
 * is ignored (callers pass 0). */
KPRJ_API void kprj_Geoc2Geog(double a, double e2, double unused, double x, double y, double z, double *lon, double *lat,
                             double *h);
}

#endif
