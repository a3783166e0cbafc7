/* Descriptor tables: the attribute table of a raster layer, a number of
 * rows, named columns of four types and a bin function that says which row
 * belongs to a pixel value. A table lives in a table format (kdsc_methods.h);
 * kdsc_TableCreate, kdsc_TableOpen and kdsc_TableRemove bind the built-in
 * format that keeps tables in container files (kdsc_hfa.h), the
 * ...WithMethods forms take any format by library and prefix.
 *
 * Every function that ends with a report slot clears it on entry and
 * accepts NULL (the report is then dropped, or printed first where said).
 * Reports have severity 2 unless said otherwise; a failed callee is
 * reported as "<callee> failed" with the callee's report as cause, a failed
 * format method as "<method> failed" without cause (methods print their
 * own). Clean-up failures are printed with severity 0 and dropped.
 *
 * Ownership: the caller owns every table and column record returned here
 * and ends it with kdsc_TableClose or kdsc_ColumnClose, columns before their
 * table. Bin functions passed in stay the caller's (the table keeps a
 * copy). Name lists are freed with kstr_StringListDelete.
 *
 * Records are not locked: a table and its columns are used by one thread
 * at a time. Format methods run under the call rule of kdsc_methods.h. */
#ifndef BASALT_KDSC_TABLE_H
#define BASALT_KDSC_TABLE_H

#include "kdsc_binfunction.h"
#include "kdsc_methods.h"
#include "kerr.h"
#include "kgda.h"
#include "khfa.h"
#include "kmif.h"
#include "kmsc.h"
#include "kstr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Column types ----
 * KDSC_COLUMN_INTEGER ... KDSC_COLUMN_STRING (kdsc_methods.h) with the
 * names "integer", "real", "complex", "string" and the pixel types s32,
 * f64, c128 and string. */

/* 4 ints: column type -> pixel type (8, 10, 12, 13). */
BASALT_API const int *kmsc_AddressOf_Kdsc_ColToBdConvertTbl(void);
/* 14 ints: pixel type -> column type (s32 0, f64 1, c128 2, string 3, the
 * other ten -1). */
BASALT_API const int *kmsc_AddressOf_Kdsc_BdToColConvertTbl(void);

/* ---- Records ---- */

/* An open table (heap block, zero-filled). */
typedef struct Kdsc_DescriptorTable {
  int rowCount;                  /* rows as the record knows them */
  Kdsc_BinFunction *binFunction; /* owned; never NULL in an open table */
  Khfa_File *file;               /* borrowed: the file of kdsc_TableCreate/Open, else NULL */
  Ktxt_TChar *name;              /* owned: the table name as the format knows it */
  Kdsc_TableMethods *methods;    /* shared: kept by "DescriptorTables" */
  void *formatArgs;              /* borrowed: first argument of TableCreate/Open/Destroy */
  void *handle;                  /* the format's table handle */
} Kdsc_DescriptorTable;

/* An open column (heap block, zero-filled). */
typedef struct Kdsc_DescriptorColumn {
  int rowCount;                /* the table's row count when opened; ranges are checked against it */
  int dataType;                /* column type 0..3 */
  int maxNumChars;             /* "string": characters of a value (at least 1); else 0 */
  Ktxt_TChar *name;            /* owned */
  Kdsc_DescriptorTable *table; /* borrowed: stays open while the column is */
  KMIF_DESIGN *elementDesign;  /* owned: the design of one value */
  void *handle;                /* the format's column handle */
} Kdsc_DescriptorColumn;

/* ---- Tables over the built-in container format ---- */

/* A new table node placed by placement (0..4, kdsc_HFATableArgsSet)
 * relative to the node at nodePath (NULL: the file's current node), its bin
 * function stored under it. Without a bin function the table gets a Direct
 * one of rowCount bins from 0. On failure a node already made is removed. */
BASALT_API Kdsc_DescriptorTable *kdsc_TableCreate(Khfa_File *file, const Ktxt_TChar *nodePath, const Ktxt_TChar *name,
                                                  int placement, int rowCount, Kdsc_BinFunction *binFunction,
                                                  Kerr_ErrorReport **err);
/* The table node found by seeking nodePath, then seekMethod with name. */
BASALT_API Kdsc_DescriptorTable *kdsc_TableOpen(Khfa_File *file, const Ktxt_TChar *nodePath, const Ktxt_TChar *name,
                                                int seekMethod, Kerr_ErrorReport **err);
/* Removes a table node with its columns and stored bin function; failures
 * are printed, not returned. */
