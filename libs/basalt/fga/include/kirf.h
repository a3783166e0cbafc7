/* Plain functions over the cubic and bicubic splines of the spline library
 * (libZudiva.so, namespace OstraSpline), for callers that cannot use its
 * classes.
 *
 * Handles. A 1-D handle is an OstraSpline::CubicSpline * and a 2-D handle an
 * OstraSpline::BiCubicSpline *, each converted to void *; the create
 * functions return them, owned by the caller and released by the matching
 * delete function. The sample arrays passed to a create function stay the
 * caller's and must outlive the spline. A spline is used by one thread at a
 * time (it computes its coefficients on first use).
 *
 * Boundary kinds are the spline library's end conditions (1 first divided
 * differences, 2 second divided differences, 3 periodic, 4 not-a-knot;
 * others become 1), passed through unchanged.
 *
 * Reports. These functions do not follow kerr.h's slot rule 2: the slot is
 * neither cleared on entry nor touched on a normal return. Only when an
 * exception escapes the spline library do they take a new report chain in
 * *err (source the function's name, number the function's fixed handler
 * line, message the exception's text) and return 0 or NULL; with a NULL
 * slot the chain is dispatched (printed) instead. An interpolation that
 * the spline itself refuses (for example too few samples for the kind)
 * returns 0 without a report. A NULL handle given to an interpolation is
 * refused the same way as an escaped exception, with the message "the
 * spline handle is NULL". */
#ifndef BASALT_KIRF_H
#define BASALT_KIRF_H

#include "kerr.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- One-dimensional splines over n samples y[i] at x0 + i * dx ---- */

/* A new spline, or NULL (with a report) when its creation throws. */
BASALT_API void *kirf_CubicSplineCreate(int32_t n, double x0, double dx, int32_t boundary, double *y,
                                        Kerr_ErrorReport **err);
/* The spline's value at x into *y; 1 on success, 0 when the spline refuses
 * or an exception escapes. */
BASALT_API int32_t kirf_CubicSplineInterpPoint(void *spline, double x, double *y, Kerr_ErrorReport **err);
/* The values at n points x[k] into y[k]; 1 on success, else 0. */
BASALT_API int32_t kirf_CubicSplineInterpPoints(void *spline, int32_t n, double *x, double *y, Kerr_ErrorReport **err);
/* Deletes a spline; NULL is accepted. 1, or 0 when the deletion threw (the
 * report is then dispatched). */
BASALT_API int32_t kirf_CubicSplineDelete(void *spline);

/* ---- Bicubic splines over nx x ny values, z[j * nx + i] at column i, row j ---- */

/* A regular grid: point (i, j) at (x0 + i * cell, y0 + j * cell). */
BASALT_API void *kirf_BiCubicSplineCreate(int32_t nx, int32_t ny, double x0, double y0, double cell, int32_t boundary,
                                          double *z, Kerr_ErrorReport **err);
/* A grid with the caller's strictly increasing column positions x (nx
 * values) and row positions y (ny values). */
BASALT_API void *kirf_BiCubicSplineCreateV(int32_t nx, int32_t ny, double *x, double *y, int32_t boundary, double *z,
                                           Kerr_ErrorReport **err);
/* The value at (x, y) into *z; 1 on success, 0 when the spline cannot
 * compute its coefficients or an exception escapes. */
BASALT_API int32_t kirf_BiCubicSplineInterpPoint(void *spline, double x, double y, double *z, Kerr_ErrorReport **err);
/* The values at n points (x[k], y[k]) into z[k]; 1 on success, else 0. */
BASALT_API int32_t kirf_BiCubicSplineInterpPoints(void *spline, int32_t n, double *x, double *y, double *z,
                                                  Kerr_ErrorReport **err);
/* Deletes a spline of either grid kind; NULL is accepted. 1, or 0 when the
 * deletion threw (the report is then dispatched). */
BASALT_API int32_t kirf_BiCubicSplineDelete(void *spline);

#ifdef __cplusplus
}
#endif

#endif
