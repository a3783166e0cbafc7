/* The built-in table format: descriptor tables inside container files
 * (khfa.h), exported under the prefix "kdsc_HFA" (kdsc_methods.h has the
 * method contract), together with the routines that carry a column node
 * with its data block into another file and the storage routines of the
 * bin-function kinds.
 *
 * Layout. A table is an entry of type "Kdsc_Table" holding a Kdsc_Table
 * record; its columns are its children of type "Kdsc_Column", in child
 * order, each holding a Kdsc_Column record that points at the column's data
 * block elsewhere in the file: numRows values back to back, row r at
 * columnDataPtr + r x the element's file size. Element file forms: integer
 * 4 bytes, real 8, complex 16 (real part first), all little-endian; string
 * maxNumChars bytes of the value's UTF-8 form, zero-padded, without a
 * terminator when full. A stored bin function is a child "#Bin_Function#"
 * (Kdsc_BinFunction) or "#Bin_Function840#" (Kdsc_BinFunction840).
 *
 * Names. A table or column name is one node of a node path: a name holding
 * ':' is refused with a report. Values read from a file are bounded before
 * use (row counts, text widths, data blocks inside the file).
 *
 * Methods take no report slot: they print their report and return -1.
 * The format is not thread-safe: the call rule runs every method inside the
 * process-wide thread-unsafe section. Texts are the build's own
 * (kdsc_HFAInstanceSupportsUnicode answers 1 in BasaltU, 0 in Basalt). */
#ifndef BASALT_KDSC_HFA_H
#define BASALT_KDSC_HFA_H

#include "kdsc_methods.h"
#include "khfa.h"
#include "kmif.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The longest text value of a "string" column, in bytes of its UTF-8 form. */
#define KDSC_HFA_MAX_CHARS 65536

/* ---- Records (host forms of the designs) ---- */

typedef struct Kdsc_Table {
  int32_t numrows;
} Kdsc_Table;

typedef struct Kdsc_Column {
  int32_t numRows;        /* at least the table's row count */
  uint32_t columnDataPtr; /* file position of the data block */
  int32_t dataType;       /* KDSC_COLUMN_INTEGER ... KDSC_COLUMN_STRING */
  int32_t maxNumChars;    /* bytes per value for "string", else 0 */
} Kdsc_Column;

/* A column node with its data block as one object. */
typedef struct Kdsc_HFA_Column {
  Kdsc_Column *column;
  Kmif_PTR data; /* numRows x element file size bytes, as in the file */
} Kdsc_HFA_Column;

/* The record of a column as kdsc_HFAColumnElementDesignCreate sees it. */
typedef struct Kdsc_HFAColumnElement {
  const Ktxt_TChar *name; /* the design's name (the column's) */
  int32_t dataType;
  int32_t maxNumChars;        /* set to 0 for the number types */
  KMIF_DESIGN *elementDesign; /* out: an unshared design with one item "element" */
} Kdsc_HFAColumnElement;

/* ---- Designs (process-wide, owned by the module) ----
 * Each returns the design, or NULL with "Protected design create failed". */
BASALT_API KMIF_DESIGN *Kdsc_Table_Design(Kerr_ErrorReport **err);
BASALT_API KMIF_DESIGN *Kdsc_Column_Design(Kerr_ErrorReport **err);
BASALT_API KMIF_DESIGN *Kdsc_HFA_Column_Design(Kerr_ErrorReport **err);
BASALT_API KMIF_DESIGN *Kdsc_BinFunction_Design(Kerr_ErrorReport **err);
BASALT_API KMIF_DESIGN *Kdsc_BinFunction840_Design(Kerr_ErrorReport **err);

/* ---- Format methods ---- */

BASALT_API int kdsc_HFAInstanceSupportsUnicode(void);
/* Copies of "integer", "real", "complex", "string" (type index = type). */
BASALT_API int kdsc_HFAInstanceColumnTypesGet(int *count, Ktxt_TChar ***names);
/* file is the Khfa_File. A pending placement of this thread for this file
 * (kdsc_HFATableArgsSet) places the node; without one the node is a new
 * first child of the path's parent. */
BASALT_API int kdsc_HFATableCreate(void *file, const Ktxt_TChar *tablePath, int rowCount, void **handle);
/* 0 with *handle NULL when there is no such table. Leaves the file's
 * dictionary unmarked. */
BASALT_API int kdsc_HFATableOpen(void *file, const Ktxt_TChar *tablePath, int *rowCount, void **handle);
BASALT_API int kdsc_HFATableClose(void *handle);
/* Deletes the table node with its subtree, then gives back the blocks of
 * the columns that could be opened (one warning for each that could not).
 * 0, or -1 when the node could not be deleted. */
BASALT_API int kdsc_HFATableDestroy(void *file, const Ktxt_TChar *tablePath);
/* Grows (new zero-filled blocks, old rows copied in runs of at most 4096
 * bytes) or shrinks (tails given back) every column, then the table. */
BASALT_API int kdsc_HFATableRowCountSet(void *handle, int count);
BASALT_API int kdsc_HFATableColumnNamesGet(void *handle, int *count, Ktxt_TChar ***names);
/* Renames the children pair by pair; earlier pairs keep their new names
 * when a later one fails. */
BASALT_API int kdsc_HFATableColumnNamesSet(void *handle, int count, Ktxt_TChar **oldNames, Ktxt_TChar **newNames);
/* A new last child with a new zero-filled block of the table's rows. */
BASALT_API int kdsc_HFAColumnCreate(void *table, const Ktxt_TChar *name, int typeIndex, int maxNumChars, void **handle);
/* 0 with *handle NULL when there is no such column; in row-count update
 * mode the stored numRows. */