BASALT_API void kdsc_TableRemove(Khfa_File *file, const Ktxt_TChar *tablePath, Kerr_ErrorReport **err);

/* ---- Tables over any format ---- */

/* options is reserved: non-NULL prints "Warning:  Non-null options list
 * ignored" and goes on. A bin function with more bins than rows is copied
 * and narrowed (warning printed). */
BASALT_API Kdsc_DescriptorTable *kdsc_TableCreateWithMethods(void *formatArgs, const Ktxt_TChar *library,
                                                             const Ktxt_TChar *prefix, int flag,
                                                             const Ktxt_TChar *tableName, int rowCount,
                                                             Kdsc_BinFunction *binFunction, Kerr_ErrorReport **err,
                                                             void *options);
/* NULL without a report when the format knows no such table. */
BASALT_API Kdsc_DescriptorTable *kdsc_TableOpenWithMethods(void *formatArgs, const Ktxt_TChar *library,
                                                           const Ktxt_TChar *prefix, int flag,
                                                           const Ktxt_TChar *tableName, Kdsc_BinFunction *binFunction,
                                                           Kerr_ErrorReport **err, void *options);
/* Every failure is printed and dropped. */
BASALT_API void kdsc_TableDestroyWithMethods(void *formatArgs, const Ktxt_TChar *library, const Ktxt_TChar *prefix,
                                             int flag, const Ktxt_TChar *tableName);
/* NULL does nothing. A failing TableClose is printed when err is NULL. */
BASALT_API void kdsc_TableClose(Kdsc_DescriptorTable *table, Kerr_ErrorReport **err);
/* *count = the format's row count (the record's for a format without
 * TableRowCountGet); 0 on failure. */
BASALT_API void kdsc_TableRowCountGet(Kdsc_DescriptorTable *table, int *count, Kerr_ErrorReport **err);
/* Open columns keep their own row count; a bin function with more bins
 * than count is narrowed. */
BASALT_API void kdsc_TableRowCountSet(Kdsc_DescriptorTable *table, int count, Kerr_ErrorReport **err);
BASALT_API _kstr_StringList *kdsc_TableListColumns(Kdsc_DescriptorTable *table, Kerr_ErrorReport **err);
/* 1 when the table's format offers the column type, else 0. */
BASALT_API int kdsc_TableSupportsColumnType(Kdsc_DescriptorTable *table, int columnType);
/* The latest modification time of the columns (seconds since 1970), 0
 * when there is none. */
BASALT_API double kdsc_TableModTimeGet(Kdsc_DescriptorTable *table, Kerr_ErrorReport **err);

/* ---- Columns ---- */

/* A new column with every row zero (numbers) or without text. maxNumChars
 * counts for "string" only (at least 1). */
BASALT_API Kdsc_DescriptorColumn *kdsc_ColumnCreate(Kdsc_DescriptorTable *table, const Ktxt_TChar *name, int columnType,
                                                    int maxNumChars, Kerr_ErrorReport **err);
/* NULL without a report for a missing column. arguments is reserved: a
 * non-NULL one leaves the warning "Non-null argument list ignored" in the
 * slot (printed without one) and the call returns NULL. */
BASALT_API Kdsc_DescriptorColumn *kdsc_ColumnOpenIfPresent(Kdsc_DescriptorTable *table, const Ktxt_TChar *name,
                                                           Kerr_ErrorReport **err, void *arguments);
/* A missing column is an error ("Column %s does not exist"). */
BASALT_API Kdsc_DescriptorColumn *kdsc_ColumnOpen(Kdsc_DescriptorTable *table, const Ktxt_TChar *name,
                                                  Kerr_ErrorReport **err);
/* Exact (case-sensitive) comparison of names. */
BASALT_API Kmsc_Boolean kdsc_ColumnExist(Kdsc_DescriptorTable *table, const Ktxt_TChar *name, Kerr_ErrorReport **err);
BASALT_API void kdsc_ColumnClose(Kdsc_DescriptorColumn *column, Kerr_ErrorReport **err);
/* The caller's record stays valid and then refers to the renamed column. */
BASALT_API void kdsc_ColumnChangeName(Kdsc_DescriptorColumn *column, const Ktxt_TChar *newName, Kerr_ErrorReport **err);
/* A missing column is no error. Without a slot a failure is printed. */
BASALT_API void kdsc_ColumnRemove(Kdsc_DescriptorTable *table, const Ktxt_TChar *name, Kerr_ErrorReport **err);
/* Seconds since 1970; 0 on failure. */
BASALT_API double kdsc_ColumnGetTimeStamp(Kdsc_DescriptorColumn *column, Kerr_ErrorReport **err);

