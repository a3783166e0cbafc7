/* Display tables: integer histograms, lookup tables (LUTs) edited as lists
 * of breakpoints, and the operations between them (breakpoints to table and
 * back, ramps, equalisation, clipping the curve, mapping a histogram through
 * a table); and the u8 table of a standard-deviation stretch over the bins
 * of a bin function.
 *
 * A LUT maps every integer input 0 .. size to an integer output 0 ..
 * maxValue. Its breakpoints {x, y} describe a piecewise-linear curve, kept
 * in ascending x by the callers (khst_BreakPointSort); khst_BreakPointsToTable
 * turns the curve into the table, khst_TableToBreakPoints approximates a
 * table by breakpoints.
 *
 * Ownership: records are plain toolkit-heap records released by their own
 * Delete function (NULL does nothing); arrays handed out are the caller's,
 * freed with kmsc_HeapFree. Functions with a report slot follow kerr.h (slot
 * last, may be NULL, cleared on entry, severity 2 unless called a warning,
 * which is printed with kerr_PrintErrorReport and dropped); their source is
 * the function's own name unless given. The functions that edit breakpoints,
 * ramps and tables in place take no slot: they tell a failure (no memory) by
 * their result only.
 *
 * Every conversion of a double to an integer here is guarded: NaN gives 0
 * and values beyond the integer's range give its nearest end, so no input
 * makes an undefined conversion. Records are used by one thread at a time. */
#ifndef BASALT_KHST_H
#define BASALT_KHST_H

#include "kerr.h"
#include "kgda_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct Kdsc_BinFunction;
struct _Ksta_Statistics;

/* An integer histogram of the values first .. last. */
typedef struct _Khst_Histogram {
  int32_t first;    /* the lowest value counted */
  int32_t last;     /* the highest value counted */
  uint32_t *counts; /* last - first + 1 counts, entry i for value first + i */
  uint64_t extra1;  /* copied, never interpreted */
  uint64_t extra2;  /* copied, never interpreted */
} Khst_Histogram;

/* One point of a curve. */
typedef struct _Khst_BreakPoint {
  int32_t x;
  int32_t y;
} Khst_BreakPoint;

/* The breakpoint list: the first two fields of a LUT. */
typedef struct _Khst_BreakPointList {
  int32_t numBreakPoints;
  Khst_BreakPoint *breakPoints;
} Khst_BreakPointList;

/* A lookup table and the breakpoints it is edited through. */
typedef struct _Khst_LUT {
  int32_t numBreakPoints;       /* as Khst_BreakPointList */
  Khst_BreakPoint *breakPoints; /* numBreakPoints points, ascending x */
  int32_t *table;               /* size + 1 entries: entry x is the output for input x */
  int32_t size;                 /* the largest input value */
  int32_t maxValue;             /* the largest output value */
} Khst_LUT;

/* A linear ramp from (x0, y0) to (x1, y1). */
typedef struct _Khst_Ramp {
  double x0;
  double y0;
  double x1;
  double y1;
} Khst_Ramp;

/* ---- Histograms ---- */

/* A zeroed record with n zeroed counts (first and last 0: the caller sets
 * them), released by khst_HistogramDelete. NULL with 1 "Insufficient
 * memory" or 2 "Bad size" (n below 1). */
BASALT_API Khst_Histogram *khst_HistogramCreate(int32_t n, Kerr_ErrorReport **err);
/* Frees the counts and the record; NULL is accepted. */
BASALT_API void khst_HistogramDelete(Khst_Histogram *histogram, Kerr_ErrorReport **err);
/* Copies first, last, the counts and the two further fields into
 * destination and returns it; a NULL destination is made with last - first
 * + 1 counts. NULL with "Khst_HsitogramCopy" 1 "Source and destination
 * histograms do not have the same range" (destination's first or last
 * differ), 2 "Insufficient memory" or 3 "Invalid source histogram" (NULL,
 * without counts, or last below first). */
BASALT_API Khst_Histogram *khst_HistogramCopy(const Khst_Histogram *source, Khst_Histogram *destination,
                                              Kerr_ErrorReport **err);
