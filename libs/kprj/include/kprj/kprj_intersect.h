/* Where a line of constant x (or constant y) of one map projection, the
 * line projection, crosses the border of a frame polygon given in another
 * map projection, the frame projection, and in which direction the line
 * runs there.
 *
 * The line is sampled in its own projection densely enough for the
 * curvature the change of projection introduces (judged by the sagittas of
 * the frame edges seen in the line projection), the samples are converted
 * into the frame projection with kprj_ProjectWithUnits, longitudes are kept
 * continuous across the antimeridian, and the polyline is intersected with
 * the frame's straight edges. Both projections must be native ones.
 *
 * The frame is a Kgda_BaseData matrix of f64 values with at least 2 rows
 * and 3 columns: column i is vertex i (x in row 0, y in row 1); the last
 * vertex joins the first. Units are kcvt unit names; a name starting with
 * "rad" (any case) is radians, every other angular unit degrees; NULL units
 * are metres for a projected and radians for a geographic projection. A
 * tolerance below 1e-30 means the default: 1 metre in the line units, or
 * 1.5e-7 radians for a geographic line projection.
 *
 * The result holds one entry (x, y, angle) per crossing in the frame's
 * projection and units, ordered by frame edge and within an edge along the
 * line; the angle is the line's direction there in radians, 0 to pi.
 * Meridians of a geographic line projection are sampled up to latitude
 * +-90 and no further; parallels over more than a full turn of longitude
 * over exactly one turn centred on the frame's range, and between two
 * geographic systems in steps below half a turn.
 * Crossings within the segment tolerance (1e-5 in a projected frame, 1e-10
 * in a geographic one) of an earlier one in both coordinates are dropped,
 * so a line through a frame vertex gives one entry. A line missing the
 * frame gives an empty record. Reports, under the function's name with
 * severity 2: 1 "Invalid input(s)." (also for a frame that is not a matrix
 * of f64 values), 148 / 152 (X) and 636 / 640 (Y) "KPRJ_PROPARAMETERS_GET
 * failed" (line / frame projection not native), 2 "Error converting default
 * tolerance", 3, 4, 7, 8, 10, 13 "Error reported by kprj_PointsCreate",
 * 5, 9, 14 "Error reported by kprj_ProjectWithUnits" (5 and 9 with the
 * callee's severity: below 2 the report stays in the slot and the function
 * goes on), 6 "Data range too small", 11 "Error creating intersectPtr",
 * 12 "Error allocating space"; each returns NULL.
 *
 * Each thread keeps the last frame it intersected with what follows from
 * the frame alone (the frame in the line projection, the sample count and
 * the range), so a run of lines over one frame converts the frame once; the
 * kept frame is used only when the kind of line, the frame's size, type and
 * vertex values, both projection descriptions, both units and the
 * tolerance are the same, and it is freed when the thread ends. Frames of
 * projections with outside programs, grid or shift-surface datums are not
 * kept. */
#ifndef KPRJ_INTERSECT_H
#define KPRJ_INTERSECT_H

#include "kprj/kprj_projection.h"
#include "kprj_build.h"

#include "kgda.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One crossing. */
typedef struct _Kprj_IntersectEntry {
  double x, y;  /* in the frame's projection and units */
  double angle; /* the line's direction, radians in [0, pi] */
} Kprj_IntersectEntry;

/* The crossings: count entries in data (a heap block the record owns; NULL
 * when count is 0). */
typedef struct _Kprj_Intersect {
  long count;
  Kprj_IntersectEntry *data;
} Kprj_Intersect;

KPRJ_API Kprj_Intersect *kprj_IntersectXcoordWithFrame(const Ktxt_TChar *frameUnits,
                                                       const Kprj_MapProjectionEx *frameProjection,
                                                       const Kgda_BaseData *frame, const Ktxt_TChar *lineUnits,
                                                       const Kprj_MapProjectionEx *lineProjection, double value,
                                                       double tolerance, Kerr_ErrorReport **err);
KPRJ_API Kprj_Intersect *kprj_IntersectYcoordWithFrame(const Ktxt_TChar *frameUnits,
                                                       const Kprj_MapProjectionEx *frameProjection,
                                                       const Kgda_BaseData *frame, const Ktxt_TChar *lineUnits,
                                                       const Kprj_MapProjectionEx *lineProjection, double value,
                                                       double tolerance, Kerr_ErrorReport **err);

/* A new empty record; NULL with 1 "Error allocating intersectPtr". */
KPRJ_API Kprj_Intersect *kprj_IntersectPtrCreate(Kerr_ErrorReport **err);
/* Sizes the record's data to count entries (the first entries kept); a
 * count of 0 or less empties it. On failure the record is left empty (count
 * 0, no data) with 1 "Error allocating intersectPtr->data". A NULL record
 * does nothing. */
KPRJ_API void kprj_IntersectCreate(long count, Kprj_Intersect *record, Kerr_ErrorReport **err);
/* Frees the record's data and sets count 0; the record stays. */
KPRJ_API void kprj_IntersectFree(Kprj_Intersect *record);
/* Frees the data and the record; the caller's pointer is not reset. */
KPRJ_API void kprj_IntersectPtrFree(Kprj_Intersect **record);

#ifdef __cplusplus
}
#endif

#endif