/* ---- Column data ----
 * Values travel through the format in the column's pixel type and are
 * converted with kgda_Convert. Between a "string" column and a numeric
 * array there is no conversion: such a call is refused with "No conversion
 * from %s values to %s values" before anything is read or written. Range
 * and size checks come before anything changes; a count of 0 reads or
 * writes nothing. */

/* Rows firstRow .. firstRow + count - 1 into elements 0 .. count - 1 of
 * destination; count is first cut to the destination's numrows. */
BASALT_API void kdsc_ColumnRead(Kdsc_DescriptorColumn *column, int firstRow, int count, Kgda_BaseData *destination,
                                Kerr_ErrorReport **err);
BASALT_API void kdsc_ColumnWrite(Kdsc_DescriptorColumn *column, int firstRow, int count, Kgda_BaseData *source,
                                 Kerr_ErrorReport **err);
/* Plain buffers: count rows back to back; numbers numbytes bytes a row
 * (4, 8 or 16); texts maxNumChars characters of the build's text type a
 * row, each a terminated text or all zeros. A text of maxNumChars
 * characters or more is cut to maxNumChars - 1 when read. */
BASALT_API void kdsc_ColumnReadOld(Kdsc_DescriptorColumn *column, int firstRow, int count, void *buffer,
                                   Kerr_ErrorReport **err);
BASALT_API void kdsc_ColumnWriteOld(Kdsc_DescriptorColumn *column, int firstRow, int count, void *buffer,
                                    Kerr_ErrorReport **err);

/* ---- Descriptor stacks ----
 * A one-layer stack whose layer carries the column's values in row order;
 * reading attaches a copy of the table's bin function to the layer's
 * binFunction (owned by the stack's owner, who deletes it). */

/* Into stack (its first layer must be of the column's pixel type) or a new
 * stack of the column's rows. Returns the stack, or NULL. */
BASALT_API Kgda_BaseDataStack *kdsc_DescriptorStackRead(Kdsc_DescriptorTable *table, const Ktxt_TChar *columnName,
                                                        Kgda_BaseDataStack *stack, Kerr_ErrorReport **err);
/* Writes the first layer into the column, creating it when missing (a
 * string column as wide as the longest text's stored form). */
BASALT_API void kdsc_DescriptorStackWrite(Kdsc_DescriptorTable *table, const Ktxt_TChar *columnName,
                                          Kgda_BaseDataStack *stack, Kerr_ErrorReport **err);

/* ---- Table bin functions ---- */

/* The table takes a copy; refused when it has more bins than the table has
 * rows. Rows, columns and the stored file are not touched. */
BASALT_API void kdsc_TableBinFunctionSet(Kdsc_DescriptorTable *table, Kdsc_BinFunction *binFunction,
                                         Kerr_ErrorReport **err);
/* The table takes a copy and its rows follow the new bins (valuePixelType:
 * the type of the values binned): by the format's TableRowsAdjustToBinFunction,
 * else by the default adjustment, which grows the table to the new bin
 * count, rewrites every column from the rows of the old bins that cover the
 * new ones (a "Value" column holding the old bins' low edges gets the new
 * low edges) and shrinks it. Columns the default adjustment could not
 * rewrite leave a warning (severity 1) "Columns not adjusted to the new bin
 * function: %s" in the slot; the new bin function is installed all the
 * same. */
BASALT_API void kdsc_TableBinFunctionSetAndAdjust(Kdsc_DescriptorTable *table, Kdsc_BinFunction *binFunction,
                                                  Kgda_PixelType valuePixelType, Kerr_ErrorReport **err);
/* 1 when data holds, row by row, the low edges of the bins of binFunction
 * (NULL: 0 bins) converted to the column pixel type of valuePixelType's
 * values; else 0. */
BASALT_API int kdsc_ColumnDataMatchesBinFunction(Kgda_BaseData *data, Kdsc_BinFunction *binFunction,
                                                 Kgda_PixelType valuePixelType);

#ifdef __cplusplus
}

/* Closes its column (if any) when it goes out of scope, dropping the
 * report. */
class BASALT_API KdscColumn {
 public:
  explicit KdscColumn(Kdsc_DescriptorColumn *c = nullptr) : column(c) {}
  KdscColumn(const KdscColumn &) = delete;
  KdscColumn &operator=(const KdscColumn &) = delete;
  virtual ~KdscColumn();

  Kdsc_DescriptorColumn *column;
};
#endif

#endif
