/* NADCON grid files and the grid shifts of grid datums (NAD27, NAD83, HARN).
 *
 * A grid file holds one or more grids of longitude and latitude shifts in
 * arc-seconds, little-endian throughout:
 *   - a directory of 44-byte records, one per grid: the grid name (16 bytes
 *     of 8-bit text), the data position (signed 32-bit, the byte position of
 *     the grid's first node counted from 1), minimum longitude, minimum
 *     latitude, maximum longitude, maximum latitude (32-bit floats, degrees,
 *     longitude positive east), the column and row counts (signed 32-bit);
 *     the number of records is the first record's data position / 44;
 *   - each grid's nodes row by row from the south-west node, a node being
 *     two 32-bit floats: the longitude shift (positive west), then the
 *     latitude shift (positive north).
 *
 * kprj_GridHeaderRead reads the directory into a grid list: a zeroed head
 * record whose next is the first grid of the file. The shift functions take
 * that first grid (head->next). A directory that does not fit its file
 * (records, data positions, extents, counts, node areas) is refused, so the
 * shift functions never read outside a grid's nodes.
 *
 * Every function with a report slot clears it on entry and leaves a
 * severity-2 report there on failure, named after the function. A grid list
 * caches the cell it read last and moves the file position: one list and one
 * file handle serve one thread at a time. */
#ifndef KPRJ_NADCON_H
#define KPRJ_NADCON_H

#include "kprj/kprj_records.h"
#include "kprj_build.h"

#include "kerr.h"
#include "kfio.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The nodes of the cell last read: column and row (-1 when fresh), and the
 * bilinear coefficients A1, A2 - A1, A3 - A1, A1 + A4 - A3 - A2 of the
 * longitude values (lon) and of the latitude values (lat), where 1 is node
 * (c, r), 2 (c + 1, r), 3 (c, r + 1) and 4 (c + 1, r + 1). */
typedef struct _Kprj_GridCellCache {
  int32_t column;
  int32_t row;
  double lon[4];
  double lat[4];
} Kprj_GridCellCache;

/* One grid of a grid file (or the zeroed head of a grid list). Extents in
 * degrees; the scales are node intervals per degree:
 * (columns - 1) / (maxLongitude - minLongitude) and
 * (rows - 1) / (maxLatitude - minLatitude). */
typedef struct _Kprj_GridInfo {
  struct _Kprj_GridInfo *next;
  Ktxt_TChar *gridName; /* owned */
  double minLatitude;
  double minLongitude;
  double maxLatitude;
  double maxLongitude;
  double longitudeScale;
  double latitudeScale;
  int32_t rows;
  int32_t columns;
  int32_t dataPosition;      /* counted from 1 */
  Kprj_GridCellCache *cache; /* owned */
} Kprj_GridInfo;

/* Direction codes of kprj_GetDatumShiftDirection. */
#define KPRJ_GRID_NAD27_TO_NAD83 0
#define KPRJ_GRID_NAD83_TO_NAD27 1
#define KPRJ_GRID_NAD83_TO_HARN 2
#define KPRJ_GRID_HARN_TO_NAD83 3
#define KPRJ_GRID_NAD27_TO_HARN 4
#define KPRJ_GRID_HARN_TO_NAD27 5
#define KPRJ_GRID_NO_DIRECTION 6

/* ---- Grid lists ---- */

/* A new entry (all extents 0, both scales 1.0, counts and position 0, a
 * fresh cell cache), freed with the list it joins; NULL with 1 "Error
 * allocating Kprj_GridInfo". */
KPRJ_API Kprj_GridInfo *kprj_GridInfoCreate(Kerr_ErrorReport **err);
/* Frees every entry after cell (name, cache, entry) and clears cell->next;
 * cell itself stays (a head goes back through kmsc_HeapFree). NULL does
 * nothing. */
KPRJ_API void kprj_GridInfoFree(Kprj_GridInfo *cell);
/* Reads the directory of an open grid file (borrowed) into a new grid list
 * (the caller's: kprj_GridInfoFree, then kmsc_HeapFree of the head). A first
 * data position below 44 gives an empty list without a report. NULL with 1
 * "File not opened yet", 2 "Error allocating the grid list", 3 "Cannot find
 * the data" (the file is shorter than 20 bytes) or 4 "Cannot find the data"
 * (a record is missing or does not fit the file; nothing is kept). */