/* The largest count over the last - first + 1 entries; 0 for NULL. */
BASALT_API uint32_t khst_GetHistogramMaxCount(const Khst_Histogram *histogram, Kerr_ErrorReport **err);

/* ---- Lookup tables ---- */

/* A LUT of numBreakPoints zeroed points and a zeroed table of size + 1
 * entries, released by khst_LUTDelete. NULL with 1 "Insufficient memory" or
 * 2 "Bad size" (a negative size or count, or size + 1 beyond int32_t). */
BASALT_API Khst_LUT *khst_LUTCreate(int32_t size, int32_t maxValue, int32_t numBreakPoints, Kerr_ErrorReport **err);
/* Frees the points, the table and the record; NULL is accepted. */
BASALT_API void khst_LUTDelete(Khst_LUT *lut, Kerr_ErrorReport **err);
/* Copies source's count, size, points and size + 1 table entries into
 * destination and returns it. A NULL destination, or one of another count
 * or size, is replaced by a new LUT of source's count, size and maximum (the
 * old one freed); one that matches keeps its own maxValue. NULL when source
 * is NULL or no memory can be had; destination is then left as it was. */
BASALT_API Khst_LUT *khst_LUTCopy(const Khst_LUT *source, Khst_LUT *destination);
/* Fills the table from the breakpoints: before the first point its output,
 * between consecutive points of different x the line through them rounded
 * (floor(v + 0.5)), from the last point on its output; every output clamped
 * to 0 .. maxValue, only entries 0 .. size written. A LUT without points is
 * left as it is. 1 "Invalid lookup table" (NULL, no table, negative size). */
BASALT_API void khst_BreakPointsToTable(Khst_LUT *lut, Kerr_ErrorReport **err);
/* Counts the input histogram's bins into output through the table: output
 * becomes first 0, last maxValue with maxValue + 1 counts (its array
 * reallocated when it has fewer), bin i adds to count table[i] clamped to 0
 * .. maxValue. When the input's bin count differs from size + 1 the warning
 * 577 "Number of histogram bins (%d) is incompatible with number of lookup
 * table bins (%d).  The resulting image may not look right." is printed and
 * the smaller count is mapped. Returns the largest output count met, or on
 * failure the report's number: 1 "Invalid input histogram", 2 "Invalid
 * output histogram", 3 "Invalid lookup table" (NULL, no table, negative
 * size or maxValue), 4 "Insufficient memory" (output unchanged). */
BASALT_API uint32_t khst_MapHistogramThruLUT(const Khst_Histogram *input, Khst_Histogram *output, const Khst_LUT *lut,
                                             Kerr_ErrorReport **err);

/* ---- Breakpoints (only the first two fields of the LUT are used) ---- */

/* Gives the first point whose x is not smaller than x the output y when its
 * x is x, and returns its index; otherwise inserts (x, y) in front of the
 * first point of larger x (at the end when none) and returns its index. -1
 * for a NULL LUT or no memory (the list unchanged). */
BASALT_API int32_t khst_BreakPointInsert(Khst_LUT *lut, int32_t x, int32_t y);
/* Removes point index (0 .. count - 1) by moving the later points down; a
 * list of fewer than 2 points, and an index out of range, change nothing. */
BASALT_API void khst_BreakPointDelete(Khst_LUT *lut, int32_t index);
/* a->x - b->x for two Khst_BreakPoint; where that difference does not fit
 * an int, its sign. */
BASALT_API int khst_BreakPointCompare(const void *a, const void *b);
/* Sorts the points by x (points of equal x in unspecified order). */
BASALT_API void khst_BreakPointSort(Khst_LUT *lut);
/* A new array (capacity numBreakPoints, the caller's) of the first point and
 * every later point whose x differs from that of the point before it in the
 * list; *count receives the number kept. NULL and *count 0 for an empty
 * list, a NULL LUT or no memory. The LUT is not changed. */
BASALT_API Khst_BreakPoint *khst_BreakPointDeleteRedundants(const Khst_LUT *lut, int32_t *count);

/* ---- Ramps ---- */

