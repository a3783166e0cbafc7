/* Polygon clipper: difference, intersection, exclusive-or and union of two
 * polygons that may have several contours, holes and self-intersections,
 * as polygons (contours with hole marks) or as triangle strips.
 *
 * Inside/outside follows the even-odd rule: the hole marks of the inputs are
 * not read; those of a result are computed (0 external contour, 1 hole).
 * External result contours run counter-clockwise and holes clockwise (with y
 * growing upwards). A contour joins its last vertex to its first.
 *
 * Memory: every array is a block of malloc(); an array of size 0 is a null
 * pointer. A polygon owns its contours; gpc_free_polygon releases them.
 * When an allocation fails, "gpc malloc failure: <step>" is written to the
 * standard error stream and the call ends with an empty result.
 *
 * Threads: no result depends on an earlier call; calls on different
 * polygons may run at once. A polygon taking part in a call must not be
 * used elsewhere during it. Each thread keeps the working memory of its last
 * clip for the next one, unless it grew past a few megabytes; it is freed
 * when the thread ends. */
#ifndef SHAPEKIT_GPC_H
#define SHAPEKIT_GPC_H

#include <stdio.h>

#include "shapekit_export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Operation codes; equal to OstraGeometry::PolygonBooleanOp. */
enum {
  GPC_DIFF = 0, /* subject minus clip */
  GPC_INT = 1,  /* intersection */
  GPC_XOR = 2,  /* exclusive-or */
  GPC_UNION = 3 /* union */
};

typedef struct {
  double x;
  double y;
} gpc_vertex;

typedef struct {
  int num_vertices;
  gpc_vertex *vertex;
} gpc_vertex_list;

typedef struct {
  int num_contours;
  int *hole;
  gpc_vertex_list *contour;
} gpc_polygon;

typedef struct {
  int num_strips;
  gpc_vertex_list *strip;
} gpc_tristrip;

/* ---- Clipping ---- */

/* result = subject op clip. The result's previous arrays are not freed,
 * except when the result is the subject or the clip itself, which is
 * allowed. Contours of fewer than three vertices are never produced. */
SHAPEKIT_API void gpc_polygon_clip(int op, gpc_polygon *subject, gpc_polygon *clip, gpc_polygon *result);

/* The same operation, the result given as triangle strips covering the
 * resulting region; every three consecutive vertices of a strip form a
 * triangle. */
SHAPEKIT_API void gpc_tristrip_clip(int op, gpc_polygon *subject, gpc_polygon *clip, gpc_tristrip *result);

/* Triangle strips covering the polygon's region. */
SHAPEKIT_API void gpc_polygon_to_tristrip(gpc_polygon *polygon, gpc_tristrip *result);

/* ---- Building and releasing ---- */

/* Appends a copy of the contour's vertices with the given hole mark. */
SHAPEKIT_API void gpc_add_contour(gpc_polygon *polygon, gpc_vertex_list *contour, int hole);

/* Frees every array and leaves the polygon with no contours; null arrays
 * and a null polygon are ignored. */
SHAPEKIT_API void gpc_free_polygon(gpc_polygon *polygon);
SHAPEKIT_API void gpc_free_tristrip(gpc_tristrip *tristrip);

/* Makes the polygon one external contour of n vertices at (0, 0). The
 * polygon's previous arrays are not freed; callers clear it first. */
SHAPEKIT_API void gpc_create_polygon(gpc_polygon *polygon, int n);

/* Sets vertex v of contour c; out-of-range indices change nothing. */
SHAPEKIT_API void gpc_set_vertex(gpc_polygon *polygon, int c, int v, double x, double y);

/* Writes vertex v of contour c, or (0, 0) for out-of-range indices. */
SHAPEKIT_API void gpc_get_vertex(gpc_polygon *polygon, int c, int v, double *x, double *y);

/* ---- Text form ----
 * The number of contours; then per contour its vertex count, its hole mark
 * (only with the hole-mark flag) and the x and y of each vertex, all
 * separated by white space. */

/* Reads a polygon into the polygon's fields (previous arrays are not
 * freed). Returns 1 on success. On malformed or truncated text (a count or
 * number that does not scan, a negative count, a value that is not finite)
 * returns 0 and leaves the polygon with no contours and null arrays. */
SHAPEKIT_API int gpc_read_polygon(FILE *infile_ptr, int read_hole_flags, gpc_polygon *polygon);

/* Writes the polygon: counts with "%d\n", vertices with "% .*lf % .*lf\n"
 * at a precision of 15. */
SHAPEKIT_API void gpc_write_polygon(FILE *outfile_ptr, int write_hole_flags, gpc_polygon *polygon);

#ifdef __cplusplus
}
#endif

#endif