KPRJ_API Kprj_GridInfo *kprj_GridHeaderRead(_kfio_FdRec *file, Kerr_ErrorReport **err);

/* ---- Shifts ---- */

/* The shifts in arc-seconds (longitude positive east, latitude positive
 * north) at longitude, latitude in degrees, interpolated from the first
 * grid, from gridInfo on, whose extent holds the point (edges included).
 * Outside every grid both are 0 and nothing is reported. A point in the
 * cell read last reads nothing from the file. 1 "Cannot read the grid
 * nodes" (cause: the file layer's report) when the file fails. */
KPRJ_API void kprj_GetShifts(Kprj_GridInfo *gridInfo, _kfio_FdRec *file, double longitude, double latitude,
                             double *longitudeShift, double *latitudeShift, Kerr_ErrorReport **err);
/* Shifts count points (radians) by the grids into output (which may be
 * input), or into a new array of count points when output is NULL (the
 * caller's, kprj_PointsFree). Longitudes are brought into -180..180 degrees
 * and a latitude beyond a pole is folded back over it. Returns the output;
 * NULL with 1 "No proper input point", 2 "Error return from
 * kprj_PointsCreate" or 3 "No proper input grids"; when a shift fails the
 * loop stops with 4 "Error reported by kprj_GetShifts" and the output is
 * still returned. */
KPRJ_API Kprj_Point *kprj_ShiftForward(Kprj_GridInfo *gridInfo, _kfio_FdRec *file, const Kprj_Point *input,
                                       Kprj_Point *output, int32_t count, Kerr_ErrorReport **err);
/* The inverse of kprj_ShiftForward: for each point the estimate whose
 * forward shift gives the point back within 1e-9 degrees, found by fixed-
 * point iteration from the point itself, or the tenth estimate when ten
 * evaluations do not get there (without a report). Failures as
 * kprj_ShiftForward, with 5 for a failed shift. */
KPRJ_API Kprj_Point *kprj_ShiftInverse(Kprj_GridInfo *gridInfo, _kfio_FdRec *file, const Kprj_Point *input,
                                       Kprj_Point *output, int32_t count, Kerr_ErrorReport **err);
/* The union of the extents of the grids from gridInfo on, in degrees. A
 * NULL gridInfo gives 3254 "kprj_GetDatumGridExtent failed" over 3227
 * "gridInfo is NULL" and leaves the outputs. */
KPRJ_API void kprj_GetDatumGridExtent(const Kprj_GridInfo *gridInfo, double *minLongitude, double *minLatitude,
                                      double *maxLongitude, double *maxLatitude, Kerr_ErrorReport **err);

/* ---- Grid datums ---- */

/* The direction from source to target (exact names "NAD27", "NAD83",
 * "HARN"): KPRJ_GRID_..., or KPRJ_GRID_NO_DIRECTION with "Invalid datum
 * shift" 1 (from NAD27), 2 (from NAD83), 3 (from HARN) or 4 (any other
 * source). */
KPRJ_API int32_t kprj_GetDatumShiftDirection(const Ktxt_TChar *source, const Ktxt_TChar *target,
                                             Kerr_ErrorReport **err);
/* Shifts count points (radians) from the grid datum source to the grid
 * datum target into output, through the grids of the datums' grid files:
 * the file of an NAD27 or NAD83 datum holds the NAD27-to-NAD83 grids, that
 * of a HARN datum the NAD83-to-HARN grids. A datum without an open grid
 * file (records are made, copied and read without opening it) has its file
 * opened on the datum search path for the call, on the calling thread.
 * Equal datum names copy the points and open nothing. Reports 1 "Empty
 * argument(s).", 2 "Wrong datum types.", 3 "Invalid name for datum shift",
 * 4 and 5 "Failed to get grid info" (source, target), 6 and 7 "Cannot do
 * datum shift" (the first of two steps), 8 "Cannot do datum shift with
 * NADCON", 9 "Cannot open the grid file %s of datum %s on the datum search
 * path %s" (over the opener's report; the output is left as it was). */
KPRJ_API void kprj_DatumShiftGrid(const Kprj_Point *input, const Kprj_Datum *source, Kprj_Point *output,
                                  const Kprj_Datum *target, int32_t count, Kerr_ErrorReport **err);

#ifdef __cplusplus
}
#endif

#endif