/* The linear ramp that the breakpoints show, written to ramp (a new record,
 * the caller's, when NULL) and returned: two points give themselves; three
 * points with a flat start or end give the sloped pair; otherwise the first
 * segment running from 0 or below to maxValue or above (or back, then
 * listed low output first), else the default (0, 0) .. (size, maxValue).
 * *isDefault (may be NULL) is 1 for the default, else 0. NULL for a NULL
 * LUT or no memory. */
BASALT_API Khst_Ramp *khst_SetRamp(const Khst_LUT *lut, Khst_Ramp *ramp, int32_t *isDefault);
/* Orders the ramp's ends by x (swapping them in the ramp record), makes them
 * the LUT's only two points (coordinates truncated toward zero) and returns
 * the LUT. NULL for a NULL argument or no memory (the points unchanged). */
BASALT_API Khst_LUT *khst_RampToBreakPoints(Khst_Ramp *ramp, Khst_LUT *lut);

/* ---- Equalisation, clipping and approximation ---- */

/* Fills the table for histogram equalisation over numLevels levels: entry i
 * (for value first + i) gets the level of its bin's cumulative midpoint,
 * scaled to 0 .. maxValue. Fewer than 2 levels or a total of 0 map every bin
 * to 0. Entries past size are never written. */
BASALT_API void khst_HistogramEqualize(const Khst_Histogram *histogram, Khst_LUT *lut, int32_t numLevels);
/* Clips the breakpoint curve to 0 .. size by 0 .. maxValue and extends it
 * flat to x = 0 and x = size. The LUT is left as it is when no segment
 * crosses the rectangle, or when no memory can be had. */
BASALT_API void khst_LUTClip(Khst_LUT *lut);
/* Replaces the breakpoints by an approximation of the table: its two ends
 * and, recursively, the table point farthest from each chord while that
 * distance is at least tolerance; the points end sorted by x. Returns 0, or
 * the number of the report left: 1 "Error reported by kdlm_InitList", 2
 * "Error reported by kdlm_Add" (an end point), 4 "Error reported by
 * kdlm_Consolidate", 5 "Invalid lookup table" (NULL, no table, negative
 * size). On failure the old breakpoints stay. */
BASALT_API int32_t khst_TableToBreakPoints(Khst_LUT *lut, double tolerance, Kerr_ErrorReport **err);
/* The search step of khst_TableToBreakPoints over x0 < x < x1: adds to list
 * (a kdlm list of Khst_BreakPoint) the table points that lie at least
 * tolerance from their chord, each step adding the farthest one, and counts
 * them into *count. A failed add ends that branch. table must hold x1 + 1
 * entries. */
BASALT_API void khst_FindNearestPoint(int32_t x0, int32_t y0, int32_t x1, int32_t y1, void *list, const int32_t *table,
                                      int32_t *count, double tolerance);

/* ---- Standard-deviation stretch ---- */

/* A new n x 1 u8 table (kgda_BaseDataDelete), one output per bin of the bin
 * function: 0 below mean - numStdDevs * stddev (but not below the minimum),
 * a linear ramp up to mean + numStdDevs * stddev (not above the maximum),
 * both snapped outward to bin values, 255 above; without statistics the
 * ramp runs over bins 0 .. n - 1. *scale and *offset (either may be NULL)
 * receive the map bin = value * scale + offset. On failure NULL, scale 1,
 * offset 0, and "ksta_LUTCreateForNStdDevStretch": 1 "No bin function
 * supplied to ksta_LUTCreateForNStdDevStretch" (none, or no bins), 2 "Bin
 * function has equal lowest and highest values", 3 "Bin function limits
 * are not finite", 7380 or 7347 "kgda_TableCreate failed" (cause
 * attached). */
BASALT_API Kgda_BaseData *ksta_LUTCreateForNStdDevStretch(const struct _Ksta_Statistics *statistics,
                                                          struct Kdsc_BinFunction *binFunction, double numStdDevs,
                                                          double *scale, double *offset, Kerr_ErrorReport **err);

#ifdef __cplusplus
}
#endif

#endif
