/* Row selections: one bit per row of an attribute table, kept in a growable
 * list of bytes. Row r is bit (r mod 8) of byte r / 8, bit 0 the least
 * significant. Bits of rows at or beyond the row count may be set by the
 * whole-selection operations; every row query ignores them.
 *
 * The functions take no report slot: bad input (NULL, a row outside
 * 0 .. row count - 1) gives a neutral result (0, -1 or NULL) and changes
 * nothing.
 *
 * The selection file (little-endian): an f64 holding the row count, then
 * one u16 per row, 1 for a selected row and 0 for an unselected one. */
#ifndef BASALT_KSEL_H
#define BASALT_KSEL_H

#include "kbuf.h"
#include "ktxt.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct Ksel_Selection {
  int32_t rowCount;  /* rows the selection covers */
  int32_t byteCount; /* bytes in the list: row count / 8 + 1 at creation */
  Kdlm_List *bytes;  /* 1-byte elements, grown 1024 at a time */
} Ksel_Selection;

/* A new selection with every row clear; NULL for a negative row count or
 * when memory runs out. */
BASALT_API Ksel_Selection *ksel_SelectionCreate(int32_t rowCount);
BASALT_API void ksel_SelectionDestroy(Ksel_Selection *selection);

/* 1 when the row is selected, else 0 (also for NULL or a row outside). */
BASALT_API int32_t ksel_SelectionIsSet(const Ksel_Selection *selection, int32_t row);
/* Selected rows among 0 .. row count - 1; 0 for NULL. */
BASALT_API int32_t ksel_SelectionCount(const Ksel_Selection *selection);
/* The smallest selected row >= row, or -1 (also for NULL or a row
 * outside). */
BASALT_API int32_t ksel_SelectionNext(const Ksel_Selection *selection, int32_t row);
/* The largest selected row <= row, or -1. */
BASALT_API int32_t ksel_SelectionPrevious(const Ksel_Selection *selection, int32_t row);
BASALT_API int32_t ksel_SelectionFirst(const Ksel_Selection *selection);
BASALT_API int32_t ksel_SelectionLast(const Ksel_Selection *selection);

/* One row's bit; NULL and rows outside are ignored. */
BASALT_API void ksel_SelectionSet(Ksel_Selection *selection, int32_t row);
BASALT_API void ksel_SelectionClear(Ksel_Selection *selection, int32_t row);
BASALT_API void ksel_SelectionInvert(Ksel_Selection *selection, int32_t row);
/* Every byte of the list becomes 0xFF, 0 or its complement. */
BASALT_API void ksel_SelectionSetAll(Ksel_Selection *selection);
BASALT_API void ksel_SelectionClearAll(Ksel_Selection *selection);
BASALT_API void ksel_SelectionInvertAll(Ksel_Selection *selection);

/* Adds one row at the end, selected when value is non-zero; returns value
 * (NULL selection: does nothing). */
BASALT_API int32_t ksel_SelectionAppend(Ksel_Selection *selection, int32_t value);
/* Removes one row, moving every later row down by one; the removed row's
 * bit, 0 and no change for NULL or a row outside. */
BASALT_API int32_t ksel_SelectionDeleteEntry(Ksel_Selection *selection, int32_t row);
/* The selected rows are deleted from the table: the row count drops by
 * their number and no row stays selected. Returns the number removed, 0
 * for NULL. */
BASALT_API int32_t ksel_SelectionDeleteSelection(Ksel_Selection *selection);
/* Frees the selection in *destination (if any) and sets it to NULL; when
 * source is given, stores a new copy of it there. */
BASALT_API void ksel_SelectionCopy(const Ksel_Selection *source, Ksel_Selection **destination);

/* Writes the selection file: 1 on success; 0 when it cannot be written,
 * the report then printed (kerr_PrintErrorReport). The file is written to a
 * temporary file beside path and renamed into place, so a failed write
 * leaves an existing file as it was. */
BASALT_API int32_t ksel_SelectionWrite(const Ktxt_TChar *path, const Ksel_Selection *selection);
/* A new selection from a selection file; NULL when it cannot be opened,
 * its row count cannot be read, or the count is no whole number in
 * 0 .. 2^31 - 1. Rows missing from a short file stay clear. */
BASALT_API Ksel_Selection *ksel_SelectionRead(const Ktxt_TChar *path);

#ifdef __cplusplus
}
#endif

#endif
