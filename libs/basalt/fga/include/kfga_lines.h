/* Planar line operations: the integer points of a segment, the clipping of
 * an integer segment to a rectangle, and the clipping of an f64 segment or
 * polyline to a rectangle.
 *
 * Rectangles include their four edges: (x, y) is inside when
 * xmin <= x <= xmax and ymin <= y <= ymax. The f64 functions take f64
 * matrix objects (column by column, a point per column, x in row 0 and y in
 * row 1); a rectangle is a 2 x 2 matrix whose column 0 is (xmin, ymin) and
 * column 1 (xmax, ymax).
 *
 * The integer functions keep no state and make no reports. The f64
 * functions follow kerr.h's slot convention (cleared on entry, severity 2,
 * the callee's report as cause). Nothing is shared between calls: calls on
 * different arrays may run in any threads at once. */
#ifndef BASALT_KFGA_LINES_H
#define BASALT_KFGA_LINES_H

#include "kerr.h"
#include "kfga_coordblock.h"
#include "kgda_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Every integer point of the segment from (x0, y0) to (x1, y1), both ends
 * included, by midpoint stepping along the longer axis (y when both are as
 * long). *count receives the number of points and *xs, *ys two new
 * kmsc_HeapMalloc arrays of that many ints, the caller's to free with
 * kmsc_HeapFree. When no memory can be had, *count is 0 and both arrays are
 * NULL. */
BASALT_API void kfga_GetVectorPoints(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t *count, int32_t **xs,
                                     int32_t **ys);

/* Clips the segment (*x0, *y0)-(*x1, *y1) to the rectangle in place
 * (Cohen-Sutherland; a moved end lands on the edge, its other coordinate
 * the exact crossing's truncated toward where that end was). Returns 1 when a part lies inside
 * (the four coordinates then hold it), 0 when none does. *swaps receives
 * the number of times the ends were exchanged (odd: the segment now runs
 * the other way) and *clipped 1 when an end was moved. Coordinates anywhere
 * in the int32_t range are handled exactly. */
BASALT_API int32_t kfga_ClipLine(int32_t *x0, int32_t *y0, int32_t *x1, int32_t *y1, int32_t xmin, int32_t ymin,
                                 int32_t xmax, int32_t ymax, int32_t *swaps, int32_t *clipped);

/* Copies segment (2 x 2) into result (an existing 2 x 2 f64 matrix; may be
 * segment itself) and clips result to the rectangle in place. Returns 1 when
 * a part lies inside, 0 when none does and on failure; only the slot tells
 * the two apart. Reports "kfga_ClipVectorToRectangle": 1 the copy failed
 * (cause); 2, 3, 4 the segment, the rectangle or the result is not a 2 x 2
 * f64 matrix. */
BASALT_API int32_t kfga_ClipVectorToRectangle(Kgda_BaseData *segment, Kgda_BaseData *rectangle, Kgda_BaseData *result,
                                              Kerr_ErrorReport **err);

/* The sections of polyline (a 2 x N f64 matrix, N - 1 segments joining
 * consecutive vertices) that lie inside the rectangle, in the polyline's
 * order, as a new coordinate block (ycount sections, numrows = numcolumns
 * = 0), released by kfga_CoordBlockDelete. Each section is a 2 x n f64
 * matrix of n >= 1 points without consecutive repeats: it starts where the
 * polyline enters the rectangle or at its first vertex inside and ends
 * where it leaves or at its last vertex; a segment that only touches the
 * rectangle gives a one-point section. Returns NULL without a report when
 * no section lies inside (also for fewer than two vertices), and NULL with
 * a report on failure, when no section survives. Reports
 * "kfga_ClipPolylineToRectangle" (cause: the callee's report): 1, 2
 * creating the work matrices failed; 3 creating the section list failed;
 * 4 clipping a segment failed; 5, 6, 7 storing a section failed; 8 making
 * the block failed; 9 the polyline is not a 2 x N f64 matrix; 10 the
 * rectangle is not a 2 x 2 f64 matrix. */
BASALT_API Kfga_CoordBlock *kfga_ClipPolylineToRectangle(Kgda_BaseData *polyline, Kgda_BaseData *rectangle,
                                                         Kerr_ErrorReport **err);

#ifdef __cplusplus
}
#endif

#endif
