/* The numeric functions shared by the native projections: longitude
 * reduction, a clamped arc sine, the series coefficients and auxiliary
 * latitude functions of the GCTP formulas, six iterative latitude solvers,
 * the conversions of a 15-element GCTP parameter array between angle forms,
 * and an interactive number reader.
 *
 * Angles are radians. Every function takes the report slot last and sets
 * it to NULL on entry; only the iterative solvers, the three conversions
 * and kprj_GetDouble ever fill it. A solver that runs out of iterations
 * reports "Latitude failed to converge after %ld iterations" (number 1)
 * and still returns its last latitude. All are pure computations (except
 * kprj_GetDouble, which reads standard input) and may run on any thread. */
#ifndef KPRJ_MATH_H
#define KPRJ_MATH_H

#include "kprj/kprj_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Angles ---- */

/* x reduced by whole turns into (-pi, pi]; -pi becomes pi. NaN and the
 * infinities give NaN. */
KPRJ_API double kprj_Adjl(double x, Kerr_ErrorReport **err);
/* asin(x), with x clamped to [-1, 1]. */
KPRJ_API double kprj_Asin(double x, Kerr_ErrorReport **err);
KPRJ_API void kprj_Sincos(double angle, double *sine, double *cosine, Kerr_ErrorReport **err);
/* -1 for x < 0, else 1. */
KPRJ_API int32_t kprj_Sign(double x, Kerr_ErrorReport **err);

/* ---- Series coefficients (argument e squared; kprj_E4fn: e) ---- */
KPRJ_API double kprj_E0fn(double es, Kerr_ErrorReport **err);
KPRJ_API double kprj_E1fn(double es, Kerr_ErrorReport **err);
KPRJ_API double kprj_E2fn(double es, Kerr_ErrorReport **err);
KPRJ_API double kprj_E3fn(double es, Kerr_ErrorReport **err);
KPRJ_API double kprj_E4fn(double e, Kerr_ErrorReport **err);
/* Meridian distance over the semi-major axis. */
KPRJ_API double kprj_Mlfn(double e0, double e1, double e2, double e3, double phi, Kerr_ErrorReport **err);

/* ---- Auxiliary latitude functions ---- */
KPRJ_API double kprj_Msfn(double e, double sinphi, double cosphi, Kerr_ErrorReport **err);
KPRJ_API double kprj_Qsfn(double e, double sinphi, Kerr_ErrorReport **err);
KPRJ_API double kprj_Tsfn(double e, double phi, double sinphi, Kerr_ErrorReport **err);

/* ---- Iterative latitude functions ---- */
/* The latitude whose kprj_Qsfn is q (15 iterations, 1e-10). */
KPRJ_API double kprj_Phi1(double e, double q, Kerr_ErrorReport **err);
/* The latitude whose kprj_Tsfn is t (15 iterations, 1e-10). */
KPRJ_API double kprj_Phi2(double e, double t, Kerr_ErrorReport **err);
/* The latitude whose kprj_Mlfn is m (15 iterations, 1e-11). */
KPRJ_API double kprj_Phi3(double m, double e0, double e1, double e2, double e3, Kerr_ErrorReport **err);
/* The latitude of the polyconic inverse (15 iterations, 1e-11); *c gets
 * tan(phi) * sqrt(1 - es sin^2 phi) of the last iteration's start. */
KPRJ_API double kprj_Phi4(double es, double e0, double e1, double e2, double e3, double a, double b, double *c,
                          Kerr_ErrorReport **err);
/* The Van der Grinten I inverse latitude for small ordinates (35
 * iterations, below 1e-10), from phi0 and the normalised Y, Y^2, X^2. */
KPRJ_API double kprj_Phi5(double phi0, double y, double y2, double x2, Kerr_ErrorReport **err);
/* The Van der Grinten I inverse latitude for large ordinates (35
 * iterations, below 1e-10), from phi0, the longitude difference, the radius
 * and the ordinate. */
KPRJ_API double kprj_Phi6(double phi0, double dlambda, double r, double y, Kerr_ErrorReport **err);

/* ---- GCTP parameter arrays ----
 * The angular elements are 3 to 5 for projection numbers 9, 15 and 20,
 * 2 to 5 for every other number, and 8 to 11 in all cases; no other element
 * is written. input and output may be the same array. */
/* Between two angular units known to kcvt_UnitsConvertByName. Reports 1
 * "Input units not specified" / "Output units not specified" / "Not enough
 * projection parameters" (fewer than 15), 2 "Not enough elements in output
 * array", 3 / 4 "Error returned from kcvt_UnitsConvertByName". */
KPRJ_API void kprj_GCTPProParamsConvert(int32_t proNumber, const Kprj_DblArray *input, const Ktxt_TChar *inUnit,
                                        Kprj_DblArray *output, const Ktxt_TChar *outUnit, Kerr_ErrorReport **err);
/* Packed DMS (version as kcvt's) to radians and back. Reports 1 "Incorrect
 * number of projection parameters" (not exactly 15), 2 "Not enough elements
 * in output array", 3 / 4 "Error returned from kcvt_GCTPPackedDMS2Radians"
 * (resp. "... kcvt_Radians2GCTPPackedDMS"). */
KPRJ_API void kprj_GCTPProParams2Radians(int32_t proNumber, const Kprj_DblArray *input, Kprj_DblArray *output,
                                         int32_t dmsVersion, Kerr_ErrorReport **err);
KPRJ_API void kprj_Radians2GCTPProParams(int32_t proNumber, const Kprj_DblArray *input, Kprj_DblArray *output,
                                         int32_t dmsVersion, Kerr_ErrorReport **err);

/* ---- Number reader ---- */
/* Reads one line of standard input and returns its number, converted to
 * wantedName (unit codes 0 decimal degrees, 1 radians, 2 feet, 3 meters):
 * from "dd" when givenCode is 0, from "feet" when it is 2, unconverted
 * otherwise or when the codes are equal. End of input or a line without a
 * number reports 2 "No number could be read from standard input" and
 * returns 0; a failed conversion reports 1 "Error returned from
 * kcvt_UnitsConvertByName" and returns the number read. */
KPRJ_API double kprj_GetDouble(int32_t wantedCode, const Ktxt_TChar *wantedName, int32_t givenCode,
                               Kerr_ErrorReport **err);

#ifdef __cplusplus
}
#endif

#endif