BASALT_API int kdsc_HFAColumnOpen(void *table, const Ktxt_TChar *name, int *typeIndex, int *maxNumChars, void **handle);
BASALT_API int kdsc_HFAColumnClose(void *handle);
/* Deletes the node, then gives back its block. 0 also for a missing
 * column; -1 when it cannot be opened or the node not deleted. */
BASALT_API int kdsc_HFAColumnDestroy(void *table, const Ktxt_TChar *name);
BASALT_API int kdsc_HFAColumnModTimeGet(void *handle, int64_t *time);
/* Rows firstRow .. firstRow + count - 1, checked against the column node's
 * row count. Numbers: values is the array of count values; texts: values
 * is an array of count pointers that receive new heap texts. */
BASALT_API int kdsc_HFAColumnDataRead(void *handle, int firstRow, int count, void *values);
/* As reading; a text whose UTF-8 form is longer than maxNumChars bytes
 * refuses the whole write before any row is written. Sets the node's
 * modification time. */
BASALT_API int kdsc_HFAColumnDataWrite(void *handle, int firstRow, int count, void *values);

/* ---- Further functions ---- */

/* Placement of the next table node of this thread. code -1: checks that
 * nodePath/name (sought with seekMethod) is a table, clears any pending
 * placement and returns the node's path. Codes 0 to 4: records the
 * placement for the next kdsc_HFATableCreate or kdsc_HFATableOpen on this
 * thread and this file (0 rewrites the node at nodePath, 1 and 2 place the
 * table beside it, 3 and 4 under it; NULL nodePath: the current entry) and
 * returns the table's path to come. Code 0 without a name and codes above
 * 4 give NULL without a report. The result is a new heap text. */
BASALT_API Ktxt_TChar *kdsc_HFATableArgsSet(Khfa_File *file, const Ktxt_TChar *nodePath, const Ktxt_TChar *name,
                                            int code, int seekMethod, Kerr_ErrorReport **err);
/* Makes column->elementDesign for dataType and maxNumChars. 0 or -1. */
BASALT_API int kdsc_HFAColumnElementDesignCreate(Kdsc_HFAColumnElement *column, Kerr_ErrorReport **err);

/* ---- Bin-function storage routines ---- */

/* "#Bin_Function#" and "#Bin_Function840#" (constant texts). */
BASALT_API const Ktxt_TChar *kdsc_HFABinFunctionNameFetch(void);
BASALT_API const Ktxt_TChar *kdsc_HFABinFunction840NameFetch(void);
/* The designs Kdsc_BinFunction and Kdsc_BinFunction840; NULL (printed
 * report) on failure. */
BASALT_API KMIF_DESIGN *kdsc_HFABinFunctionDesignFetch(void);
BASALT_API KMIF_DESIGN *kdsc_HFABinFunction840DesignFetch(void);
/* The entry name for a design by its name, or NULL. */
BASALT_API const Ktxt_TChar *kdsc_HFABinFunctionNameFromDesignFetch(const KMIF_DESIGN *design);
/* The object's MIF bytes, the text of a dictionary holding its design and
 * the design's name (new heap blocks); the byte count, or -1 (outputs
 * NULL, report printed). */
BASALT_API int kdsc_HFABinFunctionMIFableToMIF(const KMIF_DESIGN *design, const void *object, void **bytes,
                                               Ktxt_TChar **dictionaryText, Ktxt_TChar **designName);
/* A new object and a copy of its design from the three parts; byteCount
 * bounds the read. 0, or -1 (outputs NULL, report printed). */
BASALT_API int kdsc_HFABinFunctionMIFableFromMIF(void **object, KMIF_DESIGN **design, const void *bytes, int byteCount,
                                                 const Ktxt_TChar *dictionaryText, const Ktxt_TChar *designName);
/* kmif_ObjectFree of *object (failure printed). */
BASALT_API void kdsc_HFABinFunctionMIFableFree(const KMIF_DESIGN *design, void **object);

/* ---- Column transport between files ----
 * Both files' current entries are the column node: the source's own and
 * the destination's copy (still holding the source's columnDataPtr). */

/* Gives the destination's column its own block holding the source block's
 * bytes and rewrites its record. 0, or -1 with a report. */
BASALT_API int kdsc_HFAColumnDataCopy(Khfa_File *source, Khfa_File *destination, Kerr_ErrorReport **err);
BASALT_API int kdsc_CopyColumnData(Khfa_File *source, Khfa_File *destination, Kerr_ErrorReport **err);
/* The current column node with its data block as a new Kdsc_HFA_Column
 * object (kmif_ObjectFree with *design) and a copy of that design. */
BASALT_API Kdsc_HFA_Column *kdsc_HFAColumnAndMIFDataRead(Khfa_File *file, KMIF_DESIGN **design, Kerr_ErrorReport **err);
/* Writes the object's bytes into a new block and the current entry as a
 * "Kdsc_Column" node pointing at it. 0, or -1 with a report. */
BASALT_API int kdsc_HFAColumnAndMIFDataWrite(Khfa_File *file, const Kdsc_HFA_Column *object, const KMIF_DESIGN *design,
                                             Kerr_ErrorReport **err);
/* Copies byteCount bytes from the source's file position to the
 * destination's in runs of at most 4096 bytes. 0, or -1 with a report. */
BASALT_API int kdsc_HFAColumnDataCopyRows(Khfa_File *destination, Khfa_File *source, int byteCount,
                                          Kerr_ErrorReport **err);

#ifdef __cplusplus
}
#endif

#endif
